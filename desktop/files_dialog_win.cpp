/*
 * Runs a modal form that edits a copy of the engine's file settings. The create step measures the
 * texts, lays the controls out from top to bottom and fills them from the copy taken at
 * construction. After that the controls hold the state: chosen() reads them back into a
 * FileSettings, which serves both the example line and saving. The user's own template is held
 * apart in custom_, because the template box also displays the presets' templates. The engine is
 * changed on OK alone, and the dialog stays open if that fails.
 */
#include "desktop/files_dialog_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include "common/texts.h"
#include "common/win/strings_win.h"
#include "desktop/dialog_win.h"
#include "desktop/pickers_win.h"
#include "engine/engine.h"
#include "engine/file_names.h"

namespace tw {

using win::widen;

namespace {

// The File names list, in kFileNameChoices' order.
constexpr TextId kChoiceTexts[] = {TextId::kFileNamesUploaderTitle, TextId::kFileNamesDateUploaderTitle,
                                   TextId::kFileNamesDateTitle, TextId::kFileNamesUploaderDateTitle,
                                   TextId::kFileNamesCustom};
// The two arrays are matched by index. This catches a choice added to just one of them, but not a
// different order.
static_assert(std::size(kChoiceTexts) == std::size(kFileNameChoices));
// The custom choice has to stay last: with the five texts above, its index is 4.
constexpr int kCustom = static_cast<int>(std::size(kFileNameChoices)) - 1;

// kCheckTexts and the arrays in show() and chosen() follow this same order; a check box moved in
// one must move in all of them, or it would set another's option.
constexpr FilesControl kChecks[] = {kFilesCaptionCheck, kFilesCoverCheck, kFilesSubtitlesCheck, kFilesSoundCheck};
constexpr TextId kCheckTexts[] = {TextId::kSaveCaptionCheck, TextId::kSaveCoverCheck, TextId::kSaveSubtitlesCheck,
                                  TextId::kPhotoPostSoundCheck};

class FilesDialog : public SmallDialog {
  public:
    // The engine is held by reference and must outlive the dialog. The settings are copied once,
    // so later changes elsewhere don't appear in the open form.
    FilesDialog(Engine& engine, HFONT font, int dpiX, int dpiY)
        : SmallDialog(font, dpiX, dpiY), engine_(engine), initial_(engine.configCopy().Files) {}

  private:
    HWND item(int id) const { return ::GetDlgItem(hwnd_, id); }

    void create() override {
        ::SetWindowTextW(hwnd_, widen(uiText(TextId::kFilesTitle)).c_str());
        // Heights grow with the measured text but keep a floor, so a small font still leaves
        // usable controls.
        const int margin = sx(16), gap = sx(8), line = std::max<int>(measure("Ag").cy, sy(16));
        const int boxHeight = std::max(sy(23), line + sy(8)), buttonHeight = std::max(sy(26), line + sy(10));
        const int markWidth = sx(24), choicePadding = sx(36);

        // The labels' column, and what stands right of it.
        int labels = 0;
        for (TextId t : {TextId::kFileNamesLabel, TextId::kFileNameTemplateLabel, TextId::kFileTimeLabel}) {
            labels = std::max<int>(labels, measure(std::string(uiText(t))).cx);
        }
        const int column = margin + labels + gap;
        int choiceWidth = 0;
        for (TextId t : kChoiceTexts) choiceWidth = std::max<int>(choiceWidth, measure(std::string(uiText(t))).cx);
        choiceWidth += choicePadding;
        int checksWidth = 0;
        for (TextId t : kCheckTexts) checksWidth = std::max<int>(checksWidth, measure(std::string(uiText(t))).cx);
        const std::string download(uiText(TextId::kFileTimeDownload)), publish(uiText(TextId::kFileTimePublish));
        const int downloadWidth = measure(download).cx + markWidth, publishWidth = measure(publish).cx + markWidth;
        // The widest row decides, so that longer translations fit. Taking sx(n) as n, labels of
        // 150 put the column at 16 + 150 + 8 = 174. Radio buttons of 274 each then need 174 + 274
        // + 16 + 274 + 16 = 754, which beats the least width of 600.
        const int width = std::max({sx(600), column + choiceWidth + margin, margin + checksWidth + markWidth + margin,
                                    column + downloadWidth + sx(16) + publishWidth + margin});
        const int fieldWidth = width - column - margin;

        int y = sy(16);
        // The label is centred on the taller box beside it: a line of 16 next to a box of 24
        // starts 4 lower.
        add(L"STATIC", std::string(uiText(TextId::kFileNamesLabel)), SS_LEFT | SS_NOPREFIX, kFilesNamesLabel, margin,
            y + (boxHeight - line) / 2, labels, line);
        // A combo box's height includes its dropped list, hence the extra 160; the next row is
        // placed by boxHeight alone.
        HWND choice = add(WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, kFilesNamesChoice,
                          column, y, choiceWidth, boxHeight + sy(160));
        // The list isn't sorted, so an entry's position is also its index in kFileNameChoices.
        for (TextId t : kChoiceTexts) {
            ::SendMessageW(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(uiText(t)).c_str()));
        }
        y += boxHeight + gap;
        add(L"STATIC", std::string(uiText(TextId::kFileNameTemplateLabel)), SS_LEFT | SS_NOPREFIX | WS_GROUP,
            kFilesTemplateLabel, margin, y + (boxHeight - line) / 2, labels, line);
        add(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, kFilesTemplateEdit, column, y, fieldWidth, boxHeight,
            WS_EX_CLIENTEDGE);
        ::SendMessageW(item(kFilesTemplateEdit), EM_SETLIMITTEXT, kMaxTemplateUnits * 2, 0);
        y += boxHeight + gap;
        const std::string fields(uiText(TextId::kFileNameFields));
        // The hint wraps, so its height can be measured only once the field's width is settled.
        const int fieldsHeight = measure(fields, fieldWidth).cy;
        add(L"STATIC", fields, SS_LEFT | SS_NOPREFIX | WS_GROUP, kFilesFieldsLabel, column, y, fieldWidth,
            fieldsHeight);
        y += fieldsHeight + gap;
        // Room for a long example, or a refusal, on two lines.
        add(L"STATIC", "", SS_LEFT | SS_NOPREFIX | WS_GROUP, kFilesExampleLabel, column, y, fieldWidth, 2 * line);
        y += 2 * line + sy(14);

