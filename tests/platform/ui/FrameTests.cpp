// Frames, documents and views: the command route, command updates of the menu bar and
// tool bars, accelerators, MDI activation, the status bar, window scroll bars, the list,
// tree and tab controls, dropped files and the colour and font dialogs.
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/View.h"
#include "platform/ui/qt/Window_qt.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "support/TestPaths.h"

using namespace ui;

namespace {

// The handlers of the application, document, child frame, main frame and view append to this one
// log, so its order is the order in which they ran. SetUp empties it before a FrameTest; a test
// that compares the log whole clears it again just before the step it checks.
std::vector<std::string> g_log;  // "<who>:<id>" of the handlers that ran

// The log without the view's key messages.
std::vector<std::string> Commands() {
    // rfind with position 0 is a prefix test, so "key:83" is dropped while "save:40010" stays.
    // Accelerator tests press Ctrl and Shift as keys of their own, and the view logs the key-down
    // messages it gets; this lets them compare just the commands.
    std::vector<std::string> out;
    for (const std::string& s : g_log)
        if (s.rfind("key:", 0) != 0) out.push_back(s);
    return out;
}

// The first six values run on without a gap: kCmdView is 40001, kCmdDoc 40002, kCmdChild 40003,
// kCmdMain 40004, kCmdApp 40005 and kCmdNobody 40006. The message maps name ranges by first and
// last id, so a new id put among them would join the ranges that span it. kCmdNobody must stay
// beyond kCmdApp, where the widest range ends.
enum : UINT {
    // Command n is taken by every level from level n on (0 view ... 4 application).
    kCmdView = 40001, kCmdDoc, kCmdChild, kCmdMain, kCmdApp, kCmdNobody,
    kCmdSave = 40010, kCmdPlay, kCmdLoop,
};

// Last stop of the command route. Its ranges cover the five route commands, so it would answer for
// any of them if the levels before it let one through; finding "app" for kCmdApp alone is what
// shows that the nearer levels were asked first.
class TestApp : public Application {
    KOR_DECLARE_MESSAGE_MAP();

public:
    using Application::Application;
    void OnAny(UINT id) { g_log.push_back("app:" + std::to_string(id)); }
    // The handler writes the name of its level into the command's text. A test that sends a CmdUI
    // along the route can then read from ui.text which level answered, just as g_log tells it for
    // commands.
    void OnUpdateAny(CmdUI* ui) { ui->SetText("app"); }
};
KOR_MESSAGE_MAP(TestApp, Application, OnCommandRange<&TestApp::OnAny>(kCmdView, kCmdApp),
                OnUpdateCommandRange<&TestApp::OnUpdateAny>(kCmdView, kCmdApp));

// Makes the application object before the first test and deletes it after the last, so the windows
// of the tests are created and destroyed within its life. googletest takes ownership of the
// environment registered below and runs SetUp and TearDown itself.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The last argument, 0, keeps a value that is already in the environment, so the tests can
        // be run on a real display by setting QT_QPA_PLATFORM beforehand. It has to come before
        // the application object, because Qt picks its platform plugin when that starts.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static, because Qt holds on to argc and argv for as long as its application object
        // lives, which is far longer than this function runs. The array ends in a null pointer as
        // argv does in main.
        static int argc = 1;
        static char name[] = "platform_ui_frame_tests";
        static char* argv[] = {name, nullptr};
        app_ = new TestApp(argc, argv);
    }
    void TearDown() override { delete app_; }
    Application* app_ = nullptr;
};
::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// Document with switches for the two points where opening or closing can be refused. The counter
// goes up in the constructor and down in the destructor, so a test can tell that a closed document
// was really deleted and not merely taken off a list.
class TestDoc : public Document {
    KOR_DECLARE_MESSAGE_MAP();

public:
    static int alive;
    TestDoc() { ++alive; }
    ~TestDoc() override { --alive; }
    // With failNew set the base is not called and the open fails at once. The switch is static
    // because the template makes the document inside OpenDocumentFile, before a test holds a
    // pointer on which it could set a member.
    bool OnNewDocument() override { return !failNew && Document::OnNewDocument(); }
    // allowClose belongs to the single document, so one can refuse while others close. When it is
    // true the base class still has its say.
    bool CanCloseFrame(FrameWindow* f) override { return allowClose && Document::CanCloseFrame(f); }
    void OnAny(UINT id) { g_log.push_back("doc:" + std::to_string(id)); }
    void OnUpdateAny(CmdUI* ui) { ui->SetText("doc"); }
    static bool failNew;
    bool allowClose = true;
};
int TestDoc::alive = 0;
bool TestDoc::failNew = false;
// The range ends at kCmdDoc: 40001 and 40002 are taken here, 40003 and above pass on to the child
// frame. The maps of the other levels follow the same pattern with a later end.
KOR_MESSAGE_MAP(TestDoc, Document, OnCommandRange<&TestDoc::OnAny>(kCmdView, kCmdDoc),
                OnUpdateCommandRange<&TestDoc::OnUpdateAny>(kCmdView, kCmdDoc));

// One WM_MDIACTIVATE as a child received it: the receiving window, then the two handles the
// message carries. The MDI test expects wParam to be the child that loses the activation and
// lParam the one that gains it, the same pair in both messages.
struct Activation {
    HWND to, wParam, lParam;
};
// Shared by the TestChild windows, so the order in which two children hear of a change can be
// checked. Opening documents activates frames too, hence a test clears it before the change it
// wants to see.
std::vector<Activation> g_activations;

class TestChild : public MdiChild {
    KOR_DECLARE_MESSAGE_MAP();

public:
    void OnAny(UINT id) { g_log.push_back("child:" + std::to_string(id)); }
    void OnUpdateAny(CmdUI* ui) { ui->SetText("child"); }
    LRESULT OnMdiActivate(WPARAM w, LPARAM l) {
        g_activations.push_back({Handle(), reinterpret_cast<HWND>(w), reinterpret_cast<HWND>(l)});
        return 0;
    }
    // The window menu gets a program entry, whose choice comes back as a system command.
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        // The entry is added before the message goes on to MdiChild at the end of the function;
        // there is no return in this branch, because the base still has to open the menu that now
        // holds it.
        if (m == WM_SYSCOMMAND && w == SC_MOUSEMENU) {
            ResetSystemMenu();
            MenuItem skin;
            skin.text = "Default Skin";
            skin.id = 34600;
            systemMenu.push_back(skin);
        }
        // The chosen entry arrives as another WM_SYSCOMMAND whose wParam is the id given above. It
        // is used up here and does not reach the base class.
        if (m == WM_SYSCOMMAND && w == 34600) {
            g_log.push_back("skin");
            return 0;
        }
        return MdiChild::WindowProc(m, w, l);
    }
};
KOR_MESSAGE_MAP(TestChild, MdiChild, OnCommandRange<&TestChild::OnAny>(kCmdView, kCmdChild),
                OnUpdateCommandRange<&TestChild::OnUpdateAny>(kCmdView, kCmdChild),
                OnMessage<&TestChild::OnMdiActivate>(WM_MDIACTIVATE));

