/*
 * Reads and writes effect parameters by name or by number for callers that need not know where a
 * value lives. A name is looked up in a per-effect table, which gives the effect's parameter id
 * and a word position in a block owned by the engine; the effect is asked first, and the block
 * serves when the effect lacks the id. Calls by id go to the effect, with a few ids standing for
 * pause or bypass. Several buffer getters also try the effect before engine memory. Null pointers
 * are expected: without a target a read gives 0 or null and a write does nothing.
 */
#include "DSP/ParamBridge.h"

#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"

// slot counts 32-bit words, not bytes. Copying the bits keeps the float exact and avoids reading a
// uint32_t through a float pointer, which the aliasing rules forbid.
float ParamWordFloat(const uint32_t* block, int32_t slot) {
    float v;
    std::memcpy(&v, block + slot, sizeof v);
    return v;
}
void SetParamWordFloat(uint32_t* block, int32_t slot, float value) { std::memcpy(block + slot, &value, sizeof value); }

namespace {

// How an own-block slot holds its value.
enum SlotKind : uint8_t { kNoSlot, kFloatSlot, kIntSlot, kLowHalfSlot, kHighHalfSlot, kFaktorSlot };
// How a bypass name tests whether its effect is off.
enum : int32_t { kBypassProcessing = -1000, kBypassPaused = -1001 };

// slot and kind matter only when the effect has no parameter with this id. An entry thus has to
// agree with both the effect's ids and the layout of the block.
struct NameEntry {
    const char* name;
    int32_t id;  // or a bypass test
    int16_t slot;
    SlotKind kind;
    bool notify = false;  // the caller's extra argument goes with the write
};

// Exact, case-sensitive match, so tables list spellings such as mix and Mix separately. The first
// hit wins; an unknown or null name gives null.
const NameEntry* Find(const NameEntry* table, int32_t count, const char* name) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

// Half slots are signed 16-bit: the word 0xFFFF0003 reads as 3 from the low half and -1 from the
// high half. kFaktorSlot gives 0 here because those values live outside the block and are served
// by the multiband methods.
float ReadSlot(const uint32_t* block, const NameEntry& e) {
    if (!block || e.kind == kNoSlot) return 0.0f;
    switch (e.kind) {
    case kFloatSlot: return ParamWordFloat(block, e.slot);
    case kIntSlot: return float(int32_t(block[e.slot]));
    case kLowHalfSlot: return float(int16_t(block[e.slot] & 0xFFFF));
    case kHighHalfSlot: return float(int16_t(block[e.slot] >> 16));
    default: return 0.0f;
    }
}

void WriteSlot(uint32_t* block, const NameEntry& e, float v) {
    if (!block || e.kind == kNoSlot) return;
    switch (e.kind) {
    case kFloatSlot: SetParamWordFloat(block, e.slot, v); break;
    case kIntSlot: block[e.slot] = uint32_t(int32_t(v)); break;
    // Going through uint16_t stops a negative value from spilling its sign bits into the other
    // half: -1 written to 0x00020005 gives 0x0002FFFF. Fractions are cut toward zero.
    case kLowHalfSlot: block[e.slot] = (block[e.slot] & 0xFFFF0000u) | uint16_t(int16_t(int32_t(v))); break;
    case kHighHalfSlot:
        block[e.slot] = (block[e.slot] & 0xFFFFu) | (uint32_t(uint16_t(int16_t(int32_t(v)))) << 16);
        break;
    default: break;
    }
}

bool IsOff(CAudioEffect* fx, int32_t test) { return test == kBypassProcessing ? !fx->NeedsProcessing() : fx->IsPaused(); }

// GetParameterRange serves purely as a test whether the effect has the id. The bypass ids are
// taken out first, since they are markers and not real parameters; 1 means off.
float GetEntry(CAudioEffect* fx, const NameEntry& e, const uint32_t* block) {
    if (e.id == kBypassProcessing || e.id == kBypassPaused) return IsOff(fx, e.id) ? 1.0f : 0.0f;
    if (fx->GetParameterRange(e.id, nullptr, nullptr, nullptr)) return fx->GetParameterValue(e.id);
    return ReadSlot(block, e);
}

void SetEntry(CAudioEffect* fx, const NameEntry& e, uint32_t* block, float v, bool notify) {
    if (e.id == kBypassProcessing || e.id == kBypassPaused) {
        // Just the exact value 1 pauses; 0, 0.5 or 2 resume. Both bypass markers are written
        // alike, although reading them asks different questions.
        fx->SetPaused(v == 1.0f, false, false);
        return;
    }
    // Notification needs both the table's flag and the caller's wish. The last argument is false
    // here, whereas WriteById passes true.
    if (fx->GetParameterRange(e.id, nullptr, nullptr, nullptr))
        fx->SetParameterValue(e.id, v, e.notify && notify, false);
    else
        WriteSlot(block, e, v);
}

// Columns are name, parameter id, word in denoiseParams and storage form. Names that share a
// target, such as bypflag and BypDenoiseFlag, have to be changed together.
constexpr NameEntry kDenoiser[] = {
    {"ampfaktor", 0, 72, kFloatSlot},
    {"mix", 1, 71, kFloatSlot},
    {"Mix", 1, 71, kFloatSlot},
    {"bypflag", kBypassProcessing, 0, kNoSlot},
    {"BypDenoiseFlag", kBypassProcessing, 0, kNoSlot},
    {"SubBassFilterFlag", 2, 66, kIntSlot},
    {"Length", 3, 70, kIntSlot},
    {"AutoLengthFlag", 4, 67, kIntSlot},
    {"SpektrMinBackup", 24, 7576, kFloatSlot},
    {"SpektrMaxBackup", 25, 7577, kFloatSlot},
    {"SpektrMin", 50, 74, kFloatSlot},
    {"SpektrMax", 51, 75, kFloatSlot},
    {"inversflag", 12, 65, kIntSlot},
    {"CamcorderNoiseFlag", 26, 68, kIntSlot},
    {"LanguageOptimizedFlag", 27, 69, kIntSlot},
    {"HumNoiseRatio", 28, 73, kFloatSlot},
};

// inversflag occupies just the upper half of word 2, so a write must keep the lower half.
constexpr NameEntry kDehisser[] = {
    {"ampfaktor", 0, 0, kFloatSlot},
    {"mix", 1, 1, kFloatSlot},
    {"Mix", 1, 1, kFloatSlot},
    {"inversflag", 11, 2, kHighHalfSlot},
    {"bypflag", kBypassProcessing, 0, kNoSlot},
    {"BypDehissFlag", kBypassProcessing, 0, kNoSlot},
    {"volume", 192, 3, kFloatSlot},
};

// The vocoder has no own block: its slots are never read.
constexpr NameEntry kVocoder[] = {
    {"ampfaktor", 0, 0, kNoSlot},      {"mix", 1, 0, kNoSlot},
    {"Mix", 1, 0, kNoSlot},            {"inversflag", 11, 0, kNoSlot},
    {"bypflag", kBypassProcessing, 0, kNoSlot}, {"BypDehissFlag", kBypassProcessing, 0, kNoSlot},
    {"volume", 192, 0, kNoSlot},       {"SmoothTime", 1201, 0, kNoSlot},
    {"SampleDB", 1202, 0, kNoSlot},    {"NoiseDB", 1203, 0, kNoSlot},
    {"AmpSmooth", 1204, 0, kNoSlot},   {"Formant", 1205, 0, kNoSlot},
    {"GlaettungFilter", 1206, 0, kNoSlot}, {"winoverfilt", 15, 0, kNoSlot},
    {"StereoZuTraeger", 1207, 0, kNoSlot}, {"TauscheTraeger", 1208, 0, kNoSlot},
    {"ShiftFilter", 1209, 0, kNoSlot},
};

// Ids and words run in different orders: MuteFlag is id 7 but word 9, MuteChannel id 8 but word 7.
// The words lie in crossoverParams, while the effect asked is the multiband one.
constexpr NameEntry kCrossover[] = {
    {"Quality", 0, 0, kFloatSlot},        {"freq1", 1, 1, kFloatSlot},
    {"freq2", 2, 2, kFloatSlot},          {"freq3", 3, 3, kFloatSlot},
    {"Flankensteilheit", 4, 4, kFloatSlot}, {"TwoChannelFlag", 5, 5, kIntSlot},
    {"FilterType", 6, 6, kIntSlot},       {"Band", 12, 12, kIntSlot},
    {"MuteFlag", 7, 9, kIntSlot},         {"MuteChannel", 8, 7, kIntSlot},
    {"LinkFlag", 13, 8, kIntSlot},        {"scalex1", 9, 10, kFloatSlot},
    {"scaley1", 10, 11, kFloatSlot},      {"filterordnung1", 64, 13, kFloatSlot},
    {"filterordnung2", 65, 14, kFloatSlot}, {"filterordnung3", 66, 15, kFloatSlot},
};

// For the faktor rows the slot is an index 0..3 for DynFaktor, not a word position.
constexpr NameEntry kParamBridgeMultiband[] = {
    {"bypflag", kBypassPaused, 0, kNoSlot},
    {"vol", 11, 1, kFloatSlot},
    {"DisPrevFlag", 14, 2, kIntSlot, true},
    {"PrevLen", 141, 3, kIntSlot, true},
    {"faktor1", 60, 0, kFaktorSlot},
    {"faktor2", 61, 1, kFaktorSlot},
    {"faktor3", 62, 2, kFaktorSlot},
    {"faktor4", 63, 3, kFaktorSlot},
};

// Band names: id offset within the band's id group, slot offset within the band's slots.
struct BandEntry {
    // idBase is more than an offset: BandLookup also picks the id stride from it, 8 for base 16
    // and 10 otherwise.
    const char* name;
    int32_t idBase, idOffset, slotOffset;
    SlotKind kind;
    bool notify;
};
constexpr BandEntry kBand[] = {
    {"center", 16, 0, 0, kFloatSlot, false},     {"ratio", 16, 1, 1, kFloatSlot, false},
    {"threshold", 16, 2, 2, kFloatSlot, false},  {"thresgain", 16, 3, 3, kFloatSlot, false},
    {"attack", 16, 4, 4, kFloatSlot, true},      {"release", 16, 5, 5, kFloatSlot, true},
    {"typ", 16, 6, 6, kFloatSlot, false},        {"volband", 16, 7, 7, kFloatSlot, false},
    {"limit_thres", 70, 0, 12, kFloatSlot, false}, {"comp_gain", 70, 1, 13, kFloatSlot, false},
    {"expan_thres", 70, 2, 14, kFloatSlot, false}, {"expan_ratio", 70, 3, 15, kFloatSlot, false},
    {"time_mode", 70, 4, 16, kLowHalfSlot, false}, {"soft", 70, 5, 9, kFloatSlot, false},
    {"comp_mode", 70, 6, 10, kIntSlot, false},
};

constexpr NameEntry kParamBridgeOldDynamics[] = {
    {"center", 0, 0, kFloatSlot},    {"ratio", 1, 1, kFloatSlot},          {"threshold", 2, 2, kFloatSlot},
    {"thresgain", 3, 3, kFloatSlot}, {"attack", 4, 4, kFloatSlot, true},   {"release", 5, 5, kFloatSlot, true},
    {"typ", 6, 6, kFloatSlot},       {"volband", 7, 7, kFloatSlot},        {"bypass", kBypassPaused, 0, kNoSlot},
    {"DisPrevFlag", 16, 9, kIntSlot, true}, {"PrevLen", 30, 10, kIntSlot, true},
};

// Shares ids with the table above, yet some words differ: DisPrevFlag is id 16 in both but word 11
// here and 9 there, so each table must stay paired with its own block.
constexpr NameEntry kParamBridgeDynamics[] = {
    {"center", 0, 0, kFloatSlot},    {"ratio", 1, 1, kFloatSlot},          {"threshold", 2, 2, kFloatSlot},
    {"thresgain", 3, 3, kFloatSlot}, {"attack", 4, 4, kFloatSlot, true},   {"release", 5, 5, kFloatSlot, true},
    {"typ", 6, 6, kFloatSlot},       {"volband", 7, 7, kFloatSlot},        {"bypass", kBypassPaused, 0, kNoSlot},
    {"DisPrevFlag", 16, 11, kIntSlot, true}, {"PrevLen", 30, 12, kIntSlot, true},
    {"soft", 9, 9, kFloatSlot},      {"comp_mode", 15, 10, kIntSlot},      {"limit_thres", 10, 13, kFloatSlot},
    {"comp_gain", 11, 14, kFloatSlot}, {"expan_thres", 12, 15, kFloatSlot}, {"expan_ratio", 13, 16, kFloatSlot},
    {"time_mode", 14, 17, kLowHalfSlot},
};

// FFT-filter ids with an own slot, in slot order.
constexpr int32_t kFftFilterSlotIds[kFftFilterParamWords] = {7, 9, 14, 17, 18, 16, 19, 20, 21, 22, 23};
// The position in the list is the word index: id 14 gives word 2, id 16 gives word 5. -1 means the
// id has no word.
int32_t FftFilterSlot(int32_t id) {
    for (int32_t i = 0; i < kFftFilterParamWords; ++i)
        if (kFftFilterSlotIds[i] == id) return i;
    return -1;
}

template <size_t N>
constexpr int32_t Count(const NameEntry (&)[N]) {
    return int32_t(N);
}

// The bridge's own effect takes precedence over the engine's. It may be set without an engine,
// which is why callers test engine again before reaching for a block.
CAudioEffect* MultibandFx(const CDSPAParamBridge& b) {
    return b.effect ? b.effect : (b.engine ? b.engine->multibandEffect : nullptr);
}

// Points into the engine's live state, so a write through it lands there directly. i is used
// unchecked and must be 0..3, as the faktor rows give.
float* DynFaktor(CDSPAEngine* e, int32_t i) {
    if (!e || !e->dynState) return nullptr;
    DynState& d = *e->dynState;
    float* f[4] = {&d.faktor1, &d.faktor2, &d.faktor3, &d.faktor4};
    return f[i];
}

// Reads an id of an effect, with the range outputs when it has the parameter.
bool ReadById(CAudioEffect* fx, int32_t id, float* mn, float* mx, float* def, float* value) {
    // On false none of the outputs is touched, so callers preset value to 0. The range goes
    // through locals because mn, mx and def may be null; value may not.
    float a, b, c;
    if (!fx || !fx->GetParameterRange(id, &a, &b, &c)) return false;
    if (mn) *mn = a;
    if (mx) *mx = b;
    if (def) *def = c;
    *value = fx->GetParameterValue(id);
    return true;
}

// The id setters limit to the range; with useDefault the default is written instead.
bool WriteById(CAudioEffect* fx, int32_t id, float value, bool useDefault) {
    // False means the effect is null or lacks the id, which lets a caller try another target. With
    // useDefault the value argument is ignored.
    float def;
    if (!fx || !fx->GetParameterRange(id, nullptr, nullptr, &def)) return false;
    fx->SetParameterValue(id, useDefault ? def : value, false, true);
    return true;
}

// Switches from a value around 0.5: above pauses, below switches an off effect on.
void SwitchByHalf(CAudioEffect* fx, float value) {
    // Exactly 0.5 changes nothing. Pausing leaves the enabled state alone, while resuming also
    // enables an effect that is disabled.
    if (value > 0.5f)
        fx->SetPaused(true, false, false);
    else if (value < 0.5f) {
        fx->SetPaused(false, false, false);
        if (!fx->IsEnabled()) fx->SetEnabled(true, false, false);
    }
}

}  // namespace

