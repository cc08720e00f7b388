#pragma once
// Custom fade curves of VIP objects: the curve preset files (".crv"), the fade envelopes
// playback reads in place of the built-in shapes, and the two fade templates the object
// editor shows. Envelope values run from -32768 (silence) to +32768 (full level); curve
// points are fractions times 32768.
//
// thread: ui. The envelope is swapped under ListAccess, so playback never reads half of one.
#include <cstdint>

struct ObjectCurve;
struct PlayListEntry;

constexpr int32_t kCurveScale = 32768;
constexpr uint32_t kCurveValid = 0x2;
// Index of the object's curve lists in ple_Envelopes.
constexpr int32_t kFadeInEnvelopeList = 0, kFadeOutEnvelopeList = 1, kFadeInCurveList = 2, kFadeOutCurveList = 3;
// The longest line a curve file may hold; the rest of a longer line is ignored.
constexpr int32_t kCurveLineMax = 254;

// ReadFadeCurveFile flags.
constexpr int32_t kCurveInPresetFolder = 1;  // the name is relative to "fx-preset/" in the data folder
constexpr int32_t kCurveAddExtension = 2;    // ".crv" is appended

// Reads a curve file into the list and returns its curve value ("linlog=", -100..100; 100 when
// missing or when the file cannot be opened). *type gets the curve type (0 point list); the
// list is valid only for type 0.
int32_t ReadFadeCurveFile(ObjectCurve* list, const char* name, int32_t* type, int32_t flags);

// Gain 0..1 of a curve point (x, y) bent by the curve value c (0 straight, 100 the curve,
// -100 its mirror, beyond that toward an exponential extreme).
double FadeCurveValue(double x, double y, int32_t c);

// One of the two fade templates of the editor: the curve value shown, bit 0 sine/cosine
// shape, bit 1 a custom curve in use, and the drawing bounds.
struct FadeTemplate {
    int16_t ft_Curve;
    uint32_t ft_Flags;
    int32_t ft_Left, ft_Right;
};
extern FadeTemplate FadeTemplates[2];

// Rebuilds the object's fade-in (which 0) or fade-out (1) envelope from its custom curve over
// its effective fade length, with the template's curve value when one is given. Without a valid
// curve the envelope is cleared and playback uses the built-in shape.
void BuildFadeEnvelope(PlayListEntry* ple, int32_t which, const FadeTemplate* templ);
// Drops the custom curve (index 2 or 3) and the envelope built from it.
void ResetFadeCurve(PlayListEntry* ple, int32_t index, int32_t clearName);
