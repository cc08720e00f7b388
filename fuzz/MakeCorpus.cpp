// Writes the seed corpora of the fuzz targets (scripts/make-fuzz-corpus.sh): valid files of
// each kind, most of them written by the program's own writers in memory, and a few
// truncations of each. Usage: fuzz_make_corpus <corpus folder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FuzzEffects.h"
#include "FuzzSupport.h"
#include "AudioEffects/EffectChunks.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/multiband/Enhancer.h"
#include "DSP/multiband/MultibandDynamics.h"
#include "app/wiring/Wiring.h"
#include "controls/DIB.h"
#include "AudioEffects/Volume.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "project/AudioLoad.h"
#include "project/Broadcast.h"
#include "project/MixerChunks.h"
#include "project/ObjectValues.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"
#include "core/RawChunks.h"
#include "view/SessionFile.h"
#include "filemanager/xPacket.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string g_root;

// A seed the same as one the corpus has already is left out: it only costs run time.
void Save(const std::string& target, const std::string& name, const Bytes& b) {
    static std::set<std::pair<std::string, Bytes>> saved;
    if (!saved.emplace(target, b).second) return;
    const std::filesystem::path dir = std::filesystem::path(g_root) / target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The file and its truncations: after the first chunk header, in the middle, one byte short.
void SaveWithCuts(const std::string& target, const std::string& name, const Bytes& b) {
    Save(target, name, b);
    // One byte short only where that is cheap to keep.
    for (size_t cut : {size_t(20), std::min<size_t>(b.size() / 2, 4096), b.size() < 8192 ? b.size() - 1 : 0})
        if (cut > 0 && cut < b.size()) Save(target, name + ".cut" + std::to_string(cut), Bytes(b.begin(), b.begin() + long(cut)));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The program's writers sync their files to disk, so they write into a disk folder.
std::string g_work;

std::string Work(const char* name) { return g_work + name; }

Bytes Written(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Riff {
    Bytes b;
    Riff& Tag(const char* t) {
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    Riff& U16(uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Riff& U32(uint32_t v) {
        U16(v & 0xFFFF);
        return U16(v >> 16);
    }
    Riff& Raw(const Bytes& r) {
        b.insert(b.end(), r.begin(), r.end());
        return *this;
    }
    Riff& Chunk(const char* id, const Bytes& data) {
        Tag(id).U32(uint32_t(data.size())).Raw(data);
        if (data.size() & 1) b.push_back(0);
        return *this;
    }
};

// A WAVE file: format tag, channels, rate, bits, frames of a short ramp, extra chunks.
Bytes Wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames, const Bytes& extra = {}) {
    Riff fmt;
    const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
    fmt.U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits);
    if (tag == 0xFFFE) {
        fmt.U16(22).U16(bits).U32(channels == 2 ? 3 : 4);
        fmt.U32(1).U32(0x00100000).U32(0xAA000080).U32(0x719B3800);  // PCM sub-format
    }
    Bytes data(size_t(frames) * align);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 3);
    Riff body;
    body.Tag("WAVE").Chunk("fmt ", fmt.b).Raw(extra).Chunk("data", data);
    Riff file;
    file.Tag("RIFF").U32(uint32_t(body.b.size())).Raw(body.b);
    return file.b;
}

Bytes Extras() {
    Riff bext, info, cue, r;
    Bytes description(602, 0);
    std::memcpy(description.data(), "fuzz seed", 9);
    info.Tag("INFO").Chunk("INAM", Text(std::string("Seed\0", 5)));
    cue.U32(1).U32(1).U32(10).Tag("data").U32(0).U32(0).U32(10);
    r.Chunk("bext", description).Chunk("LIST", info.b).Chunk("cue ", cue.b);
    return r.b;
}

void FillRamp(ProjektInfo* pi) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, "CORPUS", __LINE__, 0);
        if (!vp) continue;
        for (int64_t i = 0; i < si->si_Size; ++i) WriteSampleFwd(vp, float((i * 37) % 2000 - 1000));
        FreeVPointer(vp, "CORPUS", __LINE__);
    }
}

SampleInfo* TrackOf(ProjektInfo* pi, int32_t n) {
    ListNode* node = ListFirst(&pi->pi_Tracks);
    while (node && n-- > 0) node = ListNext(node);
    return node ? FromNode<SampleInfo>(node) : nullptr;
}

void AddObject(SampleInfo* track, ProjektInfo* source, int32_t start, int32_t end, int32_t sourceStart) {
    PlayListEntry* ple = CreatePlayListEntry("CORPUS", __LINE__);
    if (!ple) return;
    ple->ple_PI = source;
    ple->ple_SI = TrackOf(source, 0);
    LockSample(ple->ple_SI);
    ple->ple_StartZeit = start;
    ple->ple_EndZeit = end;
    ple->ple_AltEnd = end;
    ple->ple_SourceStart = sourceStart;
    ple->ple_SourceEnd = sourceStart + (end - start);
    ple->ple_FadeIn = 20;
    std::snprintf(ple->ple_Name, sizeof ple->ple_Name, "object %d", start);
    ObjectChanged(ple, 3, 0x20000);
    ObjectChanged(ple, 0x30, 0x20000);
    InsertObjectSorted(ple, track);
}

