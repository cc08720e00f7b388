// VST plug-ins in the running program: the plug-in folder scanned at the first use, each new
// library probed by korstudio's scanner mode in a child process (a library that crashes or hangs
// there is marked failed and never offered), and an effect chosen in a track's plug-in slot
// menu heard on the stepped virtual device from the next rendered buffer, bypassed with a click
// on the slot and taken out through "No Effect".
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SteppedProgramFixture.h"
#include "XPixels.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "controls/services/EffectsUiService.h"
#include "AudioEffects/AudioEffect.h"
#include "core/CrashGuard.h"
#include "core/Locks.h"
#include "core/services/DialogsService.h"
#include "core/PlayListEntry.h"
#include "app/settings/Settings.h"
#include "controls/services/AppService.h"
#include "dialogs/ObjectEditor.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/playback/PlayThread.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Atomic.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/NativeWindow.h"
#include "platform/ui/Png.h"
#include "platform/ui/Window.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ProjectFile.h"
#include "project/RiffWalker.h"
#include "project/WavTestEnv.h"
#include "core/RtRecords.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerWindow.h"
#include "platform/lv2/Lv2Host.h"
#include "plugins/FilterGraph.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"
#include "ui/plugins/ChainEditor.h"
#include "ui/plugins/OfflineChain.h"
#include "ui/plugins/PluginProperties.h"
#include "ui/plugins/PluginSlots.h"
#include "ui/plugins/VstEditor.h"
#include "view/DrawModes.h"
#include "view/ObjectPainter.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/VipSkin.h"

namespace {

// A folder or program the test command names (tests/*/CMakeLists.txt), so no object holds the
// build's path.
std::string FromEnv(const char* name) {
    const char* v = std::getenv(name);
    EXPECT_TRUE(v && *v) << name << " is not set";
    return v ? v : "";
}

constexpr int32_t kFrames = 1024;
constexpr int32_t kRate = 44100;
constexpr int32_t kObjectFrames = 12 * kFrames;

int16_t Left(int32_t i) { return int16_t(12001 * std::sin(i * 0.03)); }
int16_t Right(int32_t i) { return int16_t(-9001 * std::sin(i * 0.011)); }

class ProgramPluginTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(kRate, [](int i) { return Left(i); },
                                                         [](int i) { return Right(i); }));
        SetVstScannerProgram(FromEnv("KOR_KORSTUDIO"));
    }
    // The program on the wave, a one-track VIP over it in its window: the VIP.
    ProjektInfo* StartWithVip() {
        CKor4Doc* wave = StartOnWave();
        if (!wave) return nullptr;
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        NewProjectParams p = apptest::NewParams(kProjektVip, 1, kObjectFrames, uint32_t(kSdkRam) | kSfStereo, name_, folder_);
        p.np_VipType = 4;
        ProjektInfo* vip = apptest::OpenNewWindow(app_, p);
        if (!vip || !apptest::AddSourceObject(FirstTrack(vip), wave->m_Projekt, 0, kObjectFrames, 0)) return nullptr;
        vip->pi_Length = kObjectFrames;
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        ui::PumpPendingMessages();
        return vip;
    }
    // The centre of plug-in slot 0 of the VIP's first track, in the view's client coordinates.
    POINT SlotPoint(ProjektInfo* vip) {
        const HeaderElement& he = TrackControlsOf(FirstTrack(vip))->tc_Controls[kTcPluginSlot];
        EXPECT_GT(he.he_Height, 0);
        return POINT{he.he_X + he.he_Width / 2, he.he_Y + he.he_Height / 2};
    }
    // Right click on slot 0 choosing menu item id.
    void ChooseInSlotMenu(ProjektInfo* vip, UINT id) {
        CKor4View* view = apptest::ViewOf(DocOf(vip));
        ASSERT_NE(view, nullptr);
        const POINT at = SlotPoint(vip);
        ui::test::ChooseNextPopupItem(id);
        ui::test::SendMouse(view->Handle(), ui::test::kRightDown, at.x, at.y, 0);
        ui::test::SendMouse(view->Handle(), ui::test::kRightUp, at.x, at.y, 0);
        ui::PumpPendingMessages();
    }
    // The menu id of a VST effect by name (after the DirectX slot's list, from 34602 on).
    static UINT EffectItem(const char* name) {
        const UINT first = 34602 + UINT(plat::lv2::Plugins().size());
        for (int32_t i = 0, n = GetVstEffectCount(); i < n; ++i) {
            char text[64];
            GetVstEffectInfo(i, text, int32_t(sizeof text));
            if (std::strcmp(text, name) == 0) return first + UINT(i);
        }
        return 0;
    }
    // The menu id of a plug-in of the DirectX slot by its URI.
    static UINT DirectXItem(const char* uri) {
        const auto& list = plat::lv2::Plugins();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].uri == uri) return UINT(34602 + i);
        return 0;
    }
    // The row of a plug-in of the DirectX slot by its URI in the object editor's slot boxes
    // (after "No Effect").
    static int RowOfPlugin(const char* uri) { return int(DirectXItem(uri)) - 34602; }
    // Plays `buffers` device buffers from the start and returns what the device played.
    std::vector<int16_t> PlayFromStart(ProjektInfo* vip, int32_t buffers) {
        SpaceBar(vip);
        std::vector<int16_t> out = Step(buffers);
        apptest::DrainPlayback(kFrames, true);
        return out;
    }
    // Device buffers stepped with the housekeeping tick between them; what the device played.
    std::vector<int16_t> Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kFrames);
            WaitPlaybackThreadIdle(10000);
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    void SpaceBar(ProjektInfo* vip) {
        CKor4View* view = apptest::ViewOf(DocOf(vip));
        plat::VirtualTakeOutput(0);
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
    }
};

std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Two saves of one loaded VIP: the same file but for the time of the save.
void ExpectSameBytes(const std::string& a, const std::string& b) {
    const std::string x = kortest::VipBytesButTheSaveTime(a), y = kortest::VipBytesButTheSaveTime(b);
    const auto diff = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    EXPECT_FALSE(x.empty()) << a;
    EXPECT_TRUE(x == y) << a << " and " << b << " differ from byte " << (diff.first - x.begin()) << " of " << x.size()
                        << " and " << y.size();
}

// The file's first "vstx" chunk, header and data.
std::string VstxChunk(const std::string& path) {
    const std::vector<char> bytes = ReadBytes(path);
    const std::string all(bytes.begin(), bytes.end());
    const size_t at = all.find("vstx");
    if (at == std::string::npos || at + 8 > all.size()) return {};
    uint32_t size = 0;
    std::memcpy(&size, all.data() + at + 4, 4);
    return all.substr(at, 8 + size);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ProgramPluginTest, ScanProbesInAChildAndNeverOffersWhatCrashedOrHung) {
    ini("Paths", "VSTPluginsDirectory", (FromEnv("KOR_VST_FIXTURES") + ":" + FromEnv("KOR_VST_BROKEN")).c_str());
    // The limit counts from the child's arrival at the library, so the program's sanitized
    // start-up on a loaded machine is not in it; the hanging library costs this much.
    SetVstProbeTimeout(3000);
    ASSERT_NE(StartWithVip(), nullptr);
    // Five fixture effects; the two broken libraries are listed failed (flags 4, no name).
    EXPECT_EQ(GetVstEffectCount(), 5);
    EXPECT_EQ(LiveVstPluginCount(), 0);  // probing loaded nothing into the program
    const std::string cache = ReadText(plat::ConfigFolder() + "VstPlugins.ini");
    const std::string broken = FromEnv("KOR_VST_BROKEN");
    EXPECT_NE(cache.find("\"" + broken + "/kvcrash.so\",4\n"), std::string::npos) << cache;
    EXPECT_NE(cache.find("\"" + broken + "/kvhang.so\",4\n"), std::string::npos) << cache;
    EXPECT_NE(cache.find("/Utility/kvmono.so\",0,\"kvmono\",\"Utility\"\n"), std::string::npos) << cache;
    // The next start reads the file and probes nothing again.
    FreeVstPluginCache();
    SetVstProbeTimeout(1);
    EXPECT_EQ(LoadVstPluginList(), 0);
    EXPECT_EQ(GetVstEffectCount(), 5);
}

TEST_F(ProgramPluginTest, SlotMenuEffectIsHeardFromTheNextBufferBypassedAndRemoved) {
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    const UINT gain = EffectItem("kvgain");
    ASSERT_NE(gain, 0u) << GetVstEffectCount() << " " << ReadText(plat::ConfigFolder() + "VstPlugins.ini");
    SpaceBar(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    std::vector<int16_t> out = Step(3);
    ChooseInSlotMenu(vip, gain);
    SampleInfo* track = FirstTrack(vip);
    ASSERT_NE(track->si_Rt.tr_VstTable, nullptr);
    char name[64] = "";
    uint32_t state = 0;
    ASSERT_EQ(svc::effectsui::GetTrackFxSlot(vip, track, 0, name, sizeof name, &state), 1);
    EXPECT_STREQ(name, "kvgain");
    EXPECT_EQ(state, uint32_t(kHeOn));
    const size_t inserted = out.size() / 2;  // frames played before the choice
    std::vector<int16_t> more = Step(5);
    out.insert(out.end(), more.begin(), more.end());
    // Dry up to a buffer boundary at most the device's four buffers later, halved from there.
    size_t first = out.size() / 2;
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (out[2 * i] != Left(int32_t(i)) || out[2 * i + 1] != Right(int32_t(i))) {
            first = i;
            break;
        }
    ASSERT_LT(first, out.size() / 2) << "the effect was never heard";
    EXPECT_EQ(first % kFrames, 0u);
    EXPECT_GE(first, inserted);
    EXPECT_LE(first, inserted + 4 * kFrames);
    for (size_t i = first; i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * i], int16_t(std::nearbyint(Left(int32_t(i)) * 0.5))) << i;
        ASSERT_EQ(out[2 * i + 1], int16_t(std::nearbyint(Right(int32_t(i)) * 0.5))) << i;
    }
    // A click on the slot bypasses it; "No Effect" takes it out.
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    const POINT at = SlotPoint(vip);
    ui::test::SendMouse(view->Handle(), ui::test::kLeftDown, at.x, at.y, 0);
    ui::test::SendMouse(view->Handle(), ui::test::kLeftUp, at.x, at.y, 0);
    ui::PumpPendingMessages();
    ASSERT_EQ(svc::effectsui::GetTrackFxSlot(vip, track, 0, name, sizeof name, &state), 1);
    EXPECT_EQ(state, 0u);
    ChooseInSlotMenu(vip, 34601);
    EXPECT_EQ(svc::effectsui::GetTrackFxSlot(vip, track, 0, name, sizeof name, &state), 0);
    EXPECT_EQ(track->si_Rt.tr_VstTable, nullptr);
    apptest::DrainPlayback(kFrames, true);
}

