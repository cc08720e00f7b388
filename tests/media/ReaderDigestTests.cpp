// The Ogg, wave-codec and motion-JPEG readers over their fuzz seeds and damaged copies of them
// (bytes overwritten, runs cleared or set, garbage put in, the end cut; Ogg copies also with
// their audio pages' checksums made right again, so damaged packets reach the decoder): everything a
// caller gets back (results, lengths, formats, descriptions, samples, frames and their times)
// is digested against digests taken from the readers before they were made lighter.
#include <gtest/gtest.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "MediaTestEnv.h"
#include "core/TestEnv.h"
#include "support/TestPaths.h"
#include "media/OggVorbis.h"
#include "media/ReaderFactory.h"
#include "media/RuntimeLibrary.h"
#include "media/WaveCodec.h"
#include "media/video/JpegVideoStream.h"

using namespace mediatest;

namespace {

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    }
    template <class T>
    void Value(const T& v) {
        Add(&v, sizeof v);
    }
};

// The page checksums of an Ogg stream's audio pages (those with a granule position), or of all
// its pages, as libogg computes them, set again after damage. The digests were taken with the
// header pages keeping theirs.
void FixOggChecksums(std::vector<uint8_t>* b, bool everyPage = false) {
    for (size_t at = 0; at + 27 <= b->size(); ++at) {
        uint8_t* p = b->data() + at;
        if (std::memcmp(p, "OggS", 4) != 0) continue;
        const size_t segments = p[26];
        if (at + 27 + segments > b->size()) break;
        size_t len = 27 + segments;
        for (size_t i = 0; i < segments; ++i) len += p[27 + i];
        if (at + len > b->size()) continue;
        int64_t granule = 0;
        std::memcpy(&granule, p + 6, 8);
        if (granule <= 0 && !everyPage) continue;
        FixPageCrc(*b, at);
    }
}

// The bytes of an Ogg stream's audio pages.
std::vector<size_t> AudioPageBytes(const std::vector<uint8_t>& b) {
    std::vector<size_t> at;
    for (size_t p = 0; p + 27 <= b.size();) {
        if (std::memcmp(&b[p], "OggS", 4) != 0) {
            ++p;
            continue;
        }
        size_t len = 27 + b[p + 26];
        for (size_t i = 0; i < b[p + 26] && p + 27 + i < b.size(); ++i) len += b[p + 27 + i];
        int64_t granule = 0;
        std::memcpy(&granule, &b[p + 6], 8);
        for (size_t i = p; i < std::min(b.size(), p + len) && granule > 0; ++i) at.push_back(i);
        p += len;
    }
    return at;
}

// Copy 0 is the seed itself. Three in four Ogg copies are damaged only in their audio pages,
// whose checksums are then set again: a damaged header page is passed over by the decoder.
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& good, int32_t copy, std::mt19937& g, bool ogg) {
    std::vector<uint8_t> b = good;
    if (copy == 0) return b;
    const std::vector<size_t> audio = ogg && copy % 4 != 1 ? AudioPageBytes(good) : std::vector<size_t>();
    // Mostly one change: the seeds are a few pages long.
    for (int32_t k = 0, n = g() % 3 ? 1 : 2 + int32_t(g() % 3); k < n && !b.empty(); ++k) {
        size_t at = g() % b.size();
        if (!audio.empty()) at = std::min(b.size() - 1, audio[g() % audio.size()]);
        const size_t len = std::min<size_t>(b.size() - at, 1 + g() % (audio.empty() ? 300 : 12));
        switch (g() % 8) {
        case 0:
        case 1:
        case 2: b[at] = uint8_t(g()); break;
        case 3: b[at] ^= uint8_t(1u << (g() % 8)); break;
        case 4: std::fill_n(b.begin() + long(at), len, uint8_t(0)); break;
        case 5: std::fill_n(b.begin() + long(at), len, uint8_t(0xFF)); break;
        case 6: b.insert(b.begin() + long(at), len, uint8_t(g())); break;
        default: b.resize(at + 1); break;
        }
    }
    if (ogg && copy % 4 != 1) FixOggChecksums(&b);
    return b;
}

std::vector<uint8_t> Seed(const std::string& name) {
    return ReadBytes(std::string(kortest::SourceDir()) + "/fuzz/corpus/" + name);
}

