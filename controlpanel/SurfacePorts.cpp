/*
 * Owns the surface's MIDI ports and translates both ways between MIDI messages and the host's
 * packed parameters. OnInput hands incoming messages to ParseSysEx or ParseShortMessage; the
 * latter finds the control in the setup in force, updates the mode flags in Surface() and queues
 * parameters through PushParameter. In the other direction DispatchFeedback unpacks host values
 * and passes them to the display, the LEDs or the meters. Sends share one lock, since the ui and
 * input threads both use the output. The setup has to be loaded before LEDs are sent, because
 * their messages are looked up in it.
 */
#include "controlpanel/Sac2k.h"
#include "controlpanel/SurfacePorts.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "controlpanel/Panel.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SetupFiles.h"
#include "controlpanel/SurfaceDisplay.h"
#include "controlpanel/LearnDialog.h"
#include "controlpanel/PanelForm.h"
#include "controlpanel/PanelWindows.h"
#include "platform/midi/MidiPorts.h"

namespace panel {

SurfaceState& Surface() {
    static SurfaceState s;
    return s;
}

namespace {

namespace midi = plat::midi;

struct Ports {
    midi::MidiIn* in = nullptr;
    // Closing swaps in null before it takes the lock, so later sends find no port while one in
    // progress can finish.
    std::atomic<midi::MidiOut*> out{nullptr};
    std::mutex outLock;  // sends from the ui and the input thread share the port
    // Set before the ports are opened, so it tells that opening was begun, not that either port
    // was obtained.
    bool open = false;
};
Ports& P() {
    static Ports p;
    return p;
}

// Gate for SendGatedShortMessage; messages sent with SendShortMessage pass regardless.
std::atomic<bool> gFeedback{false};
// The feedback objects exist from the first opening of the ports on.
std::atomic<bool> gFeedbackObjects{false};

std::atomic<bool>& ModeFlag(int32_t id) {
    SurfaceState& st = Surface();
    switch (id) {
    case 182: return st.scrubMode;
    case 261: return st.zoomMode;
    case 282: return st.dropMode;
    case 283: return st.replaceMode;
    case 284: return st.clickMode;
    // Id 285, the one latching mode without a case of its own.
    default: return st.soloMode;
    }
}

// The flag has two uses: RefreshAssignmentLeds does nothing while it is off, and while it is on a
// V-pot push chooses an assignment instead of going to the host. Code that just wants the LEDs
// redrawn therefore sets it, refreshes and clears it again.
void SetAssignmentLedsOn(bool on) { Surface().assignmentLedsOn.store(on, std::memory_order_relaxed); }
// 0 until a reply names the model; the display code puts this byte in its SysEx headers.
std::atomic<uint8_t> gSurfaceModel{0};
// The first block of the SysEx message coming in, and its length so far (input thread only).
uint8_t gSysExHead[midi::kMaxMessage];
uint32_t gSysExHeadCount = 0, gSysExLength = 0;

// SysEx may arrive in several blocks. The first is kept and the rest are merely counted, so
// ParseSysEx can tell a complete message by its kept count equalling its length. Short messages
// get 0 for data bytes they lack.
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

// A control without a learned message gives 0 here, which SendShortMessage refuses, so unlearned
// LEDs need no check by the callers.
void Led(int32_t id, int32_t value) { SendShortMessage(MakeControlMessage(3, id, value)); }

// The key that lights for each V-pot assignment mode (pan, track, EQ, instrument, aux, plug-in).
constexpr int32_t kAssignmentKeys[6] = {267, 266, 268, 271, 269, 270};

// Puts out all six keys before lighting the current one, so at most one stays lit; a mode outside
// 0 to 5 leaves them dark.
void RefreshAssignmentLeds() {
    if (!Surface().assignmentLedsOn.load(std::memory_order_relaxed)) return;
    for (int32_t id : {266, 267, 268, 269, 270, 271}) Led(id, 0);
    const int32_t mode = Surface().assignmentMode.load(std::memory_order_relaxed);
    if (mode >= 0 && mode <= 5) Led(kAssignmentKeys[mode], 127);
}

}  // namespace

bool SurfacePortsOpen() { return P().open; }

// Does nothing when the surface is switched off or the ports are already open, so repeated calls
// do no harm.
void OpenSurfacePorts() {
    PanelState& s = State();
    Ports& p = P();
    if (!s.surfaceOn.load(std::memory_order_acquire) || p.open) return;
    // Set ahead of OpenIn because ParseSysEx drops messages while this is false, and a reply may
    // come as soon as the input runs.
    p.open = true;
    int32_t error = 0;
    p.in = midi::OpenIn(s.ports.midiIn, OnInput, nullptr, &error);
    p.out.store(midi::OpenOut(s.ports.midiOut, &error), std::memory_order_release);
    // Loaded before the LED messages below, which take their status and data bytes from the setup
    // in force.
    LoadCurrentSetupFile();
    ResetFeedbackObjects();
    ResetSacObjects();
    // Released after the resets, so a feedback call that sees the flag also sees the reset
    // objects.
    gFeedbackObjects.store(true, std::memory_order_release);
    SetModeLeds(SacDevice(), 230);
    // The surface's LEDs off, in the order the surface expects them.
    static const int32_t kRanges[][2] = {{33, 40},   {49, 56},   {81, 88},   {113, 120}, {146, 146},
                                         {182, 182}, {251, 255}, {266, 270}, {279, 298}, {303, 311},
                                         {371, 373}};
    for (const auto& r : kRanges)
        for (int32_t id = r[0]; id <= r[1]; ++id) Led(id, 0);
    // The zoom flag outlives a closed port, so its LED is restored instead of cleared.
    Led(261, Surface().zoomMode.load(std::memory_order_relaxed) ? 127 : 0);
    Led(294, 0);
    PushParameter(402, 0, 0, 0);
    SetAssignmentLedsOn(true);
    RefreshAssignmentLeds();
    SetAssignmentLedsOn(false);
}

// The input goes first because its handlers send replies and LEDs through the output.
void CloseSurfacePorts() {
    Ports& p = P();
    if (!p.open) return;
    p.open = false;
    if (p.in) midi::CloseIn(p.in);
    p.in = nullptr;
    midi::MidiOut* out = p.out.exchange(nullptr, std::memory_order_acq_rel);
    if (out) {
        // Waits for a send that fetched the port before the exchange; closing without the lock
        // could pull the port from under it.
        std::lock_guard<std::mutex> lock(p.outLock);
        midi::CloseOut(out);
    }
}

// The message holds the status in its lowest byte and the two data bytes above it. Returns false
// for 0, which stands for no message, and when no output is open.
bool SendShortMessage(uint32_t message) {
    if (message == 0) return false;
    Ports& p = P();
    std::lock_guard<std::mutex> lock(p.outLock);
    midi::MidiOut* out = p.out.load(std::memory_order_acquire);
    if (!out) return false;
    const uint8_t status = uint8_t(message & 0xFF);
    const uint8_t bytes[3] = {status, uint8_t((message >> 8) & 0x7F), uint8_t((message >> 16) & 0x7F)};
    const uint32_t kind = status >> 4;
    // Program change and channel pressure (0xC, 0xD) have one data byte. A status below 0x80 gives
    // a count of 0 and is not sent.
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

// Interprets a message that came complete in one block of at most 32 bytes; a longer or split one
// just triggers the identity probe. Either way the assignment LEDs are sent again at the end.
void ParseSysEx(const uint8_t* bytes, uint32_t count, uint32_t length) {
    if (!bytes || length == 0 || !P().open) return;
    static const uint8_t kIdentityProbe[] = {0xF0, 0x7E, 0x00, 0x66, 0x00, 0x06, 0x01, 0xF7};
    if (length <= 32 && count == length) {
        // Bytes ahead of the 0xF0 are passed over. The loop stops at the last byte, so n is at
        // least 1.
        uint32_t skip = 0;
        while (skip + 1 < length && bytes[skip] != 0xF0) ++skip;
        const uint8_t* m = bytes + skip;
        const uint32_t n = length - skip;
        if (LearnDialogOpen()) PostSysExMessage(m, n);
        AnswerConnectionQuery(m, n);
        SendLongMessage(kIdentityProbe, sizeof kIdentityProbe);
        // The first reply names the model: byte 4, or byte 10 of a universal identity reply.
        if (gSurfaceModel.load(std::memory_order_relaxed) == 0 && n > 4) {
            const uint8_t model = m[4] == 2 ? (n > 10 ? m[10] : 0) : m[4];
            gSurfaceModel.store(model, std::memory_order_relaxed);
        }
    } else {
        SendLongMessage(kIdentityProbe, sizeof kIdentityProbe);
    }
    PushParameter(402, 0, 0, 0);
    SetAssignmentLedsOn(true);
    RefreshAssignmentLeds();
    SetAssignmentLedsOn(false);
}

// Answers a query by sending back a copy with the reply type in byte 5 and the answer in bytes 13
// to 16. Messages that are short, have another header or another type are ignored, and byte 4 is
// not compared.
void AnswerConnectionQuery(const uint8_t* bytes, uint32_t length) {
    static const uint8_t kHeader[4] = {0xF0, 0x00, 0x00, 0x66};
    if (!bytes || length < kConnectionQueryLength || std::memcmp(bytes, kHeader, 4) != 0 ||
        bytes[5] != kConnectionQueryType)
        return;
    uint32_t challenge = 0;
    // The first byte is the lowest: 01 02 03 04 gives 0x04030201.
    for (int32_t i = 0; i < 4; ++i) challenge |= uint32_t(bytes[13 + i] & 0x7F) << (8 * i);
    const uint32_t answer = CallHandshakeAnswer(challenge);
    uint8_t reply[kConnectionQueryLength];
    std::memcpy(reply, bytes, sizeof reply);
    reply[5] = kConnectionReplyType;
    // Data bytes stay 7-bit whatever the routine returns.
    for (int32_t i = 0; i < 4; ++i) reply[13 + i] = uint8_t((answer >> (8 * i)) & 0x7F);
    reply[17] = 0xF7;
    SendLongMessage(reply, sizeof reply);
}

// Gives the zero-based index of the first match, or -1. Status 0 marks an unlearned entry and
// never matches; the second data byte is left to the caller.
int32_t FindSwitchMessage(const ControllerSetup& setup, int32_t status, int32_t data1) {
    for (int32_t k = 0; k < kSwitchMessages; ++k) {
        const ControlEntry& m = setup.switchMessages[k];
        if (m.midiStatus != 0 && m.midiStatus == status && m.midiData1 == data1) return k;
    }
    return -1;
}

// Lets setups that share one switch message take turns. k is the one-based slot whose message
// matched, and the result is the slot to make current, 0 when k is outside 1 to 4. With all four
// messages equal, k is 1 and the current setup goes 1, 2, 3, 4 and back to 1.
int32_t ChooseSwitchSlot(int32_t k, const ControllerSetup& setup) {
    const ControlEntry* m = setup.switchMessages;
    auto eq = [m](int32_t a, int32_t b) {
        return m[a - 1].midiStatus == m[b - 1].midiStatus && m[a - 1].midiData1 == m[b - 1].midiData1;
    };
    const int32_t cur = setup.setupNumber;
    switch (k) {
    case 1:
        if (eq(1, 2) && cur < 2) return 2;
        if (eq(1, 3) && cur < 3) return 3;
        if (eq(1, 4) && cur < 4) return 4;
        return 1;
    case 2:
        if (eq(2, 1) && cur < 2) return 2;
        if (eq(2, 3) && cur < 3) return 3;
        if (eq(2, 4) && cur < 4) return 4;
        if (eq(2, 1)) return 1;
        return 2;
    case 3:
        if (eq(3, 4) && cur == 3) return 4;
        if (eq(3, 2) && cur == 2) return 3;
        if (eq(3, 1) && cur > 2) return 1;
        if (eq(3, 2)) return 2;
        return 3;
    case 4:
        if (eq(4, 3) && cur == 3) return 4;
        if (eq(4, 1) && cur == 4) return 1;
        if (eq(4, 2) && (cur < 2 || cur == 4)) return 2;
        if (eq(4, 3)) return 3;
        return 4;
    default:
        return 0;
    }
}

bool SendGatedShortMessage(uint32_t message) {
    return message != 0 && gFeedback.load(std::memory_order_acquire) && SendShortMessage(message);
}

void SetFeedbackFlag(bool on) { gFeedback.store(on, std::memory_order_release); }
bool FeedbackFlag() { return gFeedback.load(std::memory_order_acquire); }

namespace {

// Feedback carries a float as raw bits. Infinity and NaN become 0, because the value texts rely on
// a number that prints with digits and decimals.
float FloatOf(int32_t bits) {
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}

void ApplyFeedback(int32_t id, int32_t v, int32_t kind) {
    const bool feedback = gFeedback.load(std::memory_order_acquire);
    switch (kind) {
    case 2: case 16:
        SendGatedShortMessage(MakeControlMessage(kind, id, v));
        return;
    case 3:
        if (id >= 312 && id <= 319) {
            // A channel meter: strip in the high nibble, level in the low three bits.
            const uint32_t d = (uint32_t((id - 312) * 16) & 0x7F) + (uint32_t(v) & 7);
            SendShortMessage(0xD0 | (d << 8));
            return;
        }
        SendGatedShortMessage(MakeControlMessage(2, id, v));
        return;
    case 4:
        // Without feedback the SAC-2k's ring keeps the value; its message stays gated.
        if (feedback) ShowVPotValue(id, v, -1000);
        else SetSacRing(SacFeedback(), id, v);
        return;
    case 5:
        if (id == 219) SetTimeDisplayFormat(v);
        else if (id == 220) PutTimeGroup(v);
        else if (id == 400) ShowScrollMessage(v);
        else ShowTrackName(id, v);
        return;
    case 6:
        if (feedback && id == 0) {
            // The offset comes first because the labels read it. Selector 6 lies outside the aux
            // range, so the aux name last chosen stays.
            SetBankOffset(v);
            WriteStripLabels(6);
        }
        return;
    case 7:
        if (feedback && id == 0 && (v == 0 || v == 127))
            Surface().crossfadeMode.store(v == 127, std::memory_order_relaxed);
        return;
    default:
        return;
    }
}

}  // namespace

// Unpacks the reverse of PackParameter: bits 16 to 23 hold the id, bit 15 adds 256 to it, and the
// top byte is the kind or an index. For code 213, 0x03110064 is id 17, kind 3, value 100. Code 216
// brings numbers and names in value2; other codes are ignored.
void DispatchFeedback(int32_t code, int32_t value, int32_t value2) {
    if (!State().open.load(std::memory_order_acquire) || !gFeedbackObjects.load(std::memory_order_acquire)) return;
    const uint32_t packed = uint32_t(value);
    const bool extended = (packed & 0x8000) != 0;
    const int32_t id = int32_t((packed >> 16) & 0xFF) + (extended ? 256 : 0);
    if (code == 213) {
        int32_t kind = 3, v = int32_t(packed & 0xFF);
        if (!extended) {
            kind = int32_t(packed >> 24);
            if (kind == 16) v = int32_t(packed & 0xFFFF);
        } else {
            // Extended ids have no room for a kind in the packed value, so it is looked up by id.
            kind = ExtendedParameterKind(id);
            if (kind == 5) v = int32_t(packed & 0x3FFF);  // a message number
        }
        ApplyFeedback(id, v, kind);
        return;
    }
    if (code != 216) return;
    // Above 256 the top byte is the strip; the value is the low bits without the id.
    const int32_t index = extended ? int32_t(packed >> 24) : 0;
    const int32_t v = extended ? int32_t(packed & 0x7FFF) : int32_t(packed & 0xFF);
    if (id >= 97 && id <= 112) {
        ShowVPotValue(id, v, FloatOf(value2));
    } else if (id >= 17 && id <= 32) {
        // Fader numbers are shown while the lower line belongs to the faders, which a count other
        // than 0 means.
        if (Surface().faderDisplayCount.load(std::memory_order_relaxed) != 0) ShowFaderValue(id, FloatOf(value2), true);
    } else if (id == 404 || id == 405) {
        char chars[4];
        // Four characters in one number, the first in the lowest byte.
        for (int32_t i = 0; i < 4; ++i) chars[i] = char((uint32_t(value2) >> (8 * i)) & 0xFF);
        StoreStripName(index, id == 405, chars);
    }
}

// Builds the message for a control from its learned status and data byte, or 0 when it has none.
// The reader stays alive for the whole call because c points into the setup it holds.
uint32_t MakeControlMessage(int32_t kind, int32_t id, int32_t value) {
    const SetupReader setup;
    const ControlEntry* c = FindControlById(&*setup, id);
    if (!c || c->midiStatus == 0) return 0;
    const uint32_t s = uint32_t(c->midiStatus) & 0xFF, d = uint32_t(c->midiData1) & 0x7F;
    const uint32_t v = uint32_t(value);
    // A pitch-bend fader takes all 14 bits, low seven first: 8192 becomes data bytes 0 and 64.
    // Another control given kind 16 gets just the top seven bits as its value, here 64.
    if (kind == 16 && (s >> 4) == 0xE) return s | ((v & 0x7F) << 8) | (((v >> 7) & 0x7F) << 16);
    if (kind == 16) return s | (d << 8) | (((v >> 7) & 0x7F) << 16);
    return s | (d << 8) | ((v & 0x7F) << 16);
}

// Ids up to 256 carry the kind above the id and ignore index. Higher ids set bit 15, keep 14 value
// bits and put index in the top byte: id 352, value 127, kind 8 packs to 0x0860807F. The result is
// -1 for an index outside 0 to 255.
int64_t PackParameter(int32_t id, int32_t value, int32_t kind, int32_t index) {
    if (id <= 256) return int64_t(uint32_t(value) + (uint32_t(id + kind * 256) << 16)) & 0xFFFFFFFF;
    int32_t scaled = value;
    // Stretches a 7-bit value to the 14-bit range: 127 becomes 16256.
    if (kind == 0) scaled = value * 128;
    else if (kind == 1) scaled = value * 32;
    else if (kind == 8 || kind == 16) index = kind;
    if (index < 0 || index > 255) return -1;
    return int64_t((uint32_t(scaled) & 0x3FFF) | 0x8000u | ((uint32_t(id) & 0xFF) << 16) | (uint32_t(index) << 24));
}

bool PushParameter(int32_t id, int32_t value, int32_t kind, int32_t index) {
    const int64_t packed = PackParameter(id, value, kind, index);
    // The test has to come before narrowing: a valid packed value may have its top bit set and
    // would look negative as 32 bits.
    return packed >= 0 && PushPackedParameter(int32_t(uint32_t(packed)));
}

namespace {

struct CrossfadeKey {
    int32_t control, parameter;
};
// The crossfade editor's keys: pressed, each queues its own parameter (kind 8).
constexpr CrossfadeKey kCrossfadeKeys[] = {
    {33, 363}, {34, 360}, {37, 368}, {38, 370}, {39, 344}, {40, 347}, {49, 362}, {50, 359}, {53, 367},
    {55, 343}, {56, 346}, {81, 337}, {82, 340}, {83, 336}, {84, 334}, {85, 339}, {86, 338}, {88, 335},
    {113, 364}, {114, 361}, {119, 342}, {120, 345}, {186, 332}, {187, 333}, {257, 351}, {258, 350},
    {259, 349}, {260, 348}, {289, 353}, {293, 357}, {296, 358},
};
// Indexed by fader id less 17.
constexpr int32_t kCrossfadeFaders[8] = {322, 323, 320, 321, 324, 325, 326, 327};

void ToggleCrossfadeMode(int32_t id) {
    std::atomic<bool>& mode = Surface().crossfadeMode;
    const bool on = !mode.load(std::memory_order_relaxed);
    mode.store(on, std::memory_order_relaxed);
    Led(id, on ? 127 : 0);
}

// In the crossfade editor's mode the surface's controls drive the editor: true when the control
// was taken (w: the fader's value, kind 16 for a pitch-bend fader).
bool MapCrossfadeControl(int32_t id, int32_t v, int32_t w, int32_t kind) {
    const bool press = v != 0;
    if (id >= 17 && id <= 24) {
        PushParameter(kCrossfadeFaders[id - 17], w, kind == 16 ? 16 : 8, 0);
        return true;
    }
    // The V-pots step the editor's values: turned down (1-63) or up (64-126).
    if (id == 97 || id == 98) {
        if (v >= 1 && v <= 63) PushParameter(id == 97 ? 328 : 329, v, 8, 0);
        else if (v >= 64 && v <= 126) PushParameter(id == 97 ? 330 : 331, v, 8, 0);
        // Values 0 and 127 change nothing, yet the control still counts as taken.
        return true;
    }
    if (id == 103) {
        if (v >= 1 && v <= 64) PushParameter(358, v, 8, 0);
        else if (v >= 66 && v <= 126) PushParameter(357, v, 8, 0);
        return true;
    }
    // Releases are not taken, so ParseShortMessage handles them as it does outside this mode.
    if (!press) return false;
    if (id == 288 || id == 311) {
        // This function runs while the mode is on, so the toggle here turns it off.
        ToggleCrossfadeMode(id);
        PushParameter(352, v, 8, 0);
        return true;
    }
    for (const CrossfadeKey& k : kCrossfadeKeys)
        if (k.control == id) {
            PushParameter(k.parameter, v, 8, 0);
            return true;
        }
    return false;
}

}  // namespace

// Tries one reader after another: the monitor, the learn dialog, the setup switches, the control
// lookup, the crossfade editor, then the handling by id. Timing clock (0xF8) and active sensing
// (0xFE) are dropped first because they arrive constantly.
void ParseShortMessage(int32_t status, int32_t data1, int32_t data2) {
    if (status == 0xF8 || status == 0xFE) return;
    ShowMonitor(status, data1, data2, 0);
    if (LearnDialogOpen()) {
        // The dialog shows and learns; nothing is matched meanwhile.
        PostIncomingMessage(status, data1, data2);
        return;
    }
    // The lookup uses the normalized message, while the pitch-bend test below uses the raw status
    // and data byte.
    const ShortMessage m = NormalizeMidiMessage(status, data1, data2);
    int32_t id = 0;
    {
        const SetupReader setup;
        // A setup switch wins over a control learned on the same message.
        const int32_t k = FindSwitchMessage(*setup, m.status, m.data1);
        if (k >= 0) {
            // Other values of a switch message are swallowed too, so a release neither switches
            // nor reaches a control.
            if (m.data2 == 127) RequestSetupSwitch(k + 1);
            return;
        }
        const ControlEntry* c = FindControlByMessage(&*setup, m.status, m.data1, m.data2);
        if (!c) {
            ShowNotDefined();
            return;
        }
        id = c->controlId;
    }
    if (id != 292) ShowControlValue(id, m.data2);
    const int32_t v = m.data2;
    const bool pitchBend = (status >> 4) == 0xE;
    // Joins the two 7-bit halves: data bytes 0 and 64 give 8192.
    const int32_t w = pitchBend ? (data1 & 0x7F) + data2 * 128 : v;
    const int32_t kind = pitchBend ? 16 : 0;
    if (Surface().crossfadeMode.load(std::memory_order_relaxed) && MapCrossfadeControl(id, v, w, kind)) return;
    if ((id >= 17 && id <= 24) || id == 174) {
        PushParameter(id, w, kind, 0);
        // The count leaves 0 on the first fader move after V-pot use, so 403 is queued once and
        // not for each step of the move.
        if (Surface().faderDisplayCount.fetch_add(1, std::memory_order_relaxed) == 0) PushParameter(403, 127, 0, 0);
        return;
    }
    if (id >= 97 && id <= 104) {
        // The exchange makes the way back to V-pot labels happen once: the first turn after fader
        // use queues the mode's key and rewrites the labels, later turns find 0.
        if (Surface().faderDisplayCount.exchange(0, std::memory_order_relaxed) != 0) {
            const int32_t mode = Surface().assignmentMode.load(std::memory_order_relaxed);
            if (mode >= 0 && mode <= 5) PushParameter(kAssignmentKeys[mode], 127, 0, 0);
            WriteStripLabels(0);
        }
        PushParameter(id, v, 0, 0);
        return;
    }
    if (id >= 129 && id <= 136) {  // fader touch
        PushParameter(id, v, 0, 0);
        if (v == 127) WriteStripLabels(0);
        return;
    }
    if (id >= 186 && id <= 193) {  // V-pot pushes
        // With no assignment key held the push goes to the host. While one is held, a press queues
        // the key of mode 0, 2 or 4 with the V-pot's number as index, and the release is
        // swallowed.
        if (!Surface().assignmentLedsOn.load(std::memory_order_relaxed)) {
            PushParameter(id, v, 0, 0);
        } else if (v != 0) {
            const int32_t mode = Surface().assignmentMode.load(std::memory_order_relaxed);
            const int32_t key = mode == 0 ? 267 : mode == 2 ? 268 : mode == 4 ? 269 : 0;
            if (key) PushParameter(key, v, 0, id - 186);
            WriteStripLabels(id - 186);
        }
        return;
    }
    const bool press = v != 0;
    switch (id) {
    case 182: case 261: case 282: case 283: case 284: case 285:  // latching modes
        // The state flips on the press and the release does nothing, so the LED keeps showing the
        // latched state.
        if (press) {
            std::atomic<bool>& mode = ModeFlag(id);
            const bool on = !mode.load(std::memory_order_relaxed);
            mode.store(on, std::memory_order_relaxed);
            Led(id, on ? 127 : 0);
            PushParameter(id, v, 0, 0);
        }
        return;
    case 262: case 263: case 264: case 265:  // zoom keys, or the cursor keys outside zoom mode
        // Outside zoom mode 262 to 265 go out as 299 to 302.
        PushParameter(Surface().zoomMode.load(std::memory_order_relaxed) ? id : id + 37, v, 0, 0);
        return;
    case 266:
        // Follows the key, so V-pot pushes choose an assignment for as long as it is held.
        SetAssignmentLedsOn(press);
        if (press) {
            Surface().assignmentMode.store(1, std::memory_order_relaxed);
            RefreshAssignmentLeds();
        }
        return;
    case 267:
        PushParameter(267, v, 0, 0);
        // Cleared before the labels are written, since a count left over from fader use would
        // bring up the volume labels.
        Surface().faderDisplayCount.store(0, std::memory_order_relaxed);
        Surface().assignmentMode.store(0, std::memory_order_relaxed);
        SetAssignmentLedsOn(true);
        RefreshAssignmentLeds();
        WriteStripLabels(0);
        // Unlike 268 and 269, this key does not leave the flag on while held.
        SetAssignmentLedsOn(false);
        return;
    case 268: case 269:
        SetAssignmentLedsOn(press);
        if (press) {
            Surface().faderDisplayCount.store(0, std::memory_order_relaxed);
            Surface().assignmentMode.store(id == 268 ? 2 : 4, std::memory_order_relaxed);
            RefreshAssignmentLeds();
        }
        return;
    case 253: case 254:  // fast forward and rewind, or markers and nudging
        Led(id, v);
        // Marker mode is asked first. In either mode the press alone is sent, under another id,
        // while plain transport use needs the release as well.
        if (Surface().markerMode.load(std::memory_order_relaxed)) {
            if (press) PushParameter(id == 253 ? 286 : 287, v, 0, 0);
        } else if (Surface().nudgeMode.load(std::memory_order_relaxed)) {
            if (press) PushParameter(id == 253 ? 374 : 375, v, 0, 0);
        } else {
            PushParameter(id, v, 0, 0);
        }
        return;
    case 279: case 280: {  // marker and nudge exclude each other
        if (press) {
            std::atomic<bool>& mine = id == 279 ? Surface().markerMode : Surface().nudgeMode;
            std::atomic<bool>& other = id == 279 ? Surface().nudgeMode : Surface().markerMode;
            if (mine.load(std::memory_order_relaxed)) {
                mine.store(false, std::memory_order_relaxed);
                Led(id, 0);
            } else {
                mine.store(true, std::memory_order_relaxed);
                // Turning one mode on puts the other's flag and LED out, so both are never left on
                // by these keys.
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
    case 271: case 272: case 273: case 274: case 275: case 276: case 277: case 278: {
        SurfaceState& st = Surface();
        if (st.crossfadeMode.load(std::memory_order_relaxed)) {
            PushParameter(376, 0, 0, id - 271);  // the editor's function key, by its index
            return;
        }
        if (!st.meterSelectArmed.load(std::memory_order_relaxed)) {
            if (press) PushParameter(id, v, 0, 0);
            return;
        }
        // The meter key is held: the function keys choose the LCD meter mode.
        static const uint32_t kMeterFlags[5] = {0x16, 0x39, 0x3A, 0x35, 0x36};
        if (id <= 275) {
            // Set before the mode messages, so values stop being written under the strips as the
            // meters take over.
            st.lcdMetersOn.store(true, std::memory_order_relaxed);
            // Puts each strip back to mode 0 before the chosen flags are applied.
            SetMeterModes(0x02);
            SetMeterModes(kMeterFlags[id - 271]);
            PushParameter(292, 127, 0, 0);
        } else if (id == 278) {
            PushParameter(292, 0, 0, 0);
            st.lcdMetersOn.store(false, std::memory_order_relaxed);
            SetMeterModes(0x02);
            SetAssignmentLedsOn(true);
            RefreshAssignmentLeds();
            WriteStripLabels(0);
            PushParameter(402, 0, 0, 0);
            SetAssignmentLedsOn(false);
        }
        return;
    }
    case 292:
        Surface().meterSelectArmed.store(press, std::memory_order_relaxed);
        return;
    case 311:  // the crossfade editor's key
        // With the mode on, MapCrossfadeControl has already taken this press, so here the toggle
        // turns the mode on.
        if (press) {
            ToggleCrossfadeMode(id);
            PushParameter(311, v, 0, 0);
        }
        return;
    default:
        // Controls without a rule of their own pass on both press and release unchanged.
        PushParameter(id, v, 0, 0);
    }
}

}  // namespace panel
