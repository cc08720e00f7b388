#pragma once
// Where an effect's dialog was opened from, and the chain operations the mixer, the object
// editor and the insert slots share: finding, creating, ordering and removing real-time effects
// in the first chain of a track or an object, the compound of the denoiser, dehisser and FFT
// filter, and the built-in effect switches of an object.
// thread: ui. Not real-time safe (chains lock themselves; the object flags are atomic words).
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
class CAudioEffect;

namespace mixer {

// EffectHostKind.
enum : int32_t {
    kHostDestructive = 1, kHostObjectEditor = 2, kHostMixerTrack = 3, kHostMixerMaster = 4,
    kHostMixerSurround = 5, kHostBatchSetup = 6,
};
// What an effect's dialog gets through RunEditor: the host kind and its index (track index for
// a mixer track, master or channel index for the master and surround sections; -1 none).
struct EffectHostContext {
    int32_t kind;
    int32_t index;
};
bool IsTrackEffectHost(const void* dialog, int32_t kind);

constexpr int32_t kDenoiserCompoundType = 203;
inline bool IsMasterVolumeType(int32_t type) { return type == 304; }
// The members of the compound 203: denoiser 200, dehisser 201, FFT filter 202.
inline bool IsCompoundMemberType(int32_t type) { return type >= 200 && type <= 202; }
inline bool IsDenoiserType(int32_t type) { return type == 200; }

// The insert types offered for objects (context 0) and tracks (context 3), in their order.
int32_t GetOfferedEffectCount(int32_t context);
int32_t GetOfferedEffectType(int32_t n, int32_t context);

// Opens the effect's dialog; with a chain and editCopy on an editable copy put in the effect's
// place, committed or reverted by the answer. 1 when the user asked to process, else 0.
int32_t RunEffectDialog(CAudioEffect* effect, CAudioEffect* chain, bool editCopy, const EffectHostContext* host);

// The built-in effects of an object by EffectNumber: 2 equalizer, 4 dynamics, 69 distortion,
// 38/70 the plug-in graph (its bypass bit). The state after the call, -1 for another number.
int32_t ObjectEffectSwitch(ProjektInfo* pi, PlayListEntry* object, int32_t number, int32_t mode);

// The effect of the type in the object's first chain; with create the chain is made and the
// effect inserted in order when missing. chains receives the object's chain array.
CAudioEffect* FindObjectEffect(PlayListEntry* object, int32_t type, bool create, void*** chains = nullptr);
// The effect inserted after the last offered type before it that the chain holds (a member of
// the compound re-activated, or brought in with its compound); none when it cannot be made.
CAudioEffect* InsertEffectInOrder(CAudioEffect* chain, int32_t type, int32_t context);
// A compound member is only deactivated, the compound leaving with its last active member.
void RemoveChainEffect(CAudioEffect* chain, CAudioEffect* effect);
void RemoveChainEffectOfType(CAudioEffect* chain, int32_t type);
// Every other active member of the chain's compound becomes inactive.
void IsolateCompoundMember(CAudioEffect* chain, int32_t type);
// The object's chain array goes when its first chain holds no effect.
void ReleaseEmptyObjectChain(PlayListEntry* object);
// The chain is on and holds an offered type of the context that is on.
bool HasActiveInsertEffect(CAudioEffect* chain, int32_t context);
// The type of the n-th offered type present in the object's first chain; 0.
int32_t GetObjectInsertEffectType(PlayListEntry* object, int32_t n);
// The object's insert effect of the type (made when missing) edited in its dialog from the
// object editor; 1 when the user asked to process.
int32_t EditObjectInsertEffect(PlayListEntry* object, int32_t type);

}  // namespace mixer
