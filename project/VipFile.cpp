/*
 * Loads and saves a virtual project chunk by chunk: each record passes through a byte image of
 * fixed size whose fields are moved by offset. On load the header reader makes the project, the
 * source list numbers the wave projects, and the track lists then find their objects' sources by
 * these numbers, so the order of the chunks matters. g_Load carries the state of the pass until
 * FinishVipProjektLoad clears it. Chunks that no record holds are kept raw on the project, track
 * or object and go back out at the matching place of the next save.
 */
#include "project/VipFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/ByteOrder.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ObjectDspSettings.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/EffectOrder.h"
#include "core/IntTable.h"
#include "core/ProjektTexts.h"
#include "core/RawChunks.h"
#include "core/services/PluginsService.h"
#include "core/RecordWords.h"
#include "core/RtRecords.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/CdService.h"
#include "core/services/EffectsService.h"
#include "core/services/EngineService.h"
#include "core/services/MediaService.h"
#include "core/services/MixerService.h"
#include "core/services/SettingsService.h"
#include "core/services/VideoService.h"
#include "project/ControllerCurves.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "platform/base/File.h"
#include "project/TrackLimits.h"
#include "project/AudioLoad.h"
#include "project/Envelopes.h"
#include "project/MixerChunks.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "project/WaveProjectFile.h"

// Set to 1 when the user agrees to go on with an object that reaches past its source; ReadSvip
// clears it at the start of a project file.
int32_t ObjectsShortened;

namespace {

// An object's equalizer output gain (made with create), null without one.
float* ObjectEqGain(PlayListEntry* ple, int32_t create) {
    // Without create the block is only looked at, so that asking an object for its gain does not
    // give it an equalizer it never had.
    EqBlock* b = create ? GetObjectDspSettings(ple) : (ple ? ple->ple_DspSettings : nullptr);
    return b ? &b->eq_OutputGainDb : nullptr;
}

constexpr const char* kVipFileModule = "VipFile";
constexpr MemType kTextType = 1;
constexpr MemType kProjektMemType = 7;
// A send table longer than this in a file is taken as damage.
constexpr int32_t kMaxStoredSends = 1024;

// One band is 4 words and one filter state 15 words of 4 bytes. Image buffers that serve both are
// made with the larger size.
constexpr int32_t kEqBandBytes = 16, kParamBandBytes = 60;
// The equalizer chunks of a track: the bands and filter states of its block's equalizer.
struct TrackEqChunk {
    uint32_t id;
    int32_t index;
    bool band;
};
// The digit in an id is not the index: teq1 to teq4 are bands 0 to 3, while tpq1, tpq3, tpq5 and
// tpq7 are the filter states 0 to 3.
constexpr TrackEqChunk kTrackEqChunks[] = {
    {plat::FourCC('t', 'e', 'q', '1'), 0, true},  {plat::FourCC('t', 'e', 'q', '2'), 1, true},
    {plat::FourCC('t', 'e', 'q', '3'), 2, true},  {plat::FourCC('t', 'e', 'q', '4'), 3, true},
    {plat::FourCC('t', 'p', 'q', '1'), 0, false}, {plat::FourCC('t', 'p', 'q', '3'), 1, false},
    {plat::FourCC('t', 'p', 'q', '5'), 2, false}, {plat::FourCC('t', 'p', 'q', '7'), 3, false},
};
static_assert(std::size(kTrackEqChunks) == 8, "the track reader's switch names each entry");
// The caller moves kEqBandBytes or kParamBandBytes from the address returned, so both record types
// must be at least that long and consist of 4-byte fields from their start.
void* TrackEqRecord(SampleInfo* si, const TrackEqChunk& k) {
    EqBlock& eq = si->si_Rt.tr_Equalizer;
    return k.band ? static_cast<void*>(&eq.eq_Bands[k.index]) : static_cast<void*>(&eq.eq_States[k.index]);
}
// Records of 4-byte fields, word by word with their bits as they are.
void PutRecordWords(uint8_t* image, const void* record, int32_t bytes) {
    // Bytes beyond the last whole word would be left out; the two sizes in use, 16 and 60, divide
    // evenly. Copying through memcpy moves a float's bits without converting its value.
    for (int32_t i = 0; i < bytes / 4; ++i) {
        int32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * i, 4);
        PutI32(image, 4 * i, v);
    }
}
void GetRecordWords(const uint8_t* image, void* record, int32_t bytes) {
    for (int32_t i = 0; i < bytes / 4; ++i) {
        const int32_t v = GetI32(image, 4 * i);
        std::memcpy(static_cast<uint8_t*>(record) + 4 * i, &v, 4);
    }
}
constexpr uint32_t kCkTcmp = plat::FourCC('t', 'c', 'm', 'p');
constexpr uint32_t kCkTeco = plat::FourCC('t', 'e', 'c', 'o');
constexpr int32_t kPannerWords = kTsurBytes / 4;
static_assert(kPannerWords == kTrackPannerWords);

constexpr uint32_t VipFileId(const char* s) { return plat::FourCC(s[0], s[1], s[2], s[3]); }
// Chunks of a track and of an object that no record holds: kept as read.
constexpr uint32_t kTrackGraphIds[] = {VipFileId("2tdx"), VipFileId("1tdx"), VipFileId("ntdx"), VipFileId("tdrx")};
constexpr uint32_t kCkIdrx = VipFileId("idrx"), kCkId2x = VipFileId("id2x");
constexpr uint32_t kCkVstx = VipFileId("vstx");
// The ids that LoadObjectChunks passes to ReadObjectKept. Some are decoded there into dynamics,
// equalizer bands or sends and kept raw as well, so that an unchanged record can go out as it
// came. An id that is not listed is passed over on load and missing from the next save.
constexpr uint32_t kObjectKeptIds[] = {VipFileId("ocmp"), VipFileId("oequ"), VipFileId("taux"), VipFileId("idrx"), VipFileId("id2x"),
                                       VipFileId("obdx"), VipFileId("nodx"), VipFileId("hodx"), VipFileId("odrx")};
constexpr uint32_t kCkAUFX = VipFileId("AUFX");
constexpr uint32_t kTrciPairLink = 0x1;
// The mixer's live switches the file's flag word carries: the pair link and automation.
constexpr uint32_t kTrciLiveBits = kTrciPairLink | 0x100;
constexpr uint32_t kCkInfo = VipFileId("INFO");
template <size_t N>
bool OneOf(uint32_t id, const uint32_t (&ids)[N]) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}
// The first character of an id is in its lowest byte, so the last one is the top byte. The
// assertion below ties this shortcut to the ids that are tested with it.
constexpr bool EndsInX(uint32_t id) { return (id >> 24) == 'x'; }
static_assert(EndsInX(kCkIdrx) && EndsInX(kCkId2x) &&
              std::all_of(std::begin(kTrackGraphIds), std::end(kTrackGraphIds), EndsInX));
// The PROI fields that name no record of this program: written back as they were read.
constexpr std::pair<int32_t, int32_t> kProiKeptSpans[] = {{48, 56},   {84, 88},     {472, 484}, {496, 500},
                                                          {684, 764}, {780, 1040}, {1048, 1080}, {1156, 1168}};
// The trci fields of the same kind: the lengths of the two send tables.
constexpr std::pair<int32_t, int32_t> kTrciKeptSpans[] = {{324, 328}, {624, 628}};
// Byte offset in objc of the length of the object's send table, which the object holds in
// ple_LoopTable.
constexpr int32_t kObjcLoopCount = 360;

// The kept image of a record overlays its unnamed fields on the image being written.
void OverlayKept(const RawChunk* chain, int32_t place, uint8_t* image, int32_t size,
                 const std::pair<int32_t, int32_t>* spans, size_t count) {
    // Runs before the caller puts its own fields, so a named field that shares bytes with a span
    // wins. A span is cut to the shorter image: with 1160 kept bytes the span 1156 to 1168 copies
    // 4 bytes, with 1100 it copies none. Without a kept image the zeros stay.
    const RawChunk* kept = FindRawChunk(const_cast<RawChunk*>(chain), place, 0);
    if (!kept) return;
    for (size_t i = 0; i < count; ++i) {
        const int32_t end = std::min({spans[i].second, size, kept->rc_Size});
        if (end > spans[i].first)
            std::memcpy(image + spans[i].first, RawChunkData(kept) + spans[i].first, size_t(end - spans[i].first));
    }
}
void KeepImage(RawChunk** chain, int32_t place, uint32_t id, const uint8_t* image, int32_t size) {
    // The earlier image of this place is dropped first; otherwise a record read twice would leave
    // two images, and a lookup by place could find the stale one.
    DropRawChunks(chain, place);
    AppendRawChunk(chain, id, 0, place, image, size);
}

// Taken by ReadTrci when the 20 bytes stored for a track's order are all zero. Twelve bytes are
// given, the rest are zero.
const uint8_t kDefaultStripCode[20] = {0x46, 0x4A, 0x47, 0x4B, 0xC8, 0x26, 0x02, 0x27, 0x04, 0x45, 0x48, 0x49};
const uint8_t kDefaultMixState[20] = {0x48, 0xC8, 0x4B, 0x04, 0x45, 0x02, 0x46, 0x47, 0x49};

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline SampleInfo* TrackNode(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }
inline PlayListEntry* Entry(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }
// Positions are stored in 64 bits and held in 32. The readers of ranges, markers and objects ask
// this before they narrow a value, and skip the entry instead of letting it wrap.
inline bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
inline bool AllZero(const uint8_t* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

MasterSection* VipFileMasterOf(ProjektInfo* pi) {
    return svc::mixer::CurrentMasterSection(pi);
}

// Reads a chunk over its defaults; false when the file gave fewer bytes than it promised.
bool ReadOver(plat::MmioHandle file, const plat::MmioChunk& chunk, uint8_t* image, int32_t size) {
    // A chunk shorter than the image is no failure: the bytes it lacks keep what the caller put
    // there. That is how short records get their defaults.
    return ReadChunkOver(file, chunk, image, size) >= 0;
}

// The state of one load pass beyond ProjektLoadState.
struct VipLoadContext {
    bool active;
    // Set by ReadSobj: the file brings objects for a project that is already open. ReadTopObjs
    // acts only then, and FinishVipProjektLoad leaves the project's settings alone.
    bool objectFile;
    // The number the next source gets. It counts on even when a source is not found, so that the
    // numbers stored in objects still match the sources after it.
    int32_t nextSourceId;
    // How many sources could not be opened; any at all makes FinishVipProjektLoad redraw a project
    // it has made.
    int32_t missing;
    int32_t nextTrack;
    // Set once a track's info chunk has 316 bytes or fewer.
    bool oldLayout;
    // Missing freeze files the user chose not to rebuild: source id and path.
    std::vector<std::pair<int32_t, std::string>> frozen;
    // Handed by address to each rebuilding of a freeze file and carried on to the next one of the
    // same load.
    uint32_t freezeState;
};
// There is a single context, so a load that starts inside another one would overwrite it;
// InsideNestedLoad and OpenSourcePath therefore save it and put it back.
VipLoadContext g_Load;

// A freeze project is a VIP load of its own inside this one: the load context and the source
// ids of the projects met so far are this load's and come back afterwards.
template <typename F>
auto InsideNestedLoad(F&& call) {
    // Say A and B have the ids 0 and 1 here. ReadPhys of the nested load sets all ids to -1 and
    // may number its own source C as 0. Afterwards A is 0 and B is 1 again and C is -1, so this
    // load's objects with source 0 cannot end up playing C.
    VipLoadContext saved = g_Load;
    g_Load = VipLoadContext{};
    std::vector<std::pair<ProjektInfo*, int32_t>> ids;
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n))
        ids.emplace_back(FromNode<ProjektInfo>(n), FromNode<ProjektInfo>(n)->pi_SourceId);
    auto result = call();
    // The open projects are walked afresh, since the nested load may have opened or closed some; a
    // saved pointer is only compared here, and followed only through the live list.
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        pi->pi_SourceId = -1;
        for (const auto& [p, id] : ids)
            if (p == pi) pi->pi_SourceId = id;
    }
    g_Load = std::move(saved);
    return result;
}

// The path of a missing source when it lies in a freeze folder beside its freeze project.
std::string MissingFreezeSource(const std::vector<std::string>& candidates) {
    // For a candidate FreezeData/lead.wav the file FreezeData/lead.VIP must exist. The first
    // candidate that has one is returned; an empty string means there is nothing to rebuild.
    for (const std::string& p : candidates) {
        // The folder's name stands in the text of any path inside it: the others are not split.
        if (p.find("FreezeData") == std::string::npos) continue;
        const std::filesystem::path path(p);
        if (path.parent_path().filename() != "FreezeData") continue;
        std::filesystem::path vip = path;
        vip.replace_extension(".VIP");
        if (plat::FileExists(vip.c_str())) return p;
    }
    return {};
}

} // namespace

// --- chunks kept as read ---

bool KeepRawChunk(plat::MmioHandle file, const plat::MmioChunk& c, RawChunk** chain, int32_t place) {
    // A chunk above the size limit is passed over and still counts as success, so the load goes on
    // without it. A short read, in contrast, fails the load.
    const int64_t payload = ChunkPayload(c);
    if (payload > kMaxRawChunkBytes) return true;
    // The extra byte gives even an empty chunk a buffer with a valid address.
    std::vector<uint8_t> data(size_t(payload) + 1);
    if (ReadChunkOver(file, c, data.data(), int32_t(payload)) != int32_t(payload)) return false;
    // The list type is kept beside the payload, because a LIST goes out again through BeginList,
    // which takes the type on its own.
    AppendRawChunk(chain, c.ckid, c.ckid == kCkLIST ? c.fccType : 0, place, data.data(), int32_t(payload));
    return true;
}

namespace {
// A plug-in record goes to the track's table; one whose plug-in is not here is kept as read.
bool ReadTrackVstChunk(plat::MmioHandle file, const plat::MmioChunk& c, SampleInfo* si) {
    // A record the host takes lives in the track and is saved by WriteTrackVstRecords. A refused
    // one is kept raw and saved by WriteRawChunks. It must go only one of the two ways, or the
    // next file would hold it twice.
    const int64_t payload = ChunkPayload(c);
    if (payload > kMaxRawChunkBytes) return true;
    std::vector<uint8_t> data(size_t(payload) + 1);
    if (ReadChunkOver(file, c, data.data(), int32_t(payload)) != int32_t(payload)) return false;
    if (svc::plugins::LoadTrackVstRecord(si, data.data(), int32_t(payload))) return true;
    AppendRawChunk(&si->si_RawChunks, c.ckid, 0, kRpTrackGraphs, data.data(), int32_t(payload));
    return true;
}

// The track's instrument and routes; kept as read when no host takes them.
bool ReadTrackInstrumentChunk(plat::MmioHandle file, const plat::MmioChunk& c, SampleInfo* si) {
    // The same choice as for a plug-in record: taken, it is saved again by
    // WriteTrackInstrumentChunk; refused, it waits raw among the track's graph chunks.
    const int64_t payload = ChunkPayload(c);
    if (payload > kMaxRawChunkBytes) return true;
    std::vector<uint8_t> data(size_t(payload) + 1);
    if (ReadChunkOver(file, c, data.data(), int32_t(payload)) != int32_t(payload)) return false;
    if (svc::plugins::LoadTrackInstrumentChunk(si, data.data(), int32_t(payload))) return true;
    AppendRawChunk(&si->si_RawChunks, c.ckid, 0, kRpTrackGraphs, data.data(), int32_t(payload));
    return true;
}

bool IsChainList(const RawChunk* rc) { return rc->rc_Id == kCkLIST && rc->rc_ListType == kCkAUFX; }

// Callback for SaveEffectChains. The context is the ChunkWriter, and the payload gets the same
// LIST head that IsChainList looks for after the next load.
void WriteChainPayload(void* context, const void* data, int32_t bytes) {
    auto* w = static_cast<ChunkWriter*>(context);
    w->BeginList(kCkAUFX);
    w->Write(data, bytes);
    w->End();
}
} // namespace

bool KeepEffectChainList(plat::MmioHandle file, const plat::MmioChunk& c, RawChunk** chain, int32_t place,
                         void*** chains, int32_t* count) {
    // The list is stored raw first and the chains are made from that copy, which later serves as
    // the measure of whether they have changed. If the list was too large to keep and no earlier
    // one is there, no chains are loaded.
    if (!KeepRawChunk(file, c, chain, place)) return false;
    const RawChunk* kept = nullptr;
    // The search runs to the end on purpose: with more than one such list at this place the one
    // appended last counts, the same one WriteKeptWithEffectChains picks.
    for (const RawChunk* rc = *chain; rc; rc = rc->rc_Next)
        if (rc->rc_Place == place && IsChainList(rc)) kept = rc;
    if (kept) svc::effects::LoadEffectChains(RawChunkData(kept), kept->rc_Size, chains, count);
    return true;
}

int32_t WriteKeptWithEffectChains(ChunkWriter* w, const RawChunk* chain, int32_t place, void** chains,
                                  int32_t count, KeptChunkWriter substitute, void* context) {
    const RawChunk* last = nullptr;
    for (const RawChunk* rc = chain; rc; rc = rc->rc_Next)
        if (rc->rc_Place == place && IsChainList(rc)) last = rc;
    auto writeChains = [&](const RawChunk* kept) {
        const int32_t r = svc::effects::SaveEffectChains(chains, count, kept ? RawChunkData(kept) : nullptr,
                                                          kept ? kept->rc_Size : 0, WriteChainPayload, w);
        if (r < 0) w->Write(nullptr, -1);  // the list could not be made: the save fails
        return r;
    };
    // The kept chunks of this place go out in the order they were read. At the last chain list
    // SaveEffectChains decides: 0 means the kept bytes still fit and are written below, any other
    // answer means the list has been dealt with.
    for (const RawChunk* rc = chain; rc; rc = rc->rc_Next) {
        if (rc->rc_Place != place) continue;
        if (rc == last && writeChains(last) != 0) continue;
        // A non-zero answer says the substitute has settled this chunk, by writing another in its
        // place or by leaving it out; with 0 the kept bytes are written.
        if (substitute && substitute(w, rc, context)) continue;
        if (rc->rc_Id == kCkLIST) {
            w->BeginList(rc->rc_ListType);
            w->Write(RawChunkData(rc), rc->rc_Size);
            w->End();
        } else {
            w->WriteChunk(rc->rc_Id, RawChunkData(rc), rc->rc_Size);
        }
    }
    // Chains made since the load, or in a project that never read any, have no kept list whose
    // place they could take, so they follow the other chunks.
    if (!last) writeChains(nullptr);
    return w->Ok();
}

