// The recorder's dialogs over CdWriterDevice, their texts in the CD layer's message language.
#include "ui/cd/CdWriterDialogs.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cd/CdMessages.h"
#include "cd/CdText.h"
#include "cd/CdWriter.h"
#include "controls/services/AppService.h"
#include "core/ProjektInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/cd/CdImport.h"
#include "ui/cd/CdMsgBar.h"
#include "ui/edit/DialogKit.h"

using editui::Item;
using editui::kStaticId;
using ui::ControlKind;

namespace {

// Shows what a recorder and its disc can do, asks for recording options and lets the user pick a
// drive. The Run functions register the templates and open a dialog over a device the caller
// already has. ShowCdDiscInfo and ShowCdWriterInfo go through WithRecorder, which chooses and
// opens a recorder under a cancellable message line and takes that line away before the dialog
// appears. The dialogs take their facts from the device's configuration and tolerate its absence.
// Results go back through RecordingOptions, the project's CD-TEXT flag or the index of the chosen
// drive.
std::string Msg(uint32_t id, std::initializer_list<CdMsgArg> args) {
    return FormatCdMessageToString(id, 1, args.begin(), args.size());
}

// Registers the four templates once per process. It has to run before a dialog of this file is
// made, so the functions that open one call it first.
void RegisterWriterDialogs() {
    static bool done = false;
    if (done) return;
    done = true;
    {
        ui::DialogTemplate t = ui::NewDialogTemplate(kCdInfoDialogId, "Compact Disc Information", 240, 170);
        t.items.push_back(Item(ControlKind::kStatic, kCiHeadingId, "", 8, 6, 224, 9));
        const struct { int32_t id; const char* label; int rows; } rows[] = {
            {kCiTypeId, "Type:", 1},          {kCiTracksId, "Number of tracks:", 1},
            {kCiSessionsId, "Number of sessions:", 1}, {kCiFreeId, "Free space:", 2},
            {kCiStateId, "State:", 2},        {kCiLeftId, "Free space left:", 2},
        };
        // A row takes 10 units per text line plus 3: the one-line rows start at 22, 35 and 48, the
        // two-line rows at 61, 84 and 107, which ends at 130, above the button at 150.
        int y = 22;
        for (const auto& r : rows) {
            t.items.push_back(Item(ControlKind::kStatic, kStaticId, r.label, 8, y, 80, 9));
            t.items.push_back(Item(ControlKind::kStatic, r.id, "", 92, y, 140, 9 * r.rows));
            y += 10 * r.rows + 3;
        }
        t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 95, 150, 50, 14));
        ui::RegisterDialogTemplate(t);
    }
    {
        ui::DialogTemplate t = ui::NewDialogTemplate(kDevInfoDialogId, "Recorder Information", 240, 186);
        const struct { int32_t id; const char* label; } rows[] = {
            {kDiVendorId, "Vendor name:"}, {kDiProductId, "Product name:"},
            {kDiRevisionId, "Product revision:"}, {kDiCacheId, "Cache size:"},
        };
        int y = 8;
        for (const auto& r : rows) {
            t.items.push_back(Item(ControlKind::kStatic, kStaticId, r.label, 8, y, 80, 9));
            t.items.push_back(Item(ControlKind::kStatic, r.id, "", 92, y, 140, 9));
            y += 12;
        }
        const struct { int32_t id; const char* text; } boxes[] = {
            {kDiDaoId, "Supports disc-at-once"},       {kDiIndicesId, "Supports indices"},
            {kDiSecondGenId, "Supports second generation copies"}, {kDiCatalogId, "Supports catalog numbers"},
            {kDiIsrcId, "Supports ISRC"},              {kDiCdTextId, "Supports CD Text"},
            {kDiCdRwId, "Supports CD RW"},
        };
        y += 4;
        for (const auto& b : boxes) {
            // The boxes are disabled because they just display what the recorder supports.
            t.items.push_back(Item(ControlKind::kCheckBox, b.id, b.text, 8, y, 224, 10, WS_DISABLED));
            y += 12;
        }
        t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 95, y + 4, 50, 14));
        ui::RegisterDialogTemplate(t);
    }
    {
        ui::DialogTemplate t = ui::NewDialogTemplate(kRecOptDialogId, "Recording Options", 260, 190);
        auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t s = 0) {
            t.items.push_back(Item(k, id, text, x, y, cx, cy, s));
        };
        add(ControlKind::kGroupBox, kStaticId, "Speed", 6, 4, 248, 66);
        // WS_GROUP here and on the combo below encloses the four speed buttons in one group, so
        // the arrow keys stay among them.
        add(ControlKind::kRadioButton, kRoSpeed1Id, "&1X (75 frames/sec)", 12, 15, 110, 10, WS_GROUP);
        add(ControlKind::kRadioButton, kRoSpeed2Id, "&2X (150 frames/sec)", 12, 27, 110, 10);
        add(ControlKind::kRadioButton, kRoSpeed4Id, "&4X (300 frames/sec)", 12, 39, 110, 10);
        add(ControlKind::kRadioButton, kRoMaxId, "&Max:", 12, 51, 40, 10);
        add(ControlKind::kComboDropList, kRoMaxComboId, "", 55, 50, 60, 12, WS_GROUP);
        add(ControlKind::kStatic, kRoCpuLabelId, "CPU load while playback must be <10%", 125, 52, 125, 9);
        add(ControlKind::kCheckBox, kRoSimulateId, "&Simulate recording", 8, 76, 240, 10, WS_GROUP);
        add(ControlKind::kCheckBox, kRoSessionId, "&Prepare CD-R for additional data session(s) (e.g. for CD Extra)",
            8, 89, 248, 10);
        add(ControlKind::kCheckBox, kRoCdTextId, "Burn with CD Text", 8, 102, 110, 10);
        add(ControlKind::kButton, kRoCdTextSettingsId, "CD Text Settings", 125, 100, 80, 14);
        add(ControlKind::kStatic, kStaticId, "&Number of copies:", 8, 122, 80, 9);
        add(ControlKind::kEdit, kRoCopiesId, "", 92, 120, 30, 12);
        add(ControlKind::kDefButton, IDOK, "&Write", 140, 168, 50, 14, WS_GROUP);
        add(ControlKind::kButton, IDCANCEL, "Cancel", 200, 168, 50, 14);
        ui::RegisterDialogTemplate(t);
    }
    {
        ui::DialogTemplate t = ui::NewDialogTemplate(kSelDrvDialogId, "Select CD Drive", 240, 110);
        t.items.push_back(Item(ControlKind::kListBox, kSdListId, "", 6, 6, 228, 76));
        t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 120, 90, 50, 14));
        t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 180, 90, 50, 14));
        ui::RegisterDialogTemplate(t);
    }
}

