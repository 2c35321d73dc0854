#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tw {

// The Paste links dialog: the text, how many links of each service a pass would take
// from it (countInboxLinks: its links and share links, and the links left out), and
// the topic, first the text's own (ownTopicOf). Modal over `owner` until closed; laid out
// with the window's `font` at its DPI. Returns the topic when the user chose Add to inbox,
// nothing when the dialog was cancelled; Add to inbox is offered only for a text with
// links. Window thread only.
std::optional<std::string> showPasteDialog(HWND owner, const std::string& text, HFONT font, int dpiX, int dpiY);

// The clipboard's text as UTF-8 (CF_UNICODETEXT, which Windows makes from CF_TEXT too);
// nothing when it holds none or cannot be opened. Window thread only.
std::optional<std::string> clipboardText(HWND owner);

// The dialog's controls. The counts: kPasteCountsFirstID + row * 2 + column, rows in the
// order TikTok, Xiaohongshu, Kwai, columns links then share links.
enum PasteControl : int {
    kPasteTextID = 300,
    kPasteFoundID,
    kPasteNoteID,  // the links left out, or that the text holds none
    kPasteTopicLabelID,
    kPasteTopicID,
    kPasteHintID,
    kPasteCountsFirstID = 320,
};

}  // namespace tw
