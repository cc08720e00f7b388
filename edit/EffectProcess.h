#pragma once
// The processing step of the offline effects: an effect's processor run block by block over
// the work range of a wave project (or the source range of a virtual project's object), per
// track or per restricted channel, with one wave undo step, progress and Escape between the
// blocks. A virtual project's object can get its result in a new result file, the object
// switched to it, with crossfades at its ends. Also the per-effect names and switches, the
// table of real-time effect chains applied offline, and the built-in processors (normalise's
// gain, remove DC offset, switch channels, edit a copy).
//
// thread: ui. Not real-time safe; a run allocates only before its first block.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
class CAudioEffect;
class CAudioEffChain;

// pi_State: an operation holds the project, no effect may start on it.
constexpr uint32_t kPsEffectBusy = 0x8000;

// Channel modes of a run: 0 every channel, 1 only the right, 2 only the left; a project's
// from its side bits (left only 0x800, right only 0x1000).
enum : int32_t { kChannelsAll = 0, kChannelsRight = 1, kChannelsLeft = 2 };
int32_t ChannelModeOfProject(ProjektInfo* pi);

// What a processor is told before its first block.
struct EffectRunInfo {
    ProjektInfo* project;  // the project whose samples are read
    int32_t number;        // EffectNumber
    int64_t start, end;    // frames of the range
    int32_t channels;      // interleaved channels of every block (1 or 2)
    int32_t passes;        // track or channel passes of the run
    int32_t rate;
    int32_t bits;          // of the first track
};

// One effect's processing. Blocks carry frames of `channels` interleaved floats, full scale
// 1.0 (16-bit values / 32768, 8-bit / 128, float tracks as stored).
class EffectProcessor {
public:
    virtual ~EffectProcessor() = default;
    // Before the first block; all memory the run needs is taken here. Returns the result's
    // length in frames for the range's (end - start), or a negative value to refuse the run.
    virtual int64_t Prepare(const EffectRunInfo& info) = 0;
    // A new pass (track, or one channel of a stereo track) starts: pass index, the project's
    // track index and the first channel it carries (0 left, 1 right).
    virtual void BeginPass(int32_t /*pass*/, int32_t /*track*/, int32_t /*firstChannel*/) {}
    // Output frames a block of `frames` input frames can produce at most.
    virtual int32_t MaxBlockOutput(int32_t frames) { return frames; }
    // One block: allocates nothing. Frames written to out (at most its capacity), negative to
    // stop the run.
    virtual int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) = 0;
    // After a pass's last block: what is still held (latency, a length change). Frames.
    virtual int32_t Flush(float* /*out*/, int32_t /*capacity*/) { return 0; }
    virtual void Finish() {}
    // Processors that take both channels of a stereo track in one pass whatever the
    // restriction (switch channels).
    virtual bool NeedsBothChannels() { return false; }
};

// An effect of the effect framework as a processor: its in-place block processing in float
// samples, or (pulled) the input fed through its input queue and pulled as playback pulls it,
// the output kept in step with the input: the effect's latency is dropped at the start and
// made up by silence fed at the end. Pulled, a mono pass runs as an equal stereo pair (the
// real-time effects are stereo), its left side kept. Takes a reference; releases it when done.
class FrameworkEffectProcessor : public EffectProcessor {
public:
    explicit FrameworkEffectProcessor(CAudioEffect* effect, bool pulled = false);
    ~FrameworkEffectProcessor() override;
    int64_t Prepare(const EffectRunInfo& info) override;
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override;
    int32_t Flush(float* out, int32_t capacity) override;
    void Finish() override;

private:
    int32_t Pull(float* out, int32_t frames);

    CAudioEffect* m_Effect;
    int32_t m_FrameBytes = 0;
    int32_t m_Channels = 0;
    bool m_Playing = false;
    bool m_Pulled = false;
    int64_t m_Skip = 0;    // output frames still to drop (the latency)
    int64_t m_Owed = 0;    // silent input frames still to feed at the end
    bool m_MonoPair = false;
    float* m_Pair = nullptr;  // a mono block as its stereo pair (2 x kEffectBlockFrames)
};

// Where a run's result goes.
struct EffectRunTarget {
    ProjektInfo* vip = nullptr;          // a virtual project's object: its VIP
    SampleInfo* vipTrack = nullptr;      // the object's track
    PlayListEntry* object = nullptr;
    int32_t noUndo = 0;                  // previews: no undo step (an object's result: no VIP undo step)
    int32_t resultCopy = 0;              // the object's result goes to a new result file whatever the switches
};

