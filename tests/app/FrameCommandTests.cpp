// The main frame's refusals ahead of the route, its workspace switches and web pages, the
// hooks of later subsystems, and the input state the key pre-translation records.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "controls/SkinFolders.h"
#include "app/frame/FrameCommands.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/TrackViewService.h"
#include "controls/services/WorkspaceService.h"
#include "platform/base/File.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Shell.h"

namespace {

struct Refusal {
    bool refused;
    bool enabled;  // after the update
};

Refusal Ask(UINT id) {
    ui::CmdUI cmd;
    cmd.id = id;
    const bool refused = MainFrameRefuses(id, ui::kCommandUpdate, &cmd);
    return {refused, cmd.enabled};
}

class FrameCommandTest : public apptest::AppFixture {};

TEST_F(FrameCommandTest, RefusalsWhileRecordingAndWhileThePatcherIsOpen) {
    // id, recording: refused / enabled, patcher open: refused / enabled
    struct Row {
        UINT id;
        Refusal recording, patcher;
    };
    const Row rows[] = {
        {32803, {true, false}, {true, false}},   // "&Import Audio..." is on the record-time list
        {57616, {true, false}, {true, false}},   // the first recent file
        {57603, {false, true}, {true, false}},   // "Save Project" is not on it
        {57664, {false, true}, {true, true}},    // About: left as it is, but it does not run
        {57671, {false, true}, {true, true}},
        {1098, {false, true}, {true, true}},
        {57672, {false, true}, {true, false}},
    };
    EXPECT_FALSE(Ask(32803).refused);
    svc::recordui::Patch().GetRecordState = [] { return 1u; };
    for (const Row& r : rows) {
        const Refusal got = Ask(r.id);
        EXPECT_EQ(got.refused, r.recording.refused) << r.id;
        EXPECT_EQ(got.enabled, r.recording.enabled) << r.id;
    }
    EXPECT_TRUE(MainFrameRefuses(32803, 1, nullptr)) << "its key is swallowed";
    svc::recordui::Patch().GetRecordState = nullptr;
    svc::effectsui::Patch().IsResamPatcherVisible = [] { return 1; };
    for (const Row& r : rows) {
        const Refusal got = Ask(r.id);
        EXPECT_EQ(got.refused, r.patcher.refused) << r.id;
        EXPECT_EQ(got.enabled, r.patcher.enabled) << r.id;
    }
    EXPECT_FALSE(MainFrameRefuses(32803, 5, nullptr)) << "control notifications pass";
}

// The workspace list of the fake: entry (id, flags); SetWorkspaceFlags writes the current one.
struct Workspaces {
    static inline int32_t current = 3;
    static inline uint32_t flags = 0x1;
    static inline int32_t deleted = 0;
    static void Install() {
        WorkspaceService& w = svc::workspaces::Patch();
        w.GetCurrentWorkspace = [] { return current; };
        w.GetWorkspace = [](int32_t index, int32_t* id, uint32_t* f, char* name, int32_t) -> int32_t {
            if (index > 0) return 0;
            *id = current, *f = flags, name[0] = 0;
            return 1;
        };
        w.SetWorkspaceFlags = [](uint32_t f) { flags = f; };
        w.DeleteWorkspace = [] { ++deleted; };
    }
};

TEST_F(FrameCommandTest, WorkspaceFlagsNeverBothGo) {
    ui::CmdUI cmd;
    EXPECT_TRUE(MainFrameCommand(33891, ui::kCommandUpdate, &cmd));
    EXPECT_FALSE(cmd.enabled) << "no workspaces yet";
    Workspaces::Install();
    struct Row {
        uint32_t before;
        UINT id;
        uint32_t after;
    };
    const Row rows[] = {
        {0x1, 33891, 0x9},  // VIP on
        {0x9, 33891, 0x1},  // VIP off: the wave flag stays
        {0x1, 33892, 0x1},  // wave off while VIP is off: kept on
        {0x8, 33891, 0x8},  // the same for VIP
        {0x9, 33892, 0x8},
        {0x5, 33891, 0xD},  // other flags go along unchanged
    };
    for (const Row& r : rows) {
        Workspaces::flags = r.before;
        EXPECT_TRUE(MainFrameCommand(r.id, 0, nullptr));
        EXPECT_EQ(Workspaces::flags, r.after) << std::hex << r.before << " " << std::dec << r.id;
    }
    Workspaces::current = 11;  // workspaces 11 and 12 keep their flags
    Workspaces::flags = 0x9;
    MainFrameCommand(33891, 0, nullptr);
    EXPECT_EQ(Workspaces::flags, 0x9u);
    ui::CmdUI check;
    MainFrameCommand(33891, ui::kCommandUpdate, &check);
    EXPECT_TRUE(check.checked);

    // Delete: never workspace 0 nor one with flag 4.
    const std::pair<int32_t, uint32_t> deletable[] = {{0, 0x1}, {5, 0x5}, {5, 0x1}};
    const bool expected[] = {false, false, true};
    for (size_t i = 0; i < 3; ++i) {
        Workspaces::current = deletable[i].first, Workspaces::flags = deletable[i].second;
        ui::CmdUI del;
        MainFrameCommand(33813, ui::kCommandUpdate, &del);
        EXPECT_EQ(del.enabled, expected[i]) << i;
        const int32_t before = Workspaces::deleted;
        MainFrameCommand(33813, 0, nullptr);
        EXPECT_EQ(Workspaces::deleted - before, expected[i] ? 1 : 0) << i;
    }
    Workspaces::current = 3;
}

TEST_F(FrameCommandTest, WebPagesOpenOnlyBoundedWebAddresses) {
    std::vector<std::string> opened;
    ui::test::InterceptOpenUrl([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // A bitmaps folder of the test's own: the one beside the test programs is shared.
    const std::string folder = dir_ + "bitmaps/";
    plat::CreateFolders(folder.c_str());
    controls::SetBitmapsFolderOverride(folder.c_str());
    const std::string ini = folder + "surface.ini";
    struct Row {
        std::string url;
        bool opens;
    };
    const Row rows[] = {
        {"https://example.org/koravant", true},
        {"HTTP://example.org/", true},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.org", false},
        {"javascript:alert(1)", false},
        {"https://example.org/" + std::string(600, 'a'), false},
    };
    for (const Row& r : rows) {
        apptest::WriteAll(ini, "[Web]\nWebpage=" + r.url + "\n");
        opened.clear();
        EXPECT_EQ(OpenSurfacePage("Webpage", 2430), r.opens) << r.url;
        EXPECT_EQ(opened.size(), r.opens ? 1u : 0u) << r.url;
        if (r.opens) { EXPECT_EQ(opened[0], r.url); }
    }
    ui::test::InterceptOpenUrl(nullptr);
    controls::SetBitmapsFolderOverride(nullptr);
}

int g_hookRuns = 0;

TEST_F(FrameCommandTest, LaterSubsystemsCommandsRunThroughTheirHooks) {
    ui::CmdUI before;
    SetCommandHook(33744, CommandHook{});
    EXPECT_FALSE(MainFrameCommand(33744, ui::kCommandUpdate, &before)) << "without its hook the frame has no handler";
    SetCommandHook(33744, CommandHook{[](UINT) { ++g_hookRuns; }, [](UINT) { return 1; }});
    ui::CmdUI cmd;
    cmd.enabled = false;
    EXPECT_TRUE(MainFrameCommand(33744, ui::kCommandUpdate, &cmd));
    EXPECT_TRUE(cmd.enabled);
    EXPECT_TRUE(cmd.checked);
    EXPECT_TRUE(MainFrameCommand(33744, 0, nullptr));
    EXPECT_EQ(g_hookRuns, 1);
    SetCommandHook(33744, CommandHook{});
    ui::CmdUI lang;
    EXPECT_TRUE(AppCommand(32988, ui::kCommandUpdate, &lang));
    EXPECT_FALSE(lang.enabled) << "one language is built in";
}

int g_mouseEditsEnded = 0;

TEST_F(FrameCommandTest, KeysAndButtonsRecordTheInputState) {
    svc::trackview::Patch().EndPendingMouseEdit = [] { return ++g_mouseEditsEnded, 1; };
    MSG msg{};
    msg.message = WM_LBUTTONDOWN;
    EXPECT_TRUE(PreTranslateInput(msg));
    EXPECT_EQ(LastInputKind, kInputMouse);
    msg.message = WM_KEYDOWN;
    msg.wParam = 'Q';
    msg.lParam = LPARAM(1) << 30;  // a repeat
    EXPECT_TRUE(PreTranslateInput(msg));
    EXPECT_EQ(LastInputKind, kInputKey);
    EXPECT_EQ(KeyHeld, 1);
    EXPECT_EQ(KeyRepeated, 1);
    NoteMenuOpened();  // a menu opened by key: the key bit goes
    EXPECT_EQ(LastInputKind, 4);
    NoteMenuOpened();
    EXPECT_EQ(LastInputKind, 2);
    msg.message = WM_KEYUP;
    PreTranslateInput(msg);
    EXPECT_EQ(KeyHeld, 0);
    EXPECT_EQ(KeyRepeated, 0);
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_ESCAPE;
    msg.lParam = 0;
    PreTranslateInput(msg);
    EXPECT_EQ(g_mouseEditsEnded, 1);
    // The mixer's value editors keep the keys from the accelerators while they have the focus.
    DisableShortcuts();
    EXPECT_FALSE(PreTranslateInput(msg));
    EnableShortcuts();
    EXPECT_TRUE(PreTranslateInput(msg));
}

TEST(WindowListTest, CaptionsEndAtTheFileExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"&1 take.wav  Mono 16 Bit 44100 Hz", "&1 take.wav"},
        {"&2 v1.2 mix.vip - 8 tracks", "&2 v1.2 mix.vip"},  // "1.2 m" is no extension
        {"&3 song.flac x", "&3 song.flac x"},               // four characters: kept whole
        {"&4 untitled", "&4 untitled"},
        {"&5 a.wav", "&5 a.wav"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(TrimWindowListText(in), out) << in;
}

}  // namespace
