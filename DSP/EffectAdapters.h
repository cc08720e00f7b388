#pragma once
// The adapters between a real-time effect and its engine context: they make the context of
// the effect's kind, turn the effect's playback hooks into engine starts, stops and
// re-initialisations, run the engine on each pulled block and open the effect's editor
// modally on the same context. The room simulation and the valve amplifier have theirs
// elsewhere.
//
// Requests from the playback hooks only mark a control word (atomically); the next block
// does the work on the playing thread. A block never allocates and never waits: where the
// DSP lock or the enhancer's mutex is held, or the buffers are too small for the block, the
// block passes through unchanged and is counted (CDSPAEngine::passedThrough); a shortage
// also posts the reallocation to the main thread. Buffers are made and freed only outside
// the effect's local play, on the preparing (main) thread.
//
// thread: Process* audio (the thread that pulls the chain), real-time safe; everything else
// ui. No engine (allocation failure): every operation does nothing, editors answer 2.
#include <cstdint>

#include "DSP/DspEngine.h"

class CAudioEffect;
struct ProjektInfo;
struct ValveAmpRecord;  // DSP/room/ValveAmplifier.h

// Template of the dehisser, FFT-filter and vocoder dialog, read by that dialog when it is
// made: 1564 at rest, 2156 / 2157 / 2195 while an adapter opens it.
extern int32_t Dsp9TemplateId;
constexpr int32_t kDsp9TemplateRest = 1564;
constexpr int32_t kDsp9TemplateDehisser = 2156;
constexpr int32_t kDsp9TemplateFftFilter = 2157;
constexpr int32_t kDsp9TemplateVocoder = 2195;

// Layout codes of a processed block: 6 interleaved stereo 16-bit, 7 interleaved stereo float.
constexpr int32_t kLayoutStereo16 = 6;
constexpr int32_t kLayoutStereoFloat = 7;

// The look-ahead a dynamics-type effect reports (frames): the delay it wants now and the
// longest preview the delay lines must hold.
struct LookAheadReport {
    int32_t lookAhead = 0;
    int32_t preview = 0;
};
// The effect side the adapters ask for the look-ahead (the real-time effect skeleton).
class CLookAheadSource {
public:
    virtual ~CLookAheadSource() = default;
    virtual LookAheadReport GetLookAhead() = 0;
};

// Frames of room that one stage holds beyond the span: the look-ahead must fit in it.
constexpr int32_t kDelayStageExtra = 38100;
constexpr int32_t kMinimumSpan = 4102;

class CAECInterface {
public:
    CAECInterface() = default;
    ~CAECInterface();
    CAECInterface(const CAECInterface&) = delete;
    CAECInterface& operator=(const CAECInterface&) = delete;

    CDSPAEngine* Engine() const { return m_Engine; }

    // --- multiband dynamics (kind 5)
    int32_t InitMultiband();
    void ExitMultiband();
    void BindMultiband(CAudioEffect* effect);
    void RequestMultibandReinit();
    void StopMultiband(int32_t flag);
    int32_t SetupMultibandDelays(bool mayAllocate);
    void RefreshMultiband();
    int32_t ProcessMultiband(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t width, int32_t layout);
    int32_t ShowMultibandEditor(const int32_t* placement);

    // --- old dynamics and dynamics (kind 7 each)
    int32_t InitOldDynamics();
    void ExitOldDynamics();
    void BindOldDynamics(CAudioEffect* effect);
    void RequestOldDynamicsReinit();
    void StopOldDynamics();
    int32_t SetupOldDynamicsDelays(bool mayAllocate);
    void RefreshOldDynamics();
    int32_t ProcessOldDynamics(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t width, int32_t layout);
    int32_t ShowOldDynamicsEditor(const int32_t* placement);

    int32_t InitDynamics();
    void ExitDynamics();
    void BindDynamics(CAudioEffect* effect);
    void RequestDynamicsReinit();
    void StopDynamics();
    int32_t SetupDynamicsDelays(bool mayAllocate);
    void RefreshDynamics();
    int32_t ProcessDynamics(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t width, int32_t layout);
    int32_t ShowDynamicsEditor(const int32_t* placement);
    int32_t ReloadDynamicsParameters();

    // Shared by the multiband and both dynamics groups (control word 48).
    void RequestRefresh();

    // --- multiband stereo enhancer (kind 6)
    int32_t InitEnhancer();
    void ExitEnhancer();
    void BindEnhancer(CAudioEffect* effect);
    void RequestEnhancerReinit();
    void StopEnhancer(int32_t flag);
    int32_t SetupEnhancerDelays(bool mayAllocate);
    void RefreshEnhancer();
    int32_t ProcessEnhancer(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t width, int32_t layout);
    int32_t ShowEnhancerEditor(const int32_t* placement);  // the dialog's own result
    int32_t EnhancerParameterChanged(int32_t id);

