// The CD layer's message language: header parsing and placeholders, joined texts, path
// shortening, the text helpers, the callback table and the results callback's joined text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cd/CdMessages.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "resources/StringTable.h"
#include "support/Services.h"

namespace {

// Adapts the string table's lookup to the signature of the LoadResString entry, which passes the
// id as a signed number.
const char* TableString(int32_t id) { return FindResourceString(uint32_t(id)); }

class CdMessageTest : public ::testing::Test {
protected:
    // The patch goes in after the reset, so each test starts from reset services whose string ids
    // resolve through the program's own table. The tests that pass ids such as 8154 depend on it.
    void SetUp() override {
        kortest::ResetServices();
        svc::settings::Patch().LoadResString = TableString;
    }
    void TearDown() override {
        // Registering a null callback removes one entry and returns 0 once none is left, so the
        // loop empties the table. Otherwise callbacks left by one test would also be called in the
        // next.
        while (RegisterCdMessageCallback(nullptr, nullptr)) {
        }
        kortest::ResetServices();
    }
};

// Formats a single template from memory, with no string id involved. The result is copied into a
// std::string before the local buffer goes away.
std::string Format(const char* tmpl, std::vector<CdMsgArg> args) {
    char out[kCdMessageMax];
    const char* texts[] = {tmpl};
    FormatCdTemplate(out, sizeof out, texts, 1, args.data(), args.size());
    return out;
}

// The items before "%z" declare how the arguments are formatted, and "%0", "%1" and so on in the
// body insert them by index. In the first case "%d" formats 2 and "%c" formats 'E', so "COM%0,
// Drive %1:" becomes "COM2, Drive E:". In plain text a "%" is dropped and the character after it
// kept, which turns "%ls%zA%0" into "lszA".
TEST_F(CdMessageTest, TemplatesFormatTheirDeclaredArguments) {
    const struct {
        const char* tmpl;
        std::vector<CdMsgArg> args;
        const char* expected;
    } cases[] = {
        {"%d%c%zPort COM%0, Drive %1:", {2, 'E'}, "Port COM2, Drive E:"},
        {"%lu%2.2u%2.2u%2.2u%z%0 audio frames\n%1:%2:%3 MSF", {4500u, 1u, 0u, 0u}, "4500 audio frames\n01:00:00 MSF"},
        // No header: "%" sequences only.
        {"100%% sure %q and %", {}, "100% sure q and "},
        // A placeholder without its format item, and "N", give nothing.
        {"%u%N%z[%0][%1][%5]", {7u}, "[7][][]"},
        // Malformed headers make the whole text plain.
        {"%ls%zA%0", {"x"}, "lszA"},
        {"%d%q%zB%0", {1}, "dqzB"},
        {"%d no end", {1}, "d no end"},
        {"%-123456789012d%zC", {1}, "-123456789012dzC"},
        // A text where an integer is declared formats as empty, never as a pointer.
        {"%d%z<%0>", {"text"}, "<>"},
        {"%08X%z%0", {0xBEEFu}, "0000BEEF"},
        {"%zPlain", {}, "Plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.tmpl, c.args), c.expected) << c.tmpl;
}

TEST_F(CdMessageTest, PathArgumentsAreShortenedToTheirPrecision) {
    std::string path = "/media";
    while (path.size() < 300) path += "/folder" + std::to_string(path.size());
    path += "/track.wav";
    // The precision counts the terminator: 32 allows 31 characters of path. The checks below
    // subtract 5 for the "File " in front of it.
    const std::string s = Format("%.32p%zFile %0", {path});
    // Must stop the test on failure, because with a shorter text the unsigned subtractions below
    // could wrap around.
    ASSERT_EQ(s.rfind("File /...", 0), 0u) << s;
    EXPECT_LE(s.size() - 5, 31u);
    EXPECT_EQ(s.substr(s.size() - 10), "/track.wav");
    // Default width 260.
    EXPECT_LE(Format("%p%z%0", {path}).size(), 259u);
}

TEST_F(CdMessageTest, StringIdsJoinAndCutToTheBuffer) {
    // The second argument is the number of texts to join. Two are separated by a blank line, and a
    // count of 0 gives an empty text.
    const std::string joined = FormatCdMessageToString(8154, 2, nullptr, 0);
    EXPECT_EQ(joined, "The selected recorder does not support disc-at-once recording. Please refer to the README files for "
                      "more information.\n\nCan not continue CD recording !");
    EXPECT_EQ(FormatCdMessageToString(8154, 0, nullptr, 0), "");
    char small[12];
    // The return value is the length without the terminator, so a 12-byte buffer holds 11
    // characters of the cut text.
    EXPECT_EQ(FormatCdMessage(small, sizeof small, 8154, 1, nullptr, 0), 11u);
    EXPECT_STREQ(small, "The selecte");
    // Arguments are matched by index and not by their order in the sentence: the path comes first
    // here, yet the code is printed before it.
    const CdMsgArg args[] = {CdMsgArg("/lib/engine.so"), CdMsgArg(0u)};
    EXPECT_EQ(FormatCdMessageToString(8000, 2, args, 2),
              "Unable to load (code 0) library module '/lib/engine.so'!\n\nPlease verify the existence of the named "
              "module and, if necessary, re-install .");
}

// The width includes the terminator. At 24, "/.../album/track01.wav" fits with 22 characters,
// while adding "/music" would make 28. At 20 only the file name is left. When even that is too
// long, its tail is kept: width 12 leaves "/.../me.wav", 11 characters.
TEST_F(CdMessageTest, ShortenPathKeepsWholeTrailingComponents) {
    char out[300];
    const struct {
        const char* path;
        size_t width;
        const char* expected;
    } cases[] = {
        {"/a/b/c.wav", 6, ""},
        {"/a/b/c.wav", 11, "/a/b/c.wav"},
        {"/home/user/music/album/track01.wav", 24, "/.../album/track01.wav"},
        {"/home/user/music/album/track01.wav", 20, "/.../track01.wav"},
        {"/home/averyveryverylongname.wav", 12, "/.../me.wav"},
    };
    for (const auto& c : cases) {
        ShortenPathForDisplay(c.path, out, c.width);
        EXPECT_STREQ(out, c.expected) << c.path << " " << c.width;
        EXPECT_LT(std::string(out).size(), c.width);
    }
}

TEST_F(CdMessageTest, TextHelpers) {
    EXPECT_EQ(FindText("Required command not supported", "command"), 9);
    EXPECT_EQ(FindText("abc", "B"), -1);
    EXPECT_EQ(FindText("", "a"), -1);
    EXPECT_EQ(FindTextNoCase("abcABC", "CA"), 2);
    EXPECT_EQ(FindTextNoCase("abc", "abcd"), -1);
    char buf[12] = "world";
    PrependText(buf, sizeof buf, "hello ");
    EXPECT_STREQ(buf, "hello world");
    // The buffer is already full with 11 characters, so the two new ones push the final "ld" out
    // at the end.
    PrependText(buf, sizeof buf, ">>");
    EXPECT_STREQ(buf, ">>hello wor");
}

std::vector<int> gCalls;
// Each N yields a separate function that records its own number, so gCalls shows which callbacks
// ran and in what order.
template <int N>
int32_t Callback(const MsgStruct*) {
    gCalls.push_back(N);
    return 0;
}
using CallbackFn = int32_t (*)(const MsgStruct*);
// Eleven entries, one more than the table accepts, so that the last registration can be refused.
const CallbackFn kCallbacks[] = {Callback<0>, Callback<1>, Callback<2>, Callback<3>, Callback<4>, Callback<5>,
                                 Callback<6>, Callback<7>, Callback<8>, Callback<9>, Callback<10>};

TEST_F(CdMessageTest, TenCallbacksNewestFirstAndDeregistrationEnds) {
    gCalls.clear();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(RegisterCdMessageCallback(kCallbacks[i], "Koravant"), 1) << i;
    EXPECT_EQ(RegisterCdMessageCallback(kCallbacks[10], "Koravant"), 0);
    EXPECT_EQ(CdMessageCallbackCount(), 10);
    EXPECT_EQ(DispatchCdMessageText(2, "x"), 10);
    EXPECT_EQ(gCalls, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // The writer's loop: deregister until the call returns 0.
    int rounds = 0;
    while (RegisterCdMessageCallback(nullptr, "Koravant")) ++rounds;
    EXPECT_EQ(rounds, 10);
    gCalls.clear();
    EXPECT_EQ(DispatchCdMessageText(0, "y"), 0);
    EXPECT_TRUE(gCalls.empty());
}

// Stands in for the user interface and copies each box text, so the tests can check it after the
// call has returned.
class RecordingBoxes : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.push_back(text);
        return 1;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
    std::vector<std::string> texts;
};

TEST_F(CdMessageTest, ResultsCallbackJoinsLinesAndAddsThePreemphasisHint) {
    RecordingBoxes boxes;
    InstallUserServices(&boxes);
    const CdMsgPair pairs[] = {{1, "Write error\r\n"}, {2, "Required command not supported\n"}};
    // The second message has a count of 0 although its pairs pointer is set. It must produce no
    // box, which is why one text is expected below.
    const MsgStruct two{2, 2, pairs}, none{2, 0, pairs};
    EXPECT_EQ(CResult::MsgCBFunc(&two), 0);
    EXPECT_EQ(CResult::MsgCBFunc(&none), 0);
    // The services hold a pointer to the local object, so it is taken out before the object goes
    // out of scope.
    InstallUserServices(nullptr);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The lone "\n" of the second line becomes "\r\n", while the existing "\r\n" of the first is
    // not doubled.
    EXPECT_EQ(boxes.texts[0], "Write error\r\nRequired command not supported\r\n"
                              "\nMaybe your CD Burner doesn't support the Preemphasis flag in tracks.");
    // Copying stops for good at the first character that does not fit.
    const std::string longText(1020, 'a');
    const CdMsgPair over[] = {{0, longText.c_str()}, {0, "\nb"}, {0, "c"}};
    // The text is limited to 1023 characters: 1020 plus "\r\nb" fills it exactly, and "c" is
    // dropped.
    EXPECT_EQ(CResult::JoinMessage(MsgStruct{0, 3, over}), longText + "\r\nb");
    const std::string longer(1022, 'a');
    const CdMsgPair over2[] = {{0, longer.c_str()}, {0, "\nb"}, {0, "c"}};
    // After 1022 characters only one more fits, but the line break needs two. Neither half is
    // written, and "c" is left out although it would fit alone.
    EXPECT_EQ(CResult::JoinMessage(MsgStruct{0, 3, over2}), longer);
    // The first results object is the program's; a second one only marks itself.
    {
        CResult first;
        CResult second;
        EXPECT_EQ(CResult::Current(), &first);
        EXPECT_TRUE(second.IsSecondary());
    }
    EXPECT_EQ(CResult::Current(), nullptr);
}

// While the program's results object exists, messages go into its lines, not into boxes; the
// lines are split at line breaks and bounded, the oldest going first.
TEST_F(CdMessageTest, ResultsObjectTakesTheMessagesAsBoundedLines) {
    RecordingBoxes boxes;
    InstallUserServices(&boxes);
    {
        // MsgCBFunc is not given this object; its existence alone redirects the messages.
        CResult results;
        const CdMsgPair pairs[] = {{1, "Write error\r\n"}, {2, "at sector 12"}};
        const MsgStruct message{1, 2, pairs};
        EXPECT_EQ(CResult::MsgCBFunc(&message), 0);
        results.AddMessage(0, "");
        // The line break inside the joined text splits it into two lines, and the empty message
        // still adds one of its own.
        ASSERT_EQ(results.Lines().size(), 3u);
        EXPECT_EQ(results.Lines()[0].text, "Write error");
        EXPECT_EQ(results.Lines()[0].type, 1u);
        EXPECT_EQ(results.Lines()[1].text, "at sector 12");
        EXPECT_EQ(results.Lines()[2].text, "");
        // Adding as many lines as the limit allows pushes out the three earlier ones, so "0" ends
        // up at the front.
        for (size_t i = 0; i < kCdResultLinesMax; ++i) results.AddMessage(0, std::to_string(i).c_str());
        ASSERT_EQ(results.Lines().size(), kCdResultLinesMax);
        EXPECT_EQ(results.Lines().front().text, "0");
        EXPECT_EQ(results.Lines().back().text, std::to_string(kCdResultLinesMax - 1));
        results.Clear();
        EXPECT_TRUE(results.Lines().empty());
    }
    InstallUserServices(nullptr);
    EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