// First stop of the route. Of the five route commands it takes kCmdView alone, and beside that it
// has commands of its own whose updates the tests steer through playEnabled and looping.
class TestView : public View {
    KOR_DECLARE_MESSAGE_MAP();

public:
    void OnAny(UINT id) { g_log.push_back("view:" + std::to_string(id)); }
    void OnUpdateAny(CmdUI* ui) { ui->SetText("view"); }
    void OnSave(UINT id) { g_log.push_back("save:" + std::to_string(id)); }
    void OnPlay() { g_log.push_back("play"); }
    // Menu items, tool bar buttons and accelerators for kCmdPlay all depend on this answer, so
    // setting playEnabled to false is enough for a test to block the command by each of the three
    // ways.
    void OnUpdatePlay(CmdUI* ui) { ui->Enable(playEnabled); }
    // The check mark mirrors looping and nothing in the command handlers changes that member. A
    // click on the check button therefore leaves the state to be given again by this update.
    void OnUpdateLoop(CmdUI* ui) { ui->SetCheck(looping); }
    LRESULT OnKey(WPARAM w, LPARAM) {
        g_log.push_back("key:" + std::to_string(w));
        return 0;
    }
    // Fills the whole client area with one colour, so a single pixel read from a rendered window
    // tells which view is seen there. The brush is created and deleted within the call.
    void OnDraw(DC* dc) override {
        RECT r = GetClientRect();
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    bool playEnabled = true;
    bool looping = false;
    COLORREF fill = RGB(255, 255, 255);
};
// kCmdLoop shares the OnPlay handler, so choosing either logs "play". The view also takes
// WM_KEYDOWN but not the key's release, which is why a key pressed and let go leaves one "key:"
// entry.
KOR_MESSAGE_MAP(TestView, View, OnCommand<&TestView::OnAny>(kCmdView),
                OnUpdateCommand<&TestView::OnUpdateAny>(kCmdView), OnCommand<&TestView::OnSave>(kCmdSave),
                OnCommand<&TestView::OnPlay>(kCmdPlay), OnUpdateCommand<&TestView::OnUpdatePlay>(kCmdPlay),
                OnCommand<&TestView::OnPlay>(kCmdLoop), OnUpdateCommand<&TestView::OnUpdateLoop>(kCmdLoop),
                OnMessage<&TestView::OnKey>(WM_KEYDOWN));

// Main frame that takes 40001 to 40004 and also counts WM_INITMENU and keeps the command of the
// last drop-down arrow pressed. The drop-down entry in its map is tied to the bar id kIdwToolBar +
// 2, so a bar with another id would not reach OnDropDown.
class MainFrame : public MdiFrame {
    KOR_DECLARE_MESSAGE_MAP();

public:
    void OnAny(UINT id) { g_log.push_back("main:" + std::to_string(id)); }
    void OnUpdateAny(CmdUI* ui) { ui->SetText("main"); }
    LRESULT OnInitMenu(WPARAM, LPARAM) {
        ++initMenus;
        return 0;
    }
    // The cast works because NMTOOLBAR begins with the NMHDR that the pointer names. iItem is the
    // command id of the button, not its index on the bar.
    void OnDropDown(NMHDR* hdr, LRESULT*) { dropDown = reinterpret_cast<NMTOOLBAR*>(hdr)->iItem; }
    int initMenus = 0;
    int dropDown = 0;
};
KOR_MESSAGE_MAP(MainFrame, MdiFrame, OnCommandRange<&MainFrame::OnAny>(kCmdView, kCmdMain),
                OnUpdateCommandRange<&MainFrame::OnUpdateAny>(kCmdView, kCmdMain),
                OnMessage<&MainFrame::OnInitMenu>(WM_INITMENU),
                OnNotify<&MainFrame::OnDropDown>(TBN_DROPDOWN, kIdwToolBar + 2));

constexpr UINT kIdsPane = 21357;

// Cmd, Sep and Popup build the three sorts of menu item: one with an id, one with just the
// separator flag, and one with a list of further items and no id. They let a menu below be written
// as a nested expression.
MenuItem Cmd(const char* text, UINT id) {
    MenuItem m;
    m.text = text;
    m.id = id;
    return m;
}
MenuItem Sep() {
    MenuItem m;
    m.flags = MF_SEPARATOR;
    return m;
}
MenuItem Popup(const char* text, std::vector<MenuItem> items) {
    MenuItem m;
    m.text = text;
    m.items = std::move(items);
    return m;
}

// Runs before each FrameTest and not once for the program, because one test registers
// FRAME_PROJECT anew with a single popup. Registering it here again gives the next test the full
// menu.
void RegisterResources() {
    // FRAME_MAIN is shown while no document is open, FRAME_PROJECT while a project child is
    // active. Both have the Window popup at index 1, which is what SetUp's single windowMenuIndex
    // of 1 relies on.
    RegisterMenu("FRAME_MAIN", {Popup("&File", {Cmd("&Play", kCmdPlay), Cmd("&Loop", kCmdLoop), Sep(), Cmd("E&xit", ID_APP_EXIT)}),
                                Popup("&Window", {Cmd("&Cascade", ID_WINDOW_CASCADE)})});
    RegisterMenu("FRAME_PROJECT",
                 {Popup("&Project", {Cmd("&Save", kCmdSave), Cmd("&Play", kCmdPlay), Cmd("&Loop", kCmdLoop),
                                     Popup("Route", {Cmd("View", kCmdView), Cmd("App", kCmdApp)})}),
                  Popup("&Window", {Cmd("&Cascade", ID_WINDOW_CASCADE)})});
    // FVIRTKEY entries go by key code, and the modifier flags state exactly which of Ctrl and
    // Shift must be down. So S needs Ctrl, Space needs no modifier, and F5 needs Ctrl and Shift
    // together.
    RegisterAccelerators("FRAME_KEYS", {{FVIRTKEY | FCONTROL, 'S', kCmdSave}, {FVIRTKEY, VK_SPACE, kCmdPlay},
                                        {FVIRTKEY | FCONTROL | FSHIFT, VK_F5, kCmdApp}});
    RegisterString(kIdsPane, "WWWWWWWWWWW");
    // The text up to the line break is the prompt that the status bar test expects to see while
    // the menu item is hovered: "Starts playback".
    RegisterString(kCmdPlay, "Starts playback\nPlay");
}

// A main frame with menu, accelerators, status bar, tool bar and the template of test
// documents; tests open documents through it.
class FrameTest : public ::testing::Test {
protected:
    // The frame has to exist first, since both bars are created with it as their parent. The bars
    // are laid out by RecalcLayout once the buttons are set, and the template is added last; no
    // document is open until a test calls Open. If an ASSERT fails here, googletest skips the test
    // body but still calls TearDown.
    void SetUp() override {
        RegisterResources();
        g_log.clear();
        g_activations.clear();
        main.defaultMenu = LoadMenu("FRAME_MAIN");
        main.windowMenuIndex = 1;
        ASSERT_TRUE(main.CreateFrame("Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 640, 480}));
        SetMainFrame(&main);
        main.SetAccelerators(LoadAccelerators("FRAME_KEYS"));
        ASSERT_TRUE(status.CreateBar(&main));
        // The separator makes pane 0, which takes messages and prompts. The other two panes share
        // one string and sit at the right end, so the bar has three panes with indexes 0 to 2.
        const UINT ids[] = {ID_SEPARATOR, kIdsPane, kIdsPane};
        ASSERT_TRUE(status.SetIndicators(ids, 3));
        ASSERT_TRUE(tools.CreateBar(&main));
        // Draws plain colours in place of pictures: image 0 green, image 1 red, each 3 pixels in
        // from the edges. In a 16 by 15 image that leaves a block of 10 by 9, large enough for the
        // rendering test to find RGB(0, 160, 0) at the middle of the play button.
        tools.SetImageDrawer(
            [](DC* dc, int image, const RECT& r, UINT) {
                HBRUSH b = CreateSolidBrush(image == 0 ? RGB(0, 160, 0) : RGB(200, 0, 0));
                RECT in{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
                FillRect(dc, &in, b);
                DeleteObject(b);
            },
            SIZE{16, 15});
        ToolButton play;
        play.id = kCmdPlay;
        play.image = 0;
        play.tip = "Play";
        ToolButton sep;
        sep.style = TBBS_SEPARATOR;
        ToolButton loop;
        loop.id = kCmdLoop;
        loop.image = 1;
        loop.style = TBBS_CHECKBOX;
        // The separator counts as a button here, so GetButtonState takes index 0 for play, 1 for
        // the separator and 2 for loop, whereas the test helpers address a button by its command
        // id.
        ASSERT_TRUE(tools.SetButtons({play, sep, loop}));
        main.RecalcLayout();
        AddDocTemplate(&docs);
    }
    // Documents are closed first, while their template and the main frame are still in place,
    // because closing them destroys child frames inside that frame. The global pointer to the
    // frame is cleared before the member it names is destroyed.
    void TearDown() override {
        docs.CloseAllDocuments();
        RemoveDocTemplate(&docs);
        SetMainFrame(nullptr);
    }
    // A null path asks the template for a new, empty document. The result is null when the
    // document refuses to start, and then there is nothing to title. The cast is good because the
    // factory given to docs makes TestDoc objects.
    TestDoc* Open(const char* title) {
        auto* d = static_cast<TestDoc*>(docs.OpenDocumentFile(nullptr));
        if (d) d->SetTitle(title);
        return d;
    }
    // Gives null for a null document, while at(0) throws if the document has no view. FrameOf does
    // not check the result, so it needs a document that was really opened.
    static TestView* ViewOf(Document* d) { return d ? static_cast<TestView*>(d->GetViews().at(0)) : nullptr; }
    static MdiChild* FrameOf(Document* d) { return static_cast<MdiChild*>(ViewOf(d)->GetParentFrame()); }

    // C++ destroys members in the reverse of this order, so the template and both bars go before
    // the frame that is their parent. Moving main further down would turn that round.
    MainFrame main;
    StatusBar status;
    ToolBar tools;
    // The template gets the name of its menu and three factories, for the document, its frame and
    // its view. The tests' casts to TestDoc, TestChild and TestView rest on these factories.
    DocTemplate docs{"FRAME_PROJECT", [] { return new TestDoc; }, [] { return new TestChild; },
                     [] { return new TestView; }};
};

// Sends one command per level and expects the nearest level that knows it to run alone. For
// kCmdChild, 40003, the view's map ends at 40001 and the document's at 40002, so the child takes
// it; the main frame and the application list it too but must not be reached.
TEST_F(FrameTest, CommandsAndUpdatesTakeTheRouteViewDocumentChildMainApplication) {
    TestDoc* d = Open("One");
    ASSERT_NE(d, nullptr);
    struct Case {
        UINT id;
        const char* who;
    } cases[] = {{kCmdView, "view"}, {kCmdDoc, "doc"}, {kCmdChild, "child"}, {kCmdMain, "main"}, {kCmdApp, "app"}};
    for (const Case& c : cases) {
        g_log.clear();
        SendMessage(main, WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
        // The log is compared whole, so a second level that also ran the command would fail the
        // test, not just a wrong first one.
        EXPECT_EQ(g_log, std::vector<std::string>{std::string(c.who) + ":" + std::to_string(c.id)}) << c.who;
        CmdUI ui;
        ui.id = c.id;
        EXPECT_TRUE(main.UpdateCommand(&ui));
        EXPECT_EQ(ui.text, c.who);
    }
    // Nobody: not handled, nothing ran.
    g_log.clear();
    CmdUI ui;
    ui.id = kCmdNobody;
    // 40006 lies outside the ranges of all five levels. Both the update and the command must then
    // report that they were not handled, which is how a caller can tell an unknown command from
    // one that did nothing.
    EXPECT_FALSE(main.UpdateCommand(&ui));
    EXPECT_FALSE(main.OnCmdMsg(kCmdNobody, 0, nullptr));
    EXPECT_TRUE(g_log.empty());
    // Without a child frame the main frame comes first.
    d->OnCloseDocument();
    g_log.clear();
    // With the document closed, the view, document and child levels are gone from the route. The
    // main frame's range reaches to 40004, so it now takes the child's command 40003 itself.
    SendMessage(main, WM_COMMAND, MAKEWPARAM(kCmdChild, 0), 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"main:" + std::to_string(kCmdChild)});
}

// Follows one pair of view switches through the menu, then the tool bar, then a menu that is
// registered again while it is shown. Play is disabled and loop checked in the view alone; the
// frame and the bars have to ask for that.
TEST_F(FrameTest, CommandUpdateDisablesMenuBarItemAndToolBarButton) {
    TestDoc* d = Open("One");
    ASSERT_NE(d, nullptr);
    TestView* v = ViewOf(d);
    v->playEnabled = false;
    v->looping = true;

    // The menu bar shows the project menu while its frame is active; opening the popup
    // runs the updates.
    EXPECT_EQ(main.GetMenu(), LoadMenu("FRAME_PROJECT"));
    QMenuBar* bar = qt::WidgetOf(main)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* popup = bar->actions().at(0)->menu();
    ASSERT_NE(popup, nullptr);
    // The popup's signal is emitted by hand, which stands for the user opening it without a menu
    // on screen. The counter must rise by exactly one, showing that a single WM_INITMENU goes to
    // the frame for one opening.
    int inits = main.initMenus;
    emit popup->aboutToShow();
    EXPECT_EQ(main.initMenus, inits + 1);
    bool sawPlay = false, sawLoop = false;
    for (QAction* a : popup->actions()) {
        // The Qt action keeps the command id in its data, which is how an item is found again. The
        // two flags prove that the loop met both items; without them an empty popup would pass.
        if (a->data().toUInt() == kCmdPlay) {
            sawPlay = true;
            EXPECT_FALSE(a->isEnabled());
        }
        if (a->data().toUInt() == kCmdLoop) {
            sawLoop = true;
            EXPECT_TRUE(a->isChecked());
        }
    }
    EXPECT_TRUE(sawPlay && sawLoop);
    g_log.clear();
    EXPECT_FALSE(test::ChooseMenuBarItem(main, kCmdPlay));
    EXPECT_TRUE(g_log.empty());

    // Tool bar: the idle update disables the button; a click on it sends nothing.
    bool idleRan = false;
    // Idle handler that notes it ran and ends the modal loop with result 1. It captures nothing,
    // so it can be passed as a plain function with a context pointer; flag and window handle come
    // in through the pair.
    auto endLoop = [](void* ctx) {
        auto* self = static_cast<std::pair<bool*, HWND>*>(ctx);
        *self->first = true;
        EndModalLoop(self->second, 1);
    };
    std::pair<bool*, HWND> ctx{&idleRan, main.Handle()};
    AddIdleHandler(endLoop, &ctx);
    // Gives the loop a message to work through, after which it has nothing left and goes idle. The
    // loop's result of 1 can then only be the value that endLoop passed to EndModalLoop.
    PostMessage(main, WM_NULL, 0, 0);
    EXPECT_EQ(RunModalLoop(main), 1);
    // The handler must go before the function returns, because the context it was given is a local
    // variable. Removing takes the same function and context as adding.
    RemoveIdleHandler(endLoop, &ctx);
    EXPECT_TRUE(idleRan);
    EXPECT_TRUE(tools.GetButtonState(0) & TBBS_DISABLED);
    EXPECT_TRUE(tools.GetButtonState(2) & TBBS_CHECKED);
    EXPECT_FALSE(test::ClickToolBarButton(tools, kCmdPlay));

    // Enabled again: the click reaches the view as a command.
    v->playEnabled = true;
    // Asks for the updates at once, so this part of the test needs no message loop and no idle
    // time.
    main.UpdateControlBarsCmdUI();
    EXPECT_FALSE(tools.GetButtonState(0) & TBBS_DISABLED);
    EXPECT_TRUE(test::ClickToolBarButton(tools, kCmdPlay));
    // The log was last cleared before the attempt on the disabled menu item. A single "play"
    // therefore also shows that neither that attempt nor the click on the disabled button sent the
    // command.
    EXPECT_EQ(g_log, std::vector<std::string>{"play"});
    EXPECT_EQ(test::GetToolBarTip(tools, kCmdPlay), "Play");
    // A check button keeps the state its update gives, not the click's.
    EXPECT_TRUE(test::ClickToolBarButton(tools, kCmdLoop));
    EXPECT_TRUE(tools.GetButtonState(2) & TBBS_CHECKED);

    // A menu registered again keeps its handle; the bar shows the new items.
    HMENU shown = main.GetMenu();
    // The shorter menu has one popup in place of two and no loop item. Registering it keeps the
    // handle, and the bar is brought up to date by DrawMenuBar. The Qt menu bar is looked up again
    // afterwards, so the test does not depend on the old widget surviving.
    RegisterMenu("FRAME_PROJECT", {Popup("&Project", {Cmd("&Save", kCmdSave)})});
    EXPECT_EQ(LoadMenu("FRAME_PROJECT"), shown);
    main.DrawMenuBar();
    bool enabled = false;
    EXPECT_FALSE(test::GetMenuBarItemState(main, kCmdLoop, &enabled, nullptr, nullptr));
    EXPECT_TRUE(test::GetMenuBarItemState(main, kCmdSave, &enabled, nullptr, nullptr));
    bar = qt::WidgetOf(main)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->actions().size(), 1);
}

// Checks a second tool bar from its bitmap to its removal. It is held by a unique_ptr so that it
// can be destroyed in the middle of the test, while the frame that lays it out lives on.
TEST_F(FrameTest, ToolBarImagesFromAStripAndChildControlsReachTheRoute) {
    // Strip of two 16 x 15 images: red, blue; the magenta frame is the key colour.
    DC* screen = GetDC(main);
    HBITMAP strip = CreateCompatibleBitmap(screen, 32, 15);
    ReleaseDC(main, screen);
    DC* mem = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(strip && mem);
    HBITMAP old = SelectObject(mem, strip);
    for (int i = 0; i < 2; ++i) {
        HBRUSH key = CreateSolidBrush(RGB(255, 0, 255)), fill = CreateSolidBrush(i ? RGB(0, 0, 255) : RGB(255, 0, 0));
        // Image i starts at x = i * 16. For i = 1 the key colour covers x 16 to 31 and the blue
        // block x 19 to 28 and y 3 to 11, so a border of 3 pixels of key colour is left around
        // each picture.
        RECT all{i * 16, 0, i * 16 + 16, 15}, in{i * 16 + 3, 3, i * 16 + 13, 12};
        FillRect(mem, &all, key);
        FillRect(mem, &in, fill);
        DeleteObject(key);
        DeleteObject(fill);
    }
    // The old bitmap is selected back before the device context is deleted, which sets the strip
    // free for use by the tool bar.
    SelectObject(mem, old);
    DeleteDC(mem);

    auto owned = std::make_unique<ToolBar>();
    ToolBar& bar = *owned;
    // The id is the one named in MainFrame's map for TBN_DROPDOWN. With a different id the arrow's
    // notification would not be found there and main.dropDown would stay 0.
    ASSERT_TRUE(bar.CreateBar(&main, WS_CHILD | WS_VISIBLE, kIdwToolBar + 2));
    ASSERT_TRUE(bar.SetBitmap(strip, SIZE{16, 15}, RGB(255, 0, 255)));
    // The bitmap is deleted before anything is drawn from it. The blue pixel found further down
    // shows that the bar does not need the caller's handle once SetBitmap has returned.
    DeleteObject(strip);
    ToolButton b;
    b.id = kCmdSave;
    b.image = 1;
    b.style = TBBS_DROPDOWN;
    ToolButton room;  // a wide separator holding a control
    room.id = 1098;
    room.style = TBBS_SEPARATOR;
    room.width = 120;
    ASSERT_TRUE(bar.SetButtons({b, room}));
    RECT rb{}, rr{};
    ASSERT_TRUE(bar.GetItemRect(0, &rb) && bar.GetItemRect(1, &rr));
    // The separator starts right where the button ends and is exactly the 120 pixels asked for.
    // The push button below is placed by this rectangle, so the space is really reserved for it.
    EXPECT_EQ(rr.left, rb.right);
    EXPECT_EQ(rr.right - rr.left, 120);
    main.RecalcLayout();
    // The second row of bars starts below the first.
    RECT t1{}, t2{};
    GetWindowRect(tools, &t1);
    GetWindowRect(bar, &t2);
    EXPECT_EQ(t2.top, t1.bottom);
    PumpPendingMessages();
    QImage img = qt::RenderWindowImage(bar);
    int cx = rb.left + 23 / 2, cy = (rb.top + rb.bottom) / 2;  // the button part, not the arrow
    // The button uses image 1, the blue half of the strip. Red here would mean that the image
    // index was not applied.
    EXPECT_EQ(QColor(img.pixel(cx, cy)), QColor(0, 0, 255));
    // The key colour shows the bar, not magenta.
    bool magenta = false;
    for (int y = rb.top; y < rb.bottom; ++y)
        for (int x = rb.left; x < rb.right; ++x) magenta |= QColor(img.pixel(x, y)) == QColor(255, 0, 255);
    EXPECT_FALSE(magenta);
    // The arrow part of the drop-down button notifies the frame.
    for (QToolButton* t : qt::WidgetOf(bar)->findChildren<QToolButton*>())
        if (t->arrowType() == Qt::DownArrow) t->click();
    EXPECT_EQ(main.dropDown, int(kCmdSave));

    // A button placed on the bar commands through the frame's route.
    Control push(ControlKind::kButton);
    // The control is a child of the bar, not of the frame, and carries kCmdMain as its id. No
    // document is open in this test, so the main frame is the nearest level that takes the
    // command.
    ASSERT_TRUE(push.CreateControl("Mixer", WS_VISIBLE, RECT{rr.left, rr.top, rr.right, rr.bottom}, bar, kCmdMain));
    g_log.clear();
    ASSERT_TRUE(test::ClickControl(push));
    EXPECT_EQ(g_log, std::vector<std::string>{"main:" + std::to_string(kCmdMain)});
    // Destroying the bar object takes it out of the layout.
    owned.reset();
    main.RecalcLayout();
    // The inner rectangle begins below the bars. Once the second bar is gone it must start at the
    // height of the first one alone, so no empty row is left behind.
    EXPECT_EQ(main.GetInnerRect().top, t1.bottom - t1.top);
}

// Keys are sent to the view, and the accelerator table of the frame has to catch them on the way.
// The steps cover a match, a wrong modifier, a disabled command and a command taken by the last
// level of the route.
TEST_F(FrameTest, AcceleratorSendsItsCommandUnlessTheUpdateDisablesIt) {
    TestDoc* d = Open("One");
    TestView* v = ViewOf(d);
    ASSERT_EQ(GetFocus(), v->Handle());
    g_log.clear();
    // The modifier is pressed as a key and also passed as a flag with the keys typed while it is
    // down, as a real keyboard would report it.
    test::SendKey(*v, VK_CONTROL, true);
    test::SendKey(*v, 'S', true, MK_CONTROL);
    test::SendKey(*v, 'S', false, MK_CONTROL);
    test::SendKey(*v, VK_CONTROL, false);
    EXPECT_EQ(Commands(), std::vector<std::string>{"save:" + std::to_string(kCmdSave)});

    // Modifiers must match exactly: plain S is a key for the view.
    g_log.clear();
    // The table has S with Ctrl only, so this press finds no entry. The log holds one entry and is
    // read directly, not through Commands(), because here the key message itself is what is
    // wanted.
    test::SendKey(*v, 'S', true, 0, "s");
    test::SendKey(*v, 'S', false);
    EXPECT_EQ(g_log, std::vector<std::string>{"key:" + std::to_string('S')});

    // A disabled command eats its key without running.
    v->playEnabled = false;
    // Space stands for kCmdPlay, whose update now answers disabled. The key must not fall through
    // to the view either, as it would then act as typed input whenever its command happens to be
    // off.
    g_log.clear();
    test::SendKey(*v, VK_SPACE, true, 0, " ");
    test::SendKey(*v, VK_SPACE, false);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(g_log.empty());  // nor does the view see it

    // Accelerator commands carry code 1 along the whole route.
    test::SendKey(*v, VK_CONTROL, true);
    // Ctrl, then Shift, then F5 go down, and they come up in the reverse order. Pressing the
    // modifiers may leave key entries in the log, so the result is read through Commands().
    // kCmdApp is unknown to the four nearer levels and must still arrive at the application.
    test::SendKey(*v, VK_SHIFT, true, MK_CONTROL);
    test::SendKey(*v, VK_F5, true, MK_CONTROL | MK_SHIFT);
    test::SendKey(*v, VK_F5, false, MK_CONTROL | MK_SHIFT);
    test::SendKey(*v, VK_SHIFT, false, MK_CONTROL);
    test::SendKey(*v, VK_CONTROL, false);
    EXPECT_EQ(Commands(), std::vector<std::string>{"app:" + std::to_string(kCmdApp)});
    EXPECT_EQ(GetAcceleratorText(LoadAccelerators("FRAME_KEYS"), kCmdApp), "Ctrl+Shift+F5");
    EXPECT_EQ(GetAcceleratorText(LoadAccelerators("FRAME_KEYS"), kCmdSave), "Ctrl+S");
}

// One long walk with two documents: activation by mouse, caption menu, maximising, the window
// list, closing, and what is left at the end. The steps build on one another, so a step moved
// elsewhere meets another active child.
TEST_F(FrameTest, MdiActivationCaptionsMenusAndClosing) {
    TestDoc* a = Open("Alpha");
    TestDoc* b = Open("Beta");
    ASSERT_TRUE(a && b);
    MdiChild* fa = FrameOf(a);
    MdiChild* fb = FrameOf(b);
    EXPECT_EQ(main.MdiGetActive(), fb);
    EXPECT_EQ(main.GetActiveDocument(), b);
    EXPECT_EQ(GetFocus(), ViewOf(b)->Handle());
    char caption[64];
    GetWindowText(*fb, caption, sizeof caption);
    EXPECT_STREQ(caption, "Beta");
    EXPECT_EQ(main.GetMdiChildren().size(), 2u);

    // A click into the inactive child's view activates it: both children hear of it.
    g_activations.clear();
    test::SendMouse(*ViewOf(a), test::kLeftDown, 5, 5, 0);
    test::SendMouse(*ViewOf(a), test::kLeftUp, 5, 5, 0);
    EXPECT_EQ(main.MdiGetActive(), fa);
    EXPECT_EQ(main.GetActiveDocument(), a);
    EXPECT_EQ(GetFocus(), ViewOf(a)->Handle());
    // Exactly two messages: first the child that loses the activation, then the one that gains it.
    // Each carries the same two handles, so a child compares them with its own to see which side
    // it is on.
    ASSERT_EQ(g_activations.size(), 2u);
    EXPECT_EQ(g_activations[0].to, fb->Handle());
    EXPECT_EQ(g_activations[0].wParam, fb->Handle());
    EXPECT_EQ(g_activations[0].lParam, fa->Handle());
    EXPECT_EQ(g_activations[1].to, fa->Handle());
    EXPECT_EQ(g_activations[1].wParam, fb->Handle());
    EXPECT_EQ(g_activations[1].lParam, fa->Handle());

    // A right click on the caption opens the window menu.
    g_log.clear();
    // The choice has to be set up before the click, since it is taken when the next popup opens.
    // The y of -9 in the following lines lies above the client area, on the child's caption.
    test::ChooseNextPopupItem(34600);
    test::SendMouse(*fa, test::kRightDown, 60, -9, 0);
    test::SendMouse(*fa, test::kRightUp, 60, -9, 0);
    // One entry is logged for the whole exchange: the opening adds the item without logging, and
    // the choice comes back as a WM_SYSCOMMAND with 34600, which logs "skin".
    EXPECT_EQ(g_log, std::vector<std::string>{"skin"});
    // The caption's maximise box (above the client area, left of the close box).
    RECT fw{};
    GetWindowRect(*fa, &fw);
    // The window's width is taken from its screen rectangle, and 34 pixels in from the right edge
    // is a point on the maximise box. A point nearer the edge would fall on the close box.
    int maxX = (fw.right - fw.left) - 34, boxY = -9;
    test::SendMouse(*fa, test::kLeftDown, maxX, boxY, 0);
    test::SendMouse(*fa, test::kLeftUp, maxX, boxY, 0);
    EXPECT_TRUE(fa->IsMaximized());
    // Maximised: the main caption names the document; the child fills the client.
    GetWindowText(main, caption, sizeof caption);
    EXPECT_STREQ(caption, "Main - [Alpha]");
    RECT cr{}, wr{};
    GetClientRect(main.GetMdiClient(), &cr);
    GetWindowRect(*fa, &wr);
    EXPECT_EQ(wr.right - wr.left, cr.right);
    main.MdiRestore(fa);
    GetWindowText(main, caption, sizeof caption);
    EXPECT_STREQ(caption, "Main");

    // The window list activates by command.
    SendMessage(main, WM_COMMAND, MAKEWPARAM(kFirstMdiChildCommand + 1, 0), 0);
    EXPECT_EQ(main.MdiGetActive(), fb);

    // A refused close keeps the window; an allowed one deletes the document and hands
    // the activation (and the menu) on; the last one brings the main menu back.
    b->allowClose = false;
    // CanCloseFrame answers false, so the frame must stay active and both documents alive. The
    // same message is sent again once closing is allowed.
    SendMessage(*fb, WM_CLOSE, 0, 0);
    EXPECT_EQ(main.MdiGetActive(), fb);
    EXPECT_EQ(TestDoc::alive, 2);
    b->allowClose = true;
    // This deletes the document and destroys its frame, so b and fb must not be used from here on.
    // The activation goes to Alpha, whose frame has the same kind of menu, hence FRAME_PROJECT
    // stays.
    SendMessage(*fb, WM_CLOSE, 0, 0);
    EXPECT_EQ(TestDoc::alive, 1);
    EXPECT_EQ(main.MdiGetActive(), fa);
    EXPECT_EQ(docs.GetDocuments(), std::vector<Document*>{a});
    EXPECT_EQ(main.GetMenu(), LoadMenu("FRAME_PROJECT"));
    // ID_FILE_CLOSE closes the active document. With the last child gone there is no active frame
    // left, and the bar goes back to the default menu set in SetUp.
    SendMessage(main, WM_COMMAND, MAKEWPARAM(ID_FILE_CLOSE, 0), 0);
    EXPECT_EQ(TestDoc::alive, 0);
    EXPECT_EQ(main.MdiGetActive(), nullptr);
    EXPECT_EQ(main.GetMenu(), LoadMenu("FRAME_MAIN"));
    EXPECT_TRUE(main.GetMdiChildren().empty());

    // A document whose OnNewDocument fails leaves no frame behind.
    TestDoc::failNew = true;
    EXPECT_EQ(docs.OpenDocumentFile(nullptr), nullptr);
    // The switch is static and outlives this test. Left at true it would make Open return null in
    // the tests that follow.
    TestDoc::failNew = false;
    EXPECT_EQ(TestDoc::alive, 0);
    EXPECT_TRUE(main.GetMdiChildren().empty());

    // A template that goes closes its documents and their frames.
    auto other = std::make_unique<DocTemplate>(nullptr, [] { return new TestDoc; }, [] { return new TestChild; },
                                               [] { return new TestView; });
    AddDocTemplate(other.get());
    // Opening by path gives the document the file's name without its folder as title:
    // "/tmp/take.wav" becomes "take.wav". The template has no menu name, which a null first
    // argument allows.
    ASSERT_NE(other->OpenDocumentFile("/tmp/take.wav"), nullptr);
    EXPECT_EQ(GetOpenDocuments().size(), 1u);
    EXPECT_EQ(GetOpenDocuments()[0]->GetTitle(), "take.wav");
    // The template is destroyed while it is still registered and has a document open. Afterwards
    // the document is deleted, its frame is gone and the list of templates holds the fixture's own
    // alone.
    other.reset();
    EXPECT_EQ(TestDoc::alive, 0);
    EXPECT_TRUE(main.GetMdiChildren().empty());
    EXPECT_EQ(GetDocTemplates(), std::vector<DocTemplate*>{&docs});
}

// The first half checks the panes and their texts, the second the places of the bars in the frame.
// Pane 0 is the one that changes with messages and menu prompts, the others keep what SetPaneText
// gives them.
TEST_F(FrameTest, StatusBarPanesIdleTextAndMenuPrompts) {
    EXPECT_EQ(status.GetCount(), 3);
    int w1 = 0;
    UINT style = 0;
    ASSERT_TRUE(status.GetPaneInfo(1, nullptr, &style, &w1));
    EXPECT_GT(w1, 0);
    EXPECT_FALSE(style & SBPS_STRETCH);
    RECT r0{}, r1{}, r2{};
    ASSERT_TRUE(status.GetItemRect(0, &r0) && status.GetItemRect(1, &r1) && status.GetItemRect(2, &r2));
    RECT c = status.GetClientRect();
    EXPECT_LT(r0.right, r1.left);
    EXPECT_LT(r1.right, r2.left);
    EXPECT_GE(c.right - r2.right, 1);
    EXPECT_LE(c.right - r2.right, 6);  // fixed panes sit at the right end
    EXPECT_FALSE(status.GetItemRect(3, &r0));

    main.SetMessageText("Loading");
    EXPECT_EQ(status.GetPaneText(0), "Loading");
    // A null text stands for the idle text, so a message is taken back without the caller having
    // to know what "Ready" is.
    main.SetMessageText(nullptr);
    EXPECT_EQ(status.GetPaneText(0), "Ready");
    // Hovering a menu item shows its prompt; closing the menu the idle text.
    SendMessage(main, WM_MENUSELECT, MAKEWPARAM(kCmdPlay, 0), 0);
    EXPECT_EQ(status.GetPaneText(0), "Starts playback");
    // A flag word of 0xFFFF with no item is how WM_MENUSELECT says that the menu has closed.
    SendMessage(main, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(status.GetPaneText(0), "Ready");
    EXPECT_TRUE(status.SetPaneText(2, "Track 3"));
    EXPECT_EQ(status.GetPaneText(2), "Track 3");
    // There are three panes, so index 5 is refused with false, as index 3 was for GetItemRect
    // above.
    EXPECT_FALSE(status.SetPaneText(5, "x"));

    // The bar sits at the bottom of the frame, the tool bar at the top.
    RECT sr{}, tr{}, fr{};
    // Window rectangles are in screen coordinates, so the corners of the client area are converted
    // before they are compared. The inner rectangle is in client coordinates; it is checked
    // against the heights of the bars instead, which are the same in both.
    GetWindowRect(status, &sr);
    GetWindowRect(tools, &tr);
    GetWindowRect(main, &fr);
    RECT client = main.GetClientRect();
    POINT bottom{0, client.bottom};
    ClientToScreen(main, &bottom);
    EXPECT_EQ(sr.bottom, bottom.y);
    POINT top{0, 0};
    ClientToScreen(main, &top);
    EXPECT_EQ(tr.top, top.y);
    RECT inner = main.GetInnerRect();
    EXPECT_EQ(inner.top, tr.bottom - tr.top);
    EXPECT_EQ(inner.bottom, client.bottom - (sr.bottom - sr.top));
}

// A plain window that records its scroll, size and drop messages.
class Recorder : public Window {
public:
    // One scroll message: which bar, by message, then the action and the thumb position that came
    // with it.
    struct Note {
        UINT message;
        UINT code;
        int pos;
    };
    // Scroll and size messages are noted and still passed on, so the window behaves as a plain
    // one. A drop is used up here and does not reach the base class.
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        // The low word of wParam is the action and the high word the position, so positions noted
        // here are limited to 16 bits.
        if (m == WM_HSCROLL || m == WM_VSCROLL) notes.push_back({m, LOWORD(w), int(HIWORD(w))});
        if (m == WM_SIZE) sizes.push_back({int(LOWORD(uintptr_t(l))), int(HIWORD(uintptr_t(l)))});
        if (m == WM_DROPFILES) {
            auto drop = reinterpret_cast<HDROP>(w);
            // The index 0xFFFFFFFF asks for the number of files and not for a name.
            UINT n = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                char buf[256];
                DragQueryFile(drop, i, buf, sizeof buf);
                dropped.push_back(buf);
            }
            DragQueryPoint(drop, &dropAt);
            // DragFinish releases the drop handle. The names and the point are copied out before
            // it, since the handle is of no use afterwards.
            DragFinish(drop);
            return 0;
        }
        return Window::WindowProc(m, w, l);
    }
    std::vector<Note> notes;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> dropped;
    // Starts at a point outside the client area, so a drop that was never received cannot be
    // mistaken for one at 0, 0.
    POINT dropAt{-1, -1};
};

TEST(WindowScrollBars, ActionsNotifyAndOnlySetScrollPosMovesTheThumb) {
    Recorder w;
    ASSERT_TRUE(w.Create("scroll", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, RECT{0, 0, 300, 200}, nullptr));
    RECT c = w.GetClientRect();
    // Each bar takes 16 pixels from the client area: 300 by 200 leaves 284 by 184 while both are
    // shown.
    EXPECT_EQ(c.right, 300 - 16);
    EXPECT_EQ(c.bottom, 200 - 16);

    // The range 0 to 99 with a page of 10 lets the thumb go as far as 99 - 10 + 1 = 90, where the
    // last page shows 90 to 99. The 200 asked for is cut to that, and the value returned is the
    // position really set.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 200, 0};
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si), 90);  // clamped to max - page + 1
    SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &got));
    EXPECT_EQ(got.nMin, 0);
    EXPECT_EQ(got.nMax, 99);
    EXPECT_EQ(got.nPage, 10u);
    EXPECT_EQ(got.nPos, 90);
    // SetScrollPos returns the position before the change, so the 90 here is the old value and the
    // new one is 40.
    EXPECT_EQ(SetScrollPos(w, SB_VERT, 40), 90);

    w.notes.clear();
    ASSERT_TRUE(test::ScrollWindowBar(w, SB_VERT, SB_LINEDOWN));
    ASSERT_GE(w.notes.size(), 1u);
    EXPECT_EQ(w.notes[0].message, WM_VSCROLL);
    EXPECT_EQ(w.notes[0].code, SB_LINEDOWN);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 40);  // the window decides

    w.notes.clear();
    ASSERT_TRUE(test::DragWindowScrollThumb(w, SB_VERT, 70));
    // A drag gives the tracking note, the final position and the end of scrolling, the first two
    // both with 70. Recorder does not answer with SetScrollPos, so the thumb position is back at
    // 40 once the drag is over.
    std::vector<UINT> codes;
    for (auto& n : w.notes) codes.push_back(n.code);
    ASSERT_EQ(codes, (std::vector<UINT>{SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(w.notes[0].pos, 70);
    EXPECT_EQ(w.notes[1].pos, 70);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 40);

    // A page that covers the range hides the bar: the client grows (WM_SIZE).
    w.sizes.clear();
    // The range 0 to 50 has 51 steps and a page of 60 covers them, so there is nothing to scroll.
    // The 16 pixels of the horizontal bar go back to the client area, whose height grows from 184
    // to 200.
    SCROLLINFO all{sizeof all, SIF_RANGE | SIF_PAGE, 0, 50, 60, 0, 0};
    SetScrollInfo(w, SB_HORZ, &all);
    c = w.GetClientRect();
    EXPECT_EQ(c.bottom, 200);
    ASSERT_FALSE(w.sizes.empty());
    EXPECT_EQ(w.sizes.back().second, 200);
    EXPECT_FALSE(test::ScrollWindowBar(w, SB_HORZ, SB_LINEDOWN));
    // A window without bars has none to set.
    Recorder plain;
    ASSERT_TRUE(plain.Create("plain", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100}, nullptr));
    EXPECT_EQ(SetScrollPos(plain, SB_VERT, 5), 0);
    EXPECT_FALSE(GetScrollInfo(plain, SB_VERT, &got));
}

