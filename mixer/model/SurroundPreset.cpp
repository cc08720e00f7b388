/*
 * Converts one ini section to and from a track's panner settings and the project's speaker
 * positions. A single table of key names, indexed by one enum, serves both directions: loading
 * hands the names to one bulk read whose callback turns each value into a clamped field by its
 * index, and saving formats the fields into slots of the same order and writes them together.
 * Loading stores straight into the project and track, then has the gains recomputed so that
 * display and render follow. Both entry points return 0 and touch nothing when project, track or
 * path is null.
 */
#include "mixer/model/SurroundPreset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/base/Ini.h"

namespace {

constexpr int32_t kDefaultX[5] = {150, 850, 325, 675, 500};
constexpr int32_t kDefaultY[5] = {182, 182, 484, 484, 182};

// The number the value's first 99 bytes start with; def when there is no value or it is not
// finite.
double RealOf(const char* value, size_t size, const char* def) {
    // The value comes with a size and is not taken to be terminated, so it is copied and closed
    // with a zero before strtod. Text that starts with no number reads as 0, not as def.
    char text[100];
    if (!value) return std::strtod(def, nullptr);
    const size_t n = std::min(size, sizeof text - 1);
    std::memcpy(text, value, n);
    text[n] = 0;
    const double v = std::strtod(text, nullptr);
    return std::isfinite(v) ? v : std::strtod(def, nullptr);
}

// A missing value and one that ParseIniInt refuses both give def; a partial result in n is
// dropped.
int32_t IntOf(const char* value, size_t size, int32_t def) {
    int32_t n = def;
    if (!value || !plat::ParseIniInt(value, size, &n)) return def;
    return n;
}

// Clamping comes before the cast, so a huge number cannot overflow int32_t. The fraction is cut:
// 40.9 gives 40.
int32_t ToInt(double v, int32_t lo, int32_t hi) { return int32_t(std::clamp(v, double(lo), double(hi))); }

// The file's keys in the order a save writes them: the speakers' (left out when they are not
// read), then the track's.
enum : size_t {
    // The speaker block comes first, so leaving it out is one offset: the track's keys start at
    // 64, SigmaKonstFlag is 69 and kKeyCount is 76.
    kSpeakerX = 0,
    kSpeakerY = kSpeakerX + kMaxSpeakers,
    kTrackOffset = kSpeakerY + kMaxSpeakers,
    kSigmaKonstFlag = kTrackOffset + 5,
    kFadeCurvePara,
    kFadeLenght,
    kSigmaConstLevel,
    kFadeOffset,
    kXSourcePositionStatic,
    kYSourcePositionStatic,
    kKeyCount
};

// The numbered entries of names point into this object's own buffers, so a copy would still point
// at the original.
struct KeyNames {
    char numbered[kSigmaKonstFlag][16];
    const char* names[kKeyCount];
    KeyNames() {
        // Key numbers start at 1: index 0 of the speakers is "SpeakerX1". memcpy brings no
        // terminator, so to_chars leaves a byte free and the zero goes where its digits end.
        auto number = [&](size_t at, const char* name, int32_t count) {
            for (int32_t i = 0; i < count; ++i) {
                const size_t len = std::strlen(name);
                std::memcpy(numbered[at + i], name, len);
                *std::to_chars(numbered[at + i] + len, numbered[at + i] + sizeof numbered[0] - 1, i + 1).ptr = 0;
                names[at + i] = numbered[at + i];
            }
        };
        number(kSpeakerX, "SpeakerX", kMaxSpeakers);
        number(kSpeakerY, "SpeakerY", kMaxSpeakers);
        number(kTrackOffset, "TrackOffset", 5);
        names[kSigmaKonstFlag] = "SigmaKonstFlag";
        names[kFadeCurvePara] = "FadeCurvePara";
        names[kFadeLenght] = "FadeLenght";
        names[kSigmaConstLevel] = "SigmaConstLevel";
        names[kFadeOffset] = "FadeOffset";
        names[kXSourcePositionStatic] = "XSourcePositionStatic";
        names[kYSourcePositionStatic] = "YSourcePositionStatic";
    }
};

// Built on the first call and shared from then on.
const KeyNames& Keys() {
    static const KeyNames k;
    return k;
}

struct Loaded {
    SurroundLayout* speakers;  // null: not read
    TrackPannerFields* track;
};

// The index counts from the first name asked for. Without speakers, index 0 is shifted to 64 and
// lands in TrackOffset[0], index 5 in SigmaKonstFlag; l.speakers is then never touched.
void Use(void* context, size_t i, const char* value, size_t size) {
    const Loaded& l = *static_cast<const Loaded*>(context);
    if (!l.speakers) i += kTrackOffset;
    TrackPannerFields& t = *l.track;
    if (i < kSpeakerY) {
        const size_t s = i - kSpeakerX;
        // The first five speakers have their own default places; from the sixth on a missing key
        // gives 0.
        l.speakers->sl_X[s] = std::clamp(IntOf(value, size, s < 5 ? kDefaultX[s] : 0), 0, 1000);
    } else if (i < kTrackOffset) {
        const size_t s = i - kSpeakerY;
        l.speakers->sl_Y[s] = std::clamp(IntOf(value, size, s < 5 ? kDefaultY[s] : 0), 0, 666);
    } else if (i < kSigmaKonstFlag) {
        t.TrackOffset[i - kTrackOffset] = float(std::clamp(RealOf(value, size, "1.0"), 0.0, 5.6234131));
    } else {
        switch (i) {
            case kSigmaKonstFlag: t.SigmaKonstFlag = IntOf(value, size, 0) ? 1 : 0; break;
            case kFadeCurvePara: t.FadeCurvePara = float(std::clamp(RealOf(value, size, "68"), 0.0, 100.0)); break;
            case kFadeLenght: t.FadeLenght = ToInt(RealOf(value, size, "40"), 0, 100); break;
            case kSigmaConstLevel: t.SigmaConstLevel = float(std::clamp(RealOf(value, size, "4.5"), -30.0, 10.0)); break;
            case kFadeOffset: t.FadeOffset = float(std::clamp(RealOf(value, size, "1.0"), 0.0, 3.1622777)); break;
            case kXSourcePositionStatic: t.XSourcePositionStatic[0] = ToInt(RealOf(value, size, "1.0"), 0, 1000); break;
            case kYSourcePositionStatic: t.YSourcePositionStatic[0] = ToInt(RealOf(value, size, "1.0"), 0, 666); break;
            default: break;
        }
    }
}

// "%ld" of an integer or the format of a real, as the file keeps them.
void Format(char (&text)[64], double v, bool integer, const char* format) {
    if (integer) *std::to_chars(text, text + sizeof text - 1, long(v)).ptr = 0;  // "%ld"
    else std::snprintf(text, sizeof text, format, v);
}

}  // namespace

