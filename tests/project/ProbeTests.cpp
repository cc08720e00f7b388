// What CheckFile makes of generated and hand-built files, and that broken files are refused
// (or read as far as they are sound) by the probe and the project loader without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "ByteBuilder.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/TestEnv.h"
#include "core/services/MediaService.h"
#include "project/FileProbe.h"
#include "project/ProjectFile.h"
#include "project/WaveProjectFile.h"
#include "support/Services.h"
#include "support/TestPaths.h"

using namespace kortest;

namespace {

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder("korprobe");
        kortest::ResetServices();
        ResetImportFormat();
    }
    void TearDown() override { kortest::ResetServices(); }

    std::string Path(const std::string& name) const { return folder + name; }

    // The file's TOLM form entered, as a VIP load enters it before walking its chunks.
    static bool EnterForm(plat::MmioHandle h, plat::MmioChunk* form) {
        form->fccType = kFormTOLM;
        return plat::MmioDescend(h, form, nullptr, plat::kMmioFindRiff) == plat::kMmioOk;
    }

    // CheckFile on a file opened the way the callers open it.
    int32_t Check(const std::string& path, int32_t quiet) {
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
        if (!h) return -1;
        const int32_t code = CheckFile(&h, path.c_str(), quiet);
        CloseMmioFile(h);
        return code;
    }

    int32_t Riff(const std::string& path) {
        plat::MmioHandle h = plat::MmioOpen(path.c_str(), plat::kMmioRead);
        const int32_t code = ProbeRiffFile(h);
        plat::MmioClose(h);
        return code;
    }

    GlobalScope global;
    RecordingUser user;
    std::string folder;
};

// The file with `bytes` of its bytes set by the next steps of a small generator (*seed).
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& good, uint32_t* seed, int bytes) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < bytes; ++k) {
        *seed = *seed * 1103515245u + 12345u;
        bad[(*seed >> 8) % bad.size()] = uint8_t(*seed >> 24);
    }
    return bad;
}

bool HaveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// A file made by sox (which writes the extensible format for wide and multichannel data).
std::string MakeSoxWave(const std::string& path, const char* soxArgs) {
    const std::string cmd = "sox -n -r 48000 " + std::string(soxArgs) + " '" + path + "' synth 0.05 sine 440 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

struct SoxCase {
    const char* name;
    const char* soxArgs;
    int32_t riff;       // ProbeRiffFile
    int32_t check;      // CheckFile, not quiet
    int32_t checkQuiet;
    int32_t bits, channels;
    uint32_t flags;
};

// Both forms of every file, as sox made it and its twin in the other fmt form, are told
// alike (32-bit integers that no reader takes come back as their layout code).
TEST_F(ProbeTest, GeneratedWaveFilesByWidthAndChannelsInBothFmtForms) {
    ASSERT_TRUE(HaveSox()) << "sox (package sox) is not installed";
    const SoxCase cases[] = {
        {"u8m.wav", "-b 8 -e unsigned-integer -c 1", 40, 40, 40, 8, 1, 0x60},
        {"s16s.wav", "-b 16 -c 2", 40, 40, 40, 16, 2, 0xA0},
        {"s16m.wav", "-b 16 -c 1", 40, 40, 40, 16, 1, 0x60},
        {"s24m.wav", "-b 24 -c 1", 28, 28, 28, 24, 1, 0x60},
        {"s24s.wav", "-b 24 -c 2", 27, 27, 27, 24, 2, 0xA0},
        {"s32s.wav", "-b 32 -e signed-integer -c 2", 53, 53, 53, 32, 2, 0xA0},
        {"s32m.wav", "-b 32 -e signed-integer -c 1", 54, 54, 54, 32, 1, 0x60},
        {"f32m.wav", "-b 32 -e floating-point -c 1", 40, 40, 40, 32, 1, 0x60},
        {"f32s.wav", "-b 32 -e floating-point -c 2", 40, 40, 40, 32, 2, 0xA0},
        // More channels than a wave project holds: told as they are; the loaders refuse them.
        {"s16q.wav", "-b 16 -c 4", 40, 40, 40, 16, 4, 0x20},
        {"s24q.wav", "-b 24 -c 4", 40, 40, 40, 24, 4, 0x20},
    };
    for (const SoxCase& c : cases) {
        const std::string made = MakeSoxWave(Path(c.name), c.soxArgs);
        ASSERT_FALSE(made.empty());
        const std::string twin = Path(std::string("twin_") + c.name);
        WriteBytes(twin, OtherFmtForm(ReadBytes(made)));
        for (const std::string& path : {made, twin}) {
            SCOPED_TRACE(path);
            ResetImportFormat();
            EXPECT_EQ(Riff(path), c.riff);
            EXPECT_EQ(ImportFormat.BitsPerSample, c.bits);
            EXPECT_EQ(ImportFormat.Channels, c.channels);
            EXPECT_EQ(ImportFormat.SampleRate, 48000);
            EXPECT_EQ(ImportFormat.FormatFlags, c.flags);
            EXPECT_EQ(ImportFormat.TypeCode, 40);
            // 0.05 s at 48 kHz
            EXPECT_EQ(ImportFormat.DataLength, 2400 * c.channels * ((c.bits + 7) / 8));
            EXPECT_EQ(Check(path, 0), c.check);
            EXPECT_EQ(Check(path, 1), c.checkQuiet);
        }
        // The two forms differ only in their fmt chunk.
        EXPECT_NE(ReadBytes(made)[20] == 0xFE, ReadBytes(twin)[20] == 0xFE) << c.name;
    }
    EXPECT_TRUE(user.boxes.empty());
}

// A TOLM form with the given chunks (each: id, payload bytes).
Bytes TolmForm(const std::vector<std::pair<const char*, size_t>>& chunks) {
    Bytes body;
    for (auto& [id, n] : chunks) body.Chunk(id, std::vector<uint8_t>(n, 0));
    return Bytes::Riff("TOLM", body);
}

Bytes OldHeader(const char* kind, int32_t bytesOfFormat) {
    Bytes b;
    b.Tag("TOLM").Tag(kind);
    Bytes f;
    f.U32(32).U32(16).U32(2).U32(2).U32(1000).U32(22050).U32(0xA0);
    b.b.insert(b.b.end(), f.b.begin(), f.b.begin() + bytesOfFormat);
    return b;
}

struct FileCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t check;
    int32_t checkQuiet;
};