// ---- denoiser ----

float CDSPAParamBridge::GetParam(const char* name) const {
    CAudioEffect* fx = engine ? engine->denoiserEffect : nullptr;
    const NameEntry* e = Find(kDenoiser, Count(kDenoiser), name);
    return fx && e ? GetEntry(fx, *e, engine->denoiseParams) : 0.0f;
}

void CDSPAParamBridge::SetParam(const char* name, float value) const {
    CAudioEffect* fx = engine ? engine->denoiserEffect : nullptr;
    if (const NameEntry* e = Find(kDenoiser, Count(kDenoiser), name); fx && e)
        SetEntry(fx, *e, engine->denoiseParams, value, false);
}

int32_t CDSPAParamBridge::GetText(const char* name, char* buffer, int32_t length) const {
    if (!engine || !buffer || length <= 0) return 0;
    CAudioEffect* fx = engine->denoiserEffect;
    if (fx && name && std::strcmp(name, "NoisePrintName") == 0) return fx->Command(2, buffer);
    if (!engine->denoiseParams) return 0;
    const char* own = reinterpret_cast<const char*>(engine->denoiseParams + kDenoiseTextWord);
    const int32_t n = int32_t(strnlen(own, kDenoiseTextBytes - 1));
    // Any request that did not go to the effect reads the one text in the block, whatever the
    // name. With 10 characters stored and length 8, 7 are copied and the terminator goes to index
    // 7. The result is 0 on this path even though text was copied.
    const int32_t k = n < length - 1 ? n : length - 1;
    std::memcpy(buffer, own, size_t(k));
    buffer[k] = 0;
    return 0;
}