void WaveCorpora() {
    const struct {
        const char* name;
        Bytes file;
    } waves[] = {
        {"pcm8-mono.wav", Wave(1, 1, 22050, 8, 64)},
        {"pcm16-stereo.wav", Wave(1, 2, 44100, 16, 64)},
        {"pcm24-mono.wav", Wave(1, 1, 48000, 24, 40)},
        {"pcm32-stereo.wav", Wave(1, 2, 96000, 32, 24)},
        {"float-mono.wav", Wave(3, 1, 44100, 32, 40)},
        {"extensible24.wav", Wave(0xFFFE, 2, 48000, 24, 20)},
        {"broadcast16.wav", Wave(1, 1, 44100, 16, 40, Extras())},
    };
    for (const auto& w : waves) {
        SaveWithCuts("loadaudio", w.name, w.file);
        Save("probe", w.name, w.file);
    }
    Save("loadaudio", "raw.bin", Bytes(300, 0x41));

    // Project files written by the program: a RAM project, and the hard-disk project of a
    // WAVE file opened in place.
    ProjektInfo* ram = fuzz::MakeProjekt("seed.RAP", kProjektWave, 2, 300);
    FillRamp(ram);
    if (SaveProjektFile(ram, Work("seed.RAP").c_str(), 1, 0)) {
        SaveWithCuts("loadaudio", "ram.RAP", Written(Work("seed.RAP")));
        SaveWithCuts("probe", "ram.RAP", Written(Work("seed.RAP")));
    }
    const Bytes wav = Wave(1, 2, 44100, 16, 200);
    std::ofstream(Work("inplace.wav"), std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), long(wav.size()));
    char path[kMaxPath];
    std::snprintf(path, sizeof path, "%s", Work("inplace.wav").c_str());
    if (ProjektInfo* hd = LoadAudioFile(path, 0, kLoadAudio, 0, nullptr, nullptr, nullptr, 0)) {
        if (SaveProjektFile(hd, Work("inplace.HDP").c_str(), 1, 0)) {
            SaveWithCuts("loadaudio", "hd.HDP", Written(Work("inplace.HDP")));
            SaveWithCuts("probe", "hd.HDP", Written(Work("inplace.HDP")));
        }
    }
    fuzz::CloseProjectsExcept({});
}

void FillMixer(ProjektInfo* vip, int32_t seed) {
    MixerRecords* r = GetMixerRecords(vip, 1);
    if (!r) return;
    MasterSection& m = vip->pi_Master;
    for (int32_t i = 0; i < 4; ++i) {
        m.ms_Equalizer.eq_Bands[i].eb_GainDb = float(seed + 10 * i);
        m.ms_Equalizer.eq_Bands[i].eb_Type = seed + 10 * i + 3;
        m.ms_MultibandBand[i].ratio = float(seed * 2 + i);
    }
    m.ms_Compressor.outputGainDb = float(seed + 108);
    // The older master blocks' denoiser, FFT filter, multiband and enhancer switched on: a VIP
    // file without effect chains makes its master chain's processors from them.
    m.ms_Flags |= kMsSpectral | kMsMultiband | kMsEnhancer;
    int32_t* spectral = m.ms_SpectralSettings;
    spectral[0] = seed;
    spectral[2] = seed + 1;
    spectral[5] = 6;
    const float filterMode = 2.0f;
    std::memcpy(&spectral[6], &filterMode, sizeof filterMode);
    for (int32_t n = 0; n < 6; ++n) {
        vip->pi_SurroundChannels[n].sc_Echo.el_DelayMs = float(seed + n) + 0.5f;
        vip->pi_SurroundChannels[n].sc_Echo.el_Mode = n % 5;
    }
    r->mr_Strips[1].ss_Words[5] = seed;
    r->mr_Memories[4][71] = uint8_t(seed);
    vip->pi_Surround.sl_Switch = 1;
    std::snprintf(vip->pi_Surround.sl_SpeakerName[2], 100, "centre %d", seed);
}

// The blocks as the program wrote them before it gave them defaults: values of zero (a ratio
// of 0, echoes without delay or levels), the surround echoes fed back with the dry signal.
void ClearRecords(ProjektInfo* vip) {
    auto clear = [](DynamicsRecord* d) {
        for (int32_t i = 0; i < kDynamicsRecordWords; ++i) SetDynamicsWord(d, i, 0);
    };
    auto silence = [](EchoLine* e, int32_t feedback, int32_t dry) {
        e->el_DelaySamples = 0;
        e->el_Feedback = feedback;
        e->el_Wet = 0;
        e->el_Dry = dry;
        e->el_Flags = 0;
    };
    MasterSection& m = vip->pi_Master;
    clear(&m.ms_Compressor);
    clear(&m.ms_Limiter);
    for (DynamicsRecord& d : m.ms_MultibandBand) clear(&d);
    std::memset(m.ms_MultibandSettings, 0, sizeof m.ms_MultibandSettings);
    std::memset(m.ms_SpectralSettings, 0, sizeof m.ms_SpectralSettings);
    std::memset(m.ms_EnhancerSettings, 0, sizeof m.ms_EnhancerSettings);
    for (SurroundChannel& sc : vip->pi_SurroundChannels) {
        clear(&sc.sc_Dynamics);
        silence(&sc.sc_Echo, 32767, 32767);
    }
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        clear(&si->si_Rt.tr_Dynamics);
        silence(&si->si_Rt.tr_Echo, 0, 0);
        si->si_Rt.tr_Echo.el_DelayMs = 0;
        si->si_Rt.tr_Echo.el_Mode = 0;
    }
}

