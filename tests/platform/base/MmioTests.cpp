/*
 * Exercises the Mmio calls on real files in a temporary directory, and in one test on memory files
 * as well. The open tests check handles and error codes, the buffered I/O tests run seeded random
 * steps beside a second implementation, and the RIFF tests write, search and corrupt chunk files.
 * Two comparison partners are used: a plain byte vector with a position, and ReferenceFile, which
 * keeps a single window over a descriptor and so also predicts when older bytes are still served.
 * Both must take the same steps in the same order as the handle, since each step starts from the
 * position and window the previous one left. WriteSampleRiff makes the 90-byte file on which the
 * RIFF offsets are based, and WalkChunks counts what can be reached in damaged ones.
 */
#include "platform/base/Mmio.h"
#include "platform/base/File.h"
#include "TempDir.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

using Bytes = std::vector<uint8_t>;

// Opening at the end makes tellg return the file size. A file that cannot be opened gives an empty
// vector, so a caller that must tell missing from empty needs another check.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes b(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    return b;
}

// Truncates and rewrites an existing file in place, so a descriptor already open on that path sees
// the new content. The stream closes on return, which puts the bytes in the file before the next
// open.
void WriteAll(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Reads the low byte first and does no bounds check: the caller must know that at + 3 lies inside
// b.
uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A chunk header and payload; the payload may be shorter than the declared size.
Bytes Chunk(const char* id, uint32_t size, const std::string& payload = {}) {
    Bytes b;
    Put32(b, FourCC(id[0], id[1], id[2], id[3]));
    Put32(b, size);
    // No pad byte is added after an odd payload. Chunk("odd ", 3, "abc") is 11 bytes long, and the
    // tests with odd sizes depend on that.
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kInfo = FourCC('I', 'N', 'F', 'O');

} // namespace

// --- open flags ---

TEST(MmioOpenTest, FlagsAndErrors) {
    TempDir dir;
    std::string path = dir / "f.bin", missing = dir / "missing.bin";
    WriteAll(path, Bytes{1, 2, 3});
    int err = -1;

    EXPECT_EQ(MmioOpen(missing.c_str(), kMmioRead, &err), nullptr);
    EXPECT_EQ(err, kMmioErrFileNotFound);
    // Creating a file does not create its parent folders; a missing folder is reported with the
    // same code as a missing file, while a directory opened for reading gets a different one.
    EXPECT_EQ(MmioOpen((dir / "no/dir/x").c_str(), kMmioCreate, &err), nullptr);
    EXPECT_EQ(err, kMmioErrFileNotFound);
    EXPECT_EQ(MmioOpen(dir.Path().c_str(), kMmioRead, &err), nullptr);
    EXPECT_EQ(err, kMmioErrCannotOpen);

    EXPECT_EQ(MmioOpen(missing.c_str(), kMmioExist, &err), nullptr);
    EXPECT_EQ(err, kMmioErrFileNotFound);
    // kMmioExist wins over kMmioRead: the result proves that the file exists but cannot be read
    // from, and it still has to be closed.
    MmioHandle token = MmioOpen(path.c_str(), kMmioExist | kMmioRead, &err);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(err, kMmioOk);
    char c;
    EXPECT_EQ(MmioRead(token, &c, 1), -1);
    EXPECT_EQ(MmioClose(token), kMmioOk);

    MmioHandle h = MmioOpen(path.c_str(), kMmioRead | kMmioDenyNone, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MmioWrite(h, "x", 1), -1);  // opened for reading only
    char buf[8];
    // Asking for 8 bytes of a 3-byte file gives the short count 3, not an error. It also shows
    // that the refused write changed nothing.
    EXPECT_EQ(MmioRead(h, buf, 8), 3);
    EXPECT_EQ(MmioClose(h), kMmioOk);

    h = MmioOpen(path.c_str(), kMmioCreate, &err);  // truncates; writing only
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MmioRead(h, buf, 1), -1);
    EXPECT_EQ(MmioWrite(h, "ab", 2), 2);
    EXPECT_EQ(MmioClose(h), kMmioOk);
    EXPECT_EQ(ReadAll(path), (Bytes{'a', 'b'}));

    h = MmioOpen(path.c_str(), kMmioCreate | kMmioReadWrite, &err);
    ASSERT_NE(h, nullptr);
    // The three bytes may still be in the buffer when the seek and read follow, so the read has to
    // see pending writes: from position 1 only "yz" is left.
    EXPECT_EQ(MmioWrite(h, "xyz", 3), 3);
    EXPECT_EQ(MmioSeek(h, 1, 0), 1);
    EXPECT_EQ(MmioRead(h, buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "yz");
    EXPECT_EQ(MmioClose(h), kMmioOk);

    // Deleting returns nullptr on success too, so the error code is the only way to tell the two
    // outcomes apart.
    EXPECT_EQ(MmioOpen(path.c_str(), kMmioDelete, &err), nullptr);
    EXPECT_EQ(err, kMmioOk);
    EXPECT_FALSE(FileExists(path.c_str()));
    EXPECT_EQ(MmioOpen(path.c_str(), kMmioDelete, &err), nullptr);
    EXPECT_EQ(err, kMmioErrFileNotFound);
}

// The user's own file in the user's own folder: only the read-only bit stops writing.
TEST(MmioOpenTest, ReadOnlyFileRefusesWriting) {
    TempDir dir;
    std::string path = dir / "ro.bin";
    WriteAll(path, Bytes{1});
    // The folder and the file both change hands, so that neither ownership nor folder rights can
    // explain a refused open. The attempts run unprivileged because root is not held back by
    // permission bits.
    ASSERT_TRUE(kortest::GiveToUnprivileged(dir.Path()));
    ASSERT_TRUE(kortest::GiveToUnprivileged(path));
    ASSERT_TRUE(SetFileAttributes(path.c_str(), kAttrReadOnly));
    kortest::RunUnprivileged([&] {
        for (uint32_t flags : {kMmioWrite, kMmioReadWrite, kMmioCreate}) {
            int err = 0;
            EXPECT_EQ(MmioOpen(path.c_str(), flags, &err), nullptr);
            EXPECT_EQ(err, kMmioErrAccessDenied) << flags;
        }
        MmioHandle h = MmioOpen(path.c_str(), kMmioRead);
        EXPECT_NE(h, nullptr);
        MmioClose(h);
    });
    // kMmioCreate truncates when it succeeds; the refused one must leave the old byte in place.
    EXPECT_EQ(ReadAll(path), (Bytes{1}));
}

// --- buffered I/O against a model ---

class MmioModelTest : public ::testing::TestWithParam<uint32_t> {};

// Each step applies one operation to the handle and to model and pos, then compares the result.
// The operation is drawn by percentage: 35 write, 35 read, 15 seek, 5 flush, 5 discard, 3 position
// and size queries, 2 close and reopen.
TEST_P(MmioModelTest, RandomReadWriteSeekMatchesModel) {
    TempDir dir;
    std::string path = dir / "model.bin";
    std::mt19937 rng(GetParam());
    // Both ends are included, so pick(0, 2) gives 0, 1 or 2. Taking the remainder of the raw
    // generator output, rather than a standard distribution, gives the same steps for a seed with
    // every standard library.
    auto pick = [&](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
    // Mostly small transfers, some around and above the buffer size.
    auto pickLength = [&]() -> int32_t {
        uint32_t r = pick(0, 99);
        if (r < 70) return int32_t(pick(0, 64));
        if (r < 85) return int32_t(pick(65, 8000));
        if (r < 90) return int32_t(pick(8190, 8194));
        return int32_t(pick(8195, 20000));
    };

    Bytes model;
    int64_t pos = 0, lastLength = 0;
    MmioHandle h = MmioOpen(path.c_str(), kMmioCreate | kMmioReadWrite);
    ASSERT_NE(h, nullptr);
    for (int step = 0; step < 3000; ++step) {
        uint32_t op = pick(0, 99);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " pos " +
                     std::to_string(pos));
        if (op < 35) {
            int32_t n = pickLength();
            Bytes data(static_cast<size_t>(n));
            for (auto& b : data) b = uint8_t(rng());
            ASSERT_EQ(MmioWrite(h, data.data(), n), n);
            lastLength = n;
            // A write of nothing does not grow the file, even past its end.
            if (n > 0 && size_t(pos) + size_t(n) > model.size()) model.resize(size_t(pos) + size_t(n), 0);
            std::copy(data.begin(), data.end(), model.begin() + pos);
            pos += n;
        } else if (op < 70) {
            int32_t n = pickLength();
            // The extra byte keeps data() non-null when n is 0.
            Bytes got(size_t(n) + 1);
            // A position past the end leaves nothing to read rather than a negative amount. With a
            // size of 100 and n of 64, position 90 expects 10 bytes and position 150 expects 0.
            int64_t avail = std::max<int64_t>(0, int64_t(model.size()) - pos);
            int32_t expect = int32_t(std::min<int64_t>(n, avail));
            ASSERT_EQ(MmioRead(h, got.data(), n), expect);
            // The start is clamped to the model's end, because an iterator beyond end() must not
            // be formed even for an empty comparison.
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + expect, model.begin() + std::min<int64_t>(pos, int64_t(model.size()))));
            pos += expect;
            lastLength = expect;
        } else if (op < 85) {
            int origin = int(pick(0, 2));
            int64_t size = int64_t(model.size());
            int64_t base = origin == 0 ? 0 : origin == 1 ? pos : size;
            // The invalid target is negative for each origin, since base is 0, pos or size and
            // both pos and size are subtracted. With size 500, pos 200, origin 2 and a pick of 30
            // it is 500 - 30 - 200 - 500 = -230. Otherwise the target lies within 300 bytes of the
            // base.
            int64_t target = pick(0, 9) == 0 ? base - int64_t(pick(1, 100)) - pos - size  // invalid
                                             : std::max<int64_t>(0, base + int64_t(pick(0, 600)) - 300);
            uint32_t kind = pick(0, 4);
            // Kinds 0 and 1 replace the target chosen above, even an invalid one, so a negative
            // seek happens only with kinds 2 to 4.
            if (kind == 0) target = int64_t(pick(0, uint32_t(size) + 100));
            // Back over the last transfer, as when a header is read or rewritten again.
            if (kind == 1) target = std::max<int64_t>(0, pos - lastLength + int64_t(pick(0, 32)) - 16);
            int64_t want = target < 0 ? -1 : target;
            // The handle gets the distance from base, so each origin has to resolve to the same
            // absolute target. A refused seek returns -1 and must leave the position alone, which
            // the following steps check because pos is not changed either.
            ASSERT_EQ(MmioSeek(h, target - base, origin), want);
            if (want >= 0) pos = want;
        } else if (op < 90) {
            ASSERT_EQ(MmioFlush(h), kMmioOk);
            // After a flush the descriptor's own offset must equal the logical position, although
            // the buffer may have read ahead of it or held writes back.
            ASSERT_EQ(lseek(MmioFd(h), 0, SEEK_CUR), pos);
        } else if (op < 95) {
            // The model does not change here, so discarding must write pending bytes out first and
            // keep the position; a lost byte shows up in a later read or at close.
            MmioDiscardBuffer(h);
        } else if (op < 98) {
            ASSERT_EQ(MmioSeek(h, 0, 1), pos);
            // The size has to count bytes that are still only in the buffer. The seek after it
            // puts the position back.
            ASSERT_EQ(MmioSeek(h, 0, 2), int64_t(model.size()));
            ASSERT_EQ(MmioSeek(h, pos, 0), pos);
        } else {
            ASSERT_EQ(MmioClose(h), kMmioOk);
            ASSERT_EQ(ReadAll(path), model);
            // Reopened without kMmioCreate, which would truncate the file. A new handle does not
            // know the old position, so it is set again, possibly past the end.
            h = MmioOpen(path.c_str(), kMmioReadWrite);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(MmioSeek(h, pos, 0), pos);
        }
    }
    ASSERT_EQ(MmioClose(h), kMmioOk);
    EXPECT_EQ(ReadAll(path), model);
}

