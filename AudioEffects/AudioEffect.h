#pragma once
// The interface of every audio effect: the life-cycle state machine, options and attributes,
// play settings, the per-effect re-entrant lock, scalar parameters, parameter buffers,
// presets, state blocks and the per-block processing. Chains and compounds derive from it.
//
// Threads: the main thread configures, starts and edits; the playback thread processes.
// Operations that change play state, options or the processing buffers hold the effect's
// own lock. A main-thread caller whose lock attempt gives up (another thread holds it while
// a program lock has waiters) gets -6 and nothing changes; a thread marked as an audio
// thread never waits: a block whose effect is held elsewhere passes through unprocessed.
// Once local play has started and the async buffer has its size, blocks allocate nothing.
#include <atomic>
#include <cstdint>

#include "AudioEffects/EffectTypes.h"
#include "AudioEffects/MRList.h"
#include "platform/base/Thread.h"

class CAsyncAudioBuffer;
class CAudioEffect;
class CAudioEffChain;

class CAudioEffectState {
public:
    // The playback thread sets the state while the main thread sets flags in the same word:
    // each change is one atomic step, so neither loses the other's.
    uint32_t GetState() const { return GetStateWord() & 0xFF; }
    void SetState(uint32_t s) {
        uint32_t w = m_StateWord.load(std::memory_order_relaxed);
        while (!m_StateWord.compare_exchange_weak(w, (w & ~0xFFu) | (s > 10 ? 0 : s), std::memory_order_acq_rel,
                                                  std::memory_order_relaxed)) {
        }
    }
    void SetFlags(uint32_t f) { m_StateWord.fetch_or(f & ~0xFFu, std::memory_order_acq_rel); }
    void ClearFlags(uint32_t f) { m_StateWord.fetch_and(~(f & ~0xFFu), std::memory_order_acq_rel); }
    bool TestFlags(uint32_t f) const { return (GetStateWord() & f) != 0; }
    uint32_t GetStateWord() const { return m_StateWord.load(std::memory_order_acquire); }
    // Text of a state or a single flag; "??? (this is not a known state)" otherwise.
    static const char* GetStateName(uint32_t value);
    bool CheckState(uint32_t state, int32_t level, bool negate, const char* context) const;
    bool CheckFlag(uint32_t flag, int32_t level, bool expectClear, const char* context) const;

protected:
    std::atomic<uint32_t> m_StateWord{0};
};

// Common head of scalar parameters and parameter buffers.
struct CAudioParameter {
    char* Name = nullptr;  // never null once made; goes with its parameter
    int32_t Id = 0;
    int32_t EffectType = 0;
    int32_t UseCount = 0;
    uint32_t Flags = 0;    // bit 0: not saved in project files
    int32_t SharedIndex = -1;
    void Release() {
        if (UseCount > 0) --UseCount;
    }
};

struct CAudioScalarParameter : CAudioParameter {
    float Maximum = 0, Minimum = 0, Default = 0;
    std::atomic<float> Value{0};  // set by the main thread while the playback thread reads it
};

// A buffer flag: its defaults are read-only and outlive it (kept, not copied), and its data is
// made at its first use, never on the audio thread. An effect with such buffers asks for their
// data (GetData) before an engine reads them.
constexpr uint32_t kBufferMadeOnUse = 0x100;

class CAudioParameterBuffer : public CAudioParameter {
public:
    CAudioParameterBuffer(int32_t effectType, int32_t id, const char* name, int32_t count, int32_t elementSize,
                          const void* defaults, uint32_t flags);
    virtual ~CAudioParameterBuffer();
    CAudioParameterBuffer(const CAudioParameterBuffer&) = delete;
    CAudioParameterBuffer& operator=(const CAudioParameterBuffer&) = delete;
    virtual int32_t GetKind() const = 0;