int32_t KeepsProjektChunks(const ProjektLoadState* st) {
    // True for a project this load has made and for a settings load. It is false when objects are
    // brought into a project already open, whose own kept chunks must not be replaced by those of
    // the object file.
    return st->lf_Projekt && (st->lf_CreatedHere || (st->lf_LoadFlags & kLfSettingsOnly)) ? 1 : 0;
}

// Writes the chunks of one place only. Every place has its own call at its own point of the file,
// so a chunk whose place is not asked for by some writer would be lost.
int32_t WriteRawChunks(ChunkWriter* w, const RawChunk* chain, int32_t place) {
    for (const RawChunk* rc = chain; rc; rc = rc->rc_Next) {
        if (rc->rc_Place != place) continue;
        if (rc->rc_Id == kCkLIST) {
            w->BeginList(rc->rc_ListType);
            w->Write(RawChunkData(rc), rc->rc_Size);
            w->End();
        } else {
            w->WriteChunk(rc->rc_Id, RawChunkData(rc), rc->rc_Size);
        }
    }
    return w->Ok();
}

// --- INFO texts ---

namespace {

bool IsInfoList(const RawChunk* rc) {
    return rc->rc_Place == kRpSettingsTail && rc->rc_Id == kCkLIST && rc->rc_ListType == kCkInfo;
}

// The items of a kept INFO list in file order; an item running past the list ends the walk.
template <class F>
void ForEachInfoItem(const RawChunk* list, F&& f) {
    // An item is an id, a size, the data and a pad byte after an odd size: an item of 5 bytes at 0
    // is followed by the next at 8 + 5 + 1 = 14. The 64-bit arithmetic keeps a size near 4 GB from
    // wrapping past the check. The callback gets pointers into the kept chunk and must not change
    // its chain.
    const uint8_t* p = RawChunkData(list);
    const int64_t size = list->rc_Size;
    for (int64_t at = 0; at + 8 <= size;) {
        const int64_t n = GetU32(p, int32_t(at + 4));
        if (n > size - at - 8) break;
        f(GetU32(p, int32_t(at)), p + at + 8, int32_t(n));
        at += 8 + n + (n & 1);
    }
}

std::string InfoItemText(const uint8_t* data, int32_t size) {
    // The closing zero may be missing. Bytes after a zero are ignored; without one the whole item
    // is the text.
    const void* end = std::memchr(data, 0, size_t(size));
    return std::string(reinterpret_cast<const char*>(data),
                       end ? size_t(static_cast<const uint8_t*>(end) - data) : size_t(size));
}

void PutInfoText(ChunkWriter* w, uint32_t id, const char* text) {
    // The closing zero is counted, so a text of 4 characters takes 5 bytes. The cap matches the
    // size limit for kept chunks; a text cut by it has no closing zero, which InfoItemText allows
    // for.
    const size_t n = std::strlen(text);
    w->WriteChunk(id, text, int32_t(std::min<size_t>(n + 1, kMaxRawChunkBytes)));
}

// The list from the project's slots in the order and form it was read: an unchanged text and
// every item that is none of the nine go out as they came, a changed one in its place, a
// cleared one not at all, new ones at the end. No list when nothing is left.
void WriteInfoList(ChunkWriter* w, ProjektInfo* pi, const RawChunk* kept) {
    struct Item {
        uint32_t id;
        const uint8_t* data;  // null: `text`
        int32_t size;
        const char* text;
    };
    // The items point into the kept list and into the project's slots, so neither may change until
    // the loop at the end has written them.
    std::vector<Item> items;
    bool done[kInfoTextCount] = {};
    if (kept)
        ForEachInfoItem(kept, [&](uint32_t id, const uint8_t* data, int32_t size) {
            const int32_t index = InfoTextIndex(id);
            if (index < 0) {
                items.push_back({id, data, size, nullptr});
                return;
            }
            const char* now = pi->pi_InfoTexts[index];
            // A slot stands for one item: a second one with the same id is left out, and so is an
            // item whose slot is now empty. The mark in done also tells the later loop which slots
            // still have to be added.
            if (done[index] || !now || !*now) return;
            done[index] = true;
            // The texts are compared, not the bytes, so an item that is padded or holds something
            // after its zero still counts as unchanged and keeps its exact form.
            if (InfoItemText(data, size) == now) items.push_back({id, data, size, nullptr});
            else items.push_back({id, nullptr, 0, now});
        });
    for (int32_t i = 0; i < kInfoTextCount; ++i) {
        const char* t = pi->pi_InfoTexts[i];
        if (done[i] || !t || !*t) continue;
        const char* s = kInfoTextIds[i];
        items.push_back({plat::FourCC(s[0], s[1], s[2], s[3]), nullptr, 0, t});
    }
    if (items.empty()) return;
    w->BeginList(kCkInfo);
    for (const Item& it : items) {
        if (it.data) w->WriteChunk(it.id, it.data, it.size);
        else PutInfoText(w, it.id, it.text);
    }
    w->End();
}

// INFO and broa where they were read; a project that read no INFO list gets one in front.
int32_t WriteSettingsTail(ChunkWriter* w, ProjektInfo* pi) {
    const RawChunk* first = nullptr;
    for (const RawChunk* rc = pi->pi_RawChunks; rc && !first; rc = rc->rc_Next)
        if (IsInfoList(rc)) first = rc;
    if (!first) WriteInfoList(w, pi, nullptr);
    for (const RawChunk* rc = pi->pi_RawChunks; rc; rc = rc->rc_Next) {
        if (rc->rc_Place != kRpSettingsTail) continue;
        if (IsInfoList(rc)) {
            // The rebuilt list stands where the first INFO list was read. Further ones are not
            // written, since the slots have gathered the texts of each list read and go out here
            // together.
            if (rc == first) WriteInfoList(w, pi, rc);
        } else if (rc->rc_Id == kCkLIST) {
            w->BeginList(rc->rc_ListType);
            w->Write(RawChunkData(rc), rc->rc_Size);
            w->End();
        } else {
            w->WriteChunk(rc->rc_Id, RawChunkData(rc), rc->rc_Size);
        }
    }
    return w->Ok();
}

} // namespace

// --- stamp ---

void SetTrackStamp(uint32_t* pair, uint32_t stamp) {
    // pair[0] is the stamp and pair[1] the mask derived from it. The early return spares deriving
    // the mask anew for each gain, because the gains of one save share a stamp.
    if (!pair || pair[0] == stamp) return;
    pair[0] = stamp;
    pair[1] = ScrambleStamp(stamp);
}

void PutMaskedGain(ProjektInfo* pi, uint8_t* image, int32_t at, float gain) {
    // A project made some other way than CreateProjekt has no stamp yet; a stored 0 would
    // read back as gain 0.
    if (pi->pi_Stamp[0] == 0) NewProjectStamp(pi);
    // Takes 8 bytes of the image: the stamp in clear and the gain's bits XORed with the mask. No
    // arithmetic is done on the float, so the gain comes back bit for bit.
    PutU32(image, at, pi->pi_Stamp[0]);
    PutU32(image, at + 4, FloatBits(gain) ^ pi->pi_Stamp[1]);
}

float GetMaskedGain(ProjektInfo* pi, const uint8_t* image, int32_t at) {
    // A zero stamp means that no gain was stored, and the answer is 0 without a change to the
    // loaded stamp.
    const uint32_t stamp = GetU32(image, at);
    if (stamp == 0) return 0.0f;
    // The file's stamp goes into a pair of its own, so that reading does not alter the one the
    // next save masks with. Applying the mask a second time restores the gain: bits ^ m ^ m =
    // bits.
    SetTrackStamp(pi->pi_LoadedStamp, stamp);
    return BitsFloat(GetU32(image, at + 4) ^ pi->pi_LoadedStamp[1]);
}

// --- PROI ---

void DefaultProjektInfoImage(uint8_t* image) {
    // Fills the fields for which zero would be wrong when the chunk is too short to hold them. The
    // -1.0 at 1096 is below the values ApplyProjektInfo accepts there, so it falls back on the
    // whole number of samples per beat at 40.
    std::memset(image, 0, kProiBytes);
    PutI32(image, 536, 1);
    PutI32(image, 1088, -1);
    PutF64(image, 1096, -1.0);
    PutI32(image, kProiSmpteOffset, svc::settings::IniGetInt("Sync", "SyncSMPTEOffset", 0));
}

void BuildProjektInfoImage(ProjektInfo* pi, uint8_t* image) {
    // Cleared first, so that bytes belonging to no field come out the same in each save instead of
    // carrying leftovers of the stack.
    std::memset(image, 0, kProiBytes);
    OverlayKept(pi->pi_RawChunks, kRpProjektInfo, image, kProiBytes, kProiKeptSpans, std::size(kProiKeptSpans));
    PutI32(image, 0, pi->pi_Displays);
    PutI32(image, 4, pi->pi_ActiveDisplay);
    PutI32(image, 8, pi->pi_DrawMode);
    PutI32(image, 12, pi->pi_ViewValue2);
    PutI32(image, 16, pi->pi_FullHeightRanges);
    PutI32(image, 20, pi->pi_Rate);
    PutI32(image, 24, pi->pi_TimeSigNum);
    PutI32(image, 28, pi->pi_TimeSigDen);
    PutF32(image, 32, float(pi->pi_Tempo));
    PutI32(image, 36, pi->pi_TicksPerBeat);
    // A whole-number copy of the exact value put at 1096, for a load that does not find a usable
    // one there. The clamp is needed because converting a double outside the int32 range is
    // undefined.
    PutI32(image, 40, int32_t(std::clamp(pi->pi_SamplesPerBeat, double(INT32_MIN), double(INT32_MAX))));
    PutI32(image, 44, pi->pi_Values3[0]);
    PutI32(image, kProiSmpteOffset, pi->pi_SmpteOffset);
    // The units 12 to 16 are not stored as such: a project that uses one of them comes back with
    // unit 3.
    PutI32(image, 56, pi->pi_TimeUnit >= 12 && pi->pi_TimeUnit <= 16 ? 3 : pi->pi_TimeUnit);
    // Only the first track's panes are stored, and ApplyProjektInfo gives them to each track on
    // load. Pane i takes 32 bytes from 88 + 32 * i, so pane 2 starts at 152.
    if (SampleInfo* first = FirstTrack(pi))
        for (int32_t i = 0; i < 3; ++i) {
            const PaneView& pv = first->si_Panes[i];
            // The limit of 2e9 lies within the int32 range; converting a larger float directly
            // would be undefined.
            PutI32(image, 88 + 32 * i, int32_t(std::clamp(std::trunc(double(pv.pv_UpperValue)), -2e9, 2e9)));
            PutI32(image, 92 + 32 * i, int32_t(std::clamp(std::trunc(double(pv.pv_LowerValue)), -2e9, 2e9)));
            PutI64(image, 96 + 32 * i, pv.pv_VisibleStart);
            PutI64(image, 104 + 32 * i, pv.pv_VisibleEnd);
        }
    // The no-undo bit is left out here, and ApplyProjektInfo clears it as well, so a file cannot
    // switch a project's undo off.
    PutU32(image, 188, pi->pi_State & ~kPsNoUndo);
    PutI32(image, 196, pi->pi_Values3[2]);
    PutText(image, 200, 260, pi->pi_VideoPath);
    PutI32(image, 460, pi->pi_VideoFlags & ~0x10);
    PutI32(image, 464, pi->pi_VideoValue);
    PutF64(image, 468, pi->pi_VideoValue2);
    // The time of this save; a load stores it in pi_Created[1].
    PutI32(image, 484, int32_t(plat::SecondsSince1970()));
    PutI32(image, 488, pi->pi_ProjektMode);
    PutI32(image, 492, pi->pi_OutputMode);
    MasterSection* m = VipFileMasterOf(pi);
    // Bit 0x20000000 of the master flags does not travel with the file. The load keeps that bit as
    // the open project has it and takes the others from here.
    PutU32(image, 500, m->ms_Flags & ~0x20000000u);
    PutF32(image, 504, m->ms_VolumeLeft);
    PutF32(image, 508, m->ms_VolumeRight);
    PutF32(image, 512, m->ms_PanLeft);
    PutF32(image, 516, m->ms_PanRight);
    PutF32(image, 520, 0.0f);
    PutF32(image, 524, 0.0f);
    PutF32(image, 528, -100.0f);
    PutF32(image, 532, -100.0f);
    PutI32(image, 536, pi->pi_Switch);
    PutText(image, 540, 16, pi->pi_Text1);
    PutText(image, 556, 16, pi->pi_Text2);
    PutI32(image, 1080, pi->pi_Values3[1]);
    // The load compares this number: a file with a smaller one gets end points added to its main
    // envelopes by FinishVipProjektLoad.
    PutI32(image, 1084, kSettingsVersion);
    PutI32(image, 1088, m->ms_Device);
    PutF64(image, 1096, pi->pi_SamplesPerBeat);
    // Where the video window stands now, not where it stood when it last moved.
    svc::video::RememberVideoPlacement(pi);
    for (int32_t i = 0; i < 11; ++i) PutI32(image, 1104 + 4 * i, pi->pi_WindowPlacements[0].wp_Words[i]);
    PutMaskedGain(pi, image, 1148, m->ms_Equalizer.eq_OutputGainDb);
}

int32_t WriteProjektInfoChunk(ProjektInfo* pi, ChunkWriter* w) {
    uint8_t image[kProiBytes];
    BuildProjektInfoImage(pi, image);
    if (!w->WriteChunk(kCkPROI, image, kProiBytes)) return 0;
    if (pi->pi_CdData && !w->WriteChunk(kCkPcdt, pi->pi_CdData, kCdDataRecordBytes)) return 0;
    return w->Ok();
}

// Works in three ways. With stateTarget only the state word and the time of saving are stored, in
// that project, and nothing else is applied. With settingsOnly just the master section is taken
// over. Otherwise the project's own fields come first and the master section after them.
int32_t ApplyProjektInfo(ProjektInfo* pi, ProjektInfo* stateTarget, const uint8_t* image, int32_t settingsOnly,
                         int32_t headerVersion) {
    if (!pi || !image) return 0;
    uint32_t stored = GetU32(image, 188);
    // For header versions other than 4 and 0 the mask clears bit 23 and the bits 26 to 31 of the
    // state word.
    if (headerVersion != 4 && headerVersion != 0) stored &= 0x37FFFFF;
    if (stateTarget) {
        stateTarget->pi_State = stored;
        stateTarget->pi_Created[1] = GetU32(image, 484);
        return 1;
    }
    MasterSection* m = VipFileMasterOf(pi);
    if (!settingsOnly) {
        pi->pi_Displays = std::clamp(GetI32(image, 0), 1, 3);
        // Needs the display count set just before: with 3 displays a stored active display of 5
        // becomes 2.
        pi->pi_ActiveDisplay = std::clamp(GetI32(image, 4), 0, pi->pi_Displays - 1);
        pi->pi_DrawMode = GetI32(image, 8);
        pi->pi_ViewValue2 = GetI32(image, 12);
        pi->pi_FullHeightRanges = GetI32(image, 16);
        // A virtual project in the kPsVipView state keeps the rate it has, and a stored rate of
        // zero or less is ignored.
        if (!(pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView)) && GetI32(image, 20) > 0)
            pi->pi_Rate = GetI32(image, 20);
        // Zero cannot be a real meter, tempo or beat resolution, so 4/4, 120 and 384 take its
        // place. The tempo must also be finite, as the file may hold any bit pattern.
        pi->pi_TimeSigNum = GetI32(image, 24) ? GetI32(image, 24) : 4;
        pi->pi_TimeSigDen = GetI32(image, 28) ? GetI32(image, 28) : 4;
        const float tempo = GetF32(image, 32);
        pi->pi_Tempo = tempo != 0.0f && std::isfinite(tempo) ? tempo : 120.0;
        pi->pi_TicksPerBeat = GetI32(image, 36) ? GetI32(image, 36) : 384;
        const double spb = GetF64(image, 1096);
        // The exact value is used when it is positive and finite, otherwise the whole number at
        // 40. The -1.0 default of a short chunk leads to the second way.
        pi->pi_SamplesPerBeat = spb > 0.0 && std::isfinite(spb) ? spb : double(GetI32(image, 40));
        pi->pi_Values3[0] = GetI32(image, 44);
        pi->pi_TimeUnit = GetI32(image, 56);
        pi->pi_SmpteOffset = GetI32(image, kProiSmpteOffset);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
            for (int32_t i = 0; i < 3; ++i) {
                PaneView& pv = TrackNode(t)->si_Panes[i];
                const int32_t upper = GetI32(image, 88 + 32 * i), lower = GetI32(image, 92 + 32 * i);
                pv.pv_VisibleStart = int32_t(GetI64(image, 96 + 32 * i));
                pv.pv_VisibleEnd = int32_t(GetI64(image, 104 + 32 * i));
                // A pane whose upper value is not above the lower one would have no height, so the
                // track keeps its own range; the visible span is taken over in both cases.
                if (upper > lower) {
                    pv.pv_UpperValue = float(upper);
                    pv.pv_LowerValue = float(lower);
                }
            }
        // The bits 0x30 and 0x20000000 come from the open project and the rest from the file. The
        // no-undo and view bits are then cleared, whichever side had set them.
        uint32_t state = (stored & ~0x30u) | (pi->pi_State & 0x20000030u);
        state &= ~(uint32_t(kPsNoUndo) | kPsVipView);
        // Whether the project is a VIP is what it was made as, not what a file says.
        state = (state & ~uint32_t(kPsVip)) | (pi->pi_State & kPsVip);
        pi->pi_State = state;
        // Both bits of 0x30 together make each track read-only. As they were taken from the open
        // project above, the file's own copy of them has no effect.
        if ((state & 0x30) == 0x30)
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) TrackNode(t)->si_Flags |= kTfReadOnly;
        pi->pi_Values3[2] = GetI32(image, 196);
        GetText(image, 200, 260, pi->pi_VideoPath, sizeof pi->pi_VideoPath);
        // When the video is not at the stored path, its name is joined to the project's folder, so
        // a project moved together with its video finds it again. A failed join leaves the stored
        // path.
        if (pi->pi_VideoPath[0] && !plat::FileExists(pi->pi_VideoPath)) {
            char name[kMaxPath], moved[kMaxPath];
            GetNameOfPath(pi->pi_VideoPath, name);
            if (JoinPath(pi->pi_Folder, name, moved)) std::snprintf(pi->pi_VideoPath, sizeof pi->pi_VideoPath, "%s", moved);
        }
        pi->pi_VideoFlags = GetI32(image, 460);
        pi->pi_VideoValue = GetI32(image, 464);
        // Files of before the factor was kept hold 0 there: the factor of a new link.
        const double factor = GetF64(image, 468);
        pi->pi_VideoValue2 = std::isfinite(factor) && factor >= 0.001 && factor <= 1000.0 ? factor : 1.0;
        // The link's window opens where the file says it stood.
        for (int32_t i = 0; i < 11; ++i) pi->pi_WindowPlacements[0].wp_Words[i] = GetI32(image, 1104 + 4 * i);
        svc::video::OpenProjectVideo(pi);
        pi->pi_Created[1] = GetU32(image, 484);
        const int32_t mode = GetI32(image, 488);
        // The project modes are 0 to 3; any other number becomes 0.
        pi->pi_ProjektMode = mode >= 0 && mode <= 3 ? mode : 0;
        // Only a virtual project takes the stored output mode, all others get 1.
        // MoveToDefaultDevice later acts on mode 1.
        pi->pi_OutputMode = pi->pi_Kind == kProjektVip ? GetI32(image, 492) : 1;
        pi->pi_Switch = GetI32(image, 536);
        GetText(image, 540, 16, pi->pi_Text1, sizeof pi->pi_Text1);
        GetText(image, 556, 16, pi->pi_Text2, sizeof pi->pi_Text2);
        pi->pi_Values3[1] = GetI32(image, 1080);
        pi->pi_FileVersion = GetI32(image, 1084);
    }
    // The master section, also for settings only.
    m->ms_Flags = (GetU32(image, 500) & ~0x20000000u) | (m->ms_Flags & 0x20000000u);
    m->ms_VolumeLeft = GetF32(image, 504);
    m->ms_VolumeRight = GetF32(image, 508);
    m->ms_PanLeft = GetF32(image, 512);
    m->ms_PanRight = GetF32(image, 516);
    m->ms_LegacyLevels[0] = GetF32(image, 520);
    m->ms_LegacyLevels[1] = GetF32(image, 524);
    m->ms_LegacyLevels[2] = GetF32(image, 532);
    m->ms_Device = GetI32(image, 1088);
    m->ms_Equalizer.eq_OutputGainDb = GetMaskedGain(pi, image, 1148);
    return 1;
}

