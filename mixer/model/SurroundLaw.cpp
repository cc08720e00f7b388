/*
 * Works out how loud a track plays on each speaker from the distance between its source and that
 * speaker. BuildInputs copies and clamps the track's panner fields and the project's layout, and
 * RawGains and LawResults turn that copy into gains. The ui thread keeps its results in a map and
 * publishes a whole input set per track in g_Slots, from which the audio thread computes gains
 * without a lock. Replaced sets go through RtRetire, because a reader may still hold them. Map and
 * slots are keyed by track address, so ForgetTrackSurround has to run when a track goes.
 */
#include "mixer/model/SurroundLaw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "mixer/model/RoutingWords.h"
#include "core/RenderWords.h"

namespace {

// Everything the law reads, copied and clamped: built on the stack for the ui thread's results
// and published whole for the render.
struct SurroundInputs {
    SampleInfo* track;
    TrackPannerFields tp;
    uint32_t trackFlags;
    int32_t speakerCount;
    int32_t sx[kMaxSpeakers], sy[kMaxSpeakers];
    float outputVolume[kMaxSpeakers];
    float lfeVolume;
    int32_t lfeActive;
    uint32_t soloMask;
    // Exponent and radius of the falloff, worked out once in BuildInputs so that the render does
    // not repeat it for each buffer.
    double n, r;
};

const TrackPannerFields& DefaultPannerFields() {
    static const TrackPannerFields d = [] {
        TrackPannerFields t{};
        const int32_t x[5] = {500, 400, 600, 300, 700};
        for (int32_t i = 0; i < 5; ++i) {
            t.XSourcePositionStatic[i] = x[i];
            t.YSourcePositionStatic[i] = 220;
        }
        t.SourceCount = 1;
        t.FadeOffset = 1.0f;
        t.FadeCurvePara = 68.0f;
        t.FadeLenght = 40;
        t.SigmaConstLevel = 4.5f;
        t.LfeTrackVolume = 1.0f;
        t.LfeTrackActive = 1;
        t.ShowOutputDb = 1;
        t.ShowSoundfield = 1;
        t.PannerZoom = 2;
        for (float& v : t.TrackOffset) v = 1.0f;
        return t;
    }();
    return d;
}

// Has to run before std::clamp, which lets a NaN through because its comparisons are all false.
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

void ClampFields(TrackPannerFields& t) {
    for (int32_t i = 0; i < 5; ++i) {
        t.XSourcePositionStatic[i] = std::clamp(t.XSourcePositionStatic[i], 0, 1000);
        t.YSourcePositionStatic[i] = std::clamp(t.YSourcePositionStatic[i], 0, 666);
    }
    t.FadeLenght = std::clamp(t.FadeLenght, 0, 100);
    t.FadeCurvePara = std::clamp(Finite(t.FadeCurvePara, 68.0f), 0.0f, 100.0f);
    // As a linear gain the upper limit is +10 dB; the 5.6234131 used for the track offsets and
    // output volumes is +15 dB.
    t.FadeOffset = std::clamp(Finite(t.FadeOffset, 1.0f), 0.0f, 3.1622777f);
    t.SigmaConstLevel = std::clamp(Finite(t.SigmaConstLevel, 4.5f), -30.0f, 10.0f);
    t.LfeTrackVolume = std::clamp(Finite(t.LfeTrackVolume, 1.0f), 0.0f, 3.1622777f);
    for (float& v : t.TrackOffset) v = std::clamp(Finite(v, 1.0f), 0.0f, 5.6234131f);
    t.SourceCount = std::clamp(t.SourceCount, 1, 5);
    t.PannerZoom = std::clamp(t.PannerZoom, 1, 6);
}

void BuildInputs(ProjektInfo* pi, SampleInfo* si, SurroundInputs* in) {
    in->track = si;
    in->tp = si->si_Panner.tp;
    // A track made in memory has no panner words yet; the file writer stores the defaults for it.
    static const TrackPannerFields zero{};
    // Only the copy gets the defaults; the track's own fields stay zero until DefaultTrackSurround
    // or an edit fills them.
    if (std::memcmp(&in->tp, &zero, sizeof zero) == 0) in->tp = DefaultPannerFields();
    ClampFields(in->tp);
    in->trackFlags = si->si_Flags;
    const SurroundLayout& s = pi->pi_Surround;
    in->speakerCount = std::clamp(s.sl_SpeakerCount, 0, kMaxSpeakers);
    for (int32_t i = 0; i < kMaxSpeakers; ++i) {
        in->sx[i] = std::clamp(s.sl_X[i], 0, 1000);
        in->sy[i] = std::clamp(s.sl_Y[i], 0, 666);
        in->outputVolume[i] = std::clamp(Finite(s.sl_SpeakerOutputVolume[i], 1.0f), 0.0f, 5.6234131f);
    }
    in->lfeVolume = std::clamp(Finite(s.sl_LfeVolume, 1.0f), 0.0f, 5.6234131f);
    in->lfeActive = s.sl_LfeActive;
    // One bit for each of the six channels; higher bits are dropped, so they cannot count as a
    // solo.
    in->soloMask = uint32_t(s.sl_SpeakerSoloMask) & 0x3Fu;
    // Needs the clamped fields: the exponent and radius formulas are meant for values of 0..100.
    in->n = SoundfieldExponent(in->tp.FadeCurvePara);
    in->r = SoundfieldRadius(in->tp.FadeCurvePara, float(in->tp.FadeLenght));
}

double LawAt(double r, double n, double rn, double offset, double d) {
    // From the radius outwards the gain is 0. The test also keeps a negative base away from pow,
    // which would give NaN for a fractional exponent.
    if (r - d <= 0.0) return 0.0;
    // Divided by r to the power n, so a source exactly on a speaker gets the full offset. With r
    // 200, n 2, offset 1 and d 100 the gain is 10000 / 40000 = 0.25.
    return std::pow(r - d, n) / rn * offset;
}

// One table for the whole program: the last call that asked for a curve fills it. Index 2000 is
// the source itself and each step is half a unit, so 1900 and 2100 both hold the gain at distance
// 50.
float g_Curve[4000];

void RawGains(const SurroundInputs& in, double x, double y, float* gains, bool curve) {
    const double rn0 = std::pow(in.r, in.n);
    // Keeps the division in LawAt defined if the power comes out as 0.
    const double rn = rn0 == 0.0 ? 1.0 : rn0;
    for (int32_t i = 0; i < in.speakerCount; ++i) {
        const double dx = in.sx[i] - x, dy = in.sy[i] - y;
        gains[i] = float(LawAt(in.r, in.n, rn, in.tp.FadeOffset, std::sqrt(dx * dx + dy * dy)));
    }
    if (!curve) return;
    for (int32_t k = 0; k < 2000; ++k) {
        g_Curve[2000 + k] = float(LawAt(in.r, in.n, rn, in.tp.FadeOffset, 0.5 * k));
        g_Curve[k] = float(LawAt(in.r, in.n, rn, in.tp.FadeOffset, 0.5 * (2000 - k)));
    }
}

void SoloFactors(uint32_t mask, float* m) {
    // An empty mask means no solo, so every channel passes. Mask 2 lets only bit 1 through.
    for (int32_t i = 0; i < kSurroundChannels; ++i) m[i] = (mask == 0 || (mask >> i) & 1u) ? 1.0f : 0.0f;
}

// Steps 3 to 7 of the law for a source at (x, y): gains into out (kMaxSpeakers), dB into db
// (may be null); the LFE entry is replaced unless lfe is false.
void LawResults(const SurroundInputs& in, double x, double y, float* out, float* db, bool curve, bool lfe) {
    float m[kSurroundChannels];
    SoloFactors(in.soloMask, m);
    float g[kMaxSpeakers] = {};
    RawGains(in, x, y, g, curve);
    if (in.tp.SigmaKonstFlag == 1) {
        double s = 0.0;
        for (int32_t i = 0; i < in.speakerCount; ++i) s += g[i];
        // k is how far the sum of the gains exceeds the wanted level. At level 0 dB two gains of
        // 1.0 give k = 2 and become 0.5 each.
        double k = s / std::pow(10.0, in.tp.SigmaConstLevel * 0.05);
        // The sum is only ever turned down: gains adding up to 0.8 at level 0 dB stay as they are.
        if (k < 1.0) k = 1.0;
        for (int32_t i = 0; i < in.speakerCount; ++i) g[i] = float(g[i] / k);
    }
    // Speaker index to solo bit: FL, FR, SL, SR, C, LFE.
    static constexpr int32_t kSoloBit[kSurroundChannels] = {0, 2, 3, 4, 1, 5};
    // Applied after the sum limit, so soloing one speaker does not make it louder. The loop may
    // pass speakerCount, where g still holds its initial zeros.
    for (int32_t i = 0; i < kSurroundChannels; ++i) g[i] *= m[kSoloBit[i]];
    for (int32_t i = 0; i < in.speakerCount; ++i) {
        double v = double(g[i]) * in.tp.TrackOffset[i];
        if (in.tp.SurroundRouting & kRouteLfeOnly) v = 0.0;
        // Taken before the speaker's output volume, so the dB value shows the track's share alone.
        // Silence gets -90 because it has no logarithm.
        if (db) db[i] = v > 0.0 ? float(20.0 * std::log10(v)) : -90.0f;
        out[i] = float(v * in.outputVolume[i]);
    }
    if (lfe) {
        // The LFE level does not depend on the source position. Track and project must both have
        // it active, and this replaces the distance gain the loop may have left at that index.
        const bool on = in.tp.LfeTrackActive != 0 && in.lfeActive != 0;
        out[kLfeSpeaker] = on ? float(double(in.tp.LfeTrackVolume) * in.lfeVolume * m[5]) : 0.0f;
    }
}

std::unordered_map<const SampleInfo*, SurroundResults>& ResultsTable() {
    // Never destroyed, so it can still be used while static objects go down. Rehashing an
    // unordered_map does not move its elements, so pointers from SurroundResultsOf hold until the
    // track is erased.
    static auto* table = new std::unordered_map<const SampleInfo*, SurroundResults>();
    return *table;
}

// ---- the published sets: a fixed open-addressed table keyed by track, lock-free for readers.
// A forgotten track leaves a tombstone, so the probe chains of the others stay whole and its slot
// is claimed again by a later track (tracks come and go with every project). Only the ui thread
// claims and forgets.
constexpr int32_t kSetSlots = 2048;
struct SetSlot {
    std::atomic<SampleInfo*> track{nullptr};
    std::atomic<SurroundInputs*> set{nullptr};
};
SetSlot g_Slots[kSetSlots];
// An address no real track can have. It is compared only and must never be dereferenced.
SampleInfo* const kForgotten = reinterpret_cast<SampleInfo*>(alignof(SampleInfo));

uint32_t HashOf(const SampleInfo* si) {
    const auto v = reinterpret_cast<uintptr_t>(si);
    return uint32_t((v >> 4) ^ (v >> 17)) % kSetSlots;
}

// Linear probing from the hash. A null slot ends the chain, a tombstone does not. Even when
// claiming, the search goes on to the end of the chain after a reusable slot turned up, or a track
// further along would get a second slot.
SetSlot* FindSlot(const SampleInfo* si, bool claim) {
    const uint32_t h = HashOf(si);
    SetSlot* reusable = nullptr;
    for (int32_t k = 0; k < kSetSlots; ++k) {
        SetSlot& s = g_Slots[(h + uint32_t(k)) % kSetSlots];
        SampleInfo* t = s.track.load(std::memory_order_acquire);
        if (t == si) return &s;
        if (t == kForgotten) {
            if (!reusable) reusable = &s;
            continue;
        }
        if (!t) {
            if (!reusable) reusable = &s;
            break;
        }
    }
    // Readers get null for an unknown track; a claim fails only when the whole table is in use.
    if (!claim || !reusable) return nullptr;
    // The slot's set is still null here, as ForgetSlot emptied it. A reader that finds the track
    // before its first set is published gets no gains.
    reusable->track.store(const_cast<SampleInfo*>(si), std::memory_order_release);
    return reusable;
}

void ReleaseSet(void* p) { delete static_cast<SurroundInputs*>(p); }

}  // namespace

