/*
 * Keeps a project's instruments, feeds them MIDI, hands their sound to the tracks and stores both
 * in project files. An edit copies the instrument table, changes the copy, swaps the pointer and
 * retires the old table, so a render in progress can finish with the one it loaded. A render span
 * goes through three passes: hold the instruments and clear their queues, queue the MIDI of the
 * tracks that play them, then render, deliver and release. Instruments are numbered slot + 1 in
 * memory but renumbered without gaps when saved, so track numbers and route keys are translated on
 * the way out.
 */
#include "plugins/Instruments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "core/services/MidiService.h"
#include "engine/render/Latency.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipTrackMix.h"
#include "mixer/model/RoutingWords.h"
#include "platform/base/Mmio.h"
#include "plugins/LiveInstruments.h"
#include "plugins/Lv2Instrument.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"
#include "project/ProjectFile.h"

namespace {

void ReleaseRetiredTable(void* table) {
    auto* t = static_cast<VstPluginTable*>(table);
    VstSlotTableFree(&t);
}

// The acquire load pairs with the exchange in Publish: whoever sees the new pointer also sees the
// slots filled in before it.
VstPluginTable* TableOf(ProjektInfo* pi) {
    return pi ? static_cast<VstPluginTable*>(__atomic_load_n(&pi->pi_VstInstruments, __ATOMIC_ACQUIRE)) : nullptr;
}

// The table must be complete before it comes here. The old one is only retired, since a render
// that loaded it earlier may still be walking its slots.
void Publish(ProjektInfo* pi, VstPluginTable* table) {
    void* old = __atomic_exchange_n(&pi->pi_VstInstruments, static_cast<void*>(table), __ATOMIC_SEQ_CST);
    if (old) RtRetire(old, ReleaseRetiredTable);
}

int32_t& InstrumentOf(SampleInfo* si) { return si->si_Rt.tr_Instrument; }

// A return inside f ends the turn of that track only, not the walk. ListNext runs after f, so f
// must not unlink the track it is given.
template <typename F>
void ForEachTrack(ProjektInfo* pi, F f) {
    for (ListNode* n = pi ? ListFirst(&pi->pi_Tracks) : nullptr; n; n = ListNext(n)) f(FromNode<SampleInfo>(n));
}

VSTInstrument* AsInstrument(VSTPlugin* p) {
    return p && (p->LoadFlags() & kVstInstrument) ? static_cast<VSTInstrument*>(p) : nullptr;
}

// The table words are integers, so a gain travels as the bit pattern of its float and is copied
// back here, not converted.
float GainOf(const IntTableEntry* e) {
    float g;
    const int32_t bits = __atomic_load_n(&e->it_Word2, __ATOMIC_RELAXED);
    std::memcpy(&g, &bits, 4);
    return g;
}

void QueueEvent(void* context, uint32_t message, int32_t offset) {
    QueueVstMidiEvent(static_cast<VSTPlugin*>(context), message, offset);
}

// One output pair of frames into a track's input buffer: added where the buffer already holds
// frames of this span (another pair, a delayed path), copied beyond.
void DeliverPair(SampleInfo* t, const float* left, const float* right, float gain, int32_t frames) {
    TrackInput* in = GetTrackInput(t);
    if (!in || !in->ti_Memory) return;
    const int32_t fb = MixFrameBytes();
    const int32_t n = std::min(frames, in->ti_Bytes / fb);
    // Without the flag ti_Fill is left over from an earlier span and counts as 0. With 100 frames
    // filled and n = 256, frames 0 to 99 are added to and 100 to 255 overwritten.
    const int32_t filled = (LoadBusFlags(t) & kBusInputFilled) ? std::clamp(in->ti_Fill, 0, n) : 0;
    if (MixFormat() == kMix16) {
        auto* out = reinterpret_cast<int16_t*>(in->ti_Memory);
        for (int32_t i = 0; i < n; ++i) {
            // The sum is made in float and clamped before the cast, so loud mixes saturate instead
            // of wrapping: 0.5 becomes 16384, and 1.0 would be 32768 and is held at 32767.
            const float l = left[i] * gain * 32768.f, r = right[i] * gain * 32768.f;
            const float a = i < filled ? float(out[2 * i]) + l : l, b = i < filled ? float(out[2 * i + 1]) + r : r;
            out[2 * i] = int16_t(std::clamp(std::nearbyint(a), -32768.f, 32767.f));
            out[2 * i + 1] = int16_t(std::clamp(std::nearbyint(b), -32768.f, 32767.f));
        }
    } else {
        auto* out = reinterpret_cast<float*>(in->ti_Memory);
        for (int32_t i = 0; i < n; ++i) {
            out[2 * i] = (i < filled ? out[2 * i] : 0.f) + left[i] * gain;
            out[2 * i + 1] = (i < filled ? out[2 * i + 1] : 0.f) + right[i] * gain;
        }
    }
    in->ti_Fill = std::max(filled, n);
    // Set after the first pair, so a second pair or another instrument routed to this track in the
    // same span adds to the frames instead of replacing them.
    SetBusBits(t, kBusInputFilled | kBusInstrumentInput);
}

// The instrument's output pairs into the tracks routed to them.
void DeliverInstrument(ProjektInfo* pi, VSTInstrument* p, int32_t j, int32_t frames) {
    const int32_t outputs = p->effect->numOutputs;
    for (int32_t pair = 0; 2 * pair < outputs; ++pair) {
        const float* left = p->outputs[2 * pair];
        // An odd last output feeds both sides: with three outputs, pair 1 takes output 2 for left
        // and right.
        const float* right = 2 * pair + 1 < outputs ? p->outputs[2 * pair + 1] : left;
        // The same key the routes carry. Slot 2 is instrument 3, so its pair 1 has key 3 + 0x20000
        // = 131075.
        const int32_t key = (j + 1) + pair * kRouteKeyPair;
        ForEachTrack(pi, [&](SampleInfo* t) {
            // Loaded once per track, so the count and the entries come from the same table even if
            // AddInstrumentRoute swaps in another meanwhile. Keys are read atomically because a
            // route can be cut in place.
            const int32_t* routes = __atomic_load_n(&t->si_Rt.tr_Routes, __ATOMIC_ACQUIRE);
            if (!routes || IsTrackMuted(t)) return;
            for (int32_t i = 0, n = IntTableCount(routes); i < n; ++i) {
                const IntTableEntry* e = IntTableAt(routes, i);
                if (__atomic_load_n(&e->it_Key, __ATOMIC_RELAXED) == key) DeliverPair(t, left, right, GainOf(e), frames);
            }
        });
    }
}

}  // namespace

