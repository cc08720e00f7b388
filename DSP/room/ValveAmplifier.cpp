/*
 * Runs interleaved stereo audio through an amplifier stage and then, when a speaker response is
 * loaded and switched on, through a convolution. PullBlock checks the format and hands the block
 * to ProcessValveAmp on the adapter, which pulls the effect's own input, reads the parameters and
 * works in floats on the 16-bit scale. The effect owns both adapter and speaker; LoadSpeaker
 * builds a replacement speaker without the DSP lock and takes it just for the exchange. The start
 * and exit hooks leave the filter states alone: they raise an atomic flag that the next processed
 * block takes down and acts on.
 */
#include "DSP/room/ValveAmplifier.h"

#include "DSP/EffectMeters.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectAdapters.h"
#include "DSP/EngineBuffers.h"
#include "DSP/FftBlocks.h"
#include "DSP/room/RoomConvolver.h"
#include "core/Locks.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"
#include "platform/base/File.h"

namespace {

struct ParamRow {
    int32_t id;
    const char* name;
    float minimum, maximum, def;
};
// The constructor registers this table, then two byte buffers, then kAmp, so the declaration order
// is not the order of the ids. 1000 defaults to 1, which leaves the speaker off until it is
// switched.
constexpr ParamRow kConvolution[] = {
    {1000, "convrt_flagbypass", 0, 1, 1},     {1001, "convrt_dblinlog", 1, 2, 1},
    {1002, "convrt_zoomx", 0, 10, 0},         {1003, "convrt_scrollx", 0, 100, 0},
    {1004, "convrt_quality", 1, 2, 2},        {1005, "convrt_earlyrefl", 0, 100, 100},
    {1006, "convrt_laterev", 0, 100, 100},    {1007, "convrt_length", 5, 100, 100},
    {1008, "convrt_lowfreqdump", 0, 100, 100}, {1009, "convrt_highfreqdump", 0, 100, 100},
    {1010, "convrt_dry", -40, 0, -40},        {1011, "convrt_wet", -40, 0, 0},
    {1021, "convrt_ident", -1, 100000, -1},   {1012, "convrt_volout", -40, 20, 0},
    {1013, "convrt_posi", 0, 100, 0},         {1014, "convrt_flagfft", 0, 1, 0},
    {1015, "convrt_envtime", 0, 1000, 50},    {1016, "convrt_flagsurround", -1, 1, -1},
    {1017, "convrt_flaglatency", 0, 1, 0},    {1018, "convrt_latencyminmode", 64, 2048, 64},
    {1019, "convrt_irpartlength", 1024, 1048576, 32768}, {1020, "convrt_optqualityresamp", 1, 3, 1},
    {1022, "convrt_samplelen", 0, 33554428, 100000},
};
constexpr ParamRow kAmp[] = {
    {1023, "convrt_N", 1, 1048576, 8},
    {1100, "valveamp_flagbypass", 0, 1, 0},   {1101, "valveamp_low", 0, 100, 50},
    {1102, "valveamp_mid", 0, 100, 50},       {1103, "valveamp_high", 0, 100, 50},
    {1104, "valveamp_distortion", 0, 100, 50}, {1105, "valveamp_volume", 0, 100, 90},
    {1106, "valveamp_amplifier", -1, 10, 0},  {1108, "valveamp_flagimpedance", 0, 1, 1},
    {1109, "valveamp_gain_input", -20, 20, 0}, {1110, "valveamp_gain_output", -20, 20, 0},
    {1111, "valveamp_mix", 0, 100, 100},
};
// Column i of a preset row is the value for id i of this list, so both must change together.
// "British Stack" thus sets 1105 to 90 and, by its last column, 1000 to 0, which turns the speaker
// on.
constexpr int32_t kPresetIds[8] = {1106, 1101, 1102, 1103, 1104, 1105, 1108, 1000};
struct PresetRow {
    const char* name;
    float values[8];
};
constexpr PresetRow kPresets[] = {
    {"None", {0, 75, 50, 80, 82, 75, 1, 1}},
    {"British Stack", {0, 75, 50, 80, 82, 90, 1, 0}},
    {"American Tweed", {1, 40, 60, 85, 25, 80, 1, 0}},
    {"American Lead", {2, 80, 40, 90, 80, 90, 1, 0}},
    {"British Class A", {3, 80, 50, 85, 80, 70, 1, 0}},
    {"Solid State Jazz", {4, 50, 75, 75, 50, 70, 1, 0}},
};
// The lambda expects n from 0 to 5 and hands out pointers into static tables, which nobody has to
// free.
const StoredPresetTable kStoredPresets{int32_t(std::size(kPresets)), 8, kPresetIds, [](int32_t n, const float** values) {
    *values = kPresets[n].values;
    return kPresets[n].name;
}};

// The release order pairs with the acquiring exchange in ProcessValveAmp, so what was written
// before a request is visible to the block that takes it.
void Store(int32_t* w, int32_t v) { __atomic_store_n(w, v, __ATOMIC_RELEASE); }

float Param(CAudioEffect* fx, int32_t id) { return fx->GetParameterValue(id); }

}  // namespace

