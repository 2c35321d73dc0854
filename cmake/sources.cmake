# Source lists, kept apart from the build logic so a new module is one line here.

# Portable: compiled for Windows and natively (sanitizers, fuzzing, benchmarks).
set(TARROWIND_CORE_SOURCES
    common/error.cpp
    common/winpath.cpp
    common/unicode.cpp
    engine/patterns.cpp
    engine/links.cpp
)

# The portable core's few system calls, one twin per platform.
set(TARROWIND_CORE_WIN_SOURCES
)
set(TARROWIND_CORE_POSIX_SOURCES
)

# Windows only.
set(TARROWIND_WIN_SOURCES
    common/win/strings_win.cpp
    common/win/errors_win.cpp
    app/app_win.cpp
)