// Range leaves out its upper end, so the seeds are 1 to 8.
INSTANTIATE_TEST_SUITE_P(Seeds, MmioModelTest, ::testing::Range(1u, 9u),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

namespace {

// The buffered file as it was before reads inside the window and seeks from the start took
// paths of their own: the reference the handles must answer exactly as, window rules included.
struct ReferenceFile {
    int fd = -1;
    // pos is the logical position and bufStart the file offset of buf[0]. They move independently:
    // a seek changes pos and leaves the window where it is.
    int64_t pos = 0, bufStart = 0, knownSize = 0;
    // The first bufValid bytes of buf stand for the file from bufStart on. Bytes from dirtyLo up
    // to, not including, dirtyHi are still to be written, and equal values mean none. The order 0
    // <= dirtyLo <= dirtyHi <= bufValid <= bufSize must hold, so pending bytes are written before
    // bufValid is set to 0.
    int32_t bufValid = 0, dirtyLo = 0, dirtyHi = 0, bufSize = 0;
    Bytes buf;

    ReferenceFile(const std::string& path, int32_t window) : bufSize(window), buf(size_t(window)) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    // The result of this last write is dropped, so a caller that needs to know whether it worked
    // calls Flush first.
    ~ReferenceFile() {
        WriteBuffer();
        close(fd);
    }
    // Loops because pread may return fewer bytes than asked for. A count below length means the
    // end of the file or an error after some bytes; -1 is returned only when the error comes
    // before the first byte.
    int64_t ReadFully(void* data, int64_t length, int64_t offset) {
        char* p = static_cast<char*>(data);
        int64_t done = 0;
        while (done < length) {
            ssize_t n = pread(fd, p + done, size_t(length - done), off_t(offset + done));
            if (n < 0) return done > 0 ? done : -1;
            if (n == 0) break;
            done += n;
        }
        return done;
    }
    // Never returns a negative value: an error just ends the loop, and callers detect it by
    // comparing the count with what they asked for.
    int64_t WriteFully(const void* data, int64_t length, int64_t offset) {
        const char* p = static_cast<const char*>(data);
        int64_t done = 0;
        while (done < length) {
            ssize_t n = pwrite(fd, p + done, size_t(length - done), off_t(offset + done));
            if (n <= 0) break;
            done += n;
        }
        knownSize = std::max(knownSize, offset + done);
        return done;
    }
    int WriteBuffer() {
        if (dirtyHi > dirtyLo) {
            int64_t want = dirtyHi - dirtyLo;
            int64_t n = WriteFully(buf.data() + dirtyLo, want, bufStart + dirtyLo);
            // After a partial write only the rest stays pending, so a retry continues where this
            // one stopped. If 2000 bytes of a dirty range 0 to 8192 land, dirtyLo becomes 2000 and
            // the next attempt starts at bufStart + 2000.
            dirtyLo += int32_t(n);
            if (n < want) return kMmioErrCannotWrite;
        }
        dirtyLo = dirtyHi = 0;
        return kMmioOk;
    }
    int64_t LogicalSize() {
        struct stat st;
        // Asked from the system each time, because another writer may have extended the file. The
        // window can reach further still: with 100 bytes on disk, bufStart 90 and bufValid 30 the
        // logical size is 120.
        knownSize = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
        int64_t size = knownSize;
        if (bufValid > 0) size = std::max(size, bufStart + bufValid);
        return size;
    }
    int32_t Read(void* buffer, int32_t length) {
        if (length < 0 || (length > 0 && !buffer)) return -1;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        // Large reads skip the window, but pending bytes go out first or the file would return
        // older ones. The window itself stays valid, so a later small read may still return its
        // copy although the file has changed since.
        if (length >= bufSize) {
            if (WriteBuffer() != kMmioOk) return -1;
            int64_t n = ReadFully(out, length, pos);
            if (n < 0) return -1;
            pos += n;
            return int32_t(n);
        }
        int32_t done = 0;
        while (done < length) {
            // The distance into the window. With bufStart 4096, bufValid 100 and pos 4150 it is
            // 54, and 46 bytes can be copied before the window has to move.
            int64_t off = pos - bufStart;
            if (off >= 0 && off < bufValid) {
                int32_t k = int32_t(std::min<int64_t>(length - done, bufValid - off));
                std::memcpy(out + done, buf.data() + off, size_t(k));
                done += k;
                pos += k;
                continue;
            }
            // Moving the window overwrites buf, so pending bytes have to be written before that.
            // Bytes already copied out are still reported if this fails.
            if (WriteBuffer() != kMmioOk) return done > 0 ? done : -1;
            bufStart = pos;
            // Emptied before the read, so that an error or the end of the file leaves an empty
            // window at pos and not old bytes under a new offset.
            bufValid = 0;
            int64_t n = ReadFully(buf.data(), bufSize, pos);
            if (n < 0) return done > 0 ? done : -1;
            if (n == 0) break;
            bufValid = int32_t(n);
        }
        return done;
    }
    int32_t Write(const void* buffer, int32_t length) {
        if (length < 0 || (length > 0 && !buffer)) return -1;
        const uint8_t* in = static_cast<const uint8_t*>(buffer);
        // Large writes go straight to the file. The older pending bytes must be written first, or
        // a later flush would put them over the new data.
        if (length >= bufSize) {
            if (WriteBuffer() != kMmioOk) return -1;
            int64_t n = WriteFully(in, length, pos);
            // The window may overlap the range just written and would serve outdated bytes, so it
            // is dropped even when only part of the write succeeded.
            bufValid = 0;
            if (n == 0) return -1;
            pos += n;
            return int32_t(n);
        }
        int32_t done = 0;
        while (done < length) {
            int64_t off = pos - bufStart;
            // A write may continue exactly at the end of the valid bytes but may not leave a gap,
            // whose content would be unknown. With bufValid 100, offset 100 appends and offset 101
            // starts a new window.
            if (off >= 0 && off <= bufValid && off < bufSize) {
                int32_t o = int32_t(off);
                int32_t k = std::min(length - done, bufSize - o);
                std::memcpy(buf.data() + o, in + done, size_t(k));
                if (dirtyHi > dirtyLo) {
                    // There is one dirty range, so two separate writes merge into one. After
                    // writes to 10-20 and 40-50 the range is 10-50, and a flush also writes the
                    // window's copy of 20-40, replacing what another writer put there in the
                    // meantime.
                    dirtyLo = std::min(dirtyLo, o);
                    dirtyHi = std::max(dirtyHi, o + k);
                } else {
                    dirtyLo = o;
                    dirtyHi = o + k;
                }
                bufValid = std::max(bufValid, o + k);
                done += k;
                pos += k;
                continue;
            }
            if (WriteBuffer() != kMmioOk) return done > 0 ? done : -1;
            // The new window starts empty and nothing is read from the file. The next pass finds
            // offset 0 with bufValid 0, which the condition above accepts.
            bufStart = pos;
            bufValid = 0;
        }
        return done;
    }
    int64_t Seek(int64_t offset, int origin) {
        int64_t base;
        switch (origin) {
        case 0: base = 0; break;
        case 1: base = pos; break;
        case 2: base = LogicalSize(); break;
        default: return -1;
        }
        int64_t target;
        // Refuses both a sum that does not fit 64 bits and a negative target, before pos is
        // touched. A target past the end is allowed.
        if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
        pos = target;
        return target;
    }
    int Flush() { return WriteBuffer(); }
    void Discard() {
        // If the pending bytes cannot be written the window is kept, so they can be tried again.
        if (WriteBuffer() == kMmioOk) bufValid = 0;
    }
};

} // namespace

// Random reads, writes and seeks, with writes by another writer the window may hide, give
// the same counts, bytes, positions and file as the reference, on disk and in memory.
TEST(MmioIo, SequencesAnswerAsTheReferenceFile) {
    TempDir dir;
    EnableMemoryFiles();
    for (const bool memory : {false, true}) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(memory ? "memory" : "disk") + " seed " + std::to_string(seed));
            // The reference needs the same window size as the handle, because the size decides
            // which bytes may be out of date after a foreign write.
            const int32_t window = memory ? 512 : 8192;
            const std::string path = memory ? std::string("mem:/seq.bin") : dir / "seq.bin";
            const std::string refPath = dir / "ref.bin";
            ClearMemoryFiles();
            MmioHandle h = MmioOpen(path.c_str(), kMmioCreate | kMmioReadWrite);
            ASSERT_NE(h, nullptr);
            ReferenceFile ref(refPath, window);
            ASSERT_GE(ref.fd, 0);
            std::mt19937 rng(seed);
            auto pick = [&](int64_t lo, int64_t hi) { return lo + int64_t(rng() % uint64_t(hi - lo + 1)); };
            auto pickLength = [&]() -> int32_t {
                const int64_t r = pick(0, 99);
                if (r < 65) return int32_t(pick(0, 64));
                if (r < 80) return int32_t(pick(65, window));
                // Lengths just below, at and above the window size fall on both sides of the
                // switch between window and direct transfer.
                if (r < 92) return int32_t(pick(window - 2, window + 2));
                return int32_t(pick(window + 3, 3 * window));
            };
            int64_t lastLength = 0;
            for (int step = 0; step < 3000; ++step) {
                SCOPED_TRACE("step " + std::to_string(step));
                const int64_t op = pick(0, 99);
                if (op < 28) {
                    const int32_t n = pickLength();
                    Bytes data(size_t(n) + 1);
                    for (auto& b : data) b = uint8_t(rng());
                    ASSERT_EQ(MmioWrite(h, data.data(), n), ref.Write(data.data(), n));
                    lastLength = n;
                } else if (op < 60) {
                    const int32_t n = pickLength();
                    // Both buffers start with the same filler and are compared whole, so a read
                    // that returns 10 of 64 bytes must also leave the other 54 untouched.
                    Bytes got(size_t(n) + 1, 0xEE), want(size_t(n) + 1, 0xEE);
                    const int32_t r = ref.Read(want.data(), n);
                    ASSERT_EQ(MmioRead(h, got.data(), n), r);
                    ASSERT_EQ(got, want);
                    lastLength = std::max(r, 0);
                } else if (op < 76) {
                    // Origin 3 does not exist, and both sides have to answer -1.
                    const int origin = int(pick(0, 3));
                    int64_t off = pick(-300, 2 * window);
                    const int64_t kind = pick(0, 9);
                    // Back over the last transfer, as a chunk walk goes back to a header.
                    if (kind < 4 && origin == 0) off = std::max<int64_t>(0, ref.pos - lastLength + pick(-16, 16));
                    // Aims just below zero: for origin 1 the target becomes -1 to -5 wherever the
                    // position is, and origin 0 gets the same range directly.
                    if (kind == 4) off = (origin == 1 ? -ref.pos : 0) - pick(1, 5);
                    const int64_t was = ref.pos;
                    if (kind == 5) off = INT64_MAX - pick(0, 1);  // past any sum: -1 from 1 and 2
                    ASSERT_EQ(MmioSeek(h, off, origin), ref.Seek(off, origin));
                    // No transfer runs up to the end of the positions.
                    if (kind == 5 && ref.pos != was) {
                        ASSERT_EQ(MmioSeek(h, was, 0), ref.Seek(was, 0));
                    }
                } else if (op < 80) {
                    static const int64_t kNegative[] = {-1, -2, INT64_MIN};
                    // Compared with a seek from the start, negative targets included. Up to 700
                    // bytes past the position are tried, so both hits and misses of the window
                    // occur.
                    const int64_t to = pick(0, 3) == 0 ? kNegative[pick(0, 2)] : pick(0, ref.pos + 700);
                    ASSERT_EQ(MmioSeekTo(h, to), ref.Seek(to, 0));
                } else if (op < 86) {
                    // Another writer changes bytes the window may hold.
                    const int64_t at = pick(0, ref.LogicalSize() + 50);
                    const int32_t n = int32_t(pick(1, 40));
                    Bytes data(static_cast<size_t>(n));
                    for (auto& b : data) b = uint8_t(rng());
                    // The same bytes go into both files behind the windows' backs. Neither window
                    // is told, so later small reads must agree on whether they show the old or the
                    // new bytes.
                    ASSERT_EQ(pwrite(ref.fd, data.data(), size_t(n), off_t(at)), n);
                    if (memory) {
                        MmioHandle other = MmioOpen(path.c_str(), kMmioReadWrite);
                        ASSERT_NE(other, nullptr);
                        ASSERT_EQ(MmioSeek(other, at, 0), at);
                        ASSERT_EQ(MmioWrite(other, data.data(), n), n);
                        // The second handle buffers as well; closing it puts its bytes into the
                        // file before the next step.
                        ASSERT_EQ(MmioClose(other), kMmioOk);
                    } else {
                        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
                        ASSERT_GE(fd, 0);
                        ASSERT_EQ(pwrite(fd, data.data(), size_t(n), off_t(at)), n);
                        close(fd);
                    }
                } else if (op < 90) {
                    // The window's whole span again: a window-sized read goes to the file.
                    const int64_t at = ref.bufStart;
                    // This read shows foreign changes that the window still hides, and a small
                    // read afterwards may again return the older copy. Both sides have to switch
                    // between the two views at the same moments.
                    ASSERT_EQ(MmioSeek(h, at, 0), ref.Seek(at, 0));
                    Bytes got(size_t(window), 0xEE), want(size_t(window), 0xEE);
                    ASSERT_EQ(MmioRead(h, got.data(), window), ref.Read(want.data(), window));
                    ASSERT_EQ(got, want);
                } else if (op < 95) {
                    ASSERT_EQ(MmioFlush(h), ref.Flush());
                } else if (op < 98) {
                    MmioDiscardBuffer(h);
                    ref.Discard();
                } else {
                    // A null buffer is accepted when nothing is to be copied and refused as soon
                    // as one byte is asked for.
                    ASSERT_EQ(MmioRead(h, nullptr, 0), ref.Read(nullptr, 0));
                    ASSERT_EQ(MmioRead(h, nullptr, 1), -1);
                }
                // Comparing positions after each step reports a difference at the step that caused
                // it, not at some later read.
                ASSERT_EQ(MmioSeek(h, 0, 1), ref.pos);
            }
            ASSERT_EQ(MmioClose(h), kMmioOk);
            // The reference is still open when its file is read below, so its pending bytes have
            // to be written now.
            ASSERT_EQ(ref.Flush(), kMmioOk);
            std::string content;
            if (memory) {
                ASSERT_TRUE(GetMemoryFile(path.c_str(), &content));
            } else {
                const Bytes b = ReadAll(path);
                content.assign(b.begin(), b.end());
            }
            const Bytes r = ReadAll(refPath);
            EXPECT_EQ(content, std::string(r.begin(), r.end()));
        }
    }
    ClearMemoryFiles();
}

