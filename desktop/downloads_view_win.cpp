// The Downloads view: its controls and their place, reading the history and following its
// changes, the selection kept through them, the search, the state filter and the sort.
#include "desktop/downloads_view_win.h"

#include <commctrl.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <system_error>

#include "common/texts.h"
#include "common/win/strings_win.h"

namespace tw {

using win::narrow;
using win::widen;

namespace {

struct ColumnSpec {
    TextId caption;
    int width;  // at 96 DPI
};
// In DownloadsColumn order.
constexpr ColumnSpec kColumns[kDownloadsColumnCount] = {
    {TextId::kColumnState, 190},  {TextId::kColumnTopic, 120},  {TextId::kColumnTitle, 230},
    {TextId::kColumnService, 90}, {TextId::kColumnLink, 250},   {TextId::kColumnLastAttempt, 130},
    {TextId::kColumnPosted, 100}, {TextId::kColumnReason, 320},
};

// In StateFilter order.
constexpr TextId kStateFilters[] = {TextId::kFilterAll, TextId::kFilterFailedAndWaiting, TextId::kFilterCompleted,
                                    TextId::kRowFileMissing};

constexpr int kRowHeight = 24;     // the search row, at 96 DPI
constexpr int kRowGap = 8;         // between the search row and the list
constexpr int kChoiceWidth = 190;  // the state filter's least width
constexpr int kSearchLeastWidth = 160;
constexpr int kGap = 8;
constexpr UINT kPollMs = 200;
// How far the time may run on before poll hands the model a new one, even when the history hasn't
// changed.
constexpr int64_t kClockEverySeconds = 30;

int64_t nowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// The window's message loop hands Enter to the dialog manager, which would press a
// default button; the list asks for it, so that Enter opens the video.
LRESULT CALLBACK listKeys(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // lParam is null when the dialog manager asks in general; otherwise it points to the message
    // being decided on.
    if (msg == WM_GETDLGCODE && lParam) {
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
            // The flag is added to the list's own answer, so the keys it already asks for, such as
            // the arrows, keep working.
            return ::DefSubclassProc(hwnd, msg, wParam, lParam) | DLGC_WANTMESSAGE;
        }
    }
    // The subclass has to come off before the window is gone, with the same id, 1, that create
    // gave it.
    if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, listKeys, 1);
    return ::DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

DownloadsView::DownloadsView(Engine& engine, Host host) : engine_(engine), host_(std::move(host)) {}

DownloadsView::~DownloadsView() {
    close();
}

// Both threads have to end before the members they use do. A history read under way is not cut
// short, so this can wait for it. A second call finds nothing to join and does no harm, which lets
// the destructor call it again.
void DownloadsView::close() {
    if (loader_.joinable()) loader_.join();
    {
        // The flag changes under the mutex, so a thread that tests it under the same lock and then
        // waits on checkWake_ can't miss the notification.
        std::lock_guard lock(checkMu_);
        stopChecking_ = true;
    }
    checkWake_.notify_all();
    if (checker_.joinable()) checker_.join();
    // parent_ is null if create was never called, and then there is no timer to stop.
    if (parent_) ::KillTimer(parent_, kDownloadsTimerID);
}

// The controls are made without WS_VISIBLE and with a nominal size: place gives them their
// position and show makes them visible. The DPI has to be stored before the columns and texts are
// measured below.
void DownloadsView::create(HWND parent, HFONT font, int dpiX, int dpiY) {
    parent_ = parent;
    dpiX_ = dpiX;
    dpiY_ = dpiY;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    struct Spec {
        const wchar_t* cls;
        DWORD style;
        DWORD exStyle;
        TextId text;
    };
    // In Control order, since the index is both the slot in controls_ and the offset of the
    // control's id. TextId::kCount stands for no caption.
    const Spec specs[kControlCount] = {
        {L"STATIC", WS_CHILD | SS_LEFT | SS_CENTERIMAGE, 0, TextId::kSearchLabel},
        {L"EDIT", WS_CHILD | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, TextId::kCount},
        {L"STATIC", WS_CHILD | SS_LEFT | SS_CENTERIMAGE, 0, TextId::kShowLabel},
        {WC_COMBOBOXW, WS_CHILD | WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, TextId::kCount},
        {L"STATIC", WS_CHILD | SS_RIGHT | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0, TextId::kReadingHistory},
        {WC_LISTVIEWW,
         WS_CHILD | WS_TABSTOP | WS_GROUP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
         WS_EX_CLIENTEDGE, TextId::kCount},
    };
    for (int i = 0; i < kControlCount; ++i) {
        const Spec& s = specs[i];
        std::wstring caption = s.text == TextId::kCount ? std::wstring() : widen(uiText(s.text));
        controls_[i] =
            ::CreateWindowExW(s.exStyle, s.cls, caption.c_str(), s.style, 0, 0, 10, 10, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlID + i)), instance, nullptr);
        ::SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    ::SendMessageW(controls_[kSearchEdit], EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(widen(uiText(TextId::kSearchCue)).c_str()));
    // The entries go in unsorted, so an entry's index in the box is the StateFilter value that
    // handleCommand casts it to.
    for (TextId filter : kStateFilters) {
        ::SendMessageW(controls_[kShowChoice], CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(widen(uiText(filter)).c_str()));
    }
    ::SendMessageW(controls_[kShowChoice], CB_SETCURSEL, 0, 0);