// Writes one part of the settings by its id. An id that is not handled, or CD data the project
// does not have, writes nothing and is no failure: the answer is then the state of the writer.
int32_t WriteSettingsChunk(ProjektInfo* pi, ChunkWriter* w, uint32_t id) {
    if (!pi || !w) return 0;
    if (id == kCkRngs) return WriteRangeList(pi, w);
    if (id == kCkCrss) return WriteMarkerList(pi, w);
    if (id == kCkPROI) {
        uint8_t image[kProiBytes];
        BuildProjektInfoImage(pi, image);
        return w->WriteChunk(kCkPROI, image, kProiBytes);
    }
    if (id == kCkPcdt && pi->pi_CdData) return w->WriteChunk(kCkPcdt, pi->pi_CdData, kCdDataRecordBytes);
    if (id == kCkStvl) return WriteRawChunks(w, pi->pi_RawChunks, kRpStoredViews);
    return w->Ok();
}

// --- ranges and markers ---

namespace {

char* EnsureText(char** slot) {
    // The buffer is made at first use and emptied at each call, so a shorter text leaves nothing
    // of a longer one behind. Null means that memory ran out, and the readers then go on without
    // the text.
    if (!*slot) *slot = static_cast<char*>(MyGlobalAlloc(kFileNameBytes, kTextType));
    if (*slot) std::memset(*slot, 0, kFileNameBytes);
    return *slot;
}

} // namespace

int32_t WriteRangeList(ProjektInfo* pi, ChunkWriter* w) {
    if (!w->BeginList(kCkRngs)) return 0;
    for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n)) {
        PlayListEntry* r = Entry(n);
        uint8_t image[kRngeBytes] = {};
        PutI64(image, 0, r->ple_SourceStart);
        PutI64(image, 8, r->ple_SourceEnd);
        PutI32(image, 16, r->ple_Top);
        PutI32(image, 20, r->ple_Bottom);
        PutI32(image, 32, r->ple_Value1);
        PutText(image, 40, 30, r->ple_Name);
        PutI32(image, 72, r->ple_Value2);
        PutI32(image, 76, r->ple_Value3);
        PutI32(image, 80, r->ple_Value4);
        PutI32(image, 84, r->ple_Value5);
        PutU32(image, 88, r->ple_Flags);
        // Bit 0x10 says that the 0x200 flag in this word is meaningful. When it is missing,
        // ReadRanges sets 0x200 for a range whose name begins with "Take".
        PutU32(image, 92, r->ple_Flags2 | 0x10);
        if (r->ple_FileName) PutText(image, 96, 264, r->ple_FileName);
        w->WriteChunk(kCkRnge, image, kRngeBytes);
    }
    return w->End();
}

int32_t WriteMarkerList(ProjektInfo* pi, ChunkWriter* w) {
    if (!w->BeginList(kCkCrss)) return 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* c = Entry(n);
        uint8_t image[kCrsrBytes] = {};
        PutI64(image, 0, c->ple_SourceStart);
        PutU32(image, 8, c->ple_Flags);
        PutText(image, 12, 30, c->ple_Name);
        if (c->ple_FileName) PutText(image, 42, 20, c->ple_FileName);
        PutI32(image, 68, c->ple_Group);
        PutI32(image, 72, c->ple_Value1);
        PutText(image, 76, 128, c->ple_Name);
        PutI32(image, 204, c->ple_Value2);
        w->WriteChunk(kCkCrsr, image, kCrsrBytes);
        // Must follow its marker directly, because the reader attaches a CD text to the marker it
        // read last.
        if (c->ple_CdText) w->WriteChunk(kCkCcdt, c->ple_CdText, kCcdtBytes);
    }
    return w->End();
}

namespace {

// The marker list is kept in position order (ple_SourceStart); a marker goes after those
// already at its position, so a list read in file order keeps its order.
void InsertMarkerByPosition(ProjektInfo* pi, PlayListEntry* e) {
    ListNode* after = nullptr;
    // Searching from the end finds the place at once when the file is in order. With markers at
    // 10, 20 and 20, a new one at 20 goes behind the second 20; one at 5 finds none before it, and
    // after stays null to ask for the front.
    for (ListNode* n = ListLast(&pi->pi_MarkerList); n; n = ListPrev(n))
        if (Entry(n)->ple_SourceStart <= e->ple_SourceStart) {
            after = n;
            break;
        }
    ListInsertAfter(&pi->pi_MarkerList, AsNode(e), after, &pi->pi_Markers);
}

int32_t ReadRanges(ProjektLoadState* st, const plat::MmioChunk* list) {
    ProjektInfo* pi = st->lf_Projekt;
    ChunkWalker walker(st->lf_File, *list);
    plat::MmioChunk c;
    // Next gives 0 at the end of the list and a negative value when the list is damaged. The two
    // are told apart, since the first is success and the second stops the load. The other walks
    // here follow the same pattern.
    for (int32_t r; (r = walker.Next(&c)) != 0;) {
        if (r < 0) return 0;
        if (c.ckid == kCkRnge) {
            uint8_t image[kRngeBytes] = {};
            PutI32(image, 76, -1);
            if (!ReadOver(st->lf_File, c, image, kRngeBytes)) return 0;
            const int64_t start = GetI64(image, 0), end = GetI64(image, 8);
            // A range beyond 32 bits is left out and the load goes on.
            if (Fits32(start) && Fits32(end)) {
                PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
                if (!e) return 0;
                e->ple_SourceStart = int32_t(start);
                e->ple_SourceEnd = int32_t(end);
                e->ple_Top = GetI32(image, 16);
                e->ple_Bottom = GetI32(image, 20);
                GetText(image, 40, 30, e->ple_Name, 30);
                e->ple_Value2 = GetI32(image, 72);
                e->ple_Value3 = GetI32(image, 76);
                e->ple_Value4 = GetI32(image, 80);
                e->ple_Value5 = GetI32(image, 84);
                const uint32_t flags2 = GetU32(image, 92);
                e->ple_Flags2 = flags2 & 0x200;
                if (!(flags2 & 0x10) && std::strncmp(e->ple_Name, "Take", 4) == 0) e->ple_Flags2 |= 0x200;
                // The value at 32 belongs to the file name and is taken only with it; a range
                // without a file name keeps the value it was made with.
                if (image[96] && EnsureText(&e->ple_FileName)) {
                    GetText(image, 96, 264, e->ple_FileName, kFileNameBytes);
                    e->ple_Value1 = GetI32(image, 32);
                }
                ListPushBack(&pi->pi_RangeList, AsNode(e), &pi->pi_Ranges);
            }
        }
        walker.Leave(c);
    }
    return 1;
}

int32_t VipFileReadMarkers(ProjektLoadState* st, const plat::MmioChunk* list) {
    ProjektInfo* pi = st->lf_Projekt;
    ChunkWalker walker(st->lf_File, *list);
    plat::MmioChunk c;
    // The marker that a following CD text belongs to.
    PlayListEntry* last = nullptr;
    for (int32_t r; (r = walker.Next(&c)) != 0;) {
        if (r < 0) return 0;
        if (c.ckid == kCkCrsr) {
            uint8_t image[kCrsrBytes] = {};
            if (!ReadOver(st->lf_File, c, image, kCrsrBytes)) return 0;
            // Cleared before the position is tested: if this marker is skipped, the CD text after
            // it must not end up on the marker before it.
            last = nullptr;
            const int64_t position = GetI64(image, 0);
            if (Fits32(position)) {
                PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
                if (!e) return 0;
                e->ple_SourceStart = e->ple_SourceEnd = int32_t(position);
                e->ple_Flags = GetU32(image, 8);
                GetText(image, 12, 30, e->ple_Name, 30);
                if (image[42] && EnsureText(&e->ple_FileName)) GetText(image, 42, 20, e->ple_FileName, 20);
                e->ple_Group = uint16_t(GetU32(image, 68));
                e->ple_Value1 = GetI32(image, 72);
                e->ple_Value2 = GetI32(image, 204);
                InsertMarkerByPosition(pi, e);
                last = e;
            }
        } else if (c.ckid == kCkCcdt && last && svc::cd::IsCdTrackMarker(pi, last)) {
            // A second text for the same marker reuses the buffer. When no memory is left the
            // marker simply stays without a text.
            if (!last->ple_CdText) last->ple_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCcdtBytes, kTextType));
            if (last->ple_CdText) {
                std::memset(last->ple_CdText, 0, kCcdtBytes);
                if (!ReadOver(st->lf_File, c, last->ple_CdText, kCcdtBytes)) return 0;
            }
        }
        walker.Leave(c);
    }
    return 1;
}

int32_t ReadStoredViews(ProjektLoadState* st, const plat::MmioChunk* list) {
    ChunkWalker walker(st->lf_File, *list);
    plat::MmioChunk c;
    for (int32_t r; (r = walker.Next(&c)) != 0;) {
        if (r < 0) return 0;
        if (c.ckid == kCkStve) {
            uint8_t image[kStveBytes] = {};
            if (!ReadOver(st->lf_File, c, image, kStveBytes)) return 0;
            // This first walk only checks. A first number outside 0 to 2 or a second outside 0 to
            // 3 fails the load before anything is kept.
            if (!IndexInTable(GetI32(image, 0), 3) || !IndexInTable(GetI32(image, 4), 4)) return 0;
        }
        walker.Leave(c);
    }
    // The views have no record yet: the list goes back into the next save as it came.
    if ((st->lf_LoadFlags & kLfSettingsOnly) || !KeepsProjektChunks(st)) return 1;
    // A later list replaces the earlier one, so the next save writes a single list. The whole list
    // is then read again from the file, although the walk above has already gone through it.
    DropRawChunks(&st->lf_Projekt->pi_RawChunks, kRpStoredViews);
    return KeepRawChunk(st->lf_File, *list, &st->lf_Projekt->pi_RawChunks, kRpStoredViews) ? 1 : 0;
}

// INFO and broa: kept for the next save; the INFO texts also fill the project's nine slots,
// which the next save writes from.
int32_t ReadSettingsTail(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    if ((st->lf_LoadFlags & kLfSettingsOnly) || !KeepsProjektChunks(st)) return 1;
    if (!KeepRawChunk(st->lf_File, *chunk, &st->lf_Projekt->pi_RawChunks, kRpSettingsTail)) return 0;
    if (chunk->ckid != kCkLIST || chunk->fccType != kCkInfo) return 1;
    // The texts are taken from the kept copy, so slots and kept list start out equal and
    // WriteInfoList can recognize an untouched text. The last INFO list in the chain is the one
    // just added, unless it was too large to keep.
    const RawChunk* kept = nullptr;
    for (const RawChunk* rc = st->lf_Projekt->pi_RawChunks; rc; rc = rc->rc_Next)
        if (IsInfoList(rc)) kept = rc;
    if (kept)
        ForEachInfoItem(kept, [&](uint32_t id, const uint8_t* data, int32_t size) {
            SetInfoText(st->lf_Projekt, InfoTextIndex(id), InfoItemText(data, size).c_str());
        });
    return 1;
}

int32_t ReadProi(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    uint8_t image[kProiBytes];
    DefaultProjektInfoImage(image);
    if (!ReadOver(st->lf_File, *chunk, image, kProiBytes)) return 0;
    // The image is kept with its defaults filled in and always at full length, so the spans
    // overlaid at the next save are complete even when the chunk was short.
    if (!(st->lf_LoadFlags & kLfSettingsOnly) && KeepsProjektChunks(st))
        KeepImage(&st->lf_Projekt->pi_RawChunks, kRpProjektInfo, kCkPROI, image, kProiBytes);
    return ApplyProjektInfo(st->lf_Projekt, nullptr, image, (st->lf_LoadFlags & kLfSettingsOnly) ? 1 : 0,
                            st->lf_HeaderVersion);
}

int32_t ReadPcdt(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    ProjektInfo* pi = st->lf_Projekt;
    if (!pi->pi_CdData) pi->pi_CdData = static_cast<uint8_t*>(MyGlobalAlloc(kCdDataRecordBytes, kProjektMemType));
    // Without memory the CD data is passed over and the load goes on.
    if (!pi->pi_CdData) return 1;
    // Clearing also matters when the record exists already: a shorter chunk would otherwise leave
    // part of the earlier data behind it.
    std::memset(pi->pi_CdData, 0, kCdDataRecordBytes);
    return ReadOver(st->lf_File, *chunk, pi->pi_CdData, kCdDataRecordBytes) ? 1 : 0;
}

} // namespace

// --- tracks ---

namespace {

void BuildTrci(ProjektInfo* pi, SampleInfo* si, uint8_t* image) {
    std::memset(image, 0, kTrciBytes);
    OverlayKept(si->si_RawChunks, kRpTrackInfo, image, kTrciBytes, kTrciKeptSpans, std::size(kTrciKeptSpans));
    const TrackRtBlock& rt = si->si_Rt;
    // Bit 0 of the file's flag word is the strip pair's link and 0x100 the automation switch,
    // both live switches here; the render's own use of bit 0 is worked out anew after a load
    // (RestoreSoloElsewhere).
    PutU32(image, 0, (rt.tr_Flags & ~kTrciLiveBits) | (rt.tr_MixFlags & kTrciLiveBits));
    // Fixed numbers for eight fields that no record here holds; ReadTrci does not look at them.
    const float older[8] = {1.0f, 90.0f, 1.0f, 0.0f, 0.0f, 0.0f, -100.0f, -100.0f};
    for (int32_t i = 0; i < 8; ++i) PutF32(image, 4 + 4 * i, older[i]);
    PutI32(image, 36, si->si_Volume);
    PutU32(image, 40, si->si_Flags);
    // The name is stored twice, cut to this short field and in up to 128 bytes at 136. ReadTrci
    // puts the two together again.
    PutText(image, 44, 30, si->si_Name);
    PutI32(image, 76, si->si_Pan);
    PutI32(image, 84, si->si_TrackSettings[kTsRecordDevice]);
    PutI32(image, 88, si->si_TrackSettings[kTsOutputDevice]);
    PutI32(image, 92, si->si_TrackSettings[kTsSetting92]);
    PutI32(image, 96, si->si_MidiRecordDevice);
    PutI32(image, 100, si->si_MidiPlayDevice);
    PutI32(image, 104, si->si_MidiSettings[0]);
    PutI32(image, 108, si->si_MidiSettings[2]);
    PutI32(image, 112, si->si_MidiSettings[1]);
    std::memcpy(image + 116, si->si_MidiBytes, 4);
    for (int32_t i = 0; i < 3; ++i) PutI32(image, 120 + 4 * i, rt.tr_Words[i]);
    PutText(image, 136, 128, si->si_Name);
    for (int32_t i = 0; i < 3; ++i) PutI32(image, 264 + 4 * i, si->si_Panes[i].pv_HeightFactor);
    for (int32_t i = 0; i < 5; ++i) PutI32(image, 276 + 4 * i, si->si_HeaderControls.hc_Words[i]);
    PutI32(image, 316, si->si_Volume2);
    PutU32(image, 320, si->si_StripGroup.sg_Kind & ~0x178u);
    // Replaces the kept length overlaid above with that of the present table. It has to match the
    // entries WriteSendEntries writes, because a reader ignores an entry whose index is not below
    // this number.
    PutI32(image, 324, IntTableCount(rt.tr_Sends));
    std::memcpy(image + 328, rt.tr_EffectOrder, 20);
    PutText(image, 358, 260, si->si_TakeName);
    PutI32(image, 620, rt.tr_MixValues[0]);
    PutMaskedGain(pi, image, 628, rt.tr_Equalizer.eq_OutputGainDb);
    PutI32(image, 636, rt.tr_MixValues[1]);
    PutI32(image, 640, rt.tr_MixValues[2]);
    PutI32(image, 648, rt.tr_MixValues[3]);
    PutI32(image, 652, rt.tr_MixValues[4]);
    PutU16(image, 656, uint16_t(si->si_MidiSetting16));
    PutI32(image, 660, si->si_MidiSettings[5]);
}

// One taux per entry of the send table: its index and its three words.
void WriteSendEntries(ChunkWriter* w, SampleInfo* si) {
    const int32_t* table = si->si_Rt.tr_Sends;
    // Unused entries are written too, so that the stored indices run without a gap up to the count
    // in the track's info chunk.
    for (int32_t n = 0; n < IntTableCount(table); ++n) {
        const IntTableEntry* e = IntTableAt(table, n);
        uint8_t image[16];
        PutI32(image, 0, n);
        PutI32(image, 4, e->it_Key);
        PutI32(image, 8, e->it_Word1);
        PutI32(image, 12, e->it_Word2);
        w->WriteChunk(VipFileId("taux"), image, 16);
    }
}

// mmsr: four reverb values of each of the six surround output channels, as four groups of six.
constexpr int32_t kMmsrBytes = 96;
constexpr int32_t kMmsrChannels = 6;
constexpr float kMmsrDefaults[4] = {1500.0f, 30.0f, 20.0f, 0.75f};

// Gives a reference, so that building and reading the image share one mapping from group to field
// and cannot drift apart.
float& MmsrValue(SurroundChannel& sc, int32_t group) {
    switch (group) {
    case 0: return sc.sc_Reverb.ep_ReverbTime;
    case 1: return sc.sc_ReverbSecond;
    case 2: return sc.sc_Reverb.ep_BaseDelay;
    default: return sc.sc_Reverb.ep_Damping;
    }
}

// A channel that never had values (a new project) writes the defaults.
void BuildMmsr(ProjektInfo* pi, uint8_t* image) {
    // Group g of channel n lies at 24 * g + 4 * n, so group 2 of channel 3 is at 60. Without a
    // project the defaults are written for all six channels.
    if (!pi) {
        for (int32_t n = 0; n < kMmsrChannels; ++n)
            for (int32_t g = 0; g < 4; ++g) PutF32(image, 24 * g + 4 * n, kMmsrDefaults[g]);
        return;
    }
    for (int32_t n = 0; n < kMmsrChannels; ++n) {
        SurroundChannel& sc = pi->pi_SurroundChannels[n];
        // Only a channel with all four values at zero counts as never set. A single zero beside
        // other values is a real setting and is written as it is.
        bool empty = true;
        for (int32_t g = 0; g < 4; ++g) empty = empty && MmsrValue(sc, g) == 0.0f;
        for (int32_t g = 0; g < 4; ++g) PutF32(image, 24 * g + 4 * n, empty ? kMmsrDefaults[g] : MmsrValue(sc, g));
    }
}

// A short chunk leaves the rest as it was; a value that is no number takes its default.
int32_t ReadMmsr(ProjektLoadState* st, const plat::MmioChunk& c) {
    // These values belong to the project although each track's list carries a copy, so after a
    // load those of the track read last stand. Without a project the chunk is read and forgotten.
    ProjektInfo* pi = st->lf_Projekt;
    uint8_t image[kMmsrBytes];
    if (!pi) return ReadOver(st->lf_File, c, image, kMmsrBytes);
    BuildMmsr(pi, image);
    if (!ReadOver(st->lf_File, c, image, kMmsrBytes)) return 0;
    for (int32_t n = 0; n < kMmsrChannels; ++n)
        for (int32_t g = 0; g < 4; ++g) {
            const float v = GetF32(image, 24 * g + 4 * n);
            MmsrValue(pi->pi_SurroundChannels[n], g) = std::isfinite(v) ? v : kMmsrDefaults[g];
        }
    return 1;
}

void DefaultTsur(uint8_t* image) {
    // Serves twice: it is written for a track whose panner was never set, and it lies under the
    // chunk on load, where a short chunk gets its missing fields from it.
    std::memset(image, 0, kTsurBytes);
    const int32_t x[5] = {500, 400, 600, 300, 700};
    for (int32_t i = 0; i < 5; ++i) {
        PutI32(image, 4 * i, x[i]);
        PutI32(image, 20 + 4 * i, 220);
    }
    PutF32(image, 40, 1.0f);
    PutF32(image, 44, 68.0f);
    PutI32(image, 48, 40);
    PutF32(image, 56, 4.5f);
    PutF32(image, 64, 1.0f);
    for (int32_t at : {68, 76, 84, 92}) PutI32(image, at, 1);
    for (int32_t i = 0; i < 32; ++i) PutF32(image, 96 + 4 * i, 1.0f);
    PutI32(image, 224, 2);
}

} // namespace