TEST(MmioIo, SeekPastEndGrowsTheFileWithZeros) {
    TempDir dir;
    std::string path = dir / "gap.bin";
    MmioHandle h = MmioOpen(path.c_str(), kMmioCreate);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MmioWrite(h, "a", 1), 1);
    // 5000000000 is more than 2^32; cut to 32 bits it would become 705032704. The seek alone does
    // not lengthen the file, the one-byte write after it does.
    EXPECT_EQ(MmioSeek(h, 5000000000LL, 0), 5000000000LL);  // past 32 bits
    EXPECT_EQ(MmioWrite(h, "b", 1), 1);
    EXPECT_EQ(MmioSeek(h, 0, 2), 5000000001LL);
    EXPECT_EQ(MmioClose(h), kMmioOk);
    EXPECT_EQ(FileSize(path.c_str()), 5000000001LL);
}

namespace {
// Lowers the file size limit for the scope, so writes past it fail as on a full disk.
struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int);
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error, so this has to come before the limit is lowered.
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        // Only the soft limit is changed; lowering the hard one could not be undone without
        // privileges. The limit covers the whole process, so other files written in this scope are
        // held to it too.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }
};
} // namespace

TEST(MmioIo, FullDiskGivesShortCountsAndFailedClose) {
    TempDir dir;
    Bytes data(20000, 0x5A);
    std::string big = dir / "big.bin", small = dir / "small.bin";
    MmioHandle a = MmioOpen(big.c_str(), kMmioCreate);
    MmioHandle b = MmioOpen(small.c_str(), kMmioCreate);
    ASSERT_TRUE(a && b);
    {
        FileSizeLimit limit(10000);
        // The part that fits counts as a success: 10000 of 20000 bytes are reported, and only the
        // next write, with no room left, gives -1.
        EXPECT_EQ(MmioWrite(a, data.data(), 20000), 10000);
        EXPECT_EQ(MmioWrite(a, data.data(), 9000), -1);  // nothing more fits

        // Small writes are taken into the buffer; the failure shows when it is written.
        int64_t accepted = 0;
        // Offers 100 * 150 = 15000 bytes, more than the limit. With a window of 8192 the first
        // window is written whole and the remaining 6808 bytes are accepted but stay pending.
        for (int i = 0; i < 100; ++i) {
            int32_t n = MmioWrite(b, data.data(), 150);
            if (n > 0) accepted += n;
        }
        EXPECT_GE(accepted, 10000);
        // Of those 6808 bytes 1808 still fit below 10000, and the rest stays in the buffer. That
        // is why the close after it tries again and fails as well.
        EXPECT_EQ(MmioFlush(b), kMmioErrCannotWrite);
        EXPECT_EQ(MmioClose(b), kMmioErrCannotWrite);
        EXPECT_EQ(MmioClose(a), kMmioOk);  // nothing was left pending
    }
    EXPECT_EQ(FileSize(big.c_str()), 10000);
    EXPECT_EQ(FileSize(small.c_str()), 10000);
}

