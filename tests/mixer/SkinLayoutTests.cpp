// Layout files of the skinned windows: the key readers, the element tables, the reader in its
// control mode and mixer header pass (rectangle forms, offsets, track filters, bounds,
// malformed lines), the writer (round trip, the kept header), the shipped default skins with
// every element found and every bitmap loaded, and the skin folder listing.
#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "controls/DIB.h"
#include "controls/SkinFolders.h"
#include "controls/SkinLayout.h"
#include "core/services/CommandsService.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/console/TransportConsole.h"
#include "platform/base/File.h"
#include "platform/ui/Resources.h"
#include "support/Services.h"
#include "support/TestPaths.h"
#include "support/TempFolders.h"
#include "view/VipSkin.h"

using namespace mixer;

namespace {

// Creates a fresh folder and returns its path with a trailing slash, so callers append file names
// directly. mkdtemp writes the chosen letters over the X's inside templ, which is why the template
// must be a writable string of its own. If it fails, the result is "/tmp/".
std::string TempDir(const char* tag) {
    std::string templ = kortest::TempTemplate("kor-") + tag + "-XXXXXX";
    const char* d = mkdtemp(templ.data());
    return std::string(d ? d : "/tmp") + "/";
}

// Reads in binary mode so that carriage returns and NUL bytes come through unchanged; the header
// test compares byte for byte. A file that cannot be opened gives an empty string, which then
// fails the comparison in the caller.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Passes the length explicitly instead of relying on a terminator, so a text with a NUL in the
// middle reaches the parser whole and the parser itself has to decide where it ends.
void Parse(SctrlControl* root, const SctrlElement* table, const std::string& text) {
    SctrlParseLayout(root, table, text.data(), int32_t(text.size()), nullptr);
}

// Controls store absolute edges while layout keys give positions within the parent, so the
// parent's corner is taken off here. The mute button of the second strip has left 161 in a strip
// at 160 and compares as 1. A control without a parent is compared as it stands.
SctrlRect RelRect(const SctrlControl* c) {
    const int32_t px = c->parent ? c->parent->left : 0, py = c->parent ? c->parent->top : 0;
    return SctrlRect{c->left - px, c->top - py, c->right - px, c->bottom - py};
}

bool Same(const SctrlRect& a, const SctrlRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A console root with a few transport controls.
struct Console {
    SctrlControl* root = SctrlAlloc(SctrlConsoleRoot);
    // The root points at this cache, so the cache has to live as long as the root does.
    SctrlBitmapCache cache{};
    // Borrowed pointers: the controls belong to the root's tree, and the destructor frees that
    // tree through the root alone.
    SctrlControl* play;
    SctrlControl* stop;
    SctrlControl* position;
    SctrlControl* marker[12];
    // The ids are the element ids of the transport table, since a section finds its control by
    // that id. The twelve markers share id 113 and differ only by their column, 0 to 11, which is
    // what the column key picks. Without a folder the cache gets an empty folder list, which is
    // enough for tests that load no bitmaps.
    explicit Console(const std::string& folder = "") {
        SctrlInitControl(root, SctrlConsoleRoot, 0, 0, 300, 100);
        SctrlInitBitmapCache(&cache, folder.c_str());
        root->bitmapCache = &cache;
        play = SctrlCreateChild(root, SctrlButton, 0, 0, 10, 10);
        SctrlSetId(play, 100, kSctrlNoTrack, 0);
        stop = SctrlCreateChild(root, SctrlButton, 0, 0, 10, 10);
        SctrlSetId(stop, 101, kSctrlNoTrack, 0);
        position = SctrlCreateChild(root, SctrlSlider, 0, 0, 100, 10);
        SctrlSetId(position, 120, kSctrlNoTrack, 0);
        for (int i = 0; i < 12; ++i) {
            marker[i] = SctrlCreateChild(root, SctrlButton, 0, 0, 10, 10);
            SctrlSetId(marker[i], 113, kSctrlNoTrack, i);
        }
    }
    ~Console() {
        // The controls hold pointers to bitmaps owned by the cache, so the tree goes first and the
        // cache is cleared when nothing refers to it.
        SctrlFree(root);
        SctrlClearBitmapCache(&cache);
    }
};

// A mixer root with the two master groups and two track strips (even and odd).
struct Mixer {
    SctrlControl root{};
    // The strips are controls in their own right, not children of the root. A parse of the root
    // therefore does not reach them, and tests parse each strip separately.
    SctrlControl strips[2]{};
    SctrlControl* master;
    SctrlControl* master2;
    SctrlControl* mute[2];
    SctrlControl* fader[2];
    Mixer() {
        SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 800, 600);
        master = SctrlCreateChild(&root, SctrlGroup, 500, 0, 100, 600);
        SctrlSetId(master, kGroupMaster, kSctrlNoTrack, 0);
        master2 = SctrlCreateChild(&root, SctrlGroup, 600, 0, 100, 600);
        SctrlSetId(master2, kGroupMasterSecond, kSctrlNoTrack, 0);
        for (int i = 0; i < 2; ++i) {
            // The strips stand at 40 and 160, so a rectangle key applied without the parent's
            // corner would show up as a wrong relative rectangle.
            SctrlInitControl(&strips[i], SctrlStrip, 40 + 120 * i, 0, 120, 557);
            // A strip has no parent, so this pointer is its one link to the root.
            strips[i].root = &root;
            // Tracks 0 and 1 give one even and one odd strip, the two cases a track filter tells
            // apart.
            strips[i].track = i;
            strips[i].elementId = 0;
            mute[i] = SctrlCreateChild(&strips[i], SctrlButton, 1, 1, 10, 10);
            SctrlSetId(mute[i], 301, i, 0);
            fader[i] = SctrlCreateChild(&strips[i], SctrlFader, 1, 1, 20, 100);
            SctrlSetId(fader[i], 200, i, 0);
        }
    }
    ~Mixer() {
        // The strips are not in the root's tree and need freeing on their own. They go before the
        // root because they point to it.
        for (SctrlControl& s : strips) SctrlFree(&s);
        SctrlFree(&root);
    }
};

class SkinLayoutTest : public ::testing::Test {
protected:
    // The mixer header pass writes the global MixerSkin, and control parses read its feature bits,
    // so a value left by one test could change which controls the next one moves.
    void SetUp() override {
        kortest::ResetServices();
        MixerSkin = MixerSkinValues{};
    }
    // The folder override is global as well. Clearing it keeps a later test from reading or
    // writing in this test's temporary folder.
    void TearDown() override {
        controls::SetBitmapsFolderOverride(nullptr);
        MixerSkin = MixerSkinValues{};
    }
};

// ---- Key readers and tables -------------------------------------------------------------------

TEST_F(SkinLayoutTest, KeyReadersMatchOnlyTheirForms) {
    // Matching the key and reading the number are separate results. "track=abc" matches but leaves
    // the output alone, so the caller sees 1 and the old -1; "track=" has no value and does not
    // match at all. The key must begin the line, so a leading blank is enough to miss, while text
    // after the number, as in "-3x", is ignored.
    struct IntCase {
        const char* line;
        const char* key;
        int32_t matched, value;
    } ints[] = {
        {"track=5", "track", 1, 5},     {"track_width=5", "track", 0, -1}, {"track=", "track", 0, -1},
        {"track=abc", "track", 1, -1},  {" track=5", "track", 0, -1},      {"track=-3x", "track", 1, -3},
    };
    for (const IntCase& c : ints) {
        int32_t v = -1;
        EXPECT_EQ(c.matched, controls::LayoutReadInt(c.line, c.key, &v)) << c.line;
        EXPECT_EQ(c.value, v) << c.line;
    }
    // A colour packs red in the low byte: 1,2,3 becomes 1 + 2*256 + 3*65536 = 0x030201. Unlike the
    // integer keys, a colour key may stand anywhere in the line. The first place that qualifies
    // decides: if its three numbers do not read, or one is above 255, the search ends there even
    // when a good colour follows.
    struct ColourCase {
        const char* line;
        int32_t matched, value;
    } colours[] = {
        {"textcolorRGB=1,2,3", 1, 0x030201}, {"textcolorRGB=1,2", 0, -1},        {"x textcolorRGB=4,5,6", 1, 0x060504},
        {"textcolorRGB=300,0,0", 0, -1},     {"textcolorRGBdefault=1,2,3", 0, -1},
        // The first place where the key is followed by '=' and a value counts, wherever it is.
        {"textcolorRGBdefault=1,2,3 textcolorRGB=4,5,6", 1, 0x060504}, {"a=b,textcolorRGB=9,8,7", 1, 0x070809},
        {"textcolorRGB=", 0, -1}, {"textcolorRGB= textcolorRGB=7,8,9", 0, -1}, {"textcolorRGB==1,2,3", 0, -1},
        {"textcolorRGB", 0, -1},
    };
    for (const ColourCase& c : colours) {
        int32_t v = -1;
        EXPECT_EQ(c.matched, controls::LayoutReadColor(c.line, "textcolorRGB", &v)) << c.line;
        EXPECT_EQ(c.value, v) << c.line;
    }
    // The buffer holds seven characters and the terminator, so "a long caption" is cut to "a long
    // ". A quote that is not closed counts as no match.
    char text[8] = "old";
    EXPECT_EQ(0, controls::LayoutReadQuoted("text=\"open", "text", text, 8));
    EXPECT_EQ(1, controls::LayoutReadQuoted("text=\"a long caption\"", "text", text, 8));
    EXPECT_STREQ("a long ", text);
}

// The reader's number scanner against the C library's, over random texts of the characters
// that matter: blanks, signs, commas, digit runs past the range of long, trailing text.
TEST_F(SkinLayoutTest, NumbersScanAsTheCLibraryScansThem) {
    // A constant seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Commas and nines are listed several times to make them more frequent, which gives more lists
    // of numbers and more long digit runs.
    const std::string alphabet = " \t\v\f\r\n+-,,,0123456789999x.";
    // The list holds the ends of the 64-bit range and the values one past them, signs without
    // digits, and blanks around commas. The literal "\xa0" "5" is split because the hex escape
    // would otherwise swallow the 5 as another digit.
    const char* fixed[] = {"", " ", "-", "+", "+-1", "- 1", "1,", "1 ,2", "1, 2", "1,,2", "9223372036854775807",
                           "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
                           "99999999999999999999999,1", "00000000000000000000000000012", "-0", "+7x", "\xa0" "5",
                           "1,2,3,4,5", "\t-3,\v+4,\f5, 6"};
    std::vector<std::string> texts(std::begin(fixed), std::end(fixed));
    for (int i = 0; i < 60000; ++i) {
        std::string t;
        const int n = int(random() % 24);
        for (int j = 0; j < n; ++j) {
            // One step in ten adds a run of up to 25 equal digits. A 64-bit long has at most 19,
            // so these runs regularly pass its range.
            if (random() % 10 == 0)
                t += std::string(1 + random() % 25, char('0' + random() % 10));
            else
                t += alphabet[random() % alphabet.size()];
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        long ours[4] = {}, theirs[4] = {};
        // A blank in a scanf format matches any amount of white space, including none, and %ld
        // skips leading blanks anyway. The last two forms therefore accept the same texts, and one
        // scanner that takes only a count can stand for both.
        struct Form {
            const char* format;
            int32_t count;
        } forms[] = {{"%ld", 1}, {"%ld,%ld,%ld", 3}, {"%ld,%ld,%ld,%ld", 4}, {"%ld, %ld, %ld, %ld", 4}};
        for (const Form& f : forms) {
            std::fill(std::begin(ours), std::end(ours), 0L);
            std::fill(std::begin(theirs), std::end(theirs), 0L);
            // sscanf returns -1 when the text ends before the first number, and the scanner must
            // return the same, not 0. The comparison loop then runs no rounds. For the shorter
            // formats the spare pointers are ignored.
            const int want = std::sscanf(t.c_str(), f.format, &theirs[0], &theirs[1], &theirs[2], &theirs[3]);
            ASSERT_EQ(want, controls::LayoutScanLongs(t.c_str(), ours, f.count)) << f.format << " '" << t << "'";
            for (int i = 0; i < want; ++i) ASSERT_EQ(theirs[i], ours[i]) << f.format << " '" << t << "' " << i;
        }
    }
}

// The clamp by wide differences against the comparisons it replaced, at the ends of long and of
// each bound, with bounds given either way round.
TEST_F(SkinLayoutTest, ClampsAsTheComparisonsClamped) {
    const int64_t values[] = {INT64_MIN, INT64_MIN + 1, -(int64_t(1) << 40), INT32_MIN, -65537, -65536, -8193,
                              -1, 0, 1, 2, 3, 4, 999, 1000, 1001, 8191, 8192, 65536, 65537, INT32_MAX,
                              int64_t(1) << 40, INT64_MAX - 1, INT64_MAX};
    const int32_t bounds[][2] = {{-65536, 65536}, {0, 8192}, {1, 3}, {3, 1000}, {0, 0}, {5, 2}, {INT32_MIN, INT32_MAX},
                                 {INT32_MAX, INT32_MIN}, {-16384, 16384}};
    for (const auto& [lo, hi] : bounds)
        for (const int64_t v : values) {
            // The low bound is tested first, which settles what happens when the bounds are the
            // wrong way round. In 5..2 the value 3 is below 5 and gives 5, while 1000 is not below
            // 5 but above 2 and gives 2.
            const int32_t want = int32_t(v < lo ? lo : v > hi ? hi : v);
            EXPECT_EQ(want, controls::LayoutClamp(v, lo, hi)) << v << " in " << lo << ".." << hi;
        }
}

// The one-pass test of a bitmap name against the searches it replaces.
TEST_F(SkinLayoutTest, PlainNamesAreThoseTheSearchesFound) {
    // A plain name is non-empty and has no slash, backslash, colon or pair of dots, so it cannot
    // lead out of the skin folder. Single dots are fine: "a. .b" passes because its dots are not
    // adjacent.
    auto searched = [](const char* n) {
        return *n && !std::strchr(n, '/') && !std::strchr(n, '\\') && !std::strchr(n, ':') && !std::strstr(n, "..");
    };
    std::vector<std::string> names = {"", ".", "..", "a", "a.bmp", "a..bmp", ".a", "a.", "a..", "...", ".a.b.c",
                                      "a/b", "/a", "a\\b", "c:a", "a:", "a. .b", "\xff.\xfe", "a.b..c", "x.y/z"};
    std::mt19937 random(3);
    // With only nine characters to draw from, two dots in a row and separators come up often in
    // names of up to eight characters. The byte 0x80 is there because it is negative where char is
    // signed.
    const std::string alphabet = "ab./\\:\x80 ";
    for (int i = 0; i < 20000; ++i) {
        std::string n;
        for (int j = int(random() % 9); j > 0; --j) n += alphabet[random() % alphabet.size()];
        names.push_back(n);
    }
    for (const std::string& n : names) ASSERT_EQ(searched(n.c_str()), controls::LayoutPlainName(n.c_str())) << n;
    // Checked apart from the loop, because the reference searches cannot be given a null pointer.
    EXPECT_FALSE(controls::LayoutPlainName(nullptr));
}

TEST_F(SkinLayoutTest, TablesHaveTheirRowsAndLookups) {
    // The counts are pinned: a row added to or taken from a table has to be matched here.
    EXPECT_EQ(43, controls::SctrlElementCount(kTrackStripElements));
    EXPECT_EQ(119, controls::SctrlElementCount(kMasterElements));
    EXPECT_EQ(32, controls::SctrlElementCount(kTransportElements));
    for (const SctrlElement* t : {kTrackStripElements, kMasterElements, kTransportElements}) {
        // Row 0 is a placeholder with id -1, so a look-up can return 0 for "not found" without
        // hiding a real row. Loops over the elements start at 1 and stop at the row whose id is 0.
        EXPECT_EQ(-1, t[0].elementId);
        EXPECT_EQ(0, SctrlElementIndexByName(t, "NO_SUCH"));
        EXPECT_EQ(0, SctrlElementIndexById(t, 99999));
    }
    // Section names are found without regard to case: the lower-case name here finds the row of
    // the first master group.
    EXPECT_EQ(kGroupMaster, kMasterElements[SctrlElementIndexByName(kMasterElements, "group_master")].elementId);
    EXPECT_NE(0, SctrlElementIndexById(kMasterElements, kGroupMasterSecond));
    EXPECT_EQ(12, kTransportElements[SctrlElementIndexByName(kTransportElements, "MARKER_BUTTON")].columns);
    const SctrlElement& mute = kTrackStripElements[SctrlElementIndexById(kTrackStripElements, 301)];
    EXPECT_STREQ("MUTE_BUTTON", mute.section);
    EXPECT_EQ(640, mute.tooltipId);
    EXPECT_STREQ("Mute", mute.shortLabel);
}

// The look-ups as they were written first: a scan of every name with strcasecmp, a scan of
// every key with strncmp, and the colour key looked for at each '=' with memcmp.
namespace reference {

// Returns the lowest index whose name matches, so if a list held two names that differ only in
// case, the earlier one would win. An index has to keep that order.
int32_t IndexByName(const char* const* names, int32_t count, const char* name) {
    for (int32_t i = 0; i < count; ++i)
        if (strcasecmp(names[i], name) == 0) return i;
    return -1;
}

int32_t FindKey(const char* line, const char* const* keys, int32_t count) {
    const char* eq = std::strchr(line, '=');
    // A key needs at least one character before the '=' and one after it; a line such as "frames="
    // names no key here.
    if (!eq || eq == line || !eq[1]) return -1;
    const size_t n = size_t(eq - line);
    for (int32_t i = 0; i < count; ++i)
        if (std::strncmp(keys[i], line, n) == 0 && keys[i][n] == 0) return i;
    return -1;
}

// Returns 1 as soon as the key stands before a non-empty value, whether or not a number follows;
// the output is written only when one does. A null output asks about the key alone, which the
// chain below uses.
int32_t ReadInt(const char* line, const char* key, int32_t* out) {
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || line[n] != '=' || !line[n + 1]) return 0;
    long v = 0;
    if (std::sscanf(line + n + 1, "%ld", &v) == 1 && out)
        *out = controls::LayoutClamp(v, -controls::kLayoutMaxCoord * 4, controls::kLayoutMaxCoord * 4);
    return 1;
}

int32_t ReadColor(const char* line, const char* key, int32_t* out) {
    const size_t n = std::strlen(key);
    // An empty key would match in front of every '=', so it is refused. ReadInt has no such rule:
    // there an empty key matches a line that begins with '='.
    if (!n) return 0;
    for (const char* e = std::strchr(line, '='); e; e = std::strchr(e + 1, '=')) {
        // Only the characters directly before the '=' are compared, so the key may end a longer
        // word: "xtextcolorRGB=1,2,3" still reads as textcolorRGB. An '=' too near the start of
        // the line, or with nothing after it, is passed over.
        if (size_t(e - line) < n || !e[1] || std::memcmp(e - n, key, n) != 0) continue;
        long c[3] = {};
        // Once the key has been found, a bad value ends the search with 0 instead of going on to
        // the next '='.
        if (std::sscanf(e + 1, "%ld,%ld,%ld", &c[0], &c[1], &c[2]) != 3) return 0;
        for (long v : c)
            if (v < 0 || v > 255) return 0;
        if (out) *out = int32_t(c[0] + c[1] * 256 + c[2] * 65536);
        return 1;
    }
    return 0;
}

}  // namespace reference

// Names and keys with their case changed, characters replaced, cut and lengthened, and lines
// made of keys, signs and numbers: every look-up answers as its reference.
TEST_F(SkinLayoutTest, LookupsAnswerAsTheScansTheyReplace) {
    std::mt19937 random(11);
    // Changes the case of about a third of the letters, then in half of the calls also replaces a
    // character, cuts the name short or lengthens it. The replacements include 0xc9 and 0xe9,
    // which differ by the same bit as an ASCII letter and its other case, so folding by that bit
    // alone would wrongly make them equal.
    auto vary = [&random](std::string t) {
        for (char& c : t)
            if (random() % 3 == 0) c = char(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
        switch (random() % 6) {
            case 0: if (!t.empty()) t[random() % t.size()] = "_xX0\xc9\xe9 =["[random() % 9]; break;
            case 1: t.resize(random() % (t.size() + 1)); break;
            case 2: t += "_XZ"[random() % 3]; break;
            default: break;
        }
        return t;
    };
    std::vector<std::vector<const char*>> lists;
    for (const SctrlElement* table : {kTrackStripElements, kMasterElements, kTransportElements}) {
        lists.emplace_back();
        // Row 0 goes into the list too, so that a position in the list is the same number as the
        // row in the table.
        for (int32_t i = 0; i == 0 || table[i].elementId; ++i) lists.back().push_back(table[i].section);
    }
    lists.emplace_back();
    for (int32_t i = 0; i < kVipSkinElementCount; ++i) lists.back().push_back(kVipSkinElements[i].section);
    lists.push_back({"trackheight_skin1", "trackheight_skin2", "trackheight_skin9", "trackheight_minimized",
                     "directxslot_gap", "grayedpeakheight", "alternatingtrackcolor", "disablegradients", "caption",
                     "frames", "head_width", "aux_height", "aux_height2", "visible_auxes", "tracks_single"});
    size_t found = 0, folded = 0;
    for (const auto& names : lists) {
        const int32_t count = int32_t(names.size());
        // The same list is indexed twice: section names ignore case, while keys, with false as the
        // third argument, must match exactly.
        const controls::LayoutNameIndex byName(names.data(), count), byKey(names.data(), count, false);
        for (int round = 0; round < 40; ++round)
            for (const char* name : names) {
                // The first round asks for the names as they are, which proves that each can be
                // found; the other 39 ask for changed ones.
                const std::string asked = round ? vary(name) : name;
                const int32_t want = reference::IndexByName(names.data(), count, asked.c_str());
                ASSERT_EQ(want, byName.Find(asked.c_str(), asked.size())) << asked;
                // Counts the hits, and below the hits in another case. Without these two the test
                // could pass with random names that nothing matches.
                found += want >= 0;
                folded += want >= 0 && asked != names[size_t(want)];
                const std::string line = asked + "=" + std::to_string(random() % 300);
                // An empty name makes the line begin with '=', which the reference answers with
                // -1, so the index is not asked in that case.
                ASSERT_EQ(reference::FindKey(line.c_str(), names.data(), count),
                          asked.empty() ? -1 : byKey.Find(line.c_str(), asked.size()))
                    << line;
            }
    }
    for (const SctrlElement* table : {kTrackStripElements, kMasterElements, kTransportElements})
        for (int32_t i = 1; table[i].elementId; ++i) {
            // The public look-up is checked through its own interface: it says 0 where the
            // reference says -1, because row 0 stands for "not found".
            const std::string asked = vary(table[i].section);
            std::vector<const char*> names;
            for (int32_t j = 0; j == 0 || table[j].elementId; ++j) names.push_back(table[j].section);
            const int32_t want = reference::IndexByName(names.data(), int32_t(names.size()), asked.c_str());
            ASSERT_EQ(want < 0 ? 0 : want, SctrlElementIndexByName(table, asked.c_str())) << asked;
        }
    EXPECT_GT(found, 5000u);
    EXPECT_GT(folded, 4000u) << "names found in another case";
    // Keys read from lines of keys, '=' signs, numbers and separators.
    const char* keys[] = {"caption", "frames", "textcolorRGB", "textcolorRGBglobal", "textcolorRGBglobalinactive",
                          "clr_knobmark", "clr_knobmarkdef", "clr_auxbg1", "trackgapcolor0", "tooltipcolor2",
                          "zoomed_faderscale", "paint_selections", "x", ""};
    const char* pieces[] = {"caption", "frames", "textcolorRGB", "global", "inactive", "clr_knobmark", "def",
                            "clr_auxbg1", "trackgapcolor0", "tooltipcolor2", "=", "=", "==", "1", "255", "256", "-1",
                            ",", ", ", " ", "12,34,56", "0,0,0", "x", "9999999999999999999999"};
    size_t ints = 0, colours = 0;
    for (int i = 0; i < 40000; ++i) {
        std::string line;
        const size_t nPieces = sizeof pieces / sizeof pieces[0];
        // Odd rounds are sure to contain a real key and usually a good value; even rounds are made
        // of loose pieces. Random pieces alone would seldom form a line that reads.
        if (i % 2) {
            // A key with a value, among other pieces.
            if (random() % 2) line += pieces[random() % nPieces];
            line += keys[random() % (sizeof keys / sizeof keys[0])];
            line += random() % 8 ? "=" : "";
            line += random() % 4 ? "12,34,56" : pieces[random() % nPieces];
        }
        for (int j = int(random() % (i % 2 ? 3 : 7)); j > 0; --j) line += pieces[random() % nPieces];
        // The parser drops lines longer than this, so nothing longer is worth asking about.
        if (line.size() > size_t(controls::kLayoutMaxLine)) line.resize(controls::kLayoutMaxLine);
        const controls::LayoutLine l(line.c_str());
        for (const char* key : keys) {
            // All outputs start at -7, which makes an output that was left alone visible. Three
            // readers are compared: the reference, the free function, and the method of a
            // LayoutLine that was prepared once for all the keys.
            int32_t a = -7, b = -7, c = -7, d = -7, e = -7, f = -7;
            const int32_t wantInt = reference::ReadInt(line.c_str(), key, &a);
            ASSERT_EQ(wantInt, controls::LayoutReadInt(line.c_str(), key, &b)) << line << " " << key;
            ASSERT_EQ(wantInt, l.ReadInt(key, &c)) << line << " " << key;
            ASSERT_TRUE(a == b && a == c) << line << " " << key;
            const int32_t wantColour = reference::ReadColor(line.c_str(), key, &d);
            ASSERT_EQ(wantColour, controls::LayoutReadColor(line.c_str(), key, &e)) << line << " " << key;
            ASSERT_EQ(wantColour, l.ReadColor(key, &f)) << line << " " << key;
            ASSERT_TRUE(d == e && d == f) << line << " " << key;
            // Only matches that also delivered a number are counted, since a key with a text value
            // matches but writes nothing.
            ints += wantInt && a != -7;
            colours += wantColour;
        }
    }
    EXPECT_GT(ints, 1000u);
    EXPECT_GT(colours, 1000u);
}

// The chain of readers a dialog line went through, one key after another in the list's order:
// only the reference of the test below.
int32_t ChainOfReaders(const char* line, const controls::LayoutKeyChain::Entry* keys, int32_t limit, int32_t* colour) {
    using Chain = controls::LayoutKeyChain;
    // The position in the list is the priority: the first key that accepts the line wins, and keys
    // from limit on are not looked at. A limit of 0 gives -1 for any line.
    for (int32_t i = 0; i < limit; ++i) {
        const char* key = keys[i].key;
        const size_t n = std::strlen(key);
        switch (keys[i].kind) {
            case Chain::kInt:
                // An integer key stops the chain when a value follows it, even if that value is
                // not a number.
                if (reference::ReadInt(line, key, nullptr)) return i;
                break;
            case Chain::kBare:
                // A bare key stops the chain on its '=' alone, so "backgroundmode=" counts while
                // "caption=" does not.
                if (std::strncmp(line, key, n) == 0 && line[n] == '=') return i;
                break;
            case Chain::kColour:
                // A colour key that is present but does not read as three numbers of 0 to 255 does
                // not stop the chain; the later keys still get their turn.
                if (reference::ReadColor(line, key, colour)) return i;
                break;
        }
    }
    return -1;
}

// Lines of the dialog keys (the control mode's, the header skin's and the mixer header's
// lists), their pieces, signs, numbers and colours in any order: the chain gives the key the
// readers stopped at, with its colour, for every limit the modes use.
TEST_F(SkinLayoutTest, KeyChainsStopWhereTheChainOfReadersStopped) {
    using Chain = controls::LayoutKeyChain;
    // The order within each list matters. In "frames=clr_auxbg1=12,34,56" both frames and
    // clr_auxbg1 fit; frames is at index 6 and the colour at 7, so the answer is 6 and no colour
    // is read.
    const std::vector<std::vector<Chain::Entry>> lists = {
        {{"caption", Chain::kInt}, {"resize", Chain::kInt}, {"globaldrag", Chain::kInt},
         {"textcolorRGBglobal", Chain::kColour}, {"textcolorRGBglobalinactive", Chain::kColour},
         {"backgroundmode", Chain::kBare}, {"frames", Chain::kInt}, {"clr_auxbg1", Chain::kColour},
         {"clr_auxbg2", Chain::kColour}, {"clr_rightbg1", Chain::kColour}, {"clr_value", Chain::kColour},
         {"clr_grayedpeak", Chain::kColour}, {"clr_knobmark", Chain::kColour}, {"clr_knobmarkdef", Chain::kColour},
         {"zoomed_faderscale", Chain::kInt}, {"showplaystate", Chain::kInt}, {"paint_selections", Chain::kInt}},
        {{"trackheight_skin1", Chain::kInt}, {"trackheight_full", Chain::kInt}, {"disablegradients", Chain::kInt},
         {"textcolorRGBglobal", Chain::kColour}, {"trackgapcolor0", Chain::kColour}, {"trackgapcolor1", Chain::kColour},
         {"tooltipcolor2", Chain::kColour}, {"clr_grayedpeak", Chain::kColour}},
        {{"head_width", Chain::kInt}, {"aux_height", Chain::kInt}, {"aux_height2", Chain::kInt},
         {"visible_auxes", Chain::kInt}, {"tracks_single", Chain::kInt}, {"aux_nodestination", Chain::kInt}},
    };
    const char* pieces[] = {"caption", "frames", "backgroundmode", "textcolorRGBglobal", "inactive", "clr_auxbg1",
                            "clr_knobmark", "def", "clr_value", "clr_grayedpeak", "trackgapcolor0", "trackgapcolor1",
                            "tooltipcolor2", "trackheight_skin1", "aux_height", "2", "visible_auxes", "head_width",
                            "=", "=", "=", "==", "1", "255", "256", "-1", ",", ", ", " ", "12,34,56", "0,0,0",
                            "=tiled", "x", "99999999999999999999"};
    std::mt19937 random(86);
    size_t stops = 0, colours = 0, passed = 0;
    for (const auto& keys : lists) {
        const int32_t count = int32_t(keys.size());
        const Chain chain(keys.data(), count);
        for (int i = 0; i < 30000; ++i) {
            std::string line;
            const size_t nPieces = sizeof pieces / sizeof pieces[0];
            if (i % 2) {
                // A listed key with a value, among other pieces.
                if (random() % 3 == 0) line += pieces[random() % nPieces];
                line += keys[random() % keys.size()].key;
                line += random() % 8 ? "=" : "";
                line += random() % 4 ? "12,34,56" : pieces[random() % nPieces];
            }
            for (int j = int(random() % (i % 2 ? 4 : 8)); j > 0; --j) line += pieces[random() % nPieces];
            if (line.size() > size_t(controls::kLayoutMaxLine)) line.resize(controls::kLayoutMaxLine);
            const controls::LayoutLine l(line.c_str());
            // The half limit cuts a list in the middle, so a line whose key lies in the second
            // half has to give -1 or an earlier key.
            for (int32_t limit : {count, count / 2, 0}) {
                int32_t want = -7, got = -7;
                const int32_t stop = ChainOfReaders(line.c_str(), keys.data(), limit, &want);
                ASSERT_EQ(stop, chain.First(l, limit, &got)) << line << " limit " << limit;
                // The colour is compared only when a colour key stopped the chain. For the other
                // kinds the reference writes nothing, and nothing is required of the output.
                if (stop >= 0 && keys[size_t(stop)].kind == Chain::kColour) {
                    ASSERT_EQ(want, got) << line;
                    ++colours;
                }
                stops += stop >= 0;
                // A colour key that stood before a '=' but did not read let a later key stop.
                passed += stop > 0 && keys[size_t(stop)].kind != Chain::kColour &&
                          ChainOfReaders(line.c_str(), keys.data(), stop, &want) < 0 &&
                          std::count(line.begin(), line.end(), '=') > 1;
            }
        }
    }
    // The minimum counts show that the random lines really reached the cases in question, above
    // all the third: a colour that did not read, passed over in favour of a later key.
    EXPECT_GT(stops, 20000u);
    EXPECT_GT(colours, 5000u);
    EXPECT_GT(passed, 500u);
}

// ---- Control mode ------------------------------------------------------------------------------

TEST_F(SkinLayoutTest, RectangleFormsAndRememberedSizes) {
    const std::string folder = TempDir("lay");
    std::system(("cp " + std::string(kortest::DefaultSkinDir()) + "kor_parts.bmp " + folder).c_str());
    Console k(folder);
    // A rectangle with two numbers takes the size last remembered in its section. For column 1 the
    // bitmap rectangle leaves 16 by 16, so 10,20 becomes 10,20,26,36; for column 6 the rectangle
    // given under column 12 leaves 8 by 9, so 3,4 becomes 3,4,11,13. The size is forgotten at the
    // next section header, which is why column 2 comes out empty. A later column line in the same
    // section changes the target but keeps the size.
    Parse(k.root, kTransportElements,
          "[PLAY_BUTTON]\nbbox=10,20,+30,+40\n"
          "[STOP_BUTTON]\nbbox=10,20,40,60\n"
          "[MARKER_BUTTON]\ncolumn=1\nbitmap0=kor_parts.bmp,0,0,+16,+16\nbbox=10,20\n"
          "[MARKER_BUTTON]\ncolumn=2\nbbox=10,20\n"
          "[MARKER_BUTTON]\ncolumn=12\nbbox=1,1,2,2\n"
          "[MARKER_BUTTON]\ncolumn=3\nbbox=1,1,-5,-5\n"
          "[MARKER_BUTTON]\ncolumn=12\nbitmap0=kor_parts.bmp,0,0,+16,+16\ncolumn=5\nbbox=10,20\n"
          "[MARKER_BUTTON]\ncolumn=12\nbbox=0,0,+8,+9\ncolumn=6\nbbox=3,4\n");
    EXPECT_TRUE(Same(SctrlRect{10, 20, 40, 60}, RelRect(k.play)));
    EXPECT_TRUE(Same(RelRect(k.play), RelRect(k.stop)));
    EXPECT_TRUE(Same(SctrlRect{10, 20, 26, 36}, RelRect(k.marker[1]))) << "the bitmap's size";
    EXPECT_NE(nullptr, k.marker[1]->bitmaps[0]);
    EXPECT_TRUE(Same(SctrlRect{10, 20, 10, 20}, RelRect(k.marker[2]))) << "nothing remembered: empty";
    EXPECT_TRUE(Same(SctrlRect{1, 1, 1, 1}, RelRect(k.marker[3]))) << "never inside out";
    EXPECT_TRUE(Same(SctrlRect{10, 20, 26, 36}, RelRect(k.marker[5]))) << "a bitmap of no target remembers its size";
    EXPECT_TRUE(Same(SctrlRect{3, 4, 11, 13}, RelRect(k.marker[6]))) << "a rectangle of no target too";
    // Columns count from 0 to 11. Marker 11 is checked to show that 12 is refused and not pulled
    // back to the last column, and marker 4 that column=5 does not count from one.
    for (SctrlControl* m : {k.marker[0], k.marker[4], k.marker[11]})
        EXPECT_TRUE(Same(SctrlRect{0, 0, 10, 10}, RelRect(m))) << "column 12 is past the element's";
}

// An offset or identity key without a value is an ordinary line: the section's target is taken
// (and decorated by the root) as for any key line; with a value it only sets what it names.
TEST_F(SkinLayoutTest, OffsetAndIdentityKeysWithoutAValueTakeTheTarget) {
    Console k;
    // With this root flag a button taken by a section gets the repaint style, so that style bit
    // reveals whether the target was taken even though the line itself changes nothing.
    k.root->rootStyle |= kSctrlRootButtonsRepaint;
    for (const char* key : {"x_offset", "y_offset", "track", "column", "skin"})
        for (const bool valued : {false, true}) {
            // The bit stays set once a section has taken the button, so it is cleared before each
            // line is tried.
            k.play->style &= ~uint32_t(kSctrlStyleRepaintBack);
            Parse(k.root, kTransportElements, std::string("[PLAY_BUTTON]\n") + key + (valued ? "=0\n" : "=\n"));
            EXPECT_EQ(!valued, (k.play->style & kSctrlStyleRepaintBack) != 0) << key << (valued ? "=0" : "=");
        }
}

TEST_F(SkinLayoutTest, OffsetsLastUntilTheDialogAndStartAtZeroInEachParse) {
    Console k;
    // The offset 5,-2 turns 0,10,4,14 into 5,8,9,12. The stop section has no offset of its own and
    // still gets the same result, so a new section header alone does not reset the offsets.
    const std::string text =
        "[PLAY_BUTTON]\nx_offset=5\ny_offset=-2\nbbox=0,10,4,14\n"
        "[STOP_BUTTON]\nbbox=0,10,4,14\n"
        "[Dialog]\n"
        "[POSITION_CONTROL]\nbbox=0,10,4,14\nvbox=1, 2, 11, 7\n";
    Parse(k.root, kTransportElements, text);
    EXPECT_TRUE(Same(SctrlRect{5, 8, 9, 12}, RelRect(k.play)));
    EXPECT_TRUE(Same(SctrlRect{5, 8, 9, 12}, RelRect(k.stop))) << "a later section too";
    EXPECT_TRUE(Same(SctrlRect{0, 10, 4, 14}, RelRect(k.position))) << "reset by the dialog section";
    EXPECT_EQ(1, k.position->valueBox[0]);
    // The third number of the stored box is a width, not a right edge: 11 - 1 = 10.
    EXPECT_EQ(10, k.position->valueBox[2]);
    EXPECT_TRUE(k.position->valueBoxFlags & kSctrlBoxShown);
    // A second parse starts without the first one's offset.
    Parse(k.root, kTransportElements, "[STOP_BUTTON]\nbbox=0,10,4,14\n");
    EXPECT_TRUE(Same(SctrlRect{0, 10, 4, 14}, RelRect(k.stop)));
}

// A name no folder has stays missing for the rest of the parse, until a bitmap loads that the
// cache then finds for it by its folded name.
TEST_F(SkinLayoutTest, AMissingBitmapIsFoundOnceACaseFoldedNameLoads) {
    const std::string folder = TempDir("fold");
    controls::CDIB dib;
    dib.Create(6, 4, 3);
    const std::vector<uint8_t> bmp = controls::MakeBmpFile(dib);
    std::ofstream(folder + "a.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), long(bmp.size()));
    Console k(folder);
    // The second A.BMP misses like the first. Then a.bmp loads for another slot of the same
    // button, and the A.BMP of the next section is answered by it.
    Parse(k.root, kTransportElements,
          "[PLAY_BUTTON]\nbitmap0=A.BMP\n[STOP_BUTTON]\nbitmap0=A.BMP\nbitmap1=a.bmp\n[POSITION_CONTROL]\nbitmap0=A.BMP\n");
    EXPECT_EQ(nullptr, k.play->bitmaps[0]);
    EXPECT_EQ(nullptr, k.stop->bitmaps[0]);
    ASSERT_NE(nullptr, k.stop->bitmaps[1]);
    // The pointers are equal, so the bitmap came from the cache and was not loaded a second time.
    EXPECT_EQ(k.stop->bitmaps[1], k.position->bitmaps[0]) << "the loaded a.bmp answers A.BMP";
}

TEST_F(SkinLayoutTest, GroupMasterIsTheFirstGroupOnly) {
    Mixer m;
    Parse(&m.root, kMasterElements, "[GROUP_MASTER]\nbbox=10,20,+30,+40\n");
    // The two master groups have different element ids, and this section names only the first, so
    // the second keeps the rectangle it was created with.
    EXPECT_TRUE(Same(SctrlRect{10, 20, 40, 60}, RelRect(m.master)));
    EXPECT_TRUE(Same(SctrlRect{600, 0, 700, 600}, RelRect(m.master2)));
}

TEST_F(SkinLayoutTest, TrackFiltersPickEvenOrOddStrips) {
    const std::string text =
        "[MUTE_BUTTON]\ntrack=1\nbbox=5,5,+20,+20\n"
        "[VOLUME_FADER]\nbbox=7,7,+20,+20\n";
    // A track filter picks strips by parity: track=1 moves the mute button of strip 1 and leaves
    // that of strip 0. With kMixerTracksSingle set, the same section takes neither of the two.
    struct Case {
        uint32_t features;
        bool moved[2];
    } cases[] = {{0, {false, true}}, {kMixerTracksSingle, {false, false}}};
    for (const Case& c : cases) {
        Mixer m;
        // Set after the fixture is built but before the parse, because the parse reads the feature
        // bits from the global.
        MixerSkin.features = c.features;
        // The same text goes to each strip in turn, as the strips are separate trees.
        for (SctrlControl& s : m.strips) Parse(&s, kTrackStripElements, text);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(c.moved[i], Same(SctrlRect{5, 5, 25, 25}, RelRect(m.mute[i]))) << c.features << " " << i;
            EXPECT_TRUE(Same(SctrlRect{1, 1, 21, 101}, RelRect(m.fader[i]))) << "no track key: strip controls stay";
        }
    }
}

// A control's own track decides whether a section without a track key, or with track=0, takes
// it: no track, negative tracks and tracks past the bound are trackless, as the three tests
// before the one found them.
TEST_F(SkinLayoutTest, TracklessControlsAreThoseTheThreeTestsFound) {
    for (const int32_t track : {INT32_MIN, -2, -1, 0, 1, 2, 8190, 8191, 8192, 8193, int32_t(kSctrlNoTrack), INT32_MAX})
        for (const bool filtered : {false, true}) {
            // A new mixer for each case, since a rectangle moved by one case would still be there
            // in the next.
            Mixer m;
            SctrlSetId(m.mute[0], 301, track, 0);
            Parse(&m.strips[0], kTrackStripElements,
                  std::string("[MUTE_BUTTON]\n") + (filtered ? "track=0\n" : "") + "bbox=5,5,+20,+20\n");
            // A trackless control is taken with or without the filter. One that has a track is
            // taken only by a matching filter: track 2 moves with track=0 and stays without it,
            // and track 1 stays in both cases.
            const bool trackless = track == kSctrlNoTrack || track < 0 || track > controls::kLayoutMaxTrack;
            EXPECT_EQ(trackless || (filtered && (track & 1) == 0), Same(SctrlRect{5, 5, 25, 25}, RelRect(m.mute[0])))
                << track << (filtered ? " track=0" : "");
        }
}

// A rectangle key moves a control's children with it when the control is a group (100 to 103)
// or a root, as the four tests found, for kinds at and around those and at the ends of int32.
TEST_F(SkinLayoutTest, ControlsMovedWithTheirChildrenAreThoseTheFourTestsFound) {
    // The row is looked up by id so that the test does not depend on where it stands in the table.
    const int32_t row = SctrlElementIndexById(kTransportElements, 100);
    ASSERT_GT(row, 0);
    for (const int32_t kind : {INT32_MIN, -1, 0, 1, int32_t(SctrlButton), 99, 100, 101, 102, 103, 104, 999, 1000, 1001,
                               1002, INT32_MAX}) {
        Console con;
        SctrlControl* group = SctrlCreateChild(con.root, SctrlGroup, 0, 0, 10, 10);
        SctrlSetId(group, 100, kSctrlNoTrack, 0);
        SctrlControl* inner = SctrlCreateChild(group, SctrlButton, 2, 3, 4, 4);
        // The inner button and the play button get ids that no row uses. Only the group then
        // answers to the section, and any move of the inner button comes from the group.
        SctrlSetId(inner, 9999, kSctrlNoTrack, 0);
        SctrlSetId(con.play, 9998, kSctrlNoTrack, 0);
        // The kind is changed after the tree has been built, so the child exists for kinds that
        // would otherwise not have one, and only the parser's own test of the kind decides.
        group->kind = kind;
        Parse(con.root, kTransportElements, std::string("[") + kTransportElements[row].section + "]\nbbox=10,20,+30,+40\n");
        const bool moves = (kind >= SctrlGroup && kind <= SctrlStripContainer) || kind == SctrlMixerRoot || kind == SctrlConsoleRoot;
        EXPECT_EQ(10, group->left) << kind;
        // The group moves by 10,20. If its children go with it, the inner button goes from 2,3 to
        // 12,23; otherwise it keeps its absolute place.
        EXPECT_EQ(moves ? 12 : 2, inner->left) << kind;
        EXPECT_EQ(moves ? 23 : 3, inner->top) << kind;
        // Freed as the group it was built as.
        group->kind = SctrlGroup;
    }
}

TEST_F(SkinLayoutTest, KeysDecorateTheControl) {
    Console k;
    // A recognisable colour, so that the refused colour line can be seen to leave it alone.
    k.play->textColor = 7;
    // The refused lines come first in their sections on purpose: a line that does not read must
    // not stop the lines after it.
    Parse(k.root, kTransportElements,
          "[PLAY_BUTTON]\n"
          "textcolorRGB=1,2\n"
          "textsize=3\n"
          "textoptions=3\n"
          "text=\"Play it\"\n"
          "visualgroup=4\n"
          "bbox2=3,4,0,0\n"
          "[STOP_BUTTON]\n"
          "textsize=9\n"
          "text=0\n"
          "[POSITION_CONTROL]\n"
          "textcolorRGB=10,20,30\n"
          "textcolorRGBdefault=1,1,1\n"
          "fillcolorRGB=2,2,2\n"
          "controltype=0\n"
          "bbox2=1,2,3,4\n");
    EXPECT_EQ(7, k.play->textColor) << "two numbers: ignored";
    EXPECT_TRUE(k.play->style & kSctrlStyleFont3);
    EXPECT_FALSE(k.play->style & kSctrlStyleFont2);
    EXPECT_TRUE((k.play->style & kSctrlStyleShadowText) && (k.play->style & kSctrlStyleCentred));
    EXPECT_STREQ("Play it", k.play->caption);
    // The group number is stored negated: visualgroup=4 becomes -4. The writer has to turn it
    // back, which the round trip below checks.
    EXPECT_EQ(-4, k.play->visualGroup);
    // For this button the first two numbers of bbox2 are the place of the text.
    EXPECT_EQ(3, k.play->textX);
    EXPECT_EQ(4, k.play->textY);
    EXPECT_EQ(0u, k.stop->style & (kSctrlStyleFont2 | kSctrlStyleFont3)) << "textsize 9 changes nothing";
    EXPECT_TRUE(k.stop->state & kSctrlStateNoText);
    // On the position slider the text colour key sets valueColor, where on a button it sets
    // textColor. 10,20,30 packs to 0x1e140a.
    EXPECT_EQ(0x1e140a, k.position->valueColor);
    EXPECT_EQ(0x010101, k.position->valueColorDefault);
    EXPECT_EQ(0x020202, k.position->colors[1]);
    // The control was made as a slider, and controltype=0 turns it into a knob. The state bit
    // records that its kind was changed by the layout.
    EXPECT_EQ(SctrlKnob, k.position->kind);
    EXPECT_TRUE(k.position->state & kSctrlStateKindChanged);
}

TEST_F(SkinLayoutTest, DialogSectionSetsTheRoot) {
    Console k;
    Parse(k.root, kTransportElements,
          "[Dialog]\nbbox=0,0,420,130\ncaption=1\nresize=1\nglobaldrag=0\ntextcolorRGBglobal=9,8,7\n");
    EXPECT_EQ(420, k.root->width);
    EXPECT_EQ(130, k.root->height);
    EXPECT_EQ(0, k.root->left);
    // Of the three lowest style bits two are set: caption and resize are 1, globaldrag is 0.
    EXPECT_EQ(0x5u, k.root->rootStyle & 0x7u);
    EXPECT_EQ(0x070809, k.root->textColorGlobal);
}

TEST_F(SkinLayoutTest, MalformedAndOversizedTextChangesNothing) {
    Console k;
    const std::string longLine = "[PLAY_BUTTON]\nbbox=1,1,2,2" + std::string(100, ' ') + "\n";
    // Each text must leave the button as it was, for its own reason: a line that is too long is
    // dropped whole, a header without a closing bracket opens no section, track 99999 is out of
    // range and spoils the target for the good rectangle after it, an unknown section has no row,
    // the text ends at the NUL, and a comment is skipped. The NUL case needs its explicit length,
    // because the literal alone would stop at the NUL. Names with slashes, backslashes or ".."
    // load nothing.
    const std::string cases[] = {
        longLine,
        "[PLAY_BUTTON\nbbox=1,1,2,2\n",
        "[PLAY_BUTTON]\nbbox=1\nbbox=x,y\nbbox2=\ntrack=99999\nbbox=1,1,2,2\n",
        "[NO_SUCH]\nbbox=1,1,2,2\n",
        std::string("[PLAY_BUTTON]\n\0bbox=1,1,2,2\n", 27),
        "[PLAY_BUTTON]\n; bbox=1,1,2,2 " + std::string(200, 'x') + "\n",
        "[PLAY_BUTTON]\nbitmap0=../kor_parts.bmp\nbitmap1=/etc/passwd\nbitmap2=a\\b.bmp\n",
    };
    for (const std::string& text : cases) {
        Parse(k.root, kTransportElements, text);
        EXPECT_TRUE(Same(SctrlRect{0, 0, 10, 10}, RelRect(k.play))) << text;
        for (SctrlBitmap* b : k.play->bitmaps) EXPECT_EQ(nullptr, b) << text;
    }
    std::string big = "[PLAY_BUTTON]\nbbox=1,1,2,2\n";
    // Filled up with semicolons, the extra bytes form a comment line, so only the size of the text
    // can decide whether the rectangle is read.
    big.resize(controls::kLayoutMaxBytes, ';');
    Parse(k.root, kTransportElements, big);
    EXPECT_TRUE(Same(SctrlRect{0, 0, 10, 10}, RelRect(k.play))) << "65,535 bytes: not parsed";
    // One byte less is the largest text that is parsed, and now the same rectangle takes effect.
    big.resize(controls::kLayoutMaxBytes - 1);
    Parse(k.root, kTransportElements, big);
    EXPECT_TRUE(Same(SctrlRect{1, 1, 2, 2}, RelRect(k.play)));
    // Coordinates outside the range are pulled to its ends, not refused, so the rest of the line
    // still counts.
    Parse(k.root, kTransportElements, "[PLAY_BUTTON]\nbbox=-99999,0,99999,5\n");
    EXPECT_EQ(-controls::kLayoutMaxCoord, RelRect(k.play).left);
    EXPECT_EQ(controls::kLayoutMaxCoord, RelRect(k.play).right);
}

// ---- Mixer header pass ----------------------------------------------------------------------------

TEST_F(SkinLayoutTest, MixerHeaderPassReadsValuesAndFeatureBits) {
    // Wrong values are put in first, so the test can tell values the pass resets from values it
    // happens not to touch.
    MixerSkin.trackWidth = 1;
    MixerSkin.features = 0xffff;
    const std::string text =
        "[dialog]\ntrack_width=100\nhead_width=99999\nvisible_auxes=9\ntracks_single=1\neq_bypassswitch=0\n"
        "aux_bypassswitch=2\nmixer_height=abc\n"
        "[GROUP_MASTER]\n[SNAPSHOT_SCREEN]\n[EQFREQ_KNOB]\nbbox=1,1,1,1\n[CLIP_BUTTON]\n";
    // Without a root and a table the parser runs its header pass, which fills the global MixerSkin
    // and has no controls to move.
    SctrlParseLayout(nullptr, nullptr, text.data(), int32_t(text.size()), nullptr);
    EXPECT_EQ(100, MixerSkin.trackWidth);
    EXPECT_EQ(controls::kLayoutMaxSize, MixerSkin.headWidth);
    EXPECT_EQ(4, MixerSkin.visibleAuxes) << "bounded by the aux knob's columns";
    // The value "abc" is not a number, so the height keeps its default.
    EXPECT_EQ(580, MixerSkin.mixerHeight);
    // Some bits come from keys and some from the mere presence of a section: tracks_single=1 and
    // aux_bypassswitch=2 count as on, eq_bypassswitch=0 as off, and the sections of the EQ
    // frequency knob and the clip button set theirs. A snapshot screen after the master group sets
    // nothing; the second parse shows that it counts in the tail group.
    EXPECT_EQ(kMixerTracksSingle | kMixerAuxBypass | kMixerEqFreq | kMixerClipButton, MixerSkin.features);
    const std::string tail = "[GROUP_TAIL]\n[SNAPSHOT_SCREEN]\n";
    SctrlParseLayout(nullptr, nullptr, tail.data(), int32_t(tail.size()), nullptr);
    EXPECT_EQ(kMixerSnapshotScreen, MixerSkin.features) << "defaults first, then the tail's snapshot screen";
}

// ---- Writer --------------------------------------------------------------------------------------

TEST_F(SkinLayoutTest, WrittenLayoutReadsBackTheSameControls) {
    const std::string folder = TempDir("write");
    std::system(("cp " + std::string(kortest::DefaultSkinDir()) + "kor_parts.bmp " + folder).c_str());
    // The writer is given a bare file name, and this folder is where the file goes.
    controls::SetBitmapsFolderOverride(folder.c_str());
    Console a(folder);
    Parse(a.root, kTransportElements,
          "[Dialog]\nbbox=0,0,400,120\ncaption=1\nglobaldrag=1\ntextcolorRGBglobal=1,2,3\n"
          "[PLAY_BUTTON]\nbbox=10,20,+30,+14\nbitmap0=kor_parts.bmp,0,0,+30,+14\nbitmap1=kor_parts.bmp,40,0\n"
          "textcolorRGB=5,6,7\ntextsize=3\nvisualgroup=2\ntext=0\n"
          "[POSITION_CONTROL]\nbbox=5,50,305,62\nvbox=1, 2, 31, 13\ntextcolorRGB=9,9,9\nfillcolorRGB=4,4,4\n"
          "bitmap0=kor_parts.bmp,0,100,+120,+12\n"
          "[MARKER_BUTTON]\ncolumn=5\nbbox=100,80,+12,+12\n");
    int32_t out = -1;
    SctrlLayoutWriter* w = SctrlOpenLayoutForWrite("transport.ini", &out);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(1, out) << "no file yet: written anew";
    // With flags 0 the writer also puts out the root's own dialog section, from which the second
    // console takes its size and colours.
    SctrlWriteLayout(a.root, w, kTransportElements, 0);
    // The file is read back only after the close, since the close is what puts the finished text
    // in place.
    ASSERT_EQ(1, SctrlCloseLayout(w));
    const std::string written = ReadAll(folder + "transport.ini");
    // Numbers are written in padded columns and rectangles with absolute right and bottom edges:
    // the size +12,+12 at 100,80 comes out as 112, 92.
    EXPECT_NE(std::string::npos, written.find("[MARKER_BUTTON]\ncolumn=    5\nbbox=  100,  80, 112,  92\n"));

    Console b(folder);
    Parse(b.root, kTransportElements, written);
    EXPECT_EQ(400, b.root->width);
    EXPECT_EQ(a.root->rootStyle, b.root->rootStyle);
    EXPECT_EQ(a.root->textColorGlobal, b.root->textColorGlobal);
    // The unary plus turns each lambda into a plain function pointer. Without it the four would
    // have different types and could not share one list. The stop button had no section in the
    // first layout, so it checks that untouched controls survive the round trip too.
    for (auto pick : {+[](Console& k) { return k.play; }, +[](Console& k) { return k.position; },
                      +[](Console& k) { return k.marker[5]; }, +[](Console& k) { return k.stop; }}) {
        const SctrlControl* x = pick(a);
        const SctrlControl* y = pick(b);
        EXPECT_TRUE(Same(RelRect(x), RelRect(y))) << x->elementId;
        EXPECT_EQ(x->style, y->style) << x->elementId;
        EXPECT_EQ(x->state, y->state) << x->elementId;
        EXPECT_EQ(x->textColor, y->textColor) << x->elementId;
        EXPECT_EQ(x->visualGroup, y->visualGroup) << x->elementId;
        EXPECT_EQ(x->valueColor, y->valueColor) << x->elementId;
        EXPECT_EQ(x->colors[1], y->colors[1]) << x->elementId;
        EXPECT_EQ(x->valueBoxFlags, y->valueBoxFlags) << x->elementId;
        // The consoles have a cache each, so the bitmap pointers differ. What can be compared is
        // whether a slot is filled and which part of the bitmap it shows.
        for (int s = 0; s < 7; ++s) {
            EXPECT_EQ(x->bitmaps[s] != nullptr, y->bitmaps[s] != nullptr) << x->elementId << " " << s;
            EXPECT_TRUE(Same(x->bitmapRects[s], y->bitmapRects[s])) << x->elementId << " " << s;
        }
    }
    EXPECT_EQ(0, std::memcmp(a.position->valueBox, b.position->valueBox, sizeof a.position->valueBox));
}

TEST_F(SkinLayoutTest, WriterKeepsTheHeaderByteForByte) {
    const std::string folder = TempDir("head");
    controls::SetBitmapsFolderOverride(folder.c_str());
    Console k;
    // The carriage returns and the words after the marker on its own line belong to what must be
    // kept, so the kept part runs to the end of that line.
    const std::string header = "; my notes\r\n[dialog]\r\ncaption=1\r\n[END_OF_HEADER] kept\r\n";
    // The second text has no end marker and the third has a blank before it. In both cases no
    // header is found, the output flag is 1 and the whole file is written anew.
    struct Case {
        std::string before;
        std::string kept;
        int32_t out;
    } cases[] = {
        {header + "[PLAY_BUTTON]\r\nbbox=1,1,2,2\r\n", header, 0},
        {"; no end line\n[PLAY_BUTTON]\nbbox=1,1,2,2\n" + std::string(3000, ';'), "", 1},
        {" [END_OF_HEADER]\nnot at the line start\n", "", 1},
    };
    for (const Case& c : cases) {
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before the writer opens the file.
        std::ofstream(folder + "t.ini", std::ios::binary) << c.before;
        int32_t out = -1;
        SctrlLayoutWriter* w = SctrlOpenLayoutForWrite("t.ini", &out);
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(c.out, out);
        // A kept header already holds the dialog section, so the writer is told not to add its
        // own; a new file needs one.
        SctrlWriteLayout(k.root, w, kTransportElements, c.out ? 0u : uint32_t(kLayoutWriteNoOwnSection));
        // Nothing replaced before the write is complete.
        EXPECT_EQ(c.before, ReadAll(folder + "t.ini"));
        ASSERT_EQ(1, SctrlCloseLayout(w));
        const std::string after = ReadAll(folder + "t.ini");
        EXPECT_EQ(c.kept, after.substr(0, c.kept.size()));
        // Searched from the end of the kept part on. The button was not parsed from this file, so
        // its section shows the rectangle it was created with, not 1,1,2,2.
        EXPECT_NE(std::string::npos, after.find("[PLAY_BUTTON]\nbbox=    0,   0,  10,  10\n", c.kept.size()));
        // The second text is far longer than what replaces it, so a file overwritten in place
        // would still show its semicolons at the end.
        EXPECT_EQ(std::string::npos, after.find(";;;;")) << "the old text is gone";
    }
    // The writer refuses a name that leads out of the folder, and it accepts a null pointer for
    // the flag.
    EXPECT_EQ(nullptr, SctrlOpenLayoutForWrite("../t.ini", nullptr));
}

// ---- The shipped skins -------------------------------------------------------------------------

SctrlControl* AddElement(SctrlControl* parent, const SctrlElement& row, int32_t column, int32_t track) {
    const std::string s = row.section;
    auto has = [&](const char* part) { return s.find(part) != std::string::npos; };
    // The kind is worked out from the element's id and section name, because some keys act
    // differently by kind. Whatever matches no rule is a button. The groups are tested first, and
    // the _TYPE names are kept out of the peak meters.
    int32_t kind = SctrlButton;
    if (row.elementId >= 700 && row.elementId <= 707) kind = SctrlGroup;
    else if (has("_FADER")) kind = SctrlFader;
    else if (has("_KNOB")) kind = SctrlKnob;
    else if (s == "POSITION_CONTROL" || s == "SCRUB_CONTROL") kind = SctrlSlider;
    else if (s == "SCROLL_BAR") kind = SctrlScrollBar;
    else if (has("PEAKMETER") && !has("_TYPE")) kind = SctrlPeakMeter;
    // The one-by-one rectangle at 0,0 means "not placed yet": Loaded::Count takes a control that
    // still has it as one the layout did not find.
    SctrlControl* c = SctrlCreateChild(parent, kind, 0, 0, 1, 1);
    SctrlSetId(c, row.elementId, track, column);
    return c;
}

// Every control an element table names, with the bitmaps the layout gave it.
struct Loaded {
    int32_t found = 0, missing = 0, bitmaps = 0, broken = 0;
    std::vector<std::string> notFound;
    void Count(const SctrlControl* c, const SctrlElement& row, int32_t column) {
        // A control counts as found once its position or its size differs from what AddElement
        // gave it. A layout that put an element at 0,0 with size 1 by 1 would therefore count as
        // missing.
        const bool moved = c->relX || c->relY || c->width != 1 || c->height != 1;
        ++(moved ? found : missing);
        if (!moved) notFound.push_back(std::string(row.section) + "/" + std::to_string(column));
        // A slot can hold a bitmap object that has no picture. Such a bitmap counts as broken,
        // while an empty slot counts as nothing, since a layout need not fill them all.
        for (int s = 0; s < 8; ++s)
            if (c->bitmaps[s]) ++(c->bitmaps[s]->bitmapKind != kSctrlBitmapEmpty ? bitmaps : broken);
        for (const SctrlBitmap* b : {c->markerBitmap, c->zoomedBitmap})
            if (b) ++(b->bitmapKind != kSctrlBitmapEmpty ? bitmaps : broken);
    }
};

// The parameter is a folder below the default skin folder; the empty one means that folder itself.
class ShippedSkinTest : public SkinLayoutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedSkinTest, TransportLayoutFindsEveryElement) {
    const std::string folder = std::string(kortest::DefaultSkinDir()) + GetParam();
    SctrlControl* root = SctrlAlloc(SctrlConsoleRoot);
    SctrlInitControl(root, SctrlConsoleRoot, 0, 0, 10, 10);
    SctrlBitmapCache cache{};
    // The cache gets two folders with a semicolon between them, the skin's own and the default
    // one, so a skin can use bitmaps of the default skin.
    SctrlInitBitmapCache(&cache, (folder + ";" + kortest::DefaultSkinDir()).c_str());
    root->bitmapCache = &cache;
    // The row is kept beside each control, because a missing element is reported by its section
    // name.
    std::vector<std::pair<SctrlControl*, int32_t>> made;
    // One control for each column of each row, so an element with twelve columns has to be placed
    // twelve times.
    for (int32_t i = 1; kTransportElements[i].elementId; ++i)
        for (int32_t col = 0; col < kTransportElements[i].columns; ++col)
            made.emplace_back(AddElement(root, kTransportElements[i], col, kSctrlNoTrack), i);
    ASSERT_EQ(1, SctrlLoadLayout(root, "transport.ini", 0, kTransportElements, nullptr));
    Loaded l;
    for (auto& [c, row] : made) l.Count(c, kTransportElements[row], c->column);
    EXPECT_EQ(0, l.missing) << ::testing::PrintToString(l.notFound);
    EXPECT_EQ(0, l.broken);
    EXPECT_GT(l.bitmaps, 40);
    EXPECT_GT(root->width, 100);
    SctrlFree(root);
    SctrlClearBitmapCache(&cache);
}

TEST_P(ShippedSkinTest, MixerLayoutFindsEveryElement) {
    const std::string folder = std::string(kortest::DefaultSkinDir()) + GetParam();
    // The text comes with its length, and both are needed again to free it.
    int32_t length = 0;
    char* text = controls::ReadLayoutFile((folder + "mixer.ini").c_str(), &length);
    ASSERT_NE(nullptr, text);
    // The header pass runs first, because it fills MixerSkin, whose feature bits the control
    // parses below depend on.
    SctrlParseLayout(nullptr, nullptr, text, length, nullptr);
    EXPECT_GT(MixerSkin.trackWidth, 0);
    SctrlControl root{};
    SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 10, 10);
    SctrlBitmapCache cache{};
    SctrlInitBitmapCache(&cache, (folder + ";" + kortest::DefaultSkinDir()).c_str());
    root.bitmapCache = &cache;
    std::vector<std::pair<SctrlControl*, int32_t>> master;
    SctrlControl* masterGroup = nullptr;
    // The groups are made in a loop of their own, since the other elements need the master group
    // as their parent. The second master group is left out and so is not counted.
    for (int32_t i = 1; kMasterElements[i].elementId; ++i)
        if (kMasterElements[i].elementId >= 700 && kMasterElements[i].elementId != kGroupMasterSecond) {
            SctrlControl* g = AddElement(&root, kMasterElements[i], 0, kSctrlNoTrack);
            master.emplace_back(g, i);
            if (g->elementId == kGroupMaster) masterGroup = g;
        }
    // Stops here if the table has no master group, before the pointer is used as a parent.
    ASSERT_NE(nullptr, masterGroup);
    for (int32_t i = 1; kMasterElements[i].elementId; ++i)
        if (kMasterElements[i].elementId < 700)
            for (int32_t col = 0; col < kMasterElements[i].columns; ++col)
                master.emplace_back(AddElement(masterGroup, kMasterElements[i], col, kSctrlNoTrack), i);
    // The same text is parsed once for the root and once for each strip; every parse applies only
    // the sections of its own table.
    SctrlParseLayout(&root, kMasterElements, text, length, nullptr);
    SctrlControl strips[2]{};
    std::vector<std::pair<SctrlControl*, int32_t>> strip;
    for (int t = 0; t < 2; ++t) {
        SctrlInitControl(&strips[t], SctrlStrip, 0, 0, 120, 557);
        // The strips have no bitmap cache of their own. The root they point to has one, and their
        // bitmaps are found through it.
        strips[t].root = &root;
        // One even and one odd track, so that sections meant for either kind of strip have a
        // target.
        strips[t].track = t;
        for (int32_t i = 1; kTrackStripElements[i].elementId; ++i)
            for (int32_t col = 0; col < kTrackStripElements[i].columns; ++col)
                strip.emplace_back(AddElement(&strips[t], kTrackStripElements[i], col, t), i);
        SctrlParseLayout(&strips[t], kTrackStripElements, text, length, nullptr);
    }
    controls::FreeLayoutText(text, length);
    Loaded lm, ls;
    for (auto& [c, row] : master) lm.Count(c, kMasterElements[row], c->column);
    for (auto& [c, row] : strip) ls.Count(c, kTrackStripElements[row], c->column);
    EXPECT_EQ(0, lm.missing) << ::testing::PrintToString(lm.notFound);
    EXPECT_EQ(0, ls.missing) << ::testing::PrintToString(ls.notFound);
    EXPECT_EQ(0, lm.broken + ls.broken);
    EXPECT_GT(lm.bitmaps, 200);
    EXPECT_GT(ls.bitmaps, 100);
    for (SctrlControl& s : strips) SctrlFree(&s);
    SctrlFree(&root);
    SctrlClearBitmapCache(&cache);
}

