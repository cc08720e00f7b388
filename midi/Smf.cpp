#include "midi/Smf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "midi/SysXList.h"
#include "platform/base/File.h"

namespace {

constexpr int32_t kMetaTypes = 128;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

// A reading position in a track; the meta search copies one to scan ahead.
struct SmfCursor {
    size_t start = 0, end = 0;   // the chunk's data, held inside the file
    size_t pos = 0;
    uint8_t running = 0;
    bool ended = false;
};

// A meta event of a track as the meta search finds it: its absolute tick, its type and its
// data (held inside the track).
struct SmfMetaEvent {
    int64_t tick;
    size_t pos;
    uint32_t length;
    uint8_t type;
};

// Where the search for one meta type goes on: the next of the track's meta events to look at.
struct SmfMetaSearch {
    uint32_t next;
    uint8_t type;
};

struct SmfTrackState : SmfCursor {
    size_t sysexPos = 0;         // the rest of a SysEx message delivered in pieces
    uint32_t sysexLeft = 0;
    uint64_t metaDelta = 0;      // deltas of passed-over meta events
    // The track's meta events (in the file's list, from metaFirst on), found by one scan at
    // the first search since the rewind: every type's search walks the same events, and a
    // reader asking after several types scanned the whole track for each type it lacks.
    bool scanned = false;
    uint32_t metaFirst = 0, metaCount = 0;
    // Only the types searched since the rewind: a table of all 128 made every open zero and
    // fill 2 KB a track, and every search copy it.
    std::vector<SmfMetaSearch> searches;
};

namespace {

void AppendVlq(std::vector<uint8_t>* out, uint32_t v) {
    v = std::min<uint32_t>(v, 0x0FFFFFFF);
    uint8_t b[4];
    int n = 0;
    b[n++] = uint8_t(v & 0x7F);
    while ((v >>= 7) != 0) b[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n) out->push_back(b[--n]);
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

int32_t MetaLength(int32_t type, const void* data) {
    switch (type) {
    case 0x00: case 0x59: return 2;
    case 0x20: return 1;
    case 0x51: return 3;
    case 0x54: return 5;
    case 0x58: return 4;
    default: break;
    }
    if ((type >= 0x01 && type <= 0x07) || type == 0x7F)
        return data ? int32_t(std::min<size_t>(std::strlen(static_cast<const char*>(data)), 0x0FFFFFFF)) : 0;
    return 0;
}

}  // namespace

struct SmfFile {
    int32_t mode = 0;  // 'r' or 'w'
    int32_t format = 0;
    int32_t tracks = 0;
    int32_t division = 480;
    // reading: the file's bytes, held (owned) or the caller's (a view)
    std::vector<uint8_t> owned;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // The tracks found, from the first on: the search for chunks stops at the first track
    // without one, so every track from there on is missing and has no state (a header may
    // claim 128 tracks for a few bytes).
    std::vector<SmfTrackState> state;
    uint32_t keyCounter = 0;
    std::vector<uint8_t> staging;
    // The meta events of the tracks searched, each track's together: one list for the file.
    std::vector<SmfMetaEvent> metas;
    // writing
    std::string path;  // empty: the file stays in memory
    std::vector<uint8_t> out;
    int32_t current = -1;
    size_t trackHeader = 0;
    uint8_t wRunning = 0;
    uint64_t carry = 0;                 // deltas of events that wrote nothing
    std::vector<uint8_t> pending;       // a SysEx message gathered from 1024-byte pieces
    bool pendingOpen = false;

