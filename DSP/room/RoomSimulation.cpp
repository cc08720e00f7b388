/*
 * Turns a stereo block into its reverberated version by handing it to a RoomConvolver prepared
 * beforehand from an impulse file. Almost all changes meet in ReloadImpulse: it reads the file,
 * shapes the samples with the decay envelope, the freehand envelope and the damping, prepares a
 * new convolver and swaps it in under the DSP lock. Playback enters through PullBlock or
 * CalcBlock, which both end in Process; that only tries the lock and leaves the block as it is
 * when it cannot have it. The m_Prepared members describe the convolver in place, and
 * LayoutChanged compares them with the current parameters to decide whether a reload is needed.
 * Parameter 1023 must be written before Layout is asked, because it limits the block size.
 */
#include "DSP/room/RoomSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include <zlib.h>

#include "AudioEffects/EffectFactory.h"
#include "platform/base/File.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectAdapters.h"
#include "DSP/EffectMeters.h"
#include "DSP/EngineBuffers.h"
#include "DSP/filterbank/Filterbank.h"
#include "core/Locks.h"
#include "DSP/room/ImpulseStore.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"
#include "core/services/SettingsService.h"

namespace {

// The constructor adds the rows in table order. Parameters 1017 to 1020 are not in the tables
// because their defaults are worked out from the settings at run time.
struct ParamRow {
    int32_t id;
    const char* name;
    float minimum, maximum, def;
};
constexpr ParamRow kHead[] = {
    {7, "vol2", -40, 20, 0},      {9, "vol2old", -20, 20, 1},     {17, "scrolly", 0, 1000, 0},
    {18, "scrollyfilter", 0, 1000, 714}, {16, "scrollx", 0, 10000, 0}, {19, "zoomx", 0, 1000, 0},
    {20, "histo", 1, 2, 1},       {21, "hznote", 1, 2, 1},        {22, "scalex", 1, 2, 2},
    {23, "scaley", 1, 2, 2},      {1, "mix", 0, 40, 20},          {30, "mixold", 0, 40, 20},
};
constexpr ParamRow kMiddle[] = {
    {1000, "convrt_flagbypass", 0, 1, 0},   {1001, "convrt_dblinlog", 1, 2, 1},
    {1002, "convrt_zoomx", 0, 10, 0},       {1003, "convrt_scrollx", 0, 100, 0},
    {1004, "convrt_quality", 1, 2, 2},      {1005, "convrt_earlyrefl", 0, 100, 100},
    {1006, "convrt_laterev", 0, 100, 100},  {1007, "convrt_length", 5, 100, 100},
    {1008, "convrt_lowfreqdump", 0, 100, 100}, {1009, "convrt_highfreqdump", 0, 100, 100},
    {1010, "convrt_dry", -120, 0, -6},      {1011, "convrt_wet", -120, 0, -3},
    {1021, "convrt_ident", -1, 100000, -1}, {1012, "convrt_volout", -40, 20, 0},
    {1013, "convrt_posi", 0, 100, 0},       {1014, "convrt_flagfft", 0, 1, 0},
    {1015, "convrt_envtime", 0, 1000, 50},  {1016, "convrt_flagsurround", -1, 1, -1},
};
constexpr int32_t kPathBuffer = 17;
constexpr int32_t kFreehandBuffer = 22;
// The constructor and ResetFreehandEnvelope both put 10 bytes into the buffer, one fewer than
// this, and that is how "no envelope" is recorded.
constexpr int32_t kFreehandMinBytes = 11;
// A compressed envelope file is read only up to this size (zlib's worst case of the longest).
constexpr int64_t kFreehandMaxFileBytes = int64_t(2) * 16777214 + (int64_t(2) * 16777214) / 1000 + 64;
// Below 2^24, so every allowed length is held exactly by the 32-bit float that parameter 1022
// stores.
constexpr int32_t kMaxImpulseFrames = 16777214;
constexpr int32_t kScratchFrames = 4096;

int32_t UsedFrames(float percent, int32_t length) { return RoomUsedFrames(percent, length); }

// The shaped impulse folded into one number (FNV-1a): two rooms whose numbers and layouts agree
// convolve with the same prepared spectra.
uint64_t FoldBytes(uint64_t h, const void* data, size_t bytes) {
    // The result depends on the order of the bytes. Passing one result in as the next h chains
    // several blocks, as ReloadImpulse does with the rate, the left and the right channel.
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
// P: twice the smallest power of two from 2 that covers e (from 2^25 on, e itself).
int32_t PaddedLength(int32_t e) {
    // For e = 5 the loop stops at d = 8 and the result is 16; for e = 16777214, the longest
    // impulse allowed, d is 2^24 and the result 2^25. The 64-bit d keeps the doubling from
    // overflowing.
    int64_t d = 2;
    while (d < e) {
        d *= 2;
        if (d >= 33554432) {
            d = std::max<int64_t>(d, e);
            break;
        }
    }
    return int32_t(std::min<int64_t>(2 * d, INT32_MAX));
}

// The store of the project that plays (or the mixer's); null without one.
CImpulseFileStore* CurrentStore() {
    // The playing project is asked first, and the mixer's only when nothing plays.
    ProjektInfo* pi = svc::engine::GetPlayProject();
    if (!pi) pi = svc::mixer::GetMixerProject();
    return pi ? ProjectImpulseStore(pi, true) : nullptr;
}

// The context that ReloadImpulse hands to RoomConvolver::Prepare together with ReadStored.
struct StoreRead {
    CImpulseFileStore* store;
    int32_t id;
};
// Supplies one channel's stored spectrum in place of a computed one. HasData is asked with the
// float count the new layout needs, and a read that returns fewer floats counts as a failure, so
// spectra of another size are not taken.
bool ReadStored(void* context, int32_t channel, float* destination, int32_t floats) {
    auto* r = static_cast<StoreRead*>(context);
    return r->store->HasData(r->id, floats) &&
           r->store->ReadSpectrum(r->id, destination, floats, 0, floats, channel) == floats;
}

// The result points into path itself, so RelocateImpulseFile can subtract the two pointers to get
// the folder's length, slash included.
const char* FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

// The impulse length used: trunc(percent x L x 0.01) with the factor a 32-bit float, the
// product in extended precision.
int32_t RoomUsedFrames(float percent, int32_t length) {
    // 0.01f is slightly less than 0.01, so 100 percent of 1000 frames gives 999.99998 and
    // truncates to 999. One frame at 100 percent gives 0, which is why ReloadImpulse raises the
    // result to at least 1. The minimum with length covers percentages above 100.
    const long double e = static_cast<long double>(percent) * static_cast<long double>(0.01f) * length;
    return int32_t(std::min<long double>(e, length));
}

// Both branches raise a base to 6 times a position, the 6 coming from 0.3 / 0.05, and both reach 1
// at frame f where they meet. ReloadImpulse calls it for each sample unless both percentages are
// 100.
float DecayEnvelopeGain(int32_t i, int32_t used, int32_t rate, float envMs, float early, float late) {
    if (used <= 0 || rate <= 0) return 1.0f;
    // The envelope time in frames: 50 ms at 44100 gives 2205.
    const int32_t f = int32_t(float(rate) * 0.001f * envMs);
    if (i > f) {
        if (used - f <= 0) return 1.0f;
        // The base runs from 0.15 at late = 0 to 1 at late = 100, so the late part never falls to
        // silence: at 0 percent it ends at about 0.15^6, near -99 dB.
        const double base = (0.85f * late + 15.0f) * 0.01f;
        return float(std::pow(base, double(i - f) * double(0.3f) / (double(used - f) * double(0.05f))));
    }
    // An envelope time of zero has no early part; returning here also avoids the division by f
    // below.
    if (f <= 0) return 1.0f;
    // i - f is zero or negative here, so the leading minus makes the exponent run from 6 at i = 0
    // down to 0 at i = f. With early = 50 the gain is 0.5^6 = 0.0156 at the start, 0.125 halfway
    // and 1 at f.
    return float(std::pow(double(early * 0.01f), -(double(i - f) * double(0.3f) / (double(f) * double(0.05f)))));
}

// Works in place with the filter starting from zero, so each channel needs a call of its own. With
// both bands at 100 it returns at once and the samples stay bit for bit as they were.
void DampImpulse(float* x, int32_t used, int32_t rate, float low, float high) {
    if (!x || used <= 0 || rate <= 0 || (low >= 100.0f && high >= 100.0f)) return;
    const double a = std::exp(-2.0 * M_PI * 1000.0 / double(rate));
    // The slopes are powers of ten per sample. At low = 50 the exponent reaches -3 x 0.5 = -1.5 at
    // the end of the used length, which is 30 dB down.
    const double lowFall = -3.0 * (100.0 - std::clamp(double(low), 0.0, 100.0)) * 0.01 / double(used);
    const double highFall = -3.0 * (100.0 - std::clamp(double(high), 0.0, 100.0)) * 0.01 / double(used);
    double lp = 0.0;
    for (int32_t i = 0; i < used; ++i) {
        lp = (1.0 - a) * double(x[i]) + a * lp;
        // The high band is what the low-pass leaves over, so the two bands add up to the input and
        // an undamped band keeps its share unchanged.
        const double hp = double(x[i]) - lp;
        x[i] = float(lp * std::pow(10.0, lowFall * i) + hp * std::pow(10.0, highFall * i));
    }
}

// A value of 6553 gives an exponent of about 1, a gain of about 10 or 20 dB.
float FreehandGain(int16_t v) { return float(std::pow(10.0, 5.0 * double(v) / 32767.0)); }

// Inflates into a local vector and moves it to out only at the end, which is what leaves out
// untouched on failure. Callers pass the impulse length as n, so the same bytes can be accepted
// for one impulse and refused for a shorter one.
bool InflateFreehandEnvelope(const uint8_t* compressed, int32_t bytes, int32_t n, std::vector<int16_t>* out) {
    if (!compressed || !out || bytes < kFreehandMinBytes || n <= 0) return false;
    std::vector<int16_t> values;
    try {
        // One more value than allowed: a longer envelope shows as a full buffer.
        values.resize(size_t(n) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // zlib takes the room in bytes here and puts the inflated size back. With n = 100 there is
    // room for 202 bytes: a stream of exactly 202 is caught by the test against 200, and a longer
    // one makes uncompress itself fail.
    uLongf length = uLongf(values.size() * 2);
    if (uncompress(reinterpret_cast<Bytef*>(values.data()), &length, compressed, uLong(bytes)) != Z_OK || length == 0 ||
        length > uLongf(2) * uLongf(n))
        return false;
    // Drops the unused room; an odd last byte is dropped too, since the division rounds down.
    values.resize(size_t(length / 2));
    *out = std::move(values);
    return true;
}

// One latency number picks the layout. 512 gives the low-latency mode with a first block of 512
// and parts of 32768; 65536 gives the uniform mode with parts of 65536; 0, or anything else below
// 64, gives the uniform mode with parts of 32768.
RoomDefaults RoomDefaultsFor(int32_t b, int32_t q) {
    const bool low = b >= 64 && b <= 4096;
    return RoomDefaults{low ? 1.0f : 0.0f, low ? float(b) : 128.0f, b > 4096 ? float(b) : 32768.0f,
                        q == 1 ? 2.0f : 1.0f};
}

// Registers the parameters and buffers, then resets them so that the defaults, including those
// taken from the settings, become the current values. No impulse is read here, so the effect
// passes its input unchanged until ReloadImpulse succeeds.
CConvolutionRT::CConvolutionRT() : CStartFileEffect(kOptDisabled, 0x5) {
    SetChannelsAndRate(2, 44100);
    const RoomDefaults d = RoomDefaultsFor(svc::settings::IniGetInt("Factors", "RoomSim_DefaultLatencyParameter", 0),
                                           svc::settings::IniGetInt("Factors", "RoomSim_DefaultQualityParameter", 0));
    for (const ParamRow& p : kHead) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    // All ones, so the output filter's curve starts out flat.
    const std::vector<float> flat(2048, 1.0f);
    AddFloatBuffer(10, "bufferfilter", 2048, flat.data(), 0);
    for (const ParamRow& p : kMiddle) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    AddParameter(1017, "convrt_flaglatency", 0, 1, d.flagLatency, 0);
    AddParameter(1018, "convrt_latencyminmode", 64, 4096, d.latencyMin, 0);
    AddParameter(1019, "convrt_irpartlength", 8192, 1048576, d.partLength, 0);
    AddParameter(1020, "convrt_optqualityresamp", 1, 3, d.resampleQuality, 0);
    AddParameter(1022, "convrt_samplelen", 0, 33554428, 100000, 0);
    const char path[260] = {};
    AddByteBuffer(kPathBuffer, "convrt_iafilepath", 260, path, 0);
    AddByteBuffer(22, "convrt_freehandenvcompressed", 10, nullptr, 0);
    AddParameter(1023, "convrt_N", 1, 1048576, 8, 0);
    AddParameter(1024, "convrt_issurround", 0, 1, 0, 1);
    AddParameter(1025, "convrt_fronthall", 0, 1, 1, 1);
    AddByteBuffer(18, "convrt_namebank", 256, nullptr, 0);
    AddByteBuffer(19, "convrt_namepreset", 128, nullptr, 0);
    AddByteBuffer(20, "convrt_namepresetpara", 128, nullptr, 0);
    ResetToDefaults();
    // May be null when memory is short; Process then leaves 16-bit blocks as they are, while float
    // blocks do not need it.
    m_Scratch = new (std::nothrow) float[2 * kScratchFrames];
}

// The editors point back to this effect, so they go first, while its other members still exist.
// The convolver goes before the output filter because its wet filter callback runs that filter.
CConvolutionRT::~CConvolutionRT() {
    delete m_EqEditor;
    delete m_Editor;
    delete m_Convolver;
    delete m_OutputFilter;
    delete[] m_Scratch;
}

// In mode 0 both block sizes are the same; in mode 1 the small one comes from parameter 1018.
RoomLayout CConvolutionRT::Layout() {
    RoomLayout l;
    l.mode = GetParameterValue(1017) > 0.5f ? 1 : 0;
    const int32_t small = int32_t(GetParameterValue(1018));
    const int32_t p = std::max(int32_t(GetParameterValue(1023)), 1);
    // A part is at least as long as the small block but no longer than the padded impulse length
    // in parameter 1023. Parts of 32768 with a padded length of 16 become parts of 16.
    const int32_t large = std::min(std::max(int32_t(GetParameterValue(1019)), small), p);
    l.smallBlock = l.mode == 1 ? small : large;
    l.largeBlock = large;
    l.divisor = int32_t(GetParameterValue(1004)) == 1 ? 1 : 2;
    l.decimator = int32_t(GetParameterValue(1020)) == 2 ? 2 : 1;
    return l;
}

// The impulse's samples, its envelopes and the sample rate are not compared, so a change to one of
// those needs a forced reload. A filter that was wanted but could not be built counts as a change,
// so the next reload tries it again.
bool CConvolutionRT::LayoutChanged() const {
    auto* self = const_cast<CConvolutionRT*>(this);
    const RoomLayout now = self->Layout();
    return now.mode != m_Prepared.mode || RoomStepFrames(now) != RoomStepFrames(m_Prepared) ||
           now.largeBlock != m_Prepared.largeBlock || now.divisor != m_Prepared.divisor ||
           now.decimator != m_Prepared.decimator || self->WantsOutputFilter() != m_PreparedFilter ||
           DspPlayBlock() != m_PreparedBlock;
}

CAECCompoundInterface* CConvolutionRT::EqualiserEditor() {
    if (!m_EqEditor) {
        m_EqEditor = new (std::nothrow) CAECCompoundInterface();
        if (!m_EqEditor) return nullptr;
        // The compound edits this effect as its FFT filter; the other two stages are switched off
        // below, leaving only that one active.
        m_EqEditor->BindSubEffect("FFTFilter", this);
        m_EqEditor->dehisserOn = 0, m_EqEditor->denoiserOn = 0, m_EqEditor->fftFilterOn = 1;
    }
    return m_EqEditor;
}

bool CConvolutionRT::WantsOutputFilter() { return GetParameterValue(1014) > 0.5f && GetParameterValue(1017) <= 0.5f; }

void CConvolutionRT::RunOutputFilter(void* self, float* frames, int32_t count) {
    auto* room = static_cast<CConvolutionRT*>(self);
    const float scale = room->m_FilterScale;
    if (scale != 1.0f)
        for (int32_t i = 0; i < 2 * count; ++i) frames[i] *= scale;
    FilterbankFrames(*room->m_OutputFilter, 3, frames, frames, count);
    if (scale != 1.0f)
        for (int32_t i = 0; i < 2 * count; ++i) frames[i] /= scale;
}

void CConvolutionRT::ResetOutputFilter(void* self) { RestartFilterbank(*static_cast<CConvolutionRT*>(self)->m_OutputFilter); }

// Builds the complete replacement first and takes the lock only for the swap, so playback goes on
// with the old convolver meanwhile. When the file gives no frames or the preparation fails, made
// stays null and the swap removes the old convolver, so the effect passes its input and reports no
// latency. The parameters written on the way are not among those OnParameterChanged reacts to, so
// this does not call itself again.
bool CConvolutionRT::ReloadImpulse(bool force, int32_t atRate) {
    if (IsEffectAudioThread()) return false;
    // One byte longer than the stored buffer, so the copy ends in a zero even when all 260 bytes
    // are used.
    char path[261] = {};
    if (const auto* stored = static_cast<const char*>(GetParameterBufferData(kPathBuffer, 0)))
        std::memcpy(path, stored, 260);
    int32_t rate = 44100;
    GetFormat(1, &rate);
    if (atRate > 0) rate = atRate;
    // force skips only this test. The file is then read and shaped, and the comparison of shapes
    // further down may still keep the running convolver.
    if (!force && m_Convolver && !LayoutChanged()) return true;
    RoomConvolver* made = nullptr;
    uint64_t shape = 0;
    // Without destination buffers the call only gives the length at this rate; the second call
    // below fills the channels.
    const int32_t length = std::min(svc::dsphost::ReadImpulseFile(path, rate, nullptr, nullptr, 0), kMaxImpulseFrames);
    if (length > 0) {
        SetParameterValue(1022, float(length), false, false);
        const int32_t used = std::max(UsedFrames(GetParameterValue(1007), length), 1);
        // Has to be set before the LayoutChanged and Layout calls below, which read it as the
        // upper limit of the block size.
        SetParameterValue(1023, float(PaddedLength(used)), false, false);
        std::vector<float> left, right;
        try {
            left.resize(size_t(length));
            right.resize(size_t(length));
        } catch (const std::bad_alloc&) {
            return false;
        }
        // The read may give fewer frames than asked for, so every later step works on the smaller
        // of used and got.
        const int32_t got = svc::dsphost::ReadImpulseFile(path, rate, left.data(), right.data(), length);
        const float envMs = GetParameterValue(1015), early = GetParameterValue(1005), late = GetParameterValue(1006);
        if (early != 100.0f || late != 100.0f)
            for (int32_t i = 0; i < std::min(used, got); ++i) {
                const float g = DecayEnvelopeGain(i, used, rate, envMs, early, late);
                left[size_t(i)] *= g;
                right[size_t(i)] *= g;
            }
        std::vector<int16_t> freehand;
        if (CAudioParameterBuffer* b = FindParameterBuffer(kFreehandBuffer)) {
            // Checked against the whole length and not the used one, so shortening the impulse
            // with parameter 1007 does not invalidate an envelope drawn over all of it. On failure
            // freehand stays empty and the loop below does nothing.
            InflateFreehandEnvelope(static_cast<const uint8_t*>(b->GetData()), b->GetByteSize(), length, &freehand);
            b->Release();
        }
        for (size_t i = 0; i < std::min(freehand.size(), size_t(std::min(used, got))); ++i) {
            const float g = FreehandGain(freehand[i]);
            left[i] *= g;
            right[i] *= g;
        }
        const float low = GetParameterValue(1008), high = GetParameterValue(1009);
        // Damping comes after both envelopes because its low-pass carries a history: run before
        // them, it would split different samples and give another result.
        DampImpulse(left.data(), std::min(used, got), rate, low, high);
        DampImpulse(right.data(), std::min(used, got), rate, low, high);
        const size_t shaped = size_t(std::clamp(std::min(used, got), 0, length)) * sizeof(float);
        // Only the samples that will be convolved are folded, so a change beyond the used length
        // does not force a new convolver. The rate goes in first, so equal samples at another rate
        // count as different.
        shape = FoldBytes(FoldBytes(FoldBytes(14695981039346656037ull, &rate, sizeof rate), left.data(), shaped),
                          right.data(), shaped);
        // The same impulse in the same layout: the running convolution goes on (no restart, no
        // gap), as after a Cancel that put back what the impulse already was.
        if (m_Convolver && shape == m_PreparedShape && !LayoutChanged()) return true;
        const float* channels[2] = {left.data(), right.data()};
        made = new (std::nothrow) RoomConvolver();
        // Overwritten only now, after LayoutChanged has compared the old values; from here on they
        // describe the convolver being made.
        m_Prepared = Layout();
        m_PreparedBlock = DspPlayBlock();
        // The output filter's bank for the layout that asks for it; without one the wet signal
        // is heard unfiltered.
        RoomWetFilter filter;
        m_PreparedFilter = WantsOutputFilter();
        if (m_PreparedFilter && !m_OutputFilter) {
            m_OutputFilter = new (std::nothrow) CDSPAEngine(kDspKindCompound);
            if (m_OutputFilter) m_OutputFilter->fftFilterEffect = this;
        }
        if (m_PreparedFilter && m_OutputFilter) {
            // The running convolver may be using this bank in a block, so it is rebuilt under the
            // lock. The scope ends before Prepare, which keeps that longer work outside the lock.
            DSPLockGuard hold(__FILE__, __LINE__, 1);
            if (RebuildFilterbank(*m_OutputFilter)) {
                filter.run = RunOutputFilter;
                filter.reset = ResetOutputFilter;
                filter.context = this;
                filter.latency = FilterbankLatency(FilterbankSize(*m_OutputFilter), FilterbankMode(*m_OutputFilter));
            }
        }
        // True only when the bank was really built, not merely wanted.
        m_PreparedFilter = filter.run != nullptr;
        // The first preparation of this effect reuses the spectra its store entry holds (after an
        // undo, for one); any later one was asked for by a change and makes them anew.
        CImpulseFileStore* store = CurrentStore();
        int32_t id = int32_t(GetParameterValue(kImpulseIdParam));
        StoreRead read{store, id};
        const bool useStore = store && id >= 0 && !m_Convolver && !force;
        if (made && (got < 1 || !made->Prepare(m_Prepared, channels, std::min(used, got), m_PreparedBlock,
                                               useStore ? ReadStored : nullptr, &read, filter))) {
            delete made;
            made = nullptr;
        }
        // TakeOverPlayState compares this count before it exchanges two convolvers.
        m_PreparedFrames = made ? std::min(used, got) : 0;
        // Newly computed spectra go to the store for a later preparation; those just read from it
        // are not written back. Acquire gets the id by pointer and may change it, so the parameter
        // is written afterwards.
        if (made && store && !made->SpectraRead() && store->Acquire(&id)) {
            SetParameterValue(kImpulseIdParam, float(id), false, false);
            store->WriteSpectra(id, made->Spectra(1), made->Spectra(2), made->SpectrumFloats());
        }
    }
    RoomConvolver* old = nullptr;
    {
        // A block holds the same lock while it uses the convolver, so it sees either the old one
        // or the new one complete. The shape, the filter state and the latency change in the same
        // step.
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        old = m_Convolver;
        m_Convolver = made;
        m_PreparedShape = made ? shape : 0;
        m_PreparedFilter = made && m_PreparedFilter;
        if (m_PreparedFilter) RestartFilterbank(*m_OutputFilter);
        __atomic_store_n(&m_Latency, made ? made->Latency() : 0, __ATOMIC_RELEASE);
    }
    // Deleted after the lock is released: no block can reach it any more, and freeing it does not
    // make a block miss the lock.
    delete old;
    return made != nullptr;
}

// Not forced, so a start that finds a convolver prepared for the current layout reads nothing.
void CConvolutionRT::ReadStartFile(int32_t rate) { ReloadImpulse(false, rate); }

// The impulse is read first, so that the reset in OnLocalInit reaches the convolver that will
// play.
int32_t CConvolutionRT::OnGlobalInit() {
    ReadStartFileUnlessRead();
    return OnLocalInit();
}

int32_t CConvolutionRT::OnLocalInit() {
    DspTryLock lock;
    if (lock.Held() && m_Convolver) m_Convolver->Reset();
    return 0;
}

// Called on the copy that will go on playing. Both effects must have a convolver and every
// prepared property must agree; otherwise nothing is touched and this copy keeps its fresh state.
void CConvolutionRT::TakeOverPlayState(CAudioEffect* running) {
    auto* from = dynamic_cast<CConvolutionRT*>(running);
    if (!from || from == this || !from->m_Convolver || !m_Convolver) return;
    const RoomLayout& a = m_Prepared;
    const RoomLayout& b = from->m_Prepared;
    const bool alike = a.mode == b.mode && a.smallBlock == b.smallBlock && a.largeBlock == b.largeBlock &&
                       a.divisor == b.divisor && a.decimator == b.decimator && m_PreparedBlock == from->m_PreparedBlock &&
                       m_PreparedFrames == from->m_PreparedFrames && m_PreparedFilter == from->m_PreparedFilter &&
                       m_PreparedShape == from->m_PreparedShape &&
                       m_Convolver->Latency() == from->m_Convolver->Latency() &&
                       m_Convolver->SpectrumFloats() == from->m_Convolver->SpectrumFloats();
    if (!alike) return;
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    std::swap(m_Convolver, from->m_Convolver);
    std::swap(m_OutputFilter, from->m_OutputFilter);
    // The convolver's filter callback and the filter engine each keep a pointer to their owner.
    // After the swap both sides need rebinding, or one effect would run on the other's curve and
    // scale, and on a dangling pointer once that one is deleted.
    for (CConvolutionRT* owner : {this, from}) {
        owner->m_Convolver->RebindFilter(owner);
        if (owner->m_OutputFilter) owner->m_OutputFilter->fftFilterEffect = owner;
    }
    for (int32_t i = 0; i < 3; ++i) m_Level[i] = float(from->m_Level[i]);
}

// Pairs with the release store in ReloadImpulse and touches neither the convolver nor the lock, so
// it can be asked while a swap is going on.
int32_t CConvolutionRT::GetLatency() { return __atomic_load_n(&m_Latency, __ATOMIC_ACQUIRE); }

int32_t CConvolutionRT::ApplyChanges(uint32_t formatMask, uint32_t) {
    // Forced because LayoutChanged does not look at the rate, while the impulse has to be read
    // again at the new one.
    if (formatMask & 0x2) ReloadImpulse(true);
    return 0;
}

// Only what is built into the prepared spectra or the layout leads to a reload. The levels, the
// bypass and the position are read by Mix for each block and need none. Without a convolver
// nothing is read here.
int32_t CConvolutionRT::OnParameterChanged(int32_t id) {
    // The partitioning and the share of the impulse are laid out again off the audio thread.
    const bool envelope = id == 1005 || id == 1006 || id == 1015 || id == 1008 || id == 1009;
    const bool layout =
        id == 1004 || id == 1007 || id == 1014 || id == 1017 || id == 1018 || id == 1019 || id == 1020;
    if ((layout || envelope) && !IsEffectAudioThread() && m_Convolver)
        ReloadImpulse(true);
    return 1;
}

// Expects peaks on the 16-bit scale: 32768 gives 0 dB and 16384 about -6 dB. Zero is answered
// separately because its logarithm is minus infinity.
void CConvolutionRT::StoreLevels(float inPeak, float outPeak, float wetPeak) {
    auto db = [](float peak) { return peak > 0.0f ? std::max(20.0f * std::log10(peak / 32768.0f), -100.0f) : -100.0f; };
    m_Level[0] = db(inPeak);
    m_Level[1] = db(outPeak);
    m_Level[2] = db(wetPeak);
}

// FindParameterBuffer hands out a reference that has to be released on every path that got one,
// here as in the other methods using the buffer.
bool CConvolutionRT::HasFreehandEnvelope() {
    CAudioParameterBuffer* b = FindParameterBuffer(kFreehandBuffer);
    if (!b) return false;
    const bool has = b->GetByteSize() >= kFreehandMinBytes;
    b->Release();
    return has;
}

// The file's compressed bytes are stored as they are; inflating them here only checks that they
// are valid and not longer than the impulse. Nothing is written until that check has passed.
bool CConvolutionRT::LoadFreehandEnvelopeFile(const char* path) {
    if (!path || IsEffectAudioThread()) return false;
    const int64_t size = plat::FileSize(path);
    // The upper limit, 33588046 bytes, bounds the allocation below and keeps the later casts to
    // int32_t in range.
    if (size < kFreehandMinBytes || size > kFreehandMaxFileBytes) return false;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    plat::RawFile f;
    if (!f.Open(path, plat::RawFile::kRead) || f.Read(bytes.data(), size) != size) return false;
    f.Close();
    // The envelope belongs to the impulse it was drawn on: it may not be longer.
    int32_t rate = 44100;
    GetFormat(1, &rate);
    char stored[261] = {};
    if (const auto* p = static_cast<const char*>(GetParameterBufferData(kPathBuffer, 0))) std::memcpy(stored, p, 260);
    // The length depends on the rate, so it is measured at the effect's own. Without a readable
    // impulse it is not positive and the envelope is refused.
    const int32_t length = std::min(svc::dsphost::ReadImpulseFile(stored, rate, nullptr, nullptr, 0), kMaxImpulseFrames);
    std::vector<int16_t> values;
    if (!InflateFreehandEnvelope(bytes.data(), int32_t(bytes.size()), length, &values)) return false;
    CAudioParameterBuffer* b = FindParameterBuffer(kFreehandBuffer);
    if (!b) return false;
    const bool ok = b->WriteData(bytes.data(), int32_t(bytes.size()), 0, 1, true) > 0;
    b->Release();
    if (ok && m_Convolver) ReloadImpulse(true);
    return ok;
}

// The bytes are copied and the buffer released before the file is touched. The rename comes only
// after a complete write, and the partial file is deleted when either step fails.
bool CConvolutionRT::SaveFreehandEnvelopeFile(const char* path) {
    if (!path || !HasFreehandEnvelope()) return false;
    CAudioParameterBuffer* b = FindParameterBuffer(kFreehandBuffer);
    if (!b) return false;
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(b->GetData()),
                                     static_cast<const uint8_t*>(b->GetData()) + b->GetByteSize());
    b->Release();
    const std::string aside = std::string(path) + ".part";
    plat::RawFile f;
    if (!f.Open(aside.c_str(), plat::RawFile::kWrite, true, true)) return false;
    bool ok = f.Write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size());
    f.Close();
    ok = ok && plat::RenameFile(aside.c_str(), path);
    if (!ok) plat::DeleteFile(aside.c_str());
    return ok;
}

bool CConvolutionRT::ResetFreehandEnvelope() {
    if (!HasFreehandEnvelope()) return false;
    const uint8_t none[10] = {};
    if (CAudioParameterBuffer* b = FindParameterBuffer(kFreehandBuffer)) {
        b->WriteData(none, int32_t(sizeof none), 0, 1, true);
        b->Release();
    }
    if (m_Convolver) ReloadImpulse(true);
    return true;
}

// Always gives exactly n values. A shorter envelope leaves zeros at the end, while one longer than
// n fails to inflate and leaves all of them zero.
void CConvolutionRT::FreehandEnvelopeValues(int32_t n, std::vector<int16_t>* out) {
    out->assign(size_t(std::max(n, 0)), 0);
    std::vector<int16_t> stored;
    if (CAudioParameterBuffer* b = FindParameterBuffer(kFreehandBuffer)) {
        InflateFreehandEnvelope(static_cast<const uint8_t*>(b->GetData()), b->GetByteSize(), n, &stored);
        b->Release();
    }
    std::copy_n(stored.begin(), std::min(stored.size(), out->size()), out->begin());
}

// Compresses into a local vector first, so buffer 22 is written only when that worked. The result
// of the reload is not part of the answer, which tells only whether the envelope was stored.
bool CConvolutionRT::StoreFreehandEnvelope(const std::vector<int16_t>& values, int32_t used) {
    if (IsEffectAudioThread()) return false;
    const size_t n = std::min(values.size(), size_t(std::max(used, 0)));
    if (n == 0) return false;
    // compressBound gives the worst case for n x 2 bytes, so compress cannot run out of room;
    // length then becomes the real size.
    uLongf length = compressBound(uLong(n * 2));
    std::vector<uint8_t> packed(length);
    if (compress(packed.data(), &length, reinterpret_cast<const Bytef*>(values.data()), uLong(n * 2)) != Z_OK ||
        length == 0)
        return false;
    CAudioParameterBuffer* b = FindParameterBuffer(kFreehandBuffer);
    if (!b) return false;
    const bool ok = b->WriteData(packed.data(), int32_t(length), 0, 1, true) > 0;
    b->Release();
    if (ok && m_Convolver) ReloadImpulse(true);
    return ok;
}

// Gives null when called on the audio thread before the engine exists, since it allocates.
CDSPAEngine* CConvolutionRT::EditorEngine() {
    if (!m_Editor && !IsEffectAudioThread()) {
        m_Editor = new (std::nothrow) CDSPAEngine(kDspKindConvolution);
        if (m_Editor) {
            m_Editor->convolutionEffect = this;
            m_Editor->convolutionRT = this;
        }
    }
    return m_Editor;
}

int32_t CConvolutionRT::ShowEditor(void* parent) {
    CDSPAEngine* e = EditorEngine();
    if (!e) return kFxNoMemory;
    // The dialog is kept in the engine's slot and used again the next time the window opens.
    if (!e->dialogs[kRoomDialogSlot]) e->dialogs[kRoomDialogSlot] = svc::dsphost::CreateEffectDialog(e, kRoomDialogSlot);
    if (!e->dialogs[kRoomDialogSlot]) return kFxUnsupported;
    const int32_t rc = svc::dsphost::RunEffectDialog(e->dialogs[kRoomDialogSlot], svc::mixer::GetMixerProject(),
                                                     static_cast<const int32_t*>(parent));
    return rc == 1 ? 2 : 3;
}

// Up to 4096 picks the low-latency mode, anything above it the uniform one. 256 turns 1017 on,
// sets 1018 to 256 and 1019 to its default; 65536 turns 1017 off, sets 1019 to 65536 and 1018 to
// its default. A value below 64 stands for the default part length.
bool CConvolutionRT::SetLatencySamples(int32_t n) {
    float defMin = 0, defPart = 0, lo = 0, hi = 0;
    GetParameterRange(1018, &lo, &hi, &defMin);
    GetParameterRange(1019, &lo, &hi, &defPart);
    const float curMin = GetParameterValue(1018), curPart = GetParameterValue(1019);
    if (n < 64) n = int32_t(defPart);
    bool flagChanged = false;
    if (n <= 4096) {
        if (GetParameterValue(1017) <= 0.5f) {
            SetParameterValue(1017, 1.0f, false, true);
            flagChanged = true;
        }
        SetParameterValue(1019, defPart, false, true);
        if (GetParameterValue(1019) > float(n)) SetParameterValue(1018, float(n), false, true);
    } else {
        if (GetParameterValue(1017) > 0.5f) {
            SetParameterValue(1017, 0.0f, false, true);
            flagChanged = true;
        }
        SetParameterValue(1018, defMin, false, true);
        if (float(n) > GetParameterValue(1018)) SetParameterValue(1019, float(n), false, true);
    }
    // Compared with the values read back from the parameters rather than with n, so a choice that
    // ends in the same settings reports no change.
    if (!flagChanged && GetParameterValue(1018) == curMin && GetParameterValue(1019) == curPart) return false;
    // Not forced: an impulse already prepared for this layout stays.
    ReloadImpulse(false);
    return true;
}

bool CConvolutionRT::RelocateImpulseFile(const char* newPath, char* pathOut) {
    // This points at the stored bytes themselves, so the memcpy below changes the parameter
    // directly.
    auto* path = static_cast<char*>(GetParameterBufferData(kPathBuffer, 260));
    if (!path) return false;
    bool reload = false;
    if (path[0]) {
        // Copied before the replacement, so the caller gets the path that was in use until now.
        if (pathOut) std::snprintf(pathOut, 260, "%s", path);
        if (newPath && newPath[0]) {
            char joined[260] = {};
            if (!std::strchr(newPath, '/')) {
                // With "/a/b.wav" stored and "c.wav" given, folder is 3 and joined becomes
                // "/a/c.wav".
                const int32_t folder = int32_t(FileNamePart(path) - path);
                std::snprintf(joined, sizeof joined, "%.*s%s", folder, path, newPath);
            } else {
                std::snprintf(joined, sizeof joined, "%s", newPath);
            }
            // Paths that differ only in letter case count as the same and cause no reload.
            if (strcasecmp(joined, path) != 0) {
                std::memcpy(path, joined, sizeof joined);
                reload = true;
            }
        }
    }
    if (reload) return ReloadImpulse(true);
    return m_Convolver != nullptr;
}

RoomMix CConvolutionRT::Mix() {
    RoomMix m;
    // Bypass is a mix and not a skipped block: the signal still runs through the convolver, so the
    // delay stays the same when it is switched.
    if (GetParameterValue(1000) > 0.5f) {
        m.wet = 0.0f;
        m.dry = 1.0f;
        m.out = 1.0f;
        return m;
    }
    // A factor of 0.05 turns decibels into an amplitude: -6 dB gives about 0.5 and -3 dB about
    // 0.71.
    m.wet = std::pow(10.0f, GetParameterValue(1011) * 0.05f);
    m.dry = std::pow(10.0f, GetParameterValue(1010) * 0.05f);
    m.out = std::pow(10.0f, GetParameterValue(1012) * 0.05f);
    m.positionDelay = int32_t(GetParameterValue(1013) * 88.0f);
    return m;
}

// Works in place on stereo blocks, float for width 2 and 16-bit for width 1; any other format
// leaves the buffer as it is. It returns 0 on every path, so a block that was passed through is
// not an error for the caller.
int32_t CConvolutionRT::Process(void* buffer, int32_t bytes) {
    int32_t width = 0, channels = 0;
    GetFormat(3, &width);
    GetFormat(2, &channels);
    if (channels != 2 || (width != 1 && width != 2)) return 0;
    DspTryLock lock;
    if (!lock.Held()) {
        ++m_Passed;
        return 0;
    }
    if (!m_Convolver) return 0;
    const RoomMix mix = Mix();
    // Set under the lock and before the convolver runs, because RunOutputFilter reads it during
    // that call.
    m_FilterScale = width == 2 ? 32768.0f : 1.0f;
    if (width == 2) {
        auto* f = static_cast<float*>(buffer);
        // Measured before the call below overwrites the same buffer with the output.
        const float in = PeakAbsFloat(f, bytes / 4);
        m_Convolver->Process(f, bytes / 8, mix);
        StoreLevels(in * 32768.0f, PeakAbsFloat(f, bytes / 4) * 32768.0f, m_Convolver->WetPeak() * 32768.0f);
        return 0;
    }
    if (!m_Scratch) return 0;
    auto* samples = static_cast<int16_t*>(buffer);
    const int32_t frames = bytes / 4;
    // The scratch buffer holds 4096 stereo frames, so a block of 10000 is done as 4096, 4096 and
    // 1808.
    for (int32_t at = 0; at < frames; at += kScratchFrames) {
        const int32_t n = std::min(kScratchFrames, frames - at);
        int16_t* s = samples + 2 * int64_t(at);
        for (int32_t i = 0; i < 2 * n; ++i) m_Scratch[i] = float(s[i]);
        const float in = PeakAbsFloat(m_Scratch, 2 * n);
        m_Convolver->Process(m_Scratch, n, mix);
        StoreLevels(in, PeakAbsFloat(m_Scratch, 2 * n), m_Convolver->WetPeak());
        // Clamped before the conversion, since a loud sum of dry and wet would otherwise wrap
        // around in 16 bits.
        for (int32_t i = 0; i < 2 * n; ++i) s[i] = int16_t(std::lrint(std::clamp(m_Scratch[i], -32768.0f, 32767.0f)));
    }
    return 0;
}

// In pull mode the input is read straight into the caller's buffer and a negative result is handed
// on; in the other modes the bytes are copied from the asynchronous data. Either way Process then
// works on the buffer in place.
int32_t CConvolutionRT::PullBlock(void* buffer, int32_t bytes, float*) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    const uint32_t mode = GetPlaySettings().Flags & 0xF0;
    if (mode == kPlayPull) {
        const int32_t r = ReadInput(buffer, bytes);
        if (r < 0) return r;
    } else {
        const uint8_t* p = GetAsyncData(bytes, false);
        if (!p) return kFxNoMemory;
        std::memcpy(buffer, p, size_t(bytes));
    }
    return Process(buffer, bytes);
}

// The caller has already filled the buffer, so nothing is fetched.
int32_t CConvolutionRT::CalcBlock(void* buffer, int32_t bytes) {
    if (!buffer || bytes == 0) return kFxBadPointer;
    return Process(buffer, bytes);
}

void RegisterRoomSimulationEffectType() {
    // The factory gives null when memory is short instead of throwing.
    RegisterAudioEffectType(kEffectTypeRoomSimulation,
                            [](int32_t) -> CAudioEffect* { return new (std::nothrow) CConvolutionRT(); });
}
