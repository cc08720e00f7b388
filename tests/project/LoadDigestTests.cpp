// What the loaders make of the fuzz seeds, digested: each seed goes through the same loads as
// its fuzz entry point (VIP and object file, play list, older VIP and EDL, mixer setup and
// snapshots, every kind of audio open), and every project left open is digested with its
// tracks, objects, envelopes, master and track effects, undo copies, the bytes its VIP save
// writes, and the user's messages and questions. The digests were taken before the loaders
// were tuned for speed; a load that now made anything else fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ByteBuilder.h"
#include "VipTestEnv.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/ProjectChains.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/UndoCopies.h"
#include "core/VPointer.h"
#include "media/CodecLayer.h"
#include "core/TestEnv.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/EdlImport.h"
#include "project/FileProbe.h"
#include "project/MixerChunks.h"
#include "project/OldVipFile.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"
#include "support/TestPaths.h"

namespace loaddigest {
namespace {

namespace fs = std::filesystem;

// A fixed folder: paths end up in messages and saved files, and the digests must not see a
// random name.
const std::string kFolder = "/tmp/kor-load-digest/";

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(T v) {
        Bytes(&v, sizeof v);
    }
    void Text(const char* s, size_t max) { Bytes(s, strnlen(s, max)), Add<uint8_t>(0); }
    void Text(const std::string& s) { Text(s.c_str(), s.size()); }
};

struct Seen {
    std::vector<ProjektInfo*> projects;  // in list order, sources and loads alike
    int32_t IndexOf(const ProjektInfo* pi) const {
        for (size_t i = 0; i < projects.size(); ++i)
            if (projects[i] == pi) return int32_t(i);
        return pi ? -2 : -1;
    }
};

void DigestEnvelope(Digest& d, const RubberBand& b) {
    d.Add(b.rb_Count), d.Add(b.rb_Flags), d.Add(b.rb_Colour), d.Add(b.rb_Controller), d.Add(b.rb_Channel);
    d.Add(b.rb_EmptyValue), d.Text(b.rb_Name, sizeof b.rb_Name);
    for (ListNode* p = ListFirst(const_cast<ListHeader*>(&b.rb_Points)); p; p = ListNext(p)) {
        const RubberListEntry* r = FromNode<RubberListEntry>(p);
        d.Add(r->rle_Position), d.Add(r->rle_Value), d.Add(r->rle_Flags), d.Add(r->rle_Norm);
        d.Add(r->rle_Word1), d.Add(r->rle_Word2);
    }
}

void DigestEffect(CAudioEffect* e, void* context) {
    Digest& d = *static_cast<Digest*>(context);
    d.Add(e->GetTypeId()), d.Add(int32_t(e->IsEnabled()));
    const int32_t n = e->GetParameterCount();
    d.Add(n);
    for (int32_t i = 0; i < n; ++i) {
        d.Add(e->GetParameterId(i));
        const float v = e->GetParameterValueAt(i);
        d.Bytes(&v, sizeof v);
    }
}

// An undo copy's track without its size, format and samples: a restore takes its settings,
// objects and envelopes only.
void DigestTrack(Digest& d, const Seen& seen, SampleInfo* si, bool samples = true) {
    if (samples) d.Add(si->si_Size), d.Add(si->si_Format);
    d.Add(si->si_Flags), d.Add(si->si_Rate), d.Add(si->si_Volume);
    d.Add(si->si_Volume2), d.Add(si->si_Pan), d.Add(si->si_Objects), d.Text(si->si_Name, sizeof si->si_Name);
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(n);
        d.Add(seen.IndexOf(e->ple_PI)), d.Add(e->ple_SourceStart), d.Add(e->ple_SourceEnd), d.Add(e->ple_StartZeit);
        d.Add(e->ple_EndZeit), d.Add(e->ple_AltEnd), d.Add(e->ple_Flags), d.Add(e->ple_Flags2), d.Add(e->ple_FadeIn);
        d.Add(e->ple_FadeOut), d.Add(e->ple_Volume), d.Add(e->ple_Group), d.Text(e->ple_Name, sizeof e->ple_Name);
        for (const ObjectCurve& c : e->ple_Envelopes) d.Add(c.oc_Count);
    }
    for (const RubberBand& b : si->si_RubberBands) DigestEnvelope(d, b);
    // The first samples, through a cursor, as playback reads them.
    const int64_t n = samples ? std::min<int64_t>(si->si_Size, 1024) : 0;
    if (VPointer* vp = n > 0 ? CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0) : nullptr) {
        for (int64_t i = 0; i < n; ++i) {
            const float v = ReadSampleFwd(vp);
            d.Bytes(&v, sizeof v);
        }
        FreeVPointer(vp, "TEST", __LINE__);
    }
}

