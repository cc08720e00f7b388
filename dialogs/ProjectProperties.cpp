// The project properties: one class for the Options, Status and Info pages, one page open at
// a time. Every change reaches the project on OK only, so Cancel leaves it as it was.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "controls/DataExchange.h"
#include "controls/InvertedScroll.h"
#include "controls/NumericEdit.h"
#include "controls/Subclass.h"
#include "controls/TimeCodeEdit.h"
#include "controls/WindowText.h"
#include "controls/services/AppService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ProjektTexts.h"
#include "core/RangeLists.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/CdService.h"
#include "core/services/MixerService.h"
#include "core/services/CommandsService.h"
#include "core/services/SettingsService.h"
#include "core/services/WindowsService.h"
#include "dialogs/ProjectDialogs.h"
#include "edit/VipViews.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/ProjectCopy.h"
#include "project/SpecialProjects.h"
#include "view/RangeLists.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"

using ui::ControlKind;

int32_t BeatsPerSelectedRange = 4;

namespace {

// Page modes.
constexpr int32_t kModeOptions = 1, kModeStatus = 2, kModeInfo = 16;
// The project's flag word bits this dialog edits (pi_State).
constexpr uint32_t kFlCommentReadOnly = 0x4, kFlShowOnStart = 0x8, kFlMono = 0x40, kFlLockRecorded = 0x80,
                   kFlAutosave = 0x1000, kFlSaveOriginal = 0x2000, kFlCdArrangement = 0x8000,
                   kFlTenBackups = 0x10000, kFlNoGroup = 0x2000000;
// The buffer is larger than the text limit because ReadComment fetches up to kCommentChars + 1
// bytes into it and then adds a terminator.
constexpr int32_t kCommentBytes = 33000, kCommentChars = 31999;
constexpr MemType kCommentMemType = 12;
// Top position of the rate scroll bar. One step is 4 Hz from 6000 Hz upwards, so the bar reaches
// 6000 + 21000 * 4 = 90000 Hz; higher rates can be typed or chosen by button.
constexpr int32_t kRateBar = 21000;
constexpr UINT kCmdMixerSetup = 33870, kCmdMediaLink = 32972, kCmdBwfManager = 33600;

// The time-format list's entries and their units.
constexpr const char* kUnitNames[9] = {"Samples", "Milliseconds", "Hours/Min/Sec", "SMPTE", "SMPTE/Milliseconds",
                                       "Bars/Beats", "CD MSF", "Feet&Frames 16 mm (40 fpf)",
                                       "Feet&Frames 35 mm (16 fpf)"};
// Runs parallel to kUnitNames: the selected list index is looked up here to get the project's unit
// code, and UnitIndex goes the other way. Both arrays must be changed together.
constexpr int32_t kUnitCodes[9] = {1, 2, 17, 3, 9, 6, 7, 10, 11};
// The rate buttons in the order of their captions.
constexpr struct { int32_t id, rate; } kRateButtons[7] = {{3841, 11025}, {3840, 22050}, {3839, 32000}, {3837, 44100},
                                                         {3838, 48000}, {3843, 88200}, {3842, 96000}};
// INFO edits in the order of the project's slots.
constexpr int32_t kInfoEdits[kInfoTextCount] = {kPpInam, kPpIcmt, kPpIsbj, kPpIkey, kPpIsft,
                                                kPpIeng, kPpItch, kPpIcop, kPpIart};
// Set Global writes in this order.
constexpr int32_t kGlobalOrder[kInfoTextCount] = {8, 1, 7, 5, 0, 3, 4, 2, 6};

// Builds one template entry in dialog units, narrowed to the 16 bits a DialogItem holds. Labels
// that are not addressed later get the id -1.
ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// A view also has the kind kProjektVip and differs from an ordinary virtual project by the flag
// alone, so a test of pi_Kind by itself takes in both.
bool IsView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }
bool IsWave(const ProjektInfo* pi) { return pi->pi_Kind == kProjektWave; }

// The column of page buttons, OK, Cancel, Help and the frame every page has.
void AddCommonItems(ui::DialogTemplate& t, int width, int height) {
    const struct { int32_t id; const char* caption; } pages[5] = {
        {kPpPageOptions, "Optionen"}, {kPpPageMixer, "Mixersetup"}, {kPpPageMedia, "Medien-\nverkn\xC3\xBCpfung"},
        {kPpPageInfo, "Info"}, {kPpPageStatus, "Status"}};
    // SetPageButtons uses the same 4 + 30 * i positions when it closes up the column, so the two
    // places must agree.
    for (int i = 0; i < 5; ++i)
        t.items.push_back(Item(ControlKind::kCheckBox, pages[i].id, pages[i].caption, 4, 4 + 30 * i, 48, 26));
    // The frame goes first, so that it lies under the page's controls.
    t.items.insert(t.items.begin(), Item(ControlKind::kGroupBox, kPpFrame, "", 56, 2, width - 60, height - 24));
    // The three buttons are 50 wide with gaps of 4, counted back from the right edge: the last one
    // ends at width - 54 + 50, 4 units inside.
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", width - 162, height - 18, 50, 14, WS_TABSTOP | WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", width - 108, height - 18, 50, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, 57670, "Help", width - 54, height - 18, 50, 14, WS_TABSTOP | WS_DISABLED));
}

void RegisterInfoTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kPpInfoDialogId, "Project Info", 400, 300);
    const struct { int32_t id; const char* label; } rows[kInfoTextCount] = {
        {kPpInam, "Name:"}, {kPpIcmt, "Comment:"}, {kPpIsbj, "Subject:"}, {kPpIkey, "Keywords:"}, {kPpIsft, "Software:"},
        {kPpItch, "Technican:"}, {kPpIeng, "Engineer:"}, {kPpIcop, "Copyright:"}, {kPpIart, "Artist:"}};
    // y runs down the rows, 28 units for the two-line comment and 15 for each of the other eight,
    // so it ends at 8 + 28 + 8 * 15 = 156.
    int y = 8;
    for (const auto& r : rows) {
        const bool comment = r.id == kPpIcmt;
        t.items.push_back(Item(ControlKind::kStatic, -1, r.label, 62, y + 2, 50, 9));
        t.items.push_back(Item(ControlKind::kEdit, r.id, "", 114, y, 200, comment ? 24 : 12,
                               WS_TABSTOP | (comment ? ES_MULTILINE : 0u)));
        y += comment ? 28 : 15;
    }
    t.items.push_back(Item(ControlKind::kButton, kPpGetGlobal, "&Get Global", 322, 8, 70, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kPpSetGlobal, "&Set Global", 322, 26, 70, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kPpBwfManager, "Broadcast Wave Manager", 322, 44, 70, 24, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kCheckBox, kPpShowOnStart, "Show on &start", 322, 74, 70, 10, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kCheckBox, kPpReadOnly, "&Read only", 322, 88, 70, 10, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kCheckBox, kPpMono, "Mono", 322, 102, 70, 10, WS_DISABLED));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Textcomment (saved in extra .asc file)", 62, y + 2, 200, 9));
    // The height takes what the rows above leave free. With y = 156 the edit starts at 168 and is
    // 270 - 156 - 26 = 88 high, ending at 256, just above the clipboard buttons at 262.
    t.items.push_back(Item(ControlKind::kEdit, kPpCommentText, "", 62, y + 12, 330, 270 - y - 26,
                           WS_TABSTOP | ES_MULTILINE | WS_VSCROLL));
    t.items.push_back(Item(ControlKind::kButton, kPpCut, "C&ut", 62, 262, 40, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kPpCopy, "Cop&y", 106, 262, 40, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kPpPaste, "&Paste", 150, 262, 40, 14, WS_TABSTOP));
    AddCommonItems(t, 400, 300);
    ui::RegisterDialogTemplate(t);
}

void RegisterOptionsTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kPpOptionsDialogId, "Project Options", 440, 300);
    auto add = [&](ui::DialogItem i) { t.items.push_back(std::move(i)); };
    add(Item(ControlKind::kGroupBox, 3831, "Tempo and time signature", 60, 6, 180, 74));
    add(Item(ControlKind::kStatic, -1, "BPM:", 66, 20, 60, 9));
    add(Item(ControlKind::kEdit, kPpBpm, "", 130, 18, 50, 12, WS_TABSTOP | WS_GROUP));
    add(Item(ControlKind::kStatic, -1, "Numerator:", 66, 35, 60, 9));
    add(Item(ControlKind::kEdit, kPpNumerator, "", 130, 33, 50, 12, WS_TABSTOP));
    add(Item(ControlKind::kStatic, -1, "Denominator:", 66, 50, 60, 9));
    add(Item(ControlKind::kEdit, kPpDenominator, "", 130, 48, 50, 12, WS_TABSTOP));
    add(Item(ControlKind::kStatic, -1, "PPQ:", 66, 65, 60, 9));
    add(Item(ControlKind::kEdit, kPpPpq, "", 130, 63, 50, 12, WS_TABSTOP));
    add(Item(ControlKind::kGroupBox, 3832, "Sample rate", 60, 84, 180, 104));
    const char* rates[7] = {"11025", "22050", "32000", "44100", "48000", "88200", "96000"};
    // WS_GROUP on the first button opens the radio group and the one on the rate edit below closes
    // it, which keeps the arrow keys within the seven rates.
    for (int i = 0; i < 7; ++i)
        add(Item(ControlKind::kRadioButton, kRateButtons[i].id, rates[i], 66, 96 + 12 * i, 50, 10,
                 WS_TABSTOP | (i == 0 ? WS_GROUP : 0u)));
    add(Item(ControlKind::kEdit, kPpRateEdit, "", 130, 96, 50, 12, WS_TABSTOP | WS_GROUP));
    add(Item(ControlKind::kScrollBar, kPpRateBar, "", 186, 96, 10, 84, SBS_VERT));
    add(Item(ControlKind::kGroupBox, 3833, "Volume", 60, 192, 90, 58));
    const char* volumes[4] = {"   0 dB", "  -6 dB", "-12 dB", "-18 dB"};
    // The ids run on from kPpVolume0, so the offset from it is the project's volume step, 0 to 3.
    // ExchangeTo and ExchangeFrom count on this.
    for (int i = 0; i < 4; ++i)
        add(Item(ControlKind::kRadioButton, kPpVolume0 + i, volumes[i], 66, 204 + 11 * i, 70, 10,
                 WS_TABSTOP | (i == 0 ? WS_GROUP : 0u)));
    add(Item(ControlKind::kCheckBox, kPpLockRecorded, "Lock recorded Objects", 156, 194, 90, 10, WS_TABSTOP | WS_GROUP));
    add(Item(ControlKind::kCheckBox, kPpGroupObjects, "Group objects after multirecord", 156, 206, 90, 18, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kPpDestructive, "Destructive Mode", 156, 226, 90, 10, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kPpAutoCrossfade, "Auto &Crossfade Mode", 156, 238, 90, 10, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kPpCdArrangement, "CD Arrangement Mode", 156, 250, 90, 10, WS_TABSTOP));
    add(Item(ControlKind::kGroupBox, 3844, "Autosave", 250, 6, 186, 74));
    add(Item(ControlKind::kCheckBox, kPpAutosave, "active", 256, 18, 40, 10, WS_TABSTOP | WS_GROUP));
    add(Item(ControlKind::kStatic, 3834, "Save Interval:", 300, 19, 50, 9));
    add(Item(ControlKind::kEdit, kPpSaveInterval, "", 352, 17, 30, 12, WS_TABSTOP));
    add(Item(ControlKind::kStatic, 3835, "Minutes", 386, 19, 40, 9));
    // The three ids are consecutive and their offset is m_SaveMode: 0 original file, 1 one backup,
    // 2 up to ten backups.
    add(Item(ControlKind::kRadioButton, kPpSaveOriginal, "Save on original File", 256, 34, 170, 10, WS_TABSTOP | WS_GROUP));
    add(Item(ControlKind::kRadioButton, kPpSaveBackup, "Save as Backup File (*_bak.VIP)", 256, 46, 170, 10, WS_TABSTOP));
    add(Item(ControlKind::kRadioButton, kPpSaveTen, "Save max 10 Backup Files (*_bak0.VIP)", 256, 58, 170, 10, WS_TABSTOP));
    add(Item(ControlKind::kGroupBox, 3865, "Snap", 250, 84, 186, 186));
    add(Item(ControlKind::kCheckBox, kPpSnapOn, "Snap to:", 256, 96, 60, 10, WS_TABSTOP | WS_GROUP));
    add(Item(ControlKind::kRadioButton, kPpSnapObjects, "Objects (objects snap to edges of other objects)", 256, 108, 176, 10,
             WS_TABSTOP | WS_GROUP));
    add(Item(ControlKind::kRadioButton, kPpSnapRange, "Range", 256, 120, 60, 10, WS_TABSTOP));
    add(Item(ControlKind::kRadioButton, kPpSnapBars, "Grid/Bars", 256, 132, 60, 10, WS_TABSTOP));
    add(Item(ControlKind::kRadioButton, kPpSnapFrames, "Grid/Frames", 256, 144, 60, 10, WS_TABSTOP));
    add(Item(ControlKind::kRadioButton, kPpSnapBeat2, "Beat 2 on", 330, 144, 60, 10, WS_DISABLED));
    // Both range buttons start disabled; InitRate enables them when the project has a marked
    // range.
    add(Item(ControlKind::kButton, kPpGetRange, "Get current range for snap", 256, 158, 120, 14, WS_TABSTOP | WS_DISABLED | WS_GROUP));
    add(Item(ControlKind::kButton, kPpGetBpm, "Get BPM from current range", 256, 174, 120, 14, WS_TABSTOP | WS_DISABLED));
    add(Item(ControlKind::kStatic, -1, "The selected range is Beats:", 256, 192, 110, 9));
    add(Item(ControlKind::kEdit, kPpBeats, "", 370, 190, 30, 12, WS_TABSTOP));
    add(Item(ControlKind::kStatic, -1, "Partitions:", 256, 206, 110, 9));
    add(Item(ControlKind::kEdit, kPpPartitions, "", 370, 204, 30, 12, WS_TABSTOP));
    add(Item(ControlKind::kStatic, -1, "Snap offset to project start:", 256, 220, 110, 9));
    add(Item(ControlKind::kEdit, kPpSnapOffset, "", 256, 230, 110, 12, WS_TABSTOP));
    add(Item(ControlKind::kButton, kPpUsePosition, "Use current position for offset", 256, 246, 120, 14, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kPpOffsetForGrid, "Use Snap offset\nalso for grid", 370, 220, 64, 20, WS_TABSTOP));
    add(Item(ControlKind::kCheckBox, kPpShowGrid, "Show grid", 380, 96, 50, 10, WS_TABSTOP));
    add(Item(ControlKind::kStatic, -1, "Time format:", 60, 262, 50, 9));
    add(Item(ControlKind::kComboDropList, kPpTimeFormat, "", 112, 260, 130, 12, WS_TABSTOP));
    AddCommonItems(t, 440, 300);
    ui::RegisterDialogTemplate(t);
}

void RegisterStatusTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kPpStatusDialogId, "Project Status", 400, 260);
    const struct { int32_t id; const char* label; } rows[7] = {
        {kPpStName, "Name:"}, {kPpStPath, "Path:"}, {kPpStRanges, "Ranges:"}, {kPpStMarkers, "Markers:"},
        {kPpStCreated, "Created:"}, {kPpStEdited, "Last edit:"}, {kPpStObjects, "Objects:"}};
    for (int i = 0; i < 7; ++i) {
        t.items.push_back(Item(ControlKind::kStatic, -1, rows[i].label, 62, 8 + 12 * i, 50, 9));
        t.items.push_back(Item(ControlKind::kStatic, rows[i].id, "", 114, 8 + 12 * i, 278, 9));
    }
    t.items.push_back(Item(ControlKind::kStatic, -1, "Complete File Space:", 62, 94, 80, 9));
    t.items.push_back(Item(ControlKind::kStatic, kPpStSpace, "", 146, 94, 100, 9));
    t.items.push_back(Item(ControlKind::kStatic, -1, "List of used Wave Projects:", 62, 108, 120, 9));
    t.items.push_back(Item(ControlKind::kListBox, kPpStList, "", 62, 118, 330, 70, WS_TABSTOP | WS_VSCROLL));
    // The frame and the label below carry real ids, unlike the other labels, because InitTakes has
    // to find and hide them.
    t.items.push_back(Item(ControlKind::kGroupBox, 3880, "Takes", 62, 192, 220, 42));
    t.items.push_back(Item(ControlKind::kStatic, 3874, "Original Time Position", 68, 204, 90, 9));
    t.items.push_back(Item(ControlKind::kComboDropList, kPpStTakes, "", 68, 214, 90, 12, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kEdit, kPpStTakeTime, "", 164, 214, 110, 12, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kPpStWriteList, "&Write to Document...", 290, 196, 100, 14, WS_TABSTOP));
    AddCommonItems(t, 400, 260);
    ui::RegisterDialogTemplate(t);
}