TEST_F(ProgramPluginTest, SavedVipReopensWithItsPluginStateAndKeepsAMissingOneAsRead) {
    // A copy of the gain plug-in of its own, so that it can go missing later.
    const std::string plugs = dir_ + "plugs";
    std::filesystem::create_directories(plugs);
    std::filesystem::copy_file(FromEnv("KOR_VST_FIXTURES") + "/kvgain.so", plugs + "/kvcopy.so");
    ini("Paths", "VSTPluginsDirectory", plugs.c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ChooseInSlotMenu(vip, EffectItem("kvcopy"));
    auto firstPlugin = [](ProjektInfo* pi) {
        return VstSlotTableGet(static_cast<VstPluginTable*>(FirstTrack(pi)->si_Rt.tr_VstTable), 0);
    };
    ASSERT_NE(firstPlugin(vip), nullptr);
    firstPlugin(vip)->SetParameter(0, 0.75f);
    firstPlugin(vip)->SetFlags(kVstBypassed, true);
    const std::string saved = dir_ + "withplug.VIP", again = dir_ + "again.VIP", kept = dir_ + "kept.VIP";
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, saved);
    ASSERT_NE(back, nullptr);
    VSTPlugin* p = firstPlugin(back);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "kvcopy");
    EXPECT_FLOAT_EQ(p->GetParameter(0), 0.75f);
    EXPECT_TRUE(p->LoadFlags() & kVstBypassed);
    // Saved twice after the load: the same file.
    ASSERT_EQ(SaveProjektFile(back, again.c_str(), 1, 0), 1);
    ASSERT_EQ(SaveProjektFile(back, saved.c_str(), 1, 0), 1);
    ExpectSameBytes(again, saved);
    // The library gone: the message names the plug-in, the record is written back as read.
    back->pi_EditCount = 0;
    FindProjectDocument(back)->OnCloseDocument();
    ui::PumpPendingMessages();
    std::filesystem::remove(plugs + "/kvcopy.so");
    FreeVstPluginCache();
    int32_t boxes = 0;
    ui::test::OnNextModalDialog([&](HWND box) {
        ++boxes;
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    ProjektInfo* missing = OpenFileByPath(saved.c_str(), 1, 1, nullptr, nullptr, 0);
    ui::PumpPendingMessages();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(FirstTrack(missing)->si_Rt.tr_VstTable, nullptr);
    ASSERT_EQ(SaveProjektFile(missing, kept.c_str(), 1, 0), 1);
    // (The files' save times differ; the plug-in's chunk is the same.)
    const std::string record = VstxChunk(saved);
    EXPECT_EQ(record.size(), 8u + 516u + 60u + 4u + 64u);
    EXPECT_EQ(VstxChunk(kept), record);
}

TEST_F(ProgramPluginTest, APluginThatFaultsWhilePlayingIsNamedAndNeverLoadedAgain) {
    const std::string lib = FromEnv("KOR_VST_FAULTING") + "/kvfault.so";
    // A child process runs the plug-in on a guarded playback thread, where it faults.
    const pid_t pid = fork();
    if (pid == 0) {
        svc::dialogs::Patch().OfferSaveProjects = [](const char*, int32_t) {};
        InstallCrashGuard();
        std::thread t([&] {
            EnterCrashGuard(kCrashRolePlayback);
            auto* p = new VSTFX();
            if (p->Load(lib.c_str(), nullptr) != 0) _exit(3);
            p->Start();
            VstPluginTable* table = nullptr;
            VstSlotTableAdd(&table, p, -1);
            std::vector<float> buf(512);
            ProcessVstTable(table, buf.data(), 256, 0, nullptr);
        });
        t.join();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_NE(ReadText(dir_ + "Crash.log").find("Plug-in: " + lib + "\r\n"), std::string::npos);
    // The next start: the plug-in is failed in the cache and the user is told once.
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FAULTING").c_str());
    ASSERT_NE(StartWithVip(), nullptr);
    int32_t boxes = 0;
    ui::test::OnNextModalDialog([&](HWND box) {
        ++boxes;
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(GetVstEffectCount(), 0);
    EXPECT_EQ(boxes, 1);
    EXPECT_NE(ReadText(dir_ + "VstPlugins.ini").find("\"" + lib + "\",4\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "PluginCrash.txt"));
}

TEST_F(ProgramPluginTest, DirectXSlotRunsAnLv2PluginFromTheInsertMenu) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ChooseInSlotMenu(vip, DirectXItem(amp));
    SampleInfo* track = FirstTrack(vip);
    auto* graph = static_cast<FilterGraph*>(track->si_Rt.tr_PostGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->count, 1);
    char name[64] = "";
    uint32_t state = 0;
    ASSERT_EQ(svc::effectsui::GetTrackFxSlot(vip, track, 0, name, sizeof name, &state), 1);
    EXPECT_STREQ(name, "Simple amplifier");
    // Its property window opened with the choice: one slider for the gain, its value beside it,
    // no presets, one page. The slider at its left end: the gain's minimum is heard.
    GraphNode* node = graph->nodes[0];
    HWND page = PluginPropertyWindow(node);
    ASSERT_NE(page, nullptr);
    char text[300] = "";
    ui::GetWindowText(page, text, sizeof text);
    EXPECT_STREQ(text, "Simple amplifier");
    EXPECT_EQ(ui::SendDlgItemMessage(page, 471, CB_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(page, 506)));
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(page, 114)));
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/lv2_property_page.png").c_str(), page);
    ASSERT_EQ(node->info->controls.size(), 1u);
    const float low = node->info->controls[0].minimum;
    ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(page, kPropertySliderFirst), SB_TOP));
    EXPECT_EQ(node->ports[0], low);
    ui::GetDlgItemText(page, kPropertyValueFirst, text, sizeof text);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.3f", double(low));
    EXPECT_STREQ(text, shown);
    // Near the middle, one step on: about half as loud.
    ui::SendDlgItemMessage(page, kPropertySliderFirst, TBM_SETPOS, 1, 457);
    ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(page, kPropertySliderFirst), SB_LINEDOWN));
    const float gain = node->ports[0];
    EXPECT_NEAR(gain, low + (node->info->controls[0].maximum - low) * 0.458f, 1e-4);
    const double factor = std::pow(10.0, gain / 20.0);
    const std::vector<int16_t> out = PlayFromStart(vip, 4);
    ASSERT_GE(out.size(), size_t(2 * 3 * kFrames));
    for (int32_t i = 0; i < 3 * kFrames; ++i) {
        ASSERT_NEAR(out[2 * size_t(i)], Left(i) * factor, 1.0) << i;
        ASSERT_NEAR(out[2 * size_t(i) + 1], Right(i) * factor, 1.0) << i;
    }
    // Saved and opened again: the graph with its plug-in and gain; saved twice the same file.
    const std::string saved = dir_ + "graph.VIP", again = dir_ + "graph2.VIP";
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, saved);
    ASSERT_NE(back, nullptr);
    track = FirstTrack(back);
    graph = static_cast<FilterGraph*>(track->si_Rt.tr_PostGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->count, 1);
    EXPECT_EQ(graph->nodes[0]->info->uri, amp);
    EXPECT_EQ(graph->nodes[0]->ports[0], gain);
    ASSERT_EQ(SaveProjektFile(back, again.c_str(), 1, 0), 1);
    ASSERT_EQ(SaveProjektFile(back, saved.c_str(), 1, 0), 1);
    ExpectSameBytes(again, saved);
    // "No Effect" on its slot takes the graph and the open property window away.
    ShowPluginPropertyWindow(graph->nodes[0]);
    page = PluginPropertyWindow(graph->nodes[0]);
    ASSERT_NE(page, nullptr);
    ChooseInSlotMenu(back, 34601);
    EXPECT_EQ(track->si_Rt.tr_PostGraph, nullptr);
    EXPECT_FALSE(ui::IsWindow(page));
}