TEST_F(ProbeTest, ProgramFilesAndOtherKinds) {
    const std::vector<uint8_t> midi = Bytes().Tag("MThd").U32(6).Fill(6).b;
    const std::vector<uint8_t> session = {'M', 'a', 'i', 'n', 'W', 'i', 'n', 'd', 'o', 'w', '\n'};
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
    const std::vector<uint8_t> wav16 =
        Bytes::Riff("WAVE", Bytes().Chunk("fmt ", FmtPayload(1, 1, 8000, 16)).Chunk("data", std::vector<uint8_t>(8))).b;
    const std::vector<uint8_t> wav32 =
        Bytes::Riff("WAVE", Bytes().Chunk("fmt ", FmtPayload(1, 2, 8000, 32)).Chunk("data", std::vector<uint8_t>(16))).b;
    const std::vector<uint8_t> mpeg =
        Bytes::Riff("WAVE", Bytes().Chunk("fmt ", FmtPayload(0x50, 2, 8000, 0, 1)).Chunk("data", std::vector<uint8_t>(16))).b;
    auto wave = [](const std::vector<uint8_t>& fmt) {
        return Bytes::Riff("WAVE", Bytes().Chunk("fmt ", fmt).Chunk("data", std::vector<uint8_t>(16))).b;
    };
    const std::vector<uint8_t> xmpeg = wave(ExtensiblePayload(0x50, 2, 8000, 16, 16, 3));
    const std::vector<uint8_t> xguid = wave(ExtensiblePayload(1, 2, 8000, 16, 16, 3, false));
    const std::vector<uint8_t> xvalid = wave(ExtensiblePayload(1, 2, 8000, 16, 24, 3));
    const std::vector<uint8_t> xshort = wave(FmtPayload(0xFFFE, 2, 8000, 16));
    const FileCase cases[] = {
        {"hd.HDP", TolmForm({{"SHDP", 824}}).b, 101, 101},
        {"ram.RAP", TolmForm({{"SRAP", 824}}).b, 102, 102},
        {"v.VIP", TolmForm({{"SVIP", 80}}).b, 100, 100},
        {"o.OBJ", TolmForm({{"SOBJ", 0}}).b, 103, 103},
        {"m.MIX", TolmForm({{"SMIX", 80}}).b, 110, 110},
        // The kind chunk decides wherever it stands; without one the form is nothing of ours.
        {"late.HDP", TolmForm({{"PROI", 17}, {"junk", 3}, {"SRAP", 824}}).b, 102, 102},
        {"none.HDP", TolmForm({{"PROI", 16}}).b, 2, 0},
        {"old.HDP", OldHeader("KORH", 28).b, 32, 32},
        {"old.RAP", OldHeader("KORR", 28).b, 37, 37},
        {"short.HDP", OldHeader("KORH", 27).b, 0, 0},
        {"play.PLY", Bytes().Tag("TOLM").Tag("PLAY").b, 34, 34},
        {"a.VIP", Bytes().Tag("TOLM").Tag("VIP ").b, 41, 41},
        {"b.VIP", Bytes().Tag("TOLM").Tag("VIP2").b, 42, 42},
        {"c.VIP", Bytes().Tag("TOLM").Tag("VIP3").b, 51, 51},
        {"d.VIP", Bytes().Tag("TOLM").Tag("XXXX").b, 0, 0},
        {"e.VIP", Bytes().Tag("TOLM").b, 0, 0},
        {"song.mid", midi, 48, 48},
        {"song.L", midi, 48, 48},
        {"desk.Kor", session, 121, 121},
        {"desk.txt", session, 2, 0},
        {"cut.edl", text, 120, 120},
        {"disc.ddp", Bytes().Tag("CDif").Fill(100).b, 122, 122},
        {"plain.wav", wav16, 40, 40},
        // Raw by name: no extension, or .L/.R, whatever the contents.
        {"left.L", wav32, 2, 2},
        {"right.r", text, 2, 2},
        {"noext", text, 2, 2},
        {"int32.wav", wav32, 53, 53},
        {"mpeg.wav", mpeg, 2, 0},
        // Extensible chunks that name no PCM or float data are left to the readers, as
        // every other tag.
        {"xmpeg.wav", xmpeg, 2, 0},
        {"xguid.wav", xguid, 2, 0},
        {"xvalid.wav", xvalid, 2, 0},
        {"xshort.wav", xshort, 2, 0},
        {"note.txt", text, 2, 0},
        {"empty.dat", {}, 0, 0},
        {"empty", {}, 2, 2},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path(c.name), c.bytes);
        EXPECT_EQ(Check(Path(c.name), 0), c.check);
        EXPECT_EQ(Check(Path(c.name), 1), c.checkQuiet);
    }
    // The older header is the format record, byte for byte.
    ASSERT_EQ(Check(Path("old.HDP"), 1), 32);
    EXPECT_EQ(ImportFormat.TypeCode, 32);
    EXPECT_EQ(ImportFormat.BitsPerSample, 16);
    EXPECT_EQ(ImportFormat.BytesPerSample, 2);
    EXPECT_EQ(ImportFormat.Channels, 2);
    EXPECT_EQ(ImportFormat.DataLength, 1000);
    EXPECT_EQ(ImportFormat.SampleRate, 22050);
    EXPECT_EQ(ImportFormat.FormatFlags, 0xA0u);
    EXPECT_EQ(Riff(Path("mpeg.wav")), 44);
}

