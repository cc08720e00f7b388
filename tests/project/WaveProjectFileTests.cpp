// Wave project files saved and loaded back: RAM and hard-disk projects, their framing, the
// chunk order of both writers, the sample file a loaded project opens (and the ones it must
// not), safe replacement of the old file, and split sample files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ByteBuilder.h"
#include "RiffWalker.h"
#include "core/services/AnalysisService.h"
#include "core/LargeWave.h"
#include "core/PageCache.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "core/VPointer.h"
#include "core/services/MarkersService.h"
#include "platform/base/File.h"
#include "project/FileProbe.h"
#include "project/ProjectFile.h"
#include "project/WaveProjectFile.h"
#include "support/Services.h"

using namespace kortest;
namespace fs = std::filesystem;

namespace {

// Saves wave projects, walks the chunks of the resulting files and loads them back, with samples
// and offsets checked at each end. Make creates a project and fills it with Value, Load opens a
// project file the way the program does, and ExpectValues compares the tracks with Value again. A
// saved project has to be deleted before its file is loaded, because loading a project that is
// already open returns the open one. Several tests edit the saved bytes to imitate older, damaged
// or foreign files. Chunk readers and replaced writers are process-wide, so tests that install
// them also depend on when they are taken out.
constexpr uint32_t kOpenNew = kOfCreate | kOfReadWrite;

// One project layout. The length is in frames, so a stereo track holds twice as many values.
struct Shape {
    uint32_t kind;     // kSdkRam or kSdkFile
    int32_t bits;
    int32_t tracks;
    bool stereo;
    int64_t length;
};

// A value that every sample type holds exactly.
float Value(int32_t bits, int64_t i, int32_t track) {
    // Ranges from -100 to 99, with the track number shifting the pattern so that swapped tracks
    // are noticed. Index 3 of track 0 gives 111 - 100 = 11.
    const int32_t v = int32_t((i * 37 + track * 11) % 200) - 100;
    // Dividing by 128 is exact in a float, and times 300 the values stay within -30000 to 29700,
    // inside 16 bits.
    return bits == 32 ? float(v) / 128.0f : bits == 16 ? float(v * 300) : float(v);
}

class WaveProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        folder = MakeTempFolder("korwave");
    }
    // Relies on DeleteProjekt taking the project out of the global list, or the loop would not
    // end. Projects go before the services they use are reset, and the folder goes last, when
    // their files are closed. The error code keeps a failed removal from throwing.
    void TearDown() override {
        while (Global && ListFirst(&Global->sb_ProjektList))
            DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_ProjektList)));
        kortest::ResetServices();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Makes the project and writes Value through a cursor into each track. The pages are not
    // flushed here, so the samples may still be in the cache when a test saves.
    ProjektInfo* Make(const Shape& s, const std::string& dir, const char* name) {
        NewProjectParams p{};
        char nameBuf[kMaxPath], folderBuf[kMaxPath];
        std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
        std::snprintf(folderBuf, sizeof folderBuf, "%s", dir.c_str());
        p.np_Length = s.length;
        p.np_Bits = s.bits;
        p.np_Format = s.kind | kSfWave | (s.stereo ? kSfStereo : kSfMono);
        p.np_Tracks = s.tracks;
        p.np_Name = nameBuf;
        p.np_Folder = folderBuf;
        p.np_Kind = kProjektWave;
        p.np_Rate = 22050;
        p.np_Tempo = 120.0;
        ProjektInfo* pi = CreateProjekt(&p);
        if (!pi) return nullptr;
        int32_t t = 0;
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++t) {
            SampleInfo* si = FromNode<SampleInfo>(n);
            VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
            // The size counts the values of both channels, so a stereo track is filled as one
            // interleaved run.
            for (int64_t i = 0; i < si->si_Size; ++i) WriteSampleFwd(vp, Value(s.bits, i, t));
            FreeVPointer(vp, __FILE__, __LINE__);
        }
        return pi;
    }

    // Differences are counted per track and reported once. The ASSERT leaves this function alone,
    // not the test that called it.
    static void ExpectValues(ProjektInfo* pi, int32_t bits) {
        int32_t t = 0;
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++t) {
            SampleInfo* si = FromNode<SampleInfo>(n);
            VPointer* vp = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
            ASSERT_NE(vp, nullptr);
            int64_t wrong = 0;
            for (int64_t i = 0; i < si->si_Size; ++i)
                if (ReadSampleFwd(vp) != Value(bits, i, t)) ++wrong;
            FreeVPointer(vp, __FILE__, __LINE__);
            EXPECT_EQ(wrong, 0) << "track " << t;
        }
    }

    // Opens the file, hands the handle to the loader and closes it afterwards, so the returned
    // project must not depend on it. A file that cannot be opened gives null, the same as a
    // refused load.
    static ProjektInfo* Load(const std::string& path, uint32_t flags = 0) {
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
        if (!h) return nullptr;
        ProjektInfo* pi = LoadProjektFile(path.c_str(), h, 1, nullptr, nullptr, 0, flags);
        CloseMmioFile(h);
        return pi;
    }

    GlobalScope global;
    // Collects message boxes instead of showing them; the round trips expect none.
    RecordingUser user;
    std::string folder;
};

