/*
 * Paints the MIDI events of a source range into a frame in one pass over the time-ordered event
 * list. A note-on only records its x and velocity per channel and note; the matching note-off
 * draws the bar, and notes still open after the pass run to the right edge. Controller dots and
 * SysEx marks are painted as they are met. The drawn range is noted in the frame at the end, so an
 * early return leaves it unchanged.
 */
#include "view/MidiThumbnail.h"

#include <algorithm>
#include <cstdint>

#include "controls/units/TimeUnits.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "edit/MidiObjectSettings.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "midikern/MidiKern.h"
#include "platform/ui/Gdi.h"

namespace {

constexpr COLORREF kControllerDot = RGB(0, 128, 0), kSysExMark = RGB(50, 50, 50);

void Fill(ui::DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour) {
    HBRUSH brush = ui::CreateSolidBrush(colour);
    const RECT r{left, top, right, bottom};
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

const COLORREF* gVelocityColours = nullptr;

}  // namespace

void SetMidiThumbnailColours(const COLORREF* colours) { gVelocityColours = colours; }
const COLORREF* MidiThumbnailColours() { return gVelocityColours; }

void DrawMidiObjectThumbnail(ui::DC* dc, const ProjektInfo* source, MidiThumbnailFrame* f, const PlayListEntry* object,
                             const COLORREF* velocityColours) {
    const MidiProjectData* d = source ? FindProjectMidiData(source) : nullptr;
    if (!dc || !f || !d || f->tf_Width <= 0 || f->tf_Height <= 0 || source->pi_Rate <= 0) return;
    const int32_t count = MidiEventCount(d);
    const uint16_t mask = object ? MidiChannelMask(object) : 0xFFFF;
    const int32_t filter = object ? MidiTrackSelect(object) : -1;
    const int32_t left = f->tf_Left, top = f->tf_Top, right = f->tf_Left + f->tf_Width;
    const int32_t bottom = f->tf_Top + f->tf_Height;
    const double perSemitone = double(f->tf_Height) / 60.0;
    const int64_t first = f->tf_First, last = f->tf_Last;
    // Clamps to the frame and rounds: with left 0, width 100 and a range of 0 to 1000, sample 255
    // gives 25.5 + 0.5, so x is 26.
    const auto xOf = [&](int64_t s) {
        if (s <= first) return left;
        if (s >= last || last <= first) return right - 1;
        return std::min(right - 1, int32_t(left + double(s - first) * f->tf_Width / double(last - first) + 0.5));
    };
    // At height 120 a semitone is 2 pixels: note 60 lies 48 above the bottom, while note 30 would
    // fall below it and is clamped to the last row.
    const auto yOf = [&](int32_t note) {
        const int32_t y = int32_t(bottom - (note - 36) * perSemitone);
        return std::clamp(y, top, bottom - 1);
    };
    const auto colourOf = [&](int32_t velocity) {
        if (velocity <= 0) return RGB(0, 0, 0);
        return velocityColours ? velocityColours[std::min(velocity, 127)] : RGB(0, 0, 0);
    };
    // The start x of each open note (0 or less: none) and its velocity.
    int32_t openAt[16][128] = {}, openVelocity[16][128] = {};
    // A note that began before the range has no recorded start, so its bar begins at the left
    // edge, in black because its velocity is 0. Bars are at least 2 pixels wide. The negated start
    // marks the note closed, which keeps the final loop from drawing it again.
    const auto bar = [&](int32_t c, int32_t n, int32_t x) {
        const int32_t from = std::max(left, openAt[c][n]);
        const int32_t y = yOf(n);
        Fill(dc, from, y, std::max(x, from + 2), y + 2, colourOf(openVelocity[c][n]));
        openAt[c][n] = -std::max(1, from);
        openVelocity[c][n] = 0;
    };
    // The 64-bit product matters: in 32 bits it would overflow beyond 2147483 samples, under 49
    // seconds at 44100.
    const int64_t firstMs = first * 1000 / source->pi_Rate;
    int32_t i = midictl::FindMidiEventAt(d->mpd_Events, count, int32_t(firstMs / 1000), int32_t(firstMs % 1000));
    int32_t lastDot = -1;
    for (; i >= 0 && i < count; ++i) {
        const MidiJobEvent& e = d->mpd_Events[i];
        const int64_t s = MsToSamples(source, int32_t(MidiEventMs(e)));
        if (s >= last) break;
        if (filter >= 0 && int32_t(e.mje_Reserved) != filter) continue;
        const uint32_t m = e.mje_Message;
        const uint8_t status = uint8_t(m);
        if (status == 0xFF) continue;
        // SysEx carries no channel, so it is handled before the channel mask, though the track
        // filter still applies.
        if (status == 0xF0) {
            const int32_t y = top + f->tf_Height / 2 - 1;
            Fill(dc, xOf(s), y, xOf(s) + 2, y + 2, kSysExMark);
            continue;
        }
        if (status < 0x80 || status >= 0xF0) continue;
        const int32_t c = status & 15;
        if (!(mask & (1u << c))) continue;
        const int32_t n = int32_t((m >> 8) & 0x7F), v = int32_t((m >> 16) & 0x7F);
        const int32_t x = xOf(s);
        switch (status & 0xF0) {
        case 0x90:
            if (v > 0) {
                // At least 1, since 0 means no open note.
                openAt[c][n] = std::max(1, x);
                openVelocity[c][n] = v;
                break;
            }
            // A note-on with velocity 0 is a note-off in MIDI.
            [[fallthrough]];
        case 0x80: bar(c, n, x); break;
        case 0xB0: {
            // In ranges over 44100 samples, successive controller events on the same column leave
            // only the first dot, whatever their channel or controller.
            if (last - first > 44100 && x == lastDot) break;
            lastDot = x;
            const int32_t y = std::max(top, bottom - 1 - v * (f->tf_Height - 2) / 128);
            ui::SetPixel(dc, x, y, kControllerDot);
            break;
        }
        default: break;
        }
    }
    for (int32_t c = 0; c < 16; ++c)
        for (int32_t n = 0; n < 128; ++n)
            if (openAt[c][n] > 0) bar(c, n, right - 1);
    f->tf_DrawnFirst = f->tf_First;
    f->tf_DrawnLast = f->tf_Last;
}