void DigestProject(Digest& d, const Seen& seen, ProjektInfo* pi, bool save) {
    d.Add(pi->pi_Kind), d.Add(pi->pi_Length), d.Add(pi->pi_Rate), d.Add(pi->pi_Format), d.Add(pi->pi_Mode);
    d.Add(pi->pi_State), d.Add(pi->pi_Ranges), d.Add(pi->pi_Markers), d.Add(pi->pi_SampleBytes);
    d.Text(pi->pi_Name, sizeof pi->pi_Name);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) DigestTrack(d, seen, FromNode<SampleInfo>(t));
    ForEachProjectEffect(pi, DigestEffect, &d);
    d.Add(pi->pi_UndoCount);
    for (ListNode* u = ListFirst(&pi->pi_UndoList); u; u = ListNext(u)) {
        ProjektInfo* copy = FromNode<ProjektInfo>(u);
        d.Add(copy->pi_Length), d.Add(copy->pi_Mode), d.Add(copy->pi_Ranges), d.Add(copy->pi_Markers);
        for (ListNode* t = ListFirst(&copy->pi_Tracks); t; t = ListNext(t))
            DigestTrack(d, seen, FromNode<SampleInfo>(t), false);
    }
    if (save && pi->pi_Kind == kProjektVip) {
        // What a save would keep of it (the stamp is random and the creation time the clock's:
        // both the same for every run).
        const uint32_t stamp[2] = {pi->pi_Stamp[0], pi->pi_Stamp[1]};
        const auto created0 = pi->pi_Created[0], created1 = pi->pi_Created[1];
        pi->pi_Stamp[0] = pi->pi_Stamp[1] = 1;
        pi->pi_Created[0] = pi->pi_Created[1] = 1;
        const std::string path = kFolder + "saved.VIP";
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        if (plat::MmioHandle file = OpenMmioFile(name, kOfCreate | kOfReadWrite, 1)) {
            d.Add(WriteVipProjektFile(pi, name, file));
            CloseMmioFile(file);
            std::vector<uint8_t> bytes = kortest::ReadBytes(path);
            // The project chunk holds the time of the save.
            const uint8_t proi[4] = {'P', 'R', 'O', 'I'};
            const auto at = std::search(bytes.begin(), bytes.end(), proi, proi + 4);
            if (bytes.end() - at >= 8 + 488) std::fill_n(at + 8 + 484, 4, uint8_t(0));
            d.Bytes(bytes.data(), bytes.size());
            plat::DeleteFile(name);
        }
        pi->pi_Stamp[0] = stamp[0], pi->pi_Stamp[1] = stamp[1];
        pi->pi_Created[0] = created0, pi->pi_Created[1] = created1;
    }
}

void DigestOpenProjects(Digest& d, bool save) {
    Seen seen;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) seen.projects.push_back(FromNode<ProjektInfo>(n));
    d.Add(int32_t(seen.projects.size()));
    for (ProjektInfo* pi : seen.projects) DigestProject(d, seen, pi, save);
}

