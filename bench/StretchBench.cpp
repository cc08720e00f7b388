// Time stretching and pitch shifting of 10 minutes of stereo (environment
// KOR_STRETCHBENCH_SECONDS shortens it): the Standard stretch at time factor 1.2 against
// `sox tempo` making the same length, and +7 semitones (the stretch and the polyphase output
// stage) against `rubberband -p 7`, the Smooth stretch (quality 3) at 1.2 against
// `rubberband -t 1.2`, and the monophonic voice at +7 semitones (formants kept) against
// `rubberband -p 7 -F`, all on the same float file in the same run. Counters:
// share_of_peer = our time over the peer's; pitch_error_cents of a 440 Hz tone through the
// same settings (1 s, measured from its zero crossings); frames made against expected.
// spurious_db_ours / _peer: a harmonic tone's energy outside its first five harmonics after
// the same stretch by us and by the peer (2 s, fitted over the middle half), against the whole;
// spurious_above_peer_db is their difference (the target: at most 3 dB).
// onset_error_ms (Standard) and _peer (sox tempo): the largest distance of a click's onset
// after the stretch from its beat times the factor (the beat tracker on 10 s of clicks at 120
// BPM).
// Beside them: 32 stretched VIP objects (every algorithm, speeds and pitches mixed) rendering
// 512-frame play buffers, their time per buffer as a share of the buffer's period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DSP/stretch/BeatTracker.h"
#include "DSP/stretch/OfflineStretch.h"
#include "DSP/stretch/SmoothStretch.h"
#include "DSP/stretch/VoiceStretch.h"
#include "engine/render/ObjectStretcher.h"

namespace {

// kBlock is the largest number of frames handed to a stretcher in one call, and the same value is
// given to each Init as its limit.
constexpr int32_t kRate = 44100, kBlock = 4096;
// MakeInput writes the two input files anew for each benchmark that calls it. The peers read the
// WAV and overwrite one common output file, so the benchmarks depend on running one after another.
const std::string kIn = "/tmp/kor_stretchbench_in.f32";
const std::string kWavIn = "/tmp/kor_stretchbench_in.wav";
const std::string kPeerOut = "/tmp/kor_stretchbench_peer.wav";

// An unset variable, text that is not a number, zero and negative values all give the full 600
// seconds, since atoi returns 0 for text without a leading number.
int32_t Seconds() {
    const char* s = std::getenv("KOR_STRETCHBENCH_SECONDS");
    return s && std::atoi(s) > 0 ? std::atoi(s) : 600;
}

double Elapsed(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Two tones and a little noise, as floats and as the WAV the peers read.
std::vector<float> MakeInput() {
    const int64_t frames = int64_t(Seconds()) * kRate;
    std::vector<float> v(size_t(frames) * 2);
    uint32_t noise = 1;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        noise = noise * 1664525u + 1013904223u;
        // The upper 16 bits of the generator give -32768 to 32767, which becomes noise within 0.01
        // of zero. It starts from a fixed value, so each run has the same input. The left peak
        // stays below 0.62, which leaves the 16-bit WAV free of clipping.
        const float r = float(int32_t(noise >> 16) - 32768) / 32768.0f * 0.01f;
        v[size_t(2 * i)] = float(0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 3000 * t)) + r;
        // The noise enters the right channel with opposite sign, and the tones differ too, so the
        // two channels are not copies of each other.
        v[size_t(2 * i + 1)] = float(0.3 * std::sin(2 * M_PI * 660 * t)) - r;
    }
    if (FILE* f = std::fopen(kIn.c_str(), "wb")) {
        std::fwrite(v.data(), sizeof(float), v.size(), f);
        std::fclose(f);
    }
    const std::string wav = "sox -q -t raw -e floating-point -b 32 -c 2 -r 44100 " + kIn + " -b 16 " + kWavIn;
    if (std::system(wav.c_str()) != 0) v.clear();
    return v;
}

