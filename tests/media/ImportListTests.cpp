// The import command's order of the chosen files and its play lists.
#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "core/Paths.h"
#include "media/ImportList.h"

namespace {

using Kind = PlaylistEntry::Kind;

// Checks the order of chosen files and how a play list's text becomes typed entries. Parse reduces
// entries to pairs of kind and path, so whole lists compare with == and print on failure. Fixed
// tables cover line ends, addresses, nested lists and the path limit. A second parser in the
// namespace before then serves as the reference: both get the same texts and list paths and must
// agree entry for entry. The last test goes through a file on disk.
std::vector<std::pair<Kind, std::string>> Parse(const std::string& text, const std::string& list = "/music/list.m3u") {
    std::vector<std::pair<Kind, std::string>> out;
    for (const PlaylistEntry& e : ParsePlaylist(text.data(), text.size(), list)) out.emplace_back(e.pe_Kind, e.pe_Path);
    return out;
}

TEST(ImportOrder, AlphabeticalIgnoresCaseAndKeepsTheDialogOrderOfEqualNames) {
    const std::vector<std::string> chosen = {"/d/b.wav", "/d/A.wav", "/d/c.wav", "/d/a.WAV"};
    // "/d/A.wav" and "/d/a.WAV" are equal without case, so they keep their chosen order, which
    // takes a stable sort.
    EXPECT_EQ(OrderImportPaths(chosen, true), (std::vector<std::string>{"/d/A.wav", "/d/a.WAV", "/d/b.wav", "/d/c.wav"}));
    EXPECT_EQ(OrderImportPaths(chosen, false), chosen);
}

TEST(Playlist, LineEndsHeaderLinesAndRelativePaths) {
    struct Row {
        const char* name;
        std::string text;
    };
    // One expected result serves all rows: relative names join to /music, the folder of the
    // default list path, while /other/c.ogg is already absolute.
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
    // Long enough to pass the path limit; the entry then carries the first 64 characters, enough
    // to name the line in a message.
    const std::string longLine(300, 'x');
    const auto entries = Parse("http://host/a.mp3\nmore.M3U\n" + longLine + "\nHTTPS://h/x\nnot:a-url\n");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], std::make_pair(PlaylistEntry::kUrl, std::string("http://host/a.mp3")));
    EXPECT_EQ(entries[1], std::make_pair(PlaylistEntry::kPlaylist, std::string("/music/more.M3U")));
    EXPECT_EQ(entries[2].first, PlaylistEntry::kTooLong);
    EXPECT_EQ(entries[2].second, longLine.substr(0, 64));
    EXPECT_EQ(entries[3].first, PlaylistEntry::kUrl);
    // A colon alone does not make an address; without "://" the line is a relative file name.
    EXPECT_EQ(entries[4], std::make_pair(PlaylistEntry::kFile, std::string("/music/not:a-url")));
    // A relative line that would make the path too long is refused, not cut.
    const std::string deep = "/" + std::string(250, 'd') + "/list.m3u";
    // The line has 13 characters, but the folder with its slash has 252, so the joined path of 265
    // passes the limit.
    EXPECT_EQ(Parse("some-name.wav", deep).front().first, PlaylistEntry::kTooLong);
}

