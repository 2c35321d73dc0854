# Source lists, kept apart from the build logic so a new module is one line here.

# Portable: compiled for Windows and natively (sanitizers, fuzzing, benchmarks).
set(TARROWIND_CORE_SOURCES
    common/cancel.cpp
    common/error.cpp
    common/language.cpp
    common/texts.cpp
    common/texts_es.cpp
    common/texts_pt_br.cpp
    common/texts_zh_hans.cpp
    common/program_info.cpp
    common/winpath.cpp
    common/text_file.cpp
    common/unicode.cpp
    desktop/csv.cpp
    desktop/downloads_model.cpp
    desktop/layout.cpp
    desktop/progress_view.cpp
    desktop/tray.cpp
    engine/patterns.cpp
    engine/folders.cpp
    engine/folder_names.cpp
    engine/links.cpp
    engine/manifest.cpp
    engine/settings.cpp
    engine/share_follow.cpp
    engine/store_json.cpp
    engine/retry_wait.cpp
    engine/ytdlp_version.cpp
    engine/ytdlp_update.cpp
    engine/ytdlp_args.cpp
    engine/ytdlp_failure.cpp
    engine/mp4_codec.cpp
    engine/ytdlp_fetch.cpp
)

# The portable core's few system calls, one twin per platform.
set(TARROWIND_CORE_WIN_SOURCES
    common/fileio_win.cpp
    common/sha256_win.cpp
    common/win/errors_win.cpp
    common/win/strings_win.cpp
)
set(TARROWIND_CORE_POSIX_SOURCES
    common/fileio_posix.cpp
    common/sha256_posix.cpp
)

# Windows only.
set(TARROWIND_WIN_SOURCES
    app/app_win.cpp
    app/startup_win.cpp
    common/win/cancel_event_win.cpp
    common/win/command_line_win.cpp
    common/win/fs_win.cpp
    common/win/module_win.cpp
    controller/app_controller.cpp
    controller/autostart_win.cpp
    controller/import_win.cpp
    desktop/desktop_app_win.cpp
    desktop/main_window_win.cpp
    desktop/pickers_win.cpp
    desktop/placement_win.cpp
    desktop/drop_target_win.cpp
    desktop/tray_icon_win.cpp
    engine/download_win.cpp
    engine/folders_win.cpp
    engine/http_win.cpp
    engine/pass_win.cpp
    engine/process_win.cpp
    engine/store_win.cpp
    engine/ytdlp_version_win.cpp
    engine/ytdlp_update_win.cpp
    engine/ytdlp_fetch_win.cpp
)
