#pragma once
// One application object per test process, fresh configuration and data folders per test,
// the program's wiring of the services (emptied again after each test), and small file
// helpers.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/Startup.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "app/doc/ProjectWindows.h"
#include "app/wiring/Wiring.h"
#include "core/ProjektInfo.h"
#include "core/Paths.h"
#include "core/SampleFile.h"
#include "project/FileProbe.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/ProjektLifecycle.h"
#include "core/PlayListEntry.h"
#include "project/ObjectValues.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "resources/StringTable.h"
#include "support/Services.h"
#include "controls/services/WorkspaceService.h"
#include "edit/VipViews.h"
#include "support/TempFolders.h"

namespace apptest {

inline std::string MakeTempDir() {
    std::string tmplPath = kortest::TempTemplate("kor_app_XXXXXX");
    char* tmpl = tmplPath.data();
    const char* d = mkdtemp(tmpl);
    return d ? std::string(d) + "/" : std::string();
}

inline CKor4App* App() {
    static int argc = 1;
    static char name[] = "korstudio";
    static char* argv[] = {name, nullptr};
    static CKor4App* app = new CKor4App(argc, argv);
    return app;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The first picture of a PDF's first page as pdfimages takes it out unchanged: its size and
// RGB bytes (none when there is no such picture).
struct PdfPicture {
    int width = 0, height = 0;
    std::string rgb;
};
inline PdfPicture FirstPdfPicture(const std::string& pdf, const std::string& root) {
    PdfPicture p;
    if (std::system(("pdfimages -f 1 -l 1 '" + pdf + "' '" + root + "'").c_str()) != 0) return p;
    const std::string bytes = ReadAll(root + "-000.ppm");
    int maxValue = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxValue, &used) != 3 || maxValue != 255) return p;
    const size_t start = size_t(used) + 1, size = size_t(p.width) * size_t(p.height) * 3;
    if (bytes.size() >= start + size) p.rgb = bytes.substr(start, size);
    return p;
}

inline void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// The bytes of a 16-bit stereo 44.1 kHz WAVE file whose channels hold left(i) and right(i).
inline std::string StereoWaveImage(int frames, const std::function<int16_t(int)>& left,
                                   const std::function<int16_t(int)>& right) {
    std::string s = "RIFF";
    auto le = [&s](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    le(uint32_t(36 + 4 * frames), 4);
    s += "WAVEfmt ";
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(176400, 4), le(4, 2), le(16, 2);
    s += "data";
    le(uint32_t(4 * frames), 4);
    for (int i = 0; i < frames; ++i) {
        le(uint32_t(uint16_t(left(i))), 2);
        le(uint32_t(uint16_t(right(i))), 2);
    }
    return s;
}

// A 16-bit stereo WAVE file: a loud sine left; right the ramp function's values (none: silence).
inline void WriteStereoWav(const std::string& path, int frames, int16_t (*right)(int) = nullptr) {
    WriteAll(path, StereoWaveImage(
                       frames, [](int i) { return int16_t(20000 * std::sin(i * 0.05)); },
                       [right](int i) { return right ? right(i) : int16_t(0); }));
}

// A 16-bit mono PCM WAVE file of n samples: a ramp of steps of 300 that starts again every
// `period` samples (0: never).
inline void WriteWav(const std::string& path, int n, int period = 0) {
    auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    std::string s = "RIFF";
    le(s, uint32_t(36 + 2 * n), 4);
    s += "WAVEfmt ";
    le(s, 16, 4);
    le(s, 1, 2);
    le(s, 1, 2);
    le(s, 44100, 4);
    le(s, 88200, 4);
    le(s, 2, 2);
    le(s, 16, 2);
    s += "data";
    le(s, uint32_t(2 * n), 4);
    for (int i = 0; i < n; ++i) le(s, uint32_t(int16_t((period ? i % period : i) * 300)), 2);
    WriteAll(path, s);
}


// What the user would have been asked: every box's and question's text; boxes answer OK,
// two-way questions the first answer, three-way ones threeAnswer (1 first, 2 second, 5 third).
class RecordingUser : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return 1;
    }
    int32_t ThreeChoices(const char* text, int32_t, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return threeAnswer;
    }
    std::vector<std::string> texts;
    int32_t threeAnswer = 1;
};