// libFuzzer lets every mutated input grow to the largest seed's size, and a larger input
// runs slower: no seed of the project targets is larger.
constexpr size_t kSeedBytes = 4096;

// A chunk of a "TOLM" form file; a list holds its chunks.
struct Chunk {
    std::string id, type;  // type: a list's, empty for a plain chunk
    Bytes data;
    std::vector<Chunk> kids;
    bool IsList(const char* t) const { return id == "LIST" && type == t; }
    Bytes Packed() const {
        Bytes payload = data;
        if (!type.empty()) {
            payload.assign(type.begin(), type.end());
            for (const Chunk& k : kids) Append(&payload, k.Packed());
        }
        Riff r;
        r.Tag(id.c_str()).U32(uint32_t(payload.size())).Raw(payload);
        if (payload.size() & 1) r.b.push_back(0);
        return r.b;
    }
    static void Append(Bytes* to, const Bytes& b) { to->insert(to->end(), b.begin(), b.end()); }
};

std::vector<Chunk> ParseChunks(const Bytes& b, size_t pos, size_t end) {
    std::vector<Chunk> out;
    while (pos + 8 <= end) {
        const uint32_t n = uint32_t(b[pos + 4]) | uint32_t(b[pos + 5]) << 8 | uint32_t(b[pos + 6]) << 16 |
                           uint32_t(b[pos + 7]) << 24;
        const size_t stop = std::min(end, pos + 8 + size_t(n));
        Chunk c;
        c.id.assign(b.begin() + long(pos), b.begin() + long(pos) + 4);
        if (c.id == "LIST" && pos + 12 <= stop) {
            c.type.assign(b.begin() + long(pos) + 8, b.begin() + long(pos) + 12);
            c.kids = ParseChunks(b, pos + 12, stop);
        } else {
            c.data.assign(b.begin() + long(pos) + 8, b.begin() + long(stop));
        }
        out.push_back(std::move(c));
        pos += 8 + size_t(n) + (n & 1);
    }
    return out;
}

// The chunks under the form header `head` (its first 12 bytes), the form's size made theirs.
Bytes FormOf(const Bytes& head, const std::vector<Chunk>& chunks) {
    Bytes out(head.begin(), head.begin() + 12);
    for (const Chunk& c : chunks) Chunk::Append(&out, c.Packed());
    const uint32_t size = uint32_t(out.size() - 8);
    for (int k = 0; k < 4; ++k) out[4 + size_t(k)] = uint8_t(size >> (8 * k));
    return out;
}

// Three mixer strips of each list's (300 of the project, 100 of a track): the reader takes any count.
void ThinStrips(std::vector<Chunk>* chunks) {
    int strips = 0;
    std::erase_if(*chunks, [&](const Chunk& c) { return c.id == "nsml" && strips++ >= 3; });
    for (Chunk& c : *chunks) ThinStrips(&c.kids);
}