// --- RIFF chunks ---

namespace {

// Writes: RIFF WAVE { "fmt " 16, LIST INFO { INAM "Hello", ICMT "abc" }, data 7 bytes }.
void WriteSampleRiff(const std::string& path) {
    // A failed ASSERT leaves only this function and the calling test runs on, so a test that
    // depends on exact offsets should check the size first.
    MmioHandle h = MmioOpen(path.c_str(), kMmioCreate);
    ASSERT_NE(h, nullptr);
    MmioChunk riff{}, fmt{}, list{}, item{}, data{};
    riff.fccType = kWave;
    ASSERT_EQ(MmioCreateChunk(h, &riff, kMmioCreateRiff), kMmioOk);
    fmt.ckid = FourCC('f', 'm', 't', ' ');
    fmt.cksize = 16;  // known in advance: nothing to fix on ascend
    ASSERT_EQ(MmioCreateChunk(h, &fmt, 0), kMmioOk);
    ASSERT_EQ(MmioWrite(h, "0123456789abcdef", 16), 16);
    ASSERT_EQ(MmioAscend(h, &fmt), kMmioOk);
    list.fccType = kInfo;
    // The list stays open while its items are written. Chunks are closed from the inside out,
    // because ascending takes the size from the position reached.
    ASSERT_EQ(MmioCreateChunk(h, &list, kMmioCreateList), kMmioOk);
    for (auto [id, text] : {std::pair{"INAM", "Hello"}, std::pair{"ICMT", "abc"}}) {
        item = MmioChunk{};
        item.ckid = FourCC(id[0], id[1], id[2], id[3]);
        // cksize is still 0 here, so the true length is known only at the ascend, which has to go
        // back and store 5 for "Hello" and 3 for "abc".
        ASSERT_EQ(MmioCreateChunk(h, &item, 0), kMmioOk);
        EXPECT_TRUE(item.flags & kMmioChunkDirty);
        int32_t n = int32_t(strlen(text));
        ASSERT_EQ(MmioWrite(h, text, n), n);
        ASSERT_EQ(MmioAscend(h, &item), kMmioOk);
        EXPECT_EQ(item.cksize, uint32_t(n));
    }
    ASSERT_EQ(MmioAscend(h, &list), kMmioOk);
    data.ckid = FourCC('d', 'a', 't', 'a');
    ASSERT_EQ(MmioCreateChunk(h, &data, 0), kMmioOk);
    ASSERT_EQ(MmioWrite(h, "1234567", 7), 7);
    ASSERT_EQ(MmioAscend(h, &data), kMmioOk);
    ASSERT_EQ(MmioAscend(h, &riff), kMmioOk);
    ASSERT_EQ(MmioClose(h), kMmioOk);
}

} // namespace