void DigestUser(Digest& d, kortest::RecordingUser& user) {
    auto clean = [](std::string s) {
        for (size_t at; (at = s.find(kFolder)) != std::string::npos;) s.replace(at, kFolder.size(), "<folder>");
        return s;
    };
    for (const auto& b : user.boxes) d.Text(clean(b.text)), d.Add(b.type), d.Add(b.helpId);
    for (const auto& q : user.questions) d.Text(clean(q));
    user.boxes.clear();
    user.questions.clear();
}

ProjektInfo* MakeSource(const char* name, int32_t kind, int32_t tracks, int64_t length) {
    ProjektInfo* pi = viptest::MakeProjekt(kFolder, name, kind, tracks, length);
    if (pi) pi->pi_Window = pi;
    return pi;
}

void CloseExcept(std::initializer_list<ProjektInfo*> keep) {
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
        DeleteAllUndoCopies(FromNode<ProjektInfo>(n));
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
        for (ListNode* n = ListFirst(list); n;) {
            ListNode* next = ListNext(n);
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            if (std::find(keep.begin(), keep.end(), pi) == keep.end()) DeleteProjekt(pi);
            n = next;
        }
}

std::string Put(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = kFolder + name;
    kortest::WriteBytes(path, bytes);
    return path;
}

ProjektInfo* g_Source = nullptr;

// Every source a VIP names is the one open source, as in the fuzz entry points that have one.
void UseOneSource(ProjektInfo* source) {
    g_Source = source;
    SourceOpenForTests.OpenSource = [](const char*, int32_t*) -> ProjektInfo* { return g_Source; };
}

// fuzz_vip: a VIP, then an object file inserted into an open VIP.
void LoadAsVip(Digest& d, kortest::RecordingUser& user, const std::vector<uint8_t>& bytes) {
    UseOneSource(MakeSource("src.RAP", kProjektWave, 2, 100000));
    ProjektInfo* target = MakeSource("target.VIP", kProjektVip, 2, 200000);
    const std::string path = Put("input.VIP", bytes);
    d.Add(LoadProjektFromPath(path.c_str(), nullptr, 0) != nullptr);
    DigestOpenProjects(d, true);
    d.Add(LoadProjektFromPath(path.c_str(), target, kLfObjectLoad) != nullptr);
    DigestOpenProjects(d, true);
    DigestUser(d, user);
    CloseExcept({});
}

// fuzz_oldvip: a play list, an older VIP and an EDL.
void LoadAsOldVip(Digest& d, kortest::RecordingUser& user, const std::vector<uint8_t>& bytes) {
    UseOneSource(MakeSource("src", kProjektWave, 2, 100000));
    std::vector<uint8_t> file(bytes.size() + 8);
    if (!bytes.empty()) std::memcpy(file.data() + 8, bytes.data(), bytes.size());
    for (const char* head : {"TOLMPLAY", "TOLMVIP3"}) {
        std::memcpy(file.data(), head, 8);
        const std::string vip = Put("input.VIP", file);
        d.Add(LoadVirtualProject(vip.c_str(), 0, 0, 1, 0x80) != nullptr);
        DigestOpenProjects(d, true);
    }
    const std::string edl = Put("input.EDL", bytes);
    d.Add(ImportEdlFile(edl.c_str()));
    DigestOpenProjects(d, true);
    DigestUser(d, user);
    CloseExcept({});
}

uint32_t Adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; ++i) a = (a + p[i]) % 65521, b = (b + a) % 65521;
    return (b << 16) | a;
}

// A zlib stream of stored blocks.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out{0x78, 0x01};
    size_t done = 0;
    do {
        const size_t n = std::min<size_t>(data.size() - done, 65535);
        out.push_back(done + n == data.size() ? 1 : 0);
        for (uint32_t v : {uint32_t(n), uint32_t(~n & 0xFFFF)}) out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
        out.insert(out.end(), data.begin() + long(done), data.begin() + long(done + n));
        done += n;
    } while (done < data.size());
    const uint32_t check = Adler32(data.data(), data.size());
    for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(check >> shift));
    return out;
}