VstPluginTable* ProjectInstrumentTable(ProjektInfo* pi) { return TableOf(pi); }

int32_t AddProjectInstrument(ProjektInfo* pi, VSTPlugin* plugin, int32_t wished) {
    if (!pi || !plugin) return 0;
    // The change is made on a copy. When no slot can be had the copy is dropped, the published
    // table stays as it was and the caller still has to dispose of the plug-in.
    VstPluginTable* made = VstSlotTableCopy(TableOf(pi));
    const int32_t number = VstSlotTableAdd(&made, plugin, wished);
    if (!number) {
        VstSlotTableFree(&made);
        return 0;
    }
    // Done before publishing, so the render does not find the instrument in the new table while it
    // is still unprepared.
    if (VSTInstrument* i = AsInstrument(plugin)) PrepareVstInstrument(i, 0);
    Publish(pi, made);
    return number;
}

void SetTrackInstrument(SampleInfo* si, int32_t number) {
    if (si) __atomic_store_n(&InstrumentOf(si), number, __ATOMIC_RELEASE);
}

// A key already present counts as success and keeps its old gain; the gain passed in is then
// ignored.
bool AddInstrumentRoute(SampleInfo* si, int32_t key, float gain) {
    if (!si) return false;
    for (int32_t i = 0, n = IntTableCount(si->si_Rt.tr_Routes); i < n; ++i)
        if (IntTableAt(si->si_Rt.tr_Routes, i)->it_Key == key) return true;
    // A grown table replaces the one the render may read; the old one is retired.
    int32_t* made = nullptr;
    if (!IntTableClone(&made, si->si_Rt.tr_Routes)) return false;
    IntTableEntry* e = IntTableFindOrAdd(&made, key, 1, nullptr);
    if (!e) {
        IntTableFree(&made);
        return false;
    }
    int32_t bits;
    std::memcpy(&bits, &gain, 4);
    e->it_Word1 = 0;
    e->it_Word2 = bits;
    // The exchange comes last, when key and gain are both written, so the render sees either the
    // old routes or the complete new ones.
    int32_t* old = __atomic_exchange_n(&si->si_Rt.tr_Routes, made, __ATOMIC_SEQ_CST);
    if (old) RtRetire(old, [](void* p) {
        auto* t = static_cast<int32_t*>(p);
        IntTableFree(&t);
    });
    return true;
}

