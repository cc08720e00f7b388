// The system options dialog: the paths and skins, the audio system's playback and recording
// pages and the program settings, as pages of one notebook through the page strip.
#include "dialogs/ObjectDialogs.h"
#include "dialogs/SystemOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "controls/ColorButton.h"
#include "controls/ColorScheme.h"
#include "controls/DataExchange.h"
#include "controls/NumericEdit.h"
#include "controls/SkinFolders.h"
#include "controls/Subclass.h"
#include "controls/services/AppService.h"
#include "controls/services/EffectsUiService.h"
#include "core/FastMem.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "platform/base/File.h"
#include "core/UserServices.h"
#include "core/ResourceStrings.h"
#include "core/services/DialogsService.h"
#include "core/services/MixerService.h"
#include "core/services/SettingsService.h"
#include "dialogs/PageStrip.h"
#include "dialogs/ProjectDialogs.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/RecordUnit.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "ui/engine/PlaybackDialogs.h"
#include "ui/media/DitherDialog.h"
#include "platform/audio/AsioDriver.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "core/services/RecordWindowsService.h"
#include "record/InputMonitoring.h"
#include "record/RecordUnits.h"

using namespace sysopt;
using ui::ControlKind;

namespace {

// Id for labels that are not addressed later. Labels that have to be shown, hidden or read get an
// id of their own.
constexpr int32_t kStatic = -1;
constexpr int32_t kStrRecording = 1148;
constexpr UINT kCmdEngineCacheSettings = 33598, kCmdUndoDefinitionsDialog = 32970, kCmdShortcutEditor = 33311;

// Flag bits.
constexpr uint32_t kF16BitEngine = 1u << 6, kFDisableMenus = 1u << 7, kFOpenWindows = 1u << 13,
                   kFPerformance = 1u << 26, kFSpaceForeground = 1u << 29;
// The device resolution takes two bits: kF2Out16 alone means 16 bit, kF2Out32 alone 32 bit, and
// with neither set the dialog shows 24 bit.
constexpr uint32_t kF2DirectMonitor = 1u << 2, kF2Out32 = 1u << 8, kF2Out16 = 1u << 9, kF2NoTips = 1u << 10;
constexpr uint32_t kF3NoExtendedTips = 1u << 27, kF3Destructive = 1u << 30;
constexpr uint32_t kF4KnobsFaders = 1u << 9, kF4ShowLoadedWaves = 1u << 10, kF4Wdm = 1u << 14,
                   kF4TapeOff = 1u << 16, kF4Asio = 1u << 17, kF4Monitor = 1u << 18, kF4Priority = 1u << 19,
                   kF4Hardware = 1u << 21, kF4Fx = 1u << 31;

// Settings are stored as doubles. The detour over int64_t brings back words with bit 31 set, which
// SetWord writes as negative numbers: 0x80000000 is stored as -2147483648 and reads back as the
// same bits.
uint32_t Word(const char* key) {
    return uint32_t(int64_t(std::llround(svc::app::GetProgramSetting("Factors", key, 0))));
}
void SetWord(const char* key, uint32_t v) { svc::app::SetProgramSetting("Factors", key, double(int32_t(v))); }
int32_t Int(const char* key, int32_t def) {
    return int32_t(std::lround(svc::app::GetProgramSetting("Factors", key, def)));
}
void SetInt(const char* key, int32_t v) { svc::app::SetProgramSetting("Factors", key, v); }

// The bits that change at once reach the device layer too.
void SetFlags4(uint32_t mask, bool on) {
    // The stored word and IoSettings.Flags4 are changed separately by mask, so bits in which the
    // two differ at the moment are not copied from one to the other.
    uint32_t f = Word("Flags4");
    f = on ? f | mask : f & ~mask;
    SetWord("Flags4", f);
    IoSettings.Flags4 = on ? IoSettings.Flags4 | mask : IoSettings.Flags4 & ~mask;
}
// An empty name stands for no driver. The setting and the copy in IoSettings are written together,
// because RowCount and FillDriverCombo read only the copy.
void SetDriverName(const char* name) {
    svc::app::SetProgramSettingText("Special", "AsioDriverName", name);
    std::snprintf(IoSettings.AsioDriverName, sizeof IoSettings.AsioDriverName, "%s", name);
}

HWND MainWindow() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// Must stay in descending order: BufferStepDown searches from the end, BufferStepUp from the
// start, and both take the neighbouring entry. Their loops use the fixed length of 15.
const int32_t kBufferSteps[15] = {256000, 128000, 64000, 32000, 16000, 8000, 4000, 2000,
                                  1000,   500,    250,   128,   64,    32,    16};

// ---- templates -----------------------------------------------------------------------------

struct Layout {
    ui::DialogTemplate t;
    void Add(ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back({k, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style});
    }
    void Buttons(int y) {
        Add(ControlKind::kDefButton, IDOK, "OK", 236, y, 50, 14, WS_TABSTOP | WS_GROUP);
        Add(ControlKind::kButton, IDCANCEL, "Cancel", 290, y, 50, 14, WS_TABSTOP);
        Add(ControlKind::kButton, 57670, "Help", 344, y, 50, 14, WS_TABSTOP | WS_DISABLED);
    }
};

// One line of label, edit and the two step buttons. StepButton finds the edit that belongs to a
// button through its own table, so a new row needs an entry there too.
void BufferRow(Layout& l, int y, int32_t label, const char* text, int32_t edit, int32_t minus, int32_t plus) {
    l.Add(ControlKind::kStatic, label, text, 56, y + 2, 60, 9);
    l.Add(ControlKind::kEdit, edit, "", 118, y, 42, 12, WS_TABSTOP);
    l.Add(ControlKind::kButton, minus, "-", 162, y, 12, 12);
    l.Add(ControlKind::kButton, plus, "+", 175, y, 12, 12);
}

// Playback and recording share this one template. Their controls partly lie on top of each other,
// and ShowPageControls hides the set that does not belong to the current page; the device list
// with its buttons stays visible on both.
void RegisterAudioTemplate() {
    Layout l{ui::NewDialogTemplate(kAudioOptionsDialogId, "System/Global Audio Options", 400, 262)};
    dialogs::AddPageStripItems(l.t, 4, 4);
    // Playback page: buffers, resolutions, driver system.
    l.Add(ControlKind::kGroupBox, 1130, "", 50, 2, 142, 70);
    l.Add(ControlKind::kStatic, 1133, "Buffer Sizes (Samples)", 56, 8, 130, 9);
    BufferRow(l, 19, 119, "VIP Buffer:", kVipBuffer, kVipMinus, kVipPlus);
    BufferRow(l, 32, 117, "HD/Scrub Buffer:", kHdBuffer, kHdMinus, kHdPlus);
    BufferRow(l, 45, 141, "Test Buffer:", kTestBuffer, kTestMinus, kTestPlus);
    BufferRow(l, 58, 135, "Buffer Number:", kBufferNumber, kNumberMinus, kNumberPlus);
    l.Add(ControlKind::kGroupBox, 1131, "", 50, 74, 142, 30);
    l.Add(ControlKind::kStatic, 1134, "internal Resolution", 56, 79, 130, 9);
    l.Add(ControlKind::kRadioButton, kRes16, "16 Bit", 56, 90, 50, 10, WS_GROUP | WS_TABSTOP);
    l.Add(ControlKind::kRadioButton, kRes32, "32 Bit", 110, 90, 50, 10);
    l.Add(ControlKind::kGroupBox, 1132, "", 50, 106, 142, 30);
    l.Add(ControlKind::kStatic, 1135, "Device Resolution/Driver Communication", 56, 111, 134, 9);
    l.Add(ControlKind::kRadioButton, kDev16, "16 Bit", 56, 122, 40, 10, WS_GROUP | WS_TABSTOP);
    l.Add(ControlKind::kRadioButton, kDev24, "24 Bit", 98, 122, 40, 10);
    l.Add(ControlKind::kRadioButton, kDev32, "32 Bit", 140, 122, 40, 10);
    l.Add(ControlKind::kGroupBox, 1136, "", 196, 2, 200, 98);
    l.Add(ControlKind::kStatic, 1138, "Driver System", 202, 8, 120, 9);
    l.Add(ControlKind::kRadioButton, kMme, "ALSA / virtual device (MME)", 202, 19, 190, 10, WS_GROUP | WS_TABSTOP);
    l.Add(ControlKind::kRadioButton, kWdm, "ALSA multichannel pairs (WDM)", 202, 30, 190, 10);
    l.Add(ControlKind::kRadioButton, kAsio, "JACK or virtual driver (ASIO)", 202, 41, 190, 10);
    l.Add(ControlKind::kStatic, 3983, "ASIO Device:", 202, 56, 56, 9);
    l.Add(ControlKind::kComboDropList, kAsioDriver, "", 260, 54, 82, 12, WS_TABSTOP);
    l.Add(ControlKind::kButton, kControlPanel, "Control Panel", 344, 54, 48, 12, WS_TABSTOP);
    l.Add(ControlKind::kStatic, 3984, "Clock Source:", 202, 71, 56, 9);
    l.Add(ControlKind::kComboDropList, kClock, "", 260, 69, 82, 12, WS_TABSTOP);
    l.Add(ControlKind::kStatic, kDriverInfo, "", 344, 71, 50, 9);
    l.Add(ControlKind::kCheckBox, kPriority, "Highest Program Priority", 202, 86, 150, 10, WS_TABSTOP);
    l.Add(ControlKind::kStatic, 1139, "", 0, 0, 0, 0);
    // Recording page: input monitoring.
    l.Add(ControlKind::kGroupBox, 1141, "", 50, 2, 346, 60);
    l.Add(ControlKind::kStatic, 1140, "Input Monitoring", 56, 8, 130, 9);
    l.Add(ControlKind::kStatic, 4130, "Monitoring Mode:", 56, 22, 70, 9);
    l.Add(ControlKind::kComboDropList, kMonitorMode, "", 130, 20, 150, 12, WS_TABSTOP);
    l.Add(ControlKind::kStatic, 4131, "Monitoring Model:", 56, 40, 70, 9);
    l.Add(ControlKind::kComboDropList, kMonitorModel, "", 130, 38, 150, 12, WS_TABSTOP);
    // Both pages: the device list.
    l.Add(ControlKind::kGroupBox, 844, "", 196, 104, 200, 134);
    // LVS_EDITLABELS is what allows Rename to open a label for editing, and the single selection
    // matches m_Selected, which holds just one row.
    l.Add(ControlKind::kListView, kDeviceList, "", 202, 110, 140, 124,
          WS_TABSTOP | ui::LVS_REPORT | ui::LVS_SINGLESEL | ui::LVS_SHOWSELALWAYS | ui::LVS_NOCOLUMNHEADER |
              ui::LVS_EDITLABELS);
    l.Add(ControlKind::kButton, kDeviceInfo, "Device Info", 346, 110, 46, 14, WS_TABSTOP);
    l.Add(ControlKind::kButton, kRename, "Rename", 346, 128, 46, 14, WS_TABSTOP);
    l.Add(ControlKind::kButton, kReset, "Reset", 346, 146, 46, 14, WS_TABSTOP);
    l.Add(ControlKind::kStatic, kStatic, "Order:", 346, 168, 46, 9);
    l.Add(ControlKind::kButton, kOrderUp, "\xe2\x96\xb2", 346, 180, 22, 13, WS_TABSTOP);
    l.Add(ControlKind::kButton, kOrderDown, "\xe2\x96\xbc", 370, 180, 22, 13, WS_TABSTOP);
    l.Buttons(244);
    ui::RegisterDialogTemplate(l.t);
}

void RegisterPathsTemplate() {
    Layout l{ui::NewDialogTemplate(kPathsDialogId, "Paths", 400, 230)};
    dialogs::AddPageStripItems(l.t, 4, 4);
    static const char* const labels[8] = {"New Virtual Projects:", "Project Files:", "FTP Download:",
                                          "Temporary files:",      "VST Plugins:",   "Im/Export",
                                          "HD-Projekte laden:",    "Virtuelle Projekte:"};
    l.Add(ControlKind::kGroupBox, 1191, "", 50, 2, 346, 112);
    for (int i = 0; i < 8; ++i) {
        // Only the first five paths are visible, 20 units apart: i = 2 puts the label at 50 and
        // the edit at 59. The other three are still created, because their values are loaded, read
        // back and stored like the rest.
        const bool shown = i < 5;
        const int y = shown ? 10 + 20 * i : 0;
        const uint32_t hidden = shown ? 0 : WS_DISABLED;
        // Hidden labels get the ids 2005 to 2007 so that OnInitDialog can find and hide them; the
        // visible ones need no id.
        l.Add(ControlKind::kStatic, shown ? kStatic : 2000 + i, labels[i], 56, y, 330, 9, hidden);
        l.Add(ControlKind::kEdit, kPathEdits[i], "", 56, y + 9, 312, 11, WS_TABSTOP | hidden);
        l.Add(ControlKind::kButton, kBrowseButtons[i], "...", 370, y + 9, 20, 11, WS_TABSTOP | hidden);
    }
    l.Add(ControlKind::kGroupBox, 1192, "", 50, 118, 346, 86);
    l.Add(ControlKind::kStatic, 1194, "S k i n", 56, 124, 100, 9);
    static const char* const skins[4] = {"Project", "Mixer", "Transport", "Crossfade Editor"};
    for (int i = 0; i < 4; ++i) {
        // The fourth skin row is created disabled and is hidden in OnInitDialog together with its
        // label 1183.
        const uint32_t hidden = i == 3 ? WS_DISABLED : 0;
        l.Add(ControlKind::kStatic, 1180 + i, skins[i], 56, 138 + 16 * i, 70, 9, hidden);
        l.Add(ControlKind::kComboDropList, kSkinCombos[i], "", 130, 136 + 16 * i, 150, 12, WS_TABSTOP | hidden);
    }
    l.Buttons(212);
    ui::RegisterDialogTemplate(l.t);
}

void RegisterProgramTemplate() {
    Layout l{ui::NewDialogTemplate(kProgramSettingsDialogId, "Program Settings", 400, 262)};
    dialogs::AddPageStripItems(l.t, 4, 4);
    l.Add(ControlKind::kGroupBox, 1205, "", 50, 2, 226, 150);
    l.Add(ControlKind::kStatic, 1204, "Programm Settings", 56, 8, 130, 9);
    // The order here is the order on the page. Which flag bit a box stands for is set in
    // kProgramBoxes, except for kSimd, which acts on CpuFeatures directly.
    struct Box {
        int32_t id;
        const char* text;
    } boxes[] = {
        {263, "Opens VIP and Record Window on program start"},
        {544, "Open Wave Projects in destructive editing mode"},
        {265, "Check Space key for playback stop also in background"},
        {543, "Performance display"},
        {268, "Hide Wave Projects loaded into virtual Projects"},
        {266, "Show Project Tool Tips"},
        {267, "Show extended Project Tool Tips"},
        {262, "Disable menus and buttons if function is not available"},
        {264, "Treat knobs like faders"},
        {kSimd, "Pentium III optimizations\n(Realtime-EQ...)"},
    };
    int y = 20;
    for (const Box& b : boxes) {
        // The kSimd text has two lines, so its box is 18 units high and moves the next position by
        // 20 instead of 12.
        l.Add(ControlKind::kCheckBox, b.id, b.text, 56, y, 220, b.id == kSimd ? 18 : 10, WS_TABSTOP);
        y += b.id == kSimd ? 20 : 12;
    }
    l.Add(ControlKind::kStatic, kStatic, "Preview Time (seconds):", 56, 160, 200, 9);
    l.Add(ControlKind::kEdit, kPreview, "", 260, 158, 40, 12, WS_TABSTOP);
    l.Add(ControlKind::kStatic, kStatic, "Prerolltime (seconds):", 56, 174, 200, 9);
    l.Add(ControlKind::kEdit, kPreroll, "", 260, 172, 40, 12, WS_TABSTOP);
    l.Add(ControlKind::kStatic, kStatic, "maximum Reverbtime for objects without Fadeout (seconds)\n", 56, 188, 200, 18);
    l.Add(ControlKind::kEdit, kReverbTime, "", 260, 186, 40, 12, WS_TABSTOP);
    l.Add(ControlKind::kStatic, 2149, "Crossfade Length for destructive effect calculation (milliseconds):", 56, 0,
          200, 9, WS_DISABLED);
    l.Add(ControlKind::kEdit, kCrossfadeLen, "", 260, 0, 40, 12, WS_DISABLED);
    l.Add(ControlKind::kButton, kResetBoxes, "Reset all \"Don't show this message again\" boxes", 56, 210, 240, 14,
          WS_TABSTOP);
    l.Add(ControlKind::kGroupBox, 4134, "", 280, 20, 116, 132);
    // A button whose built is false appears disabled. For the plug-in button this depends on the
    // provider, and it is tested only when the templates are registered, at the first opening of
    // the dialog.
    struct Button {
        int32_t id;
        const char* text;
        bool built;
    } buttons[] = {
        {760, "Dithering Options ...", true},        {749, "Vazarovidi Settings ...", true},
        {761, "Undo Definitions ...", true},        {762, "Object Lock &Definitions ...", true},
        {3878, "Keyboard Shortcuts and Menu ...", true}, {kQualityButton, "Resampling Quality ...", true},
        {kDestructButton, "Destructive effect calculation...", true},
        {4114, "DirectX / VST Settings ...", svc::effectsui::Provider().RunPluginSetupDialog != nullptr},
    };
    y = 26;
    for (const Button& b : buttons) {
        l.Add(ControlKind::kButton, b.id, b.text, 284, y, 108, 13, WS_TABSTOP | (b.built ? 0 : WS_DISABLED));
        y += 15;
    }
    l.Buttons(244);
    ui::RegisterDialogTemplate(l.t);
}

// String-table texts the pages need that the table does not hold yet.
void RegisterPageStrings() {
    static const struct {
        UINT id;
        const char* text;
    } texts[] = {{1120, "Path for new Virtual Projects..."}, {1119, "Path for additional Project Files..."},
                 {1118, "Path for FTP Download..."},         {21372, "Path for temporary files..."},
                 {1296, "Path for VST Plugins..."},          {21298, "Record Directory..."},
                 {21294, "Path for HD-Projects..."},         {21297, "Path for virtual projects..."}};
    // Texts already in the string table keep their wording. Browse uses these ids as titles
    // through kPathTitles.
    for (const auto& t : texts)
        if (!ui::LoadString(t.id)) ui::RegisterString(t.id, t.text);
}

// ---- the dialog ----------------------------------------------------------------------------

struct DeviceTableCopy {
    // Indexed by device, not by list row. An ade_Position of 0 or less marks an entry that has not
    // been set up; FillDeviceList gives it a name and a place.
    AudioDeviceEntry entries[kAudioDeviceEntries];
    // Leads from list row to device index. The entry of the device in row r carries r + 1 as its
    // ade_Position, and code that moves rows has to keep both in step.
    int32_t order[kAudioDeviceEntries];
};

// Runs parallel to kPathTitles, kPathEdits, kBrowseButtons and m_Paths. Indexes 4 and 5 get
// special treatment in Commit and CopySettingsIn, so the order must not change.
const char* const kPathKeys[8] = {"NewVIPBaseDirectory", "ProjectFilesDirectory", "FTPDirectory",
                                  "TempFilePath",        "VSTPluginsDirectory",   "ImportDirectory",
                                  "HDDirectory",         "VipDirectory"};
const int32_t kPathTitles[8] = {1120, 1119, 1118, 21372, 1296, 21298, 21294, 21297};

class CPathDialog;
// Set by the constructor and cleared by the destructor; IsSystemDialogOpen reads nothing else.
CPathDialog* SystemDialogInstance = nullptr;

// One class serves the paths, audio and program templates; tests with GetDlgItem decide which
// parts apply. OpenSystemOptionsDialog fills the members, runs the dialog and calls Commit after
// OK, when the window no longer exists, so whatever Commit needs has to be in the members by then.
// Driver system, monitoring and the SIMD switch act at once instead.
class CPathDialog : public ui::Dialog {
public:
    CPathDialog(int32_t templateId, HWND parent, int32_t pageKind) : ui::Dialog(templateId, parent), m_PageKind(pageKind) {
        SystemDialogInstance = this;
        // Pairs for the VIP, test and HD buffers and the buffer number, in that order: the even
        // index belongs to the multimedia system, the odd one to ASIO. DriverSystem relies on this
        // layout. If nothing is saved yet, the even slots start from the current settings and the
        // odd ones from fixed values.
        const int32_t defaults[8] = {Int("StudioBuffer", 8000), 2000, Int("RealTimeBufferSize", 8000), 2000,
                                     Int("TestBuffer", 4000),   4000, Int("BufferNumber", 4),          4};
        char key[32];
        for (int i = 0; i < 8; ++i) {
            std::snprintf(key, sizeof key, "BufferSizeBackup%d", i);
            BufferSizeBackup[i] = svc::settings::IniGetInt("SystemDialog", key, defaults[i]);
        }
    }
    // Runs after OK and Cancel alike, so the buffer backups are saved in both cases.
    ~CPathDialog() override {
        char key[32], value[32];
        for (int i = 0; i < 8; ++i) {
            std::snprintf(key, sizeof key, "BufferSizeBackup%d", i);
            std::snprintf(value, sizeof value, "%d", BufferSizeBackup[i]);
            svc::settings::IniWriteString("SystemDialog", key, value);
        }
        if (SystemDialogInstance == this) SystemDialogInstance = nullptr;
    }