int32_t CDSPAParamBridge::SetText(const char* name, const char* text) const {
    if (!engine || !text) return 0;
    CAudioEffect* fx = engine->denoiserEffect;
    if (fx && name && std::strcmp(name, "NoisePrintName") == 0) return fx->Command(1, const_cast<char*>(text));
    if (!engine->denoiseParams) return 0;
    char* own = reinterpret_cast<char*>(engine->denoiseParams + kDenoiseTextWord);
    // Longer text is cut so that the terminator still fits into kDenoiseTextBytes. The result
    // counts the terminator: 5 characters return 6.
    const int32_t n = int32_t(strnlen(text, kDenoiseTextBytes - 1));
    std::memcpy(own, text, size_t(n));
    own[n] = 0;
    return n + 1;
}

float* CDSPAParamBridge::GetBuffer(const char* name, int32_t minimumBytes) const {
    static const char* const kNames[] = {"NBQKanal1",       "NBQKanal2",       "Analysebuffer",
                                         "NBQKanal1Backup", "NBQKanal2Backup", "AnalysebufferBackup"};
    if (!name) return nullptr;
    // Position in the list plus 11 is the buffer id: Analysebuffer is 13, AnalysebufferBackup 16.
    // Reordering the names would silently redirect them.
    for (int32_t i = 0; i < 6; ++i)
        if (std::strcmp(kNames[i], name) == 0) return GetBufferById(11 + i, minimumBytes);
    return nullptr;
}