// Runs the signal block by block through the stretch by s and then the output stage by r, so the
// result has about frames * s * r frames. With s 1.2 and r 1 it is 1.2 times as long; with s = 1 /
// r the length is kept and just the pitch moves.
std::vector<float> Through(const std::vector<float>& in, double s, double r) {
    const int32_t frames = int32_t(in.size() / 2);
    OfflineStretch st;
    PitchOutputStage stage;
    st.Init(2, kRate, s, 900, frames, kBlock);
    stage.Init(2, r, kStretchAntiAlias, kBlock);
    std::vector<float> mid, out;
    mid.reserve(size_t(st.MaxPush()) * 2);
    // Reserving 1% and 100000 frames above the expected length keeps the growing result from being
    // reallocated and copied within the caller's timing. For 26,460,000 frames at 1.2 this comes
    // to 32,169,520.
    out.reserve(size_t(double(frames) * s * r * 1.01 + 100000) * 2);
    for (int32_t at = 0; at < frames; at += kBlock) {
        // mid carries one block from the stretch to the output stage and is emptied for each
        // round, while out collects the whole result. Without the clear, earlier frames would be
        // converted again.
        mid.clear();
        st.Push(in.data() + size_t(at) * 2, std::min(kBlock, frames - at), &mid);
        stage.Convert(mid.data(), int32_t(mid.size() / 2), &out);
    }
    // The order matters at the end: what the stretch still holds has to pass through the output
    // stage before that stage is flushed, or the tail would be lost.
    mid.clear();
    st.Finish(&mid);
    stage.Convert(mid.data(), int32_t(mid.size() / 2), &out);
    stage.Flush(&out);
    return out;
}

// The Smooth stretch has no output stage behind it here, so its blocks go straight into the result
// and the pitch stays as it was.
std::vector<float> SmoothThrough(const std::vector<float>& in, double s) {
    const int32_t frames = int32_t(in.size() / 2);
    SmoothStretch st;
    st.Init(2, s, 3, frames, kBlock);
    std::vector<float> out;
    out.reserve(size_t(double(frames) * s + st.MaxPush() + 100) * 2);
    for (int32_t at = 0; at < frames; at += kBlock) st.Push(in.data() + size_t(at) * 2, std::min(kBlock, frames - at), &out);
    st.Finish(&out);
    return out;
}

// The voice changes pitch at unchanged length, so the space reserved follows the input's frame
// count and r enters through the settings alone.
std::vector<float> VoiceThrough(const std::vector<float>& in, double r) {
    const int32_t frames = int32_t(in.size() / 2);
    VoiceStretch st;
    VoiceSettings v;
    v.vs_PitchRatio = r;
    st.Init(2, kRate, v, frames, kBlock);
    std::vector<float> out;
    out.reserve(size_t(double(frames) + st.MaxPush() + 100) * 2);
    for (int32_t at = 0; at < frames; at += kBlock) st.Push(in.data() + size_t(at) * 2, std::min(kBlock, frames - at), &out);
    st.Finish(&out);
    return out;
}

// Pitch error in cents of a 440 Hz tone through s and r (smooth: the Smooth stretch; voice:
// the monophonic voice at r), against 440 / r.
double PitchErrorCents(double s, double r, bool smooth = false, bool voice = false) {
    std::vector<float> tone(size_t(kRate) * 2);
    for (int32_t i = 0; i < kRate; ++i) tone[size_t(2 * i)] = tone[size_t(2 * i + 1)] = float(0.5 * std::sin(2 * M_PI * 440.0 * i / kRate));
    const std::vector<float> out = voice ? VoiceThrough(tone, r) : smooth ? SmoothThrough(tone, s) : Through(tone, s, r);
    const size_t n = out.size() / 2;
    std::vector<double> ups;
    // The first and last tenth are left out, since a stretcher's start and end may not carry the
    // steady tone. Just the left channel is read.
    for (size_t i = n / 10 + 1; i < n * 9 / 10; ++i) {
        const float a = out[2 * (i - 1)], b = out[2 * i];
        // Finds where the line between two samples crosses zero upwards: with a = -0.1 and b = 0.3
        // the crossing lies 0.25 of a sample after i - 1. As a is below zero and b is not, a - b
        // cannot be zero.
        if (a < 0 && b >= 0) ups.push_back(double(i - 1) + a / (a - b));
    }
    // Silence or a broken result gives too few crossings to measure. The huge value makes that
    // stand out among the counters.
    if (ups.size() < 3) return 1e9;
    // Dividing the whole span by the number of periods in it averages out the small errors of the
    // single crossings.
    const double period = (ups.back() - ups.front()) / double(ups.size() - 1);
    // At r = 1 the wanted period is 44100 / 440, about 100.23 frames; at r = 2/3 it is about 66.8,
    // a fifth higher.
    const double want = kRate / 440.0 * r;
    return 1200.0 * std::log2(period / want);
}

