// The markup writer: exact lines for a table of writing sequences, its error codes, and that text
// from the user can neither break the markup nor add to it (checked by xmllint).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "media/MarkupWriter.h"

using namespace mediatest;

namespace {

// Drives MarkupWriter through call sequences and compares the bytes it leaves on disk. A sequence
// opens a file with OpenFile or OpenAsx, nests elements, and ends with CloseAll, which writes the
// closing tags still due and closes the file; MarkupText then reads it back. The table cases run
// through one parameterised test, with xmllint as a second judge of those meant to be well-formed.
// Two further tests cover error codes and whether a parser gets the user's text back unchanged.
std::string MarkupText(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

struct WriteCase {
    const char* name;
    std::function<void(MarkupWriter&, const std::string&)> write;
    // Null means the callback wrote two files in turn and checked the first itself; the test body
    // then checks the second.
    const char* expected;
    bool xml = true;  // bare attribute values are not well-formed markup
};

// The last member selects quotes: 1 gives src = "a.rm", 0 gives width = 160.
const MarkupAttribute kMixed[] = {{"src", "a.rm", 1}, {"width", "160", 0}};
// The double quotes inside the value would end the attribute early and start a new one if written
// as they are.
const MarkupAttribute kHostile[] = {{"HREF", "x\" onload=\"evil()\"&<>", 1}, {"n", "a b", 1}};

const WriteCase kWriteCases[] = {
    {"AsxWithOnlyATitle",
     [](MarkupWriter& w, const std::string& p) {
         // Just the title is set, and fields left unset must produce neither an element nor a
         // comment.
         AsxShowInfo info;
         info.title = "My Show";
         EXPECT_EQ(w.OpenAsx(p.c_str(), info), 0);
         EXPECT_EQ(w.CloseAll(), 0);
     },
     "<ASX version = \"3.0\">\n\t<!--Title of the show-->\n\t<TITLE>\n\t\tMy Show\n\t</TITLE>\n</ASX>\n"},
    {"AsxFieldsInOrderEscaped",
     [](MarkupWriter& w, const std::string& p) {
         AsxShowInfo info;
         info.abstract = "1 < 2 > 0";
         info.copyright = "(c) A&B";
         info.author = "Tom \"T\" Smith";
         EXPECT_EQ(w.OpenAsx(p.c_str(), info), 0);
         EXPECT_EQ(w.CloseAll(), 0);
     },
     "<ASX version = \"3.0\">\n"
     "\t<!--Author of the show-->\n\t<AUTHOR>\n\t\tTom &quot;T&quot; Smith\n\t</AUTHOR>\n"
     "\t<!--Copyright info for the show-->\n\t<COPYRIGHT>\n\t\t(c) A&amp;B\n\t</COPYRIGHT>\n"
     "\t<!--Abstract that is shown when mouse over title-->\n\t<ABSTRACT>\n\t\t1 &lt; 2 &gt; 0\n\t</ABSTRACT>\n"
     "</ASX>\n"},
    {"AttributesQuotedAndBareCommentAtColumnZero",
     [](MarkupWriter& w, const std::string& p) {
         EXPECT_EQ(w.OpenFile(p.c_str()), 0);
         EXPECT_EQ(w.BeginElement("smil"), 0);
         EXPECT_EQ(w.BeginElement("body"), 0);
         EXPECT_EQ(w.EmptyElement("video", kMixed, 2), 0);
         // With 0 the comment starts at column zero; with 1 it takes the current depth, here two
         // tabs.
         EXPECT_EQ(w.Comment("flush left", 0), 0);
         EXPECT_EQ(w.Comment("indented", 1), 0);
         EXPECT_EQ(w.GetDepth(), 2);
         EXPECT_EQ(w.EndElement(), 0);
         EXPECT_EQ(w.CloseAll(), 0);
     },
     "<smil>\n\t<body>\n\t\t<video src = \"a.rm\" width = 160/>\n<!--flush left-->\n\t\t<!--indented-->\n"
     "\t</body>\n</smil>\n", false},
    {"HostileValuesAndTextsStayText",
     [](MarkupWriter& w, const std::string& p) {
         EXPECT_EQ(w.OpenFile(p.c_str()), 0);
         EXPECT_EQ(w.BeginElement("e", kHostile, 2), 0);
         // The line break and the control byte each become a space, so the text stays on one line
         // and remains legal XML.
         EXPECT_EQ(w.TextLine("</e><x>line\nfeed\x01"), 0);
         // XML forbids "--" inside a comment and a dash right before its end, so a space follows
         // the dash in both places: "a- -b- ".
         EXPECT_EQ(w.Comment("a--b-", 1), 0);
         EXPECT_EQ(w.CloseAll(), 0);
     },
     "<e HREF = \"x&quot; onload=&quot;evil()&quot;&amp;&lt;&gt;\" n = \"a b\">\n"
     "\t&lt;/e&gt;&lt;x&gt;line feed \n\t<!--a- -b- -->\n</e>\n"},
    {"NoCapOnDepthOrLineLength",
     [](MarkupWriter& w, const std::string& p) {
         EXPECT_EQ(w.OpenFile(p.c_str()), 0);
         for (int i = 0; i < 40; ++i) EXPECT_EQ(w.BeginElement("d"), 0);
         EXPECT_EQ(w.CloseAll(), 0);
         // Must be read here, after CloseAll and before the next OpenFile replaces the content of
         // the same path.
         const std::string t = MarkupText(p);
         EXPECT_EQ(t.substr(0, 4), "<d>\n");
         EXPECT_EQ(t.substr(t.size() - 5), "</d>\n");
         // The first element has no indent, so the 40th stands behind 39 tabs, and its closing tag
         // lines up with it.
         EXPECT_NE(t.find(std::string(39, '\t') + "<d>\n" + std::string(39, '\t') + "</d>\n"), std::string::npos);
         EXPECT_EQ(w.OpenFile(p.c_str()), 0);
         EXPECT_EQ(w.TextLine(std::string(1000, 'x').c_str()), 0);
         EXPECT_EQ(w.CloseAll(), 0);
     },
     nullptr},
};

// Googletest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class MarkupWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(MarkupWrite, ExactBytes) {
    const std::string path = Folder() + GetParam().name + ".xml";
    MarkupWriter w;
    GetParam().write(w, path);
    if (GetParam().expected) {
        EXPECT_EQ(MarkupText(path), GetParam().expected);
        if (GetParam().xml) {
            EXPECT_TRUE(Ok("xmllint --noout '" + path + "'")) << MarkupText(path);
        }
    } else {
        EXPECT_EQ(MarkupText(path), std::string(1000, 'x') + "\n");
    }
}

// The case name becomes part of the test's name, so it may hold only letters, digits and
// underscores, and no two cases may share one.
INSTANTIATE_TEST_SUITE_P(Cases, MarkupWrite, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST(MarkupWriter, ErrorCodesAndWhatTheyLeaveWritten) {
    MarkupWriter w;
    // Without a file every writing call fails and nothing is remembered.
    EXPECT_EQ(w.BeginElement("a"), kMarkupFail);
    EXPECT_EQ(w.EmptyElement("a"), kMarkupFail);
    EXPECT_EQ(w.TextLine("t"), kMarkupFail);
    EXPECT_EQ(w.Comment("c", 1), kMarkupFail);
    EXPECT_EQ(w.EndElement(), kMarkupFail);
    EXPECT_EQ(w.CloseAll(), kMarkupFail);
    EXPECT_EQ(w.GetDepth(), 0);
    EXPECT_EQ(w.OpenFile(nullptr), kMarkupPointer);
    EXPECT_EQ(w.OpenFile((Folder() + "no/such/folder/x.smi").c_str()), kMarkupFail);

    const std::string path = Folder() + "errors.xml";
    ASSERT_EQ(w.OpenFile(path.c_str()), 0);
    // With a file open but no element to close, the code differs from the kMarkupFail given
    // without a file.
    EXPECT_EQ(w.EndElement(), kMarkupAbort);
    EXPECT_EQ(w.BeginElement(nullptr), kMarkupPointer);
    // A null attribute array is an error because the count is 1; the same null with the default
    // count passes in the cases above.
    EXPECT_EQ(w.BeginElement("a", nullptr, 1), kMarkupPointer);
    EXPECT_EQ(w.EmptyElement("a", nullptr, 2), kMarkupPointer);
    EXPECT_EQ(w.TextLine(nullptr), kMarkupPointer);
    // The refused BeginElement calls must not raise the depth, or CloseAll would write closing
    // tags for elements that were never opened.
    EXPECT_EQ(w.GetDepth(), 0);
    EXPECT_EQ(w.CloseAll(), 0);  // nothing open: no closing tag, file closed
    EXPECT_EQ(MarkupText(path), "");
    EXPECT_FALSE(w.HasFile());
}

TEST(MarkupWriter, ParsedTextEqualsTheUserText) {
    // Holds a closing tag and a new element, so weak escaping would change the document's
    // structure and not merely its text.
    const char* title = "Rock & Roll <Live> \"1999\" </TITLE><EVIL/>";
    const std::string path = Folder() + "parsed.asx";
    AsxShowInfo info;
    info.title = title;
    MarkupWriter w;
    ASSERT_EQ(w.OpenAsx(path.c_str(), info), 0);
    const MarkupAttribute ref{"HREF", "/music/a&b \"x\".wma", 1};
    ASSERT_EQ(w.BeginElement("ENTRY"), 0);
    ASSERT_EQ(w.EmptyElement("REF", &ref, 1), 0);
    ASSERT_EQ(w.CloseAll(), 0);
    // The title stands on its own line between tabs and line breaks; normalize-space strips these
    // before the comparison, which works because the title has no double spaces.
    EXPECT_EQ(mediatest::Run("xmllint --xpath 'normalize-space(/ASX/TITLE)' '" + path + "'"), title);
    EXPECT_EQ(mediatest::Run("xmllint --xpath 'string(/ASX/ENTRY/REF/@HREF)' '" + path + "'"), "/music/a&b \"x\".wma");
    // Zero elements of that name proves the tag inside the title stayed text.
    EXPECT_EQ(mediatest::Run("xmllint --xpath 'count(//EVIL)' '" + path + "'"), "0");
}

}  // namespace