        add(L"STATIC", std::string(uiText(TextId::kFileTimeLabel)), SS_LEFT | SS_NOPREFIX | WS_GROUP, kFilesTimeLabel,
            margin, y + (buttonHeight - line) / 2, labels, line);
        add(L"BUTTON", download, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kFilesDownloadTimeRadio, column, y,
            downloadWidth, buttonHeight);
        // Without WS_GROUP this button stays in the group begun by the one before it, so choosing
        // one clears the other. The first check box's WS_GROUP ends that group.
        add(L"BUTTON", publish, BS_AUTORADIOBUTTON, kFilesPublishTimeRadio, column + downloadWidth + sx(16), y,
            publishWidth, buttonHeight);
        y += buttonHeight + sy(10);
        for (size_t i = 0; i < std::size(kChecks); ++i) {
            add(L"BUTTON", std::string(uiText(kCheckTexts[i])), BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, kChecks[i],
                margin, y, width - 2 * margin, buttonHeight);
            y += buttonHeight + sy(2);
        }
        y += sy(12);

        const std::string ok(uiText(TextId::kFilesOKButton)), cancel(uiText(TextId::kFilesCancelButton));
        // Both buttons take the width of the wider text and are placed from the right edge.
        const int buttonWidth = std::max<int>({sx(100), measure(ok).cx + sx(24), measure(cancel).cx + sx(24)});
        add(L"BUTTON", ok, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, width - margin - 2 * buttonWidth - gap, y,
            buttonWidth, buttonHeight);
        add(L"BUTTON", cancel, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, IDCANCEL, width - margin - buttonWidth, y,
            buttonWidth, buttonHeight);
        y += buttonHeight + sy(14);

        // Filling comes after all the controls exist, since show() finds them by identifier.
        show(initial_);
        fit(width, y);
        ::SetFocus(choice);
    }