const std::string kToneIn = "/tmp/kor_stretchbench_tone.wav";
const std::string kTonePeer = "/tmp/kor_stretchbench_tone_peer.wav";
const std::string kTonePeerRaw = "/tmp/kor_stretchbench_tone_peer.f32";

// 2 s of 220 Hz with harmonics 1 .. 5 at 1 / k, stereo; written for the peer as well.
std::vector<float> HarmonicTone() {
    std::vector<float> v(size_t(2 * kRate) * 2);
    for (int32_t i = 0; i < 2 * kRate; ++i) {
        double x = 0;
        for (int32_t k = 1; k <= 5; ++k) x += 0.15 / k * std::sin(2 * M_PI * 220.0 * k * i / kRate);
        v[size_t(2 * i)] = v[size_t(2 * i + 1)] = float(x);
    }
    const std::string raw = "/tmp/kor_stretchbench_tone.f32";
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
        std::fwrite(v.data(), sizeof(float), v.size(), f);
        std::fclose(f);
    }
    const std::string wav = "sox -q -t raw -e floating-point -b 32 -c 2 -r 44100 " + raw + " -b 16 " + kToneIn;
    if (std::system(wav.c_str()) != 0) v.clear();
    std::remove(raw.c_str());
    return v;
}

// The peer's stretch of the tone (its command reads kToneIn, writes kTonePeer), as floats.
std::vector<float> PeerTone(const std::string& command) {
    std::vector<float> v;
    const std::string toRaw = "sox -q " + kTonePeer + " -t raw -e floating-point -b 32 -c 2 " + kTonePeerRaw;
    if (std::system(command.c_str()) != 0 || std::system(toRaw.c_str()) != 0) return v;
    if (FILE* f = std::fopen(kTonePeerRaw.c_str(), "rb")) {
        float b[4096];
        // The count returned is in floats, so a short last read adds just what was read.
        for (size_t n; (n = std::fread(b, sizeof(float), 4096, f)) > 0;) v.insert(v.end(), b, b + n);
        std::fclose(f);
    }
    std::remove(kTonePeer.c_str());
    std::remove(kTonePeerRaw.c_str());
    return v;
}

// The left channel's energy over its middle half left after a least-squares fit of the
// harmonics 1 .. 5 of 220 Hz, against its whole energy there, in dB.
double SpuriousDb(const std::vector<float>& v) {
    constexpr int32_t kBasis = 10;
    const size_t n = v.size() / 2, from = n / 4, to = 3 * n / 4;
    // With 100 frames or fewer in the middle half there is nothing useful to fit. An empty signal
    // ends here too, before the division by its zero energy.
    if (to <= from + 100) return 0.0;
    // The left ten columns take the sums of products of the basis functions, the last one those
    // with the signal: the normal equations of the least-squares fit.
    double a[kBasis][kBasis + 1] = {};
    double total = 0;
    double basis[kBasis];
    auto fill = [&](size_t i) {
        for (int32_t k = 0; k < 5; ++k) {
            const double w = 2 * M_PI * 220.0 * (k + 1) * double(i) / kRate;
            basis[2 * k] = std::sin(w), basis[2 * k + 1] = std::cos(w);
        }
    };
    for (size_t i = from; i < to; ++i) {
        fill(i);
        const double y = v[2 * i];
        total += y * y;
        for (int32_t r = 0; r < kBasis; ++r) {
            for (int32_t c = 0; c < kBasis; ++c) a[r][c] += basis[r] * basis[c];
            a[r][kBasis] += basis[r] * y;
        }
    }
    for (int32_t p = 0; p < kBasis; ++p)  // Gaussian elimination; the matrix is well conditioned
        for (int32_t r = 0; r < kBasis; ++r) {
            if (r == p) continue;
            const double m = a[r][p] / a[p][p];
            // Rows above and below the pivot are both cleared, so the matrix ends up diagonal and
            // needs no back substitution; coefficient r is then a[r][kBasis] / a[r][r]. The
            // columns left of p are already zero, so c may start at p.
            for (int32_t c = p; c <= kBasis; ++c) a[r][c] -= m * a[p][c];
        }
    double residual = 0;
    // A second pass is needed because the coefficients are known only once the whole range has
    // been summed.
    for (size_t i = from; i < to; ++i) {
        fill(i);
        double fit = 0;
        for (int32_t r = 0; r < kBasis; ++r) fit += basis[r] * a[r][kBasis] / a[r][r];
        residual += (v[2 * i] - fit) * (v[2 * i] - fit);
    }
    // The tiny addend keeps the logarithm finite for a perfect fit, which then reads -300 dB.
    return 10 * std::log10(residual / total + 1e-30);
}