// ------------------------------------------------------------ adapter group

int32_t CAECInterface::InitValveAmp() {
    if (!Make(kDspKindValveAmp)) return 0;
    // A record already there is kept with its buffers and states, so a second call does not
    // replace it.
    if (!m_ValveAmp) m_ValveAmp = NewDspBlock<ValveAmpRecord>();
    return m_ValveAmp ? 1 : 0;
}

void CAECInterface::ExitValveAmp() {
    {
        // The buffers go before the record that holds their pointers, under the lock that
        // ProcessValveAmp needs for its work. A missing record is accepted, as the failure paths
        // of EnsureAdapter call this too.
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        if (ValveAmpRecord* r = m_ValveAmp) {
            FreeDspBuffer(r->workL);
            FreeDspBuffer(r->workR);
            FreeDspBuffer(r->input);
            DeleteDspBlock(m_ValveAmp);
        }
    }
    Destroy();
}

void CAECInterface::BindValveAmp(CAudioEffect* effect) {
    CDSPAEngine* e = m_Engine;
    if (!e || !effect) return;
    e->valveAmpEffect = effect;
    // The static_cast checks nothing, so the type id has to match first. An effect of another type
    // becomes valveAmpEffect while valveAmp keeps its earlier value.
    if (effect->GetTypeId() == kEffectTypeValveAmp) e->valveAmp = static_cast<CValveAmplifier*>(effect);
}

void CAECInterface::RequestValveAmpReload() {
    // Without a record the request is dropped; nothing is lost, because a new record starts with
    // reload at 1.
    if (m_ValveAmp) Store(&m_ValveAmp->reload, 1);
}

// The exits may come on the audio thread (a block that finds the effect switched off), so
// nothing is freed here: the next start begins from cleared states.
void CAECInterface::FreeValveAmp(int32_t) { RequestValveAmpReload(); }

int32_t CAECInterface::LoadValveAmpImpulse(int32_t flag) {
    CValveAmplifier* fx = m_Engine ? m_Engine->valveAmp : nullptr;
    if (!m_ValveAmp || !fx) return 0;
    // A zero flag just asks whether a speaker is there; any other value loads it first.
    if (flag) fx->LoadSpeaker();
    return fx->HasSpeaker() ? 1 : 0;
}