    HWND list = controls_[kList];
    ::SetWindowSubclass(list, listKeys, 1, 0);
    // LVS_EX_INFOTIP makes the list ask for the tooltips that fillTip writes. Dragging a header
    // changes only the order on screen: iSubItem still names the column, so cellText and sortBy
    // aren't affected.
    ListView_SetExtendedListViewStyle(
        list, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER | LVS_EX_HEADERDRAGDROP | LVS_EX_LABELTIP);
    for (int c = 0; c < static_cast<int>(kDownloadsColumnCount); ++c) {
        std::wstring caption = widen(uiText(kColumns[c].caption));
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = caption.data();
        // 230 units at 144 DPI are 345 pixels.
        column.cx = MulDiv(kColumns[c].width, dpiX_, 96);
        column.iSubItem = c;
        ListView_InsertColumn(list, c, &column);
    }
    showSortArrow();

    // The least width of the search row: the labels, the least search box, the state
    // filter and the count, each as wide as its text in this language needs.
    HDC dc = ::GetDC(parent);
    // The text has to be measured in the font the controls use. The earlier font is put back
    // before the device context is released.
    HGDIOBJ previous = ::SelectObject(dc, font);
    auto measure = [&](std::string_view text) {
        std::wstring wide = widen(text);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        // Pixels go back to 96-DPI units, rounded up so that the text still fits once place scales
        // it again: 100 pixels at 144 DPI give 67 units, and those give 101 pixels.
        return static_cast<int>((size.cx * 96 + dpiX_ - 1) / dpiX_);
    };
    labelWidth_[kSearchLabel] = measure(uiText(TextId::kSearchLabel)) + 4;
    labelWidth_[kShowLabel] = measure(uiText(TextId::kShowLabel)) + 4;
    int choice = kChoiceWidth;
    for (TextId filter : kStateFilters) choice = std::max(choice, measure(uiText(filter)) + 36);
    labelWidth_[kShowChoice] = choice;
    // The label shows one of two texts, so it takes the wider. The sample has six digits on each
    // side; a longer count ends in an ellipsis, as the control's style asks.
    labelWidth_[kCountLabel] = std::max(measure(uiText(TextId::kShownOfTotalMany, {"000,000", "000,000"})),
                                        measure(uiText(TextId::kReadingHistory))) +
                               4;
    ::SelectObject(dc, previous);
    ::ReleaseDC(parent, dc);
    // place uses up three of the five gaps, so at this least width the search box gets its 160
    // units and 16 more.
    leastWidth96_ = labelWidth_[kSearchLabel] + kSearchLeastWidth + labelWidth_[kShowLabel] + choice +
                    labelWidth_[kCountLabel] + 5 * kGap;
}