    // --- reading ---
    // Past the end 0, and the track ends. Worked out without a test, as every byte read comes
    // here: 1 while a byte is left (pos never passes end), and at the end the byte read is the
    // one before, inside the file still (a chunk's data follows its header).
    uint8_t Byte(SmfCursor& t) {
        const size_t more = ((t.end - t.pos - 1) >> (sizeof(size_t) * 8 - 1)) ^ 1;
        const uint8_t b = uint8_t(bytes[t.pos + more - 1] & (0u - unsigned(more)));
        t.pos += more;
        t.ended = t.ended | !more;
        return b;
    }
    // At most four bytes; a longer one is damage and ends the track.
    uint32_t Vlq(SmfCursor& t) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = Byte(t);
            v = (v << 7) | (b & 0x7Fu);
            if (!(b & 0x80)) return v;
        }
        t.ended = true;
        return v;
    }
    void Skip(SmfCursor& t, uint64_t n) {
        if (t.end - t.pos < n) {
            t.pos = t.end;
            t.ended = true;
        } else {
            t.pos += size_t(n);
        }
    }
    uint32_t StoreBlock(const uint8_t* first, const uint8_t* rest, uint32_t restLength, SysXList* list) {
        const uint32_t key = ++keyCounter & 0xFFFFFF;
        if (!list) return key;
        const uint32_t size = restLength + (first ? 1 : 0);
        if (SysXEntry* e = NewSysXEntry(list, size, key, 0)) {
            uint8_t* d = e->sxe_Data;
            if (first) *d++ = *first;
            if (restLength) std::memcpy(d, rest, restLength);
        }
        return key;
    }
    void NextPiece(SmfTrackState& t, SmfEvent* ev, SysXList* list) {
        const uint32_t n = std::min(t.sysexLeft, kSmfSysXBlock);
        const uint32_t key = StoreBlock(nullptr, bytes + t.sysexPos, n, list);
        t.sysexPos += n;
        t.sysexLeft -= n;
        *ev = SmfEvent{0, 0xF0, uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16)};
    }
    static int32_t ClampDelta(uint64_t d) { return int32_t(std::min<uint64_t>(d, INT32_MAX)); }

    int32_t ReadOne(SmfTrackState& t, SmfEvent* ev, SysXList* list) {
        if (t.sysexLeft) {
            NextPiece(t, ev, list);
            return 1;
        }
        while (!t.ended) {
            const uint64_t delta = uint64_t(Vlq(t)) + t.metaDelta;
            uint8_t b = Byte(t);
            if (t.ended) break;
            // Channel messages and running status first, most of a track: one test tells them
            // from meta, SysEx and system messages.
            if (b < 0xF0) {
                t.metaDelta = 0;
                uint8_t d1 = b;
                if (b & 0x80) {
                    t.running = b;  // a channel message sets running status
                    d1 = Byte(t);
                } else if (!t.running) {
                    // A data byte with no status to run on: the track is damaged here.
                    t.ended = true;
                    break;
                } else {
                    b = t.running;
                }
                const uint8_t d2 = (b & 0xE0) != 0xC0 ? Byte(t) : 0;  // program and pressure: one byte
                *ev = SmfEvent{ClampDelta(delta), b, d1, d2, 0};
                return 1;
            }
            if (b == 0xFF) {
                const uint8_t type = Byte(t);
                const uint32_t length = Vlq(t);
                if (t.ended) break;
                if (type == 0x2F) {
                    t.ended = true;
                    break;
                }
                if (type == 0x51) {
                    uint8_t d[3] = {0, 0, 0};
                    for (uint32_t i = 0; i < std::min<uint32_t>(length, 3); ++i) d[i] = Byte(t);
                    Skip(t, length > 3 ? length - 3 : 0);
                    if (d[0] | d[1] | d[2]) {
                        t.metaDelta = 0;
                        *ev = SmfEvent{ClampDelta(delta), 0, d[0], d[1], d[2]};
                        return 1;
                    }
                } else {
                    Skip(t, length);
                }
                t.metaDelta = delta;
                continue;
            }
            t.metaDelta = 0;
            if (b == 0xF0 || b == 0xF7) {
                uint32_t length = Vlq(t);
                if (t.ended) break;
                // The message stays inside its chunk.
                length = uint32_t(std::min<size_t>(length, t.end - t.pos));
                const uint32_t first = std::min(length, kSmfSysXBlock - 1);
                const uint32_t key = StoreBlock(&b, bytes + t.pos, first, list);
                t.pos += first;
                t.sysexPos = t.pos;
                t.sysexLeft = length - first;
                t.pos += t.sysexLeft;
                *ev = SmfEvent{ClampDelta(delta), b, uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16)};
                return 1;
            }
            // System messages cancel running status.
            t.running = 0;
            const int32_t n = SmfDataBytes(b);
            const uint8_t d1 = n >= 1 ? Byte(t) : 0;
            const uint8_t d2 = n >= 2 ? Byte(t) : 0;
            *ev = SmfEvent{ClampDelta(delta), b, d1, d2, 0};
            return 1;
        }
        t.ended = true;
        return 0;
    }
};