// The script's bitmaps as ImageMagick reads them: every pixel equal to what the skin layer
// decodes.
TEST_F(SkinLayoutTest, ShippedBitmapsDecodeAsImageMagickReadsThem) {
    // Without the tool there is nothing to compare with, so the test is skipped and not failed.
    if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string out = TempDir("ppm");
    for (const char* name : {"kor_parts.bmp", "kor_time.bmp", "knob_pan.bmp", "knob_eqd.bmp"}) {
        SctrlBitmap b{};
        ASSERT_NE(0, SctrlLoadBitmapFile(&b, (std::string(kortest::DefaultSkinDir()) + name).c_str())) << name;
        const std::string ppm = out + name + ".ppm";
        ASSERT_EQ(0, std::system(("convert " + std::string(kortest::DefaultSkinDir()) + name + " -depth 8 ppm:" + ppm).c_str()));
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        // Exactly one blank ends a PPM header. Reading it as a single byte matters, because
        // skipping white space could also swallow pixel bytes that happen to have such a value.
        in.get();
        ASSERT_EQ(b.width, w) << name;
        ASSERT_EQ(b.height, h) << name;
        const controls::CDIB* dib = b.image;
        // The loop below steps three bytes a pixel and is right for 24 bits only.
        ASSERT_EQ(24, dib->BitCount());
        int32_t differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char rgb[3];
                in.read(reinterpret_cast<char*>(rgb), 3);
                // The bitmap stores its bottom row first and its colours as blue, green, red,
                // while the PPM goes from the top as red, green, blue. Row y of the PPM is
                // therefore row h-1-y here, and the bytes are compared crosswise.
                const uint8_t* p = dib->Bits() + int64_t(h - 1 - y) * dib->RowBytes() + x * 3;
                differ += p[2] != rgb[0] || p[1] != rgb[1] || p[0] != rgb[2];
            }
        EXPECT_EQ(0, differ) << name;
        SctrlFreeBitmap(&b);
    }
}