// The row is laid out from both ends: the count, the state filter and its label keep their widths
// at the right, the search label keeps its own at the left, and the search box takes what is
// between. When too little is left the box stops shrinking at 40 units and overlaps its
// neighbours.
void DownloadsView::place(const RECT& area) {
    auto sx = [&](int v) { return MulDiv(v, dpiX_, 96); };
    auto sy = [&](int v) { return MulDiv(v, dpiY_, 96); };
    const int left = area.left, right = area.right, top = area.top + sy(4);
    const int row = sy(kRowHeight), gap = sx(kGap);
    int countWidth = sx(labelWidth_[kCountLabel]), choiceWidth = sx(labelWidth_[kShowChoice]);
    int countX = right - countWidth;
    int choiceX = countX - gap - choiceWidth;
    int showX = choiceX - gap / 2 - sx(labelWidth_[kShowLabel]);
    int searchX = left + sx(labelWidth_[kSearchLabel]) + gap / 2;
    int searchWidth = std::max(showX - gap - searchX, sx(40));
    HDWP batch = ::BeginDeferWindowPos(kControlCount);
    auto put = [&](Control c, int x, int y, int w, int h) {
        // Each call may return another handle, so batch is replaced every time. Null means the
        // batch is lost: nothing more may be added to it, and it must not be ended.
        if (batch) batch = ::DeferWindowPos(batch, controls_[c], nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    put(kSearchLabel, left, top, sx(labelWidth_[kSearchLabel]), row);
    put(kSearchEdit, searchX, top, searchWidth, row);
    put(kShowLabel, showX, top, sx(labelWidth_[kShowLabel]), row);
    put(kShowChoice, choiceX, top, choiceWidth, row + sy(120));  // with its list
    put(kCountLabel, countX, top, countWidth, row);
    int listTop = top + row + sy(kRowGap);
    // With area.top at 0 and 96 DPI the list starts at 4 + 24 + 8 = 36. It keeps 40 units of
    // height even when the area is lower than that.
    put(kList, left, listTop, right - left, std::max<int>(area.bottom - listTop, sy(40)));
    if (batch) ::EndDeferWindowPos(batch);
}

// The model is kept while the view is hidden, but the timer no longer follows the history. On
// showing again, poll catches up from mark_ at once instead of waiting for the first tick.
void DownloadsView::show(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    for (HWND h : controls_) ::ShowWindow(h, shown ? SW_SHOW : SW_HIDE);
    if (!shown) {
        ::KillTimer(parent_, kDownloadsTimerID);
        return;
    }
    // Reads the history if that hasn't been done or the last try failed; until it arrives, the
    // poll below finds no model and does nothing.
    prepare();
    ::SetTimer(parent_, kDownloadsTimerID, kPollMs, nullptr);
    poll();
    checkFilesOnScreen();
}

// Setting the choice from code sends no CBN_SELCHANGE, so handleCommand doesn't hear of it and the
// filter has to be applied here.
void DownloadsView::setStateFilter(StateFilter state) {
    stateFilter_ = state;
    ::SendMessageW(controls_[kShowChoice], CB_SETCURSEL, static_cast<WPARAM>(state), 0);
    applyFilter();
}

void DownloadsView::focusSearch() {
    ::SetFocus(controls_[kSearchEdit]);
    ::SendMessageW(controls_[kSearchEdit], EM_SETSEL, 0, -1);
}

// loader_ stays joinable from the start of a read until takeLoaded joins it, so calling this
// repeatedly starts only one read. After a failed first read both conditions hold again.
void DownloadsView::prepare() {
    if (!model_ && !loader_.joinable()) startLoad();
}

// The thread builds a model of its own and leaves it in loaded_ under loadedMu_; the posted
// message then has takeLoaded put it in place on the window's thread. model_ is never touched from
// the loader. loader_ must not be joinable here, as assigning to a running std::thread ends the
// program.
void DownloadsView::startLoad() {
    const int64_t now = nowSeconds();
    auto load = [this, now] {
        // Behind the window's own work: it only has to be done before the view is opened.
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
        // Declared outside the try, so that a failed read still hands over a null model and posts
        // its message; otherwise nobody would join the thread.
        std::unique_ptr<DownloadsModel> model;
        HistoryMark mark;
        try {
            model = std::make_unique<DownloadsModel>();
            // The mark is copied in the same callback that builds the rows, so the two describe
            // the same state, and poll can ask for exactly what came after it.
            engine_.readHistory(
                [&](const DownloadMap& downloads, const ShareLinkMap& shareLinks, const HistoryMark& m) {
                    model->build(downloads, shareLinks, now);
                    mark = m;
                });
        } catch (const std::exception&) {
            model.reset();  // out of memory: the view is read again when next shown
        }
        {
            std::lock_guard lock(loadedMu_);
            loaded_ = std::move(model);
            loadedMark_ = mark;
        }
        ::PostMessageW(parent_, kDownloadsModelReady, 0, 0);
    };
    try {
        // If this throws, loader_ stays empty, which is what lets prepare try again.
        loader_ = std::thread(load);
    } catch (const std::system_error&) {
        // No thread to spare: the view says it is reading, and tries again when next shown.
    }
}

// The message is the last thing the thread does, so the join is short. It also frees loader_ for
// the next read.
void DownloadsView::takeLoaded() {
    if (loader_.joinable()) loader_.join();
    std::unique_ptr<DownloadsModel> model;
    {
        std::lock_guard lock(loadedMu_);
        model = std::move(loaded_);
        mark_ = loadedMark_;
    }
    if (!model) return;  // the count keeps saying the history is being read
    model_ = std::move(model);
    // Row ids hold for one model only, so the file checks noted under the old ids are dropped and
    // the generation tells the old model from the new.
    ++generation_;
    lastChecked_.clear();
    clockAt_ = model_->now();
    // Sort and filter belong to the view and outlive a model. They have to be set before restore,
    // which works with positions in the finished order.
    model_->setSort(sort_, descending_);
    model_->setFilter(text(kSearchEdit), stateFilter_);
    // Only a repeated read leaves something to give back; the first one starts with an empty
    // selection.
    Kept kept = keptForLoad_.value_or(Kept{});
    keptForLoad_.reset();
    restore(kept, true);
    updateCount();
    // Picks up what was added to the history while the thread was reading it.
    poll();
    checkFilesOnScreen();
}

// Brings the model and the list up to date with the engine. False means there is no model yet;
// true also covers the case where nothing changed or a new read had to be started.
bool DownloadsView::poll() {
    if (!model_) return false;
    const int64_t now = nowSeconds();
    // With clockAt_ at 1000, 1029 is too early and 1030 is due. A clock set back, say to 999,
    // counts as due as well; otherwise the rows would wait until it had caught up.
    const bool clockMoves = now - clockAt_ >= kClockEverySeconds || now < clockAt_;
    const uint64_t current = engine_.historyVersion();
    if (current == mark_.version && !clockMoves) return true;
    // The new mark is held apart and becomes mark_ only after its changes are in the model.
    HistoryMark reached = mark_;
    // When only the clock moved, an empty list of changes takes the same path below. An empty
    // optional is different: the engine can't list the changes.
    auto changes = current == mark_.version ? std::optional<std::vector<HistoryChange>>(std::vector<HistoryChange>())
                                            : engine_.changesSince(mark_.version, &reached);
    if (!changes) {
        // Too much changed to follow one change at a time: the history is read again,
        // and the rows shown until then stay as they are.
        if (!loader_.joinable()) {
            // The ids won't mean anything in the next model, so the links of the selected, focused
            // and top rows are noted while the present model can still give them.
            Kept kept = keep();
            kept.selectedLinks = model_->linksOf(kept.selected);
            for (auto [id, link] : {std::pair{kept.focused, &kept.focusedLink}, std::pair{kept.top, &kept.topLink}}) {
                if (id && model_->contains(*id)) *link = model_->row(*id).link;
            }
            keptForLoad_ = std::move(kept);
            startLoad();
        }
        // mark_ stays where it was, so later polls come here again, but the running loader keeps
        // them from starting a second read.
        return true;
    }
    // Has to come before the first change: keep turns list positions into rows, and that only
    // works while the model still has the order the list shows.
    Kept kept = keep();
    bool moved = false;
    std::vector<size_t> redraw;
    for (const auto& change : *changes) {
        if (change.shareTarget) {
            model_->addShareTarget(change.link);
            continue;
        }
        // A change without a record means that the link's download is gone from the history.
        if (!change.record) {
            moved |= model_->forget(std::span(&change.link, 1)) > 0;
            continue;
        }
        RowChange c = model_->update(change.link, *change.record);
        // The last file check was made for the row's earlier record, so it no longer counts.
        lastChecked_.erase(c.row);
        // The positions before and after the update, empty where the filter hides the row. From 4
        // to 4 needs a repaint of one row; from 4 to 0, or into or out of view, shifts others;
        // hidden both times needs nothing.
        if (c.from && c.to && *c.from == *c.to) {
            redraw.push_back(*c.to);
        } else if (c.from || c.to) {
            moved = true;
        }
    }
    mark_ = reached;
    if (clockMoves) {
        moved |= model_->setNow(now) > 0;
        clockAt_ = now;
    }
    // Once a row has moved, the positions in redraw may be out of date, and restore repaints the
    // whole list anyway. They are used only when no row moved, so they still fit.
    if (moved) {
        restore(kept);
    } else {
        for (size_t position : redraw) ListView_RedrawItems(controls_[kList], position, position);
    }
    updateCount();
    return true;
}

// Notes the selection, focus and top row both as list positions, which restore needs to clear the
// old state, and as row ids, which find the same rows again. Call it before changing the model.
DownloadsView::Kept DownloadsView::keep() const {
    Kept kept;
    if (!model_) return kept;
    HWND list = controls_[kList];
    const int count = ListView_GetItemCount(list);
    const size_t shown = model_->shownCount();
    auto rowAt = [&](int i) -> std::optional<RowId> {
        if (i < 0 || static_cast<size_t>(i) >= shown) return std::nullopt;
        return model_->shownRow(static_cast<size_t>(i));
    };
    const UINT selected = ListView_GetSelectedCount(list);
    // A full selection is kept as one flag, so that a list of 100,000 rows needn't be walked and
    // given back row by row.
    kept.all = count > 0 && selected == static_cast<UINT>(count);
    if (!kept.all && selected > 0) {
        for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0;
             i = ListView_GetNextItem(list, i, LVNI_SELECTED)) {
            // The position is kept even when the model has no row for it, since restore still has
            // to clear it.
            kept.selectedAt.push_back(i);
            if (auto id = rowAt(i)) kept.selected.push_back(*id);
        }
    }
    kept.focusedAt = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    kept.focused = rowAt(kept.focusedAt);
    if (count > 0) kept.top = rowAt(ListView_GetTopIndex(list));
    return kept;
}

// Call it after the model has changed, with what keep returned before. The order matters: the old
// state is cleared while the old positions still hold, then the item count is set, then the state
// is given to the new positions. Rows that are gone or filtered out lose their selection.
void DownloadsView::restore(const Kept& kept, bool byLink) {
    HWND list = controls_[kList];
    // Read before the count changes, as a shorter list can move the top by itself.
    const int oldTop = ListView_GetTopIndex(list);
    const int count = static_cast<int>(model_->shownCount());
    // The list's own selection is by position: taken from where the rows were, then given
    // back to the same rows wherever the change moved them. Row by row, since some lists
    // visit every item to clear a selection at once.
    const int oldCount = ListView_GetItemCount(list);
    if (kept.all) {
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    } else {
        for (int at : kept.selectedAt) {
            if (at < oldCount) ListView_SetItemState(list, at, 0, LVIS_SELECTED);
        }
    }
    if (kept.focusedAt >= 0 && kept.focusedAt < oldCount) ListView_SetItemState(list, kept.focusedAt, 0, LVIS_FOCUSED);
    // The flags keep the list from scrolling or repainting on its own here; the position is set
    // below and the repaint comes once, at the end.
    if (count != oldCount) ListView_SetItemCountEx(list, count, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    auto positionOf = [&](std::optional<RowId> id, const std::string* link) -> std::optional<size_t> {
        if (byLink) {
            // The ids kept belong to the model read before this one.
            auto row = link ? model_->rowOf(*link) : std::nullopt;
            return row ? model_->positionOf(*row) : std::nullopt;
        }
        return id ? model_->positionOf(*id) : std::nullopt;
    };
    if (kept.all && count > 0) {
        // Item -1 stands for every item, so one call selects them all.
        ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
    } else if (!byLink) {
        for (RowId id : kept.selected) {
            if (auto p = model_->positionOf(id))
                ListView_SetItemState(list, static_cast<int>(*p), LVIS_SELECTED, LVIS_SELECTED);
        }
    } else {
        for (const auto& link : kept.selectedLinks) {
            if (auto p = positionOf(std::nullopt, &link)) {
                ListView_SetItemState(list, static_cast<int>(*p), LVIS_SELECTED, LVIS_SELECTED);
            }
        }
    }
    if (auto p = positionOf(kept.focused, kept.focusedLink ? &*kept.focusedLink : nullptr)) {
        ListView_SetItemState(list, static_cast<int>(*p), LVIS_FOCUSED, LVIS_FOCUSED);
        // The mark is where a Shift selection starts from, so it has to follow the focused row.
        ListView_SetSelectionMark(list, static_cast<int>(*p));
    }
    // Scrolled down, the row that was at the top stays at the top, so nothing moves under
    // the user; at the very top, new rows come in above as they arrive.
    if (auto p = oldTop > 0 ? positionOf(kept.top, kept.topLink ? &*kept.topLink : nullptr) : std::nullopt;
        p && static_cast<int>(*p) != oldTop && count > 0) {
        RECT item{};
        // LVM_GETITEMRECT reads from left which rectangle is wanted before it writes the result
        // over it.
        item.left = LVIR_BOUNDS;
        if (::SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item))) {
            const int height = item.bottom - item.top;
            // A report list scrolls vertically by pixels, not rows. If the kept row is now at 12,
            // the top is at 10 and rows are 20 high, it scrolls 40 down; a row that moved up gives
            // a negative distance. The top is read again, as the new count may have changed it.
            ListView_Scroll(list, 0, (static_cast<int>(*p) - ListView_GetTopIndex(list)) * height);
        }
    }
    ::InvalidateRect(list, nullptr, FALSE);
}