// Probe, open, describe and read as a caller does: in order, then at positions before, inside
// and past the end, some taken from the file's bytes.
void DigestAudio(AudioReader2* r, const std::string& path, const std::vector<uint8_t>& bytes, Digest* d) {
    AudioReaderInfo info{};
    const int32_t probed = r->Probe(path.c_str());
    d->Value(probed);
    if (probed == 0 && r->GetInfo(&info, 0) == kReaderOk) {
        d->Value(info.ri_Length), d->Value(info.ri_Format), d->Value(info.ri_BitRate), d->Value(info.ri_FileKind);
        d->Add(info.ri_Description, std::strlen(info.ri_Description));
    }
    const int32_t opened = r->Open(path.c_str(), nullptr, 0, nullptr);
    d->Value(opened);
    info = AudioReaderInfo{};
    if (opened != kReaderOk || r->GetInfo(&info, 1) != kReaderOk) return;
    d->Value(info.ri_Length), d->Value(info.ri_Format), d->Value(info.ri_BitRate), d->Value(info.ri_Caps);
    d->Value(info.ri_Valid), d->Value(info.ri_FileKind), d->Value(info.ri_ExtraKind);
    d->Add(info.ri_Description, std::strlen(info.ri_Description));
    if (info.ri_Extra && info.ri_ExtraBytes > 0) d->Add(info.ri_Extra, size_t(info.ri_ExtraBytes));
    uint8_t record[kWaveFileInfoBytes] = {};
    const int32_t size = kWaveFileInfoBytes;
    std::memcpy(record, &size, 4);
    if (info.ri_FileKind == kRfWave && r->GetFileInfo(record) == kReaderOk) d->Add(record, sizeof record);
    const int32_t align = info.ri_Format.wf_BlockAlign;
    if (align <= 0) return;
    std::vector<uint8_t> buf(size_t(align) * 1024);
    auto read = [&](int64_t at) {
        int32_t n = int32_t(buf.size());
        const int32_t rc = r->Read(at, buf.data(), &n, 0);
        d->Value(at), d->Value(rc), d->Value(n);
        if (rc == kReaderOk && n > 0) d->Add(buf.data(), size_t(n));
        return rc == kReaderOk ? n / align : 0;
    };
    int64_t pos = 0;
    for (int i = 0; i < 5; ++i) {
        const int32_t got = read(pos);
        if (got <= 0) break;
        pos += got;
    }
    const int64_t len = info.ri_Length;
    std::vector<int64_t> places = {len / 2, 7, len - 100, len - 1, len, len + 5, 0, len / 3, len / 3 + 1024};
    for (size_t i = 0; i + 4 <= bytes.size() && i < 32; i += 16)
        places.push_back(int64_t(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16)) % (len + 2));
    for (int64_t at : places)
        if (at >= 0) read(at);
}

struct Family {
    const char* seeds[8];
    bool ogg;
    AudioReader2* (*make)();
    const char* extension;
};

AudioReader2* MakeOgg() { return CreateOggReader(); }
AudioReader2* MakeWave() { return CreateWaveCodecReader(0); }

std::vector<uint64_t> AudioDigests(const Family& f, int32_t copies, int32_t* opened) {
    std::vector<uint64_t> got;
    std::mt19937 g(11);
    const std::string path = Folder() + "digest" + f.extension;
    for (const char* const* s = f.seeds; *s; ++s) {
        const std::vector<uint8_t> good = Seed(*s);
        EXPECT_FALSE(good.empty()) << *s;
        Digest d;
        for (int32_t copy = 0; copy < copies; ++copy) {
            const std::vector<uint8_t> b = Damaged(good, copy, g, f.ogg);
            WriteBytes(path, b);
            AudioReader2* r = f.make();
            DigestAudio(r, path, b, &d);
            AudioReaderInfo info{};
            if (r->GetInfo(&info, 0) == kReaderOk && info.ri_Length > 0) ++*opened;
            delete r;
        }
        got.push_back(d.h);
    }
    return got;
}

void Compare(const char* what, const std::vector<uint64_t>& got, const std::vector<uint64_t>& expected) {
    if (std::getenv("KOR_PRINT_READER_DIGESTS")) {
        std::printf("%s:\n", what);
        for (uint64_t h : got) std::printf("        0x%016llxull,\n", (unsigned long long)h);
    }
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << what << " seed " << i;
}

