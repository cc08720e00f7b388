// What the panel shows on the surface and answers it, as bytes on the surface's port: the
// connection handshake, the LCD messages and strip labels, names and values after their wait,
// rings, time digits, the assignment display, meter modes and the scroll; and the setup slots
// a switch message chooses.
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <fstream>
#include <thread>

#include "SurfaceFixture.h"
#include "controlpanel/PanelWindows.h"
#include "controlpanel/Sac2k.h"
#include "controlpanel/SetupFiles.h"
#include "controlpanel/SurfaceDisplay.h"
#include "support/TempFolders.h"
#include "support/WaitUntil.h"

namespace {

using namespace paneltest;

std::vector<uint8_t> Lcd(uint8_t offset, const std::string& text) {
    std::vector<uint8_t> m{0xF0, 0x00, 0x00, 0x66, SurfaceModel(), 0x12, offset};
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0xF7);
    return m;
}

std::vector<uint8_t> ClearUpperLine() {
    std::vector<uint8_t> m{0xF0, 0x00, 0x00, 0x66, SurfaceModel(), 0x12, 0x00};
    m.insert(m.end(), 56, 0x14);
    m.push_back(0xF7);
    return m;
}

std::vector<uint8_t> Cc(uint8_t controller, uint8_t value) { return {0xB0, controller, value}; }

class SurfaceDisplay : public SurfaceFeedback {
protected:
    void SetUp() override {
        SurfaceFeedback::SetUp();
        plat::midi::SetSteppedClock(true);
        ResetDisplayState();
        ResetFeedbackObjects();
        SetBankOffset(1);
        Surface().faderDisplayCount = 0;
        Surface().assignmentMode = 0;
        Surface().lcdMetersOn = false;
        State().record.handshakeAnswer = nullptr;
    }
    void TearDown() override {
        plat::midi::SetSteppedClock(false);
        Surface().faderDisplayCount = 0;
        Surface().assignmentMode = 0;
        Surface().lcdMetersOn = false;
        Surface().meterSelectArmed = false;
        SurfaceFeedback::TearDown();
    }
    // Learned into the setup in force.
    static void LearnNow(int32_t id, int32_t status, int32_t data1) {
        ControllerSetup s = CurrentSetup();
        Learn(s, id, status, data1);
        SetCurrentSetup(s);
    }
    static void StepMs(uint32_t ms) { plat::midi::StepClock(ms * 1000); }
    static void Feed(std::vector<uint8_t> m) { ParseSysEx(m.data(), uint32_t(m.size()), uint32_t(m.size())); }
    static void Name(int32_t strip, const char (&name)[9]) {
        for (int32_t half = 0; half < 2; ++half) {
            uint32_t chars = 0;
            for (int32_t i = 0; i < 4; ++i) chars |= uint32_t(uint8_t(name[half * 4 + i])) << (8 * i);
            DispatchFeedback(216, int32_t(0x8000u | uint32_t(404 + half - 256) << 16 | uint32_t(strip) << 24),
                             int32_t(chars));
        }
    }
};

