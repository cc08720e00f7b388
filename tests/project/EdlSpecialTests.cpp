// EDL import into a new VIP, the special projects and inserting a wave project as an object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "VipTestEnv.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/SampleFile.h"
#include "core/TestEnv.h"
#include "project/EdlImport.h"
#include "project/FileProbe.h"
#include "project/Envelopes.h"
#include "project/OldVipFile.h"
#include "project/SpecialProjects.h"
#include "support/Services.h"

namespace {

using viptest::ObjectOf;
using viptest::TrackOf;

// Each test, or each header of the first test, builds its own Env, so the process setup, temporary
// folder and recorded message boxes start fresh. Paths are made by plain concatenation, so the
// folder has to end in a separator for the files to lie inside it.
struct Env {
    std::string folder;
    kortest::RecordingUser user;
    Env() {
        projtest::SetUpProcess();
        folder = kortest::MakeTempFolder("koredl");
    }
    ~Env() {
        // The projects go before the services are reset, so the next Env does not start with this
        // one's VIPs and waves still open and find them by name.
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // Writes the text to a file, runs it through the real open, import and close calls and hands
    // back whatever LastEdlProjekt holds afterwards. ImportEdl is expected to return 1 even for
    // texts that build nothing, so a test tells success from failure by the pointer, not by the
    // return value. A second import in one Env overwrites arr.edl unless it passes another name.
    ProjektInfo* Import(const std::string& text, const char* name = "arr.edl") {
        const std::string path = folder + name;
        // Binary mode keeps CR, LF and NUL bytes exactly as the test wrote them. The stream is a
        // temporary that ends with this statement, so the file is flushed and closed before it is
        // opened for reading below.
        std::ofstream(path, std::ios::binary) << text;
        char buf[kSamplePathBuffer];
        std::snprintf(buf, sizeof buf, "%s", path.c_str());
        plat::MmioHandle h = OpenMmioFile(buf, kOfRead, 0);
        EXPECT_NE(nullptr, h);
        EXPECT_EQ(1, ImportEdl(h, path.c_str()));
        CloseMmioFile(h);
        return LastEdlProjekt;
    }
};

// Text placed at fixed columns (the layout of version 1.30 object lines).
std::string Columns(std::initializer_list<std::pair<size_t, std::string>> parts) {
    std::string line;
    for (const auto& [col, text] : parts) {
        // Pads with blanks up to a zero-based column: {0, "ab"}, {5, "c"} gives "ab", three blanks
        // and "c". Parts have to come in rising order, because text that already reaches past the
        // column is not cut and the next part is then simply joined to it.
        if (line.size() < col) line.resize(col, ' ');
        line += text;
    }
    return line;
}

// Everything behind the header line. Object lines start with the one-based source number, the
// track, start and end on the track, start and end in the source, then the volume in dB. Good
// lines are mixed with ones that must be dropped: source 2 cannot be found, "1 1 5" ends too early
// and track 3 is not declared. The line under Gain would pass for an object on track 2, so the
// count of 3 there also proves that Gain ends the object lines.
std::string Body129(const std::string& folder) {
    return "Sample Rate: 48000\r\n"
           "Source Table Entries:\r\n"
           "\"" + folder + "src1.wav\"\r\n"
           "\"" + folder + "missing.wav\"\r\n"
           "Track 1 \"Drums\"\n"
           "1 1 0 1000 0 1000 0.0 0 0 100 0 *default 100 0 *default first\n"
           "1 1 900 2000 0 1100 0.0 0 0 100 5 *default 100 -300 *default2 second\n"
           "1 1 20000 21000 0 1000\n"
           "2 1 5000 6000 0 1000\n"
           "1 1 5\n"
           "Track 2 \"Bass\"\n"
           "1 2 0 1000 0 1000 200.0 1 0 0 0 *default 100 0 *default loud\n"
           "1 2 800 1500 0 700 -96.0 0 1 50 0 *default 0 0 *default quiet\n"
           "1 2 3000 4000 0 2000\n"
           "1 3 0 10 0 10\n"
           "Gain\n"
           "1 2 3 4 5 6 7\n"
           "Volume for Track 1\n"
           "0 0.0\n"
           "Pan for Track 2\n"
           "0 1.0\n"
           "1000 2.0\n"
           "Markerlist\n"
           "100 1 1 0 \"ISRC1\" \"Intro\"\n"
           "200 2 \"Cue\"\n"
           "-5 3 \"neg\"\n";
}

TEST(EdlImport, EachHeaderReadsTheWholeArrangement) {
    for (const char* header : {"Koravant EDL File Format Version 1.29", "TOLM EDL File Format Version 1.29",
                               "d-vision audio project file format version 1.29"}) {
        SCOPED_TRACE(header);
        Env env;
        // The source is already open when the import runs; the objects must point to this very
        // project, which the comparison of ple_PI with src checks.
        ProjektInfo* src = viptest::MakeProjekt(env.folder, "src1", kProjektWave, 1, 100000, 48000);
        // The comment and the blank line ahead of the header must be passed over before the format
        // is recognised.
        ProjektInfo* vip = env.Import(std::string("# comment\n\n") + header + "\n" + Body129(env.folder));
        ASSERT_NE(nullptr, vip);
        EXPECT_EQ(kProjektVip, vip->pi_Kind);
        EXPECT_STREQ("arr.VIP", vip->pi_Name);
        EXPECT_EQ(48000, vip->pi_Rate);
        EXPECT_EQ(2, vip->pi_Mode);
        EXPECT_EQ(48000 * 180, vip->pi_Length) << "the arrangement's 21000 frames, and three minutes at least";

        SampleInfo* t1 = TrackOf(vip, 0);
        SampleInfo* t2 = TrackOf(vip, 1);
        EXPECT_STREQ("Drums", t1->si_Name);
        EXPECT_STREQ("Bass", t2->si_Name);
        ASSERT_EQ(3, t1->si_Objects);  // the missing source and the short line are skipped
        ASSERT_EQ(3, t2->si_Objects);  // track 3 does not exist
        PlayListEntry* first = ObjectOf(t1, 0);
        PlayListEntry* second = ObjectOf(t1, 1);
        EXPECT_EQ(src, first->ple_PI);
        EXPECT_STREQ("first", first->ple_Name);
        EXPECT_EQ(65535, first->ple_Volume);
        // The first object ends at 1000 and the second starts at 900, so they overlap by 100
        // frames, which is both the fade-out of the first and the fade-in of the second. The flag
        // belongs to the later object, so the earlier one carries neither bit.
        EXPECT_EQ(0u, first->ple_Flags & (kPleCrossfade | 0x80000000u));
        // Matching fades ending at the earlier end: a crossfade, nothing more.
        EXPECT_EQ(kPleCrossfade, second->ple_Flags & (kPleCrossfade | 0x80000000u));
        EXPECT_EQ(5, second->ple_FadeInShape);
        // The file says -300; the shape is limited to -200 on the way in.
        EXPECT_EQ(-200, second->ple_FadeOutShape);
        // This bit comes from "*default2" as the fade-out text. The same text at the fade-in sets
        // 0x2000000 instead, as the 1.30 test shows.
        EXPECT_TRUE(second->ple_Flags & 0x4000000u);
        EXPECT_FALSE(second->ple_Flags2 & kPle2FreeValues);  // 1100 source samples over 1100 on the track
        EXPECT_EQ(1100, second->ple_EndZeit - second->ple_StartZeit);

        PlayListEntry* loud = ObjectOf(t2, 0);
        PlayListEntry* quiet = ObjectOf(t2, 1);
        PlayListEntry* stretched = ObjectOf(t2, 2);
        // 200 dB would be a factor of 10^10, far beyond 32 bits, so the volume stops at
        // 2147418112, which is 32767 * 65536.
        EXPECT_EQ(2147418112, loud->ple_Volume);
        // The two numbers behind the volume are "1 0" for this object and "0 1" for the quiet one,
        // which is expected to have 0x4 set instead.
        EXPECT_EQ(0x200080u, loud->ple_Flags & 0x200080u);
        // -96 dB counts as silence. The plain formula 10^(-96/20) * 65535 gives about 1.04 and
        // would leave a volume of 1, so a zero here needs a cut-off of its own.
        EXPECT_EQ(0, quiet->ple_Volume);
        EXPECT_TRUE(quiet->ple_Flags & 0x4);
        // The objects overlap from 800 to 1000, but the fades are 0 out and 50 in, so they do not
        // match the 200 frames. The crossfade flag then comes together with 0x80000000, unlike the
        // matching pair on track 1.
        EXPECT_EQ(kPleCrossfade | 0x80000000u, quiet->ple_Flags & (kPleCrossfade | 0x80000000u));
        // 2000 source samples are squeezed into the 1000 frames from 3000 to 4000, hence a factor
        // of 2000 / 1000 = 2.
        EXPECT_FLOAT_EQ(2.0f, stretched->ple_Stretch);
        EXPECT_EQ(0x20u, stretched->ple_Flags2 & 0x30u);
        EXPECT_EQ(3000, stretched->ple_StartZeit);
        EXPECT_EQ(4000, stretched->ple_EndZeit);
        EXPECT_EQ(2000, stretched->ple_StretchEnd);

        // One volume point is the track volume and no envelope; two pan points stay.
        EXPECT_EQ(32767, t1->si_Volume);
        EXPECT_EQ(0, t1->si_RubberBands[0].rb_Count);
        EXPECT_FALSE(t1->si_Flags & kTfVolumeEnvelope);
        EXPECT_EQ(2, t2->si_RubberBands[1].rb_Count);
        EXPECT_TRUE(t2->si_Flags & kTfPanEnvelope);
        // Keeping two pan points must also switch on the track's header control in word 7, not
        // just the envelope flag.
        EXPECT_EQ(kHcOn, uint32_t(t2->si_HeaderControls.hc_Words[7]) & kHcOn);
        EXPECT_EQ(0, t2->si_Pan);

        // Three marker lines are in the text; the one at position -5 is dropped. The count is
        // asserted first because the first and last list nodes are used without a null check
        // below.
        ASSERT_EQ(2, vip->pi_Markers);
        PlayListEntry* cd = FromNode<PlayListEntry>(ListFirst(&vip->pi_MarkerList));
        PlayListEntry* cue = FromNode<PlayListEntry>(ListLast(&vip->pi_MarkerList));
        EXPECT_EQ(0x200u | 0x800000u, cd->ple_Flags);
        EXPECT_STREQ("Intro", cd->ple_Name);
        // The type 1 marker carries two texts: the first goes to ple_CdText and the second becomes
        // the name. The type 2 marker has only a name.
        ASSERT_NE(nullptr, cd->ple_CdText);
        EXPECT_STREQ("ISRC1", reinterpret_cast<char*>(cd->ple_CdText));
        EXPECT_EQ(0x400u, cue->ple_Flags);
        EXPECT_STREQ("Cue", cue->ple_Name);
        EXPECT_EQ(100, cd->ple_SourceStart);
        EXPECT_EQ(200, cue->ple_SourceStart);
        // Skipped lines and the missing source must not raise a message box.
        EXPECT_TRUE(env.user.boxes.empty());
    }
}

TEST(EdlImport, Version130TakesTextsAndFadeOutFromTheirColumns) {
    Env env;
    viptest::MakeProjekt(env.folder, "src1", kProjektWave, 1, 100000, 48000);
    // In this layout the fade-in text, the fade-out numbers, the fade-out text and the name are
    // found by column (96, 129, 148 and 181), not by counting words. That is why the quoted name
    // may contain blanks. The first part is much shorter than 96 characters, so the padding puts
    // each part exactly in place.
    const std::string line = Columns({{0, "1 1 0 1000 0 1000 -6.0 0 0 100 0"},
                                      {96, "\"*default2\""},
                                      {129, "200 7"},
                                      {148, "\"*default\""},
                                      {181, "\"name with spaces\""}});
    ProjektInfo* vip = env.Import("Koravant EDL File Format Version 1.30\nSample Rate: 48000\nSource Table Entries:\n\"" +
                                  env.folder + "src1.wav\"\nTrack 1 \"Lead\" Solo 1 Mute 0\n" + line + "\n");
    ASSERT_NE(nullptr, vip);
    PlayListEntry* o = ObjectOf(TrackOf(vip, 0), 0);
    ASSERT_NE(nullptr, o);
    EXPECT_STREQ("name with spaces", o->ple_Name);
    EXPECT_EQ(100, o->ple_FadeIn);
    EXPECT_EQ(200, o->ple_FadeOut);
    EXPECT_EQ(7, o->ple_FadeOutShape);
    // The mask covers the bits of both fades: "*default2" stands at the fade-in only, so just
    // 0x2000000 may be set.
    EXPECT_EQ(0x2000000u, o->ple_Flags & 0x6000000u);
    // -6 dB is a factor of about 0.5012, which makes 32845 after the cast cuts off the fraction.
    EXPECT_EQ(int32_t(std::pow(10.0, -6.0 / 20.0) * 65535.0), o->ple_Volume);
    // "Solo 1 Mute 0" behind the track name sets 0x4 and leaves 0x1 clear.
    EXPECT_TRUE(TrackOf(vip, 0)->si_Flags & 0x4);
    EXPECT_FALSE(TrackOf(vip, 0)->si_Flags & 0x1);
    // Fades longer than the object together become half its length each.
    const std::string longFades = Columns({{0, "1 1 0 1000 0 1000 0 0 0 900 0"}, {96, "\"*default\""}, {129, "900 0"},
                                           {148, "\"*default\""}, {181, "\"x\""}});
    vip = env.Import("TOLM EDL File Format Version 1.30\nSample Rate: 48000\nSource Table Entries:\n\"" + env.folder +
                     "src1.wav\"\nTrack 1 \"L\"\n" + longFades + "\n", "b.edl");
    ASSERT_NE(nullptr, vip);
    // 900 + 900 = 1800 frames of fade do not fit into the 1000 of the object, so each is set to
    // 1000 / 2 = 500.
    EXPECT_EQ(500, ObjectOf(TrackOf(vip, 0), 0)->ple_FadeIn);
    EXPECT_EQ(500, ObjectOf(TrackOf(vip, 0), 0)->ple_FadeOut);
}

TEST(EdlImport, UnknownOrIncompleteFilesBuildNothing) {
    Env env;
    const std::string longLine(5000, '9');
    const struct {
        const char* what;
        std::string text;
        // A null message means that the import has to end without a VIP and without a box. Only an
        // unknown header or version is reported; a missing sample rate or missing tracks are not.
        const char* message;
    } cases[] = {
        {"no header", "Sample Rate: 44100\nTrack 1 \"a\"\n", "Unknown EDL-Format"},
        {"old version", "Koravant EDL File Format Version 0.99\nSample Rate: 44100\nTrack 1\n", "Unknown EDL-Version"},
        {"no rate", "Koravant EDL File Format Version 1.0\nTrack 2 \"a\"\n", nullptr},
        {"no tracks", "Koravant EDL File Format Version 1.0\nSample Rate: 44100\n", nullptr},
        {"garbage numbers", "Koravant EDL File Format Version 1.0\nSample Rate: 99999999999999999999\nTrack -4\n" +
                                longLine + "\n",
         nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one Env, so boxes of the case before would otherwise be counted here.
        env.user.boxes.clear();
        EXPECT_EQ(nullptr, env.Import(c.text));
        if (c.message) {
            ASSERT_EQ(1u, env.user.boxes.size());
            EXPECT_EQ(c.message, env.user.boxes[0].text);
        } else {
            EXPECT_TRUE(env.user.boxes.empty());
        }
    }
    // Lines that do not parse inside a valid file are passed over.
    ProjektInfo* vip = env.Import("Koravant EDL File Format Version 1.3\nSample Rate: 8000\nTrack 1 \"x\n" + longLine +
                                  "\n-1 -1 -1\n\"unterminated\nVolume for Track 99\n1 1\nMarkerlist\nx y\n");
    ASSERT_NE(nullptr, vip);
    EXPECT_EQ(0, TrackOf(vip, 0)->si_Objects);
    EXPECT_EQ(0, vip->pi_Markers);

    // The check goes by the path's ending in either case. ".edl" alone is accepted, "edl" without
    // the point is not, and a null path gives 0.
    for (const auto& [path, expected] : std::vector<std::pair<const char*, int32_t>>{
             {"a.edl", 1}, {"A.EDL", 1}, {".edl", 1}, {"edl", 0}, {"a.edl.txt", 0}, {nullptr, 0}})
        EXPECT_EQ(expected, IsEdlFile(nullptr, path)) << (path ? path : "null");
}

// What the import makes of texts whose lines and keywords the reader must split and match
// exactly as it always did: line ends, cut long lines, NUL bytes, keywords in any case and
// their near misses. The digests were taken before the line reading was tuned for speed.
uint64_t ImportDigest(Env& env, const std::string& text) {
    // The digest covers the message boxes, then the VIP's own values, its tracks with objects and
    // envelopes, and its markers, in list order. Adding, dropping or reordering one add() changes
    // the digest of the cases that reach it, so the table further down has to be taken anew. No
    // path is added from the project structures, so the random temporary folder does not enter
    // through them.
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](int64_t v) {
        // Takes the value as eight bytes, lowest first, so the result does not depend on the byte
        // order of the machine. The unsigned product wraps at 64 bits, which is intended for the
        // hash.
        for (int32_t i = 0; i < 8; ++i) h = (h ^ uint8_t(v >> (8 * i))) * 1099511628211ull;
    };
    auto str = [&add](const char* s) {
        for (; *s; ++s) add(*s);
        // Closes each text, so that "ab" followed by "c" does not hash like "a" followed by "bc".
        add(-1);
    };
    env.user.boxes.clear();
    ProjektInfo* vip = env.Import(text);
    for (const auto& b : env.user.boxes) str(b.text.c_str());
    add(vip != nullptr);
    // An import that built nothing still gives a digest, made of its messages and a zero.
    if (!vip) return h;
    add(vip->pi_Mode), add(vip->pi_Rate), add(vip->pi_Length), add(vip->pi_Markers);
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        str(si->si_Name), add(si->si_Flags), add(si->si_Volume), add(si->si_Pan), add(si->si_Objects);
        for (ListNode* o = ListFirst(&si->si_PlayList); o; o = ListNext(o)) {
            const PlayListEntry* e = FromNode<PlayListEntry>(o);
            add(e->ple_StartZeit), add(e->ple_EndZeit), add(e->ple_SourceStart), add(e->ple_SourceEnd);
            add(e->ple_Flags), add(e->ple_Volume), add(e->ple_FadeIn), add(e->ple_FadeOut), str(e->ple_Name);
        }
        for (RubberBand& b : si->si_RubberBands) {
            // The count goes in even for an empty envelope, so points cannot move from one band to
            // the next unnoticed.
            add(b.rb_Count);
            for (ListNode* p = ListFirst(&b.rb_Points); p; p = ListNext(p))
                add(FromNode<RubberListEntry>(p)->rle_Position), add(FromNode<RubberListEntry>(p)->rle_Value);
        }
    }
    for (ListNode* m = ListFirst(&vip->pi_MarkerList); m; m = ListNext(m)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(m);
        add(e->ple_SourceStart), add(e->ple_Flags), str(e->ple_Name);
    }
    return h;
}

TEST(EdlImport, LinesAndKeywordsReadAsBefore) {
    Env env;
    const std::string src = "\"" + env.folder + "src1.wav\"";
    const std::string head = "Koravant EDL File Format Version 1.29\n";
    const std::string digits(1500, '7');
    // The name alone has 1100 characters, so the cut falls inside the last field and the fields
    // before it stay whole.
    const std::string cut = "1 1 0 1000 0 1000 0.0 0 0 10 0 *default 10 0 *default " + std::string(1100, 'n');
    std::string crs = "Track 1 \"";
    // Each third character is a CR: 400 CRs and 800 x. Without the CRs the line is well below the
    // length at which lines are cut, with them it is over 1200 characters long.
    for (int32_t i = 0; i < 1200; ++i) crs += i % 3 ? 'x' : '\r';
    crs += "\"";
    // CRs do not count towards a line's length: 1030 blanks between them still cut the marker off.
    std::string farCrs;
    for (int32_t i = 0; i < 1030; ++i) farCrs += " \r";
    // The fields between the volume and the name: two zeros, then a fade-in and a fade-out of 10
    // with shape 0. Only the volume before it and the name behind it vary, so a volume scan that
    // stops one character too early or too late shifts these fields and shows in the digest.
    const std::string tail = " 0 0 10 0 *default 10 0 *default ";
    // Each object line has its own stretch of the track, mostly 1000 frames, and is mostly named
    // after the number form it tries, such as "expsign" for "1e+". A changed reading thus shows up
    // in that object without overlaps changing its neighbours.
    const std::string numbers =
        "1 1 0 1000 0 1000 -6.5" + tail + "plain\n1 1 1000 2000 0 1000 1e+ 1 0 10 0 *default 10 0 *default expsign\n"
        "1 1 2000 3000 0 1000 1e 1 1 10 0 *default 10 0 *default expbare\n1 1 3000 4000 0 1000 inf" + tail + "inf\n"
        "1 1 4000 5000 0 1000 -INFINITY 1 0 10 0 *default 10 0 *default minf\n1 1 5000 6000 0 1000 nan" + tail + "nan\n"
        "1 1 6000 7000 0 1000 0x1p-3" + tail + "hex\n1 1 7000 8000 0 1000 infinit" + tail + "partial\n"
        "1 1 8000 9000 0 1000 +.5e-1" + tail + "dot\n1 1 9000 9500 0 500 1.5.3" + tail + "twodots\n"
        "1\t1\v9500\f9900 0 400 -0 99999999999999999999 -99999999999999999999 5 0 *default 5 0 *default blanks\n"
        "1 1 10000 11000 0 1000 -" + tail + "sign\n1 1 11000 12000 0 1000 0 0 0 10 0 *" + std::string(258, 'c') +
        "10 0 *default long\n1 1 12000 13000 +0 +1000 2.5e1x" + tail + "letter\n1 1 13000 14000 0 1000 3" + tail + "\n"
        "Track 2 \"b\"\n1 2 0 1000 0 1000 -1e400" + tail + "tiny\n1 2 1000 2000 0 1000 1e400" + tail + "huge\n"
        "Volume for Track 1\n0 1e\n10 -6.0\n20 inf\n30 0x1p1\n40 1e+ 5\n50\t-3\n60 4.\n"
        "Pan for Track\t2\n0 .5\n10 1.5e0e\n20 -\n"
        "Markerlist\n100 1 0 1 \"isrc\" \"cd\"\n1e3 2 \"e\"\n\t7\v2 \"m\"\n-5 2 \"neg\"\n"
        "99999999999999999999 2 \"big\"\n200 3\n300\n";
    using namespace std::string_literals;
    // The digests are tied to the exact bytes of each text. In the NUL case the pieces with a NUL
    // need the s suffix: a plain literal would be taken as a C string and end at the first NUL.
    const struct {
        const char* what;
        std::string text;
        uint64_t digest;
    } cases[] = {
        {"line ends", head + "Sample Rate: 48000\r\nSource Table Entries:\r\n" + src + "\r\nTrack 1 \"Dr\rums\"\r\n"
                          "1 1 0 1000 0 1000\r\r\n\r\nMarkerlist\r\n100 2 \"c\rue\"",
         8720229015996200038ull},
        {"any case", "koravant edl FILE format version 1.29\nsample RATE: 44100\nSOURCE table entries:\n" + src +
                         "\ntRACK 2 \"x\"\n1 2 0 500 0 500\nVOLUME FOR TRACK 2\n0 -6.0\n10 0\npan for track 1\n0 2.0\n"
                         "5 0.5\nGAIN\n1 1 1\nmarkerLIST\n300 1 0 1 \"isrc\" \"cd\"\n",
         16238919742114428255ull},
        {"near misses", head + "Sample Rate:x\nSample Rate: 8000\nTrackless 3\nTra\nTrack\nTrack0\nTrack 3 \"t3\"\n"
                               "Volume 5\n1 1\nPan\nMarkerlis\n7 2 \"m\"\nVolume for Track\n1 2\nPan for Trackx\n"
                               "\xC3\x89t\xC3\xA9\n\xFFTrack 1\n#Track 2\n Track 2\nTRACK 2 \"t2\"\n",
         13874626751243375089ull},
        {"long lines", head + "Sample Rate: 48000\nSource Table Entries:\n" + src + "\nTrack 1 \"a\"\n" + digits + "\n" +
                           cut + "\n1 1 2000 3000 0 1000\n" + crs + "\n1 1 4000 5000 0 1000\nMarkerlist\n" +
                           std::string(1030, ' ') + "9 2 \"far\"\n12 2 \"" + std::string(1019, 'q') + "\"",
         2841568583252421002ull},
        {"long lines with CRs", head + "Sample Rate: 48000\r\nTrack 1\r\nMarkerlist\r\n" + farCrs + "9 2 \"far\"\r\n" +
                                    std::string(1020, '\r') + "8 2 \"near\"\r\n",
         4973231773764621112ull},
        {"NUL bytes", head + "Sample Rate: 48000\nSource Table Entries:\n" + src + "\nTrack 2 \"a\0b\"\n"s +
                          "1 1 0 1000 0 1000\0 junk\n"s + "\0Track 1\n"s + "Track 1 \"c\"\0\n"s + "Markerlist\n5 2 \"n\0m\"\n"s,
         7927886601795463956ull},
        {"blank and comment lines", "\n\r\n# c\n" + head + "\n#Sample Rate: 1\nSample Rate: 22050\n\n#\nTrack 1\n\n"
                                    "Markerlist\n\n# 5 2 \"x\"\n6 2 \"y\"\n\n",
         8578808723232433674ull},
        // Numbers that end where a scan of a number could go on (exponents without digits,
        // letters, signs and points behind them), hex and infinite values, overflow, all kinds
        // of blanks between fields and a word longer than its field.
        {"number fields", head + "Sample Rate:\t+48000\nSource Table Entries:\n" + src + "\nTrack 1 \"a\"\n" + numbers,
         9379369011659798179ull},
        {"number fields 1.30", "Koravant EDL File Format Version 1.30\nSample Rate: 48000\nSource Table Entries:\n" + src +
                                   "\nTrack 1\n1 1 0 1000 0 1000 1e+ 1 0 10 0\n1 1 1000 2000 0 1000 nan 0 1 10 0\n"
                                   "1 1 2000 3000 0 1000 -2 0 0 10\n1 1 3000 4000 0 1000 7e-1 1 1 10 -3\n"
                                   "1 1 4000 5000 0 1000 0X1P0 0 0 10 0\n",
         5584146446357290203ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A VIP closed takes its sources with it: each case has a fresh one.
        viptest::DeleteAllProjekts();
        // The source is made again under the same name because the line above closed it. Its
        // 100000 frames cover the source ranges of the ordinary object lines.
        viptest::MakeProjekt(env.folder, "src1", kProjektWave, 1, 100000, 48000);
        const uint64_t d = ImportDigest(env, c.text);
        // A mismatch only says that something in the import differs; the trace names the case, and
        // the fields added in ImportDigest are the places to compare.
        EXPECT_EQ(c.digest, d);
    }
}

// --- special projects and inserting a loaded file ---

// Sources read from disk for the import: those no object uses are closed again, whether the
// import built a VIP or not; the used one goes with the VIP.
TEST(EdlImport, SourcesNoObjectUsesAreClosedAgain) {
    // Unlike the other import tests, this one has the import open real files itself, and it needs
    // the sox program to make them. 0.1 seconds at 48000 Hz are 4800 frames, enough for the
    // object's 1000.
    Env env;
    const std::string used = env.folder + "used.wav", spare = env.folder + "spare.wav";
    for (const std::string& wav : {used, spare})
        ASSERT_EQ(0, std::system(("sox -n -r 48000 -c 1 -b 16 '" + wav + "' synth 0.1 sine 440").c_str()));
    // Lists the open projects in Global->sb_ProjektList. The import's VIP does not appear there:
    // with it open, the list is expected to hold just the one used source.
    auto openWaves = [] {
        std::vector<std::string> names;
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
            names.push_back(FromNode<ProjektInfo>(n)->pi_Name);
        return names;
    };
    // Names both files but ends before any Track line, so it serves as the import that builds
    // nothing and as the start of the one that does.
    const std::string sources = "Koravant EDL File Format Version 1.29\nSample Rate: 48000\nSource Table Entries:\n\"" +
                                used + "\"\n\"" + spare + "\"\n";
    EXPECT_EQ(nullptr, env.Import(sources)) << "no tracks: nothing built";
    EXPECT_TRUE(openWaves().empty());

    ProjektInfo* vip = env.Import(sources + "Track 1 \"a\"\n1 1 0 1000 0 1000\n");
    ASSERT_NE(nullptr, vip);
    ASSERT_EQ(1, TrackOf(vip, 0)->si_Objects);
    // Asserted, not just expected, because the next line takes the first node of the list without
    // a null check.
    ASSERT_EQ(1u, openWaves().size());
    EXPECT_EQ(ObjectOf(TrackOf(vip, 0), 0)->ple_PI, FromNode<ProjektInfo>(ListFirst(&Global->sb_ProjektList)));
    // The VIP was the last user of the source, so closing it must empty the list.
    DeleteProjekt(vip);
    EXPECT_TRUE(openWaves().empty());
}

TEST(SpecialProjects, NamesAreMadeUniqueAndSpecialProjectsAreFoundByName) {
    Env env;
    viptest::MakeProjekt(env.folder, "take.hdp", kProjektWave, 1, 100);
    viptest::MakeProjekt(env.folder, "take1.hdp", kProjektWave, 1, 100);
    // The name is rewritten in place, so the buffer has room for more than the text it starts
    // with.
    char name[kMaxPath] = "take.hdp";
    // Both "take.hdp" and "take1.hdp" are taken, so the number goes up to 2 and is put before the
    // extension. The result is 1 when the name had to change and 0 when it was free, as with
    // "other.hdp".
    EXPECT_EQ(1, MakeUniqueProjectName(env.folder.c_str(), name, 1));
    EXPECT_STREQ("take2.hdp", name);
    char free[kMaxPath] = "other.hdp";
    EXPECT_EQ(0, MakeUniqueProjectName(env.folder.c_str(), free, 1));
    EXPECT_STREQ("other.hdp", free);

    ProjektInfo* source = viptest::MakeProjekt(env.folder, "song", kProjektWave, 2, 1000);
    EXPECT_EQ(nullptr, GetClipProject(1));
    ProjektInfo* clip = CreateClipProject(source, 500, 0);
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(clip, GetClipProject(1));
    EXPECT_STREQ("Clip", clip->pi_Name);
    // The clip takes over the two tracks of its source.
    EXPECT_EQ(2, clip->pi_Mode);
    // A second clip replaces the first.
    ProjektInfo* again = CreateClipProject(source, 200, 0);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(again, GetClipProject(1));
    // The length proves that the getter returns the new clip of 200 frames and not the one of 500.
    // The pointer to the first clip is no longer used after the second call, as that clip has been
    // replaced.
    EXPECT_EQ(200, again->pi_Length);
    ProjektInfo* preview = CreatePreviewProject(source, 300);
    ASSERT_NE(nullptr, preview);
    EXPECT_EQ(preview, GetPreviewProject());
    ProjektInfo* noise = CreateNoiseSampleProject(source, 300);
    ASSERT_NE(nullptr, noise);
    EXPECT_EQ(noise, GetNoiseSampleProject());
    EXPECT_STREQ("NoiseSample", GetNoiseSampleName());
}

TEST(SpecialProjects, InsertingAFileTwiceMovesTheSecondBehindTheFirst) {
    Env env;
    ProjektInfo* vip = viptest::MakeProjekt(env.folder, "v.vip", kProjektVip, 2, 200000, 44100);
    ProjektInfo* wave = viptest::MakeProjekt(env.folder, "drum", kProjektWave, 1, 30000, 44100);
    PlayListEntry* a = InsertProjectAsObject(wave, vip, 0, kFtWave);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, a->ple_StartZeit);
    EXPECT_EQ(30000, a->ple_EndZeit);
    EXPECT_EQ(1, VipUsesProject(vip, wave));
    // The wave is in use through the new object but does not count as selected by it.
    EXPECT_EQ(0, VipSelectsProject(vip, wave));
    PlayListEntry* b = InsertProjectAsObject(wave, vip, 0, kFtWave);
    ASSERT_NE(nullptr, b);
    // Inserting the same wave again leaves a gap of one second: 30000 + 44100 = 74100 frames, and
    // still on the same track.
    EXPECT_EQ(30000 + 44100, b->ple_StartZeit);
    EXPECT_EQ(2, TrackOf(vip, 0)->si_Objects);
    // The fade-in counts frames on the track, so it is multiplied by the ratio to get a position
    // in the source before it is added to the source start.
    EXPECT_EQ(a->ple_Mark1, a->ple_SourceStart + int32_t(a->ple_FadeIn * a->ple_Ratio1));

    // A stereo file cannot go into a mono VIP.
    ProjektInfo* stereo = viptest::MakeProjekt(env.folder, "st", kProjektWave, 1, 100, 44100);
    // The project is made as mono and only flagged as stereo here; this format bit is what the
    // refusal is expected to go by.
    TrackOf(stereo, 0)->si_Format |= kSfStereo;
    EXPECT_EQ(nullptr, InsertProjectAsObject(stereo, vip, 0, kFtWave));
    // The target has to be a VIP; a wave project is refused, here even with itself as the source.
    EXPECT_EQ(nullptr, InsertProjectAsObject(wave, wave, 0, kFtWave));
}

TEST(SpecialProjects, DeletingAWaveFileTakesItsPartsAndOverview) {
    Env env;
    const std::string wav = env.folder + "rec.wav";
    // One byte of content is enough, since the parts are found by name and not by reading a wave
    // header. ".W03" is left out on purpose: the numbering breaks there, so the deletion must stop
    // before ".W04".
    for (const char* ext : {".wav", ".W01", ".W02", ".W04"}) std::ofstream(env.folder + "rec" + ext) << "x";
    EXPECT_EQ(1, DeleteProjectFiles(wav.c_str()));
    EXPECT_FALSE(plat::FileExists(wav.c_str()));
    EXPECT_FALSE(plat::FileExists((env.folder + "rec.W01").c_str()));
    EXPECT_FALSE(plat::FileExists((env.folder + "rec.W02").c_str()));
    EXPECT_TRUE(plat::FileExists((env.folder + "rec.W04").c_str()));  // after the gap
    // A file that does not exist gives 0, which tells it from a deletion that worked.
    EXPECT_EQ(0, DeleteProjectFiles((env.folder + "none.wav").c_str()));
}

} // namespace