// The comment lives beside the project under its name with the extension .ASC. An empty result
// means there is no usable path: ReadComment then reads nothing and Apply writes nothing.
std::string CommentPath(ProjektInfo* pi) {
    char path[kMaxPath];
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, path)) return {};
    SetFileExtension(path, ".ASC", 1);
    return path;
}

// Reads at most kCommentChars characters; *tooLong when the file holds more.
void ReadComment(const std::string& path, char* buffer, bool* tooLong) {
    *tooLong = false;
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    // With no file the buffer stays as the caller prepared it, so it must come in zeroed to read
    // as an empty comment.
    if (!f) return;
    // One byte more than the limit is requested, so that a longer file can be noticed at all.
    const size_t n = std::fread(buffer, 1, kCommentChars + 1, f);
    std::fclose(f);
    // The text ends at the first zero byte, if the file has one. The string copy supplies a
    // terminator for files without it, so strlen cannot run past the n bytes read.
    const size_t text = std::min(std::strlen(std::string(buffer, n).c_str()), size_t(kCommentChars));
    *tooLong = n > size_t(kCommentChars) && std::memchr(buffer, 0, kCommentChars) == nullptr;
    buffer[text] = 0;
}

// Written whole into a file beside it, then put in its place, so a failed write leaves the old.
bool WriteComment(const std::string& path, const char* text) {
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    // The terminating zero is written too; ReadComment stops at it.
    const size_t n = std::strlen(text) + 1;
    const bool ok = std::fwrite(text, 1, n, f) == n;
    // fclose comes first in the chain so that the file is closed on every path before it is
    // renamed or deleted. Its result counts as well, because buffered data may fail to reach the
    // disk only at that point.
    if (std::fclose(f) != 0 || !ok || !plat::RenameFile(temp.c_str(), path.c_str())) {
        plat::DeleteFile(temp.c_str());
        return false;
    }
    return true;
}

// Finds the list entry for a unit code. The codes 12 to 16 have no entry of their own and show as
// SMPTE, so 14 becomes 3 and gives index 3. An unknown code gives -1, which as a combo selection
// means none.
int32_t UnitIndex(int32_t unit) {
    if (unit >= 12 && unit <= 16) unit = 3;
    for (int i = 0; i < 9; ++i)
        if (kUnitCodes[i] == unit) return i;
    return -1;
}

// An object is one play list entry of a track, so the result is the summed length of the play
// lists of all tracks.
int32_t CountProjectObjects(ProjektInfo* pi) {
    int32_t n = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) ++n;
    return n;
}

std::string TimeText(uint32_t seconds) {
    const std::time_t t = std::time_t(seconds);
    char buffer[64] = "";
    // ctime returns a shared static buffer, or null for a time it cannot convert. The text is
    // therefore copied at once, and a failure leaves it empty. The line feed ctime appends is cut
    // off below.
    if (const char* s = std::ctime(&t)) std::snprintf(buffer, sizeof buffer, "%s", s);
    if (char* nl = std::strchr(buffer, '\n')) *nl = 0;
    return buffer;
}

// Works on copies of the project's settings. CopyIn fills the members before DoModal, ExchangeTo
// shows them, ExchangeFrom collects them on OK, and Apply carries them to the project after the
// dialog has closed. One class serves three templates, so a member whose control is missing on the
// open page keeps the value CopyIn gave it and goes back as it came.
class CVirtualProjectInformation : public ui::Dialog {
public:
    CVirtualProjectInformation(int32_t templateId, int32_t mode, ProjektInfo* pi, int32_t embedded)
        : ui::Dialog(templateId, Owner()), m_Mode(mode), m_Projekt(pi), m_Embedded(embedded) {}

    static HWND Owner() {
        ui::FrameWindow* f = ui::GetMainFrame();
        return f ? f->Handle() : nullptr;
    }

    // Tells the pages apart: code for one page is skipped when its control is not in the current
    // template.
    bool Has(int32_t id) const { return GetDlgItem(id) != nullptr; }