double SoundfieldExponent(float character) {
    const float b = 100.0f - character;
    // The two branches meet at character 50 with exponent 1. Character 100 gives 0.25, a blunt
    // falloff, and character 0 gives 2.1 to the power 5, about 40.8, a steep one.
    if (b < 50.0f) return b * 0.75 * 0.02 + 0.25;
    return std::pow(2.1, (b - 50.0f) * 0.1);
}

double SoundfieldEdgeLevel(float fadeLength) {
    const float b = 100.0f - fadeLength;
    // Result in dB. Both branches give -4.5 at length 50; length 100 gives -1 and length 0 about
    // -25.5.
    if (b < 50.0f) return -(b * 0.07 + 1.0);
    return -(4.5 * std::pow(2.0, (b - 50.0f) * 0.05));
}

double SoundfieldRadius(float character, float fadeLength) {
    const double n = SoundfieldExponent(character);
    const double e = SoundfieldEdgeLevel(fadeLength);
    // Solves the falloff for the radius at which the gain at distance 175 equals the edge level.
    // Character 50 and length 50 give n = 1 and e = -4.5 dB, a factor of about 0.596, so the
    // radius is 175 / 0.404, about 433. The edge level is at most -1 dB, so the divisor stays
    // above 0.
    return 175.0 / (1.0 - std::pow(std::pow(10.0, e * 0.05), 1.0 / n));
}