TEST_F(ProbeTest, ReaderAndMediaProbesTakeWhatTheRiffProbeLeaves) {
    const std::vector<uint8_t> mpeg =
        Bytes::Riff("WAVE", Bytes().Chunk("fmt ", FmtPayload(0x50, 2, 8000, 0, 1)).Chunk("data", std::vector<uint8_t>(16))).b;
    WriteBytes(Path("mpeg.wav"), mpeg);
    WriteBytes(Path("clip.mov"), {1, 2, 3, 4, 5});
    static int32_t readerCalls;
    readerCalls = 0;
    svc::media::Patch().ProbeWithAudioReader = [](const char* path) -> int32_t {
        ++readerCalls;
        return std::string(path).find("mpeg") != std::string::npos;
    };
    svc::media::Patch().ProbeWithDirectShow = [](const char*) -> int32_t { return 1; };
    EXPECT_EQ(Check(Path("mpeg.wav"), 1), 52);
    EXPECT_EQ(Check(Path("clip.mov"), 1), 0);   // quiet: no media probe
    EXPECT_EQ(Check(Path("clip.mov"), 0), 104);
    svc::media::Patch().ProbeWithDirectShow = [](const char*) -> int32_t { return -1; };
    EXPECT_EQ(Check(Path("clip.mov"), 0), 0);
    EXPECT_EQ(readerCalls, 4);
}

struct BrokenCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t riff;
    const char* message;   // shown by the WAVE probe, or null
    int32_t dataLength;    // checked when riff is 40
};

std::vector<uint8_t> Wave(const Bytes& body, int64_t riffSize = -1) { return Bytes::Riff("WAVE", body, riffSize).b; }