constexpr int32_t kDlgLists = 300;
enum : int32_t { IDC_LIST = 3001, IDC_TREE, IDC_TABS };

// Dialog with a list, a tree and a tab control that keeps a copy of the notifications it gets. The
// template is registered in the constructor, so it is in place by the time a test calls Create.
class ListsDialog : public Dialog {
public:
    ListsDialog() : Dialog(kDlgLists) {
        DialogTemplate t{kDlgLists, "Lists", 260, 160, "MS Sans Serif", 8, {}};
        t.items = {{ControlKind::kListView, IDC_LIST, "", 5, 5, 150, 80, LVS_REPORT | LVS_SINGLESEL | WS_TABSTOP},
                   {ControlKind::kTreeView, IDC_TREE, "", 160, 5, 95, 80, TVS_HASBUTTONS | TVS_LINESATROOT},
                   {ControlKind::kTab, IDC_TABS, "", 5, 90, 250, 16, 0},
                   {ControlKind::kButton, IDOK, "OK", 200, 140, 50, 14, 0}};
        RegisterDialogTemplate(t);
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_NOTIFY) {
            // The structures are copied, because the pointer in lParam is good just for the length
            // of the message. What lies behind the NMHDR depends on the sender, so the id decides
            // which larger structure is read; the tree's double click is left out, as it carries
            // no NMTREEVIEW.
            auto* h = reinterpret_cast<NMHDR*>(l);
            notifies.push_back(*h);
            if (h->idFrom == UINT(IDC_LIST)) lists.push_back(*reinterpret_cast<NMLISTVIEW*>(l));
            if (h->idFrom == UINT(IDC_TREE) && h->code != NM_DBLCLK) trees.push_back(*reinterpret_cast<NMTREEVIEW*>(l));
        }
        return Dialog::WindowProc(m, w, l);
    }
    std::vector<NMHDR> notifies;
    std::vector<NMLISTVIEW> lists;
    std::vector<NMTREEVIEW> trees;
};