    // 1 is paths, 2 playback, 4 recording, 8 program settings. It can switch between 2 and 4 while
    // the dialog is open.
    int32_t m_PageKind;
    // Command of the page to open next, or 0 if the dialog was closed without choosing another
    // page.
    int32_t m_PostedCommand = 0;
    // When nonzero, the page strip does not leave the current page.
    int32_t m_SinglePage = 0;
    DeviceTableCopy m_Tables[4] = {};  // multimedia out, ASIO out, multimedia in, ASIO in
    // Set when the use or the order of ASIO channel pairs changes; Commit then closes the driver.
    bool m_AsioTablesChanged = false;
    // A row of the list, not a device index; the order array of the current table leads from one
    // to the other.
    int32_t m_Selected = 0;
    int32_t BufferSizeBackup[8] = {};

    // Dialog values.
    std::string m_Paths[8];
    int32_t m_RamBuffer = 0, m_TestBuffer = 0, m_StudioBuffer = 0, m_RecordTransferBuffer = 0, m_BufferNumber = 0,
            m_RealTimeBufferSize = 0;
    // Times are held in seconds here, while pre-roll and reverb time are stored as milliseconds.
    float m_PreviewTime = 4, m_PreRoll = 2, m_AfterObject = 5;
    int32_t m_CrossfadeLen = 200;
    // m_InternalRes: 0 is 16 bit, 1 is 32 bit. m_DeviceRes: 0 is 16 bit, 1 is 24 bit, 2 is 32 bit.
    int32_t m_InternalRes = 1, m_DeviceRes = 1;
    uint32_t m_Flags = 0, m_Flags2 = 0, m_Flags3 = 0, m_Flags4 = 0;