// Either of the first two flags sizes the buffers, and so does a record that has none yet; the
// third designs the filters. An effect must be bound before, since all sizes and tones come from
// its parameters.
int32_t CAECInterface::PrepareValveAmp(int32_t resize, int32_t size, int32_t filters) {
    CDSPAEngine* e = m_Engine;
    ValveAmpRecord* r = m_ValveAmp;
    if (!e || !r || !e->valveAmpEffect) return 0;
    CAudioEffect* fx = e->valveAmpEffect;
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    if (resize || size || !r->workL.data) {
        // Half the partition length plus one: the default 32768 gives 16385 frames. The limits are
        // the same sum for the parameter's own range, 1024 to 1048576.
        const int32_t frames = std::clamp(int32_t(Param(fx, 1019)) / 2 + 1, 513, 524289);
        if (!ResizeDspBuffer(r->workL, frames) || !ResizeDspBuffer(r->workR, frames) ||
            !ResizeDspBuffer(r->input, 2 * int64_t(frames))) {
            // Zero frames marks the buffers as unusable, and ProcessValveAmp then passes its input
            // through. A non-zero count is stored once all three buffers have their size.
            r->frames = 0;
            return 0;
        }
        r->frames = frames;
    }
    if (filters) {
        const int32_t model = AmpModelIndex(Param(fx, 1106));
        float low, mid, high;
        AmpToneGains(model, Param(fx, 1101), Param(fx, 1102), Param(fx, 1103), &low, &mid, &high);
        UpdateAmpStages(r->stages, model, low, mid, high, true);
        ResetAmpStates(r->stages);
        // The stages have just been designed and cleared, so a pending request is dropped;
        // otherwise the next block would do the same again.
        Store(&r->reload, 0);
    }
    return 1;
}

// Answers 0 for a missing effect or buffer or a size of zero or less. Otherwise it answers 1, also
// when the block was passed through or silenced.
int32_t CAECInterface::ProcessValveAmp(void* buffer, int32_t bytes, CAudioEffect* effect, int32_t, int32_t layout) {
    CDSPAEngine* e = m_Engine;
    ValveAmpRecord* r = m_ValveAmp;
    if (!effect || !buffer || bytes <= 0) return 0;
    const bool stereo = layout == kLayoutStereo16 || layout == kLayoutStereoFloat;
    const bool isFloat = layout == kLayoutStereoFloat;
    // A stereo frame takes 8 bytes as float and 4 as 16-bit: 4096 bytes are 512 or 1024 frames.
    // For stereo, the amount pulled is rounded down to whole frames.
    const int32_t frames = bytes / (isFloat ? 8 : 4);
    const int32_t wanted = stereo ? frames * (isFloat ? 8 : 4) : bytes;
    // Pulled before the DSP lock: the pull runs the chain's earlier effects and the object's
    // read under their own locks, which come before DSPLock.
    const uint8_t* in = effect->GetAsyncData(wanted, false);
    // The pulling thread never waits here. If another thread holds the lock, for example while a
    // speaker is exchanged, this one block goes out unprocessed and is counted in passedThrough.
    DspTryLock lock;
    if (!e || !r || !r->frames || !stereo || !lock.Held()) {
        if (e && stereo) ++e->passedThrough;
        if (in) std::memcpy(buffer, in, size_t(std::min(wanted, bytes)));
        else std::memset(buffer, 0, size_t(bytes));
        return 1;
    }
    BindValveAmp(effect);
    // No input gives silence. The reload flag is not yet taken at this point, so a requested
    // restart waits for the next block with sound.
    if (!in) {
        std::memset(buffer, 0, size_t(bytes));
        return 1;
    }
    AmpSettings a;
    a.bypass = Param(effect, 1100) >= 0.5f;
    a.inputDb = Param(effect, 1109);
    a.outputDb = Param(effect, 1110);
    a.distortion = Param(effect, 1104);
    a.volume = Param(effect, 1105);
    a.model = AmpModelIndex(Param(effect, 1106));
    a.bright = int32_t(Param(effect, 1108)) != 0;
    // Without a loaded speaker impulse the convolution cannot run, whatever the switch says.
    RoomConvolver* speaker = e->valveAmp ? e->valveAmp->Speaker() : nullptr;
    a.speakerOff = Param(effect, 1000) > 0.5f || !speaker;
    RoomMix mix;
    if (!a.speakerOff) {
        // Decibels to a factor: 0 dB gives 1.0 and -40 dB gives 0.01. The default dry level of -40
        // dB is therefore a faint share, not zero.
        mix.wet = std::pow(10.0f, Param(effect, 1011) * 0.05f);
        mix.dry = std::pow(10.0f, Param(effect, 1010) * 0.05f);
    }
    float low, mid, high;
    AmpToneGains(a.model, Param(effect, 1101), Param(effect, 1102), Param(effect, 1103), &low, &mid, &high);
    // Reading and clearing in one step means a request made during this block is not overwritten
    // but stays for the next one.
    const bool restart = __atomic_exchange_n(&r->reload, 0, __ATOMIC_ACQ_REL) != 0;
    UpdateAmpStages(r->stages, a.model, low, mid, high, restart);
    if (restart) ResetAmpStates(r->stages);
    float* x = r->input.data;
    float inPeak = 0.0f, outPeak = 0.0f;
    // A block longer than the work buffers is done in pieces: 40000 frames with room for 16385 run
    // as 16385, 16385 and 7230. Filter states carry on from piece to piece.
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, r->frames);
        if (isFloat) {
            const auto* p = reinterpret_cast<const float*>(in) + 2 * size_t(done);
            // Float input is brought to the 16-bit scale, so that the stage, the speaker and the
            // meters see the same range for both formats.
            for (int32_t i = 0; i < 2 * n; ++i) x[i] = p[i] * 32768.0f;
        } else {
            const auto* p = reinterpret_cast<const int16_t*>(in) + 2 * size_t(done);
            for (int32_t i = 0; i < 2 * n; ++i) x[i] = float(p[i]);
        }
        inPeak = std::max(inPeak, PeakAbsFloat(x, 2 * n));
        ProcessAmpBlock(r->stages, a, x, n, r->workL.data, r->workR.data);
        // Works in place on the stage's output, so it has to come after ProcessAmpBlock and before
        // the output peak is taken.
        if (!a.speakerOff) speaker->Process(x, n, mix);
        outPeak = std::max(outPeak, PeakAbsFloat(x, 2 * n));
        if (isFloat) {
            float* o = static_cast<float*>(buffer) + 2 * size_t(done);
            // Float output is not limited: values beyond full scale go on to the next effect as
            // they are.
            for (int32_t i = 0; i < 2 * n; ++i) o[i] = x[i] * (1.0f / 32768.0f);
        } else {
            int16_t* o = static_cast<int16_t*>(buffer) + 2 * size_t(done);
            for (int32_t i = 0; i < 2 * n; ++i) {
                const float v = x[i];
                // Limiting comes before the conversion, because a float outside the integer range
                // has no defined result. The range is symmetric, so -32768 is not produced, and
                // fractions are cut toward zero: 1.9 becomes 1.
                o[i] = int16_t(v >= 32767.0f ? 32767 : v <= -32767.0f ? -32767 : int32_t(v));
            }
        }
        done += n;
    }
    if (e->valveAmp) e->valveAmp->StoreLevels(inPeak, outPeak);
    return 1;
}

