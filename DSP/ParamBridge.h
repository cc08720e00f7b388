#pragma once
// The engine's named-parameter bridge: the editor dialogs and the engine routines read and
// write the bound effect's parameters by the names the offline dialogs use (or by id), and
// fall back to a slot of the engine's own parameter block of the family where the effect
// lacks the parameter. Bypass names switch the effect. Missing effects and unknown names
// answer 0 (null for buffers) and change nothing.
//
// thread: any; takes no lock (the effect's parameter interface guards its values).
#include <cstdint>

class CAudioEffect;
struct CDSPAEngine;

struct CDSPAParamBridge {
    CDSPAEngine* engine = nullptr;
    CAudioEffect* effect = nullptr;  // explicit effect (set by an adapter or dialog)

    // Denoiser.
    float GetParam(const char* name) const;
    void SetParam(const char* name, float value) const;
    int32_t GetText(const char* name, char* buffer, int32_t length) const;
    int32_t SetText(const char* name, const char* text) const;
    float* GetBuffer(const char* name, int32_t minimumBytes) const;
    float* GetBufferById(int32_t id, int32_t minimumBytes) const;
    // Dehisser and vocoder by name.
    float GetDehisserParam(const char* name) const;
    void SetDehisserParam(const char* name, float value) const;
    float GetVocoderParam(const char* name) const;
    void SetVocoderParam(const char* name, float value) const;
    // Crossover, multiband, bands (1..4).
    float GetCrossoverParam(const char* name) const;
    void SetCrossoverParam(const char* name, float value) const;
    float GetMultibandParam(const char* name) const;
    void SetMultibandParam(const char* name, float value, bool notify) const;
    float GetBandParam(const char* name, int32_t band) const;
    void SetBandParam(const char* name, float value, int32_t band, bool notify) const;
    float GetMultibandParamById(int32_t id) const;
    void SetMultibandParamById(int32_t id, float value, bool notify) const;
    float* GetMultibandBuffer(int32_t id, int32_t minimumBytes) const;
    // The two dynamics families; the setters answer the value given when no effect is bound.
    float GetOldDynamicsParam(const char* name) const;
    float SetOldDynamicsParam(const char* name, float value, bool notify) const;
    float GetDynamicsParam(const char* name) const;
    float SetDynamicsParam(const char* name, float value, bool notify) const;
    // Always the engine's own range, never an effect.
    float GetSpectrumRange(const char* name) const;
    void SetSpectrumRange(const char* name, float value) const;
    // Room simulation (else the valve amplifier) and the valve amplifier alone.
    float GetConvolutionParam(int32_t id, float* minimum = nullptr, float* maximum = nullptr,
                              float* def = nullptr) const;
    void SetConvolutionParam(int32_t id, float value, bool useDefault) const;
    float GetValveAmpParam(int32_t id, float* minimum = nullptr, float* maximum = nullptr,
                           float* def = nullptr) const;
    void SetValveAmpParam(int32_t id, float value, bool useDefault) const;
    int32_t GetTextParam(int32_t id, char* buffer, int32_t length) const;
    int32_t SetTextParam(int32_t id, const char* text) const;
    void* GetEffectBuffer(int32_t id, int32_t minimumBytes) const;
    // By id: dehisser, FFT filter, vocoder, and the compound's dispatch by mode words.
    float GetDehisserParamById(int32_t id) const;
    void SetDehisserParamById(int32_t id, float value, bool useDefault) const;
    float GetFftFilterParamById(int32_t id) const;
    void SetFftFilterParamById(int32_t id, float value, bool useDefault) const;
    float GetVocoderParamById(int32_t id) const;
    void SetVocoderParamById(int32_t id, float value, bool useDefault) const;
    float GetVocoderEngineParam(int32_t id) const;
    float GetCompoundParam(int32_t id) const;
    void SetCompoundParam(int32_t id, float value, bool useDefault) const;
    float* GetCurve(int32_t id, int32_t minimumBytes) const;
    // Enhancer.
    static int32_t EnhancerParamIndex(const char* name);
    float GetEnhancerParam(const char* name) const;
    void SetEnhancerParam(const char* name, float value, bool useDefault) const;
    float GetEnhancerParamById(int32_t id) const;
    void SetEnhancerParamById(int32_t id, float value, bool useDefault) const;
    float* GetEnhancerBuffer(int32_t id, int32_t minimumBytes) const;
};

// The engine's own parameter blocks: 32-bit words, floats stored by their bits.
constexpr int32_t kDenoiseParamWords = 7578;
constexpr int32_t kDehissParamWords = 4;
constexpr int32_t kFftFilterParamWords = 11;
constexpr int32_t kCrossoverParamWords = 16;
constexpr int32_t kMultibandParamWords = 4 + 4 * 17;
constexpr int32_t kOldDynamicsParamWords = 11;
constexpr int32_t kDynamicsParamWords = 18;
// Slot offsets of denoiseParams.
constexpr int32_t kDenoiseTextWord = 1;       // the noise-print name, words 1..64
constexpr int32_t kDenoiseTextBytes = 256;
constexpr int32_t kDenoiseAnalysisWord = 76;  // 2500 floats each
constexpr int32_t kDenoiseProfile1Word = 2576;
constexpr int32_t kDenoiseProfile2Word = 5076;
constexpr int32_t kDenoiseCurveFloats = 2500;

float ParamWordFloat(const uint32_t* block, int32_t slot);
void SetParamWordFloat(uint32_t* block, int32_t slot, float value);