// fuzz_mixer: a mixer setup, a project file with snapshots recalled slot by slot, and a
// snapshot of its own.
void LoadAsMixer(Digest& d, kortest::RecordingUser& user, const std::vector<uint8_t>& bytes) {
    ProjektInfo* vip = MakeSource("mixer.VIP", kProjektVip, 2, 200000);
    const std::string path = Put("input.MIX", bytes);
    const std::string recall = kFolder + "recall.MIX";
    d.Add(LoadMixerSetup(vip, path.c_str(), -1));
    DigestOpenProjects(d, true);
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    if (plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0)) {
        d.Add(LoadProjektFile(name, h, 0, vip, nullptr, 0, kLfObjectLoad) != nullptr);
        CloseMmioFile(h);
    }
    if (MixerRecords* r = GetMixerRecords(vip, 0))
        for (int32_t slot = 0; slot < kSnapshotSlots; ++slot)
            if (r->mr_Snapshots[slot].sn_Data) d.Add(LoadMixerSetup(vip, recall.c_str(), slot));
    DigestOpenProjects(d, true);
    if (MixerRecords* r = GetMixerRecords(vip, 1); r && !bytes.empty()) {
        const std::vector<uint8_t> packed = Stored(bytes);
        FreeMixerSnapshot(vip, 0);
        MixerSnapshot& s = r->mr_Snapshots[0];
        s.sn_Data = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(packed.size()), 18));
        std::memcpy(s.sn_Data, packed.data(), packed.size());
        s.sn_CompressedSize = int32_t(packed.size());
        s.sn_Size = int32_t(bytes.size());
        s.sn_Flags = 1;
        d.Add(LoadMixerSetup(vip, recall.c_str(), 0));
    }
    DigestOpenProjects(d, true);
    DigestUser(d, user);
    CloseExcept({});
}

// fuzz_loadaudio: every kind of open, and the description only.
void LoadAsAudio(Digest& d, kortest::RecordingUser& user, const std::vector<uint8_t>& bytes) {
    for (int32_t type : {int32_t(kLoadAudio), int32_t(kLoadHdProjekt), int32_t(kLoadRamProjekt), -1}) {
        const std::string path = Put("input.WAV", bytes);
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        ProjektInfo header{};
        ProjektInfo* pi = LoadAudioFile(name, 0, type < 0 ? kLoadAudio : type, 0, type < 0 ? &header : nullptr,
                                        nullptr, nullptr, 0);
        d.Add(pi != nullptr);
        if (type < 0) {
            d.Add(header.pi_Length), d.Add(header.pi_Rate), d.Add(header.pi_Format), d.Add(header.pi_Mode);
            d.Add(header.pi_SampleBytes), d.Text(header.pi_Name, sizeof header.pi_Name);
        }
        DigestOpenProjects(d, false);
        DigestUser(d, user);
        CloseExcept({});
        for (const auto& entry : fs::directory_iterator(kFolder)) fs::remove_all(entry.path());
    }
}

struct Target {
    const char* seeds;
    void (*load)(Digest&, kortest::RecordingUser&, const std::vector<uint8_t>&);
};

