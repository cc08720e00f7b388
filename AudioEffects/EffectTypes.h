#pragma once
// Values shared by every effect: result codes, states and flags, sample types, play
// settings and the description of where an effect's input comes from.
#include <cstdint>

// Results of the effect interface: 0 or more is success.
enum : int32_t {
    kFxUnsupported = -1,    // not supported or not allowed
    kFxNoMemory = -2,       // no memory, not found or malformed
    kFxBadPointer = -3,     // null pointer or block too small
    kFxNotPlaying = -4,     // not playing, no source, no buffer
    kFxWrongState = -6,     // wrong state, or the effect is held by another thread
    kFxNotInChain = -7,     // no effect of that type in the chain
    kFxBadSampleType = -8,  // sample type missing or outside 4..7
    kFxPresetNoName = -11,
    kFxPresetNoValues = -12,
    kFxBadPlayMode = -14,
    kFxUnderrun = -15,
    kFxBadRange = -16,      // parameter range, source kind, overlapping mix buffers
    kFxReservedId = -17,
};

// Life-cycle states (low byte of the state word).
constexpr uint32_t EFFECT_STATE_UNKNOWN = 0;
constexpr uint32_t EFFECT_CLOSED = 1;
constexpr uint32_t EFFECT_OPENED = 2;
constexpr uint32_t EFFECT_BARE_TEMPLATE = 3;
constexpr uint32_t EFFECT_HAS_PARAMETER = 4;
constexpr uint32_t EFFECT_INITIALIZED = 5;
constexpr uint32_t EFFECT_CALC = 6;
constexpr uint32_t EFFECT_CALC_ASYNCH = 7;
constexpr uint32_t EFFECT_SUSPENDED = 8;

// Flags of the state word.
constexpr uint32_t EFFECT_GLOBAL_PLAYING = 0x100;
constexpr uint32_t EFFECT_LOCAL_PLAYING = 0x200;
constexpr uint32_t GLOBAL_INIT_DONE = 0x400;
constexpr uint32_t LOCAL_INIT_DONE = 0x800;
constexpr uint32_t EFFECT_WAS_RESETED = 0x1000;
constexpr uint32_t EFFECT_DEFAULT = 0x2000;
constexpr uint32_t EFFECT_HAS_ASYNCH_FILL_FUNC = 0x4000;
constexpr uint32_t EFFECT_MODIFIED = 0x8000;

// Option word (the user's switches).
constexpr uint16_t kOptPaused = 0x1;
constexpr uint16_t kOptDisabled = 0x2;
constexpr uint16_t kOptWasPaused = 0x4;
constexpr uint16_t kOptWasDisabled = 0x8;
constexpr uint16_t kOptEnableRemembered = 0x10;
constexpr uint16_t kOptPauseRemembered = 0x20;

// Attribute word (what the class allows).
constexpr uint16_t kAttrRender = 0x01;
constexpr uint16_t kAttrInPlace = 0x02;
constexpr uint16_t kAttrEditorOpened = 0x04;
constexpr uint16_t kAttrNeedsStereo = 0x08;
constexpr uint16_t kAttrNeedsFloat = 0x10;
constexpr uint16_t kAttrInactiveInCompound = 0x80;
constexpr uint16_t kAttrNeverPaused = 0x100;
constexpr uint16_t kAttrNeverDisabled = 0x200;
constexpr uint16_t kAttrJumpStops = 0x400;
constexpr uint16_t kAttrRememberPause = 0x800;
constexpr uint16_t kAttrRememberEnable = 0x1000;
constexpr uint16_t kAttrNotSaved = 0x2000;
// The only attribute bits that code outside the class may change.
constexpr uint16_t kAttrChangeable = kAttrEditorOpened | kAttrInactiveInCompound;

// Sample types: bit 0 float, bit 1 stereo; 0 unset.
constexpr int32_t kSample16Mono = 4;
constexpr int32_t kSampleFloatMono = 5;
constexpr int32_t kSample16Stereo = 6;
constexpr int32_t kSampleFloatStereo = 7;

// Bytes of one frame of a sample type; 0 outside 4..7.
inline int32_t SampleFrameBytes(int32_t type) {
    switch (type) {
    case 4: return 2;
    case 5: return 4;
    case 6: return 4;
    case 7: return 8;
    default: return 0;
    }
}

// Play modes (flags AND 0xF0) and further play-setting flags.
constexpr uint32_t kPlayPull = 0x10;
constexpr uint32_t kPlayInPlace = 0x20;
constexpr uint32_t kPlayOutputFifo = 0x40;
constexpr uint32_t kPlayAsyncFifo = 0x80;
constexpr uint32_t kPlayDeferUpdates = 0x200;
constexpr uint32_t kPlayAllowRoomSim = 0x400;

struct AudioEffectPlaySettings {
    uint32_t Flags;
    int32_t MaximumBlock;  // bytes; below 1 unlimited
    int32_t MinimumBlock;  // bytes; 0 or less none
    int32_t SampleRate;    // 0 or less keeps the effect's rate
};
constexpr AudioEffectPlaySettings kDefaultPlaySettings{kPlayPull, -1, -1, 0};
// The rate a start with `s` sets, 0 when it keeps the effect's.
constexpr int32_t StartRate(const AudioEffectPlaySettings* s) { return s && s->SampleRate > 0 ? s->SampleRate : 0; }

// Where an effect's input comes from. Kind 3 a track's processing input, 4 an object's
// audio, 5 a chain's link to the previous effect.
struct EffectSourceRecord {
    int32_t Kind;
    void* Data;
    int32_t Length;
    uint8_t Owned;
    void (*ReleaseData)(void* data);
};

struct EffectSourceReader;
using EffectFillRoutine = int32_t (*)(EffectSourceReader* reader);

// The effect's own reader of its bound source: the fill routine fills Destination with
// Bytes bytes of InputType and reports success.
struct EffectSourceReader {
    EffectSourceRecord* Source;  // null, or an owned copy of a kind-5 record
    uint8_t InputType;
    uint8_t Is16Bit;
    uint8_t IsFloat;
    EffectFillRoutine Fill;
    int32_t StartPosition;  // frames
    void* Destination;
    int32_t Bytes;
    uint32_t Mode;          // bit 0 cleared on a restart after a jump
    float Speed;
    float Pitch;
    void* Resampler;        // the playback engine's per-object state, if it attaches one
};

// A new owned record with a copy of the data (memory type 27); null without data.
EffectSourceRecord* CopySourceRecord(const EffectSourceRecord* source);
// Frees an owned copy (running its release routine first) and clears the pointer;
// borrowed records are left alone. Result false.
bool ReleaseSourceRecord(EffectSourceRecord** record);

// Effect data blocks (memory type 27); freed with the size they were allocated with.
void* AllocEffectMemory(int32_t bytes);
void FreeEffectMemory(void* block, int32_t bytes);

// Byte count of a block in type `to` that holds the frames of `bytes` bytes of type `from`.
int32_t ConvertSampleBytes(int32_t bytes, int32_t to, int32_t from);
