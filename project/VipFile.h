#pragma once
// Virtual project files: the SVIP header, the source list, the settings chunks every project
// file shares (PROI, pcdt, rngs, crss, stvl), the track lists with their envelopes and the
// object lists; object files (SOBJ) hold one object list. Also the project stamp that masks
// the stored equalizer output gains.
//
// Chunks that no record of this program holds yet are kept as read on their owner (project,
// track, object) and written back where they stood; so are the unnamed fields of PROI, trci
// and objc. Sources are opened where the file says, wherever that is, as the user would
// open them.
//
// Every count, size and index read is checked against the chunk and the table it names;
// positions that do not fit the 32-bit timeline refuse the object. A short chunk reads over
// its defaults; a chunk that runs past its parent ends the load.
//
// thread: ui (one file at a time: the loader keeps its state in module variables).
// Not real-time safe.
#include <cstdint>

#include "platform/base/Mmio.h"
#include "project/ProjectFile.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct RawChunk;

constexpr uint32_t kCkSVIPHeader = plat::FourCC('S', 'V', 'I', 'P');
constexpr uint32_t kCkPhys = plat::FourCC('p', 'h', 'y', 's');
constexpr uint32_t kCkFile = plat::FourCC('f', 'i', 'l', 'e');
constexpr uint32_t kCkPcdt = plat::FourCC('p', 'c', 'd', 't');
constexpr uint32_t kCkRngs = plat::FourCC('r', 'n', 'g', 's');
constexpr uint32_t kCkRnge = plat::FourCC('r', 'n', 'g', 'e');
constexpr uint32_t kCkCrss = plat::FourCC('c', 'r', 's', 's');
constexpr uint32_t kCkCrsr = plat::FourCC('c', 'r', 's', 'r');
constexpr uint32_t kCkCcdt = plat::FourCC('c', 'c', 'd', 't');
constexpr uint32_t kCkStvl = plat::FourCC('s', 't', 'v', 'l');
constexpr uint32_t kCkStve = plat::FourCC('s', 't', 'v', 'e');
constexpr uint32_t kCkTrks = plat::FourCC('t', 'r', 'k', 's');
constexpr uint32_t kCkTrck = plat::FourCC('t', 'r', 'c', 'k');
constexpr uint32_t kCkTrci = plat::FourCC('t', 'r', 'c', 'i');
constexpr uint32_t kCkTsur = plat::FourCC('t', 's', 'u', 'r');
constexpr uint32_t kCkNsml = plat::FourCC('n', 's', 'm', 'l');
constexpr uint32_t kCkCntr = plat::FourCC('c', 'n', 't', 'r');
constexpr uint32_t kCkRubb = plat::FourCC('r', 'u', 'b', 'b');
constexpr uint32_t kCkObjs = plat::FourCC('o', 'b', 'j', 's');
constexpr uint32_t kCkObjc = plat::FourCC('o', 'b', 'j', 'c');
constexpr uint32_t kCkOmid = plat::FourCC('o', 'm', 'i', 'd');
constexpr uint32_t kCkOrul = plat::FourCC('o', 'r', 'u', 'l');
constexpr uint32_t kCkOrup = plat::FourCC('o', 'r', 'u', 'p');

constexpr int32_t kSvipBytes = 80;
constexpr int32_t kFileRecordBytes = 520;
constexpr int32_t kProiBytes = 1168;
// Inside the PROI synchronisation block (684..760): the time-code value of the project start, ms.
constexpr int32_t kProiSmpteOffset = 700;
constexpr int32_t kCdDataRecordBytes = 1544;
constexpr int32_t kRngeBytes = 360;
constexpr int32_t kCrsrBytes = 208;
constexpr int32_t kCcdtBytes = 1288;
constexpr int32_t kStveBytes = 48;
constexpr int32_t kTrciBytes = 664;
constexpr int32_t kTsurBytes = 228;
constexpr int32_t kNsmlBytes = 32;
constexpr int32_t kCntrBytes = 100;
constexpr int32_t kRubbBytes = 24;
constexpr int32_t kObjcBytes = 408;
constexpr int32_t kOmidBytes = 92;
constexpr int32_t kOrulBytes = 84;
constexpr int32_t kOrupBytes = 24;
constexpr int32_t kMaxVipTracks = 999;
// The settings version this program writes; files below 7005 get envelope end points.
constexpr int32_t kSettingsVersion = 7005;

// --- project stamp ---
// (ScrambleStamp and NewProjectStamp live with the project's making, core/ProjektLifecycle.h.)
// The loaded-stamp pair takes `stamp` (and its companion) unless it holds it already.
void SetTrackStamp(uint32_t* pair, uint32_t stamp);
// Writes the project's stamp and the gain masked with its companion (8 bytes).
void PutMaskedGain(ProjektInfo* pi, uint8_t* image, int32_t at, float gain);
// The gain of a stored stamp/masked pair; a stamp of 0 gives 0.
float GetMaskedGain(ProjektInfo* pi, const uint8_t* image, int32_t at);

// --- settings chunks ---
// PROI, then pcdt when the project has CD data. 1 or 0.
int32_t WriteProjektInfoChunk(ProjektInfo* pi, ChunkWriter* writer);
// The PROI image (kProiBytes) of the project.
void BuildProjektInfoImage(ProjektInfo* pi, uint8_t* image);
// The defaults a short PROI leaves.
void DefaultProjektInfoImage(uint8_t* image);
// With a state target only its state word, the value at 480 and the save time are set;
// settings-only applies just the master-section part. 1.
int32_t ApplyProjektInfo(ProjektInfo* pi, ProjektInfo* stateTarget, const uint8_t* image, int32_t settingsOnly,
                         int32_t headerVersion);
