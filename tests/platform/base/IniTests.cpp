#include "platform/base/Ini.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "IniReference.h"
#include "TempDir.h"
#include "support/TestPaths.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

using namespace plat;

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Get(const std::string& file, const char* section, const char* key, const char* def = "<none>") {
    char buf[256];
    int n = IniGetString(file.c_str(), section, key, def, buf, sizeof(buf));
    EXPECT_EQ(n, int(strlen(buf)));
    return buf;
}

} // namespace

TEST(IniTest, MissingFileGivesDefaults) {
    TempDir dir;
    std::string f = dir / "none.ini";
    EXPECT_EQ(IniGetInt(f.c_str(), "S", "k", 42), 42);
    EXPECT_EQ(Get(f, "S", "k", "dflt"), "dflt");
    char buf[8] = "junk";
    EXPECT_EQ(IniGetString(f.c_str(), "S", "k", nullptr, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
}

TEST(IniTest, ReadsCaseInsensitivelyAndKeepsValueBytes) {
    TempDir dir;
    std::string f = dir / "a.ini";
    WriteText(f,
              "; comment\r\n"
              "orphan=before any section\r\n"
              "[Main]\r\n"
              "  Name  = spaced value \r\n"
              "Path=C:\\x=y\r\n"
              "Empty=\r\n"
              "[Other]\r\n"
              "Name=other\r\n"
              "[main]\r\n"
              "Late=second section of the same name\r\n");
    EXPECT_EQ(Get(f, "MAIN", "name"), " spaced value ");
    EXPECT_EQ(Get(f, "Main", "path"), "C:\\x=y");
    EXPECT_EQ(Get(f, "Main", "Empty"), "");
    EXPECT_EQ(Get(f, "other", "NAME"), "other");
    EXPECT_EQ(Get(f, "Main", "orphan"), "<none>");
    EXPECT_EQ(Get(f, "Main", "Late"), "<none>");  // only the first section of a name counts
    EXPECT_EQ(Get(f, "Missing", "Name"), "<none>");
}

TEST(IniTest, BlanksAroundNamesAreNotPartOfThem) {
    TempDir dir;
    std::string f = dir / "pad.ini";
    WriteText(f, "[ spaced] \nk=1\n");
    EXPECT_EQ(Get(f, " spaced ", " k "), "1");
    ASSERT_TRUE(IniWriteString(f.c_str(), " spaced", "x", "written"));
    EXPECT_EQ(Get(f, " spaced", "x"), "written");
    EXPECT_EQ(Get(f, "spaced", "x"), "written");
}

TEST(IniTest, GetIntParsesLeadingDecimalOrHexDigits) {
    TempDir dir;
    std::string f = dir / "n.ini";
    WriteText(f, "[N]\na=12abc\nb=-5\nc=x\nd=\ne=+7\nf= 8\ng=99999999999\nh=-99999999999\ni=-\n"
                 "j=0x1F\nk=0XfFz\nl=0x80000000\nm=0x123456789\nn=-0x10\no=0x\np=010\n");
    struct { const char* key; int32_t want; } cases[] = {
        {"a", 12}, {"b", -5}, {"c", 77}, {"d", 77}, {"e", 7}, {"f", 8},
        {"g", INT32_MAX}, {"h", INT32_MIN}, {"i", 77}, {"missing", 77},
        // "0x": hexadecimal, 32 bits as written (more saturate); a bare "0x" is the 0 before it.
        {"j", 0x1F}, {"k", 0xFF}, {"l", INT32_MIN}, {"m", -1}, {"n", -16}, {"o", 0}, {"p", 10},
    };
    for (auto& c : cases) EXPECT_EQ(IniGetInt(f.c_str(), "N", c.key, 77), c.want) << c.key;
}

// A value is read where it lies in the file, not from a copy: what follows it (a CR, the next
// line, the end of a file without a final line break) must not change the number.
TEST(IniTest, ValuesReadInPlaceGiveTheNumbersOfTheirText) {
    TempDir dir;
    const char alphabet[] = "0123456789xXaFg -+\t";
    uint32_t seed = 99;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 200; ++round) {
        const bool crlf = round % 3 == 1, lastBroken = round % 4 == 0;
        std::vector<std::string> values(6);
        std::string text = std::string("[N]") + (crlf ? "\r\n" : "\n");
        for (size_t i = 0; i < values.size(); ++i) {
            for (uint32_t c = 0, n = next(14); c < n; ++c) values[i] += alphabet[next(sizeof alphabet - 1)];
            text += "k" + std::to_string(i) + "=" + values[i];
            if (i + 1 < values.size() || !lastBroken) text += crlf ? "\r\n" : "\n";
        }
        const std::string f = dir / ("d" + std::to_string(round) + ".ini");  // a new file: no stale time stamp
        WriteText(f, text);
        for (size_t i = 0; i < values.size(); ++i) {
            int32_t want = -12345;
            ParseIniInt(values[i].c_str(), &want);
            EXPECT_EQ(IniGetInt(f.c_str(), "n", ("K" + std::to_string(i)).c_str(), -12345), want)
                << "'" << values[i] << "' round " << round;
        }
    }
}

TEST(IniTest, GetStringCutsToBuffer) {
    TempDir dir;
    std::string f = dir / "c.ini";
    ASSERT_TRUE(IniWriteString(f.c_str(), "S", "k", "abcdefgh"));
    char buf[5];
    EXPECT_EQ(IniGetString(f.c_str(), "S", "k", "", buf, sizeof(buf)), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(IniGetString(f.c_str(), "S", "none", "0123456789", buf, sizeof(buf)), 4);
    EXPECT_STREQ(buf, "0123");
    EXPECT_EQ(IniGetString(f.c_str(), "S", "k", "", buf, 1), 0);
    EXPECT_STREQ(buf, "");
}

TEST(IniTest, WritesPreserveOtherLinesAndOrder) {
    TempDir dir;
    std::string f = dir / "w.ini";
    WriteText(f, "; keep me\n[A]\nx=1\n\n[B]\ny=2\n");
    ASSERT_TRUE(IniWriteString(f.c_str(), "a", "X", "10"));     // replace, case-insensitive
    ASSERT_TRUE(IniWriteString(f.c_str(), "A", "z", "3"));      // add after the last key of A
    ASSERT_TRUE(IniWriteInt(f.c_str(), "C", "n", -12));         // new section at the end
    EXPECT_EQ(ReadText(f), "; keep me\n[A]\nX=10\nz=3\n\n[B]\ny=2\n[C]\nn=-12\n");
    EXPECT_EQ(IniGetInt(f.c_str(), "c", "N", 0), -12);

    ASSERT_TRUE(IniWriteString(f.c_str(), "A", "x", nullptr));  // delete a key
    ASSERT_TRUE(IniWriteString(f.c_str(), "B", nullptr, nullptr));  // delete a section
    EXPECT_EQ(ReadText(f), "; keep me\n[A]\nz=3\n\n[C]\nn=-12\n");
    EXPECT_EQ(Get(f, "A", "x"), "<none>");
    EXPECT_EQ(Get(f, "B", "y"), "<none>");
    EXPECT_TRUE(IniWriteString(f.c_str(), "Nope", "k", nullptr));  // nothing to delete

    // The keys after a blank line deleted, one added then: it goes before the blank line.
    WriteText(f, "[D]\n\nd=1\n");
    ASSERT_TRUE(IniWriteString(f.c_str(), "D", "e", "2"));
    ASSERT_TRUE(IniWriteString(f.c_str(), "D", "d", nullptr));
    ASSERT_TRUE(IniWriteString(f.c_str(), "D", "e", nullptr));
    ASSERT_TRUE(IniWriteString(f.c_str(), "D", "f", "3"));
    EXPECT_EQ(ReadText(f), "[D]\nf=3\n\n");

    // No temporary file is left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(IniTest, CreatesFileAndKeepsCrLfStyle) {
    TempDir dir;
    std::string f = dir / "new.ini";
    ASSERT_TRUE(IniWriteString(f.c_str(), "S", "k", "v"));
    EXPECT_EQ(ReadText(f), "[S]\nk=v\n");
    std::string g = dir / "crlf.ini";
    WriteText(g, "[S]\r\nk=v\r\n");
    ASSERT_TRUE(IniWriteString(g.c_str(), "S", "j", "w"));
    EXPECT_EQ(ReadText(g), "[S]\r\nk=v\r\nj=w\r\n");
    EXPECT_EQ(Get(g, "S", "j"), "w");
    EXPECT_FALSE(IniWriteString((dir / "no/such/folder.ini").c_str(), "S", "k", "v"));
}

TEST(IniTest, HighBytesRoundTrip) {
    TempDir dir;
    std::string f = dir / "b.ini";
    const char value[] = "\x8D\x8A name \xFF\x80 ";
    ASSERT_TRUE(IniWriteString(f.c_str(), "Bytes", "v", value));
    EXPECT_EQ(Get(f, "Bytes", "v"), value);
    EXPECT_NE(ReadText(f).find(value), std::string::npos);
}

TEST(IniTest, RefusesLineBreaksThatWouldWriteOtherLines) {
    TempDir dir;
    std::string f = dir / "r.ini";
    EXPECT_FALSE(IniWriteString(f.c_str(), "S", "k", "a\n[Evil]\nx=1"));
    EXPECT_FALSE(IniWriteString(f.c_str(), "S", "k=j", "v"));
    EXPECT_FALSE(IniWriteString(f.c_str(), "S]x", "k", "v"));
    EXPECT_FALSE(IniWriteString(f.c_str(), "S", "k\r", "v"));
    EXPECT_EQ(Get(f, "Evil", "x"), "<none>");
}

TEST(IniTest, SeesChangesMadeOutside) {
    TempDir dir;
    std::string f = dir / "ext.ini";
    WriteText(f, "[S]\nk=1\n");
    EXPECT_EQ(IniGetInt(f.c_str(), "S", "k", 0), 1);
    WriteText(f, "[S]\nk=2\n");  // same size
    struct utimbuf t{1000000000, 1000000000};
    utime(f.c_str(), &t);
    EXPECT_EQ(IniGetInt(f.c_str(), "S", "k", 0), 2);
    WriteText(f, "[S]\nk=345\n");
    EXPECT_EQ(IniGetInt(f.c_str(), "S", "k", 0), 345);
    std::filesystem::remove(f);
    EXPECT_EQ(IniGetInt(f.c_str(), "S", "k", 0), 0);
}

TEST(IniTest, ConcurrentWritersLoseNoKey) {
    TempDir dir;
    struct Ctx { std::string file; int index; } ctx[4];
    auto writer = [](void* a) {
        auto* c = static_cast<Ctx*>(a);
        for (int i = 0; i < 25; ++i) {
            std::string key = "k" + std::to_string(c->index) + "_" + std::to_string(i);
            IniWriteInt(c->file.c_str(), "S", key.c_str(), i);
            IniGetInt(c->file.c_str(), "S", "k0_0", 0);
        }
    };
    {
        Thread threads[4];
        for (int i = 0; i < 4; ++i) {
            ctx[i] = {dir / "mt.ini", i};
            ASSERT_TRUE(threads[i].Start(writer, &ctx[i]));
        }
    }
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) {
            std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(IniGetInt((dir / "mt.ini").c_str(), "S", key.c_str(), -1), i) << key;
        }
}

// The user's own file in a folder the user may write: replacing the file would be possible.
TEST(IniTest, UnreadableFileIsNotReplaced) {
    TempDir dir;
    std::string f = dir / "locked.ini";
    WriteText(f, "[S]\nkeep=1\n");
    ASSERT_TRUE(kortest::GiveToUnprivileged(dir.Path()));
    ASSERT_TRUE(kortest::GiveToUnprivileged(f));
    chmod(f.c_str(), 0);
    kortest::RunUnprivileged([&] {
        EXPECT_EQ(IniGetInt(f.c_str(), "S", "keep", 7), 7);
        EXPECT_FALSE(IniWriteString(f.c_str(), "S", "other", "2"));
        // Nor by keys written at once under a hold.
        IniHold hold(f.c_str());
        const IniSection s(f.c_str(), "S");
        const char* keys[] = {"other", "more"};
        const char* values[] = {"2", "3"};
        EXPECT_FALSE(s.WriteMany(keys, values, 2));
        EXPECT_TRUE(hold.End());
    });
    chmod(f.c_str(), 0600);
    EXPECT_EQ(IniGetInt(f.c_str(), "S", "keep", 7), 1);
    EXPECT_EQ(IniGetInt(f.c_str(), "S", "other", 7), 7);
}

// A write changes the cached lines before the file is replaced: when the replace fails (a
// folder the user may not write), reads still give the file as it is on disk.
TEST(IniTest, AFailedReplaceLeavesReadsOnTheFileOnDisk) {
    TempDir dir;
    const std::string folder = dir / "ro";
    std::filesystem::create_directory(folder);
    const std::string f = folder + "/s.ini";
    WriteText(f, "[S]\nkeep=1\n");
    ASSERT_TRUE(kortest::GiveToUnprivileged(dir.Path()));
    ASSERT_TRUE(kortest::GiveToUnprivileged(folder));
    ASSERT_TRUE(kortest::GiveToUnprivileged(f));
    chmod(folder.c_str(), 0500);
    kortest::RunUnprivileged([&] {
        EXPECT_EQ(IniGetInt(f.c_str(), "S", "keep", 7), 1);  // cached and indexed
        EXPECT_FALSE(IniWriteString(f.c_str(), "S", "keep", "2"));
        EXPECT_FALSE(IniWriteString(f.c_str(), "S", "added", "3"));
        EXPECT_EQ(IniGetInt(f.c_str(), "S", "keep", 7), 1);
        EXPECT_EQ(IniGetInt(f.c_str(), "S", "added", 7), 7);
    });
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(ReadText(f), "[S]\nkeep=1\n");
}

namespace {

// The writer's rule spelt out line by line: the value goes into the first section of the name
// (replacing the key's first line there, else after its last non-blank line), or into a new
// section at the end. Every line is written with a '\n'.
struct IniModel {
    std::vector<std::string> lines;
    static std::string Trim(std::string s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        return s;
    }
    static std::string Lower(std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    static std::string Body(std::string s) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        return s;
    }
    static bool Section(const std::string& line, std::string* name) {
        std::string s = Trim(Body(line));
        if (s.empty() || s[0] != '[') return false;
        s.erase(0, 1);
        *name = Trim(s.substr(0, s.find(']')));
        return true;
    }
    static bool Key(const std::string& line, std::string* key, std::string* value) {
        const std::string s = Body(line);
        const size_t eq = s.find('=');
        if (eq == std::string::npos) return false;
        *key = Trim(s.substr(0, eq));
        *value = s.substr(eq + 1);
        return true;
    }
    explicit IniModel(const std::string& text) {
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
    }
    bool Crlf() const { return !lines.empty() && !lines[0].empty() && lines[0].back() == '\r'; }
    // First section of the name: header index and end, or none.
    bool First(const std::string& sec, size_t* header, size_t* end) const {
        std::string name;
        for (size_t i = 0; i < lines.size(); ++i)
            if (Section(lines[i], &name) && Lower(name) == Lower(sec)) {
                *header = i;
                *end = lines.size();
                for (size_t j = i + 1; j < lines.size(); ++j)
                    if (Section(lines[j], &name)) {
                        *end = j;
                        break;
                    }
                return true;
            }
        return false;
    }
    std::string Get(const std::string& sec, const std::string& key) const {
        size_t header, end;
        std::string k, v;
        if (First(sec, &header, &end))
            for (size_t i = header + 1; i < end; ++i)
                if (Key(lines[i], &k, &v) && Lower(k) == Lower(key)) return v;
        return "<none>";
    }
    void Set(const std::string& sec, const std::string& key, const std::string& value) {
        const std::string eol = Crlf() ? "\r" : "";
        const std::string line = key + "=" + value + eol;
        size_t header, end;
        if (!First(sec, &header, &end)) {
            lines.push_back("[" + sec + "]" + eol);
            lines.push_back(line);
            return;
        }
        size_t lastFilled = header;
        std::string k, v;
        for (size_t i = header + 1; i < end; ++i) {
            if (Key(lines[i], &k, &v) && Lower(k) == Lower(key)) {
                lines[i] = line;
                return;
            }
            if (!Trim(Body(lines[i])).empty()) lastFilled = i;
        }
        lines.insert(lines.begin() + std::ptrdiff_t(lastFilled + 1), line);
    }
    std::string Text() const {
        std::string t;
        for (const std::string& l : lines) t += l + "\n";
        return t;
    }
};

} // namespace

// Random files and runs of writes, each alone and held together, against the rule above: the
// bytes written and every value read between the writes.
TEST(IniTest, WritesInPlaceGiveTheLinesTheRuleGives) {
    TempDir dir;
    const std::string f = dir / "r.ini";
    const char* pool[] = {"[A]", "[a]", "[B]", " [ C ] ", "x=1", "X = 2", "y=", "", "  ", ";c", "z=3", "[D", "w"};
    const char* sections[] = {"A", "b", "C", "D", "E"};
    const char* keys[] = {"x", "Y", "z", "w", "v"};
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int file = 0; file < 120; ++file) {
        const bool crlf = file % 5 == 4;
        std::string text;
        for (uint32_t i = 0, n = next(12); i < n; ++i) text += std::string(pool[next(13)]) + (crlf ? "\r\n" : "\n");
        if (!text.empty() && file % 7 == 3) text.pop_back();  // no line break after the last line
        const bool held = file % 2 == 1;
        WriteText(f, text);
        IniModel model(text);
        if (held) {
            ASSERT_TRUE(IniHoldWrites(f.c_str(), true));
        }
        for (uint32_t w = 0, n = 1 + next(10); w < n; ++w) {
            const std::string sec = sections[next(5)], key = keys[next(5)], value = std::to_string(next(100));
            ASSERT_TRUE(IniWriteString(f.c_str(), sec.c_str(), key.c_str(), value.c_str()));
            model.Set(sec, key, value);
            for (const char* s : sections)
                for (const char* k : keys) {
                    ASSERT_EQ(Get(f, s, k), model.Get(s, k)) << "file " << file << " write " << w << " [" << s << "] " << k;
                }
            if (!held) {
                ASSERT_EQ(ReadText(f), model.Text()) << "file " << file << " write " << w;
            }
        }
        if (held) {
            ASSERT_TRUE(IniHoldWrites(f.c_str(), false));
        }
        if (held && ReadText(f) != text) {
            EXPECT_EQ(ReadText(f), model.Text()) << "file " << file;
        }
    }
}