// Frames as "%lu%2.2u%2.2u%2.2u" arguments: frames, minutes (8 bits), seconds, frames.
std::string FramesText(uint32_t id, uint32_t e) {
    // There are 75 frames in a second and 4500 in a minute. 10000 frames give 2 minutes, then 1000
    // / 75 = 13 seconds and 25 frames over.
    return Msg(id, {e, uint32_t(uint8_t(e / 4500)), e % 4500 / 75, e % 75});
}

// Describes the disc in the drive and compares its free space with needed_, the frames a write
// would take. A needed_ of 0 or less means there is nothing to compare.
class CCdInfo : public ui::Dialog {
public:
    CCdInfo(HWND parent, CdWriterDevice* device, int32_t needed)
        : ui::Dialog(kCdInfoDialogId, parent), device_(device), needed_(needed) {}
    bool OnInitDialog() override {
        const CdWriterConfig* c = device_ ? device_->GetConfig() : nullptr;
        const CdTocNode* toc = device_ ? device_->GetTocList() : nullptr;
        // A blank stands in for the drive letter when there is no device or no entry.
        const char letter = device_ && device_->Entry() ? device_->Entry()->letter : ' ';
        SetDlgItemText(kCiHeadingId, Msg(3050, {letter}).c_str());
        // Without a configuration the heading stands alone, and the other fields stay empty as the
        // template made them.
        if (!c) return true;
        std::string type;
        switch (c->discType) {
            case 0: type = Msg(3060, {}); break;
            // For type 1 the first TOC entry decides: no list gives the same text as type 0, a
            // control value from 16 to 19 gives text 3064 and another value 3063. Types not listed
            // leave the field empty.
            case 1: type = !toc ? Msg(3060, {}) : toc->control >= 16 && toc->control <= 19 ? Msg(3064, {}) : Msg(3063, {}); break;
            case 2: type = Msg(3065, {}); break;
            case 3: type = Msg(3066, {}); break;
            case 4: type = Msg(3067, {}); break;
            default: break;
        }
        SetDlgItemText(kCiTypeId, type.c_str());
        // Both ends count, so tracks 1 to 12 give 12. A last track of 0 means no tracks and must
        // not reach the subtraction.
        SetDlgItemInt(kCiTracksId, c->lastTrack ? c->lastTrack - c->firstTrack + 1 : 0);
        const CdTocNode* last = toc;
        while (last && last->next) last = last->next;
        // Tells whether the last session already has a track, by looking at the final node of the
        // TOC list.
        const bool lastInLastSession = last && last->session == c->lastSession;
        // The last session counts only if it holds a track. With sessions 1 to 2 and the last
        // track in session 1 the result is 1; with that track in session 2 it is 2.
        SetDlgItemInt(kCiSessionsId, c->lastSession - c->firstSession + (lastInLastSession ? 1 : 0));
        // A negative count is taken as 0 before the change to unsigned, which would otherwise make
        // it huge.
        const uint32_t e = c->freeFrames > 0 ? uint32_t(c->freeFrames) : 0;
        if (!c->writable || (c->discState & 0x40)) {
            SetDlgItemText(kCiFreeId, "");
            SetDlgItemText(kCiStateId, Msg(3053, {uint32_t(c->lastSession)}).c_str());
        } else {
            SetDlgItemText(kCiFreeId, e ? FramesText(3054, e).c_str() : "");
            // Text 3052 is for a type above 6 or a last session that has a track, text 3051 for
            // the rest.
            const bool open = c->discType > 6 || lastInLastSession;
            SetDlgItemText(kCiStateId, Msg(open ? 3052 : 3051, {uint32_t(c->lastSession)}).c_str());
        }
        if (e > 0) {
            // With 300000 frames free, a need of 290000 shows 10000 frames left through text 3054,
            // and a need of 310000 shows 10000 missing through text 3055. The larger value always
            // comes first in the subtraction, as both are unsigned.
            const uint32_t f = needed_ > 0 ? uint32_t(needed_) : 0;
            // Exactly full leaves 0 frames, shown without a sign.
            const std::string left = f == 0 ? Msg(3056, {}) : f > e ? FramesText(3055, f - e) : FramesText(3054, e - f);
            SetDlgItemText(kCiLeftId, left.c_str());
        }
        return true;
    }

private:
    CdWriterDevice* device_;
    int32_t needed_;
};

