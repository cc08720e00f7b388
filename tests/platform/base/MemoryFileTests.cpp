// Memory files ("mem:/") must behave as disk files do through every call of the file layer.
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Mmio.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace plat;

namespace {

// A missing file is recorded as a non-fatal failure with its path, so the caller's own comparison
// still runs and shows what it got.
std::string Content(const char* path) {
    std::string s;
    EXPECT_TRUE(GetMemoryFile(path, &s)) << path;
    return s;
}

// Reads the file back through RawFile instead of the Mmio calls under comparison. A file that
// cannot be opened gives the marker text, so it never compares equal to an empty file. The string
// is sized first, so a short read would leave zero bytes at the end and show up in a comparison.
std::string DiskContent(const std::string& path) {
    RawFile f;
    std::string s;
    if (!f.Open(path.c_str(), RawFile::kRead)) return "<missing>";
    s.resize(size_t(f.Size()));
    f.Read(s.data(), int64_t(s.size()));
    return s;
}

struct MemoryFileTest : ::testing::Test {
    void SetUp() override {
        EnableMemoryFiles();
        // The memory files outlive a single test, so they are cleared before and after each one; a
        // test can then count on every name being free.
        ClearMemoryFiles();
    }
    void TearDown() override { ClearMemoryFiles(); }
};

TEST_F(MemoryFileTest, NameSpaceCallsActOnMemoryOnly) {
    ASSERT_TRUE(PutMemoryFile("mem:/a/b.wav", "abc", 3));
    EXPECT_FALSE(PutMemoryFile("/tmp/not-memory", "x", 1));
    EXPECT_TRUE(FileExists("mem:/a/b.wav"));
    EXPECT_TRUE(FileExists("mem://a//b.wav"));  // one slash as many
    // No call created this folder: it exists because a file's path runs through it.
    EXPECT_TRUE(IsDirectory("mem:/a"));
    EXPECT_TRUE(IsDirectory("mem:/a/"));
    EXPECT_TRUE(IsDirectory("mem:/") && IsDirectory("mem:"));
    EXPECT_FALSE(IsDirectory("mem:/a/b.wav"));
    EXPECT_FALSE(FileExists("mem:/a/c.wav"));
    EXPECT_EQ(FileSize("mem:/a/b.wav"), 3);
    // A folder has no size, and -1 keeps it apart from an empty file, which gives 0.
    EXPECT_EQ(FileSize("mem:/a"), -1);
    uint32_t attr = 0;
    ASSERT_TRUE(GetFileAttributes("mem:/a/b.wav", &attr));
    EXPECT_EQ(attr, kAttrArchive);
    ASSERT_TRUE(GetFileAttributes("mem:/a", &attr));
    EXPECT_EQ(attr, kAttrDirectory);
    // The attribute call is accepted, yet the rename onto this file, the length change and the
    // delete further down must all still succeed.
    EXPECT_TRUE(SetFileAttributes("mem:/a/b.wav", kAttrReadOnly));
    EXPECT_FALSE(IsOnRemovableOrNetwork("mem:/a/b.wav"));
    // The bound is 1 GiB, so a caller that checks for room before writing sees plenty.
    EXPECT_GT(FreeDiskBytes("mem:/a/b.wav"), int64_t(1) << 30);

    // A folder made there exists without files; a file cannot take a folder's name.
    EXPECT_TRUE(CreateFolders("mem:/x/y"));
    EXPECT_TRUE(IsDirectory("mem:/x/y"));
    EXPECT_FALSE(PutMemoryFile("mem:/x/y", "1", 1));
    EXPECT_FALSE(MmioOpen("mem:/x/y", kMmioCreate | kMmioWrite));

    // The first append has to create the file; the second adds at its end.
    EXPECT_TRUE(AppendToFile("mem:/log.txt", "one ", 4));
    EXPECT_TRUE(AppendToFile("mem:/log.txt", "two", 3));
    EXPECT_EQ(Content("mem:/log.txt"), "one two");

    // Rename replaces, stays inside memory, refuses to cross to the disk.
    EXPECT_TRUE(RenameFile("mem:/log.txt", "mem:/a/b.wav"));
    EXPECT_FALSE(FileExists("mem:/log.txt"));
    EXPECT_EQ(Content("mem:/a/b.wav"), "one two");
    TempDir dir;
    // The refused rename must leave the source in place, because the next steps go on using it.
    EXPECT_FALSE(RenameFile("mem:/a/b.wav", (dir / "out").c_str()));
    EXPECT_FALSE(FileExists((dir / "out").c_str()));
    EXPECT_TRUE(SetFileLength("mem:/a/b.wav", 3));
    EXPECT_EQ(Content("mem:/a/b.wav"), "one");
    EXPECT_TRUE(DeleteFile("mem:/a/b.wav"));
    EXPECT_FALSE(DeleteFile("mem:/a/b.wav"));
    // The folder was only implied by its one file, so it disappears with it. A folder made by
    // CreateFolders stands without files, as mem:/x/y showed above.
    EXPECT_FALSE(IsDirectory("mem:/a"));
}

TEST_F(MemoryFileTest, OpenHandlesKeepTheirFileAfterDeleteAndClear) {
    ASSERT_TRUE(PutMemoryFile("mem:/k", "keep", 4));
    MmioHandle h = MmioOpen("mem:/k", kMmioRead);
    ASSERT_TRUE(h);
    EXPECT_TRUE(MmioIsFile(h));
    // A memory file has no system descriptor behind it, so code that wants one must handle -1.
    EXPECT_EQ(MmioFd(h), -1);
    RawFile raw;
    ASSERT_TRUE(raw.Open("mem:/k", RawFile::kRead));
    // Clearing removes the names while two handles are open. The reads below must still find all
    // four bytes through each handle.
    ClearMemoryFiles();
    EXPECT_FALSE(FileExists("mem:/k"));
    char buf[8] = {};
    // Eight bytes are asked for and four exist, so the count is the short one and not an error.
    EXPECT_EQ(MmioRead(h, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "keep");
    EXPECT_EQ(raw.Seek(1, 0), 1);
    // From position 1 of "keep" three bytes are left, "eep".
    EXPECT_EQ(raw.Read(buf, 8), 3);
    EXPECT_EQ(raw.Size(), 4);
    EXPECT_EQ(MmioClose(h), kMmioOk);

    int err = 0;
    EXPECT_EQ(MmioOpen("mem:/k", kMmioRead, &err), nullptr);
    EXPECT_EQ(err, kMmioErrFileNotFound);
    // kMmioExist answers by null or not null. The non-null result is a token and not an open file,
    // as MmioIsFile shows below, but it is still passed to MmioClose.
    MmioHandle token = MmioOpen("mem:/k", kMmioExist);
    EXPECT_EQ(token, nullptr);
    // An empty file counts as existing.
    ASSERT_TRUE(PutMemoryFile("mem:/k", "", 0));
    token = MmioOpen("mem:/k", kMmioExist);
    ASSERT_TRUE(token);
    EXPECT_FALSE(MmioIsFile(token));
    MmioClose(token);
    // The outcome of a delete is read from err; the returned handle is not looked at.
    MmioOpen("mem:/k", kMmioDelete, &err);
    EXPECT_EQ(err, kMmioOk);
    EXPECT_FALSE(FileExists("mem:/k"));
}

// Files made after others were removed or cleared (which reuse their storage) start empty,
// with ids of their own, and read zeros where a write left a gap; a file still open keeps
// what it held while new ones come and go.
TEST_F(MemoryFileTest, FilesMadeAfterAClearStartEmpty) {
    // The filler is non-zero, so bytes left over from an earlier file would stand out in the zero
    // gap checked below.
    const std::string old(3000, char(0xAB));
    ASSERT_TRUE(PutMemoryFile("mem:/kept", "held", 4));
    MmioHandle held = MmioOpen("mem:/kept", kMmioRead);
    ASSERT_TRUE(held);
    std::vector<uint64_t> ids;
    // Round 0 ends with a clear, round 1 deletes each file as soon as it is checked, and round 2
    // runs after those deletes. Both ways of giving storage back are thus followed by new files.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) {
            // Round 1 uses names not seen before, while round 2 repeats the names that round 1
            // deleted, such as mem:/f/n5-again.
            const std::string path = "mem:/f/n" + std::to_string(i) + (round ? "-again" : "");
            if (i % 2) {
                // Each odd file has its own length, for example 2995 bytes for i = 5, so a length
                // carried over from another file would be noticed.
                ASSERT_TRUE(PutMemoryFile(path.c_str(), old.data(), old.size() - size_t(i)));
                EXPECT_EQ(Content(path.c_str()), old.substr(0, old.size() - size_t(i)));
            } else {
                MmioHandle h = MmioOpen(path.c_str(), kMmioCreate | kMmioReadWrite);
                ASSERT_TRUE(h);
                // Seeking to the end returns the length, so 0 shows that the new file starts
                // empty.
                EXPECT_EQ(MmioSeek(h, 0, 2), 0);
                // Seeking past the end is allowed and does not fail. The write that follows makes
                // the file 110 bytes long, 100 zeros and then the ten digits.
                EXPECT_EQ(MmioSeek(h, 100, 0), 100);
                EXPECT_EQ(MmioWrite(h, "0123456789", 10), 10);
                EXPECT_EQ(MmioClose(h), kMmioOk);
                EXPECT_EQ(Content(path.c_str()), std::string(100, '\0') + "0123456789");
            }
            uint64_t id = 0;
            // For a memory file this value acts as a version number and is compared for equality
            // only. It is taken after the last write and before round 1 deletes the file.
            EXPECT_TRUE(FileLastWriteTime(path.c_str(), &id));
            ids.push_back(id);
            if (round == 1) {
                EXPECT_TRUE(DeleteFile(path.c_str()));
            }
        }
        if (round == 0) ClearMemoryFiles();
    }
    // std::unique only finds neighbours that are equal, so the 60 ids are sorted first.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "a version seen twice";
    char buf[8] = {};
    // This handle was opened before round 0, and its file's name went away with the clear at the
    // end of that round.
    EXPECT_EQ(MmioRead(held, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "held");
    EXPECT_EQ(MmioClose(held), kMmioOk);
}

// Folders made after a clear (which reuse the cleared folders' entries) are exactly the new
// ones: named with or without a trailing slash, none of the old left standing.
TEST_F(MemoryFileTest, FoldersMadeAfterAClearAreOnlyTheNewOnes) {
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> made;
        for (int i = 0; i < 24; ++i) {
            made.push_back("mem:/d" + std::to_string(round) + "/sub" + std::to_string(i));
            // Odd folders are created with a trailing slash, but the list keeps the plain name, so
            // both spellings must lead to the same folder.
            ASSERT_TRUE(CreateFolders((made.back() + (i % 2 ? "/" : "")).c_str()));
        }
        ASSERT_TRUE(CreateFolders("mem://twice//slashed//"));
        for (const std::string& f : made) {
            EXPECT_TRUE(IsDirectory(f.c_str())) << f;
            EXPECT_TRUE(IsDirectory((f + "/").c_str())) << f;
        }
        EXPECT_TRUE(IsDirectory("mem:/twice/slashed"));
        // Entry 3 was created with a trailing slash and is asked for without one; it must still
        // block a file of that name.
        EXPECT_FALSE(PutMemoryFile(made[3].c_str(), "1", 1));
        ClearMemoryFiles();
        for (const std::string& f : made) EXPECT_FALSE(IsDirectory(f.c_str())) << f;
        EXPECT_FALSE(IsDirectory("mem:/twice/slashed"));
        EXPECT_TRUE(PutMemoryFile(made[3].c_str(), "1", 1)) << "a cleared folder's name is free";
        // This removes the file just put under a folder's name, so the next round begins with
        // nothing in memory.
        ClearMemoryFiles();
    }
}

