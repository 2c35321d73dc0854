#include "desktop/paste_dialog_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/texts.h"
#include "common/win/strings_win.h"
#include "desktop/dialog_win.h"
#include "desktop/drop_target_win.h"
#include "engine/inbox_text.h"

namespace tw {

using win::widen;

namespace {

// The dialog shows the start of a long text; the counts are of all of it.
constexpr size_t kShownTextBytes = 256 * 1024;

constexpr VideoService kRows[] = {VideoService::kTikTok, VideoService::kXiaohongshu, VideoService::kKwai};

// `text` as an edit box shows it: every line ended by CR LF, cut at a character after
// kShownTextBytes.
std::string shownText(const std::string& text) {
    std::string out;
    const size_t end = std::min(text.size(), kShownTextBytes);
    size_t cut = end;
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    out.reserve(cut + cut / 16);
    for (size_t i = 0; i < cut; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    if (cut < text.size()) out += "\r\n\u2026";
    return out;
}

class PasteDialog : public SmallDialog {
  public:
    PasteDialog(const std::string& text, HFONT font, int dpiX, int dpiY)
        : SmallDialog(font, dpiX, dpiY), text_(text), counts_(countInboxLinks(text)) {}

    const std::optional<std::string>& topic() const { return topic_; }

  private:
    void command(int id, int /*code*/) override {
        if (id == IDOK && counts_.links() > 0) {
            topic_ = win::windowText(::GetDlgItem(hwnd_, kPasteTopicID));
            ::EndDialog(hwnd_, IDOK);
        } else if (id == IDCANCEL) {
            ::EndDialog(hwnd_, IDCANCEL);
        }
    }

    // A static of wrapped text at `y`, as high as its text; returns the y below it.
    int addText(const std::string& text, int id, int x, int y, int width) {
        const int height = std::max<int>(measure(text.empty() ? "Ag" : text, width).cy, sy(16));
        add(L"STATIC", text, SS_LEFT | SS_NOPREFIX, id, x, y, width, height);
        return y + height;
    }

    void create() override {
        ::SetWindowTextW(hwnd_, widen(uiText(TextId::kPasteTitle)).c_str());
        const int margin = sx(16), width = sx(560), inner = width - 2 * margin;
        const int line = std::max<int>(measure("Ag").cy, sy(16));
        const int buttonHeight = sy(26), editHeight = std::max(sy(23), line + sy(8));

        HWND shown = add(L"EDIT", "", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
                         kPasteTextID, margin, sy(14), inner, sy(120), WS_EX_CLIENTEDGE);
        ::SendMessageW(shown, EM_SETLIMITTEXT, 0, 0);
        ::SetWindowTextW(shown, widen(shownText(text_)).c_str());
        int y = sy(14) + sy(120) + sy(12);

        y = addText(std::string(uiText(TextId::kPasteFound)), kPasteFoundID, margin, y, inner) + sy(6);
        // The counts as a table: a row per service, the video links and the share links.
        const std::string columns[] = {std::string(uiText(TextId::kPasteLinks)),
                                       std::string(uiText(TextId::kPasteShareLinks))};
        int nameWidth = 0;
        for (VideoService s : kRows) nameWidth = std::max<int>(nameWidth, measure(std::string(videoServiceName(s))).cx);
        nameWidth += sx(24);
        int columnWidth = sx(90);
        for (const std::string& c : columns) columnWidth = std::max<int>(columnWidth, measure(c).cx + sx(16));
        const int left = margin + sx(12);
        for (int c = 0; c < 2; ++c) {
            add(L"STATIC", columns[c], SS_RIGHT | SS_NOPREFIX, -1, left + nameWidth + c * columnWidth, y, columnWidth,
                line);
        }
        y += line + sy(4);
        for (int r = 0; r < 3; ++r) {
            const ServiceLinkCount count = counts_.of(kRows[r]);
            add(L"STATIC", std::string(videoServiceName(kRows[r])), SS_LEFT | SS_NOPREFIX, -1, left, y, nameWidth,
                line);
            const int64_t numbers[] = {count.videoLinks, count.shareLinks};
            for (int c = 0; c < 2; ++c) {
                add(L"STATIC", std::to_string(numbers[c]), SS_RIGHT | SS_NOPREFIX, kPasteCountsFirstID + r * 2 + c,
                    left + nameWidth + c * columnWidth, y, columnWidth, line);
            }
            y += line + sy(2);
        }
        y += sy(8);

        std::string note;
        if (counts_.leftOut.total() > 0) note = uiText(TextId::kPasteLeftOut, {leftOutKindsText(counts_.leftOut)});
        if (counts_.links() == 0) note += (note.empty() ? "" : "\n") + std::string(uiText(TextId::kPasteNoLinks));
        y = addText(note, kPasteNoteID, margin, y, inner) + sy(12);

        const std::string topicLabel(uiText(TextId::kPasteTopicLabel));
        const int labelWidth = measure(topicLabel).cx + sx(8);
        add(L"STATIC", topicLabel, SS_LEFT | SS_NOPREFIX | WS_GROUP, kPasteTopicLabelID, margin,
            y + (editHeight - line) / 2, labelWidth, line);
        HWND topic = add(L"EDIT", ownTopicOf(text_), ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, kPasteTopicID,
                         margin + labelWidth, y, inner - labelWidth, editHeight, WS_EX_CLIENTEDGE);
        y += editHeight + sy(4);
        y = addText(std::string(uiText(TextId::kPasteTopicHint)), kPasteHintID, margin, y, inner) + sy(16);

        const std::string ok(uiText(TextId::kPasteAddButton)), cancel(uiText(TextId::kPasteCancelButton));
        const int okWidth = std::max<int>(sx(100), measure(ok).cx + sx(24));
        const int cancelWidth = std::max<int>(sx(100), measure(cancel).cx + sx(24));
        const int cancelX = width - margin - cancelWidth, okX = cancelX - sx(8) - okWidth;
        HWND okButton =
            add(L"BUTTON", ok, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, okX, y, okWidth, buttonHeight);
        add(L"BUTTON", cancel, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, IDCANCEL, cancelX, y, cancelWidth, buttonHeight);
        ::EnableWindow(okButton, counts_.links() > 0);
        y += buttonHeight + sy(14);

        fit(width, y);
        // The topic first, its text chosen, so that typing replaces it; without links, Cancel.
        if (counts_.links() > 0) {
            ::SetFocus(topic);
            ::SendMessageW(topic, EM_SETSEL, 0, -1);
        } else {
            ::SetFocus(::GetDlgItem(hwnd_, IDCANCEL));
        }
    }

    const std::string& text_;
    const InboxLinkCounts counts_;
    std::optional<std::string> topic_;
};

}  // namespace

std::optional<std::string> showPasteDialog(HWND owner, const std::string& text, HFONT font, int dpiX, int dpiY) {
    PasteDialog dialog(text, font, dpiX, dpiY);
    dialog.run(owner);
    return dialog.topic();
}

std::optional<std::string> clipboardText(HWND owner) {
    // Another program may hold the clipboard for a moment.
    bool open = false;
    for (int tries = 0; tries < 5 && !(open = ::OpenClipboard(owner) != FALSE); ++tries) ::Sleep(20);
    if (!open) return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) text = globalText(static_cast<HGLOBAL>(data), CF_UNICODETEXT);
    ::CloseClipboard();
    return text;
}

}  // namespace tw