// Shows the recorder's names, cache size and abilities; nothing here can be changed.
class CDevInfo : public ui::Dialog {
public:
    CDevInfo(HWND parent, CdWriterDevice* device) : ui::Dialog(kDevInfoDialogId, parent), device_(device) {}
    bool OnInitDialog() override {
        const CdWriterConfig* c = device_ ? device_->GetConfig() : nullptr;
        // Without a configuration the cache field gets blanks, and names and boxes stay as the
        // template made them.
        if (!c) {
            SetDlgItemText(kDiCacheId, std::string(28, ' ').c_str());
            return true;
        }
        SetDlgItemText(kDiVendorId, c->vendor);
        SetDlgItemText(kDiProductId, c->product);
        SetDlgItemText(kDiRevisionId, c->revision);
        char cache[32];
        std::snprintf(cache, sizeof cache, "%ld Bytes", long(c->cacheSize));
        SetDlgItemText(kDiCacheId, cache);
        // The flags come from two different words: CD Text and CD RW are tested in mediaCaps, the
        // other five in writeCaps.
        const struct { int32_t id; bool on; } boxes[] = {
            {kDiDaoId, (c->writeCaps & kCdWriteDiscAtOnce) != 0},   {kDiIndicesId, (c->writeCaps & kCdWriteIndices) != 0},
            {kDiSecondGenId, (c->writeCaps & kCdWriteSecondGeneration) != 0},
            {kDiCatalogId, (c->writeCaps & kCdWriteCatalog) != 0}, {kDiIsrcId, (c->writeCaps & kCdWriteIsrc) != 0},
            {kDiCdTextId, (c->mediaCaps & kCdMediaCdText) != 0},   {kDiCdRwId, (c->mediaCaps & kCdMediaCdRw) != 0},
        };
        for (const auto& b : boxes) CheckDlgButton(b.id, b.on ? BST_CHECKED : BST_UNCHECKED);
        return true;
    }

private:
    CdWriterDevice* device_;
};