namespace {

// The same settings file under the layer and under its earlier line-editing implementation
// (IniReference.cpp): one copy each, every call made on both, the answers and the bytes on
// disk compared after each.
class IniTwins {
public:
    IniTwins(std::string now, std::string was, bool memory) : now_(std::move(now)), was_(std::move(was)), memory_(memory) {}

    void Put(const std::string& text) {
        for (const std::string* p : {&now_, &was_}) {
            if (memory_) {
                PutMemoryFile(p->c_str(), text.data(), text.size());
            } else {
                WriteText(*p + ".new", text);  // renamed over it: a new identity whatever the clock
                std::filesystem::rename(*p + ".new", *p);
            }
        }
    }
    void Remove() {
        std::error_code ec;
        for (const std::string* p : {&now_, &was_}) {
            if (memory_) plat::DeleteFile(p->c_str());
            else std::filesystem::remove(*p, ec);
        }
    }
    // What was read (cut to the size).
    std::string GetString(const char* s, const char* k, const char* def, int size) {
        char a[300], b[300];
        std::memset(a, 1, sizeof a);
        std::memset(b, 1, sizeof b);
        const int na = IniGetString(now_.c_str(), s, k, def, a, size);
        const int nb = iniref::IniGetString(was_.c_str(), s, k, def, b, size);
        EXPECT_EQ(na, nb);
        if (na != nb) return {};
        EXPECT_EQ(std::string(a, size_t(na) + 1), std::string(b, size_t(nb) + 1));
        return std::string(a, size_t(na));
    }
    void GetInt(const char* s, const char* k) {
        EXPECT_EQ(IniGetInt(now_.c_str(), s, k, -77), iniref::IniGetInt(was_.c_str(), s, k, -77));
    }
    void Write(const char* s, const char* k, const char* v) {
        EXPECT_EQ(IniWriteString(now_.c_str(), s, k, v), iniref::IniWriteString(was_.c_str(), s, k, v));
    }
    void WriteInt(const char* s, const char* k, int32_t v) {
        EXPECT_EQ(IniWriteInt(now_.c_str(), s, k, v), iniref::IniWriteInt(was_.c_str(), s, k, v));
    }
    void Hold(bool on) {
        depth_ += on ? 1 : depth_ > 0 ? -1 : 0;
        EXPECT_EQ(IniHoldWrites(now_.c_str(), on), iniref::IniHoldWrites(was_.c_str(), on));
    }
    void Release() {
        while (depth_ > 0) Hold(false);
    }
    int Depth() const { return depth_; }
    // The same bytes, or both files missing.
    void SameFiles() {
        std::string a, b;
        const bool ha = Bytes(now_, &a), hb = Bytes(was_, &b);
        ASSERT_EQ(ha, hb);
        ASSERT_EQ(a, b);
    }

private:
    bool Bytes(const std::string& path, std::string* out) const {
        if (memory_) return GetMemoryFile(path.c_str(), out);
        if (!std::filesystem::exists(path)) return false;
        *out = ReadText(path);
        return true;
    }
    std::string now_, was_;
    bool memory_;
    int depth_ = 0;
};

struct IniRandom {
    uint32_t seed;
    uint32_t operator()(uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    }
    template <class T, size_t N>
    T Pick(T (&pool)[N]) { return pool[(*this)(uint32_t(N))]; }
};

// Names and values as callers give them (case, blanks, the refused ones) and lines as files
// hold them (duplicates, comments, headers without a bracket, keys before any section).
const char* kTwinSections[] = {"A", "a", " A\t", "B", "Sec One", "sec ONE", "", "[x", "D", "c]", "d\n", nullptr};
// Long ones too, with their break or '=' in the first eight bytes and past them.
const char* kTwinKeys[] = {"k", "K", " k ", "key2", "KEY2", "x y", "", "[k", ";c", "k\r", "a=b", "  a longer key  ",
                           "lo=nger key", "longer key\r", nullptr};
const char* kTwinValues[] = {"1", "", "  v ", "0x1F", "-5", "a=b", "\x8D\xFF", "v\n", "[S]", "12 ", "a longer value",
                             "a lo\nnger value", "a longer\rvalue", nullptr};
const char* kTwinLines[] = {"[A]", "[a]", "[ B ]", "[D", "[]", "[Sec One]", "[x]tail", "k=1", "K = 2", "key2=0x10",
                            " k =  spaced ", "x y=3", "=empty", ";c=comment", "k", "", "  ", "\t", "a=b=c", "[k=1",
                            "\x8D=\xFF", "k=\r", "KEY2=", "\r"};

std::string TwinText(IniRandom& rnd) {
    const char* breaks[] = {"\n", "\r\n", "\n", "\r\n", "\r"};
    const char* lineBreak = breaks[rnd(4)];
    std::string text;
    for (uint32_t i = 0, n = rnd(30); i < n; ++i) {
        text += rnd.Pick(kTwinLines);
        text += rnd(20) == 0 ? rnd.Pick(breaks) : lineBreak;
    }
    if (!text.empty() && rnd(4) == 0) text.pop_back();  // no final line break, or half a CR LF
    return text;
}

// One random call on both; the names from the pools or from the file's own.
void TwinStep(IniTwins& t, IniRandom& rnd, const std::vector<std::string>& names) {
    auto section = [&] { return !names.empty() && rnd(2) ? names[rnd(uint32_t(names.size()))].c_str() : rnd.Pick(kTwinSections); };
    auto key = [&] { return !names.empty() && rnd(2) ? names[rnd(uint32_t(names.size()))].c_str() : rnd.Pick(kTwinKeys); };
    const uint32_t op = rnd(100);
    const int sizes[] = {1, 3, 300};
    if (op < 25) t.GetString(section(), key(), rnd.Pick(kTwinValues), rnd.Pick(sizes));
    else if (op < 35) t.GetInt(section(), key());
    else if (op < 65) t.Write(section(), key(), rnd.Pick(kTwinValues));
    else if (op < 75) t.WriteInt(section(), key(), int32_t(rnd(2000)) - 1000);
    else if (op < 80) t.Write(section(), nullptr, nullptr);
    else if (op < 88) t.Hold(t.Depth() < 3 && rnd(2));
    else if (op < 90) t.Put(TwinText(rnd));
    else if (op < 91) t.Remove();
    else {  // what was read written back: unchanged lines leave the file as it is
        const char* s = section();
        const char* k = key();
        t.Write(s, k, t.GetString(s, k, "", 300).c_str());
    }
}

// The section and key names a file holds.
std::vector<std::string> NamesIn(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line) && names.size() < 200;) {
        std::string name, value;
        if (IniModel::Section(line, &name) || IniModel::Key(line, &name, &value)) names.push_back(name);
    }
    return names;
}

} // namespace