INSTANTIATE_TEST_SUITE_P(DefaultAndCompact, ShippedSkinTest, ::testing::Values("", "Compact/"));

// ---- Everything a layout sets, over many texts --------------------------------------------------

// FNV-1a over the values a parse can set.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    // The result depends on the order of the bytes as well as on their values, so two values that
    // change places are noticed. The multiplication is meant to wrap, which unsigned arithmetic
    // allows.
    void Bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    }
    // Values are widened to 64 bits and hashed as they lie in memory, so the expected digests
    // assume the byte order they were taken with.
    void Int(int64_t v) { Bytes(&v, sizeof v); }
    // The terminator is hashed too, which keeps "ab" followed by "c" apart from "a" followed by
    // "bc".
    void Text(const char* s) { Bytes(s, std::strlen(s) + 1); }
    void Rect(const SctrlRect& r) {
        for (int32_t v : {r.left, r.top, r.right, r.bottom}) Int(v);
    }
    void Bitmap(const SctrlBitmap* b) {
        // An empty slot adds -1, so a bitmap that moves to another slot changes the digest.
        if (!b) return Int(-1);
        Text(b->fileName);
        for (int32_t v : {b->bitmapKind, b->width, b->height, b->transparentColor}) Int(v);
    }
    void Control(const SctrlControl* c) {
        for (int64_t v : {int64_t(c->kind), int64_t(c->left), int64_t(c->top), int64_t(c->right), int64_t(c->bottom),
                          int64_t(c->width), int64_t(c->height), int64_t(c->relX), int64_t(c->relY), int64_t(c->style),
                          int64_t(c->state), int64_t(c->textColor), int64_t(c->textX), int64_t(c->textY),
                          int64_t(c->backgroundMode), int64_t(c->elementId), int64_t(c->track), int64_t(c->column),
                          int64_t(c->visualGroup), int64_t(c->valueBoxFlags), int64_t(c->valueColor),
                          int64_t(c->valueColorDefault), int64_t(c->handleHeight), int64_t(c->buttonStyle),
                          int64_t(c->scrollBarFlags), int64_t(c->clrScroll), int64_t(c->clrScrollSmall),
                          int64_t(c->clrOutLight), int64_t(c->clrOutDark), int64_t(c->rootFlags), int64_t(c->rootStyle),
                          int64_t(c->textColorGlobal), int64_t(c->textColorInactive), int64_t(c->backgroundKind),
                          int64_t(c->zoomedFaderScale), int64_t(c->grayedPeakColor), int64_t(c->childCount)})
            Int(v);
        Text(c->caption);
        for (int32_t v : c->colors) Int(v);
        for (int32_t v : c->valueBox) Int(v);
        for (int32_t i = 0; i < 8; ++i) {
            Bitmap(c->bitmaps[i]);
            Rect(c->bitmapRects[i]);
        }
        Bitmap(c->markerBitmap);
        Bitmap(c->zoomedBitmap);
        Rect(c->barInset);
        Rect(c->plotRect);
        // Only groups and roots are walked further; for other kinds the child list is not looked
        // at.
        if (!(c->kind >= SctrlGroup && c->kind <= SctrlStripContainer) && c->kind != SctrlMixerRoot &&
            c->kind != SctrlConsoleRoot)
            return;
        // The list helpers take a list that is not const, though the walk only reads. Children are
        // hashed in list order, so the order they were created in counts too.
        auto* list = const_cast<ListHeader*>(&c->childList);
        for (ListNode* n = ListFirst(list); n && n != ListEnd(list); n = n->ln_Succ) Control(FromNode<SctrlControl>(n));
    }
    void Skin(const VipSkinRecord& s) {
        for (const auto& row : s.vs_Slots)
            for (const SkinSlot& slot : row) {
                for (const SkinImage& img : slot.sl_Images) {
                    // Addresses change from run to run, so an image is hashed by the position of
                    // its bitmap in the record's list, or -1 when it has none there.
                    int32_t index = -1;
                    for (int32_t i = 0; i < s.vs_BitmapCount; ++i)
                        if (s.vs_Bitmaps[i] && s.vs_Bitmaps[i] == img.img_Bitmap) index = i;
                    Int(index);
                    for (int32_t v : {img.img_Source.left, img.img_Source.top, img.img_Source.right,
                                      img.img_Source.bottom, int32_t(img.img_Keyed)})
                        Int(v);
                }
                for (const RECT& r : {slot.sl_Box, slot.sl_TextBox, slot.sl_NameBox})
                    for (int32_t v : {r.left, r.top, r.right, r.bottom}) Int(v);
                for (int64_t v : {int64_t(slot.sl_HideHeight), int64_t(slot.sl_Flags), int64_t(slot.sl_TextColour)}) Int(v);
            }
        Text(s.vs_Folder);
        Text(s.vs_BitmapsFolder);
        // Hashes the whole run of members from vs_LevelCount up to vs_Bitmaps as raw memory.
        // Moving a member into or out of that range, or changing a size within it, changes the
        // digest although the parse is the same.
        Bytes(&s.vs_LevelCount, size_t(reinterpret_cast<const char*>(&s.vs_Bitmaps) -
                                       reinterpret_cast<const char*>(&s.vs_LevelCount)));
        Int(s.vs_BitmapCount);
        for (int32_t i = 0; i < s.vs_BitmapCount; ++i) {
            Text(s.vs_BitmapNames[i]);
            Int(s.vs_Bitmaps[i] ? s.vs_Bitmaps[i]->Width() * 1000 + s.vs_Bitmaps[i]->Height() : -1);
        }
    }
};

