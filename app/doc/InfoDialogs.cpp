// The about box, the memory survey and the system information window.
#include "app/doc/InfoDialogs.h"

#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include "app/settings/DriveServices.h"
#include "controls/StaticUrl.h"
#include "controls/Subclass.h"
#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/ResourceStrings.h"
#include "engine/playback/PlayCache.h"
#include "platform/base/SystemInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

namespace {

// Shows three modal windows about the program: the about box, a survey of memory counters and a
// system summary. A command reaches InfoDialogCommand, which picks one of the Run or Show
// functions; that function registers the templates and then runs a dialog object, which fills its
// controls in OnInitDialog. A dialog finds its template and its fields only by number, so the ids
// in RegisterTemplates must match those the dialog classes write to. Two check boxes live as bits
// in the "Factors" settings and are written back only in OnOK.
constexpr int32_t kStatic = -1;
constexpr int32_t kCacheBlockRecordBytes = 16416;  // block and descriptor
constexpr uint32_t kFlags2NoSplash = 0x800, kFlagsWriteLog = 0x100;
// Index i names the same link in both arrays: the control id here and the address shown in it
// below. The template and CAboutDlg both rely on the count of five and on this order.
constexpr int32_t kAboutLinks[5] = {667, 700, 668, 669, 936};
const char* const kAboutLinkTargets[5] = {"https://www.qt.io", "https://jackaudio.org", "https://www.alsa-project.org",
                                          "https://www.fftw.org", "https://libsndfile.github.io/libsndfile/"};

// Narrows the int coordinates to the 16 bits a dialog item holds, so the tables below can use
// plain ints and computed positions.
ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Null while there is no main frame; the dialog is then constructed with a null owner.
HWND Owner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// The settings hold numbers as doubles, so a word of flags is rounded back to an integer first.
// Going through int64_t lets a negative value wrap to its bit pattern: -2147483648 reads as
// 0x80000000. A missing key reads as 0, all bits clear.
uint32_t FactorsWord(const char* key) {
    return uint32_t(int64_t(std::llround(svc::app::GetProgramSetting("Factors", key, 0))));
}
// Reads the word afresh and changes only the given bit, so the other flags under the same key
// survive. It is stored as a signed value, the form FactorsWord turns back.
void SetFactorsBit(const char* key, uint32_t bit, bool on) {
    const uint32_t v = on ? FactorsWord(key) | bit : FactorsWord(key) & ~bit;
    svc::app::SetProgramSetting("Factors", key, double(int32_t(v)));
}

// Returning a std::string copies the text out before the stack buffer goes away.
std::string ByteSize(int64_t bytes) {
    char text[kTimeTextSize];
    return FormatByteSize(text, bytes);
}

// One line per mounted file system with its free space; optical discs marked.
void FillDrives(HWND dialog, const char* separator) {
    // The separator follows the size rather than standing between path and size. The survey passes
    // an empty one and the system information a space, so an optical disc's mark has one or two
    // spaces before it.
    for (const plat::MountedDrive& d : plat::MountedDrives()) {
        std::string line = d.md_Path + "  " + ByteSize(d.md_FreeBytes) + separator;
        if (d.md_Optical) line += " (CD-ROM)";
        ui::SendDlgItemMessage(dialog, kInfoDrivesId, LB_ADDSTRING, 0, LPARAM(line.c_str()));
    }
}

// Builds all three templates, whichever window is wanted. It has to run before a dialog object
// opens, since the constructors pass on nothing but a template id.
void RegisterTemplates() {
    ui::DialogTemplate about = ui::NewDialogTemplate(kAboutDialogId, "About", 240, 150);
    about.items = {
        Item(ControlKind::kStatic, kAboutTitleId, "", 10, 8, 220, 12),
        Item(ControlKind::kStatic, kStatic, "A digital audio workstation: recording, editing, mixing and mastering.", 10, 22,
             220, 9),
        Item(ControlKind::kStatic, kInfoVersionId, "", 10, 34, 220, 9),
        Item(ControlKind::kStatic, kStatic, "Built with:", 10, 48, 220, 9),
        Item(ControlKind::kStatic, kAboutLinks[0], kAboutLinkTargets[0], 20, 60, 200, 9),
        Item(ControlKind::kStatic, kAboutLinks[1], kAboutLinkTargets[1], 20, 70, 200, 9),
        Item(ControlKind::kStatic, kAboutLinks[2], kAboutLinkTargets[2], 20, 80, 200, 9),
        Item(ControlKind::kStatic, kAboutLinks[3], kAboutLinkTargets[3], 20, 90, 200, 9),
        Item(ControlKind::kStatic, kAboutLinks[4], kAboutLinkTargets[4], 20, 100, 200, 9),
        Item(ControlKind::kCheckBox, kAboutSplashId, "Show the start-up picture", 10, 116, 150, 10, WS_TABSTOP),
        Item(ControlKind::kDefButton, IDOK, "OK", 184, 130, 50, 14, WS_TABSTOP | WS_GROUP),
    };
    ui::RegisterDialogTemplate(about);

    // Each id is that of the empty field to the right of the label, which CAdminist fills by the
    // same number. Ids need to be unique only within one dialog: 223 is a counter here and the
    // date in the system information.
    static const struct {
        const char* label;
        int32_t id;
    } kRows[] = {{"Base", 206},     {"PLE", 207},        {"PLE Pool", 209}, {"RLE", 227},     {"RLE Pool", 228},
                 {"BE", 218},       {"BE POOL", 219},    {"SI", 210},       {"FSI", 220},     {"PE", 208},
                 {"Pages", 213},    {"Pointer", 212},    {"wHdr/inst", 223}, {"Blocks", 214},  {"Temporär", 215},
                 {"Buffer", 216},   {"PI", 211},         {"Others", 229},   {"DSP", 230},     {"Summe", 217},
                 {"Open Files:", 221}};
    ui::DialogTemplate survey = ui::NewDialogTemplate(kMemorySurveyId, "Memory Survey", 300, 190);
    const int rows = int(sizeof kRows / sizeof kRows[0]);
    for (int i = 0; i < rows; ++i) {
        // Eleven rows fill a column: i = 10 is the last of the first column, i = 11 starts the
        // second at x = 108. The 21 rows end in the second column; a third would start at x = 208,
        // where the drive list stands, so there is room for one more row only.
        const int column = i / 11, row = i % 11;
        survey.items.push_back(Item(ControlKind::kStatic, kStatic, kRows[i].label, 8 + column * 100, 8 + row * 12, 44, 9));
        survey.items.push_back(Item(ControlKind::kStatic, kRows[i].id, "", 52 + column * 100, 8 + row * 12, 50, 9));
    }
    survey.items.push_back(Item(ControlKind::kStatic, kStatic, "Drives:", 208, 8, 80, 9));
    survey.items.push_back(Item(ControlKind::kListBox, kInfoDrivesId, "", 208, 20, 86, 120, WS_TABSTOP));
    survey.items.push_back(Item(ControlKind::kCheckBox, kSurveyLogId, "Write Log File", 8, 150, 100, 10, WS_TABSTOP));
    survey.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 188, 170, 50, 14, WS_TABSTOP | WS_GROUP));
    survey.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 244, 170, 50, 14, WS_TABSTOP));
    ui::RegisterDialogTemplate(survey);

    ui::DialogTemplate info = ui::NewDialogTemplate(kSystemInfoId, "SystemInformation", 280, 170);
    // The version field is 18 units high, twice the others, because CSysInfo puts the processor's
    // name on a second line in it.
    info.items = {
        Item(ControlKind::kStatic, kStatic, "Program:", 8, 8, 70, 9),
        Item(ControlKind::kStatic, kInfoProgramId, "", 80, 8, 190, 9),
        Item(ControlKind::kStatic, kStatic, "System memory:", 8, 20, 70, 9),
        Item(ControlKind::kStatic, kInfoSystemMemoryId, "", 80, 20, 190, 9),
        Item(ControlKind::kStatic, kStatic, "Open files:", 8, 32, 70, 9),
        Item(ControlKind::kStatic, kInfoOpenFilesId, "", 80, 32, 190, 9),
        Item(ControlKind::kStatic, kStatic, "Date/Time:", 8, 44, 70, 9),
        Item(ControlKind::kStatic, kInfoDateId, "", 80, 44, 190, 9),
        Item(ControlKind::kStatic, kStatic, "System:", 8, 56, 70, 9),
        Item(ControlKind::kStatic, kInfoVersionId, "", 80, 56, 190, 18),
        Item(ControlKind::kStatic, kStatic, "Drives:", 8, 78, 70, 9),
        Item(ControlKind::kListBox, kInfoDrivesId, "", 80, 78, 190, 64, WS_TABSTOP),
        Item(ControlKind::kDefButton, IDOK, "OK", 222, 150, 50, 14, WS_TABSTOP | WS_GROUP),
    };
    ui::RegisterDialogTemplate(info);
}