    // Subclassing comes first, so that the special edits are in place before values are put into
    // them. The disabling that depends on the project kind follows, then the values themselves,
    // and last the states that depend on those values.
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        HWND d = Handle();
        for (int32_t id : {kPpNumerator, kPpDenominator, kPpPpq, kPpBpm}) {
            // The slot is used up even when the page lacks the edit, so every id keeps its fixed
            // place in m_Numbers.
            controls::XQEdit& e = m_Numbers[m_NumberCount++];
            if (!Has(id) || !controls::SubclassDlgItem(e, d, id)) continue;
            e.SetRange(1.0f, controls::kQeNoLimit, 1.0f, 0);
            e.SetFormat("%.0f");
        }
        if (Has(kPpSnapOffset) && controls::SubclassDlgItem(m_OffsetEdit, d, kPpSnapOffset))
            m_OffsetEdit.Init(m_Projekt, m_SnapOffset, controls::kSeLength, nullptr);
        SetPageButtons();
        // Kept for the data exchange only.
        for (int32_t id : {kPpMono, kPpSnapBeat2}) ui::ShowWindow(GetDlgItem(id), SW_HIDE);
        // Neither a wave project nor a view of one offers the mixer page; SetPageButtons has
        // already moved the other buttons into the gap.
        if (IsWave(m_Projekt) || IsView(m_Projekt)) {
            ui::ShowWindow(GetDlgItem(kPpPageMixer), SW_HIDE);
            ui::EnableWindow(GetDlgItem(kPpPageMixer), false);
        }
        if (IsWave(m_Projekt))
            for (int32_t id : {kPpLockRecorded, kPpGroupObjects, kPpAutoCrossfade, kPpCdArrangement, kPpVolume0,
                               kPpVolume0 + 1, kPpVolume0 + 2, kPpVolume0 + 3, kPpAutosave, 3834, kPpSaveInterval, 3835,
                               kPpSaveOriginal, kPpSaveBackup, kPpSaveTen})
                ui::EnableWindow(GetDlgItem(id), false);
        const bool waveOrView = IsWave(m_Projekt) || IsView(m_Projekt);
        // Destructive mode is a choice between a wave and its view, which is why an ordinary
        // virtual project cannot change it here.
        ui::EnableWindow(GetDlgItem(kPpDestructive), waveOrView);
        if (waveOrView) ui::EnableWindow(GetDlgItem(kPpCdArrangement), false);
        if (m_Destructive) ui::EnableWindow(GetDlgItem(kPpAutoCrossfade), false);
        if (Has(kPpCommentText)) SetDlgItemText(kPpCommentText, m_Comment);
        InitTakes(waveOrView);
        ExchangeTo();
        FillStatus();
        InitRate();
        if (Has(kPpCommentText) && m_ReadOnly) ui::SendDlgItemMessage(d, kPpCommentText, EM_SETREADONLY, 1, 0);
        // Only the start of an overlong comment is in the edit. CopyIn has set m_ReadOnly for it,
        // and with the box disabled the user cannot unlock the cut text.
        if (m_CommentTooLong) ui::EnableWindow(GetDlgItem(kPpReadOnly), false);
        return true;
    }

    // Edit, combo and list notifications are handled first, then every code but a click goes to
    // the base class. Clicks with no case here are compared with the rate buttons and otherwise
    // passed on, which is how OK and Cancel reach the base.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(EN_CHANGE) && id == UINT(kPpBpm)) return BpmRule(), true;
        if (code == int(EN_CHANGE) && id == UINT(kPpRateEdit)) return RateTyped(), true;
        if (code == int(CBN_SELCHANGE) && id == UINT(kPpTimeFormat)) {
            const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kPpTimeFormat, CB_GETCURSEL, 0, 0));
            // The unit is taken when the selection changes, not on OK. A project whose code has no
            // entry of its own thus keeps that code unless the user picks another.
            if (i >= 0 && i < 9) m_Unit = kUnitCodes[i];
            return true;
        }
        if (code == int(CBN_SELCHANGE) && id == UINT(kPpStTakes)) return TakeChosen(), true;
        if (code == int(LBN_DBLCLK) && id == UINT(kPpStList)) return ShowListedWave(), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (int32_t(id)) {
            case kPpPageOptions: return Page(kCmdProjectOptions, kModeOptions), true;
            case kPpPageStatus: return Page(kCmdProjectStatus, kModeStatus), true;
            case kPpPageInfo: return Page(kCmdProjectInfo, kModeInfo), true;
            // Mode 0 equals no page of this class, so these two buttons leave the dialog unless it
            // is embedded.
            case kPpPageMixer: return Page(kCmdMixerSetup, 0), true;
            case kPpPageMedia: return Page(kCmdMediaLink, 0), true;
            // The command is only posted; this dialog stays open and its values are not applied.
            case kPpBwfManager: svc::commands::PostToMainFrame(WM_COMMAND, kCmdBwfManager, 0); return true;
            case kPpGetGlobal: return GetGlobal(), true;
            case kPpSetGlobal: return SetGlobal(), true;
            case kPpCut: ui::SendDlgItemMessage(Handle(), kPpCommentText, WM_CUT, 0, 0); return true;
            case kPpCopy: ui::SendDlgItemMessage(Handle(), kPpCommentText, WM_COPY, 0, 0); return true;
            case kPpPaste: ui::SendDlgItemMessage(Handle(), kPpCommentText, WM_PASTE, 0, 0); return true;
            case kPpReadOnly:
                m_ReadOnly = IsDlgButtonChecked(kPpReadOnly) == BST_CHECKED;
                ui::SendDlgItemMessage(Handle(), kPpCommentText, EM_SETREADONLY, m_ReadOnly ? 1 : 0, 0);
                return true;
            case kPpDestructive:
                m_Destructive = IsDlgButtonChecked(kPpDestructive) == BST_CHECKED;
                ui::EnableWindow(GetDlgItem(kPpAutoCrossfade), !m_Destructive);
                return true;
            // The snap mode follows the clicks directly and is not read back in ExchangeFrom, so
            // each radio button needs its own case here.
            case kPpSnapObjects: m_SnapMode = 1; return true;
            case kPpSnapFrames: m_SnapMode = 8; return true;
            case kPpSnapBeat2: m_SnapMode = 3; return true;
            case kPpSnapRange:
                // Snapping to a range needs a beat length. Without one the mode falls back to
                // objects, and the radio buttons have to be set again because the click has
                // already moved the mark.
                if (m_BeatLength != 0) {
                    m_SnapMode = 2;
                } else {
                    ShowMessage(LoadResString(21299, "No grid defined! "), kMbOk);
                    m_SnapMode = 1;
                    CheckSnapRadio();
                }
                return true;
            // Bars take their length from the tempo, so the beat length is computed anew from the
            // tempo edit; it may still hold the length of a marked range.
            case kPpSnapBars: m_SnapMode = 3; BpmRule(); return true;
            case kPpGetBpm: return GetBpmFromRange(), true;
            case kPpGetRange: return GetRangeForSnap(), true;
            case kPpUsePosition: {
                const MarkedRange& r = m_Projekt->pi_RangeInfo;
                // A range can be marked from right to left, so its start is the smaller end.
                m_OffsetEdit.SetValue(std::min(r.ri_Left, r.ri_Right));
                return true;
            }
            case kPpStWriteList:
                WriteProjectFileList(m_Projekt);
                return true;
            default: break;
        }
        for (const auto& b : kRateButtons)
            if (int32_t(id) == b.id) return SetRate(b.rate, true), true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // lParam is null for a window's own scroll bar, and GetDlgItem gives null on a page
        // without a rate bar. Without the extra test those two nulls would match.
        if (message == WM_VSCROLL && lParam && HWND(lParam) == GetDlgItem(kPpRateBar)) {
            const int32_t value = HandleInvertedScroll(LOWORD(wParam), int16_t(HIWORD(wParam)), HWND(lParam), kRateBar,
                                                       (m_Rate - 6000) / 4, 10);
            // The reverse of (rate - 6000) / 4: position 9525 gives 9525 * 4 + 6000 = 44100 Hz.
            m_Rate = value * 4 + 6000;
            char text[16];
            std::snprintf(text, sizeof text, "%ld", long(m_Rate));
            // Setting the text raises EN_CHANGE; m_Quiet keeps RateTyped from treating it as
            // typing and moving the bar again.
            ++m_Quiet;
            SetDlgItemText(kPpRateEdit, text);
            --m_Quiet;
            CheckRateButton();
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    void OnOK() override {
        // Refused input leaves the dialog open with m_Ended still false, which is how Page learns
        // that the change of page did not happen.
        if (!ExchangeFrom()) return;
        if (Has(kPpCommentText)) {
            const std::string text = GetDlgItemText(kPpCommentText);
            // The precision caps the text at 31999 characters, so with its terminator it fits the
            // buffer.
            std::snprintf(m_Comment, kCommentBytes, "%.*s", kCommentChars, text.c_str());
        }
        // The take shown last has not passed through TakeChosen, so its time is collected here
        // while the edit still exists.
        StoreTakeTime();
        m_Ended = true;
        EndDialog(IDOK);
    }

    // ---- values ----
    int32_t m_Mode;
    // Not owned. The marked range and the status page read it directly while the dialog is open.
    ProjektInfo* m_Projekt;
    int32_t m_Embedded;
    // Command of the page to open next, 0 for none. Page sets it and EditProjectProperties acts on
    // it after the dialog has ended with OK.
    UINT m_PostCommand = 0;
    int32_t m_Unit = 1;
    int64_t m_SnapOffset = 0;
    // m_LastBpm is the tempo BpmRule returns to when the typed text is no valid one. m_BeatLength
    // counts samples, and 0 means that no grid is defined.
    double m_Bpm = 120.0, m_LastBpm = 120.0, m_BeatLength = 0.0;
    // Set once a tempo was typed or derived from a range. Apply then recomputes the samples per
    // beat even if the number equals the old tempo.
    bool m_TempoTouched = false;
    int32_t m_Volume = 0;
    bool m_Mono = false, m_Lock = false, m_Group = true, m_Autosave = false, m_ShowGrid = false, m_AutoCrossfade = false,
         m_CdArrangement = false, m_Destructive = false, m_SnapOn = false, m_OffsetForGrid = false,
         m_ShowOnStart = false, m_ReadOnly = false, m_CommentTooLong = false;
    int32_t m_SaveInterval = 10, m_SaveMode = 1, m_SnapMode = 1, m_Beats = 4, m_Partitions = 1;
    int32_t m_Numerator = 4, m_Denominator = 4, m_Ppq = 384, m_Rate = 44100;
    std::string m_Info[kInfoTextCount];
    // Borrowed: EditProjectProperties allocates kCommentBytes for it and frees it after Apply has
    // used the text.
    char* m_Comment = nullptr;
    // Takes: the index (from 1) shown, the times edited, the "Take1" made on OK.
    int32_t m_Take = 1;
    // One pair for each line of the take list, in the same order, holding the range entry and its
    // time stamp in samples. A stamp of -1 means not set, and the entry is null for the "Take1"
    // that does not exist yet.
    std::vector<std::pair<PlayListEntry*, int64_t>> m_TakeTimes;
    bool m_MakeTake1 = false;
    int64_t m_Take1Time = -1;

private:
    // Restores the marks from m_Mode. It runs at the start and again whenever a press does not
    // lead to another page, since the press itself changes the check mark.
    void SetPageButtons() {
        const int32_t own = m_Mode == kModeOptions ? kPpPageOptions : m_Mode == kModeStatus ? kPpPageStatus : kPpPageInfo;
        for (int32_t id : {kPpPageOptions, kPpPageStatus, kPpPageMixer, kPpPageMedia, kPpPageInfo})
            CheckDlgButton(id, id == own ? BST_CHECKED : BST_UNCHECKED);
        // Without the mixer button the others close up.
        if (IsWave(m_Projekt) || IsView(m_Projekt)) {
            // The positions are absolute, so calling this repeatedly leaves the buttons where they
            // are.
            const int32_t order[4] = {kPpPageOptions, kPpPageMedia, kPpPageInfo, kPpPageStatus};
            for (int i = 0; i < 4; ++i)
                if (HWND b = GetDlgItem(order[i]))
                    ui::SetWindowPos(b, nullptr, ui::DialogUnitsToPixelsX(4), ui::DialogUnitsToPixelsY(4 + 30 * i), 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER);
        }
    }

    void Page(UINT command, int32_t mode) {
        // An embedded dialog and a press on the page already open change nothing but the marks.
        if (m_Embedded || mode == m_Mode) {
            SetPageButtons();
            return;
        }
        // The command has to be set before OnOK, because a successful OnOK ends the dialog.
        m_PostCommand = command;
        OnOK();
        if (!m_Ended) {
            m_PostCommand = 0;  // refused input keeps the dialog, and the page
            SetPageButtons();
        }
    }

    // Copies the members into whichever controls the page has; the two helpers skip the missing
    // ones.
    void ExchangeTo() {
        HWND d = Handle();
        auto setInt = [&](int32_t id, int32_t v) { if (Has(id)) ui::SetDlgItemInt(d, id, v); };
        auto check = [&](int32_t id, bool on) { if (Has(id)) CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
        setInt(kPpNumerator, m_Numerator);
        setInt(kPpDenominator, m_Denominator);
        setInt(kPpPpq, m_Ppq);
        setInt(kPpBeats, m_Beats);
        setInt(kPpPartitions, m_Partitions);
        setInt(kPpSaveInterval, m_SaveInterval);
        if (Has(kPpBpm)) {
            // Without m_Quiet, filling the edit would run BpmRule. That would mark the tempo as
            // touched and replace a beat length taken from a range with one computed from the
            // tempo.
            ++m_Quiet;
            controls::ExchangeDoubleTo(d, kPpBpm, m_Bpm);
            --m_Quiet;
        }
        for (int i = 0; i < kInfoTextCount; ++i)
            if (Has(kInfoEdits[i])) SetDlgItemText(kInfoEdits[i], m_Info[i].c_str());
        for (int i = 0; i < 4; ++i) check(kPpVolume0 + i, m_Volume == i);
        for (int i = 0; i < 3; ++i) check(kPpSaveOriginal + i, m_SaveMode == i);
        check(kPpShowOnStart, m_ShowOnStart);
        check(kPpReadOnly, m_ReadOnly);
        check(kPpMono, m_Mono);
        check(kPpLockRecorded, m_Lock);
        check(kPpGroupObjects, m_Group);
        check(kPpAutoCrossfade, m_AutoCrossfade);
        check(kPpCdArrangement, m_CdArrangement);
        check(kPpDestructive, m_Destructive);
        check(kPpAutosave, m_Autosave);
        check(kPpShowGrid, m_ShowGrid);
        check(kPpOffsetForGrid, m_OffsetForGrid);
        check(kPpSnapOn, m_SnapOn);
        if (Has(kPpTimeFormat)) {
            // Added in the order of kUnitNames, so that the list index can serve as the index into
            // kUnitCodes.
            for (const char* s : kUnitNames) ui::SendDlgItemMessage(d, kPpTimeFormat, CB_ADDSTRING, 0, LPARAM(s));
            ui::SendDlgItemMessage(d, kPpTimeFormat, CB_SETCURSEL, WPARAM(UnitIndex(m_Unit)), 0);
        }
        CheckSnapRadio();
    }

    // Returns false at the first value out of range and keeps the dialog open. The snap mode and
    // the time unit are missing here because OnCmdMsg has already taken them.
    bool ExchangeFrom() {
        HWND d = Handle();
        // The tempo edit stands for the whole options page: the other three edits this call reads
        // are on the same template.
        if (Has(kPpBpm) && !ReadBarDefinitionEdits(d, &m_Bpm, &m_Numerator, &m_Denominator, &m_Ppq)) return false;
        // The numbers go into locals first and are stored together below, so a refusal halfway
        // leaves these four members as they were.
        int32_t beats = m_Beats, partitions = m_Partitions, interval = m_SaveInterval, rate = m_Rate;
        if (Has(kPpBeats) && !controls::ExchangeIntFrom(d, kPpBeats, INT32_MIN, INT32_MAX, &beats)) return false;
        if (Has(kPpPartitions) && !controls::ExchangeIntFrom(d, kPpPartitions, INT32_MIN, INT32_MAX, &partitions))
            return false;
        if (Has(kPpSaveInterval) && !controls::ExchangeIntFrom(d, kPpSaveInterval, 1, 6000, &interval)) return false;
        // The upper limit lies above the 90000 Hz of the scroll bar on purpose of range only: a
        // typed 96000 or 192000 passes, while anything under 6000 is refused here at the latest.
        if (Has(kPpRateEdit) && !controls::ExchangeIntFrom(d, kPpRateEdit, 6000, 192000, &rate)) return false;
        m_Beats = beats, m_Partitions = partitions, m_SaveInterval = interval, m_Rate = rate;
        for (int i = 0; i < kInfoTextCount; ++i)
            if (Has(kInfoEdits[i])) m_Info[i] = GetDlgItemText(kInfoEdits[i]);
        auto checked = [&](int32_t id, bool* v) { if (Has(id)) *v = IsDlgButtonChecked(id) == BST_CHECKED; };
        // With no button of the group checked, the previous value stays.
        for (int i = 0; i < 4; ++i)
            if (Has(kPpVolume0 + i) && IsDlgButtonChecked(kPpVolume0 + i) == BST_CHECKED) m_Volume = i;
        for (int i = 0; i < 3; ++i)
            if (Has(kPpSaveOriginal + i) && IsDlgButtonChecked(kPpSaveOriginal + i) == BST_CHECKED) m_SaveMode = i;
        checked(kPpShowOnStart, &m_ShowOnStart);
        checked(kPpReadOnly, &m_ReadOnly);
        checked(kPpLockRecorded, &m_Lock);
        checked(kPpGroupObjects, &m_Group);
        checked(kPpAutoCrossfade, &m_AutoCrossfade);
        checked(kPpCdArrangement, &m_CdArrangement);
        checked(kPpDestructive, &m_Destructive);
        checked(kPpAutosave, &m_Autosave);
        checked(kPpShowGrid, &m_ShowGrid);
        checked(kPpOffsetForGrid, &m_OffsetForGrid);
        checked(kPpSnapOn, &m_SnapOn);
        if (Has(kPpSnapOffset)) m_SnapOffset = m_OffsetEdit.GetValue();
        return true;
    }

    void CheckSnapRadio() {
        // Modes 3 and 4 both show as bars, and a mode without a button of its own falls to
        // objects.
        const int32_t on = m_SnapMode == 8 ? kPpSnapFrames
                           : (m_SnapMode == 3 || m_SnapMode == 4) ? kPpSnapBars
                           : m_SnapMode == 2 ? kPpSnapRange : kPpSnapObjects;
        for (int32_t id : {kPpSnapObjects, kPpSnapRange, kPpSnapBars, kPpSnapFrames})
            if (Has(id)) CheckDlgButton(id, id == on ? BST_CHECKED : BST_UNCHECKED);
    }

    // Typing: a number above 1 is the tempo and gives the beat length; anything else keeps the
    // last valid tempo.
    void BpmRule() {
        // Changes made by the dialog itself are ignored; the check for the edit covers pages
        // without a tempo.
        if (m_Quiet || !Has(kPpBpm)) return;
        std::string text = GetDlgItemText(kPpBpm).substr(0, 9);
        const double x = std::atof(text.c_str());
        if (x > 1) {
            // Samples per beat: 44100 Hz at 120 BPM gives 44100 * 60 / 120 = 22050. The rate can
            // be 0 while its edit is being typed in, and then the old length stays.
            if (m_Rate > 0) m_BeatLength = m_Rate * 60.0 / x;
            m_Bpm = m_LastBpm = x;
            m_TempoTouched = true;
        } else {
            m_Bpm = m_LastBpm;
        }
    }

    // Gives the marked range with a below b, whichever way it was drawn. An empty range brings the
    // message and false, with both outputs untouched.
    bool GetMarked(int32_t* a, int32_t* b) {
        const MarkedRange& r = m_Projekt->pi_RangeInfo;
        if (r.ri_Left == r.ri_Right) {
            ShowNoRangeMarked();
            return false;
        }
        *a = std::min(r.ri_Left, r.ri_Right), *b = std::max(r.ri_Left, r.ri_Right);
        return true;
    }

    // Divides the range by the number of beats and takes tempo and grid offset from the result. At
    // 44100 Hz a range from 100000 to 188200 with 4 beats gives a length of 22050 and 120 BPM;
    // four whole beats fit before its start, so the offset is 100000 - 88200 = 11800.
    void GetBpmFromRange() {
        // A minimum of 1 keeps an empty or zero entry from becoming a division by zero.
        int32_t beats = std::max<int32_t>(1, GetDlgItemInt(kPpBeats));
        int32_t a = 0, b = 0;
        if (!GetMarked(&a, &b)) return;
        double length = double(b - a) / beats;
        if (length == 0) length = 1.0;
        m_BeatLength = length;
        const double n = std::trunc(a / length);
        m_Bpm = m_LastBpm = m_Rate * 60.0 / length;
        m_TempoTouched = true;
        char text[40];
        std::snprintf(text, sizeof text, "%f", m_Bpm);
        // BpmRule must not see this change, or it would recompute the exact beat length from the
        // rounded text.
        ++m_Quiet;
        SetDlgItemText(kPpBpm, text);
        --m_Quiet;
        m_OffsetEdit.SetValue(int64_t(a - std::trunc(length * n)));
        EnableGridRadios();
    }

    // Takes the whole range as one grid step, without dividing it into beats and without touching
    // the tempo. A range from 100000 to 144100 gives a step of 44100 and an offset of 100000 mod
    // 44100 = 11800.
    void GetRangeForSnap() {
        int32_t a = 0, b = 0;
        if (!GetMarked(&a, &b)) return;
        m_BeatLength = b - a;
        if (m_BeatLength == 0) m_BeatLength = 1.0;
        m_OffsetEdit.SetValue(int64_t(std::fmod(double(a), m_BeatLength)));
        EnableGridRadios();
    }

    // Undoes the lock InitRate sets while there is no beat length; both callers have just defined
    // one.
    void EnableGridRadios() {
        ui::EnableWindow(GetDlgItem(kPpSnapRange), true);
        ui::EnableWindow(GetDlgItem(kPpSnapBeat2), true);
    }

    void InitRate() {
        // The bar exists on the options page alone, so everything below concerns that page.
        if (!Has(kPpRateBar)) return;
        InitInvertedScrollBar(GetDlgItem(kPpRateBar), kRateBar, (m_Rate - 6000) / 4);
        ++m_Quiet;
        SetDlgItemInt(kPpRateEdit, m_Rate);
        --m_Quiet;
        CheckRateButton();
        // The status part of the options page.
        if (IsView(m_Projekt))
            for (int32_t id : {kPpLockRecorded, kPpGroupObjects, kPpSaveOriginal, kPpSaveBackup, kPpSaveTen})
                ui::EnableWindow(GetDlgItem(id), false);
        const MarkedRange& r = m_Projekt->pi_RangeInfo;
        // The range is tested once, on opening, and an empty one leaves both buttons disabled.
        ui::EnableWindow(GetDlgItem(kPpGetRange), r.ri_Left != r.ri_Right);
        ui::EnableWindow(GetDlgItem(kPpGetBpm), r.ri_Left != r.ri_Right);
        if (m_BeatLength == 0) {
            ui::EnableWindow(GetDlgItem(kPpSnapRange), false);
            ui::EnableWindow(GetDlgItem(kPpSnapBeat2), false);
        }
        // A wave project has no objects to snap to.
        if (m_Projekt->pi_Kind != kProjektVip) ui::EnableWindow(GetDlgItem(kPpSnapObjects), false);
    }

    // The one place where a new rate reaches the member, the bar and the buttons together.
    // showText is false while the user is typing, so the text under the caret is not rewritten.
    void SetRate(int32_t rate, bool showText) {
        m_Rate = rate;
        // The bar ends at 90000 Hz: for 96000 the position 22500 is clamped to 21000, while m_Rate
        // keeps the true value.
        SetInvertedScrollPos(GetDlgItem(kPpRateBar), kRateBar, std::clamp((rate - 6000) / 4, 0, kRateBar));
        if (showText) {
            ++m_Quiet;
            SetDlgItemInt(kPpRateEdit, rate);
            --m_Quiet;
        }
        CheckRateButton();
    }

    void RateTyped() {
        if (m_Quiet) return;
        bool ok = false;
        const int32_t typed = GetDlgItemInt(kPpRateEdit, &ok);
        // An empty or unreadable edit keeps the last rate.
        if (!ok) return;
        // Values that are too large are cut and written back at once. Small ones are let through,
        // since 4 may be the start of 44100; ExchangeFrom checks the lower limit on OK.
        SetRate(std::min(typed, 192000), typed > 192000);
    }

    void CheckRateButton() {
        // A rate outside the list clears all seven buttons.
        for (const auto& b : kRateButtons) CheckDlgButton(b.id, b.rate == m_Rate ? BST_CHECKED : BST_UNCHECKED);
    }

    void GetGlobal() {
        for (int i = 0; i < kInfoTextCount; ++i) {
            char value[1024];
            // The text held in m_Info is handed over as the default for a key the settings do not
            // have.
            svc::settings::IniGetString("Infos", kInfoTextIds[i], m_Info[i].c_str(), value, sizeof value);
            m_Info[i] = value;
            SetDlgItemText(kInfoEdits[i], value);
        }
    }

    // Writes to the settings at once, so a later Cancel does not take it back. The edits are read
    // first, so that what is stored is what the user sees.
    void SetGlobal() {
        for (int i = 0; i < kInfoTextCount; ++i) m_Info[i] = GetDlgItemText(kInfoEdits[i]);
        for (int i : kGlobalOrder) svc::settings::IniWriteString("Infos", kInfoTextIds[i], m_Info[i].c_str());
    }

    // ---- status page ----
    void FillStatus() {
        if (!Has(kPpStList)) return;
        ProjektInfo* pi = m_Projekt;
        char text[kMaxPath + 32];
        SetDlgItemText(kPpStName, pi->pi_Name);
        std::snprintf(text, sizeof text, "%s", GetProjektFilePath(pi));
        // Shortens the path in the buffer to the width of its field, so it has to run before the
        // text is set.
        controls::CompactPathForWindow(GetDlgItem(kPpStPath), text, sizeof text);
        SetDlgItemText(kPpStPath, text);
        auto number = [&](int32_t id, long v) {
            std::snprintf(text, sizeof text, "%ld", v);
            SetDlgItemText(id, text);
        };
        number(kPpStRanges, pi->pi_Ranges);
        number(kPpStMarkers, pi->pi_Markers);
        number(kPpStObjects, CountProjectObjects(pi));
        // A view shows the dates of the wave project behind it, or its own when there is none.
        ProjektInfo* dated = IsView(pi) && GetWaveProjektOfVIP(pi) ? GetWaveProjektOfVIP(pi) : pi;
        SetDlgItemText(kPpStCreated, TimeText(dated->pi_Created[0]).c_str());
        SetDlgItemText(kPpStEdited, TimeText(dated->pi_Created[1]).c_str());
        double totalKb = 0;
        // m_Listed is filled in step with the list box, because ShowListedWave uses the selected
        // line as an index into it.
        m_Listed.clear();
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
                ProjektInfo* wave = FromNode<ProjektInfo>(n);
                if (!VipUsesProject(pi, wave)) continue;
                std::string line = GetProjektFilePath(wave);
                if (wave->pi_EditCount) line += " *";
                // The size is added for projects with tracks that are not MIDI; the others are
                // listed by path alone and do not count towards the total.
                if (TrackCount(wave) > 0 && (wave->pi_Format & 0xF) != kSdkMidi) {
                    const double kb = double(GetProjectDiskSize(wave, 0, nullptr)) / 1024.0;
                    totalKb += kb;
                    std::snprintf(text, sizeof text, " \t(%.1f MB)", kb / 1024.0);
                    line += text;
                }
                ui::SendDlgItemMessage(Handle(), kPpStList, LB_ADDSTRING, 0, LPARAM(line.c_str()));
                m_Listed.push_back(wave);
            }
        // totalKb is in kilobytes, so the change to GB comes at 10485760 KB = 10 GB. 2048 KB shows
        // as "2.0 MB" and 11534336 KB as "11.0 GB".
        if (totalKb < 10485760.0) std::snprintf(text, sizeof text, "%.1f MB", totalKb / 1024.0);
        else std::snprintf(text, sizeof text, "%.1f GB", totalKb / 1048576.0);
        SetDlgItemText(kPpStSpace, text);
    }

    void ShowListedWave() {
        if (m_Projekt->pi_Kind != kProjektVip || IsView(m_Projekt)) return;
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kPpStList, LB_GETCURSEL, 0, 0));
        // The pointers were collected when the page was filled, so the project is checked to be
        // still open before it is used.
        if (i < 0 || i >= int32_t(m_Listed.size()) || !IsOpenWaveProjekt(m_Listed[size_t(i)])) return;
        ShowProjektWindow(m_Listed[size_t(i)], SW_SHOW);
        ActivateProjekt(m_Listed[size_t(i)], 1);
    }

    // Takes: the time-stamped ranges, or a "Take1" over the whole project made on OK.
    void InitTakes(bool waveOrView) {
        const bool page = Has(kPpStTakes) && Has(kPpStTakeTime) && Has(3880) && Has(3874);
        if (!page) return;
        // Takes belong to a wave project or its view; for other projects the whole group
        // disappears.
        if (!waveOrView) {
            for (int32_t id : {kPpStTakes, kPpStTakeTime, 3880, 3874}) ui::ShowWindow(GetDlgItem(id), SW_HIDE);
            return;
        }
        int32_t count = 0;
        // This first call serves for the count alone; the entries are fetched one by one in the
        // loop, numbered from 1.
        GetTimeStampedRange(m_Projekt, 1, &count, nullptr);
        for (int32_t n = 1; n <= count; ++n) {
            PlayListEntry* e = nullptr;
            GetTimeStampedRange(m_Projekt, n, nullptr, &e);
            m_TakeTimes.emplace_back(e, RangeTimeStamp(e));
            char name[64];
            if (e->ple_Name[0]) std::snprintf(name, sizeof name, "%.*s", int(sizeof name) - 1, e->ple_Name);
            else std::snprintf(name, sizeof name, "*Take%d", int(n));
            ui::SendDlgItemMessage(Handle(), kPpStTakes, CB_ADDSTRING, 0, LPARAM(name));
        }
        if (count == 0) {
            m_MakeTake1 = true;
            // The placeholder gives the list one line to edit. The entry itself is made by Apply,
            // so Cancel leaves no range behind.
            m_TakeTimes.emplace_back(nullptr, -1);
            ui::SendDlgItemMessage(Handle(), kPpStTakes, CB_ADDSTRING, 0, LPARAM("Take1"));
        }
        ui::SendDlgItemMessage(Handle(), kPpStTakes, CB_SETCURSEL, 0, 0);
        m_Take = 1;
        if (controls::SubclassDlgItem(m_TakeEdit, Handle(), kPpStTakeTime))
            m_TakeEdit.Init(m_Projekt, -1, controls::kSeEmptyAllowed, nullptr);
        ShowTakeTime();
    }

    // The time code origin converted from milliseconds to samples at the project's stored rate:
    // 1000 ms at 44100 Hz are 44100 samples. Stamps include it, while the edit shows the time
    // without it.
    int64_t Origin() const { return DefaultTimeCodeOriginMillis * m_Projekt->pi_Rate / 1000; }

    void ShowTakeTime() {
        if (m_Take < 1 || m_Take > int32_t(m_TakeTimes.size())) return;
        const int64_t stamp = m_TakeTimes[size_t(m_Take - 1)].second;
        // An unset stamp shows as 0, and a set one is held to the range from 0 to INT32_MAX after
        // the origin is taken off.
        const int64_t shown = stamp < 0 ? 0 : std::clamp<int64_t>(stamp - Origin(), 0, INT32_MAX);
        m_TakeEdit.SetValue(shown);
        // Read back from the edit rather than copied from shown, so that any rounding by the
        // control does not look like a change made by the user.
        m_TakeShown = m_TakeEdit.GetValue();
    }

    void StoreTakeTime() {
        // The edit has a window only if InitTakes attached it, which leaves out the other pages
        // and ordinary virtual projects.
        if (!ui::IsWindow(m_TakeEdit.Handle()) || m_Take < 1 || m_Take > int32_t(m_TakeTimes.size())) return;
        const int64_t now = m_TakeEdit.GetValue();
        // Unchanged times are not stored. An unset stamp, shown as 0, therefore stays -1 instead
        // of turning into the origin.
        if (now == m_TakeShown) return;
        m_TakeTimes[size_t(m_Take - 1)].second = int64_t(int32_t(now)) + Origin();
    }

    void TakeChosen() {
        // Must run before m_Take changes, since it files the edited time under the take shown
        // until now.
        StoreTakeTime();
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kPpStTakes, CB_GETCURSEL, 0, 0));
        if (i < 0) return;
        m_Take = i + 1;
        ShowTakeTime();
    }

    controls::XQEdit m_Numbers[4];
    int m_NumberCount = 0;
    controls::CSmpteEdit m_OffsetEdit, m_TakeEdit;
    int64_t m_TakeShown = 0;
    std::vector<ProjektInfo*> m_Listed;
    // Above zero while the dialog itself sets the tempo or rate text; BpmRule and RateTyped then
    // return at once. Every increment needs its decrement, or typing would stay without effect.
    int m_Quiet = 0;
    bool m_Ended = false;
};