std::vector<uint8_t> KeyedBitmap(int width, int height) {
    controls::CDIB dib;
    dib.Create(width, height, 3);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = dib.Bits() + row * dib.RowBytes() + x * 3;
            // Each sixteenth column is 255,0,255, the colour the transparency key in the texts
            // below names. The other pixels depend on their row and column, so a wrong source
            // rectangle reads different ones.
            const bool key = x % 16 == 15;
            p[0] = key ? 255 : uint8_t(x * 4);
            p[1] = key ? 0 : uint8_t(row * 4);
            p[2] = key ? 255 : 90;
        }
    return controls::MakeBmpFile(dib);
}

// The shipped layouts, the fuzz seeds and damaged copies of them: characters changed to the
// ones the readers look at, numbers made too long, lines cut, moved and doubled.
std::vector<std::string> LayoutTexts() {
    namespace fs = std::filesystem;
    std::vector<std::string> seeds;
    const fs::path source = kortest::SourceDir();
    // From the skin folders only the .ini files are taken, from the fuzz folders every regular
    // file, since seeds need not have an extension.
    for (const char* folder : {"resources/skins", "fuzz/corpus/skin", "fuzz/corpus/skinlayout"})
        for (const auto& e : fs::recursive_directory_iterator(source / folder))
            if (e.is_regular_file() && (e.path().extension() == ".ini" || std::string(folder).find("fuzz") != std::string::npos))
                seeds.push_back(ReadAll(e.path().string()));
    // A directory is listed in no certain order. Sorting fixes the order of the seeds, and with it
    // which random edits each one gets; without it the digests would differ between machines.
    std::sort(seeds.begin(), seeds.end());
    // Every key the readers know, in the sections of every table and in the dialog section.
    const char* elementKeys[] = {
        "x_offset=3", "y_offset=-2", "track=1", "column=1", "skin=1", "bbox=1,2,30,40", "bbox=2,3,+5,+6",
        "bbox2=1,2,3,4", "bbox3=4,3,2,1", "vbox=1, 2, 11, 7", "textsize=3", "textoptions=2", "textcolorRGB=1,2,3",
        "textcolorRGBdefault=4,5,6", "fillcolorRGB=7,8,9", "fillcolorRGBdefault=10,11,12", "fillcolor2RGB=13,14,15",
        "bitmap0=a.bmp", "transparency=255,0,255", "text=\"A caption\"", "text=0", "clr_scroll=20,21,22",
        "clr_scrollsmall=23,24,25", "clr_outlight=26,27,28", "clr_outdark=29,30,31", "frames=0", "visualgroup=5",
        "controltype=1", "y_hide=12", "bitmap1=vipskin.bmp,1,2,10,12", "bitmap2=missing.bmp", "bitmap3=a.bmp,0,0",
        "bitmap4=a.bmp", "bitmap5=vipskin.bmp, 2, 2, +4, +4", "bitmap7=a.bmp"};
    const char* dialogKeys[] = {
        "bbox=0,0,300,200", "bitmap0=a.bmp", "caption=1", "resize=1", "globaldrag=1", "textcolorRGBglobal=1,2,3",
        "textcolorRGBglobalinactive=4,5,6", "backgroundmode=tiled", "frames=2", "clr_auxbg1=1,1,1", "clr_delbg2=2,2,2",
        "clr_equbg1=3,3,3", "clr_panbg2=4,4,4", "clr_volbg1=5,5,5", "clr_rightbg2=6,6,6", "clr_value=7,7,7",
        "clr_grayedpeak=8,8,8", "clr_knobmark=9,9,9", "clr_knobmarkdef=10,10,10", "zoomed_faderscale=80",
        "showplaystate=1", "showoscistate=1", "paint_selections=4", "trackheight_skin1=40", "trackheight_skin4=90",
        "trackheight_minimized=12", "trackheight_initial=30", "trackheight_full=70", "directxslot_gap=3",
        "grayedpeakheight=4", "alternatingtrackcolor=1", "disablegradients=1", "trackgapcolor0=1,2,3",
        "trackgapcolor3=3,2,1", "trackselectcolor=9,9,9", "tooltipcolor2=1,1,1", "tooltipcolor3=2,2,2",
        "head_width=50", "track_width=100", "master_width=110", "surmaster_width=200", "tail_width=60",
        "mixer_height=500", "track_height=450", "input_height=20", "aux_height=80", "aux_height2=10", "fx_height=200",
        "fx_height2=5", "eq_height=40", "tail_top=7", "visible_auxes=2", "visible_masterdirectxslots=3",
        "visible_trackpluginslots=5", "tracks_single=1", "tracks_verticalpairs=1", "eq_bypassswitch=1",
        "aux_bypassswitch=1", "aux_nodestination=1"};
    std::vector<std::vector<std::string>> sectionLists(4);
    for (const SctrlElement* table : {kTransportElements, kMasterElements, kTrackStripElements})
        for (int32_t i = 1; table[i].elementId; ++i)
            sectionLists[table == kTransportElements ? 0 : table == kMasterElements ? 1 : 2].push_back(table[i].section);
    for (int32_t i = 0; i < kVipSkinElementCount; ++i) sectionLists[3].push_back(kVipSkinElements[i].section);
    const size_t nElementKeys = sizeof elementKeys / sizeof elementKeys[0];
    for (const auto& sections : sectionLists) {
        std::string t = "[Dialog]\n";
        for (const char* k : dialogKeys) t += std::string(k) + "\n";
        // Section i gets twelve keys starting at key i*5, wrapping round at the end of the list.
        // Neighbouring sections share seven keys, and after seven sections the 35 keys have all
        // been used, so the keys meet different kinds of controls without every section holding
        // all of them.
        for (size_t i = 0; i < sections.size(); ++i) {
            t += "[" + sections[i] + "]\n";
            for (size_t j = 0; j < 12; ++j) t += std::string(elementKeys[(i * 5 + j) % nElementKeys]) + "\n";
        }
        seeds.push_back(t);
    }
    // The undamaged texts stay at the front; the damaged copies are added after them.
    std::vector<std::string> texts = seeds;
    // The seed is part of the expected digests: another seed or one more random call gives other
    // texts.
    std::mt19937 random(42);
    const std::string alphabet = " \t\v\f,=+-;[]\"0123456789xbt_\r\n\0";
    const char* pieces[] = {"99999999999999999999", "-9223372036854775808", "9223372036854775807", "-", "+",
                            " ,", ", ", "=", "2147483648", "-65537", "0x1f", "255,255,256", "\t-0", "1e3"};
    for (const std::string& seed : seeds) {
        if (seed.empty()) continue;
        for (int copy = 0; copy < 60; ++copy) {
            std::string t = seed;
            const int edits = 1 + int(random() % 24);
            // An erase can empty the text, and the position below is taken modulo its length, so
            // the edits stop when nothing is left.
            for (int e = 0; e < edits && !t.empty(); ++e) {
                const size_t at = random() % t.size();
                switch (random() % 5) {
                    case 0: t[at] = alphabet[random() % alphabet.size()]; break;
                    case 1: t.insert(at, pieces[random() % (sizeof pieces / sizeof pieces[0])]); break;
                    case 2: t.erase(at, random() % 8); break;
                    case 3: {
                        // Copies up to 119 characters from one place to another, which doubles
                        // lines and sections or joins parts of two lines.
                        const size_t from = random() % t.size(), n = random() % 120;
                        t.insert(at, t.substr(from, n));
                        break;
                    }
                    default: {
                        // A digit run in place of a number.
                        std::string digits(1 + random() % 22, '9');
                        t.insert(at, digits);
                        break;
                    }
                }
            }
            // One copy in eight is cut at a random place, possibly down to nothing, so the readers
            // also meet texts that end inside a key or a header.
            if (random() % 8 == 0) t.resize(random() % (t.size() + 1));
            texts.push_back(t);
        }
    }
    return texts;
}