// Works directly on the caller's options: speed and simulate change as soon as the dialog opens,
// and speed again with each click on a speed button, while copies and additionalSession wait for
// OK. Callers should therefore use the options only after IDOK.
class CRecOpt : public ui::Dialog {
public:
    CRecOpt(HWND parent, uint32_t allowed, CdWriterDevice* device, ProjektInfo* pi, RecordingOptions* o, int32_t mode,
            float load)
        : ui::Dialog(kRecOptDialogId, parent), allowed_(allowed), device_(device), pi_(pi), o_(o), mode_(mode),
          load_(load) {}

    bool OnInitDialog() override {
        const CdWriterConfig* c = device_ ? device_->GetConfig() : nullptr;
        // The recorder's default replaces the value the caller passed in; without a configuration
        // simulation is on.
        o_->simulate = c ? int32_t(c->simulationDefault) : 1;
        CheckDlgButton(kRoSimulateId, o_->simulate ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRoSessionId, o_->additionalSession ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemInt(kRoCopiesId, o_->copies > 0 ? o_->copies : 1);
        // Stays disabled until the end of this method, where project and recorder are both known
        // to allow CD Text. The settings button needs just a project.
        ui::EnableWindow(GetDlgItem(kRoCdTextId), false);
        ui::EnableWindow(GetDlgItem(kRoCdTextSettingsId), pi_ != nullptr);
        // Nothing can be written without a configuration, so Cancel gets the focus. The method
        // returns false because it has set the focus itself.
        if (!c) {
            ui::EnableWindow(GetDlgItem(IDOK), false);
            ui::SetFocus(GetDlgItem(IDCANCEL));
            return false;
        }
        // Bit n - 1 stands for speed n. A mask of 0x8B has bits 0, 1, 3 and 7, which are 1x, 2x,
        // 4x and 8x.
        uint32_t s = c->supportedSpeeds & allowed_;
        // The configuration counts frames per second, 75 for single speed, so 600 becomes 8.
        int32_t speed = int32_t(c->currentSpeed / 75);
        // Searches down from 32 and stops at the first speed found. max_ stays 0 if recorder and
        // caller have no speed in common.
        for (int32_t n = 32; n >= 1 && !max_; --n)
            if (s & (1u << (n - 1))) max_ = n;
        // A current speed that is not in the mask is replaced by the fastest one. 0 and values
        // above 32 are tested first because the shift is not defined for them.
        if (speed == 0 || speed > 32 || !(s & (1u << (speed - 1)))) speed = max_;
        // Clearing the mask disables the speed buttons and keeps the combo empty. It must come
        // after the lines above, which still need the mask for max_ and speed.
        if (!(c->writeCaps & kCdWriteSpeedSelectable)) s = 0;
        // A nonzero mode takes the fastest speed whatever the load. Otherwise the load caps it: at
        // 8x a load of 18 gives 4, 25 gives 2 and 50 gives 1, while 15 or less changes nothing.
        if (mode_ != 0) {
            speed = max_;
        } else if (speed != 0) {
            if (load_ > 45) speed = 1;
            else if (load_ > 20) speed = speed < 2 ? speed : 2;
            else if (load_ > 15) speed = speed < 4 ? speed : 4;
        }
        ui::EnableWindow(GetDlgItem(kRoSpeed1Id), (s & 1u) != 0);
        ui::EnableWindow(GetDlgItem(kRoSpeed2Id), (s & 2u) != 0);
        // 4x is the fourth speed, hence bit value 8 and not 4.
        ui::EnableWindow(GetDlgItem(kRoSpeed4Id), (s & 8u) != 0);
        // The combo offers the speeds from 5x up, fastest first; the lower ones have their own
        // buttons. comboSpeeds_ is filled in step, so a combo index leads to its speed.
        if (max_ > 4) {
            for (int32_t n = 32; n >= 5; --n)
                if (s & (1u << (n - 1))) {
                    char text[16];
                    std::snprintf(text, sizeof text, "%d x", n);
                    ui::SendDlgItemMessage(Handle(), kRoMaxComboId, CB_ADDSTRING, 0, LPARAM(text));
                    comboSpeeds_.push_back(n);
                }
            int32_t sel = -1;
            for (size_t k = 0; k < comboSpeeds_.size(); ++k)
                if (comboSpeeds_[k] == speed) sel = int32_t(k);
            // If the speed has no entry, a load above 6 preselects the slowest entry and a lower
            // load the fastest. With 16, 12 and 8 in the list, load 10 picks 8 and load 3 picks
            // 16.
            if (sel < 0 && !comboSpeeds_.empty()) sel = load_ > 6 ? int32_t(comboSpeeds_.size()) - 1 : 0;
            if (sel >= 0) ui::SendDlgItemMessage(Handle(), kRoMaxComboId, CB_SETCURSEL, WPARAM(sel), 0);
            if (s == 0) ui::EnableWindow(GetDlgItem(kRoMaxId), false);
        } else {
            // With nothing faster than 4x the combo would be empty, so the "Max" row is hidden.
            for (int32_t id : {kRoMaxId, kRoCpuLabelId, kRoMaxComboId}) ui::ShowWindow(GetDlgItem(id), SW_HIDE);
        }
        ui::EnableWindow(GetDlgItem(kRoCopiesId), true);
        // ShowSpeed reads the speed from the options, so it has to be stored first.
        o_->speed = int16_t(speed);
        ShowSpeed();
        if (pi_) {
            const bool cdText = (c->mediaCaps & kCdMediaCdText) != 0;
            ui::EnableWindow(GetDlgItem(kRoCdTextId), cdText);
            CheckDlgButton(kRoCdTextId, cdText && (pi_->pi_Flags & kPfCdText) ? BST_CHECKED : BST_UNCHECKED);
        }
        ui::SetFocus(GetDlgItem(IDOK));
        return false;
    }

    // A speed button writes its speed at once and lets ShowSpeed set all four buttons. "Max"
    // stores max_ for the time being; a choice in the combo is picked up in OnOK.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (int32_t(id)) {
            case kRoSpeed1Id: o_->speed = 1; ShowSpeed(); return true;
            case kRoSpeed2Id: o_->speed = 2; ShowSpeed(); return true;
            case kRoSpeed4Id: o_->speed = 4; ShowSpeed(); return true;
            case kRoMaxId: o_->speed = int16_t(max_); ShowSpeed(); return true;
            case kRoCdTextSettingsId:
                // Opens at the disc's page with no window to notify.
                if (pi_) RunCdTextDialog(Handle(), pi_, 0, nullptr);
                return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        bool ok = false;
        const int32_t copies = GetDlgItemInt(kRoCopiesId, &ok);
        // Returning without EndDialog keeps the dialog open and the project untouched. The number
        // of copies must be readable and from 1 to 100.
        if (!device_ || !device_->GetConfig() || !ok || copies < 1 || copies > 100) return;
        // The combo has a selection even while 1x, 2x or 4x is checked, so it counts only together
        // with "Max". Without a selection the speed already stored remains.
        if (IsDlgButtonChecked(kRoMaxId) == BST_CHECKED) {
            const LRESULT sel = ui::SendDlgItemMessage(Handle(), kRoMaxComboId, CB_GETCURSEL, 0, 0);
            if (sel >= 0 && size_t(sel) < comboSpeeds_.size()) o_->speed = int16_t(comboSpeeds_[size_t(sel)]);
        }
        o_->copies = copies;
        o_->simulate = IsDlgButtonChecked(kRoSimulateId) == BST_CHECKED ? 1 : 0;
        o_->additionalSession = IsDlgButtonChecked(kRoSessionId) == BST_CHECKED ? 1 : 0;
        // The box decides the project's flag both ways: checked sets it, unchecked clears it.
        if (pi_) {
            if (IsDlgButtonChecked(kRoCdTextId) == BST_CHECKED) pi_->pi_Flags |= kPfCdText;
            else pi_->pi_Flags &= ~kPfCdText;
        }
        EndDialog(IDOK);
    }

private:
    // Any speed other than 1, 2 or 4 belongs to "Max", so 8 checks that button, and so does 0.
    void ShowSpeed() {
        const int32_t s = o_->speed;
        CheckDlgButton(kRoSpeed1Id, s == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRoSpeed2Id, s == 2 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRoSpeed4Id, s == 4 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRoMaxId, s != 1 && s != 2 && s != 4 ? BST_CHECKED : BST_UNCHECKED);
    }