TEST(MmioRiff, CreateWritesSizesAndPads) {
    TempDir dir;
    std::string path = dir / "a.wav";
    WriteSampleRiff(path);
    Bytes b = ReadAll(path);
    // 12 bytes of RIFF header and type, 24 for "fmt ", 38 for the list and 16 for the data chunk
    // with its pad.
    ASSERT_EQ(b.size(), 90u);
    EXPECT_EQ(Le32(b, 0), FourCC('R', 'I', 'F', 'F'));
    // A size leaves out the chunk's own 8-byte header: 90 - 8 = 82.
    EXPECT_EQ(Le32(b, 4), 82u);
    EXPECT_EQ(Le32(b, 8), kWave);
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le32(b, 36), FourCC('L', 'I', 'S', 'T'));
    EXPECT_EQ(Le32(b, 40), 30u);  // type word and both items with their pads
    EXPECT_EQ(Le32(b, 44), kInfo);
    // An item's own size leaves out its pad byte. The text starts at 56, ends at 61, and the next
    // header follows at 62 after the pad.
    EXPECT_EQ(Le32(b, 52), 5u);
    EXPECT_EQ(b[61], 0);  // pad
    EXPECT_EQ(Le32(b, 62), FourCC('I', 'C', 'M', 'T'));
    EXPECT_EQ(Le32(b, 66), 3u);
    EXPECT_EQ(b[73], 0);
    EXPECT_EQ(Le32(b, 78), 7u);
    EXPECT_EQ(b[89], 0);
}