// The dialog object made on first use; without a play project nothing shows (2, as Cancel).
int32_t CAECInterface::ShowValveAmpEditor(const int32_t* placement) {
    CDSPAEngine* e = m_Engine;
    if (!e) return 2;
    // The header gives the slot as a plain number; should the engine's slots be renumbered, the
    // build stops here.
    static_assert(kValveAmpDialogSlot == kSlotEnhancer);
    if (!e->dialogs[kValveAmpDialogSlot]) e->dialogs[kValveAmpDialogSlot] = svc::dsphost::CreateEffectDialog(e, kValveAmpDialogSlot);
    if (!e->dialogs[kValveAmpDialogSlot] || !svc::engine::GetPlayProject()) return 2;
    return svc::dsphost::RunEffectDialog(e->dialogs[kValveAmpDialogSlot], svc::mixer::GetMixerProject(), placement);
}

// ------------------------------------------------------------ effect

CValveAmplifier::CValveAmplifier() : CStartFileEffect(kOptDisabled, 0x5) {
    SetChannelsAndRate(2, 44100);
    // Room for 35 parameters (23 and 12) and the two byte buffers added below.
    ReserveParameters(int32_t(std::size(kConvolution) + std::size(kAmp)), 2);
    for (const ParamRow& p : kConvolution) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    // The initialiser fills the rest of the array with zeros, so all 260 bytes handed over are
    // defined.
    char path[260] = "va_Closed 1x12.wav";
    AddByteBuffer(17, "convrt_iafilepath", 260, path, 0);
    AddByteBuffer(22, "convrt_freehandenvcompressed", 10, nullptr, 0);
    for (const ParamRow& p : kAmp) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    SetStoredPresets(&kStoredPresets);
}