    int32_t WriteData(const void* source, int32_t bytes, int32_t index, int32_t stride, bool resize);
    int32_t ReadData(void* destination, int32_t bytes, int32_t index, int32_t stride) const;
    int32_t SetDefaultData(const void* source, int32_t bytes);
    int32_t ResetToDefault();
    void* GetData() const { return m_Data || !m_Pending ? m_Data : Make(); }
    bool HasDefault() const { return m_Default != nullptr || m_Shared != nullptr; }
    int32_t GetByteSize() const { return m_Bytes; }
    int32_t GetElementCount() const { return m_ElementSize ? m_Bytes / m_ElementSize : 0; }
    bool IsIndexValid(int32_t i) const { return i >= 0 && i < GetElementCount(); }
    float GetFloat(int32_t i) const;

protected:
    void* Make() const;

    mutable void* m_Data = nullptr;
    void* m_Default = nullptr;
    const void* m_Shared = nullptr;  // kBufferMadeOnUse's defaults, not owned
    int32_t m_Bytes = 0;
    int32_t m_ElementSize = 0;
    mutable bool m_Pending = false;  // the data is still its default, not yet made
    char m_ShortName[24];            // Name when it fits, to spare an allocation
};

class CAudioParameterFloatBuffer : public CAudioParameterBuffer {
public:
    CAudioParameterFloatBuffer(int32_t type, int32_t id, const char* name, int32_t count, const float* defaults,
                               uint32_t flags)
        : CAudioParameterBuffer(type, id, name, count, 4, defaults, flags) {}
    int32_t GetKind() const override { return 2; }
};

class CAudioParameterByteBuffer : public CAudioParameterBuffer {
public:
    CAudioParameterByteBuffer(int32_t type, int32_t id, const char* name, int32_t count, const void* defaults,
                              uint32_t flags)
        : CAudioParameterBuffer(type, id, name, count, 1, defaults, flags) {}
    int32_t GetKind() const override { return 8; }
};

// Presets an effect keeps in its code, made into records only when one is asked for: an effect
// made per project load rarely shows its presets. The table outlives every effect using it.
struct StoredPresetTable {
    int32_t Count;
    int32_t ValueCount;                                  // values of each preset, in the order of Ids
    const int32_t* Ids;
    const char* (*Row)(int32_t n, const float** values);  // preset n's name and values
};

struct AudioEffectPreset {
    char* Name;        // 65 bytes: at most 64 characters; the record, its name and arrays are one block
    float** Values;    // Count pointers into one array of Count floats
    int32_t* Ids;
    int32_t Count;
    bool Shared = false;  // made once for every effect of a type (MakeSharedPresets), never freed
};

// A type's fixed presets, made once and kept for the program's life: `count` presets of `n` values
// each (values row by row), for AddSharedPresets. null without memory.
AudioEffectPreset* const* MakeSharedPresets(const char* const* names, const float* values, const int32_t* ids,
                                            int32_t n, int32_t count);

// One open edit: the effect that the editable copy replaces, and where the copy sits.
struct EffectEditRecord {
    CAudioEffect* Edited;
    CAudioEffect* Chain;
    CAudioEffect** Slot;
    uint8_t CommitOnDuplicate;
};

// Duplicate's flags: 0x4 a new effect with this one's settings (else a reference). With 0x100 too,
// a playing effect is left as it plays: the copy is made ahead of an edit's hand-over, which
// then ends the effect's local init itself.
constexpr uint32_t kDuplicateCopy = 0x4;
constexpr uint32_t kDuplicateLeavePlaying = 0x100;

// How a state block addresses its parameter pairs: by declaration index (what this system
// writes), or by parameter id (older files were written that way and are read so).
enum StateBlockRule : int32_t { kStateByIndex = 0, kStateById = 1 };

// Reserved parameter ids of the framework: mix, difference and meters.
constexpr int32_t kParamMix = 16385;
constexpr int32_t kParamDifference = 16386;
constexpr int32_t kReservedFirst = 16385;
constexpr int32_t kReservedLast = 16647;