    // The controls as `s` has it.
    void show(const FileSettings& s) {
        const auto* chosen = std::find(std::begin(kFileNameChoices), std::end(kFileNameChoices), s.Names);
        // A naming choice that isn't in the list is displayed as the first one.
        const int index = chosen == std::end(kFileNameChoices) ? 0 : static_cast<int>(chosen - kFileNameChoices);
        ::SendMessageW(item(kFilesNamesChoice), CB_SETCURSEL, index, 0);
        // Set before choiceChanged() runs, which displays this template or, if it is empty, fills
        // it from a preset.
        custom_ = s.NameTemplate;
        ::CheckRadioButton(hwnd_, kFilesDownloadTimeRadio, kFilesPublishTimeRadio,
                           s.Time == kFileTimePublish ? kFilesPublishTimeRadio : kFilesDownloadTimeRadio);
        const bool on[] = {s.SaveCaption, s.SaveCover, s.SaveSubtitles, s.PhotoPostSound};
        for (size_t i = 0; i < std::size(kChecks); ++i) {
            ::SendMessageW(item(kChecks[i]), BM_SETCHECK, on[i] ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        // CB_SETCURSEL sends no CBN_SELCHANGE, so the template box and the example are brought up
        // to date by hand.
        choiceChanged();
    }

    int choiceIndex() const {
        const LRESULT sel = ::SendMessageW(item(kFilesNamesChoice), CB_GETCURSEL, 0, 0);
        // With nothing selected the list answers CB_ERR (-1), which is taken as the first choice.
        return sel >= 0 && sel <= kCustom ? static_cast<int>(sel) : 0;
    }

    std::string templateText() const { return textOf(item(kFilesTemplateEdit)); }

    // The settings as the controls now have them.
    FileSettings chosen() const {
        FileSettings s;
        s.Names = std::string(kFileNameChoices[choiceIndex()]);
        // While a preset is chosen the box displays that preset's template, so the user's own
        // comes from custom_; reading the box would overwrite it on saving.
        s.NameTemplate = choiceIndex() == kCustom ? templateText() : custom_;
        s.Time = ::SendMessageW(item(kFilesPublishTimeRadio), BM_GETCHECK, 0, 0) == BST_CHECKED
                     ? std::string(kFileTimePublish)
                     : std::string(kFileTimeDownload);
        bool* on[] = {&s.SaveCaption, &s.SaveCover, &s.SaveSubtitles, &s.PhotoPostSound};
        for (size_t i = 0; i < std::size(kChecks); ++i) {
            *on[i] = ::SendMessageW(item(kChecks[i]), BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
        return s;
    }

    // A preset shows its template, read-only; Custom… the user's own, which starts from the
    // preset chosen before it when there is none yet.
    void choiceChanged() {
        const bool custom = choiceIndex() == kCustom;
        // Moves only on a preset, so after a switch to the custom choice it still names the preset
        // chosen before.
        if (!custom) lastPreset_ = std::string(kFileNameChoices[choiceIndex()]);
        FileSettings preset;
        preset.Names = lastPreset_;
        // Only an empty template is filled in. Going from the date and title preset to the custom
        // choice starts from that preset's template the first time; later visits find the user's
        // text again.
        if (custom && custom_.empty()) custom_ = nameTemplateOf(preset);
        // Setting an edit box's text sends EN_CHANGE before the call returns. The flag keeps
        // command() from taking it for typing, so the example is refreshed once, below.
        settingText_ = true;
        ::SetWindowTextW(item(kFilesTemplateEdit), widen(custom ? custom_ : nameTemplateOf(preset)).c_str());
        settingText_ = false;
        ::EnableWindow(item(kFilesTemplateEdit), custom);
        ::EnableWindow(item(kFilesTemplateLabel), custom);
        refreshExample();
    }

    // The example in the window's language, or why the template cannot name videos; OK only
    // for a template that can.
    void refreshExample() {
        // Built from the same settings that OK would save, so the example and the refusal apply to
        // what will be stored.
        const FileSettings s = chosen();
        const std::string tmpl = nameTemplateOf(s);
        std::string shown;
        // An Error that tests true is a refusal, and its message takes the example's place.
        if (Error refused = checkNameTemplate(tmpl)) {
            shown = asSentence(refused.message());
        } else {
            const NameFacts sample{"2026-03-14",
                                   "0930",
                                   std::string(uiText(TextId::kFileNameSampleUploader)),
                                   std::string(uiText(TextId::kFileNameSampleTitle)),
                                   "7312345678901234567",
                                   "mp4"};
            shown = uiText(TextId::kFileNameExample, {exampleFileName(tmpl, "TikTok", sample)});
        }
        ::SetWindowTextW(item(kFilesExampleLabel), widen(shown).c_str());
        ::EnableWindow(item(IDOK), !checkNameTemplate(tmpl));
    }

    void command(int id, int code) override {
        if (id == IDCANCEL) {
            ::EndDialog(hwnd_, IDCANCEL);
        } else if (id == IDOK) {
            save();
        } else if (id == kFilesNamesChoice && code == CBN_SELCHANGE) {
            choiceChanged();
        } else if (id == kFilesTemplateEdit && code == EN_CHANGE && !settingText_) {
            // Typing is stored at once, so the text survives a switch to a preset and back.
            if (choiceIndex() == kCustom) custom_ = templateText();
            refreshExample();
        }
    }

    void save() {
        // On failure the dialog stays open with the user's choices intact, so they can be changed
        // or saved again.
        if (Error err = engine_.setFileSettings(chosen())) {
            box(TD_ERROR_ICON, uiText(TextId::kFilesNotSaved), err.message());
            return;
        }
        ::EndDialog(hwnd_, IDOK);
    }

    Engine& engine_;
    FileSettings initial_;
    std::string custom_;  // the Custom… template, kept while a preset is chosen
    // The starting point for an empty custom template when the dialog opens on the custom choice
    // and no preset has been picked yet.
    std::string lastPreset_ = std::string(kFileNamesUploaderTitle);
    bool settingText_ = false;  // the template box is being filled, not typed in
};

}  // namespace

bool showFilesDialog(HWND owner, Engine& engine, HFONT font, int dpiX, int dpiY) {
    FilesDialog dialog(engine, font, dpiX, dpiY);
    // IDOK is passed to EndDialog only after a successful save, so true means that the engine took
    // the settings.
    return dialog.run(owner) == IDOK;
}

}  // namespace tw