// An LV2 effect with a state of its own (the fixture bundle on LV2_PATH: while "learn" is on it
// takes its gain from the first block it hears, 0.25 over its peak, and keeps it in its state;
// it needs both its event ports served): heard with the learned gain; "learn" off on its
// property page; saved, reopened and heard the same from the state the project kept; saved
// twice the same bytes.
TEST_F(ProgramPluginTest, AnLv2PluginsOwnStateIsHeardAgainAfterReopening) {
    const char* uri = "urn:koravant:fixture:kvstate";
    ASSERT_NE(plat::lv2::FindPlugin(uri), nullptr) << "LV2_PATH does not name the fixture bundle";
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ChooseInSlotMenu(vip, DirectXItem(uri));
    auto node = [](ProjektInfo* pi) {
        auto* g = static_cast<FilterGraph*>(FirstTrack(pi)->si_Rt.tr_PostGraph);
        return g && g->count == 1 ? g->nodes[0] : nullptr;
    };
    ASSERT_NE(node(vip), nullptr);
    int32_t peak = 0;
    for (int32_t i = 0; i < kFrames; ++i) peak = std::max({peak, std::abs(int32_t(Left(i))), std::abs(int32_t(Right(i)))});
    const double gain = 0.25 * 32768.0 / peak;
    auto expectLearned = [&](const std::vector<int16_t>& out) {
        ASSERT_GE(out.size(), size_t(2 * 3 * kFrames));
        for (int32_t i = 0; i < 3 * kFrames; ++i) {
            ASSERT_NEAR(out[2 * size_t(i)], Left(i) * gain, 1.0) << i;
            ASSERT_NEAR(out[2 * size_t(i) + 1], Right(i) * gain, 1.0) << i;
        }
    };
    const std::vector<int16_t> first = PlayFromStart(vip, 4);
    expectLearned(first);
    // "learn" off with its slider on the property page, so only the state holds the gain.
    HWND page = PluginPropertyWindow(node(vip));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(node(vip)->info->controls.size(), 1u);
    ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(page, kPropertySliderFirst), SB_TOP));
    EXPECT_EQ(node(vip)->ports[4], 0.0f);
    const std::string state = plat::lv2::SaveState(node(vip)->instances[0]);
    EXPECT_NE(state.find("kvstate#gain"), std::string::npos);
    const std::string saved = dir_ + "state.VIP", again = dir_ + "state2.VIP";
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, saved);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(node(back), nullptr);
    EXPECT_EQ(node(back)->ports[4], 0.0f);
    EXPECT_EQ(plat::lv2::SaveState(node(back)->instances[0]), state);
    const std::vector<int16_t> heard = PlayFromStart(back, 4);
    expectLearned(heard);
    ASSERT_GE(heard.size(), size_t(2 * 3 * kFrames));
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 2 * 3 * kFrames, first.begin()));
    ASSERT_EQ(SaveProjektFile(back, again.c_str(), 1, 0), 1);
    ASSERT_EQ(SaveProjektFile(back, saved.c_str(), 1, 0), 1);
    ExpectSameBytes(again, saved);
    const std::vector<char> bytes = ReadBytes(saved);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), state.begin(), state.end()), bytes.end());
}

// The fixture delay (1000 frames, its line empty when activated) of the bundle on LV2_PATH.
constexpr const char* kDelayFixture = "urn:koravant:fixture:kvdelay";

// Frames [0, to) of what the device played are the song 1000 frames late after silence.
void ExpectDelayedBy1000(const std::vector<int16_t>& out, int32_t to) {
    ASSERT_GE(out.size(), size_t(2 * to));
    for (int32_t i = 0; i < to; ++i) {
        ASSERT_NEAR(out[2 * size_t(i)], i < 1000 ? 0 : Left(i - 1000), 1.0) << i;
        ASSERT_NEAR(out[2 * size_t(i) + 1], i < 1000 ? 0 : Right(i - 1000), 1.0) << i;
    }
}

// A track's LV2 delay (1000 frames) starts fresh at every play: the stop halts the project's
// graphs, so the second play from the start sounds as the first (its line empty again), not
// with what the first play left in the line.
TEST_F(ProgramPluginTest, ATracksGraphStartsFreshAtEveryPlay) {
    ASSERT_NE(plat::lv2::FindPlugin(kDelayFixture), nullptr) << "LV2_PATH does not name the fixture bundle";
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ChooseInSlotMenu(vip, DirectXItem(kDelayFixture));
    auto* graph = static_cast<FilterGraph*>(FirstTrack(vip)->si_Rt.tr_PostGraph);
    ASSERT_TRUE(graph && graph->count == 1);
    const std::vector<int16_t> first = PlayFromStart(vip, 4);
    ExpectDelayedBy1000(first, 3 * kFrames);
    const std::vector<int16_t> second = PlayFromStart(vip, 4);
    ASSERT_GE(second.size(), size_t(2 * 3 * kFrames));
    for (size_t i = 0; i < size_t(2 * 3 * kFrames); ++i) ASSERT_EQ(second[i], first[i]) << i / 2;
}

// The editor window of an effect chosen in the slot menu, on a display without native windows:
// the generic strips only, its fader heard, its parameter choice kept in the cache, one window
// per plug-in, gone with the plug-in.
TEST_F(ProgramPluginTest, EditorWindowShowsGenericStripsWhoseFaderIsHeard) {
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ChooseInSlotMenu(vip, EffectItem("kvgain"));
    VSTPlugin* p = VstSlotTableGet(static_cast<VstPluginTable*>(FirstTrack(vip)->si_Rt.tr_VstTable), 0);
    ASSERT_NE(p, nullptr);
    HWND win = VstEditorWindow(p);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(VstEditorPluginView(p), nullptr);  // no native windows here
    HWND view = VstEditorGenericView(p);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(ui::IsWindowVisible(view));
    RECT client{};
    ui::GetClientRect(view, &client);
    EXPECT_EQ(client.right, 590);
    char text[80] = "";
    ui::GetWindowText(win, text, sizeof text);
    EXPECT_STREQ(text, "kvgain");
    ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/vst_generic_view.png").c_str(), win);
    // Strip 0 holds the one parameter, strip 1 a number beyond the plug-in's: "None", empty, 0.
    struct Strip {
        int32_t strip;
        int selected;
        const char* value;
        int fader;
    } const strips[] = {{0, 1, "0.5 x (A)", 50}, {1, 0, "", 0}, {7, 0, "", 0}};
    for (const Strip& s : strips) {
        EXPECT_EQ(ui::SendDlgItemMessage(view, 484 + s.strip, CB_GETCURSEL, 0, 0), s.selected) << s.strip;
        ui::GetDlgItemText(view, 34500 + s.strip, text, sizeof text);
        EXPECT_STREQ(text, s.value) << s.strip;
        EXPECT_EQ(ui::SendDlgItemMessage(view, 34460 + s.strip, TBM_GETPOS, 0, 0), s.fader) << s.strip;
        // Only a strip with a parameter can be automated.
        EXPECT_EQ(ui::IsWindowEnabled(ui::GetDlgItem(view, 34440 + s.strip)), s.selected != 0) << s.strip;
    }
    bool enabled = false, checked = false;
    std::string item;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(win, 33959, &enabled, &checked, &item));
    EXPECT_FALSE(enabled);
    ASSERT_TRUE(ui::test::GetMenuBarItemState(win, 33960, &enabled, &checked, &item));
    EXPECT_TRUE(enabled && checked);
    ASSERT_TRUE(ui::test::GetMenuBarItemState(win, 34600, &enabled, &checked, &item));
    EXPECT_EQ(item, " 1: Init");
    EXPECT_TRUE(checked);
    // The fader at its top end: the gain parameter 0, silence on the device.
    ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(view, 34460), SB_TOP));
    EXPECT_EQ(p->GetParameter(0), 0.f);
    ui::GetDlgItemText(view, 34500, text, sizeof text);
    EXPECT_STREQ(text, "0 x (A)");
    const std::vector<int16_t> out = PlayFromStart(vip, 3);
    ASSERT_GE(out.size(), size_t(2 * 2 * kFrames));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    // "Bypass" in the menu: the dry signal.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, 33976));
    EXPECT_TRUE(p->LoadFlags() & kVstBypassed);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, 33976));
    // Strip 0 set to "None": kept in the cache file, the strip empty.
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(view, 484), 0));
    ui::GetDlgItemText(view, 34500, text, sizeof text);
    EXPECT_STREQ(text, "");
    ASSERT_NE(FindVstPluginEntry(p), nullptr);
    EXPECT_EQ(FindVstPluginEntry(p)->strip[0], -1);
    EXPECT_NE(ReadText(plat::ConfigFolder() + "VstPlugins.ini").find("kvgain\"\n:Parameter 0 0 2 3 4 5 6 7 8\n"),
              std::string::npos)
        << ReadText(plat::ConfigFolder() + "VstPlugins.ini");
    // Opening again brings the same window; the user's close ends it, the slot's editor command
    // opens a new one; "No Effect" takes the window with the plug-in.
    OpenVstEditor(p, true);
    EXPECT_EQ(VstEditorWindow(p), win);
    ui::SendMessage(win, WM_CLOSE, 0, 0);
    ui::PumpPendingMessages();
    EXPECT_FALSE(ui::IsWindow(win));
    EXPECT_EQ(VstEditorWindow(p), nullptr);
    EXPECT_EQ(FindVstPluginEntry(p)->genericView, 1);
    EXPECT_EQ(TrackFxSlotCommand(vip, 0, 0, kSlotOpenEditor), 0);
    win = VstEditorWindow(p);
    ASSERT_NE(win, nullptr);
    ChooseInSlotMenu(vip, 34601);
    EXPECT_FALSE(ui::IsWindow(win));
}

