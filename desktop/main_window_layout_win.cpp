// The main window's controls: what each is, where it stands at 96 DPI, how it grows
// with its text in the chosen language and follows the window's size.
#include "desktop/main_window_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "common/program_info.h"
#include "common/texts.h"
#include "common/win/strings_win.h"
#include "engine/ytdlp_args.h"

namespace tw {

using win::widen;

namespace {

// Selects the window class and styles in styleOf and the padding in fitLayout. kRadioFirst opens a
// group of radio buttons and kRadioNext joins it.
enum class Kind {
    kLabel,
    kFolderBox,
    kNumberBox,
    kActivityBox,
    kTabs,
    kPushButton,
    kCheckBox,
    kRadioFirst,
    kRadioNext,
    kChoiceBox
};
// The same four choices as Anchor in the layout and, but for kFixed, as the rules in recorded_.
// Both translations name the other values and treat what is left as the last case, so a new value
// needs a branch in each.
enum class Resize { kFixed, kRight, kWidth, kBoth };

// The place and size are the plan in 96-DPI units, before fitLayout widens or moves boxes for
// their texts.
struct ControlSpec {
    MainWindow::Control id;
    Kind kind;
    TextId text;  // TextId::kCount: filled from the settings
    int x, y, width, height;
    Resize resize;
};

using W = MainWindow;
constexpr ControlSpec kControls[] = {
    {W::kTitleLabel, Kind::kLabel, TextId::kTitleLabel, 24, 20, 370, 22, Resize::kFixed},
    {W::kDescriptionLabel, Kind::kLabel, TextId::kDescriptionLabel, 24, 46, 760, 22, Resize::kWidth},
    {W::kStatusWordLabel, Kind::kLabel, TextId::kStateReady, 24, 82, 180, 24, Resize::kFixed},
    {W::kCompletedLabel, Kind::kLabel, TextId::kCompletedCount, 216, 82, 170, 24, Resize::kFixed},
    {W::kFailedLabel, Kind::kLabel, TextId::kFailedCount, 398, 82, 170, 24, Resize::kFixed},
    {W::kFoldersHeading, Kind::kLabel, TextId::kFoldersHeading, 24, 126, 300, 22, Resize::kFixed},
    {W::kInboxLabel, Kind::kLabel, TextId::kInboxLabel, 24, 162, 245, 22, Resize::kFixed},
    {W::kInboxEdit, Kind::kFolderBox, TextId::kCount, 280, 158, 492, 23, Resize::kWidth},
    {W::kInboxChooseButton, Kind::kPushButton, TextId::kChooseButton, 786, 156, 112, 26, Resize::kRight},
    {W::kVideoLabel, Kind::kLabel, TextId::kVideoLabel, 24, 204, 245, 22, Resize::kFixed},
    {W::kVideoEdit, Kind::kFolderBox, TextId::kCount, 280, 200, 492, 23, Resize::kWidth},
    {W::kVideoChooseButton, Kind::kPushButton, TextId::kChooseButton, 786, 198, 112, 26, Resize::kRight},
    {W::kAutomationHeading, Kind::kLabel, TextId::kAutomationHeading, 24, 254, 300, 22, Resize::kFixed},
    {W::kScheduleCheck, Kind::kCheckBox, TextId::kScheduleCheck, 24, 286, 340, 24, Resize::kFixed},
    {W::kEveryLabel, Kind::kLabel, TextId::kEveryLabel, 384, 288, 90, 22, Resize::kFixed},
    {W::kMinutesEdit, Kind::kNumberBox, TextId::kCount, 478, 284, 62, 23, Resize::kFixed},
    {W::kMinutesLabel, Kind::kLabel, TextId::kMinutesLabel, 552, 288, 150, 22, Resize::kFixed},
    {W::kDeleteCheck, Kind::kCheckBox, TextId::kDeleteCheck, 24, 320, 340, 24, Resize::kFixed},
    {W::kOwnedRadio, Kind::kRadioFirst, TextId::kOwnedRadio, 384, 320, 160, 24, Resize::kFixed},
    {W::kPermissionRadio, Kind::kRadioNext, TextId::kPermissionRadio, 556, 320, 280, 24, Resize::kFixed},
    {W::kVideoFormatLabel, Kind::kLabel, TextId::kVideoFormatLabel, 24, 356, 150, 22, Resize::kFixed},
    {W::kVideoFormatChoice, Kind::kChoiceBox, TextId::kCount, 184, 352, 250, 24, Resize::kFixed},
    // Who yt-dlp is signed in as belongs with how it downloads; the three buttons end where
    // the window's least width still holds them.
    {W::kSignInButton, Kind::kPushButton, TextId::kSignInButton, 444, 351, 110, 26, Resize::kFixed},
    // How its files are named and what it saves beside each video, in the same row.
    {W::kFilesButton, Kind::kPushButton, TextId::kFilesButton, 562, 351, 96, 26, Resize::kFixed},
    // And how it reaches each site.
    {W::kNetworkButton, Kind::kPushButton, TextId::kNetworkButton, 666, 351, 94, 26, Resize::kFixed},
    // Narrow enough that at the least width Open videos still stands clear of Open TXT inbox.
    {W::kSaveButton, Kind::kPushButton, TextId::kSaveButton, 24, 402, 112, 26, Resize::kFixed},
    {W::kAddTXTButton, Kind::kPushButton, TextId::kAddTXTButton, 144, 402, 112, 26, Resize::kFixed},
    {W::kPasteButton, Kind::kPushButton, TextId::kPasteButton, 264, 402, 112, 26, Resize::kFixed},
    {W::kDownloadButton, Kind::kPushButton, TextId::kDownloadButton, 384, 402, 112, 26, Resize::kFixed},
    {W::kOpenInboxButton, Kind::kPushButton, TextId::kOpenInboxButton, 504, 402, 112, 26, Resize::kFixed},
    {W::kOpenVideosButton, Kind::kPushButton, TextId::kOpenVideosButton, 786, 402, 112, 26, Resize::kRight},
    // Beside the counts, but after the actions in the tab order: the window's first focus
    // stays on the inbox folder.
    {W::kUpdateButton, Kind::kPushButton, TextId::kUpdateButton, 760, 80, 138, 26, Resize::kRight},
    // Over the activity log and the Downloads view, which share the place below it.
    {W::kViewTabs, Kind::kTabs, TextId::kCount, 24, 450, 874, 30, Resize::kWidth},
    {W::kActivityEdit, Kind::kActivityBox, TextId::kNoActivity, 24, 482, 874, 262, Resize::kBoth},
};

// The tabs over the lower part of the window, in the order of showTab's numbers.
constexpr TextId kTabs[] = {TextId::kTabActivity, TextId::kTabDownloads};

// The Video format list, in the order of its items: "best", then "compatible".
constexpr TextId kVideoFormatChoices[] = {TextId::kVideoFormatBest, TextId::kVideoFormatCompatible};

// Added to the box's own height when the drop-down list is created: 24 becomes 104 at 96 DPI.
// Without it the opened list would have no room of its own.
constexpr int kChoiceListHeight = 80;

// Widths of the three right-hand parts of the status bar at 96 DPI; the text part gets what
// remains.
constexpr int kStatusProgressWidth = 150;
constexpr int kStatusVersionWidth = 180;
constexpr int kStatusDownloaderWidth = 170;
struct Style {
    const wchar_t* cls;
    DWORD style;
    DWORD exStyle;
};

Style styleOf(Kind kind) {
    constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL | ES_NOHIDESEL;
    switch (kind) {
        case Kind::kLabel:
            // SS_NOTIFY is what lets the completed and failed counts be clicked.
            return {L"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOTIFY, 0};
        case Kind::kFolderBox:
            return {L"EDIT", kEdit, WS_EX_CLIENTEDGE};
        case Kind::kNumberBox:
            return {L"EDIT", kEdit | ES_NUMBER, WS_EX_CLIENTEDGE};
        case Kind::kActivityBox:
            // Multiline without ES_AUTOHSCROLL, so long log lines wrap instead of running out to
            // the right.
            return {L"EDIT",
                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL |
                        ES_READONLY,
                    WS_EX_CLIENTEDGE};
        case Kind::kPushButton:
            return {L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0};
        case Kind::kCheckBox:
            return {L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX | BS_MULTILINE, 0};
        case Kind::kRadioFirst:
            return {L"BUTTON", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON | BS_MULTILINE, 0};
        // Leaves out WS_GROUP and WS_TABSTOP, so this button belongs to the group kRadioFirst
        // opened: checking one clears the other, and the arrow keys move between them.
        case Kind::kRadioNext:
            return {L"BUTTON", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | BS_MULTILINE, 0};
        case Kind::kTabs:
            // WS_CLIPSIBLINGS keeps the tab control from painting over sibling windows that
            // overlap it.
            return {WC_TABCONTROLW, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_CLIPSIBLINGS, 0};
        case Kind::kChoiceBox:
            return {WC_COMBOBOXW, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
    }
    // Each Kind above returns on its own; this serves only a value outside the enum, and gives a
    // label that is not visible.
    return {L"STATIC", WS_CHILD, 0};
}

}  // namespace

// Needs fitLayout to have run, since it places each control from layout_ and raises
// minTrackWidth96_ from the value set there. The font and DPI must be set too.
void MainWindow::createControls() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // A 64-bit number takes at most 20 characters and the null, so 32 is enough.
    char minutes[32];
    std::snprintf(minutes, sizeof minutes, "%lld", static_cast<long long>(initial_.PollMinutes));
    bool referenceTaken = false;
    for (size_t i = 0; i < std::size(kControls); ++i) {
        const ControlSpec& spec = kControls[i];
        const LayoutBox& box = layout_[i];
        Style st = styleOf(spec.kind);
        std::string value = spec.text != TextId::kCount ? std::string(uiText(spec.text))
                            : spec.id == kInboxEdit     ? initial_.WatchFolder
                            : spec.id == kVideoEdit     ? initial_.VideoFolder
                            : spec.id == kMinutesEdit   ? std::string(minutes)
                                                        : std::string();
        // The count texts have a place for the number, which starts at 0 here.
        if (spec.id == kCompletedLabel || spec.id == kFailedLabel) value = uiText(spec.text, {"0"});
        // A drop-down list's window height includes its list's.
        const int height = spec.kind == Kind::kChoiceBox ? box.height + kChoiceListHeight : box.height;
        // The identifier is kFirstControlID plus the Control value. Positions are scaled from
        // 96-DPI units to the window's pixels only at this point.
        HWND h = ::CreateWindowExW(st.exStyle, st.cls, widen(value).c_str(), st.style, scaleX(box.x), scaleY(box.y),
                                   scaleX(box.width), scaleY(height), hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlID + spec.id)), instance,
                                   nullptr);
        controls_[spec.id] = h;
        ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont_.get()), TRUE);
        // The items are added before one is selected, because CB_SETCURSEL fails on an index the
        // list does not have yet. Index 1 stands for "compatible", as handleSaveSettings reads it
        // back.
        if (spec.id == kVideoFormatChoice) {
            for (TextId choice : kVideoFormatChoices) {
                ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(uiText(choice)).c_str()));
            }
            ::SendMessageW(h, CB_SETCURSEL, initial_.VideoFormat == kVideoFormatCompatible ? 1 : 0, 0);
        }
        if (spec.id == kViewTabs) {
            for (TextId tab : kTabs) {
                // pszText takes a pointer to non-const characters, so the caption is held in a
                // string of its own that lives through the insertion.
                std::wstring caption = widen(uiText(tab));
                TCITEMW item{};
                item.mask = TCIF_TEXT;
                item.pszText = caption.data();
                // Inserting at the current count appends, so the tab's index equals its place in
                // kTabs: 0 for the activity log and 1 for Downloads.
                TabCtrl_InsertItem(h, TabCtrl_GetItemCount(h), &item);
            }
            // Only the row of tabs and the line under it: the log or the view stands just
            // below, as if on the tabs' page.
            RECT tab{};
            // The bottom edge stays and the top comes down. At 96 DPI, a box at y 450 with height
            // 30 ends at 480; if the tab's bottom is 22, the control becomes 25 high and starts at
            // 455.
            if (TabCtrl_GetItemRect(h, 0, &tab)) {
                const int bottom = scaleY(box.y + box.height), height = tab.bottom + 3;
                ::SetWindowPos(h, nullptr, scaleX(box.x), bottom - height, scaleX(box.width), height,
                               SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        if (spec.id == kScheduleCheck || spec.id == kDeleteCheck) {
            bool on = spec.id == kScheduleCheck ? initial_.ScheduleEnabled : initial_.DeleteProcessedTXT;
            ::SendMessageW(h, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        // Recorded after the tab control has been shortened, so layoutControls starts from the
        // final rectangle. Fixed controls are left out because a change of window size does not
        // move them.
        if (spec.resize != Resize::kFixed) {
            RECT rc;
            ::GetWindowRect(h, &rc);
            ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&rc), 2);
            // The client size is taken once, with the first recorded control, and the rectangles
            // are all measured against it. The window must therefore keep its size until the loop
            // ends.
            if (!referenceTaken) {
                RECT client;
                ::GetClientRect(hwnd_, &client);
                reference_ = {client.right, client.bottom};
                referenceTaken = true;
            }
            auto rule = spec.resize == Resize::kRight   ? Recorded::kRight
                        : spec.resize == Resize::kWidth ? Recorded::kWidth
                                                        : Recorded::kBoth;
            recorded_.push_back({spec.id, rc, rule});
        }
    }
    // After the activity log in the tab order, and hidden until its tab is chosen.
    downloads_.create(hwnd_, static_cast<HFONT>(uiFont_.get()), dpiX_, dpiY_);
    // The log is looked up by its id, so it need not stay last in kControls. What the client area
    // has beyond the log is its margins: a log 874 wide in a client area of, say, 922 leaves 48,
    // so a search row that needs 700 asks for 748 plus the frame.
    const auto& log =
        layout_[static_cast<size_t>(std::find_if(std::begin(kControls), std::end(kControls),
                                                 [](const ControlSpec& c) { return c.id == kActivityEdit; }) -
                                    std::begin(kControls))];
    // The view's search row needs its width too, beside the log's margins.
    minTrackWidth96_ = std::max(minTrackWidth96_, downloads_.leastWidth96() + (clientWidth96_ - log.width) + frame96_);
    // Only written permission selects the second button; any other stored value selects the owned
    // one, the same fallback handleSaveSettings uses.
    bool permission = initial_.RightsAcknowledged == kRightsWrittenPermission;
    ::SendMessageW(controls_[permission ? kPermissionRadio : kOwnedRadio], BM_SETCHECK, BST_CHECKED, 0);

    // Created with no size, because a status bar works out its own place along the bottom when it
    // gets WM_SIZE; that is why the message is sent right after.
    controls_[kStatusBar] = ::CreateWindowExW(
        0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | SBARS_TOOLTIPS, 0, 0, 0, 0, hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlID + kStatusBar)), instance, nullptr);
    ::SendMessageW(controls_[kStatusBar], WM_SIZE, 0, 0);
    // Divides the bar first, so that the parts exist when their texts are set below.
    layoutStatusBar();
    ::SendMessageW(controls_[kStatusBar], SB_SETTEXTW, kStatusTextPart,
                   reinterpret_cast<LPARAM>(widen(uiText(TextId::kStatusReady)).c_str()));
    std::wstring version = widen(uiText(TextId::kStatusVersion, {kVersion}));
    ::SendMessageW(controls_[kStatusBar], SB_SETTEXTW, kVersionPart, reinterpret_cast<LPARAM>(version.c_str()));
}

