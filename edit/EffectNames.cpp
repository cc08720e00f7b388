// The per-effect names and switches, and the slot table of real-time effects applied offline.
#include <algorithm>
#include <cstdio>

#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "platform/base/File.h"

namespace {

// One row per effect number: the undo step's string id and fallback-style plain name, the word for
// file names and the short text for markers. The pointers refer to string literals, so callers may
// keep them.
struct EffectNames {
    int32_t n;
    int32_t undoId;
    const char* undoName;
    const char* fileWord;
    const char* marker;
};

// Searched from the top by number, so order matters only if a number is entered twice. Numbers may
// share an undo id: 4, 69 and 76 all use 519 yet differ in file word or marker.
const EffectNames kNames[] = {
    {1, 518, "Normalize", "Normal", "Normal."},
    {2, 521, "Parametric Equalizer", "Equalizer", "Par.Eq."},
    {3, 522, "Graphic Equalizer", "GrafEq", "Graf.Eq."},
    {4, 519, "Dynamics", "Dynamics", "Dynam."},
    {5, 525, "Noise Reduction", "NoiseRed", "NoiseRed."},
    {34, 525, "Noise Reduction", "NoiseRed", "NoiseRed."},
    {10, 528, "Declipper", "Declip", "Declip."},
    {15, 533, "TimeStretching", "Timestr", "Timestr."},
    {16, 532, "PitchShift", "Pitch", "Pitch."},
    {17, 531, "Resampling", "Resam", "Resam."},
    {24, 592, "Effect", "Spectrel", "Spectrel"},
    {30, 529, "Room Simulator", "RoomSim", "Room Sim."},
    {31, 530, "Convolution", "Convolution", "Convol."},
    {32, 526, "FFT-Filter", "FFT-Filter", "FFT-Filt."},
    {35, 527, "Dehisser", "Dehisser", "Dehiss."},
    {36, 523, "Stereo Enhancer", "StereoEnh", "Stereo.Enh."},
    {37, 520, "Multiband Dynamics", "Multi-Dyn", "Multi-Dyn."},
    {38, 524, "Plugin (DirectX / VST)", "PlugIn", "PlugIn"},
    {82, 592, "Effect", "PlugIn", "PlugIn"},
    {39, 585, "Delay / Reverb", "Delay&Reverb", "Delay/Reverb."},
    {69, 519, "Dynamics", "Distortion", "Dist."},
    {76, 519, "Dynamics", "Dynamics", "Dynam."},
    {83, 592, "Effect", "AmpSim", "AmpSim"},
    {84, 592, "Effect", "Vocoder", "Vocoder"},
};
// Stands in for numbers without a row, such as 21 or 200, so the name functions need no null
// check.
const EffectNames kOther{0, 592, "Effect", "Effect", "Effect"};

// The reference is to a static table or to kOther, so it stays valid for the whole run of the
// program.
const EffectNames& NamesOf(int32_t n) {
    for (const EffectNames& e : kNames)
        if (e.n == n) return e;
    return kOther;
}

// "Create Copy" bits (UndoFunctionFlags) and the further bits of the "Create Crossfade" word.
const uint32_t kCopyBits[][2] = {{1, 0x1},        {2, 0x2},        {3, 0x4},         {4, 0x20},
                                 {5, 0x40},       {10, 0x100},     {30, 0x4000},     {31, 0x8000},
                                 {32, 0x10000},   {34, 0x2000},    {35, 0x40000},    {36, 0x80000},
                                 {37, 0x100000},  {38, 0x200000},  {39, 0x400000},   {69, 0x800000},
                                 {76, 0x2000000}, {83, 0x4000000}, {84, 0x8000000}};
// These bits must stay clear of those in kCopyBits, because CrossfadeBit draws on both tables for
// the same word.
const uint32_t kCrossfadeOnlyBits[][2] = {{6, 0x8},    {14, 0x20000}, {15, 0x200}, {16, 0x400},
                                          {17, 0x800}, {18, 0x1000},  {49, 0x10}};

// The copy table is asked first and the extra table second. A result of 0 means the effect has no
// switch: effect 1 gives 0x1, effect 15 gives 0x200, effect 21 gives 0.
uint32_t CrossfadeBit(int32_t n) {
    if (const uint32_t b = CreateCopyBit(n)) return b;
    for (const auto& e : kCrossfadeOnlyBits)
        if (int32_t(e[0]) == n) return e[1];
    return 0;
}

// Starts with every switch off and changes only through SetCrossfadeSwitch.
uint32_t g_CrossfadeWord = 0;

// ---- the slot table ----

struct RtSlot {
    // The effect number the slot is looked up by.
    int32_t m;
    // The table's own reference, given up in ReleaseRtEffectChains.
    CAudioEffChain* chain;
    int32_t count;
    int32_t ids[4];
};
RtSlot g_Slots[kRtEffectSlots];
// The slots below this index are in use; they fill from the front without gaps, and all are
// emptied together.
int32_t g_SlotCount = 0;

constexpr int32_t kCompoundChain = 203;

// The chain of a slot's ids; a single id of the compound's parts is made as the compound.
CAudioEffChain* MakeChain(const int32_t* ids, int32_t count) {
    // The room simulation has to be allowed here, since number 30 is served from this table too.
    const AudioEffectPlaySettings settings{kPlayAllowRoomSim, 0, 0, 0};
    // Number 32 maps to type 202, so its chain is made from 203 instead, while the slot goes on
    // holding 202 in its ids.
    if (count == 1 && ids[0] >= 200 && ids[0] <= 202) {
        const int32_t compound = kCompoundChain;
        return CreateEffectChainFromIds(&compound, 1, &settings);
    }
    return CreateEffectChainFromIds(ids, count, &settings);
}

} // namespace