void DownloadsView::applyFilter() {
    // Before the first read ends there is nothing to filter; takeLoaded reads the search box and
    // stateFilter_ itself.
    if (!model_) return;
    Kept kept = keep();
    model_->setFilter(text(kSearchEdit), stateFilter_);
    restore(kept);
    updateCount();
    checkFilesOnScreen();
}

void DownloadsView::sortBy(int column) {
    if (column < 0 || column >= static_cast<int>(kDownloadsColumnCount)) return;
    auto c = static_cast<DownloadsColumn>(column);
    if (model_) {
        Kept kept = keep();
        kept.top.reset();  // the list shows the focused row instead
        model_->sortBy(c);
        // The model decides the direction. Its answer is copied back for the arrow and for the
        // next model that takeLoaded sets up.
        sort_ = model_->sortColumn();
        descending_ = model_->sortDescending();
        restore(kept);
        if (auto focused = kept.focused ? model_->positionOf(*kept.focused) : std::nullopt) {
            ListView_EnsureVisible(controls_[kList], static_cast<int>(*focused), FALSE);
        } else {
            // With no focused row in view, the list goes to its beginning in the new order.
            ListView_EnsureVisible(controls_[kList], 0, FALSE);
        }
    } else {
        // Without a model the choice is only remembered for takeLoaded. The same column turns the
        // order round; another one starts ascending, except the last attempt, which starts with
        // the newest. This must be worked out before sort_ is overwritten.
        descending_ = c == sort_ ? !descending_ : c == DownloadsColumn::kLastAttempt;
        sort_ = c;
    }
    showSortArrow();
    checkFilesOnScreen();
}