// The same random reads, writes, seeks and chunk steps on a disk file and a memory file give
// the same results and the same bytes.
TEST_F(MemoryFileTest, MmioMatchesTheDiskFileStepForStep) {
    TempDir dir;
    const std::string disk = dir / "model.bin";
    const char* mem = "mem:/model.bin";
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        // Both bounds are included: pick(0, 9) gives 0 to 9. Taking the remainder of mt19937
        // directly gives the same numbers with every standard library, which
        // std::uniform_int_distribution does not promise.
        auto pick = [&](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
        MmioHandle a = MmioOpen(disk.c_str(), kMmioCreate | kMmioReadWrite);
        MmioHandle b = MmioOpen(mem, kMmioCreate | kMmioReadWrite);
        ASSERT_TRUE(a && b);
        std::vector<MmioChunk> openA, openB;
        for (int step = 0; step < 2000; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            const uint32_t op = pick(0, 99);
            // About one size in ten is between 8000 and 20000 bytes; the rest run from 0 to 300,
            // so empty transfers are tried as well.
            const int32_t n = int32_t(pick(0, 9) == 0 ? pick(8000, 20000) : pick(0, 300));
            // The thresholds are percentages: 30 in 100 steps write, 25 read, 20 seek, and the
            // rest work on chunks, flush or reopen. An ascend step with no chunk open falls
            // through to the descend branch.
            if (op < 30) {
                std::vector<uint8_t> data(static_cast<size_t>(n));
                for (auto& x : data) x = uint8_t(rng());
                ASSERT_EQ(MmioWrite(a, data.data(), n), MmioWrite(b, data.data(), n));
            } else if (op < 55) {
                std::vector<uint8_t> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
                const int32_t ra = MmioRead(a, x.data(), n);
                ASSERT_EQ(ra, MmioRead(b, y.data(), n));
                // The whole buffers are compared, not just the bytes counted in ra. Both start as
                // zeros, so a stray write past a short read would show too.
                ASSERT_EQ(x, y);
            } else if (op < 75) {
                const int origin = int(pick(0, 2));
                // Offsets run from -1000 to 1000, so some seeks aim before the start of the file,
                // and both kinds must answer those alike.
                const int64_t off = int64_t(pick(0, 2000)) - 1000;
                ASSERT_EQ(MmioSeek(a, off, origin), MmioSeek(b, off, origin));
            } else if (op < 82) {
                MmioChunk ca{}, cb{};
                ca.ckid = cb.ckid = FourCC('d', 'a', 't', char('a' + pick(0, 2)));
                const uint32_t flags = pick(0, 1) ? uint32_t(kMmioCreateList) : 0u;
                ca.fccType = cb.fccType = FourCC('T', 'E', 'S', 'T');
                ASSERT_EQ(MmioCreateChunk(a, &ca, flags), MmioCreateChunk(b, &cb, flags));
                // Each handle keeps its own copy of the chunk record after the call has filled it
                // in, since the matching ascend needs that record. Both lists grow and shrink
                // together, so the last entries always belong to the same step.
                openA.push_back(ca);
                openB.push_back(cb);
            } else if (op < 88 && !openA.empty()) {
                // Chunks are closed innermost first. Seeks and writes may have moved the position
                // since the chunk was created, and the two kinds must still agree.
                ASSERT_EQ(MmioAscend(a, &openA.back()), MmioAscend(b, &openB.back()));
                openA.pop_back();
                openB.pop_back();
            } else if (op < 93) {
                MmioChunk ca{}, cb{};
                const uint32_t flags = pick(0, 1) ? uint32_t(kMmioFindList) : 0u;
                ca.fccType = cb.fccType = FourCC('T', 'E', 'S', 'T');
                ASSERT_EQ(MmioDescend(a, &ca, nullptr, flags), MmioDescend(b, &cb, nullptr, flags));
                // The records start zeroed, so these fields can be compared even when the descend
                // finds nothing.
                ASSERT_EQ(ca.cksize, cb.cksize);
                ASSERT_EQ(ca.dataOffset, cb.dataOffset);
            } else if (op < 97) {
                ASSERT_EQ(MmioFlush(a), MmioFlush(b));
                MmioDiscardBuffer(a);
                MmioDiscardBuffer(b);
            } else {
                ASSERT_EQ(MmioClose(a), MmioClose(b));
                // Contents are compared only after closing, because a handle may hold written
                // bytes in its buffer until then.
                ASSERT_EQ(DiskContent(disk), Content(mem));
                // Reopened without kMmioCreate, so the following steps carry on with the bytes
                // already there.
                a = MmioOpen(disk.c_str(), kMmioReadWrite);
                b = MmioOpen(mem, kMmioReadWrite);
                ASSERT_TRUE(a && b);
                // The saved chunk records belonged to the closed handles, so ascending with them
                // on the new ones would mean nothing.
                openA.clear();
                openB.clear();
            }
        }
        ASSERT_EQ(MmioClose(a), MmioClose(b));
        EXPECT_EQ(DiskContent(disk), Content(mem));
    }
}

