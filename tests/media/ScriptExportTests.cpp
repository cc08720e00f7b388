// The RealText and SMIL companions of a RealMedia export: the exact files for a 160 x 120 clip,
// their time texts and region rules, and what a failing set-up leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "media/ScriptExport.h"
#include "platform/base/File.h"

using namespace mediatest;
using plat::CreateFolders;
using plat::FileExists;

namespace {

// Keeps every byte as it is, line ends included, so the comparisons below are exact.
std::string ScriptText(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

// Drives the whole life of the companion pair: construct, add texts, finish, then compare both
// files byte for byte. The ampersand and quotes in the clip name and the markup in the texts make
// the escaping visible in attributes as well as in content.
TEST(ScriptExport, CompanionsOfA160By120ClipWithTwoTexts) {
    const std::string folder = Folder() + "companions/";
    ASSERT_TRUE(CreateFolders(folder.c_str()));
    RealMediaScripts scripts(folder + "clip & \"one\".rm", 160, 120);
    // Constructing the object does not start the companions; that waits for the first text, as the
    // later set-up test shows.
    EXPECT_FALSE(scripts.Active());
    EXPECT_EQ(scripts.AddText("Hello & <world>", 1500), 0);
    EXPECT_EQ(scripts.AddText("\"Quoted\" </font> text", 65300), 0);
    EXPECT_EQ(scripts.Finish(123400), 0);

    // Both names are the clip's path with .rm swapped for the new extension. On disk the name
    // stays unescaped; only the copies inside the markup are escaped.
    const std::string rt = folder + "clip & \"one\".rt", smi = folder + "clip & \"one\".smi";
    // The window's duration comes from Finish, not from the texts: 123400 ms is 2 min 3.4 s,
    // written "2:3.4" without padding. The begin times pad the seconds, so 65300 ms is "1:05.3".
    EXPECT_EQ(ScriptText(rt),
              "<window type = \"generic\" duration = \"2:3.4\" height = \"40\" width = \"160\" link = \"white\">\n"
              "\t<!--varox tovrin pattern window file-->\n"
              "\t<!--varox tovrin real text export-->\n"
              "\t<font size = \"-1\" face = \"arial\" color = \"black\">\n"
              "\t\t<!--text defines  !!do not remove this line!!-->\n"
              "\t\t<time begin = \"0:01.5\"/>\n"
              "\t\t<clear/>\n"
              "\t\tHello &amp; &lt;world&gt;\n"
              "\t\t<time begin = \"1:05.3\"/>\n"
              "\t\t<clear/>\n"
              "\t\t&quot;Quoted&quot; &lt;/font&gt; text\n"
              "\t\t<!--end text defines  !!do not remove this line!!-->\n"
              "\t</font>\n"
              "</window>\n"
              "<!--end of pattern file-->\n");
    // The root is the 120-pixel video plus a 40-pixel text strip, 160 in all. That puts the video
    // at 75 % of the height and the text at the remaining 25 %, starting at pixel 120.
    EXPECT_EQ(ScriptText(smi),
              "<smil>\n"
              "\t<!--varox tovrin pattern smil file-->\n"
              "\t<head>\n"
              "\t\t<meta name = \"title\" content = \"SMIL Presentation Pattern\"/>\n"
              "\t\t<meta name = \"author\" content = \"Varox Development\"/>\n"
              "\t\t<meta name = \"copyright\" content = \"(c) 2002\"/>\n"
              "\t\t<layout>\n"
              "\t\t\t<!--layout of entire presentation-->\n"
              "\t\t\t<root-layout width = \"160\" height = \"160\" background-color = \"white\"/>\n"
              "\n"
              "\t\t\t<!--region defines  !!do not remove this line!!-->\n"
              "\t\t\t<region id = \"video-region\" left = \"0\" top = \"0\" width = \"160\" height = \"120\" z-index = \"1\"/>\n"
              "\t\t\t<region id = \"text-region\" left = \"0\" top = \"120\" width = \"160\" height = \"40\" z-index = \"1\"/>\n"
              "\t\t\t<!--end region defines  !!do not remove this line!!-->\n"
              "\t\t</layout>\n"
              "\t</head>\n"
              "\t<body>\n"
              "\t\t<!--allocate media files to regions  !!do not remove this line!!-->\n"
              "\t\t<par>\n"
              "\t\t<video src = \"clip &amp; &quot;one&quot;.rm\" region = \"video-region\" fill = \"freeze\"/>\n"
              "\t\t<text src = \"clip &amp; &quot;one&quot;.rt\" region = \"text-region\" fill = \"freeze\"/>\n"
              "\t\t</par>\n"
              "\t\t<!--end media file allocation  !!do not remove this line!!-->\n"
              "\t</body>\n"
              "</smil>\n"
              "<!--end of pattern file-->\n");
    // The shell command wraps the path in single quotes because the name itself holds double
    // quotes and an ampersand.
    for (const std::string& f : {rt, smi}) EXPECT_TRUE(Ok("xmllint --noout '" + f + "'")) << f;
    // The XML parser undoes the escaping, so the attribute must come back as the plain file name
    // next to the script.
    EXPECT_EQ(mediatest::Run("xmllint --xpath 'string(//video/@src)' '" + smi + "'"), "clip & \"one\".rm");
    EXPECT_FALSE(FileExists((rt + ".~tmp").c_str()));
}

// Tenths are cut, not rounded: 61250 ms gives 1.2 s and 7199999 ms gives 59.9 s. Minutes never
// carry into hours. DurationText drops a zero tenth and does not pad seconds, while TimeText does
// both the opposite way. The last row is 8589934592 ms, past 32 bits: 143165 whole minutes leave
// 34592 ms, hence 34.5.
TEST(ScriptExport, TimeTexts) {
    const struct {
        int64_t ms;
        const char* duration;
        const char* time;
    } rows[] = {{0, "0:0", "0:00.0"},          {1500, "0:1.5", "0:01.5"},     {60000, "1:0", "1:00.0"},
                {61250, "1:1.2", "1:01.2"},    {123400, "2:3.4", "2:03.4"},   {600000, "10:0", "10:00.0"},
                {7199999, "119:59.9", "119:59.9"}, {int64_t(1) << 33, "143165:34.5", "143165:34.5"}};
    for (const auto& r : rows) {
        EXPECT_EQ(CRealTextExport::DurationText(r.ms), r.duration) << r.ms;
        EXPECT_EQ(CRealTextExport::TimeText(r.ms), r.time) << r.ms;
    }
}

// Region takes its numbers as percentages in the order top, left, height, width and writes pixels
// of the current layout. A refused call must leave the file as it was, which the two text
// snapshots check.
TEST(ScriptExport, RegionRules) {
    const std::string path = Folder() + "regions.smi";
    CSMILExport smil;
    ASSERT_EQ(smil.Create(path.c_str()), 0);
    ASSERT_EQ(smil.WritePattern(), 0);
    EXPECT_EQ(smil.Region("early", 0, 0, 10, 10, 1), kMarkupFail);  // the editor is not open yet
    ASSERT_EQ(smil.OpenForEditing(), 0);
    // Height comes first: the regions below turn a top of 50 % into pixel 100 and a left of 25 %
    // into pixel 25, so the layout is 200 high and 100 wide.
    ASSERT_EQ(smil.Layout(200, 100), 0);
    const std::string before = ScriptText(path);
    // Each row breaks one limit only, just above 100 or below 0, so every one of the four values
    // is shown to be checked on its own.
    const struct {
        float top, left, height, width;
    } bad[] = {{100.5f, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 101, 0}, {0, 0, 0, -0.01f}};
    for (const auto& b : bad) EXPECT_EQ(smil.Region("r", b.top, b.left, b.height, b.width, 1), kMarkupFail);
    EXPECT_EQ(smil.Region(nullptr, 0, 0, 0, 0, 1), kMarkupFail);
    EXPECT_EQ(ScriptText(path), before);
    for (int i = 0; i < CSMILExport::kRegionCapacity; ++i)
        EXPECT_EQ(smil.Region(("r" + std::to_string(i)).c_str(), 50, 25, 50, 100, i), 0);
    const std::string full = ScriptText(path);
    // All four values here are in range for the layout; the call is refused because the table of
    // regions is full, and the count stays at ten.
    EXPECT_EQ(smil.Region("eleventh", 0, 0, 0, 0, 1), kMarkupFail);
    EXPECT_EQ(ScriptText(path), full);
    EXPECT_EQ(smil.RegionCount(), 10);
    EXPECT_NE(full.find("<region id = \"r9\" left = \"25\" top = \"100\" width = \"100\" height = \"100\" z-index = \"9\"/>"),
              std::string::npos)
        << full;
    EXPECT_TRUE(Ok("xmllint --noout '" + path + "'"));
}

// The body can be changed only between EnterBody and LeaveBody, and edits reach the disk at once,
// since the file is read back while the exporter still has it open.
TEST(ScriptExport, BodyEditingAndMediaKinds) {
    const std::string path = Folder() + "body.rt";
    CRealTextExport rt;
    ASSERT_EQ(rt.Create(path.c_str()), 0);
    ASSERT_EQ(rt.WritePattern(), 0);
    ASSERT_EQ(rt.OpenForEditing(), 0);
    EXPECT_EQ(rt.LeaveBody(), kMarkupFail);  // not inside the body
    // Passing false keeps whatever the body already holds; passing true is the clearing form used
    // further down.
    ASSERT_EQ(rt.EnterBody(false), 0);
    ASSERT_EQ(rt.Text("first", 100), 0);
    // Kind 4 is refused, while kind 0 writes an audio element. A null region name is refused even
    // with a good kind.
    EXPECT_EQ(rt.MediaElement("r", "a.wav", 4), kMarkupFail);
    EXPECT_EQ(rt.MediaElement(nullptr, "a.wav", 0), kMarkupFail);
    ASSERT_EQ(rt.MediaElement("r", "a.wav", 0), 0);
    EXPECT_NE(ScriptText(path).find("\t\t<audio src = \"a.wav\" region = \"r\" fill = \"freeze\"/>\n"), std::string::npos);
    // Entering with clearing drops everything between the body markers.
    ASSERT_EQ(rt.EnterBody(true), 0);
    ASSERT_EQ(rt.Text("second", 200), 0);
    const std::string t = ScriptText(path);
    EXPECT_EQ(t.find("first"), std::string::npos) << t;
    // Both marker lines must survive the clearing, because later edits find the body by them. The
    // new text sits directly between them, and 200 ms becomes "0:00.2".
    EXPECT_NE(t.find("\t\t<!--text defines  !!do not remove this line!!-->\n\t\t<time begin = \"0:00.2\"/>\n"
                     "\t\t<clear/>\n\t\tsecond\n\t\t<!--end text defines"),
              std::string::npos)
        << t;
    EXPECT_EQ(rt.Discard(), 0);
    EXPECT_FALSE(FileExists(path.c_str()));
    // The first Discard deleted the file and gave it up, so a second one has nothing to work on
    // and reports a different error from a failed edit.
    EXPECT_EQ(rt.Discard(), kMarkupPointer);
}

// The edits act on a current line, which Find sets and the later calls move, so the order of these
// steps matters.
TEST(ScriptExport, PatternFileEdits) {
    const std::string path = Folder() + "lines.txt";
    WriteBytes(path, {'a', '\n', '\t', '\t', 'b', '\n', 'c', '\n'});
    PatternFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    EXPECT_EQ(f.Find("zz"), -1);
    // Line numbers start at 1, and the text is matched after the leading tabs, which Tabs then
    // counts. The failed search before it does not stop this one from succeeding.
    EXPECT_EQ(f.Find("b"), 2);
    EXPECT_EQ(f.Tabs(), 2);
    EXPECT_EQ(f.Insert("x\ny\n"), kMarkupFail);  // written, but not as one line
    EXPECT_EQ(f.Replace("B\n"), 0);              // the line after the inserted text
    EXPECT_EQ(ScriptText(path), "a\nx\ny\nB\nc\n");
    // The search finds a line above the current one, so it is not limited to what follows.
    EXPECT_EQ(f.Find("x"), 2);
    // A missing end text must delete nothing; otherwise the next call could not find its "c".
    EXPECT_EQ(f.DeleteUpTo("missing"), kMarkupFail);
    // Removes from the current line "x" up to, but not including, the line found, so "c" stays.
    EXPECT_EQ(f.DeleteUpTo("c"), 0);
    EXPECT_EQ(ScriptText(path), "a\nc\n");
    EXPECT_EQ(f.Discard(), 0);
    EXPECT_FALSE(FileExists(path.c_str()));
    EXPECT_FALSE(f.Open(path.c_str()));
}

// A set-up that fails returns the object to its inactive state, so the next text starts from the
// beginning. The failed text is not kept for later.
TEST(ScriptExport, FailedSetUpLeavesNothingAndTheNextTextTriesAgain) {
    const std::string folder = Folder() + "later/";
    RealMediaScripts scripts(folder + "take.rm", 320, 240);
    EXPECT_EQ(scripts.AddText("lost", 0), kMarkupFail);  // no such folder yet
    EXPECT_FALSE(scripts.Active());
    ASSERT_TRUE(CreateFolders(folder.c_str()));
    EXPECT_EQ(scripts.AddText("kept", 2000), 0);
    EXPECT_TRUE(scripts.Active());
    EXPECT_EQ(scripts.Finish(5000), 0);
    const std::string rt = ScriptText(folder + "take.rt"), smi = ScriptText(folder + "take.smi");
    EXPECT_EQ(rt.find("lost"), std::string::npos);
    EXPECT_NE(rt.find("<window type = \"generic\" duration = \"0:5\" height = \"40\" width = \"320\""), std::string::npos);
    // 280 high: the video gets 100 * 240 / 280 = 85 %, the text 4000 / 280 = 14 % from 86 %.
    EXPECT_NE(smi.find("id = \"video-region\" left = \"0\" top = \"0\" width = \"320\" height = \"238\""), std::string::npos)
        << smi;
    // Percentages are whole numbers, but pixels are rounded: 86 % of 280 is 240.8 and gives 241,
    // 14 % is 39.2 and gives 39. The video ends at 238, so a narrow gap remains between the two.
    EXPECT_NE(smi.find("id = \"text-region\" left = \"0\" top = \"241\" width = \"320\" height = \"39\""), std::string::npos)
        << smi;

    // Without any text no companions are made, and finishing still counts as success.
    RealMediaScripts silent(folder + "silent.rm", 160, 120);
    EXPECT_EQ(silent.Finish(1000), 0);
    EXPECT_FALSE(FileExists((folder + "silent.rt").c_str()));
    EXPECT_FALSE(FileExists((folder + "silent.smi").c_str()));
}

}  // namespace