TEST(MmioRiff, DescendFindsByFlagsAndAscendSkipsPads) {
    TempDir dir;
    std::string path = dir / "a.wav";
    WriteSampleRiff(path);
    MmioHandle h = MmioOpen(path.c_str(), kMmioRead);
    ASSERT_NE(h, nullptr);

    MmioChunk riff{};
    riff.fccType = FourCC('A', 'V', 'I', ' ');
    EXPECT_EQ(MmioDescend(h, &riff, nullptr, kMmioFindRiff), kMmioErrChunkNotFound);
    // A search starts at the current position, so the test rewinds after a failed one instead of
    // relying on where it stopped.
    ASSERT_EQ(MmioSeek(h, 0, 0), 0);
    riff.fccType = kWave;
    ASSERT_EQ(MmioDescend(h, &riff, nullptr, kMmioFindRiff), kMmioOk);
    // The data of a RIFF or LIST chunk begins with its type word at 8, while the position
    // afterwards is 12, behind that word and at the first child.
    EXPECT_EQ(riff.dataOffset, 8u);
    EXPECT_EQ(riff.cksize, 82u);
    EXPECT_EQ(MmioSeek(h, 0, 1), 12);

    MmioChunk data{};
    data.ckid = FourCC('d', 'a', 't', 'a');
    ASSERT_EQ(MmioDescend(h, &data, &riff, kMmioFindChunk), kMmioOk);
    EXPECT_EQ(data.dataOffset, 82u);
    EXPECT_EQ(data.cksize, 7u);
    char buf[16];
    ASSERT_EQ(MmioRead(h, buf, 7), 7);
    EXPECT_EQ(std::string(buf, 7), "1234567");
    ASSERT_EQ(MmioAscend(h, &data), kMmioOk);
    // The data ends at 82 + 7 = 89, an odd offset, so the ascend goes one byte further.
    EXPECT_EQ(MmioSeek(h, 0, 1), 90);

    ASSERT_EQ(MmioSeek(h, 12, 0), 12);
    MmioChunk list{};
    list.fccType = FourCC('a', 'd', 't', 'l');
    EXPECT_EQ(MmioDescend(h, &list, &riff, kMmioFindList), kMmioErrChunkNotFound);
    ASSERT_EQ(MmioSeek(h, 12, 0), 12);
    list.fccType = kInfo;
    ASSERT_EQ(MmioDescend(h, &list, &riff, kMmioFindList), kMmioOk);
    EXPECT_EQ(list.dataOffset, 44u);
    EXPECT_EQ(list.fccType, kInfo);

    const char* expect[] = {"Hello", "abc"};
    for (const char* text : expect) {
        MmioChunk item{};
        ASSERT_EQ(MmioDescend(h, &item, &list, 0), kMmioOk);
        ASSERT_EQ(MmioRead(h, buf, int32_t(item.cksize)), int32_t(item.cksize));
        EXPECT_EQ(std::string(buf, item.cksize), text);
        ASSERT_EQ(MmioAscend(h, &item), kMmioOk);
    }
    // The list ends at 44 + 30 = 74, exactly where the "data" header begins. Without the bound
    // from the parent this call would find that chunk.
    MmioChunk none{};
    EXPECT_EQ(MmioDescend(h, &none, &list, 0), kMmioErrChunkNotFound);  // the list ends here

    // A search over an odd-sized item must step over its pad byte.
    ASSERT_EQ(MmioSeek(h, 48, 0), 48);
    MmioChunk cmt{};
    cmt.ckid = FourCC('I', 'C', 'M', 'T');
    // From INAM at 48 the way is 8 bytes of header, 5 of text and 1 pad, which gives 62; the data
    // of ICMT then starts at 70.
    ASSERT_EQ(MmioDescend(h, &cmt, &list, kMmioFindChunk), kMmioOk);
    EXPECT_EQ(cmt.dataOffset, 70u);
    EXPECT_EQ(MmioClose(h), kMmioOk);
}