const Family kOgg{{"ogg/chained.ogg", "ogg/mono8k.ogg", "ogg/stereo22k.ogg", nullptr}, true, MakeOgg, ".ogg"};
const Family kWave{{"wavecodec/alaw.wav", "wavecodec/gsm.wav", "wavecodec/ima.avi", "wavecodec/ima.wav",
                    "wavecodec/ms.wav", "wavecodec/pcm.avi", "wavecodec/pcm24.wav", nullptr},
                   false, MakeWave, ".wav"};

}  // namespace

TEST(ReaderDigest, OggSeedsAndDamagedCopiesReadAsBefore) {
    const std::vector<uint64_t> expected = {
#include "ReaderDigestsOgg.inc"
    };
    int32_t opened = 0;
    Compare("ogg", AudioDigests(kOgg, 160, &opened), expected);
    EXPECT_GT(opened, 100);
}

TEST(ReaderDigest, WaveCodecSeedsAndDamagedCopiesReadAsBefore) {
    const std::vector<uint64_t> expected = {
#include "ReaderDigestsWave.inc"
    };
    int32_t opened = 0;
    Compare("wavecodec", AudioDigests(kWave, 120, &opened), expected);
    EXPECT_GT(opened, 300);
}

namespace {

// Frames by time (repeated, past the end, before the start) and one after another, with the
// times and durations handed back and every picture's bytes.
void DigestVxv(const std::string& path, Digest* d, int32_t* shown) {
    auto s = CreateJpegVideoStream();
    VideoStreamInfo info{};
    int64_t length = 0;
    const int32_t opened = s->Open(path.c_str(), kMediaSubtypeRgb24, 0);
    d->Value(opened);
    if (opened == 0 && s->GetInfo(&info) == 0 && s->GetDuration(2, 2, &length) == 0) {
        d->Value(info), d->Value(length);
        const int32_t begun = s->BeginFrames(2, 0, 0);
        d->Value(begun);
        auto frame = [&](int64_t t, int32_t mode) {
            const uint8_t* p = nullptr;
            int64_t at = t, duration = -7;
            const int32_t rc = s->GetFrame(2, &at, &duration, &p, mode);
            d->Value(rc), d->Value(at), d->Value(duration);
            if (rc == 0 && p) {
                int32_t w = 0, h = 0;
                std::memcpy(&w, p + 4, 4);
                std::memcpy(&h, p + 8, 4);
                d->Add(p, 40 + size_t((w * 3 + 3) & ~3) * size_t(h < 0 ? -h : h));
                ++*shown;
            }
        };
        if (begun == 0) {
            for (int64_t t : {int64_t(0), length / 3, length / 3, length / 2, length, length + 1, int64_t(-5),
                              int64_t(0), int64_t(0)})
                frame(t, 0);
            for (int i = 0; i < 4; ++i) frame(0, 1);
            frame(length / 2, 0);
            frame(0, 1);
            frame(length, 2);
            d->Value(s->EndFrames());
        }
    }
    d->Value(s->Close());
}

}  // namespace

TEST(ReaderDigest, VxvSeedsAndDamagedCopiesShowTheFramesAsBefore) {
    const std::vector<uint64_t> expected = {
#include "ReaderDigestsVxv.inc"
    };
    std::vector<uint64_t> got;
    std::mt19937 g(13);
    const std::string path = Folder() + "digest.vxv";
    int32_t shown = 0;
    for (const char* seed : {"vxv/empty-frame.vxv", "vxv/one.vxv", "vxv/three.vxv"}) {
        const std::vector<uint8_t> good = Seed(seed);
        ASSERT_FALSE(good.empty()) << seed;
        Digest d;
        for (int32_t copy = 0; copy < 160; ++copy) {
            WriteBytes(path, Damaged(good, copy, g, false));
            DigestVxv(path, &d, &shown);
        }
        got.push_back(d.h);
    }
    Compare("vxv", got, expected);
    EXPECT_GT(shown, 300);
}