TEST_F(ProbeTest, BrokenFilesAreRefusedOrReadAsFarAsTheyAreSound) {
    const std::vector<uint8_t> fmt = FmtPayload(1, 2, 8000, 16);
    std::vector<uint8_t> truncatedFmt = Wave(Bytes().Chunk("fmt ", fmt));
    truncatedFmt.resize(truncatedFmt.size() - 6);
    const BrokenCase cases[] = {
        {"tiny.wav", {'R', 'I', 'F', 'F', 0x10, 0}, 0, nullptr, 0},
        {"riffonly.wav", Bytes().Tag("RIFF").U32(4).Tag("WAVE").b, 0, "The wave file is defective!", 0},
        {"nofmt.wav", Wave(Bytes().Chunk("data", std::vector<uint8_t>(8))), 0, "The wave file is defective!", 0},
        {"fmtcut.wav", truncatedFmt, 0, "Failed to read format chunk!", 0},
        {"fmtzero.wav", Wave(Bytes().Chunk("fmt ", {}).Chunk("data", std::vector<uint8_t>(8))), 0,
         "The wave file is defective!", 0},
        {"fmthuge.wav", Wave(Bytes().Chunk("fmt ", fmt, 0xFFFFFFF0)), 0, "Failed to read format chunk!", 0},
        {"nochan.wav", Wave(Bytes().Chunk("fmt ", FmtPayload(1, 0, 8000, 16, 2)).Chunk("data", std::vector<uint8_t>(8))),
         0, "The wave file is defective!", 0},
        {"nodata.wav", Wave(Bytes().Chunk("fmt ", fmt)), 0, "WAVE file has no data chunk !", 0},
        // data announced past the end: what is there, in whole frames
        {"datapast.wav", Wave(Bytes().Chunk("fmt ", fmt).Tag("data").U32(4000).Fill(10)), 40, nullptr, 8},
        {"datazero.wav", Wave(Bytes().Chunk("fmt ", fmt).Tag("data").U32(0).Fill(10)), 40, nullptr, 10},
        {"dataempty.wav", Wave(Bytes().Chunk("fmt ", fmt).Chunk("data", {})), 40, nullptr, 0},
        // An odd chunk with its pad byte is stepped over; without it the data is not found.
        {"oddpad.wav", Wave(Bytes().Chunk("fmt ", fmt).Chunk("LIST", std::vector<uint8_t>(5, 'x')).Chunk("data",
                                                                                                  std::vector<uint8_t>(8))),
         40, nullptr, 8},
        {"oddnopad.wav",
         Wave(Bytes().Chunk("fmt ", fmt).Chunk("junk", std::vector<uint8_t>(5, 'x'), -1, false).Chunk("data",
                                                                                                  std::vector<uint8_t>(8))),
         0, "WAVE file has no data chunk !", 0},
        {"nested.wav", Wave(Bytes().Raw(Bytes::Riff("WAVE", Bytes().Chunk("fmt ", fmt)).b)), 0,
         "The wave file is defective!", 0},
        {"riffsize.wav", Wave(Bytes().Chunk("fmt ", fmt).Chunk("data", std::vector<uint8_t>(8)), 0xFFFFFFFF), 40, nullptr,
         8},
        {"kindpast.HDP", Bytes::Riff("TOLM", Bytes().Tag("SHDP").U32(0xFFFFFF00).Fill(30)).b, 101, nullptr, 0},
        {"listtiny.HDP", Bytes::Riff("TOLM", Bytes().Tag("LIST").U32(2).Fill(2).Chunk("SHDP", std::vector<uint8_t>(824))).b,
         101, nullptr, 0},
        {"formpast.HDP", Bytes::Riff("TOLM", Bytes().Chunk("SRAP", std::vector<uint8_t>(824)), 0x7FFFFFFF).b, 102, nullptr,
         0},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path(c.name), c.bytes);
        user.boxes.clear();
        EXPECT_EQ(Riff(Path(c.name)), c.riff);
        if (c.message) {
            ASSERT_EQ(user.boxes.size(), 1u);
            EXPECT_EQ(user.boxes[0].text, c.message);
        } else {
            EXPECT_TRUE(user.boxes.empty());
        }
        if (c.riff == 40) {
            EXPECT_EQ(ImportFormat.DataLength, c.dataLength);
        }
        // The whole sequence and the loader: no crash, and no project from a broken form.
        Check(Path(c.name), 1);
        Check(Path(c.name), 0);
        plat::MmioHandle h = plat::MmioOpen(Path(c.name).c_str(), plat::kMmioRead);
        EXPECT_EQ(LoadProjektFile(Path(c.name).c_str(), h, 0, nullptr, nullptr, 0, 0), nullptr);
        plat::MmioClose(h);
        EXPECT_EQ(ReadBytes(Path(c.name)), c.bytes);
    }
}

// Every prefix and a run of damaged copies of a real RAM project file go through the probe
// and the loader; the sanitizer builds catch any read outside the buffers.
TEST_F(ProbeTest, DamagedProjectFilesNeverCrashTheLoader) {
    Bytes header;
    header.U32(300).U32(0).U32(1).U32(16).U32(2).U32(0).U32(8000).U32(0x40 | 0x20 | 1).U32(16).U32(0).Fill(780).U32(4);
    Bytes body;
    body.Chunk("SRAP", header.b).Chunk("data", std::vector<uint8_t>(600, 0x11)).Chunk("lwav", std::vector<uint8_t>(72, 0xFF));
    body.Tag("LIST").U32(16).Tag("rngs").Chunk("rnge", {1, 2, 3, 4});
    const std::vector<uint8_t> good = Bytes::Riff("TOLM", body).b;
    const std::string path = Path("fuzz.RAP");

    auto run = [&](const std::vector<uint8_t>& bytes) {
        WriteBytes(path, bytes);
        Check(path, 1);
        plat::MmioHandle h = plat::MmioOpen(path.c_str(), plat::kMmioRead);
        ProjektInfo* pi = LoadProjektFile(path.c_str(), h, 0, nullptr, nullptr, 0, 0);
        plat::MmioClose(h);
        // The load ends at a damaged chunk; a project made before stays open and is ours to close.
        while (Global && ListFirst(&Global->sb_ProjektList)) DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_ProjektList)));
        return pi != nullptr;
    };
    ASSERT_TRUE(run(good));
    for (size_t n = 0; n < good.size(); ++n) run(std::vector<uint8_t>(good.begin(), good.begin() + n));
    uint32_t seed = 12345;
    for (int i = 0; i < 400; ++i) run(Damaged(good, &seed, 4));
    EXPECT_EQ(ProgramStateFlags & (kPsfLoadingProjekt | kPsfLoadingObjects), 0u);
}