// The first challenge byte is the answer routine's lowest; its answer replaces the challenge in
// a copy of the query, everything else kept. Other messages are not answered.
TEST_F(SurfaceDisplay, ConnectionQueryIsAnsweredWithTheHostsAnswer) {
    const std::vector<uint8_t> probe{0xF0, 0x7E, 0x00, 0x66, 0x00, 0x06, 0x01, 0xF7};
    std::vector<uint8_t> query{0xF0, 0x00, 0x00, 0x66, 0x14, kConnectionQueryType};
    for (uint8_t b : {'S', 'E', 'R', 'I', 'A', 'L', '7'}) query.push_back(b);
    for (uint8_t b : {0x01, 0x02, 0x03, 0x04}) query.push_back(b);
    query.push_back(0xF7);
    ASSERT_EQ(query.size(), 18u);
    std::vector<uint8_t> reply = query;
    reply[5] = kConnectionReplyType;

    Feed(query);
    std::vector<uint8_t> unanswered = reply;
    for (int i = 13; i <= 16; ++i) unanswered[size_t(i)] = 0;
    EXPECT_EQ(Take(), (Bytes{unanswered, probe})) << "no routine: 0 all the same";

    static uint32_t seen = 0;
    State().record.handshakeAnswer = [](uint32_t c) -> uint32_t {
        seen = c;
        return 0x8A0B0C0Du;  // the top bit of each byte never reaches the wire
    };
    Feed(query);
    EXPECT_EQ(seen, 0x04030201u);
    std::vector<uint8_t> answered = reply;
    answered[13] = 0x0D, answered[14] = 0x0C, answered[15] = 0x0B, answered[16] = 0x0A;
    EXPECT_EQ(Take(), (Bytes{answered, probe}));

    std::vector<uint8_t> longer = query;
    longer.back() = 0x55;
    longer.insert(longer.end(), {0x66, 0xF7});
    Feed(longer);
    EXPECT_EQ(Take(), (Bytes{answered, probe})) << "a longer query gets the 18-byte reply";

    std::vector<uint8_t> otherType = query;
    otherType[5] = kConnectionReplyType;
    std::vector<uint8_t> cut(query.begin(), query.end() - 1);
    cut.back() = 0xF7;
    for (const auto& m : {otherType, cut}) {
        Feed(m);
        EXPECT_EQ(Take(), (Bytes{probe}));
    }
}

TEST_F(SurfaceDisplay, LcdMessagesAreCutAtTheLinesEnd) {
    struct Case {
        std::string text;
        int32_t line, position;
        LcdClear clear;
        Bytes sent;
    } cases[] = {
        {"ABC", 1, 3, LcdClear::None, {Lcd(3, "ABC")}},
        {"0123456789", 2, 50, LcdClear::None, {Lcd(106, "012345")}},
        {"XYZ", 1, 60, LcdClear::None, {Lcd(55, "X")}},
        {"Hi", 1, 0, LcdClear::UpperLine, {ClearUpperLine(), Lcd(0, "Hi")}},
        {"\xC3\xA9t\xC3\xA9", 1, 0, LcdClear::None, {Lcd(0, "??t??")}},  // no status byte inside
    };
    for (const Case& c : cases) {
        WriteLcdText(c.text, c.line, c.position, c.clear);
        EXPECT_EQ(Take(), c.sent) << c.text << " at " << c.position;
    }
    ClearLcd();
    const Bytes all = Take();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].size(), 119u);
    EXPECT_EQ(all[1], Lcd(0, ""));
}

// The upper line for the assignment and bank: layouts by the bank's first track, the
// equaliser's band and suffix by the pushed V-pot, and the two-digit assignment display.
TEST_F(SurfaceDisplay, StripLabelsFollowTheAssignmentAndTheBank) {
    const auto pa = Bytes{Cc(0x4B, 'p' - 0x40), Cc(0x4A, 'a' - 0x40)};
    const auto eq = Bytes{Cc(0x4B, 'e' - 0x40), Cc(0x4A, 'q' - 0x40)};
    struct Case {
        int32_t bank, mode, selector;
        std::string text;
        Bytes assignment;
        int32_t ringMode;
    } cases[] = {
        {1, 0, 0, " 1Pan   2Pan   3Pan   4Pan   5Pan   6Pan   7Pan   8Pan", pa, 1},
        {3, 0, 0, " 3Pan   4Pan   5Pan   6Pan   7Pan   8Pan   9Pan   10Pan", pa, 1},
        {9, 0, 0, " 9Pan   10Pan  11Pan  12Pan  13Pan  14Pan  15Pan  16Pan", pa, 1},
        {10, 0, 0, " 10Pan  11Pan  12Pan  13Pan  14Pan  15Pan  16Pan  17Pan", pa, 1},
        {1, 2, 1, "MH 1Eq  2Eq    3Eq    4Eq    5Eq    6Eq    7Eq    8Eq", eq, 1},
        {1, 2, 6, "LM 1EqF  2EqF    3EqF    4EqF    5EqF    6EqF    7EqF    8EqF", {}, 1},
        {5, 4, 2, "3 5Aux  6Aux   7Aux   8Aux   9Aux   10Aux  11Aux  12Aux",
         {Cc(0x4B, 'a' - 0x40), Cc(0x4A, 'u' - 0x40)}, 2},
        {1, 5, 0, "", {}, 2},  // no display, the ring style stays
        {1, 1, 0, "", {Cc(0x4B, 't' - 0x40), Cc(0x4A, 'r' - 0x40)}, 1},
    };
    for (const Case& c : cases) {
        SetBankOffset(c.bank);
        Surface().assignmentMode = c.mode;
        WriteStripLabels(c.selector);
        Bytes expected = c.assignment;
        expected.insert(expected.end(), {ClearUpperLine(), Lcd(0, c.text.substr(0, 56))});
        Bytes sent = Take();
        // The assignment display goes out before or after the line; compare as sets of messages.
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected) << c.bank << " " << c.mode << " " << c.selector;
        EXPECT_EQ(VPotRingMode(), c.ringMode) << c.mode;
    }
    // A bank change in equaliser mode names the band of the bank selector with its suffix.
    Surface().assignmentMode = 2;
    DispatchFeedback(213, 0x06000007, 0);  // kind 6, first track 7
    EXPECT_EQ(BankOffset(), 7);
    const Bytes bank = Take();
    ASSERT_EQ(bank.size(), 2u);
    EXPECT_EQ(bank[1], Lcd(0, "LM 7EqF  8EqF    9EqF    10EqF   11EqF   12EqF   13EqF  ")) << "cut at 56";
}