// The plug-in's own editor in its window on an X display (the test command runs this case under
// a virtual X server): its colour is seen inside our window, an 80 x 10 rectangle gets a view of
// 100 x 20, the generic view takes over from the menu and is the first shown after a close.
TEST_F(ProgramPluginTest, PluginsOwnEditorIsEmbeddedOnTheXDisplay) {
    if (!std::getenv("KOR_X11_EDITOR")) GTEST_SKIP() << "runs under the virtual X server only";
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ChooseInSlotMenu(vip, EffectItem("kvgain"));
    VSTPlugin* p = VstSlotTableGet(static_cast<VstPluginTable*>(FirstTrack(vip)->si_Rt.tr_VstTable), 0);
    ASSERT_NE(p, nullptr);
    HWND win = VstEditorWindow(p), gui = VstEditorPluginView(p);
    ASSERT_NE(gui, nullptr);
    const auto* opens = static_cast<const int*>(dlsym(p->library, "fixture_editor_opens"));
    const auto* closes = static_cast<const int*>(dlsym(p->library, "fixture_editor_closes"));
    ASSERT_TRUE(opens && closes);
    EXPECT_EQ(*opens, 1);
    EXPECT_TRUE(ui::IsWindowVisible(gui));
    EXPECT_FALSE(ui::IsWindowVisible(VstEditorGenericView(p)));
    RECT r{}, frame{};
    ui::GetClientRect(gui, &r);
    ui::GetClientRect(win, &frame);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 20);
    EXPECT_EQ(frame.right - frame.left, 100);
    EXPECT_EQ(frame.bottom - frame.top, 20);
    // The plug-in's window is a child of ours on the display, drawn in its colour.
    const uint32_t pixel = ReadXPixel(ui::NativeWindowId(gui), 5, 5);
    EXPECT_EQ(pixel & 0xFFFFFF, 0x3080C0u) << std::hex << pixel;
    WriteXWindowPng(ui::NativeWindowId(win), std::string(kortest::ArtifactsDir()) + "/vst_own_editor.png");
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(win, 33960));
    EXPECT_TRUE(ui::IsWindowVisible(VstEditorGenericView(p)));
    EXPECT_FALSE(ui::IsWindowVisible(gui));
    ui::SendMessage(win, WM_CLOSE, 0, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(*closes, 1);
    OpenVstEditor(p, true);
    EXPECT_TRUE(ui::IsWindowVisible(VstEditorGenericView(p)));
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(VstEditorWindow(p), 33959));
    EXPECT_TRUE(ui::IsWindowVisible(VstEditorPluginView(p)));
    EXPECT_EQ(*opens, 2);
    ChooseInSlotMenu(vip, 34601);
    EXPECT_EQ(*closes, 2);
}

// The rows of a list box.
std::vector<std::string> ListRows(HWND dlg, int32_t id) {
    std::vector<std::string> rows;
    const int n = int(ui::SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[400] = "";
        ui::SendDlgItemMessage(dlg, id, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        rows.push_back(text);
    }
    return rows;
}
int RowIndex(const std::vector<std::string>& rows, const std::string& text) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == text) return int(i);
    return -1;
}

// The track's plug-in button opens the chain editor: VST effects and DirectX plug-ins inserted
// from the installed list, moved within and across the pre and post groups, muted and removed,
// the groups' latencies in their header rows, and what remains heard.
TEST_F(ProgramPluginTest, ChainEditorInsertsMovesMutesAndRemoves) {
    kortest::UseInstalledLv2Plugins();
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = FirstTrack(vip);
    const HeaderElement& button = TrackControlsOf(track)->tc_Controls[kTcPlugins];
    ASSERT_GT(button.he_Height, 0);
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ui::test::SendMouse(view->Handle(), ui::test::kLeftDown, button.he_X + 2, button.he_Y + 2, 0);
    ui::test::SendMouse(view->Handle(), ui::test::kLeftUp, button.he_X + 2, button.he_Y + 2, 0);
    ui::PumpPendingMessages();
    HWND dlg = TrackChainEditorWindow(vip, 0);
    ASSERT_NE(dlg, nullptr);
    const std::string pre = "-------------Pre--------------------------------";
    const std::string post = "-------------Post-----------------------------";
    const std::string vstHeader = "                                        --------- VST ---------";
    EXPECT_EQ(ListRows(dlg, kChainActiveList), (std::vector<std::string>{pre, vstHeader, post, vstHeader}));
    auto click = [&](int32_t id) { ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))); };
    auto selectActive = [&](const std::string& text) {
        const int i = RowIndex(ListRows(dlg, kChainActiveList), text);
        ASSERT_GE(i, 0) << text;
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainActiveList), i));
    };
    auto insertInstalled = [&](const std::string& text) {
        const int i = RowIndex(ListRows(dlg, kChainInstalledList), text);
        ASSERT_GE(i, 0) << text << " in " << testing::PrintToString(ListRows(dlg, kChainInstalledList));
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainInstalledList), i));
        click(kChainInsert);
    };
    // Two VST effects into the post group; the latency fixture's 1000 samples in its header.
    click(kChainShowVst);
    insertInstalled("Utility / kvlatency");
    insertInstalled("kvgain");
    auto* table = static_cast<VstPluginTable*>(track->si_Rt.tr_VstTable);
    ASSERT_NE(table, nullptr);
    VSTPlugin* gain = VstSlotTableGet(table, 1);
    ASSERT_NE(gain, nullptr);
    EXPECT_STREQ(gain->GetName(), "kvgain");
    EXPECT_NE(VstEditorWindow(gain), nullptr);  // the new effect's editor opened
    const std::string postLatency = "-------------Post---(Latency: 1000 smpl/  22 ms)";
    EXPECT_EQ(ListRows(dlg, kChainActiveList),
              (std::vector<std::string>{pre, vstHeader, postLatency, vstHeader, "kvlatency", "kvgain"}));
    // Up: changes places with the one before; up again from the post group's front: pre pass.
    selectActive("kvgain");
    click(kChainMoveUp);
    EXPECT_EQ(ListRows(dlg, kChainActiveList),
              (std::vector<std::string>{pre, vstHeader, postLatency, vstHeader, "kvgain", "kvlatency"}));
    table = static_cast<VstPluginTable*>(track->si_Rt.tr_VstTable);
    EXPECT_EQ(VstSlotTableGet(table, 0), gain);
    click(kChainMoveUp);
    EXPECT_TRUE(gain->LoadFlags() & kVstPre);
    EXPECT_EQ(ListRows(dlg, kChainActiveList),
              (std::vector<std::string>{pre, vstHeader, "kvgain", postLatency, vstHeader, "kvlatency"}));
    // Mute, shown in its row; the latency plug-in removed.
    click(kChainMute);
    EXPECT_TRUE(gain->LoadFlags() & kVstBypassed);
    EXPECT_EQ(ListRows(dlg, kChainActiveList)[2], "kvgain  (muted)");
    click(kChainMute);
    selectActive("kvlatency");
    click(kChainRemove);
    EXPECT_EQ(ListRows(dlg, kChainActiveList), (std::vector<std::string>{pre, vstHeader, "kvgain", post, vstHeader}));
    // A DirectX plug-in inserted with the post header selected goes to the post chain's front;
    // up from there it becomes the last of the pre chain.
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (plat::lv2::FindPlugin(amp)) {
        click(kChainShowDirectX);
        selectActive(post);
        insertInstalled("Simple amplifier");
        ASSERT_NE(track->si_Rt.tr_PostGraph, nullptr);
        EXPECT_EQ(ListRows(dlg, kChainActiveList),
                  (std::vector<std::string>{pre, vstHeader, "kvgain", post, "Simple amplifier", vstHeader}));
        auto* node = static_cast<FilterGraph*>(track->si_Rt.tr_PostGraph)->nodes[0];
        EXPECT_NE(PluginPropertyWindow(node), nullptr);
        click(kChainMoveUp);
        EXPECT_EQ(track->si_Rt.tr_PostGraph, nullptr);
        ASSERT_NE(track->si_Rt.tr_PreGraph, nullptr);
        EXPECT_EQ(static_cast<FilterGraph*>(track->si_Rt.tr_PreGraph)->nodes[0], node);
        EXPECT_EQ(ListRows(dlg, kChainActiveList),
                  (std::vector<std::string>{pre, "Simple amplifier", vstHeader, "kvgain", post, vstHeader}));
        click(kChainRemove);
        EXPECT_EQ(track->si_Rt.tr_PreGraph, nullptr);
    }
    // What is left is heard: the gain effect halves the track.
    const std::vector<int16_t> out = PlayFromStart(vip, 3);
    ASSERT_GE(out.size(), size_t(2 * 2 * kFrames));
    for (int32_t i = 0; i < 2 * kFrames; ++i) {
        ASSERT_EQ(out[2 * size_t(i)], int16_t(std::nearbyint(Left(i) * 0.5))) << i;
        ASSERT_EQ(out[2 * size_t(i) + 1], int16_t(std::nearbyint(Right(i) * 0.5))) << i;
    }
    click(IDOK);
    ui::PumpPendingMessages();
    EXPECT_EQ(TrackChainEditorWindow(vip, 0), nullptr);
}

}  // namespace