// Marks the calling thread as one that must never wait for an effect lock.
void SetEffectAudioThread(bool audio);
bool IsEffectAudioThread();
// Sleep between two checks of a held effect lock (tests give a stepped clock).
using EffectLockSleep = void (*)(uint32_t ms);
EffectLockSleep SetEffectLockSleep(EffectLockSleep sleep);
// Blocks that passed through unprocessed because their effect was held elsewhere.
int32_t GetEffectLockSkips();
// Lock attempts that gave up.
int32_t GetEffectLockFailures();
void CountEffectLockSkip();

// Controllers 0 and 1: 0..240, centre 120.
bool GetControllerRange(int32_t controller, float* minimum, float* maximum, float* centre);
// Localized text of a preset or effect name into 64 bytes.
void LookupLocalizedEffectText(int32_t typeId, int32_t index, const char* storedName, char* destination);
// Installs a slot's effect pointer; releases the old one when asked. 1 on success.
int32_t ExchangeEffectInSlot(CAudioEffect** slot, CAudioEffect* effect, bool releaseOld);

// Peak and mix kernel of the reserved parameters.
int32_t MixAndMeasureBlock(void* destination, const void* a, const void* b, int32_t bytes, int32_t type, float gain,
                           float gain2, float* leftPeak, float* rightPeak);

class CAudioEffect : public CAudioEffectState {
public:
    CAudioEffect(uint16_t options, uint16_t attributes);
    virtual ~CAudioEffect();
    CAudioEffect(const CAudioEffect&) = delete;
    CAudioEffect& operator=(const CAudioEffect&) = delete;

    // --- identity, references, search
    virtual CAudioEffect* Duplicate(uint32_t flags);
    virtual int32_t Release();
    virtual bool LockSubEffects();
    virtual void UnlockSubEffects();
    virtual CAudioEffect* FindFirstEffect(int32_t typeOrClass, uint32_t flags);
    virtual CAudioEffect* FindNextEffect(int32_t typeOrClass, uint32_t flags);
    virtual const char* GetName();
    virtual const char* GetDisplayName();
    virtual int32_t GetTypeId() { return 0; }
    virtual int32_t GetKind() { return 0; }
    virtual int32_t GetObjectSize() { return int32_t(sizeof(CAudioEffect)); }
    virtual int32_t SetFormat(int32_t item, int32_t value);
    virtual int32_t GetFormat(int32_t item, int32_t* out);

    // --- options
    virtual uint16_t SetOptions(uint16_t options, bool notify);
    virtual uint16_t AddOptions(uint16_t bits, bool notify) { return SetOptions(uint16_t(m_Options | bits), notify); }
    virtual uint16_t RemoveOptions(uint16_t bits, bool notify) {
        return SetOptions(uint16_t(m_Options & ~bits), notify);
    }
    virtual bool TestOptions(uint16_t bits) { return (m_Options & bits) != 0; }
    virtual bool SetEnabled(bool enable, bool selfOnly, bool remember);
    virtual bool RestoreEnabled();
    virtual bool IsEnabled(bool deep = false);
    virtual bool SetPaused(bool pause, bool selfOnly, bool remember);
    virtual bool RestorePaused();
    virtual bool IsPaused(bool deep = false);
    virtual bool TestModified(bool clear, bool deep);
    virtual bool TestWasReset(bool clear);
    virtual bool NeedsProcessing();
    virtual bool CanProcessLocally() { return true; }