TEST(MmioRiff, RewriteInPlaceAndAscendErrors) {
    TempDir dir;
    std::string path = dir / "a.wav";
    WriteSampleRiff(path);
    MmioHandle h = MmioOpen(path.c_str(), kMmioReadWrite);
    ASSERT_NE(h, nullptr);
    MmioChunk riff{}, data{};
    ASSERT_EQ(MmioDescend(h, &riff, nullptr, 0), kMmioOk);
    data.ckid = FourCC('d', 'a', 't', 'a');
    ASSERT_EQ(MmioDescend(h, &data, &riff, kMmioFindChunk), kMmioOk);
    // Writes as many bytes as the chunk already declares, so the ascend has no size to correct.
    ASSERT_EQ(MmioWrite(h, "ABCDEFG", 7), 7);
    ASSERT_EQ(MmioAscend(h, &data), kMmioOk);

    MmioChunk made{};
    made.ckid = FourCC('t', 'e', 's', 't');
    ASSERT_EQ(MmioCreateChunk(h, &made, 0), kMmioOk);
    ASSERT_EQ(MmioSeek(h, 0, 0), 0);  // before the chunk's data: no size can come of it
    EXPECT_EQ(MmioAscend(h, &made), kMmioErrCannotSeek);
    EXPECT_EQ(MmioClose(h), kMmioOk);

    Bytes b = ReadAll(path);
    // The abandoned "test" chunk may have left its header behind, so the file can be longer than
    // 90 bytes. The RIFF size stays 82 because riff is never ascended.
    ASSERT_GE(b.size(), 90u);
    EXPECT_EQ(std::string(b.begin() + 82, b.begin() + 89), "ABCDEFG");
    EXPECT_EQ(Le32(b, 4), 82u);
}

// The handle keeps the file's size itself; a chunk another descriptor appended since the
// open is still found, and one past the real end still is not.
TEST(MmioRiff, DescendSeesChunksWrittenByAnotherDescriptor) {
    TempDir dir;
    std::string path = dir / "grow.bin";
    WriteAll(path, Chunk("aaaa", 4, "1234"));
    MmioHandle h = MmioOpen(path.c_str(), kMmioRead);
    ASSERT_NE(h, nullptr);
    // The first chunk takes 12 bytes, so the data of "bbbb" starts at 20. "cccc" declares 100
    // bytes but has 5: the header after it would be at 130 in a file of 35 bytes, which ends the
    // second search.
    WriteAll(path, Chunk("aaaa", 4, "1234") + Chunk("bbbb", 2, "xy") + Chunk("cccc", 100, "short"));
    MmioChunk ck{};
    ck.ckid = FourCC('b', 'b', 'b', 'b');
    ASSERT_EQ(MmioDescend(h, &ck, nullptr, kMmioFindChunk), kMmioOk);
    EXPECT_EQ(ck.dataOffset, 20u);
    ASSERT_EQ(MmioSeek(h, 0, 0), 0);
    MmioChunk missing{};
    missing.ckid = FourCC('d', 'd', 'd', 'd');
    EXPECT_EQ(MmioDescend(h, &missing, nullptr, kMmioFindChunk), kMmioErrChunkNotFound);
    EXPECT_EQ(MmioClose(h), kMmioOk);
}