namespace {

std::vector<int16_t> TrackSamples(SampleInfo* si) {
    const std::vector<float> v = wavtest::TrackValues(si);
    return std::vector<int16_t>(v.begin(), v.end());
}

// Effects > "DirectX / VST Plugins...": the offline chain built in its editor over the marked
// range of a wave project, heard looping through the chain with "Play / Stop", written with OK
// in one undo step as the plug-ins give it and the rest untouched; opened again the chain is
// still there and Cancel changes nothing; Ctrl+Z brings every sample back.
TEST_F(ProgramPluginTest, OfflineChainIsPreviewedAndAppliedToTheRangeInOneUndoStep) {
    kortest::UseInstalledLv2Plugins();
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    SampleInfo* si = FirstTrack(pi);
    // Not a whole number of processing blocks.
    constexpr int32_t kStart = 3000, kEnd = 3000 + 5 * 4096 + 123;
    pi->pi_RangeInfo.ri_Left = kEnd, pi->pi_RangeInfo.ri_Right = kStart;
    const std::vector<int16_t> original = TrackSamples(si);
    ASSERT_GT(original.size(), size_t(2 * kEnd));
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    const bool withAmp = plat::lv2::FindPlugin(amp) != nullptr;
    double factor = 0.5;  // the gain fixture; the amplifier's gain on top when installed
    std::vector<int16_t> heard;
    std::vector<std::string> rows, again;
    auto run = [&](HWND dlg, bool build) {
        auto click = [&](int32_t id) { ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))); };
        auto insertInstalled = [&](const std::string& text) {
            const int i = RowIndex(ListRows(dlg, kChainInstalledList), text);
            ASSERT_GE(i, 0) << text;
            ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainInstalledList), i));
            click(kChainInsert);
        };
        char title[100] = "";
        ui::GetWindowText(dlg, title, sizeof title);
        EXPECT_STREQ(title, "DirectX / VST Plugins (destructive) ");
        EXPECT_TRUE(ui::IsWindowVisible(ui::GetDlgItem(dlg, kChainPlayStop)));
        if (!build) {
            again = ListRows(dlg, kChainActiveList);
            return;
        }
        if (withAmp) {
            click(kChainShowDirectX);
            insertInstalled("Simple amplifier");
            auto* graph = static_cast<FilterGraph*>(*OfflinePluginChain().graphs[0]);
            ASSERT_NE(graph, nullptr);
            GraphNode* node = graph->nodes[0];
            ASSERT_TRUE(SetGraphNodeControl(node, node->info->controls[0].symbol.c_str(), -6.0f));
            factor *= std::pow(10.0, -6.0 / 20.0);
        }
        click(kChainShowVst);
        insertInstalled("kvgain");
        rows = ListRows(dlg, kChainActiveList);
        // Play / Stop: the range in a loop through the chain, from its start. The windows the
        // insertions opened have taken their focus first: a track view getting it would stop
        // the playback.
        ui::PumpPendingMessages();
        plat::VirtualTakeOutput(0);
        click(kChainPlayStop);
        EXPECT_EQ(PlaybackRunning, 1);
        // The preview unit's buffers are of its own size.
        const int32_t unitFrames = PlayUnits[0].pu_Frames;
        ASSERT_GT(unitFrames, 0);
        for (int32_t played = 0; played < kEnd - kStart + 2 * kFrames && PlaybackRunning; played += unitFrames) {
            plat::VirtualStep(unitFrames);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        heard.resize(bytes.size() / 2);
        std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
        click(kChainPlayStop);
        apptest::DrainPlayback(kFrames, true);
    };
    ui::test::OnNextModalDialog([&](HWND dlg) {
        run(dlg, true);
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33368, 0), 0);
    ui::PumpPendingMessages();
    const std::string vstHeader = "                                        --------- VST ---------";
    std::vector<std::string> expectedRows;
    if (withAmp) expectedRows.push_back("Simple amplifier");
    expectedRows.push_back(vstHeader);
    expectedRows.push_back("kvgain");
    EXPECT_EQ(rows, expectedRows);

    const int32_t length = kEnd - kStart;
    ASSERT_GE(heard.size(), size_t(2 * (length + 2 * kFrames)));
    for (size_t i = 0; i < heard.size() / 2; ++i) {
        const size_t at = size_t(kStart) + i % size_t(length);
        ASSERT_NEAR(heard[2 * i], original[2 * at] * factor, 1.0) << i;
        ASSERT_NEAR(heard[2 * i + 1], original[2 * at + 1] * factor, 1.0) << i;
    }
    // OK: the range as the plug-ins give it, nothing else changed, one undo step.
    EXPECT_EQ(pi->pi_WaveUndoCount, 1);
    const std::vector<int16_t> processed = TrackSamples(si);
    ASSERT_EQ(processed.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        const bool inside = i >= size_t(2 * kStart) && i < size_t(2 * kEnd);
        if (inside) ASSERT_NEAR(processed[i], original[i] * factor, 1.0) << i;
        else ASSERT_EQ(processed[i], original[i]) << i;
    }
    // Opened again: the same chain; Cancel leaves the project as it is.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        run(dlg, false);
        ui::PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33368, 0), 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(again, expectedRows);
    EXPECT_EQ(pi->pi_WaveUndoCount, 1);
    EXPECT_TRUE(TrackSamples(si) == processed);
    // Ctrl+Z: every sample back.
    CKor4View* view = apptest::ViewOf(doc);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), 'Z', true, MK_CONTROL);
    ui::test::SendKey(view->Handle(), 'Z', false, MK_CONTROL);
    ui::PumpPendingMessages();
    EXPECT_TRUE(TrackSamples(si) == original);
    // A chain that reports latency (the fixture's 1000 samples, which it fills with silence
    // but passes the input undelayed): exactly that much is taken off the front of the result
    // and made up with what follows, so the range keeps its length.
    pi->pi_RangeInfo.ri_Left = kStart, pi->pi_RangeInfo.ri_Right = kEnd;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        auto click = [&](int32_t id) { ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))); };
        for (const std::string& row : std::vector<std::string>{"kvgain", "Simple amplifier"}) {
            const int i = RowIndex(ListRows(dlg, kChainActiveList), row);
            if (i < 0) continue;
            ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainActiveList), i));
            click(kChainRemove);
        }
        click(kChainShowVst);
        const int i = RowIndex(ListRows(dlg, kChainInstalledList), "Utility / kvlatency");
        ASSERT_GE(i, 0);
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainInstalledList), i));
        click(kChainInsert);
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33368, 0), 0);
    ui::PumpPendingMessages();
    const std::vector<int16_t> shifted = TrackSamples(si);
    ASSERT_EQ(shifted.size(), original.size());
    constexpr size_t kLatency = 1000;
    for (size_t i = 0; i < original.size(); ++i) {
        const size_t frame = i / 2;
        if (frame < size_t(kStart) || frame >= size_t(kEnd)) ASSERT_EQ(shifted[i], original[i]) << i;
        else if (frame + kLatency < size_t(kEnd)) ASSERT_EQ(shifted[i], original[i + 2 * kLatency]) << i;
        else ASSERT_EQ(shifted[i], 0) << i;
    }
}

// The master strip's plug-in button opens the chain editor of the master section: a DirectX
// plug-in and a VST effect put in there are heard over the whole mix, and the VIP saved and
// opened again has them back in their state (the same file when saved twice).
TEST_F(ProgramPluginTest, MasterChainIsHeardAndComesBackWithTheVip) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    HWND window = mixer::GetMixerWindow(nullptr);
    ASSERT_TRUE(root && window);
    mixer::SctrlControl* dirx = mixer::SctrlFind(root, mixer::kElMasterDirx, -1, 0);
    ASSERT_NE(dirx, nullptr);
    const int32_t x = int32_t((dirx->right - 2) * root->zoomY), y = int32_t((dirx->bottom - 2) * root->zoomY);
    ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
    ui::test::SendMouse(window, ui::test::kLeftUp, x, y, 0);
    ui::PumpPendingMessages();
    HWND dlg = MasterChainEditorWindow(vip);
    ASSERT_NE(dlg, nullptr);
    char title[100] = "";
    ui::GetWindowText(dlg, title, sizeof title);
    EXPECT_STREQ(title, "DirectX / VST Plugins - Master");
    auto click = [&](int32_t id) { ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))); };
    auto insertInstalled = [&](const std::string& text) {
        const int i = RowIndex(ListRows(dlg, kChainInstalledList), text);
        ASSERT_GE(i, 0) << text;
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainInstalledList), i));
        click(kChainInsert);
    };
    MasterSection& ms = vip->pi_Master;
    double factor = 0.5;
    float gain = 0;
    if (plat::lv2::FindPlugin(amp)) {
        click(kChainShowDirectX);
        insertInstalled("Simple amplifier");
        ASSERT_NE(ms.ms_PreGraph, nullptr);
        GraphNode* node = static_cast<FilterGraph*>(ms.ms_PreGraph)->nodes[0];
        gain = -3.0f;
        ASSERT_TRUE(SetGraphNodeControl(node, node->info->controls[0].symbol.c_str(), gain));
        factor *= std::pow(10.0, gain / 20.0);
    }
    click(kChainShowVst);
    insertInstalled("kvgain");
    EXPECT_TRUE(ms.ms_Flags & kMsPlugins);
    const std::vector<int16_t> out = PlayFromStart(vip, 3);
    ASSERT_GE(out.size(), size_t(2 * 2 * kFrames));
    for (int32_t i = 0; i < 2 * kFrames; ++i) {
        ASSERT_NEAR(out[2 * size_t(i)], Left(i) * factor, 1.0) << i;
        ASSERT_NEAR(out[2 * size_t(i) + 1], Right(i) * factor, 1.0) << i;
    }
    VSTPlugin* plugin = VstSlotTableGet(static_cast<VstPluginTable*>(ms.ms_VstTable), 0);
    ASSERT_NE(plugin, nullptr);
    plugin->SetParameter(0, 0.75f);
    click(IDOK);
    ui::PumpPendingMessages();
    const std::string saved = dir_ + "master.VIP", again = dir_ + "master2.VIP";
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, saved);
    ASSERT_NE(back, nullptr);
    MasterSection& loaded = back->pi_Master;
    VSTPlugin* p = VstSlotTableGet(static_cast<VstPluginTable*>(loaded.ms_VstTable), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "kvgain");
    EXPECT_FLOAT_EQ(p->GetParameter(0), 0.75f);
    EXPECT_TRUE(loaded.ms_Flags & kMsPlugins);
    if (gain != 0) {
        ASSERT_NE(loaded.ms_PreGraph, nullptr);
        const GraphNode* node = static_cast<FilterGraph*>(loaded.ms_PreGraph)->nodes[0];
        EXPECT_EQ(node->info->uri, amp);
        EXPECT_EQ(node->ports[size_t(node->info->controls[0].index)], gain);
    }
    EXPECT_EQ(loaded.ms_PostGraph, nullptr);
    ASSERT_EQ(SaveProjektFile(back, again.c_str(), 1, 0), 1);
    ASSERT_EQ(SaveProjektFile(back, saved.c_str(), 1, 0), 1);
    ExpectSameBytes(again, saved);
}