// Header texts and clicks, and row pictures from an image list (kept when the list is set
// after the rows).
TEST(CommonControls, ListViewHeaderTextsColumnClicksAndRowImages) {
    ListsDialog d;
    ASSERT_TRUE(d.Create());
    HWND lv = d.GetDlgItem(IDC_LIST);
    ListView_InsertColumn(lv, 0, " Name", 80);
    ListView_InsertColumn(lv, 1, " Size", 50);
    // The new text has a character outside ASCII and the other column a leading blank. Both must
    // come back unchanged, so column texts are neither trimmed nor cut at such a character.
    EXPECT_TRUE(ListView_SetColumnText(lv, 1, "\u00ABSize"));
    EXPECT_EQ(ListView_GetColumnText(lv, 1), "\u00ABSize");
    EXPECT_EQ(ListView_GetColumnText(lv, 0), " Name");
    EXPECT_FALSE(ListView_SetColumnText(lv, 2, "none"));
    d.lists.clear();
    ASSERT_TRUE(test::ClickListColumn(lv, 1));
    ASSERT_EQ(d.lists.size(), 1u);
    EXPECT_EQ(d.lists[0].hdr.code, LVN_COLUMNCLICK);
    EXPECT_EQ(d.lists[0].iSubItem, 1);

    ListView_InsertItem(lv, 0, "a");
    ListView_InsertItem(lv, 1, "b");
    EXPECT_EQ(ListView_GetItemImage(lv, 0), -1);
    // The picture index is stored before the control has an image list. After LVM_SETIMAGELIST the
    // row must still have index 1, so the two can be set in either order.
    EXPECT_TRUE(ListView_SetItemImage(lv, 1, 1));
    HIMAGELIST images = ImageList_Create(16, 16);
    const uint32_t pixels[4] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
    for (int i = 0; i < 2; ++i) {
        HBITMAP b = CreateBitmap(2, 2, 1, 32, pixels);
        // Add returns the index of the new picture, here 0 and then 1. The null bitmap below gives
        // -1 and leaves the count at 2.
        EXPECT_EQ(ImageList_Add(images, b), i);
        DeleteObject(b);
    }
    EXPECT_EQ(ImageList_Add(images, nullptr), -1);
    EXPECT_EQ(ImageList_GetImageCount(images), 2);
    SendMessage(lv, LVM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    EXPECT_EQ(ListView_GetItemImage(lv, 1), 1);
    EXPECT_TRUE(ListView_SetItemImage(lv, 0, 0));
    EXPECT_EQ(ListView_GetItemImage(lv, 0), 0);
    EXPECT_EQ(ListView_GetItemImage(lv, 5), -1);
    d.EndDialog(IDOK);
    // The list belongs to the test, not to the control. It is destroyed after the dialog has
    // ended, so the control does not draw from a list that is gone.
    ImageList_Destroy(images);
}

TEST(CommonControls, ListViewReportModeItemsSelectionAndNotifications) {
    ListsDialog d;
    ASSERT_TRUE(d.Create());
    HWND lv = d.GetDlgItem(IDC_LIST);
    ControlKind k;
    ASSERT_TRUE(GetControlKind(lv, &k));
    EXPECT_EQ(k, ControlKind::kListView);
    EXPECT_EQ(ListView_InsertColumn(lv, 0, "Name", 80), 0);
    EXPECT_EQ(ListView_InsertColumn(lv, 1, "Size", 50, LVCFMT_RIGHT), 1);
    EXPECT_EQ(ListView_InsertItem(lv, 0, "kick.wav", 11), 0);
    EXPECT_EQ(ListView_InsertItem(lv, 1, "snare.wav", 22), 1);
    // Inserting at 0 pushes the earlier rows down: the order is now hat.wav (33), kick.wav (11),
    // snare.wav (22). The row numbers in the rest of the test count from this order.
    EXPECT_EQ(ListView_InsertItem(lv, 0, "hat.wav", 33), 0);  // before the others
    EXPECT_TRUE(ListView_SetItemText(lv, 2, 1, "12 KB"));
    EXPECT_FALSE(ListView_SetItemText(lv, 3, 0, "none"));
    EXPECT_FALSE(ListView_SetItemText(lv, 0, 2, "no column"));
    EXPECT_EQ(ListView_GetItemCount(lv), 3);
    EXPECT_EQ(ListView_GetItemText(lv, 2, 0), "snare.wav");
    EXPECT_EQ(ListView_GetItemText(lv, 2, 1), "12 KB");
    EXPECT_EQ(ListView_GetItemData(lv, 0), 33);
    // A column inserted in front moves the sub-items right.
    EXPECT_EQ(ListView_InsertColumn(lv, 0, "#", 20), 0);
    EXPECT_EQ(ListView_GetItemText(lv, 2, 1), "snare.wav");
    EXPECT_EQ(ListView_GetItemText(lv, 2, 2), "12 KB");
    EXPECT_EQ(ListView_GetItemText(lv, 2, 0), "");
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), -1);

    d.lists.clear();
    ASSERT_TRUE(test::ClickListItem(lv, 1));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 1);
    bool changed = false, clicked = false;
    // The notes are searched, not compared by position, because a click sends several. Row 1 is
    // kick.wav, so the change must carry its item data, 11, and come from an old state of 0.
    for (const NMLISTVIEW& n : d.lists) {
        if (n.hdr.code == LVN_ITEMCHANGED && n.iItem == 1) {
            changed = true;
            EXPECT_EQ(n.uOldState, 0u);
            EXPECT_EQ(n.uNewState & LVIS_SELECTED, LVIS_SELECTED);
            EXPECT_EQ(n.lParam, 11);
            EXPECT_EQ(n.hdr.hwndFrom, lv);
        }
        if (n.hdr.code == NM_CLICK) clicked = n.iItem == 1;
    }
    EXPECT_TRUE(changed);
    EXPECT_TRUE(clicked);

    // Selecting another item through the message reports both changes.
    d.lists.clear();
    // The list allows one selected row, so selecting row 2 takes the selection from row 1. Both
    // rows must be reported, the one with the selected bit gone and the other with it set.
    ASSERT_TRUE(ListView_SetItemState(lv, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    bool lost = false, gained = false;
    for (const NMLISTVIEW& n : d.lists) {
        if (n.hdr.code != LVN_ITEMCHANGED) continue;
        if (n.iItem == 1 && !(n.uNewState & LVIS_SELECTED) && (n.uOldState & LVIS_SELECTED)) lost = true;
        if (n.iItem == 2 && (n.uNewState & LVIS_SELECTED)) gained = true;
    }
    EXPECT_TRUE(lost);
    EXPECT_TRUE(gained);
    EXPECT_EQ(ListView_GetItemState(lv, 2, LVIS_SELECTED), LVIS_SELECTED);

    d.lists.clear();
    ASSERT_TRUE(test::ClickListItem(lv, 0, true));
    ASSERT_FALSE(d.lists.empty());
    EXPECT_EQ(d.lists.back().hdr.code, NM_DBLCLK);
    EXPECT_EQ(d.lists.back().iItem, 0);
    EXPECT_EQ(d.lists.back().lParam, 33);

    EXPECT_TRUE(ListView_DeleteItem(lv, 0));
    EXPECT_FALSE(ListView_DeleteItem(lv, 5));
    EXPECT_EQ(ListView_GetItemCount(lv), 2);
    EXPECT_TRUE(ListView_DeleteAllItems(lv));
    EXPECT_EQ(ListView_GetItemCount(lv), 0);
    d.EndDialog(IDOK);
}

// Check boxes: a mouse click on one toggles it without touching the selection and reports
// the state image; the messages set and read it.
TEST(CommonControls, ListViewCheckBoxes) {
    ListsDialog d;
    ASSERT_TRUE(d.Create());
    HWND lv = d.GetDlgItem(IDC_LIST);
    ListView_SetExtendedListViewStyle(lv, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    ListView_InsertColumn(lv, 0, "", 30);
    ListView_InsertColumn(lv, 1, "File", 100);
    for (int i = 0; i < 3; ++i) ListView_InsertItem(lv, i, "", 10 + i);
    EXPECT_FALSE(ListView_GetCheckState(lv, 1));
    ASSERT_TRUE(ListView_SetItemState(lv, 2, LVIS_SELECTED, LVIS_SELECTED));
    d.lists.clear();
    // Row 2 is selected and the box of row 1 is clicked. One note in total proves that no
    // selection change was sent along with the check.
    ASSERT_TRUE(test::ClickListCheckBox(lv, 1));
    EXPECT_TRUE(ListView_GetCheckState(lv, 1));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 2) << "the selection stays";
    ASSERT_EQ(d.lists.size(), 1u);
    EXPECT_EQ(d.lists[0].hdr.code, LVN_ITEMCHANGED);
    EXPECT_EQ(d.lists[0].iItem, 1);
    // The check state travels in the state image bits: image 1 is the empty box and image 2 the
    // ticked one.
    EXPECT_EQ(d.lists[0].uOldState & LVIS_STATEIMAGEMASK, IndexToStateImageMask(1));
    EXPECT_EQ(d.lists[0].uNewState & LVIS_STATEIMAGEMASK, IndexToStateImageMask(2));
    d.lists.clear();
    // Setting the check by message is reported to the parent in the same way as a click, again
    // with a single note.
    ASSERT_TRUE(ListView_SetCheckState(lv, 1, false));
    EXPECT_FALSE(ListView_GetCheckState(lv, 1));
    ASSERT_EQ(d.lists.size(), 1u);
    ASSERT_TRUE(test::ClickListCheckBox(lv, 0));
    ASSERT_TRUE(test::ClickListCheckBox(lv, 0));
    EXPECT_FALSE(ListView_GetCheckState(lv, 0)) << "a second click clears it";
    d.EndDialog(IDOK);
}

// Editable labels: the parent hears the typed text (null after Escape) and its answer decides
// whether the row takes it; a list without the style opens no edit.
class LabelsDialog : public Dialog {
public:
    // The second list uses the id IDC_TREE although it is a list view. It differs from the first
    // by lacking LVS_EDITLABELS and serves to show that no edit opens there.
    LabelsDialog() : Dialog(kDlgLists + 1) {
        DialogTemplate t{kDlgLists + 1, "Labels", 200, 100, "MS Sans Serif", 8, {}};
        t.items = {{ControlKind::kListView, IDC_LIST, "", 5, 5, 150, 80, LVS_REPORT | LVS_SINGLESEL | LVS_EDITLABELS},
                   {ControlKind::kListView, IDC_TREE, "", 5, 5, 150, 80, LVS_REPORT}};
        RegisterDialogTemplate(t);
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        // The reply to the end of an edit is the test's answer: nonzero lets the row take the
        // text, 0 refuses it. A null text means that the edit was cancelled; it is noted as
        // "(null)", since a std::string cannot be built from a null pointer.
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_ENDLABELEDIT) {
            const auto* d = reinterpret_cast<NMLVDISPINFO*>(l);
            ends.push_back({d->item.iItem, d->item.pszText ? d->item.pszText : "(null)"});
            return answer;
        }
        return Dialog::WindowProc(m, w, l);
    }
    std::vector<std::pair<int, std::string>> ends;
    LRESULT answer = 1;
};