// The three frames of a seed told to be of other sizes and chroma layouts than their coded
// data fills, so the pictures are partly decoded: what the decoder leaves unwritten shows, one
// picture after another of the same or another form.
TEST(ReaderDigest, VxvFramesOfChangingFormsShowAsBefore) {
    const std::vector<uint64_t> expected = {
#include "ReaderDigestsVxvForms.inc"
    };
    const std::vector<uint8_t> good = Seed("vxv/three.vxv");
    std::vector<size_t> sofs;
    for (size_t i = 0; i + 19 <= good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xC0) sofs.push_back(i);
    ASSERT_EQ(sofs.size(), 3u);
    const std::string path = Folder() + "forms.vxv";
    const uint16_t heights[] = {16, 2800, 8, 600, 33}, widths[] = {16, 640, 3, 100};
    const uint8_t layouts[] = {0x12, 0x22, 0x11, 0x21};
    const uint8_t kSos[] = {0xFF, 0xDA};
    std::vector<uint64_t> got;
    int32_t shown = 0;
    Digest d;
    // First whole pictures: what the tests before left in the decoder is overwritten.
    WriteBytes(path, good);
    DigestVxv(path, &d, &shown);
    for (int32_t v = 0; v < 40; ++v) {
        std::vector<uint8_t> b = good;
        // From the 16th on, the last frame is of the first's form, the middle one as coded.
        for (size_t k = 0; k < 3; ++k) {
            if (v >= 16 && k == 1) continue;
            const size_t f = v >= 16 && k == 2 ? 0 : k;
            uint8_t* sof = b.data() + sofs[k];
            const uint16_t h = heights[(size_t(v) + f) % 5], w = widths[(size_t(v) * 3 + f) % 4];
            sof[5] = uint8_t(h >> 8), sof[6] = uint8_t(h), sof[7] = uint8_t(w >> 8), sof[8] = uint8_t(w);
            sof[11] = layouts[(size_t(v) + 2 * f) % 4];
        }
        // From the 24th on, the last frame's scan codes only the first component: the others
        // show what the buffer held.
        if (v >= 24) {
            const auto sos = std::search(b.begin() + long(sofs[2]), b.end(), kSos, kSos + 2);
            const uint8_t lumaOnly[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
            std::copy(lumaOnly, lumaOnly + 10, sos);
        }
        WriteBytes(path, b);
        DigestVxv(path, &d, &shown);
        if (v % 8 == 7) got.push_back(d.h), d = Digest();
    }
    Compare("vxv forms", got, expected);
    EXPECT_GT(shown, 150);
}

// Setup headers damaged with their checksums made right: the decoder library would trust them
// (and divide by zero reading residues), so the reader refuses them as it refuses other damaged
// files. damaged-setup.ogg is one (the classification book's code lengths overfill its tree).
TEST(OggSetupHeader, DamagedHeadersWithRightChecksumsAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // in mono8k.ogg, whose setup header is 163..2346
    };
    const Case cases[] = {
        {"classification book lengths", {{462, 0x8C}}},
        {"classification book lengths, other", {{436, 0x4E}}},
        {"two books' lengths", {{466, 0xC7}, {787, 0x18}}},
        {"first book's sync", {{171, 0x00}}},
        {"modes and framing", {{2345, 0xFF}, {2346, 0x00}}},
    };
    const std::string path = Folder() + "setup.ogg";
    const std::vector<uint8_t> good = Seed("ogg/mono8k.ogg");
    ASSERT_EQ(good.size(), 2474u);
    // In hidden-setup.ogg a damaged first page states a length that reaches over the opening pages
    // of the stream the decoder reads, whose setup header is damaged with right checksums.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"damaged-setup.ogg", Seed("ogg/damaged-setup.ogg")},
                                                                       {"hidden-setup.ogg", Seed("ogg/hidden-setup.ogg")}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        for (const auto& [at, value] : c.bytes) b[at] = value;
        FixOggChecksums(&b, true);
        files.emplace_back(c.what, b);
    }
    // A chained file whose second link (a stream of its own serial number) carries the damage.
    std::vector<uint8_t> second = files[0].second;
    for (size_t at = 0; at + 27 <= second.size(); ++at)
        if (std::memcmp(&second[at], "OggS", 4) == 0) second[at + 14] ^= 0x5A;
    FixOggChecksums(&second, true);
    second.insert(second.begin(), good.begin(), good.end());
    files.emplace_back("second link", second);
    std::vector<uint8_t> buf(4096);
    for (const auto& [what, b] : files) {
        WriteBytes(path, b);
        std::unique_ptr<AudioReader2> r(CreateOggReader());
        EXPECT_EQ(r->Open(path.c_str(), nullptr, 0, nullptr), kReaderFailed) << what;
        for (int64_t at : {0, 1000}) {  // the decoder crashed seeking
            int32_t n = int32_t(buf.size());
            EXPECT_EQ(r->Read(at, buf.data(), &n, 0), kReaderFailed) << what;
        }
    }
    // The seed itself, its checksums set again, still opens and reads.
    std::vector<uint8_t> b = good;
    FixOggChecksums(&b, true);
    EXPECT_EQ(b, good);
    WriteBytes(path, b);
    std::unique_ptr<AudioReader2> r(CreateOggReader());
    ASSERT_EQ(r->Open(path.c_str(), nullptr, 0, nullptr), kReaderOk);
    int32_t n = int32_t(buf.size());
    EXPECT_EQ(r->Read(0, buf.data(), &n, 0), kReaderOk);
    EXPECT_GT(n, 0);
}