// Names and fader values wait 200 ms per strip and go out on the tick; a name fills its own
// cell right-aligned; a touch after names rewrites them all, the next shows the fader labels.
TEST_F(SurfaceDisplay, NamesAndValuesWaitTheirTimeAndFitTheirCells) {
    Name(0, "Vox\0    ");
    Name(2, "LongName");
    EXPECT_EQ(Surface().faderDisplayCount.load(), 2);
    RunDisplayTimeouts();
    EXPECT_TRUE(Take().empty()) << "not before 200 ms";
    StepMs(199);
    RunDisplayTimeouts();
    EXPECT_TRUE(Take().empty());
    StepMs(1);
    RunDisplayTimeouts();
    EXPECT_EQ(Take(), (Bytes{Lcd(0, "    Vox"), Lcd(14, "LongNam")}));
    RunDisplayTimeouts();
    EXPECT_TRUE(Take().empty()) << "written once";

    float v = 12.5f;
    int32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    DispatchFeedback(216, 0x00130000, bits);  // fader 3's value
    StepMs(100);
    v = -3.25f;
    std::memcpy(&bits, &v, 4);
    DispatchFeedback(216, 0x00130000, bits);  // replaces it within the wait
    StepMs(100);
    RunDisplayTimeouts();
    EXPECT_EQ(Take(), (Bytes{Lcd(56 + 14, " -3.250")}));

    LearnNow(129, 0x90, 0x68);  // fader 1's touch
    ParseShortMessage(0x90, 0x68, 127);
    EXPECT_TRUE(Take().empty()) << "even count: names forced, nothing written now";
    EXPECT_EQ(Surface().faderDisplayCount.load(), 3);
    RunDisplayTimeouts();
    const Bytes names = Take();
    ASSERT_EQ(names.size(), 8u) << "every strip";
    EXPECT_EQ(names[1], Lcd(7, "       "));
    ParseShortMessage(0x90, 0x68, 127);
    EXPECT_EQ(Take()[1], Lcd(0, " 1Vol   2Vol   3Vol   4Vol   5Vol   6Vol   7Vol   8Vol"));
}