// Saves each shape, checks the header and data chunk byte by byte, and loads the file again.
TEST_F(WaveProjectTest, RoundTripsKeepFormatLengthAndSamples) {
    const Shape shapes[] = {
        {kSdkRam, 8, 1, false, 1001},   // odd data chunk: pad byte
        {kSdkRam, 16, 1, true, 40000},  // more than one block
        {kSdkRam, 32, 1, true, 777},
        {kSdkRam, 16, 2, false, 5000},  // two track blocks one after the other
        {kSdkFile, 16, 1, true, 70000},
        {kSdkFile, 32, 1, false, 3001},
        {kSdkFile, 8, 1, false, 999},
    };
    int32_t n = 0;
    for (const Shape& s : shapes) {
        const std::string name = "p" + std::to_string(n++) + (s.kind == kSdkRam ? ".RAP" : ".HDP");
        SCOPED_TRACE(name);
        const std::string path = folder + name;
        ProjektInfo* pi = Make(s, folder, name.c_str());
        ASSERT_NE(pi, nullptr);
        ASSERT_EQ(SaveProjektFile(pi, path.c_str(), 0, kOpenNew), 1);
        EXPECT_EQ(pi->pi_Saved, 1);
        // Copied now, because the project is deleted before the path is compared.
        const std::string samplePath = s.kind == kSdkFile ? FirstTrack(pi)->si_Extension->sie_Path : "";
        const uint32_t format = pi->pi_Format;
        // With the project still open, the load below would return it and test nothing.
        DeleteProjekt(pi);

        RiffFile f = ReadRiff(path, "TOLM");
        EXPECT_TRUE(f.errors.empty()) << f.errors[0];
        const bool ram = s.kind == kSdkRam;
        ASSERT_FALSE(f.root.children.empty());
        const RiffNode& head = f.root.children[0];
        EXPECT_EQ(head.id, ram ? "SRAP" : "SHDP");
        // The fields checked below fill this size to its end: the path takes 780 bytes from offset
        // 40, and the last four-byte field starts at 820.
        EXPECT_EQ(head.size, 824u);
        const size_t h = head.dataOffset;
        EXPECT_EQ(f.I64(h), s.length);
        EXPECT_EQ(f.I32(h + 8), s.tracks);
        // Float projects store 24 in this field; the true width is in the field at offset 32,
        // checked below.
        EXPECT_EQ(f.I32(h + 12), s.bits == 32 ? 24 : s.bits);
        EXPECT_EQ(f.I32(h + 20), 0);
        EXPECT_EQ(f.I32(h + 24), 22050);
        EXPECT_EQ(f.U32(h + 28), format);
        EXPECT_EQ(f.I32(h + 32), s.bits);
        EXPECT_EQ(f.I32(h + 820), 4);
        if (ram) {
            const RiffNode* data = f.root.Child("data");
            ASSERT_NE(data, nullptr);
            // The tracks lie one after the other in a single chunk: two mono 16-bit tracks of 5000
            // frames give 5000 * 1 * 2 * 2 = 20000 bytes. The size leaves out the pad byte, so the
            // first shape counts 1001.
            const int64_t bytes = s.length * (s.stereo ? 2 : 1) * BitsToSampleBytes(s.bits) * s.tracks;
            EXPECT_EQ(data->size, uint32_t(bytes));
            EXPECT_EQ(f.root.Child("lwav"), nullptr);
        } else {
            // A hard-disk project stores where its samples are instead of the samples.
            EXPECT_EQ(f.Text(h + 40, 780), samplePath);
            EXPECT_EQ(f.root.Child("data"), nullptr);
        }

        ProjektInfo* back = Load(path);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->pi_Length, s.length);
        EXPECT_EQ(back->pi_Mode, s.tracks);
        EXPECT_EQ(back->pi_Rate, 22050);
        EXPECT_EQ(back->pi_Format & (kSfWave | kSfMono | kSfStereo | kSfRam | kSfFile), format & 0xE3);
        EXPECT_EQ(FirstTrack(back)->si_Bits, s.bits);
        EXPECT_EQ(FirstTrack(back)->si_Size, s.length * (s.stereo ? 2 : 1));
        if (!ram) {
            EXPECT_EQ(std::string(FirstTrack(back)->si_Extension->sie_Path), samplePath);
        }
        ExpectValues(back, s.bits);
        // The loading flags are global and must be cleared again once the load is over.
        EXPECT_EQ(ProgramStateFlags & (kPsfLoadingProjekt | kPsfLoadingObjects), 0u);
        DeleteProjekt(back);
    }
    EXPECT_TRUE(user.boxes.empty());
}