namespace {

// What the decoder library alone makes of a file: whether it opens it.
bool LibraryOpens(const std::vector<uint8_t>& bytes) {
    static RuntimeLibrary lib("libvorbisfile.so.3");
    decltype(&ov_open_callbacks) open = nullptr;
    decltype(&ov_clear) clear = nullptr;
    if (!lib.Bind(open, "ov_open_callbacks") || !lib.Bind(clear, "ov_clear")) {
        ADD_FAILURE() << "no vorbisfile";
        return false;
    }
    struct Memory {
        const std::vector<uint8_t>* b;
        size_t at;
    } m{&bytes, 0};
    const ov_callbacks io{
        [](void* p, size_t size, size_t count, void* s) -> size_t {
            auto* mm = static_cast<Memory*>(s);
            const size_t n = std::min(size * count, mm->b->size() - std::min(mm->at, mm->b->size()));
            if (n) std::memcpy(p, mm->b->data() + mm->at, n);
            mm->at += n;
            return size ? n / size : 0;
        },
        [](void* s, ogg_int64_t offset, int whence) -> int {
            auto* mm = static_cast<Memory*>(s);
            const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(mm->at) : int64_t(mm->b->size());
            if (base + offset < 0) return -1;
            mm->at = size_t(base + offset);
            return 0;
        },
        nullptr, [](void* s) -> long { return long(static_cast<Memory*>(s)->at); }};
    OggVorbis_File vf{};
    if (open(&m, &vf, nullptr, 0, io) != 0) return false;
    clear(&vf);
    return true;
}

// The pages of an Ogg file as they stand, garbage between them dropped.
std::vector<std::vector<uint8_t>> Pages(const std::vector<uint8_t>& b) {
    std::vector<std::vector<uint8_t>> pages;
    for (size_t at = 0; at + 27 <= b.size();) {
        size_t len = 27 + b[at + 26];
        for (size_t i = 0; i < b[at + 26]; ++i) len += b[at + 27 + i];
        pages.emplace_back(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + len)));
        at += len;
    }
    return pages;
}

}  // namespace