// Random files and runs of reads, writes, deletes, holds and changes made outside, in memory
// and on disk; then every file of the fuzz corpora and the resources, each read key by key and
// changed under a hold.
TEST(IniTest, AnswersAndWritesAsTheLineEditingImplementationDid) {
    EnableMemoryFiles();
    TempDir dir;
    IniRandom rnd{2024};
    for (int run = 0; run < 160; ++run) {
        const bool memory = run % 4 != 3;
        const std::string name = "t" + std::to_string(run % 5) + ".ini";
        IniTwins t(memory ? "mem:/now/" + name : dir / ("now_" + name), memory ? "mem:/was/" + name : dir / ("was_" + name), memory);
        t.Put(TwinText(rnd));
        for (int step = 0; step < (memory ? 60 : 20); ++step) {
            TwinStep(t, rnd, {});
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << "run " << run << " step " << step;
            if (HasFailure()) return;
        }
        t.Release();
        ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << "run " << run;
    }

    // A file's line-break style after its first section went: taken again from the file once
    // a hold wrote it, kept from the parse after a write without a hold.
    for (const char* text : {"[A]\r\nk=1\r\n[B]\nj=2\n", "[A]\nk=1\n[B]\r\nj=2\r\n"})
        for (bool held : {false, true}) {
            IniTwins t("mem:/now/style.ini", "mem:/was/style.ini", true);
            t.Put(text);
            t.GetString("A", "k", "", 300);
            if (held) t.Hold(true);
            t.Write("a", nullptr, nullptr);
            t.Release();
            t.Write("B", "x", "1");
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << text << held;
        }
    {  // one line replaced many times without a hold: the parse's text is compacted now and then
        IniTwins t("mem:/now/many.ini", "mem:/was/many.ini", true);
        t.Put("[A]\nk=1\n[B]\nj=2\n");
        for (int i = 0; i < 100; ++i) {
            t.Write(i % 3 ? "A" : "B", "k", (std::string(700, 'v') + std::to_string(i)).c_str());
            t.GetString("a", "K", "", 300);
            t.GetString("B", "j", "", 300);
        }
        ASSERT_NO_FATAL_FAILURE(t.SameFiles());
    }

    const std::string top = kortest::SourceDir();
    int files = 0;
    for (const char* folder : {"/fuzz/corpus", "/resources"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(top + folder)) {
            if (!e.is_regular_file() || e.file_size() > 65536) continue;
            const std::string text = ReadText(e.path().string());
            const std::vector<std::string> names = NamesIn(text);
            IniTwins t("mem:/now/c.ini", "mem:/was/c.ini", true);
            t.Put(text);
            ++files;
            t.Hold(true);
            const size_t some = std::min<size_t>(names.size(), 40);
            for (size_t s = 0; s < some; ++s)
                for (size_t k = 0; k < names.size(); ++k) t.GetString(names[s].c_str(), names[k].c_str(), "<none>", 300);
            for (size_t i = 0; i < names.size(); ++i) t.Write(names[i].c_str(), names[(i + 1) % names.size()].c_str(), "w");
            t.Release();
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << e.path();
            for (int step = 0; step < 30; ++step) TwinStep(t, rnd, names);
            t.Release();
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << e.path();
            if (HasFailure()) return;
        }
    EXPECT_GT(files, 300);
}

namespace {

// A step of SectionSteps: a read or write through the object of its section (or the single
// call), a single call under the objects, a hold, an object dropped, the file changed outside.
struct SectionStep {
    enum Kind { kGetString, kGetInt, kWrite, kWriteInt, kSingleWrite, kHold, kDrop, kPut, kRemove, kWriteBack, kGetMany, kWriteMany } kind;
    const char* section = nullptr;
    const char* key = nullptr;
    const char* value = nullptr;
    int size = 300;
    int32_t number = 0;
    bool on = false;
    std::string text = {};
};

// How PlaySteps makes its calls: the single calls, or objects given zero-ended keys and values,
// views of them or a key list made of the views for their reads and writes of many.
enum class Calls { kSingle, kObjects, kObjectsWithViews, kObjectsWithKeyList };

// Zero-ended texts as views, a null one as a view with a null data().
std::vector<std::string_view> Views(const std::vector<const char*>& texts) {
    std::vector<std::string_view> views;
    for (const char* t : texts) views.push_back(t ? std::string_view(t) : std::string_view());
    return views;
}

// The steps played on one file, through objects that live across them or through the single
// calls; what each answered and the file's bytes after it.
std::vector<std::string> PlaySteps(const std::vector<SectionStep>& steps, const std::string& path, Calls calls) {
    const bool objects = calls != Calls::kSingle;
    const bool views = calls == Calls::kObjectsWithViews;
    const bool list = calls == Calls::kObjectsWithKeyList;
    std::map<const char*, std::unique_ptr<IniSection>> sections;
    auto of = [&](const char* s) -> const IniSection& {
        std::unique_ptr<IniSection>& p = sections[s];
        if (!p) p = std::make_unique<IniSection>(path.c_str(), s);
        return *p;
    };
    const char* f = path.c_str();
    auto get = [&](const SectionStep& t, const char* def, int size) {
        char b[300];
        std::memset(b, 1, sizeof b);
        const int n = objects ? of(t.section).GetString(t.key, def, b, size) : IniGetString(f, t.section, t.key, def, b, size);
        return std::to_string(n) + ":" + std::string(b, size_t(std::max(n, 0)) + 1);
    };
    auto write = [&](const SectionStep& t, const char* v) {
        return objects ? of(t.section).WriteString(t.key, v) : IniWriteString(f, t.section, t.key, v);
    };
    std::vector<std::string> said;
    int depth = 0;
    for (const SectionStep& t : steps) {
        std::string a;
        switch (t.kind) {
        case SectionStep::kGetString: a = get(t, t.value, t.size); break;
        case SectionStep::kGetInt:
            a = std::to_string(objects ? of(t.section).GetInt(t.key, -77) : IniGetInt(f, t.section, t.key, -77));
            break;
        case SectionStep::kWrite: a = std::to_string(write(t, t.value)); break;
        case SectionStep::kWriteInt:
            a = std::to_string(objects ? of(t.section).WriteInt(t.key, t.number) : IniWriteInt(f, t.section, t.key, t.number));
            break;
        case SectionStep::kSingleWrite: a = std::to_string(IniWriteString(f, t.section, t.key, t.value)); break;
        case SectionStep::kHold:
            depth += t.on ? 1 : -1;
            a = std::to_string(IniHoldWrites(f, t.on));
            break;
        case SectionStep::kDrop: sections.erase(t.section); break;
        case SectionStep::kPut: PutMemoryFile(f, t.text.data(), t.text.size()); break;
        case SectionStep::kRemove: plat::DeleteFile(f); break;
        case SectionStep::kGetMany: {
            // Every pool key (a null one too) and the step's own: at once through the object,
            // or each by the single look-up, "\x01" standing for a missing key.
            std::vector<const char*> keys(std::begin(kTwinKeys), std::end(kTwinKeys));
            keys.push_back(t.key);
            if (objects) {
                const IniSection::ValueUse use = [](void* context, size_t, const char* v, size_t n) {
                    std::string& out = *static_cast<std::string*>(context);
                    out.append(v ? std::string(v, n) : std::string("\x01")).push_back('|');
                };
                if (views) of(t.section).GetMany(Views(keys).data(), keys.size(), use, &a);
                else if (list) of(t.section).GetMany(IniKeyList(Views(keys).data(), keys.size()), use, &a);
                else of(t.section).GetMany(keys.data(), keys.size(), use, &a);
            } else {
                for (const char* k : keys) {
                    char b[300];
                    IniGetString(f, t.section, k, "\x01", b, sizeof b);
                    a.append(b).push_back('|');
                }
            }
            break;
        }
        case SectionStep::kWriteMany: {
            // Pool keys with values from the pool (refused ones among both, null ones in some
            // runs), each key twice, written at once through the object or one by one.
            std::vector<const char*> keys, values;
            for (size_t i = 0; i + 1 < std::size(kTwinKeys) * 2; ++i) {
                const char* k = kTwinKeys[(i + size_t(t.size)) % std::size(kTwinKeys)];
                const char* v = kTwinValues[(i * 7 + size_t(t.number)) % std::size(kTwinValues)];
                keys.push_back(k || t.number % 4 == 0 ? k : "plain");
                values.push_back(v || t.number % 3 == 0 ? v : "9");
            }
            bool ok = true;
            if (views) {
                ok = of(t.section).WriteMany(Views(keys).data(), Views(values).data(), keys.size());
            } else if (list) {
                // In two calls, from the list's start and from a place in it.
                const IniKeyList l(Views(keys).data(), keys.size());
                const std::vector<std::string_view> v = Views(values);
                const size_t half = size_t(t.size) % keys.size();
                ok = of(t.section).WriteMany(l, 0, v.data(), half);
                ok &= of(t.section).WriteMany(l, half, v.data() + half, keys.size() - half);
            } else if (objects) ok = of(t.section).WriteMany(keys.data(), values.data(), keys.size());
            else
                for (size_t i = 0; i < keys.size(); ++i) ok &= IniWriteString(f, t.section, keys[i], values[i]);
            a = std::to_string(ok);
            break;
        }
        case SectionStep::kWriteBack: {
            const std::string back = get(t, "", 300);
            a = std::to_string(write(t, back.substr(back.find(':') + 1, back.size() - back.find(':') - 2).c_str()));
            break;
        }
        }
        if (t.kind == SectionStep::kDrop) continue;
        std::string bytes;
        said.push_back(a + " | " + (GetMemoryFile(f, &bytes) ? bytes : "<none>"));
    }
    for (; depth > 0; --depth) IniHoldWrites(f, false);
    std::string bytes;
    said.push_back(GetMemoryFile(f, &bytes) ? bytes : "<none>");
    return said;
}

// A random run of steps on a random file; many: a share of the reads are kGetMany.
std::vector<SectionStep> RandomSteps(IniRandom& rnd, bool many) {
    using S = SectionStep;
    const int sizes[] = {1, 3, 300};
    std::vector<SectionStep> steps;
    steps.push_back({S::kPut, nullptr, nullptr, nullptr, 0, 0, false, TwinText(rnd)});
    int depth = 0;
    for (int step = 0; step < 80; ++step) {
        SectionStep t{S::kGetString, rnd.Pick(kTwinSections), rnd.Pick(kTwinKeys), rnd.Pick(kTwinValues), rnd.Pick(sizes)};
        const uint32_t op = rnd(100);
        if (op < 25) t.kind = many && rnd(2) ? S::kGetMany : S::kGetString;
        else if (op < 35) t.kind = S::kGetInt;
        else if (op < 55 && many && rnd(3) == 0) t.kind = S::kWriteMany, t.size = int(rnd(20)), t.number = int32_t(rnd(20));
        else if (op < 55) t.kind = S::kWrite;
        else if (op < 62) t.kind = S::kWriteInt, t.number = int32_t(rnd(2000)) - 1000;
        else if (op < 66) t.kind = S::kWrite, t.value = nullptr;
        else if (op < 74) t.kind = S::kSingleWrite;
        else if (op < 77) t.kind = S::kSingleWrite, t.key = t.value = nullptr;
        else if (op < 87) t.kind = S::kHold, t.on = depth == 0 || (depth < 3 && rnd(3) == 0);
        else if (op < 92) t.kind = S::kDrop;
        else if (op < 95) t.kind = S::kPut, t.text = TwinText(rnd);
        else if (op < 96) t.kind = S::kRemove;
        else t.kind = S::kWriteBack;
        if (t.kind == S::kHold) depth += t.on ? 1 : -1;
        steps.push_back(t);
    }
    return steps;
}

void SameSteps(const std::vector<SectionStep>& steps, const std::string& name) {
    const std::vector<std::string> was = PlaySteps(steps, "mem:/sec/was/" + name, Calls::kSingle);
    for (const Calls calls : {Calls::kObjects, Calls::kObjectsWithViews, Calls::kObjectsWithKeyList}) {
        const std::vector<std::string> now = PlaySteps(steps, "mem:/sec/now/" + name, calls);
        ASSERT_EQ(now.size(), was.size());
        for (size_t i = 0; i < now.size(); ++i) ASSERT_EQ(now[i], was[i]) << "step " << i << ", calls " << int(calls);
    }
}

}  // namespace

// Reads and writes of many keys through one object find the file and section once under a
// hold; what they answer and write must stay the single calls' across writes by other objects
// and calls, holds beginning and ending, new sections, deletes and files changed or removed
// outside. Each run is played twice, through objects and through the single calls, on a file
// of its own (a write anywhere makes every object find its section again).
TEST(IniTest, SectionCallsAnswerAndWriteAsTheSingleCalls) {
    EnableMemoryFiles();
    using S = SectionStep;
    // A key written by another call, then read, in one hold; a section another object found
    // missing, made by a write; a section deleted under its object.
    ASSERT_NO_FATAL_FAILURE(SameSteps({{S::kPut, nullptr, nullptr, nullptr, 0, 0, false, "[A]\nk=1\n[a]\nk=2\nj=3\n"},
                                       {S::kHold, nullptr, nullptr, nullptr, 0, 0, true},
                                       {S::kGetString, "A", "k", "-"},
                                       {S::kSingleWrite, "a", "new", "4"},
                                       {S::kGetString, "A", "NEW", "-"},
                                       {S::kGetString, "a", "j", "-"},
                                       {S::kGetString, "b", "X", "-"},
                                       {S::kWrite, "B", "x", "5"},
                                       {S::kGetString, "b", "X", "-"},
                                       {S::kSingleWrite, "B", nullptr, nullptr},
                                       {S::kGetString, "b", "x", "-"},
                                       {S::kWrite, "b", "x", "6"},
                                       {S::kHold, nullptr, nullptr, nullptr, 0, 0, false},
                                       {S::kGetString, "B", "x", "-"}},
                                      "one.ini"));
    // A key read after the line before it, where the next line holds it again (the first line
    // answers), where the next line's key is only its start, or is the same but spaced or ends
    // the line in a CR.
    ASSERT_NO_FATAL_FAILURE(SameSteps({{S::kPut, nullptr, nullptr, nullptr, 0, 0, false, "[A]\nk=1\nK=2\nj=3\n"},
                                       {S::kHold, nullptr, nullptr, nullptr, 0, 0, true},
                                       {S::kGetString, "A", "k", "-", 300},
                                       {S::kGetString, "A", "K", "-", 300},
                                       {S::kGetString, "A", "j", "-", 300},
                                       {S::kGetInt, "A", "k", "-"},
                                       {S::kGetInt, "A", "K", "-"},
                                       {S::kHold, nullptr, nullptr, nullptr, 0, 0, false}},
                                      "two.ini"));
    ASSERT_NO_FATAL_FAILURE(SameSteps({{S::kPut, nullptr, nullptr, nullptr, 0, 0, false, "[A]\nx y=4\na=b=c\nq =5\nr=6\r\n"},
                                       {S::kHold, nullptr, nullptr, nullptr, 0, 0, true},
                                       {S::kGetString, "A", "x y", "-", 300},
                                       {S::kGetString, "A", "a=b", "-", 300},
                                       {S::kGetString, "A", "x y", "-", 300},
                                       {S::kGetString, "A", "a", "-", 300},
                                       {S::kGetString, "A", "q", "-", 300},
                                       {S::kGetString, "A", "r", "-", 300},
                                       {S::kHold, nullptr, nullptr, nullptr, 0, 0, false}},
                                      "three.ini"));
    IniRandom rnd{79};
    for (int run = 0; run < 150; ++run)
        ASSERT_NO_FATAL_FAILURE(SameSteps(RandomSteps(rnd, false), "s" + std::to_string(run % 3) + ".ini")) << "run " << run;
}

// Many keys read at once through an object answer, key by key, what the single look-ups
// answer, missing keys, damaged lines and duplicates included, held or not, amid the same
// writes, deletes and outside changes; many written at once answer and write what the
// single writes do.
TEST(IniTest, ManyKeysReadOrWrittenAtOnceAnswerAsTheSingleCalls) {
    EnableMemoryFiles();
    IniRandom rnd{4242};
    for (int run = 0; run < 150; ++run)
        ASSERT_NO_FATAL_FAILURE(SameSteps(RandomSteps(rnd, true), "m" + std::to_string(run % 3) + ".ini")) << "run " << run;
}

// Files of many keys written from nothing, held, as the panel set-ups write them (through
// section objects, in order and out of it), then written again where the last one was,
// changed key by key, cut by deletes and rewritten line by line: the answers and bytes of
// the earlier implementation after every step, in memory and on disk.
TEST(IniTest, LargeFilesWrittenAgainAnswerAndWriteAsTheLineEditingImplementationDid) {
    EnableMemoryFiles();
    TempDir dir;
    IniRandom rnd{4242};
    const char* sections[] = {"MidiConfig", "SetupA", "midiconfig", "Other"};
    for (const bool memory : {true, false}) {
        const std::string now = memory ? "mem:/big/now.cps" : dir / "now.cps";
        const std::string was = memory ? "mem:/big/was.cps" : dir / "was.cps";
        IniSetFlushToDisk(now.c_str(), false);
        iniref::IniSetFlushToDisk(was.c_str(), false);
        IniTwins t(now, was, memory);
        auto key = [&](uint32_t n) { return (n % 3 ? "Key_" : "knob ") + std::to_string(n); };
        for (int round = 0; round < (memory ? 8 : 3); ++round) {
            t.Remove();
            const uint32_t count = 100 + rnd(1400);
            const bool inOrder = round % 2 == 0;
            const bool crlf = round % 4 == 3;
            if (crlf) t.Put("; set-up\r\n");  // lines of the style of the file's first
            {
                IniHoldWrites(now.c_str(), true);
                iniref::IniHoldWrites(was.c_str(), true);
                std::vector<std::unique_ptr<IniSection>> objects;
                for (const char* s : sections) objects.push_back(std::make_unique<IniSection>(now.c_str(), s));
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t s = inOrder ? (i * 4 / count) : rnd(4);
                    const std::string k = key(inOrder ? i : rnd(count));
                    const std::string v = rnd(8) ? std::to_string(rnd(100000)) : "";
                    if (rnd(5)) {
                        EXPECT_EQ(objects[s]->WriteString(k.c_str(), v.c_str()), iniref::IniWriteString(was.c_str(), sections[s], k.c_str(), v.c_str()));
                    } else {
                        const int32_t n = int32_t(rnd(4000)) - 2000;
                        EXPECT_EQ(objects[s]->WriteInt(k.c_str(), n), iniref::IniWriteInt(was.c_str(), sections[s], k.c_str(), n));
                    }
                    if (rnd(16) == 0) {
                        char a[300], b[300];
                        const uint32_t r = rnd(4);
                        const std::string rk = key(rnd(count));
                        const int na = objects[r]->GetString(rk.c_str(), "-", a, sizeof a);
                        const int nb = iniref::IniGetString(was.c_str(), sections[r], rk.c_str(), "-", b, sizeof b);
                        ASSERT_EQ(std::string(a, size_t(na)), std::string(b, size_t(nb))) << rk;
                    }
                }
                EXPECT_TRUE(IniHoldWrites(now.c_str(), false));
                EXPECT_TRUE(iniref::IniHoldWrites(was.c_str(), false));
            }
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << "round " << round;
            for (uint32_t i = 0; i < count; i += 1 + rnd(7)) {
                t.GetString(sections[rnd(4)], key(i).c_str(), "-", 300);
                t.GetInt(sections[rnd(4)], key(i).c_str());
            }
            // Unheld changes: a value in the middle, a key new to the first section, a section
            // new at the end, a key and a section deleted.
            for (int step = 0; step < (memory ? 12 : 4); ++step) {
                const char* s = sections[rnd(4)];
                const std::string k = key(rnd(count + 50));
                switch (rnd(6)) {
                case 0: t.Write(s, nullptr, nullptr); break;
                case 1: t.Write(s, k.c_str(), nullptr); break;
                case 2: t.Write(("New" + std::to_string(rnd(3))).c_str(), k.c_str(), "n"); break;
                default: t.Write(s, k.c_str(), std::to_string(rnd(1000)).c_str()); break;
                }
                ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << "round " << round << " step " << step;
                t.GetString(s, k.c_str(), "-", 300);
            }
            // The whole file held again (its parse shared with the cache until written) and
            // changed through section objects.
            {
                t.Hold(true);
                const IniSection object(now.c_str(), "MidiConfig");
                for (int i = 0; i < 60; ++i) {
                    const std::string k = key(rnd(count + 20));
                    if (i % 3 == 0) {
                        EXPECT_EQ(object.WriteString(k.c_str(), "held"), iniref::IniWriteString(was.c_str(), "MidiConfig", k.c_str(), "held"));
                    }
                    char a[300], b[300];
                    const int na = object.GetString(k.c_str(), "-", a, sizeof a);
                    const int nb = iniref::IniGetString(was.c_str(), "MidiConfig", k.c_str(), "-", b, sizeof b);
                    ASSERT_EQ(std::string(a, size_t(na)), std::string(b, size_t(nb))) << k;
                    t.GetString("Other", k.c_str(), "-", 300);
                }
                t.Release();
            }
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << "round " << round;
            // One line replaced until the text is made again, then new keys after it.
            for (int i = 0; i < (memory ? 40 : 6); ++i) t.Write("Other", "long", std::string(300 + rnd(400), char('a' + i % 26)).c_str());
            for (int i = 0; i < 5; ++i) t.Write("Other", key(count + 100 + uint32_t(i)).c_str(), "tail");
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << "round " << round;
            // A text without a final line break, written to.
            t.Put("[MidiConfig]\nKey_1=1\n[Other]\nlast=1");
            t.Write("Other", "after", "2");
            t.Write("MidiConfig", "Key_2", "3");
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << "round " << round;
            if (HasFailure()) return;
        }
    }
}