// Every text in every mode of the reader, as a whole file loaded from a skin folder with two
// bitmaps (the track-view skin) and parsed into controls (console, mixer root and strip,
// mixer header pass); the digests were taken from the reader that used the C library's scanner.
TEST_F(SkinLayoutTest, EveryModeSetsWhatItSetBefore) {
    const std::vector<uint8_t> keyed = KeyedBitmap(64, 48);
    controls::CDIB small;
    small.Create(32, 16, 3);
    const std::vector<uint8_t> plain = controls::MakeBmpFile(small);
    // Files in memory stand in for the skin folders, so the many layouts need no disk. The
    // track-view skin has one bitmap in its own folder and one in the folder above it.
    ASSERT_TRUE(plat::PutMemoryFile("mem:/digest/skins/d/vipskin.bmp", keyed.data(), keyed.size()));
    ASSERT_TRUE(plat::PutMemoryFile("mem:/digest/skins/a.bmp", plain.data(), plain.size()));
    ASSERT_TRUE(plat::PutMemoryFile("mem:/digest/skin/a.bmp", plain.data(), plain.size()));
    ASSERT_TRUE(plat::PutMemoryFile("mem:/digest/skin/vipskin.bmp", keyed.data(), keyed.size()));
    const std::vector<std::string> texts = LayoutTexts();
    // Guards against a source folder that was not found or is empty, when the digests would cover
    // next to nothing.
    ASSERT_GT(texts.size(), 1000u);
    // Each digest runs on over all the texts, so one differing value in one text changes the final
    // number. A mismatch tells which of the four modes changed, but not which text.
    Digest vip, console, mixer, header;
    auto addAll = [](SctrlControl* parent, const SctrlElement* table, int32_t track) {
        for (int32_t i = 1; table[i].elementId; ++i)
            for (int32_t col = 0; col < table[i].columns && col < 2; ++col) {
                const int32_t kinds[] = {SctrlButton, SctrlFader, SctrlSlider, SctrlKnob, SctrlScrollBar, SctrlGroup,
                                         SctrlSurroundDisplay};
                // The kind follows the row number and not the element, so keys also reach kinds
                // they are not written for in a shipped skin.
                SctrlControl* c = SctrlCreateChild(parent, kinds[i % 7], 1, 1, 10, 10);
                SctrlSetId(c, table[i].elementId, track, col);
            }
    };
    for (const std::string& text : texts) {
        ASSERT_TRUE(plat::PutMemoryFile("mem:/digest/skins/d/vip.ini", text.data(), text.size()));
        LoadVipSkin("mem:/digest/skins/", "d");
        // The record has to be hashed before it is freed.
        vip.Skin(VipSkin);
        FreeVipSkin();
        const int32_t length = int32_t(text.size());
        // A new cache for each text, because names found or missing in one text would otherwise
        // affect what the next one loads.
        SctrlBitmapCache cache{};
        SctrlInitBitmapCache(&cache, "mem:/digest/skin/");
        // The colours are a global that the layouts write to, so they go back to the defaults
        // before each text.
        MixerColours = MixerSkinColours{};
        {
            SctrlControl* root = SctrlAlloc(SctrlConsoleRoot);
            SctrlInitControl(root, SctrlConsoleRoot, 0, 0, 100, 100);
            root->bitmapCache = &cache;
            addAll(root, kTransportElements, kSctrlNoTrack);
            SctrlParseLayout(root, kTransportElements, text.data(), length, nullptr);
            console.Control(root);
            SctrlFree(root);
        }
        // The mixer is built and parsed once with an even and once with an odd strip, so both
        // sides of a track filter are hashed.
        for (int32_t track = 0; track < 2; ++track) {
            SctrlControl root{};
            SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 100, 100);
            root.bitmapCache = &cache;
            addAll(&root, kMasterElements, kSctrlNoTrack);
            SctrlControl strip{};
            SctrlInitControl(&strip, SctrlStrip, 0, 0, 120, 500);
            strip.root = &root;
            strip.track = track;
            addAll(&strip, kTrackStripElements, strip.track);
            SctrlParseLayout(&root, kMasterElements, text.data(), length, nullptr);
            SctrlParseLayout(&strip, kTrackStripElements, text.data(), length, nullptr);
            mixer.Control(&root);
            mixer.Control(&strip);
            mixer.Bytes(&MixerColours, sizeof MixerColours);
            SctrlFree(&strip);
            SctrlFree(&root);
        }
        SctrlClearBitmapCache(&cache);
        // The header pass comes after the control parses, and this loop does not reset MixerSkin.
        // The order of the texts and of the passes is therefore part of what the digests pin down.
        SctrlParseLayout(nullptr, nullptr, text.data(), length, nullptr);
        header.Bytes(&MixerSkin, sizeof MixerSkin);
    }
    MixerColours = MixerSkinColours{};
    // These numbers hold for one exact set of inputs. Any change to the shipped layouts, the seed
    // files, the key lists, the random edits or the hashed fields changes them, even if the reader
    // behaves the same.
    EXPECT_EQ(0xc4a99cd12c62210cull, vip.h);
    EXPECT_EQ(0x49b0721a1a6a3945ull, console.h);
    EXPECT_EQ(0xc8f6a152902a8a1cull, mixer.h);
    EXPECT_EQ(0x7b51728d8386c2f9ull, header.h);
}

