#pragma once
// The denoiser, dehisser and FFT filter compound (type 203): one chain entry made of three
// parts (200, 201, 202) that share one spectral engine. Each part is switched on and edited
// by itself; the compound's adapter runs whichever are on in one pass of the engine's
// filterbank. The parts exist only inside the compound: the factory never makes them alone.
//
// thread: construction, switching, commands and state blocks ui; PullBlock the thread that
// pulls the chain, real-time safe once the adapter exists (made when a part is switched on
// or at the global init, never on the audio thread).
#include <cstdint>

#include "AudioEffects/CompoundEffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/compound/FftFilterPresets.h"

class CAECCompoundInterface;

constexpr int32_t kEffectTypeDenoiser = 200;
constexpr int32_t kEffectTypeDehisser = 201;
constexpr int32_t kEffectTypeFftFilter = 202;
constexpr int32_t kEffectTypeCompound = 203;

// The delay the filterbank adds in a window mode at an FFT length (the vocoder's rule, which
// the compound shares): mode 1 8 (N/2) + N + 3000, 3 16 (N/2) + N + 3000, 4, 6, 8
// 4 (N/2) + N + 1996, others 4 (N/2) + N + 2000.
int32_t SpectralStreamLatency(int32_t windowMode, int32_t n);

class CCompoundDenoisDehiss : public CCompoundEffChain {
public:
    CCompoundDenoisDehiss();
    ~CCompoundDenoisDehiss() override;