// The walk as it was made with a descend for every chunk, kept to compare the walker with.
class DescendWalker {
public:
    DescendWalker(plat::MmioHandle file, const plat::MmioChunk& parent) : file_(file), parent_(parent) {
        const int64_t here = plat::MmioSeek(file, 0, 1);
        const int64_t end = plat::MmioSeek(file, 0, 2);
        plat::MmioSeek(file, here, 0);
        limit_ = std::min<int64_t>(int64_t(parent.dataOffset) + int64_t(parent.cksize), end);
        next_ = int64_t(parent.dataOffset) + (parent.ckid == kCkRIFF || parent.ckid == kCkLIST ? 4 : 0);
    }
    int32_t Next(plat::MmioChunk* chunk) {
        if (next_ + 8 > limit_) return 0;
        if (plat::MmioSeek(file_, next_, 0) != next_) return 0;
        plat::MmioChunk bounded = parent_;
        bounded.cksize = uint32_t(limit_ - int64_t(parent_.dataOffset));
        *chunk = plat::MmioChunk{};
        if (plat::MmioDescend(file_, chunk, &bounded, 0) != plat::kMmioOk) return -1;
        const int64_t end = int64_t(chunk->dataOffset) + int64_t(chunk->cksize);
        if (end > limit_) return -1;
        if ((chunk->ckid == kCkLIST || chunk->ckid == kCkRIFF) && chunk->cksize < 4) chunk->fccType = 0;
        next_ = end + (chunk->cksize & 1);
        return 1;
    }
    int32_t Leave(const plat::MmioChunk& chunk) {
        next_ = int64_t(chunk.dataOffset) + int64_t(chunk.cksize) + int64_t(chunk.cksize & 1);
        return plat::MmioSeek(file_, std::min(next_, limit_), 0) >= 0 ? 1 : 0;
    }

private:
    plat::MmioHandle file_;
    plat::MmioChunk parent_;
    int64_t limit_;
    int64_t next_;
};

// Both walks side by side, into every list: the same chunks, answers and file positions.
void WalkBoth(plat::MmioHandle a, plat::MmioHandle b, const plat::MmioChunk& parent, int32_t depth, std::string* first) {
    ChunkWalker walker(a, parent);
    DescendWalker reference(b, parent);
    for (int32_t i = 0; i < 5000 && first->empty(); ++i) {
        plat::MmioChunk ca, cb;
        const int32_t ra = walker.Next(&ca), rb = reference.Next(&cb);
        const int64_t pa = plat::MmioSeek(a, 0, 1), pb = plat::MmioSeek(b, 0, 1);
        if (ra != rb || ca.ckid != cb.ckid || ca.cksize != cb.cksize || ca.fccType != cb.fccType ||
            ca.dataOffset != cb.dataOffset || ca.flags != cb.flags || (ra > 0 && pa != pb)) {
            *first = "chunk " + std::to_string(i) + " at depth " + std::to_string(depth) + ": " + std::to_string(ra) +
                     " against " + std::to_string(rb) + ", offset " + std::to_string(ca.dataOffset) + "/" +
                     std::to_string(cb.dataOffset) + ", position " + std::to_string(pa) + "/" + std::to_string(pb);
            return;
        }
        if (ra <= 0) return;
        if ((ca.ckid == kCkLIST || ca.ckid == kCkRIFF) && ca.cksize >= 4 && depth < 4) WalkBoth(a, b, ca, depth + 1, first);
        if (walker.Leave(ca) != reference.Leave(cb) || plat::MmioSeek(a, 0, 1) != plat::MmioSeek(b, 0, 1)) {
            *first = "leave of chunk " + std::to_string(i) + " at depth " + std::to_string(depth);
            return;
        }
    }
}