TEST_F(MemoryFileTest, RawFileCreatesTruncatesAndRefusesMissing) {
    RawFile f;
    EXPECT_FALSE(f.Open("mem:/r.bin", RawFile::kRead));
    EXPECT_FALSE(f.IsOpen());
    // The third argument lets Open create the missing file that the first call refused.
    ASSERT_TRUE(f.Open("mem:/r.bin", RawFile::kReadWrite, true));
    EXPECT_EQ(f.Fd(), -1);
    EXPECT_EQ(f.Seek(4, 0), 4);
    EXPECT_EQ(f.Write("xy", 2), 2);  // the gap reads as zeros
    // The length 6 is given because the literal begins with zero bytes and would otherwise end at
    // once. The content is visible while f is still open.
    EXPECT_EQ(Content("mem:/r.bin"), std::string("\0\0\0\0xy", 6));
    // The file is 6 bytes long, so one back from the end is 5.
    EXPECT_EQ(f.Seek(-1, 2), 5);
    // From position 5, ten back would be -5, which is refused with -1.
    EXPECT_EQ(f.Seek(-10, 1), -1);
    EXPECT_TRUE(f.SetLength(2));
    EXPECT_TRUE(f.Flush());
    f.Close();
    EXPECT_EQ(FileSize("mem:/r.bin"), 2);
    // The fourth argument empties the existing file on opening: its 2 bytes are gone although
    // nothing is written.
    ASSERT_TRUE(f.Open("mem:/r.bin", RawFile::kWrite, false, true));
    f.Close();
    EXPECT_EQ(FileSize("mem:/r.bin"), 0);
}