// Runs of keys written at once through a section object under a hold, as a save writes a
// section: into a file made from nothing, or one whose section ends it (in a key line, in
// blank lines, without a final line break, in CR LF), or stands before another, or is there
// twice; runs longer than the object takes in one step, keys the file (in the order of its
// lines too) or the run already holds, refused keys, values already there and a missing
// value among them, new sections between runs. The bytes must be those of the earlier implementation's single writes.
TEST(IniTest, RunsOfKeysWrittenAtOnceGiveTheBytesOfTheSingleWrites) {
    EnableMemoryFiles();
    TempDir dir;
    const char* starts[] = {nullptr,
                            "[Other]\nx=1\n[MidiConfig]\nKey_3=old\nKey_9=old\n",
                            "[Other]\r\nx=1\r\n[MidiConfig]\r\nKey_3=old\r\n",
                            "[MidiConfig]\nKey_1=1\n\n\n",
                            "[MidiConfig]\nKey_2=2\n[Other]\nx=1\n",
                            "[ midiconfig ]\nKey_5=5",
                            "[MidiConfig]\nKey_1=1\n[MidiConfig]\nKey_7=dup\n"};
    IniRandom rnd{83};
    for (const bool memory : {true, false})
        for (const char* start : starts) {
            const std::string now = memory ? "mem:/runs/now.cps" : dir / "now.cps";
            const std::string was = memory ? "mem:/runs/was.cps" : dir / "was.cps";
            IniSetFlushToDisk(now.c_str(), false);
            iniref::IniSetFlushToDisk(was.c_str(), false);
            IniTwins t(now, was, memory);
            t.Remove();
            if (start) t.Put(start);
            t.Hold(true);
            const IniSection object(now.c_str(), "MidiConfig");
            std::vector<std::string> texts;
            for (int run = 0; run < (memory ? 12 : 3); ++run) {
                const size_t count = 1 + rnd(150);
                texts.clear();
                texts.reserve(2 * count);
                std::vector<const char*> keys, values;
                for (size_t i = 0; i < count; ++i) {
                    const uint32_t pick = rnd(40);
                    // Every third run the keys in order, as a file written again over itself.
                    const uint32_t n = run % 3 == 1 ? uint32_t(i) : pick < 30 ? rnd(400) : rnd(12);
                    texts.push_back(pick == 0 ? "bad=key" : "Key_" + std::to_string(n));
                    // Some runs, and the few keys, write what is there: replaces that change nothing.
                    const bool same = run % 3 == 0 || pick == 2 || pick >= 30;
                    texts.push_back(same ? "old" : pick == 1 ? "" : std::to_string(rnd(1000)));
                    keys.push_back(texts[2 * i].c_str());
                    values.push_back(run % 4 == 3 && i == count / 2 ? nullptr : texts[2 * i + 1].c_str());
                }
                bool ok = true;
                for (size_t i = 0; i < count; ++i) ok &= iniref::IniWriteString(was.c_str(), "MidiConfig", keys[i], values[i]);
                EXPECT_EQ(object.WriteMany(keys.data(), values.data(), count), ok) << "run " << run;
                if (rnd(4) == 0) t.Write(("New" + std::to_string(run)).c_str(), "n", "1");
                if (rnd(4) == 0) t.GetString("MidiConfig", keys[rnd(uint32_t(count))], "-", 300);
                if (run % 2 == 0) {  // the file written, then held again
                    t.Release();
                    ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << (start ? start : "<none>") << " run " << run;
                    t.Hold(true);
                }
            }
            t.Release();
            ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << (start ? start : "<none>");
            for (int i = 0; i < 400; i += 7) t.GetString("MidiConfig", ("Key_" + std::to_string(i)).c_str(), "-", 300);
            if (HasFailure()) return;
        }
}