    // --- scalar parameters; the two trailing arguments address a chain's child
    virtual int32_t GetParameterCount(int32_t type = 0, int32_t occurrence = 0);
    virtual const char* GetParameterName(int32_t id, int32_t type = 0, int32_t occurrence = 0);
    virtual const char* GetParameterNameAt(int32_t index, int32_t type = 0, int32_t occurrence = 0);
    virtual bool GetParameterRange(int32_t id, float* minimum, float* maximum, float* def, int32_t type = 0,
                                   int32_t occurrence = 0);
    virtual bool GetParameterRangeAt(int32_t index, float* minimum, float* maximum, float* def, int32_t type = 0,
                                     int32_t occurrence = 0);
    virtual float GetParameterValue(int32_t id, int32_t type = 0, int32_t occurrence = 0);
    virtual float GetParameterValueAt(int32_t index, int32_t type = 0, int32_t occurrence = 0);
    virtual int32_t GetParameterId(int32_t index, int32_t type = 0, int32_t occurrence = 0);
    virtual void SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t type = 0,
                                   int32_t occurrence = 0);
    virtual void SetParameterValueAt(int32_t index, float value, bool notify, bool clamp, int32_t type = 0,
                                     int32_t occurrence = 0);
    virtual int32_t* SetControllerValue(int32_t controller, float value);
    virtual float GetControllerValue(int32_t controller);

    // --- play
    virtual int32_t GlobalPlayStart(AudioEffectPlaySettings* settings);
    // What a start would read and prepare (an impulse whose project is found or opened under
    // ListAccess), done ahead with no lock held, so that the start that follows with `settings`
    // keeps it. An edit copy of a playing effect is prepared so before the edit's hand-over takes
    // its locks. thread: ui; the default prepares nothing.
    virtual void PrepareForPlayStart(const AudioEffectPlaySettings* /*settings*/) {}
    virtual int32_t GlobalPlayStop();
    virtual int32_t LocalPlayStart();
    virtual int32_t LocalPlayStop();
    virtual int32_t OnGlobalInit() { return 0; }
    virtual int32_t OnGlobalExit() { return 0; }
    virtual int32_t OnLocalInit() { return 0; }
    virtual int32_t OnLocalExit() { return 0; }
    virtual CAudioEffect* GetRef(bool addReference);
    virtual void ResetToDefaults();
    virtual void OnReset() {}
    virtual int32_t GetLatency() { return 0; }
    virtual int32_t Command(int32_t /*code*/, void* /*data*/) { return kFxUnsupported; }
    virtual int32_t CalcBlock(void* /*buffer*/, int32_t /*bytes*/) { return 0; }
    virtual int32_t RenderBlock(void* buffer, int32_t bytes, EffectSourceRecord* source);
    virtual int32_t PullBlock(void* buffer, int32_t bytes, float* consumeAll);
    virtual int32_t ShowEditor(void* /*parent*/) { return kFxUnsupported; }

    // --- presets
    virtual int32_t GetPresetCount();
    virtual const char* GetFirstPresetName();
    virtual const char* GetNextPresetName();
    virtual const char* GetPresetName(int32_t n);
    virtual const char* GetCurrentPresetName(int32_t* index) { return FindMatchingPresetName(0, index); }
    virtual const char* FindMatchingPresetName(int32_t ignored, int32_t* index);
    virtual const char* TranslatePresetName(int32_t index, const char* storedName);
    virtual const char* GetFirstPresetDisplayName();
    virtual const char* GetNextPresetDisplayName();
    virtual const char* GetPresetDisplayName(int32_t n);
    virtual const char* GetCurrentPresetDisplayName(int32_t* index) { return FindMatchingPresetDisplayName(0, index); }
    virtual const char* FindMatchingPresetDisplayName(int32_t ignored, int32_t* index);
    virtual void ApplyPreset(int32_t n);
    virtual void LoadPreset(int32_t n, int32_t /*ignored*/) { ApplyPreset(n); }
    virtual AudioEffectPreset* CreatePresetRecord(const char* name, const float* values, const int32_t* ids,
                                                  int32_t count);
    virtual void DeleteAllPresets();
    virtual AudioEffectPreset* GetPreset(int32_t n);
    virtual AudioEffectPreset* FindMatchingPreset(int32_t* index);
    virtual int32_t AddPreset(const char* name, const float* values, const int32_t* ids, int32_t count);
    virtual int32_t AddPresetAllParameters(const char* name, const float* values, int32_t count);
    virtual int32_t InsertPreset(int32_t position, const char* name, const float* values, const int32_t* ids,
                                 int32_t count);
    virtual int32_t InsertPresetAllParameters(int32_t position, const char* name, const float* values,
                                              int32_t count);
    // Appends presets made by MakeSharedPresets, as AddPreset would append copies of them.
    int32_t AddSharedPresets(AudioEffectPreset* const* presets, int32_t count);

    virtual int32_t OnParameterChanged(int32_t /*id*/) { return 1; }
    virtual int32_t ApplyChanges(uint32_t /*formatMask*/, uint32_t /*parameterMask*/) { return 0; }

    // --- state blocks
    virtual int32_t* GetStateBlock(int32_t* words);
    virtual int32_t SetStateBlock(const int32_t* block, int32_t rule = kStateByIndex);
    virtual void* GetExtraState(int32_t* bytes, int32_t /*number*/) {
        if (bytes) *bytes = 0;
        return nullptr;
    }
    virtual int32_t SetExtraState(const void* /*data*/, int32_t /*bytes*/, int32_t /*number*/) { return 0; }
    virtual int32_t GetCategory();

    // --- edits
    virtual CAudioEffect* BeginEditInChain(CAudioEffect* chain, bool commitOnDuplicate);
    virtual CAudioEffect* BeginEditInSlot(CAudioEffect** slot, bool commitOnDuplicate);
    virtual int32_t CommitEdit();
    virtual CAudioEffect* RevertEdit(CAudioEffect** slot);
    virtual bool IsEditCopy() { return m_Edit != nullptr; }
    // An edit copy that has just taken a running effect's place in its chain: an effect that
    // keeps its latency and its past in its engine's lines takes them over from `running`, so
    // that the copy goes on where the effect was (the effect, out of the chain, gets the copy's
    // fresh lines). thread: ui, under the chain's lock and the DSP lock.
    virtual void TakeOverPlayState(CAudioEffect* /*running*/) {}
    // This effect, playing, hands what it plays over to `copy`, globally started to take its
    // place: a copy not yet playing locally starts as this one plays (its formats, its source
    // read on from where this one's reader is), then takes over this one's engine state
    // (TakeOverPlayState). False when the copy could not go on from here (it then starts cold
    // on its first block). thread: ui, under this effect's lock.
    bool HandPlayTo(CAudioEffect& copy);
    // Part of a TakeOverPlayState: the input `running` has queued ahead of its output (an
    // engine that reads its latency ahead) and its counts of bytes taken and given change
    // places with this one's fresh queue. thread: ui, under both effects' locks.
    void TakeOverInputQueue(CAudioEffect& running);

    virtual bool Lock(int32_t id, bool avoidDeadlock);
    virtual void Unlock(int32_t id);
    virtual int32_t CopySettingsFromChain(CAudioEffect* chain, uint32_t flags);

    // --- non-virtual operations
    // Only the editor-opened and inactive-in-compound bits may be changed from outside.
    uint16_t SetAttributes(uint16_t bits);
    uint16_t ClearAttributes(uint16_t bits);
    bool TestAttributes(uint16_t bits) const { return (m_Attributes & bits) != 0; }
    uint16_t GetAttributes() const { return m_Attributes; }
    uint16_t GetOptions() const { return m_Options; }
    int16_t GetRefCount() const { return m_RefCount; }
    void SetChannelsAndRate(int32_t channels, int32_t rate);
    int32_t RunEditor(void* parent);
    int32_t GetProcessingType(int32_t inputType) const;
    const AudioEffectPlaySettings& GetPlaySettings() const { return m_PlaySettings; }
    EffectEditRecord* GetEditRecord() const { return m_Edit; }

    int32_t AddParameter(int32_t id, const char* name, float minimum, float maximum, float def, uint32_t flags);
    // Room made at once for as many more parameters (names of a usual length) and buffers, so
    // that an effect that knows its tables spares the table's regrowth and further blocks.
    void ReserveParameters(int32_t parameters, int32_t buffers);
    // The stored presets come after those already added, as AddPreset of each row would put them.
    void SetStoredPresets(const StoredPresetTable* table);
    int32_t AddFloatBuffer(int32_t id, const char* name, int32_t count, const float* defaults, uint32_t flags);
    int32_t AddByteBuffer(int32_t id, const char* name, int32_t count, const void* defaults, uint32_t flags);
    int32_t AddParameterBuffer(int32_t id, CAudioParameterBuffer* buffer);
    CAudioParameterBuffer* FindParameterBuffer(int32_t id);
    void BeginBufferIteration();
    CAudioParameterBuffer* FirstParameterBuffer();
    CAudioParameterBuffer* NextParameterBuffer();
    void EndBufferIteration();
    bool HasNonZeroBufferData(int32_t id);
    void* GetParameterBufferData(int32_t id, int32_t minimumBytes);
    int32_t StoreBufferAsDefault(int32_t id);
    void FreeStateBlock();
    int32_t GetNormalizedParameter(int32_t id);
    float SetNormalizedParameter(int32_t id, uint32_t fraction);
    int32_t GetNormalizedParameterAt(int32_t index);
    float SetNormalizedParameterAt(int32_t index, uint32_t fraction);
    int32_t RequestParameterUpdate(uint32_t bits);
    int32_t RequestFormatUpdate(uint32_t bits);
    int32_t ApplyPendingUpdates();

    int32_t ProcessBuffer(void* buffer, int32_t bytes, int32_t valid, EffectSourceRecord* source);
    // thread: audio. The block of RenderFromSource taken without a lock where the effect can
    // (false: nothing done, the ordinary way follows).
    virtual bool RenderUnlocked(void* /*buffer*/, int32_t /*bytes*/, EffectSourceRecord* /*source*/,
                                int32_t /*position*/, int32_t* /*result*/) {
        return false;
    }
    int32_t RenderFromSource(void* buffer, int32_t bytes, EffectSourceRecord* source, int32_t position,
                             int32_t inputType, int32_t outputType, EffectFillRoutine fill);
    uint8_t* GetAsyncData(int32_t bytes, bool rewindFirst);
    // A pulled effect that computes in place on `type` frames and needs nothing else per
    // block (switched on, started, no latency, no mix or meters): a chain may hand it its
    // block directly instead of letting it pull.
    bool RendersInPlace(int32_t type);
    // The part of RendersInPlace that changes while playing, for an effect known to be a
    // plain effect that renders in place.
    bool ReadyInPlace(int32_t type) const {
        constexpr uint32_t kReady = EFFECT_LOCAL_PLAYING | LOCAL_INIT_DONE;
        return m_InputType == type && m_ProcessingType == type && m_OutputType == type &&
               (m_PlaySettings.Flags & 0xF0) == kPlayPull && (GetStateWord() & kReady) == kReady &&
               !(m_Options & (kOptPaused | kOptDisabled)) && !m_MixMeterFlag && m_LatencyBytes <= 0 &&
               GetState() == EFFECT_OPENED;
    }
    // thread: audio. The block computed in place as RenderBlock would; kFxWrongState (the
    // block untouched) while another thread holds the effect.
    int32_t RenderInPlace(void* buffer, int32_t bytes);
    // thread: audio. RenderInPlace without a lock: the effect is marked busy for the block
    // and a thread that locks it waits for the block's end; kFxWrongState (untouched) while
    // another thread holds it or it no longer renders in place on `type`.
    int32_t RenderInPlaceUnlocked(void* buffer, int32_t bytes, int32_t type);
    // CalcBlock with the byte counts and the calculating state around it.
    int32_t CalcCounted(void* buffer, int32_t bytes);
    // thread: audio. Marks the effect busy for a block that takes no lock; false (not
    // marked) while another thread holds or renders it.
    bool EnterUnlockedBlock();
    void LeaveUnlockedBlock();
    // thread: not audio. The input buffer made (when missing) with room for `bytes`, so the
    // first blocks read into it allocate nothing; false without memory.
    bool PrepareAsyncBuffer(int32_t bytes);
    int32_t ReleaseAsyncData(const uint8_t* pointer, int32_t bytes);
    int32_t GetAsyncFill();
    int32_t ReadInput(void* buffer, int32_t bytes);
    int32_t SetSource(EffectSourceRecord* source, int32_t position, EffectFillRoutine fill);
    int32_t ReleaseSource();
    int32_t GetSourcePosition();
    int32_t CalcLatency();
    int32_t GetTotalLatency(bool recompute);
    int32_t ConvertSampleFormat(void* buffer, int32_t bytes, int32_t from, int32_t to);
    int32_t ApplyMixAndMeters(void* buffer, int32_t bytes);

    int32_t GetLatencyBytes() const { return m_LatencyBytes; }
    int32_t GetLatencySamples() const { return m_LatencySamples; }
    uint32_t GetBytesConsumed() const { return m_BytesConsumed; }
    uint32_t GetBytesRendered() const { return m_BytesRendered; }
    CAsyncAudioBuffer* GetAsyncBuffer() const { return m_Async; }
    EffectSourceRecord* GetSourceRecord() const { return m_Source; }
    EffectSourceReader* GetSourceReader() const { return m_Reader; }
    int32_t GetSampleRate() const { return m_Rate; }
    bool HasMixMeterFlag() const { return m_MixMeterFlag != 0; }

    int32_t GlobalInit();
    int32_t GlobalExit();
    int32_t LocalInit();
    int32_t LocalExit();
    // Removes the children before the object goes (chains).
    virtual void ReleaseChildren() {}