// The main frame's command run with fn answering the dialog it opens; false when none came.
inline bool RunWithDialog(UINT command, const std::function<void(HWND)>& fn) {
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        fn(dlg);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    return seen;
}

// The kind code the file probe gives the file, -1 when it does not open.
inline int32_t ProbeFileKind(const std::string& path) {
    char p[kMaxPath];
    std::snprintf(p, sizeof p, "%s", path.c_str());
    plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
    if (!h) return -1;
    const int32_t code = CheckFile(&h, p, 1);
    if (h) CloseMmioFile(h);
    return code;
}

// Configuration, data and settings file in fresh folders; the services wired as the program
// wires them (tests patch what they watch afterwards).
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        setenv("KORAVANT_CONFIG_DIR", dir_.c_str(), 1);
        setenv("KORAVANT_DATA_DIR", (dir_ + "data").c_str(), 1);
        app_ = App();
        // The program's wiring and its string table, as start-up has them.
        WireUserServices();
        WireProgram(app_);
        RegisterProgramStrings();
        ini_ = dir_ + "korstudio.ini";
        std::snprintf(app_->m_IniPath, sizeof app_->m_IniPath, "%s", ini_.c_str());
    }
    // The folders go with the case: left behind they pile up in /tmp, which the file manager's
    // tree then lists in every later case that opens it.
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // The program started with the one path on its command line: the project window it opened
    // (null, with a failure, when it did not open exactly one).
    CKor4Doc* OpenOnCommandLine(const std::string& path) {
        app_->m_Args = {path};
        if (!app_->InitInstance()) {
            ADD_FAILURE() << "start-up failed";
            return nullptr;
        }
        CKorMultiDocTemplate* t = GetProjectTemplate();
        if (!t || t->GetDocuments().size() != 1) {
            ADD_FAILURE() << "the file did not open in one project window";
            return nullptr;
        }
        return static_cast<CKor4Doc*>(t->GetDocuments().front());
    }
    // The message boxes go after the test's own tear-down, as the program takes them out
    // after its shutdown.
    struct UserServicesScope {
        ~UserServicesScope() { UnwireUserServices(); }
    } userServices_;
    kortest::ServiceScope services_;
    std::string dir_;
    std::string ini_;
    CKor4App* app_ = nullptr;
};

// The project a document shows: the wave project of a virtual view (compressed files open
// through one), else its own.
inline ProjektInfo* ShownProject(CKor4Doc* doc) {
    ProjektInfo* wave = doc ? GetWaveProjektOfVIP(doc->m_Projekt) : nullptr;
    return wave ? wave : doc ? doc->m_Projekt : nullptr;
}

// The program as korstudio wires it, without the start dialog; Start() runs the real
// start-up with a command line. UseVirtualDevice() makes the built-in device the back end.
class ProgramFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;  // no folders, no application: the case stops here
        InstallAppWindowHooks();
        app_->m_Args.clear();
        plat::IniWriteString(ini_.c_str(), "Tip", "StartUp", "1");
        // The default flags but for the start-up VIP (0x2000): the windows a test sees are its own.
        plat::IniWriteString(ini_.c_str(), "Factors", "Flags", std::to_string(0x2410AC03 & ~0x2000).c_str());
        ui::test::OnNextModalDialog(nullptr);
    }
    void TearDown() override {
        ui::test::OnNextModalDialog(nullptr);
        if (Global) app_->ExitInstance();
        LeaveCrashGuard();
        AppFixture::TearDown();
    }
    void UseVirtualDevice() {
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::VirtualDeviceConfig cfg;
        cfg.vd_KeepOutput = 0;
        plat::VirtualSetWaveDevices(&cfg, 1);
    }
    void Start(std::vector<std::string> args = {}) {
        app_->m_Args = std::move(args);
        ASSERT_TRUE(app_->InitInstance());
        ASSERT_NE(GetKorMainFrame(), nullptr);
    }
};