TEST_F(MemoryFileTest, IniReadsWritesAndSeesReplacedFiles) {
    const std::string text = "[Main]\r\nRate=44100\r\nName=one\r\n";
    ASSERT_TRUE(PutMemoryFile("mem:/s.ini", text.data(), text.size()));
    // Section and key are found whatever their case.
    EXPECT_EQ(IniGetInt("mem:/s.ini", "main", "rate", 0), 44100);
    ASSERT_TRUE(IniWriteString("mem:/s.ini", "Main", "Name", "two"));
    // Only the value changes; the other lines and the \r\n endings stay as they were.
    EXPECT_EQ(Content("mem:/s.ini"), "[Main]\r\nRate=44100\r\nName=two\r\n");
    // A new content of the same length is read again, not served from the cache.
    const std::string other = "[Main]\r\nRate=48000\r\nName=one\r\n";
    ASSERT_TRUE(PutMemoryFile("mem:/s.ini", other.data(), other.size()));
    // Both texts have the same length, so a cache that noticed changes by size alone would still
    // answer 44100.
    EXPECT_EQ(IniGetInt("mem:/s.ini", "Main", "Rate", 0), 48000);
    // While writes are held, the new value stays out of the file, which is not even created.
    // Releasing the hold writes it out.
    ASSERT_TRUE(IniHoldWrites("mem:/new.ini", true));
    ASSERT_TRUE(IniWriteInt("mem:/new.ini", "A", "k", 7));
    EXPECT_FALSE(FileExists("mem:/new.ini"));
    ASSERT_TRUE(IniHoldWrites("mem:/new.ini", false));
    // A file the Ini layer creates itself uses plain \n endings, unlike the \r\n it kept above.
    EXPECT_EQ(Content("mem:/new.ini"), "[A]\nk=7\n");
    ASSERT_TRUE(DeleteFile("mem:/new.ini"));
    // The default comes back, so the 7 written earlier is not remembered after the file is
    // deleted.
    EXPECT_EQ(IniGetInt("mem:/new.ini", "A", "k", -1), -1);
}


