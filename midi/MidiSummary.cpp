/*
 * Checks a MIDI file's chunk structure and boils it down to a few figures without keeping its
 * events. The file is loaded whole, then each track chunk is walked by its own cursor. All tracks
 * add to one note count, one tempo map and one highest tick, and the length can be worked out only
 * after the last track, since any track may hold tempo events. One damaged track refuses the whole
 * file.
 */
#include "midi/MidiSummary.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr size_t kMaxFileBytes = 64u << 20;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Reads within one chunk. A read past the end clears ok for good and yields 0, so callers may read
// several values and test ok once afterwards.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    uint8_t Byte() {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    // Variable-length quantities have at most four bytes.
    uint32_t Vlq() {
        // Seven bits per byte, high bits first: 0x81 0x48 gives 1 * 128 + 72 = 200. A fourth byte
        // that still has its top bit set fails.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = Byte();
            v = (v << 7) | (b & 0x7Fu);
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return v;
    }
    void Skip(uint32_t n) {
        // Compares with the bytes left before moving, so p never points past end.
        if (uint64_t(end - p) < n) {
            ok = false;
            p = end;
        } else {
            p += n;
        }
    }
};

// Walks one track: notes counted, tempo events into the map (tick -> microseconds per beat),
// the last tick out. False on a damaged track.
bool WalkTrack(Cursor c, int32_t* notes, std::map<uint64_t, uint32_t>* tempos, uint64_t* lastTick) {
    uint64_t tick = 0;
    uint8_t status = 0;
    while (c.ok && c.p < c.end) {
        tick += c.Vlq();
        uint8_t b = c.Byte();
        if (b == 0xFF) {
            const uint8_t type = c.Byte();
            const uint32_t n = c.Vlq();
            if (type == 0x51 && n == 3 && uint64_t(c.end - c.p) >= 3) {
                const uint32_t us = uint32_t(c.p[0]) << 16 | uint32_t(c.p[1]) << 8 | c.p[2];
                // emplace keeps the first tempo stored for a tick, so an earlier track wins over a
                // later one. Zero is left out because the BPM divides by this value.
                if (us > 0) tempos->emplace(tick, us);
            }
            c.Skip(n);
            if (type == 0x2F) break;
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            c.Skip(c.Vlq());
            continue;
        }
        // Without the top bit, b is already the first data byte and the last status applies again.
        // After 90 3C 64, the bytes 60 3C 00 are a delta of 96 and a note-on with velocity 0,
        // which is not counted.
        if (b & 0x80) {
            status = b;
            b = c.Byte();
        } else if (!status) {
            return false;  // running status before any status
        }
        const uint8_t kind = status & 0xF0;
        // Program change and channel pressure carry one data byte; reading a second would swallow
        // the next delta.
        if (kind != 0xC0 && kind != 0xD0) {
            const uint8_t velocity = c.Byte();
            if (kind == 0x90 && velocity) ++*notes;
        }
    }
    if (!c.ok) return false;
    *lastTick = std::max(*lastTick, tick);
    return true;
}

}  // namespace

int32_t ReadMidiSummaryFromBytes(const uint8_t* data, size_t size, MidiFileSummary* summary) {
    if (!data || !summary || size < 14 || Be32(data) != 0x4D546864u /* MThd */) return 0;
    const uint32_t headerBytes = Be32(data + 4);
    if (headerBytes < 6 || headerBytes > size - 8) return 0;
    const int32_t format = Be16(data + 8);
    const uint16_t division = Be16(data + 12);
    if (format > 2 || division == 0) return 0;
    int32_t notes = 0, tracks = 0;
    uint64_t lastTick = 0;
    std::map<uint64_t, uint32_t> tempos;
    size_t at = 8 + size_t(headerBytes);
    // at never exceeds size, so the subtraction cannot wrap. Fewer than 8 bytes left over are
    // ignored, and chunks with other ids are stepped over.
    while (size - at >= 8) {
        const uint32_t id = Be32(data + at), n = Be32(data + at + 4);
        at += 8;
        if (n > size - at) return 0;
        if (id == 0x4D54726Bu /* MTrk */) {
            if (!WalkTrack(Cursor{data + at, data + at + n}, &notes, &tempos, &lastTick)) return 0;
            ++tracks;
        }
        at += n;
    }
    if (tracks == 0) return 0;
    double ms = 0;
    // The high byte is the negative frame rate: 0xE728 means 25 frames of 40 ticks, 1 ms per tick.
    // Tempo events do not affect the length here.
    if (division & 0x8000) {
        // Time-code division: frames per second times ticks per frame.
        const int32_t fps = -int32_t(int8_t(division >> 8)), perFrame = division & 0xFF;
        if (fps <= 0 || perFrame <= 0) return 0;
        ms = double(lastTick) * 1000.0 / (double(fps) * perFrame);
    } else {
        uint64_t tick = 0;
        uint32_t us = 500000;
        for (const auto& [when, next] : tempos) {
            // A tempo at or after the last tick changes nothing, and stopping here keeps lastTick
            // - tick from wrapping. With division 480, a change to 250000 at tick 960 and last
            // tick 1920, the length is 1000 + 500 ms.
            if (when >= lastTick) break;
            ms += double(when - tick) * us / 1000.0 / division;
            tick = when;
            us = next;
        }
        ms += double(lastTick - tick) * us / 1000.0 / division;
    }
    // Filled only once every check has passed; a refused file leaves the caller's summary
    // untouched.
    summary->ms_Format = format;
    summary->ms_Tracks = tracks;
    summary->ms_LengthMs = int64_t(ms);
    summary->ms_Notes = notes;
    summary->ms_Tempo = tempos.empty() ? 120.0 : 60000000.0 / tempos.begin()->second;
    return 1;
}

int32_t ReadMidiFileSummary(const char* path, MidiFileSummary* summary) {
    if (!path || !summary) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    // The limit is tested between blocks, so an oversized file is read at most one block beyond it
    // before being refused.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= kMaxFileBytes)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    if (bytes.size() > kMaxFileBytes) return 0;
    return ReadMidiSummaryFromBytes(bytes.data(), bytes.size(), summary);
}