double SoundfieldRadius(SampleInfo* track) {
    if (!track) return 0.0;
    TrackPannerFields& t = track->si_Panner.tp;
    // Asking for the radius also changes the track: it turns the automatic length off, as the gain
    // calculations do.
    t.AutoLengthMode = 0;
    return SoundfieldRadius(std::clamp(Finite(t.FadeCurvePara, 68.0f), 0.0f, 100.0f),
                            float(std::clamp(t.FadeLenght, 0, 100)));
}

void ComputeSpeakerGains(SampleInfo* track, ProjektInfo* project, double x, double y, float* gains,
                         int32_t buildCurve) {
    if (!track || !project || !gains) return;
    SurroundInputs in;
    BuildInputs(project, track, &in);
    track->si_Panner.tp.AutoLengthMode = 0;
    // Bare distance gains, without sum limit, solo, track offsets or output volumes. Only the
    // project's speaker count of entries is written.
    RawGains(in, x, y, gains, buildCurve != 0);
}

const float* SurroundCurveTable() { return g_Curve; }

void GetSpeakerSoloMask(ProjektInfo* project, float* mask) {
    // The mask array needs room for kSurroundChannels entries. Without a project all of them are
    // 1.
    SoloFactors(project ? uint32_t(project->pi_Surround.sl_SpeakerSoloMask) & 0x3Fu : 0u, mask);
}