CValveAmplifier::~CValveAmplifier() {
    // ExitValveAmp frees the record and its buffers, so it has to run before the adapter is
    // deleted.
    if (m_Adapter) m_Adapter->ExitValveAmp();
    delete m_Adapter;
    m_Adapter = nullptr;
    delete m_Speaker;
}

namespace {

constexpr int32_t kSpeakerPathBuffer = 17;
// 1048576 frames, about 23.8 seconds at 44100 Hz; a longer response is cut there.
constexpr int32_t kMaxSpeakerFrames = 1 << 20;

// A bare name lies in the amp simulation's folder; the loader would otherwise take a room's
// standard response for a speaker it does not find.
std::string SpeakerPath(const char* stored) {
    if (!stored || !*stored) return {};
    std::string path = std::strchr(stored, '/') ? std::string(stored) : plat::DataFolder() + "fx-preset/AmpSim/" + stored;
    // An empty result stands for both no name and no such file, and LoadSpeaker treats it as no
    // speaker. A stored name with a slash is used as it is.
    return plat::FileExists(path.c_str()) ? path : std::string();
}

// Gives 8192 for 5000, 4096 for 4096 and 1 for anything up to 1; growth ends at 2^24.
int32_t NextPowerOfTwo(int32_t n) {
    int32_t p = 1;
    while (p < n && p < (1 << 24)) p <<= 1;
    return p;
}

}  // namespace

// The file is read twice, first for its length and then for its samples, and the new convolution
// is prepared before the old one is touched. On the audio thread nothing is loaded and the answer
// is whether a speaker is there already.
bool CValveAmplifier::LoadSpeaker(int32_t atRate) {
    if (IsEffectAudioThread()) return m_Speaker != nullptr;
    // One byte longer than the 260 copied, so the text is terminated even if the stored buffer is
    // full.
    char stored[261] = {};
    if (const auto* b = static_cast<const char*>(GetParameterBufferData(kSpeakerPathBuffer, 0))) std::memcpy(stored, b, 260);
    RoomConvolver* made = nullptr;
    size_t shape = 0;
    // With the speaker switched off the path stays empty, the length becomes 0 and the exchange
    // below installs null. That is how the old speaker is let go.
    const std::string path = GetParameterValue(1000) > 0.5f ? std::string() : SpeakerPath(stored);
    int32_t rate = 44100;
    GetFormat(1, &rate);
    if (atRate > 0) rate = atRate;
    const int32_t length =
        path.empty() ? 0 : std::min(svc::dsphost::ReadImpulseFile(path.c_str(), rate, nullptr, nullptr, 0), kMaxSpeakerFrames);
    if (length > 0) {
        std::vector<float> left, right;
        try {
            left.resize(static_cast<size_t>(length));
            right.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            // Short of memory for the samples, the running speaker is kept. A failed Prepare
            // further down is different: it ends with no speaker.
            return m_Speaker != nullptr;
        }
        const int32_t got = svc::dsphost::ReadImpulseFile(path.c_str(), rate, left.data(), right.data(), length);
        SetParameterValue(1022, float(got), false, false);
        RoomLayout layout;
        layout.mode = GetParameterValue(1017) > 0.5f ? 1 : 0;
        // The partition need not exceed the response: with the default 32768 and 5000 frames read
        // it becomes 8192.
        layout.largeBlock = std::min(std::max(int32_t(GetParameterValue(1019)), 64), NextPowerOfTwo(std::max(got, 1)));
        // A separate small block exists in mode 1 alone, and never exceeds the large one;
        // otherwise both are equal.
        layout.smallBlock = layout.mode == 1 ? std::min(int32_t(GetParameterValue(1018)), layout.largeBlock) : layout.largeBlock;
        layout.divisor = int32_t(GetParameterValue(1004)) == 1 ? 1 : 2;
        layout.decimator = int32_t(GetParameterValue(1020)) == 2 ? 2 : 1;
        const float* channels[2] = {left.data(), right.data()};
        made = got > 0 ? new (std::nothrow) RoomConvolver() : nullptr;
        const int32_t shapedBy[] = {rate, got, layout.mode, layout.smallBlock, layout.largeBlock, layout.divisor,
                                    layout.decimator};
        // The hash covers the path and the seven numbers that shape the prepared data.
        // TakeOverPlayState compares it to tell whether two speakers are interchangeable. The
        // array holds equal-sized integers without padding, so its raw bytes are well defined.
        shape = std::hash<std::string>()(path + std::string(reinterpret_cast<const char*>(shapedBy), sizeof shapedBy));
        if (made && !made->Prepare(layout, channels, got, DspPlayBlock())) {
            delete made;
            made = nullptr;
        }
    }
    RoomConvolver* old = nullptr;
    {
        // Pointer, shape and latency change together under the lock. The old speaker is deleted
        // after it is released, which keeps the locked time short and so the chance that a block
        // is passed through.
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        old = m_Speaker;
        m_Speaker = made;
        m_SpeakerShape = made ? shape : 0;
        __atomic_store_n(&m_SpeakerLatency, made ? made->Latency() : 0, __ATOMIC_RELEASE);
    }
    delete old;
    return made != nullptr;
}