// ---- Key decoding against the chain of comparisons it replaced --------------------------------

// The key decoding as it was: the keys that begin a line compared one by one, every colour key
// looked for at every '=' in its fixed order. Only the reference of the test below.
namespace chaindecode {

using controls::LayoutKey;

struct State {
    // What a section carries from line to line: the size last read by bbox or a bitmap rectangle,
    // the last bitmap slot, and the offsets.
    int32_t w = 0, h = 0, lastBitmap = 0, xOffset = 0, yOffset = 0;
};

// The key before the line's first '=', as written, and whether the line begins with it.
bool KeyIs(const char* line, const char* key) {
    const char* eq = std::strchr(line, '=');
    // The key must fill the line right up to the first '=', so "bbox2=" is not taken for "bbox"
    // and a leading blank spoils the match.
    return eq && size_t(eq - line) == std::strlen(key) && std::strncmp(line, key, std::strlen(key)) == 0;
}
// Also asks for something after the '='; whether that is a number is left to ReadInt.
bool IntKeyIs(const char* line, const char* key) { return KeyIs(line, key) && line[std::strlen(key) + 1]; }
bool BitmapKey(const char* line) {
    // The '=' has to be the eighth character, which leaves room for exactly one digit, 0 to 7.
    // Neither "bitmap8=" nor "bitmap10=" is a bitmap key.
    return std::strchr(line, '=') == line + 7 && std::strncmp(line, "bitmap", 6) == 0 && line[6] >= '0' && line[6] <= '7';
}

void ReadInt(const char* line, int32_t* out) {
    // Expects a line that has an '='; callers test the key first. Without a number the output
    // keeps its value, and they use that to notice it.
    long v = 0;
    if (controls::LayoutScanLongs(std::strchr(line, '=') + 1, &v, 1) == 1)
        *out = controls::LayoutClamp(v, -controls::kLayoutMaxCoord * 4, controls::kLayoutMaxCoord * 4);
}

int32_t ReadColour(const char* line, const char* key, int32_t* out) {
    const size_t n = std::strlen(key);
    for (const char* e = std::strchr(line, '='); e; e = std::strchr(e + 1, '='))
        if (size_t(e - line) >= n && e[1] && std::memcmp(e - n, key, n) == 0) {
            long c[3] = {};
            if (controls::LayoutScanLongs(e + 1, c, 3) != 3) return 0;
            for (long v : c)
                if (v < 0 || v > 255) return 0;
            *out = int32_t(c[0] + c[1] * 256 + c[2] * 65536);
            return 1;
        }
    return 0;
}

int32_t ReadRect(const char* value, const char* rest, int32_t w, int32_t h, int32_t out[4]) {
    long v[4] = {};
    const int n = controls::LayoutScanLongs(value, v, 4);
    // Fewer than two numbers make no rectangle. The scanner's -1 for an empty value becomes 0, so
    // the count is not negative.
    if (n < 2) return n < 0 ? 0 : n;
    int32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = controls::LayoutClamp(v[i], -controls::kLayoutMaxCoord, controls::kLayoutMaxCoord);
    out[0] = b[0];
    out[1] = b[1];
    // Two or three numbers give only the corner, and the size comes from w and h; a third number
    // alone is not used.
    if (n < 4) {
        out[2] = b[0] + w;
        out[3] = b[1] + h;
    } else if (std::strchr(rest, '+')) {
        out[2] = b[0] + std::max(0, b[2]);
        out[3] = b[1] + std::max(0, b[3]);
    } else {
        out[2] = std::max(b[0], b[2]);
        out[3] = std::max(b[1], b[3]);
    }
    return n;
}

bool Decode(State* st, const char* line, LayoutKey* k) {
    using namespace controls;
    // Clears the whole key, so fields that a line does not set compare as zero in Describe.
    std::memset(k, 0, sizeof *k);
    const char* eq = std::strchr(line, '=');
    const char* value = eq ? eq + 1 : "";
    // Shifts a copy and leaves raw as written. Even positions are x and odd ones y, and each sum
    // is formed in 64 bits before it is clamped.
    auto offsetRect = [&] {
        std::copy(k->raw, k->raw + 4, k->rect);
        for (int i = 0; i < 4; ++i)
            k->rect[i] = LayoutClamp(int64_t(k->rect[i]) + (i % 2 ? st->yOffset : st->xOffset), -kLayoutMaxCoord, kLayoutMaxCoord);
    };
    // Has three answers: -1 means the line has another key and the next one is to be tried, 0
    // means it is this key with no usable value, and 1 means it was decoded. INT32_MIN marks "no
    // number". With clamp off a value out of range is refused, so textsize=9 does nothing; with it
    // on the value is pulled in, so frames=9 becomes 3.
    auto readInt = [&](const char* key, int32_t code, int32_t lo, int32_t hi, bool clamp) {
        if (!IntKeyIs(line, key)) return -1;
        int32_t v = INT32_MIN;
        ReadInt(line, &v);
        if (v == INT32_MIN || (!clamp && (v < lo || v > hi))) return 0;
        k->code = code;
        k->value = LayoutClamp(v, lo, hi);
        return 1;
    };
    if (KeyIs(line, "bbox")) {
        k->code = kLkBbox;
        k->count = ReadRect(value, line, st->w, st->h, k->raw);
        if (k->count < 2) return false;
        // The size is remembered from the rectangle as written, before the offset. A line with too
        // few numbers has returned by now and leaves the old size in place.
        st->w = k->raw[2] - k->raw[0];
        st->h = k->raw[3] - k->raw[1];
        offsetRect();
        return true;
    }
    using Named = std::pair<const char*, int32_t>;
    for (const auto& [key, code] : {Named{"bbox2", kLkBbox2}, Named{"bbox3", kLkBbox3}, Named{"vbox", kLkVbox}})
        if (KeyIs(line, key)) {
            k->code = code;
            long v[4] = {};
            // These boxes neither use nor change the remembered size. Numbers that are missing
            // stay 0, where bbox would fill in a size.
            const int n = LayoutScanLongs(value, v, 4);
            if (n < 2) return false;
            k->count = n;
            for (int i = 0; i < 4; ++i) k->raw[i] = LayoutClamp(v[i], -kLayoutMaxCoord, kLayoutMaxCoord);
            offsetRect();
            return true;
        }
    if (int r = readInt("textsize", kLkTextSize, 1, 3, false); r >= 0) return r;
    if (int r = readInt("textoptions", kLkTextOptions, 0, 3, true); r >= 0) return r;
    const Named colours[] = {{"textcolorRGB", kLkTextColor}, {"textcolorRGBdefault", kLkTextColorDefault},
                             {"fillcolorRGB", kLkFillColor}, {"fillcolorRGBdefault", kLkFillColorDefault},
                             {"fillcolor2RGB", kLkFillColor2}, {"transparency", kLkTransparency}};
    // Colour keys may stand anywhere in the line and are tried before text, so the line text="a"
    // textcolorRGB=1,2,3 decodes as a text colour. The order of the steps in this function is part
    // of the behaviour being checked.
    for (const auto& [key, code] : colours)
        if (ReadColour(line, key, &k->value)) {
            k->code = code;
            // A transparent colour applies to a bitmap already named, so the last slot goes with
            // the key. It is 0 when the section has named no bitmap yet.
            k->slot = st->lastBitmap;
            return true;
        }
    if (KeyIs(line, "text")) {
        k->code = kLkText;
        if (LayoutReadQuoted(line, "text", k->text, sizeof k->text)) return true;
        // Starts at 1, so that a value without a number is not mistaken for the 0 that hides the
        // text. The digit must also follow the '=' directly: "text= 0" is refused.
        int32_t v = 1;
        if (LayoutReadInt(line, "text", &v) && v == 0 && value[0] == '0') {
            k->textZero = 1;
            return true;
        }
        return false;
    }
    const Named scrolls[] = {{"clr_scroll", kLkClrScroll}, {"clr_scrollsmall", kLkClrScrollSmall},
                             {"clr_outlight", kLkClrOutLight}, {"clr_outdark", kLkClrOutDark}};
    for (const auto& [key, code] : scrolls)
        if (ReadColour(line, key, &k->value)) {
            k->code = code;
            return true;
        }
    if (int r = readInt("frames", kLkFrames, 0, 3, true); r >= 0) return r;
    if (int r = readInt("visualgroup", kLkVisualGroup, -kLayoutMaxCoord, kLayoutMaxCoord, true); r >= 0) return r;
    if (int r = readInt("controltype", kLkControlType, 0, 2, false); r >= 0) return r;
    if (int r = readInt("y_hide", kLkYHide, 0, kLayoutMaxSize, true); r >= 0) return r;
    if (!BitmapKey(line)) return false;
    k->code = kLkBitmap;
    // The slot is remembered even if the name turns out to be unusable, and a later transparency
    // line then refers to it.
    k->slot = st->lastBitmap = line[6] - '0';
    const char* comma = std::strchr(value, ',');
    char name[100] = {};
    // The name is the first word before the comma, at most 99 characters, with leading blanks
    // skipped: "x y.bmp,1,2" gives "x". A name that is not plain leaves the text empty, yet the
    // line still counts as a bitmap key.
    std::sscanf(std::string(value, comma ? size_t(comma - value) : std::strlen(value)).c_str(), "%99s", name);
    if (LayoutPlainName(name)) std::strcpy(k->text, name);
    if (comma) {
        // The '+' is looked for only after the comma, so one in the file name does not change the
        // form of the rectangle. This rectangle is a part of the bitmap and is not moved by the
        // offsets, but its size is remembered for the next two-number rectangle.
        const int32_t n = ReadRect(comma + 1, comma + 1, st->w, st->h, k->raw);
        if (n >= 2) {
            k->hasRect = 1;
            k->count = n;
            std::copy(k->raw, k->raw + 4, k->rect);
            st->w = k->raw[2] - k->raw[0];
            st->h = k->raw[3] - k->raw[1];
        }
    }
    return true;
}

// The lines of one element section: the offsets and identity keys read, the rest decoded.
std::vector<LayoutKey> Section(const std::vector<std::string>& lines) {
    State st;
    std::vector<LayoutKey> keys;
    for (const std::string& l : lines) {
        const char* line = l.c_str();
        // Offset lines change the state and produce no key. One without any value is not caught
        // here and goes on to Decode, which refuses it.
        if (IntKeyIs(line, "x_offset") || IntKeyIs(line, "y_offset")) {
            int32_t v = INT32_MIN;
            ReadInt(line, &v);
            if (v != INT32_MIN)
                (line[0] == 'x' ? st.xOffset : st.yOffset) =
                    controls::LayoutClamp(v, -controls::kLayoutMaxCoord, controls::kLayoutMaxCoord);
            continue;
        }
        // Identity keys choose a target and are not keys of a control. The recorder takes
        // everything, so here they can simply be skipped.
        if (IntKeyIs(line, "track") || IntKeyIs(line, "column") || IntKeyIs(line, "skin")) continue;
        LayoutKey k;
        if (Decode(&st, line, &k)) keys.push_back(k);
    }
    return keys;
}

// Takes every section and keeps the keys it is given.
struct Recorder : controls::LayoutMode {
    std::vector<LayoutKey> keys;
    // Any row other than 0 means that the section is wanted, so the recorder hears the keys of a
    // section with any name.
    int32_t OpenSection(const char*) override { return 1; }
    bool OpenDialog() override { return false; }
    bool Take(int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool Key(const LayoutKey& key) override {
        keys.push_back(key);
        return true;
    }
    void DialogLine(const char*) override {}
};

// Writes out all the fields, so comparing two texts compares the whole key and a failure shows
// both sides in readable form. The transcript of the next test uses the same form.
std::string Describe(const LayoutKey& k) {
    std::ostringstream s;
    s << "code " << k.code << " count " << k.count << " value " << k.value << " slot " << k.slot << " rect";
    for (int32_t v : k.rect) s << ' ' << v;
    s << " raw";
    for (int32_t v : k.raw) s << ' ' << v;
    s << " hasRect " << k.hasRect << " textZero " << k.textZero << " text '" << k.text << "'";
    return s.str();
}

}  // namespace chaindecode

// Each line of the shipped and damaged layouts, and lines made of the keys in odd case and
// spacing, cut short, run together and repeated, decodes as the chain of comparisons decoded
// it; a line follows nothing, a set size, offsets or a bitmap.
TEST_F(SkinLayoutTest, KeyLinesDecodeAsTheComparisonChainDecodedThem) {
    std::vector<std::string> lines;
    for (const std::string& text : LayoutTexts()) {
        std::istringstream in(text);
        for (std::string l; std::getline(in, l, '\n') && lines.size() < 6000;) {
            // The set of characters needs its explicit length, because the NUL in it would
            // otherwise end the literal after the carriage return.
            l = l.substr(0, l.find_first_of(std::string("\r\0", 2)));
            // Headers, comments and lines that are too long do not reach the key decoding, and the
            // reference for one section does not expect them.
            if (!l.empty() && l.size() <= size_t(controls::kLayoutMaxLine) && l[0] != '[' && l[0] != ';')
                lines.push_back(l);
        }
    }
    // Among the real keys stand some that only look like one: a slot out of range, a wrong case,
    // an ending such as "RGB" or "sparency", and longer words that end in a real key.
    const char* keys[] = {"textcolorRGB", "textcolorRGBdefault", "fillcolorRGB", "fillcolorRGBdefault",
                          "fillcolor2RGB", "transparency", "clr_scroll", "clr_scrollsmall", "clr_outlight",
                          "clr_outdark", "text", "bbox", "bbox2", "bbox3", "vbox", "textsize", "textoptions",
                          "frames", "visualgroup", "controltype", "y_hide", "bitmap0", "bitmap7", "bitmap8",
                          "x_offset", "track", "colorRGB", "RGB", "TextColorRGB", "fillcolorrgb", "Transparency",
                          "clr_", "sparency", "xtextcolorRGB", "clr_scrol", "color2RGB", "defaultcolorRGB"};
    const char* values[] = {"1,2,3", "255,255,255", "0,0,256", "-1,2,3", "1,2", "", " 7 , 8,9", "\"cap\"", "0",
                            "2", "9", "1,2,+3,+4", "x.bmp,1,2,3,4", "=4,5,6", "a=b", " x.bmp ,1,2", "\tx.bmp\v",
                            "x y.bmp,1,2,3,4", ",5,6", "x.bmp,", " \f,1,2"};
    std::mt19937 random(7);
    auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };
    while (lines.size() < 9000) {
        std::string l;
        // Up to three pairs run together in one line, so a colour key often stands behind another
        // key, where it must still be found.
        for (int parts = 1 + int(random() % 3); parts-- > 0;) {
            std::string key = pick(keys);
            switch (random() % 6) {
                case 0: key = key.substr(0, random() % (key.size() + 1)); break;
                // Flips the bit that separates upper and lower case; a digit or an underscore
                // becomes some other character instead.
                case 1: key[random() % key.size()] ^= 0x20; break;
                case 2: key = (random() % 2 ? " " : "x") + key; break;
                case 3: key += random() % 2 ? " " : "s"; break;
                default: break;
            }
            l += key + "=" + pick(values) + (random() % 2 ? " " : "");
        }
        if (!l.empty() && l.size() <= size_t(controls::kLayoutMaxLine) && l[0] != '[' && l[0] != ';') lines.push_back(l);
    }
    // What stands before a line matters: the size of 30 by 40 shows in two-number rectangles, the
    // offsets in rect but not in raw, and slot 3 in the transparency key. The lines take these
    // four beginnings in turn.
    const std::vector<std::string> before[] = {{}, {"bbox=1,2,+30,+40"}, {"x_offset=5", "y_offset=-3"}, {"bitmap3=a.bmp"}};
    size_t decoded = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> section = before[i % std::size(before)];
        section.push_back(lines[i]);
        std::string text = "[s]\n";
        for (const std::string& l : section) text += l + "\n";
        chaindecode::Recorder got;
        controls::ParseLayoutText(text.data(), int32_t(text.size()), nullptr, &got);
        const std::vector<controls::LayoutKey> want = chaindecode::Section(section);
        // The counts are asserted first, so the loop below can index both lists with the same
        // number.
        ASSERT_EQ(want.size(), got.keys.size()) << lines[i];
        for (size_t j = 0; j < want.size(); ++j)
            ASSERT_EQ(chaindecode::Describe(want[j]), chaindecode::Describe(got.keys[j])) << lines[i];
        decoded += want.size();
    }
    // Most lines hold a key the reader knows.
    EXPECT_GT(decoded, lines.size() / 2);
}