float* CDSPAParamBridge::GetBufferById(int32_t id, int32_t minimumBytes) const {
    if (!engine) return nullptr;
    // Here the engine's effect wins and the bridge's own is the substitute, the reverse of
    // MultibandFx.
    CAudioEffect* fx = engine->denoiserEffect ? engine->denoiserEffect : effect;
    if (fx)
        if (void* d = fx->GetParameterBufferData(id, minimumBytes)) return static_cast<float*>(d);
    uint32_t* p = engine->denoiseParams;
    // A request larger than a stored curve gets null rather than a short buffer. Ids 14 to 16 have
    // no place in the block and come from an effect or not at all. The pointer leads into the
    // block, so the caller must not free it.
    if (!p || minimumBytes > kDenoiseCurveFloats * 4) return nullptr;
    if (id == 11) return reinterpret_cast<float*>(p + kDenoiseProfile1Word);
    if (id == 12) return reinterpret_cast<float*>(p + kDenoiseProfile2Word);
    if (id == 13) return reinterpret_cast<float*>(p + kDenoiseAnalysisWord);
    return nullptr;
}

// ---- dehisser, vocoder ----

float CDSPAParamBridge::GetDehisserParam(const char* name) const {
    CAudioEffect* fx = engine ? engine->dehisserEffect : nullptr;
    const NameEntry* e = Find(kDehisser, Count(kDehisser), name);
    return fx && e ? GetEntry(fx, *e, engine->dehissParams) : 0.0f;
}

void CDSPAParamBridge::SetDehisserParam(const char* name, float value) const {
    CAudioEffect* fx = engine ? engine->dehisserEffect : nullptr;
    if (const NameEntry* e = Find(kDehisser, Count(kDehisser), name); fx && e)
        SetEntry(fx, *e, engine->dehissParams, value, false);
}

float CDSPAParamBridge::GetVocoderParam(const char* name) const {
    CAudioEffect* fx = engine ? engine->vocoderEffect : nullptr;
    const NameEntry* e = Find(kVocoder, Count(kVocoder), name);
    if (!fx || !e) return 0.0f;
    const float v = GetEntry(fx, *e, nullptr);
    // These three settings are cut to 16-bit integers on reading: 1.7 reads as 1.
    if (e->id == 15 || e->id == 1207 || e->id == 1208) return float(int16_t(int32_t(v)));
    return v;
}

void CDSPAParamBridge::SetVocoderParam(const char* name, float value) const {
    CAudioEffect* fx = engine ? engine->vocoderEffect : nullptr;
    // With no block to fall back on, a value whose id the effect lacks is dropped.
    if (const NameEntry* e = Find(kVocoder, Count(kVocoder), name); fx && e) SetEntry(fx, *e, nullptr, value, false);
}