TEST(SurfaceValueTexts, RingsAndCellsOfValues) {
    struct Ring {
        int32_t value;
        uint8_t ring;
    } rings[] = {{0, 1}, {63, 0x46}, {64, 6}, {127, 11}, {116, 11}};
    for (const Ring& r : rings) EXPECT_EQ(VPotRingByte(r.value), r.ring) << r.value;
    struct Text {
        double number;
        const char* fader;
        const char* vpot;
    } texts[] = {
        {0.005, " 0.00  ", " 0.00  "},
        {5.0, " 5.00  ", " 5.00  "},
        {-3.5, " -3.500", " -3.50"},
        {12.5, " 12.50 ", " 12.50 "},
        {-12.5, " -12.5 ", " -12.50"},   // a cell is seven characters
        {123.456, " 123.4 ", " 123.5 "},
        {4567.0, " 4567. ", " 4567 "},
    };
    for (const Text& t : texts) {
        EXPECT_EQ(FaderValueText(t.number), t.fader) << t.number;
        EXPECT_EQ(VPotValueText(0, t.number), t.vpot) << t.number;
    }
    EXPECT_EQ(VPotValueText(64, -1000), " 64.00") << "no number: the value itself";
}

// Rings with their value below, time digits from their groups, the meter modes of the
// function keys while the meter key is held, and a scroll one character per 200 ms.
TEST_F(SurfaceDisplay, RingsDigitsMetersAndScroll) {
    DispatchFeedback(213, 0x0462003F, 0);  // kind 4: V-pot 2 at 63
    EXPECT_EQ(Take(), (Bytes{{0xB0, 0x31, 0x46}, Lcd(56 + 7, " 63.00")})) << "the lower line";

    auto feed5 = [](int32_t id, int32_t value) { DispatchFeedback(213, 0x05000000 | id << 16 | value, 0); };
    feed5(219, 223);
    for (int32_t g : {1, 2, 3, 4}) feed5(220, g);
    Take();
    feed5(219, 225);
    for (int32_t g : {12, 34, 56}) feed5(220, g);
    const uint8_t digits[10] = {6, 5, 0, 4, 3, 2, 1, 1, 0, 0};  // 56, 34, 12, then group 4 kept (1)
    Bytes expected;
    for (uint8_t k = 0; k < 10; ++k) expected.push_back(Cc(uint8_t(0x40 + k), uint8_t(0x30 + digits[k])));
    EXPECT_EQ(Take(), expected);
    feed5(220, 99);
    EXPECT_TRUE(Take().empty()) << "no group expected";

    LearnNow(292, 0x90, 0x6E);  // meter
    LearnNow(271, 0x90, 0x36);  // F1
    LearnNow(278, 0x90, 0x3D);  // F8
    ParseShortMessage(0x90, 0x6E, 127);
    HWQueueReset();
    ParseShortMessage(0x90, 0x36, 127);
    const Bytes f1 = Take();
    const uint8_t dd = SurfaceModel();
    ASSERT_EQ(f1.size(), 9u + 2 + 9);
    EXPECT_EQ(f1[0], (std::vector<uint8_t>{0xF0, 0, 0, 0x66, dd, 0x21, 1, 0xF7}));
    EXPECT_EQ(f1[1], (std::vector<uint8_t>{0xF0, 0, 0, 0x66, dd, 0x20, 0, 0, 0xF7})) << "every strip to 0 first";
    EXPECT_EQ(f1[9].size(), 119u) << "F1 clears the LCD";
    EXPECT_EQ(f1[11], (std::vector<uint8_t>{0xF0, 0, 0, 0x66, dd, 0x21, 1, 0xF7}));
    EXPECT_EQ(f1[19], (std::vector<uint8_t>{0xF0, 0, 0, 0x66, dd, 0x20, 7, 1, 0xF7}));
    EXPECT_TRUE(Surface().lcdMetersOn.load());
    DispatchFeedback(213, 0x04610040, 0);
    EXPECT_EQ(Take().size(), 1u) << "the ring only: no value text over the meters";
    ParseShortMessage(0x90, 0x3D, 127);
    EXPECT_FALSE(Surface().lcdMetersOn.load()) << "F8 ends the meters";
    HWMessageEntry e{};
    ASSERT_TRUE(HWQueuePop(&e));
    EXPECT_EQ(e.value, int32_t(PackParameter(292, 127, 0, 0)));
    Take();

    ShowScrollMessage(0);
    Bytes scroll = Take();
    ASSERT_EQ(scroll.size(), 20u) << "the display cleared, then the first step";
    EXPECT_EQ(scroll[19], Cc(0x40, 'd' - 64));
    StepMs(150);
    RunDisplayTimeouts();
    EXPECT_TRUE(Take().empty());
    StepMs(50);
    RunDisplayTimeouts();
    scroll = Take();
    ASSERT_EQ(scroll.size(), 10u);
    EXPECT_EQ(scroll[8], Cc(0x41, 'd' - 64));
    EXPECT_EQ(scroll[9], Cc(0x40, 'e' - 64));

    // The program's message 400 (an id above 256, packed without its kind) rolls the credits.
    DispatchFeedback(213, int32_t(PackParameter(400, 401, 5, 0)), 0);
    scroll = Take();
    ASSERT_EQ(scroll.size(), 20u);
    EXPECT_EQ(scroll[19], Cc(0x40, 'K' - 64));
}