// Keys and values of every length up to 40 (the lengths a line's bytes are moved in pieces
// of), written in runs under a hold and read back in the order of their lines; and keys read
// in order that are a line's text up to an '=' at any place in them: the bytes and answers of
// the earlier implementation.
TEST(IniTest, NamesAndValuesOfEveryLengthWriteAndReadAsTheLineEditingImplementationDid) {
    EnableMemoryFiles();
    const std::string now = "mem:/lengths/now.ini", was = "mem:/lengths/was.ini";
    IniTwins t(now, was, true);
    auto text = [](size_t n, size_t seed) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += "AbcXyz019_-.\x7f\xe9+~"[(i * 7 + seed) % 16];
        return s;
    };
    // GetMany's answers against the earlier implementation's single reads.
    auto sameReads = [&](const char* section, const std::vector<std::string>& asked) {
        t.Hold(true);
        const IniSection reader(now.c_str(), section);
        std::vector<const char*> keys;
        for (const std::string& k : asked) keys.push_back(k.c_str());
        std::vector<std::string> got(keys.size(), "<missing>");
        reader.GetMany(keys.data(), keys.size(), [](void* context, size_t i, const char* v, size_t n) {
            if (v) (*static_cast<std::vector<std::string>*>(context))[i].assign(v, n);
        }, &got);
        t.Release();
        for (size_t i = 0; i < keys.size(); ++i) {
            char b[300];
            iniref::IniGetString(was.c_str(), section, keys[i], "<missing>", b, sizeof b);
            EXPECT_EQ(got[i], b) << section << " " << keys[i];
        }
    };
    for (const bool crlf : {false, true}) {
        t.Remove();
        if (crlf) t.Put("; set-up\r\n");
        std::vector<std::string> keys, values;
        for (size_t k = 1; k <= 40; ++k)
            for (size_t v = 0; v <= 40; v += 1 + k % 3) {
                keys.push_back("K" + std::to_string(k) + "_" + std::to_string(v) + text(k, v));
                values.push_back(text(v, k));
            }
        std::vector<const char*> kp, vp;
        for (size_t i = 0; i < keys.size(); ++i) kp.push_back(keys[i].c_str()), vp.push_back(values[i].c_str());
        t.Hold(true);
        const IniSection object(now.c_str(), "Lengths");
        bool ok = true;
        for (size_t i = 0; i < keys.size(); ++i) ok &= iniref::IniWriteString(was.c_str(), "Lengths", kp[i], vp[i]);
        EXPECT_EQ(object.WriteMany(kp.data(), vp.data(), kp.size()), ok);
        t.Release();
        ASSERT_NO_FATAL_FAILURE(t.SameFiles()) << "crlf " << crlf;
        ASSERT_NO_FATAL_FAILURE(sameReads("Lengths", keys));
        // Lines "p=s=v" whose "p=s" is n bytes long, the first '=' at every place; each asked
        // right after the line before it was found, then the line's own key.
        for (size_t n = 1; n <= 20; ++n) {
            const std::string section = "Eq" + std::to_string(n);
            std::vector<std::string> asked;
            for (size_t at = 0; at < n; ++at) {
                const std::string p = text(at, n), s = text(n - at - 1, at);
                t.Write(section.c_str(), p.c_str(), (s + "=v").c_str());
                asked.push_back(p + "=" + s);
                asked.push_back(p);
            }
            ASSERT_NO_FATAL_FAILURE(sameReads(section.c_str(), asked));
        }
        if (HasFailure()) return;
    }
}