// Fakes of the chunk writers of other subsystems, to see where each writer puts them and
// that the loader hands them to their readers.
int32_t FakeSettings(ProjektInfo*, ChunkWriter* w, uint32_t id) {
    const uint8_t data[3] = {1, 2, 3};
    // Three bytes are an odd size, so each settings chunk is also written with a pad byte.
    return w->WriteChunk(id, data, 3);
}
int32_t FakeMarkers(ProjektInfo*, plat::MmioFile* file, const char* path, int32_t) {
    // A second chunk writer on the same open file, as this hook gets the file itself and not the
    // writer in use.
    ChunkWriter w(file, path);
    const uint8_t cue[4] = {9, 8, 7, 6};
    if (!w.WriteChunk(plat::FourCC('c', 'u', 'e', ' '), cue, 4) || !w.BeginList(plat::FourCC('a', 'd', 't', 'l'))) return 0;
    // End closes the list, and its result counts too, so a failure at any step is reported to the
    // save.
    return w.WriteChunk(plat::FourCC('l', 'a', 'b', 'l'), cue, 3) && w.End();
}
std::vector<std::string> g_Read;
// Notes the chunk's id and its first data byte. The byte shows that the file position is at the
// data when a reader is called.
int32_t RecordChunk(ProjektLoadState* st, const plat::MmioChunk* c) {
    uint8_t first = 0;
    plat::MmioRead(st->lf_File, &first, 1);
    g_Read.push_back(std::string(reinterpret_cast<const char*>(&c->ckid), 4) + ":" + std::to_string(first));
    return 1;
}

// Saves a hard-disk and a RAM project with fake chunk writers and compares the order of their
// chunks. The RAM file is then loaded with recording readers, once as saved and once with a chunk
// put before the header.
TEST_F(WaveProjectTest, WritersPutTheChunksInTheirOrderAndTheLoaderHandsThemOn) {
    WaveProjektTestSeam.WriteSettingsChunk = FakeSettings;
    svc::markers::Patch().WriteWaveMarkerChunks = FakeMarkers;
    // The part both kinds share: five chunks from the settings writer, then the two from the
    // marker writer.
    const std::vector<std::string> settings = {"rngs", "crss", "stvl", "PROI", "pcdt", "cue ", "LIST:adtl"};

    ProjektInfo* hd = Make({kSdkFile, 16, 1, false, 100}, folder, "order.HDP");
    ProjektInfo* ram = Make({kSdkRam, 16, 1, false, 100}, folder, "order.RAP");
    ASSERT_TRUE(hd && ram);
    ASSERT_EQ(SaveProjektFile(hd, (folder + "order.HDP").c_str(), 0, kOpenNew), 1);
    ASSERT_EQ(SaveProjektFile(ram, (folder + "order.RAP").c_str(), 0, kOpenNew), 1);
    DeleteProjekt(hd);
    DeleteProjekt(ram);

    RiffFile fh = ReadRiff(folder + "order.HDP", "TOLM");
    RiffFile fr = ReadRiff(folder + "order.RAP", "TOLM");
    EXPECT_TRUE(fh.errors.empty() && fr.errors.empty());
    std::vector<std::string> hdIds = {"SHDP"};
    hdIds.insert(hdIds.end(), settings.begin(), settings.end());
    // A RAM project has its samples right after the header, before any settings.
    std::vector<std::string> ramIds = {"SRAP", "data"};
    ramIds.insert(ramIds.end(), settings.begin(), settings.end());
    EXPECT_EQ(fh.root.ChildIds(), hdIds);
    EXPECT_EQ(fr.root.ChildIds(), ramIds);
    // The list is found by its type and must hold just the label chunk.
    EXPECT_EQ(fh.root.Child("adtl")->children.size(), 1u);

    RegisterProjektChunkReader(plat::FourCC('c', 'u', 'e', ' '), 0, kCrNeedsProjekt, RecordChunk);
    // A reader of a list is registered under LIST plus the list's type; plain chunks pass 0 as the
    // type.
    RegisterProjektChunkReader(kCkLIST, plat::FourCC('a', 'd', 't', 'l'), kCrNeedsProjekt, RecordChunk);
    RegisterProjektChunkReader(kCkPROI, 0, kCrNeedsProjekt, RecordChunk);
    g_Read.clear();
    ProjektInfo* back = Load(folder + "order.RAP");
    ASSERT_NE(back, nullptr);
    // Readers start on the data (after a list's type).
    EXPECT_EQ(g_Read, (std::vector<std::string>{"PROI:1", "cue :9", "LIST:108"}));

    // A chunk that needs a project is skipped before the kind chunk; settings-only loads
    // skip the kind chunk itself.
    std::vector<uint8_t> file = ReadBytes(folder + "order.RAP");
    Bytes early;
    early.Chunk("cue ", {5});
    // Goes between the form type and the kind chunk, where no project exists yet.
    file.insert(file.begin() + 12, early.b.begin(), early.b.end());
    // The total size in the file header has to cover the inserted chunk; its two low bytes are
    // enough for a file this small.
    file[4] = uint8_t(file.size() - 8);
    file[5] = uint8_t((file.size() - 8) >> 8);
    WriteBytes(folder + "early.RAP", file);
    DeleteProjekt(back);
    g_Read.clear();
    back = Load(folder + "early.RAP");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(g_Read.size(), 3u);
    // The early chunk holds 5, so the 9 shows that the later one was read and the early one
    // skipped.
    EXPECT_EQ(g_Read[1], "cue :9");
    g_Read.clear();
    // Without its kind chunk there is no project, so the load gives null, and readers that need a
    // project are not called.
    EXPECT_EQ(Load(folder + "early.RAP", kLfSettingsOnly), nullptr);
    EXPECT_TRUE(g_Read.empty());

    // Takes back the registrations made above, with the same id and type pairs, so that later
    // loads do not reach RecordChunk.
    UnregisterProjektChunkReader(plat::FourCC('c', 'u', 'e', ' '), 0);
    UnregisterProjektChunkReader(kCkLIST, plat::FourCC('a', 'd', 't', 'l'));
    UnregisterProjektChunkReader(kCkPROI, 0);
}