std::vector<uint8_t> Sac(uint8_t controller, uint8_t value) { return {0xBF, controller, value}; }

std::vector<uint8_t> SacText(uint8_t row, uint8_t position, const std::string& text) {
    std::vector<uint8_t> m{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x00, row, position};
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0xF7);
    return m;
}

// The SAC-2k's LED numbers and off messages, its mode LEDs, track cells from the host's
// feedback, a ring kept while feedback is off, and the greeting spread over the panel's ticks.
TEST_F(SurfaceDisplay, Sac2kLedsTrackCellsRingsAndGreeting) {
    const int32_t leds[][2] = {{17, 23}, {24, 30}, {33, 1},   {72, 16},  {97, 83},  {108, 94}, {174, 31},
                               {177, 17}, {182, 48}, {230, 19}, {234, 26}, {236, 21}, {239, 27}, {49, 0}, {235, 0}};
    for (const auto& l : leds) EXPECT_EQ(SacLedNumber(l[0]), l[1]) << l[0];
    const struct {
        int32_t id;
        Bytes sent;
    } offs[] = {{35, {Sac(0, 3)}}, {52, {}}, {66, {Sac(0, 10)}}, {176, {Sac(0, 0)}}, {177, {Sac(0, 17)}},
                {182, {Sac(0, 48)}}, {233, {Sac(0, 24)}}, {100, {Sac(0, 100)}}};
    for (const auto& o : offs) {
        SacLedOff(o.id);
        EXPECT_EQ(Take(), o.sent) << o.id;
    }
    SacLedOn(50);
    EXPECT_TRUE(Take().empty()) << "solo keys light nothing";

    SetModeLeds(SacDevice(), 232);
    EXPECT_EQ(Take(), (Bytes{Sac(0, 19), Sac(0, 21), Sac(0, 20), Sac(0, 23), Sac(0, 22), Sac(0, 25), Sac(0, 24),
                             Sac(0, 27), Sac(0, 26), Sac(1, 22)}));
    EXPECT_EQ(SacDevice().modeId, 232);

    // Track cells: kind 5 for ids that are no display code.
    auto feed5 = [](int32_t id, int32_t value) { DispatchFeedback(213, 0x05000000 | id << 16 | value, 0); };
    feed5(207, 5);
    feed5(203, 200);
    feed5(209, 42);
    EXPECT_EQ(Take(), (Bytes{SacText(1, 10, "Track5    "), SacText(0, 10, "Track200  "), SacText(1, 30, "Track42   ")}));
    feed5(210, 3);
    EXPECT_TRUE(Take().empty()) << "no ninth cell";
    EXPECT_EQ(SacTrackNameText(999), "Track999  ");
    EXPECT_EQ(SacTrackNameText(1000), "   ---    ");

    // Without feedback a ring's message stays gated and its value is kept.
    SetFeedbackFlag(false);
    DispatchFeedback(213, 0x04620040, 0);  // kind 4, V-pot 98 at 64
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(SacFeedback().rings[1], 64);
    SetFeedbackFlag(true);

    StartSacGreeting();
    Bytes sent = Take();
    ASSERT_EQ(sent.size(), 67u + 1);
    EXPECT_EQ(sent[66], Sac(0, 66));
    EXPECT_EQ(sent[67], Sac(1, 0)) << "the first LED, then one per tick";
    for (uint8_t step = 1; step < 36; ++step) {
        RunSacGreeting();
        EXPECT_EQ(Take(), (Bytes{Sac(step < 18 ? 1 : 0, step % 18)})) << int(step);
    }
    RunSacGreeting();
    sent = Take();
    Bytes rest;
    for (uint8_t c = 23; c <= 31; ++c) rest.push_back(Sac(c, 90));
    rest.push_back(SacText(0, 0, "Track1    Track2    Track3    Track4    "));
    rest.push_back(SacText(1, 0, "Track5    Track6    Track7    Track8    "));
    rest.push_back(SacText(2, 0, "Varox ControlPanel 5 V1.1 for SAC-2k"));
    rest.push_back(SacText(2, 64, "   Low      LowMid    HiMid      High   "));
    for (uint8_t i = 0; i < 12; ++i) rest.push_back(Sac(uint8_t(83 + i), 16));
    rest.push_back(Sac(67, 0));
    for (int i = 0; i < 8; ++i) rest.push_back(Sac(68, 0));
    rest.push_back(Sac(1, 19));
    EXPECT_EQ(sent, rest);
    EXPECT_EQ(SacDevice().rings[11], 16);
    EXPECT_FALSE(SacGreetingRunning());
    RunSacGreeting();
    EXPECT_TRUE(Take().empty());

    // A new opening of the ports stops a greeting under way.
    StartSacGreeting();
    CloseSurfacePorts();
    OpenSurfacePorts();
    EXPECT_FALSE(SacGreetingRunning());
    EXPECT_EQ(SacDevice().modeId, 230);
}

