/*
 * Builds and runs the settings dialogs for Windows Media and Real Media export. Each Run function
 * registers its template, then shows a modal dialog over the caller's data: OnInitDialog fills the
 * controls from the settings, WindowProc keeps dependent controls in step, and OnOK copies them
 * back and writes the settings. The Windows Media dialog also opens two smaller editors, whose
 * controls come from tables of member pointers. The dialogs keep only a pointer to the data, so it
 * must outlive them.
 */
#include "ui/media/MediaExportDialogs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/ResourceStrings.h"
#include "media/RealMediaExport.h"
#include "media/WindowsMediaExport.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace {

using ui::ControlKind;
using ui::DialogItem;

// Shared by all labels, which are never looked up by id.
constexpr int32_t kMxStaticId = -1;

// Every item gets WS_TABSTOP. A style passed in replaces the default WS_GROUP, so a caller that
// adds another bit has to repeat WS_GROUP, as the profile list does.
DialogItem MxItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = WS_GROUP) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

// An id that the dialog does not have is passed over.
void MxEnable(ui::Dialog* d, int32_t id, bool on) {
    if (HWND h = d->GetDlgItem(id)) ui::EnableWindow(h, on);
}
bool MxChecked(ui::Dialog* d, int32_t id) { return d->IsDlgButtonChecked(id) == BST_CHECKED; }
void MxCheck(ui::Dialog* d, int32_t id, bool on) { d->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

// ---- Windows Media -------------------------------------------------------------------------

void RegisterWindowsMediaTemplate() {
    // Templates are registered once and found by id afterwards, so this can be called before each
    // opening.
    if (ui::FindDialogTemplate(kWindowsMediaDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kWindowsMediaDialogId, "Windows Media Export Settings", 330, 196);
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Profile:", 7, 6, 60, 9));
    t.items.push_back(MxItem(ControlKind::kListBox, kWmProfileListId, "", 7, 16, 190, 70, WS_GROUP | WS_VSCROLL));
    t.items.push_back(MxItem(ControlKind::kButton, kWmConfigureId, "Konfigurieren...", 7, 88, 70, 14));
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Title:", 7, 108, 50, 9));
    t.items.push_back(MxItem(ControlKind::kEdit, kWmTitleId, "", 60, 106, 137, 12));
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Author:", 7, 124, 50, 9));
    t.items.push_back(MxItem(ControlKind::kEdit, kWmAuthorId, "", 60, 122, 137, 12));
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Description:", 7, 140, 50, 9));
    t.items.push_back(MxItem(ControlKind::kEdit, kWmDescriptionId, "", 60, 138, 137, 12));
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Copyright:", 7, 156, 50, 9));
    t.items.push_back(MxItem(ControlKind::kEdit, kWmCopyrightId, "", 60, 154, 137, 12));
    t.items.push_back(MxItem(ControlKind::kCheckBox, kWmWebPlaylistId, "generate WVX file", 210, 60, 110, 10));
    t.items.push_back(MxItem(ControlKind::kCheckBox, kWmLocalPlaylistId, "local WVX", 210, 73, 110, 10));
    t.items.push_back(MxItem(ControlKind::kButton, kWmPlaylistConfigId, "WVX Config...", 210, 86, 70, 14));
    t.items.push_back(MxItem(ControlKind::kCheckBox, kWmMarkersId, "Integrate Markers", 210, 106, 110, 10));
    t.items.push_back(MxItem(ControlKind::kCheckBox, kWmSlideshowId, "HTML Slideshow", 210, 122, 110, 10));
    t.items.push_back(MxItem(ControlKind::kButton, kWmPageConfigId, "HTML Config...", 210, 135, 70, 14));
    t.items.push_back(MxItem(ControlKind::kDefButton, IDOK, "OK", 270, 7, 50, 14));
    t.items.push_back(MxItem(ControlKind::kButton, IDCANCEL, "Cancel", 270, 25, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// "WVX Config...": the texts of the playlist that have a key in the settings file.
struct BannerField {
    int32_t id;
    const char* label;
    std::string WindowsMediaBannerInfo::*text;
};
// One row gives the label and edit field in the template, the filling and the reading back, so a
// new text needs only a row here and room in the dialog.
const BannerField kBannerFields[] = {
    {kWvxAuthorId, "Author shown:", &WindowsMediaBannerInfo::authorShown},
    {kWvxCopyrightId, "Copyright shown:", &WindowsMediaBannerInfo::copyrightShown},
    {kWvxLogoId, "Logo:", &WindowsMediaBannerInfo::logo},
    {kWvxMediaUrlId, "Media address:", &WindowsMediaBannerInfo::mediaBaseUrl},
    {kWvxBannerUrlId, "Banner picture:", &WindowsMediaBannerInfo::bannerUrl},
    {kWvxBannerLinkId, "Banner link:", &WindowsMediaBannerInfo::bannerLink},
    {kWvxBannerAbstractId, "Banner text:", &WindowsMediaBannerInfo::bannerAbstract},
};

void RegisterPlaylistConfigTemplate() {
    if (ui::FindDialogTemplate(kWvxConfigDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kWvxConfigDialogId, "WVX Config", 290, 136);
    // Rows are 17 apart: the seventh starts at 109 and ends at 121 of 136. An eighth would end at
    // 138, so the dialog would have to grow with it.
    int y = 7;
    for (const BannerField& f : kBannerFields) {
        t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, f.label, 7, y + 2, 64, 9));
        t.items.push_back(MxItem(ControlKind::kEdit, f.id, "", 74, y, 150, 12));
        y += 17;
    }
    t.items.push_back(MxItem(ControlKind::kDefButton, IDOK, "OK", 232, 7, 50, 14));
    t.items.push_back(MxItem(ControlKind::kButton, IDCANCEL, "Cancel", 232, 25, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Edits the banner texts of the caller's settings in place; the struct is borrowed, not copied.
class PlaylistConfigDialog : public ui::Dialog {
public:
    PlaylistConfigDialog(WindowsMediaBannerInfo* banner, HWND owner)
        : ui::Dialog(kWvxConfigDialogId, owner), banner_(banner) {}
    bool OnInitDialog() override {
        for (const BannerField& f : kBannerFields) SetDlgItemText(f.id, ((*banner_).*f.text).c_str());
        return true;
    }
    void OnOK() override {
        // The struct is written only here, so Cancel leaves it as it was.
        for (const BannerField& f : kBannerFields) (*banner_).*f.text = GetDlgItemText(f.id);
        EndDialog(IDOK);
    }

private:
    WindowsMediaBannerInfo* banner_;
};

// "HTML Config...": the pages' title and file, and the web player's switches that have a key.
struct PageSwitch {
    int32_t id;
    const char* label;
    int32_t WindowsMediaWebPageOptions::*value;
};
// The order of the rows is the order on screen, left to right and then down. Each id must be
// unique in the dialog, because filling and reading back go by id.
const PageSwitch kPageSwitches[] = {
    {kHtmlControlsId, "Show controls", &WindowsMediaWebPageOptions::showControls},
    {kHtmlPositionId, "Show position controls", &WindowsMediaWebPageOptions::showPositionControls},
    {kHtmlAudioControlsId, "Show audio controls", &WindowsMediaWebPageOptions::showAudioControls},
    {kHtmlTrackerId, "Show tracker", &WindowsMediaWebPageOptions::showTracker},
    {kHtmlDisplayId, "Show display", &WindowsMediaWebPageOptions::showDisplay},
    {kHtmlStatusBarId, "Show status bar", &WindowsMediaWebPageOptions::showStatusBar},
    {kHtmlDisplayChangeId, "Allow display size change", &WindowsMediaWebPageOptions::allowDisplaySizeChange},
    {kHtmlContextMenuId, "Context menu", &WindowsMediaWebPageOptions::contextMenu},
    {kHtmlClickToPlayId, "Click to play", &WindowsMediaWebPageOptions::clickToPlay},
    {kHtmlAutoStartId, "Auto start", &WindowsMediaWebPageOptions::autoStart},
    {kHtmlAutoRewindId, "Auto rewind", &WindowsMediaWebPageOptions::autoRewind},
    {kHtmlAnimationId, "Animation at start", &WindowsMediaWebPageOptions::animationAtStart},
    {kHtmlTransparentId, "Transparent at start", &WindowsMediaWebPageOptions::transparentAtStart},
};

void RegisterPageConfigTemplate() {
    if (ui::FindDialogTemplate(kHtmlConfigDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kHtmlConfigDialogId, "HTML Config", 290, 176);
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Page title:", 7, 9, 64, 9));
    t.items.push_back(MxItem(ControlKind::kEdit, kHtmlTitleId, "", 74, 7, 150, 12));
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Page file:", 7, 26, 64, 9));
    t.items.push_back(MxItem(ControlKind::kEdit, kHtmlFileId, "", 74, 24, 150, 12));
    int i = 0;
    for (const PageSwitch& w : kPageSwitches) {
        // Two columns: the switch with i 5 goes right at x 147 and in the third row, y 78. The
        // thirteenth ends at y 156 of 176.
        t.items.push_back(MxItem(ControlKind::kCheckBox, w.id, w.label, 7 + 140 * (i % 2), 44 + 17 * (i / 2), 136, 10));
        ++i;
    }
    t.items.push_back(MxItem(ControlKind::kDefButton, IDOK, "OK", 232, 7, 50, 14));
    t.items.push_back(MxItem(ControlKind::kButton, IDCANCEL, "Cancel", 232, 25, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Works on the caller's page options like the banner editor: filled at the start, written back
// only at OK.
class PageConfigDialog : public ui::Dialog {
public:
    PageConfigDialog(WindowsMediaWebPageOptions* page, HWND owner)
        : ui::Dialog(kHtmlConfigDialogId, owner), page_(page) {}
    bool OnInitDialog() override {
        SetDlgItemText(kHtmlTitleId, page_->pageTitle.c_str());
        SetDlgItemText(kHtmlFileId, page_->pageFileName.c_str());
        // Any value but 0 shows as checked; OK stores plain 1 or 0, so other values are not kept.
        for (const PageSwitch& w : kPageSwitches) MxCheck(this, w.id, (*page_).*w.value != 0);
        return true;
    }
    void OnOK() override {
        page_->pageTitle = GetDlgItemText(kHtmlTitleId);
        page_->pageFileName = GetDlgItemText(kHtmlFileId);
        for (const PageSwitch& w : kPageSwitches) (*page_).*w.value = MxChecked(this, w.id) ? 1 : 0;
        EndDialog(IDOK);
    }

private:
    WindowsMediaWebPageOptions* page_;
};

// The dialog edits d_->settings, borrowed from the caller. The index of a list row is not a
// profile index; items_ translates between them.
class WindowsMediaDialog : public ui::Dialog {
public:
    explicit WindowsMediaDialog(WindowsMediaDialogData* d) : ui::Dialog(kWindowsMediaDialogId), d_(d) {}

    bool OnInitDialog() override {
        WindowsMediaExportSettings& s = d_->settings;
        // Settings already configured are taken as passed in; reading again would replace them
        // with the stored ones.
        if (!d_->configuredBefore) ReadWindowsMediaSettings(&s);
        MxCheck(this, kWmLocalPlaylistId, s.options.localPlaylist != 0);
        MxCheck(this, kWmWebPlaylistId, s.options.webPlaylist != 0);
        // Bit 1 of creationFlags lets the slideshow be chosen and bit 2 stands for markers. With
        // flags 2 the slideshow box is clear and grey whatever the settings say, and the markers
        // box is checked.
        slideshow_ = (d_->creationFlags & 1) && s.options.slideshowPages;
        markers_ = (d_->creationFlags & 2) != 0;
        MxCheck(this, kWmSlideshowId, slideshow_);
        MxEnable(this, kWmSlideshowId, (d_->creationFlags & 1) != 0);
        MxCheck(this, kWmMarkersId, markers_);
        SetDlgItemText(kWmAuthorId, s.clip.author.c_str());
        // An empty text shows a default in its place. OK stores what the field holds, so an
        // accepted default becomes the setting, and a field emptied by the user shows the default
        // at the next opening.
        SetDlgItemText(kWmCopyrightId, s.clip.copyright.empty() ? "(c) 2002" : s.clip.copyright.c_str());
        SetDlgItemText(kWmDescriptionId, s.clip.description.empty() ? "Koravant Clip" : s.clip.description.c_str());
        // The title falls back to the one the caller passed beside the settings.
        SetDlgItemText(kWmTitleId, s.clip.title.empty() ? d_->title.c_str() : s.clip.title.c_str());
        // Only profiles without a picture stream are offered.
        HWND list = GetDlgItem(kWmProfileListId);
        const auto& profiles = WindowsMediaSystemProfiles();
        // Stays 0 when the active profile is not among those offered, which selects the first row.
        int32_t select = 0;
        for (size_t i = 0; i < profiles.size(); ++i) {
            if (profiles[i].video) continue;
            // items_.size() is the row about to be added. With profiles sound, picture, sound the
            // list holds indices 0 and 2, and active profile 2 selects row 1.
            if (int32_t(i) == s.options.activeProfile) select = int32_t(items_.size());
            items_.push_back(int32_t(i));
            ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(profiles[i].name.c_str()));
        }
        if (!items_.empty()) ui::SendMessage(list, LB_SETCURSEL, WPARAM(select), 0);
        // Must come after the boxes are set, since it reads them to enable the config buttons.
        Follow();
        MxEnable(this, kWmMarkersId, markers_);
        return true;
    }

    void OnOK() override {
        WindowsMediaExportSettings& s = d_->settings;
        s.clip.title = GetDlgItemText(kWmTitleId);
        s.clip.description = GetDlgItemText(kWmDescriptionId);
        s.clip.copyright = GetDlgItemText(kWmCopyrightId);
        s.clip.author = GetDlgItemText(kWmAuthorId);
        // The markers box is kept under the name scripting in the options.
        s.options.scripting = MxChecked(this, kWmMarkersId) ? 1 : 0;
        s.options.localPlaylist = MxChecked(this, kWmLocalPlaylistId) ? 1 : 0;
        s.options.webPlaylist = MxChecked(this, kWmWebPlaylistId) ? 1 : 0;
        s.options.slideshowPages = MxChecked(this, kWmSlideshowId) ? 1 : 0;
        const LRESULT at = ui::SendMessage(GetDlgItem(kWmProfileListId), LB_GETCURSEL, 0, 0);
        // Without a selection the list answers a negative value. The caller then sees -1 in
        // chosenProfile, while the stored setting falls back to profile 0.
        d_->chosenProfile = at >= 0 && size_t(at) < items_.size() ? items_[size_t(at)] : -1;
        s.options.activeProfile = d_->chosenProfile < 0 ? 0 : d_->chosenProfile;
        // The settings, including what the two editors changed, are written before the dialog
        // closes.
        WriteWindowsMediaSettings(s);
        EndDialog(IDOK);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            const int32_t id = LOWORD(wParam);
            if (id == kWmLocalPlaylistId || id == kWmWebPlaylistId || id == kWmSlideshowId) {
                // The base class handles the click first, so that Follow reads the boxes after it.
                const LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
                Follow();
                return r;
            }
            // The two editors change the dialog's own settings; its OK stores them, its Cancel
            // forgets them.
            if (id == kWmPlaylistConfigId) {
                // The template must be registered before the editor that names it is run.
                RegisterPlaylistConfigTemplate();
                PlaylistConfigDialog dlg(&d_->settings.banner, Handle());
                dlg.DoModal();
                // The click is used up here and does not reach the base class.
                return 0;
            }
            if (id == kWmPageConfigId) {
                RegisterPageConfigTemplate();
                PageConfigDialog dlg(&d_->settings.page, Handle());
                dlg.DoModal();
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    // The playlist editor is open to either kind of playlist; the page editor needs the slideshow.
    // Called at the start and after a click on one of the three boxes.
    void Follow() {
        MxEnable(this, kWmPlaylistConfigId, MxChecked(this, kWmLocalPlaylistId) || MxChecked(this, kWmWebPlaylistId));
        MxEnable(this, kWmPageConfigId, MxChecked(this, kWmSlideshowId));
    }

    WindowsMediaDialogData* d_;
    std::vector<int32_t> items_;  // the system profile index of each list item
    bool slideshow_ = false, markers_ = false;
};

// ---- Real Media ----------------------------------------------------------------------------

// Captions of audiences the linked codec does not serve say so.
std::vector<std::string>& AudienceCaptions() {
    // Built at the first call and kept for the rest of the run, so the c_str() pointers given to
    // the template items stay valid.
    static std::vector<std::string> captions = [] {
        std::vector<std::string> c;
        // Bit b of kRealServedAudiences stands for audience b, the same numbering as in
        // kRmAudienceIds.
        for (int32_t b = 0; b < kRealAudienceCount; ++b)
            c.push_back(std::string(RealAudienceName(b)) + (kRealServedAudiences & (1u << b) ? "" : " (not available)"));
        return c;
    }();
    return captions;
}

void RegisterRealMediaTemplate() {
    if (ui::FindDialogTemplate(kRealMediaDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kRealMediaDialogId, "Real Media Export Settings", 360, 230);
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Audio:", 7, 6, 60, 9));
    t.items.push_back(MxItem(ControlKind::kComboDropList, kRmAudioContentId, "", 7, 16, 130, 12));
    t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, "Video:", 7, 32, 60, 9));
    t.items.push_back(MxItem(ControlKind::kComboDropList, kRmVideoFormatId, "", 7, 42, 130, 12));
    // Rows are 12 apart, so audience 3 sits at y 42. The multirate box at y 118 leaves room for
    // nine rows; a tenth would run from 114 to 124 and into it.
    for (int32_t b = 0; b < kRealAudienceCount; ++b)
        t.items.push_back(MxItem(ControlKind::kCheckBox, kRmAudienceIds[b], AudienceCaptions()[size_t(b)].c_str(), 150,
                               6 + 12 * b, 140, 10));
    t.items.push_back(MxItem(ControlKind::kCheckBox, kRmMultirateId, "Multirate File (for Real Server)", 150, 118, 140, 10));
    t.items.push_back(MxItem(ControlKind::kButton, kRmAudienceSetupId, "Audience Setup...", 150, 132, 70, 14));
    const struct {
        int32_t id;
        const char* label;
    } edits[] = {{kRmTitleId, "Title:"},           {kRmAuthorId, "Author:"},     {kRmCopyrightId, "Copyright:"},
                 {kRmDescriptionId, "Description:"}, {kRmGeneratorId, "Generator:"},
                 {kRmKeywordsId, "Keywords for Search Engines:"}};
    // Six rows of 16 end at y 154, above the first box at 162; a seventh would start at 158 and
    // overlap it.
    int y = 62;
    for (const auto& e : edits) {
        t.items.push_back(MxItem(ControlKind::kStatic, kMxStaticId, e.label, 7, y + 2, 50, 9));
        t.items.push_back(MxItem(ControlKind::kEdit, e.id, "", 60, y, 80, 12));
        y += 16;
    }
    t.items.push_back(MxItem(ControlKind::kCheckBox, kRmIndexableId, "Allow search engines to index the clip", 7, 162, 160, 10));
    t.items.push_back(MxItem(ControlKind::kCheckBox, kRmJanusId, "List in Janus Project", 7, 175, 160, 10));
    t.items.push_back(MxItem(ControlKind::kCheckBox, kRmMarkersId, "Integrate Markers from Arranger", 7, 188, 160, 10));
    t.items.push_back(MxItem(ControlKind::kCheckBox, kRmTwoPassId, "Two-Pass Encoding", 7, 201, 160, 10));
    t.items.push_back(MxItem(ControlKind::kButton, kRmRegisterId, "Register Clip...", 150, 150, 70, 14));
    t.items.push_back(MxItem(ControlKind::kDefButton, IDOK, "OK", 300, 7, 50, 14));
    t.items.push_back(MxItem(ControlKind::kButton, IDCANCEL, "Cancel", 300, 25, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// The chosen audiences live in audiences_ as a bit mask, and the boxes only mirror it. A click
// changes the mask first and Show then redraws all the boxes from it.
class RealMediaDialog : public ui::Dialog {
public:
    explicit RealMediaDialog(RealMediaDialogData* d) : ui::Dialog(kRealMediaDialogId), d_(d) {}

    bool OnInitDialog() override {
        RealExportSettings& s = d_->settings;
        // The defaults go in before the stored settings are read, and they also fill gaps in
        // settings that are already valid.
        if (s.generator.empty()) s.generator = LoadResString(57344, "Koravant");
        if (s.copyright.empty()) s.copyright = "(c) 2002";
        // No audience at all becomes bit 0, the first one.
        if (s.audiences == 0) s.audiences = 1;
        // OK sets valid, so a second opening with the same data keeps its values instead of
        // reading the stored ones.
        if (!s.valid) ReadRealMediaSettings(&s);
        for (const char* c : {"Only Voice", "Voice/Background Music", "Music", "Stereo Music"})
            ui::SendDlgItemMessage(Handle(), kRmAudioContentId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
        // audioContent counts from 1 and the list from 0: 3 selects "Music", and 0 or less selects
        // the first entry.
        ui::SendDlgItemMessage(Handle(), kRmAudioContentId, CB_SETCURSEL, WPARAM(std::max(0, s.audioContent - 1)), 0);
        // No picture stream is written: the video choices stay at "No Video".
        ui::SendDlgItemMessage(Handle(), kRmVideoFormatId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("No Video"));
        ui::SendDlgItemMessage(Handle(), kRmVideoFormatId, CB_SETCURSEL, 0, 0);
        MxEnable(this, kRmVideoFormatId, false);
        // Stored audiences that are not served are dropped; if that leaves none, the first is
        // taken so that one is checked.
        audiences_ = s.audiences & kRealServedAudiences;
        if (!audiences_) audiences_ = 1;
        // The boxes of audiences that are not served are grey, matching the note in their
        // captions.
        for (int32_t b = 0; b < kRealAudienceCount; ++b) MxEnable(this, kRmAudienceIds[b], kRealServedAudiences & (1u << b));
        // One stream of one codec: a multirate file cannot be made, nor two passes of a picture.
        MxEnable(this, kRmMultirateId, false);
        MxEnable(this, kRmTwoPassId, false);
        MxEnable(this, kRmAudienceSetupId, false);
        MxEnable(this, kRmRegisterId, false);
        Show();
        SetDlgItemText(kRmTitleId, s.title.c_str());
        SetDlgItemText(kRmAuthorId, s.author.c_str());
        SetDlgItemText(kRmCopyrightId, s.copyright.c_str());
        SetDlgItemText(kRmDescriptionId, s.description.c_str());
        SetDlgItemText(kRmGeneratorId, s.generator.c_str());
        SetDlgItemText(kRmKeywordsId, s.keywords.c_str());
        MxCheck(this, kRmIndexableId, s.indexable != 0);
        MxCheck(this, kRmJanusId, s.listJanus != 0);
        // The box starts from creationFlags and not from the stored markers value. Without bit 2
        // it is clear and grey, so OK then stores 0.
        MxCheck(this, kRmMarkersId, (d_->creationFlags & 2) != 0);
        MxEnable(this, kRmMarkersId, (d_->creationFlags & 2) != 0);
        return true;
    }

    void OnOK() override {
        RealExportSettings& s = d_->settings;
        s.title = GetDlgItemText(kRmTitleId);
        s.author = GetDlgItemText(kRmAuthorId);
        s.copyright = GetDlgItemText(kRmCopyrightId);
        s.description = GetDlgItemText(kRmDescriptionId);
        s.generator = GetDlgItemText(kRmGeneratorId);
        s.keywords = GetDlgItemText(kRmKeywordsId);
        s.indexable = MxChecked(this, kRmIndexableId) ? 1 : 0;
        s.listJanus = MxChecked(this, kRmJanusId) ? 1 : 0;
        s.markers = MxChecked(this, kRmMarkersId) ? 1 : 0;
        // Their controls are disabled, so fixed values are stored whatever the settings held
        // before.
        s.multirate = s.twoPass = 0;
        s.videoFormat = 0;
        const LRESULT content = ui::SendDlgItemMessage(Handle(), kRmAudioContentId, CB_GETCURSEL, 0, 0);
        // Rows 0 to 3 become 1 to 4; no selection, which the list reports as a negative value,
        // becomes 1.
        s.audioContent = content >= 0 && content < 4 ? int32_t(content) + 1 : 1;
        // Taken from the mask and not from the boxes, so it never holds an unserved audience.
        s.audiences = audiences_;
        // Set before the write, so the settings handed on are already marked as valid.
        s.valid = 1;
        WriteRealMediaSettings(s);
        EndDialog(IDOK);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            const int32_t id = LOWORD(wParam);
            for (int32_t b = 0; b < kRealAudienceCount; ++b)
                if (id == kRmAudienceIds[b]) {
                    // The base class goes first, so that MxChecked below tells the new state of
                    // the clicked box.
                    const LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
                    // The clicked audience and its new state go in together with the old mask. The
                    // result may differ in other audiences too, and is cut to the served ones.
                    audiences_ = RealAudiencesAfterClick(audiences_, b, MxChecked(this, id), false) & kRealServedAudiences;
                    // Clearing the last box brings the first audience back, so the mask is never
                    // 0.
                    if (!audiences_) audiences_ = 1;
                    // Redraws every box, as the new mask can differ from what the click alone
                    // showed.
                    Show();
                    return r;
                }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    // Bit b set means box b checked; with mask 5 the first and third are checked.
    void Show() {
        for (int32_t b = 0; b < kRealAudienceCount; ++b) MxCheck(this, kRmAudienceIds[b], (audiences_ >> b) & 1);
    }

    RealMediaDialogData* d_;
    uint32_t audiences_ = 1;
};

}  // namespace

// 1 only for OK; null data gives 0 without showing anything. A 0 does not mean that data is
// untouched: opening may read the stored settings into it, and the editors change it at their own
// OK.
int32_t RunWindowsMediaDialog(WindowsMediaDialogData* data) {
    if (!data) return 0;
    RegisterWindowsMediaTemplate();
    WindowsMediaDialog dlg(data);
    return dlg.DoModal() == IDOK ? 1 : 0;
}

int32_t RunRealMediaDialog(RealMediaDialogData* data) {
    if (!data) return 0;
    // Comes first because the dialog refers to its template by id alone.
    RegisterRealMediaTemplate();
    RealMediaDialog dlg(data);
    // Closing by anything but OK gives 0. The settings may then still hold defaults or stored
    // values that were filled in at the opening.
    return dlg.DoModal() == IDOK ? 1 : 0;
}