// Three edits end in three ways: taken, cancelled and refused. The cancelled one ends while the
// answer is still 1, so a nonzero answer must not change the label when there is no text.
TEST(CommonControls, ListViewLabelEditing) {
    LabelsDialog d;
    ASSERT_TRUE(d.Create());
    HWND lv = d.GetDlgItem(IDC_LIST), plain = d.GetDlgItem(IDC_TREE);
    for (HWND h : {lv, plain}) {
        ListView_InsertColumn(h, 0, "", 100);
        ListView_InsertItem(h, 0, "Card A");
        ListView_InsertItem(h, 1, "Card B");
    }
    EXPECT_FALSE(ListView_EditLabel(plain, 0));
    EXPECT_FALSE(test::EndListLabelEdit(plain, "x"));
    EXPECT_FALSE(ListView_EditLabel(lv, 5));
    ASSERT_TRUE(ListView_EditLabel(lv, 1));
    ASSERT_TRUE(test::EndListLabelEdit(lv, "Studio"));
    ASSERT_TRUE(ListView_EditLabel(lv, 0));
    ASSERT_TRUE(test::EndListLabelEdit(lv, nullptr));
    d.answer = 0;
    ASSERT_TRUE(ListView_EditLabel(lv, 0));
    ASSERT_TRUE(test::EndListLabelEdit(lv, "Refused"));
    // The refused edit is closed all the same, so there is no edit left to end.
    EXPECT_FALSE(test::EndListLabelEdit(lv, "none open"));
    const std::vector<std::pair<int, std::string>> ends = {{1, "Studio"}, {0, "(null)"}, {0, "Refused"}};
    EXPECT_EQ(d.ends, ends);
    EXPECT_EQ(ListView_GetItemText(lv, 1, 0), "Studio");
    EXPECT_EQ(ListView_GetItemText(lv, 0, 0), "Card A");
    d.EndDialog(IDOK);
}

// The mouse on a list of several selectable rows, as the file list uses it: Ctrl and Shift
// clicks, the right button joining the selection (NM_RCLICK at the point), double clicks; the
// keys the parent takes or leaves; a row's rectangle and the row under a point.
TEST(CommonControls, ListViewMouseKeysRectsAndHitTests) {
    constexpr int32_t kDlg = 301;
    class MultiList : public Dialog {
    public:
        MultiList() : Dialog(kDlg) {
            DialogTemplate t{kDlg, "Rows", 200, 160, "MS Sans Serif", 8, {}};
            t.items = {{ControlKind::kListView, IDC_LIST, "", 5, 5, 190, 140, LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP}};
            RegisterDialogTemplate(t);
        }
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->idFrom == UINT(IDC_LIST)) {
                const auto* h = reinterpret_cast<NMHDR*>(l);
                // Delete is answered with 1, which tells the list that the key is used up; other
                // keys get 0 and are left to it. The key and its modifiers are noted in both
                // cases.
                if (h->code == LVN_KEYDOWN) {
                    const auto* k = reinterpret_cast<const NMLVKEYDOWN*>(l);
                    keys.emplace_back(k->wVKey, k->flags);
                    return k->wVKey == VK_DELETE ? 1 : 0;
                }
                if (h->code == NM_RCLICK || h->code == NM_DBLCLK || h->code == LVN_BEGINDRAG || h->code == LVN_BEGINRDRAG)
                    clicks.push_back(*reinterpret_cast<const NMLISTVIEW*>(l));
            }
            return Dialog::WindowProc(m, w, l);
        }
        std::vector<std::pair<UINT, UINT>> keys;
        std::vector<NMLISTVIEW> clicks;
    } d;
    ASSERT_TRUE(d.Create());
    ShowWindow(d.Handle(), SW_SHOW);
    HWND lv = d.GetDlgItem(IDC_LIST);
    ListView_InsertColumn(lv, 0, "Name", 120);
    ListView_InsertColumn(lv, 1, "Size", 60, LVCFMT_RIGHT);
    for (int i = 0; i < 5; ++i) ListView_InsertItem(lv, i, ("row " + std::to_string(i)).c_str(), 10 + i);
    // Walks the selected rows upward: the search begins after the index given, so it starts with
    // -1 and goes on from the last hit until -1 comes back.
    auto selected = [lv] {
        std::vector<int> out;
        for (int i = ListView_GetNextItem(lv, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(lv, i, LVNI_SELECTED))
            out.push_back(i);
        return out;
    };
    // The plain click sets the start of the range at row 1, and Shift at row 3 selects 1 to 3.
    // Ctrl on row 2 then takes just that row out, leaving 1 and 3.
    ASSERT_TRUE(test::MouseOnListItem(lv, 1));
    ASSERT_TRUE(test::MouseOnListItem(lv, 3, false, false, MK_SHIFT));
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(test::MouseOnListItem(lv, 2, false, false, MK_CONTROL));
    EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
    // The right button on a selected row keeps the others; on another row it is the only one.
    ASSERT_TRUE(test::MouseOnListItem(lv, 3, true));
    EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
    // Right button, no double click, no modifier, second column. Row 0 was not selected, so it
    // becomes the one selected row; its item data is 10 + 0.
    ASSERT_TRUE(test::MouseOnListItem(lv, 0, true, false, 0, 1));
    EXPECT_EQ(selected(), (std::vector<int>{0}));
    ASSERT_EQ(d.clicks.size(), 2u);
    EXPECT_EQ(d.clicks[1].hdr.code, NM_RCLICK);
    EXPECT_EQ(d.clicks[1].iItem, 0);
    EXPECT_EQ(d.clicks[1].lParam, 10);
    RECT row0{};
    ASSERT_TRUE(ListView_GetItemRect(lv, 0, &row0));
    // The first column is 120 wide, so a press in the second lies at least that far from the row's
    // left edge. The note gives the point of the press and not, say, a corner of the row.
    EXPECT_GE(d.clicks[1].ptAction.x, row0.left + 120) << "the point of the press, in the Size column";
    EXPECT_GE(d.clicks[1].ptAction.y, row0.top);
    EXPECT_LT(d.clicks[1].ptAction.y, row0.bottom);
    ASSERT_TRUE(test::MouseOnListItem(lv, 2, false, true));
    ASSERT_EQ(d.clicks.size(), 3u);
    EXPECT_EQ(d.clicks[2].hdr.code, NM_DBLCLK);
    EXPECT_EQ(d.clicks[2].iItem, 2);
    EXPECT_EQ(selected(), (std::vector<int>{2}));

    // Rectangles follow each other; the point in one finds its row, below the last none.
    RECT row1{}, row4{};
    ASSERT_TRUE(ListView_GetItemRect(lv, 1, &row1));
    ASSERT_TRUE(ListView_GetItemRect(lv, 4, &row4));
    EXPECT_EQ(row1.top, row0.bottom);
    EXPECT_FALSE(ListView_GetItemRect(lv, 5, &row1));
    // The row index starts at -5, a value that no hit test returns, so a result left unwritten
    // could not pass for a miss. The point is in row 4, the last of the five.
    LVHITTESTINFO hit{POINT{row4.left + 5, (row4.top + row4.bottom) / 2}, 0, -5};
    EXPECT_EQ(ListView_HitTest(lv, &hit), 4);
    EXPECT_EQ(hit.flags, LVHT_ONITEM);
    hit.pt.y = row4.bottom + 10;
    EXPECT_EQ(ListView_HitTest(lv, &hit), -1);
    EXPECT_EQ(hit.flags, LVHT_NOWHERE);

    // A drag from a selected row starts once (left and right), the selection staying as it was.
    ASSERT_TRUE(test::MouseOnListItem(lv, 3, false, false, MK_CONTROL));
    d.clicks.clear();
    ASSERT_TRUE(test::StartListDrag(lv, 3));
    ASSERT_TRUE(test::StartListDrag(lv, 2, true));
    ASSERT_EQ(d.clicks.size(), 2u);
    EXPECT_EQ(d.clicks[0].hdr.code, LVN_BEGINDRAG);
    EXPECT_EQ(d.clicks[0].iItem, 3);
    EXPECT_EQ(d.clicks[1].hdr.code, LVN_BEGINRDRAG);
    EXPECT_EQ(d.clicks[1].iItem, 2);
    EXPECT_EQ(selected(), (std::vector<int>{2, 3}));
    // A plain click brings the selection down to row 2 and makes it the start for the keyboard
    // step: Shift+Down from there gives rows 2 and 3.
    ASSERT_TRUE(test::MouseOnListItem(lv, 2));

    // A key the parent answers is used up; one it leaves works as ever.
    SetFocus(lv);
    test::SendKey(lv, VK_DELETE, true);
    test::SendKey(lv, VK_DOWN, true, MK_SHIFT);
    EXPECT_EQ(d.keys, (std::vector<std::pair<UINT, UINT>>{{VK_DELETE, 0}, {VK_DOWN, MK_SHIFT}}));
    EXPECT_EQ(selected(), (std::vector<int>{2, 3}));
    d.EndDialog(IDOK);
}