int32_t SmfDataBytes(uint8_t status) {
    switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: break;
    }
    switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

namespace {

// Searches the four name bytes from an offset; the data offset, or npos.
size_t FindChunk(const uint8_t* p, size_t size, size_t from, const char* name, uint32_t* length) {
    if (size < 8) return std::string::npos;
    const size_t last = size - 8;  // the last offset a chunk header fits at
    for (size_t i = from; i <= last; ++i) {
        // Candidates by their first letter: a compare at every offset was most of an open.
        const void* hit = std::memchr(p + i, name[0], last - i + 1);
        if (!hit) break;
        i = size_t(static_cast<const uint8_t*>(hit) - p);
        if (p[i + 1] == uint8_t(name[1]) && p[i + 2] == uint8_t(name[2]) && p[i + 3] == uint8_t(name[3])) {
            *length = Be32(p + i + 4);
            return i + 8;
        }
    }
    return std::string::npos;
}

// Ticks per quarter at 500000 µs per quarter for a time-code division; 0 refuses.
int32_t SmpteDivision(uint16_t division) {
    const int8_t rate = int8_t(division >> 8);
    const int32_t perFrame = division & 0xFF;
    double fps;
    switch (rate) {
    case -24: fps = 24; break;
    case -25: fps = 25; break;
    case -29: fps = 29.97; break;
    case -30: fps = 30; break;
    default: return 0;
    }
    return int32_t(std::lround(perFrame * fps / 2.0));
}

// Over `bytes` when given (the caller keeps them until the close), else over `owned`.
int32_t OpenRead(SmfHandle* out, std::vector<uint8_t>&& owned, const uint8_t* bytes, size_t size, int32_t* format) {
    *out = nullptr;
    auto* h = new SmfFile;
    h->mode = 'r';
    h->owned = std::move(owned);
    h->bytes = bytes ? bytes : h->owned.data();
    h->size = bytes ? size : h->owned.size();
    uint32_t length = 0;
    const size_t at = FindChunk(h->bytes, h->size, 0, "MThd", &length);
    if (at == std::string::npos || length < 6 || h->size - at < 6) {
        delete h;
        return -1;
    }
    const uint8_t* p = h->bytes + at;
    const uint16_t fmt = Be16(p);
    const uint16_t tracks = Be16(p + 2);
    const uint16_t division = Be16(p + 4);
    h->division = (division & 0x8000) ? SmpteDivision(division) : division;
    if (h->division <= 0) {
        delete h;
        return -1;
    }
    h->format = fmt >= 1 ? 1 : 0;
    h->tracks = std::min<int32_t>(tracks, kSmfMaxTracks);
    if (format) *format = h->format;
    SmfRewind(h);
    *out = h;
    return h->tracks;
}

}  // namespace

int32_t SmfOpenBytes(SmfHandle* handleOut, const uint8_t* data, size_t size, int32_t* format) {
    if (!handleOut) return -1;
    *handleOut = nullptr;
    if (!data || size > kSmfMaxFileBytes) return -1;
    return OpenRead(handleOut, std::vector<uint8_t>(data, data + size), nullptr, 0, format);
}

