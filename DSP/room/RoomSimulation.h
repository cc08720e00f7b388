#pragma once
// The room simulation (type 240): the played signal convolved with an impulse response read
// from the file its "convrt_iafilepath" names, mixed with the dry signal. The convolution runs
// at the full rate ("convrt_quality" 1) or at half of it (2, with the half-band filters of
// "convrt_optqualityresamp"), with the partitioning of "convrt_flaglatency",
// "convrt_latencyminmode" and "convrt_irpartlength"; its output (dry and wet) is exactly
// GetLatency frames behind its input. With "convrt_flagfft" in the uniform layout the wet
// signal goes through the output FFT filter: the compound's filterbank (its FFT filter rule)
// over the curve of "bufferfilter", whose edits are heard from the next frame; its delay adds
// to the latency of both paths.
// Without an impulse it passes its input unchanged (latency 0).
//
// thread: construction, hooks, parameter changes and SetLatencySamples / RelocateImpulseFile
// ui (the preparing thread: they read the impulse and prepare its spectra); PullBlock and
// CalcBlock the thread that pulls the chain, real-time safe. The convolver is replaced whole
// under the DSP lock, which a block only tries (a held lock passes the block dry, counted).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "DSP/EffectMeters.h"
#include "DSP/room/RoomConvolver.h"
#include "DSP/room/StartFileEffect.h"

class CAECCompoundInterface;

constexpr int32_t kEffectTypeRoomSimulation = 240;
// The engine's dialog slot of the room simulator window (a room engine has no enhancer).
constexpr int32_t kRoomDialogSlot = 5;  // kSlotEnhancer

// The settings' defaults of the partitioning ("Factors", "RoomSim_DefaultLatencyParameter" B,
// "RoomSim_DefaultQualityParameter" Q).
struct RoomDefaults {
    float flagLatency, latencyMin, partLength, resampleQuality;
};
RoomDefaults RoomDefaultsFor(int32_t latencyParameter, int32_t qualityParameter);

// The decay envelope's gain at sample i of an impulse of `used` samples at `rate`: the early
// part (before the envelope time envMs) rises from (early/100)^6 to 1, the late part falls to
// ((0.85 late + 15)/100)^6 at the end; 100 % each leaves the impulse as it is.
float DecayEnvelopeGain(int32_t i, int32_t used, int32_t rate, float envMs, float early, float late);

// The damping of "convrt_lowfreqdump" and "convrt_highfreqdump" (percent, 100 none) over the
// first `used` values of one impulse channel in place: the channel is split at 1 kHz by a
// one-pole low-pass, and a damped band falls by (100 - p) x 0.6 dB from the start to the end of
// the used length, so 0 % leaves that band 60 dB down at the end.
void DampImpulse(float* channel, int32_t used, int32_t rate, float low, float high);

// The freehand envelope: one 16-bit value v per impulse sample, the gain 10^(5 v / 32767) (so
// +-100 dB at full scale, 0 unity), kept zlib-compressed in buffer 22; fewer than 11 bytes there
// mean no envelope. Values past the envelope's end are unity.
float FreehandGain(int16_t v);
// The values the bytes inflate to for an impulse of n samples; false (out untouched) for fewer
// than 11 bytes, data that is not zlib's, or more than 2 n bytes inflated.
bool InflateFreehandEnvelope(const uint8_t* compressed, int32_t bytes, int32_t n, std::vector<int16_t>* out);
// The samples used of an impulse of `length` samples at "convrt_length" percent.
int32_t RoomUsedFrames(float percent, int32_t length);

class CConvolutionRT : public CStartFileEffect {
public:
    CConvolutionRT();
    ~CConvolutionRT() override;
    const char* GetName() override { return "Room Simulation"; }
    int32_t GetTypeId() override { return kEffectTypeRoomSimulation; }
    int32_t GetObjectSize() override { return int32_t(sizeof(CConvolutionRT)); }

    int32_t OnGlobalInit() override;
    int32_t OnLocalInit() override;
    int32_t OnGlobalExit() override { return 0; }
    int32_t OnLocalExit() override { return 0; }
    int32_t GetLatency() override;
    int32_t PullBlock(void* buffer, int32_t bytes, float* consumeAll) override;
    int32_t CalcBlock(void* buffer, int32_t bytes) override;
    // Format-mask bit 1 (a new rate) reloads the impulse.
    int32_t ApplyChanges(uint32_t formatMask, uint32_t parameterMask) override;
    int32_t OnParameterChanged(int32_t id) override;
    // The room simulator window (through the DSP host's editor of the effect's engine, placed
    // by {kind, index}): 2 after OK, 3 after Cancel.
    int32_t ShowEditor(void* parent) override;
    // The running room's convolution (its histories, pending output and output filter) is
    // exchanged for this copy's fresh one when both were prepared alike: the editor's copy
    // goes on without a gap, the reverberation's tail carried over.
    void TakeOverPlayState(CAudioEffect* running) override;