TEST(ProjectLoadDigest, FuzzSeedsLoadAsBefore) {
    // Runs of other clones on this machine wait for the folder.
    const int lock = open("/tmp/kor-load-digest.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    projtest::SetUpProcess();
    kortest::RecordingUser user;
    const std::map<std::string, uint64_t> expected = {
#include "LoadDigests.inc"
    };
    std::map<std::string, uint64_t> got;
    for (const Target& t : {Target{"vip", LoadAsVip}, Target{"oldvip", LoadAsOldVip}, Target{"mixer", LoadAsMixer},
                            Target{"loadaudio", LoadAsAudio}}) {
        const fs::path folder = fs::path(kortest::SourceDir()) / "fuzz" / "corpus" / t.seeds;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            fs::remove_all(kFolder);
            fs::create_directories(kFolder);
            std::srand(1);
            SourceOpenForTests.OpenSource = nullptr;
            Digest d;
            t.load(d, user, kortest::ReadBytes(file.string()));
            got[std::string(t.seeds) + "/" + file.filename().string()] = d.h;
        }
    }
    SourceOpenForTests.OpenSource = nullptr;
    fs::remove_all(kFolder);
    close(lock);
    // KOR_PRINT_LOAD_DIGESTS=1 prints the table of LoadDigests.inc.
    if (std::getenv("KOR_PRINT_LOAD_DIGESTS"))
        for (const auto& [name, h] : got) std::printf("    {\"%s\", 0x%016llxull},\n", name.c_str(), (unsigned long long)h);
    EXPECT_EQ(expected.size(), got.size());
    for (const auto& [name, h] : got) {
        const auto it = expected.find(name);
        EXPECT_TRUE(it != expected.end() && it->second == h) << name;
    }
}

// The seeds of the audio and marker targets, and copies of them cut short and with bytes
// changed at places of a fixed sequence.
std::vector<std::pair<std::string, std::vector<uint8_t>>> ProbedFiles() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const char* target : {"loadaudio", "wavemarkers"}) {
        const fs::path folder = fs::path(kortest::SourceDir()) / "fuzz" / "corpus" / target;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::vector<uint8_t> bytes = kortest::ReadBytes(file.string());
            const std::string name = std::string(target) + "/" + file.filename().string();
            out.emplace_back(name, bytes);
            for (size_t cut : {size_t(4), size_t(11), size_t(20), size_t(36), size_t(44), bytes.size() / 2})
                if (cut < bytes.size()) out.emplace_back(name + ".cut" + std::to_string(cut), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
            for (int i = 0; i < 12 && !bytes.empty(); ++i) {
                std::vector<uint8_t> damaged = bytes;
                // Mostly the headers, where the probes look.
                const size_t at = (i % 3 ? next() % std::min<size_t>(bytes.size(), 64) : next() % bytes.size());
                damaged[at] = uint8_t(next());
                out.emplace_back(name + ".byte" + std::to_string(at) + "=" + std::to_string(damaged[at]), damaged);
            }
        }
    }
    // The heads of the other kinds the probe knows by their first bytes.
    for (const char* head : {"MThd", "MThdxx", "MainWindow", "MainWindo", "MainWindow\n[x]", "CDif", "CDifxxxx", "CDi",
                             "TOLMKORH", "TOLMKORR", "TOLMPLAY", "TOLMVIP ", "TOLMVIP2", "TOLMVIP3", "TOLMXXXX"}) {
        std::vector<uint8_t> bytes(head, head + std::strlen(head));
        out.emplace_back(std::string("head/") + head, bytes);
        bytes.resize(bytes.size() + 40, 1);
        out.emplace_back(std::string("head/") + head + "+40", bytes);
    }
    return out;
}