// Numbers of every length (runs past eight and eighteen digits), signs, spaces and stray
// characters after the keys of a layout line, and bitmap names of every kind before their
// rectangle: the reader of the line copies (eight bytes a step) reads what the C library and
// the byte-by-byte scans read, the bitmap name as "%99s" and the plain-name searches take it.
TEST_F(SkinLayoutTest, NumbersAndNamesInLinesReadAsTheCLibraryReadsThem) {
    std::mt19937 random(11);
    const std::string alphabet = " \t\v\f+-,,,0123456789999x.=";
    const std::string nameAlphabet = "ab.//\\:\x80 \t,";
    // Runs of 1 to 25 digits, so that there are numbers shorter and longer than each step the fast
    // scanner works in.
    auto digits = [&] {
        std::string d(1 + random() % 25, '0');
        for (char& c : d) c = char('0' + random() % 10);
        return d;
    };
    // A longer line would be dropped by the parser, while the reference has no such limit, and the
    // two would differ for a reason this test is not about.
    auto limited = [](const std::string& l) { return l.substr(0, size_t(controls::kLayoutMaxLine)); };
    size_t keys = 0, numbers = 0;
    for (int i = 0; i < 15000; ++i) {
        std::string t;
        for (int j = int(random() % 20); j > 0; --j) t += random() % 4 == 0 ? digits() : std::string(1, alphabet[random() % alphabet.size()]);
        std::string name;
        for (int j = int(random() % 12); j > 0; --j) name += nameAlphabet[random() % nameAlphabet.size()];
        if (random() % 3 == 0) name = "a" + std::string(random() % 60, 'b') + ".bmp";
        const std::string lines[] = {limited("bbox2=" + t), limited("visualgroup=" + t), limited("textcolorRGB=" + t),
                                     limited("bitmap" + std::to_string(random() % 8) + "=" + name + t),
                                     limited("bbox=" + t), limited("textsize=" + t)};
        // The values of the first line as the C library reads them.
        long want[4] = {}, got[4] = {};
        // The six characters skipped are "bbox2=".
        const int n = std::sscanf(lines[0].c_str() + 6, "%ld,%ld,%ld,%ld", &want[0], &want[1], &want[2], &want[3]);
        ASSERT_EQ(n, controls::LayoutScanLongs(lines[0].c_str() + 6, got, 4)) << lines[0];
        for (int v = 0; v < n; ++v) ASSERT_EQ(want[v], got[v]) << lines[0];
        for (const std::string& l : lines) {
            const std::string text = "[s]\n" + l + "\n";
            chaindecode::Recorder recorder;
            controls::ParseLayoutText(text.data(), int32_t(text.size()), nullptr, &recorder);
            const std::vector<controls::LayoutKey> expected = chaindecode::Section({l});
            ASSERT_EQ(expected.size(), recorder.keys.size()) << l;
            for (size_t k = 0; k < expected.size(); ++k)
                ASSERT_EQ(chaindecode::Describe(expected[k]), chaindecode::Describe(recorder.keys[k])) << l;
            keys += expected.size();
        }
        // From two numbers on, bbox2 gives a key. Its raw values must be the C library's numbers
        // after clamping, with 0 for the missing ones, since bbox2 does not fill in a remembered
        // size.
        if (n >= 2) {
            ++numbers;
            chaindecode::Recorder recorder;
            const std::string text = "[s]\n" + lines[0] + "\n";
            controls::ParseLayoutText(text.data(), int32_t(text.size()), nullptr, &recorder);
            ASSERT_EQ(1u, recorder.keys.size()) << lines[0];
            for (int v = 0; v < 4; ++v)
                ASSERT_EQ(controls::LayoutClamp(want[v], -controls::kLayoutMaxCoord, controls::kLayoutMaxCoord),
                          recorder.keys[0].raw[v]) << lines[0];
        }
    }
    EXPECT_GT(keys, 20000u);
    EXPECT_GT(numbers, 1500u);
}