// The file with thinned strips, cut, and its chunks in seeds of at most kSeedBytes, each under
// the form's first chunk (the project header) and, where it fits, the source list. The project
// info, the master settings and the chunks kept as read (which the load matches against each
// other) are packed first. The
// track list goes as every track's settings without objects, and as each track's objects with
// the other tracks' info alone (the header's track count asks for a list a track). The seeds
// by name.
std::map<std::string, Bytes> SaveThinned(const std::string& target, const std::string& name, const Bytes& file) {
    std::map<std::string, Bytes> out;
    auto save = [&](const std::string& n, const Bytes& b) {
        Save(target, n, b);
        out[n] = b;
    };
    if (file.size() < 12) return out;
    std::vector<Chunk> top = ParseChunks(file, 12, file.size());
    if (top.empty()) return out;
    ThinStrips(&top);
    const Bytes whole = FormOf(file, top);
    if (whole.size() <= kSeedBytes) {
        SaveWithCuts(target, name, whole);
    } else {
        save(name + ".cut20", Bytes(whole.begin(), whole.begin() + 20));
        save(name + ".cut" + std::to_string(kSeedBytes), Bytes(whole.begin(), whole.begin() + long(kSeedBytes)));
    }
    const Chunk& header = top[0];
    const Chunk* sources = nullptr;
    struct Item {
        size_t at;  // in the file, for the order within a seed
        Chunk chunk;
        bool needsSources;
        int rank;  // the order of packing: the project info, the master settings, the kept chunks, the rest
    };
    std::vector<Item> items;
    for (size_t i = 1; i < top.size(); ++i) {
        const Chunk& c = top[i];
        if (c.IsList("phys")) {
            sources = &c;
        } else if (c.IsList("trks")) {
            Chunk settings = c;
            for (Chunk& t : settings.kids) std::erase_if(t.kids, [](const Chunk& k) { return k.IsList("objs"); });
            items.push_back({i, settings, false, 3});
            for (size_t n = 0; n < c.kids.size(); ++n) {
                Chunk objects = c;
                for (size_t m = 0; m < objects.kids.size(); ++m)
                    std::erase_if(objects.kids[m].kids, [&](const Chunk& k) {
                        return k.id != "trci" && (m != n || (k.id != "nsml" && !k.IsList("objs")));
                    });
                items.push_back({i, objects, true, 3});
            }
        } else {
            // The master processors' switches (in PROI) meet their settings.
            const int rank = c.id == "PROI"                                        ? 0
                             : c.id == "dhss" || c.id == "ster" || c.id == "mufi" ? 1
                             : c.id == "surm" || c.id == "mix0" || c.IsList("spnl") ? 2
                                                                                    : 3;
            items.push_back({i, c, false, rank});
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rank < b.rank; });
    const size_t headerBytes = 12 + header.Packed().size();
    const size_t sourceBytes = sources ? sources->Packed().size() : 0;
    struct Seed {
        size_t bytes;
        bool withSources;
        std::vector<const Item*> items;
    };
    std::vector<Seed> seeds;
    for (const Item& it : items) {
        const size_t bytes = it.chunk.Packed().size();
        const bool withSources = sources && headerBytes + sourceBytes + bytes <= kSeedBytes;
        // A chunk too large for any seed (the 4 KB curves) is left out: cut, it ends the load.
        if (!withSources && (it.needsSources || headerBytes + bytes > kSeedBytes)) continue;
        const bool tracks = it.chunk.IsList("trks");
        auto fits = [&](const Seed& s) {
            return s.withSources == withSources && s.bytes + bytes <= kSeedBytes &&
                   !(tracks && std::any_of(s.items.begin(), s.items.end(), [](const Item* x) { return x->chunk.IsList("trks"); }));
        };
        auto s = std::find_if(seeds.begin(), seeds.end(), fits);
        if (s == seeds.end()) s = seeds.insert(seeds.end(), Seed{headerBytes + (withSources ? sourceBytes : 0), withSources, {}});
        s->bytes += bytes;
        s->items.push_back(&it);
    }
    for (size_t n = 0; n < seeds.size(); ++n) {
        std::vector<const Item*> in = seeds[n].items;
        std::stable_sort(in.begin(), in.end(), [](const Item* a, const Item* b) { return a->at < b->at; });
        std::vector<Chunk> chunks{header};
        if (seeds[n].withSources) chunks.push_back(*sources);
        for (const Item* it : in) chunks.push_back(it->chunk);
        save(name + ".part" + std::to_string(n), FormOf(file, chunks));
    }
    return out;
}