// A track's chain copied to the clipboard and pasted over its other chain (plug-ins of their own
// with the same values), stored as a ".plg" preset, chosen again from the list after the chain
// changed, and "Unsaved Plug-In Configuration" brings back what the chain held before; a file
// that holds no chain changes nothing.
TEST_F(ProgramPluginTest, ChainsAreCopiedPastedAndKeptAsPresets) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = FirstTrack(vip);
    OpenTrackChainEditor(vip, 0);
    HWND dlg = TrackChainEditorWindow(vip, 0);
    ASSERT_NE(dlg, nullptr);
    auto click = [&](int32_t id) { ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))); };
    auto select = [&](int32_t list, const std::string& text) {
        const int i = RowIndex(ListRows(dlg, list), text);
        ASSERT_GE(i, 0) << text;
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, list), i));
    };
    auto graph = [&](bool pre) { return static_cast<FilterGraph*>(pre ? track->si_Rt.tr_PreGraph : track->si_Rt.tr_PostGraph); };
    auto answerFile = [&](const char* name) {
        ui::test::OnNextModalDialog([name](HWND f) {
            ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileNameId), name));
            ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(f, IDOK)));
        });
    };
    auto presetShown = [&] {
        char text[260] = "";
        HWND combo = ui::GetDlgItem(dlg, kChainPresetList);
        ui::SendMessage(combo, CB_GETLBTEXT, ui::SendMessage(combo, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(text));
        return std::string(text);
    };
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kChainPaste)));
    EXPECT_EQ(presetShown(), "Unsaved Plug-In Configuration");
    click(kChainShowDirectX);
    select(kChainInstalledList, "Simple amplifier");
    click(kChainInsert);
    ASSERT_NE(graph(true), nullptr);
    GraphNode* node = graph(true)->nodes[0];
    const std::string symbol = node->info->controls[0].symbol;
    const size_t port = size_t(node->info->controls[0].index);
    ASSERT_TRUE(SetGraphNodeControl(node, symbol.c_str(), -9.0f));
    // Copy the pre chain, paste it over the post chain.
    select(kChainActiveList, "Simple amplifier");
    click(kChainCopy);
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kChainPaste)));
    select(kChainActiveList, "-------------Post-----------------------------");
    click(kChainPaste);
    ASSERT_NE(graph(false), nullptr);
    ASSERT_EQ(graph(false)->count, 1);
    EXPECT_NE(graph(false)->nodes[0], node);
    EXPECT_EQ(graph(false)->nodes[0]->ports[port], -9.0f);
    // Saved as a preset of the folder: listed and chosen.
    select(kChainActiveList, "Simple amplifier");
    answerFile("Quieter");
    click(kChainPresetSave);
    const std::string file = controls::PresetFilePath("Quieter", 3, "plg");
    EXPECT_TRUE(plat::FileExists(file.c_str())) << file;
    EXPECT_EQ(presetShown(), "Quieter");
    // The pre chain changed, then the preset chosen from the list: the stored chain again; the
    // first entry puts back the chain the list found.
    ASSERT_TRUE(SetGraphNodeControl(node, symbol.c_str(), 0.0f));
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainPresetList), 0));
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainPresetList), 1));
    ASSERT_NE(graph(true), nullptr);
    EXPECT_NE(graph(true)->nodes[0], node);
    EXPECT_EQ(graph(true)->nodes[0]->ports[port], -9.0f);
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kChainPresetList), 0));
    ASSERT_NE(graph(true), nullptr);
    EXPECT_EQ(graph(true)->nodes[0]->ports[port], 0.0f);
    // "Load" of a file without a chain: the message, the chain as it was.
    const std::string broken = dir_ + "broken.plg";
    apptest::WriteAll(broken, "not a chain");
    const FilterGraph* before = graph(true);
    int32_t boxes = 0;
    ui::test::OnNextModalDialog([&](HWND f) {
        ui::test::OnNextModalDialog([&](HWND box) {
            ++boxes;
            ui::PostMessage(box, WM_COMMAND, IDOK, 0);
        });
        ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(f, controls::kFileNameId), broken.c_str()));
        ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(f, IDOK)));
    });
    click(kChainPresetLoad);
    ui::PumpPendingMessages();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(graph(true), before);
    click(IDOK);
}