SurroundResults* SurroundResultsOf(SampleInfo* track) {
    if (!track) return nullptr;
    // Creates a zeroed entry for a track that has none, so calling this for a forgotten track puts
    // it back into the map.
    return &ResultsTable()[track];
}

void UpdateTrackSurroundGains(ProjektInfo* project, SampleInfo* track, int32_t buildCurve, int32_t mode) {
    if (!project || !track) return;
    SurroundInputs in;
    BuildInputs(project, track, &in);
    track->si_Panner.tp.AutoLengthMode = 0;
    const TrackSurroundState& st = track->si_Surround;
    // While automation is being written the static position counts, not the recorded one.
    const bool automated = (track->si_Flags & kTrackSurroundAutomation) && st.AutomationWriting == 0;
    double x = in.tp.XSourcePositionStatic[0], y = in.tp.YSourcePositionStatic[0];
    if (automated) {
        // Mode 2 is the display pass: it takes the display position and updates nothing but
        // SpeakerDb.
        x = mode == 2 ? st.DisplaySourceX : st.AutoSourceX;
        y = mode == 2 ? st.DisplaySourceY : st.AutoSourceY;
    }
    SurroundResults* r = SurroundResultsOf(track);
    float out[kMaxSpeakers] = {};
    LawResults(in, x, y, out, mode >= 1 ? r->SpeakerDb : nullptr, buildCurve != 0, false);
    if (mode == 2) return;
    // Only the set in use is rewritten; the other keeps its earlier speaker gains.
    float* target = automated ? r->AutoSpeakerGain : r->SpeakerGain;
    for (int32_t i = 0; i < in.speakerCount; ++i) target[i] = out[i];
    float m[kSurroundChannels];
    SoloFactors(in.soloMask, m);
    const bool on = in.tp.LfeTrackActive != 0 && in.lfeActive != 0;
    // After the loop, because the loop may have stored a distance gain at the LFE index. Both sets
    // get the same value, as it does not depend on the position.
    r->SpeakerGain[kLfeSpeaker] = r->AutoSpeakerGain[kLfeSpeaker] =
        on ? float(double(in.tp.LfeTrackVolume) * in.lfeVolume * m[5]) : 0.0f;
    PublishTrackSurround(project, track);
}