class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg() : ui::Dialog(kAboutDialogId, Owner()) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        for (int i = 0; i < 5; ++i) {
            // The wrappers are attached to static controls of this window, so the dialog owns them
            // in links_ and they outlive the loop.
            links_[i] = std::make_unique<controls::CStaticUrl>();
            controls::SubclassDlgItem(*links_[i], Handle(), kAboutLinks[i]);
        }
        SetDlgItemText(kAboutTitleId, LoadResString(47, "Koravant"));
        SetDlgItemText(kInfoVersionId, ("Running on " + plat::OsVersionText()).c_str());
        // The stored bit means the opposite of the box: set is "no picture". With nothing stored
        // the word is 0 and the box starts checked.
        CheckDlgButton(kAboutSplashId, (FactorsWord("Flags2") & kFlags2NoSplash) ? BST_UNCHECKED : BST_CHECKED);
        return true;
    }
    void OnOK() override {
        // The bit is inverted again on the way back, so an unchecked box sets it.
        SetFactorsBit("Flags2", kFlags2NoSplash, IsDlgButtonChecked(kAboutSplashId) != BST_CHECKED);
        ui::Dialog::OnOK();
    }

private:
    std::unique_ptr<controls::CStaticUrl> links_[5];
};

// The 64-bit return type makes the sums over several types below 64-bit as well.
int64_t Counter(int32_t type) { return MemTypeCounter(type); }