// What the new-window command is asked for: a project of `kind` with `tracks` tracks of
// `length` frames in `format`, 16-bit at 44.1 kHz; the name and folder are the caller's buffers.
inline NewProjectParams NewParams(int32_t kind, int32_t tracks, int64_t length, uint32_t format, char* name,
                                  char* folder) {
    NewProjectParams p{};
    p.np_Length = length;
    p.np_Bits = 16;
    p.np_Format = format;
    p.np_Tracks = tracks;
    p.np_Name = name;
    p.np_Folder = folder;
    p.np_Kind = kind;
    p.np_Rate = 44100;
    return p;
}

// The new-window command run on p: the project it made (GlobalNewProjekt).
inline ProjektInfo* OpenNewWindow(CKor4App* app, NewProjectParams& p) {
    GlobalNewProjectParams = &p;
    app->OpenNewProjectWindow();
    GlobalNewProjectParams = nullptr;
    return GlobalNewProjekt;
}

// A RAM wave project of one mono track made through the new-window command. The buffers
// name the project and must outlive it.
inline CKor4Doc* NewRamProject(CKor4App* app, const char* name, const std::string& dir, char* nameBuf,
                               char* folderBuf, size_t size) {
    std::snprintf(nameBuf, size, "%s", name);
    std::snprintf(folderBuf, size, "%s", dir.c_str());
    NewProjectParams p = NewParams(kProjektWave, 1, 4410, 65 /* RAM, mono */, nameBuf, folderBuf);
    return OpenNewWindow(app, p) ? FindProjectDocument(GlobalNewProjekt) : nullptr;
}

// A stereo RAM virtual project of `tracks` tracks made through the new-window command (the
// buffers as above); tracks from firstFlaggedTrack on start muted. Null when none was made.
inline ProjektInfo* NewRamVip(CKor4App* app, char* nameBuf, char* folderBuf, int32_t tracks, int32_t length,
                              int32_t firstFlaggedTrack = 0) {
    NewProjectParams p = NewParams(kProjektVip, tracks, length, uint32_t(kSdkRam) | kSfStereo, nameBuf, folderBuf);
    p.np_FirstFlaggedTrack = firstFlaggedTrack;
    p.np_VipType = 4;
    return OpenNewWindow(app, p);
}

// The pixel at (x, y) of a window once it has painted.
inline COLORREF WindowPixel(HWND hwnd, int x, int y) {
    ui::UpdateWindow(hwnd);
    ui::DC* dc = ui::GetDC(hwnd);
    const COLORREF c = ui::GetPixel(dc, x, y);
    ui::ReleaseDC(hwnd, dc);
    return c;
}

// An object over the source's first track from sourceStart, at [start, end) of the track.
inline PlayListEntry* AddSourceObject(SampleInfo* track, ProjektInfo* source, int32_t start, int32_t end,
                                      int32_t sourceStart) {
    PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
    if (!ple) return nullptr;
    ple->ple_PI = source;
    ple->ple_SI = FirstTrack(source);
    LockSample(ple->ple_SI);
    ple->ple_StartZeit = start;
    ple->ple_EndZeit = ple->ple_AltEnd = end;
    ple->ple_SourceStart = sourceStart;
    ple->ple_SourceEnd = sourceStart + end - start;
    ObjectChanged(ple, 3, 0x20000);
    ObjectChanged(ple, 0x30, 0x20000);
    InsertObjectSorted(ple, track);
    return ple;
}

}  // namespace apptest