// Fills the dialog from the project before it opens. It must follow ReadComment, because the
// read-only state depends on m_CommentTooLong.
void CopyIn(CVirtualProjectInformation& d, ProjektInfo* pi) {
    const uint32_t f = pi->pi_State;
    d.m_Bpm = d.m_LastBpm = pi->pi_Tempo;
    d.m_BeatLength = pi->pi_Snap.ps_GridSpacing;
    d.m_Denominator = pi->pi_TimeSigDen;
    d.m_Ppq = pi->pi_TicksPerBeat;
    d.m_Numerator = pi->pi_TimeSigNum;
    d.m_Rate = pi->pi_Rate;
    d.m_Unit = pi->pi_TimeUnit;
    d.m_Beats = BeatsPerSelectedRange;
    // Mode 4 has no button of its own and is taken as bars, so an OK stores it as 3.
    d.m_SnapMode = pi->pi_Snap.ps_SnapMode == 4 ? 3 : pi->pi_Snap.ps_SnapMode;
    d.m_Partitions = std::max(1, pi->pi_Snap.ps_Subdivisions);
    d.m_SnapOffset = pi->pi_Snap.ps_GridOrigin;
    d.m_SnapOn = (pi->pi_Snap.ps_GridOptions & 0x1) != 0;
    d.m_OffsetForGrid = (pi->pi_Snap.ps_GridOptions & 0x2) != 0;
    const ProjektViewState* vs = ViewStateOf(pi, false);
    // A project without a view state counts as having its grid off.
    d.m_ShowGrid = vs && vs->vw_Grid.pg_GridOn;
    d.m_AutoCrossfade = pi->pi_AutoFades != 0;
    d.m_CdArrangement = (f & kFlCdArrangement) != 0;
    // Held to the four buttons, so that one of them is always checked.
    d.m_Volume = std::clamp(pi->pi_VolumeStep, 0, 3);
    d.m_Mono = (f & kFlMono) != 0;
    d.m_Lock = (f & kFlLockRecorded) != 0;
    // The flag has the opposite sense: the bit set means that objects are not grouped. Apply
    // inverts it again.
    d.m_Group = (f & kFlNoGroup) == 0;
    d.m_Autosave = (f & kFlAutosave) != 0;
    // The interval is a program setting shared by all projects, unlike the autosave flag, which
    // belongs to the project.
    d.m_SaveInterval = int32_t(std::lround(svc::app::GetProgramSetting("Factors", "AutoSaveTime", 10)));
    // Two bits carry three modes. The original file wins if both are set, and neither means a
    // single backup.
    d.m_SaveMode = (f & kFlSaveOriginal) ? 0 : (f & kFlTenBackups) ? 2 : 1;
    d.m_Destructive = !IsView(pi);
    d.m_ShowOnStart = (f & kFlShowOnStart) != 0;
    d.m_ReadOnly = (f & kFlCommentReadOnly) != 0 || d.m_CommentTooLong;
    for (int i = 0; i < kInfoTextCount; ++i) d.m_Info[i] = pi->pi_InfoTexts[i] ? pi->pi_InfoTexts[i] : "";
}