// ---- The whole reader against the line-by-line reader it was ------------------------------------

namespace linebyline {

using controls::LayoutKey;

// The reader as it was before the lines kept their keys: each line split off, its key found
// with the C library and compared key by key in every parse, the keys decoded by the chain of
// comparisons above. Only the reference of the test below.
void Parse(const char* text, int32_t length, const SctrlElement* table, controls::LayoutMode* mode) {
    using namespace controls;
    using chaindecode::IntKeyIs;
    using chaindecode::KeyIs;
    // An empty text and one that reaches the size limit make no calls at all.
    if (!text || length <= 0 || length >= kLayoutMaxBytes) return;
    // The text ends at its first NUL even if the length goes on.
    const std::string all(text, strnlen(text, size_t(length)));
    // A section's target is not chosen at the header but at its first ordinary key. Attempted says
    // that the question was put, taken how it was answered. Row 0 means that no wanted section is
    // open.
    struct State {
        bool dialog = false, dialogControl = false;
        int32_t row = 0;
        bool attempted = false, taken = false;
        int32_t trackFilter = -1, column = 0, variant = 0;
        bool badIdentity = false;
        chaindecode::State keys;
    } st;
    for (size_t from = 0; from < all.size();) {
        // A carriage return and a line feed both end a line, so a pair of them gives an empty line
        // in between, which is skipped like any other.
        const size_t to = std::min(all.find_first_of("\r\n", from), all.size());
        const std::string l = all.substr(from, to - from);
        from = to + 1;
        if (l.empty() || l[0] == ';' || l.size() > size_t(kLayoutMaxLine)) continue;
        const char* line = l.c_str();
        if (line[0] == '[') {
            // A header resets everything except the offsets, which hold until the next dialog
            // section.
            const int32_t x = st.keys.xOffset, y = st.keys.yOffset;
            st = State{};
            st.keys.xOffset = x;
            st.keys.yOffset = y;
            // The name runs to the last closing bracket, and text after that is ignored. Without a
            // bracket the state has already been reset, so the lines that follow belong to no
            // section.
            const char* close = std::strrchr(line, ']');
            if (!close) continue;
            const std::string name(line + 1, close);
            if (strcasecmp(name.c_str(), "dialog") == 0) {
                st.dialog = true;
                st.keys.xOffset = st.keys.yOffset = 0;
                st.dialogControl = mode->OpenDialog();
            } else {
                st.row = mode->OpenSection(name.c_str());
            }
            continue;
        }
        int32_t v = INT32_MIN;
        // Offsets are read before the check for an open section, so they also count in sections
        // nobody wants.
        if (IntKeyIs(line, "x_offset") || IntKeyIs(line, "y_offset")) {
            chaindecode::ReadInt(line, &v);
            if (v != INT32_MIN) (line[0] == 'x' ? st.keys.xOffset : st.keys.yOffset) = LayoutClamp(v, -kLayoutMaxCoord, kLayoutMaxCoord);
            continue;
        }
        LayoutKey key;
        if (st.dialog) {
            // A dialog line is first offered as a control key if the mode asked for that. If it
            // does not decode, or the mode refuses the key, the mode gets the line itself.
            if (st.dialogControl && chaindecode::Decode(&st.keys, line, &key) && mode->Key(key)) continue;
            mode->DialogLine(line);
            continue;
        }
        if (!st.row) continue;
        if (IntKeyIs(line, "track")) {
            chaindecode::ReadInt(line, &v);
            // After an identity key the target has to be asked for again at the next ordinary key,
            // so one section can place several controls. If the value has no number, the earlier
            // filter stays but the question is still put again.
            st.attempted = false;
            if (v == INT32_MIN) continue;
            st.trackFilter = v;
            st.badIdentity = v < 0 || v > kLayoutMaxTrack;
            continue;
        }
        if (IntKeyIs(line, "column")) {
            chaindecode::ReadInt(line, &v);
            st.attempted = false;
            if (v == INT32_MIN) continue;
            st.column = v;
            // The upper bound is the number of columns in the table's row, at least one; without a
            // table there is practically none. The flag holds the verdict of the latest track or
            // column line.
            st.badIdentity = v < 0 || v >= (table ? std::max(1, table[st.row].columns) : INT32_MAX);
            continue;
        }
        if (IntKeyIs(line, "skin")) {
            chaindecode::ReadInt(line, &v);
            st.attempted = false;
            if (v != INT32_MIN) st.variant = v;
            continue;
        }
        if (!st.attempted) {
            st.attempted = true;
            // With a bad identity the mode is not asked at all, and the section counts as not
            // taken until another identity key comes.
            st.taken = !st.badIdentity && mode->Take(st.row, st.trackFilter, st.column, st.variant);
        }
        // Rectangles and bitmaps are decoded even without a target, because they leave behind the
        // size that a later two-number rectangle uses. Other keys would have no effect and are
        // skipped.
        if (!st.taken && !KeyIs(line, "bbox") && !chaindecode::BitmapKey(line)) continue;
        const bool decoded = chaindecode::Decode(&st.keys, line, &key);
        if (st.taken && decoded) mode->Key(key);
    }
}

// Every call a parse makes, written down; its answers come from what it was told so far, so
// two parses told the same get the same answers.
struct Transcript : controls::LayoutMode {
    const SctrlElement* table = nullptr;
    std::string log;
    uint64_t hash = 1469598103934665603ull;  // of the log
    // Returns the upper half of the running hash, from which the methods below draw their answers.
    // One differing call therefore changes the answers after it as well, and the difference
    // spreads through the rest of the log.
    uint64_t Add(const std::string& entry) {
        log += entry;
        for (char c : entry) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
        return hash >> 32;
    }
    int32_t OpenSection(const char* name) override {
        const uint64_t h = Add(std::string("[") + name + "]\n");
        // With a table the real row is given, so the parser's column bound applies. Without one
        // the hash picks 0, 1 or 2, and about a third of the sections go unwanted.
        return table ? SctrlElementIndexByName(table, name) : int32_t(h % 3);
    }
    // The answers refuse now and then, so that both ways through the parser are taken: dialogs
    // without control keys, sections not taken, and keys handed back to be offered as dialog
    // lines.
    bool OpenDialog() override { return Add("dialog\n") % 4 != 0; }
    bool Take(int32_t row, int32_t trackFilter, int32_t column, int32_t variant) override {
        return Add("take " + std::to_string(row) + " " + std::to_string(trackFilter) + " " + std::to_string(column) + " " +
                   std::to_string(variant) + "\n") % 5 != 0;
    }
    bool Key(const LayoutKey& key) override { return Add(chaindecode::Describe(key) + "\n") % 4 != 0; }
    void DialogLine(const char* line) override { Add(std::string("line ") + line + "\n"); }
};

}  // namespace linebyline

// The shipped layouts, the fuzz seeds and their damaged copies, in every table's sections and
// none: the reader tells each mode what the line-by-line reader told it, call for call (the
// sections, targets, decoded keys and dialog lines), when its lines are parsed once and when
// the same lines are parsed again, as the mixer parses them for the root and each strip.
TEST_F(SkinLayoutTest, EveryModeHearsWhatTheLineByLineReaderToldIt) {
    const SctrlElement* tables[] = {nullptr, kTransportElements, kMasterElements, kTrackStripElements};
    size_t calls = 0;
    for (const std::string& text : LayoutTexts()) {
        const int32_t length = int32_t(text.size());
        // The lines are split once and then parsed for all four tables, so a parse that changed
        // them would show in the next one.
        const controls::LayoutLines lines(text.data(), length);
        for (const SctrlElement* table : tables) {
            linebyline::Transcript want, once, again;
            want.table = once.table = again.table = table;
            linebyline::Parse(text.data(), length, table, &want);
            controls::ParseLayoutText(text.data(), length, table, &once);
            controls::ParseLayoutLines(lines, table, &again);
            ASSERT_EQ(want.log, once.log) << text;
            ASSERT_EQ(want.log, again.log) << text;
            calls += size_t(std::count(want.log.begin(), want.log.end(), '\n'));
        }
    }
    // Enough calls must have been compared; if few sections opened, equal logs would prove little.
    EXPECT_GT(calls, 500000u);
}

// ---- Skin folders ------------------------------------------------------------------------------

TEST_F(SkinLayoutTest, SkinFoldersListFindAndSelect) {
    const std::string folder = TempDir("skins");
    for (const char* sub : {"Blue", ".hidden", "OnlyMixer", "Red"}) std::system(("mkdir -p " + folder + sub).c_str());
    // The hidden folder has a vip.ini as well, so it is left out for its name and not for lack of
    // a layout.
    for (const char* file : {"vip.ini", "Blue/vip.ini", ".hidden/vip.ini", "OnlyMixer/mixer.ini", "Red/vip.ini"})
        std::ofstream(folder + file) << "[dialog]\n";
    controls::SetBitmapsFolderOverride(folder.c_str());
    // Static, because the lambda below captures nothing and can still use it. It is cleared in
    // case the test runs again in the same process.
    static std::vector<std::pair<uint32_t, uintptr_t>> posted;
    posted.clear();
    svc::commands::Patch().PostToMainFrame = [](uint32_t m, uintptr_t w, intptr_t) -> intptr_t {
        posted.emplace_back(m, w);
        return 1;
    };
    // An empty name stands for the default skin.
    controls::CurrentSkinName(0)[0] = 0;
    std::vector<ui::MenuItem> menu;
    // With a menu to fill, the call returns the number of entries: the default and the two folders
    // that have a vip.ini.
    EXPECT_EQ(3, controls::EnumSkinFolders(nullptr, 0, 0, 0, &menu));
    ASSERT_EQ(3u, menu.size());
    EXPECT_EQ("Default Skin", menu[0].text);
    EXPECT_EQ(controls::kSkinFirstCommand, menu[0].id);
    EXPECT_TRUE(menu[0].flags & ui::MF_CHECKED);
    // The folders come in whatever order the file system lists them, so the two names are sorted
    // before they are compared.
    std::vector<std::string> names{menu[1].text, menu[2].text};
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"Blue", "Red"}), names) << "no dot folders, no folder without vip.ini";
    // Without a menu the same call returns the position of the current skin in the list. After the
    // selection below it gives 2.
    EXPECT_EQ(0, controls::EnumSkinFolders(nullptr, 0, 0, 0, nullptr)) << "find: the default";
    // Select the folder of the last menu entry.
    EXPECT_EQ(3, controls::EnumSkinFolders(nullptr, 2, 0, 1, nullptr));
    // The name is taken from the menu entry and not written out, because either folder may be the
    // last one.
    EXPECT_EQ(menu[2].text, controls::CurrentSkinName(0));
    // Choosing a skin sends the main window one message, whose first parameter is 0 here, the kind
    // of skin that was asked for.
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(controls::kMsgSkinChange, posted[0].first);
    EXPECT_EQ(0u, posted[0].second);
    EXPECT_EQ(2, controls::EnumSkinFolders(nullptr, 0, 0, 0, nullptr));
    EXPECT_TRUE(controls::IsSkinPresent(0));
    std::vector<ui::MenuItem> mixers;
    EXPECT_EQ(1, controls::EnumSkinFolders(nullptr, 0, 1, 0, &mixers)) << "only the mixer folder, no default";
    EXPECT_EQ("OnlyMixer", mixers[0].text);
    EXPECT_EQ(controls::kSkinFirstCommand, mixers[0].id);
    // Blue exists but has no mixer.ini, so it is not present as a mixer skin. A kind that does not
    // exist, such as 7, answers false as well.
    std::snprintf(controls::CurrentSkinName(1), controls::kSkinNameSize, "Blue");
    EXPECT_FALSE(controls::IsSkinPresent(1));
    EXPECT_FALSE(controls::IsSkinPresent(7));
    // The current names are global, so both are emptied again for whatever test runs next.
    controls::CurrentSkinName(0)[0] = controls::CurrentSkinName(1)[0] = 0;
}

}  // namespace