namespace {

// Every pool key of every pool section as the single reads answer it (of the earlier
// implementation when reference), "\x01" for a missing one.
std::string EveryAnswer(const std::string& file, bool reference = false) {
    std::string said;
    for (const char* s : kTwinSections)
        for (const char* k : kTwinKeys) {
            char b[300];
            if (reference) iniref::IniGetString(file.c_str(), s, k, "\x01", b, sizeof b);
            else IniGetString(file.c_str(), s, k, "\x01", b, sizeof b);
            said.append(b).push_back('|');
        }
    return said;
}

}  // namespace

// A memory file saved under a hold beside its target and renamed over it (as the CD text and
// other saves do) is then read from the parse its writes left, not read again: it must answer
// and write as the earlier implementation reading the file, for random files written over
// random ones (or renamed unread), where another file of the same size was read just before;
// after the target changes in place (same size, new bytes), its new bytes answer.
TEST(IniTest, AMemoryFileRenamedOverAnotherAnswersAndWritesAsTheLineEditingImplementationDid) {
    EnableMemoryFiles();
    const std::string target = "mem:/renamed/t.ini", temp = "mem:/renamed/t.ini.new", other = "mem:/renamed/other.ini";
    const std::string was = "mem:/renamed/was.ini";
    IniRandom rnd{1234};
    for (int run = 0; run < 120; ++run) {
        const std::string old = TwinText(rnd), base = TwinText(rnd);
        PutMemoryFile(target.c_str(), old.data(), old.size());
        EveryAnswer(target);  // the target's old parse cached
        PutMemoryFile(temp.c_str(), base.data(), base.size());
        if (run % 3 != 2) {  // else renamed unread: no parse of it is cached
            IniHoldWrites(temp.c_str(), true);
            for (int w = 0, n = int(rnd(12)); w < n; ++w)
                IniWriteString(temp.c_str(), rnd.Pick(kTwinSections), rnd.Pick(kTwinKeys), rnd.Pick(kTwinValues));
            IniHoldWrites(temp.c_str(), false);
        }
        std::string written;
        ASSERT_TRUE(GetMemoryFile(temp.c_str(), &written));
        const std::string blank(written.size(), 'x');  // of the same size, no keys, read
        PutMemoryFile(other.c_str(), blank.data(), blank.size());
        EveryAnswer(other);
        ASSERT_TRUE(plat::DeleteFile(target.c_str()));
        ASSERT_TRUE(RenameFile(temp.c_str(), target.c_str()));
        ASSERT_EQ(EveryAnswer(target), EveryAnswer(target, true)) << "run " << run << "\n" << written;
        // A write gives the earlier implementation's bytes, then its answers.
        PutMemoryFile(was.c_str(), written.data(), written.size());
        const char* s = rnd.Pick(kTwinSections);
        const char* k = rnd.Pick(kTwinKeys);
        const char* v = rnd.Pick(kTwinValues);
        EXPECT_EQ(IniWriteString(target.c_str(), s, k, v), iniref::IniWriteString(was.c_str(), s, k, v));
        std::string a, b;
        ASSERT_TRUE(GetMemoryFile(target.c_str(), &a) && GetMemoryFile(was.c_str(), &b));
        ASSERT_EQ(a, b) << "run " << run;
        ASSERT_EQ(EveryAnswer(target), EveryAnswer(target, true)) << "run " << run;
        // New bytes of the same size in place.
        std::string changed = a;
        for (char& c : changed) c = c == '1' ? '2' : c == '2' ? '1' : c;
        PutMemoryFile(target.c_str(), changed.data(), changed.size());
        ASSERT_EQ(EveryAnswer(target), EveryAnswer(target, true)) << "run " << run;
        if (HasFailure()) return;
    }
}