void SetFlag(uint32_t* word, uint32_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); }

// Carries all values to the project, including those of pages that were not open, which go back as
// CopyIn took them apart from the limits it applied. It runs after the dialog has closed with OK.
void Apply(CVirtualProjectInformation& d, ProjektInfo* pi, const std::string& commentPath) {
    uint32_t& f = pi->pi_State;
    pi->pi_VolumeStep = d.m_Volume;
    SetFlag(&f, kFlMono, d.m_Mono);
    SetFlag(&f, kFlLockRecorded, d.m_Lock);
    SetFlag(&f, kFlNoGroup, !d.m_Group);
    if (ProjektViewState* vs = ViewStateOf(pi, d.m_ShowGrid)) vs->vw_Grid.pg_GridOn = d.m_ShowGrid ? 1 : 0;
    pi->pi_AutoFades = d.m_AutoCrossfade ? 1 : 0;
    SetFlag(&f, kFlCdArrangement, d.m_CdArrangement);
    SetFlag(&pi->pi_Snap.ps_GridOptions, 0x1, d.m_SnapOn);
    SetFlag(&pi->pi_Snap.ps_GridOptions, 0x2, d.m_OffsetForGrid);

    // Has to be worked out before the next line overwrites the old tempo.
    const bool tempoChanged = d.m_TempoTouched || d.m_Bpm != pi->pi_Tempo;
    pi->pi_Tempo = d.m_Bpm;
    pi->pi_Snap.ps_GridSpacing = d.m_BeatLength;
    pi->pi_Snap.ps_SnapMode = d.m_SnapMode;
    pi->pi_Snap.ps_Subdivisions = d.m_Partitions < 2 ? 1 : d.m_Partitions;
    // The edit works with 64 bits and the project field with 32, so the value is limited instead
    // of wrapping round.
    pi->pi_Snap.ps_GridOrigin = int32_t(std::clamp<int64_t>(d.m_SnapOffset, INT32_MIN, INT32_MAX));
    BeatsPerSelectedRange = d.m_Beats;

    SetFlag(&f, kFlAutosave, d.m_Autosave);
    svc::app::SetProgramSetting("Factors", "AutoSaveTime", d.m_SaveInterval);
    // Both bits are cleared first, since mode 1 is stored as neither of them.
    f &= ~(kFlSaveOriginal | kFlTenBackups);
    if (d.m_SaveMode == 0) f |= kFlSaveOriginal;
    if (d.m_SaveMode == 2) f |= kFlTenBackups;

    for (int i = 0; i < kInfoTextCount; ++i) SetInfoText(pi, i, d.m_Info[i].c_str());
    svc::mixer::MixerUpdateButtonStates(pi);
    svc::app::SetTimeFormat(pi, d.m_Unit);

    pi->pi_TicksPerBeat = d.m_Ppq;
    pi->pi_TimeSigNum = d.m_Numerator;
    pi->pi_TimeSigDen = d.m_Denominator;
    // Rate and tempo must both be stored before the samples per beat are computed from them below:
    // 48000 Hz at 100 BPM gives 28800.
    pi->pi_Rate = d.m_Rate;
    // The bar lines follow a new tempo, as in the bar definitions.
    if (tempoChanged && pi->pi_Rate > 0) pi->pi_SamplesPerBeat = pi->pi_Rate * 60.0 / pi->pi_Tempo;

    // Takes.
    if (d.m_MakeTake1) {
        // The new take covers the project from 0 over its full length. The flag comes from
        // InitTakes, so this happens after an OK on the status page of a wave or view without
        // takes, even if the time was not edited.
        RangeRequest rq{0, pi->pi_Length, 0, 0, "Take1", 1};
        if (PlayListEntry* e = NewRangeEntry(pi, rq)) {
            SetRangeTimeStamp(e, d.m_TakeTimes.empty() ? -1 : d.m_TakeTimes[0].second);
            // This mark makes the new range count as a take the next time the page lists them.
            e->ple_Flags2 |= kRangeTimeStamped;
        }
    } else {
        for (const auto& [entry, stamp] : d.m_TakeTimes)
            if (entry && RangeTimeStamp(entry) != stamp) SetRangeTimeStamp(entry, stamp);
    }

    svc::windows::UpdateProjectTitle(pi);
    UpdateRangeDisplays(pi, 1, 0);

    // A cut comment must not replace the longer file it came from. A project on a CD cannot be
    // written to, and an empty path names no file.
    if (!d.m_CommentTooLong && !svc::cd::IsPathOnCdRom(pi->pi_Folder) && !commentPath.empty()) {
        const bool exists = plat::FileExists(commentPath.c_str());
        // Without a file an empty comment creates none, but an existing file is rewritten even
        // with empty text, so that a comment can be cleared.
        if ((exists || d.m_Comment[0]) && !WriteComment(commentPath, d.m_Comment)) {
            std::string text = std::string(LoadResString(21262, "Write error in File")) + "\n" + commentPath;
            ShowMessage(text.c_str(), kMbOk);
        }
    }
    // An overlong comment forces m_ReadOnly for the dialog only; that must not end up as the
    // project's own setting.
    SetFlag(&f, kFlCommentReadOnly, d.m_ReadOnly && !d.m_CommentTooLong);
    SetFlag(&f, kFlShowOnStart, d.m_ShowOnStart);
    // Every OK counts as an edit, whether or not a value changed; the status page marks listed
    // projects with a count above zero by a star.
    ++pi->pi_EditCount;
}

}  // namespace