// Many readers of one id (LIST types) and of neighbouring ids, each its own function: every
// chunk reaches its own reader, also after some are unregistered and the table shifts.
constexpr int32_t kManyReaders = 48;
std::vector<std::pair<int32_t, int32_t>> g_Reached;  // reader, the chunk's first data byte
// Each number makes a function of its own, so the recorded number tells which table entry was
// called.
template <int32_t N>
int32_t ReachReader(ProjektLoadState* st, const plat::MmioChunk*) {
    uint8_t first = 0;
    plat::MmioRead(st->lf_File, &first, 1);
    g_Reached.emplace_back(N, first);
    return 1;
}
template <int32_t... N>
std::vector<ProjektChunkReadFn> ReachReaders(std::integer_sequence<int32_t, N...>) {
    // Entry i of the result is ReachReader<i>, which lets the test choose a reader by an index
    // known only at run time.
    return {&ReachReader<N>...};
}
uint32_t ManyId(int32_t i) {  // even: a LIST type, odd: a chunk id
    // The number is spelled in three digits after the letter: 7 gives q007 and 12 gives L012.
    return plat::FourCC(i % 2 ? 'q' : 'L', char('0' + i / 100), char('0' + i / 10 % 10), char('0' + i % 10));
}

// Appends a chunk for each of the 48 readers to a saved project, then loads it with all readers
// registered, with a third of them removed and with none left.
TEST_F(WaveProjectTest, EachChunkReachesTheReaderOfItsIdAndListType) {
    ProjektInfo* ram = Make({kSdkRam, 16, 1, false, 100}, folder, "many.RAP");
    ASSERT_TRUE(ram);
    ASSERT_EQ(SaveProjektFile(ram, (folder + "many.RAP").c_str(), 0, kOpenNew), 1);
    DeleteProjekt(ram);
    std::vector<uint8_t> file = ReadBytes(folder + "many.RAP");
    Bytes more;
    // Written from the highest number down, the reverse of the registration order, so a reader
    // picked by position instead of id would be noticed.
    for (int32_t i = kManyReaders - 1; i >= 0; --i) {
        const uint32_t id = ManyId(i);
        const std::string four(reinterpret_cast<const char*>(&id), 4);
        if (i % 2) {
            // The chunk's single data byte is its own number, which must match the number of the
            // reader it reaches.
            more.Chunk(four.c_str(), {uint8_t(i)});
        } else {
            Bytes list;
            // A list's data begin with its type, so the number comes after those four bytes.
            list.Tag(four.c_str()).Raw({uint8_t(i)});
            more.Chunk("LIST", list.b);
        }
    }
    file.insert(file.end(), more.b.begin(), more.b.end());
    // The total size must cover the appended chunks; all four bytes are set, lowest first.
    const uint32_t riff = uint32_t(file.size() - 8);
    for (int32_t k = 0; k < 4; ++k) file[size_t(4 + k)] = uint8_t(riff >> (8 * k));
    WriteBytes(folder + "many2.RAP", file);

    const std::vector<ProjektChunkReadFn> readers = ReachReaders(std::make_integer_sequence<int32_t, kManyReaders>{});
    auto put = [&](int32_t i) {
        return i % 2 ? RegisterProjektChunkReader(ManyId(i), 0, kCrNeedsProjekt, readers[size_t(i)])
                     : RegisterProjektChunkReader(kCkLIST, ManyId(i), kCrNeedsProjekt, readers[size_t(i)]);
    };
    auto drop = [&](int32_t i) {
        if (i % 2) UnregisterProjektChunkReader(ManyId(i), 0);
        else UnregisterProjektChunkReader(kCkLIST, ManyId(i));
    };
    // Loads the file and compares the recorded pairs with those of the live readers, from the
    // highest number down as in the file. A chunk whose reader is gone must reach no other.
    auto expectReached = [&](const std::vector<int32_t>& live) {
        g_Reached.clear();
        ProjektInfo* back = Load(folder + "many2.RAP");
        ASSERT_NE(back, nullptr);
        // Deleted right away, so that the next call loads the file again instead of getting the
        // open project.
        DeleteProjekt(back);
        std::vector<std::pair<int32_t, int32_t>> want;
        for (int32_t i = kManyReaders - 1; i >= 0; --i)
            if (std::find(live.begin(), live.end(), i) != live.end()) want.emplace_back(i, i);
        EXPECT_EQ(g_Reached, want);
    };
    std::vector<int32_t> live;
    for (int32_t i = 0; i < kManyReaders; ++i) {
        ASSERT_EQ(put(i), 1);
        live.push_back(i);
    }
    expectReached(live);
    // Every third goes: the last entries move into their places.
    for (int32_t i = 0; i < kManyReaders; i += 3) {
        // Removes 16 of the 48, both list types and plain ids, which leaves gaps all through the
        // table.
        drop(i);
        live.erase(std::find(live.begin(), live.end(), i));
    }
    expectReached(live);
    for (int32_t i : live) drop(i);
    // The chunks are still in the file, but with the last readers gone none of them may be handed
    // on.
    expectReached({});
}