// An owner-data list keeps a row count only: texts and pictures come from the parent each time
// they are read; rows of their own are refused; the first rows keep their selection when the
// count grows, and every row is selected or cleared in one go.
TEST(CommonControls, OwnerDataListAsksItsParentForEachRow) {
    constexpr int32_t kDlg = 305;
    class DataList : public Dialog {
    public:
        DataList() : Dialog(kDlg) {
            DialogTemplate t{kDlg, "Rows", 200, 160, "MS Sans Serif", 8, {}};
            t.items = {{ControlKind::kListView, IDC_LIST, "", 5, 5, 190, 140, LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA | WS_TABSTOP}};
            RegisterDialogTemplate(t);
        }
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            // Supplies the data at the moment it is asked for. The mask says what is wanted, and
            // the text goes into the list's own buffer, bounded by cchTextMax. Row 5 gets a text
            // too long for either column, so that shortening can be tested.
            if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_GETDISPINFO) {
                auto* nm = reinterpret_cast<NMLVDISPINFO*>(l);
                ++asked;
                if (nm->item.mask & LVIF_IMAGE) nm->item.iImage = nm->item.iItem % 2;
                if (nm->item.mask & LVIF_TEXT)
                    std::snprintf(nm->item.pszText, size_t(nm->item.cchTextMax), "%s %d%s",
                                  nm->item.iSubItem == 0 ? "row" : "size", nm->item.iItem,
                                  nm->item.iItem == 5 ? " and a tail far too long for its column" : "");
                return 0;
            }
            return Dialog::WindowProc(m, w, l);
        }
        int asked = 0;
    } d;
    ASSERT_TRUE(d.Create());
    ShowWindow(d.Handle(), SW_SHOW);
    HWND lv = d.GetDlgItem(IDC_LIST);
    ListView_InsertColumn(lv, 0, "Name", 120);
    ListView_InsertColumn(lv, 1, "Size", 60, LVCFMT_RIGHT);
    // The list has no storage for rows, so inserting one is refused with -1; the number of rows
    // comes from ListView_SetItemCount alone.
    EXPECT_EQ(ListView_InsertItem(lv, 0, "own row"), -1);
    ASSERT_TRUE(ListView_SetItemCount(lv, 100000));
    EXPECT_EQ(ListView_GetItemCount(lv), 100000);
    PumpPendingMessages();
    // With 100000 rows and room for a few, this bound catches a list that asks for all rows when
    // the count is set or when it draws.
    EXPECT_LT(d.asked, 1000) << "only the rows in view are asked for";
    d.asked = 0;
    // Reading one cell asks the parent exactly once, even for the last row. The counter was set to
    // 0 just before, so drawing does not add to it.
    EXPECT_EQ(ListView_GetItemText(lv, 99999, 1), "size 99999");
    EXPECT_EQ(d.asked, 1);
    EXPECT_FALSE(ListView_SetItemText(lv, 3, 0, "kept?"));
    EXPECT_EQ(ListView_GetItemText(lv, 3, 0), "row 3");
    EXPECT_EQ(ListView_GetItemImage(lv, 7), 1);
    // Item data would have to be stored in the row, so it reads as 0 here, whereas the picture of
    // row 7 comes from the parent as 7 % 2 = 1.
    EXPECT_EQ(ListView_GetItemData(lv, 7), 0);
    // Drawn: what fits as it is (right-aligned where the column is), the rest shortened with
    // "..." and then left-aligned; reading a row gives its whole text.
    std::string drawn;
    bool right = false;
    ASSERT_TRUE(test::ListViewDrawnText(lv, 3, 0, &drawn, &right));
    EXPECT_EQ(drawn, "row 3");
    EXPECT_FALSE(right);
    ASSERT_TRUE(test::ListViewDrawnText(lv, 3, 1, &drawn, &right));
    EXPECT_EQ(drawn, "size 3");
    EXPECT_TRUE(right);
    const std::string whole = "size 5 and a tail far too long for its column";
    EXPECT_EQ(ListView_GetItemText(lv, 5, 1), whole);
    ASSERT_TRUE(test::ListViewDrawnText(lv, 5, 1, &drawn, &right));
    ASSERT_GT(drawn.size(), 3u);
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "...");
    // What stands before the dots must be the beginning of the whole text. rfind with position 0
    // gives 0 exactly when that is so.
    EXPECT_EQ(whole.rfind(drawn.substr(0, drawn.size() - 3), 0), 0u) << drawn;
    EXPECT_LT(drawn.size(), whole.size());
    EXPECT_FALSE(right);
    ASSERT_TRUE(test::ListViewDrawnText(lv, 5, 0, &drawn, &right));
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "...");
    ASSERT_TRUE(test::MouseOnListItem(lv, 3));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 3);
    ASSERT_TRUE(ListView_SetItemCount(lv, 100001));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 3);
    EXPECT_EQ(ListView_GetItemText(lv, 100000, 0), "row 100000");
    // The item index -1 addresses all rows. The selected count then equals the row count of
    // 100001, and a second call with state 0 clears them together.
    ASSERT_TRUE(ListView_SetItemState(lv, -1, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(int(SendMessage(lv, LVM_GETSELECTEDCOUNT, 0, 0)), 100001);
    ASSERT_TRUE(ListView_SetItemState(lv, -1, 0, LVIS_SELECTED));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), -1);
    ASSERT_TRUE(ListView_SetItemCount(lv, 2));
    EXPECT_EQ(ListView_GetItemCount(lv), 2);
    // The count was cut to 2, so index 2 is past the end and reads as an empty text.
    EXPECT_EQ(ListView_GetItemText(lv, 2, 0), "");
    DestroyWindow(d.Handle());
}

TEST(CommonControls, TreeViewAndTabNotifications) {
    ListsDialog d;
    ASSERT_TRUE(d.Create());
    HWND tv = d.GetDlgItem(IDC_TREE);
    HTREEITEM root = TreeView_InsertItem(tv, TVI_ROOT, "Projects", 1);
    HTREEITEM kid = TreeView_InsertItem(tv, root, "Song.vip", 2);
    // TVI_FIRST puts Intro.vip ahead of Song.vip, which was inserted earlier. The walk by child,
    // next and parent confirms that order.
    HTREEITEM first = TreeView_InsertItem(tv, root, "Intro.vip", 3, TVI_FIRST);
    ASSERT_TRUE(root && kid && first);
    EXPECT_EQ(TreeView_GetNextItem(tv, root, TVGN_CHILD), first);
    EXPECT_EQ(TreeView_GetNextItem(tv, first, TVGN_NEXT), kid);
    EXPECT_EQ(TreeView_GetNextItem(tv, kid, TVGN_PARENT), root);
    EXPECT_EQ(TreeView_GetItemText(tv, kid), "Song.vip");

    d.trees.clear();
    EXPECT_TRUE(TreeView_Expand(tv, root, TVE_EXPAND));
    ASSERT_FALSE(d.trees.empty());
    EXPECT_EQ(d.trees.back().hdr.code, TVN_ITEMEXPANDED);
    EXPECT_EQ(d.trees.back().action, TVE_EXPAND);
    EXPECT_EQ(d.trees.back().itemNew.hItem, root);

    d.trees.clear();
    ASSERT_TRUE(test::ClickTreeItem(tv, kid));
    // The click sends one note with TVC_BYMOUSE, and the old item is null because nothing was
    // selected before. The selection through the API is reported as well, but as TVC_UNKNOWN,
    // which lets a parent tell the two apart.
    ASSERT_EQ(d.trees.size(), 1u);
    EXPECT_EQ(d.trees[0].hdr.code, TVN_SELCHANGED);
    EXPECT_EQ(d.trees[0].action, TVC_BYMOUSE);
    EXPECT_EQ(d.trees[0].itemNew.hItem, kid);
    EXPECT_EQ(d.trees[0].itemNew.lParam, 2);
    EXPECT_EQ(d.trees[0].itemOld.hItem, nullptr);
    d.trees.clear();
    EXPECT_TRUE(TreeView_SelectItem(tv, first));
    ASSERT_EQ(d.trees.size(), 1u);
    EXPECT_EQ(d.trees[0].action, TVC_UNKNOWN);
    EXPECT_EQ(d.trees[0].itemOld.hItem, kid);
    EXPECT_EQ(TreeView_GetSelection(tv), first);

    // Deleting a parent takes its children; their handles are stale afterwards.
    EXPECT_TRUE(TreeView_DeleteItem(tv, root));
    // The handle of a deleted item may still be passed in: the text is empty and the calls return
    // false. Callers can hold on to a handle without tracking deletions made through its parent.
    EXPECT_EQ(TreeView_GetItemText(tv, kid), "");
    EXPECT_FALSE(TreeView_DeleteItem(tv, kid));
    EXPECT_FALSE(TreeView_SelectItem(tv, kid));

    HWND tabs = d.GetDlgItem(IDC_TABS);
    EXPECT_EQ(TabCtrl_InsertItem(tabs, 0, "Wave"), 0);
    EXPECT_EQ(TabCtrl_InsertItem(tabs, 1, "VIP"), 1);
    // An index past the end appends, so 9 becomes 2.
    EXPECT_EQ(TabCtrl_InsertItem(tabs, 9, "MIDI"), 2);
    d.notifies.clear();
    // SetCurSel returns the tab selected before. That is 0, so the first tab inserted was selected
    // without being asked for. An index that does not exist gives -1, as below.
    EXPECT_EQ(TabCtrl_SetCurSel(tabs, 2), 0);  // through the API: no notification
    EXPECT_TRUE(d.notifies.empty());
    ASSERT_TRUE(test::ClickTab(tabs, 1));
    ASSERT_EQ(d.notifies.size(), 1u);
    EXPECT_EQ(d.notifies[0].code, TCN_SELCHANGE);
    EXPECT_EQ(d.notifies[0].idFrom, uintptr_t(IDC_TABS));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);
    EXPECT_EQ(TabCtrl_SetCurSel(tabs, 7), -1);
    d.EndDialog(IDOK);
}

// A tree whose items list their children only when they open, as a folder tree does: each
// closed item holds one placeholder, replaced on TVN_ITEMEXPANDING and put back on collapse;
// items in `locked` refuse to open or close. Labels may be edited when `editable`.
constexpr int32_t kDlgTree = 301;
class TreeDialog : public Dialog {
public:
    TreeDialog() : Dialog(kDlgTree) {
        DialogTemplate t{kDlgTree, "Tree", 200, 160, "MS Sans Serif", 8, {}};
        t.items = {{ControlKind::kTreeView, IDC_TREE, "", 5, 5, 190, 130,
                    TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS | WS_TABSTOP},
                   {ControlKind::kButton, IDOK, "OK", 140, 140, 50, 14, 0}};
        RegisterDialogTemplate(t);
    }
    HWND Tree() const { return GetDlgItem(IDC_TREE); }
    // The placeholder gives the new item a child, so there is something to open before its real
    // children are known. It is replaced when the item is asked to expand.
    HTREEITEM Add(HTREEITEM parent, const char* text) {
        HTREEITEM it = TreeView_InsertItem(Tree(), parent, text);
        TreeView_InsertItem(Tree(), it, "placeholder");
        return it;
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->idFrom != UINT(IDC_TREE)) return Dialog::WindowProc(m, w, l);
        const UINT code = reinterpret_cast<NMHDR*>(l)->code;
        if (code == TVN_ITEMEXPANDING || code == TVN_ITEMEXPANDED) {
            const auto* nm = reinterpret_cast<NMTREEVIEW*>(l);
            const HTREEITEM it = nm->itemNew.hItem;
            // Entries read like "ing open Songs" for the question and "ed open Songs" for the
            // report after it. The text is read from the tree, so an entry also shows the label in
            // force at that time.
            log.push_back(std::string(code == TVN_ITEMEXPANDING ? "ing " : "ed ") +
                          (nm->action == TVE_EXPAND ? "open " : "close ") + TreeView_GetItemText(Tree(), it));
            if (code == TVN_ITEMEXPANDED) return 0;
            // The refusal comes before the children are touched, so a locked item keeps exactly
            // what it had. The 1 returned is what stops the tree; the log line above has been
            // written by then.
            if (locked.count(it)) return 1;
            while (HTREEITEM c = TreeView_GetNextItem(Tree(), it, TVGN_CHILD)) TreeView_DeleteItem(Tree(), c);
            // The old children have just been deleted, always the first one until none is left, as
            // a deleted item cannot lead on to its neighbour. Opening lists two names, each with a
            // placeholder of its own; closing leaves one placeholder, so the item can be opened
            // again.
            if (nm->action == TVE_EXPAND) {
                for (const char* name : {"Drums", "Vocals"}) Add(it, name);
            } else {
                TreeView_InsertItem(Tree(), it, "placeholder");
            }
            return 0;
        }
        if (code == TVN_BEGINLABELEDIT) {
            const auto* nm = reinterpret_cast<NMTVDISPINFO*>(l);
            log.push_back("begin " + std::string(nm->item.pszText));
            // The answers of the two label notes run opposite ways: at the beginning 0 allows the
            // edit and 1 forbids it, at the end nonzero accepts the text and 0 refuses it.
            return editable ? 0 : 1;
        }
        if (code == TVN_ENDLABELEDIT) {
            const auto* nm = reinterpret_cast<NMTVDISPINFO*>(l);
            log.push_back("end " + std::string(nm->item.pszText ? nm->item.pszText : "(null)"));
            return answer;
        }
        if (code == TVN_KEYDOWN) {
            const auto* nm = reinterpret_cast<NMTVKEYDOWN*>(l);
            keys.push_back({nm->wVKey, nm->flags});
            return nm->wVKey == '2' ? 1 : 0;
        }
        // Drags are logged with the label and item data of the dragged item, as in "drag Mix 9". A
        // right click is logged by its name alone; the item fields are not read for it.
        if (code == TVN_BEGINDRAG || code == TVN_BEGINRDRAG || code == NM_RCLICK) {
            const auto* nm = reinterpret_cast<NMTREEVIEW*>(l);
            log.push_back(code == NM_RCLICK ? "rclick"
                                            : std::string(code == TVN_BEGINDRAG ? "drag " : "rdrag ") +
                                                  TreeView_GetItemText(Tree(), nm->itemNew.hItem) + " " +
                                                  std::to_string(nm->itemNew.lParam));
            return 0;
        }
        return Dialog::WindowProc(m, w, l);
    }
    std::vector<std::string> log;
    std::set<HTREEITEM> locked;
    bool editable = true;
    LRESULT answer = 1;
    std::vector<std::pair<UINT, UINT>> keys;
};

// Lists the direct children from first to last; grandchildren such as the placeholders under
// "Drums" do not appear.
std::vector<std::string> ChildTexts(HWND tv, HTREEITEM item) {
    std::vector<std::string> out;
    for (HTREEITEM c = TreeView_GetNextItem(tv, item, TVGN_CHILD); c; c = TreeView_GetNextItem(tv, c, TVGN_NEXT))
        out.push_back(TreeView_GetItemText(tv, c));
    return out;
}