int32_t WriteObjectList(ProjektInfo* pi, SampleInfo* si, ChunkWriter* w, int32_t selectedOnly);

int32_t WriteTrackChunks(ProjektInfo* pi, SampleInfo* si, ChunkWriter* w, int32_t withContent) {
    uint8_t trci[kTrciBytes];
    BuildTrci(pi, si, trci);
    // Comes first in the list because ReadTrci makes the send table and keeps the stored lengths;
    // the send entries further down can be placed only after that.
    w->WriteChunk(kCkTrci, trci, kTrciBytes);
    uint8_t tsur[kTsurBytes];
    const int32_t* panner = si->si_Panner.tp_Words;
    // A panner with every byte zero was never set up, and written as it is it would load as real
    // positions and levels of zero.
    if (AllZero(reinterpret_cast<const uint8_t*>(panner), kTsurBytes))
        DefaultTsur(tsur);
    else
        for (int32_t i = 0; i < kPannerWords; ++i) PutI32(tsur, 4 * i, panner[i]);
    w->WriteChunk(kCkTsur, tsur, kTsurBytes);
    uint8_t mmsr[kMmsrBytes];
    BuildMmsr(pi, mmsr);
    w->WriteChunk(VipFileId("mmsr"), mmsr, kMmsrBytes);
    const StripState* states = TrackStripStates(si);
    for (int32_t i = 0; i < kTrackStripStates; ++i) {
        uint8_t image[kNsmlBytes];
        for (int32_t k = 0; k < 8; ++k) PutI32(image, 4 * k, states[i].ss_Words[k]);
        // The entry's number overwrites word 0 of the state, since that is where the reader looks
        // for the slot to fill.
        PutI32(image, 0, i);
        w->WriteChunk(kCkNsml, image, kNsmlBytes);
    }
    WriteKeptWithEffectChains(w, si->si_RawChunks, kRpTrackChains, si->si_Rt.tr_Chains, si->si_Rt.tr_ChainCount);
    WriteRawChunks(w, si->si_RawChunks, kRpTrackGraphs);
    // A failure in the plug-in host ends the track's writing with 0, and the chunks that would
    // follow are not written.
    if (!svc::plugins::WriteTrackGraphChunks(si, w)) return 0;
    if (!svc::plugins::WriteTrackVstRecords(si, w)) return 0;
    if (!svc::plugins::WriteTrackInstrumentChunk(si, w)) return 0;
    for (const TrackEqChunk& k : kTrackEqChunks) {
        uint8_t image[kParamBandBytes];
        const int32_t bytes = k.band ? kEqBandBytes : kParamBandBytes;
        PutRecordWords(image, TrackEqRecord(si, k), bytes);
        w->WriteChunk(k.id, image, bytes);
    }
    // One buffer serves dynamics and echo in turn, so the echo image must not be longer than the
    // dynamics image.
    uint8_t block[kDynamicsChunkBytes];
    PackDynamicsBlock(si->si_Rt.tr_Dynamics, block);
    w->WriteChunk(kCkTcmp, block, kDynamicsChunkBytes);
    PackEchoBlock(si->si_Rt.tr_Echo, block);
    w->WriteChunk(kCkTeco, block, kEchoChunkBytes);
    WriteSendEntries(w, si);
    WriteRawChunks(w, si->si_RawChunks, kRpTrackSends);
    // A mixer setup ends here: the curves and objects belong to the project's content and not to
    // its mixer.
    if (!withContent) return w->Ok();
    for (int32_t index = 0; index < kEnvelopeCount; ++index) {
        RubberBand* band = &si->si_RubberBands[index];
        // A controller assignment is kept even before the curve holds a point.
        if (ListIsEmpty(&band->rb_Points) &&
            !(index >= kFirstControllerCurve && index < kFirstControllerCurve + kControllerCurves && IsCurveAssignmentKept(band)))
            continue;
        uint8_t c[kCntrBytes] = {};
        PutI32(c, 0, index);
        PutI32(c, 4, band->rb_Colour);
        PutU32(c, 8, band->rb_Flags);
        PutI32(c, 12, band->rb_Channel);
        PutI32(c, 16, band->rb_Controller);
        PutText(c, 20, 30, band->rb_Name);
        const MidiTemplate& t = band->rb_Template;
        c[50] = uint8_t(t.mt_Length);
        // One byte holds two things: the low seven bits are the index of the value byte and the
        // top bit marks a value of two bytes. Index 3 with two bytes becomes 0x83.
        c[51] = uint8_t((t.mt_ValueIndex & 0x7F) | ((t.mt_Flags & kMidiTemplateTwoBytes) ? 0x80 : 0));
        std::memcpy(c + 52, t.mt_Bytes, 32);
        PutI32(c, 84, band->rb_PluginSlot);
        PutI32(c, 88, band->rb_Parameter);
        PutI32(c, 92, band->rb_PluginId);
        PutI32(c, 96, band->rb_EmptyValue);
        w->WriteChunk(kCkCntr, c, kCntrBytes);
        for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n)) {
            const RubberListEntry* p = FromNode<RubberListEntry>(n);
            uint8_t r[kRubbBytes] = {};
            PutI32(r, 0, p->rle_Position);
            PutI32(r, 8, p->rle_Value);
            PutU32(r, 12, p->rle_Flags);
            // Each point names its own curve, so the reader can place it without remembering which
            // curve chunk came before.
            PutI32(r, 16, index);
            w->WriteChunk(kCkRubb, r, kRubbBytes);
        }
    }
    return WriteObjectList(pi, si, w, 0);
}

int32_t WriteTrackList(ProjektInfo* pi, ChunkWriter* w, int32_t withContent) {
    if (!w->BeginList(kCkTrks)) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        if (!w->BeginList(kCkTrck)) return 0;
        WriteTrackChunks(pi, TrackNode(t), w, withContent);
        w->End();
    }
    return w->End();
}

namespace {

int32_t ReadTrci(ProjektLoadState* st, const plat::MmioChunk& c, SampleInfo* si) {
    ProjektInfo* pi = st->lf_Projekt;
    const bool settingsOnly = (st->lf_LoadFlags & kLfSettingsOnly) != 0;
    uint8_t image[kTrciBytes] = {};
    TrackRtBlock& rt = si->si_Rt;
    // The track's present values go into the image first, so that a chunk ending early leaves
    // these settings as they are. A field that is missing from the chunk and not prepared here
    // reads as zero.
    PutI32(image, 92, si->si_TrackSettings[kTsSetting92]);
    PutI32(image, 108, si->si_MidiSettings[2]);
    PutI32(image, 112, si->si_MidiSettings[1]);
    std::memcpy(image + 116, si->si_MidiBytes, 4);
    for (int32_t i = 0; i < 3; ++i) PutI32(image, 120 + 4 * i, rt.tr_Words[i]);
    PutU16(image, 656, uint16_t(si->si_MidiSetting16));
    PutI32(image, 660, si->si_MidiSettings[5]);
    PutI32(image, 96, si->si_MidiRecordDevice);
    PutI32(image, 100, si->si_MidiPlayDevice);
    const int32_t got = ReadChunkOver(st->lf_File, c, image, kTrciBytes);
    if (got < 0) return 0;
    DropRawChunks(&si->si_RawChunks, kRpTrackInfo);
    // The kept image is needed for the two send table lengths, so a track with neither keeps none.
    // ReadSendEntry checks its indices against them.
    if (GetI32(image, 324) || GetI32(image, 624))
        KeepImage(&si->si_RawChunks, kRpTrackInfo, kCkTrci, image, kTrciBytes);
    // A chunk of 316 bytes or fewer ends before the second volume, the strip kind and the effect
    // order. The mark is set twice: g_Load brings it to FinishVipProjektLoad, the load flag to
    // ReadTrackBlock.
    const bool oldLayout = got <= 316;
    if (oldLayout) {
        g_Load.oldLayout = true;
        st->lf_LoadFlags |= kLfOldTrackLayout;
    }
    for (int32_t i = 0; i < 3; ++i) rt.tr_Words[i] = GetI32(image, 120 + 4 * i);
    const uint32_t storedFlags = GetU32(image, 40);
    if (!settingsOnly) {
        const uint32_t word = GetU32(image, 0);
        // Undoes the mixing done in BuildTrci: the pair link and the automation switch go to the
        // mixer's live flags, the rest to the render's. A track of the old layout starts with its
        // equalizer off.
        rt.tr_Flags = (word & ~kTrciLiveBits) | (oldLayout ? kRtEqualizerOff : 0);
        rt.tr_MixFlags = (rt.tr_MixFlags & ~kTrciLiveBits) | (word & kTrciLiveBits);
        si->si_Flags = oldLayout ? storedFlags & ~0xC00u : storedFlags;
    } else {
        // A mixer setup may change just the bits 0x1 and 0x4; the others describe the track that
        // is being set up and stay.
        si->si_Flags = (si->si_Flags & ~0x5u) | (storedFlags & 0x5u);
    }
    si->si_Volume = GetI32(image, 36);
    // The 29 bytes of the short form, then the long form from its byte 29 on.
    char name[128] = {};
    GetText(image, 44, 29, name, 30);
    // A name of 40 characters gives 29 from the short field and the other 11 from 136 + 29 = 165.
    // If the short field holds fewer than 29, the name is complete and the long field is not used.
    if (std::strlen(name) == 29) GetText(image, 136 + 29, 128 - 29, name + 29, 128 - 29);
    std::memcpy(si->si_Name, name, sizeof name);
    si->si_Pan = GetI32(image, 76);
    // Device numbers name devices present now.
    const int32_t inputs = Global ? Global->sb_WaveInDevices : 0, outputs = Global ? Global->sb_WaveOutDevices : 0;
    // With two inputs present a stored device 5 becomes 1; with none it becomes -1.
    si->si_TrackSettings[kTsRecordDevice] = std::min(GetI32(image, 84), inputs - 1);
    // A strip whose kind has bit 0x1 keeps the stored number without a limit, and
    // MoveToDefaultDevice passes such strips over as well.
    si->si_TrackSettings[kTsOutputDevice] =
        (GetU32(image, 320) & 0x1) ? GetI32(image, 88) : std::min(GetI32(image, 88), outputs - 1);
    si->si_TrackSettings[kTsSetting92] = GetI32(image, 92);
    si->si_MidiRecordDevice = GetI32(image, 96);
    si->si_MidiPlayDevice = GetI32(image, 100);
    si->si_MidiSettings[0] = GetI32(image, 104);
    if (si->si_MidiSettings[0] && (si->si_Flags & 0x100)) si->si_Flags = (si->si_Flags & ~0x100u) | 0x10000000u;
    si->si_MidiSettings[2] = GetI32(image, 108);
    si->si_MidiSettings[1] = GetI32(image, 112);
    std::memcpy(si->si_MidiBytes, image + 116, 4);
    for (int32_t i = 0; i < 3; ++i) si->si_Panes[i].pv_HeightFactor = GetI32(image, 264 + 4 * i);
    for (int32_t i = 0; i < 5; ++i) si->si_HeaderControls.hc_Words[i] = GetI32(image, 276 + 4 * i);
    si->si_Volume2 = oldLayout ? 32767 : GetI32(image, 316);
    si->si_StripGroup.sg_Kind = GetU32(image, 320);
    // The old table goes first, then one is made from the stored length. A length of zero, below
    // zero or above 1024 leaves the track without a table, and its send entries then find no place
    // and are ignored.
    IntTableFree(&rt.tr_Sends);
    if (const int32_t sends = GetI32(image, 324); sends > 0 && sends <= kMaxStoredSends) IntTableResize(&rt.tr_Sends, sends);
    // An order that is all zero was never stored and gets the default. In a stored one the last
    // byte is forced to zero before EnsureFxInsertsEntry works on it.
    if (!AllZero(image + 328, 20)) {
        std::memcpy(rt.tr_EffectOrder, image + 328, 20);
        rt.tr_EffectOrder[19] = 0;
        EnsureFxInsertsEntry(rt.tr_EffectOrder);
    } else {
        std::memcpy(rt.tr_EffectOrder, kDefaultStripCode, 20);
    }
    if (image[358]) GetText(image, 358, 260, si->si_TakeName, sizeof si->si_TakeName);
    rt.tr_MixValues[0] = GetI32(image, 620);
    rt.tr_Equalizer.eq_OutputGainDb = GetMaskedGain(pi, image, 628);
    rt.tr_MixValues[1] = GetI32(image, 636);
    rt.tr_MixValues[2] = GetI32(image, 640);
    rt.tr_MixValues[3] = GetI32(image, 648);
    float v652 = GetF32(image, 652);
    // The whole number at 644 counts only while the float at 652 is next to nothing: 3 at 644 and
    // 0 at 652 give 3.0. The float's bits go unconverted into an integer slot, just as BuildTrci
    // writes that slot back.
    if (GetI32(image, 644) && std::fabs(v652) < 0.01f) v652 = float(GetI32(image, 644));
    rt.tr_MixValues[4] = int32_t(FloatBits(v652));
    si->si_MidiSetting16 = int16_t(GetU16(image, 656));
    si->si_MidiSettings[5] = GetI32(image, 660);
    return 1;
}

int32_t ReadCntr(ProjektLoadState* st, const plat::MmioChunk& c, SampleInfo* si) {
    uint8_t image[kCntrBytes] = {};
    // A chunk that ends early leaves colour and controller at -1, because 0 would be a real colour
    // and a real controller number.
    PutI32(image, 4, -1);
    PutI32(image, 16, -1);
    PutU32(image, 96, 0xFFFF0000u);
    if (!ReadOver(st->lf_File, c, image, kCntrBytes)) return 0;
    // A curve number the track does not have is passed over, so it costs the curve and not the
    // load. The points arrive in chunks of their own.
    RubberBand* band = GetTrackEnvelope(si, GetI32(image, 0));
    if (!band) return 1;
    band->rb_Colour = GetI32(image, 4);
    band->rb_Flags = GetU32(image, 8);
    band->rb_Channel = GetI32(image, 12);
    band->rb_Controller = GetI32(image, 16);
    GetText(image, 20, 30, band->rb_Name, sizeof band->rb_Name);
    MidiTemplate& t = band->rb_Template;
    t.mt_Length = image[50];
    t.mt_ValueIndex = image[51] & 0x7F;
    t.mt_Flags = (image[51] & 0x80) ? kMidiTemplateTwoBytes : 0;
    std::memcpy(t.mt_Bytes, image + 52, 32);
    band->rb_PluginSlot = GetI32(image, 84);
    band->rb_Parameter = GetI32(image, 88);
    band->rb_PluginId = GetI32(image, 92);
    return 1;
}

int32_t ReadRubb(ProjektLoadState* st, const plat::MmioChunk& c, SampleInfo* si) {
    uint8_t image[kRubbBytes] = {};
    if (!ReadOver(st->lf_File, c, image, kRubbBytes)) return 0;
    const int32_t index = GetI32(image, 16);
    if (!IndexInTable(index, kEnvelopeCount)) return 1;
    // The envelope switches are forced on while the point goes in and put back right after, so
    // that the points of an envelope that is switched off are loaded too.
    const uint32_t saved = si->si_Flags;
    si->si_Flags |= kTfVolumeEnvelope | kTfPanEnvelope;
    if (st->lf_Projekt->pi_Surround.sl_Switch || (saved & 0x10000)) si->si_Flags |= kTfSurroundEnvelope;
    AddEnvelopePoint(si, GetI32(image, 0), GetI32(image, 8), GetU32(image, 12), index, 0);
    si->si_Flags = saved;
    return 1;
}

} // namespace

