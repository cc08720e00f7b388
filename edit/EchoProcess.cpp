/*
 * Runs the echo and reverb engine for the offline effect and for the preview, and converts its
 * settings between dialog values, engine records and preset files. Both uses share one settings
 * block, one scratch of stereo frames and the host pointer PreviewEchoHost. Audio goes in pieces
 * through the scratch, where ApplyPreviewEcho works in place. The preview needs the scratch from
 * AllocEchoPreviewScratch and the readers from StartEchoPreviewSource before the first fill, or it
 * plays silence; without a host it plays the source unchanged. FreeEchoPreview releases the
 * scratch, the readers and the host's echo buffers.
 */
#include "edit/EchoProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DSP/echo/EchoEngine.h"
#include "core/Memory.h"
#include "core/RenderWords.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/EffectProcess.h"
#include "edit/PresetIni.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/RtEcho.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "ECHO";
constexpr const char* kModule = "ECHO";

TrackRtBlock g_Block{};
bool g_BlockReady = false;

// The driver's scratch: interleaved stereo frames.
float* g_Scratch = nullptr;
int32_t g_ScratchFloats = 0;

// The preview's readers, made at its start; the fill only moves them.
struct PreviewSource {
    ProjektInfo* project = nullptr;
    VPointer* vp[2] = {nullptr, nullptr};
    SampleInfo* si[2] = {nullptr, nullptr};
    float scale[2] = {1.0f, 1.0f};
    int32_t tracks = 0;    // 1: one (mono or stereo) sample, 2: two mono samples
    int32_t channels = 0;  // of the source frames
    int64_t frames = 0;
};
PreviewSource g_Source;

// The cursors are freed before the reset, because the assignment would drop the pointers to them.
// It also sets project back to null, which makes FillEchoPreview play silence.
void ReleaseSource() {
    for (VPointer*& vp : g_Source.vp) {
        if (vp) FreeVPointer(vp, kModule, __LINE__);
        vp = nullptr;
    }
    g_Source = PreviewSource{};
}

float Finite(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// A text that does not start with a number, or gives infinity or NaN, yields defaultValue;
// trailing text is ignored, so "250ms" reads as 250. The limit of 1e9 keeps the later cast in
// ReadInt inside int32_t.
float ReadFloat(const plat::IniSection& keys, const char* key, const char* fallback, float defaultValue) {
    char text[64];
    keys.GetString(key, fallback, text, sizeof text);
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    if (end == text || !std::isfinite(d)) return defaultValue;
    return float(std::clamp(d, -1e9, 1e9));
}

int32_t ReadInt(const plat::IniSection& keys, const char* key, const char* fallback, int32_t defaultValue) {
    const float f = ReadFloat(keys, key, fallback, float(defaultValue));
    return int32_t(std::trunc(f));
}

// Values per 1.0 of a block (16-bit values at 32768, float samples as stored).
float SixteenBitScale(const SampleInfo* si) {
    if (si->si_SampleBytes == 1) return 256.0f;
    if (si->si_SampleBytes == 2) return 1.0f;
    return 32768.0f;
}

// Prepare points the shared host at the preview block and gets the scratch, each pass starts with
// empty delay lines, and Finish gives the buffers back. As these are the preview's own globals, a
// run and a preview cannot go on side by side.
class EchoProcessor : public EffectProcessor {
public:
    int64_t Prepare(const EffectRunInfo& info) override {
        channels_ = info.channels == 2 ? 2 : 1;
        if (!AllocEchoPreviewScratch()) return -1;
        PreviewEchoHost = &EchoPreviewBlock();
        return info.end - info.start;
    }
    // Without this the echo tail of the previous pass would sound at the start of the next one.
    void BeginPass(int32_t, int32_t, int32_t) override { ClearEchoPreviewLine(); }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        RunEchoBlocks(in, out, frames, channels_);
        return frames;
    }
    void Finish() override { FreeEchoPreview(); }

private:
    int32_t channels_ = 1;
};

}  // namespace