// Opening asks first, by the mouse and by TVM_EXPAND alike: the parent lists the children
// meanwhile, or refuses and the item stays as it was, unannounced.
TEST(CommonControls, TreeViewExpansionIsAskedAndMayBeRefused) {
    TreeDialog d;
    ASSERT_TRUE(d.Create());
    HWND tv = d.Tree();
    HTREEITEM songs = d.Add(TVI_ROOT, "Songs"), locked = d.Add(TVI_ROOT, "Locked");
    d.locked.insert(locked);

    ASSERT_TRUE(test::ClickTreeItemButton(tv, songs));
    EXPECT_EQ(d.log, (std::vector<std::string>{"ing open Songs", "ed open Songs"}));
    EXPECT_EQ(ChildTexts(tv, songs), (std::vector<std::string>{"Drums", "Vocals"}));
    EXPECT_TRUE(TreeView_GetItemState(tv, songs, TVIS_EXPANDED) & TVIS_EXPANDED);

    d.log.clear();
    // The locked item is tried by the mouse and through the message. Both ask once, and with the
    // refusal there is no "ed" entry for either.
    ASSERT_TRUE(test::ClickTreeItemButton(tv, locked));
    EXPECT_FALSE(TreeView_Expand(tv, locked, TVE_EXPAND));
    EXPECT_EQ(d.log, (std::vector<std::string>{"ing open Locked", "ing open Locked"}));
    EXPECT_FALSE(TreeView_GetItemState(tv, locked, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(ChildTexts(tv, locked), std::vector<std::string>{"placeholder"});

    // A child opened through the API; closing the parent by the mouse puts the placeholder back.
    d.log.clear();
    HTREEITEM drums = TreeView_GetNextItem(tv, songs, TVGN_CHILD);
    EXPECT_TRUE(TreeView_Expand(tv, drums, TVE_EXPAND));
    EXPECT_TRUE(TreeView_Expand(tv, drums, TVE_EXPAND)) << "already open: nothing asked";
    ASSERT_TRUE(test::ClickTreeItemButton(tv, songs));
    // The second call to expand Drums leaves no entry, as it was open already. Closing Songs
    // deletes its children, so the handle in drums is stale from here on.
    EXPECT_EQ(d.log, (std::vector<std::string>{"ing open Drums", "ed open Drums", "ing close Songs", "ed close Songs"}));
    EXPECT_EQ(ChildTexts(tv, songs), std::vector<std::string>{"placeholder"});
    EXPECT_FALSE(TreeView_GetItemState(tv, songs, TVIS_EXPANDED) & TVIS_EXPANDED);

    // An open item that refuses to close stays open with its children.
    ASSERT_TRUE(TreeView_Expand(tv, songs, TVE_EXPAND));
    // Songs is locked after it has been opened, so this time the refusal meets the closing. Its
    // children must not have been swapped for the placeholder.
    d.locked.insert(songs);
    d.log.clear();
    ASSERT_TRUE(test::ClickTreeItemButton(tv, songs));
    EXPECT_EQ(d.log, std::vector<std::string>{"ing close Songs"});
    EXPECT_TRUE(TreeView_GetItemState(tv, songs, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(ChildTexts(tv, songs), (std::vector<std::string>{"Drums", "Vocals"}));
    d.EndDialog(IDOK);
}

// Label edits open only through TVM_EDITLABEL and the parent's consent; the end's answer
// decides the label; an edit whose item goes ends unheard.
TEST(CommonControls, TreeViewLabelEditing) {
    TreeDialog d;
    ASSERT_TRUE(d.Create());
    HWND tv = d.Tree();
    HTREEITEM takes = d.Add(TVI_ROOT, "Takes"), mix = d.Add(TVI_ROOT, "Mix");
    d.editable = false;
    EXPECT_FALSE(TreeView_EditLabel(tv, takes));
    EXPECT_FALSE(test::EndTreeLabelEdit(tv, "x"));
    d.editable = true;
    ASSERT_TRUE(TreeView_EditLabel(tv, takes));
    ASSERT_TRUE(test::EndTreeLabelEdit(tv, "Takes 2"));
    ASSERT_TRUE(TreeView_EditLabel(tv, takes));
    ASSERT_TRUE(test::EndTreeLabelEdit(tv, nullptr));
    d.answer = 0;
    ASSERT_TRUE(TreeView_EditLabel(tv, mix));
    ASSERT_TRUE(test::EndTreeLabelEdit(tv, "a:b"));
    // The item is deleted while its edit is open. The edit goes with it, so there is nothing left
    // to end, and the parent gets no end note for a label that no longer exists.
    ASSERT_TRUE(TreeView_EditLabel(tv, mix));
    EXPECT_TRUE(TreeView_DeleteItem(tv, mix));
    EXPECT_FALSE(test::EndTreeLabelEdit(tv, "gone"));
    // The first "begin Takes" is the edit that was forbidden, so no end follows it. "begin Takes
    // 2" shows that the accepted text was already the label when the next edit began, and the last
    // "begin Mix" stays alone because its item was deleted.
    EXPECT_EQ(d.log, (std::vector<std::string>{"begin Takes", "begin Takes", "end Takes 2", "begin Takes 2",
                                               "end (null)", "begin Mix", "end a:b", "begin Mix"}));
    EXPECT_EQ(TreeView_GetItemText(tv, takes), "Takes 2");
    EXPECT_FALSE(TreeView_EditLabel(tv, mix));
    d.EndDialog(IDOK);
}

// Each item shows its picture, the selected one while it is selected; hit tests and item
// rectangles agree with what shows; keys reach the parent first; one drop highlight at most.
TEST(CommonControls, TreeViewImagesHitTestsKeysAndDropHighlight) {
    TreeDialog d;
    ASSERT_TRUE(d.Create());
    HWND tv = d.Tree();
    // The last two numbers are the pictures for the normal and the selected state. Red shows
    // picture 0 and, when selected, 1; Blue shows 2 in both states, so its colour must not change.
    HTREEITEM a = TreeView_InsertItemWithImages(tv, TVI_ROOT, "Red", 0, 0, 1);
    HTREEITEM b = TreeView_InsertItemWithImages(tv, TVI_ROOT, "Blue", 0, 2, 2);
    HIMAGELIST list = ImageList_Create(16, 16);
    for (COLORREF c : {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}) {
        HBITMAP bm = CreateBitmap(16, 16, 1, 32, nullptr);
        DC* dc = CreateCompatibleDC(nullptr);
        HBITMAP old = SelectObject(dc, bm);
        HBRUSH br = CreateSolidBrush(c);
        RECT r{0, 0, 16, 16};
        FillRect(dc, &r, br);
        SelectObject(dc, old);
        DeleteObject(br);
        DeleteDC(dc);
        ImageList_Add(list, bm);
        DeleteObject(bm);
    }
    EXPECT_EQ(TreeView_SetImageList(tv, list), nullptr);
    // Both start at -5, which is no picture index, so the check fails if the call leaves them
    // unwritten.
    int image = -5, selected = -5;
    ASSERT_TRUE(TreeView_GetItemImages(tv, a, &image, &selected));
    EXPECT_EQ(image, 0);
    EXPECT_EQ(selected, 1);
    const std::string png = std::string(kortest::ArtifactsDir()) + "/tree_images.png";
    // Renders the tree to a file and reads it back, collecting which of the three pure colours
    // occur. Comparing exact values ignores text, lines and blended pixels. If the picture cannot
    // be written, the empty set makes the comparison fail.
    auto colours = [&] {
        std::set<uint32_t> seen;
        ShowWindow(d.Handle(), SW_SHOW);
        PumpPendingMessages();
        if (!WriteWindowPng(png.c_str(), tv)) return seen;
        const QImage img(QString::fromStdString(png));
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                // The mask drops the alpha byte that qRgb sets, so the set holds plain values such
                // as 0xFF0000.
                if (p == qRgb(255, 0, 0) || p == qRgb(0, 255, 0) || p == qRgb(0, 0, 255)) seen.insert(p & 0xFFFFFF);
            }
        return seen;
    };
    EXPECT_EQ(colours(), (std::set<uint32_t>{0xFF0000, 0x0000FF}));
    ASSERT_TRUE(test::ClickTreeItem(tv, a));
    // Picture 1 is green and replaces red while the item is selected; blue is still there from the
    // other item.
    EXPECT_EQ(colours(), (std::set<uint32_t>{0x00FF00, 0x0000FF})) << "the selected picture";

    RECT row{}, label{};
    ASSERT_TRUE(TreeView_GetItemRect(tv, b, &row, false));
    ASSERT_TRUE(TreeView_GetItemRect(tv, b, &label, true));
    EXPECT_LE(row.left, label.left);
    TVHITTESTINFO hit{POINT{(label.left + label.right) / 2, (label.top + label.bottom) / 2}, 0, nullptr};
    EXPECT_EQ(TreeView_HitTest(tv, &hit), b);
    EXPECT_TRUE(hit.flags & TVHT_ONITEM);
    hit.pt.y = row.bottom + 40;
    EXPECT_EQ(TreeView_HitTest(tv, &hit), nullptr);
    EXPECT_EQ(hit.flags, TVHT_NOWHERE);

    SetFocus(tv);
    test::SendKey(tv, '2', true, MK_CONTROL, "2");
    test::SendKey(tv, VK_DOWN, true);
    // Ctrl+2 is answered with 1 and used up. Down gets 0, so it moves the selection from the first
    // item to the second.
    EXPECT_EQ(d.keys, (std::vector<std::pair<UINT, UINT>>{{'2', MK_CONTROL}, {VK_DOWN, 0}}));
    EXPECT_EQ(TreeView_GetSelection(tv), b) << "keys the parent leaves work as ever";

    EXPECT_TRUE(TreeView_SelectDropTarget(tv, a));
    EXPECT_TRUE(TreeView_SelectDropTarget(tv, b));
    // Setting the second target takes the highlight from the first without a call to clear it, and
    // a null item clears it altogether.
    EXPECT_EQ(TreeView_GetNextItem(tv, nullptr, TVGN_DROPHILITE), b);
    EXPECT_FALSE(TreeView_GetItemState(tv, a, TVIS_DROPHILITED) & TVIS_DROPHILITED);
    EXPECT_TRUE(TreeView_GetItemState(tv, b, TVIS_DROPHILITED) & TVIS_DROPHILITED);
    EXPECT_TRUE(TreeView_SelectDropTarget(tv, nullptr));
    EXPECT_EQ(TreeView_GetNextItem(tv, nullptr, TVGN_DROPHILITE), nullptr);
    d.EndDialog(IDOK);
    ImageList_Destroy(list);
}

// Moving past the drag distance with a button down on an item starts a drag of that item; the
// right button gives its click (the context menu) only when it did not drag.
TEST(CommonControls, TreeViewDragsStartPastTheDistanceAndARightDragIsNoClick) {
    TreeDialog d;
    ASSERT_TRUE(d.Create());
    ShowWindow(d.Handle(), SW_SHOW);
    HWND tv = d.Tree();
    TreeView_InsertItemWithImages(tv, TVI_ROOT, "Takes", 7, -1, -1);
    HTREEITEM mix = TreeView_InsertItemWithImages(tv, TVI_ROOT, "Mix", 9, -1, -1);
    // Each drag is released before the next one starts. After the right-hand drag the log must not
    // hold an "rclick", which shows that its release was not taken for a click.
    ASSERT_TRUE(test::StartTreeDrag(tv, mix));
    ASSERT_TRUE(test::ReleaseTreeDrag(tv));
    ASSERT_TRUE(test::StartTreeDrag(tv, mix, true));
    ASSERT_TRUE(test::ReleaseTreeDrag(tv, true));
    EXPECT_EQ(d.log, (std::vector<std::string>{"drag Mix 9", "rdrag Mix 9"}));
    ASSERT_TRUE(test::RightClickTreeItem(tv, mix));
    EXPECT_EQ(d.log.back(), "rclick");
    d.EndDialog(IDOK);
}

TEST(DroppedFiles, GoToTheWindowThatAcceptsThem) {
    Recorder top;
    ASSERT_TRUE(top.Create("drop", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 150}, nullptr, 0, WS_EX_ACCEPTFILES));
    Recorder child;
    ASSERT_TRUE(child.Create("", WS_CHILD | WS_VISIBLE, RECT{50, 40, 150, 120}, top));
    ShowWindow(top, SW_SHOW);
    // The child does not accept files, so the drop goes to its parent and the point is given in
    // the parent's client coordinates: the child starts at 50, 40, so 10, 20 in it becomes 60, 60.
    ASSERT_TRUE(test::DropFiles(child, {"/tmp/a.wav", "/tmp/b c.wav"}, 10, 20));
    EXPECT_TRUE(child.dropped.empty());
    EXPECT_EQ(top.dropped, (std::vector<std::string>{"/tmp/a.wav", "/tmp/b c.wav"}));
    EXPECT_EQ(top.dropAt.x, 60);
    EXPECT_EQ(top.dropAt.y, 60);

    // Once the child accepts, it takes them; once nobody does, nothing arrives.
    DragAcceptFiles(child, true);
    ASSERT_TRUE(test::DropFiles(child, {"/tmp/c.wav"}, 1, 2));
    EXPECT_EQ(child.dropped, std::vector<std::string>{"/tmp/c.wav"});
    DragAcceptFiles(child, false);
    DragAcceptFiles(top, false);
    EXPECT_FALSE(test::DropFiles(child, {"/tmp/d.wav"}, 1, 2));
    char buf[4];
    // A null handle gives 0 and no text, so the call may be made without a drop at hand.
    EXPECT_EQ(DragQueryFile(nullptr, 0, buf, sizeof buf), 0u);
}

TEST(CommonDialogs, ColourAndFontChosenOrCancelled) {
    COLORREF c = RGB(10, 20, 30);
    // The hook stands in for the next dialog: it gets the value the dialog would start with, may
    // change it, and its result says whether the user chose or cancelled.
    test::OnNextColorDialog([](COLORREF* v) {
        EXPECT_EQ(*v, RGB(10, 20, 30));
        *v = RGB(200, 100, 50);
        return true;
    });
    EXPECT_TRUE(ChooseColorDialog(nullptr, &c));
    EXPECT_EQ(c, RGB(200, 100, 50));
    test::OnNextColorDialog([](COLORREF* v) {
        *v = RGB(1, 2, 3);
        return false;
    });
    EXPECT_FALSE(ChooseColorDialog(nullptr, &c));
    // The second hook wrote RGB(1, 2, 3) and then cancelled. The caller's colour must not have
    // changed, so the hook works on a copy that is taken over on success alone.
    EXPECT_EQ(c, RGB(200, 100, 50));

    LOGFONT lf{};
    // A negative height in LOGFONT means the height of the characters, a positive one that of the
    // cell.
    lf.lfHeight = -11;
    std::strcpy(lf.lfFaceName, "Arial");
    test::OnNextFontDialog([](LOGFONT* f) {
        EXPECT_EQ(f->lfHeight, -11);
        std::strcpy(f->lfFaceName, "Liberation Serif");
        f->lfHeight = -16;
        f->lfWeight = FW_BOLD;
        return true;
    });
    ASSERT_TRUE(ChooseFontDialog(nullptr, &lf));
    EXPECT_STREQ(lf.lfFaceName, "Liberation Serif");
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    test::OnNextFontDialog([](LOGFONT*) { return false; });
    EXPECT_FALSE(ChooseFontDialog(nullptr, &lf));
    EXPECT_EQ(lf.lfHeight, -16);
}

TEST_F(FrameTest, RenderedFrameShowsMenuToolBarStatusBarAndTwoChildren) {
    TestDoc* a = Open("Alpha.vip");
    TestDoc* b = Open("Beta.vip");
    ASSERT_TRUE(a && b);
    ViewOf(a)->fill = RGB(255, 255, 200);
    ViewOf(b)->fill = RGB(200, 230, 255);
    // The frames overlap: Alpha covers 10 to 310 across and 10 to 210 down, Beta starts at 120,
    // 90. The points read from Alpha, its caption and the top left of its view, lie above Beta's
    // edge and so stay visible.
    MoveWindow(*FrameOf(a), 10, 10, 300, 200, true);
    MoveWindow(*FrameOf(b), 120, 90, 300, 200, true);
    ViewOf(a)->Invalidate();
    ViewOf(b)->Invalidate();
    main.SetMessageText("Two projects open");
    main.UpdateControlBarsCmdUI();
    PumpPendingMessages();

    QImage img = qt::RenderWindowImage(main);
    ASSERT_FALSE(img.isNull());
    // The folder may be missing on a first run. If it exists already, mkdir fails and the result
    // is not needed, as the save below is checked.
    mkdir(kortest::ArtifactsDir(), 0755);
    EXPECT_TRUE(img.save((std::string(kortest::ArtifactsDir()) + "/frame_mdi.png").c_str()));

    // Takes a point in a window's client coordinates to the screen and from there to the image,
    // which starts at the frame's top left corner. A negative y is meant: it reaches the caption
    // or the menu bar above the client area.
    auto at = [&](HWND h, int x, int y) {
        POINT p{x, y};
        ClientToScreen(h, &p);
        POINT o{0, 0};
        // Window image coordinates count from the frame's widget corner.
        RECT fr{};
        GetWindowRect(main, &fr);
        return QColor(img.pixel(p.x - fr.left + o.x, p.y - fr.top + o.y));
    };
    // Active child: navy caption; inactive: grey; views in their own colours.
    POINT capB{220, -10}, capA{220, -10};  // right of the caption text
    // Beta was opened last, so it is the active child and has the navy caption.
    EXPECT_EQ(at(*FrameOf(b), capB.x, capB.y), QColor(0, 0, 128));
    EXPECT_EQ(at(*FrameOf(a), capA.x, capA.y), QColor(128, 128, 128));
    EXPECT_EQ(at(*ViewOf(b), 5, 5), QColor(200, 230, 255));
    EXPECT_EQ(at(*ViewOf(a), 5, 5), QColor(255, 255, 200));
    // Status bar face beside the panes, tool bar button image colour.
    RECT sc = status.GetClientRect();
    EXPECT_EQ(at(status, sc.right - 1, 0), QColor(212, 208, 200));
    RECT br{};
    tools.GetItemRect(0, &br);
    EXPECT_EQ(at(tools, (br.left + br.right) / 2, (br.top + br.bottom) / 2), QColor(0, 160, 0));
    // The menu bar lies above the client area.
    POINT menuPt{5, -5};
    EXPECT_NE(at(main, menuPt.x, menuPt.y), QColor(0, 0, 0));
}

}  // namespace

namespace {
// Character entries go by the text a key types, key entries by its code. Both kinds use the same
// number field, so '#' and the End key meet at 0x23; the missing FVIRTKEY flag is what marks this
// entry as a character.
TEST_F(FrameTest, CharacterAcceleratorRunsOnTheTypedCharacterOnly) {
    TestDoc* d = Open("One");
    TestView* v = ViewOf(d);
    // '#' is 0x23, the code of End: only the typed character may run it.
    main.SetAccelerators(RegisterAccelerators("CHAR_KEYS", {{0, '#', kCmdSave}}));
    g_log.clear();
    test::SendKey(*v, VK_END, true);
    test::SendKey(*v, VK_END, false);
    EXPECT_TRUE(Commands().empty());
    // Shift and 3 type "#", so the code of the key is '3' and the match can come from the text
    // alone.
    test::SendKey(*v, '3', true, MK_SHIFT, "#");
    test::SendKey(*v, '3', false, MK_SHIFT);
    EXPECT_EQ(Commands(), std::vector<std::string>{"save:" + std::to_string(kCmdSave)});
    main.SetAccelerators(LoadAccelerators("FRAME_KEYS"));
}

// A window with its own caption: the frame lies outside the client area asked for, it paints
// over the frame after the default, and the caption moves it, the corner sizes it and the
// close box closes it; a press the window takes (its caption buttons) leaves it where it is.
TEST(OwnCaption, FrameOutsideTheClientPaintedMovedSizedAndClosedByIt) {
    struct Own : Window {
        int paints = 0, closes = 0;
        bool takePress = false;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            // The default runs first and draws the frame, then the red mark goes on top; in the
            // other order the caption would cover it. wParam carries the device context for the
            // whole window, hence the mark is placed in window coordinates.
            if (m == WM_NCPAINT) {
                const LRESULT r = Window::WindowProc(m, w, l);
                ++paints;
                auto* dc = reinterpret_cast<DC*>(w);
                RECT c{};
                GetCaptionRect(Handle(), &c);
                HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
                const RECT mark{c.left, c.top, c.left + 10, c.bottom};
                FillRect(dc, &mark, red);
                DeleteObject(red);
                return r;
            }
            // Returning without calling the base keeps the default from starting a move. WM_CLOSE,
            // in contrast, is counted and passed on, because the base is what destroys the window.
            if (m == WM_NCLBUTTONDOWN && takePress) return 0;
            if (m == WM_CLOSE) ++closes;
            return Window::WindowProc(m, w, l);
        }
    } w;
    ASSERT_TRUE(w.Create("own", WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, RECT{100, 100, 300, 250}, nullptr, 0,
                         WS_EX_OWNCAPTION));
    RECT c = w.GetClientRect(), outer{}, caption{};
    EXPECT_EQ(c.right, 200);
    EXPECT_EQ(c.bottom, 150);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 100);
    ASSERT_TRUE(GetWindowRect(w, &outer));
    ASSERT_TRUE(GetCaptionRect(w, &caption));
    // The distance from the outer corner to the client corner: dx is the width of the side edge,
    // dy the top edge and caption together. That is why dy must be greater than the caption's
    // height, and the outer width is 200 plus an edge on both sides.
    const int dx = origin.x - outer.left, dy = origin.y - outer.top;
    EXPECT_GT(dy, caption.bottom - caption.top);
    EXPECT_EQ(outer.right - outer.left, 200 + 2 * dx);
    UpdateWindow(w);
    EXPECT_GE(w.paints, 1);
    // The mark is 10 pixels wide, so 2 pixels in is red, while 40 pixels in shows the caption
    // colour that the default painted.
    EXPECT_EQ(test::WindowImagePixel(w, caption.left + 2, caption.top + 2), RGB(255, 0, 0));
    EXPECT_EQ(test::WindowImagePixel(w, caption.left + 40, caption.top + 2), GetSysColor(COLOR_INACTIVECAPTION));
    // A press the window keeps for itself does not move it.
    const int tx = caption.left + 60 - dx, ty = (caption.top + caption.bottom) / 2 - dy;
    w.takePress = true;
    test::SendMouse(w, test::kLeftDown, tx, ty, 0);
    test::SendMouse(w, test::kMouseMove, tx + 25, ty + 15, MK_LBUTTON);
    test::SendMouse(w, test::kLeftUp, tx + 25, ty + 15, 0);
    RECT now{};
    GetWindowRect(w, &now);
    EXPECT_EQ(now.left, outer.left);
    w.takePress = false;
    test::SendMouse(w, test::kLeftDown, tx, ty, 0);
    test::SendMouse(w, test::kMouseMove, tx + 25, ty + 15, MK_LBUTTON);
    test::SendMouse(w, test::kLeftUp, tx + 25, ty + 15, 0);
    GetWindowRect(w, &now);
    // The window follows the mouse by the same 25 and 15 pixels, and its client width stays 200: a
    // move must not size it.
    EXPECT_EQ(now.left, outer.left + 25);
    EXPECT_EQ(now.top, outer.top + 15);
    EXPECT_EQ(w.GetClientRect().right, 200);
    // The bottom right corner sizes it.
    const int cx = 200 + dx - 1, cy = 150 + (outer.bottom - outer.top - dy - 150) - 1;
    test::SendMouse(w, test::kLeftDown, cx, cy, 0);
    test::SendMouse(w, test::kMouseMove, cx + 30, cy + 20, MK_LBUTTON);
    test::SendMouse(w, test::kLeftUp, cx + 30, cy + 20, 0);
    EXPECT_EQ(w.GetClientRect().right, 230);
    EXPECT_EQ(w.GetClientRect().bottom, 170);
    // The close box: pressed, left and released elsewhere it does nothing; released on it, it closes.
    GetCaptionRect(w, &caption);
    const int bx = caption.right + 10 - dx, by = (caption.top + caption.bottom) / 2 - dy;
    test::SendMouse(w, test::kLeftDown, bx, by, 0);
    test::SendMouse(w, test::kLeftUp, bx - 60, by, 0);
    EXPECT_EQ(w.closes, 0);
    test::SendMouse(w, test::kLeftDown, bx, by, 0);
    test::SendMouse(w, test::kLeftUp, bx, by, 0);
    EXPECT_EQ(w.closes, 1);
    EXPECT_FALSE(IsWindow(w.Handle()));
}