void ReleaseProjectVstInstrument(ProjektInfo* pi, int32_t number) {
    if (!pi || number <= 0) return;
    bool used = false;
    ForEachTrack(pi, [&](SampleInfo* si) { used = used || InstrumentOf(si) == number; });
    if (used) return;
    VstPluginTable* made = VstSlotTableCopy(TableOf(pi));
    // An empty slot means there is nothing to release: the copy is dropped and no new table is
    // published.
    if (!made || !VstSlotTableGet(made, number - 1)) {
        VstSlotTableFree(&made);
        return;
    }
    VstSlotTableRemove(&made, number - 1, 2);
    Publish(pi, made);
    ForEachTrack(pi, [&](SampleInfo* si) {
        for (int32_t i = 0, n = IntTableCount(si->si_Rt.tr_Routes); i < n; ++i) {
            IntTableEntry* e = IntTableAt(si->si_Rt.tr_Routes, i);
            // The low 17 bits hold the number, so for instrument 3 both key 3 and key 131075 are
            // cut. Keys already cut must be skipped first, as -1 masked would read as number
            // 131071. The entry stays in the table, so no table swap is needed.
            if (e->it_Key >= 0 && (e->it_Key & kRouteKeyNumber) == number) SetSendEntryKey(e, -1);
        }
    });
}

void ValidateTrackInstruments(ProjektInfo* pi) {
    VstPluginTable* t = TableOf(pi);
    ForEachTrack(pi, [&](SampleInfo* si) {
        if (InstrumentOf(si) != 0 && !VstSlotTableGet(t, InstrumentOf(si) - 1)) SetTrackInstrument(si, 0);
    });
}

int32_t CountProjectVstInstruments(ProjektInfo* pi) {
    int32_t n = VstSlotTableCount(TableOf(pi), 0);
    ForEachTrack(pi, [&](SampleInfo* si) {
        const auto* t = static_cast<const VstPluginTable*>(si->si_Rt.tr_VstTable);
        // The flag tested here must stay the same as in GetProjectVstInstrument, or the count and
        // the indices it accepts would drift apart.
        for (int32_t i = 0; t && i < t->capacity; ++i)
            if (t->slots[i] && (t->slots[i]->LoadFlags() & kVstTakesMidi)) ++n;
    });
    return n;
}

// A reference is positive for a table slot (slot + 1) and negative for a track plug-in (~k), so
// the first track plug-in is -1. Track references count plug-ins in track order, so they shift
// when an earlier one is added or removed.
VSTPlugin* GetProjectVstInstrument(ProjektInfo* pi, int32_t n, int32_t* reference) {
    if (!pi) return nullptr;
    VstPluginTable* table = TableOf(pi);
    if (n == -1) {
        if (!reference) return nullptr;
        if (*reference > 0) return VstSlotTableGet(table, *reference - 1);
        // -3 gives 2, the third track plug-in. A reference of 0 gives -1, which k never equals, so
        // the result is null.
        const int32_t wanted = ~*reference;
        int32_t k = 0;
        VSTPlugin* found = nullptr;
        ForEachTrack(pi, [&](SampleInfo* si) {
            const auto* t = static_cast<const VstPluginTable*>(si->si_Rt.tr_VstTable);
            // The walk over the tracks cannot be broken off, so found stops the slot loops of the
            // tracks that follow.
            for (int32_t i = 0; t && i < t->capacity && !found; ++i)
                if (t->slots[i] && (t->slots[i]->LoadFlags() & kVstTakesMidi) && k++ == wanted) found = t->slots[i];
        });
        return found;
    }
    int32_t k = 0;
    for (int32_t i = 0; table && i < table->capacity; ++i)
        if (table->slots[i] && k++ == n) {
            if (reference) *reference = i + 1;
            return table->slots[i];
        }
    // k runs on from the table while plugin starts at 0. With two instruments in the table, n = 3
    // finds the second track plug-in and sets the reference to ~1 = -2.
    int32_t plugin = 0;
    VSTPlugin* found = nullptr;
    ForEachTrack(pi, [&](SampleInfo* si) {
        const auto* t = static_cast<const VstPluginTable*>(si->si_Rt.tr_VstTable);
        for (int32_t i = 0; t && i < t->capacity && !found; ++i) {
            if (!t->slots[i] || !(t->slots[i]->LoadFlags() & kVstTakesMidi)) continue;
            if (k++ == n) {
                found = t->slots[i];
                if (reference) *reference = ~plugin;
            }
            ++plugin;
        }
    });
    return found;
}