// Brings values from a dialog, record or file into range; non-finite numbers become the struct's
// defaults. The mode has to be clamped first because it picks the upper delay limit: 5000 ms stays
// in mode 4 and becomes 2000 in mode 3.
void ClampEchoValues(EchoValues* v) {
    const EchoValues d;
    v->mode = std::clamp(v->mode, 0, 4);
    const float top = v->mode == 4 ? 10000.0f : 2000.0f;
    v->delayMs = std::clamp(Finite(v->delayMs, d.delayMs), 1.0f, top);
    v->feedbackPct = std::clamp(v->feedbackPct, 0, 100);
    v->wetPct = std::clamp(v->wetPct, 0, 100);
    v->dryPct = std::clamp(v->dryPct, 0, 100);
    v->room = std::clamp(Finite(v->room, d.room), 0.0f, 40.0f);
    v->damping100 = std::clamp(Finite(v->damping100, d.damping100), 1.0f, 100.0f);
    v->options &= kEchoPingPong | kEchoLinkMix;
}

// Adding 0.5 before the cut rounds non-negative values to the nearest. 25 percent becomes level
// 8192 and comes back as 25; a percent step is about 328 levels wide, so whole percents from 0 to
// 100 survive the round trip.
int32_t EchoPercentOfLevel(int32_t level) { return int32_t(double(level) * 100.0 / 32767.0 + 0.5); }
int32_t EchoLevelOfPercent(int32_t percent) { return int32_t(double(percent) * 32767.0 * 0.01 + 0.5); }

// One beat per delay: 500 ms is 120 bpm. The limits here and in the inverse below keep the divisor
// at 1 or more.
double EchoBpmOfDelay(float delayMs) { return delayMs < 1.0f ? 60000.0 : 60000.0 / double(delayMs); }
float EchoDelayOfBpm(double bpm) { return float(60000.0 / std::max(1.0, bpm)); }

// Either record may be null, and the values it would supply then keep what the caller put in. The
// final clamp covers those as well.
void EchoValuesFromRecords(const EchoLine* line, const EchoParams* params, EchoValues* v) {
    if (line) {
        v->delayMs = line->el_DelayMs;
        v->feedbackPct = EchoPercentOfLevel(line->el_Feedback);
        v->mode = line->el_Mode;
        v->wetPct = EchoPercentOfLevel(line->el_Wet);
        v->dryPct = EchoPercentOfLevel(line->el_Dry);
        v->options = line->el_Flags;
    }
    if (params) {
        v->room = params->ep_BaseDelay - 10.0f;
        v->damping100 = params->ep_Damping * 100.0f;
    }
    ClampEchoValues(v);
}

// Expects values that went through ClampEchoValues, as nothing is limited here. A null record is
// skipped.
void EchoValuesToRecords(const EchoValues& v, EchoLine* line, EchoParams* params) {
    if (line) {
        // The render reads these a word at a time.
        RenderStore(line->el_Mode, v.mode);
        RenderStore(line->el_Wet, EchoLevelOfPercent(v.wetPct));
        RenderStore(line->el_Dry, EchoLevelOfPercent(v.dryPct));
        // Flag bits outside the two the dialog knows are kept. The options are merged in unmasked,
        // so stray bits in them would reach the record.
        RenderStore(line->el_Flags, (line->el_Flags & ~(kEchoPingPong | kEchoLinkMix)) | v.options);
        RenderStore(line->el_DelayMs, v.delayMs);
    }
    if (params) {
        RenderStore(params->ep_Damping, v.damping100 * 0.01f);
        RenderStore(params->ep_BaseDelay, v.room + 10.0f);
        // In mode 4 the delay value doubles as the reverb time.
        if (v.mode == 4) RenderStore(params->ep_ReverbTime, v.delayMs);
    }
}