protected:
    // The framework's own mix, difference and meter parameters (ids 16385 to 16647), which
    // AddParameter refuses.
    int32_t AddFrameworkParameter(int32_t id, const char* name, float minimum, float maximum, float def);
    // Classes set their capability bits here; outside code uses SetAttributes.
    void SetClassAttributes(uint16_t word) { m_Attributes = word; }
    // The shared steps of copying settings from another effect of the same type.
    void CopySettingsFrom(CAudioEffect* source);
    void RecomputeMeterFlags();
    int32_t ReadInputFromSource(void* buffer, int32_t bytes);
    int32_t ReadInputFromBuffer(void* buffer, int32_t bytes);
    // How far the output of the caller's entry lags its input, in bytes.
    int32_t QueueLagBytes();
    // True when that lag is the latency: an effect that runs in place, or one whose engine
    // reads its latency ahead of its output. One that renders through its own pull and delays
    // its output in its engine's lines is heard after its latency already.
    virtual bool LagsThroughQueue() { return (m_Attributes & kAttrInPlace) != 0; }
    // The lock for a processing entry: taken re-entrantly or when free, never waited for.
    bool TryLockForBlock();
    // Ends a processing entry: unlocks and carries out a release deferred during the block.
    void EndBlock(bool locked);
    void DestroyNow();
    CAudioEffect* BeginEdit(EffectEditRecord* record);
    // A copy of this effect, started (with its preparation ahead) when this one plays, this one
    // left as it plays. thread: ui, holding no effect lock.
    CAudioEffect* MakeStartedCopy();
    int32_t EndEdit(EffectEditRecord* record);
    EffectEditRecord* DetachEdit();
    // The remembered failure of this play's local init: starts are not retried each block.
    int32_t m_LocalInitFailure = 0;
    int32_t m_GlobalInitFailure = 0;