void UpdateAllSurroundGains(ProjektInfo* project) {
    if (!project) return;
    // The list ends at a node without a successor, which is no track. The cast needs the list node
    // to be the first member of SampleInfo.
    for (ListNode* n = project->pi_Tracks.lh_Head; n && n->ln_Succ; n = n->ln_Succ)
        UpdateTrackSurroundGains(project, reinterpret_cast<SampleInfo*>(n), 0, 1);
}

namespace {
SampleInfo* SurroundTrackAt(ProjektInfo* pi, int32_t index) {
    int32_t i = 0;
    for (ListNode* n = pi->pi_Tracks.lh_Head; n && n->ln_Succ; n = n->ln_Succ, ++i)
        if (i == index) return reinterpret_cast<SampleInfo*>(n);
    return nullptr;
}
}  // namespace

void LinkSurroundSettings(int32_t trackIdentity, ProjektInfo* project) {
    if (!project || project->pi_Kind != kProjektVip) return;
    SampleInfo* from = SurroundTrackAt(project, trackIdentity);
    if (!from) return;
    // A copy, because the loop below passes over the source track as well.
    const TrackPannerFields src = from->si_Panner.tp;
    for (ListNode* n = project->pi_Tracks.lh_Head; n && n->ln_Succ; n = n->ln_Succ) {
        SampleInfo* t = reinterpret_cast<SampleInfo*>(n);
        TrackPannerFields& d = t->si_Panner.tp;
        // Only the shape of the falloff is shared; positions, offsets and LFE settings stay each
        // track's own. Each track is then recalculated and published.
        d.FadeCurvePara = src.FadeCurvePara;
        d.SigmaConstLevel = src.SigmaConstLevel;
        d.FadeOffset = src.FadeOffset;
        d.SigmaKonstFlag = src.SigmaKonstFlag;
        d.FadeLenght = src.FadeLenght;
        UpdateTrackSurroundGains(project, t, 0, 1);
    }
}

