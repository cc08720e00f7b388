// The import command's order of the chosen files and its play lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "media/ImportList.h"

namespace {

using Kind = PlaylistEntry::Kind;

std::vector<std::pair<Kind, std::string>> Parse(const std::string& text, const std::string& list = "/music/list.m3u") {
    std::vector<std::pair<Kind, std::string>> out;
    for (const PlaylistEntry& e : ParsePlaylist(text.data(), text.size(), list)) out.emplace_back(e.pe_Kind, e.pe_Path);
    return out;
}

TEST(ImportOrder, AlphabeticalIgnoresCaseAndKeepsTheDialogOrderOfEqualNames) {
    const std::vector<std::string> chosen = {"/d/b.wav", "/d/A.wav", "/d/c.wav", "/d/a.WAV"};
    EXPECT_EQ(OrderImportPaths(chosen, true), (std::vector<std::string>{"/d/A.wav", "/d/a.WAV", "/d/b.wav", "/d/c.wav"}));
    EXPECT_EQ(OrderImportPaths(chosen, false), chosen);
}

TEST(Playlist, LineEndsHeaderLinesAndRelativePaths) {
    struct Row {
        const char* name;
        std::string text;
    };
    const std::vector<std::pair<Kind, std::string>> files = {{PlaylistEntry::kFile, "/music/a.wav"},
                                                             {PlaylistEntry::kFile, "/music/sub/b.mp3"},
                                                             {PlaylistEntry::kFile, "/other/c.ogg"}};
    const Row rows[] = {
        {"lf", "a.wav\nsub/b.mp3\n/other/c.ogg\n"},
        {"crlf", "#EXTM3U\r\n#EXTINF:12,Title\r\na.wav\r\nsub/b.mp3\r\n/other/c.ogg\r\n"},
        {"cr", "a.wav\rsub/b.mp3\r#extinf:1,x\r/other/c.ogg\r"},
        {"last line without end", "a.wav\n\n\nsub/./b.mp3\n/other/../other/c.ogg"},
        {"byte-order mark", "\xEF\xBB\xBF" "a.wav\nsub/b.mp3\n/other/c.ogg"},
    };
    for (const Row& r : rows) EXPECT_EQ(Parse(r.text), files) << r.name;
    EXPECT_TRUE(Parse("").empty());
    EXPECT_TRUE(Parse("#EXTM3U\n\r\n").empty());
}

TEST(Playlist, AddressesNestedListsAndOverlongLinesAreNamedNotLoaded) {
    const std::string longLine(300, 'x');
    const auto entries = Parse("http://host/a.mp3\nmore.M3U\n" + longLine + "\nHTTPS://h/x\nnot:a-url\n");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], std::make_pair(PlaylistEntry::kUrl, std::string("http://host/a.mp3")));
    EXPECT_EQ(entries[1], std::make_pair(PlaylistEntry::kPlaylist, std::string("/music/more.M3U")));
    EXPECT_EQ(entries[2].first, PlaylistEntry::kTooLong);
    EXPECT_EQ(entries[2].second, longLine.substr(0, 64));
    EXPECT_EQ(entries[3].first, PlaylistEntry::kUrl);
    EXPECT_EQ(entries[4], std::make_pair(PlaylistEntry::kFile, std::string("/music/not:a-url")));
    // A relative line that would make the path too long is refused, not cut.
    const std::string deep = "/" + std::string(250, 'd') + "/list.m3u";
    EXPECT_EQ(Parse("some-name.wav", deep).front().first, PlaylistEntry::kTooLong);
}

TEST(Playlist, ReadFromDisk) {
    const std::string list = mediatest::Folder() + "list.m3u";
    mediatest::WriteBytes(list, {'a', '.', 'w', 'a', 'v', '\r', '\n', 'b', '.', 'w', 'a', 'v'});
    std::vector<PlaylistEntry> entries;
    ASSERT_TRUE(ReadPlaylistFile(list, &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pe_Path, mediatest::Folder() + "a.wav");
    EXPECT_EQ(entries[1].pe_Path, mediatest::Folder() + "b.wav");
    EXPECT_FALSE(ReadPlaylistFile(mediatest::Folder() + "missing.m3u", &entries));
    EXPECT_TRUE(entries.empty());
}

}  // namespace
