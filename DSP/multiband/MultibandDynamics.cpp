/*
 * Holds the parameters of the multiband dynamics effect and derives from them the latency it
 * reports. Changing a split setting asks for new crossovers in the engine, and changing a value
 * the look-ahead depends on can ask for a parameter update; the filter type does both. The audio
 * itself is processed elsewhere, by the engine, which reads these parameters. The makers of this
 * effect and of the enhancer are registered here too.
 */
#include "DSP/multiband/MultibandDynamics.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <new>

#include "AudioEffects/EffectFactory.h"
#include "DSP/DynamicsBlock.h"
#include "DSP/multiband/Crossovers.h"
#include "DSP/multiband/Enhancer.h"
#include "DSP/multiband/MultibandEngine.h"
#include "platform/base/Untraced.h"

namespace {

struct ParamRow {
    int32_t id;
    const char* name;
    float minimum, maximum, def;
};
// Ids 16 to 47 stay free here for the four bands' parameters and 60 to 66 for the factors and
// filter orders; a new row must avoid them.
constexpr ParamRow kHead[] = {
    {0, "Quality", 0, 3, 2},        {1, "freq1", 0, 20000, 700},      {2, "freq2", 0, 20000, 3000},
    {3, "freq3", 0, 20000, 10000},  {4, "Flankensteilheit", 0, 150, 15}, {5, "TwoChannelFlag", 0, 1, 1},
    {6, "FilterType", 0, 4, 2},     {7, "MuteFlag", 0, 1, 0},         {8, "MuteChannel", 0, 4, 0},
    {9, "scalex1", 0, 2, 2},        {10, "scaley1", 0, 2, 1},         {11, "vol", -20, 20, 0},
    {13, "LinkFlag", 0, 1, 1},      {14, "DisPrevFlag", 0, 1, 0},     {12, "Band", 0, 4, 1},  // bands 1..4 (a 0..1 range lost 2..4)
    {140, "useoldfilterdesign", 0, 1, 0}, {141, "PrevLen", 0, 12000, 12000},
    {50, "SpektrMin", 1, 100000, 8}, {51, "SpektrMax", 1, 100000, 8},
};
struct BandRow {
    const char* name;
    float minimum, maximum, def;
};
// The row order fixes the ids, 16 + 8 * band + row with the band counted from 0. Attack is row 4,
// so the third band has it at 16 + 16 + 4 = 36. GetLongestBandTime and OnParameterChanged use such
// ids as plain numbers, so moving a row breaks them.
constexpr BandRow kBandRows[8] = {
    {"center", -60, 0, -6},      {"ratio", 0, 10, 2},       {"threshold", -200, 0, -100},
    {"thresgain", 0, 200, 100},  {"attack", 0, 10000, 20},  {"release", 0, 10000, 100},
    {"typ", 0, 7, 1},            {"volband", -20, 20, 0},
};

bool RedesignId(int32_t id) { return id == 0 || id == 1 || id == 2 || id == 3 || id == 6 || id == 140; }

// The numbered parameters' names, alike in every instance: made once, not formatted again for
// the effect every VIP load makes.
struct NumberedNames {
    char band[4][8][40];
    char factor[4][40];
};

KOR_UNTRACED NumberedNames MakeNumberedNames() {
    NumberedNames n{};
    // Names count from 1 and ids from band 0: "center1" is id 16 and "center4" is id 40.
    for (int32_t band = 0; band < 4; ++band)
        for (int32_t k = 0; k < 8; ++k)
            std::snprintf(n.band[band][k], sizeof n.band[band][k], "%s%d", kBandRows[k].name, band + 1);
    for (int32_t i = 0; i < 4; ++i) std::snprintf(n.factor[i], sizeof n.factor[i], "faktor%d", i + 1);
    return n;
}

KOR_UNTRACED const NumberedNames& Numbered() {
    // A local static is built once even when several threads arrive together, and its strings stay
    // at the same address afterwards.
    static const NumberedNames names = MakeNumberedNames();
    return names;
}

}  // namespace

CMultibandDynamics::CMultibandDynamics() : CRealTimeEffect(RtGroup::Multiband) {
    // Room for the 19 head rows, 32 band values, 4 factors and 3 filter orders, 58 in all, and for
    // three buffers.
    ReserveParameters(int32_t(std::size(kHead)) + 4 * 8 + 4 + 3, 3);
    for (const ParamRow& p : kHead) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    const NumberedNames& names = Numbered();
    for (int32_t band = 0; band < 4; ++band)
        for (int32_t k = 0; k < 8; ++k)
            AddParameter(16 + 8 * band + k, names.band[band][k], kBandRows[k].minimum, kBandRows[k].maximum,
                         kBandRows[k].def, 0);
    // The taps are made with the engine (EnsureAdapter) or when a file sets them.
    AddFloatBuffer(0, "kof1", kMultibandTapBufferFloats, nullptr, kBufferMadeOnUse);
    AddFloatBuffer(1, "kof2", kMultibandTapBufferFloats, nullptr, kBufferMadeOnUse);
    AddFloatBuffer(2, "kof3", kMultibandTapBufferFloats, nullptr, kBufferMadeOnUse);
    for (int32_t i = 0; i < 4; ++i) AddParameter(60 + i, names.factor[i], 0, 1000, 1, 0);
    AddParameter(64, "filterordnung1", 0, 1000, 61, 0);
    AddParameter(65, "filterordnung2", 0, 1000, 13, 0);
    AddParameter(66, "filterordnung3", 0, 1000, 5, 0);
    ResetToDefaults();
}