    // Speeds the caller permits, one bit each, in the same form as the recorder's mask.
    uint32_t allowed_;
    CdWriterDevice* device_;
    ProjektInfo* pi_;
    RecordingOptions* o_;
    int32_t mode_;
    float load_;
    // Fastest speed that both recorder and caller allow, 0 if there is none.
    int32_t max_ = 0;
    std::vector<int32_t> comboSpeeds_;
};

// Lists the recorders in the order of entries_, so the list index is the index of the entry. The
// vector is held by reference and must outlive the dialog.
class CSelDrv : public ui::Dialog {
public:
    CSelDrv(HWND parent, const std::vector<CdRecorderEntry>& entries)
        : ui::Dialog(kSelDrvDialogId, parent), entries_(entries) {}
    bool OnInitDialog() override {
        for (const CdRecorderEntry& e : entries_) {
            char line[96];
            // An entry with an image number of 0 or more shows the image recorder's name in place
            // of a product name.
            std::snprintf(line, sizeof line, "%.2d/%.2d/%.2d\t%c:\t%s %s", e.host, e.target, e.lun, e.letter, e.vendor,
                          e.image >= 0 ? kImageRecorderName : e.product);
            ui::SendDlgItemMessage(Handle(), kSdListId, LB_ADDSTRING, 0, LPARAM(line));
        }
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // A double click on a line counts as OK.
        if (int32_t(id) == kSdListId && code == int(LBN_DBLCLK)) {
            OnOK();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        // LB_GETCURSEL gives -1 when no line is selected, so OK without a choice looks to the
        // callers like Cancel.
        chosen = int32_t(ui::SendDlgItemMessage(Handle(), kSdListId, LB_GETCURSEL, 0, 0));
        EndDialog(IDOK);
    }
    int32_t chosen = -1;

private:
    const std::vector<CdRecorderEntry>& entries_;
};

// The writing document's context: a message line over the main frame, the recorder choice.
class WindowContext : public CdWriterContext {
public:
    // The message line may fail to appear; Valid tells, and the callers then give up before
    // looking for a recorder.
    explicit WindowContext(HWND owner) : owner_(owner), bar_(MsgBarCreateMessage(owner)) {}
    ~WindowContext() override { Close(); }
    bool Valid() const { return bar_ != nullptr; }
    // Clearing the handle makes a second call harmless, which matters because the destructor
    // closes too. After that, progress texts are dropped and nothing counts as cancelled.
    void Close() {
        if (bar_) MsgBarDestroy(bar_);
        bar_ = nullptr;
    }
    void ProgressText(const char* text) override {
        if (bar_) MsgBarSetText(bar_, text);
    }
    // Messages are handled first, so that a click on the message line's cancel button is seen by
    // the test that follows.
    bool PumpCancelled() override {
        if (!bar_) return false;
        MsgBarPump(bar_);
        return MsgBarIsCancelled(bar_) != 0;
    }
    // While the message line is open its window is the parent of the dialog, afterwards the owner.
    // Returns the index in entries, or -1 if nothing was chosen.
    int32_t ChooseRecorder(const std::vector<CdRecorderEntry>& entries) override {
        RegisterWriterDialogs();
        CSelDrv dlg(bar_ ? MsgBarGetWindow(bar_) : owner_, entries);
        return dlg.DoModal() == IDOK ? dlg.chosen : -1;
    }

private:
    HWND owner_;
    HMSGBAR bar_;
};

// Chooses a recorder, opens it and hands it to show, which runs while the device is still alive.
// No message line, no choice or a device that does not open ends this quietly.
template <typename Show>
void WithRecorder(Show show) {
    HWND frame = svc::app::MainFrameWindow();
    WindowContext context(frame);
    if (!context.Valid()) return;
    const CdRecorderEntry* entry = ChooseCdWriter(&context, 0);
    if (!entry) return;
    // The context is declared before the device and so is destroyed after it, which keeps the
    // pointer passed here valid for the device's whole life.
    CdWriterDevice device(&context, entry->letter);
    // The message line goes before show opens its dialog; the context object itself stays.
    context.Close();
    if (device.IsOpen()) show(frame, &device);
}

}  // namespace

