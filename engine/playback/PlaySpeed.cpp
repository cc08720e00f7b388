/*
 * Keeps one playback speed in step across several play units and computes scrub speeds.
 * SetPlaybackSpeed only stores a wish while units are registered; AdvanceUnitSpeed, called for
 * each buffer of a unit, lets the unit furthest ahead turn it into a change at its own frame
 * count, and the others pick that change up from the list when they get there. The table is shared
 * and guarded by one lock, and units must be registered before they can advance. ScrubSpeedLaw
 * touches none of this state: it maps its input to a result, and applying that is up to the
 * caller.
 */
#include "engine/playback/PlaySpeed.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/devices/PlayUnit.h"
#include "platform/base/Atomic.h"
#include "platform/base/Thread.h"

namespace {

// base is the speed that holds before the first change in the list. slotCount is the array's size
// and count the number of occupied slots; a slot is null when free, so each walk must skip nulls.
struct PlaySpeedTable {
    double current = 1.0;
    double pending = 1.0;
    double base = 1.0;
    SpeedChange changes[kSpeedChangesKept + 1] = {};
    int32_t changeCount = 0;
    PlaySpeedEntry** slots = nullptr;
    int32_t slotCount = 0;
    int32_t count = 0;
    plat::CriticalSection section;
};

PlaySpeedTable& Table() {
    static PlaySpeedTable table;
    return table;
}

struct Lock {
    Lock() { Table().section.Enter(); }
    ~Lock() { Table().section.Leave(); }
};

void FreeSlots(PlaySpeedTable& t) {
    for (int32_t i = 0; i < t.slotCount; ++i) delete t.slots[i];
    delete[] t.slots;
    t.slots = nullptr;
    t.slotCount = 0;
    t.count = 0;
}

PlaySpeedEntry* FirstEntry(PlaySpeedTable& t, PlayUnit* unit) {
    for (int32_t i = 0; i < t.slotCount; ++i)
        if (t.slots[i] && t.slots[i]->pse_Unit == unit) return t.slots[i];
    return nullptr;
}

void ScheduleSpeedChange(PlaySpeedTable& t, double speed, int32_t position) {
    // A full list gives up its oldest change by folding it into base, so lookups before the next
    // kept change still find that speed.
    while (t.changeCount >= kSpeedChangesKept) {
        t.base = t.changes[0].sc_Speed;
        std::copy(t.changes + 1, t.changes + t.changeCount, t.changes);
        --t.changeCount;
    }
    t.changes[t.changeCount++] = {position, speed};
}

// Returns the speed of the last change at or before position. With base 1.0 and changes to 2.0 at
// 1000 and 0.5 at 3000, position 2000 gives 2.0. If oldest is also 2000, the change at 1000 is
// folded into base and removed; the index then stays, because the next change has moved into its
// place.
double SpeedAt(PlaySpeedTable& t, int32_t position, int32_t oldest) {
    double speed = t.base;
    int32_t i = 0;
    while (i < t.changeCount && t.changes[i].sc_Position <= position) {
        speed = t.changes[i].sc_Speed;
        if (t.changes[i].sc_Position < oldest) {
            // Every unit has passed it.
            t.base = speed;
            std::copy(t.changes + i + 1, t.changes + t.changeCount, t.changes + i);
            --t.changeCount;
        } else {
            ++i;
        }
    }
    return speed;
}

} // namespace

bool RegisterUnit(PlayUnit* unit) {
    if (!unit) return false;
    PlaySpeedTable& t = Table();
    Lock lock;
    if (!t.slots) {
        t.slots = new (std::nothrow) PlaySpeedEntry*[kSpeedSlotsFirst]();
        if (!t.slots) return false;
        t.slotCount = kSpeedSlotsFirst;
    }
    int32_t found = -1;
    // The first slot that is empty or already belongs to the unit ends the search; only when there
    // is none does the array grow by one.
    for (int32_t i = 0; i < t.slotCount && found < 0; ++i)
        if (!t.slots[i] || t.slots[i]->pse_Unit == unit) found = i;
    if (found < 0) {
        PlaySpeedEntry** grown = new (std::nothrow) PlaySpeedEntry*[t.slotCount + 1]();
        if (!grown) return false;
        std::copy(t.slots, t.slots + t.slotCount, grown);
        delete[] t.slots;
        t.slots = grown;
        found = t.slotCount++;
    }
    if (!t.slots[found]) {
        // A new entry starts at frame 0 with the current speed, and a speed of zero counts as
        // forward.
        PlaySpeedEntry* e = new (std::nothrow) PlaySpeedEntry{unit, 0, t.current, t.current < 0 ? -1 : 1, 0, 0};
        if (!e) return false;
        t.slots[found] = e;
        ++t.count;
    }
    return true;
}