int32_t SmfOpenView(SmfHandle* handleOut, const uint8_t* data, size_t size, int32_t* format) {
    if (!handleOut) return -1;
    *handleOut = nullptr;
    if (!data || size > kSmfMaxFileBytes) return -1;
    return OpenRead(handleOut, {}, data, size, format);
}

int32_t SmfCreateInMemory(SmfHandle* handleOut, int32_t format) {
    if (!handleOut) return -1;
    auto* h = new SmfFile;
    h->mode = 'w';
    h->format = format ? 1 : 0;
    h->out.resize(14);
    *handleOut = h;
    return 0;
}

int32_t SmfOpen(SmfHandle* handleOut, const char* path, int32_t* format, int32_t mode) {
    if (!handleOut) return -1;
    *handleOut = nullptr;
    if (!path) return -1;
    if (mode == 'r') {
        plat::RawFile f;
        if (!f.Open(path, plat::RawFile::kRead)) return -1;
        const int64_t size = f.Size();
        if (size < 0 || uint64_t(size) > kSmfMaxFileBytes) return -1;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (size && f.ReadAt(0, bytes.data(), size) != size) return -1;
        return OpenRead(handleOut, std::move(bytes), nullptr, 0, format);
    }
    if (mode == 'w') {
        // The file is created now so that a folder that cannot take it fails the open.
        std::string temp = std::string(path) + ".tmp~";
        plat::RawFile f;
        if (!f.Open(temp.c_str(), plat::RawFile::kWrite, true, true)) return -1;
        f.Close();
        SmfCreateInMemory(handleOut, format ? *format : 0);
        (*handleOut)->path = path;
        return 0;
    }
    return -1;
}

