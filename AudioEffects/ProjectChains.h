#pragma once
// The effect chains of a project's owners: one array of chains per master section
// (ms_Chains), track (si_Rt.tr_Chains) and object (ple_Effects), the chain in element 0 of
// arrays made here. Creation from the fixed type lists, release, copies, bypass, the older
// master conversion, and the entries the project files reach through the effects service.
// thread: main (the bypass walk and the releases rely on the callers' locking).
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct MasterSection;
class CAudioEffect;
class CAudioEffChain;

// The chain slots of master section n (0: the current one); null without the section.
CAudioEffect*** GetMasterFxChainSlots(ProjektInfo* pi, int32_t** count, int32_t n);
// Replaces the chain in element 0 with one of the master type list; makes the array.
void BuildMasterEffectChain(CAudioEffect*** chains, int32_t* count, ProjektInfo* pi);
// Adds every master type the chain lacks at its end; builds the chain when there is none.
void CompleteMasterEffectChain(CAudioEffect*** chains, int32_t* count);
void FreeMasterChainArray(CAudioEffect*** chains, int32_t* count);
// The current master section's chain; 1, or 0 without a master section.
int32_t CreateMasterEffectChain(ProjektInfo* pi);
// Releases the chains of every master section of the project.
void FreeMasterEffectChains(ProjektInfo* pi);

// ids null: count 0 an empty chain, -1 the default track list; with ids the chain of those
// types (the old chain of element 0 released). Without ids and count 0 or -1 the track's
// chains are released first.
void CreateTrackEffectChain(SampleInfo* track, const int32_t* ids, int32_t count);
void CreateObjectEffectChain(PlayListEntry* object, const int32_t* ids, int32_t count);
void ReleaseTrackEffectChains(SampleInfo* track);
// The chain lists a track kept from its file dropped (its chains were replaced another way).
void DropTrackKeptChainLists(SampleInfo* track);
void FreeObjectEffectChain(PlayListEntry* object);
// A copy of an array: null entries stay null, others Duplicate(flags). Null on failure.
CAudioEffect** DuplicateEffectArray(CAudioEffect* const* effects, int32_t count, uint32_t flags);

// Edits of a whole array of chains (an editor's Cancel): each chain gives way to an editing copy
// in its element, its modified marks cleared; true when the array held a chain. The end commits
// every copy with commitAll, or one that reports a change with commitIfModified (clearing the
// mark with clearModified), and reverts the others to the chains they replaced.
bool BeginChainEdits(void** chains, int32_t count);
void EndChainEdits(void** chains, int32_t count, int32_t commitAll, int32_t commitIfModified, int32_t clearModified);
// A chain of the array reports a change since its edit began.
bool ChainEditsModified(void** chains, int32_t count);

// Switches off every effect of the project's chains that can be (remembering its state);
// the resample effect stays with the play speed. RestoreAllEffects brings the states back.
int32_t BypassAllEffects(ProjektInfo* pi);
// Every effect of the project's chains (master, tracks, objects), chains' members included.
void ForEachProjectEffect(ProjektInfo* pi, void (*fn)(CAudioEffect* effect, void* context), void* context);
// Switches on and un-pauses the master-section placeholders of the current master chain.
void EnableMasterPlaceholders(ProjektInfo* pi);
int32_t RestoreAllEffects(ProjektInfo* pi);
// Local playback of the chains of every object, and of the current master section's chains and
// then the objects', stops; track chains go on. A jog stops them so that nothing the chains
// hold from before plays on at the new place.
void StopObjectEffectPlayback(ProjektInfo* pi);
void StopLocalEffectPlayback(ProjektInfo* pi);

// --- the entries of the effects service
void* FindMasterEffect(ProjektInfo* pi, int32_t type);
void SetEffectParameterValue(void* effect, int32_t id, double value);
void SetEffectParameterBuffer(void* effect, int32_t id, const float* values, int32_t count);
void SetMasterEffectStates(ProjektInfo* pi, void* effect, int32_t type);
int32_t SaveOwnerEffectChains(void** chains, int32_t count, const uint8_t* kept, int32_t keptBytes,
                              void (*write)(void* context, const void* data, int32_t bytes), void* context);
int32_t LoadOwnerEffectChains(const uint8_t* data, int32_t bytes, void*** chains, int32_t* count);
void ReleaseOwnerEffectChains(void*** chains, int32_t* count);
void CopyObjectEffectChains(PlayListEntry* from, PlayListEntry* to);
// The chain of `from` at index replaces the one `to` holds there (released) by a copy of its
// own; `to`'s array is made or grown first (under the play lock). False when no copy could be
// made: `to` keeps what it had.
bool CopyObjectEffectChainAt(PlayListEntry* from, PlayListEntry* to, int32_t index);
// The track's chains become copies of the other's (own effects, not references); when the
// copies cannot be made the track keeps what it had.
void CopyTrackEffectChains(SampleInfo* from, SampleInfo* to);
