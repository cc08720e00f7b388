#pragma once
// The valve amplifier effect (type 241): the amplifier stage of DSP/room/AmpStage.h, then the
// convolution with a loudspeaker impulse unless "convrt_flagbypass" is set. Its adapter is
// the valve-amplifier group of CAECInterface (kind 11).
//
// The speaker response is the file buffer 17 names ("va_Closed 1x12.wav": a bare name lies in
// the data folder's "fx-preset/AmpSim/"), read at the effect's rate and convolved as the room
// simulation convolves (DSP/room/RoomConvolver.h; at half the rate unless "convrt_quality" is
// 1), wet and dry by "convrt_wet"/"convrt_dry".
// Without the file the speaker counts as off (the stage alone, 6 dB lower, undelayed); the
// stored switch itself is kept.
//
// thread: hooks and editor ui (the preparing thread); PullBlock the thread that pulls the
// chain, real-time safe once the adapter exists (made at the global init, off the audio thread).
#include <cstddef>
#include <cstdint>

#include "DSP/DspBuffer.h"
#include "DSP/EffectMeters.h"
#include "DSP/room/AmpStage.h"
#include "DSP/room/StartFileEffect.h"

class CAECInterface;
class RoomConvolver;

constexpr int32_t kEffectTypeValveAmp = 241;
// The engine's dialog slot of the amp simulation editor (a valve-amplifier engine has no
// enhancer of its own).
constexpr int32_t kValveAmpDialogSlot = 5;  // kSlotEnhancer

// The adapter's record: the stages, the per-channel work buffers and the block input.
struct ValveAmpRecord {
    AmpStages stages;
    DspBuffer workL, workR, input;  // frames, frames, 2 x frames floats
    int32_t frames = 0;             // frames one pass of the stage takes
    int32_t reload = 1;             // restart requested (atomic): states cleared, filters designed
    int32_t impulseReload = 0;      // the speaker impulse is to be loaded again (atomic)
    int32_t impulseLoaded = 0;
};

class CValveAmplifier : public CStartFileEffect {
public:
    // Switched off (options 0x2), stereo at 44100 Hz, the declared defaults (the factory
    // applies no preset to it): speaker convolution off, model 0.
    CValveAmplifier();
    ~CValveAmplifier() override;

    const char* GetName() override { return "Valve Amplifier"; }
    int32_t GetTypeId() override { return kEffectTypeValveAmp; }
    int32_t GetObjectSize() override { return int32_t(sizeof(CValveAmplifier)); }
    int32_t OnGlobalInit() override;
    int32_t OnLocalInit() override;
    int32_t OnGlobalExit() override;
    int32_t OnLocalExit() override;
    // The delay the output has: the speaker convolution's own while it runs, else 0 (the
    // amplifier stage adds none).
    int32_t GetLatency() override;
    int32_t PullBlock(void* buffer, int32_t bytes, float* consumeAll) override;
    // The amp simulation dialog (through the DSP host): 2 after OK, 3 after Cancel.
    int32_t ShowEditor(void* parent) override;
    // The running amplifier's filter states and speaker convolution (when prepared alike) go
    // to this copy, the copy's fresh ones to it: the editor's copy goes on without a gap.
    void TakeOverPlayState(CAudioEffect* running) override;
    // Format-mask bit 1 (a new rate): the speaker impulse is loaded again.
    int32_t ApplyChanges(uint32_t formatMask, uint32_t parameterMask) override;

    // The amp simulation dialog's update: bit 1 marks the speaker impulse for reloading;
    // then the parameter update of the mask, whose result it answers.
    int32_t RequestUpdate(uint32_t mask);
    // 2 x the convolution latency of the effect's own partition parameters (1014, 1004,
    // 1020, 1017, 1018, 1019, 1023), as the room simulation reports it.
    int32_t ConvolutionRuleLatency();

    // thread: ui. Reads the speaker response and prepares its convolution anew (or lets it go
    // when the speaker is off or its file is missing) at `rate` (0: the effect's own); true when
    // a speaker runs.
    bool LoadSpeaker(int32_t rate = 0);
    bool HasSpeaker() const { return m_Speaker != nullptr; }
    // thread: the pulling one, under the DSP lock the block holds.
    RoomConvolver* Speaker() const { return m_Speaker; }
    int32_t OnParameterChanged(int32_t id) override;

    // The peaks of the last block before the amplifier (0) and after it (1), dB of full scale
    // (-100 for silence); the editor's meters read them. thread: any.
    float LevelDb(int32_t which) const { return which == 0 ? float(m_Level[0]) : float(m_Level[1]); }
    // thread: the pulling one. Peaks on the 16-bit scale.
    void StoreLevels(float inPeak, float outPeak);

    CAECInterface* GetAdapter() const { return m_Adapter; }
    // Makes and binds the adapter when missing; null when it cannot be made. thread: not audio.
    CAECInterface* EnsureAdapter();

protected:
    // The adapter made and the speaker loaded before the effect's lock (StartFileEffect.h).
    void ReadStartFile(int32_t rate) override;

private:
    CAECInterface* m_Adapter = nullptr;
    RoomConvolver* m_Speaker = nullptr;  // replaced under the DSP lock
    int32_t m_SpeakerLatency = 0;        // read from any thread (atomic)
    size_t m_SpeakerShape = 0;           // the file, rate and layout the speaker was prepared from
    RelaxedFloat m_Level[2] = {-100.0f, -100.0f};
};

void RegisterValveAmpEffectType();