namespace {

void WriteHeader(SmfFile* h) {
    uint8_t* p = h->out.data();
    std::memcpy(p, "MThd", 4);
    PutBe32(p + 4, 6);
    p[8] = 0;
    p[9] = uint8_t(h->format);
    p[10] = uint8_t(h->tracks >> 8);
    p[11] = uint8_t(h->tracks);
    p[12] = uint8_t(h->division >> 8);
    p[13] = uint8_t(h->division);
}

void FlushPending(SmfFile* h) {
    if (!h->pendingOpen) return;
    AppendVlq(&h->out, uint32_t(h->pending.size()));
    h->out.insert(h->out.end(), h->pending.begin(), h->pending.end());
    h->pending.clear();
    h->pendingOpen = false;
    h->wRunning = 0;
}

void EndTrack(SmfFile* h) {
    if (h->current < 0) return;
    FlushPending(h);
    AppendVlq(&h->out, uint32_t(std::min<uint64_t>(h->carry, 0x0FFFFFFF)));
    h->carry = 0;
    const uint8_t eot[3] = {0xFF, 0x2F, 0x00};
    h->out.insert(h->out.end(), eot, eot + 3);
    PutBe32(h->out.data() + h->trackHeader + 4, uint32_t(h->out.size() - h->trackHeader - 8));
}

void SelectTrack(SmfFile* h, int32_t track) {
    if (track == h->current) return;
    if (h->current >= 0) {
        EndTrack(h);
        h->format = 1;
    }
    h->trackHeader = h->out.size();
    const uint8_t head[8] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
    h->out.insert(h->out.end(), head, head + 8);
    h->current = track;
    ++h->tracks;
    h->wRunning = 0;
    h->carry = 0;
}

void WriteDelta(SmfFile* h, int32_t delta) {
    const uint64_t d = uint64_t(std::max(delta, 0)) + h->carry;
    h->carry = 0;
    AppendVlq(&h->out, uint32_t(std::min<uint64_t>(d, 0x0FFFFFFF)));
}

void WriteSysEx(SmfFile* h, const SmfEvent& ev, const SysXList* list) {
    const uint32_t key = ev.data1 | uint32_t(ev.data2) << 8 | uint32_t(ev.data3) << 16;
    const SysXEntry* e = list ? FindSysXEntry(list, key) : nullptr;
    if (!e || !e->sxe_Data) {
        h->carry += uint64_t(std::max(ev.delta, 0));
        return;
    }
    const uint8_t* d = e->sxe_Data;
    uint32_t n = e->sxe_Length;
    const bool starts = n && (d[0] == 0xF0 || d[0] == 0xF7);
    if (!h->pendingOpen || starts) {
        FlushPending(h);
        WriteDelta(h, ev.delta);
        h->out.push_back(starts ? d[0] : uint8_t(0xF7));
        if (starts) {
            ++d;
            --n;
        }
        h->pendingOpen = true;
    }
    h->pending.insert(h->pending.end(), d, d + n);
    const bool piece = e->sxe_Length == kSmfSysXBlock && e->sxe_Data[kSmfSysXBlock - 1] != 0xF7;
    if (!piece) FlushPending(h);
    h->wRunning = 0;
}

void WriteOne(SmfFile* h, const SmfEvent& ev, const SysXList* list) {
    if (ev.status == 0xF0 || ev.status == 0xF7) {
        WriteSysEx(h, ev, list);
        return;
    }
    FlushPending(h);
    WriteDelta(h, ev.delta);
    if (ev.status == 0) {
        const uint8_t m[6] = {0xFF, 0x51, 0x03, ev.data1, ev.data2, ev.data3};
        h->out.insert(h->out.end(), m, m + 6);
        h->wRunning = 0;
        return;
    }
    // System messages never run on.
    if (ev.status != h->wRunning || ev.status >= 0xF0) h->out.push_back(ev.status);
    h->wRunning = ev.status < 0xF0 ? ev.status : 0;
    const int32_t n = SmfDataBytes(ev.status);
    if (n >= 1) h->out.push_back(ev.data1 & 0x7F);
    if (n >= 2) h->out.push_back(ev.data2 & 0x7F);
}

bool WriteOut(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temp = path + ".tmp~";
    bool ok;
    {
        plat::RawFile f;
        ok = f.Open(temp.c_str(), plat::RawFile::kWrite, true, true) &&
             f.Write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size()) && f.Flush();
    }
    ok = ok && plat::RenameFile(temp.c_str(), path.c_str());
    if (!ok) plat::DeleteFile(temp.c_str());
    return ok;
}

}  // namespace

int32_t SmfClose(SmfHandle* holder) {
    if (!holder || !*holder) return 0;
    SmfFile* h = *holder;
    *holder = nullptr;
    int32_t ok = 1;
    if (h->mode == 'w') {
        EndTrack(h);
        WriteHeader(h);
        if (!h->path.empty()) ok = WriteOut(h->path, h->out) ? 1 : 0;
    }
    delete h;
    return ok;
}

int32_t SmfCloseToBytes(SmfHandle* holder, std::string* bytes) {
    if (!holder || !*holder || (*holder)->mode != 'w' || !(*holder)->path.empty()) return 0;
    SmfFile* h = *holder;
    EndTrack(h);
    WriteHeader(h);
    if (bytes) bytes->assign(h->out.begin(), h->out.end());
    *holder = nullptr;
    delete h;
    return 1;
}