void DownloadsView::showSortArrow() {
    HWND header = ListView_GetHeader(controls_[kList]);
    for (int c = 0; c < static_cast<int>(kDownloadsColumnCount); ++c) {
        HDITEMW item{};
        // The format is read, changed and written back, so that the header's other flags, such as
        // its alignment, survive.
        item.mask = HDI_FORMAT;
        Header_GetItem(header, c, &item);
        // Both arrows are cleared on every column, which takes the arrow off the one sorted by
        // before.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (c == static_cast<int>(sort_)) item.fmt |= descending_ ? HDF_SORTDOWN : HDF_SORTUP;
        Header_SetItem(header, c, &item);
    }
}

// Returns whether the notification was the list's and is dealt with; for false the caller goes on
// with it.
bool DownloadsView::handleNotify(const NMHDR* header, LRESULT* result) {
    HWND list = controls_[kList];
    if (header->hwndFrom != list) return false;
    *result = 0;
    switch (header->code) {
        case LVN_GETDISPINFOW:
            fillCell(reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header)));
            return true;
        case LVN_GETINFOTIPW:
            fillTip(reinterpret_cast<NMLVGETINFOTIPW*>(const_cast<NMHDR*>(header)));
            return true;
        case LVN_COLUMNCLICK:
            sortBy(reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
            return true;
        case NM_DBLCLK:
            openSelected(FileAction::kOpen);
            return true;
        case LVN_KEYDOWN: {
            const WORD key = reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey;
            // GetKeyState sets the high bit while the key is down, which makes the value negative.
            const bool control = ::GetKeyState(VK_CONTROL) < 0;
            // Enter is taken here rather than from NM_RETURN, which not every list sends.
            if (key == VK_RETURN) {
                openSelected(FileAction::kOpen);
            } else if (key == VK_DELETE) {
                forgetSelected();
            } else if (control && key == 'C') {
                copyLinks();
            } else if (control && key == 'A') {
                ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
            }
            return true;
        }
        // Scrolling brings in rows whose files may not have been checked yet.
        case LVN_ENDSCROLL:
            checkFilesOnScreen();
            return true;
        default:
            return false;
    }
}