// Result of RunEffectProcessing.
enum : int32_t { kRunDone = 1, kRunRefused = 0, kRunStopped = -1 };

// The processing step over [start, end) frames of `pi` (a wave project, or the source project
// of target.object): one wave undo step on the project (unless target.noUndo) with the result's
// end, then every track or only the channel of channelMode, block by block. For an object
// whose effect writes a result copy (WritesResultCopy), the result goes into a new result file
// (MakeFxFileName) that the object then plays, with a VIP undo step named by EffectUndoNameId
// and, when CrossfadeSwitch holds, crossfades at the object's ends. Stopped by Escape between
// blocks (ContinueProcessing); the undo step restores the range. kRunDone, kRunRefused,
// kRunStopped. *resultProject: the result file's project when one was made.
int32_t RunEffectProcessing(ProjektInfo* pi, int32_t number, int32_t start, int32_t end, int32_t channelMode,
                            EffectProcessor* processor, const EffectRunTarget& target,
                            ProjektInfo** resultProject = nullptr);
// Blocks of this many frames.
constexpr int32_t kEffectBlockFrames = 4096;

// ---- per-effect names and switches ----

// The string id of the undo step of effect n (592 "Effect" for numbers without their own).
int32_t EffectUndoNameId(ProjektInfo* pi, int32_t n);
const char* EffectUndoName(int32_t n);
// The word of n in result-file names, at most size - 1 characters.
void EffectFileWord(int32_t n, char* text, int32_t size);
// The marker abbreviation of n.
const char* EffectMarkerAbbreviation(int32_t n);
// A marker at position named "<abbreviation> MM/DD/YY HH:MM:SS". The marker, or null.
PlayListEntry* AddEffectMarker(ProjektInfo* pi, int32_t position, int32_t n);
// Whether processing n writes its result apart from the source range, so that it may be longer:
// a wave project (or its virtual view) for 15, 16, 17 and 38; a virtual project for 15, 16, 17,
// 21, 24 and 200 and where the "Create Copy" bit of n is set.
int32_t WritesResultCopy(ProjektInfo* pi, int32_t n);
// The "Create Copy" bit of n in [Factors] UndoFunctionFlags, 0 for numbers without one.
uint32_t CreateCopyBit(int32_t n);
// The "Create Crossfade" switch of n (not saved; all clear at start).
int32_t CrossfadeSwitch(int32_t n);
void SetCrossfadeSwitch(int32_t n, int32_t on);
// More than 8 bits per sample (wave: its first track; VIP: every selected object's source
// track); otherwise message 21417 and 0.
int32_t IsHighResolutionMaterial(ProjektInfo* pi);

// ---- real-time effects applied offline (number 200) ----

// The chain of the slot for m (the dispatcher's fourth argument), made on first use from m's
// effect type ids; null when m has no ids, the 20 slots are full or the chain cannot be made.
CAudioEffChain* GetRtEffectChain(int32_t m, int32_t create);
// At exit: every slot's chain released once.
void ReleaseRtEffectChains();
constexpr int32_t kRtEffectSlots = 20;
// The type ids of m's effect (count, up to 4 into ids); 0 for an m without an effect.
int32_t RtEffectTypeIds(int32_t m, int32_t* ids);

// ---- built-in processors ----

// Normalise (1): the gain the normalise step chose, applied to every value.
void SetNormalizeGain(double gain);
double GetNormalizeGain();
EffectProcessor* MakeGainProcessor(double gain);
// Remove DC offset (8): what its dialog measured and chose. Offsets in the 16-bit scale.
struct RemoveDcValues {
    double dc_Left = 0, dc_Right = 0;
    int32_t dc_Measured = 0;       // the offsets are a complete measurement of the run's range
    double dc_ThresholdDb = -90.0; // only an offset whose level lies above it is taken off
    int32_t dc_Separately = 1;     // else both channels of a stereo project lose their mean
};
// Without a complete measurement the processor measures the range itself (MeasureProjectDcOffset).
EffectProcessor* MakeRemoveDcProcessor(const RemoveDcValues& values);
// Switch channels (9): left and right of a stereo track exchanged.
EffectProcessor* MakeSwitchChannelsProcessor();
// Edit a copy (21): the source range as it is, into the result file.
EffectProcessor* MakeCopyProcessor();