    void CopySettingsIn() {
        char text[kMaxPath];
        for (int i = 0; i < 8; ++i) {
            svc::app::GetProgramSettingText("Paths", kPathKeys[i], text, sizeof text);
            std::string p = text;
            // The import entry may hold something other than a folder. It is then cut after the
            // last slash, so /a/b/c.wav becomes /a/b/, and text without a slash becomes empty.
            if (i == 5 && !plat::IsDirectory(p.c_str())) {
                const size_t slash = p.rfind('/');
                p = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
            }
            m_Paths[i] = p;
        }
        m_RamBuffer = Int("RamBuffer", 4000);
        m_TestBuffer = Int("TestBuffer", 4000);
        m_StudioBuffer = Int("StudioBuffer", 8000);
        m_RecordTransferBuffer = Int("RecordTransferBuffer", 16384);
        m_BufferNumber = Int("BufferNumber", 4);
        m_RealTimeBufferSize = Int("RealTimeBufferSize", 8000);
        m_PreviewTime = float(svc::app::GetProgramSetting("Factors", "PreViewTime", 4));
        m_PreRoll = float(Int("PreRollMillis", 2000) / 1000.0);
        m_AfterObject = float(Int("MilliSecondsAfterObject", 5000) / 1000.0);
        m_CrossfadeLen = Int("EffectCrossfadeLen", 200);
        m_Flags = Word("Flags"), m_Flags2 = Word("Flags2"), m_Flags3 = Word("Flags3"), m_Flags4 = Word("Flags4");
        m_InternalRes = (m_Flags & kF16BitEngine) ? 0 : 1;
        const uint32_t bits = m_Flags2 & (kF2Out16 | kF2Out32);
        m_DeviceRes = bits == kF2Out16 ? 0 : bits == kF2Out32 ? 2 : 1;
    }

    // Takes working copies of all four tables. Edits not yet handed over are lost when this runs
    // again, so callers that want to keep them must apply them first.
    void CopyTablesIn() {
        CopyAudioOutDeviceTable(m_Tables[0].entries, m_Tables[0].order, kAudioDeviceEntries, 0);
        CopyAudioOutDeviceTable(m_Tables[1].entries, m_Tables[1].order, kAudioDeviceEntries, 1);
        CopyRecordDeviceTable(m_Tables[2].entries, m_Tables[2].order, kAudioDeviceEntries, 0);
        CopyRecordDeviceTable(m_Tables[3].entries, m_Tables[3].order, kAudioDeviceEntries, 1);
    }