TEST_F(ProbeTest, ChunkWalksMatchTheDescendWalkOnDamagedFiles) {
    std::vector<std::vector<uint8_t>> sources;
    for (const char* seeds : {"mixer", "vip", "oldvip"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(SourceDir()) + "/fuzz/corpus/" + seeds))
            sources.push_back(ReadBytes(entry.path().string()));
    // Lists whose type or header runs into the end of the form or file, and odd sizes.
    Bytes tight;
    tight.Chunk("abcd", {1, 2, 3}).Tag("LIST").U32(2).Raw({'x', 'y'}).Tag("LIST").U32(4).Tag("typ1");
    sources.push_back(Bytes::Riff("TOLM", tight).b);
    Bytes endList;
    endList.Chunk("nsml", std::vector<uint8_t>(32, 7)).Tag("LIST").U32(40).Raw({'t', 'r'});
    sources.push_back(Bytes::Riff("TOLM", endList).b);
    sources.push_back(Bytes::Riff("TOLM", endList, 9).b);
    // A form inside the form, as an embedded file would stand.
    Bytes inner;
    inner.Chunk("fmt ", std::vector<uint8_t>(16, 1)).Chunk("data", {1, 2, 3});
    Bytes embedding;
    embedding.Chunk("head", {5, 5}).Raw(Bytes::Riff("WAVE", inner).b).Chunk("tail", {6});
    sources.push_back(Bytes::Riff("TOLM", embedding).b);
    // A list whose header ends its parent list while the file goes on: its type lies outside.
    for (uint32_t size : {0u, 2u, 4u}) {
        Bytes nested;
        nested.Tag("LIST").U32(12).Tag("outr").Tag("LIST").U32(size).Chunk("next", {9, 9, 9, 9});
        sources.push_back(Bytes::Riff("TOLM", nested).b);
    }
    // A list whose header or type runs past the walk's first read (1,024 bytes from the first
    // chunk's header): the walk reads again rather than take the list as short.
    for (uint32_t size = 1000; size <= 1012; ++size) {
        Bytes across;
        across.Chunk("nsml", std::vector<uint8_t>(size, 4)).Tag("LIST").U32(16).Tag("trck").Chunk("tsur", {1, 2, 3, 4});
        sources.push_back(Bytes::Riff("TOLM", across).b);
    }
    const std::string path = Path("walk.VIP");
    uint32_t seed = 777;
    int32_t walks = 0;
    auto check = [&](const std::vector<uint8_t>& bytes) {
        WriteBytes(path, bytes);
        plat::MmioHandle a = plat::MmioOpen(path.c_str(), plat::kMmioRead);
        plat::MmioHandle b = plat::MmioOpen(path.c_str(), plat::kMmioRead);
        ASSERT_TRUE(a && b);
        plat::MmioChunk form;
        std::string first;
        if (EnterForm(a, &form)) {
            WalkBoth(a, b, form, 0, &first);
            ++walks;
        }
        plat::MmioClose(a);
        plat::MmioClose(b);
        ASSERT_TRUE(first.empty()) << first << " (" << bytes.size() << " bytes)";
    };
    for (const std::vector<uint8_t>& good : sources) {
        check(good);
        for (size_t n = 0; n < good.size(); n += 1 + good.size() / 97) check(std::vector<uint8_t>(good.begin(), good.begin() + n));
        for (int32_t i = 0; i < 40; ++i) check(Damaged(good, &seed, 3));
    }
    EXPECT_GT(walks, 2000);
}

// A chunk's data read as it was before the walker held it: from the file, at the data.
int32_t ReadFromTheFile(plat::MmioHandle file, const plat::MmioChunk& chunk, uint8_t* image, int32_t size) {
    const int64_t payload = ChunkPayload(chunk);
    const int32_t want = int32_t(std::min<int64_t>(payload, size));
    const int64_t start = int64_t(chunk.dataOffset) + int64_t(chunk.cksize) - payload;
    if (plat::MmioSeek(file, start, 0) != start) return -1;
    if (want == 0) return 0;
    return plat::MmioRead(file, image, want) == want ? want : -1;
}

// Reads of every chunk of a walk, into every list, against reads of the file by a second
// handle: the same answers, bytes and file positions, again after an inner walk.
void ReadBoth(plat::MmioHandle a, plat::MmioHandle b, const plat::MmioChunk& parent, int32_t depth, int32_t* reads,
              std::string* first) {
    static const int32_t kSizes[] = {0, 1, 7, 32, 100, 1500, 1 << 20};
    ChunkWalker walker(a, parent);
    DescendWalker reference(b, parent);
    std::vector<uint8_t> ia, ib;
    auto compare = [&](const plat::MmioChunk& ca, const plat::MmioChunk& cb, int32_t size, const char* when) {
        ia.assign(size_t(std::min(size, 4096)) + 8, 0xC5);
        ib = ia;
        const int32_t ra = ReadChunkOver(a, ca, ia.data(), std::min(size, 4096));
        const int32_t rb = ReadFromTheFile(b, cb, ib.data(), std::min(size, 4096));
        ++*reads;
        if (ra != rb || ia != ib || plat::MmioSeek(a, 0, 1) != plat::MmioSeek(b, 0, 1))
            *first = std::string(when) + " read of chunk at " + std::to_string(ca.dataOffset) + " with " +
                     std::to_string(size) + " bytes: " + std::to_string(ra) + " against " + std::to_string(rb);
    };
    for (int32_t i = 0; i < 5000 && first->empty(); ++i) {
        plat::MmioChunk ca, cb;
        const int32_t ra = walker.Next(&ca), rb = reference.Next(&cb);
        if (ra != rb) *first = "walk differs at chunk " + std::to_string(i);
        if (ra <= 0 || !first->empty()) return;
        const int32_t size = kSizes[(i + depth) % std::size(kSizes)];
        compare(ca, cb, size, "first");
        compare(ca, cb, size / 2 + 3, "second");
        if ((ca.ckid == kCkLIST || ca.ckid == kCkRIFF) && ca.cksize >= 4 && depth < 4) {
            ReadBoth(a, b, ca, depth + 1, reads, first);
            compare(ca, cb, 64, "after the inner walk:");
        }
        walker.Leave(ca);
        reference.Leave(cb);
    }
}