void PrepareProjectInstruments(ProjektInfo* pi, int32_t frames) {
    VstPluginTable* t = TableOf(pi);
    const int32_t block = GetVstBlockSize(), rate = VstHostSampleRate();
    for (int32_t i = 0; t && i < t->capacity; ++i) {
        VSTInstrument* p = AsInstrument(t->slots[i]);
        if (!p || !p->effect) continue;
        // The driver's callback may be playing it live.
        HoldInstrumentRender(p);
        PrepareVstInstrument(p, frames);
        // An instrument already running with the right block size and rate is left alone, and a
        // bypassed one is not started.
        if (!(p->LoadFlags() & kVstBypassed) &&
            (!(p->LoadFlags() & kVstRunning) || p->blockSize != block || p->sampleRate != rate))
            p->SetBlockSizeAndRate(block, rate);
        ReleaseInstrumentRender(p);
    }
}

void StopProjectInstruments(ProjektInfo* pi) {
    VstPluginTable* t = TableOf(pi);
    for (int32_t i = 0; t && i < t->capacity; ++i)
        if (VSTInstrument* p = AsInstrument(t->slots[i])) {
            // The flag only asks for the notes-off. RenderProjectInstruments renders an instrument
            // with this flag even when no track plays it, which gives the request its chance.
            p->SetFlags(kVstNotesOffPending, true);
            HaltLv2Instrument(p);
        }
}

void FreeProjectInstruments(ProjektInfo* pi) {
    if (!pi) return;
    void* old = __atomic_exchange_n(&pi->pi_VstInstruments, nullptr, __ATOMIC_SEQ_CST);
    if (old) RtRetire(old, ReleaseRetiredTable);
}

void RenderProjectInstruments(ProjektInfo* pi, int32_t position, int32_t frames) {
    VstPluginTable* table = TableOf(pi);
    if (!table || frames <= 0) return;
    // The marks live in fixed arrays on the stack, so the audio thread allocates nothing for them.
    // Slots from 256 on are not rendered here.
    constexpr int32_t kMaxInstruments = 256;
    bool used[kMaxInstruments] = {};
    bool held[kMaxInstruments] = {};
    const int32_t slots = std::min(table->capacity, kMaxInstruments);
    // The driver's callback plays the live ones of the project it serves; one held by another
    // thread is not touched in this span.
    const bool live = LiveInstrumentProject() == pi;
    SetVstTimePosition(position, frames, -1);
    for (int32_t j = 0; j < slots; ++j)
        if (VSTInstrument* p = AsInstrument(table->slots[j])) {
            // The live test comes before the hold attempt, so a skipped instrument is not left
            // held. From here on held[j] alone decides who may touch instrument j, and who must
            // release it.
            if ((live && (p->LoadFlags() & kVstMonitored)) || !TryHoldInstrumentRender(p)) continue;
            held[j] = true;
            ClearVstMidiQueue(p);
        }
    ForEachTrack(pi, [&](SampleInfo* t) {
        const int32_t n = __atomic_load_n(&InstrumentOf(t), __ATOMIC_ACQUIRE);
        if (n <= 0 || n > slots || !held[n - 1] || IsTrackMuted(t)) return;
        VSTInstrument* p = AsInstrument(table->slots[n - 1]);
        if (!p || !p->queue) return;
        // Set even when the track has no events in this span, because earlier notes may still be
        // sounding. Several tracks can play one instrument; their events share its queue.
        used[n - 1] = true;
        svc::midi::ScheduleInstrumentMidi(t, position, frames, QueueEvent, p);
    });
    for (int32_t j = 0; j < slots; ++j) {
        if (!held[j]) continue;
        VSTInstrument* p = AsInstrument(table->slots[j]);
        // An instrument nobody plays keeps its notes-off for the next span that needs it.
        if (used[j] || (p->LoadFlags() & kVstNotesOffPending)) {
            if (RenderVstInstrument(p, frames)) DeliverInstrument(pi, p, j, frames);
        }
        // Reached for each held instrument, rendered or not. A missed release would leave
        // HoldInstrumentRender on the ui thread waiting without end.
        ReleaseInstrumentRender(p);
    }
}

// ---- files -------------------------------------------------------------------------------------

int32_t LoadProjectInstrumentRecord(ProjektInfo* pi, const uint8_t* data, int32_t size, int32_t ordinal) {
    if (!pi || !data || size <= 0) return 0;
    VSTPlugin* p = IsLv2InstrumentRecord(data, size_t(size)) ? LoadLv2InstrumentFromRecord(data, size_t(size))
                                                              : LoadVstPluginFromRecord(data, size_t(size));
    if (!p) return 0;
    // Records not taken (a plug-in not installed) are counted in ordinal: the numbers stay.
    const int32_t wished = std::max(ordinal, 0) + VstSlotTableCount(TableOf(pi), 0);
    if (!AddProjectInstrument(pi, p, wished)) {
        delete p;
        return 0;
    }
    return 1;
}