int32_t EffectUndoNameId(ProjektInfo*, int32_t n) { return NamesOf(n).undoId; }
const char* EffectUndoName(int32_t n) { return NamesOf(n).undoName; }

// A word too long for the buffer is cut and still terminated; a null buffer or a size below 1 is
// left alone.
void EffectFileWord(int32_t n, char* text, int32_t size) {
    if (text && size > 0) std::snprintf(text, size_t(size), "%s", NamesOf(n).fileWord);
}

const char* EffectMarkerAbbreviation(int32_t n) { return NamesOf(n).marker; }

PlayListEntry* AddEffectMarker(ProjektInfo* pi, int32_t position, int32_t n) {
    if (!pi) return nullptr;
    const plat::LocalTime t = plat::GetLocalTime();
    char name[96];
    // The marker reads abbreviation, month/day/two-digit year and time, for example "Normal.
    // 03/07/24 14:05:09".
    std::snprintf(name, sizeof name, "%s %02d/%02d/%02d %02d:%02d:%02d", NamesOf(n).marker, t.month, t.day,
                  t.year % 100, t.hour, t.minute, t.second);
    return NewCursorEntry(pi, CursorRequest{position, name, 1});
}

uint32_t CreateCopyBit(int32_t n) {
    for (const auto& e : kCopyBits)
        if (int32_t(e[0]) == n) return e[1];
    return 0;
}

// Decides whether an effect writes a new file instead of changing the source. Numbers with a fixed
// answer come first, and only the rest depend on the user's setting.
int32_t WritesResultCopy(ProjektInfo* pi, int32_t n) {
    if (!pi) return 0;
    // A wave project's virtual view works on the wave project: no "Create Copy" there.
    if (pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView))
        return n == 15 || n == 16 || n == 17 || n == 38;
    if (n == 15 || n == 16 || n == 17 || n == 21 || n == 24 || n == 200) return 1;
    const uint32_t bit = CreateCopyBit(n);
    // With -1 as the default every bit is set, so an effect that has a bit makes copies until the
    // setting clears it. An effect without a bit gets 0 whatever the setting says.
    return bit && (uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1)) & bit) ? 1 : 0;
}