// The presets of an LV2 plug-in (here one of the user's bundle) in its property page: chosen from
// the list or stepped with Next, their values are the plug-in's and heard.
TEST_F(ProgramPluginTest, Lv2PresetsOfThePropertyPageAreHeard) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    // The bundle is found when the plug-ins are first listed, after this.
    const std::string bundle = dir_ + "lv2/kortest-presets.lv2";
    std::filesystem::create_directories(bundle);
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    std::string manifest = prefixes, presets = prefixes;
    for (const auto& [name, gain] : {std::pair<const char*, const char*>{"Quiet", "-12.0"}, {"Softer", "-6.0"}}) {
        manifest += std::string("<urn:kortest:") + name + "> a pset:Preset ; lv2:appliesTo <" + amp +
                    "> ; rdfs:seeAlso <presets.ttl> .\n";
        presets += std::string("<urn:kortest:") + name + "> a pset:Preset ; lv2:appliesTo <" + amp + "> ; rdfs:label \"" +
                   name + "\" ; lv2:port [ lv2:symbol \"gain\" ; pset:value " + gain + " ] .\n";
    }
    apptest::WriteAll(bundle + "/manifest.ttl", manifest);
    apptest::WriteAll(bundle + "/presets.ttl", presets);
    const char* path = std::getenv("LV2_PATH");
    setenv("LV2_PATH", (dir_ + "lv2:" + (path && *path ? path : "/usr/local/lib/lv2:/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2")).c_str(), 1);
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ChooseInSlotMenu(vip, DirectXItem(amp));
    auto* graph = static_cast<FilterGraph*>(FirstTrack(vip)->si_Rt.tr_PostGraph);
    ASSERT_NE(graph, nullptr);
    GraphNode* node = graph->nodes[0];
    HWND page = PluginPropertyWindow(node);
    ASSERT_NE(page, nullptr);
    HWND list = ui::GetDlgItem(page, 471);
    ASSERT_EQ(ui::SendMessage(list, CB_GETCOUNT, 0, 0), 2);
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(page, 114)));
    ASSERT_TRUE(ui::test::SelectItem(list, 0));
    EXPECT_EQ(node->ports[0], -12.0f);
    char text[32] = "";
    ui::GetDlgItemText(page, kPropertyValueFirst, text, sizeof text);
    EXPECT_STREQ(text, "-12.000");
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(page, 114)));
    EXPECT_EQ(ui::SendMessage(list, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(node->ports[0], -6.0f);
    const double factor = std::pow(10.0, -6.0 / 20.0);
    const std::vector<int16_t> out = PlayFromStart(vip, 3);
    ASSERT_GE(out.size(), size_t(2 * 2 * kFrames));
    for (int32_t i = 0; i < 2 * kFrames; ++i) {
        ASSERT_NEAR(out[2 * size_t(i)], Left(i) * factor, 1.0) << i;
        ASSERT_NEAR(out[2 * size_t(i) + 1], Right(i) * factor, 1.0) << i;
    }
}

// An object's plug-ins: chosen in the object editor's first plug-in slot and heard over the
// object, switched off and on by its "ON", added to in the graph's chain editor (a single chain
// titled by the object editor), kept in the VIP, and back with the object after its deletion is
// undone.
TEST_F(ProgramPluginTest, ObjectPluginsAreHeardKeptInTheVipAndComeBackWithUndo) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    auto object = [](ProjektInfo* pi) {
        ListNode* n = ListFirst(&FirstTrack(pi)->si_PlayList);
        return n ? FromNode<PlayListEntry>(n) : nullptr;
    };
    PlayListEntry* o = object(vip);
    ASSERT_NE(o, nullptr);
    o->ple_Flags |= kPleSelected;
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(32973, 0), 0);
    ui::PumpPendingMessages();
    HWND dlg = ObjectEditorWindow();
    ASSERT_NE(dlg, nullptr);
    HWND combo = ui::GetDlgItem(dlg, 1012);
    const auto& list = plat::lv2::Plugins();
    ASSERT_EQ(ui::SendMessage(combo, CB_GETCOUNT, 0, 0), LRESULT(1 + list.size()));
    int at = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].uri == amp) at = int(i);
    ASSERT_TRUE(ui::test::SelectItem(combo, at + 1));
    ui::PumpPendingMessages();
    auto* graph = static_cast<FilterGraph*>(o->ple_FilterGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->count, 1);
    GraphNode* node = graph->nodes[0];
    EXPECT_NE(PluginPropertyWindow(node), nullptr) << "its window opens with the choice";
    EXPECT_EQ(ui::IsDlgButtonChecked(dlg, 1828), BST_CHECKED);
    const float gain = -6.0f;
    ASSERT_TRUE(SetGraphNodeControl(node, "gain", gain));
    const double factor = std::pow(10.0, gain / 20.0);
    auto expectHeard = [&](ProjektInfo* pi, double f) {
        const std::vector<int16_t> out = PlayFromStart(pi, 3);
        ASSERT_GE(out.size(), size_t(2 * 2 * kFrames));
        for (int32_t i = 0; i < 2 * kFrames; ++i) {
            ASSERT_NEAR(out[2 * size_t(i)], Left(i) * f, 1.0) << i << " at " << f;
            ASSERT_NEAR(out[2 * size_t(i) + 1], Right(i) * f, 1.0) << i << " at " << f;
        }
    };
    expectHeard(vip, factor);
    // The slot's "ON" off: the object is heard dry; on again.
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, 1828)));
    EXPECT_EQ(node->state, kGraphNodeBypassed);
    expectHeard(vip, 1.0);
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, 1828)));
    EXPECT_EQ(node->state, kGraphNodeActive);
    // "DirX" opens the graph's chain editor: a single chain, no VST effects; a second amplifier
    // put in there is heard behind the first.
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, 208)));
    HWND chain = ObjectChainEditorWindow(o);
    ASSERT_NE(chain, nullptr);
    char title[100] = "";
    ui::GetWindowText(chain, title, sizeof title);
    EXPECT_STREQ(title, "DirectX / VST Plugins - Object Editor");
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(chain, kChainShowVst)));
    EXPECT_EQ(ListRows(chain, kChainActiveList), (std::vector<std::string>{"Simple amplifier"}));
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(chain, kChainActiveList), 0));
    const int row = RowIndex(ListRows(chain, kChainInstalledList), "Simple amplifier");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(chain, kChainInstalledList), row));
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(chain, kChainInsert)));
    graph = static_cast<FilterGraph*>(o->ple_FilterGraph);
    ASSERT_EQ(graph->count, 2);
    ASSERT_TRUE(SetGraphNodeControl(graph->nodes[1], "gain", gain));
    expectHeard(vip, factor * factor);
    ui::SendMessage(chain, WM_CLOSE, 0, 0);
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK)));
    ui::PumpPendingMessages();
    ASSERT_EQ(ObjectEditorWindow(), nullptr);

    // Saved and opened again: both plug-ins in their state; saved twice the same file.
    const std::string saved = dir_ + "object.VIP", again = dir_ + "object2.VIP";
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, saved);
    ASSERT_NE(back, nullptr);
    o = object(back);
    ASSERT_NE(o, nullptr);
    graph = static_cast<FilterGraph*>(o->ple_FilterGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->count, 2);
    for (int32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(graph->nodes[k]->info->uri, amp);
        EXPECT_EQ(graph->nodes[k]->ports[size_t(graph->nodes[k]->info->controls[0].index)], gain);
    }
    ASSERT_EQ(SaveProjektFile(back, again.c_str(), 1, 0), 1);
    ASSERT_EQ(SaveProjektFile(back, saved.c_str(), 1, 0), 1);
    ExpectSameBytes(again, saved);
    expectHeard(back, factor * factor);

    // Deleted, the object's plug-ins go with it; undone, it comes back with them.
    CKor4View* view = apptest::ViewOf(DocOf(back));
    ASSERT_NE(view, nullptr);
    o->ple_Flags |= kPleSelected;
    view->SetFocus();
    for (auto [vk, keys] : {std::pair<UINT, uint32_t>{VK_DELETE, 0u}, {'Z', uint32_t(MK_CONTROL)}}) {
        ASSERT_TRUE(ui::test::SendKey(view->Handle(), vk, true, keys));
        ASSERT_TRUE(ui::test::SendKey(view->Handle(), vk, false, keys));
        ui::PumpPendingMessages();
        if (vk == VK_DELETE) {
            ASSERT_EQ(object(back), nullptr) << "deleted";
        }
    }
    o = object(back);
    ASSERT_NE(o, nullptr) << "undone";
    graph = static_cast<FilterGraph*>(o->ple_FilterGraph);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->count, 2);
    expectHeard(back, factor * factor);

    // Duplicated, the copy gets plug-ins of its own in the same state: two objects playing at once
    // never share a plug-in.
    o->ple_Flags |= kPleSelected;
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(32939, 0), 0);
    ui::PumpPendingMessages();
    ListNode* second = ListNext(AsNode(o));
    ASSERT_NE(second, nullptr) << "duplicated";
    const auto* copy = static_cast<const FilterGraph*>(FromNode<PlayListEntry>(second)->ple_FilterGraph);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count, 2);
    for (int32_t k = 0; k < 2; ++k) {
        EXPECT_NE(copy->nodes[k], graph->nodes[k]);
        EXPECT_NE(copy->nodes[k]->instances[0], graph->nodes[k]->instances[0]);
        EXPECT_EQ(copy->nodes[k]->info, graph->nodes[k]->info);
        EXPECT_EQ(copy->nodes[k]->ports, graph->nodes[k]->ports);
    }
}

// The render holds the master chain while it asks for the list lock. An undo meanwhile gives
// the list lock back before its mixer rebuild reads the master chain: the render gets the list
// lock. Holding it through the rebuild, the undo waited for the chain under the list lock, and
// the render gave its wait up (the list-lock failure count rose) and went on without the lock.
TEST_F(ProgramPluginTest, AnUndoGivesTheListLockBackBeforeItsMixerReadsTheMasterChain) {
    ProjektInfo* made = StartWithVip();
    ASSERT_NE(made, nullptr);
    // Opened from its file, the VIP has its first undo copy.
    ProjektInfo* vip = apptest::SaveCloseAndOpen(made, dir_ + "undo.VIP");
    ASSERT_NE(vip, nullptr);
    CAudioEffect* chain = mixer::MasterChain(vip, 0);
    ASSERT_NE(chain, nullptr);
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    auto object = [&] { return ListFirst(&FirstTrack(vip)->si_PlayList); };
    FromNode<PlayListEntry>(object())->ple_Flags |= kPleSelected;
    view->SetFocus();
    auto key = [&](UINT vk, uint32_t keys) {
        ASSERT_TRUE(ui::test::SendKey(view->Handle(), vk, true, keys));
        ASSERT_TRUE(ui::test::SendKey(view->Handle(), vk, false, keys));
        ui::PumpPendingMessages();
    };
    key(VK_DELETE, 0);
    ASSERT_EQ(object(), nullptr);
    const int32_t failedBefore = GetLockFailureCounts().listAccess;
    std::atomic<bool> chainHeld{false};
    std::atomic<int32_t> renderGotList{-1};
    std::thread render([&] {
        EffectLock lock(chain);
        chainHeld = lock.Held;
        // the undo waits for the chain
        if (!kortest::WaitUntil([] { return plat::AtomicLoad(EffectLockWaiting) > 0; })) return;
        ListAccessGuard list(1);
        renderGotList = list.Held;
    });
    ASSERT_TRUE(kortest::WaitUntil([&] { return chainHeld.load(); }));
    key('Z', uint32_t(MK_CONTROL));
    render.join();
    EXPECT_EQ(renderGotList.load(), 1);
    EXPECT_EQ(GetLockFailureCounts().listAccess, failedBefore);
    EXPECT_NE(object(), nullptr) << "undone";
}

// The object's property line names a graph that runs ("DirX " after the mute and swap tags), and
// drops the tag once the editor's switch bypasses the graph.
TEST_F(ProgramPluginTest, ObjectLineShowsDirXWhileTheObjectsGraphRuns) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&FirstTrack(vip)->si_PlayList));
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    // The columns of the light blue property label over the object's pane (-1: none drawn), and
    // the width the painter fills for a text: its extent and one.
    auto strip = [&]() {
        view->InvalidateRect(nullptr, false);
        view->UpdateWindow();
        ui::PumpPendingMessages();
        const PaneView& pv = FirstTrack(vip)->si_Panes[0];
        ui::DC* dc = ui::GetDC(view->Handle());
        int first = -1, last = -1;
        for (int y = pv.pv_Top; y < pv.pv_Top + pv.pv_Height; ++y)
            for (int x = pv.pv_Left; x < pv.pv_Left + pv.pv_Width; ++x)
                if (ui::GetPixel(dc, x, y) == COLORREF(0xFFF0F0)) {
                    if (first < 0 || x < first) first = x;
                    last = std::max(last, x);
                }
        ui::ReleaseDC(view->Handle(), dc);
        return first < 0 ? 0 : last - first + 1;
    };
    auto filled = [&](const char* text) {
        ui::DC* dc = ui::GetDC(view->Handle());
        const int w = int(MeasureText(dc, text, 0).cx) + 1;
        ui::ReleaseDC(view->Handle(), dc);
        return w;
    };
    o->ple_Flags |= uint32_t(kPleSelected) | uint32_t(kObjMuteLeft);
    ASSERT_EQ(strip(), filled("MuL "));
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    auto editor = [&]() {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(32973, 0), 0);
        ui::PumpPendingMessages();
        return ObjectEditorWindow();
    };
    HWND dlg = editor();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, 1012), RowOfPlugin(amp) + 1));
    ui::PumpPendingMessages();
    ASSERT_NE(o->ple_FilterGraph, nullptr);
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK)));
    ui::PumpPendingMessages();
    EXPECT_EQ(strip(), filled("MuL DirX "));
    o->ple_Flags &= ~kObjMuteLeft;
    EXPECT_EQ(strip(), filled("DirX "));
    // Switched off in the editor: the graph stays, the tag goes.
    dlg = editor();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(ui::IsDlgButtonChecked(dlg, 512), BST_CHECKED);
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, 512)));
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK)));
    ui::PumpPendingMessages();
    ASSERT_NE(o->ple_FilterGraph, nullptr);
    EXPECT_EQ(strip(), 0);
}