// The reader layer's "mp3t" and the colour waveforms' "cson" have no owner here yet: they
// go back byte for byte in their places, once each, however often the project is saved.
int32_t g_ColourWrites = 0;
// Puts the chunks into a saved file, then loads and saves it twice for each kind of project. The
// second round starts from what the first one wrote, so a chunk that is lost, changed or doubled
// shows up there.
TEST_F(WaveProjectTest, ReaderAndColourChunksGoBackAsTheyWereRead) {
    const std::vector<uint8_t> mp3t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};  // odd: padded
    const std::vector<uint8_t> cson1 = {0x63, 0, 0, 0, 50, 0, 0, 0, 9, 9, 9};
    const std::vector<uint8_t> cson2 = {0x64, 0, 0, 0, 50, 0, 0, 0};
    // The saved file with the chunks where the writers put them: mp3t after the header,
    // the cson chunks at the end.
    auto withChunks = [&](const std::string& path, bool ram) {
        RiffFile f = ReadRiff(path, "TOLM");
        Bytes body;
        for (const RiffNode& c : f.root.children) {
            body.Chunk(c.id.c_str(), std::vector<uint8_t>(f.bytes.begin() + long(c.dataOffset),
                                                          f.bytes.begin() + long(c.dataOffset + c.size)));
            // The RAM file gets the chunk as well, to show that saving such a project drops it.
            if (c.id == "SHDP" || (ram && c.id == "SRAP")) body.Chunk("mp3t", mp3t);
        }
        body.Chunk("cson", cson1).Chunk("cson", cson2);
        // Builds the whole file anew, so the sizes fit the added chunks.
        WriteBytes(path, Bytes::Riff("TOLM", body).b);
    };
    for (const bool ram : {false, true}) {
        SCOPED_TRACE(ram ? "RAM" : "hard disk");
        const std::string path = folder + (ram ? "keep.RAP" : "keep.HDP");
        ProjektInfo* pi = Make({ram ? kSdkRam : kSdkFile, 16, 1, false, 500}, folder, ram ? "keep.RAP" : "keep.HDP");
        ASSERT_NE(pi, nullptr);
        ASSERT_EQ(SaveProjektFile(pi, path.c_str(), 0, kOpenNew), 1);
        DeleteProjekt(pi);
        withChunks(path, ram);
        for (int round = 0; round < 2; ++round) {
            ProjektInfo* back = Load(path);
            ASSERT_NE(back, nullptr);
            // The project was not changed since loading, and the third argument is 1 here, unlike
            // the first save.
            ASSERT_EQ(SaveProjektFile(back, path.c_str(), 1, kOpenNew), 1);
            DeleteProjekt(back);
            RiffFile f = ReadRiff(path, "TOLM");
            EXPECT_TRUE(f.errors.empty());
            const auto bytesOf = [&](const RiffNode* c) {
                // An absent chunk gives empty bytes, so the comparison fails instead of reading
                // through null.
                return c ? std::vector<uint8_t>(f.bytes.begin() + long(c->dataOffset),
                                                f.bytes.begin() + long(c->dataOffset + c->size))
                         : std::vector<uint8_t>();
            };
            // RAM project files carry no mp3t; the settings chunks come between.
            const std::vector<std::string> ids =
                ram ? std::vector<std::string>{"SRAP", "data", "LIST:rngs", "LIST:crss", "PROI", "cson", "cson"}
                    : std::vector<std::string>{"SHDP", "mp3t", "LIST:rngs", "LIST:crss", "PROI", "cson", "cson"};
            EXPECT_EQ(f.root.ChildIds(), ids) << "round " << round;
            if (!ram) { EXPECT_EQ(bytesOf(f.root.Child("mp3t")), mp3t); }
            EXPECT_EQ(bytesOf(f.root.Child("cson", 0)), cson1);
            EXPECT_EQ(bytesOf(f.root.Child("cson", 1)), cson2);
        }
    }
    // Once the colour waveforms write their own chunks, the kept ones are not written again.
    g_ColourWrites = 0;
    // Counts its calls but writes nothing, so any cson chunk in the new file could come only from
    // the kept ones.
    svc::analysis::Patch().WriteColourWaveformChunks = [](ProjektInfo*, ChunkWriter*) { ++g_ColourWrites; };
    ProjektInfo* back = Load(folder + "keep.HDP");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(SaveProjektFile(back, (folder + "keep.HDP").c_str(), 1, kOpenNew), 1);
    DeleteProjekt(back);
    EXPECT_EQ(g_ColourWrites, 1);
    EXPECT_EQ(ReadRiff(folder + "keep.HDP", "TOLM").root.ChildIds(), (std::vector<std::string>{"SHDP", "mp3t", "LIST:rngs", "LIST:crss", "PROI"}));
}