bool UnregisterUnit(PlayUnit* unit) {
    if (!unit) return false;
    PlaySpeedTable& t = Table();
    Lock lock;
    for (int32_t i = t.slotCount - 1; i >= 0; --i) {
        if (t.slots[i] && t.slots[i]->pse_Unit == unit) {
            delete t.slots[i];
            t.slots[i] = nullptr;
            // Removing the last unit frees the whole array, after which SetPlaybackSpeed takes
            // effect at once again.
            if (--t.count <= 0) FreeSlots(t);
            return true;
        }
    }
    return false;
}

// Drops entries and scheduled changes, but leaves the current, pending and base speeds as they
// are.
void ClearSpeedTable() {
    Lock lock;
    FreeSlots(Table());
    Table().changeCount = 0;
}

void SetPlaybackSpeed(double speed) {
    PlaySpeedTable& t = Table();
    Lock lock;
    t.pending = speed;
    if (t.count == 0) t.current = t.base = speed;
}

double GetPlaybackSpeed() { return std::atomic_ref<double>(Table().current).load(std::memory_order_relaxed); }

double GetPendingPlaybackSpeed() {
    Lock lock;
    return Table().pending;
}

void ReversePlaybackSpeed() { SetPlaybackSpeed(-GetPlaybackSpeed()); }

double GetUnitSpeed(PlayUnit* unit) {
    if (!unit) return 1.0;
    PlaySpeedTable& t = Table();
    Lock lock;
    PlaySpeedEntry* e = FirstEntry(t, unit);
    return e ? e->pse_Speed : t.current;
}

// The answer describes the unit's latest AdvanceUnitSpeed call and stands until the next one; an
// unregistered unit gives false.
bool UnitDirectionChanged(PlayUnit* unit) {
    Lock lock;
    PlaySpeedEntry* e = FirstEntry(Table(), unit);
    return e && e->pse_DirectionChanged;
}

bool UnitSpeedChanged(PlayUnit* unit) {
    Lock lock;
    PlaySpeedEntry* e = FirstEntry(Table(), unit);
    return e && e->pse_SpeedChanged;
}

bool AdvanceUnitSpeed(PlayUnit* unit) {
    PlaySpeedTable& t = Table();
    Lock lock;
    if (!t.slots) {
        t.current = t.pending;
        return false;
    }
    PlaySpeedEntry* entry = nullptr;
    int32_t oldest = INT32_MAX, newest = INT32_MIN;
    for (int32_t i = 0; i < t.slotCount; ++i) {
        PlaySpeedEntry* e = t.slots[i];
        if (!e) continue;
        oldest = std::min(oldest, e->pse_Frames);
        newest = std::max(newest, e->pse_Frames);
        if (e->pse_Unit == unit && !entry) entry = e;
    }
    if (!entry) return false;
    // Only a unit at the highest frame count may take up the pending speed, since any other would
    // schedule it at a frame that some unit has already filled. With units at 4096 and 2048, the
    // change is set at 4096 and the second unit keeps the old speed until it gets there. A lone
    // unit needs no schedule, so base is set directly.
    if (entry->pse_Frames == newest && t.current != t.pending) {
        t.current = t.pending;
        if (t.count > 1)
            ScheduleSpeedChange(t, t.pending, newest);
        else
            t.base = t.pending;
    }
    const double speed = SpeedAt(t, entry->pse_Frames, oldest);
    const double previous = entry->pse_Speed;
    entry->pse_SpeedChanged = speed != previous;
    entry->pse_DirectionChanged = 0;
    // A speed of zero leaves the direction alone. Going 1, 0, -1 therefore reports a change at -1,
    // while 1, 0, 1 reports none.
    if (speed < 0 && entry->pse_Direction > 0) {
        entry->pse_Direction = -1;
        entry->pse_DirectionChanged = 1;
    } else if (speed > 0 && entry->pse_Direction < 0) {
        entry->pse_Direction = 1;
        entry->pse_DirectionChanged = 1;
    }
    if (entry->pse_DirectionChanged || (entry->pse_SpeedChanged && speed == 0)) unit->pu_MixFlags |= kMixDirectionPending;
    if (entry->pse_SpeedChanged && previous == 0) unit->pu_MixFlags |= kMixSpeedFromZero;
    entry->pse_Speed = speed;
    // Counted after the speed was chosen, so the lookup above uses the frame at which this buffer
    // begins.
    entry->pse_Frames += unit->pu_FramesToRead;
    return true;
}