class CAdminist : public ui::Dialog {
public:
    CAdminist() : ui::Dialog(kMemorySurveyId, Owner()) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        CheckOpenProjects();
        // Pairs of field id and memory type: {206, 1} shows the counter of type 1 in the "Base"
        // row. A new type needs a pair here and a row in the template, or a place in the list for
        // "Others".
        static const int32_t kTypes[][2] = {{206, 1},  {207, 2},  {209, 3},  {227, 19}, {228, 20}, {218, 4},
                                            {219, 5},  {210, 9},  {220, 10}, {208, 6},  {213, 7},  {212, 11},
                                            {223, 15}, {214, 12}, {215, 13}, {216, 14}, {211, 8}};
        for (const auto& t : kTypes) Show(t[0], Counter(t[1]));
        int64_t others = 0;
        for (int32_t type : {15, 16, 17, 18, 21, 22, 23, 25, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41})
            others += Counter(type);
        Show(229, others);
        Show(230, Counter(24) + Counter(26) + Counter(35) + Counter(36));
        // This total is not added up from the rows above. ProgramMemoryBytes runs over the whole
        // range of types and adds the play cache's blocks; false leaves out the staging buffer,
        // which the system information includes. It is also the one value here formatted as a byte
        // size.
        SetDlgItemText(217, ByteSize(ProgramMemoryBytes(false)).c_str());
        // kInfoOpenFilesId is 221, the last row of the label table.
        Show(kInfoOpenFilesId, OpenFileCount);
        FillDrives(Handle(), "");
        CheckDlgButton(kSurveyLogId, (FactorsWord("Flags") & kFlagsWriteLog) ? BST_CHECKED : BST_UNCHECKED);
        return true;
    }
    void OnOK() override {
        // Cancel does not come through here, so it leaves the stored flag as it was.
        SetFactorsBit("Flags", kFlagsWriteLog, IsDlgButtonChecked(kSurveyLogId) == BST_CHECKED);
        ui::Dialog::OnOK();
    }