void SetTrackSourcePosition(int32_t trackIndex, int32_t x, int32_t y, int32_t source, ProjektInfo* project) {
    if (!project || source < 0 || source >= 5) return;
    SampleInfo* t = SurroundTrackAt(project, trackIndex);
    if (!t) return;
    // During playback a track with the automation flag (kMixAutomation) keeps its position.
    if (PlaybackRunning && (t->si_Rt.tr_MixFlags & 0x100u)) return;
    // Stored as given and not published. The render hears it only after UpdateTrackSurroundGains
    // or PublishTrackSurround, which clamp their copy.
    t->si_Panner.tp.XSourcePositionStatic[source] = x;
    t->si_Panner.tp.YSourcePositionStatic[source] = y;
}

void UpdateTwoChannelSurroundFlag(ProjektInfo* project) {
    if (!project || project->pi_Kind != kProjektVip) return;
    bool any = false;
    for (ListNode* n = project->pi_Tracks.lh_Head; n && n->ln_Succ; n = n->ln_Succ)
        if (reinterpret_cast<SampleInfo*>(n)->si_Flags & kTrackSurroundTwoChannel) any = true;
    if (any) project->pi_Flags |= kProjectTwoChannelSurround;
    else project->pi_Flags &= ~kProjectTwoChannelSurround;
}

void SetTrackTwoChannelSurround(ProjektInfo* project, SampleInfo* track, int32_t mode) {
    (void)project;
    if (!track) return;
    // 0 clears, 1 sets, any other mode toggles.
    if (mode == 0) track->si_Flags &= ~kTrackSurroundTwoChannel;
    else if (mode == 1) track->si_Flags |= kTrackSurroundTwoChannel;
    else track->si_Flags ^= kTrackSurroundTwoChannel;
    // Mirrors the flag into the real-time block with an atomic read-modify-write, so bits another
    // thread changes there are not lost. The project's flag needs a separate
    // UpdateTwoChannelSurroundFlag.
    if (track->si_Flags & kTrackSurroundTwoChannel) __atomic_or_fetch(&track->si_Rt.tr_Flags, kMixSurroundMatrix, __ATOMIC_RELAXED);
    else __atomic_and_fetch(&track->si_Rt.tr_Flags, ~kMixSurroundMatrix, __ATOMIC_RELAXED);
}

void ClampTrackSurround(SampleInfo* track) {
    if (track) ClampFields(track->si_Panner.tp);
}

void ClampSurroundLayout(ProjektInfo* project) {
    if (!project) return;
    SurroundLayout& s = project->pi_Surround;
    s.sl_SpeakerCount = std::clamp(s.sl_SpeakerCount, 0, kMaxSpeakers);
    for (int32_t i = 0; i < kMaxSpeakers; ++i) {
        // Volumes and solo mask are left alone here; BuildInputs limits them in its copy.
        s.sl_X[i] = std::clamp(s.sl_X[i], 0, 1000);
        s.sl_Y[i] = std::clamp(s.sl_Y[i], 0, 666);
    }
}

// The envelope runs against x: 0 gives 32768, 500 gives 0 and 1000 gives -32768.
int32_t SurroundXToEnvelope(double x) { return int32_t(32768.0 - x * 0.001 * 65536.0); }
int32_t SurroundYToEnvelope(double y) {
    const double d = kSurroundFieldDepth;
    // Also reversed: y 0 gives 32768 and the full field depth -32768.
    return int32_t((d - y) / d * 65536.0 - 32768.0);
}
double SurroundEnvelopeToX(double v) { return (32768.0 - v) / 65536.0 * 1000.0; }
double SurroundEnvelopeToY(double v) {
    const double d = kSurroundFieldDepth;
    return d - d * (v + 32768.0) / 65536.0;
}

// Pan rises with x, unlike the envelope: 500 gives 0 and 750 gives 16384, which PanToSurroundX
// turns back into 750.
int32_t SurroundXToPan(int32_t x) { return int32_t((x * 0.001 - 0.5) * 65536.0); }
int32_t PanToSurroundX(int32_t pan) { return int32_t((pan + 32768.0) / 65536.0 * 1000.0); }