// Measures each control's text, lets fitLayoutToText widen and move the boxes, and keeps the
// boxes, the default client width and the least window width for createControls. It uses the
// screen's device context, so no window has to exist yet, but the font and dpiX_ must be set.
void MainWindow::fitLayout() {
    HDC dc = ::GetDC(nullptr);
    // The previous font is remembered because it has to be selected back before the device context
    // is released.
    HGDIOBJ previous = ::SelectObject(dc, uiFont_.get());
    // A text's width in the window's font, in 96-DPI units, rounded up.
    auto measure = [&](std::string_view text) {
        std::wstring wide = widen(text);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        // At 144 DPI a text of 101 pixels is 67.3 units, and (9696 + 143) / 144 gives 68. Rounded
        // down to 67, the box could end up a pixel short and cut the text.
        return static_cast<int>((size.cx * 96 + dpiX_ - 1) / dpiX_);
    };
    std::vector<LayoutBox> boxes;
    for (const auto& spec : kControls) {
        LayoutBox box{spec.x, spec.y, spec.width, spec.height, Anchor::kFixed, 0};
        box.anchor = spec.resize == Resize::kRight   ? Anchor::kRight
                     : spec.resize == Resize::kWidth ? Anchor::kWidth
                     : spec.resize == Resize::kBoth  ? Anchor::kBoth
                                                     : Anchor::kFixed;
        // Left at 0, this makes needed 0 as well, which the layout takes for a box without text.
        // The folder and minutes boxes stay so.
        int text = 0;
        // This label's word changes with the program's state, while the layout is fitted once for
        // all of them, so the widest state counts.
        if (spec.id == kStatusWordLabel) {
            for (TextId state : {TextId::kStateReady, TextId::kStateDownloading, TextId::kStateUpdating,
                                 TextId::kStateScheduled, TextId::kStateFetching}) {
                text = std::max(text, measure(uiText(state)));
            }
        } else if (spec.id == kVideoFormatChoice) {
            for (TextId choice : kVideoFormatChoices) text = std::max(text, measure(uiText(choice)));
        } else if (spec.id == kUpdateButton) {
            // It reads "Get yt-dlp" while yt-dlp.exe is missing.
            text = std::max(measure(uiText(TextId::kUpdateButton)), measure(uiText(TextId::kGetButton)));
        } else if (spec.id == kCompletedLabel || spec.id == kFailedLabel) {
            // Seven digits stand in for the number, so the label need not grow as the counts do.
            text = measure(uiText(spec.text, {"0000000"}));  // room for a large history
        } else if (spec.id == kViewTabs) {
            // Both tabs in a row, each with its margins.
            for (TextId tab : kTabs) text += measure(uiText(tab)) + 24;
        } else if (spec.text != TextId::kCount && spec.kind != Kind::kActivityBox) {
            // The activity box is left out although it has a text: it wraps and scrolls, so its
            // first line sets no least width.
            text = measure(uiText(spec.text));
        }
        // What a control draws beside its text: a button's edges and margins, a check
        // box's or radio button's mark and the gap after it.
        // A drop-down list's edge, margin and arrow button.
        constexpr int kButtonPadding = 20, kMarkPadding = 24, kLabelPadding = 2, kChoicePadding = 36;
        if (text > 0) {
            // Check boxes, radio buttons and the row of tabs take the last case. As an example, a
            // Save text of 115 needs 135 where 130 was planned, so the button grows by 5 and Add
            // TXT moves from 164 to 169.
            box.needed = text + (spec.kind == Kind::kPushButton  ? kButtonPadding
                                 : spec.kind == Kind::kLabel     ? kLabelPadding
                                 : spec.kind == Kind::kChoiceBox ? kChoicePadding
                                                                 : kMarkPadding);
        }
        // One box for each entry, in the same order. fitLayoutToText gives them back in the order
        // given, which lets createControls pair layout_[i] with kControls[i].
        boxes.push_back(box);
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(nullptr, dc);

    // The least window width is set with the frame; the layout knows only the client area.
    RECT frame{0, 0, 1000, 1000};
    ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    // What is added to a rectangle 1000 wide is the frame alone. If it comes out 1024 wide at 144
    // DPI, the 24 pixels are 16 units.
    const int frame96 = frame96_ = MulDiv(frame.right - frame.left - 1000, 96, dpiX_);
    // The least window width loses the frame on the way in and gets it back two lines below, so
    // both sides count the same thing.
    FittedLayout fitted = fitLayoutToText(std::move(boxes), kClientWidth, kMinTrackWidth - frame96);
    layout_ = std::move(fitted.boxes);
    // The default window widens by what the rows still lacked, and the fitted boxes are already
    // laid out for that width.
    clientWidth96_ = kClientWidth + fitted.extraWidth;
    minTrackWidth96_ = fitted.minClientWidth + frame96;
}

// Works from the recorded rectangles and not from where the controls stand now, so repeated
// resizing adds up no error. At 96 DPI, a client area 100 wider than the reference moves a button
// from x 786 to 886 and widens a folder box from 492 to 592.
void MainWindow::layoutControls(int width, int height) {
    int dW = width - reference_.cx, dH = height - reference_.cy;
    // The moves are gathered and made together, so the controls are not seen moving one after
    // another.
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(recorded_.size()));
    for (const auto& r : recorded_) {
        int x = r.rect.left, y = r.rect.top, w = r.rect.right - r.rect.left, h = r.rect.bottom - r.rect.top;
        UINT flags = SWP_NOZORDER;
        switch (r.rule) {
            case Recorded::kRight:
                x += dW;
                break;
            case Recorded::kWidth:
                w += dW;
                break;
            case Recorded::kBoth:
                w += dW;
                h += dH;
                // The top left corner stays, so only the size is applied.
                flags |= SWP_NOMOVE;
                break;
        }
        // Each call may return a different handle, which the next one must use. A null means the
        // batch has failed, and then nothing more may be added to it or ended.
        if (batch) batch = ::DeferWindowPos(batch, controls_[r.control], nullptr, x, y, w, h, flags);
    }
    // The controls move only at this call, so the activity log's rectangle has to be read after
    // it; before it, the Downloads view would get the old place.
    if (batch) ::EndDeferWindowPos(batch);
    // The Downloads view takes the activity log's place.
    RECT area;
    ::GetWindowRect(controls_[kActivityEdit], &area);
    ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&area), 2);
    downloads_.place(area);
}

void MainWindow::layoutStatusBar() {
    RECT client;
    ::GetClientRect(hwnd_, &client);
    int downloader = client.right - scaleX(kStatusDownloaderWidth);
    int version = downloader - scaleX(kStatusVersionWidth);
    // These are right edges, not widths. In a client area 900 wide at 96 DPI they are 400, 550,
    // 730 and 900, so the text part has 400 and the others 150, 180 and 170.
    int edges[kStatusPartCount] = {version - scaleX(kStatusProgressWidth), version, downloader, client.right};
    ::SendMessageW(controls_[kStatusBar], SB_SETPARTS, kStatusPartCount, reinterpret_cast<LPARAM>(edges));
}

}  // namespace tw