int32_t CValveAmplifier::OnParameterChanged(int32_t id) {
    // The switch turned on or off: the speaker is read or let go off the audio thread.
    if (id == 1000 && !IsEffectAudioThread() && (GetParameterValue(1000) > 0.5f) == (m_Speaker != nullptr)) LoadSpeaker();
    // The rate and the half-band filters of the speaker's convolution: prepared anew.
    if ((id == 1004 || id == 1020) && !IsEffectAudioThread() && m_Speaker) LoadSpeaker();
    return CAudioEffect::OnParameterChanged(id);
}

// The order matters: the record is made, then the effect bound, then the buffers prepared, which
// fails without a bound effect. m_Adapter is set last, so a half-made adapter is never left in it.
CAECInterface* CValveAmplifier::EnsureAdapter() {
    if (m_Adapter) return m_Adapter;
    auto* a = new (std::nothrow) CAECInterface();
    if (!a) return nullptr;
    if (!a->InitValveAmp()) {
        a->ExitValveAmp();
        delete a;
        return nullptr;
    }
    a->BindValveAmp(this);
    if (!a->PrepareValveAmp(1, 1, 1)) {
        a->ExitValveAmp();
        delete a;
        return nullptr;
    }
    m_Adapter = a;
    // Two play blocks of float stereo: the first blocks pulled find their input room made.
    PrepareAsyncBuffer(2 * 8 * DspPlayBlock());
    return a;
}

void CValveAmplifier::ReadStartFile(int32_t rate) {
    // The result is not needed here: the speaker belongs to the effect and loads without an
    // adapter, and PullBlock checks for one itself.
    EnsureAdapter();
    LoadSpeaker(rate);
}

int32_t CValveAmplifier::OnGlobalInit() {
    ReadStartFileUnlessRead();
    // An adapter kept from an earlier run still holds that run's filter states, hence the restart.
    if (m_Adapter) m_Adapter->RequestValveAmpReload();
    return 0;
}
int32_t CValveAmplifier::OnLocalInit() {
    if (m_Adapter) m_Adapter->RequestValveAmpReload();
    return 0;
}
int32_t CValveAmplifier::OnGlobalExit() {
    if (m_Adapter) m_Adapter->FreeValveAmp(0);
    return 0;
}
int32_t CValveAmplifier::OnLocalExit() { return OnGlobalExit(); }

int32_t CValveAmplifier::ConvolutionRuleLatency() {
    auto p = [this](int32_t id) { return int32_t(GetParameterValue(id)); };
    // Worked out from the parameters alone, with fractions cut off, so it does not depend on a
    // speaker being loaded. GetLatency reports the prepared speaker's delay instead.
    return 2 * ConvolutionLatency(p(1014), p(1004), p(1020), p(1017), p(1018), p(1019), p(1023));
}

int32_t CValveAmplifier::GetLatency() {
    // Reads the atomic copy rather than the speaker, which another thread may be exchanging. A
    // switched-on speaker that failed to load gives 0 as well.
    return GetParameterValue(1000) <= 0.5f ? __atomic_load_n(&m_SpeakerLatency, __ATOMIC_ACQUIRE) : 0;
}