// device may be null; the dialog then shows its heading alone.
int32_t RunCdDiscInfo(HWND parent, CdWriterDevice* device, int32_t neededFrames) {
    RegisterWriterDialogs();
    CCdInfo dlg(parent, device, neededFrames);
    return dlg.DoModal();
}

// A null device gives an empty dialog rather than a failure.
int32_t RunCdWriterInfo(HWND parent, CdWriterDevice* device) {
    RegisterWriterDialogs();
    CDevInfo dlg(parent, device);
    return dlg.DoModal();
}

// Without options the dialog works on a local set that is dropped on return, so the caller learns
// just the button pressed. The project may be null too, which turns the CD Text controls off.
int32_t RunRecordingOptions(HWND parent, uint32_t allowedSpeeds, CdWriterDevice* device, ProjektInfo* pi,
                            RecordingOptions* options, int32_t makeCdMode, float cpuLoad) {
    RegisterWriterDialogs();
    RecordingOptions local;
    CRecOpt dlg(parent, allowedSpeeds, device, pi, options ? options : &local, makeCdMode, cpuLoad);
    return dlg.DoModal();
}

// The same choice as WindowContext::ChooseRecorder for callers with a window of their own: an
// index in entries, or -1 for Cancel or no selection.
int32_t RunSelectRecorder(HWND parent, const std::vector<CdRecorderEntry>& entries) {
    RegisterWriterDialogs();
    CSelDrv dlg(parent, entries);
    return dlg.DoModal() == IDOK ? dlg.chosen : -1;
}

// The lambda carries the frame count to the dialog, since WithRecorder passes just window and
// device.
void ShowCdDiscInfo(int32_t neededFrames) {
    WithRecorder([neededFrames](HWND frame, CdWriterDevice* device) { RunCdDiscInfo(frame, device, neededFrames); });
}

// Repeats the steps of WithRecorder except for closing the message line, because the self-test
// gets the context and needs the line for its progress texts and for cancelling.
void RunCdWriterSelfTest() {
    HWND frame = svc::app::MainFrameWindow();
    WindowContext context(frame);
    if (!context.Valid()) return;
    const CdRecorderEntry* entry = ChooseCdWriter(&context, 0);
    if (!entry) return;
    CdWriterDevice device(&context, entry->letter);
    if (device.IsOpen()) device.SelfTest(&context);
}

// The main frame becomes the dialog's parent, as the message line is gone by then.
void ShowCdWriterInfo() {
    WithRecorder([](HWND frame, CdWriterDevice* device) { RunCdWriterInfo(frame, device); });
}