// Fills the values with defaults first, so they are usable even when the file is missing and the
// result is false.
bool ReadEchoPreset(const char* file, EchoValues* v) {
    *v = EchoValues{};
    if (!file || !plat::FileExists(file)) return false;
    const plat::IniHold hold(file);  // the file found once for all its keys
    const plat::IniSection keys(file, kSection);
    v->delayMs = ReadFloat(keys, "Delay", "250", 250.0f);
    // The key names do not match the fields: "Feedback" holds the mode and "Decay" the feedback
    // percentage. WriteEchoPreset stores them the same way.
    v->mode = std::clamp(ReadInt(keys, "Feedback", "1", 1), 0, 4);
    const int32_t decay = std::clamp(ReadInt(keys, "Decay", "0", 0), 0, 100);
    v->feedbackPct = decay;
    v->dryPct = ReadInt(keys, "DryMix", "0", 0);
    v->wetPct = ReadInt(keys, "WetMix", "-1", -1);
    // A missing WetMix reads as -1, which no preset written here contains for clamped values, so
    // it marks the older layout. There the mix is derived from mode and decay: mode 4 with Decay
    // 30 gives wet 30 and dry 70, and mode 3 turns into mode 1 with the wet signal alone.
    if (v->wetPct < 0) {
        // Written before the mix levels were kept.
        if (v->mode == 4) {
            v->options = kEchoLinkMix;
            v->wetPct = decay;
            v->dryPct = 100 - decay;
        } else if (v->mode == 3) {
            v->mode = 1;
            v->options = 0;
            v->wetPct = 100;
            v->dryPct = 0;
        } else {
            v->options = 0;
            v->wetPct = v->dryPct = 100;
        }
    } else {
        v->options = uint32_t(ReadInt(keys, "Flags", "0", 0));
    }
    if (v->mode == 4) {
        // The file keeps the delay with the fixed 10 included: 20 becomes a room of 10, and the
        // range 10 to 50 becomes 0 to 40. The writer adds the 10 again.
        v->room = std::clamp(ReadFloat(keys, "ReverbDelay", "20", 20.0f), 10.0f, 50.0f) - 10.0f;
        v->damping100 = std::clamp(ReadFloat(keys, "ReverbCutOff", "0.75", 0.75f), 0.01f, 1.0f) * 100.0f;
    }
    ClampEchoValues(v);
    return true;
}

bool WriteEchoPreset(const char* path, const EchoValues& v) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    presetini::Writes w;
    // Formats straight into the text buffer that Add hands out for the key, cut at 64 bytes with
    // the terminator.
    auto put = [&](const char* key, const char* format, auto value) { std::snprintf(w.Add(key), 64, format, value); };
    put("Delay", "%.2f", double(v.delayMs));
    put("Feedback", "%d", v.mode);
    put("Decay", "%d", v.feedbackPct);
    put("DryMix", "%d", v.dryPct);
    put("WetMix", "%d", v.wetPct);
    put("Flags", "%d", int32_t(v.options));
    if (v.mode == 4) {
        put("ReverbDelay", "%.0f", double(v.room + 10.0f));
        put("ReverbCutOff", "%.2f", double(v.damping100 * 0.01f));
    }
    const bool ok = w.To(plat::IniSection(path, kSection));
    // The hold is released first, so that this happens even when writing the keys failed.
    return plat::IniHoldWrites(path, false) && ok;
}

// Sets the block up on first use and then returns the same one, so settings made in it last
// between previews and runs. Wet and dry start at full level, 32767.
TrackRtBlock& EchoPreviewBlock() {
    if (!g_BlockReady) {
        g_BlockReady = true;
        InitEchoSettings(&g_Block.tr_Echo);
        g_Block.tr_Echo.el_Wet = g_Block.tr_Echo.el_Dry = 32767;
        InitEchoParams(&g_Block.tr_Reverb);
    }
    return g_Block;
}

// Makes the scratch large enough for the current buffer settings and never shrinks it. A
// RealTimeBufferSize of 10000 asks for 20000 floats, which is 10000 stereo frames; small settings
// get 16384 floats.
bool AllocEchoPreviewScratch() {
    const int32_t studio = std::max(0, PlaySettings.StudioBuffer), rt = std::max(0, PlaySettings.RealTimeBufferSize);
    const int32_t want = std::max(std::min(2 * studio, 32000) / 4, std::max(2 * rt, 16384));
    if (g_Scratch && g_ScratchFloats >= want) return true;
    float* fresh = static_cast<float*>(MyGlobalAlloc(want * 4, kEchoMemType));
    // When the allocation fails an older, smaller scratch still serves, since the callers cut
    // their work into pieces of whatever size it has.
    if (!fresh) return g_Scratch != nullptr;
    // Freed with the old size, so this has to come before g_ScratchFloats changes.
    if (g_Scratch) MyGlobalFree(g_Scratch, g_ScratchFloats * 4, kEchoMemType);
    g_Scratch = fresh;
    g_ScratchFloats = want;
    return true;
}