// Which slot a press of switch message k chooses, from the setup in force's number.
TEST(SetupSwitching, SlotRule) {
    struct Case {
        int32_t keys[4];  // the data byte of A-D's note-on; 0: not learned
        int32_t k, current, slot;
    } cases[] = {
        {{1, 2, 3, 4}, 3, 1, 3},   // one key per slot
        {{5, 5, 5, 6}, 1, 1, 2},   // A, B and C on one key step through them
        {{5, 5, 5, 6}, 1, 2, 3},
        {{5, 5, 5, 6}, 1, 3, 1},
        {{5, 5, 5, 6}, 4, 3, 4},
        {{1, 2, 3, 3}, 3, 3, 4},   // C and D on one key
        {{1, 2, 3, 3}, 3, 4, 3},
        {{1, 2, 2, 4}, 2, 2, 3},
        {{1, 2, 2, 4}, 2, 3, 2},
        {{7, 2, 3, 7}, 1, 4, 1},   // A equals D but we are in D
        {{7, 2, 3, 7}, 1, 2, 4},
    };
    for (const Case& c : cases) {
        ControllerSetup s = EmptySetup();
        for (int32_t i = 0; i < 4; ++i) {
            s.switchMessages[i].midiStatus = c.keys[i] ? 0x90 : 0;
            s.switchMessages[i].midiData1 = c.keys[i];
        }
        s.setupNumber = c.current;
        EXPECT_EQ(ChooseSwitchSlot(c.k, s), c.slot) << c.k << " from " << c.current;
        EXPECT_EQ(FindSwitchMessage(s, 0x90, c.keys[c.k - 1]), [&] {
            for (int32_t i = 0; i < 4; ++i)
                if (c.keys[i] == c.keys[c.k - 1]) return i;
            return -1;
        }()) << "the first equal one";
    }
    EXPECT_EQ(FindSwitchMessage(EmptySetup(), 0x90, 0), -1) << "unlearned switches match nothing";
}