TEST_F(ProbeTest, ChunkReadsInsideAWalkMatchReadsOfTheFile) {
    std::vector<std::vector<uint8_t>> sources;
    for (const char* seeds : {"mixer", "vip"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(SourceDir()) + "/fuzz/corpus/" + seeds))
            sources.push_back(ReadBytes(entry.path().string()));
    // A run of chunks longer than what the walker reads at once, odd sizes and a list at the end.
    Bytes strips;
    for (int32_t i = 0; i < 90; ++i) strips.Chunk("nsml", std::vector<uint8_t>(size_t(29 + i % 5), uint8_t(i)));
    strips.Chunk("fffi", std::vector<uint8_t>(4096, 3)).Tag("LIST").U32(40).Tag("trck").Chunk("tsur", {1, 2, 3});
    sources.push_back(Bytes::Riff("TOLM", strips).b);
    const std::string path = Path("read.VIP");
    uint32_t seed = 4242;
    int32_t reads = 0;
    auto check = [&](const std::vector<uint8_t>& bytes) {
        WriteBytes(path, bytes);
        plat::MmioHandle a = plat::MmioOpen(path.c_str(), plat::kMmioRead);
        plat::MmioHandle b = plat::MmioOpen(path.c_str(), plat::kMmioRead);
        ASSERT_TRUE(a && b);
        plat::MmioChunk form;
        std::string first;
        if (EnterForm(a, &form)) ReadBoth(a, b, form, 0, &reads, &first);
        plat::MmioClose(a);
        plat::MmioClose(b);
        ASSERT_TRUE(first.empty()) << first << " (" << bytes.size() << " bytes)";
    };
    for (const std::vector<uint8_t>& good : sources) {
        check(good);
        for (size_t n = 0; n < good.size(); n += 1 + good.size() / 41) check(std::vector<uint8_t>(good.begin(), good.begin() + n));
        for (int32_t i = 0; i < 20; ++i) check(Damaged(good, &seed, 3));
    }
    EXPECT_GT(reads, 20000);

    // Another file laid out alike: its chunk is read from it, never from what a walk of the
    // first file holds.
    Bytes one, two;
    one.Chunk("nsml", std::vector<uint8_t>(32, 1));
    two.Chunk("nsml", std::vector<uint8_t>(32, 2));
    const std::string other = Path("other.VIP");
    WriteBytes(path, Bytes::Riff("TOLM", one).b);
    WriteBytes(other, Bytes::Riff("TOLM", two).b);
    plat::MmioHandle a = plat::MmioOpen(path.c_str(), plat::kMmioRead);
    plat::MmioHandle b = plat::MmioOpen(other.c_str(), plat::kMmioRead);
    ASSERT_TRUE(a && b);
    plat::MmioChunk form;
    ASSERT_TRUE(EnterForm(a, &form));
    ChunkWalker walker(a, form);
    plat::MmioChunk c;
    ASSERT_EQ(1, walker.Next(&c));
    uint8_t image[32] = {};
    EXPECT_EQ(32, ReadChunkOver(b, c, image, 32));
    EXPECT_EQ(2, image[31]);
    EXPECT_EQ(32, ReadChunkOver(a, c, image, 32));
    EXPECT_EQ(1, image[31]);
    plat::MmioClose(a);
    plat::MmioClose(b);
}