// ---- crossover, multiband, bands ----

float CDSPAParamBridge::GetCrossoverParam(const char* name) const {
    CAudioEffect* fx = MultibandFx(*this);
    const NameEntry* e = Find(kCrossover, Count(kCrossover), name);
    // Since the bridge's own effect can exist without an engine, the block may be null here; an id
    // the effect lacks then reads as 0.
    return fx && e ? GetEntry(fx, *e, engine ? engine->crossoverParams : nullptr) : 0.0f;
}

void CDSPAParamBridge::SetCrossoverParam(const char* name, float value) const {
    CAudioEffect* fx = MultibandFx(*this);
    if (const NameEntry* e = Find(kCrossover, Count(kCrossover), name); fx && e)
        SetEntry(fx, *e, engine ? engine->crossoverParams : nullptr, value, false);
}

float CDSPAParamBridge::GetMultibandParam(const char* name) const {
    CAudioEffect* fx = MultibandFx(*this);
    const NameEntry* e = Find(kParamBridgeMultiband, Count(kParamBridgeMultiband), name);
    if (!fx || !e) return 0.0f;
    // Caught before GetEntry, whose block path knows no faktor slots and would answer 0. When the
    // effect has the id, the ordinary path below is used.
    if (e->kind == kFaktorSlot && !fx->GetParameterRange(e->id, nullptr, nullptr, nullptr)) {
        const float* f = DynFaktor(engine, e->slot);
        return f ? *f : 0.0f;
    }
    return GetEntry(fx, *e, engine ? engine->multibandParams : nullptr);
}

void CDSPAParamBridge::SetMultibandParam(const char* name, float value, bool notify) const {
    CAudioEffect* fx = MultibandFx(*this);
    const NameEntry* e = Find(kParamBridgeMultiband, Count(kParamBridgeMultiband), name);
    if (!fx || !e) return;
    // Without this branch WriteSlot would drop the value.
    if (e->kind == kFaktorSlot && !fx->GetParameterRange(e->id, nullptr, nullptr, nullptr)) {
        if (float* f = DynFaktor(engine, e->slot)) *f = value;
        return;
    }
    SetEntry(fx, *e, engine ? engine->multibandParams : nullptr, value, notify);
}

namespace {
bool BandLookup(const char* name, int32_t band, NameEntry& out) {
    if (!name || band < 1 || band > 4) return false;
    for (const BandEntry& b : kBand)
        if (std::strcmp(b.name, name) == 0) {
            const int32_t idStride = b.idBase == 16 ? 8 : 10;
            // A band takes 17 words, starting after the first 4. limit_thres of band 2 becomes id
            // 70 + 10 * 1 + 0 = 80 and word 4 + 17 * 1 + 12 = 33; ratio of band 3 becomes id 16 +
            // 8 * 2 + 1 = 33 and word 39.
            out = {b.name, b.idBase + idStride * (band - 1) + b.idOffset, int16_t(4 + 17 * (band - 1) + b.slotOffset),
                   b.kind, b.notify};
            return true;
        }
    return false;
}
}  // namespace

float CDSPAParamBridge::GetBandParam(const char* name, int32_t band) const {
    CAudioEffect* fx = MultibandFx(*this);
    if (!fx) return 0.0f;
    // This flag is looked up without regard to band. It has no word in the block, and SetBandParam
    // does not know the name, so a write to it is ignored.
    if (name && std::strcmp(name, "preset_loading_flag") == 0)
        return fx->GetParameterRange(116, nullptr, nullptr, nullptr) ? fx->GetParameterValue(116) : 0.0f;
    NameEntry e{};
    return BandLookup(name, band, e) ? GetEntry(fx, e, engine ? engine->multibandParams : nullptr) : 0.0f;
}

void CDSPAParamBridge::SetBandParam(const char* name, float value, int32_t band, bool notify) const {
    CAudioEffect* fx = MultibandFx(*this);
    NameEntry e{};
    // notify reaches the effect for attack and release alone, the two band rows that carry the
    // flag.
    if (fx && BandLookup(name, band, e)) SetEntry(fx, e, engine ? engine->multibandParams : nullptr, value, notify);
}

float CDSPAParamBridge::GetMultibandParamById(int32_t id) const {
    float v = 0.0f;
    return ReadById(MultibandFx(*this), id, nullptr, nullptr, nullptr, &v) ? v : 0.0f;
}

void CDSPAParamBridge::SetMultibandParamById(int32_t id, float value, bool notify) const {
    CAudioEffect* fx = MultibandFx(*this);
    if (fx && fx->GetParameterRange(id, nullptr, nullptr, nullptr)) fx->SetParameterValue(id, value, notify, true);
}

float* CDSPAParamBridge::GetMultibandBuffer(int32_t id, int32_t minimumBytes) const {
    if (id < 0 || id > 2) return nullptr;
    if (CAudioEffect* fx = MultibandFx(*this))
        if (void* d = fx->GetParameterBufferData(id, minimumBytes)) return static_cast<float*>(d);
    if (!engine || !engine->dynState) return nullptr;
    DspBuffer& b = engine->dynState->bands[id];
    // A buffer shorter than requested counts as missing. floats counts elements, hence the factor
    // 4 for bytes. The memory stays with the engine.
    return b.data && b.floats * 4 >= minimumBytes ? b.data : nullptr;
}