int32_t SmfRewind(SmfHandle h) {
    if (!h || h->mode != 'r') return 0;
    size_t from = 0;
    uint32_t headLength = 0;
    const size_t head = FindChunk(h->bytes, h->size, 0, "MThd", &headLength);
    if (head != std::string::npos) from = head;
    h->keyCounter = 0;
    // Each track's chunk data, up to the first track without one.
    size_t spans[kSmfMaxTracks][2];
    size_t found = 0;
    size_t previousEnd = from;
    while (found < size_t(h->tracks)) {
        uint32_t length = 0;
        // The next track follows the previous one's data; where the lengths are wrong it is
        // searched after the previous header.
        size_t at = FindChunk(h->bytes, h->size, previousEnd, "MTrk", &length);
        if (at == std::string::npos && previousEnd > from) at = FindChunk(h->bytes, h->size, from, "MTrk", &length);
        if (at == std::string::npos) break;
        spans[found][0] = at;
        spans[found][1] = at + std::min<size_t>(length, h->size - at);
        from = at;
        previousEnd = spans[found][1];
        ++found;
    }
    h->state.resize(found);
    h->metas.clear();
    for (size_t k = 0; k < found; ++k) {
        SmfTrackState& t = h->state[k];
        static_cast<SmfCursor&>(t) = SmfCursor{};
        t.sysexPos = 0;
        t.sysexLeft = 0;
        t.metaDelta = 0;
        t.scanned = false;
        t.metaFirst = t.metaCount = 0;
        t.searches.clear();
        t.start = t.pos = spans[k][0];
        t.end = spans[k][1];
    }
    return 1;
}

int32_t SmfTrackCount(SmfHandle h) { return h ? h->tracks : 0; }

// A track without a state (negative, past the count or missing) reads nothing.
int32_t SmfReadEvent(SmfHandle h, int32_t track, SmfEvent* event, SysXList* sysex) {
    if (!h || h->mode != 'r' || !event || size_t(track) >= h->state.size()) return 0;
    return h->ReadOne(h->state[size_t(track)], event, sysex);
}

int32_t SmfReadTrack(SmfHandle h, int32_t track, SmfEvent* events, int32_t count, SysXList* sysex) {
    if (!h || h->mode != 'r' || !events || size_t(track) >= h->state.size()) return 0;
    SmfTrackState& t = h->state[size_t(track)];
    int32_t n = 0;
    while (n < count && h->ReadOne(t, &events[n], sysex)) ++n;
    return n;
}

int32_t SmfReadEvents(SmfHandle h, int32_t track, SmfEvent* events, int32_t count, SysXList* sysex) {
    if (!h || h->mode != 'r' || !events || size_t(track) >= h->state.size()) return 0;
    SmfTrackState& t = h->state[size_t(track)];
    int32_t n = 0;
    uint64_t tempoDelta = 0;
    while (n < count) {
        SmfEvent ev;
        if (!h->ReadOne(t, &ev, sysex)) break;
        if (ev.status == 0) {
            tempoDelta += uint64_t(ev.delta);
            continue;
        }
        ev.delta = SmfFile::ClampDelta(uint64_t(ev.delta) + tempoDelta);
        tempoDelta = 0;
        events[n++] = ev;
    }
    return n;
}

int32_t SmfGetDivision(SmfHandle h) { return h && h->mode == 'r' ? h->division : 0; }

void SmfReserve(SmfHandle h, size_t bytes) {
    if (h && h->mode == 'w') h->out.reserve(bytes);
}

int32_t SmfSetDivision(SmfHandle h, int32_t ticks) {
    if (!h || h->mode != 'w' || ticks < 1 || ticks > 0x7FFF) return 0;
    h->division = ticks;
    return ticks;
}