int32_t CValveAmplifier::PullBlock(void* buffer, int32_t bytes, float*) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    // Answers 0 with the buffer untouched when there is nothing to do.
    if (!NeedsProcessing()) return 0;
    int32_t width = 0, channels = 0;
    GetFormat(3, &width);
    GetFormat(2, &channels);
    if (width != 1 && width != 2) return kFxNoMemory;
    // Made here only off the audio thread; a block never allocates.
    if (!m_Adapter && (IsEffectAudioThread() || !EnsureAdapter())) return kFxNoMemory;
    // Two channels give 6 at width 1 and 7 at width 2; any other channel count gives 4 or 5, which
    // ProcessValveAmp passes through without the amplifier.
    const int32_t layout = 4 + (channels == 2 ? 2 : 0) + (width == 2 ? 1 : 0);
    return m_Adapter->ProcessValveAmp(buffer, bytes, this, width, layout) == 1 ? 0 : kFxNoMemory;
}

int32_t CValveAmplifier::ShowEditor(void* parent) {
    if (!EnsureAdapter()) return kFxNoMemory;
    // A missing engine or play project comes back as 2 from the adapter and so reads as Cancel
    // here.
    return m_Adapter->ShowValveAmpEditor(static_cast<const int32_t*>(parent)) == 1 ? 2 : 3;
}

void CValveAmplifier::TakeOverPlayState(CAudioEffect* running) {
    auto* from = dynamic_cast<CValveAmplifier*>(running);
    if (!from || from == this) return;
    // One lock covers both objects, so no block can process either while states and speakers move.
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    ValveAmpRecord* mine = m_Adapter ? m_Adapter->ValveAmp() : nullptr;
    const ValveAmpRecord* theirs = from->m_Adapter ? from->m_Adapter->ValveAmp() : nullptr;
    // The running one's exit only asked for its states to be cleared: they are still its last.
    if (mine && theirs && theirs->stages.model >= 0) {
        mine->stages = theirs->stages;
        // A restart still pending on this copy would clear the states just taken over.
        Store(&mine->reload, 0);
    }
    // The speakers are exchanged, not copied, so each effect still owns one to delete. Latency,
    // step and spectrum size are compared besides the shape; as the latencies are equal,
    // m_SpeakerLatency needs no exchange.
    if (m_Speaker && from->m_Speaker && m_SpeakerShape == from->m_SpeakerShape &&
        m_Speaker->Latency() == from->m_Speaker->Latency() &&
        m_Speaker->Step() == from->m_Speaker->Step() && m_Speaker->SpectrumFloats() == from->m_Speaker->SpectrumFloats())
        std::swap(m_Speaker, from->m_Speaker);
    m_Level[0] = float(from->m_Level[0]);
    m_Level[1] = float(from->m_Level[1]);
}

int32_t CValveAmplifier::ApplyChanges(uint32_t formatMask, uint32_t) {
    // The response was read for one rate, so after a change of rate it has to be read again.
    if (formatMask & 0x2) LoadSpeaker();
    return 0;
}

void CValveAmplifier::StoreLevels(float inPeak, float outPeak) {
    // A peak of 32768 gives 0 dB and 16384 about -6 dB. Zero has no logarithm and is set to the
    // floor of -100 directly.
    auto db = [](float peak) { return peak > 0.0f ? std::max(20.0f * std::log10(peak / 32768.0f), -100.0f) : -100.0f; };
    m_Level[0] = db(inPeak);
    m_Level[1] = db(outPeak);
}

int32_t CValveAmplifier::RequestUpdate(uint32_t mask) {
    // The speaker is loaded within this call, before the parameter update, so that update already
    // finds the new one.
    if (mask & 0x2) LoadSpeaker();
    return RequestParameterUpdate(mask);
}

void RegisterValveAmpEffectType() {
    // A failed allocation gives the factory null instead of an exception.
    RegisterAudioEffectType(kEffectTypeValveAmp,
                            [](int32_t) -> CAudioEffect* { return new (std::nothrow) CValveAmplifier(); });
}