// ---- dynamics ----

float CDSPAParamBridge::GetOldDynamicsParam(const char* name) const {
    CAudioEffect* fx = engine ? engine->oldDynamicsEffect : nullptr;
    const NameEntry* e = Find(kParamBridgeOldDynamics, Count(kParamBridgeOldDynamics), name);
    return fx && e ? GetEntry(fx, *e, engine->oldDynamicsParams) : 0.0f;
}

float CDSPAParamBridge::SetOldDynamicsParam(const char* name, float value, bool notify) const {
    CAudioEffect* fx = engine ? engine->oldDynamicsEffect : nullptr;
    // The value comes back when there is no effect, and 0 otherwise, even for an unknown name. The
    // result thus tells whether an effect was there, except when value is 0.
    if (!fx) return value;
    if (const NameEntry* e = Find(kParamBridgeOldDynamics, Count(kParamBridgeOldDynamics), name))
        SetEntry(fx, *e, engine->oldDynamicsParams, value, notify);
    return 0.0f;
}

float CDSPAParamBridge::GetDynamicsParam(const char* name) const {
    CAudioEffect* fx = engine ? engine->dynamicsEffect : nullptr;
    const NameEntry* e = Find(kParamBridgeDynamics, Count(kParamBridgeDynamics), name);
    return fx && e ? GetEntry(fx, *e, engine->dynamicsParams) : 0.0f;
}

float CDSPAParamBridge::SetDynamicsParam(const char* name, float value, bool notify) const {
    CAudioEffect* fx = engine ? engine->dynamicsEffect : nullptr;
    // Same return convention as SetOldDynamicsParam, but with its own effect, table and block.
    if (!fx) return value;
    if (const NameEntry* e = Find(kParamBridgeDynamics, Count(kParamBridgeDynamics), name))
        SetEntry(fx, *e, engine->dynamicsParams, value, notify);
    return 0.0f;
}

// Reads the engine's range record, not the denoiser parameters of the same names, which go through
// GetParam.
float CDSPAParamBridge::GetSpectrumRange(const char* name) const {
    if (!engine || !engine->spectrumRange || !name) return 0.0f;
    if (std::strcmp(name, "SpektrMin") == 0) return engine->spectrumRange->min;
    if (std::strcmp(name, "SpektrMax") == 0) return engine->spectrumRange->max;
    return 0.0f;
}

void CDSPAParamBridge::SetSpectrumRange(const char* name, float value) const {
    if (!engine || !engine->spectrumRange || !name) return;
    if (std::strcmp(name, "SpektrMin") == 0) engine->spectrumRange->min = value;
    if (std::strcmp(name, "SpektrMax") == 0) engine->spectrumRange->max = value;
}

// ---- room simulation and valve amplifier ----

float CDSPAParamBridge::GetConvolutionParam(int32_t id, float* mn, float* mx, float* def) const {
    if (!engine) return 0.0f;
    if (CAudioEffect* room = engine->convolutionEffect) {
        if (id == 1000) return room->IsPaused() ? 1.0f : 0.0f;
        float v = 0.0f;
        return ReadById(room, id, mn, mx, def, &v) ? v : 0.0f;
    }
    // With no convolution effect the request goes to the valve amplifier. Its pause id is 1100, so
    // 1000 gets no special treatment there.
    return GetValveAmpParam(id, mn, mx, def);
}

void CDSPAParamBridge::SetConvolutionParam(int32_t id, float value, bool useDefault) const {
    if (!engine) return;
    // A present convolution effect ends the search even if it lacks the id; WriteById then does
    // nothing. useDefault has no influence on the pause id.
    if (CAudioEffect* room = engine->convolutionEffect) {
        if (id == 1000)
            room->SetPaused(value == 1.0f, false, false);
        else
            WriteById(room, id, value, useDefault);
        return;
    }
    SetValveAmpParam(id, value, useDefault);
}

float CDSPAParamBridge::GetValveAmpParam(int32_t id, float* mn, float* mx, float* def) const {
    CAudioEffect* amp = engine ? engine->valveAmpEffect : nullptr;
    if (!amp) return 0.0f;
    if (id == 1100) return amp->IsPaused() ? 1.0f : 0.0f;
    float v = 0.0f;
    return ReadById(amp, id, mn, mx, def, &v) ? v : 0.0f;
}

void CDSPAParamBridge::SetValveAmpParam(int32_t id, float value, bool useDefault) const {
    CAudioEffect* amp = engine ? engine->valveAmpEffect : nullptr;
    if (!amp) return;
    if (id == 1100)
        amp->SetPaused(value == 1.0f, false, false);
    else
        WriteById(amp, id, value, useDefault);
}

namespace {
// Choice is by presence, in fixed order. If the first effect found lacks a requested id, the
// others are not tried.
CAudioEffect* FirstBufferEffect(const CDSPAEngine* e) {
    if (!e) return nullptr;
    if (e->convolutionEffect) return e->convolutionEffect;
    if (e->valveAmpEffect) return e->valveAmpEffect;
    return e->vocoderEffect;
}
}  // namespace