void VipAndMixerCorpora() {
    ProjektInfo* src = fuzz::MakeProjekt("src.RAP", kProjektWave, 2, 100000);
    ProjektInfo* vip = fuzz::MakeProjekt("seed.VIP", kProjektVip, 2, 200000);
    AddObject(TrackOf(vip, 0), src, 0, 1000, 0);
    AddObject(TrackOf(vip, 0), src, 900, 5000, 200);
    AddObject(TrackOf(vip, 1), src, 3000, 4000, 10);
    if (SaveProjektFile(vip, Work("seed.VIP").c_str(), 1, 0)) {
        // The source-list reader walks the whole form: the file's start, and the first seed
        // with the list beside many chunks.
        const auto seeds = SaveThinned("vip", "objects.VIP", Written(Work("seed.VIP")));
        for (const char* n : {"objects.VIP.cut4096", "objects.VIP.part0"})
            if (seeds.count(n)) Save("vipsources", n, seeds.at(n));
    }
    // The first track's objects as an object file, which the VIP target inserts into its VIP.
    {
        const std::string path = Work("clip.OBJ");
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        if (plat::MmioHandle h = OpenMmioFile(name, kOfCreate | kOfReadWrite, 0)) {
            ChunkWriter w(h, path.c_str());
            w.BeginForm(kFormTOLM);
            w.WriteChunk(kCkSOBJ, nullptr, 0);
            WriteObjectList(vip, TrackOf(vip, 0), &w, 0);
            const bool written = w.Finish() == 1;
            CloseMmioFile(h);
            if (written) SaveWithCuts("vip", "clip.OBJ", Written(path));
        }
    }
    // Impulse file lists, kept as read with their records in the project's store: two records,
    // and one with a record without a path's end, channels and id out of range, one too short.
    auto impulse = [](Riff* list, const std::string& path, int32_t channels, int32_t id, int32_t refs, int32_t time) {
        Bytes field(260, 0);
        std::memcpy(field.data(), path.data(), std::min<size_t>(path.size(), 259));
        list->Chunk("spne", Riff().Raw(field).U32(uint32_t(channels)).U32(uint32_t(id)).U32(uint32_t(refs)).U32(uint32_t(time)).b);
    };
    Riff impulses, bounds;
    impulse(&impulses, "/tmp/kor-none/Halls/hall.wav", 2, 2, 1, 123);
    impulse(&impulses, "rev_Small.wav", 1, 4, 2, 0);
    bounds.Chunk("spne", Bytes(276, 'x'));
    impulse(&bounds, "a.wav", 7, -5, -1, 0);
    bounds.Chunk("spne", Bytes(100, 'y'));
    impulse(&bounds, "b.wav", 2, 2, 1, 0);
    for (const auto& [file, list] : {std::pair{"impulses.VIP", &impulses.b}, std::pair{"impulses-bounds.VIP", &bounds.b}}) {
        AppendRawChunk(&vip->pi_RawChunks, kCkLIST, plat::FourCC('s', 'p', 'n', 'l'), kRpMixerOlder, list->data(),
                       int32_t(list->size()));
        if (SaveProjektFile(vip, Work(file).c_str(), 1, 0)) SaveThinned("vip", file, Written(Work(file)));
        DropRawChunks(&vip->pi_RawChunks, kRpMixerOlder);
    }
    // The surround outputs' reverb values go with every track; the older surround layout is kept.
    for (int32_t n = 0; n < 6; ++n) vip->pi_SurroundChannels[n].sc_Reverb.ep_ReverbTime = 1000.0f + 100.0f * float(n);
    const Bytes older(2232, 0x41);
    AppendRawChunk(&vip->pi_RawChunks, plat::FourCC('s', 'u', 'r', 'm'), 0, kRpMixerOlder, older.data(), int32_t(older.size()));
    if (SaveProjektFile(vip, Work("surround.VIP").c_str(), 1, 0))
        SaveThinned("vip", "surround.VIP", Written(Work("surround.VIP")));

    FillMixer(vip, 40);
    if (SaveMixerSetup(vip, Work("setup.MIX").c_str(), -1)) SaveThinned("mixer", "setup.MIX", Written(Work("setup.MIX")));
    // A snapshot in slot 3, carried by the VIP file's snapshot chunk.
    FillMixer(vip, 7);
    SaveMixerSetup(vip, Work("slot.MIX").c_str(), 3);
    if (SaveProjektFile(vip, Work("snap.VIP").c_str(), 1, 0)) {
        SaveThinned("mixer", "snapshot.VIP", Written(Work("snap.VIP")));
    }
    ClearRecords(vip);
    if (SaveProjektFile(vip, Work("cleared.VIP").c_str(), 1, 0))
        SaveThinned("mixer", "cleared.VIP", Written(Work("cleared.VIP")));
    // Half the surround echoes fed back without a delay: their lines stay without a buffer.
    for (int32_t n = 0; n < 3; ++n) {
        vip->pi_SurroundChannels[n].sc_Echo.el_DelayMs = 0;
        vip->pi_SurroundChannels[n].sc_Echo.el_Mode = 0;
    }
    if (SaveProjektFile(vip, Work("cleared.VIP").c_str(), 1, 0)) SaveThinned("vip", "cleared.VIP", Written(Work("cleared.VIP")));
    FreeMixerRecords(vip);
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        FreePlayList(&FromNode<SampleInfo>(t)->si_PlayList, &FromNode<SampleInfo>(t)->si_Objects);
    fuzz::CloseProjectsExcept({});
}

// The older play-list and VIP bodies (after their 8-byte form tag, which the target puts
// in front) and EDL texts.
void OldVipCorpus() {
    Riff list;
    auto text = [](Riff& r, const std::string& s, size_t width) {
        Bytes field(width, 0);
        std::memcpy(field.data(), s.data(), std::min(s.size(), width - 1));
        r.Raw(field);
    };
    auto record = [&](Riff& r, uint32_t srcStart, uint32_t srcEnd, uint32_t start, uint32_t end, uint32_t flags) {
        r.U32(srcStart).U32(srcEnd).U32(start).U32(end).U32(flags);
        r.U32(7).U32(0x10).U32(0xABCDEF).U16(4).U16(5).U32(0x123456).U32(5).U32(10);
        r.U32(999).U16(0);
        text(r, "obj", 30);
        text(r, "/seed/", 130);
        text(r, "src", 130);
    };
    list.U32(2).U32(50000).U32(2);
    record(list, 0, 1000, 100, 1100, 0);
    record(list, 0, 8000, 2000, 10000, 0x4000);
    list.U32(1);
    record(list, 6000, 7000, 0, 1000, 0);
    list.U32(48000).U32(1).U32(10).U32(20).U32(0).U32(0).Raw(Bytes(16, 0));
    text(list, "Take 1", 30);
    list.U32(1).Raw(Bytes(64, 0)).U32(1).U32(300).U32(5).Raw(Bytes(12, 0));
    text(list, "M", 30);
    SaveWithCuts("oldvip", "playlist.bin", list.b);
    const std::string edl =
        "Koravant EDL File Format Version 1.29\n"
        "Sample Rate: 48000\r\n"
        "Source Table Entries:\r\n"
        "\"/seed/src1.wav\"\r\n"
        "Track 1 \"Drums\"\n"
        "1 1 0 1000 0 1000 0.0 0 0 100 0 *default 100 0 *default first\n"
        "1 1 900 2000 0 1100 0.0 0 0 100 5 *default 100 -300 *default2 second\n"
        "Track 2 \"Bass\"\n"
        "1 2 0 1000 0 1000 200.0 1 0 0 0 *default 100 0 *default loud\n"
        "Gain\n"
        "1 2 3 4 5 6 7\n"
        "Volume for Track 1\n"
        "0 0.0\n"
        "Pan for Track 2\n"
        "0 1.0\n"
        "Markerlist\n"
        "100 1 1 0 \"ISRC1\" \"Intro\"\n"
        "200 2 \"Cue\"\n";
    SaveWithCuts("oldvip", "arrangement.edl", Text(edl));
}