// The object editor's OK takes a changed plug-in graph into every selected object (plug-ins of
// their own in the edited state) in one undo step; a graph left as it was records no step even
// when its chain editor was opened, and closing the editor from outside records the step of a
// graph that changed.
TEST_F(ProgramPluginTest, EditedObjectsGraphGoesToTheSelectedObjectsAndCountsAsAChange) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    PlayListEntry* first = FromNode<PlayListEntry>(ListFirst(&FirstTrack(vip)->si_PlayList));
    PlayListEntry* second = apptest::AddSourceObject(FirstTrack(vip), first->ple_PI, kObjectFrames, 2 * kObjectFrames, 0);
    ASSERT_NE(second, nullptr);
    vip->pi_Length = 2 * kObjectFrames;
    first->ple_Flags |= kPleSelected;
    second->ple_Flags |= kPleSelected;
    svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
    auto editor = [&]() {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(32973, 0), 0);
        ui::PumpPendingMessages();
        return ObjectEditorWindow();
    };
    auto gainOf = [](const PlayListEntry* o) {
        const auto* g = static_cast<const FilterGraph*>(o->ple_FilterGraph);
        return g && g->count == 1 ? g->nodes[0]->ports[size_t(g->nodes[0]->info->controls[0].index)] : 1000.0f;
    };
    HWND dlg = editor();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(GetObjectEditorObject(), first);
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, 1012), RowOfPlugin(amp) + 1));
    ui::PumpPendingMessages();
    auto* graph = static_cast<FilterGraph*>(first->ple_FilterGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(SetGraphNodeControl(graph->nodes[0], "gain", -6.0f));
    const int32_t undo = vip->pi_UndoCount;
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK)));
    ui::PumpPendingMessages();
    EXPECT_EQ(vip->pi_UndoCount, undo + 1);
    EXPECT_EQ(gainOf(second), -6.0f);
    const auto* copy = static_cast<const FilterGraph*>(second->ple_FilterGraph);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nodes[0]->info->uri, amp);
    EXPECT_NE(copy->nodes[0]->instances[0], graph->nodes[0]->instances[0]) << "plug-ins of its own";

    // The chain editor opened and closed, nothing changed: OK records no step.
    dlg = editor();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, 208)));
    HWND chain = ObjectChainEditorWindow(first);
    ASSERT_NE(chain, nullptr);
    ui::SendMessage(chain, WM_CLOSE, 0, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK)));
    ui::PumpPendingMessages();
    EXPECT_EQ(vip->pi_UndoCount, undo + 1);

    // A value changed, the editor closed from outside: one step, the other object untouched.
    ASSERT_NE(editor(), nullptr);
    graph = static_cast<FilterGraph*>(first->ple_FilterGraph);
    ASSERT_TRUE(SetGraphNodeControl(graph->nodes[0], "gain", -12.0f));
    CloseObjectEditor(vip, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_EQ(vip->pi_UndoCount, undo + 2);
    EXPECT_EQ(gainOf(first), -12.0f);
    EXPECT_EQ(gainOf(second), -6.0f);
}

// The mixer's plug-in slot buttons: the master strip's "+" inserts a plug-in of the DirectX slot
// into the master section, its slot button shows the plug-in's name and bypasses it; a track
// strip's do the same for the track.
TEST_F(ProgramPluginTest, MixerSlotButtonsInsertNameAndBypassPlugins) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    // The insert menu lists the VST effects too: the fixtures' folder only, not the system's.
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, 33271, 0);
    ui::PumpPendingMessages();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    HWND window = mixer::GetMixerWindow(nullptr);
    ASSERT_TRUE(root && window);
    auto click = [&](mixer::SctrlControl* c) {
        ASSERT_NE(c, nullptr);
        const int32_t x = int32_t((c->left + 3) * root->zoomY), y = int32_t((c->top + 3) * root->zoomY);
        ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(window, ui::test::kLeftUp, x, y, 0);
        ui::PumpPendingMessages();
    };
    const double factor = std::pow(10.0, -6.0 / 20.0);
    auto expectHeard = [&](double f) {
        const std::vector<int16_t> out = PlayFromStart(vip, 3);
        ASSERT_GE(out.size(), size_t(2 * 2 * kFrames));
        for (int32_t i = 0; i < 2 * kFrames; ++i) {
            ASSERT_NEAR(out[2 * size_t(i)], Left(i) * f, 1.0) << i << " at " << f;
            ASSERT_NEAR(out[2 * size_t(i) + 1], Right(i) * f, 1.0) << i << " at " << f;
        }
    };
    struct Strip {
        const char* what;
        int32_t slot, menu, track;
        void** graph;
    };
    MasterSection& ms = vip->pi_Master;
    SampleInfo* track = FirstTrack(vip);
    const Strip strips[] = {{"master", mixer::kElMasterSlot, mixer::kElMasterSlotMenu, -1, &ms.ms_PostGraph},
                            {"track", mixer::kElPluginSlot, mixer::kElPluginSlotMenu, 0, &track->si_Rt.tr_PostGraph}};
    for (const Strip& s : strips) {
        SCOPED_TRACE(s.what);
        ui::test::ChooseNextPopupItem(DirectXItem(amp));
        click(mixer::SctrlFind(root, s.menu, s.track, 0));
        auto* graph = static_cast<FilterGraph*>(*s.graph);
        ASSERT_NE(graph, nullptr);
        ASSERT_EQ(graph->count, 1);
        ASSERT_TRUE(SetGraphNodeControl(graph->nodes[0], "gain", -6.0f));
        mixer::SctrlControl* slot = mixer::SctrlFind(root, s.slot, s.track, 0);
        ASSERT_NE(slot, nullptr);
        EXPECT_STREQ(slot->caption, "Simple amplifier");
        EXPECT_EQ(slot->buttonState, 1);
        EXPECT_STREQ(mixer::SctrlFind(root, s.slot, s.track, 1)->caption, "") << "the next slot is empty";
        expectHeard(factor);
        click(slot);
        EXPECT_EQ(graph->nodes[0]->state, kGraphNodeBypassed);
        EXPECT_EQ(slot->buttonState, 0);
        expectHeard(1.0);
    }
    EXPECT_TRUE(ms.ms_Flags & kMsPlugins);
    EXPECT_EQ(mixer::SctrlFind(root, mixer::kElMasterDirx, -1, 0)->buttonState, 1) << "the master's plug-in switch shows it";
    // Both on again from their slot buttons: heard one after the other.
    click(mixer::SctrlFind(root, mixer::kElMasterSlot, -1, 0));
    click(mixer::SctrlFind(root, mixer::kElPluginSlot, 0, 0));
    expectHeard(factor * factor);
}

// The engine's precision changed while a VIP holds a plug-in of the DirectX slot: the user is asked
// first, "Keep Format!" keeps it and "Change Format!" changes it; without one nobody is asked.
TEST_F(ProgramPluginTest, PrecisionChangeAsksWhileAVipHoldsDirectXPlugins) {
    kortest::UseInstalledLv2Plugins();
    const char* amp = "http://plugin.org.uk/swh-plugins/amp";
    if (!plat::lv2::FindPlugin(amp)) GTEST_SKIP() << amp << " is not installed";
    ini("Paths", "VSTPluginsDirectory", FromEnv("KOR_VST_FIXTURES").c_str());
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    const int32_t start = SettingsDerived.EngineSample16Bit;
    auto choose = [](int32_t integer) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, integer ? 33258 : 33259, 0);
        ui::PumpPendingMessages();
    };
    int asked = 0;
    std::string buttons;
    auto answer = [&](int button) {
        ui::test::OnNextModalDialog([&asked, &buttons, button](HWND box) {
            ++asked;
            char a[64] = "", b[64] = "";
            ui::GetWindowText(ui::GetDlgItem(box, IDOK), a, sizeof a);
            ui::GetWindowText(ui::GetDlgItem(box, IDCANCEL), b, sizeof b);
            buttons = std::string(a) + "|" + b;
            ui::PostMessage(box, WM_COMMAND, button, 0);
        });
    };
    answer(IDCANCEL);
    choose(!start);
    EXPECT_EQ(asked, 0) << "no plug-in: no question";
    EXPECT_EQ(SettingsDerived.EngineSample16Bit, start ? 0 : 1);
    choose(start);
    ui::test::OnNextModalDialog(nullptr);
    ChooseInSlotMenu(vip, DirectXItem(amp));
    ASSERT_NE(FirstTrack(vip)->si_Rt.tr_PostGraph, nullptr);
    answer(IDCANCEL);
    choose(!start);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(buttons, "Change Format!|Keep Format!");
    EXPECT_EQ(SettingsDerived.EngineSample16Bit, start) << "kept";
    answer(IDOK);
    choose(!start);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(SettingsDerived.EngineSample16Bit, start ? 0 : 1) << "changed";
    ui::test::OnNextModalDialog(nullptr);
    ChooseInSlotMenu(vip, 34601);  // the plug-in out again: back without a question
    choose(start);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(SettingsDerived.EngineSample16Bit, start);
}

}  // namespace