int32_t CDSPAParamBridge::GetTextParam(int32_t id, char* buffer, int32_t length) const {
    CAudioEffect* fx = FirstBufferEffect(engine);
    if (!fx || !buffer || length <= 0) return 0;
    // A non-null result is held until Release, so each path after the null test has to reach it.
    CAudioParameterBuffer* b = fx->FindParameterBuffer(id);
    if (!b) return 0;
    int32_t r = 0;
    if (b->GetKind() == 8) {
        const int32_t n = b->GetByteSize() < length ? b->GetByteSize() : length;
        r = b->ReadData(buffer, n, 0, 0);
        // Forces an end even when the stored text fills the buffer: with 20 stored bytes and
        // length 16, at most 16 are read and the last is replaced by 0.
        buffer[length - 1] = 0;
    }
    b->Release();
    return r;
}

int32_t CDSPAParamBridge::SetTextParam(int32_t id, const char* text) const {
    CAudioEffect* fx = FirstBufferEffect(engine);
    if (!fx || !text) return 0;
    CAudioParameterBuffer* b = fx->FindParameterBuffer(id);
    if (!b) return 0;
    int32_t r = 0;
    // The terminator is stored along with the text; GetTextParam depends on it when the stored
    // text is shorter than its buffer.
    if (b->GetKind() == 8) r = b->WriteData(text, int32_t(std::strlen(text)) + 1, 0, 0, true);
    b->Release();
    return r;
}

void* CDSPAParamBridge::GetEffectBuffer(int32_t id, int32_t minimumBytes) const {
    CAudioEffect* fx = FirstBufferEffect(engine);
    return fx ? fx->GetParameterBufferData(id, minimumBytes) : nullptr;
}

// ---- by id ----

float CDSPAParamBridge::GetDehisserParamById(int32_t id) const {
    CAudioEffect* fx = engine ? engine->dehisserEffect : nullptr;
    if (!fx || id == -1) return 0.0f;
    // Id 6 stands for bypass, so the sense is inverted: 1 when the effect needs no processing.
    if (id == 6) return fx->NeedsProcessing() ? 0.0f : 1.0f;
    float v = 0.0f;
    return ReadById(fx, id, nullptr, nullptr, nullptr, &v) ? v : 0.0f;
}

void CDSPAParamBridge::SetDehisserParamById(int32_t id, float value, bool useDefault) const {
    CAudioEffect* fx = engine ? engine->dehisserEffect : nullptr;
    if (!fx || id == -1) return;
    // Exactly 1 pauses and other values resume; there is no neutral 0.5 as with the FFT filter.
    if (id == 6)
        fx->SetPaused(value == 1.0f, false, false);
    else
        WriteById(fx, id, value, useDefault);
}

float CDSPAParamBridge::GetFftFilterParamById(int32_t id) const {
    CAudioEffect* fx = engine ? engine->fftFilterEffect : nullptr;
    if (!fx || id == -1) return 0.0f;
    if (id == 14) return fx->NeedsProcessing() ? 0.0f : 1.0f;
    float v = 0.0f;
    if (ReadById(fx, id, nullptr, nullptr, nullptr, &v)) return v;
    // Reached when the effect lacks the id. The first two words, for ids 7 and 9, hold floats, the
    // others integers. Id 14 has a word as well but was answered above.
    const int32_t s = FftFilterSlot(id);
    if (s < 0 || !engine->fftFilterParams) return 0.0f;
    return s < 2 ? ParamWordFloat(engine->fftFilterParams, s) : float(int32_t(engine->fftFilterParams[s]));
}

void CDSPAParamBridge::SetFftFilterParamById(int32_t id, float value, bool useDefault) const {
    CAudioEffect* fx = engine ? engine->fftFilterEffect : nullptr;
    if (!fx || id == -1) return;
    if (id == 14) {
        SwitchByHalf(fx, value);
    } else {
        WriteById(fx, id, value, useDefault);
    }
    // The block is updated whether or not the effect took the value, so the getter's fallback has
    // something to return. The split at word 2 must match the getter: a 1.0 stored as float but
    // read as integer would give 1065353216.
    const int32_t s = FftFilterSlot(id);
    if (s >= 0 && engine->fftFilterParams) {
        if (s < 2)
            SetParamWordFloat(engine->fftFilterParams, s, value);
        else
            engine->fftFilterParams[s] = uint32_t(int32_t(value));
    }
}

float CDSPAParamBridge::GetVocoderParamById(int32_t id) const {
    CAudioEffect* fx = engine ? engine->vocoderEffect : nullptr;
    if (!fx || id == -1) return 0.0f;
    if (id == 14) return fx->IsPaused() ? 1.0f : 0.0f;
    float v = 0.0f;
    return ReadById(fx, id, nullptr, nullptr, nullptr, &v) ? v : 0.0f;
}

void CDSPAParamBridge::SetVocoderParamById(int32_t id, float value, bool useDefault) const {
    CAudioEffect* fx = engine ? engine->vocoderEffect : nullptr;
    if (!fx || id == -1) return;
    // Uses the 0.5 threshold, so 0.8 pauses here but would resume the dehisser through its id 6.
    if (id == 14)
        SwitchByHalf(fx, value);
    else
        WriteById(fx, id, value, useDefault);
}

float CDSPAParamBridge::GetVocoderEngineParam(int32_t id) const {
    CAudioEffect* fx = engine ? engine->vocoderEffect : nullptr;
    if (!fx || id == -1) return 0.0f;
    // The same pause state as id 14 in GetVocoderParamById, under another number; here 14 is
    // passed to the effect as an ordinary id.
    if (id == 1200) return fx->IsPaused() ? 1.0f : 0.0f;
    float v = 0.0f;
    return ReadById(fx, id, nullptr, nullptr, nullptr, &v) ? v : 0.0f;
}