    const char* GetName() override { return "Denoiser/Dehisser/FFT Filter"; }
    int32_t GetTypeId() override { return kEffectTypeCompound; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    CAudioEffect* Duplicate(uint32_t flags) override;
    bool NeedsProcessing() override;
    int32_t OnGlobalInit() override;
    int32_t OnLocalInit() override;
    int32_t OnGlobalExit() override;
    int32_t OnLocalExit() override;
    // The delay of the engine's window mode at its FFT length (mode 3, 2048: 21432).
    int32_t GetLatency() override;
    int32_t PullBlock(void* buffer, int32_t bytes, float* consumeAll) override;
    // The running compound's engine (its spectral stream and bank) and its queued input change
    // places with this copy's, each engine bound to its owner's parts. thread: ui, under both
    // compounds' locks; takes the DSP lock for the swap.
    void TakeOverPlayState(CAudioEffect* running) override;
    int32_t ShowEditor(void*) override { return kFxNoMemory; }
    int32_t OnParameterChanged(int32_t id) override;
    int32_t* GetStateBlock(int32_t* words) override;
    int32_t SetStateBlock(const int32_t* block, int32_t rule = kStateByIndex) override;
    // Kind 0: the parts' one bank, kept in the project (little-endian words): its window mode
    // (the overlap the denoiser's or dehisser's editor chose) alone when its FFT size is 2048
    // and the denoiser holds no profiles measured in it, else the mode, the size (the
    // denoiser's resolution) and 1 when the profiles were measured in that bank (0 otherwise);
    // none for the default bank. The engine's while it exists. A loaded one the engine takes
    // when it is made, the profiles then playing at once; an unknown code, size or length is
    // passed over (the compound still loads, in mode 3 at 2048). thread: ui.
    void* GetExtraState(int32_t* bytes, int32_t kind) override;
    int32_t SetExtraState(const void* data, int32_t bytes, int32_t kind) override;

    // 1 when the adapter exists and the parameters went out; 0 when it cannot be made (the
    // compound is not in the opened state, or no memory). thread: ui.
    int32_t EnsureAdapter();
    CAECCompoundInterface* GetAdapter() const { return m_Adapter; }
    int32_t ShowDenoiserEditor(const int32_t* placement);
    int32_t ShowDehisserEditor(const int32_t* placement);
    int32_t ShowFftFilterEditor(const int32_t* placement);
    // The part of a type (200..202), found under the sub-effect lock.
    CAudioEffect* Part(int32_t type);
    void SetParametersSent() { m_ParamsSent = 1; }
    void SetFullUpdatePending() { m_FullUpdatePending = 1; }
    bool FullUpdatePending() const { return m_FullUpdatePending != 0; }
    // What the FFT filter's presets keep beside the curves.
    FftFilterPresetState& PresetState() { return m_Preset; }

private:
    int32_t StartAdapter();
    int32_t StopAdapter();
    int32_t RunPartEditor(int32_t type, int32_t which, const int32_t* placement);
    void ApplyWindowMode();

    CAECCompoundInterface* m_Adapter = nullptr;
    int32_t m_WindowMode = 0;  // as loaded, until the engine takes it
    int32_t m_FftSize = 0;
    uint8_t m_ProfilesMeasured = 0;
    uint8_t m_ModeBytes[12] = {};
    uint8_t m_ParamsSent = 0;
    uint8_t m_FullUpdatePending = 1;
    FftFilterPresetState m_Preset;
};

class CVirtualDenoiser : public CVirtualAudioEffect {
public:
    explicit CVirtualDenoiser(CCompoundDenoisDehiss* owner);
    ~CVirtualDenoiser() override;
    const char* GetName() override { return "Denoiser"; }
    int32_t GetTypeId() override { return kEffectTypeDenoiser; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    uint16_t SetOptions(uint16_t options, bool notify) override;
    bool NeedsProcessing() override;
    void OnReset() override;
    int32_t OnParameterChanged(int32_t id) override;
    int32_t ShowEditor(void* parent) override;
    int32_t Command(int32_t code, void* data) override;
    void* GetExtraState(int32_t* bytes, int32_t kind) override;
    int32_t SetExtraState(const void* data, int32_t bytes, int32_t kind) override;
    const char* GetNoisePrintName() const { return m_NoisePrint; }

private:
    CCompoundDenoisDehiss* Compound() const { return static_cast<CCompoundDenoisDehiss*>(m_Owner); }
    void SetNoisePrintName(const char* name);
    void FreeNoisePrintName();

    const char* m_NoisePrint = nullptr;
    uint8_t* m_ExtraCopy = nullptr;
    uint8_t m_NoisePrintsPrepared = 0;
};

class CVirtualDehisser : public CVirtualAudioEffect {
public:
    explicit CVirtualDehisser(CCompoundDenoisDehiss* owner);
    const char* GetName() override { return "Dehisser"; }
    int32_t GetTypeId() override { return kEffectTypeDehisser; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    uint16_t SetOptions(uint16_t options, bool notify) override;
    bool NeedsProcessing() override;
    void OnReset() override;
    int32_t OnParameterChanged(int32_t id) override;
    int32_t ShowEditor(void* parent) override;

private:
    CCompoundDenoisDehiss* Compound() const { return static_cast<CCompoundDenoisDehiss*>(m_Owner); }
};

class CVirtualFFT_Filter : public CVirtualAudioEffect {
public:
    CVirtualFFT_Filter(CCompoundDenoisDehiss* owner, bool spectralSimulation);
    const char* GetName() override { return "FFT Filter"; }
    int32_t GetTypeId() override { return kEffectTypeFftFilter; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    uint16_t SetOptions(uint16_t options, bool notify) override;
    bool NeedsProcessing() override;
    void OnReset() override;
    int32_t OnParameterChanged(int32_t id) override;
    int32_t ApplyChanges(uint32_t formatMask, uint32_t parameterMask) override;
    int32_t ShowEditor(void* parent) override;
    // The spectral simulation's codes 1..9 (need "specsimflag" on).
    int32_t Command(int32_t code, void* data) override;

private:
    CCompoundDenoisDehiss* Compound() const { return static_cast<CCompoundDenoisDehiss*>(m_Owner); }
};

// The factory's maker of type 203. thread: ui, at start-up.
void RegisterCompoundEffectType();