void FreeEchoPreview() {
    ReleaseSource();
    if (g_Scratch) MyGlobalFree(g_Scratch, g_ScratchFloats * 4, kEchoMemType);
    g_Scratch = nullptr;
    g_ScratchFloats = 0;
    if (PreviewEchoHost) FreeEchoBuffers(&PreviewEchoHost->tr_Echo, &PreviewEchoHost->tr_Reverb);
}

void ClearEchoPreviewLine() {
    TrackRtBlock& b = EchoPreviewBlock();
    EchoLine& e = b.tr_Echo;
    if (e.el_Buffer && e.el_BufferBytes > 0) std::memset(e.el_Buffer, 0, size_t(e.el_BufferBytes));
    e.el_Position = 0;
    EnterEchoLock();
    EchoParams& p = b.tr_Reverb;
    // ep_TotalLength counts floats, while el_BufferBytes above is already in bytes. The reverb's
    // buffer, filter states and positions are reset together under the echo lock.
    if (p.ep_Buffer && p.ep_TotalLength > 0) std::memset(p.ep_Buffer, 0, size_t(p.ep_TotalLength) * 4);
    for (int i = 0; i < 16; ++i) p.ep_CombStates[i] = 0.0f, p.ep_Positions[i] = 0;
    LeaveEchoLock();
}

// Works in place; count is in frames, so a stereo buffer holds twice as many floats. With a
// feedback level of 0 the engine is not called and the buffer stays as it is, whatever the wet and
// dry levels say.
void ApplyPreviewEcho(float* buffer, int32_t mono, int32_t count) {
    TrackRtBlock* host = PreviewEchoHost;
    if (!host || !buffer || count < 1 || RenderLoad(host->tr_Echo.el_Feedback) == 0) return;
    RunEchoFloat(&host->tr_Echo, buffer, count, mono ? 1 : 2, &host->tr_Reverb, mono ? 1 : 0);
}

void RunEchoBlocks(const float* in, float* out, int32_t frames, int32_t channels) {
    if (!in || !out || frames < 1) return;
    const int32_t ch = channels == 2 ? 2 : 1;
    if (!g_Scratch || g_ScratchFloats < 2) {
        // Without a scratch the sound passes through unchanged; memmove allows for overlapping
        // buffers.
        if (in != out) std::memmove(out, in, size_t(frames) * size_t(ch) * 4);
        return;
    }
    // In stereo frames: 16384 floats hold 8192, so 20000 frames run as 8192, 8192 and 3616.
    // Nothing is cleared between the pieces, so an echo carries on across them.
    const int32_t piece = g_ScratchFloats / 2;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(piece, frames - done);
        const float* src = in + size_t(done) * size_t(ch);
        float* dst = out + size_t(done) * size_t(ch);
        if (ch == 2) {
            std::memcpy(g_Scratch, src, size_t(n) * 8);
        } else {
            // Mono goes into both sides, as the engine is run in stereo here, and the left side
            // alone is taken back below.
            for (int32_t f = 0; f < n; ++f) g_Scratch[2 * f] = g_Scratch[2 * f + 1] = src[f];
        }
        ApplyPreviewEcho(g_Scratch, 0, n);
        if (ch == 2) {
            std::memcpy(dst, g_Scratch, size_t(n) * 8);
        } else {
            for (int32_t f = 0; f < n; ++f) dst[f] = g_Scratch[2 * f];
        }
        done += n;
    }
}

EffectProcessor* NewEchoProcessor() { return new EchoProcessor; }