// Turns freshly saved files into older forms by editing the header: first without the bits field,
// then cut short.
TEST_F(WaveProjectTest, OlderAndShorterHeadersLoadWithTheirRules) {
    ProjektInfo* pi = Make({kSdkRam, 32, 1, false, 300}, folder, "f.RAP");
    ASSERT_EQ(SaveProjektFile(pi, (folder + "f.RAP").c_str(), 0, kOpenNew), 1);
    DeleteProjekt(pi);
    // An older header: 24 stored bits and no bits field mean 32-bit float.
    RiffFile f = ReadRiff(folder + "f.RAP", "TOLM");
    std::vector<uint8_t> bytes = f.bytes;
    const size_t h = f.root.children[0].dataOffset;
    // Clears the four bytes of the bits field at offset 32 and leaves the 24 at offset 12, which
    // alone would read as 24-bit samples.
    std::fill(bytes.begin() + long(h + 32), bytes.begin() + long(h + 36), 0);
    WriteBytes(folder + "old.RAP", bytes);
    pi = Load(folder + "old.RAP");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(FirstTrack(pi)->si_Bits, 32);
    ExpectValues(pi, 32);
    DeleteProjekt(pi);

    // A hard-disk header of 796 bytes: defaults behind it, the sample file beside the
    // project file under its name (the stored path is not taken from a short header).
    ProjektInfo* hd = Make({kSdkFile, 16, 1, false, 500}, folder, "short.HDP");
    ASSERT_EQ(SaveProjektFile(hd, (folder + "short.HDP").c_str(), 0, kOpenNew), 1);
    DeleteProjekt(hd);
    f = ReadRiff(folder + "short.HDP", "TOLM");
    Bytes header;
    // Keeps the first 796 of the 824 header bytes, which ends inside the path field that runs from
    // offset 40 to 820.
    header.Raw(std::vector<uint8_t>(f.bytes.begin() + long(f.root.children[0].dataOffset),
                                    f.bytes.begin() + long(f.root.children[0].dataOffset + 796)));
    WriteBytes(folder + "short.HDP", Bytes::Riff("TOLM", Bytes().Chunk("SHDP", header.b)).b);
    // Emptied so that the check after the probe shows whether the probe set it.
    LastSampleFilePath[0] = '\0';
    EXPECT_EQ(ProbeProjektFile((folder + "short.HDP").c_str(), nullptr, 1), 1);
    EXPECT_STREQ(LastSampleFilePath, "");
    // Mode 3 gives the length in frames, while mode 1 above just answers 1 for this file.
    EXPECT_EQ(ProbeProjektFile((folder + "short.HDP").c_str(), nullptr, 3), 500);
    hd = Load(folder + "short.HDP");
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(std::string(FirstTrack(hd)->si_Extension->sie_Path), folder + "short.WAV");
    EXPECT_EQ(hd->pi_Length, 500);
    ExpectValues(hd, 16);
}