private:
    void Show(int32_t id, int64_t value) {
        char text[kTimeTextSize];
        SetDlgItemText(id, FormatSampleCount64(text, value));
    }
};

class CSysInfo : public ui::Dialog {
public:
    CSysInfo() : ui::Dialog(kSystemInfoId, Owner()) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        SetDlgItemText(kInfoProgramId, ByteSize(ProgramMemoryBytes(true)).c_str());
        SetDlgItemText(kInfoSystemMemoryId, ByteSize(plat::AvailableMemoryBytes()).c_str());
        SetDlgItemInt(kInfoOpenFilesId, OpenFileCount);
        const time_t now = time(nullptr);
        // ctime_r needs room for at least 26 characters and ends its text with a newline, which is
        // cut off below. The test for empty comes first because back() on an empty string is
        // undefined.
        char date[32] = "";
        ctime_r(&now, date);
        std::string shown = date;
        if (!shown.empty() && shown.back() == '\n') shown.pop_back();
        SetDlgItemText(kInfoDateId, shown.c_str());
        std::string system = plat::OsVersionText();
        const std::string cpu = plat::CpuModelName();
        // An empty processor name adds no second line.
        if (!cpu.empty()) system += "\n" + cpu;
        SetDlgItemText(kInfoVersionId, system.c_str());
        FillDrives(Handle(), " ");
        return true;
    }
};

}  // namespace

int64_t ProgramMemoryBytes(bool withStaging) {
    int64_t sum = 0;
    for (int32_t t = 0; t < kMemTypes; ++t) sum += MemTypeCounter(t);
    const PlayCacheStats cache = GetPlayCacheStats();
    // Widened before the multiplication, since the product can pass 32 bits: 200000 blocks make
    // 3283200000 bytes.
    sum += int64_t(cache.blocks) * kCacheBlockRecordBytes;
    if (withStaging) sum += cache.stagingBytes;
    return sum;
}

bool InfoDialogCommand(UINT id, int code, void* extra) {
    // False for a foreign id lets the frame's routing offer the command to the next handler.
    if (id != kCmdAboutBox && id != kCmdMemorySurvey && id != kCmdSystemInfo) return false;
    if (code == ui::kCommandUpdate) {
        // An update call only enables the menu item and opens nothing; a null extra is accepted.
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(true);
        return true;
    }
    // 0 and 1 are the codes WM_COMMAND carries for a menu choice and an accelerator key. Other
    // notifications are reported as not handled.
    if (code != 0 && code != 1) return false;
    if (id == kCmdAboutBox) RunAboutBox();
    else if (id == kCmdMemorySurvey) RunMemorySurvey();
    else ShowSystemInfo();
    return true;
}

void RunAboutBox() {
    RegisterTemplates();
    CAboutDlg d;
    d.DoModal();
}

void RunMemorySurvey() {
    RegisterTemplates();
    CAdminist d;
    d.DoModal();
}

void ShowSystemInfo() {
    RegisterTemplates();
    CSysInfo d;
    d.DoModal();
}