// Opens one cursor on a stereo first track, or one each on up to two tracks when the first is
// mono, which then play as left and right. Any failure releases what was opened so far.
bool StartEchoPreviewSource(ProjektInfo* pi) {
    ReleaseSource();
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first || first->si_Size <= 0) return false;
    PreviewSource& s = g_Source;
    s.tracks = first->si_Channels == 2 ? 1 : std::min(TrackCount(pi), 2);
    s.channels = first->si_Channels == 2 || s.tracks == 2 ? 2 : 1;
    s.frames = first->si_Size / std::max(1, first->si_Channels);
    for (int32_t t = 0; t < s.tracks; ++t) {
        s.si[t] = TrackAt(pi, t);
        if (!s.si[t] || s.si[t]->si_Size <= 0) return ReleaseSource(), false;
        s.scale[t] = SixteenBitScale(s.si[t]);
        s.vp[t] = CreateSamplePointer(s.si[t], 0, kVpRead, kModule, __LINE__, 0);
        if (!s.vp[t]) return ReleaseSource(), false;
        // The shorter track sets the length, so that neither cursor reads past its end.
        s.frames = std::min<int64_t>(s.frames, s.si[t]->si_Size / std::max(1, s.si[t]->si_Channels));
    }
    // Set last: the fill compares this with its unit's project and does not touch the readers
    // until it matches.
    s.project = pi;
    return true;
}

int32_t FillEchoPreview(PlayUnit* u) {
    if (!u || !u->pu_Project) return 0;
    char* raw = u->pu_Buffer[u->pu_Ring];
    if (!raw || u->pu_BytesPerSample != 2) return 0;
    auto* out = reinterpret_cast<int16_t*>(raw);
    const int32_t ch = std::max(1, u->pu_Channels);
    const int32_t frames = u->pu_BufferBytes / (2 * ch);
    // Cleared up front, so that the part past the end of the source, or the whole buffer when the
    // readers do not match, is silence.
    std::memset(raw, 0, size_t(u->pu_BufferBytes));
    PreviewSource& s = g_Source;
    if (s.project != u->pu_Project || !g_Scratch) {
        u->pu_ReadPos += frames;
        return 1;
    }
    const int64_t at = std::max(0, u->pu_ReadPos);
    // Frames left in the source, at most one buffer: at frame 99000 of 100000 with 4096 frames to
    // fill it is 1000, and past the end it is 0.
    const int32_t count = int32_t(std::clamp<int64_t>(s.frames - at, 0, frames));
    const int32_t piece = g_ScratchFloats / 2;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(piece, count - done);
        // Cursor positions count values, not frames, hence the factor. The cursors are set anew
        // for each piece, so they follow pu_ReadPos wherever it was moved.
        for (int32_t t = 0; t < s.tracks; ++t) MovePointer(s.vp[t], uint32_t((at + done) * s.si[t]->si_Channels));
        for (int32_t f = 0; f < n; ++f) {
            float l, r;
            if (s.tracks == 2) {
                l = ReadSampleFwd(s.vp[0]) * s.scale[0];
                r = ReadSampleFwd(s.vp[1]) * s.scale[1];
            } else {
                l = ReadSampleFwd(s.vp[0]) * s.scale[0];
                r = s.channels == 2 ? ReadSampleFwd(s.vp[0]) * s.scale[0] : l;
            }
            g_Scratch[2 * f] = l, g_Scratch[2 * f + 1] = r;
        }
        ApplyPreviewEcho(g_Scratch, 0, n);
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k) {
                // The first output channel gets the left side and each further one the right.
                const float v = g_Scratch[2 * f + std::min(k, 1)];
                // Rounded and limited before the cast: an echo peak of 40000 becomes 32767 instead
                // of wrapping to a negative value.
                out[size_t(done + f) * size_t(ch) + size_t(k)] = int16_t(std::clamp(std::lrint(v), -32768L, 32767L));
            }
        done += n;
    }
    // Moves by the whole buffer even when the source ended earlier, so the position keeps running
    // through the silence.
    u->pu_ReadPos += frames;
    return 1;
}