    // The room dialog's latency choice; true when the partitioning changed and the impulse was
    // prepared again.
    bool SetLatencySamples(int32_t n);
    // newPath (null: none) replaces the impulse path, a bare name keeping the current folder;
    // pathOut (null: none) gets the current path (260 bytes). True when an impulse is prepared.
    bool RelocateImpulseFile(const char* newPath, char* pathOut);
    // Reads the impulse and prepares the convolution anew (force: even when nothing changed), at
    // `rate` (0: the effect's own).
    bool ReloadImpulse(bool force, int32_t rate = 0);

    // thread: ui. A freehand envelope file (a preset's "y" companion) into buffer 22 and the
    // impulse prepared with it; false, the envelope kept, when the file is short, not zlib data
    // or longer than the impulse.
    bool LoadFreehandEnvelopeFile(const char* path);
    // Buffer 22 into the file, written aside and renamed into place; false when there is no
    // envelope or the write failed (the file is then as it was).
    bool SaveFreehandEnvelopeFile(const char* path);
    // Unity gain for every sample, prepared at once; false when there was no envelope.
    bool ResetFreehandEnvelope();
    bool HasFreehandEnvelope();
    // thread: ui. The envelope of an impulse of n samples, one value per sample (0, unity, where
    // buffer 22 holds none).
    void FreehandEnvelopeValues(int32_t n, std::vector<int16_t>* out);
    // The first `used` values compressed into buffer 22 and the impulse prepared with them, so
    // the next block hears them; false (buffer 22 as it was) when compression failed.
    bool StoreFreehandEnvelope(const std::vector<int16_t>& values, int32_t used);

    // The layout the parameters give (after an impulse was laid out: "convrt_N" written).
    RoomLayout Layout();
    // Whether the wet signal goes through the output FFT filter ("convrt_flagfft" in the uniform
    // layout), and whether the prepared convolution runs it.
    bool WantsOutputFilter();
    bool RunsOutputFilter() const { return m_PreparedFilter; }
    // The blocks passed dry because the DSP lock was held.
    int32_t PassedThrough() const { return m_Passed; }
    bool HasImpulse() const { return m_Convolver != nullptr; }
    // The peaks of the last block before the room (0), after it (1) and of its reverberated
    // part (2), dB of full scale (-100 for silence); the window's meters read them. thread: any.
    float LevelDb(int32_t which) const { return float(m_Level[std::clamp(which, 0, 2)]); }

    // The engine the room simulator window edits the effect through; made on first use (ui).
    CDSPAEngine* EditorEngine();
    // The compound whose FFT filter editor edits this room's "bufferfilter" ("FFT EQ"); made on
    // first use and kept with the effect (ui).
    CAECCompoundInterface* EqualiserEditor();

protected:
    // The impulse a start reads and prepares before the effect's lock (StartFileEffect.h).
    void ReadStartFile(int32_t rate) override;

private:
    int32_t Process(void* buffer, int32_t bytes);
    RoomMix Mix();
    bool LayoutChanged() const;
    void StoreLevels(float inPeak, float outPeak, float wetPeak);

    static void RunOutputFilter(void* self, float* frames, int32_t count);
    static void ResetOutputFilter(void* self);

    RoomConvolver* m_Convolver = nullptr;
    CDSPAEngine* m_Editor = nullptr;
    CAECCompoundInterface* m_EqEditor = nullptr;
    // The output FFT filter's engine (a compound's, its FFT filter bound to this room); made and
    // its bank rebuilt off the audio thread, run under the DSP lock the block holds.
    CDSPAEngine* m_OutputFilter = nullptr;
    bool m_PreparedFilter = false;
    float m_FilterScale = 1.0f;  // the block's values to the 16-bit scale the bank works on
    float* m_Scratch = nullptr;  // 16-bit blocks are converted through it
    int32_t m_Passed = 0;
    RoomLayout m_Prepared;
    int32_t m_PreparedFrames = 0;
    int32_t m_PreparedBlock = 0;
    uint64_t m_PreparedShape = 0;  // the prepared impulse's samples and rate, folded
    // Read from any thread: the convolver may be swapped meanwhile (atomic).
    int32_t m_Latency = 0;
    RelaxedFloat m_Level[3] = {-100.0f, -100.0f, -100.0f};
};

void RegisterRoomSimulationEffectType();