// Over the drawn frame the mouse shows the sizing arrows on the edges and corners and the arrow
// on the caption; in the client area the window's own cursor.
TEST(OwnCaption, TheEdgesShowTheSizingCursors) {
    Window w;
    ASSERT_TRUE(w.Create("own", WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, RECT{100, 100, 300, 250}, nullptr, 0,
                         WS_EX_OWNCAPTION));
    RECT outer{}, caption{};
    ASSERT_TRUE(GetWindowRect(w, &outer));
    ASSERT_TRUE(GetCaptionRect(w, &caption));
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    const int dx = origin.x - outer.left, dy = origin.y - outer.top;
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    // Window coordinates to the client's, where SendMouse takes them.
    struct Case {
        int x, y, cursor;
    };
    // The points are in window coordinates, from 0 to width - 1 and height - 1, so they lie on the
    // outermost pixels. Opposite corners share a diagonal arrow: top left and bottom right one,
    // top right and bottom left the other.
    const Case cases[] = {
        {0, height / 2, IDC_SIZEWE},          {width - 1, height / 2, IDC_SIZEWE},
        {width / 2, 0, IDC_SIZENS},           {width / 2, height - 1, IDC_SIZENS},
        {0, 0, IDC_SIZENWSE},                 {width - 1, height - 1, IDC_SIZENWSE},
        {width - 1, 0, IDC_SIZENESW},         {0, height - 1, IDC_SIZENESW},
        {caption.left + 40, (caption.top + caption.bottom) / 2, IDC_ARROW},
    };
    for (const Case& c : cases) {
        // The wait cursor is set before each move, so a cursor left from the case before cannot
        // pass for the right answer.
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        test::SendMouse(w, test::kMouseMove, c.x - dx, c.y - dy, 0);
        EXPECT_EQ(GetCursor(), LoadCursor(nullptr, c.cursor)) << c.x << "," << c.y;
    }
    SetClassCursor(w, LoadCursor(nullptr, IDC_CROSS));
    test::SendMouse(w, test::kMouseMove, 50, 50, 0);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_CROSS));
}

// Top-level windows: activation sends WM_ACTIVATE and brings a window to the top of the
// platform's stacking; PlaceBehind shows one without activating it directly below another.
TEST(TopLevelStacking, ActivationRaisesAndPlaceBehindStacksBelow) {
    // Records the wParam of WM_ACTIVATE and hands the message on, so the default activation still
    // takes place. The tests read the last entry, since a window may be told more than once.
    struct Top : Window {
        std::vector<WPARAM> activations;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_ACTIVATE) activations.push_back(w);
            return Window::WindowProc(m, w, l);
        }
    } a, b, c;
    ASSERT_TRUE(a.Create("a", WS_CAPTION | WS_VISIBLE, RECT{10, 10, 110, 110}, nullptr, 0, 0));
    ASSERT_TRUE(b.Create("b", WS_CAPTION | WS_VISIBLE, RECT{20, 20, 120, 120}, nullptr, 0, 0));
    // Created without WS_VISIBLE, so it stays out of the stacking until PlaceBehind shows it.
    ASSERT_TRUE(c.Create("c", WS_CAPTION, RECT{30, 30, 130, 130}, nullptr, 0, 0));
    EXPECT_EQ(GetWindowBelow(b), a.Handle()) << "shown last, on top";
    SetActiveWindow(a);
    PumpPendingMessages();
    // The rest depends on the platform really activating windows. Where it does not, the test is
    // skipped and not failed, since the stacking cannot be judged there.
    if (GetActiveWindow() != a.Handle()) GTEST_SKIP() << "the display activates no window";
    ASSERT_FALSE(a.activations.empty());
    EXPECT_EQ(a.activations.back(), WA_ACTIVE);
    EXPECT_EQ(GetWindowBelow(a), b.Handle());
    SetActiveWindow(b);
    PumpPendingMessages();
    EXPECT_EQ(a.activations.back(), WA_INACTIVE);
    EXPECT_EQ(b.activations.back(), WA_ACTIVE);
    // The hidden window comes up behind the active one and stays inactive.
    ASSERT_TRUE(PlaceBehind(c, b));
    PumpPendingMessages();
    EXPECT_TRUE(IsWindowVisible(c));
    EXPECT_EQ(GetWindowBelow(b), c.Handle());
    EXPECT_EQ(GetWindowBelow(c), a.Handle());
    EXPECT_EQ(GetActiveWindow(), b.Handle());
    EXPECT_TRUE(c.activations.empty() || c.activations.back() == WA_INACTIVE);
    // A window cannot be placed behind itself, and the call says so with false.
    EXPECT_FALSE(PlaceBehind(c, c));
}

}  // namespace