namespace {

// The track's meta events in order, as a search from its start meets them: it ends where the
// track ends or is damaged (as the reader would take it), or at a zero status byte.
void ScanMetas(SmfFile* h, SmfTrackState& t) {
    t.scanned = true;
    t.metaFirst = uint32_t(h->metas.size());
    // A scanner of its own over the track, so the reading position stays.
    SmfCursor s = t;
    s.pos = t.start;
    s.ended = false;
    s.running = 0;
    int64_t tick = 0;
    while (!s.ended) {
        tick += h->Vlq(s);
        const uint8_t b = h->Byte(s);
        if (s.ended || b == 0) break;
        // Channel messages and running status first, as the reader takes them.
        if (b < 0xF0) {
            int32_t n;
            if (b & 0x80) {
                s.running = b;
                n = (b & 0xE0) == 0xC0 ? 1 : 2;  // program and pressure: one data byte
            } else {
                if (!s.running) break;
                n = SmfDataBytes(s.running) - 1;
            }
            h->Skip(s, uint64_t(std::max(n, 0)));
        } else if (b == 0xFF) {
            const uint8_t mt = h->Byte(s);
            const uint32_t length = h->Vlq(s);
            if (s.ended || mt == 0x2F) break;
            // Types past 127 are never asked for.
            if (mt < kMetaTypes) {
                if (h->metas.empty()) h->metas.reserve(8);
                h->metas.push_back({tick, s.pos, uint32_t(std::min<size_t>(length, s.end - s.pos)), mt});
            }
            h->Skip(s, length);
        } else if (b == 0xF0 || b == 0xF7) {
            h->Skip(s, h->Vlq(s));
        } else {
            // A system message (the search lets it stand as running status).
            s.running = b;
            h->Skip(s, uint64_t(SmfDataBytes(b)));
        }
    }
    t.metaCount = uint32_t(h->metas.size()) - t.metaFirst;
}

}  // namespace

int32_t SmfFindMeta(SmfHandle h, int32_t track, int32_t type, const uint8_t** dataOut, int32_t* lengthOut) {
    if (!h || h->mode != 'r' || size_t(track) >= h->state.size() || uint32_t(type) >= uint32_t(kMetaTypes)) return -1;
    SmfTrackState& t = h->state[size_t(track)];
    if (!t.scanned) ScanMetas(h, t);
    SmfMetaSearch* search = nullptr;
    for (SmfMetaSearch& m : t.searches)
        if (m.type == type) search = &m;
    if (!search) {
        // Room for the few types a reader asks after, at once rather than a step at a time.
        if (t.searches.empty()) t.searches.reserve(8);
        t.searches.push_back({0, uint8_t(type)});
        search = &t.searches.back();
    }
    const SmfMetaEvent* metas = h->metas.data() + t.metaFirst;
    const uint32_t count = t.metaCount;
    uint32_t k = search->next;
    while (k < count && metas[k].type != type) ++k;
    if (k >= count) {
        search->next = count;
        return -1;
    }
    const SmfMetaEvent& m = metas[k];
    search->next = k + 1;
    h->staging.assign(h->bytes + m.pos, h->bytes + m.pos + m.length);
    if (dataOut) *dataOut = h->staging.data();
    if (lengthOut) *lengthOut = int32_t(m.length);
    return int32_t(std::min<int64_t>(m.tick, INT32_MAX));
}

int32_t SmfWriteEvents(SmfHandle h, int32_t track, const SmfEvent* events, int32_t count, const SysXList* sysex) {
    if (!h || h->mode != 'w' || !events || count <= 0) return 0;
    SelectTrack(h, track);
    for (int32_t i = 0; i < count; ++i) WriteOne(h, events[i], sysex);
    return count;
}

int32_t SmfWriteMeta(SmfHandle h, int32_t track, int32_t type, const void* data, int32_t delta) {
    if (!h || h->mode != 'w' || type < 0 || type > 0x7F) return -1;
    SelectTrack(h, track);
    FlushPending(h);
    WriteDelta(h, delta);
    const int32_t length = MetaLength(type, data);
    h->out.push_back(0xFF);
    h->out.push_back(uint8_t(type));
    AppendVlq(&h->out, uint32_t(length));
    if (length > 0) {
        if (data) {
            const auto* d = static_cast<const uint8_t*>(data);
            h->out.insert(h->out.end(), d, d + length);
        } else {
            h->out.insert(h->out.end(), size_t(length), uint8_t(0));
        }
    }
    h->wRunning = 0;
    return 1;
}