// Runs the dialog from start to end: register the template, load the copies, show the page, apply
// them on OK, then go on to the next page or redraw.
void EditProjectProperties(ProjektInfo* pi, UINT command, int32_t embedded) {
    if (!pi) return;
    int32_t templateId = kPpOptionsDialogId, mode = kModeOptions;
    if (command == kCmdProjectInfo || command == kCmdTextComments) templateId = kPpInfoDialogId, mode = kModeInfo;
    else if (command == kCmdProjectStatus) templateId = kPpStatusDialogId, mode = kModeStatus;
    if (templateId == kPpInfoDialogId) RegisterInfoTemplate();
    else if (templateId == kPpOptionsDialogId) RegisterOptionsTemplate();
    else RegisterStatusTemplate();

    CVirtualProjectInformation d(templateId, mode, pi, embedded);
    d.m_Comment = static_cast<char*>(MyGlobalAlloc(kCommentBytes, kCommentMemType));
    if (!d.m_Comment) return;
    // ReadComment leaves the buffer alone when there is no file, so the zeros are what makes the
    // comment empty.
    std::memset(d.m_Comment, 0, kCommentBytes);
    const std::string commentPath = CommentPath(pi);
    ReadComment(commentPath, d.m_Comment, &d.m_CommentTooLong);
    CopyIn(d, pi);
    // Kept for the comparison after the dialog, where only a real change of the mode switches the
    // view.
    const bool wasDestructive = d.m_Destructive;
    const int answer = d.DoModal();
    if (answer == IDOK) Apply(d, pi, commentPath);
    // Comes after Apply, which still reads the text, and passes the size and memory type used for
    // the allocation.
    MyGlobalFree(d.m_Comment, kCommentBytes, kCommentMemType);
    d.m_Comment = nullptr;
    // The steps below work on the project's window, so they are left out if the project is no
    // longer open.
    if (!IsOpenVIP(pi) && !IsOpenWaveProjekt(pi)) return;
    const bool waveOrView = IsWave(pi) || IsView(pi);
    if (answer == IDOK && waveOrView && d.m_Destructive != wasDestructive) {
        // For a wave the box starts checked and for a view cleared. Clearing it asks for the view
        // with 1, checking it for the wave with 0. A pending page command is handed along here
        // instead of being posted.
        ToggleWaveProjektView(pi, d.m_Destructive ? 0 : 1, nullptr, d.m_PostCommand);
    } else if (d.m_PostCommand && answer == IDOK) {
        svc::commands::PostToMainFrame(WM_COMMAND, d.m_PostCommand, 0);
    } else {
        InvalidateProjectWindow(pi, 0);
    }
}

bool ProjectPropertiesCommand(ProjektInfo* active, UINT id, int code, void* extra) {
    if (id != kCmdProjectInfo && id != kCmdTextComments && id != kCmdProjectOptions && id != kCmdProjectStatus)
        return false;
    // Greys the commands without a project and for projects of any other kind.
    const bool usable = active && (active->pi_Kind == kProjektWave || active->pi_Kind == kProjektVip);
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(usable);
        return true;
    }
    // Menu commands arrive with code 0 and accelerators with code 1; other notifications are left
    // to the next handler.
    if (code != 0 && code != 1) return false;
    // With no usable project nothing opens, but the command still counts as handled.
    if (usable) EditProjectProperties(active, id, 0);
    return true;
}