    // The values go into the controls before the lists and driver controls are filled, because
    // FillClockSources reads the resolution buttons and may raise the VIP buffer shown in its
    // edit.
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        strip_.Attach(Handle(), OwnButton());
        ShowPageControls();
        // Rows the templates carry hidden: exchanged and stored, never shown.
        for (int32_t id : {kCrossfadeLen, 2149, kPathEdits[5], kPathEdits[6], kPathEdits[7], kBrowseButtons[5],
                           kBrowseButtons[6], kBrowseButtons[7], 2005, 2006, 2007, kSkinCombos[3], 1183})
            Show(id, false);
        for (int32_t id : {IDOK, IDCANCEL}) {
            // The button objects stay in colour_ so that they live as long as the dialog.
            colour_.push_back(std::make_unique<controls::CColorButton>());
            colour_.back()->Init(id, Handle(), DialogColor, RGB(0, 0, 0), 2);
        }
        ValuesToControls();
        if (GetDlgItem(kDeviceList)) {
            ui::ListView_SetExtendedListViewStyle(List(), ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT);
            RECT r{};
            ui::GetClientRect(List(), &r);
            // The single column fills the list's width less 4 pixels, but is at least 40 wide.
            ui::ListView_InsertColumn(List(), 0, "", std::max(40, int(r.right - r.left) - 4));
            FillDeviceList();
        }
        FillMonitoringCombos();
        for (int i = 0; i < 4; ++i)
            if (GetDlgItem(kSkinCombos[i])) controls::EnumSkinFolders(Handle(), kSkinCombos[i], i, 0, nullptr);
        if (GetDlgItem(kAsio)) {
            CheckDlgButton(kAsio, (m_Flags4 & kF4Asio) ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(kPriority, (m_Flags4 & kF4Priority) ? BST_CHECKED : BST_UNCHECKED);
            FillDriverCombo();
            UpdateAsioControls();
            // The three driver buttons come from two bits, with kF4Asio taking precedence: kWdm is
            // checked only when kF4Wdm is set and kF4Asio is not.
            CheckDlgButton(kMme, !(m_Flags4 & (kF4Wdm | kF4Asio)) ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(kWdm, (m_Flags4 & kF4Wdm) && !(m_Flags4 & kF4Asio) ? BST_CHECKED : BST_UNCHECKED);
        }
        if (GetDlgItem(kSimd)) {
            // The box can be used only if the processor has the feature, and it shows checked only
            // if it is also in use.
            ui::EnableWindow(GetDlgItem(kSimd), CpuFeatures.cf_SimdPresent != 0);
            CheckDlgButton(kSimd, CpuFeatures.cf_SimdInUse && CpuFeatures.cf_SimdPresent ? BST_CHECKED : BST_UNCHECKED);
        }
        return true;
    }

    // Asks in turn the page strip, the step buttons, the single commands, the browse buttons and
    // the combo boxes; what none of them takes goes to the base class. True means the command is
    // dealt with.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED) && dialogs::IsPageStripButton(int32_t(id))) return PageButton(int32_t(id)), true;
        // Double clicks count like clicks, so the second of two quick presses on a step button is
        // not lost.
        if (code == int(BN_CLICKED) || code == int(BN_DOUBLECLICKED)) {
            if (StepButton(int32_t(id))) return true;
            switch (id) {
            case kMme: case kWdm: case kAsio: DriverSystem(int32_t(id)); return true;
            case kPriority: Priority(); return true;
            case kControlPanel:
                IO_OpenAsioDriver(1, 0);
                // Posted so that the clock display and the device list are refreshed after this
                // handler has finished with the driver.
                PostMessage(kMsgRefreshDriver);
                return true;
            case kDev16: case kDev24: case kDev32:
                // The driver information shows the bit depth, so in ASIO mode a new device
                // resolution has to refresh it.
                if (IO_IsAsioMode()) PostMessage(kMsgRefreshDriver);
                return true;
            case kOrderUp: MoveRow(-1); return true;
            case kOrderDown: MoveRow(1); return true;
            case kRename:
                if (m_Selected >= 0 && m_Selected < ui::ListView_GetItemCount(List())) ui::ListView_EditLabel(List(), m_Selected);
                return true;
            case kReset: ResetTable(); return true;
            case kDeviceInfo: DeviceInfo(); return true;
            case kResetBoxes: ResetMessageBoxes(); return true;
            // Takes effect at once. OpenSystemOptionsDialog remembers the earlier state and puts
            // it back when the dialog is cancelled.
            case kSimd: CpuFeatures.cf_SimdInUse = IsDlgButtonChecked(kSimd) == BST_CHECKED && CpuFeatures.cf_SimdPresent; return true;
            case 760: OpenDitherDialog(); return true;
            case 762: dialogs::EditLockDefinitions(); return true;
            case 749: ui::PostMessage(MainWindow(), WM_COMMAND, kCmdEngineCacheSettings, 0); return true;
            // The frame's own dialogs, opened over this one while it stays open.
            case 761: ui::SendMessage(MainWindow(), WM_COMMAND, kCmdUndoDefinitionsDialog, 0); return true;
            case 3878: ui::SendMessage(MainWindow(), WM_COMMAND, kCmdShortcutEditor, 0); return true;
            case kQualityButton: OpenQualityDialog(); return true;
            case kDestructButton: OpenDestructEffectOptions(); return true;
            case 4114: svc::effectsui::RunPluginSetupDialog(Handle()); return true;
            default: break;
            }
            for (int i = 0; i < 8; ++i)
                if (int32_t(id) == kBrowseButtons[i]) return Browse(i), true;
        }
        if (code == int(CBN_SELCHANGE)) {
            const int index = ComboIndex(int32_t(id));
            if (id == UINT(kAsioDriver)) return ChooseDriver(index), true;
            if (id == UINT(kClock)) return ChooseClock(index), true;
            if (id == UINT(kMonitorMode)) return ChooseMonitorMode(index), true;
            if (id == UINT(kMonitorModel)) return ChooseMonitorModel(index), true;
            // Only the three visible skin combos are handled.
            for (int i = 0; i < 3; ++i)
                if (id == UINT(kSkinCombos[i])) return controls::EnumSkinFolders(nullptr, index, i, 1, nullptr), true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgRefreshDriver) {
            FillClockSources();
            FillDeviceList();
            return 0;
        }
        if (message == WM_NOTIFY && lParam) {
            const auto* h = reinterpret_cast<const NMHDR*>(lParam);
            if (h->idFrom == UINT(kDeviceList)) return ListNotify(lParam);
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    void OnOK() override {
        // Invalid input keeps the dialog open. This only moves the control values into the
        // members; the settings are written by Commit later.
        if (!ControlsToValues()) return;
        ui::Dialog::OnOK();
    }

private:
    int32_t OwnButton() const {
        return m_PageKind == 2 ? dialogs::kPsPlayback : m_PageKind == 4 ? dialogs::kPsRecording
             : m_PageKind == 8 ? dialogs::kPsOptions : dialogs::kPsPaths;
    }
    HWND List() const { return GetDlgItem(kDeviceList); }
    int ComboIndex(int32_t id) const { return int(ui::SendDlgItemMessage(Handle(), id, CB_GETCURSEL, 0, 0)); }
    void Show(int32_t id, bool on) {
        // Ids that the current template lacks are ignored, which lets OnInitDialog use one list of
        // hidden rows for all templates.
        if (HWND c = GetDlgItem(id)) ui::ShowWindow(c, on ? SW_SHOW : SW_HIDE);
    }

    // ---- values --------------------------------------------------------------------------

    void ValuesToControls() {
        for (int i = 0; i < 8; ++i)
            if (GetDlgItem(kPathEdits[i])) SetDlgItemText(kPathEdits[i], m_Paths[i].c_str());
        if (GetDlgItem(kVipBuffer)) {
            SetDlgItemInt(kVipBuffer, m_StudioBuffer);
            // The control and member names cross over: the HD/Scrub edit shows m_TestBuffer and
            // the test edit shows m_RealTimeBufferSize. ControlsToValues and the backup slots
            // follow the same pairing.
            SetDlgItemInt(kHdBuffer, m_TestBuffer);
            SetDlgItemInt(kTestBuffer, m_RealTimeBufferSize);
            SetDlgItemInt(kBufferNumber, m_BufferNumber);
            CheckDlgButton(m_InternalRes ? kRes32 : kRes16, BST_CHECKED);
            CheckDlgButton(m_DeviceRes == 0 ? kDev16 : m_DeviceRes == 2 ? kDev32 : kDev24, BST_CHECKED);
        }
        if (GetDlgItem(kPreview)) {
            for (int32_t id : {kPreview, kPreroll, kReverbTime, kCrossfadeLen}) {
                // The edit objects are owned by edits_ and have to outlive the subclassed
                // controls. The crossfade length gets limits of its own; the three times share the
                // others.
                edits_.push_back(std::make_unique<controls::XQEdit>());
                if (controls::SubclassDlgItem(*edits_.back(), Handle(), id)) {
                    edits_.back()->SetRange(id == kCrossfadeLen ? 10.0f : 1.0f, id == kCrossfadeLen ? 10000.0f : 1000000.0f,
                                            id == kCrossfadeLen ? 1.0f : 0.0f, 0);
                    edits_.back()->SetFormat("%.0f");
                }
            }
            controls::ExchangeDoubleTo(Handle(), kPreview, m_PreviewTime);
            controls::ExchangeDoubleTo(Handle(), kPreroll, m_PreRoll);
            controls::ExchangeDoubleTo(Handle(), kReverbTime, m_AfterObject);
            SetDlgItemInt(kCrossfadeLen, m_CrossfadeLen);
            for (const ProgramBox& b : kProgramBoxes)
                CheckDlgButton(b.id, BoxShown(b) ? BST_CHECKED : BST_UNCHECKED);
        }
    }

    struct ProgramBox {
        int32_t id;
        int word;  // 0 Flags .. 3 Flags4
        uint32_t bit;
        // False is for boxes worded the opposite way to their bit: box 266 shows tool tips as on
        // while kF2NoTips is clear.
        bool shownSet;  // the box shows the bit set (else clear)
    };
    // This table drives showing, reading and committing the boxes, so a further flag box needs one
    // entry here and a control in the template.
    static constexpr ProgramBox kProgramBoxes[9] = {
        {263, 0, kFOpenWindows, true},      {544, 2, kF3Destructive, true}, {265, 0, kFSpaceForeground, false},
        {543, 0, kFPerformance, true},      {268, 3, kF4ShowLoadedWaves, false}, {266, 1, kF2NoTips, false},
        {267, 2, kF3NoExtendedTips, false}, {262, 0, kFDisableMenus, true}, {264, 3, kF4KnobsFaders, true},
    };
    uint32_t& WordOf(int w) { return w == 0 ? m_Flags : w == 1 ? m_Flags2 : w == 2 ? m_Flags3 : m_Flags4; }
    bool BoxShown(const ProgramBox& b) { return ((WordOf(b.word) & b.bit) != 0) == b.shownSet; }

    // Data exchange with validation: false (after the range message) keeps the dialog open.
    bool ControlsToValues() {
        // Cut to kMaxPath - 1 characters, which leaves room for the terminating zero in the path
        // buffers of that size used elsewhere in this class.
        for (int i = 0; i < 8; ++i)
            if (GetDlgItem(kPathEdits[i])) m_Paths[i] = GetDlgItemText(kPathEdits[i]).substr(0, kMaxPath - 1);
        if (GetDlgItem(kVipBuffer)) {
            // The numbers are gathered in locals first, so a refused field leaves all the buffer
            // members as they were.
            int32_t studio = 0, test = 0, realTime = 0, number = 0;
            if (!controls::ExchangeIntFrom(Handle(), kVipBuffer, 16, 26214400, &studio)) return false;
            if (!controls::ExchangeIntFrom(Handle(), kHdBuffer, 16, 262144, &test)) return false;
            // The test buffer is refused outside the range the device layer can run.
            if (!controls::ExchangeIntFrom(Handle(), kTestBuffer, 16, 262144, &realTime)) return false;
            if (!controls::ExchangeIntFrom(Handle(), kBufferNumber, 2, 9, &number)) return false;
            m_StudioBuffer = studio, m_TestBuffer = test, m_RealTimeBufferSize = realTime, m_BufferNumber = number;
            m_InternalRes = IsDlgButtonChecked(kRes16) == BST_CHECKED ? 0 : 1;
            // With neither the 16 nor the 32 bit button checked, the result is 24 bit.
            m_DeviceRes = IsDlgButtonChecked(kDev16) == BST_CHECKED ? 0 : IsDlgButtonChecked(kDev32) == BST_CHECKED ? 2 : 1;
        }
        if (GetDlgItem(kPreview)) {
            double preview = 0, preroll = 0, after = 0;
            int32_t length = 0;
            if (!controls::ExchangeDoubleFrom(Handle(), kPreview, 1, 60, false, &preview)) return false;
            if (!controls::ExchangeDoubleFrom(Handle(), kPreroll, 0.1, 30, false, &preroll)) return false;
            if (!controls::ExchangeDoubleFrom(Handle(), kReverbTime, 0, 20, false, &after)) return false;
            if (!controls::ExchangeIntFrom(Handle(), kCrossfadeLen, 1, 10000, &length)) return false;
            m_PreviewTime = float(preview), m_PreRoll = float(preroll), m_AfterObject = float(after);
            m_CrossfadeLen = length;
            for (const ProgramBox& b : kProgramBoxes) {
                const bool shown = IsDlgButtonChecked(b.id) == BST_CHECKED;
                uint32_t& w = WordOf(b.word);
                // The bit is set when the state of the box equals shownSet. For box 266, shownSet
                // is false, so checking it clears kF2NoTips and unchecking it sets the bit.
                w = shown == b.shownSet ? w | b.bit : w & ~b.bit;
            }
        }
        return true;
    }

public:
    // Step 9 of the opener: everything the dialog values hold, in order.
    void Commit() {
        char before[kMaxPath];
        svc::app::GetProgramSettingText("Paths", "VSTPluginsDirectory", before, sizeof before);
        for (int i = 0; i < 8; ++i) svc::app::SetProgramSettingText("Paths", kPathKeys[i], m_Paths[i].c_str());
        // The plug-in cache belongs to the old folder, so it is dropped only when the path has
        // really changed.
        if (m_Paths[4] != before) svc::effectsui::FreeVstPluginCache();
        SetInt("RamBuffer", m_RamBuffer);
        SetInt("TestBuffer", m_TestBuffer);
        SetInt("StudioBuffer", m_StudioBuffer);
        SetInt("RecordTransferBuffer", m_RecordTransferBuffer);
        SetInt("BufferNumber", m_BufferNumber);
        SetInt("RealTimeBufferSize", m_RealTimeBufferSize);
        svc::app::SetProgramSetting("Factors", "PreViewTime", m_PreviewTime);
        // Seconds go back to whole milliseconds: 2.5 is stored as 2500, and CopySettingsIn divides
        // by 1000 again.
        SetInt("PreRollMillis", int32_t(double(m_PreRoll) * 1000.0 + 1e-6));
        SetInt("MilliSecondsAfterObject", int32_t(double(m_AfterObject) * 1000.0 + 1e-6));
        // The flag words: the at-once bits as they stand now, the page's bits from the dialog.
        uint32_t flags = Word("Flags"), flags2 = Word("Flags2"), flags3 = Word("Flags3"), flags4 = Word("Flags4");
        // Replaces only the bits under the mask. With word 1100, mine 0010 and mask 0110 in
        // binary, the result is 1010: the top bit survives and the two masked bits come from the
        // dialog.
        auto take = [](uint32_t& word, uint32_t mine, uint32_t mask) { word = (word & ~mask) | (mine & mask); };
        // The window is gone by now: the template says which values the page had.
        if (TemplateId() == kAudioOptionsDialogId) {
            take(flags, m_InternalRes ? 0 : kF16BitEngine, kF16BitEngine);
            take(flags2, m_DeviceRes == 0 ? kF2Out16 : m_DeviceRes == 2 ? kF2Out32 : 0, kF2Out16 | kF2Out32);
        }
        if (TemplateId() == kProgramSettingsDialogId) {
            uint32_t masks[4] = {};
            // The masks are collected from the table, so bits without a box keep the value that
            // was just read.
            for (const ProgramBox& b : kProgramBoxes) masks[b.word] |= b.bit;
            take(flags, m_Flags, masks[0]);
            take(flags2, m_Flags2, masks[1]);
            take(flags3, m_Flags3, masks[2]);
            take(flags4, m_Flags4, masks[3]);
        }
        SetWord("Flags", flags), SetWord("Flags2", flags2), SetWord("Flags3", flags3), SetWord("Flags4", flags4);
        // The opener copies the device tables only for these two pages. On the others m_Tables is
        // still zeroed, and writing it would wipe the device settings.
        if (m_PageKind == 2 || m_PageKind == 4) {
            SetAudioOutDeviceTable(m_Tables[0].entries, m_Tables[0].order, kAudioDeviceEntries, 0);
            SetAudioOutDeviceTable(m_Tables[1].entries, m_Tables[1].order, kAudioDeviceEntries, 1);
            ApplyRecordDeviceTable(m_Tables[2].entries, m_Tables[2].order, kAudioDeviceEntries, 0);
            ApplyRecordDeviceTable(m_Tables[3].entries, m_Tables[3].order, kAudioDeviceEntries, 1);
            BuildRecordDeviceMap();
            SaveRecordDeviceTables(0);
            // The next opening takes the new channel choice.
            if (m_AsioTablesChanged) {
                IO_CloseAsioDriver();
                SetDefaultPlayDevice(-1, nullptr, -1);
            }
        }
        // Comes last, when every setting it may read has been stored.
        svc::app::ApplyProgramSettings();
    }

private:
    // ---- page strip ------------------------------------------------------------------------

    void PageButton(int32_t id) {
        // The click has already moved the strip's mark, so it is set back to the page that stays
        // open.
        if (m_SinglePage) return dialogs::CheckPageStrip(Handle(), OwnButton());
        // Both audio pages live in the same window, so the switch only changes which controls
        // show. Nothing is checked or stored here, and the selection restarts at row 0 because the
        // list now shows another table.
        if (TemplateId() == kAudioOptionsDialogId && (id == dialogs::kPsPlayback || id == dialogs::kPsRecording)) {
            m_PageKind = id == dialogs::kPsPlayback ? 2 : 4;
            dialogs::CheckPageStrip(Handle(), OwnButton());
            m_Selected = 0;
            ShowPageControls();
            FillDeviceList();
            InvalidateRect(nullptr, true);
            return;
        }
        if (id == OwnButton()) return dialogs::CheckPageStrip(Handle(), OwnButton());
        // The mark goes back before the check of the values, so the strip is right if a refused
        // value keeps this page open.
        dialogs::CheckPageStrip(Handle(), OwnButton());
        if (!ControlsToValues()) return;
        // The values are already in the members, so the dialog ends directly with IDOK. The opener
        // commits them and then posts this command, which opens the chosen page as a new dialog.
        m_PostedCommand = int32_t(dialogs::PageStripCommand(id));
        EndDialog(IDOK);
    }

    void ShowPageControls() {
        // The other templates hold one page each and need no switching.
        if (TemplateId() != kAudioOptionsDialogId) return;
        const bool rec = m_PageKind == 4;
        for (int32_t id : {1141, 1140, 4073, 4074, 4130, 4131}) Show(id, rec);
        for (int32_t id : {1130, 1131, 1132, 1133, 1134, 1135, 1136, 1138, 1139, 755, 756, 757, 758, 759, 115, 117, 118,
                           119, 122, 125, 126, 127, 128, 135, 136, 137, 140, 141, 142, 143, 3908, 3909, 3944, 3950,
                           3951, 3952, 3953, 3983, 3984, 484})
            Show(id, !rec);
    }

    // ---- buffers ---------------------------------------------------------------------------

    bool StepButton(int32_t id) {
        struct Step {
            int32_t edit, minus, plus;
        } steps[] = {{kVipBuffer, kVipMinus, kVipPlus}, {kHdBuffer, kHdMinus, kHdPlus},
                     {kTestBuffer, kTestMinus, kTestPlus}, {kBufferNumber, kNumberMinus, kNumberPlus}};
        for (const Step& s : steps) {
            if (id != s.minus && id != s.plus) continue;
            const bool up = id == s.plus;
            const int32_t v = GetDlgItemInt(s.edit);
            int32_t n = v;
            if (s.edit == kTestBuffer) n = TestBufferStep(v, up);
            else if (s.edit == kBufferNumber) n = up ? (v <= 8 ? v + 1 : v) : (v > 2 ? v - 1 : v);
            else n = up ? BufferStepUp(v) : BufferStepDown(v);
            // A running ASIO driver sets the lower limit for the VIP buffer. With a preferred size
            // of 512, stepping down from 1000 gives 500 from the table and then 512.
            if (s.edit == kVipBuffer && !up && IO_IsAsioMode() && AsioHost.ah_Running)
                n = std::max(n, AsioHost.ah_PreferredSize);
            SetDlgItemInt(s.edit, n);
            return true;
        }
        return false;
    }

    // ---- driver system and the low-latency driver -------------------------------------------

    void DriverSystem(int32_t id) {
        // Kept from before any change: the buffers and device tables are exchanged only when ASIO
        // mode really goes on or off, not between MME and WDM.
        const uint32_t before = IoSettings.Flags4 & kF4Asio;
        if (id == kMme) SetFlags4(kF4Wdm, false);
        if (id == kWdm) SetFlags4(kF4Wdm, IsDlgButtonChecked(kWdm) == BST_CHECKED);
        if (id != kAsio) {
            // The multimedia devices are counted again, so devices that came or went since the
            // last count are noticed.
            IO_Devices.InReal = int32_t(plat::WaveInGetNumDevs());
            IO_Devices.OutReal = int32_t(plat::WaveOutGetNumDevs());
            IO_InitMultiChannelMMEOut();
            IO_InitMultiChannelMMEIn();
        }
        SetFlags4(kF4Asio, false);
        if (IsDlgButtonChecked(kAsio) == BST_CHECKED) {
            SetFlags4(kF4Asio, true);
            // If the driver cannot be opened, its name is cleared and the combo goes to None. The
            // ASIO flag stays set, so the user can choose another driver.
            if (!AsioHost.ah_Running && !IO_OpenAsioDriver(0, 0)) {
                SetDriverName("");
                ui::SendDlgItemMessage(Handle(), kAsioDriver, CB_SETCURSEL, 0, 0);
            }
        } else if (AsioHost.ah_Running) {
            IO_CloseAsioDriver();
        }
        // The record devices in use follow the driver system.
        BuildRecordDeviceMap();
        UpdateAsioControls();
        const uint32_t now = IoSettings.Flags4 & kF4Asio;
        if (before != now) {
            // The buffers of the old system go into its backups, the new system's come out.
            const int o = before ? 1 : 0, n = now ? 1 : 0;
            const int32_t ids[4] = {kVipBuffer, kTestBuffer, kHdBuffer, kBufferNumber};
            for (int i = 0; i < 4; ++i) {
                // Going from MME to ASIO, o is 0 and n is 1: the VIP edit is saved in slot 0 and
                // then shows slot 1. The order of ids has to match the pairs set up in the
                // constructor.
                BufferSizeBackup[2 * i + o] = GetDlgItemInt(ids[i]);
                SetDlgItemInt(ids[i], BufferSizeBackup[2 * i + n]);
            }
            SwapTrackDeviceAssignments();
            // The tables are fetched again after the switch, before the list is filled from them.
            CopyTablesIn();
        }
        ClampTrackDeviceAssignments();
        FillDeviceList();
    }

    void UpdateAsioControls() {
        const bool on = IO_IsAsioMode();
        if (m_PageKind == 2)
            for (int32_t id : {kAsioDriver, kControlPanel, kClock, kPriority}) ui::EnableWindow(GetDlgItem(id), on);
        // Comes after the general enabling, so that the driver combo stays disabled in ASIO mode
        // too when there is no driver to choose.
        if (plat::AsioDriverCount() == 0) ui::EnableWindow(GetDlgItem(kAsioDriver), false);
        FillClockSources();
    }

    void FillDriverCombo() {
        HWND c = GetDlgItem(kAsioDriver);
        if (!c) return;
        ui::SendMessage(c, CB_RESETCONTENT, 0, 0);
        ui::SendMessage(c, CB_ADDSTRING, 0, LPARAM("None"));
        int selected = 0;
        char name[64];
        for (int32_t i = 0; i < plat::AsioDriverCount(); ++i) {
            plat::AsioDriverName(i, name, sizeof name);
            ui::SendMessage(c, CB_ADDSTRING, 0, LPARAM(name));
            // None holds entry 0, so driver i is found at i + 1; ChooseDriver subtracts the 1
            // again. A stored name that matches no driver leaves None selected.
            if (IoSettings.AsioDriverName[0] && !strcasecmp(name, IoSettings.AsioDriverName)) selected = i + 1;
        }
        ui::SendMessage(c, CB_SETCURSEL, WPARAM(selected), 0);
    }

    void ChooseDriver(int index) {
        // The edits made for the old driver are applied and saved first. Later the driver is
        // closed, its name replaced, and CopyTablesIn overwrites the working copies.
        SetAudioOutDeviceTable(m_Tables[1].entries, m_Tables[1].order, kAudioDeviceEntries, 1);
        ApplyRecordDeviceTable(m_Tables[3].entries, m_Tables[3].order, kAudioDeviceEntries, 1);
        SaveAudioOutDevices(1);
        SaveRecordDeviceTables(0);
        IO_CloseAsioDriver();
        char name[64] = "";
        // Entry 0, and -1 for no selection, leave the name empty and so choose no driver.
        if (index > 0) plat::AsioDriverName(index - 1, name, sizeof name);
        SetDriverName(name);
        if (IO_IsAsioMode() && name[0] && !IO_OpenAsioDriver(0, 0)) {
            SetDriverName("");
            ui::SendDlgItemMessage(Handle(), kAsioDriver, CB_SETCURSEL, 0, 0);
        }
        // The new driver's device list and saved tables are loaded before the working copies are
        // taken, since CopyTablesIn reads what is in force at that moment.
        if (IO_IsAsioMode()) {
            BuildAudioOutDeviceList();
            LoadAudioOutDevices(1);
            LoadRecordDeviceTables(1);
            BuildRecordDeviceMap();
            CopyTablesIn();
            ClampTrackDeviceAssignments();
        }
        FillClockSources();
        FillDeviceList();
    }

    // Our drivers have one clock each: "None".
    void FillClockSources() {
        HWND c = GetDlgItem(kClock);
        if (!c) return;
        ui::SendMessage(c, CB_RESETCONTENT, 0, 0);
        ui::SendMessage(c, CB_ADDSTRING, 0, LPARAM("None"));
        ui::SendMessage(c, CB_SETCURSEL, 0, 0);
        char info[64] = "";
        if (IO_IsAsioMode() && AsioHost.ah_Running) {
            // m_DeviceRes is only updated when the values are read back, so the buttons, where
            // present, override it and the text follows a click straight away.
            int32_t bits = m_DeviceRes == 0 ? 16 : m_DeviceRes == 2 ? 32 : 24;
            if (IsDlgButtonChecked(kDev16) == BST_CHECKED) bits = 16;
            else if (IsDlgButtonChecked(kDev32) == BST_CHECKED) bits = 32;
            else if (GetDlgItem(kDev24)) bits = 24;
            // The driver's own depth is the upper limit: 32 bit chosen on a 24 bit driver with a
            // preferred size of 512 shows "24 Bit / 512 S.".
            bits = std::min(bits, IO_GetAsioOutputBits());
            std::snprintf(info, sizeof info, "%d Bit / %d S.", int(bits), int(AsioHost.ah_PreferredSize));
            // Raises a VIP buffer smaller than the driver's preferred size, the same limit that
            // StepButton keeps.
            if (GetDlgItem(kVipBuffer) && GetDlgItemInt(kVipBuffer) < AsioHost.ah_PreferredSize)
                SetDlgItemInt(kVipBuffer, AsioHost.ah_PreferredSize);
        }
        SetDlgItemText(kDriverInfo, info);
    }

    void ChooseClock(int) {}

    void Priority() {
        // Applied immediately, not at Commit.
        SetFlags4(kF4Priority, IsDlgButtonChecked(kPriority) == BST_CHECKED);
        IO_SetAudioThreadPriorities(AsioHost.ah_Running ? 1 : 0);
    }

    // ---- device list -----------------------------------------------------------------------

    DeviceTableCopy& Table() { return m_Tables[(m_PageKind == 4 ? 2 : 0) + (IO_IsAsioMode() ? 1 : 0)]; }

    int32_t RowCount() {
        const bool in = m_PageKind == 4;
        // An ASIO row stands for a pair of channels, so 10 outputs give 5 rows. Without a driver
        // name or a running driver the list is empty, and the count is kept within the table size.
        if (IO_IsAsioMode()) {
            if (!IoSettings.AsioDriverName[0] || !AsioHost.ah_Running) return 0;
            return std::clamp((in ? AsioHost.ah_Inputs : AsioHost.ah_Outputs) / 2, 0, kAudioDeviceEntries);
        }
        return in ? GetAudioInDeviceCount(0) : std::clamp(IO_Devices.OutReal + IO_Devices.OutExtra, 0, kAudioDeviceEntries);
    }

    void OwnName(int32_t d, char* out, size_t size) {
        // The name stays empty if the device's capabilities cannot be read.
        out[0] = 0;
        if (IO_IsAsioMode()) {
            // Channels count from 1 in pairs: d = 1 gives "( 3+ 4)" after the driver name.
            std::snprintf(out, size, "%s (%2d+%2d)", IoSettings.AsioDriverName, 2 * d + 1, 2 * d + 2);
        } else if (m_PageKind == 4) {
            plat::WaveInCaps caps{};
            // The precision limits the copy to the size of the name array, so a name without a
            // terminating zero is not read past its end.
            if (IO_GetWaveInDevCaps(d, &caps) == plat::kWaveOk) std::snprintf(out, size, "%.*s", int(sizeof caps.wc_Name), caps.wc_Name);
        } else {
            plat::WaveOutCaps caps{};
            if (IO_GetWaveOutDevCaps(d, &caps) == plat::kWaveOk) std::snprintf(out, size, "%.*s", int(sizeof caps.wc_Name), caps.wc_Name);
        }
    }

    void FillDeviceList() {
        HWND list = List();
        if (!list) return;
        // Inserting rows and setting checks raises item-changed messages, which ListNotify would
        // otherwise take for clicks and write back into the table.
        filling_ = true;
        ui::ListView_DeleteAllItems(list);
        DeviceTableCopy& t = Table();
        const int32_t n = RowCount();
        rows_ = n;
        for (int32_t i = 0; i < n; ++i) {
            AudioDeviceEntry& e = t.entries[i];
            // Entries not set up yet, which after ResetTable are all of them, receive the device's
            // own name and the place of their index before the rows are built.
            if (e.ade_Position <= 0) {
                OwnName(i, e.ade_Alias, sizeof e.ade_Alias);
                e.ade_Position = i + 1;
                t.order[i] = i;
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            const int32_t d = std::clamp(t.order[i], 0, kAudioDeviceEntries - 1);
            ui::ListView_InsertItem(list, i, t.entries[d].ade_Alias, LPARAM(d));
            // Bit 0 of ade_Flags means not used, so the check mark is its opposite.
            ui::ListView_SetCheckState(list, i, !(t.entries[d].ade_Flags & 0x1));
        }
        // Keeps the selection inside a list that may have become shorter; an empty list gives row
        // 0, which SelectRow only remembers.
        SelectRow(std::clamp(m_Selected, 0, std::max(0, n - 1)));
        filling_ = false;
    }

    void SelectRow(int32_t row) {
        m_Selected = row;
        if (row < 0 || row >= ui::ListView_GetItemCount(List())) return;
        ui::ListView_SetItemState(List(), row, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
        ui::SendMessage(List(), ui::LVM_ENSUREVISIBLE, WPARAM(row), 0);
    }

    LRESULT ListNotify(LPARAM lParam) {
        const auto* h = reinterpret_cast<const NMHDR*>(lParam);
        if (h->code == ui::LVN_ITEMCHANGED && !filling_) {
            const auto* nm = reinterpret_cast<const ui::NMLISTVIEW*>(lParam);
            if (nm->iItem < 0 || nm->iItem >= rows_) return 0;
            if (nm->uNewState & ui::LVIS_SELECTED) m_Selected = nm->iItem;
            // A check box click switches the device's not-used bit.
            const UINT check = nm->uNewState & ui::LVIS_STATEIMAGEMASK;
            // Selection changes arrive through the same notification. Only a changed state image
            // is a click on the box; image 2 is the checked one, image 1 the unchecked one.
            if (check && check != (nm->uOldState & ui::LVIS_STATEIMAGEMASK)) {
                AudioDeviceEntry& e = Table().entries[Table().order[nm->iItem]];
                const bool used = check == ui::IndexToStateImageMask(2);
                e.ade_Flags = used ? e.ade_Flags & ~0x1 : e.ade_Flags | 0x1;
                if (IO_IsAsioMode()) m_AsioTablesChanged = true;
            }
            return 0;
        }
        // A null text means the edit was cancelled. Otherwise the new name goes into the alias,
        // cut to 127 characters, and returning 1 lets the list keep the label.
        if (h->code == ui::LVN_ENDLABELEDIT) {
            const auto* nm = reinterpret_cast<const ui::NMLVDISPINFO*>(lParam);
            if (!nm->item.pszText || nm->item.iItem < 0 || nm->item.iItem >= rows_) return 0;
            AudioDeviceEntry& e = Table().entries[Table().order[nm->item.iItem]];
            std::snprintf(e.ade_Alias, sizeof e.ade_Alias, "%.127s", nm->item.pszText);
            return 1;
        }
        return 0;
    }

    void MoveRow(int dir) {
        const int32_t a = m_Selected, b = a + dir;
        // The first row cannot go up nor the last one down.
        if (a < 0 || b < 0 || b >= rows_) return;
        DeviceTableCopy& t = Table();
        // Swaps two neighbouring rows and then gives both devices their new place. Moving row 2 up
        // makes a = 2 and b = 1: the moved device ends with ade_Position 2, the displaced one with
        // 3.
        std::swap(t.order[a], t.order[b]);
        t.entries[t.order[a]].ade_Position = a + 1;
        t.entries[t.order[b]].ade_Position = b + 1;
        if (IO_IsAsioMode()) m_AsioTablesChanged = true;
        // The selection travels with the moved device; FillDeviceList then marks this row.
        m_Selected = b;
        FillDeviceList();
    }

    // Brings the driver or the multimedia devices back to a fresh state, then empties the current
    // table. The zeroed positions make FillDeviceList enter default names and order for the rows
    // it shows, and the cleared flags mark all devices as used.
    void ResetTable() {
        if (IO_IsAsioMode()) {
            IO_CloseAsioDriver();
        } else if (m_PageKind == 4) {
            IO_Devices.InReal = int32_t(plat::WaveInGetNumDevs());
            IO_InitMultiChannelMMEIn();
        } else {
            IO_Devices.OutReal = int32_t(plat::WaveOutGetNumDevs());
            IO_InitMultiChannelMMEOut();
        }
        DeviceTableCopy& t = Table();
        std::memset(t.entries, 0, sizeof t.entries);
        for (int32_t i = 0; i < kAudioDeviceEntries; ++i) t.order[i] = i;
        m_Selected = 0;
        FillDeviceList();
    }

    void DeviceInfo() {
        if (IO_IsAsioMode()) {
            // Playback is stopped before the driver is opened from the playback page.
            if (m_PageKind == 2) StopPlay(1);
            IO_OpenAsioDriver(1, 0);
            return;
        }
        if (m_Selected < 0 || m_Selected >= rows_) return;
        // The playback information takes the device index, whereas the recording window is given
        // the row and its mapped device.
        const int32_t d = Table().order[m_Selected];
        if (m_PageKind == 2) return ShowPlaybackCapabilities(d);
        if (m_PageKind == 4) {
            svc::recordwindows::RunRecordCapabilities(MapRecordDeviceIndex(m_Selected), m_Selected);
            return;
        }
        char name[160];
        OwnName(d, name, sizeof name);
        char text[256];
        std::snprintf(text, sizeof text, "%s\n\nDevice number %d", name, int(d));
        ShowMessage(text, 0);
    }

    // ---- input monitoring ------------------------------------------------------------------

    void FillMonitoringCombos() {
        HWND mode = GetDlgItem(kMonitorMode), model = GetDlgItem(kMonitorModel);
        if (!mode || !model) return;
        ui::SendMessage(mode, CB_RESETCONTENT, 0, 0);
        ui::SendMessage(model, CB_RESETCONTENT, 0, 0);
        ui::SendMessage(mode, CB_ADDSTRING, 0, LPARAM("Peakmeter Monitoring "));
        ui::SendMessage(mode, CB_ADDSTRING, 0, LPARAM("Hardware Monitoring"));
        // The two software modes exist only with ASIO. The order matters: ChooseMonitorMode works
        // with the entry numbers, 1 for hardware, 2 for software and 3 for software with effects.
        if (IO_IsAsioMode()) {
            ui::SendMessage(mode, CB_ADDSTRING, 0, LPARAM("Software Monitoring"));
            ui::SendMessage(mode, CB_ADDSTRING, 0, LPARAM("Software FX Monitoring"));
        }
        ui::SendMessage(model, CB_ADDSTRING, 0, LPARAM("Manual Monitoring"));
        ui::SendMessage(model, CB_ADDSTRING, 0, LPARAM("Tape Monitoring"));
        ShowMonitoring();
    }

    void ShowMonitoring() {
        // Both combos are set from the flags and not from the user's choice, so they show what has
        // really taken effect. In ASIO mode, a clear kF4Monitor gives entry 0; after that hardware
        // comes before effects, and neither bit means entry 2.
        const uint32_t f4 = IoSettings.Flags4, f2 = Word("Flags2");
        int mode;
        if (IO_IsAsioMode()) mode = !(f4 & kF4Monitor) ? 0 : (f4 & kF4Hardware) ? 1 : (f4 & kF4Fx) ? 3 : 2;
        else mode = (f2 & kF2DirectMonitor) ? 1 : 0;
        // Manual monitoring is shown only in ASIO mode with kF4TapeOff set; every other case shows
        // tape monitoring.
        const int model = IO_IsAsioMode() && (f4 & kF4TapeOff) ? 0 : 1;
        ui::SendDlgItemMessage(Handle(), kMonitorMode, CB_SETCURSEL, WPARAM(mode), 0);
        ui::SendDlgItemMessage(Handle(), kMonitorModel, CB_SETCURSEL, WPARAM(model), 0);
    }

    void ChooseMonitorMode(int index) {
        if (IO_IsAsioMode()) {
            if (index >= 1) {
                ProjektInfo* mixer = svc::mixer::GetMixerProject();
                // With monitoring already on, the mixer's matrix is refreshed while the old mode
                // bits are still in force.
                if ((IoSettings.Flags4 & kF4Monitor) && mixer) IO_RefreshAsioMonitorMatrix(mixer, 0);
                // Both bits are cleared first so that at most one is set afterwards; entry 2
                // leaves both clear.
                SetFlags4(kF4Hardware | kF4Fx, false);
                if (index == 1) SetFlags4(kF4Hardware, true);
                if (index == 3) SetFlags4(kF4Fx, true);
                // If monitoring is already on, updating the matrix for the new mode is enough;
                // otherwise it is switched on, which updates the matrix as well.
                if (IoSettings.Flags4 & kF4Monitor) {
                    if (mixer) IO_UpdateAsioMonitorMatrix(mixer, 1);
                } else {
                    SetAsioSoftwareMonitoring(1);
                }
            } else {
                SetAsioSoftwareMonitoring(0);
            }
        } else {
            uint32_t f2 = Word("Flags2");
            if (index == 1) f2 |= kF2DirectMonitor;
            else if (index == 0) {
                // Switching off reaches each record unit, so none keeps monitoring directly after
                // the flag is cleared.
                for (RecordUnit& u : RecordUnits) SetDirectMonitoring(&u, 0);
                f2 &= ~kF2DirectMonitor;
            }
            SetWord("Flags2", f2);
            // PlaySettings holds its own copy of the word and has to follow the stored one.
            PlaySettings.Flags2 = f2;
        }
        ShowMonitoring();
    }

    // Monitoring through the driver on or off.
    void SetAsioSoftwareMonitoring(int on) {
        SetFlags4(kF4Monitor, on != 0);
        // The flag records the choice, while AsioMonitoring goes on only if the driver is running
        // now.
        AsioMonitoring = on && AsioHost.ah_Running ? 1 : 0;
        if (ProjektInfo* mixer = svc::mixer::GetMixerProject()) IO_UpdateAsioMonitorMatrix(mixer, 1);
    }

    void ChooseMonitorModel(int index) {
        // Without ASIO the choice is not stored, and ShowMonitoring sets the combo back to tape
        // monitoring.
        if (IO_IsAsioMode()) SetFlags4(kF4TapeOff, index == 0);
        ShowMonitoring();
    }

    // ---- paths and program settings --------------------------------------------------------

    void Browse(int i) {
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", GetDlgItemText(kPathEdits[i]).c_str());
        // The edit changes only when a folder was chosen, and the setting follows when the dialog
        // is committed.
        if (BrowseForFolder(kPathTitles[i], path, nullptr, Handle())) SetDlgItemText(kPathEdits[i], path);
    }

    void ResetMessageBoxes() {
        // Clears the listed bits of a stored flag word and then sets the given ones. It writes at
        // once, so cancelling the dialog afterwards does not undo it.
        auto clear = [](const char* key, std::initializer_list<int> bits, uint32_t set) {
            uint32_t w = Word(key);
            for (int b : bits) w &= ~(1u << b);
            SetWord(key, w | set);
        };
        clear("Flags2", {11, 20, 21, 23, 24}, 1u << 1);
        clear("Flags3", {0, 2, 3, 6, 13, 16, 18, 22}, 0);
        clear("Flags4", {7, 8, 11}, 0);
        clear("Flags5", {2, 10, 11, 12, 30}, 0);
        // The dialog's own copies follow, so OK does not put the answers back.
        m_Flags2 = (m_Flags2 & ~((1u << 11) | (1u << 20) | (1u << 21) | (1u << 23) | (1u << 24))) | (1u << 1);
        m_Flags3 &= ~((1u << 0) | (1u << 2) | (1u << 3) | (1u << 6) | (1u << 13) | (1u << 16) | (1u << 18) | (1u << 22));
        m_Flags4 &= ~((1u << 7) | (1u << 8) | (1u << 11));
    }

    dialogs::PageStripButtons strip_;
    std::vector<std::unique_ptr<controls::CColorButton>> colour_;
    std::vector<std::unique_ptr<controls::XQEdit>> edits_;
    // Row count of the last fill; notifications and moves outside it are ignored.
    int32_t rows_ = 0;
    bool filling_ = false;
};

void RegisterTemplates() {
    // The templates and strings are registered at the first opening only; later calls return at
    // once.
    static bool done = false;
    if (done) return;
    done = true;
    RegisterAudioTemplate();
    RegisterPathsTemplate();
    RegisterProgramTemplate();
    RegisterPageStrings();
}

}  // namespace

// Gives the next smaller step: 1000 leads to 500. A value between steps first goes up to the
// nearest step and then one down, so 300 finds 500 and returns 250. Values up to 15 are left
// alone, and 16 stays 16.
int32_t BufferStepDown(int32_t v) {
    if (v <= 15) return v;
    if (v > 256000) return 256000;
    for (int i = 14; i >= 0; --i)
        if (kBufferSteps[i] >= v) return i < 14 ? kBufferSteps[i + 1] : 16;
    return 16;
}

// Gives the next larger step: 300 finds 250 as the largest step not above it and returns 500. The
// limit is compared with the incoming value, not with the result; values above it are returned
// unchanged and those below 16 become 16.
int32_t BufferStepUp(int32_t v, int32_t limit) {
    if (v > limit) return v;
    if (v < 16) return 16;
    for (int i = 0; i < 15; ++i)
        if (kBufferSteps[i] <= v) return i > 0 ? kBufferSteps[i - 1] : kBufferSteps[0];
    return 16;
}

// Doubles or halves instead of using the step table: 8000 goes up to 16000 and 32000, where it
// stops, and down to 4000, where it stops as well.
int32_t TestBufferStep(int32_t v, bool up) {
    if (up) return v <= 16738 ? v * 2 : v;
    return v >= 4096 ? v / 2 : v;
}

int32_t IsSystemDialogOpen() { return SystemDialogInstance ? 1 : 0; }

void OpenSystemOptionsDialog(int32_t command, int32_t singlePage) {
    // While a recording is active the dialog does not open and a message appears instead, since
    // opening it would stop the transport and can change drivers.
    if (RecordStateFlags & kRecordStateActive) {
        ShowMessageId(kStrRecording, 0);
        return;
    }
    RegisterTemplates();
    // Commands other than the three named here open the paths page.
    const int32_t kind = command == int32_t(kCmdSystemPlayback) ? 2 : command == int32_t(kCmdSystemRecording) ? 4
                       : command == int32_t(kCmdSystemProgram) ? 8 : 1;
    const int32_t templateId = kind == 8 ? kProgramSettingsDialogId : kind == 1 ? kPathsDialogId : kAudioOptionsDialogId;
    int32_t posted = 0;
    {
        // The dialog lives in its own block, so its destructor has saved the buffer backups and
        // cleared SystemDialogInstance before the command for the next page is posted.
        CPathDialog d(templateId, MainWindow(), kind);
        d.m_SinglePage = singlePage;
        // Must come before DoModal, because OnInitDialog shows the members and does not read the
        // settings itself.
        d.CopySettingsIn();
        StopPlay(1);
        ProjektInfo* monitored = nullptr;
        if (kind == 2 || kind == 4) {
            // Input monitoring is closed while an audio page is open, because the driver may be
            // closed or exchanged there. The project is remembered so that monitoring can be
            // reopened.
            ProjektInfo* mixer = svc::mixer::GetMixerProject();
            if (mixer && IsInputMonitoringOn()) {
                CloseInputMonitoring(mixer);
                monitored = mixer;
            }
        }
        // Remembered because the SIMD box acts while the dialog is open; only Cancel brings this
        // state back.
        const bool simd = CpuFeatures.cf_SimdInUse && CpuFeatures.cf_SimdPresent;
        if (kind == 2 || kind == 4) d.CopyTablesIn();
        if (d.DoModal() == IDOK) d.Commit();
        else CpuFeatures.cf_SimdInUse = simd && CpuFeatures.cf_SimdPresent;
        if (d.m_PostedCommand && !singlePage) posted = d.m_PostedCommand;
        // Monitoring is reopened only if the mixer still has the same project and nothing has
        // switched it on in the meantime.
        if (monitored && svc::mixer::GetMixerProject() == monitored && !IsInputMonitoringOn())
            OpenInputMonitoring(monitored, monitored->pi_Rate);
    }
    // Posted, so the next page opens from the message loop and not from inside this call.
    if (posted) ui::PostMessage(MainWindow(), WM_COMMAND, WPARAM(posted), 0);
}

// Returns false for commands of others so that the caller can pass them on. An update request only
// enables the menu entry and opens nothing.
bool SystemOptionsCommand(UINT id, int code, void* extra) {
    if (id != kCmdSystemPlayback && id != kCmdSystemRecording && id != kCmdSystemProgram && id != kCmdSystemPaths)
        return false;
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(true);
        return true;
    }
    // Codes 0 and 1 are what a menu and an accelerator send with WM_COMMAND; other notifications
    // are not taken.
    if (code != 0 && code != 1) return false;
    OpenSystemOptionsDialog(int32_t(id), 0);
    return true;
}