int32_t WriteProjectInstrumentChunks(ProjektInfo* pi, ChunkWriter* w) {
    const VstPluginTable* t = TableOf(pi);
    for (int32_t i = 0; t && i < t->capacity; ++i) {
        VSTPlugin* p = t->slots[i];
        if (!p || !p->effect) continue;
        const std::vector<uint8_t> record = IsLv2Instrument(p) ? SaveLv2InstrumentRecord(p) : p->SaveBankOrProgram(false, true);
        if (!w->WriteChunk(plat::FourCC('v', 's', 't', 'i'), record.data(), int32_t(record.size()))) return 0;
    }
    return 1;
}

namespace {
// The "vsti" records go out in slot order without the gaps: a number as the file counts it.
int32_t FileNumber(const VstPluginTable* t, int32_t number) {
    if (!t || number <= 0 || number > t->capacity || !t->slots[number - 1]) return 0;
    int32_t k = 0;
    for (int32_t i = 0; i < number; ++i)
        if (t->slots[i] && t->slots[i]->effect) ++k;
    return k;
}
// Copied bytewise because a chunk's data need not be aligned for an int32_t.
int32_t Get32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put32(std::vector<uint8_t>* out, int32_t v) {
    const size_t at = out->size();
    out->resize(at + 4);
    std::memcpy(out->data() + at, &v, 4);
}
constexpr int32_t kMaxStoredRoutes = 1024;
}  // namespace

// "vsir": the instrument number, the route count, then key and gain bits per route.
int32_t LoadTrackInstrumentChunk(SampleInfo* si, const uint8_t* data, int32_t size) {
    if (!si || !data || size < 8) return 0;
    const int32_t number = Get32(data), count = Get32(data + 4);
    // The size is computed in 64 bits so that the count cannot overflow it. Two routes need 8 + 16
    // = 24 bytes; extra bytes behind them are accepted.
    if (number < 0 || count < 0 || count > kMaxStoredRoutes || int64_t(size) < 8 + int64_t(count) * 8) return 0;
    SetTrackInstrument(si, number);
    IntTableFree(&si->si_Rt.tr_Routes);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = Get32(data + 8 + 8 * i), bits = Get32(data + 12 + 8 * i);
        if (key < 0) continue;
        float gain;
        std::memcpy(&gain, &bits, 4);
        // An infinite or NaN gain would spread through the track's buffer, so it is replaced by
        // unity. If a key occurs twice, the first entry wins.
        if (!std::isfinite(gain)) gain = 1.0f;
        AddInstrumentRoute(si, key, gain);
    }
    return 1;
}

int32_t WriteTrackInstrumentChunk(SampleInfo* si, ChunkWriter* w) {
    if (!si || !w) return 1;
    ProjektInfo* pi = FindVipForSample(si);
    const VstPluginTable* t = TableOf(pi);
    std::vector<uint8_t> out;
    Put32(&out, FileNumber(t, InstrumentOf(si)));
    std::vector<IntTableEntry> routes;
    for (int32_t i = 0, n = IntTableCount(si->si_Rt.tr_Routes); i < n; ++i) {
        const IntTableEntry* e = IntTableAt(si->si_Rt.tr_Routes, i);
        if (e->it_Key < 0) continue;
        const int32_t number = FileNumber(t, e->it_Key & kRouteKeyNumber);
        // Only the number part is translated, the pair is kept: key 131075 (instrument 3, pair 1)
        // with file number 2 goes out as 131074. Routes to an empty slot are dropped.
        if (number) routes.push_back({number + (e->it_Key & ~kRouteKeyNumber), 0, e->it_Word2});
    }
    // The four bytes are the instrument number. A track that plays nothing and has no routes left
    // writes no chunk, and that counts as success.
    if (out[0] == 0 && out[1] == 0 && out[2] == 0 && out[3] == 0 && routes.empty()) return 1;
    Put32(&out, int32_t(routes.size()));
    for (const IntTableEntry& e : routes) {
        Put32(&out, e.it_Key);
        Put32(&out, e.it_Word2);
    }
    return w->WriteChunk(plat::FourCC('v', 's', 'i', 'r'), out.data(), int32_t(out.size()));
}