// Copies and edits a hard-disk project across three folders and checks which sample file, if any,
// each load opens. The first folder's file is the one that must not be reached from the others.
TEST_F(WaveProjectTest, SampleFilesAreOpenedOnlyInsideTheProjectFolder) {
    const std::string a = folder + "a/", b = folder + "b/", c = folder + "c/";
    fs::create_directories(a);
    fs::create_directories(b);
    fs::create_directories(c + "sub");
    ProjektInfo* pi = Make({kSdkFile, 16, 1, false, 2000}, a, "song.HDP");
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(SaveProjektFile(pi, (a + "song.HDP").c_str(), 0, kOpenNew), 1);
    DeleteProjekt(pi);
    const std::vector<uint8_t> original = ReadBytes(a + "song.WAV");

    // Copied with its sample file: the copy beside it is taken.
    fs::copy_file(a + "song.HDP", b + "song.HDP");
    fs::copy_file(a + "song.WAV", b + "song.WAV");
    // The copied header still names the file in the first folder, so the path checked below shows
    // that the copy beside the project wins over the stored path.
    pi = Load(b + "song.HDP");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(std::string(FirstTrack(pi)->si_Extension->sie_Path), b + "song.WAV");
    EXPECT_EQ(std::string(LastSampleFilePath), b + "song.WAV");
    // Opening it again gives the open project and reads nothing more.
    EXPECT_EQ(Load(b + "song.HDP"), pi);
    DeleteProjekt(pi);

    // Stored paths that lead out of the project's folder are refused, however they are written.
    RiffFile f = ReadRiff(a + "song.HDP", "TOLM");
    // The stored path starts 40 bytes into the header and has 780 bytes.
    const size_t pathAt = f.root.children[0].dataOffset + 40;
    fs::copy_file(a + "song.WAV", c + "sub/take.WAV");
    // Lies inside the project's folder by name, but its target is outside.
    fs::create_symlink(a + "song.WAV", c + "sub/link.WAV");
    struct Stored { std::string path; bool opens; };
    // The refused paths leave the folder directly, through dots after a matching beginning, or
    // through the link; the bare name gives no folder at all. The last two stay inside, one with a
    // redundant dot. Comparing the text of the path alone would let some of the refused ones
    // through.
    const Stored cases[] = {
        {a + "song.WAV", false},
        {c + "../a/song.WAV", false},
        {c + "sub/../../a/song.WAV", false},
        {c + "sub/link.WAV", false},
        {"song.WAV", false},
        {c + "sub/take.WAV", true},
        {c + "./sub/take.WAV", true},
    };
    for (const Stored& s : cases) {
        SCOPED_TRACE(s.path);
        std::vector<uint8_t> bytes = f.bytes;
        // The whole field is cleared first, or the end of a longer old path would remain behind a
        // shorter new one.
        std::fill(bytes.begin() + long(pathAt), bytes.begin() + long(pathAt + 780), 0);
        std::copy(s.path.begin(), s.path.end(), bytes.begin() + long(pathAt));
        // No sample file named moved lies beside it, so the stored path decides.
        WriteBytes(c + "moved.HDP", bytes);
        ProjektInfo* got = Load(c + "moved.HDP");
        EXPECT_EQ(got != nullptr, s.opens);
        // All cases use one project file name; left open, this project would be returned for the
        // next case.
        if (got) DeleteProjekt(got);
    }
    // None of the refused or accepted loads may have touched the first folder's samples.
    EXPECT_EQ(ReadBytes(a + "song.WAV"), original);
}