namespace {

// Visits every chunk it can reach, the way a reader would. Counts them; fails on a runaway.
int WalkChunks(MmioHandle h, const MmioChunk* parent, int depth, int* budget) {
    int count = 0;
    for (;;) {
        // The budget is shared by all levels and reduced on each pass, failed descents included,
        // while the depth limit protects the stack. Callers check afterwards that some budget is
        // left, since a walk that ran out also returns a count.
        if (--*budget < 0 || depth > 64) return count;
        MmioChunk ck{};
        if (MmioDescend(h, &ck, parent, 0) != kMmioOk) return count;
        ++count;
        if (ck.ckid == FourCC('R', 'I', 'F', 'F') || ck.ckid == FourCC('L', 'I', 'S', 'T'))
            count += WalkChunks(h, &ck, depth + 1, budget);
        // Ascending must work from ck alone, because the nested walk may have left the position
        // anywhere.
        if (MmioAscend(h, &ck) != kMmioOk) return count;
    }
}

} // namespace

TEST(MmioRiff, MalformedInputEndsTheSearch) {
    Bytes zeros;
    // A chunk of size 0 still has to advance by its 8-byte header, or the walk would stay on it
    // until the budget is gone.
    for (int i = 0; i < 1000; ++i) zeros = zeros + Chunk("zero", 0);
    // The huge sizes test for 32-bit overflow: data at 8 plus 0xFFFFFFFF plus a pad byte would
    // wrap to 8 again, and 0xFFFFFFFE would wrap to 6. One reachable chunk means that the walk
    // ended instead.
    struct Case {
        const char* name;
        Bytes bytes;
        int chunks;  // reachable chunks, nested ones included
    } cases[] = {
        {"empty file", {}, 0},
        {"truncated header", Bytes{'a', 'b', 'c', 'd', 1, 0}, 0},
        {"size past the end is still reported", Chunk("abcd", 1000, "wxyz"), 1},
        {"RIFF without its type", Chunk("RIFF", 4), 0},
        {"zero-size chunks", zeros + Chunk("tail", 2, "xy"), 1001},
        {"size 0xFFFFFFFF", Chunk("huge", 0xFFFFFFFFu, "abcd") + Chunk("next", 0), 1},
        {"size 0xFFFFFFFE", Chunk("huge", 0xFFFFFFFEu, "abcd") + Chunk("next", 0), 1},
        {"odd size without pad at the end", Chunk("odd ", 3, "abc"), 1},
        {"LIST larger than the file", Chunk("LIST", 1000, "INFO") + Chunk("INAM", 2, "ab"), 2},
        {"LIST smaller than its content", Chunk("LIST", 12, "INFO") + Chunk("INAM", 100, "ab"), 2},
        {"LIST of size 0", Chunk("LIST", 0, "INFO") + Chunk("INAM", 2, "ab"), 2},
        // Each level is bounded by its own parent only: the inner list reaches "late" too.
        {"nested LIST claiming past its parent",
         Chunk("LIST", 24, "INFO") + Chunk("LIST", 0xFFFFFFF0u, "ABCD") + Chunk("INAM", 0) + Chunk("late", 0), 5},
    };
    TempDir dir;
    std::string path = dir / "bad.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.bytes);
        MmioHandle h = MmioOpen(path.c_str(), kMmioRead);
        ASSERT_NE(h, nullptr);
        int budget = 100000;
        // In the nested case "late" is counted twice. The inner list claims enough to include it,
        // then the outer list ends at 8 + 24 = 32, where "late" begins, so it is met again: two
        // lists, INAM and "late" two times make 5.
        EXPECT_EQ(WalkChunks(h, nullptr, 0, &budget), c.chunks);
        EXPECT_GT(budget, 0);
        for (uint32_t flags : {kMmioFindChunk, kMmioFindRiff, kMmioFindList}) {
            MmioChunk ck{};
            // Both fields are set because the flags decide whether the id or the type is compared.
            // Each search needs its own rewind, as the walk and the earlier searches move the
            // position.
            ck.ckid = ck.fccType = FourCC('n', 'o', 'n', 'e');
            ASSERT_EQ(MmioSeek(h, 0, 0), 0);
            EXPECT_EQ(MmioDescend(h, &ck, nullptr, flags), kMmioErrChunkNotFound);
        }
        EXPECT_EQ(MmioClose(h), kMmioOk);
    }

    WriteAll(path, Chunk("abcd", 1000, "wxyz"));
    MmioHandle h = MmioOpen(path.c_str(), kMmioRead);
    MmioChunk ck{};
    ASSERT_EQ(MmioDescend(h, &ck, nullptr, 0), kMmioOk);
    EXPECT_EQ(ck.cksize, 1000u);  // the caller decides what to make of it
    char buf[16];
    // Reading is bounded by the file and not by the declared chunk size, so a caller must go by
    // the returned count.
    EXPECT_EQ(MmioRead(h, buf, 16), 4);
    MmioClose(h);
}

TEST(MmioRiff, CorruptedFilesNeverRunAway) {
    TempDir dir;
    std::string good = dir / "good.wav", bad = dir / "bad.wav";
    WriteSampleRiff(good);
    const Bytes original = ReadAll(good);
    // A fixed seed makes each round repeatable, so the round number in a failure message is enough
    // to find the same bytes again.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        Bytes b = original;
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = rng() % b.size();
            // Size fields matter most; hit them often.
            static const size_t sizeFields[] = {4, 16, 40, 52, 66, 78};
            // Half of the edits hit one of the four bytes of a size field. 40 + 3, for example, is
            // the highest byte of the list's size and turns 30 into a value of many millions for
            // most random bytes.
            if (rng() % 2) at = sizeFields[rng() % 6] + rng() % 4;
            b[at] = uint8_t(rng());
        }
        // About one file in four is also cut to between 0 and 89 bytes, which can leave a header
        // or payload incomplete.
        if (rng() % 4 == 0) b.resize(rng() % b.size());
        WriteAll(bad, b);
        MmioHandle h = MmioOpen(bad.c_str(), kMmioRead);
        ASSERT_NE(h, nullptr);
        int budget = 100000;
        WalkChunks(h, nullptr, 0, &budget);
        // The number of chunks found in random damage is not predictable, so only the end of the
        // walk within its budget is checked.
        ASSERT_GT(budget, 0) << "round " << round;
        MmioClose(h);
    }
}