// One settings chunk by id (rngs, crss, stvl, PROI, pcdt), as the wave project files write
// them; the stored views are written back as they were read (they have no record yet). 1 or 0.
int32_t WriteSettingsChunk(ProjektInfo* pi, ChunkWriter* writer, uint32_t id);
int32_t WriteRangeList(ProjektInfo* pi, ChunkWriter* writer);
int32_t WriteMarkerList(ProjektInfo* pi, ChunkWriter* writer);

// --- chunks kept as read ---
// Where the writers put the chunks that no record holds (RawChunk::rc_Place).
enum : int32_t {
    // project
    kRpProjektInfo = 1,    // the PROI image as read: its unnamed fields are written back
    kRpStoredViews = 2,    // stvl
    kRpSettingsTail = 3,   // INFO, broa
    kRpMasterGraphs = 4,   // graph headers with nmdx, 2mdx and the older master graphs; master vstx
    kRpSurroundGraphs = 5, // graph headers with nxsf, nxsr, nxsl, nxsc, dxsr, dxsf
    kRpMixerOlder = 6,     // surm, vsti, spnl
    kRpMasterChains = 7,   // the master AUFX list
    kRpGraphHeader = 8,    // idrx/id2x waiting for the graph they precede
    // wave project (until their owners read them)
    kRpWaveMp3t = 30,      // mp3t: the reader's information block
    kRpWaveColour = 31,    // cson, one per sample in the project's order
    // track
    kRpTrackInfo = 20,     // the trci image as read (send table lengths)
    kRpTrackSurround = 21, // mmsr
    kRpTrackChains = 22,   // AUFX
    kRpTrackGraphs = 23,   // graph headers and graphs, vstx
    kRpTrackSends = 24,    // taux, vaux
    // object
    kRpObjectInfo = 40,    // the send-table length of objc
    kRpObjectChunks = 41,  // ocmp, oequ, taux, AUFX, graph headers and graphs
};
// Keeps the chunk (the file on its data) on the chain; chunks above kMaxRawChunkBytes are
// passed over. false when the file gave fewer bytes than the chunk promised.
bool KeepRawChunk(plat::MmioHandle file, const plat::MmioChunk& chunk, RawChunk** chain, int32_t place);
// 1 when the pass keeps chunks of the project it loads: one it made, or the target of a
// mixer setup (an object file adds objects only).
int32_t KeepsProjektChunks(const ProjektLoadState* state);
// Writes the kept chunks of the place in their order. 1 or 0.
int32_t WriteRawChunks(ChunkWriter* writer, const RawChunk* chain, int32_t place);
// An "AUFX" list kept as read (KeepRawChunk) whose chains also become the owner's chain
// array; a malformed list stays kept only.
bool KeepEffectChainList(plat::MmioHandle file, const plat::MmioChunk& chunk, RawChunk** chain, int32_t place,
                         void*** chains, int32_t* count);
// WriteRawChunks where an "AUFX" list stands for the owner's chains: the last kept one is
// written as read while its chains are unchanged, else anew in its place (at the end when
// none was kept). 1 or 0.
// substitute, when given, may write a kept chunk in its own form (answering 1) instead.
using KeptChunkWriter = int32_t (*)(ChunkWriter* writer, const RawChunk* kept, void* context);
int32_t WriteKeptWithEffectChains(ChunkWriter* writer, const RawChunk* chain, int32_t place, void** chains,
                                  int32_t count, KeptChunkWriter substitute = nullptr, void* context = nullptr);

// --- tracks and objects ---
// withContent 0 (mixer setups): the track settings without envelopes and objects.
int32_t WriteTrackList(ProjektInfo* pi, ChunkWriter* writer, int32_t withContent = 1);
int32_t WriteTrackChunks(ProjektInfo* pi, SampleInfo* si, ChunkWriter* writer, int32_t withContent);
// One "objs" list of the track's objects (every object, or the selected ones).
int32_t WriteObjectList(ProjektInfo* pi, SampleInfo* si, ChunkWriter* writer, int32_t selectedOnly);
// Reads one "trck" list into the track. 0 on a short read or a refused object, else 1.
int32_t LoadTrackChunks(ProjektLoadState* state, const plat::MmioChunk& list, SampleInfo* si);
// Reads one "objs" list into the track; with insertPos >= 0 every object starts there.
// The last object built, or null when nothing was built; *ok gets 0 when the load must stop.
PlayListEntry* LoadObjectChunks(ProjektLoadState* state, const plat::MmioChunk& list, SampleInfo* si,
                                ProjektInfo* vip, int32_t insertPos, int32_t* ok);

// --- the whole file ---
// SVIP, sources, settings, tracks (see SaveProjektFile for the safe replace). 1 or 0.
int32_t WriteVipProjektFile(ProjektInfo* pi, const char* path, plat::MmioHandle file);
// Registers the VIP, object-file and settings chunk readers with `put`.
void RegisterVipChunkReaders(int32_t (*put)(uint32_t id, uint32_t listType, uint32_t flags, ProjektChunkReadFn reader));
// After the last chunk of a VIP pass (not of an object file).
void FinishVipProjektLoad(ProjektLoadState* state);


// What a VIP keeps beyond its records, for the records service's ProjektServices: its
// undo copies go once its tracks are deleted (kStageTracksDeleted), its mixer records with
// the owned data (kStageFreeOwned).
void VipProjektStage(ProjektInfo* pi, int32_t stage);
// Set when a load shortened objects to their sources.
extern int32_t ObjectsShortened;