// The walker hands out the bytes it holds only for the chunk it stands on, of the file it
// walks, inside what it read: the old chained test is kept here as the reference.
TEST_F(ProbeTest, HeldBytesAreGivenExactlyWhereTheChainedTestGaveThem) {
    Bytes body;
    std::vector<uint8_t> strip(40), curve(2000);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < curve.size(); ++i) curve[i] = uint8_t(i * 13 + 5);
    body.Chunk("nsml", strip).Chunk("fffi", curve).Chunk("tsur", {1, 2, 3});
    const std::vector<uint8_t> bytes = Bytes::Riff("TOLM", body).b;
    const std::string path = Path("held.VIP");
    WriteBytes(path, bytes);
    plat::MmioHandle a = plat::MmioOpen(path.c_str(), plat::kMmioRead);
    plat::MmioHandle b = plat::MmioOpen(path.c_str(), plat::kMmioRead);
    ASSERT_TRUE(a && b);
    plat::MmioChunk form;
    ASSERT_TRUE(EnterForm(a, &form));
    // The first read of a walk takes what lies ahead of its first chunk, up to 1,024 bytes.
    const int64_t windowStart = 12, windowEnd = windowStart + 1024;
    ChunkWalker walker(a, form);
    int32_t cases = 0, given = 0;
    auto check = [&](const plat::MmioChunk& standing, bool stands) {
        for (int32_t variant = 0; variant < 5; ++variant) {
            plat::MmioChunk asked = standing;
            if (variant == 1) asked.ckid ^= 0x100;
            if (variant == 2) asked.cksize += 1;
            if (variant == 3) asked.dataOffset += 2;
            if (variant == 4) asked.fccType ^= 1;  // not part of the chunk's identity
            for (plat::MmioHandle file : {a, b})
                for (int64_t start : {windowStart - 1, windowStart, int64_t(standing.dataOffset), windowEnd - 2,
                                      windowEnd - 1, windowEnd})
                    for (int32_t length : {-1, 0, 1, 2, 40, 1100}) {
                        const bool same = stands && file == a && asked.ckid == standing.ckid &&
                                          asked.cksize == standing.cksize && asked.dataOffset == standing.dataOffset;
                        const bool inside = !(start < windowStart || length < 0 || start + length > windowEnd);
                        const bool expected = same && inside;
                        const uint8_t* held = walker.Held(file, asked, start, length);
                        ++cases;
                        ASSERT_EQ(expected, held != nullptr)
                            << "variant " << variant << " start " << start << " length " << length
                            << (file == a ? "" : " (other handle)");
                        if (!held) continue;
                        ++given;
                        ASSERT_TRUE(std::equal(held, held + length, bytes.begin() + start)) << start << " " << length;
                    }
        }
    };
    plat::MmioChunk c;
    ASSERT_EQ(1, walker.Next(&c));  // the strip
    check(c, true);
    ASSERT_EQ(1, walker.Next(&c));  // the curve, read from the same bytes
    check(c, true);
    walker.Leave(c);
    ASSERT_EQ(1, walker.Next(&c));  // the last chunk lies past what was read: a new read
    const plat::MmioChunk last = c;
    EXPECT_EQ(nullptr, walker.Held(a, last, windowStart, 1));
    ASSERT_EQ(0, walker.Next(&c));
    EXPECT_EQ(nullptr, walker.Held(a, last, int64_t(last.dataOffset), 1));  // the walk stands on none
    EXPECT_GT(given, 20);
    EXPECT_EQ(2 * 5 * 2 * 6 * 6, cases);
    plat::MmioClose(a);
    plat::MmioClose(b);
}

// A file cut short under a walk (another writer truncated it): the header read again past
// the handle's window is short, and the walk calls it damaged rather than take the rest of
// the header from bytes it read earlier.
TEST_F(ProbeTest, AHeaderCutShortUnderAWalkIsDamaged) {
    Bytes body;
    // The second chunk ends past the handle's window and the walker's first read.
    body.Chunk("nsml", std::vector<uint8_t>(8, 1)).Chunk("fffi", std::vector<uint8_t>(9000, 2));
    const int64_t cutAt = 12 + int64_t(body.b.size());
    body.Chunk("tsur", {1, 2, 3, 4}).Chunk("fffi", std::vector<uint8_t>(5000, 3));
    const std::vector<uint8_t> bytes = Bytes::Riff("TOLM", body).b;
    const std::string path = Path("cut.VIP");
    for (int64_t left = 0; left < 8; ++left) {
        SCOPED_TRACE(std::to_string(left) + " bytes of the header left");
        WriteBytes(path, bytes);
        plat::MmioHandle a = plat::MmioOpen(path.c_str(), plat::kMmioRead);
        ASSERT_TRUE(a);
        plat::MmioChunk form;
        ASSERT_TRUE(EnterForm(a, &form));
        {
            ChunkWalker walker(a, form);
            plat::MmioChunk c;
            for (int32_t i = 0; i < 2; ++i) {
                ASSERT_EQ(1, walker.Next(&c));
                walker.Leave(c);
            }
            std::filesystem::resize_file(path, uintmax_t(cutAt + left));
            EXPECT_EQ(-1, walker.Next(&c));
            EXPECT_EQ(0u, c.ckid | c.cksize | c.dataOffset);
        }
        plat::MmioClose(a);
    }
}

// A list or form too short for its type has none, whatever bytes follow its size.
TEST_F(ProbeTest, ListsTooShortForTheirTypeHaveNone) {
    Bytes body;
    const char type[] = "trckx";
    for (const char* id : {"LIST", "RIFF"})
        for (uint32_t size = 0; size <= 5; ++size) body.Chunk(id, std::vector<uint8_t>(type, type + size));
    body.Chunk("tsur", {1, 2, 3});
    const std::string path = Path("short.VIP");
    WriteBytes(path, Bytes::Riff("TOLM", body).b);
    plat::MmioHandle h = plat::MmioOpen(path.c_str(), plat::kMmioRead);
    ASSERT_TRUE(h);
    plat::MmioChunk form;
    ASSERT_TRUE(EnterForm(h, &form));
    ChunkWalker walker(h, form);
    plat::MmioChunk c;
    for (int32_t i = 0; i < 12; ++i) {
        ASSERT_EQ(1, walker.Next(&c)) << i;
        EXPECT_EQ(uint32_t(i % 6), c.cksize);
        EXPECT_EQ(c.cksize < 4 ? 0u : plat::FourCC('t', 'r', 'c', 'k'), c.fccType) << "size " << c.cksize;
        walker.Leave(c);
    }
    ASSERT_EQ(1, walker.Next(&c));
    EXPECT_EQ(0u, c.fccType);
    EXPECT_EQ(0, walker.Next(&c));
    plat::MmioClose(h);
}

} // namespace