// What CheckFile says of each file, from the disk and from memory, under two names and both
// states: the code, the handle left and where it stands, the format record and the messages.
TEST(ProjectLoadDigest, DamagedFilesProbeAsBefore) {
    const int lock = open("/tmp/kor-load-digest.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    projtest::SetUpProcess();
    kortest::RecordingUser user;
    fs::remove_all(kFolder);
    fs::create_directories(kFolder);
    Digest d;
    size_t count = 0;
    for (const auto& [name, bytes] : ProbedFiles()) {
        for (const std::string& path : {kFolder + "probe.WAV", kFolder + "probe", kFolder + "probe.KOR", kFolder + "probe.EDL",
                                       std::string("mem:/probe/probe.WAV")}) {
            if (path.starts_with("mem:")) plat::PutMemoryFile(path.c_str(), bytes.data(), bytes.size());
            else kortest::WriteBytes(path, bytes);
            for (int32_t quiet : {1, 0}) {
                ResetImportFormat();
                char p[kSamplePathBuffer];
                std::snprintf(p, sizeof p, "%s", path.c_str());
                plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
                ASSERT_TRUE(h) << name;
                const int32_t code = CheckFile(&h, p, quiet);
                Digest one;
                one.Add(code), one.Add(h != nullptr), one.Add(h ? plat::MmioSeek(h, 0, 1) : int64_t(-2));
                const ImportFormatInfo f = ImportFormat;
                one.Add(f.TypeCode), one.Add(f.BitsPerSample), one.Add(f.BytesPerSample), one.Add(f.Channels);
                one.Add(f.DataLength), one.Add(f.SampleRate), one.Add(f.FormatFlags);
                DigestUser(one, user);
                if (h) CloseMmioFile(h);
                d.Add(one.h);
                ++count;
                if (std::getenv("KOR_PRINT_LOAD_DIGESTS"))
                    std::printf("%s %s %d: code %d %016llx\n", name.c_str(), path.c_str(), quiet, code, (unsigned long long)one.h);
            }
            if (!path.starts_with("mem:")) fs::remove(path);
        }
    }
    plat::ClearMemoryFiles();
    fs::remove_all(kFolder);
    close(lock);
    EXPECT_EQ(count, size_t(8390));
    EXPECT_EQ(d.h, 0x06d739186999693aull);
}

// A 24-bit extensible WAVE (cut one byte short) whose container width is damaged, its valid
// bits still 24, is one no loader lays out: the probe hands it to the media layer, which decodes it, from a
// memory file as from the disk; the quiet probe stops at the RIFF probe's answer.
TEST(ProjectLoadDigest, DamagedWidthProbesAndDecodesAlikeFromDiskAndMemory) {
    projtest::SetUpProcess();
    kortest::RecordingUser user;
    const std::string folder = kortest::MakeTempFolder("korwidth");
    const std::vector<uint8_t> intact =
        kortest::ReadBytes((fs::path(kortest::SourceDir()) / "fuzz/corpus/loadaudio/extensible24.wav.cut187").string());
    ASSERT_GT(intact.size(), size_t(36));
    struct Case {
        int at, value;
        int32_t loud, quiet;
    } cases[] = {{-1, 0, kFtWave24Align6, kFtWave24Align6}, {34, 85, kFtMediaStream, kFtWave}, {35, 98, kFtMediaStream, kFtWave}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = intact;
        if (c.at >= 0) bytes[size_t(c.at)] = uint8_t(c.value);
        const std::string disk = folder + "width.WAV", mem = "mem:/width/width.WAV";
        kortest::WriteBytes(disk, bytes);
        ASSERT_TRUE(plat::PutMemoryFile(mem.c_str(), bytes.data(), bytes.size()));
        auto decoded = [](const std::string& path) {
            std::vector<float> all;
            auto a = codec::OpenAudio(path.c_str());
            if (!a) return all;
            all = {float(a->channels), float(a->rate), float(a->frames), float(a->floats)};
            std::vector<int16_t> s;
            std::vector<float> f;
            while (a->Next(&s, &f)) {}
            all.insert(all.end(), f.begin(), f.end());
            all.insert(all.end(), s.begin(), s.end());
            return all;
        };
        for (int32_t quiet : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.at) + "=" + std::to_string(c.value) + " quiet " + std::to_string(quiet));
            ImportFormatInfo seen[2];
            int32_t codes[2];
            for (int k = 0; k < 2; ++k) {
                ResetImportFormat();
                char p[kSamplePathBuffer];
                std::snprintf(p, sizeof p, "%s", (k ? mem : disk).c_str());
                plat::MmioHandle h = OpenMmioFile(p, kOfRead, 0);
                ASSERT_TRUE(h);
                codes[k] = CheckFile(&h, p, quiet);
                if (h) CloseMmioFile(h);
                seen[k] = ImportFormat;
            }
            EXPECT_EQ(codes[0], quiet ? c.quiet : c.loud);
            EXPECT_EQ(codes[1], codes[0]);
            EXPECT_EQ(std::memcmp(&seen[0], &seen[1], sizeof seen[0]), 0);
        }
        const std::vector<float> fromDisk = decoded(disk);
        ASSERT_GT(fromDisk.size(), size_t(4));
        EXPECT_EQ(fromDisk[0], 2.0f);
        EXPECT_EQ(fromDisk[1], 48000.0f);
        EXPECT_TRUE(decoded(mem) == fromDisk);
        EXPECT_TRUE(user.boxes.empty());
        plat::ClearMemoryFiles();
    }
    fs::remove_all(folder);
}