// Type 1 counts bands 1 and 4, type 2 bands 1, 2 and 4, type 4 band 1 alone, and other types all
// four. A band adds the shorter of its two times: attack 20 and release 100 give 20.
float CMultibandDynamics::GetLongestBandTime() {
    const int32_t type = int32_t(GetParameterValue(6));
    const bool use[4] = {true, type != 1 && type != 4, type != 1 && type != 2 && type != 4, type != 4};
    float longest = 0.0f;
    for (int32_t g = 0; g < 4; ++g)
        if (use[g]) longest = std::max(longest, std::min(GetParameterValue(20 + 8 * g), GetParameterValue(21 + 8 * g)));
    return longest;
}

// One look-ahead serves all bands, taken from the longest band time. An unknown format falls back
// to 44100 and two channels, and without an engine the dialog counts as closed, so a latency can
// be given at any time.
LookAheadReport CMultibandDynamics::GetLookAhead() {
    const float t = GetLongestBandTime();
    int32_t rate = 0, channels = 0;
    GetFormat(1, &rate);
    GetFormat(2, &channels);
    const CAECInterface* a = GetAdapter();
    const int32_t open = a && a->Engine() && a->Engine()->controlWords ? a->Engine()->controlWords[kCwMultibandDialogOpen]
                                                                       : 0;
    LookAheadReport r;
    LookAheadLength(GetParameterValue(14) < 0.5f ? 1 : 0, t, t + 1.0f, rate > 0 ? rate : 44100,
                    channels > 0 ? channels : 2, int32_t(GetParameterValue(141)), open, &r.lookAhead, &r.preview);
    return r;
}

// Each halving drops the fraction. The default orders 61, 13 and 5 give 30, 6 and 2, so type 2
// yields 3 + 15 = 18 frames and type 3 yields 1 + 3 + 15 = 19.
int32_t CMultibandDynamics::CrossoverDelay() {
    int32_t h[3];
    for (int32_t k = 0; k < 3; ++k) h[k] = int32_t(GetParameterValue(64 + k) * 0.5f);
    switch (int32_t(GetParameterValue(6))) {
    case 1: return h[0] / 2;
    case 2: return h[1] / 2 + h[0] / 2;
    case 3: return h[2] / 2 + h[1] / 2 + h[0] / 2;
    default: return 0;
    }
}

// ProcessMultibandBlock reads this at a first block and holds the value, so a later change takes
// effect at the next start.
int32_t CMultibandDynamics::GetLatency() { return GetLookAhead().lookAhead + 9120 + CrossoverDelay(); }

void CMultibandDynamics::UpdateCrossovers() {
    // Parameters may be set before there is an adapter or engine; nothing happens then, and
    // OnGlobalInit asks again.
    if (IsEffectAudioThread()) return;
    if (CAECInterface* a = GetAdapter())
        if (CDSPAEngine* e = a->Engine()) UpdateMultibandCrossovers(*e, CrossoverDesignRate());
}

int32_t CMultibandDynamics::OnGlobalInit() {
    const int32_t r = CRealTimeEffect::OnGlobalInit();
    UpdateCrossovers();
    return r;
}

int32_t CMultibandDynamics::OnParameterChanged(int32_t id) {
    if (RedesignId(id)) UpdateCrossovers();
    // The filter type, each band's attack and release, and PrevLen all feed GetLookAhead. With id
    // 14 at 0.5 or more they ask for no update, while a change of 14 itself does in either
    // direction.
    const bool timing = id == 6 || id == 20 || id == 21 || id == 28 || id == 29 || id == 36 || id == 37 || id == 44 ||
                        id == 45 || id == 141;
    if (id == 14 || (timing && GetParameterValue(14) < 0.5f)) RequestParameterUpdate(0x2);
    return 1;
}

// A maker returns nullptr when there is no memory for the object, so whoever creates an effect by
// type must check for it.
void RegisterRealTimeEffectTypes() {
    RegisterAudioEffectType(kEffectTypeMultibandDynamics,
                            [](int32_t) -> CAudioEffect* { return new (std::nothrow) CMultibandDynamics(); });
    RegisterAudioEffectType(kEffectTypeEnhancer,
                            [](int32_t) -> CAudioEffect* { return new (std::nothrow) CMultibandEnhancer(); });
}