namespace {

// The length of a send table as the track's trci gave it.
int32_t SendTableLength(SampleInfo* si, int32_t at) {
    // The kept trci image is asked and not the table, because a table can be longer than the
    // length it was made for. Without a kept image the length is 0 and every entry is ignored.
    const RawChunk* kept = FindRawChunk(si->si_RawChunks, kRpTrackInfo, 0);
    return kept && kept->rc_Size >= at + 4 ? GetI32(RawChunkData(kept), at) : 0;
}

// taux and vaux name an entry of the track's first or second send table; the first is the
// track's send table, the second stays as read.
int32_t ReadSendEntry(ProjektLoadState* st, const plat::MmioChunk& c, SampleInfo* si) {
    uint8_t image[16] = {};
    if (!ReadOver(st->lf_File, c, image, 16)) return 0;
    const bool sends = c.ckid == VipFileId("taux");
    const int32_t index = GetI32(image, 0);
    // An index beyond the stored length is ignored, so a damaged entry costs one send and not the
    // load.
    if (!IndexInTable(index, SendTableLength(si, sends ? 324 : 624))) return 1;
    if (!sends) return KeepRawChunk(st->lf_File, c, &si->si_RawChunks, kRpTrackSends) ? 1 : 0;
    IntTableEntry* e = IntTableAt(si->si_Rt.tr_Sends, index);
    // The table can be missing even though the index was accepted: a stored length above the limit
    // makes none.
    if (!e) return 1;
    SetSendEntryFlags(e, GetI32(image, 8));
    __atomic_store_n(&e->it_Word2, GetI32(image, 12), __ATOMIC_RELAXED);
    SetSendEntryKey(e, GetI32(image, 4));
    return 1;
}

int32_t ReadTrackBlock(ProjektLoadState* st, const plat::MmioChunk& c, SampleInfo* si) {
    TrackRtBlock& rt = si->si_Rt;
    uint8_t image[kDynamicsChunkBytes];
    if (c.ckid == kCkTcmp) {
        // The dynamics chunk is laid over the track's present values, so a short one leaves the
        // rest alone. The echo chunk further down is laid over fixed defaults, so a short one
        // resets the rest.
        PackDynamicsBlock(rt.tr_Dynamics, image);
        if (!ReadOver(st->lf_File, c, image, kDynamicsChunkBytes)) return 0;
        UnpackDynamicsBlock(image, &rt.tr_Dynamics, 0);
        // Older files switched the distortion by the dynamics' sixth value.
        if ((st->lf_LoadFlags & kLfOldTrackLayout) && rt.tr_Dynamics.distortionOn) rt.tr_Flags |= kRtDistortionOn;
        return 1;
    }
    if (c.ckid == kCkTeco) {
        DefaultEchoImage(image);
        if (!ReadOver(st->lf_File, c, image, kEchoChunkBytes)) return 0;
        UnpackEchoBlock(image, &rt.tr_Echo);
        return 1;
    }
    return 1;
}

// One of the track's equalizer bands or filter states.
int32_t ReadTrackEq(ProjektLoadState* st, const plat::MmioChunk& c, SampleInfo* si, const TrackEqChunk& k) {
    uint8_t image[kParamBandBytes];
    const int32_t bytes = k.band ? kEqBandBytes : kParamBandBytes;
    void* record = TrackEqRecord(si, k);
    PutRecordWords(image, record, bytes);
    // The fourth word is the band's type. It is cleared beforehand, so a chunk without it gives
    // type 0 and not the type the band had.
    if (k.band) PutI32(image, 12, 0);
    if (!ReadOver(st->lf_File, c, image, bytes)) return 0;
    GetRecordWords(image, record, bytes);
    return 1;
}

} // namespace

int32_t LoadTrackChunks(ProjektLoadState* st, const plat::MmioChunk& list, SampleInfo* si) {
    // A mixer setup brings the track's whole mixer part anew.
    if (st->lf_LoadFlags & kLfSettingsOnly) {
        // Without this the chunks of the setup would be appended to those the track already keeps,
        // and the next save would write both.
        FreeRawChunks(&si->si_RawChunks);
        svc::effects::ReleaseEffectChains(&si->si_Rt.tr_Chains, &si->si_Rt.tr_ChainCount);
    }
    ChunkWalker walker(st->lf_File, list);
    plat::MmioChunk c;
    // A graph's header chunks ("idrx", "id2x") wait for its graph: kept with it when the graph
    // stays as read, dropped when the plug-in host takes the graph.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> graphHeaders;
    auto keepHeaders = [&] {
        for (auto& h : graphHeaders)
            AppendRawChunk(&si->si_RawChunks, h.first, 0, kRpTrackGraphs, h.second.data(), int32_t(h.second.size()));
        graphHeaders.clear();
    };
    for (int32_t r; (r = walker.Next(&c)) != 0;) {
        if (r < 0) return 0;
        int32_t ok = 1;
        // The graph ids all end in 'x': most chunks (the strips) are told apart by one test.
        const bool graphHeader = EndsInX(c.ckid) && (c.ckid == kCkIdrx || c.ckid == kCkId2x);
        const bool trackGraph = EndsInX(c.ckid) && OneOf(c.ckid, kTrackGraphIds);
        // Tested before a buffer is made, so a damaged size cannot ask for a huge one. Leave must
        // still be called, or the walk would not reach the next chunk.
        if ((graphHeader || trackGraph) && ChunkPayload(c) > kMaxRawChunkBytes) {
            walker.Leave(c);  // too large to keep, as any kept chunk
            continue;
        }
        if (graphHeader) {
            std::vector<uint8_t> data(size_t(ChunkPayload(c)) + 1);
            const int32_t n = int32_t(data.size() - 1);
            if (ReadChunkOver(st->lf_File, c, data.data(), n) != n) return 0;
            data.resize(size_t(n));
            graphHeaders.emplace_back(c.ckid, std::move(data));
            walker.Leave(c);
            continue;
        }
        if (trackGraph) {
            std::vector<uint8_t> data(size_t(ChunkPayload(c)) + 1);
            const int32_t n = int32_t(data.size() - 1);
            if (ReadChunkOver(st->lf_File, c, data.data(), n) != n) return 0;
            const bool pre = c.ckid == VipFileId("1tdx");
            // Of the graph ids only 1tdx is passed as the pre part. If the host takes the graph,
            // the headers before it have done their work and are dropped.
            if (svc::plugins::LoadTrackGraphChunk(si, pre ? 1 : 0, data.data(), n)) {
                graphHeaders.clear();
            } else {
                // Headers first and the graph after them: kept chunks are written in chain order,
                // and the next load expects a header ahead of its graph.
                keepHeaders();
                AppendRawChunk(&si->si_RawChunks, c.ckid, 0, kRpTrackGraphs, data.data(), n);
            }
            walker.Leave(c);
            continue;
        }
        // Any other chunk ends the run of headers. No graph has followed them directly, so they
        // are kept now, which leaves them ahead of whatever this chunk may add.
        keepHeaders();
        switch (c.ckid) {
        case kCkTrci: ok = ReadTrci(st, c, si); break;
        case kCkTsur: {
            uint8_t image[kTsurBytes];
            DefaultTsur(image);
            ok = ReadOver(st->lf_File, c, image, kTsurBytes);
            for (int32_t i = 0; i < kPannerWords; ++i) si->si_Panner.tp_Words[i] = GetI32(image, 4 * i);
            break;
        }
        case kCkNsml: {
            uint8_t image[kNsmlBytes] = {};
            ok = ReadOver(st->lf_File, c, image, kNsmlBytes);
            const int32_t index = GetI32(image, 0);
            // An entry outside the table is ignored and does not fail the load.
            if (ok && IndexInTable(index, kTrackStripStates)) {
                StripState read;
                for (int32_t k = 0; k < 8; ++k) read.ss_Words[k] = GetI32(image, 4 * k);
                // An unassigned entry changes nothing in states not yet made.
                if (si->si_StripStates || !IsUnassignedStripState(read, index))
                    if (StripState* states = MakeTrackStripStates(si)) states[index] = read;
            }
            break;
        }
        case kCkCntr: ok = ReadCntr(st, c, si); break;
        case kCkRubb: ok = ReadRubb(st, c, si); break;
        case kCkLIST:
            if (c.fccType == kCkObjs) {
                // The insert point -1 keeps the objects at their stored positions. A mixer setup
                // leaves the track's own objects alone and passes the list over.
                if (!(st->lf_LoadFlags & kLfSettingsOnly)) LoadObjectChunks(st, c, si, st->lf_Projekt, -1, &ok);
            } else if (c.fccType == kCkAUFX) {
                ok = KeepEffectChainList(st->lf_File, c, &si->si_RawChunks, kRpTrackChains, &si->si_Rt.tr_Chains,
                                         &si->si_Rt.tr_ChainCount);
            }
            break;
        // The rest by one test of the id: a track holds dozens of these chunks.
        case VipFileId("mmsr"): ok = ReadMmsr(st, c); break;
        case kCkVstx: ok = ReadTrackVstChunk(st->lf_File, c, si); break;
        case VipFileId("vsir"): ok = ReadTrackInstrumentChunk(st->lf_File, c, si); break;
        case VipFileId("taux"):
        case VipFileId("vaux"): ok = ReadSendEntry(st, c, si); break;
        case kCkTcmp:
        case kCkTeco: ok = ReadTrackBlock(st, c, si); break;
        case kTrackEqChunks[0].id: ok = ReadTrackEq(st, c, si, kTrackEqChunks[0]); break;
        case kTrackEqChunks[1].id: ok = ReadTrackEq(st, c, si, kTrackEqChunks[1]); break;
        case kTrackEqChunks[2].id: ok = ReadTrackEq(st, c, si, kTrackEqChunks[2]); break;
        case kTrackEqChunks[3].id: ok = ReadTrackEq(st, c, si, kTrackEqChunks[3]); break;
        case kTrackEqChunks[4].id: ok = ReadTrackEq(st, c, si, kTrackEqChunks[4]); break;
        case kTrackEqChunks[5].id: ok = ReadTrackEq(st, c, si, kTrackEqChunks[5]); break;
        case kTrackEqChunks[6].id: ok = ReadTrackEq(st, c, si, kTrackEqChunks[6]); break;
        case kTrackEqChunks[7].id: ok = ReadTrackEq(st, c, si, kTrackEqChunks[7]); break;
        default: break;  // no record of a track holds it
        }
        if (!ok) return 0;
        walker.Leave(c);
    }
    // Headers at the very end of the list had no chunk behind them to trigger this.
    keepHeaders();
    return 1;
}

// --- objects ---

namespace {

int32_t TrackIndexIn(ProjektInfo* pi, SampleInfo* si) {
    // A track that is not found gives 0, the number of the first track; SourceTrack reads 0 the
    // same way.
    int32_t i = 0;
    for (ListNode* t = pi ? ListFirst(&pi->pi_Tracks) : nullptr; t; t = ListNext(t), ++i)
        if (TrackNode(t) == si) return i;
    return 0;
}

// The length objc gave the send table while the table is still the one it made, else the
// table's own.
int32_t StoredSendCount(const PlayListEntry* o) {
    const int32_t count = IntTableCount(o->ple_LoopTable);
    const RawChunk* kept = FindRawChunk(o->ple_RawChunks, kRpObjectInfo, 0);
    const int32_t stored = kept && kept->rc_Size >= 4 ? GetI32(RawChunkData(kept), 0) : 0;
    // Tables grow in steps of four: a stored length of 5 makes a table of 8, and 2 makes one of 4.
    // While the table still has that size the stored length is written, so 8 goes out as 5. Once
    // it has grown to 12, 12 is written.
    if (stored > 0 && stored <= kMaxStoredSends && count == (stored < 4 ? 4 : (stored + 3) / 4 * 4)) return stored;
    return count;
}

void BuildObjc(ProjektInfo* vip, PlayListEntry* o, uint8_t* image) {
    std::memset(image, 0, kObjcBytes);
    // The source's number must have been given out for this same save, as WriteVipProjektFile does
    // before it writes the tracks. An object without a source stores -1, which FindSourceById does
    // not match.
    PutI32(image, 0, o->ple_PI ? o->ple_PI->pi_SourceId : -1);
    PutI32(image, 4, TrackIndexIn(o->ple_PI, o->ple_SI));
    PutI32(image, 8, o->ple_SourceStart);
    PutI32(image, 12, o->ple_SourceEnd);
    PutI64(image, 16, o->ple_StartZeit);
    PutI64(image, 24, o->ple_EndZeit);
    PutI32(image, 40, o->ple_HotSpot);
    // Flag 0x1000 is a request to the loader, which gives the track a take name from the object
    // and then clears it. It is not written, so that the next load does not repeat it.
    PutU32(image, 48, o->ple_Flags & ~0x1000u);
    PutU32(image, 52, o->ple_WaveColor);
    PutU32(image, 56, o->ple_BackColor);
    PutI32(image, 60, o->ple_Group);
    PutI32(image, 64, o->ple_Group2);
    PutI32(image, 72, o->ple_FadeIn);
    PutI32(image, 80, o->ple_FadeOut);
    PutI32(image, 88, o->ple_Volume);
    PutI32(image, 92, o->ple_Value1);
    PutI32(image, 96, o->ple_LoopStart);
    PutI32(image, 100, o->ple_LoopEnd);
    PutI32(image, 112, o->ple_FadeInShape);
    PutI32(image, 116, o->ple_FadeOutShape);
    PutText(image, 120, 29, o->ple_Name);
    PutF32(image, 152, o->ple_Float1);
    PutF32(image, 160, o->ple_Float2);
    PutI32(image, 164, o->ple_Value3);
    PutI32(image, 168, o->ple_Value4);
    PutI32(image, 172, o->ple_Value5);
    for (int32_t i = 0; i < 4; ++i) PutI32(image, 176 + 4 * i, -1);
    PutF32(image, 192, float(o->ple_Ratio1));
    // Stored as the distance from 1: a ratio of 0.25 goes out as 0.75, and the load subtracts it
    // from 1 again.
    PutF32(image, 196, float(1.0 - o->ple_Ratio2));
    PutU32(image, 200, o->ple_Flags2);
    PutF32(image, 336, o->ple_Stretch);
    PutI32(image, 340, o->ple_StretchLoopStart);
    PutI32(image, 344, o->ple_StretchLoopEnd);
    PutI32(image, 348, o->ple_Resampler.rs_Words[0]);
    PutI32(image, 352, o->ple_Resampler.rs_Words[1]);
    PutI32(image, 356, o->ple_Level2);
    PutI32(image, 364, o->ple_Value6);
    // An object without an equalizer block writes a gain of 0, and saving does not make a block
    // for it.
    float gain = 0.0f;
    if (float* g = ObjectEqGain(o, 0)) gain = *g;
    PutMaskedGain(vip, image, 368, gain);
    std::memcpy(image + 376, o->ple_MixState, 20);
    PutI32(image, kObjcLoopCount, StoredSendCount(o));
}

// --- the object's dynamics ("ocmp") and equalizer bands ("oequ") ---

constexpr uint32_t kCkOcmp = VipFileId("ocmp");
constexpr uint32_t kCkOequ = VipFileId("oequ");
constexpr uint32_t kCkTaux = VipFileId("taux");
constexpr int32_t kOequBytes = 76;
constexpr int32_t kOequStateWords = 14;
static_assert(offsetof(DynamicsRecord, distortionTable) == 104, "26 words before the table pointer");

// The values a user sets; the rest is working state the load recomputes.
bool SameDynamicsSettings(const DynamicsRecord& a, const DynamicsRecord& b) {
    // Relies on the layout: the first eight 4-byte fields are user settings and must stay in
    // front. The bits are compared, so 0.0 and -0.0 count as different and cause the record to be
    // written anew.
    return std::memcmp(&a, &b, 8 * 4) == 0 && std::memcmp(&a.outputGainDb, &b.outputGainDb, 4) == 0;
}
// The record a stored chunk reads into, over the given record.
DynamicsRecord DecodeOcmp(const uint8_t* data, int32_t size, const DynamicsRecord& over) {
    uint8_t image[kDynamicsChunkBytes];
    PackDynamicsBlock(over, image);
    // A longer chunk is cut and a shorter one leaves the values packed from over. The result is
    // built in a copy, so a caller may pass the very record it assigns the result to.
    std::memcpy(image, data, size_t(std::min(size, kDynamicsChunkBytes)));
    DynamicsRecord r = over;
    UnpackDynamicsBlock(image, &r, 1);
    return r;
}

// One band as "oequ" stores it: index, gain, frequency, width, filter words 0-13, type.
struct OequValues {
    EqBand band;
    uint32_t words[kOequStateWords];
};
OequValues BandValues(const EqBlock& b, int32_t i) {
    OequValues v;
    v.band = b.eq_Bands[i];
    // Takes the first 14 of the state's words; the fifteenth, which a track's chunk does carry,
    // has no place in oequ.
    std::memcpy(v.words, &b.eq_States[i], sizeof v.words);
    return v;
}
bool SameBand(const OequValues& a, const OequValues& b) {
    return std::memcmp(&a.band, &b.band, sizeof a.band) == 0 && std::memcmp(a.words, b.words, sizeof a.words) == 0;
}
void PackOequ(int32_t index, const OequValues& v, uint8_t* image) {
    // The image has its own order: the type, fourth in the record, comes last, behind the filter
    // words at 16 + 4 * 14 = 72. The records therefore cannot be copied as a block.
    PutI32(image, 0, index);
    PutF32(image, 4, v.band.eb_GainDb);
    PutF32(image, 8, v.band.eb_FrequencyHz);
    PutF32(image, 12, v.band.eb_Width);
    for (int32_t k = 0; k < kOequStateWords; ++k) PutU32(image, 16 + 4 * k, v.words[k]);
    PutI32(image, 72, v.band.eb_Type);
}
// Index -1 when the chunk names no band.
int32_t DecodeOequ(const uint8_t* data, int32_t size, OequValues* v) {
    uint8_t image[kOequBytes] = {};
    std::memcpy(image, data, size_t(std::min(size, kOequBytes)));
    const int32_t index = GetI32(image, 0);
    // With -1 the values are not filled in, so the caller has to test the index before it looks at
    // them.
    if (!IndexInTable(index, 4)) return -1;
    v->band = EqBand{GetF32(image, 4), GetF32(image, 8), GetF32(image, 12), GetI32(image, 72)};
    for (int32_t k = 0; k < kOequStateWords; ++k) v->words[k] = GetU32(image, 16 + 4 * k);
    return index;
}
const EqBlock& DefaultObjectEq() {
    static EqBlock block;
    // Filled once, at first use, as part of the static's initialization; every later call hands
    // out the same block as a measure for comparison.
    static const bool made = (InitObjectDspSettings(&block), true);
    (void)made;
    return block;
}

// A band into the object's equalizer; the block is made only for a band off the defaults.
void SetObjectEqBand(PlayListEntry* o, const uint8_t* image, int32_t size) {
    OequValues v;
    // A band equal to the default makes no block, which keeps most of the cost off objects that
    // have no equalizer. If a block exists already, the band is written even when it equals the
    // default.
    const int32_t i = DecodeOequ(image, size, &v);
    if (i < 0) return;
    if (!o->ple_DspSettings && SameBand(v, BandValues(DefaultObjectEq(), i))) return;
    EqBlock* b = GetObjectDspSettings(o);
    if (!b) return;
    b->eq_Bands[i] = v.band;
    std::memcpy(static_cast<void*>(&b->eq_States[i]), v.words, sizeof v.words);
}

struct ObjectWriteState {
    // Notes for one object which of its records a kept chunk has already stood for.
    // WriteObjectRecordsLeft adds what is unmarked, so the marks have to start empty for each
    // object.
    PlayListEntry* object;
    bool ocmp;
    bool oequ[4];
    std::vector<bool> taux;  // the send entries a kept chunk stood for
};

// One send entry as "taux" stores it: index, target, flags, level bits.
void PackTaux(int32_t index, const IntTableEntry& e, uint8_t* image) {
    PutI32(image, 0, index);
    PutI32(image, 4, __atomic_load_n(&e.it_Key, __ATOMIC_RELAXED));
    PutI32(image, 8, __atomic_load_n(&e.it_Word1, __ATOMIC_RELAXED));
    PutI32(image, 12, __atomic_load_n(&e.it_Word2, __ATOMIC_RELAXED));
}

// A kept chunk stands for the record it was read into: written as read while the record
// still holds what it read, else from the record.
int32_t WriteObjectRecordChunk(ChunkWriter* w, const RawChunk* rc, void* context) {
    auto* st = static_cast<ObjectWriteState*>(context);
    PlayListEntry* o = st->object;
    if (rc->rc_Id == kCkOcmp && !st->ocmp) {
        st->ocmp = true;
        // Decoded over a default record and not over the object's own: a short chunk would
        // otherwise take its missing fields from the object, and a change in them would go
        // unnoticed.
        const DynamicsRecord kept = DecodeOcmp(RawChunkData(rc), rc->rc_Size, DynamicsRecord{});
        if (SameDynamicsSettings(kept, o->ple_Dynamics)) return 0;
        uint8_t image[kDynamicsChunkBytes];
        PackDynamicsBlock(o->ple_Dynamics, image);
        w->WriteChunk(kCkOcmp, image, kDynamicsChunkBytes);
        return 1;
    }
    if (rc->rc_Id == kCkOequ) {
        OequValues kept;
        const int32_t i = DecodeOequ(RawChunkData(rc), rc->rc_Size, &kept);
        // A chunk that names no band, or a band already dealt with, goes out as it was read.
        if (i < 0 || st->oequ[i]) return 0;
        st->oequ[i] = true;
        const OequValues now = BandValues(*PeekObjectDspSettings(o), i);
        if (SameBand(kept, now)) return 0;
        uint8_t image[kOequBytes];
        PackOequ(i, now, image);
        w->WriteChunk(kCkOequ, image, kOequBytes);
        return 1;
    }
    if (rc->rc_Id == kCkTaux) {
        // An entry the table no longer has, or one already written, goes.
        uint8_t kept[16] = {};
        std::memcpy(kept, RawChunkData(rc), size_t(std::min(rc->rc_Size, 16)));
        const int32_t i = GetI32(kept, 0);
        const IntTableEntry* e = IntTableAt(static_cast<const int32_t*>(o->ple_LoopTable), i);
        // Returning 1 without writing drops the chunk. The table test comes first and guards the
        // index into taux, which has just as many places as the table has entries.
        if (!e || st->taux[size_t(i)]) return 1;
        st->taux[size_t(i)] = true;
        uint8_t now[16];
        PackTaux(i, *e, now);
        // A kept chunk shorter than 16 bytes is written anew at full length, even when the bytes
        // it has are still right.
        if (rc->rc_Size >= 16 && std::memcmp(kept, now, 16) == 0) return 0;
        w->WriteChunk(kCkTaux, now, 16);
        return 1;
    }
    return 0;
}

// What no kept chunk stood for and differs from the defaults; every send entry of a table no
// file gave, the used ones of a table read.
void WriteObjectRecordsLeft(ChunkWriter* w, const ObjectWriteState& st) {
    PlayListEntry* o = st.object;
    const int32_t* table = o->ple_LoopTable;
    const bool read = FindRawChunk(o->ple_RawChunks, kRpObjectInfo, 0) != nullptr;
    for (int32_t i = 0; i < IntTableCount(table); ++i) {
        const IntTableEntry* e = IntTableAt(table, i);
        // An entry with key -1 and both other words zero is unused. In a table that came from a
        // file it may be left out, because the loader makes the entries from the stored length; a
        // table made here writes them all.
        if (st.taux[size_t(i)] || (read && e->it_Key == -1 && e->it_Word1 == 0 && e->it_Word2 == 0)) continue;
        uint8_t image[16];
        PackTaux(i, *e, image);
        w->WriteChunk(kCkTaux, image, 16);
    }
    if (!st.ocmp && !SameDynamicsSettings(o->ple_Dynamics, DynamicsRecord{})) {
        uint8_t image[kDynamicsChunkBytes];
        PackDynamicsBlock(o->ple_Dynamics, image);
        w->WriteChunk(kCkOcmp, image, kDynamicsChunkBytes);
    }
    if (!o->ple_DspSettings) return;
    for (int32_t i = 0; i < 4; ++i) {
        const OequValues now = BandValues(*o->ple_DspSettings, i);
        // Bands equal to the default are left out, which matches SetObjectEqBand: the loader makes
        // no block for them either.
        if (st.oequ[i] || SameBand(now, BandValues(DefaultObjectEq(), i))) continue;
        uint8_t image[kOequBytes];
        PackOequ(i, now, image);
        w->WriteChunk(kCkOequ, image, kOequBytes);
    }
}

} // namespace