// Every kind of audio open of files at the edges of access: on disk writable and read-only, a
// memory file, found only under an older name (both kinds), missing, and a folder of the name;
// with and without messages. Per load: what opened (records, samples, the description), the
// name the load ended with, the handles held while the project is open and after it closed,
// the messages, and the file's mode and bytes afterwards (a handle opened for writing where it
// was not before would show in the closing rewrite, and in the kernel's word at its close). The
// digest was taken before the load asked the file once whether it may be written.
TEST(ProjectLoadDigest, AccessAtTheEdgesLoadsAsBefore) {
    const int lock = open("/tmp/kor-load-digest.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    projtest::SetUpProcess();
    kortest::RecordingUser user;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const char* target : {"loadaudio", "wavecodec", "mp3"}) {
        const fs::path folder = fs::path(kortest::SourceDir()) / "fuzz" / "corpus" / target;
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
        std::sort(names.begin(), names.end());
        for (const fs::path& file : names)
            files.emplace_back(std::string(target) + "/" + file.filename().string(), kortest::ReadBytes(file.string()));
    }
    for (const char* head : {"", "MThd", "TOLMKORH", "TOLMKORR"}) files.emplace_back(head, std::vector<uint8_t>(head, head + std::strlen(head)));
    files.emplace_back("missing", std::vector<uint8_t>{});
    files.emplace_back("folder", std::vector<uint8_t>{});

    struct Place {
        const char* asked;  // the name the load is given
        const char* stored;  // where the bytes are, "" for a memory file
        mode_t mode;
    };
    const std::string oldA = std::string("probe.SD1") + char(0xB0);
    const Place places[] = {{"probe.WAV", "probe.WAV", 0644}, {"probe.WAV", "probe.WAV", 0444}, {"probe.WAV", "", 0},
                            {"probe.SD1", oldA.c_str(), 0644}, {"probe.SD1", oldA.c_str(), 0444},
                            {"probe.WAVx", "probe.WAV", 0644}, {"probe.WAVx", "probe.WAV", 0444}};
    const std::string mem = "mem:/edge/probe.WAV";
    Digest all;
    size_t loads = 0;
    for (const auto& [name, bytes] : files) {
        const bool missing = name == "missing", folder = name == "folder";
        for (const Place& place : places) {
            if ((missing || folder) && place.mode == 0444) continue;
            // A folder is waited for as a file that may come free: one that would be written
            // and one that would not.
            if (folder && std::strcmp(place.asked, "probe.WAV") != 0) continue;
            for (int32_t type : {int32_t(kLoadAudio), int32_t(kLoadHdProjekt), int32_t(kLoadRamProjekt), -1}) {
                if (folder && type != kLoadAudio && type != kLoadRamProjekt) continue;
                for (int32_t show : {0, 1}) {
                    fs::remove_all(kFolder);
                    fs::create_directories(kFolder);
                    plat::ClearMemoryFiles();
                    const bool memory = !*place.stored;
                    const std::string stored = memory ? mem : kFolder + place.stored;
                    if (folder && memory) plat::PutMemoryFile((stored + "/inner").c_str(), "x", 1);
                    else if (folder) fs::create_directories(stored);
                    else if (!missing && memory) plat::PutMemoryFile(stored.c_str(), bytes.data(), bytes.size());
                    else if (!missing) {
                        kortest::WriteBytes(stored, bytes);
                        chmod(stored.c_str(), place.mode);
                    }
                    std::srand(1);
                    Digest d;
                    char path[kMaxPath];
                    std::snprintf(path, sizeof path, "%s", memory ? mem.c_str() : (kFolder + place.asked).c_str());
                    // Which files were opened for writing, as the kernel tells at their close:
                    // the test runs with every permission, so a read-only mode alone stops no open.
                    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
                    ASSERT_GE(watch, 0);
                    ASSERT_GE(inotify_add_watch(watch, kFolder.c_str(), IN_CLOSE_WRITE), 0);
                    const int32_t handles = OpenFileCount;
                    ProjektInfo header{};
                    ProjektInfo* pi = LoadAudioFile(path, 0, type < 0 ? kLoadAudio : type, show, type < 0 ? &header : nullptr,
                                                    nullptr, nullptr, 0);
                    d.Add(pi != nullptr), d.Add(OpenFileCount - handles);
                    d.Text(std::string(path).starts_with(kFolder) ? std::string(path).substr(kFolder.size()) : std::string(path));
                    if (type < 0) {
                        d.Add(header.pi_Length), d.Add(header.pi_Rate), d.Add(header.pi_Format), d.Add(header.pi_Mode);
                        d.Add(header.pi_SampleBytes), d.Add(header.pi_State), d.Text(header.pi_Name, sizeof header.pi_Name);
                    }
                    DigestOpenProjects(d, false);
                    DigestUser(d, user);
                    CloseExcept({});
                    d.Add(OpenFileCount - handles);
                    std::vector<std::string> written;
                    alignas(inotify_event) char events[8192];
                    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
                        for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
                            written.emplace_back(reinterpret_cast<inotify_event*>(e)->name);
                    close(watch);
                    std::sort(written.begin(), written.end());
                    written.erase(std::unique(written.begin(), written.end()), written.end());
                    for (const std::string& w : written) d.Text(w);
                    std::vector<std::string> left;
                    for (const auto& entry : fs::recursive_directory_iterator(kFolder)) {
                        struct stat st {};
                        stat(entry.path().c_str(), &st);
                        std::string what = entry.path().string().substr(kFolder.size()) + " " + std::to_string(st.st_mode & 07777);
                        if (entry.is_regular_file()) {
                            Digest b;
                            const std::vector<uint8_t> after = kortest::ReadBytes(entry.path().string());
                            b.Bytes(after.data(), after.size());
                            what += " " + std::to_string(b.h);
                        }
                        left.push_back(what);
                    }
                    std::sort(left.begin(), left.end());
                    for (const std::string& l : left) d.Text(l);
                    std::string after;
                    d.Add(plat::GetMemoryFile(mem.c_str(), &after));
                    d.Bytes(after.data(), after.size());
                    all.Add(d.h);
                    ++loads;
                    if (std::getenv("KOR_PRINT_LOAD_DIGESTS"))
                        std::printf("%s %s<-%s %o kind %d show %d: %016llx written %zu\n", name.c_str(), place.asked,
                                    place.stored, unsigned(place.mode), type, show, (unsigned long long)d.h, written.size());
                }
            }
        }
    }
    plat::ClearMemoryFiles();
    fs::remove_all(kFolder);
    close(lock);
    EXPECT_EQ(loads, size_t(2952));
    EXPECT_EQ(all.h, 0x612390a442df8c63ull);
}

}  // namespace
}  // namespace loaddigest
