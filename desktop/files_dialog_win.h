#pragma once

#include <windows.h>

namespace tw {

class Engine;

// The Files dialog: how videos' files are named (a preset, or Custom… with its template,
// the example under it in the window's language and a refused template's reason in its
// place), their time (the download's or the post's), and what is saved beside each video
// (caption, cover, subtitles; a photo post's sound). OK saves them through
// Engine::setFileSettings and closes, unless saving failed (then a box says why); Cancel
// and Esc leave them. Modal over `owner`; laid out with the window's `font` at its DPI.
// Window thread only. True when OK saved them.
bool showFilesDialog(HWND owner, Engine& engine, HFONT font, int dpiX, int dpiY);

// The dialog's controls, in tab order; OK and Cancel are IDOK and IDCANCEL.
enum FilesControl : int {
    kFilesNamesLabel = 300,
    kFilesNamesChoice,  // the presets in kFileNameChoices' order, Custom… last
    kFilesTemplateLabel,
    kFilesTemplateEdit,
    kFilesFieldsLabel,
    kFilesExampleLabel,  // "Example: NAME", or why the template cannot name videos
    kFilesTimeLabel,
    kFilesDownloadTimeRadio,
    kFilesPublishTimeRadio,
    kFilesCaptionCheck,
    kFilesCoverCheck,
    kFilesSubtitlesCheck,
    kFilesSoundCheck,
};

}  // namespace tw