namespace {
// 1 FFT filter, 2 dehisser, 3 vocoder: exactly one mode word set; else 0.
int32_t CompoundMode(const CDSPAEngine* e) {
    if (!e || !e->controlWords) return 0;
    // A nonzero word counts as set. Two set words are ambiguous and give 0, so GetCompoundParam
    // answers 0 and SetCompoundParam does nothing.
    const bool f = e->controlWords[kCwFftFilterMode] != 0, d = e->controlWords[kCwDehisserMode] != 0,
               v = e->controlWords[kCwVocoderMode] != 0;
    if (f && !d && !v) return 1;
    if (d && !f && !v) return 2;
    if (v && !f && !d) return 3;
    return 0;
}
}  // namespace

float CDSPAParamBridge::GetCompoundParam(int32_t id) const {
    // The same id can mean different things by mode: 14 is the bypass for the FFT filter and the
    // vocoder, but for the dehisser it is 6.
    switch (CompoundMode(engine)) {
    case 1: return GetFftFilterParamById(id);
    case 2: return GetDehisserParamById(id);
    case 3: return GetVocoderParamById(id);
    default: return 0.0f;
    }
}

void CDSPAParamBridge::SetCompoundParam(int32_t id, float value, bool useDefault) const {
    switch (CompoundMode(engine)) {
    case 1: SetFftFilterParamById(id, value, useDefault); break;
    case 2: SetDehisserParamById(id, value, useDefault); break;
    case 3: SetVocoderParamById(id, value, useDefault); break;
    default: break;
    }
}

float* CDSPAParamBridge::GetCurve(int32_t id, int32_t minimumBytes) const {
    if (!engine) return nullptr;
    if (CAudioEffect* fx = engine->fftFilterEffect)
        if (void* d = fx->GetParameterBufferData(id, minimumBytes)) return static_cast<float*>(d);
    // Once fftWork exists, id 10 ends here, with null if the array is missing or too short.
    if (id == 10 && engine->fftWork) {
        DspBuffer& b = engine->fftWork->arrays[0];
        return b.data && b.floats * 4 >= minimumBytes ? b.data : nullptr;
    }
    // Borrows the denoiser's analysis curve, the same memory GetBufferById gives for id 13 when no
    // effect supplies one.
    if (id == 13 && engine->denoiseParams && minimumBytes <= kDenoiseCurveFloats * 4)
        return reinterpret_cast<float*>(engine->denoiseParams + kDenoiseAnalysisWord);
    return nullptr;
}

// ---- enhancer ----

int32_t CDSPAParamBridge::EnhancerParamIndex(const char* name) {
    // Array position is the parameter id: filtertype is 0, bypass 18, oldvip 19. The by-id methods
    // test for 18, so the order must not change.
    static const char* const kNames[] = {"filtertype", "freq1",       "freq2",   "quality", "scalex",
                                         "scaley",     "flankensteil", "twochannel", "volume", "dirpan",
                                         "mute",       "mutechannel", "stereo1", "stereo2", "stereo3",
                                         "pan1",       "pan2",        "pan3",    "bypass",  "oldvip"};
    if (!name) return -1;
    for (int32_t i = 0; i < 20; ++i)
        if (std::strcmp(kNames[i], name) == 0) return i;
    return -1;
}

float CDSPAParamBridge::GetEnhancerParam(const char* name) const {
    const int32_t i = EnhancerParamIndex(name);
    return i < 0 ? 0.0f : GetEnhancerParamById(i);
}

void CDSPAParamBridge::SetEnhancerParam(const char* name, float value, bool useDefault) const {
    const int32_t i = EnhancerParamIndex(name);
    if (i >= 0) SetEnhancerParamById(i, value, useDefault);
}

float CDSPAParamBridge::GetEnhancerParamById(int32_t id) const {
    CAudioEffect* fx = engine ? engine->enhancerEffect : nullptr;
    if (!fx) return 0.0f;
    float v = 0.0f;
    if (ReadById(fx, id, nullptr, nullptr, nullptr, &v)) return v;
    // The pause state answers id 18 just when the effect has no such parameter; a real parameter
    // 18 wins.
    return id == 18 ? (fx->IsPaused() ? 1.0f : 0.0f) : 0.0f;
}

void CDSPAParamBridge::SetEnhancerParamById(int32_t id, float value, bool useDefault) const {
    CAudioEffect* fx = engine ? engine->enhancerEffect : nullptr;
    if (!fx) return;
    // Same order as in the getter, so a value is written where it would be read. For the pause
    // fallback only exactly 1 pauses.
    if (WriteById(fx, id, value, useDefault)) return;
    if (id == 18) fx->SetPaused(value == 1.0f, false, false);
}

float* CDSPAParamBridge::GetEnhancerBuffer(int32_t id, int32_t minimumBytes) const {
    if (id < 0 || id > 2 || !engine) return nullptr;
    if (CAudioEffect* fx = engine->enhancerEffect)
        if (void* d = fx->GetParameterBufferData(id, minimumBytes)) return static_cast<float*>(d);
    if (!engine->enhState) return nullptr;
    // Stands in when the effect supplies no buffer, under the same size rule as
    // GetMultibandBuffer.
    DspBuffer& b = engine->enhState->third[id];
    return b.data && b.floats * 4 >= minimumBytes ? b.data : nullptr;
}