bool DownloadsView::handleCommand(int id, int code) {
    switch (id - kFirstControlID) {
        case kSearchEdit:
            if (code == EN_CHANGE) applyFilter();
            return true;
        case kShowChoice:
            if (code == CBN_SELCHANGE) {
                LRESULT chosen = ::SendMessageW(controls_[kShowChoice], CB_GETCURSEL, 0, 0);
                // CB_GETCURSEL gives -1 when nothing is chosen. The range check keeps the cast
                // within StateFilter.
                if (chosen >= 0 && chosen < static_cast<LRESULT>(std::size(kStateFilters))) {
                    stateFilter_ = static_cast<StateFilter>(chosen);
                    applyFilter();
                }
            }
            return true;
        default:
            // Commands from the view's other controls are claimed too, though they need no action,
            // so that the caller doesn't take them for its own.
            return id >= kFirstControlID && id < kFirstControlID + kControlCount;
    }
}

bool DownloadsView::handleContextMenu(HWND from, POINT at) {
    if (from != controls_[kList] || !shown_) return false;
    HWND list = controls_[kList];
    // Windows sends -1, -1 when the menu is asked for with the keyboard.
    if (at.x == -1 && at.y == -1) {
        // From the keyboard: at the focused row, or the list's corner.
        RECT place{};
        int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
        if (focused >= 0 && ListView_GetItemRect(list, focused, &place, LVIR_LABEL)) {
            // Just below the row's label, so the menu doesn't cover it. Both points are in the
            // list's own coordinates until ClientToScreen turns them into screen ones.
            at = {place.left, place.bottom};
        } else {
            at = {0, 0};
        }
        ::ClientToScreen(list, &at);
    }
    showMenu(at);
    return true;
}

bool DownloadsView::handleMessage(UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case kDownloadsModelReady:
            takeLoaded();
            return true;
        case kDownloadsFilesChecked:
            takeCheckedFiles();
            return true;
        case kDownloadsForgotten:
            takeForgotten();
            return true;
        case WM_TIMER:
            // The timer is set on the parent window, which may have others; those are left to it.
            if (wParam != kDownloadsTimerID) return false;
            poll();
            checkFilesOnScreen();
            return true;
        default:
            return false;
    }
}

std::string DownloadsView::text(Control c) const {
    return win::windowText(controls_[c]);
}

}  // namespace tw