// Clicks (20 ms of 1 kHz, fading) every half second from 0.25 s on, through the Standard
// stretch at f (or sox's tempo when peer is set): the largest onset error in ms, the beat
// tracker finding the onsets.
double OnsetErrorMs(double f, bool peer) {
    std::vector<float> in(size_t(10 * kRate) * 2, 0.0f);
    std::vector<int64_t> beats;
    // The clicks start at frame 11025 and come every 22050 frames. The condition keeps the 882
    // frames of a click inside the 10 s, which gives 20 clicks.
    for (int64_t b = kRate / 4; b + 882 < 10 * kRate; b += kRate / 2) {
        beats.push_back(b);
        for (int32_t i = 0; i < 882; ++i)
            in[size_t(2 * (b + i))] = in[size_t(2 * (b + i) + 1)] =
                float(0.5 * (1.0 - i / 882.0) * std::sin(2 * M_PI * 1000.0 * i / kRate));
    }
    std::vector<float> out;
    if (peer) {
        const std::string raw = "/tmp/kor_stretchbench_clicks.f32";
        if (FILE* fp = std::fopen(raw.c_str(), "wb")) {
            std::fwrite(in.data(), sizeof(float), in.size(), fp);
            std::fclose(fp);
        }
        // The clicks overwrite kToneIn, because PeerTone's command reads that name. The harmonic
        // tone's peer run must therefore be finished before this is called with peer set.
        const std::string wav = "sox -q -t raw -e floating-point -b 32 -c 2 -r 44100 " + raw + " -b 16 " + kToneIn;
        if (std::system(wav.c_str()) == 0)
            out = PeerTone("sox -q " + kToneIn + " " + kTonePeer + " tempo " + std::to_string(1.0 / f));
        std::remove(raw.c_str());
    } else {
        out = Through(in, f, 1.0);
    }
    BeatTracker t;
    t.Reset(50, true);
    t.Track(out.data(), int32_t(out.size() / 2), 2);
    const std::vector<int64_t>& on = t.Beats();
    // Onsets and beats are compared by index, so one missed or extra onset would shift all pairs
    // after it. Different counts are reported as 1e9 instead; a failed peer run, with no output to
    // track, ends here as well.
    if (on.size() != beats.size()) return 1e9;
    double worst = 0;
    // A click at frame b is expected at b * f: the first one, at 11025, belongs at 13230 for f =
    // 1.2. An onset 441 frames away counts as 10 ms.
    for (size_t k = 0; k < on.size(); ++k) worst = std::max(worst, std::fabs(double(on[k]) - double(beats[k]) * f));
    return worst * 1000.0 / kRate;
}

void ReportSpurious(benchmark::State& state, const std::vector<float>& ours, const std::vector<float>& peer) {
    const double o = SpuriousDb(ours), p = SpuriousDb(peer);
    state.counters["spurious_db_ours"] = o;
    state.counters["spurious_db_peer"] = p;
    // Both values are in dB relative to their own signal, so the difference is positive when our
    // stretch leaves more energy outside the harmonics than the peer does.
    state.counters["spurious_above_peer_db"] = o - p;
}

void Report(benchmark::State& state, double ours, double peer, int64_t made, int64_t expected, double cents) {
    // The benchmarks that call this use manual time, so the reported time is our processing alone;
    // the peer's run and the quality measurements in the same iteration do not enter it.
    state.SetIterationTime(ours);
    state.counters["ours_s"] = ours;
    state.counters["peer_s"] = peer;
    state.counters["share_of_peer"] = ours / peer;
    state.counters["frames_made"] = double(made);
    state.counters["frames_expected"] = double(expected);
    state.counters["pitch_error_cents"] = cents;
}