// Lets a save fail in different ways and checks each time that the old project file keeps its
// bytes and no temporary file stays behind. It ends with projects whose sources are read-only.
TEST_F(WaveProjectTest, SavesReplaceTheOldFileOnlyWhenEverythingWasWritten) {
    ProjektInfo* pi = Make({kSdkFile, 16, 1, false, 3000}, folder, "safe.HDP");
    const std::string path = folder + "safe.HDP";
    ASSERT_EQ(SaveProjektFile(pi, path.c_str(), 0, kOpenNew), 1);
    const std::vector<uint8_t> before = ReadBytes(path);
    auto onlyOurFiles = [&] {
        int32_t n = 0;
        // Temporary files are recognised by tmp in their names.
        for (auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().find("tmp") != std::string::npos;
        return n == 0;
    };

    // A chunk writer that fails.
    WaveProjektTestSeam.WriteSettingsChunk = [](ProjektInfo*, ChunkWriter*, uint32_t id) -> int32_t {
        // Fails at PROI, after several chunks have gone out, so the new file is already partly
        // written when the save gives up.
        return id != kCkPROI;
    };
    EXPECT_EQ(SaveProjektFile(pi, path.c_str(), 0, kOpenNew), 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(onlyOurFiles());
    WaveProjektTestSeam.WriteSettingsChunk = nullptr;

    // Dirty pages that cannot be written.
    SampleInfo* si = FirstTrack(pi);
    VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
    // Leaves changed samples in the page cache, which the next save has to write out before it can
    // succeed.
    for (int32_t i = 0; i < 100; ++i) WriteSampleFwd(vp, 1234.0f);
    FreeVPointer(vp, __FILE__, __LINE__);
    SIExtension* e = si->si_Extension;
    CloseMmioFile(e->FilePointer);
    // Puts a read-only handle in place of the sample file's own one, so that writing the changed
    // pages fails.
    e->FilePointer = OpenMmioFile(e->sie_Path, kOfRead, 0);
    // The new handle stands at the start of the file, and the remembered position must say the
    // same.
    e->sie_FilePos = 0;
    EXPECT_EQ(SaveProjektFile(pi, path.c_str(), 0, kOpenNew), 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(onlyOurFiles());
    CloseMmioFile(e->FilePointer);
    e->FilePointer = OpenMmioFile(e->sie_Path, kOfReadWrite, 0);
    // With a writable handle back, the same save succeeds, so the failed attempt did not leave the
    // project unusable.
    EXPECT_EQ(SaveProjektFile(pi, path.c_str(), 0, kOpenNew), 1);

    // The project file never replaces its own sample file.
    const std::vector<uint8_t> wave = ReadBytes(e->sie_Path);
    // Refused even though the sample file is the project's own and the third argument is 1.
    EXPECT_EQ(SaveProjektFile(pi, e->sie_Path, 1, kOpenNew), 0);
    EXPECT_EQ(ReadBytes(e->sie_Path), wave);

    // A read-only hard-disk project needs no writing unless forced.
    pi->pi_State |= kPsReadOnlySources;
    // Reports success without making a file, as the next check shows.
    EXPECT_EQ(SaveProjektFile(pi, (folder + "ro.HDP").c_str(), 0, kOpenNew), 1);
    EXPECT_FALSE(plat::FileExists((folder + "ro.HDP").c_str()));
    // With this flag added the same call does write the file, although the sources are still
    // read-only.
    pi->pi_State |= kPsShadowFolder;
    EXPECT_EQ(SaveProjektFile(pi, (folder + "ro.HDP").c_str(), 0, kOpenNew), 1);
    EXPECT_TRUE(plat::FileExists((folder + "ro.HDP").c_str()));
}

// A recording that grew past one part after the project was saved: the part files on disk
// win over the header, and the next save stores the part table.
TEST_F(WaveProjectTest, SplitSampleFilesAreFoundAgainAndTheirPartTableStored) {
    ProjektInfo* pi = Make({kSdkFile, 16, 1, false, 1000}, folder, "big.HDP");
    ASSERT_NE(pi, nullptr);
    const std::string path = folder + "big.HDP";
    // Saved with 1000 frames, so the header is out of date once the sample files grow below.
    ASSERT_EQ(SaveProjektFile(pi, path.c_str(), 0, kOpenNew), 1);
    const std::string wav = FirstTrack(pi)->si_Extension->sie_Path;
    // Deleted before the sample file is changed from outside, so that no open handle or cached
    // page gets in the way.
    DeleteProjekt(pi);

    const int64_t part = LargeWavePartSize();
    std::vector<uint8_t> head = ReadBytes(wav);
    // The first 36 bytes are the file header and the fmt chunk; the second part gets its own data
    // chunk behind them.
    head.resize(36);
    // The first part becomes exactly full: 44 header bytes plus one part of data. It is lengthened
    // without writing, so hardly any disk space is needed.
    ASSERT_TRUE(plat::SetFileLength(wav.c_str(), 44 + part));  // sparse
    Bytes w01;
    w01.Raw(std::vector<uint8_t>(head.begin(), head.begin() + 36)).Chunk("data", std::vector<uint8_t>(1000, 0));
    w01.b[4] = uint8_t(w01.b.size() - 8);
    WriteBytes(folder + "big.W01", w01.b);

    pi = Load(path);
    ASSERT_NE(pi, nullptr);
    // Both parts count: each 16-bit mono frame takes two bytes, so the second part adds 500
    // frames.
    const int64_t frames = (part + 1000) / 2;
    EXPECT_EQ(pi->pi_Length, frames);
    SampleInfo* si = FirstTrack(pi);
    EXPECT_EQ(si->si_Size, frames);
    // Must hold before the second part's entry is read below.
    ASSERT_EQ(si->si_Extension->LargeWaveCount, 2);
    // The bounds of a part are in bytes, not frames.
    EXPECT_EQ(si->si_Extension->sie_Parts[1].lwp_End - si->si_Extension->sie_Parts[1].lwp_Start, 1000);

    ASSERT_EQ(SaveProjektFile(pi, path.c_str(), 0, kOpenNew), 1);
    DeleteProjekt(pi);
    RiffFile f = ReadRiff(path, "TOLM");
    EXPECT_TRUE(f.errors.empty());
    const RiffNode* lwav = f.root.Child("lwav");
    ASSERT_NE(lwav, nullptr);
    EXPECT_EQ(lwav->size, 72u);
    EXPECT_EQ(f.I32(lwav->dataOffset), 0);
    // The number of parts, followed by their data sizes in bytes; the entry after the last used
    // one is zero.
    EXPECT_EQ(f.I32(lwav->dataOffset + 4), 2);
    EXPECT_EQ(f.U32(lwav->dataOffset + 8), uint32_t(part));
    EXPECT_EQ(f.U32(lwav->dataOffset + 12), 1000u);
    EXPECT_EQ(f.U32(lwav->dataOffset + 16), 0u);
    // The format field of the header also says that the sample file is split.
    EXPECT_NE(f.U32(f.root.children[0].dataOffset + 28) & kWhSplitFile, 0u);

    // This time the header already has the full length and the table, and the result must be the
    // same as when the parts were found on disk.
    pi = Load(path);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Length, frames);
    EXPECT_EQ(FirstTrack(pi)->si_Extension->LargeWaveCount, 2);
}

} // namespace