public:
    int16_t m_RefCount = 1;
    uint8_t m_GainMeterFlag = 0;
    uint8_t m_MixMeterFlag = 0;
    uint16_t m_Options = 0;
    int32_t m_Rate = 44100;
    uint8_t m_Channels = 2;
    uint16_t m_Attributes = 0;
    int32_t m_ChunkVersion = 0;
    uint8_t m_InputType = 0;
    uint8_t m_ProcessingType = 6;
    uint8_t m_OutputType = 0;
    uint32_t m_BytesConsumed = 0;
    uint32_t m_BytesRendered = 0;
    int32_t m_SourceStart = -1;
    uint32_t m_CurrentBlockBytes = 0;
    EffectFillRoutine m_Fill = nullptr;
    EffectSourceRecord* m_Source = nullptr;
    EffectSourceReader* m_Reader = nullptr;
    CAsyncAudioBuffer* m_Async = nullptr;
    CAsyncAudioBuffer* m_Output = nullptr;
    AudioEffectPlaySettings m_PlaySettings = kDefaultPlaySettings;
    plat::CriticalSection m_Section;
    int32_t m_LockOwner = -1;
    int32_t m_LockDepth = 0;
    // The thread inside an unlocked block (0: none); a locker waits until it leaves.
    int32_t m_UnlockedBlockThread = 0;
    EffectEditRecord* m_Edit = nullptr;
    int32_t m_LatencySamples = -4;
    int32_t m_LatencyBytes = -4;
    uint32_t m_PendingFormat = 0;
    uint32_t m_PendingParameters = 0;
    int16_t m_ParamCount = 0;
    int16_t m_ParamCapacity = 0;
    CAudioScalarParameter** m_Params = nullptr;
    struct ParamSlab;
    ParamSlab* m_ParamSlabs = nullptr;  // where the parameters and their names live
    void* CarveParameter(size_t bytes);
    CAudioScalarParameter** CarveFirstParameterTable(int32_t capacity);
    ParamSlab* SlabWithRoom(size_t bytes);
    // Ends a parameter buffer: one carved from the parameters' blocks stays there until they go.
    void DropParameterBuffer(CAudioParameterBuffer* buffer);
    void FreeParameters();
    CMRList<CAudioParameterBuffer>* m_Buffers = nullptr;
    int32_t* m_ControllerList = nullptr;
    float m_Controllers[2] = {0, 0};
    int32_t m_PresetCursor = 0;
    CMRList<AudioEffectPreset>* m_Presets = nullptr;
    const StoredPresetTable* m_StoredPresets = nullptr;  // not yet made into m_Presets
    void MakeStoredPresets();
    char m_NameBuffer[64] = {};
    int32_t* m_StateBlock = nullptr;
    int32_t m_StateBlockWords = 0;
    // Blocks of processing entered on this effect (a release inside one waits for its end).
    int32_t m_BlockDepth = 0;
    bool m_ReleaseDeferred = false;
    // What the project-file reader noted: the options it restored and, for a chain, the
    // children it held; Tag and Slot name the list and the place of an owner's chain. While
    // all of that holds and nothing is marked modified, the list's bytes are written again.
    struct FileMark {
        bool Loaded;
        uint16_t Options;
        int32_t Children;
        uint32_t Tag;
        int32_t Slot;
        int32_t Slots;
    };
    FileMark m_FileMark{};
};

// Holds an effect's lock for a scope; Held false when the attempt gave up.
class EffectLock {
public:
    EffectLock(CAudioEffect* e, bool avoidDeadlock = true) : m_Effect(e), Held(e->Lock(0, avoidDeadlock)) {}
    ~EffectLock() {
        if (Held) m_Effect->Unlock(0);
    }
    EffectLock(const EffectLock&) = delete;
    EffectLock& operator=(const EffectLock&) = delete;
private:
    CAudioEffect* m_Effect;
public:
    const bool Held;
};