// Several handles to two files (one often missing) opened, read, written, sought, flushed,
// closed, stat'ed, deleted and rewritten under each other, on memory and on disk. Every result
// folds into a digest per kind, recorded from the file layer before its handles and look-ups
// were made cheaper: both kinds must keep giving exactly those answers.
TEST_F(MemoryFileTest, HandleSequencesGiveTheRecordedResults) {
    struct Case {
        bool memory;
        uint64_t digest;
    };
    // The digests depend on every random draw and every fold in order. Adding, removing or moving
    // a step, or changing a threshold, changes them even when the file layer behaves the same.
    const Case cases[] = {{true, 8851754880997117664ull}, {false, 2298599038957497348ull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory ? "memory" : "disk");
        TempDir dir;
        // The second memory name has doubled slashes, so every look-up of it must reach the same
        // folder as the first.
        const std::string names[2] = {c.memory ? std::string("mem:/seq/one.bin") : dir / "one.bin",
                                      c.memory ? std::string("mem://seq//two.bin") : dir / "two.bin"};
        if (c.memory) {
            ASSERT_TRUE(CreateFolders("mem:/seq"));
        }
        uint64_t digest = 1469598103934665603ull;
        auto fold = [&](int64_t v) {
            // Mixes in the eight bytes of v, lowest first, each by xor and a multiplication that
            // wraps at 64 bits. The order counts: folding 1 then 2 differs from folding 2 then 1.
            for (int i = 0; i < 8; ++i) digest = (digest ^ uint8_t(uint64_t(v) >> (8 * i))) * 1099511628211ull;
        };
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            std::mt19937 rng(seed);
            auto pick = [&](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
            // All slots start null and are not checked before most calls, so the answers to calls
            // on a null handle are part of the record.
            MmioHandle h[4] = {};
            for (int step = 0; step < 1500; ++step) {
                const uint32_t op = pick(0, 99);
                // A reference to the slot, so that opening and closing below update the array
                // itself.
                MmioHandle& x = h[pick(0, 3)];
                const char* name = names[pick(0, 1)].c_str();
                const int32_t n = int32_t(pick(0, 12) == 0 ? pick(500, 9000) : pick(0, 200));
                if (op < 14) {
                    // The old handle is closed before the slot is reused, otherwise it would be
                    // lost while still open.
                    if (x) fold(MmioClose(x));
                    static const uint32_t kFlags[] = {kMmioRead, kMmioReadWrite, kMmioWrite,
                                                      kMmioCreate | kMmioReadWrite, kMmioCreate | kMmioWrite,
                                                      kMmioRead | kMmioDenyNone};
                    // A start value that shows in the digest if the call leaves err untouched.
                    int err = -7;
                    x = MmioOpen(name, kFlags[pick(0, 5)], &err);
                    fold(x != nullptr);
                    fold(err);
                } else if (op < 20) {
                    if (x) fold(MmioClose(x));
                    x = nullptr;
                } else if (op < 38) {
                    // One byte more than is asked for: it keeps the buffer non-empty when n is 0,
                    // and since all of it is folded, a read running past n would change the
                    // digest.
                    std::vector<uint8_t> data(static_cast<size_t>(n) + 1);
                    fold(MmioRead(x, data.data(), n));
                    for (uint8_t b : data) fold(b);
                } else if (op < 54) {
                    std::vector<uint8_t> data(static_cast<size_t>(n) + 1);
                    for (auto& b : data) b = uint8_t(rng());
                    fold(MmioWrite(x, data.data(), n));
                } else if (op < 66) {
                    // Offsets run from -1000 to 3000. The origin can also be 3, outside the 0 to 2
                    // used by the other tests, and that answer is recorded too.
                    fold(MmioSeek(x, int64_t(pick(0, 4000)) - 1000, int(pick(0, 3))));
                } else if (op < 70) {
                    fold(MmioFlush(x));
                } else if (op < 73) {
                    // Nothing is returned to fold; the effect shows in the results of later steps.
                    // No flush comes first, unlike in the step-for-step test.
                    MmioDiscardBuffer(x);
                } else if (op < 76) {
                    MmioChunk ck{};
                    ck.fccType = FourCC('T', 'E', 'S', 'T');
                    fold(MmioDescend(x, &ck, nullptr, pick(0, 1) ? uint32_t(kMmioFindList) : 0u));
                    fold(ck.cksize);
                    fold(ck.dataOffset);
                } else if (op < 84) {
                    // These look-ups go by name while handles to the same file may be open with
                    // changes of their own.
                    fold(FileSize(name));
                    fold(FileExists(name));
                    fold(IsDirectory(name));
                    uint32_t attr = 0;
                    fold(GetFileAttributes(name, &attr));
                    fold(attr);
                    MmioHandle token = MmioOpen(name, kMmioExist);
                    fold(token != nullptr);
                    MmioClose(token);
                } else if (op < 88) {
                    int err = -7;
                    // The file may be open in several slots; those handles stay in the array and
                    // go on being used after the name is gone.
                    fold(MmioOpen(name, kMmioDelete, &err) != nullptr);
                    fold(err);
                    fold(FileExists(name));
                } else if (op < 93) {
                    // Rewritten whole while other handles hold it.
                    std::vector<uint8_t> data(static_cast<size_t>(n));
                    for (auto& b : data) b = uint8_t(rng());
                    // This handle is separate from the four slots and closed within the step, so
                    // the slots meet the new content through handles opened earlier.
                    MmioHandle w = MmioOpen(name, kMmioCreate | kMmioWrite);
                    fold(w != nullptr);
                    fold(MmioWrite(w, data.data(), n));
                    fold(MmioClose(w));
                } else if (op < 96) {
                    fold(AppendToFile(name, "tail", 4));
                    // The new length of 0 to 300 may cut the file or extend it.
                    fold(SetFileLength(name, int64_t(pick(0, 300))));
                } else {
                    RawFile raw;
                    // When the file is missing, the calls below still run on the unopened object
                    // and their answers are folded as well. The zeroed buffer keeps unread bytes
                    // predictable.
                    fold(raw.Open(name, RawFile::kRead));
                    fold(raw.Size());
                    char buf[64] = {};
                    fold(raw.Seek(int64_t(pick(0, 100)), 0));
                    fold(raw.Read(buf, 64));
                    for (char b : buf) fold(b);
                }
            }
            // Open handles are closed before the final sizes are taken, so that bytes still
            // buffered count in them.
            for (MmioHandle& x : h)
                if (x) fold(MmioClose(x));
            for (const std::string& name : names) {
                fold(FileSize(name.c_str()));
                // Deleting both names lets the next seed begin without files, while the digest
                // carries on through all six seeds.
                DeleteFile(name.c_str());
            }
        }
        EXPECT_EQ(digest, c.digest);
    }
}

} // namespace