int32_t SpeedTableSlots() {
    Lock lock;
    return Table().slotCount;
}

int32_t SpeedTableCount() {
    Lock lock;
    return Table().count;
}

ScrubResult ScrubSpeedLaw(const ScrubInput& in) {
    ScrubResult r{in.si_Speed0, 0, 0, 0};
    const double s = in.si_ScrubSpeed;
    const double v0 = in.si_Speed0;
    switch (in.si_Mode) {
    case 0:
        // Each pixel between mouse and cursor adds 0.005: 100 pixels give 0.5, and the limit of
        // 2.0 is reached at 400.
        r.sr_Speed = std::clamp((in.si_MouseX - in.si_PlayPixel) * 0.005, -2.0, 2.0);
        break;
    case 2: {
        if (in.si_JogTarget) break;
        const int32_t w = in.si_MouseSample, f = in.si_Frames;
        // More than eight buffers away, the law jumps instead of chasing. With 1000 frames, a fill
        // position of 10000 and the mouse at 20000, reading resumes at 19000, one buffer short of
        // the mouse, at speed 2.0.
        if (int64_t(w) > int64_t(in.si_FillPos) + 8LL * f) {
            r.sr_SetReadPos = 1;
            r.sr_ReadPos = w - f;
            r.sr_Speed = 2.0;
        } else if (int64_t(w) < int64_t(in.si_FillPos) - 8LL * f) {
            r.sr_SetReadPos = 1;
            r.sr_ReadPos = w + f;
            r.sr_Speed = -2.0;
        } else {
            // h is the distance to the mouse in buffers and serves as the target speed; g is the
            // share of the gap closed per call. With 2000 frames g is 0.05, so v0 = 1 and h = 3
            // give 1.1. When the mouse lies against the current direction g is up to four times
            // larger, so the turn comes sooner.
            const double h = double(w - in.si_FillPos) / (f > 0 ? f : 1);
            double g = f * 0.000025;
            if ((v0 < 0 && h > 0) || (v0 > 0 && h < 0)) g = std::min(4 * g, 1.0);
            r.sr_Speed = std::clamp(v0 + (h - v0) * g, -2.0, 2.0);
        }
        break;
    }
    case 3: {
        if (in.si_JogTarget) break;
        const int32_t z = std::max(1, in.si_SamplesPerPixel);
        const double fast = in.si_DesktopWidth / 128.0;
        const double slow = in.si_DesktopWidth / 32.0 + 30000.0 / z;
        const int32_t d = in.si_MouseX - in.si_PlayPixel;
        // Two thresholds keep the speed from flickering. With a desktop width of 1920 and 100
        // samples per pixel, fast is 15 and slow is 360 pixels: from speed s the mouse must be 360
        // pixels away to reach 1.0, but once above s, full speed holds down to 15.
        if (d > 0)
            r.sr_Speed = d >= (v0 > s ? fast : slow) ? 1.0 : s;
        else
            r.sr_Speed = -d >= (v0 < -s ? fast : slow) ? -1.0 : -s;
        // If the fill position passed the mouse since the previous buffer, this overrides the
        // choice above and turns back at slow speed. A fill pixel going from 98 to 103 with the
        // mouse at 100 gives -s.
        if (in.si_MouseX > in.si_FillPixel && !(in.si_MouseX > in.si_PrevFillPixel)) {
            r.sr_Speed = s;
            r.sr_Crossing = 1;
        } else if (in.si_MouseX <= in.si_FillPixel && in.si_MouseX > in.si_PrevFillPixel) {
            r.sr_Speed = -s;
            r.sr_Crossing = 1;
        }
        break;
    }
    default:
        break;
    }
    return r;
}