// A chained file whose later link lacks its headers is refused by the reader before the decoder
// library sees it (the library refuses it too, but keeps what it took from the broken link). The
// reader's check may refuse only what the library refuses: pages of the chained seed removed,
// repeated, moved, cut short, damaged (their checksums broken), their flags, serial and sequence
// numbers changed (checksums broken or made right again), and the file cut.
TEST(OggChainedLinks, ALaterLinkWithoutItsHeadersIsRefusedOnlyWhereTheLibraryRefusesIt) {
    const std::vector<std::vector<uint8_t>> seed = Pages(Seed("ogg/chained.ogg"));
    ASSERT_EQ(seed.size(), 6u);
    const std::string path = Folder() + "chained.ogg";
    std::mt19937 g(5);
    // Only the refused files go to the library alone, which keeps 8 bytes of each (tests/lsan.supp
    // names it); it keeps more of some of the others (a file whose last page belongs to no link),
    // which the reader leaves to it as before.
    int32_t refused = 0, left = 0;
    auto check = [&](const std::vector<uint8_t>& b, const std::string& what) {
        WriteBytes(path, b);
        const bool missing = OggLaterLinkLacksHeaders(path.c_str());
        if (missing) {
            EXPECT_FALSE(LibraryOpens(b)) << what;
            std::unique_ptr<AudioReader2> r(CreateOggReader());
            EXPECT_EQ(r->Open(path.c_str(), nullptr, 0, nullptr), kReaderFailed) << what;
        }
        refused += missing;
        left += !missing;
    };
    auto join = [](const std::vector<std::vector<uint8_t>>& pages) {
        std::vector<uint8_t> b;
        for (const auto& p : pages) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // The plain cases: the second link's comment page or its audio page missing, or the file cut
    // inside its header pages; and the whole seed, which plays.
    check(join({seed[0], seed[1], seed[2], seed[3], seed[5]}), "comment page gone");
    check(join({seed[0], seed[1], seed[2], seed[3]}), "second link's opening page only");
    {
        std::vector<uint8_t> b = join(seed);
        b.resize(2474 + 58 + 1000);
        check(b, "cut in the second link's headers");
    }
    // The decoder takes no page after one that would end past the end of the file: the copy of
    // the first link's opening page at the end is not seen, so the file is chained to it.
    {
        const std::vector<uint8_t> part(seed[4].begin(), seed[4].begin() + 100);
        check(join({seed[0], seed[1], seed[2], seed[3], part, seed[0]}), "a page cut short before the first page again");
    }
    EXPECT_EQ(refused, 4);
    // After a page cut short, a third link without its headers is not seen: the file plays.
    {
        const std::vector<uint8_t> part(seed[4].begin(), seed[4].begin() + 100);
        std::vector<uint8_t> third = seed[3];
        third[14] ^= 0x5A;
        FixOggChecksums(&third, true);
        const std::vector<uint8_t> b = join({seed[0], seed[1], seed[2], seed[3], seed[4], seed[5], part, third});
        check(b, "a third link after a page cut short");
        EXPECT_TRUE(LibraryOpens(b));
    }
    check(join(seed), "the seed");
    check(join({seed[0], seed[1], seed[2], seed[3], seed[0]}), "the first page again at the end");
    EXPECT_EQ(refused, 4);
    EXPECT_TRUE(LibraryOpens(join(seed)));
    for (int32_t copy = 0; copy < 600; ++copy) {
        std::vector<std::vector<uint8_t>> pages = seed;
        std::string what = "copy " + std::to_string(copy) + ":";
        for (int32_t k = 0, n = 1 + int32_t(g() % 3); k < n && !pages.empty(); ++k) {
            // Mostly the second link's pages: the first link's damage is the decoder's first refusal.
            const size_t i = g() % 4 ? std::min(pages.size() - 1, 3 + g() % 3) : g() % pages.size();
            std::vector<uint8_t>& p = pages[i];
            bool fix = g() % 2;
            switch (g() % 8) {
            case 0: pages.erase(pages.begin() + long(i)), fix = false, what += " drop"; break;
            case 1: {
                const std::vector<uint8_t> again = p;
                pages.insert(pages.begin() + long(g() % (pages.size() + 1)), again), fix = false, what += " repeat";
                break;
            }
            case 2: {
                const std::vector<uint8_t> moved = p;
                pages.erase(pages.begin() + long(i));
                pages.insert(pages.begin() + long(g() % (pages.size() + 1)), moved), fix = false, what += " move";
                break;
            }
            // Damaged packets with right checksums are the setup check's (the library alone trusts them).
            case 3: p[27 + g() % (p.size() - 27)] ^= uint8_t(1 + g() % 255), fix = false, what += " body"; break;
            case 4: p[5] ^= uint8_t(1u << (g() % 3)), what += " flags"; break;
            case 5: p[14 + g() % 4] ^= uint8_t(1 + g() % 255), what += " serial"; break;
            case 6: p[18] ^= uint8_t(1 + g() % 3), what += " sequence"; break;
            // A page cut short: its stated length reaches over what follows, past the end near it.
            default: p.resize(std::min(p.size(), size_t(27 + p[26] + g() % 200))), fix = false, what += " part"; break;
            }
            what += std::to_string(i) + (fix ? "+" : "");
            if (fix) {
                std::vector<uint8_t> one = pages[std::min(i, pages.size() - 1)];
                FixOggChecksums(&one, true);
                pages[std::min(i, pages.size() - 1)] = one;
            }
        }
        std::vector<uint8_t> b = join(pages);
        if (g() % 5 == 0 && !b.empty()) b.resize(g() % b.size()), what += " cut";
        check(b, what);
    }
    // The check must find enough of these files to matter, and leave the rest to the library.
    EXPECT_GT(refused, 100);
    EXPECT_GT(left, 100);
}