// The parser as it was before lines were taken whole and joined by hand: a line a byte at a time,
// every path through the path library. What it gave is what the parser must give.
namespace before {

// A slash after the last dot means the dot lies in a folder name, so "/b.m3u/" and "x.m3u/y" are
// not lists.
bool IsPlaylistName(const std::string& s) {
    const size_t dot = s.rfind('.');
    return dot != std::string::npos && s.find('/', dot) == std::string::npos && strcasecmp(s.c_str() + dot, ".m3u") == 0;
}

bool IsUrl(const std::string& s) {
    const size_t at = s.find("://");
    if (at == std::string::npos || at == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 0; i < at; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

void AddLine(std::string line, const std::filesystem::path& folder, std::vector<std::pair<Kind, std::string>>* out) {
    // Lines starting with "#EXT" in either case are dropped; another line starting with '#' counts
    // as a file name.
    if (line.empty() || strncasecmp(line.c_str(), "#EXT", 4) == 0) return;
    // Length is tested before the address, so an overlong address is reported as too long. The
    // trailing void() turns the expression into one a void function may return.
    if (line.size() >= size_t(kMaxPath)) return out->emplace_back(PlaylistEntry::kTooLong, line.substr(0, 64)), void();
    if (IsUrl(line)) return out->emplace_back(PlaylistEntry::kUrl, line), void();
    std::filesystem::path p(line);
    if (p.is_relative()) p = folder / p;
    // Purely textual: "/other/../other/c.ogg" becomes "/other/c.ogg" without a look at the disk.
    std::string full = p.lexically_normal().string();
    // Joining can lengthen a line that passed the first test. The entry still quotes the line as
    // written, not the joined path.
    if (full.size() >= size_t(kMaxPath)) return out->emplace_back(PlaylistEntry::kTooLong, line.substr(0, 64)), void();
    out->emplace_back(IsPlaylistName(full) ? PlaylistEntry::kPlaylist : PlaylistEntry::kFile, full);
}

std::vector<std::pair<Kind, std::string>> Parse(const std::string& text, const std::string& listPath) {
    std::vector<std::pair<Kind, std::string>> entries;
    const char* data = text.data();
    const size_t size = text.size();
    std::filesystem::path folder = std::filesystem::path(listPath).parent_path();
    // A bare "list.m3u" has no parent folder, so its lines join to the current directory.
    if (folder.empty()) folder = std::filesystem::current_path();
    size_t at = 0;
    // The mark counts only when complete; the two bytes EF BB alone remain part of the first line.
    if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
        static_cast<unsigned char>(data[2]) == 0xBF)
        at = 3;
    std::string line;
    bool tooLong = false;
    for (; at < size; ++at) {
        const char c = data[at];
        if (c == '\r' || c == '\n') {
            if (tooLong) entries.emplace_back(PlaylistEntry::kTooLong, line.substr(0, 64));
            else AddLine(line, folder, &entries);
            line.clear();
            tooLong = false;
            // Takes CR LF as one line end. LF CR counts as two, and AddLine drops the empty line
            // between them.
            if (c == '\r' && at + 1 < size && data[at + 1] == '\n') ++at;
            continue;
        }
        // At most kMaxPath characters are kept. A line of exactly that length leaves tooLong false
        // and is refused by AddLine; one more character sets the flag.
        if (line.size() < size_t(kMaxPath)) line.push_back(c);
        else tooLong = true;
    }
    // The last line needs no line end. After a final line end the buffer is empty and AddLine adds
    // nothing.
    if (tooLong) entries.emplace_back(PlaylistEntry::kTooLong, line.substr(0, 64));
    else AddLine(line, folder, &entries);
    return entries;
}

}  // namespace before

TEST(Playlist, EntriesAreThoseTheParserGaveBeforeLinesWereTakenWholeAndJoinedByHand) {
    const std::string bom = "\xEF\xBB\xBF", atLimit(size_t(kMaxPath), 'p'), pastLimit(size_t(kMaxPath) + 1, 'q');
    std::vector<std::string> texts = {"", "\r", "\n", "\r\n", "\n\r", "\r\r\n\n", bom, bom + "a.wav", "\xEF\xBB",
                                      "a\rb\nc\r\nd", "a.wav\r", atLimit, pastLimit, atLimit + "\r\nx", pastLimit + "\ry",
                                      "#EXTINF:1\n../up/./b.wav\r\n/abs//c.m3u", "x\r\n" + pastLimit + pastLimit,
                                      "/\n.\n..\n./\n../\n/.\n/..\na/\na/.\na/..\n...\n.a/..b\n//x\nx//\n/a/b/",
                                      "http://h/a\nC:/x\nb.M3U\n/b.m3u/\nx.m3u/y"};
    // And texts drawn from the bytes that end, start or fill lines, with runs long enough to pass the limit.
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing text comes back in the next
    // run. The low 8 bits are dropped because they repeat with short periods.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    const std::string alphabet = "ab./////....:#EXT\r\n\xEF\xBB\xBF";
    for (int i = 0; i < 400; ++i) {
        std::string t;
        for (uint32_t n = next() % 12; n-- > 0;) {
            // Runs of kMaxPath - 2 to kMaxPath + 2 characters land on both sides of the limit.
            if (next() % 8 == 0) t.append(size_t(kMaxPath) - 2 + next() % 5, 'z');
            else t.append(next() % 4 + 1, alphabet[next() % alphabet.size()]);
        }
        texts.push_back(t);
    }
    // Lists in folders the parser can join to by hand and ones it leaves to the path library.
    const std::vector<std::string> lists = {"/music/list.m3u", "/list.m3u", "list.m3u", "rel/dir/list.m3u",
                                            "/a/./b/../list.m3u", "/a//b/list.m3u", "/d.d/..x/list.m3u",
                                            "/" + std::string(size_t(kMaxPath) - 20, 'f') + "/list.m3u"};
    // The longest folder takes kMaxPath - 18 characters with its slash, so a plain name of 17
    // still fits and one of 18 is refused.
    for (const std::string& list : lists)
        for (const std::string& t : texts)
            EXPECT_EQ(Parse(t, list), before::Parse(t, list)) << testing::PrintToString(t) << " in " << list;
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
    // A failed read must also empty the vector, which still held two entries from the read before.
    EXPECT_TRUE(entries.empty());
}

}  // namespace