int32_t CrossfadeSwitch(int32_t n) {
    const uint32_t bit = CrossfadeBit(n);
    return bit && (g_CrossfadeWord & bit) ? 1 : 0;
}

// For a number without a switch the bit is 0, and both branches then leave the word as it was.
void SetCrossfadeSwitch(int32_t n, int32_t on) {
    const uint32_t bit = CrossfadeBit(n);
    g_CrossfadeWord = on ? (g_CrossfadeWord | bit) : (g_CrossfadeWord & ~bit);
}

// In a virtual project only selected objects with a source count, so an empty selection passes;
// otherwise the first track alone decides, and a project without tracks fails. A null project
// passes. Failure shows a message box, so call this where a dialog may appear.
int32_t IsHighResolutionMaterial(ProjektInfo* pi) {
    bool ok = true;
    if (pi && pi->pi_Kind == kProjektVip) {
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ok; t = ListNext(t))
            for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
                const PlayListEntry* e = FromNode<PlayListEntry>(o);
                if ((e->ple_Flags & kPleSelected) && e->ple_SI && e->ple_SI->si_Bits < 9) ok = false;
            }
    } else if (pi) {
        const SampleInfo* first = FirstTrack(pi);
        ok = first && first->si_Bits > 8;
    }
    if (!ok)
        ShowMessage(GetResString(21417, "This function is only available with 16-bit-projects! Convert the project "
                                        "first to 16 Bit !"),
                    kMbOk);
    return ok ? 1 : 0;
}

// Writes one id and returns 1, or returns 0 and leaves ids untouched.
int32_t RtEffectTypeIds(int32_t m, int32_t* ids) {
    static const int32_t kTypes[][2] = {{4, 236}, {76, 237}, {37, 234}, {32, 202},
                                        {36, 235}, {30, 240}, {83, 241}, {84, 242}};
    for (const auto& t : kTypes)
        if (t[0] == m) {
            ids[0] = t[1];
            return 1;
        }
    return 0;
}

// An existing chain is returned whatever create says, so its parameters carry over between calls.
// Null means no slot yet with create 0, a full table, an effect without a type id, or a chain that
// could not be made.
CAudioEffChain* GetRtEffectChain(int32_t m, int32_t create) {
    for (int32_t i = 0; i < g_SlotCount; ++i)
        if (g_Slots[i].m == m) return g_Slots[i].chain;
    if (!create || g_SlotCount >= kRtEffectSlots) return nullptr;
    // Built in a local first, so a failure below leaves the table and its count unchanged.
    RtSlot slot{m, nullptr, 0, {}};
    slot.count = RtEffectTypeIds(m, slot.ids);
    if (slot.count <= 0) return nullptr;
    slot.chain = MakeChain(slot.ids, slot.count);
    if (!slot.chain) return nullptr;
    // The chains serve offline processing: a room simulation offers its surround batch there.
    if (slot.chain->GetEffectCount() > 0)
        if (CAudioEffect* first = slot.chain->GetEffectAt(0);
            first && first->GetTypeId() == kEffectTypeRoomSim && first->GetParameterValue(1016) < -0.5f)
            first->SetParameterValue(1016, 0.0f, true, false);
    g_Slots[g_SlotCount++] = slot;
    return slot.chain;
}

// Pointers handed out by GetRtEffectChain carry no reference of their own and must not be used
// after this call.
void ReleaseRtEffectChains() {
    for (int32_t i = 0; i < g_SlotCount; ++i) {
        CAudioEffChain* c = g_Slots[i].chain;
        bool earlier = false;
        // A chain found in an earlier slot was released there already; a second Release would give
        // up a reference the table does not hold.
        for (int32_t j = 0; j < i; ++j) earlier = earlier || g_Slots[j].chain == c;
        if (c && !earlier) c->Release();
    }
    // Clearing the slots and the count lets the next GetRtEffectChain build new chains.
    for (RtSlot& s : g_Slots) s = RtSlot{};
    g_SlotCount = 0;
}