void BM_StandardTimesOnePointTwoAgainstSoxTempo(benchmark::State& state) {
    const std::vector<float> in = MakeInput();
    if (in.empty()) {
        state.SkipWithError("cannot write the input (package sox)");
        return;
    }
    const std::string command = "sox -q " + kWavIn + " " + kPeerOut + " tempo " + std::to_string(1.0 / 1.2);
    for (auto _ : state) {
        // Ours works from memory to memory, while the peer's time includes starting its process
        // and reading and writing WAV files. Keep this in mind when reading share_of_peer.
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<float> out = Through(in, 1.2, 1.0);
        const double ours = Elapsed(t0);
        const auto p0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double peer = Elapsed(p0);
        if (rc != 0) {
            state.SkipWithError("sox failed");
            // After SkipWithError the loop may be left early; the break also keeps a failed peer's
            // time out of the counters.
            break;
        }
        Report(state, ours, peer, int64_t(out.size() / 2), int64_t(double(in.size() / 2) * 1.2), PitchErrorCents(1.2, 1.0));
        // The tone is written and the peer's stretch of it read back before the onset measurements
        // below, which reuse the same file names.
        const std::vector<float> tone = HarmonicTone();
        ReportSpurious(state, Through(tone, 1.2, 1.0),
                       PeerTone("sox -q " + kToneIn + " " + kTonePeer + " tempo " + std::to_string(1.0 / 1.2)));
        state.counters["onset_error_ms"] = OnsetErrorMs(1.2, false);
        state.counters["onset_error_ms_peer"] = OnsetErrorMs(1.2, true);
    }
}
BENCHMARK(BM_StandardTimesOnePointTwoAgainstSoxTempo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_SmoothTimesOnePointTwoAgainstRubberband(benchmark::State& state) {
    const std::vector<float> in = MakeInput();
    if (in.empty()) {
        state.SkipWithError("cannot write the input (package sox)");
        return;
    }
    // The redirection keeps the peer's messages out of the benchmark's own output.
    const std::string command = "rubberband -q -t 1.2 " + kWavIn + " " + kPeerOut + " > /dev/null 2>&1";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<float> out = SmoothThrough(in, 1.2);
        const double ours = Elapsed(t0);
        const auto p0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double peer = Elapsed(p0);
        if (rc != 0) {
            state.SkipWithError("rubberband failed (package rubberband-cli)");
            break;
        }
        // The expected length is the input's times 1.2, and the flag sends the 440 Hz tone through
        // the Smooth stretch rather than the Standard one.
        Report(state, ours, peer, int64_t(out.size() / 2), int64_t(double(in.size() / 2) * 1.2), PitchErrorCents(1.2, 1.0, true));
        const std::vector<float> tone = HarmonicTone();
        ReportSpurious(state, SmoothThrough(tone, 1.2),
                       PeerTone("rubberband -q -t 1.2 " + kToneIn + " " + kTonePeer + " > /dev/null 2>&1"));
    }
}
BENCHMARK(BM_SmoothTimesOnePointTwoAgainstRubberband)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_SevenSemitonesUpAgainstRubberband(benchmark::State& state) {
    const std::vector<float> in = MakeInput();
    if (in.empty()) {
        state.SkipWithError("cannot write the input (package sox)");
        return;
    }
    const std::string command = "rubberband -q -p 7 " + kWavIn + " " + kPeerOut + " > /dev/null 2>&1";
    int32_t rate = 0;
    // The ratio returned by the setup, not the plain PitchRatio(7), is used from here on: for the
    // stretch, for the output stage and for the pitch expected. The three must agree, or length
    // and pitch would no longer match.
    const double r = SetupPolyphaseOutputRatio(PitchRatio(7), &rate);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Stretching by 1 / r and then converting by r cancels out in length. With r near 0.667
        // the audio is first made about 1.5 times longer and then shortened back, which raises the
        // pitch by about a fifth.
        const std::vector<float> out = Through(in, 1.0 / r, r);
        const double ours = Elapsed(t0);
        const auto p0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double peer = Elapsed(p0);
        if (rc != 0) {
            state.SkipWithError("rubberband failed (package rubberband-cli)");
            break;
        }
        // The pitch changes but not the duration, so the frames expected are those of the input.
        Report(state, ours, peer, int64_t(out.size() / 2), int64_t(in.size() / 2), PitchErrorCents(1.0 / r, r));
    }
    // The large files are removed after the loop, also when the peer failed.
    std::remove(kIn.c_str());
    std::remove(kWavIn.c_str());
    std::remove(kPeerOut.c_str());
}
BENCHMARK(BM_SevenSemitonesUpAgainstRubberband)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_VoiceSevenSemitonesUpAgainstRubberband(benchmark::State& state) {
    const std::vector<float> in = MakeInput();
    if (in.empty()) {
        state.SkipWithError("cannot write the input (package sox)");
        return;
    }
    const std::string command = "rubberband -q -p 7 -F " + kWavIn + " " + kPeerOut + " > /dev/null 2>&1";
    // No polyphase output stage follows the voice, so the pitch ratio is used as it is.
    const double r = PitchRatio(7);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<float> out = VoiceThrough(in, r);
        const double ours = Elapsed(t0);
        const auto p0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double peer = Elapsed(p0);
        if (rc != 0) {
            state.SkipWithError("rubberband failed (package rubberband-cli)");
            break;
        }
        Report(state, ours, peer, int64_t(out.size() / 2), int64_t(in.size() / 2), PitchErrorCents(1.0, r, false, true));
    }
    std::remove(kIn.c_str());
    std::remove(kWavIn.c_str());
    std::remove(kPeerOut.c_str());
}
BENCHMARK(BM_VoiceSevenSemitonesUpAgainstRubberband)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The sample depends on the absolute position alone and no state is kept, so objects may read at
// different places and in different steps and still get a continuous tone. That is why all of them
// can share this callback with a null context.
bool ReadTone(void*, int64_t at, int32_t frames, float* out) {
    for (int32_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = float(0.4 * std::sin(2.0 * M_PI * 220.0 * double(at + i) / kRate));
    return true;
}

void BM_ThirtyTwoStretchedObjectsAt512Frames(benchmark::State& state) {
    constexpr int32_t kObjects = 32, kPlay = 512, kBuffers = 2000;
    const int32_t algorithms[] = {kObjectStretchStandard, kObjectStretchSmooth, kObjectStretchSlicing,
                                  kObjectStretchBeatMarker, kObjectStretchVoice};
    std::vector<ObjectStretcher> objects(kObjects);
    for (int32_t k = 0; k < kObjects; ++k) {
        ObjectStretchSetup s;
        // The remainders by 5 and 9 repeat together only after 45 objects, so no two of the 32
        // share both algorithm and speed. The speeds run from 0.8 to 1.2, the pitches are 0, 3.5
        // and 7 semitones.
        s.os_Algorithm = algorithms[k % 5];
        s.os_Speed = 0.8 + 0.05 * (k % 9);
        s.os_Semitones = (k % 3) * 3.5;
        s.os_Block = kPlay;
        // The source is twice as long as the 2000 buffers played. Speeds between 0.8 and 1.2 need
        // at most 1.25 times the played length, so the objects do not run out of material.
        s.os_Frames = int64_t(kBuffers) * kPlay * 2;
        // A cut every half second from 0.25 s on is given to all objects, whichever algorithm they
        // use.
        for (int64_t c = 11025; c < s.os_Frames; c += 22050) s.os_Cuts.push_back(c);
        if (!objects[size_t(k)].Prepare(s)) {
            state.SkipWithError("an object could not be prepared");
            return;
        }
        objects[size_t(k)].Restart(0, s.os_Frames);
    }
    std::vector<float> out(2 * kPlay);
    for (auto _ : state) {
        double total = 0, worst = 0;
        for (int32_t b = 0; b < kBuffers; ++b) {
            const auto t0 = std::chrono::steady_clock::now();
            // All objects write into the same buffer, each over the one before: this measures
            // rendering alone, without mixing.
            for (ObjectStretcher& o : objects) o.Render(out.data(), kPlay, ReadTone, nullptr);
            const double t = Elapsed(t0);
            total += t;
            worst = std::max(worst, t);
        }
        // 512 frames last about 11.61 ms, the time a player has for one buffer. If all 32 objects
        // together need 2.9 ms, the share is 0.25; a worst share above 1 means that at least one
        // buffer took longer than it plays.
        const double period = double(kPlay) / kRate;
        state.SetIterationTime(total);
        state.counters["mean_share_of_period"] = total / kBuffers / period;
        state.counters["worst_share_of_period"] = worst / period;
    }
}
// One iteration is fixed because the objects are restarted before the loop and not within it; a
// second pass would continue from where the first stopped.
BENCHMARK(BM_ThirtyTwoStretchedObjectsAt512Frames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