    // --- vocoder (kind 12)
    int32_t InitVocoder();
    void ExitVocoder();
    void BindVocoder(CAudioEffect* effect);
    void RequestVocoderReset();
    void ResetVocoderStream();
    void PrepareVocoder();
    void StopVocoder();
    int32_t ProcessVocoder(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t width, int32_t layout);
    int32_t ShowVocoderEditor(const int32_t* placement);

    // --- valve amplifier (kind 11; DSP/room/ValveAmplifier.cpp). The record (filter stages,
    // work buffers) is made by InitValveAmp and PrepareValveAmp, never by a block.
    int32_t InitValveAmp();
    void ExitValveAmp();
    void BindValveAmp(CAudioEffect* effect);
    void RequestValveAmpReload();
    void FreeValveAmp(int32_t flag);
    // Whether a speaker impulse is loaded (flag 1 only marks it for reloading).
    int32_t LoadValveAmpImpulse(int32_t flag);
    // thread: not audio. The work buffers for the play block, the filters designed anew.
    int32_t PrepareValveAmp(int32_t resize, int32_t size, int32_t filters);
    int32_t ProcessValveAmp(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t width, int32_t layout);
    int32_t ShowValveAmpEditor(const int32_t* placement);
    ValveAmpRecord* ValveAmp() const { return m_ValveAmp; }

    // --- FFT analysis (kind 3; a temporary adapter of the caller)
    int32_t InitFftAnalysis(CAudioEffect* effectOrNull);
    void SetupFftAnalysis(ProjektInfo* project, int32_t mode, int32_t start, int32_t end);
    int32_t RunFftAnalysis();
    void StopFftAnalysis();
    void ExitFftAnalysis();

private:
    int32_t Make(int32_t kind);
    void Destroy();
    // The delay-line sizing of the dynamics-type groups (stage counts per group).
    int32_t SizeDynamicsStages(int32_t group, bool mayAllocate);
    // Whether the lines as they are hold what a sizing for the current play block and look-ahead
    // would give them.
    bool StagesSizedForPlay(int32_t group) const;
    int32_t ProcessDynamicsType(int32_t group, void* buffer, int32_t bytes, CAudioEffect* effect, int32_t layout);
    int32_t RunEditor(int32_t slot, int32_t openWord, const int32_t* placement);

    CDSPAEngine* m_Engine = nullptr;
    ValveAmpRecord* m_ValveAmp = nullptr;  // valve amplifier only
    // The span of the delay lines in floats as the last sizing computed it.
    int32_t m_Span = 0;
};

class CAECCompoundInterface {
public:
    CAECCompoundInterface();
    ~CAECCompoundInterface();
    CAECCompoundInterface(const CAECCompoundInterface&) = delete;
    CAECCompoundInterface& operator=(const CAECCompoundInterface&) = delete;

    CDSPAEngine* Engine() const { return m_Engine; }
    // Records a non-null effect under "Dehisser", "Denoiser" or "FFTFilter".
    void BindSubEffect(const char* name, CAudioEffect* effect);
    void* GetNoiseReductionDialog() const;
    void RequestReset();
    void ResetStream();
    void Prepare();
    void Stop();
    // reset: -1 takes control word 6; 0 or 1 is the caller's own flag.
    int32_t Process(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t width, int32_t layout,
                    const void* source = nullptr, int32_t reset = -1);
    int32_t ShowDehisserEditor(const int32_t* placement);
    int32_t ShowFftFilterEditor(const int32_t* placement);
    int32_t ShowDenoiserEditor(const int32_t* placement);

    // Whether the dehisser, the denoiser and the FFT filter are on, now and at the previous
    // parameter update (set by the compound effect).
    int32_t dehisserOn = 0, denoiserOn = 0, fftFilterOn = 0;
    int32_t lastDehisserOn = 0, lastDenoiserOn = 0, lastFftFilterOn = 0;

private:
    int32_t RunSpectralEditor(int32_t templateId, int32_t openWord, int32_t modeWord, int32_t editorMode,
                              const int32_t* placement);
    CDSPAEngine* m_Engine = nullptr;
};

// The priming length of the filterbank for an FFT length and window mode (mode 7 only for
// the vocoder).
int32_t FilterbankPrimingLength(int32_t fftLength, int32_t windowMode, bool vocoder);
// Window mode of fftSetup from a window index (1 → 8, 2 → 3, 3 → 7, 4 → 4, 6 → 6, 8 → 9;
// other indexes leave it).
void SetWindowModeByIndex(CDSPAEngine& e, int32_t index);