// A slot brings its fixed controls and number; the table's controls no longer match; a
// switch message wins over a control learned on it and nothing is queued for either.
TEST_F(SurfaceDisplay, ASlotReplacesTheSetupWithItsFixedControls) {
    std::string tmplPath = kortest::TempTemplate("kor-panel-XXXXXX");
    char* tmpl = tmplPath.data();
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    kortest::RememberTempFolder(tmpl);
    setenv("KORAVANT_CONFIG_DIR", (std::string(tmpl) + "/").c_str(), 1);
    std::ofstream(ProfilePath()) << "[MidiConfig]\nZP_SA_b0=144\nZP_SA_b1=16\n"
                                    "[SetupC]\nactsetup_ID=3\nSetupName=Strings\nZP_F1_b0=176\nZP_F1_b1=20\n";
    ControllerSetup s = CurrentSetup();
    s.switchMessages[0].midiStatus = 0x90;
    s.switchMessages[0].midiData1 = 16;  // also mute 1's message
    SetCurrentSetup(s);
    HWQueueReset();
    ParseShortMessage(0x90, 16, 127);
    ParseShortMessage(0x90, 16, 0);
    EXPECT_EQ(HWQueueCount(), 0) << "the switch wins; without the help window nothing switches";

    SwitchToSetup(3);
    EXPECT_EQ(CurrentSetup().setupNumber, 3);
    EXPECT_STREQ(CurrentSetup().setupName, "Strings");
    EXPECT_EQ(CurrentSetup().switchMessages[0].midiData1, 16) << "from MidiConfig";
    ParseShortMessage(0xB0, 20, 99);
    ParseShortMessage(0x90, 99, 127);  // zoom, learned in the table before
    HWMessageEntry e{};
    ASSERT_TRUE(HWQueuePop(&e));
    EXPECT_EQ(e.value, int32_t(PackParameter(17, 99, 0, 0)));
    ASSERT_TRUE(HWQueuePop(&e));
    EXPECT_EQ(e.value, int32_t(PackParameter(403, 127, 0, 0)));
    EXPECT_FALSE(HWQueuePop(&e)) << "the table's controls are gone";
    EXPECT_TRUE(Take().empty()) << "no zoom LED either";
    SwitchToSetup(0);
    SwitchToSetup(5);
    EXPECT_EQ(CurrentSetup().setupNumber, 3) << "only slots 1-4";
    unsetenv("KORAVANT_CONFIG_DIR");
}

}  // namespace

namespace {

using namespace paneltest;

// The surface streams faders and V-pots on the MIDI layer's own input thread while the ui
// thread replaces the setup, sends ring, bank and name feedback and runs the display's tick:
// every fader message arrives, in order (a check for the sanitizers' thread build).
class SurfaceThreads : public SurfaceFeedback {};

TEST_F(SurfaceThreads, InputStreamsWhileSetupsAndFeedbackChange) {
    constexpr int32_t kMoves = 2000;
    ControllerSetup a = CurrentSetup();
    Learn(a, 97, 0xB0, 16);  // V-pot 1: fader labels and assignment keys from the input thread
    ControllerSetup b = a;
    Learn(b, 33, 0x90, 17);
    std::atomic<bool> fed{false};
    std::thread surface([&] {
        for (int32_t i = 0; i < kMoves; ++i) {
            const uint8_t fader[3] = {0xB0, 7, uint8_t(i % 128)};
            while (!plat::midi::VirtualFeedInput(0, fader, 3, plat::midi::NowNs())) std::this_thread::yield();
            if (i % 50 == 0) {
                const uint8_t pot[3] = {0xB0, 16, 1};
                while (!plat::midi::VirtualFeedInput(0, pot, 3, plat::midi::NowNs())) std::this_thread::yield();
            }
        }
        fed = true;
    });
    std::vector<int32_t> faders;
    int32_t round = 0;
    ASSERT_TRUE(kortest::WaitUntil([&] { return fed && int32_t(faders.size()) == kMoves; }, [&] {
        SetCurrentSetup(++round % 2 ? a : b);
        DispatchFeedback(213, 0x04610000 | (round & 0x7F), 0);
        DispatchFeedback(213, 0x06000000 | (round % 20 + 1), 0);
        DispatchFeedback(216, int32_t(0x8000u | uint32_t(405 - 256) << 16 | uint32_t(round % 8) << 24), 0x41424344);
        RunDisplayTimeouts();
        Take();
        HWMessageEntry e{};
        while (HWQueuePop(&e))
            if (((uint32_t(e.value) >> 16) & 0xFF) == 17) faders.push_back(e.value & 0xFFFF);
    }));
    surface.join();
    for (int32_t i = 0; i < kMoves; ++i) {
        ASSERT_EQ(faders[size_t(i)], i % 128) << i;
    }
}

}  // namespace