void PublishTrackSurround(ProjektInfo* project, SampleInfo* track) {
    if (!project || !track) return;
    SetSlot* slot = FindSlot(track, true);
    // With the table full, or without memory for a set, the track keeps what was published before,
    // if anything.
    if (!slot) return;
    auto* set = new (std::nothrow) SurroundInputs;
    if (!set) return;
    BuildInputs(project, track, set);
    // The set is complete before the exchange, so a reader sees either the old one or the new one,
    // never a mixture.
    SurroundInputs* old = slot->set.exchange(set, std::memory_order_acq_rel);
    if (old) RtRetire(old, ReleaseSet);
}

// thread: audio.
int32_t GetTrackSurroundGains(SampleInfo* track, int32_t x, int32_t y, float* gains) {
    if (!track || !gains) return 0;
    SetSlot* slot = FindSlot(track, false);
    const SurroundInputs* in = slot ? slot->set.load(std::memory_order_acquire) : nullptr;
    // A slot forgotten and claimed by another track since it was found holds that track's set.
    if (!in || slot->track.load(std::memory_order_acquire) != track) return 0;
    double fx = in->tp.XSourcePositionStatic[0], fy = in->tp.YSourcePositionStatic[0];
    // A negative x or y selects the static position. Otherwise both run 0..1000 and y is turned
    // round: 1000 is field position 0, and 250 lies at three quarters of the depth.
    if (x >= 0 && y >= 0) {
        fx = std::clamp(x, 0, 1000);
        fy = kSurroundFieldDepth * (1.0 - std::clamp(y, 0, 1000) / 1000.0);
    }
    // LawResults may write up to kMaxSpeakers entries, while the caller's array only has to hold
    // kSurroundChannels.
    float out[kMaxSpeakers] = {};
    LawResults(*in, fx, fy, out, nullptr, false, true);
    std::memcpy(gains, out, sizeof(float) * kSurroundChannels);
    return 1;
}

uint32_t GetTrackSurroundRouting(SampleInfo* track) {
    return track ? RenderLoad(track->si_Panner.tp.SurroundRouting) : 0u;
}

namespace {
void ForgetSlot(SetSlot& s) {
    // The set goes before the track key changes, so a later claim of this slot cannot pick up the
    // old track's set.
    if (SurroundInputs* old = s.set.exchange(nullptr, std::memory_order_acq_rel)) RtRetire(old, ReleaseSet);
    s.track.store(kForgotten, std::memory_order_release);
    // Tombstones just before an empty slot end no chain: empty them, so misses stay short.
    int32_t i = int32_t(&s - g_Slots);
    // Walks backwards while the next slot is empty. With a track in slot 7, tombstones in 8 and 9
    // and nothing in 10, it empties 9, then 8, and stops at 7.
    while (g_Slots[(i + 1) % kSetSlots].track.load(std::memory_order_acquire) == nullptr &&
           g_Slots[i].track.load(std::memory_order_acquire) == kForgotten) {
        g_Slots[i].track.store(nullptr, std::memory_order_release);
        i = (i + kSetSlots - 1) % kSetSlots;
    }
}
}  // namespace

void ForgetTrackSurround(SampleInfo* track) {
    // A track holds at most one slot, on its own chain (no chain is cut while it lives): found
    // as the render finds it, not by a walk over the whole table.
    if (track) {
        if (SetSlot* s = FindSlot(track, false)) {
            ForgetSlot(*s);
            // Pointers handed out by SurroundResultsOf for this track are invalid from here on.
            ResultsTable().erase(track);
        }
        return;
    }
    // A null track forgets all of them.
    for (SetSlot& s : g_Slots) {
        SampleInfo* t = s.track.load(std::memory_order_acquire);
        if (t && t != kForgotten) ForgetSlot(s);
    }
    ResultsTable().clear();
}

void DefaultTrackSurround(SampleInfo* track) {
    // Changes the track's fields only; results and published set follow with the next
    // UpdateTrackSurroundGains.
    if (track) track->si_Panner.tp = DefaultPannerFields();
}