int32_t WriteObjectList(ProjektInfo* pi, SampleInfo* si, ChunkWriter* w, int32_t selectedOnly) {
    if (!w->BeginList(kCkObjs)) return 0;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = Entry(n);
        if (selectedOnly && !(o->ple_Flags & kPleSelected)) continue;
        uint8_t image[kObjcBytes];
        BuildObjc(pi, o, image);
        w->WriteChunk(kCkObjc, image, kObjcBytes);
        // The tempo and channel data go out only for an object that plays a MIDI track.
        if (o->ple_SI && (o->ple_SI->si_Format & kSdkMidi)) {
            uint8_t m[kOmidBytes] = {};
            PutF32(m, 0, o->ple_Tempo);
            std::memcpy(m + 4, &o->ple_ChannelMap[0][0], 48);
            std::memcpy(m + 52, &o->ple_ChannelMap[3][0], 32);
            PutU16(m, 84, uint16_t(o->ple_Short1));
            PutU16(m, 86, uint16_t(o->ple_Short2));
            m[88] = o->ple_Byte1;
            // Only the low four bits are stored; ReadOmid puts them back and leaves the upper four
            // of the object alone.
            m[89] = uint8_t(o->ple_Byte2 & 0xF);
            w->WriteChunk(kCkOmid, m, kOmidBytes);
        }
        for (int32_t k = 0; k < 4; ++k) {
            ObjectCurve& curve = o->ple_Envelopes[k];
            // A curve without points is not stored, and with it go its name and flags.
            if (ListIsEmpty(&curve.oc_Points)) continue;
            uint8_t r[kOrulBytes] = {};
            PutI32(r, 0, k);
            PutI32(r, 4, -1);
            PutU32(r, 8, curve.oc_Flags);
            PutI32(r, 12, -1);
            PutI32(r, 16, -1);
            PutText(r, 20, 28, curve.oc_Name);
            PutU16(r, 48, uint16_t(curve.oc_Value));
            w->WriteChunk(kCkOrul, r, kOrulBytes);
            for (ListNode* pn = ListFirst(&curve.oc_Points); pn; pn = ListNext(pn)) {
                const RubberListEntry* p = FromNode<RubberListEntry>(pn);
                uint8_t u[kOrupBytes] = {};
                PutI32(u, 0, p->rle_Position);
                PutI32(u, 8, p->rle_Value);
                PutU32(u, 12, p->rle_Flags);
                PutI32(u, 16, k);
                w->WriteChunk(kCkOrup, u, kOrupBytes);
            }
        }
        // The marks for the sends are made as long as the table is now. The table must not change
        // until both writers below have finished with them.
        ObjectWriteState records{o, false, {}, std::vector<bool>(size_t(IntTableCount(o->ple_LoopTable)), false)};
        WriteKeptWithEffectChains(w, o->ple_RawChunks, kRpObjectChunks, o->ple_Effects, o->ple_EffectCount,
                                  WriteObjectRecordChunk, &records);
        // Has to come after the kept chunks, which set the marks in records; called earlier, it
        // would write each record that a kept chunk stands for a second time.
        WriteObjectRecordsLeft(w, records);
        // Headers still waiting at this place ended the object's chunks when it was read, with no
        // graph after them, so they again go behind the others.
        WriteRawChunks(w, o->ple_RawChunks, kRpGraphHeader);
        if (!svc::plugins::WriteObjectGraphChunks(o, w)) return 0;
    }
    return w->End();
}

namespace {

ProjektInfo* FindSourceById(int32_t id) {
    // Negative ids are turned away because -1 is what ReadPhys gives to projects that are no
    // source of this file; without the test an object storing -1 would match one of them.
    if (!Global || id < 0) return nullptr;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        if (FromNode<ProjektInfo>(n)->pi_SourceId == id) return FromNode<ProjektInfo>(n);
    return nullptr;
}

// The source's track of a stored index (the first for 0 or below, none beyond the count).
SampleInfo* SourceTrack(ProjektInfo* source, int32_t index) {
    if (index <= 0) return FirstTrack(source);
    // pi_Mode is the number of tracks of the source. An index beyond it gives null, and the object
    // that asked is then skipped.
    if (index >= source->pi_Mode) return nullptr;
    ListNode* t = ListFirst(&source->pi_Tracks);
    while (t && index-- > 0) t = ListNext(t);
    return TrackNode(t);
}

PlayListEntry* CreateObjectFromChunk(ProjektInfo* vip, SampleInfo* track, const uint8_t* image, ProjektInfo* source,
                                     SampleInfo* sourceTrack, bool* oldLayout) {
    // One hold of the list lock for the object's making and insert; the takes inside nest at
    // the cost of a count (each taken alone was most of a large load's time).
    ListAccessGuard guard(1);
    PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
    if (!o) return nullptr;
    o->ple_PI = source;
    o->ple_SI = sourceTrack;
    o->ple_SourceStart = GetI32(image, 8);
    o->ple_SourceEnd = GetI32(image, 12);
    o->ple_StartZeit = int32_t(GetI64(image, 16));
    o->ple_EndZeit = int32_t(GetI64(image, 24));
    // Start and end are set by now; the alternative end begins equal to the end, as the file has
    // none of its own.
    o->ple_AltEnd = o->ple_EndZeit;
    o->ple_HotSpot = GetI32(image, 40);
    o->ple_Flags = GetU32(image, 48);
    o->ple_WaveColor = GetU32(image, 52);
    o->ple_BackColor = GetU32(image, 56);
    o->ple_Group = uint16_t(GetU32(image, 60));
    o->ple_Group2 = uint16_t(GetU32(image, 64));
    const int64_t length = int64_t(o->ple_EndZeit) - o->ple_StartZeit;
    const int32_t fadeIn = GetI32(image, 72), fadeOut = GetI32(image, 80);
    // A fade that is negative or longer than the object is dropped, not shortened: an object of
    // 1000 samples with a fade of 1200 gets none. The length comes from the positions set above.
    o->ple_FadeIn = fadeIn < 0 || fadeIn > length ? 0 : fadeIn;
    o->ple_FadeOut = fadeOut < 0 || fadeOut > length ? 0 : fadeOut;
    o->ple_Volume = GetI32(image, 88);
    o->ple_Value1 = GetI32(image, 92);
    o->ple_LoopStart = GetI32(image, 96);
    o->ple_LoopEnd = GetI32(image, 100);
    o->ple_FadeInShape = int16_t(GetU32(image, 112));
    o->ple_FadeOutShape = int16_t(GetU32(image, 116));
    GetText(image, 120, 29, o->ple_Name, 29);
    o->ple_Float1 = GetF32(image, 152);
    o->ple_Float2 = GetF32(image, 160);
    o->ple_Value3 = GetI32(image, 164);
    o->ple_Value4 = GetI32(image, 168);
    o->ple_Value5 = GetI32(image, 172);
    o->ple_Flags2 = GetU32(image, 200);
    const float stretch = GetF32(image, 336);
    o->ple_Stretch = std::isfinite(stretch) ? stretch : 1.0f;
    const int32_t sls = GetI32(image, 340), sle = GetI32(image, 344);
    // -1 means that no stretched loop was stored, and the plain loop points are used. They must
    // have been read before this line.
    o->ple_StretchLoopStart = sls == -1 ? o->ple_LoopStart : sls;
    o->ple_StretchLoopEnd = sle == -1 ? o->ple_LoopEnd : sle;
    o->ple_Resampler.rs_Words[0] = GetI32(image, 348);
    o->ple_Resampler.rs_Words[1] = GetI32(image, 352);
    o->ple_Value6 = GetI32(image, 364);
    // Needs the name read above. The flag is cleared once the track's take name is set, so it does
    // not stay with the object.
    if (o->ple_Flags & 0x1000) {
        SetTakeNameFromObject(o, track);
        o->ple_Flags &= ~0x1000u;
    }
    uint32_t& rf = o->ple_Resampler.rs_Flags;
    // Two object flags are mirrored into the resampler's own word: 0x40 becomes bit 0 and 0x100000
    // bit 1. The resampler's other bits stay.
    rf = (rf & ~0x3u) | ((o->ple_Flags2 & 0x40) ? 0x1u : 0u) | ((o->ple_Flags2 & 0x100000) ? 0x2u : 0u);
    o->ple_Level2 = GetI32(image, 356);
    *oldLayout = o->ple_Level2 <= 0;
    // A second level of zero or below marks an object of the old layout, which gets the level
    // 65535. The caller remembers the mark, because ReadObjectKept derives some switches from it.
    if (*oldLayout) o->ple_Level2 = 65535;
    const float gain = GetMaskedGain(vip, image, 368);
    // A gain other than 0 makes the equalizer block. With a zero stamp nothing was stored, and a
    // block is then set to 0 only if there is one already.
    if (gain != 0.0f || GetU32(image, 368) == 0)
        if (float* g = ObjectEqGain(o, gain != 0.0f)) *g = gain;
    if (!AllZero(image + 376, 20)) {
        std::memcpy(o->ple_MixState, image + 376, 20);
        o->ple_MixState[19] = 0;
    } else {
        std::memcpy(o->ple_MixState, kDefaultMixState, 20);
    }
    // The object now refers to this track's samples and takes a lock of its own on them.
    if (o->ple_SI) LockSample(o->ple_SI);
    // The send table as long as stored; the stored length goes back while the table keeps it.
    if (const int32_t sends = GetI32(image, kObjcLoopCount); sends > 0) {
        // The stored length is kept beside the table, since the table may have been rounded up.
        // ReadObjectKept checks the send entries against it and StoredSendCount writes it back.
        AppendRawChunk(&o->ple_RawChunks, kCkObjc, 0, kRpObjectInfo, image + kObjcLoopCount, 4);
        if (sends <= kMaxStoredSends) IntTableResize(&o->ple_LoopTable, sends);
    }
    const float r1 = GetF32(image, 192);
    // Kept within 0 to 1. The -1 that LoadObjectChunks prepares for a short chunk becomes 0 this
    // way.
    o->ple_Ratio1 = std::isfinite(r1) ? std::clamp(double(r1), 0.0, 1.0) : 0.0;
    // Takes back the form BuildObjc writes: 0.75 gives 0.25. The prepared -1 of a short chunk
    // gives 2, which the next line turns into 0.
    const double r2 = 1.0 - double(GetF32(image, 196));
    o->ple_Ratio2 = !std::isfinite(r2) ? 0.0 : r2 < 0.0 ? 1.0 : r2 > 1.0 ? 0.0 : r2;
    // The derived values are worked out while the object is not yet in the track's list, so the
    // list receives it complete.
    ObjectChanged(o, 3, 0x20000);
    ObjectChanged(o, 48, 0x20000);
    InsertObjectSorted(o, track);
    return o;
}

// 1 go on (the object kept or skipped), 0 the load stops.
int32_t CheckObjectInSource(ProjektLoadState* st, uint8_t* image, ProjektInfo* source, SampleInfo* track) {
    const float s = GetF32(image, 336);
    // A stretch that is zero, negative or not finite counts as 1, since the positions are
    // multiplied by it below.
    const double stretch = std::isfinite(s) && s > 0.0f ? s : 1.0;
    const int64_t length = source->pi_Length;
    const int64_t ss = GetI32(image, 8), se = GetI32(image, 12);
    // Object positions are in stretched time: position 1000 at a stretch of 1.5 needs 1500 samples
    // in the source. Reaching exactly to the end is allowed.
    const auto inside = [&](int64_t x) {
        const double v = std::trunc(double(x) * stretch);
        return v >= 0.0 && v <= double(length);
    };
    // A looping object is not tested, because it may play on past the stretch of source it
    // repeats.
    if ((GetU32(image, 48) & kPleLoop) || (inside(ss) && inside(se))) return 1;
    char name[30];
    GetText(image, 120, 29, name, sizeof name);
    char text[1024];
    std::snprintf(text, sizeof text, "%s\n\nObject: \"%s\"   Track: %d   VIP Position: %lld\nFile: %s",
                  GetResString(21243, "Object entry behind physical sample"), name, TrackIndexIn(st->lf_Projekt, track) + 1,
                  static_cast<long long>(GetI64(image, 16)), GetProjektFilePath(source));
    if (AskTwoChoices(text, 21247, 21368, nullptr, 0) != 1) {
        // Objects loaded before this one stay in the project, so the view is brought up to date
        // before the load stops.
        svc::view::RedrawProject(st->lf_Projekt);
        return 0;
    }
    ObjectsShortened = 1;
    // There is nothing in an empty source to shorten the object to. The 2 tells LoadObjectChunks
    // to leave it out and go on.
    if (length <= 0) return 2;  // skip
    const int64_t sourceLength = se - ss;
    int64_t nss = ss, nse = se;
    // Moves a start that lies behind the end: in a source of 1000 samples an object from 1200 to
    // 1500 becomes 700 to 1000 and keeps its 300 samples. One from 900 to 1500 keeps its start and
    // ends at 1000.
    if (nss > length) nss = std::max<int64_t>(length - sourceLength, 0);
    if (nse > length) nse = length;
    const int64_t start = GetI64(image, 16);
    const int64_t storedLength = GetI64(image, 24) - start;
    PutI32(image, 8, int32_t(nss));
    PutI32(image, 12, int32_t(nse));
    // The object's length in the project shrinks with its source part but does not grow, and its
    // start stays. The stretch is then set to 1, so that the shortened positions count directly in
    // source samples.
    PutI64(image, 24, start + std::min(storedLength, std::max<int64_t>(nse - nss, 0)));
    PutF32(image, 336, 1.0f);
    return 1;
}

// The chunks of an object that no record holds; a loop-table entry outside the table is
// ignored.
int32_t ReadObjectKept(ProjektLoadState* st, const plat::MmioChunk& c, PlayListEntry* o, bool oldLayout) {
    if (c.ckid == kCkOcmp) {
        uint8_t image[kDynamicsChunkBytes];
        // The chunk is laid over the object's own dynamics, and the coefficients are worked out
        // anew from the result. It is then kept raw at the end of the method, so that an untouched
        // record can be saved as it came.
        PackDynamicsBlock(o->ple_Dynamics, image);
        if (!ReadOver(st->lf_File, c, image, kDynamicsChunkBytes)) return 0;
        DynamicsRecord& d = o->ple_Dynamics;
        d = DecodeOcmp(image, kDynamicsChunkBytes, d);
        svc::engine::UpdateDynamicsCoefficients(&d);
        if (oldLayout) {
            // Older files switched the object's dynamics by its settings and its sixth value.
            if (d.ratio != 1.0f || d.gateDb > -100.0f || std::fabs(d.outputGainDb) > 0.0001f) o->ple_Flags2 |= 0x1000;
            // Offset 20 holds the sixth value of the stored block; in the old layout anything but
            // zero there sets flag 0x800.
            if (GetI32(image, 20)) o->ple_Flags2 |= 0x800;
        }
    }
    if (c.ckid == kCkOequ) {
        uint8_t image[kOequBytes] = {};
        if (!ReadOver(st->lf_File, c, image, kOequBytes)) return 0;
        SetObjectEqBand(o, image, kOequBytes);
        if (oldLayout && o->ple_DspSettings && EqHasGain(o->ple_DspSettings->eq_Bands, 4)) o->ple_Flags2 |= 0x400;
    }
    if (c.ckid == kCkTaux) {
        uint8_t image[16] = {};
        if (!ReadOver(st->lf_File, c, image, 16)) return 0;
        const RawChunk* kept = FindRawChunk(o->ple_RawChunks, kRpObjectInfo, 0);
        // The length stored in objc is the limit here and not the size of the table, which may be
        // larger.
        const int32_t length = kept && kept->rc_Size >= 4 ? GetI32(RawChunkData(kept), 0) : 0;
        IntTableEntry* e = IndexInTable(GetI32(image, 0), length) ? IntTableAt(o->ple_LoopTable, GetI32(image, 0)) : nullptr;
        // Returns before the chunk is kept, so an entry outside the table does not come back in
        // the next save either.
        if (!e) return 1;
        SetSendEntryFlags(e, GetI32(image, 8));
        __atomic_store_n(&e->it_Word2, GetI32(image, 12), __ATOMIC_RELAXED);
        SetSendEntryKey(e, GetI32(image, 4));
    }
    // The object's graph goes to the plug-in host; what it cannot make stays as read, with the
    // headers before it.
    if (c.ckid == kCkIdrx || c.ckid == kCkId2x) return KeepRawChunk(st->lf_File, c, &o->ple_RawChunks, kRpGraphHeader) ? 1 : 0;
    // A graph that is too large goes past this to KeepRawChunk, which has the same limit and
    // passes it over.
    if ((c.ckid == VipFileId("obdx") || c.ckid == VipFileId("nodx")) && ChunkPayload(c) <= kMaxRawChunkBytes) {
        std::vector<uint8_t> data(size_t(ChunkPayload(c)) + 1);
        const int32_t n = int32_t(data.size() - 1);
        if (ReadChunkOver(st->lf_File, c, data.data(), n) != n) return 0;
        if (svc::plugins::LoadObjectGraphChunk(o, data.data(), n)) {
            // The host writes its graph itself through WriteObjectGraphChunks, so the headers read
            // for it would be written without a graph if they stayed.
            DropRawChunks(&o->ple_RawChunks, kRpGraphHeader);
            return 1;
        }
    }
    // Headers still waiting at this point were not followed by a graph that the host took. They
    // change their place but not their position in the chain, and so stay ahead of the chunk kept
    // below.
    for (RawChunk* rc = o->ple_RawChunks; rc; rc = rc->rc_Next)
        if (rc->rc_Place == kRpGraphHeader) rc->rc_Place = kRpObjectChunks;
    if (c.ckid == kCkLIST && c.fccType == kCkAUFX)
        return KeepEffectChainList(st->lf_File, c, &o->ple_RawChunks, kRpObjectChunks, &o->ple_Effects,
                                   &o->ple_EffectCount) ? 1 : 0;
    return KeepRawChunk(st->lf_File, c, &o->ple_RawChunks, kRpObjectChunks) ? 1 : 0;
}

int32_t ReadOmid(ProjektLoadState* st, const plat::MmioChunk& c, PlayListEntry* o) {
    // Filled from the object first, with the same offsets as in WriteObjectList; a shorter chunk
    // then changes only the fields it holds.
    uint8_t m[kOmidBytes] = {};
    PutF32(m, 0, o->ple_Tempo);
    std::memcpy(m + 4, &o->ple_ChannelMap[0][0], 48);
    std::memcpy(m + 52, &o->ple_ChannelMap[3][0], 32);
    PutU16(m, 84, uint16_t(o->ple_Short1));
    PutU16(m, 86, uint16_t(o->ple_Short2));
    m[88] = o->ple_Byte1;
    m[89] = uint8_t(o->ple_Byte2 & 0xF);
    if (!ReadOver(st->lf_File, c, m, kOmidBytes)) return 0;
    o->ple_Tempo = GetF32(m, 0);
    std::memcpy(&o->ple_ChannelMap[0][0], m + 4, 48);
    std::memcpy(&o->ple_ChannelMap[3][0], m + 52, 32);
    o->ple_Short1 = int16_t(GetU16(m, 84));
    o->ple_Short2 = int16_t(GetU16(m, 86));
    o->ple_Byte1 = m[88];
    o->ple_Byte2 = uint8_t((o->ple_Byte2 & 0xF0) | (m[89] & 0xF));
    return 1;
}

} // namespace

