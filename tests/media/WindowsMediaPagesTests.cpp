// The Windows Media playlists and web pages: exact files for a table of banner texts (special
// characters included), checked by xmllint as markup and as HTML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "media/MarkupWriter.h"
#include "media/WindowsMediaPages.h"
#include "platform/base/File.h"

using namespace mediatest;
using plat::CreateFolders;
using plat::FileExists;

namespace {

// Copies the bytes one for one into a string, so the tests compare whole files, tabs and line ends
// included.
std::string PageText(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

// One row of the playlist table. It stays an aggregate so rows can be written as brace lists,
// which makes the field order part of every row in kPlaylists.
struct PlaylistCase {
    // Serves both as the test's name suffix and as its folder name. GoogleTest accepts only
    // letters, digits and underscores here, and each name must be unique.
    const char* name;
    // Selects the web playlist, stem plus ".wvx", or the local one, stem plus "_local.wvx". The
    // local form refers to the clip by its full path.
    bool webForm;
    WindowsMediaBannerInfo banner;
    const char* file;  // the output file's name in the case's folder
    const char* expected;  // "%F" stands for the case's folder
};

// Replaces each "%F" with the folder and copies everything else, so the table can hold paths known
// only at run time. The extra ++i skips the 'F'. At the last character compare() clamps to one
// character, so a trailing '%' is copied as it is. Other percent signs, such as those in
// "a%20b%231.wma", pass through because no 'F' follows them.
std::string Expand(const std::string& s, const std::string& folder) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "%F") == 0) {
            out += folder;
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Fills the banner with text that would break the markup if written raw: an ampersand, quotes,
// angle brackets, a line break and a closing BANNER tag. The expected file of the FullWeb row
// spells out the escaped form of each, so a change here needs the same change there.
WindowsMediaBannerInfo Full() {
    WindowsMediaBannerInfo b;
    b.authorShown = "Me & \"You\"";
    b.playlistTitle = "<Best> of";
    b.copyrightShown = "(c) 2026";
    b.playlistAbstract = "line\none";
    b.logo = "http://h/logo.gif?a=1&b=2";
    b.moreInfoLink = "http://h/more";
    b.bannerUrl = "http://h/banner.gif";
    b.bannerLink = "http://h/\"x\"";
    b.bannerAbstract = "</BANNER><EVIL/>";
    b.mediaBaseUrl = "http://h/media";
    return b;
}

const PlaylistCase kPlaylists[] = {
    {"BareLocal", false, {}, "take one.wma",
     "<ASX version = \"3.0\">\n\t<ENTRY>\n\t\t<REF HREF = \"%Ftake one.wma\"/>\n\t</ENTRY>\n</ASX>\n"},
    {"BareWebWithoutBase", true, {}, "a&b.wma",
     "<ASX version = \"3.0\">\n\t<ENTRY>\n\t\t<REF HREF = \"a&amp;b.wma\"/>\n\t</ENTRY>\n</ASX>\n"},
    {"FullWeb", true, Full(), "a b#1.wma",
     "<ASX version = \"3.0\">\n"
     "\t<!--Author of the show-->\n\t<AUTHOR>\n\t\tMe &amp; &quot;You&quot;\n\t</AUTHOR>\n"
     "\t<!--Title of the show-->\n\t<TITLE>\n\t\t&lt;Best&gt; of\n\t</TITLE>\n"
     "\t<!--Copyright info for the show-->\n\t<COPYRIGHT>\n\t\t(c) 2026\n\t</COPYRIGHT>\n"
     "\t<!--Abstract that is shown when mouse over title-->\n\t<ABSTRACT>\n\t\tline one\n\t</ABSTRACT>\n"
     "\t<LOGO HREF = \"http://h/logo.gif?a=1&amp;b=2\" STYLE = \"MARK\"/>\n"
     "\t<MOREINFO HREF = \"http://h/more\" TARGET = \"_blank\"/>\n"
     "\t<BANNER HREF = \"http://h/banner.gif\">\n"
     "\t\t<MOREINFO HREF = \"http://h/&quot;x&quot;\"/>\n"
     "\t\t<ABSTRACT>\n\t\t\t&lt;/BANNER&gt;&lt;EVIL/&gt;\n\t\t</ABSTRACT>\n"
     "\t</BANNER>\n"
     "\t<ENTRY>\n\t\t<REF HREF = \"http://h/media/a%20b%231.wma\"/>\n\t</ENTRY>\n"
     "</ASX>\n"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of a dump of the object's bytes. It has to stay in the namespace of PlaylistCase.
void PrintTo(const PlaylistCase& c, std::ostream* os) { *os << c.name; }

class WindowsMediaPlaylist : public ::testing::TestWithParam<PlaylistCase> {};

TEST_P(WindowsMediaPlaylist, ExactFile) {
    const PlaylistCase& c = GetParam();
    // The trailing slash matters: file names are appended directly, and "%F" in the expected text
    // expands to this same string.
    const std::string folder = Folder() + c.name + "/";
    ASSERT_TRUE(CreateFolders(folder.c_str()));
    const std::string output = folder + c.file;
    EXPECT_EQ(WriteWindowsMediaPlaylist(output, c.banner, WindowsMediaOptions{}, c.webForm), 0);
    const std::string path = WindowsMediaPlaylistPath(output, c.webForm);
    // Cuts at the last dot, so "a b#1.wma" gives "a b#1" and the web playlist is expected as "a
    // b#1.wvx".
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).rfind('.'));
    EXPECT_EQ(path, folder + stem + (c.webForm ? ".wvx" : "_local.wvx"));
    EXPECT_EQ(PageText(path), Expand(c.expected, folder));
    // The single quotes keep the shell from acting on the spaces and ampersands in the file names.
    EXPECT_TRUE(Ok("xmllint --noout '" + path + "'")) << PageText(path);
    // The banner abstract contains "<EVIL/>". A count of zero shows that a parser sees it as text
    // and not as an element.
    EXPECT_EQ(mediatest::Run("xmllint --xpath 'count(//EVIL)' '" + path + "'"), "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsMediaPlaylist, ::testing::ValuesIn(kPlaylists),
                         [](const ::testing::TestParamInfo<PlaylistCase>& i) { return std::string(i.param.name); });

TEST(WindowsMediaPlaylist, BaseAddressOptionsAndFailures) {
    const std::string folder = Folder() + "wvx/";
    ASSERT_TRUE(CreateFolders(folder.c_str()));
    WindowsMediaBannerInfo b;
    // This base ends in a slash while the one in Full() does not; both must give exactly one slash
    // before the file name.
    b.mediaBaseUrl = "https://h/m/";
    ASSERT_EQ(WriteWindowsMediaPlaylist(folder + "x.wma", b, WindowsMediaOptions{}, true), 0);
    EXPECT_NE(PageText(folder + "x.wvx").find("<REF HREF = \"https://h/m/x.wma\"/>"), std::string::npos);

    WindowsMediaOptions off;
    off.webPlaylist = 0;
    // Switching the web playlist off counts as success: the call returns 0 and simply leaves no
    // file. An empty output path, below, is an error instead.
    EXPECT_EQ(WriteWindowsMediaPlaylist(folder + "off.wma", b, off, true), 0);
    EXPECT_FALSE(FileExists((folder + "off.wvx").c_str()));
    EXPECT_EQ(WriteWindowsMediaPlaylist("", b, WindowsMediaOptions{}, false), kMarkupFail);
    // A playlist that cannot be created is not written, and the request still succeeds.
    EXPECT_EQ(WriteWindowsMediaPlaylist(folder + "none/y.wma", b, WindowsMediaOptions{}, false), 0);
    // The missing folder must not be created as a side effect either.
    EXPECT_FALSE(FileExists((folder + "none").c_str()));
}

TEST(WindowsMediaPages, ThreePagesWithEighteenParams) {
    const std::string folder = Folder() + "pages/";
    ASSERT_TRUE(CreateFolders(folder.c_str()));
    WindowsMediaOptions options;
    options.slideshowPages = 1;
    WindowsMediaWebPageOptions page;
    page.pageTitle = "Tom & Jerry </TITLE><script>x</script>";
    // The extension is replaced, so "show.html" produces show.htm. The other two pages have fixed
    // names, slide.htm and mp.htm, and go in the same folder.
    page.pageFileName = folder + "show.html";
    page.autoStart = 0;
    page.contextMenu = 1;
    WriteWindowsMediaPages(folder + "take.wma", options, page);
    EXPECT_EQ(PageText(folder + "show.htm"),
              "<HTML>\n\t<HEAD>\n\t\t<TITLE>\n\t\t\tTom &amp; Jerry &lt;/TITLE&gt;&lt;script&gt;x&lt;/script&gt;\n"
              "\t\t</TITLE>\n\t</HEAD>\n"
              "\t<FRAMESET COLS = \"340,*\">\n"
              "\t\t<FRAME NAME = \"MPLAYER\" SRC = \"mp.htm\"/>\n"
              "\t\t<FRAME NAME = \"SLIDE\" SRC = \"slide.htm\"/>\n"
              "\t</FRAMESET>\n</HTML>\n");
    EXPECT_EQ(PageText(folder + "slide.htm"), "<HTML>\n\t<BODY>\n\t</BODY>\n</HTML>\n");
    // AutoStart and EnableContextMenu carry the values set above. DefaultFrame must match the name
    // of the SLIDE frame in show.htm, and FileName is relative, so the page expects the playlist
    // beside it.
    EXPECT_EQ(PageText(folder + "mp.htm"),
              "<HTML>\n\t<BODY>\n"
              "\t\t<OBJECT ID = \"MediaPlayer1\" CLASSID = \"CLSID:22D6f312-B0F6-11D0-94AB-0080C74C7E95\" "
              "CODEBASE = \"http://activex.microsoft.com/activex/controls/mplayer/en/nsmp2inf.cab#Version=6,4,5,715\" "
              "STANDBY = \"Loading Microsoft Windows Media Player components...\" TYPE = \"application/x-oleobject\">\n"
              "\t\t\t<PARAM Name = \"AllowChangeDisplaySize\" VALUE = \"0\"/>\n"
              "\t\t\t<PARAM Name = \"AnimationAtStart\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"AutoRewind\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"AutoSize\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"AutoStart\" VALUE = \"0\"/>\n"
              "\t\t\t<PARAM Name = \"ClickToPlay\" VALUE = \"0\"/>\n"
              "\t\t\t<PARAM Name = \"DefaultFrame\" VALUE = \"SLIDE\"/>\n"
              "\t\t\t<PARAM Name = \"EnableContextMenu\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"FileName\" VALUE = \"take.wvx\"/>\n"
              "\t\t\t<PARAM Name = \"ShowAudioControls\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"ShowCaptioning\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"ShowControls\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"ShowDisplay\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"ShowGotoBar\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"ShowPositionControls\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"ShowStatusBar\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"ShowTracker\" VALUE = \"1\"/>\n"
              "\t\t\t<PARAM Name = \"TransparentAtStart\" VALUE = \"0\"/>\n"
              "\t\t</OBJECT>\n\t</BODY>\n</HTML>\n");
    // Merging stderr into the output makes any parser complaint show up, so an empty result means
    // the page parsed without a message.
    for (const char* f : {"show.htm", "slide.htm", "mp.htm"})
        EXPECT_EQ(mediatest::Run("(xmllint --html --noout '" + folder + f + "' 2>&1)"), "") << f;
    // Here stderr is dropped so that only the count remains. Zero means the script tag in the
    // title stayed text.
    EXPECT_EQ(mediatest::Run("xmllint --html --xpath 'count(//script)' '" + folder + "show.htm' 2>/dev/null"), "0");

    // Without the web playlist the player plays the clip itself.
    options.webPlaylist = 0;
    // Writes over the pages of the first call, so mp.htm now shows the changed option.
    WriteWindowsMediaPages(folder + "take.wma", options, page);
    EXPECT_NE(PageText(folder + "mp.htm").find("<PARAM Name = \"FileName\" VALUE = \"take.wma\"/>"), std::string::npos);
}

TEST(WindowsMediaPages, NoneWithoutPageNameOrSlideshow) {
    const std::string folder = Folder() + "nopages/";
    ASSERT_TRUE(CreateFolders(folder.c_str()));
    WindowsMediaOptions options;
    options.slideshowPages = 1;
    WindowsMediaWebPageOptions page;
    // The pages need both a page file name and the slideshow option. This call has only the
    // option, the next one only the name, and the loop at the end checks that neither left a file.
    WriteWindowsMediaPages(folder + "take.wma", options, page);
    options.slideshowPages = 0;
    page.pageFileName = folder + "show.htm";
    WriteWindowsMediaPages(folder + "take.wma", options, page);
    for (const char* f : {"show.htm", "slide.htm", "mp.htm"}) EXPECT_FALSE(FileExists((folder + f).c_str())) << f;
}

}  // namespace