int32_t LoadSurroundPreset(ProjektInfo* project, SampleInfo* track, const char* path, int32_t loadSpeakers) {
    if (!project || !track || !path) return 0;
    // No hold: the one read of every key at once finds the file and the section once by itself.
    // Every key at once, in the order a save writes them (each found on the line after the last).
    const plat::IniSection keys(path, kSurroundPresetSection);
    Loaded l{loadSpeakers ? &project->pi_Surround : nullptr, &track->si_Panner.tp};
    // Has to agree with the shift in Use, or values would land in the wrong fields.
    const size_t from = loadSpeakers ? size_t(0) : size_t(kTrackOffset);
    keys.GetMany(Keys().names + from, kKeyCount - from, Use, &l);
    // Mode 1 also publishes the settings; without this call the render would keep the earlier set.
    UpdateTrackSurroundGains(project, track, 0, 1);
    return 1;
}

int32_t SaveSurroundPreset(ProjektInfo* project, SampleInfo* track, const char* path) {
    if (!project || !track || !path) return 0;
    plat::IniHoldWrites(path, true);
    const plat::IniSection keys(path, kSurroundPresetSection);
    const SurroundLayout& s = project->pi_Surround;
    const TrackPannerFields& t = track->si_Panner.tp;
    // Starts uninitialised, so each slot up to kKeyCount has to be formatted before WriteMany
    // reads it.
    char text[kKeyCount][64];
    for (int32_t i = 0; i < kMaxSpeakers; ++i) Format(text[kSpeakerX + i], s.sl_X[i], true, "%ld");
    for (int32_t i = 0; i < kMaxSpeakers; ++i) Format(text[kSpeakerY + i], s.sl_Y[i], true, "%ld");
    for (int32_t i = 0; i < 5; ++i) Format(text[kTrackOffset + i], t.TrackOffset[i], false, "%lf");
    Format(text[kSigmaKonstFlag], t.SigmaKonstFlag, true, "%ld");
    Format(text[kFadeCurvePara], t.FadeCurvePara, false, "%lf");
    // An integer field written as a real: 40 becomes "40.000000", which the load reads back
    // through RealOf.
    Format(text[kFadeLenght], t.FadeLenght, false, "%lf");
    Format(text[kSigmaConstLevel], t.SigmaConstLevel, false, "%lf");
    Format(text[kFadeOffset], t.FadeOffset, false, "%lf");
    Format(text[kXSourcePositionStatic], t.XSourcePositionStatic[0], true, "%ld");
    Format(text[kYSourcePositionStatic], t.YSourcePositionStatic[0], true, "%ld");
    const char* values[kKeyCount];
    for (size_t i = 0; i < kKeyCount; ++i) values[i] = text[i];
    bool ok = keys.WriteMany(Keys().names, values, kKeyCount);
    // The hold is released even after a failed write, and a failed release also makes the save
    // return 0.
    ok &= plat::IniHoldWrites(path, false);
    return ok ? 1 : 0;
}