PlayListEntry* LoadObjectChunks(ProjektLoadState* st, const plat::MmioChunk& list, SampleInfo* si, ProjektInfo* vip,
                                int32_t insertPos, int32_t* ok) {
    *ok = 1;
    // Without a track or a project the list is passed over, with ok at 1, and the load goes on.
    if (!si || !vip) return nullptr;
    ChunkWalker walker(st->lf_File, list);
    plat::MmioChunk c;
    // The object that the chunks after an objc belong to. It is null after a skipped object, so
    // that its curves and effects do not land on the one before. The object made last is held
    // separately in last, for the caller.
    PlayListEntry* current = nullptr;
    bool currentOld = false;  // the current object was stored in the old layout
    PlayListEntry* last = nullptr;
    for (int32_t r; (r = walker.Next(&c)) != 0;) {
        if (r < 0) {
            *ok = 0;
            return last;
        }
        if (c.ckid == kCkObjc) {
            current = nullptr;
            // The image starts with the values a short chunk would lack. Several are -1, which
            // CreateObjectFromChunk reads as not stored.
            uint8_t image[kObjcBytes] = {};
            for (int32_t i = 0; i < 4; ++i) PutI32(image, 176 + 4 * i, -1);
            PutI32(image, 164, -1);
            PutF32(image, 192, -1.0f);
            PutF32(image, 196, -1.0f);
            PutU32(image, 200, 0x100000);
            PutF32(image, 336, 1.0f);
            PutI32(image, 340, -1);
            PutI32(image, 344, -1);
            PutU32(image, 364, FloatBits(1.0f));
            if (!ReadOver(st->lf_File, c, image, kObjcBytes)) {
                *ok = 0;
                return last;
            }
            // Objects of an object file start at the insert point, each keeping its length.
            if (insertPos >= 0) {
                // With the insert point at 5000 an object from 1000 to 1800 goes to 5000 to 5800.
                // Each object is moved by its own distance, so they all start at the same place.
                const int64_t shift = int64_t(insertPos) - GetI64(image, 16);
                PutI64(image, 16, GetI64(image, 16) + shift);
                PutI64(image, 24, GetI64(image, 24) + shift);
            }
            const int64_t start = GetI64(image, 16), end = GetI64(image, 24);
            // Finds a source only once the file's source list has been read, since that is what
            // gives the ids out.
            ProjektInfo* source = FindSourceById(GetI32(image, 0));
            SampleInfo* track = source ? SourceTrack(source, GetI32(image, 4)) : nullptr;
            // Positions must fit the timeline and lie in order; such an object is skipped.
            const bool sane = Fits32(start) && Fits32(end) && start >= 0 && end >= start &&
                              GetI32(image, 12) >= GetI32(image, 8);
            if (source && track && sane) {
                // A MIDI source is made long enough for the object instead of the object being
                // cut, so the check that follows does not find its end outside.
                if ((source->pi_Format & kSdkMidi) && source->pi_Length < GetI32(image, 12))
                    source->pi_Length = GetI32(image, 12);
                // May change the image, so the object must be made after it and from the same
                // image.
                const int32_t check = CheckObjectInSource(st, image, source, si);
                if (check == 0) {
                    *ok = 0;
                    return last;
                }
                bool oldLayout = false;
                if (check == 1) current = CreateObjectFromChunk(vip, si, image, source, track, &oldLayout);
                currentOld = oldLayout;
                if (current) last = current;
            } else if (!source && sane) {
                // No source is open under this number. If its freeze file was noted as not
                // rebuilt, the engine gets the object's place and source start in the object's
                // stead; otherwise the object is dropped.
                std::string frozen;
                for (const auto& [id, path] : g_Load.frozen)
                    if (id == GetI32(image, 0)) frozen = path;
                if (!frozen.empty())
                    InsideNestedLoad([&] {
                        return svc::engine::ApplyDeferredFreeze(vip, si, frozen.c_str(), int32_t(start), int32_t(end),
                                                                GetI32(image, 8), GetU32(image, 48));
                    });
            }
        } else if (current) {
            int32_t good = 1;
            if (c.ckid == kCkOmid) {
                good = ReadOmid(st, c, current);
            } else if (c.ckid == kCkOrul) {
                uint8_t image[kOrulBytes] = {};
                good = ReadOver(st->lf_File, c, image, kOrulBytes);
                // The curve number is tested before use; one outside 0 to 3 is passed over without
                // failing the load.
                const int32_t k = GetI32(image, 0);
                if (good && IndexInTable(k, 4)) {
                    ObjectCurve& curve = current->ple_Envelopes[k];
                    curve.oc_Flags = GetU32(image, 8);
                    GetText(image, 20, 28, curve.oc_Name, sizeof curve.oc_Name);
                    curve.oc_Value = int16_t(GetU16(image, 48));
                }
            } else if (c.ckid == kCkOrup) {
                uint8_t image[kOrupBytes] = {};
                good = ReadOver(st->lf_File, c, image, kOrupBytes);
                // A point names its curve itself and is sorted in by position, so the points need
                // not be stored in order.
                const int32_t k = GetI32(image, 16);
                if (good && IndexInTable(k, 4))
                    InsertCurvePointSorted(&current->ple_Envelopes[k], GetI32(image, 0), GetI32(image, 8),
                                           GetU32(image, 12), 1.0);
            } else if ((c.ckid == kCkLIST && c.fccType == kCkAUFX) || OneOf(c.ckid, kObjectKeptIds)) {
                good = ReadObjectKept(st, c, current, currentOld);
            }
            if (!good) {
                *ok = 0;
                return last;
            }
        }
        walker.Leave(c);
    }
    return last;
}

// --- sources ---

namespace {

// A source is opened as the user would open the file by hand (the normal wave-project
// open of any file the user may read), wherever it lies.
ProjektInfo* OpenSourcePath(const char* path, int32_t kind, int32_t* declined) {
    if (!path || !*path) return nullptr;
    if (SourceOpenForTests.OpenSource) return SourceOpenForTests.OpenSource(path, declined);
    // A file that is open already is shared and not loaded twice. If it is open as something else
    // than a wave project, it cannot serve as a source and the search goes on.
    if (ProjektInfo* open = FindProject(nullptr, 1, 0, path)) return open->pi_Kind == kProjektWave ? open : nullptr;
    // A file that names itself (or another VIP) among its sources must not load itself again.
    static bool opening;
    // A folder under the source's name is no source: opening it as a file would only be
    // retried (half a second each) and refused.
    if (opening || !plat::FileExists(path) || plat::IsDirectory(path)) return nullptr;
    char name[kMaxPath];
    // A path that does not fit is refused, because a cut one could name a different file.
    if (std::snprintf(name, sizeof name, "%s", path) >= int32_t(sizeof name)) return nullptr;
    // The source's own load must not disturb this one.
    const VipLoadContext saved = g_Load;
    // An empty context for the source's own load; this load's context and the mark against nesting
    // are put back right after, whatever the result.
    g_Load = VipLoadContext{};
    opening = true;
    // The kind of the file record: 0 a hard-disk project (or its sample file), 1 RAM, 2 MIDI.
    const int32_t type = kind == 1 ? kLoadRamProjekt : kind == 2 ? kLoadMidi : kLoadHdProjekt;
    ProjektInfo* pi = LoadAudioFile(name, 0, type, 0, nullptr, nullptr, nullptr, 0);
    opening = false;
    g_Load = saved;
    // The load may succeed and still give another kind of project, which no object could play.
    return pi && pi->pi_Kind == kProjektWave ? pi : nullptr;
}

// Candidate paths of a source, in the order they are tried.
std::vector<std::string> SourceCandidates(const char* storedFolder, const char* name, const char* fullPath,
                                          const char* vipFolder) {
    std::vector<std::string> out;
    char buffer[kMaxPath];
    // Adds nothing when a part is missing or the joined path would not fit, so the callers need no
    // tests of their own.
    auto add = [&](const char* folder, const char* file) {
        if (folder && file && *file && JoinPath(folder, file, buffer)) out.emplace_back(buffer);
    };
    std::string folder = storedFolder;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    char fullName[kMaxPath] = "";
    if (*fullPath) GetNameOfPath(fullPath, fullName);
    // For a stored folder Song/Takes, the name a.wav and a VIP in Work, the order is
    // Song/Takes/a.wav, Work/a.wav, the full path, its file name in Work, Work/Takes/a.wav and at
    // last the folders inside Work. Sources moved along with their project are found this way.
    add(folder.c_str(), name);
    add(vipFolder, name);
    if (*fullPath) out.emplace_back(fullPath);
    add(vipFolder, fullName);
    // Both kinds of slash are accepted, as the stored folder may come from a system that uses the
    // other one.
    const size_t slash = folder.find_last_of("/\\");
    const std::string lastFolder = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (!lastFolder.empty() && JoinPath(vipFolder, lastFolder.c_str(), buffer)) add(buffer, name);
    // The disk holds no folder of the memory files: its listing would only be a failed call.
    if (plat::IsMemoryFilePath(vipFolder)) return out;
    std::error_code ec;
    // The error code form does not throw: a folder that cannot be listed gives no candidates and
    // ends the loop.
    for (std::filesystem::directory_iterator it(vipFolder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_directory(ec)) continue;
            char sub[kMaxPath];
            if (!JoinPath(vipFolder, it->path().filename().c_str(), sub)) continue;
            char candidate[kMaxPath];
            // In each subfolder the stored name comes first; only when no such file is there is
            // the name from the full path tried.
            if (JoinPath(sub, name, candidate) && plat::FileExists(candidate))
                out.emplace_back(candidate);
            else
                add(sub, fullName);
        }
    return out;
}

int32_t FindSourceFile(ProjektLoadState* st, const uint8_t* record, int32_t id) {
    char folder[131], name[129], fullPath[kMaxPath];
    GetText(record, 0, 130, folder, sizeof folder);
    GetText(record, 130, 128, name, sizeof name);
    GetText(record, 260, 260, fullPath, sizeof fullPath);
    int32_t kind = GetU16(record, 258);
    // The name decides over the stored kind: a .MID file is opened as MIDI even when the record
    // says otherwise.
    if (HasExtension(name, ".MID")) kind = 2;
    std::snprintf(LastSampleFilePath, sizeof LastSampleFilePath, "%s", fullPath);
    // An open project with this name and folder is taken at once, without a search on the disk.
    ProjektInfo* found = FindProject(name, 1, 0, folder);
    if (!found && *name) {
        int32_t declined = 0;
        const std::vector<std::string> candidates = SourceCandidates(folder, name, fullPath, st->lf_Folder);
        for (const std::string& p : candidates) {
            found = OpenSourcePath(p.c_str(), kind, &declined);
            // Stops at the first path that opens, and also when the opening was declined, so that
            // the remaining candidates are not tried after a refusal.
            if (found || declined) break;
        }
        const std::string freeze = found || declined ? std::string() : MissingFreezeSource(candidates);
        if (!freeze.empty()) {
            // The state travels in a local variable, because the nested load swaps g_Load out and
            // the old context comes back afterwards. The new state is written into it only then.
            uint32_t state = g_Load.freezeState;
            found = InsideNestedLoad([&] { return svc::engine::RestoreFreezeOnLoad(freeze.c_str(), st->lf_Projekt, &state); });
            g_Load.freezeState = state;
            if (!found) {
                // The number and path wait here for the objects that name them; LoadObjectChunks
                // hands these to the engine. Such a source does not count as missing.
                g_Load.frozen.emplace_back(id, freeze);
                return 1;
            }
        }
        // The last resort, tried only when nothing was found and nothing was declined.
        if (!found && !declined) found = svc::media::RecreateSource(record, kind);
    }
    if (!found) {
        // A missing source does not stop the load. Its number stays unused, and the objects naming
        // it are skipped. The flag below limits the question to one per load, however many files
        // are missing.
        ++g_Load.missing;
        if (!(st->lf_LoadFlags & 0x100)) {
            char text[600];
            std::snprintf(text, sizeof text,
                          GetResString(21365, "The file \"%s\" of the VIP cannot be opened. Do you want to search in "
                                              "another directory or skip this file ?"),
                          name);
            AskThreeChoices(text, 301, 403, 302);
            st->lf_LoadFlags |= 0x100;
        }
        return 1;
    }
    // From here on objects find this project by the number. If two records name the same file, the
    // later number replaces the earlier.
    found->pi_SourceId = id;
    return 1;
}

int32_t ReadPhys(ProjektLoadState* st, const plat::MmioChunk* list) {
    // Ids of earlier loads name nothing in this one.
    if (Global)
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) FromNode<ProjektInfo>(n)->pi_SourceId = -1;
    ChunkWalker walker(st->lf_File, *list);
    plat::MmioChunk c;
    for (int32_t r; (r = walker.Next(&c)) != 0;) {
        if (r < 0) return 0;
        if (c.ckid == kCkFile) {
            uint8_t record[kFileRecordBytes] = {};
            if (!ReadOver(st->lf_File, c, record, kFileRecordBytes)) return 0;
            // The program flag is set just for the search of one source and cleared before the
            // result is looked at, so a failure does not leave it set.
            ProgramStateFlags |= 0x800;
            const int32_t ok = FindSourceFile(st, record, g_Load.nextSourceId++);
            ProgramStateFlags &= ~0x800u;
            if (!ok) return 0;
        }
        walker.Leave(c);
    }
    return 1;
}

