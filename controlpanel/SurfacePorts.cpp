#include "controlpanel/SurfacePorts.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "controlpanel/Panel.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SetupFiles.h"
#include "platform/midi/MidiPorts.h"

namespace panel {

namespace {

namespace midi = plat::midi;

struct Ports {
    midi::MidiIn* in = nullptr;
    std::atomic<midi::MidiOut*> out{nullptr};
    std::mutex outLock;  // sends from the ui and the input thread share the port
    bool open = false;
};
Ports& P() {
    static Ports p;
    return p;
}

// Fader movements since the last V-pot: the upper LCD line shows fader labels while non-zero.
std::atomic<int32_t> gFaderDisplayCount{0};
std::atomic<int32_t> gAssignmentMode{0};
std::atomic<bool> gFeedback{false};
std::atomic<bool> gAssignmentLedsOn{false};
std::atomic<bool> gZoom{false}, gScrub{false}, gMarker{false}, gNudge{false}, gDrop{false}, gReplace{false},
    gClick{false}, gSolo{false}, gMeterSelectArmed{false};

std::atomic<bool>& ModeFlag(int32_t id) {
    switch (id) {
    case 182: return gScrub;
    case 261: return gZoom;
    case 282: return gDrop;
    case 283: return gReplace;
    case 284: return gClick;
    default: return gSolo;
    }
}

void SetAssignmentLedsOn(bool on) { gAssignmentLedsOn.store(on, std::memory_order_relaxed); }
std::atomic<uint8_t> gSurfaceModel{0};
// The first block of the SysEx message coming in, and its length so far (input thread only).
uint8_t gSysExHead[midi::kMaxMessage];
uint32_t gSysExHeadCount = 0, gSysExLength = 0;

void OnInput(void*, int32_t, const midi::MidiInMessage& m) {
    if (m.im_Kind == midi::kInSysEx) {
        if (gSysExLength == 0) {
            std::memcpy(gSysExHead, m.im_Bytes, m.im_Count);
            gSysExHeadCount = m.im_Count;
        }
        gSysExLength += m.im_Count;
        if (m.im_More) return;
        ParseSysEx(gSysExHead, gSysExHeadCount, gSysExLength);
        gSysExLength = gSysExHeadCount = 0;
        return;
    }
    if (m.im_Kind != midi::kInShort || m.im_Count == 0) return;
    ParseShortMessage(m.im_Bytes[0], m.im_Count > 1 ? m.im_Bytes[1] : 0, m.im_Count > 2 ? m.im_Bytes[2] : 0);
}

void Led(int32_t id, int32_t value) { SendShortMessage(MakeControlMessage(3, id, value)); }

// The key that lights for each V-pot assignment mode (pan, track, EQ, instrument, aux, plug-in).
constexpr int32_t kAssignmentKeys[6] = {267, 266, 268, 271, 269, 270};

void RefreshAssignmentLeds() {
    if (!gAssignmentLedsOn.load(std::memory_order_relaxed)) return;
    for (int32_t id : {266, 267, 268, 269, 270, 271}) Led(id, 0);
    const int32_t mode = gAssignmentMode.load(std::memory_order_relaxed);
    if (mode >= 0 && mode <= 5) Led(kAssignmentKeys[mode], 127);
}

}  // namespace

bool SurfacePortsOpen() { return P().open; }

void OpenSurfacePorts() {
    PanelState& s = State();
    Ports& p = P();
    if (!s.surfaceOn.load(std::memory_order_acquire) || p.open) return;
    p.open = true;
    int32_t error = 0;
    p.in = midi::OpenIn(s.ports.midiIn, OnInput, nullptr, &error);
    p.out.store(midi::OpenOut(s.ports.midiOut, &error), std::memory_order_release);
    LoadCurrentSetupFile();
    // The surface's LEDs off, in the order the surface expects them.
    static const int32_t kRanges[][2] = {{33, 40},   {49, 56},   {81, 88},   {113, 120}, {146, 146},
                                         {182, 182}, {251, 255}, {266, 270}, {279, 298}, {303, 311},
                                         {371, 373}};
    for (const auto& r : kRanges)
        for (int32_t id = r[0]; id <= r[1]; ++id) Led(id, 0);
    Led(261, 0);  // zoom mode starts off
    Led(294, 0);
    PushParameter(402, 0, 0, 0);
    SetAssignmentLedsOn(true);
    RefreshAssignmentLeds();
    SetAssignmentLedsOn(false);
}

void CloseSurfacePorts() {
    Ports& p = P();
    if (!p.open) return;
    p.open = false;
    if (p.in) midi::CloseIn(p.in);
    p.in = nullptr;
    midi::MidiOut* out = p.out.exchange(nullptr, std::memory_order_acq_rel);
    if (out) {
        std::lock_guard<std::mutex> lock(p.outLock);
        midi::CloseOut(out);
    }
}

bool SendShortMessage(uint32_t message) {
    if (message == 0) return false;
    Ports& p = P();
    std::lock_guard<std::mutex> lock(p.outLock);
    midi::MidiOut* out = p.out.load(std::memory_order_acquire);
    if (!out) return false;
    const uint8_t status = uint8_t(message & 0xFF);
    const uint8_t bytes[3] = {status, uint8_t((message >> 8) & 0x7F), uint8_t((message >> 16) & 0x7F)};
    const uint32_t kind = status >> 4;
    const uint32_t count = status < 0x80 ? 0 : kind == 0xC || kind == 0xD ? 2 : 3;
    return count && midi::Send(out, bytes, count, midi::NowNs());
}

bool SendLongMessage(const uint8_t* bytes, uint32_t length) {
    Ports& p = P();
    std::lock_guard<std::mutex> lock(p.outLock);
    midi::MidiOut* out = p.out.load(std::memory_order_acquire);
    return out && bytes && length && midi::Send(out, bytes, length, midi::NowNs());
}

void SendDeviceQueries() {
    static const uint8_t kDeviceQuery[] = {0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7};
    static const uint8_t kIdentityRequest[] = {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
    SendLongMessage(kDeviceQuery, sizeof kDeviceQuery);
    SendLongMessage(kIdentityRequest, sizeof kIdentityRequest);
}

uint8_t SurfaceModel() { return gSurfaceModel.load(std::memory_order_relaxed); }

void ParseSysEx(const uint8_t* bytes, uint32_t count, uint32_t length) {
    if (!bytes || length == 0 || !P().open) return;
    if (length <= 32 && count == length) {
        uint32_t skip = 0;
        while (skip + 1 < length && bytes[skip] != 0xF0) ++skip;
        const uint8_t* m = bytes + skip;
        const uint32_t n = length - skip;
        // The first reply names the model: byte 4, or byte 10 of a universal identity reply.
        if (gSurfaceModel.load(std::memory_order_relaxed) == 0 && n > 4) {
            const uint8_t model = m[4] == 2 ? (n > 10 ? m[10] : 0) : m[4];
            gSurfaceModel.store(model, std::memory_order_relaxed);
        }
    }
    static const uint8_t kIdentityProbe[] = {0xF0, 0x7E, 0x00, 0x66, 0x00, 0x06, 0x01, 0xF7};
    SendLongMessage(kIdentityProbe, sizeof kIdentityProbe);
    PushParameter(402, 0, 0, 0);
    SetAssignmentLedsOn(true);
    RefreshAssignmentLeds();
    SetAssignmentLedsOn(false);
}

bool SendGatedShortMessage(uint32_t message) {
    return message != 0 && gFeedback.load(std::memory_order_acquire) && SendShortMessage(message);
}

void SetFeedbackFlag(bool on) { gFeedback.store(on, std::memory_order_release); }

void DispatchFeedback(int32_t code, int32_t value, int32_t) {
    if (code != 213 || !State().open.load(std::memory_order_acquire)) return;
    const uint32_t packed = uint32_t(value);
    int32_t id = int32_t((packed >> 16) & 0xFF), kind = 3, v = int32_t(packed & 0xFF);
    if (packed & 0x8000) {
        id += 256;
    } else {
        kind = int32_t(packed >> 24);
        if (kind == 16) v = int32_t(packed & 0xFFFF);
    }
    if (kind == 3 && id >= 312 && id <= 319) {
        // A channel meter: strip in the high nibble, level in the low three bits.
        const uint32_t d = (uint32_t((id - 312) * 16) & 0x7F) + (uint32_t(v) & 7);
        SendShortMessage(0xD0 | (d << 8));
        return;
    }
    if (kind == 2 || kind == 3 || kind == 16) SendGatedShortMessage(MakeControlMessage(kind == 16 ? 16 : 2, id, v));
}

uint32_t MakeControlMessage(int32_t kind, int32_t id, int32_t value) {
    const SetupReader setup;
    const ControlEntry* c = FindControlById(&*setup, id);
    if (!c || c->midiStatus == 0) return 0;
    const uint32_t s = uint32_t(c->midiStatus) & 0xFF, d = uint32_t(c->midiData1) & 0x7F;
    const uint32_t v = uint32_t(value);
    if (kind == 16 && (s >> 4) == 0xE) return s | ((v & 0x7F) << 8) | (((v >> 7) & 0x7F) << 16);
    if (kind == 16) return s | (d << 8) | (((v >> 7) & 0x7F) << 16);
    return s | (d << 8) | ((v & 0x7F) << 16);
}

int64_t PackParameter(int32_t id, int32_t value, int32_t kind, int32_t index) {
    if (id <= 256) return int64_t(uint32_t(value) + (uint32_t(id + kind * 256) << 16)) & 0xFFFFFFFF;
    int32_t scaled = value;
    if (kind == 0) scaled = value * 128;
    else if (kind == 1) scaled = value * 32;
    else if (kind == 8 || kind == 16) index = kind;
    if (index < 0 || index > 255) return -1;
    return int64_t((uint32_t(scaled) & 0x3FFF) | 0x8000u | ((uint32_t(id) & 0xFF) << 16) | (uint32_t(index) << 24));
}

bool PushParameter(int32_t id, int32_t value, int32_t kind, int32_t index) {
    const int64_t packed = PackParameter(id, value, kind, index);
    return packed >= 0 && PushPackedParameter(int32_t(uint32_t(packed)));
}

void ParseShortMessage(int32_t status, int32_t data1, int32_t data2) {
    if (status == 0xF8 || status == 0xFE) return;
    const ShortMessage m = NormalizeMidiMessage(status, data1, data2);
    int32_t id = 0;
    {
        const SetupReader setup;
        const ControlEntry* c = FindControlByMessage(&*setup, m.status, m.data1, m.data2);
        if (!c) return;
        id = c->controlId;
    }
    const int32_t v = m.data2;
    const bool pitchBend = (status >> 4) == 0xE;
    const int32_t w = pitchBend ? (data1 & 0x7F) + data2 * 128 : v;
    const int32_t kind = pitchBend ? 16 : 0;
    if ((id >= 17 && id <= 24) || id == 174) {
        PushParameter(id, w, kind, 0);
        if (gFaderDisplayCount.fetch_add(1, std::memory_order_relaxed) == 0) PushParameter(403, 127, 0, 0);
        return;
    }
    if (id >= 97 && id <= 104) {
        if (gFaderDisplayCount.exchange(0, std::memory_order_relaxed) != 0) {
            const int32_t mode = gAssignmentMode.load(std::memory_order_relaxed);
            if (mode >= 0 && mode <= 5) PushParameter(kAssignmentKeys[mode], 127, 0, 0);
        }
        PushParameter(id, v, 0, 0);
        return;
    }
    if (id >= 186 && id <= 193) {  // V-pot pushes
        if (!gAssignmentLedsOn.load(std::memory_order_relaxed)) {
            PushParameter(id, v, 0, 0);
        } else if (v != 0) {
            const int32_t mode = gAssignmentMode.load(std::memory_order_relaxed);
            const int32_t key = mode == 0 ? 267 : mode == 2 ? 268 : mode == 4 ? 269 : 0;
            if (key) PushParameter(key, v, 0, id - 186);
        }
        return;
    }
    const bool press = v != 0;
    switch (id) {
    case 182: case 261: case 282: case 283: case 284: case 285:  // latching modes
        if (press) {
            std::atomic<bool>& mode = ModeFlag(id);
            const bool on = !mode.load(std::memory_order_relaxed);
            mode.store(on, std::memory_order_relaxed);
            Led(id, on ? 127 : 0);
            PushParameter(id, v, 0, 0);
        }
        return;
    case 262: case 263: case 264: case 265:  // zoom keys, or the cursor keys outside zoom mode
        PushParameter(gZoom.load(std::memory_order_relaxed) ? id : id + 37, v, 0, 0);
        return;
    case 266:
        SetAssignmentLedsOn(press);
        if (press) {
            gAssignmentMode.store(1, std::memory_order_relaxed);
            RefreshAssignmentLeds();
        }
        return;
    case 267:
        PushParameter(267, v, 0, 0);
        gFaderDisplayCount.store(0, std::memory_order_relaxed);
        gAssignmentMode.store(0, std::memory_order_relaxed);
        SetAssignmentLedsOn(true);
        RefreshAssignmentLeds();
        SetAssignmentLedsOn(false);
        return;
    case 268: case 269:
        SetAssignmentLedsOn(press);
        if (press) {
            gFaderDisplayCount.store(0, std::memory_order_relaxed);
            gAssignmentMode.store(id == 268 ? 2 : 4, std::memory_order_relaxed);
            RefreshAssignmentLeds();
        }
        return;
    case 253: case 254:  // fast forward and rewind, or markers and nudging
        Led(id, v);
        if (gMarker.load(std::memory_order_relaxed)) {
            if (press) PushParameter(id == 253 ? 286 : 287, v, 0, 0);
        } else if (gNudge.load(std::memory_order_relaxed)) {
            if (press) PushParameter(id == 253 ? 374 : 375, v, 0, 0);
        } else {
            PushParameter(id, v, 0, 0);
        }
        return;
    case 279: case 280: {  // marker and nudge exclude each other
        if (press) {
            std::atomic<bool>& mine = id == 279 ? gMarker : gNudge;
            std::atomic<bool>& other = id == 279 ? gNudge : gMarker;
            if (mine.load(std::memory_order_relaxed)) {
                mine.store(false, std::memory_order_relaxed);
                Led(id, 0);
            } else {
                mine.store(true, std::memory_order_relaxed);
                other.store(false, std::memory_order_relaxed);
                Led(id, 127);
                Led(id == 279 ? 280 : 279, 0);
            }
        }
        PushParameter(id, v, 0, 0);
        return;
    }
    case 281: case 288: case 289: case 374: case 375:  // press only
        if (press) PushParameter(id, v, 0, 0);
        return;
    case 290: case 291:
        Led(id, v);
        if (press) PushParameter(id, v, 0, 0);
        return;
    case 296:
        Led(296, v);
        PushParameter(296, v, 0, 0);
        return;
    case 271: case 272: case 273: case 274: case 275: case 276: case 277: case 278:
        // The function keys choose LCD meter modes while the meter key is held; those are not
        // handled yet.
        if (!gMeterSelectArmed.load(std::memory_order_relaxed) && press) PushParameter(id, v, 0, 0);
        return;
    case 292:
        gMeterSelectArmed.store(press, std::memory_order_relaxed);
        return;
    case 311:
        // The crossfade editor's mode remaps the controls; not handled yet, so nothing is queued
        // that the program would take for the plain key.
        return;
    default:
        PushParameter(id, v, 0, 0);
    }
}

}  // namespace panel