std::string Shipped(const std::string& skinFile) {
    std::ifstream in(std::string(KOR_SOURCE_DIR) + "/resources/skins/default/" + skinFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A layout as layouts of at most 4,095 bytes (a mode byte before them stays within 4,096): each
// the head (to the end of the first section, the dialog section) and whole sections in their
// order. A run of sections of one name stays in one piece, as their order numbers the columns.
// Seeds this small keep every mutated input as small, and the target fast.
std::vector<std::string> LayoutPieces(const std::string& text) {
    constexpr size_t kLimit = 4095;
    std::vector<size_t> starts;  // where each section opens, then the end
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '[') starts.push_back(at);
        const size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    starts.push_back(text.size());
    if (starts.size() < 3) return {text};
    auto name = [&](size_t at) { return text.substr(at, text.find(']', at) - at); };
    const std::string head = text.substr(0, starts[1]);
    std::vector<std::string> pieces;
    std::string piece = head;
    for (size_t i = 1; i + 1 < starts.size();) {
        size_t j = i + 1;
        while (j + 1 < starts.size() && name(starts[j]) == name(starts[i])) ++j;
        const std::string run = text.substr(starts[i], starts[j] - starts[i]);
        if (piece.size() + run.size() > kLimit && piece.size() > head.size()) {
            pieces.push_back(piece);
            piece = head;
        }
        piece += run;
        i = j;
    }
    pieces.push_back(piece);
    return pieces;
}

void TextCorpora() {
    SaveWithCuts("session", "written.kor",
                 Text("MainWindow 0 0 -1 -1 10 800 20 600 0 1\n"
                      "\"/seed/a b.VIP\" -1 -1 -1 -1 0 400 0 300 0 1\n"
                      "/seed/c.wav 0 0 0 0 5 100 5 100 0 3\n"
                      "[End]\n\n[Factors]\nVisualisationEnabled=1\nTransportLeft=10\nTransportRight=200\n"
                      "TransportTop=5\nTransportBottom=50\nTransportEnabled=1\nMixerLeft=-5\nMixerEnabled=1\n"
                      "TimeLeft=3\nTimeEnabled=0\n"));
    Save("session", "short-lines.kor", Text("MainWindow 1 2\n/seed/x 1\n/seed/y\nend\n"));
    Save("session", "damaged.kor", Text("\"/unclosed 1 2 3\n/seed/z 99999999 0\r\n[Other]\n"));

    const std::string ini = "; settings\r\n[Main]\r\nRate=44100\r\nName = one two \r\n\r\n[Factors]\r\n"
                            "Flags=-12\r\nkey=\r\n[Main]\r\nRate=1\r\n";
    SaveWithCuts("ini", "crlf.ini", Text(ini));
    Save("ini", "lf.ini", Text("[dialog]\nkey=value\n=empty key\n[ spaced ]\n k = 99999999999 \n[unclosed\nx=1"));
    Save("ini", "empty.ini", Bytes{});

    const std::string skin =
        "; a small skin\n[dialog]\ntrackheight_skin1=40\ntrackheight_initial=64\ntextcolorRGBglobal=235,235,235\n"
        "trackgapcolor0=20,20,22\nalternatingtrackcolor=1\n\n[TRACKINFO_BUTTON]\nbbox=4,3,20,17\n"
        "bitmap0=vipskin.bmp,0,0,+16,+14\nbitmap1=vipskin.bmp,16,0,+16,+14\n\n[MUTE_BUTTON]\nskin=1\n"
        "bbox=22,3,38,17\nbitmap0=a.bmp,0,0,+16,+8\nbitmap1=a.bmp\n[VOLUME_FADER]\nx_offset=5\nbbox=0,0,60,10\n"
        "bbox2=1,1,59,9\ny_hide=20\nbitmap0=vipskin.bmp,0,20,64,30\n[TOP_MARKERTILE]\nbitmap0=vipskin.bmp,40,40,+30,+30\n";
    SaveWithCuts("skin", "small.ini", Text(skin));
    const std::vector<std::string> vip = LayoutPieces(Shipped("vip.ini"));
    for (size_t i = 0; i < vip.size(); ++i) Save("skin", "default" + std::to_string(i + 1) + ".ini", Text(vip[i]));
}

// The layout target's inputs: the mode byte, then the layout. The shipped console, mixer and
// header skins in pieces, the mixer's pieces for the first strip and for the header pass, and
// small layouts of its own: a console, and a strip with value boxes on a control that shows
// none and with two numbers only.
void SkinLayoutCorpus() {
    auto save = [](const std::string& name, uint8_t mode, const std::string& layout) {
        Bytes b{mode};
        b.insert(b.end(), layout.begin(), layout.end());
        Save("skinlayout", name, b);
    };
    save("small", 0, "[Dialog]\nbbox=0,0,+5,+5\n[PLAY_BUTTON]\nx_offset=5\nbbox=1,2\nbitmap0=a.bmp,0,0,+4,+4\n"
                     "transparency=1,2,3\n");
    save("small-strip", 1, "[Dialog]\n[GAIN_FADER]\ntrack=0\nvbox=0,152,24,164\n[VOLUME_FADER]\ntrack=0\nvbox=0,152\n");
    const std::pair<const char*, uint8_t> skins[] = {{"transport", 0}, {"mixer", 1}, {"vip", 2}};
    for (const auto& [name, mode] : skins) {
        const std::vector<std::string> pieces = LayoutPieces(Shipped(std::string(name) + ".ini"));
        for (size_t i = 0; i < pieces.size(); ++i) {
            save(std::string(name) + "." + std::to_string(i + 1), mode, pieces[i]);
            if (mode == 1) save("header." + std::to_string(i + 1), 3, pieces[i]);
        }
    }
}

void BitmapCorpus() {
    for (int bpp : {1, 3, 4}) {
        controls::CDIB dib;
        dib.Create(5 + bpp, 3, bpp);
        for (int32_t i = 0; i < dib.RowBytes() * dib.Height(); ++i) dib.Bits()[i] = uint8_t(i * 11);
        SaveWithCuts("dib", "bpp" + std::to_string(bpp * 8) + ".bmp", controls::MakeBmpFile(dib));
    }
}


// Calls f on each parameter block of the effect and of its sub-effects.
template <class F> void ForEachBlock(CAudioEffect* e, F f) {
    e->BeginBufferIteration();
    for (CAudioParameterBuffer* b = e->FirstParameterBuffer(); b; b = e->NextParameterBuffer()) f(b);
    e->EndBufferIteration();
    if (e->GetKind() != 2 && e->GetKind() != 3) return;
    auto* chain = static_cast<CAudioEffChain*>(e);
    chain->LockSubEffects();
    for (int32_t i = 0; i < chain->GetEffectCount(); ++i) ForEachBlock(chain->GetEffectAt(i), f);
    chain->UnlockSubEffects();
}

// The band and compound effects' blocks hold whole curves, and at full length their seeds
// were many times the fuzzer's input length; the reader takes a block of any length.
CAudioEffect* CutBlocks(CAudioEffect* e, int32_t bytes) {
    ForEachBlock(e, [bytes](CAudioParameterBuffer* b) {
        if (b->GetByteSize() <= bytes) return;
        Bytes head(static_cast<size_t>(bytes), 0);
        b->ReadData(head.data(), bytes, 0, 1);
        b->WriteData(head.data(), bytes, 0, 1, true);
    });
    return e;
}

// "AUFX" payloads of the effect-chunk target, written by the program's chain writer: chains
// of the gain, volume and null effects beside a type the target cannot make (made here by a
// class registered for the writing only), chains nested to the limit, an effect whose data
// its class refuses, and an older header with a state block.
void EffectChunkCorpus() {
    constexpr int32_t kUnknownType = 802;
    fuzz::RegisterFuzzEffects();
    RegisterAudioEffectType(kUnknownType, [](int32_t) -> CAudioEffect* { return new fuzz::FuzzGain(kUnknownType); });
    auto gain = [](float g) {
        CAudioEffect* e = CreateAudioEffect(fuzz::kFuzzGainType, nullptr);
        e->SetParameterValue(0, g, false, false);
        const float curve[16] = {0, 0.25f, 0.5f, 1};
        if (CAudioParameterBuffer* b = e->FindParameterBuffer(10)) {
            b->WriteData(curve, int32_t(sizeof curve), 0, 0, false);
            b->Release();
        }
        return e;
    };
    auto chainOf = [](std::initializer_list<CAudioEffect*> effects) {
        auto* c = static_cast<CAudioEffChain*>(CreateAudioEffect(kEffectTypeChain, nullptr));
        for (CAudioEffect* e : effects)
            if (c->AppendEffect(e) != 0) e->Release();
        return static_cast<CAudioEffect*>(c);
    };
    auto save = [](const char* name, std::vector<CAudioEffect*> chains, bool cuts) {
        Bytes out;
        if (SaveEffectChainList(chains.data(), int32_t(chains.size()), nullptr, 0, &out) == 1) {
            if (cuts) SaveWithCuts("effectchunks", name, out);
            else Save("effectchunks", name, out);
        }
        for (CAudioEffect* c : chains)
            if (c) c->Release();
        return out;
    };
    CAudioEffect* volume = CreateAudioEffect(kEffectTypeVolume, nullptr);
    volume->SetParameterValue(0, -6, false, false);
    save("chains", {chainOf({gain(2), volume, CreateAudioEffect(kUnknownType, nullptr)}), nullptr,
                    chainOf({CreateAudioEffect(kEffectTypeNull, nullptr), gain(0.5f)})}, true);
    CAudioEffect* deep = gain(3);
    for (int32_t level = 0; level < kMaxEffectNesting - 2; ++level) deep = chainOf({deep});
    save("nested", {deep}, false);
    // The band effects with their crossover taps and settings.
    RegisterRealTimeEffectTypes();
    auto band = [](int32_t type) {
        CAudioEffect* e = CreateAudioEffect(type, nullptr);
        if (type == kEffectTypeMultibandDynamics) {
            e->SetParameterValue(6, 3, false, false);
            e->SetParameterValue(17, 4, false, false);
        } else {
            e->SetParameterValue(7, 1, false, false);
            e->SetParameterValue(13, 40, false, false);
        }
        if (CAudioParameterBuffer* b = e->FindParameterBuffer(0)) {
            const float taps[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
            b->WriteData(taps, int32_t(sizeof taps), 0, 0, false);
            b->Release();
        }
        return e;
    };
    save("multiband", {chainOf({CutBlocks(band(kEffectTypeMultibandDynamics), 64)})}, true);
    save("enhancer", {chainOf({CutBlocks(band(kEffectTypeEnhancer), 64)})}, true);
    // Both in one chain, where they meet; their blocks, which the two seeds above hold, are
    // left out of this one (marked not saved) so that it fits.
    CAudioEffect* both = chainOf({band(kEffectTypeMultibandDynamics), band(kEffectTypeEnhancer)});
    ForEachBlock(both, [](CAudioParameterBuffer* b) { b->Flags |= 1; });
    save("bandeffects", {both}, true);
    // The denoiser, dehisser and FFT filter compound with a filter switched on and a curve.
    RegisterCompoundEffectType();
    CAudioEffect* compound = CreateAudioEffect(203, nullptr);
    if (CAudioEffect* filter = compound ? compound->FindFirstEffect(202, 0x40) : nullptr) {
        filter->SetParameterValue(7, -4, false, false);
        if (auto* c = static_cast<float*>(filter->GetParameterBufferData(10, 16))) c[0] = c[1] = 0.5f;
    }
    if (compound) save("compound", {chainOf({CutBlocks(compound, 64)})}, true);
    // The gain's parameter id 0 made 9, which the class does not declare.
    Bytes refused = save("refused-source", {chainOf({gain(1)})}, false);
    std::filesystem::remove(std::filesystem::path(g_root) / "effectchunks" / "refused-source");
    size_t last = 0;
    for (size_t at = 0; at + 12 <= refused.size(); ++at)
        if (std::memcmp(refused.data() + at, "AFXP", 4) == 0) last = at;
    if (last) refused[last + 8] = 9;
    Save("effectchunks", "refused", refused);
    Riff older;
    older.Chunk("FXHD", Riff().U32(0x03191000).U32(7).U32(0).U32(0).U32(0).U32(0).b);
    older.Chunk("FXST", Riff().U32(7).U32(fuzz::kFuzzGainType).U32(0).U32(1).U32(2).U32(0).U32(0x40000000).b);
    Save("effectchunks", "older", older.b);
    RegisterAudioEffectType(kUnknownType, nullptr);
}

// The remote links' stream: frames as a peer sends them (an ack, a listing, a compressed
// block), back to back with noise between, and cut.
void LinkStreamCorpus() {
    auto frameOf = [](uint8_t type, const Bytes& data, bool zip) {
        fm::xPacket p(false);
        p.SetType(type);
        p.SetSequence(type);
        if (!data.empty()) {
            Bytes payload(data);
            payload.resize(data.size() + 2);
            p.SetPayload(payload.data(), uint32_t(payload.size()));
            p.SetTotalLength(uint32_t(payload.size()) + 16);
        }
        p.SealHeader();
        p.SealPayload();
        if (zip) p.Compress();
        return Bytes(p.Frame(), p.Frame() + p.FrameBytes());
    };
    fm::xPacket request(false);
    request.SetType(81);
    const auto ackPacket = fm::xPacket::MakeAck(request);
    const Bytes ack(ackPacket->Frame(), ackPacket->Frame() + ackPacket->FrameBytes());
    const Bytes listing = frameOf(120, Text("A:\\songs\\take 1.wav"), false);
    Bytes block;
    for (int i = 0; i < 6000; ++i) block.push_back(uint8_t("RIFFWAVEdata"[i % 12] + i / 500));
    const Bytes zipped = frameOf(83, block, true);
    Bytes stream = Text("noise\x02");
    for (const Bytes* b : {&ack, &listing, &zipped, &ack}) stream.insert(stream.end(), b->begin(), b->end());
    SaveWithCuts("linkstream", "stream.bin", stream);
    Save("linkstream", "ack.bin", ack);
    Save("linkstream", "zipped.bin", zipped);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    fuzz::SetUpProcess();
    char work[] = "/tmp/korcorpus-XXXXXX";
    if (!mkdtemp(work)) return 1;
    g_work = std::string(work) + "/";
    // Mixer records, broadcast data and effect chains go with the projects, as in the program.
    WireEngineTierProviders();
    LinkStreamCorpus();
    WaveCorpora();
    VipAndMixerCorpora();
    OldVipCorpus();
    TextCorpora();
    SkinLayoutCorpus();
    BitmapCorpus();
    EffectChunkCorpus();
    std::filesystem::remove_all(work);
    return 0;
}