int32_t ReadSvip(ProjektLoadState* st, const plat::MmioChunk* chunk) {
    // A project file begins here, so whatever an earlier load that broke off left in the context
    // is cleared.
    g_Load = VipLoadContext{};
    g_Load.active = true;
    ObjectsShortened = 0;
    uint8_t h[kSvipBytes] = {};
    PutI64(h, 0, 44100);
    PutI32(h, 8, 2);
    PutI32(h, 12, 9);
    PutI32(h, 16, 44100);
    PutI32(h, 72, 5);
    if (!ReadOver(st->lf_File, *chunk, h, kSvipBytes)) return 0;
    const int64_t length = GetI64(h, 0);
    const int32_t tracks = GetI32(h, 8);
    if (!CheckTrackCount(tracks)) return 0;
    // The length is held in 32 bits, so a longer one is refused and not cut.
    if (tracks < 0 || length < 0 || length > INT32_MAX) {
        DeadLocksDetected("ReadSvip: track count or length out of range", kVipFileModule, __LINE__, 0);
        return 0;
    }
    // Each track is written as its own list with its info chunk after this header: a count
    // the rest of the form cannot hold is damage, refused before any track is made for it.
    constexpr int64_t kTrackBytesMin = 12 + 8 + kTrciBytes;
    // The least a track takes is 12 bytes for the head and type of its list, 8 for the head of its
    // info chunk and the info itself. The product is formed in 64 bits, so a large count cannot
    // wrap and pass.
    if (int64_t(tracks) * kTrackBytesMin > st->lf_FormEnd - (int64_t(chunk->dataOffset) + chunk->cksize)) {
        DeadLocksDetected("ReadSvip: more tracks than the file holds", kVipFileModule, __LINE__, 0);
        return 0;
    }
    NewProjectParams p{};
    p.np_Length = length;
    p.np_Tracks = tracks;
    p.np_Rate = GetI32(h, 16) > 0 ? GetI32(h, 16) : 44100;
    p.np_Kind = kProjektVip;
    p.np_Bits = 16;
    p.np_Format = kSdkRam;
    // Stereo tracks: they play mono and stereo objects alike (the default layout 0 would make
    // mono pairs, and the stereo objects of a saved project would fall silent).
    p.np_VipType = 9;
    p.np_Tempo = 120.0;
    p.np_TicksPerBeat = 384;
    // The parameters hold pointers to these two copies, so they have to live until NewDocument has
    // returned.
    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", st->lf_Folder);
    std::snprintf(name, sizeof name, "%s", st->lf_Name);
    p.np_Folder = folder;
    p.np_Name = name;
    if (st->lf_LoadFlags & kLfSpecialSource) p.np_Options |= 0x100;
    ProjektInfo* vip = svc::windows::NewDocument(&p, st->lf_OpenMode);
    if (!vip) return 1;
    st->lf_Projekt = vip;
    st->lf_Master = VipFileMasterOf(vip);
    // Tells the later readers that the project belongs to this load: KeepsProjektChunks and
    // FinishVipProjektLoad both go by it.
    st->lf_CreatedHere = 1;
    vip->pi_Length = int32_t(length);
    vip->pi_Displays = 1;
    for (int32_t i = 0; i < 3; ++i) {
        vip->pi_VisibleStartChannels[i] = GetI32(h, 40 + 4 * i);
        vip->pi_VisibleEndChannels[i] = GetI32(h, 52 + 4 * i);
    }
    vip->pi_RangeInfo.ri_Left = GetI32(h, 64);
    vip->pi_RangeInfo.ri_Right = GetI32(h, 68);
    // Offset 32 is the third word of the window placement. If it is not above zero, none was
    // stored and the new window keeps its own.
    if (GetI32(h, 32) > 0) {
        for (int32_t i = 0; i < 4; ++i) vip->pi_Placement.wp_Words[i] = GetI32(h, 24 + 4 * i);
        vip->pi_Placement.wp_Words[4] = GetI32(h, 72);
    }
    return 1;
}

// The file's bit 0 is the pair link; the render's "another track is soloed" bit, which shares
// that place in the word, follows from the solo bits read.
void RestoreSoloElsewhere(ProjektInfo* vip) {
    constexpr uint32_t kRenderSolo = 0x4, kRenderSoloElsewhere = 0x1;
    // Needs the flags of all tracks, so it runs after the last track is read. The first pass looks
    // for a solo, the second sets the bit on each track, the soloed ones included; without a solo
    // nothing changes.
    bool any = false;
    for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n))
        any = any || (TrackNode(n)->si_Rt.tr_Flags & kRenderSolo);
    if (!any) return;
    for (ListNode* n = ListFirst(&vip->pi_Tracks); n; n = ListNext(n)) TrackNode(n)->si_Rt.tr_Flags |= kRenderSoloElsewhere;
}

int32_t ReadTrks(ProjektLoadState* st, const plat::MmioChunk* list) {
    ProjektInfo* vip = st->lf_Projekt;
    if (vip->pi_Kind != kProjektVip) return 1;
    ChunkWalker walker(st->lf_File, *list);
    plat::MmioChunk c;
    ListNode* track = ListFirst(&vip->pi_Tracks);
    for (int32_t r; (r = walker.Next(&c)) != 0;) {
        if (r < 0) return 0;
        if (c.ckid == kCkLIST && c.fccType == kCkTrck) {
            // Lists and tracks are paired by their order alone. Lists beyond the last track are
            // passed over, and tracks without a list stay as they were made.
            if (track) {
                if (!LoadTrackChunks(st, c, TrackNode(track))) return 0;
                track = ListNext(track);
            }
        }
        walker.Leave(c);
    }
    RestoreSoloElsewhere(vip);
    return 1;
}

int32_t ReadSobj(ProjektLoadState*, const plat::MmioChunk*) {
    // An object file has no project header, so ReadSvip does not run for it and the context is set
    // up here instead.
    g_Load = VipLoadContext{};
    g_Load.active = true;
    g_Load.objectFile = true;
    return 1;
}

int32_t ReadTopObjs(ProjektLoadState* st, const plat::MmioChunk* list) {
    ProjektInfo* vip = st->lf_Projekt;
    if (!g_Load.objectFile || !vip || vip->pi_Kind != kProjektVip) return 1;
    // The objects go to the track being edited, or to the first one when there is none.
    SampleInfo* track = GetVipTrack(vip, svc::view::GetEditTrack(vip));
    if (!track) track = FirstTrack(vip);
    int32_t ok = 1;
    // The left edge of the range is the insert point. It is raised to 0 at least, because a
    // negative one would tell LoadObjectChunks to keep the stored positions.
    LoadObjectChunks(st, *list, track, vip, std::max(vip->pi_RangeInfo.ri_Left, 0), &ok);
    svc::view::RedrawProject(vip);
    return ok;
}

} // namespace

void RegisterVipChunkReaders(int32_t (*put)(uint32_t id, uint32_t listType, uint32_t flags, ProjektChunkReadFn reader)) {
    put(kCkSVIP, 0, kCrMakesProjekt, ReadSvip);
    put(kCkSOBJ, 0, kCrTakesTarget, ReadSobj);
    put(kCkLIST, kCkPhys, kCrNeedsProjekt, ReadPhys);
    put(kCkPROI, 0, kCrNeedsProjekt, ReadProi);
    put(kCkPcdt, 0, kCrNeedsProjekt, ReadPcdt);
    put(kCkLIST, kCkRngs, kCrNeedsProjekt, ReadRanges);
    put(kCkLIST, kCkCrss, kCrNeedsProjekt, VipFileReadMarkers);
    put(kCkLIST, kCkStvl, kCrNeedsProjekt, ReadStoredViews);
    put(kCkLIST, kCkTrks, kCrNeedsProjekt, ReadTrks);
    put(kCkLIST, kCkObjs, kCrNeedsProjekt, ReadTopObjs);
    // INFO and broa share one reader and one place among the kept chunks, so their order in the
    // file survives a save.
    put(kCkLIST, kCkInfo, kCrNeedsProjekt, ReadSettingsTail);
    put(VipFileId("broa"), 0, kCrNeedsProjekt, ReadSettingsTail);
    RegisterMixerChunkReaders(put);
}

namespace {

// Output mode 1: the tracks that played where the master played (every track of an older
// layout) and with them the master section play on the program's default device.
void MoveToDefaultDevice(ProjektInfo* vip, bool oldLayout) {
    // With the master on device 3 and the default device 0, tracks on 3 move to 0 while one on 2
    // stays. In the old layout each track without kind bit 0x1 moves.
    if (vip->pi_OutputMode != 1) return;
    MasterSection* m = VipFileMasterOf(vip);
    if (!m) return;
    const int32_t device = svc::engine::DefaultPlayDevice();
    bool changed = false;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = TrackNode(t);
        if (si->si_StripGroup.sg_Kind & 0x1) continue;
        int32_t& out = si->si_TrackSettings[kTsOutputDevice];
        if (!oldLayout && out != m->ms_Device) continue;
        changed = changed || out != device;
        out = device;
    }
    // The master follows only after a track has really changed, and only after the loop, which
    // compares each track with the master's old device.
    if (changed) m->ms_Device = device;
}

} // namespace

void FinishVipProjektLoad(ProjektLoadState* st) {
    ProjektInfo* vip = st->lf_Projekt;
    // The results of the pass are copied out and the context is cleared before the first return,
    // so the next load starts empty whichever way this one ends.
    const bool objectFile = g_Load.objectFile;
    const int32_t missing = g_Load.missing;
    const bool oldLayout = g_Load.oldLayout;
    g_Load = VipLoadContext{};
    if (!vip || vip->pi_Kind != kProjektVip || objectFile) return;
    if (vip->pi_Surround.sl_Switch) svc::mixer::MarkSurroundOutputsInUse(vip);
    // A setup read while playing may have switched the surround mode: the stages start anew.
    if (st->lf_LoadFlags & kLfSurroundMayChange) svc::engine::ResetProjectDspState(vip, 0);
    // What follows rebuilds a project made by this load; one that was open before and merely took
    // in settings stops here.
    if (!st->lf_CreatedHere) return;
    // The records read hold the file's working values and no buffers of this program's.
    svc::engine::ReloadProjectRtState(vip, 0);
    if (missing) svc::view::RedrawProject(vip);
    if (!(st->lf_LoadFlags & kLfSettingsOnly)) MoveToDefaultDevice(vip, oldLayout);
    // Files before settings version 7005 had no end points on the main envelopes.
    if (vip->pi_FileVersion < kSettingsVersion) {
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
            SampleInfo* si = TrackNode(t);
            for (int32_t index : {0, 1, 19}) {
                RubberBand* band = &si->si_RubberBands[index];
                ListNode* first = ListFirst(&band->rb_Points);
                // A curve without points stays without, and so does one that is not active; a new
                // end point would otherwise turn it into a real envelope.
                if (!first || !IsEnvelopeActive(si, si->si_Flags, index)) continue;
                const int32_t value = DefaultEnvelopeValue(si, index);
                // With points at 100 and 500 in a project of 1000 samples, points at 0 and at 1000
                // are added with the curve's default value. A point already at 0, or at or behind
                // the end, makes the matching one unnecessary.
                if (FromNode<RubberListEntry>(first)->rle_Position > 0) AddEnvelopePoint(si, 0, value, 0, index, 1);
                if (FromNode<RubberListEntry>(ListLast(&band->rb_Points))->rle_Position < vip->pi_Length)
                    AddEnvelopePoint(si, vip->pi_Length, value, 0, index, 1);
            }
        }
    }
    // A file without master effect chains has the older master blocks instead.
    if (!FindRawChunk(vip->pi_RawChunks, kRpMasterChains, 0)) LoadLegacyMasterEffects(vip);
    // The placeholders stand for the master section's own processors, which run after a load.
    svc::effects::EnableMasterPlaceholders(vip);
    // A track naming an instrument that did not load plays none.
    svc::plugins::ValidateTrackInstruments(vip);
    // The undo step is made after the additions above, so that it holds the project as the user
    // first sees it.
    if (!(st->lf_LoadFlags & (kLfSettingsOnly | kLfNoUndo)))
        CreateUndoProjektNamed(vip, GetResString(562, "Load VIP"), 0, 0);
    // The gains were read with the file's stamp. The project now gets one of its own, which the
    // next save masks with.
    NewProjectStamp(vip);
}

void VipProjektStage(ProjektInfo* pi, int32_t stage) {
    if (!pi) return;
    // The two steps belong to different stages, so the undo copies are dealt with when the tracks
    // have gone and the mixer records when the project's owned memory is freed.
    if (stage == kStageTracksDeleted) DeleteAllUndoCopies(pi);
    if (stage == kStageFreeOwned) FreeMixerRecords(pi);
}

// --- the whole file ---

int32_t WriteVipProjektFile(ProjektInfo* pi, const char* path, plat::MmioHandle file) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    ChunkWriter w(file, path);
    w.BeginForm(kFormTOLM);
    uint8_t h[kSvipBytes] = {};
    PutI64(h, 0, pi->pi_Length);
    PutI32(h, 8, pi->pi_Mode);
    PutI32(h, 12, 9);
    PutI32(h, 16, pi->pi_Rate);
    for (int32_t i = 0; i < 4; ++i) PutI32(h, 24 + 4 * i, pi->pi_Placement.wp_Words[i]);
    for (int32_t i = 0; i < 3; ++i) {
        PutI32(h, 40 + 4 * i, pi->pi_VisibleStartChannels[i]);
        PutI32(h, 52 + 4 * i, pi->pi_VisibleEndChannels[i]);
    }
    PutI32(h, 64, pi->pi_RangeInfo.ri_Left);
    PutI32(h, 68, pi->pi_RangeInfo.ri_Right);
    // A placement without a fifth word is stored with 5, the value ReadSvip also prepares for a
    // short header.
    PutI32(h, 72, pi->pi_Placement.wp_Words[4] ? pi->pi_Placement.wp_Words[4] : 5);
    w.WriteChunk(kCkSVIP, h, kSvipBytes);

    // Sources in the order of first use.
    std::vector<ProjektInfo*> sources;
    // Goes through the objects of all tracks; a source used by several objects gets one entry, at
    // its first use, and an object without a source adds none.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&TrackNode(t)->si_PlayList); n; n = ListNext(n)) {
            ProjektInfo* s = Entry(n)->ple_PI;
            if (s && std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
        }
    w.BeginList(kCkPhys);
    for (size_t i = 0; i < sources.size(); ++i) {
        ProjektInfo* s = sources[i];
        // ReadPhys counts the file chunks from 0 in the same order, so the position in this list
        // is the number objects must store. It is set before WriteTrackList, where BuildObjc
        // writes it.
        s->pi_SourceId = int32_t(i);
        uint8_t record[kFileRecordBytes] = {};
        PutText(record, 0, 130, s->pi_Folder);
        PutText(record, 130, 128, s->pi_Name);
        const uint32_t kind = s->pi_Format & 0xF;
        // The same kinds OpenSourcePath reads: 2 for MIDI, 1 for RAM and 0 for a hard-disk
        // project.
        PutU16(record, 258, kind == kSdkMidi ? 2 : kind == kSdkRam ? 1 : 0);
        SampleInfo* first = FirstTrack(s);
        // The full path of the first track's sample file gives the loader another place to look
        // when the stored folder has moved.
        if (first && first->si_Extension) PutText(record, 260, 260, first->si_Extension->sie_Path);
        w.WriteChunk(kCkFile, record, kFileRecordBytes);
    }
    w.End();
    WriteProjektInfoChunk(pi, &w);
    WriteRangeList(pi, &w);
    WriteMarkerList(pi, &w);
    WriteRawChunks(&w, pi->pi_RawChunks, kRpStoredViews);
    WriteSettingsTail(&w, pi);
    // A failure here returns without Finish, so the form is not completed and the caller gets 0.
    if (!WriteMixerChunks(pi, &w, 1)) return 0;
    WriteMasterEffectChains(pi, &w);
    // Comes after the source list because the objects written here refer to it by number.
    WriteTrackList(pi, &w);
    return w.Finish();
}
