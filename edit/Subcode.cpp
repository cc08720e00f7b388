/*
 * Takes one user bit from each sample word, left before right, and feeds two detectors: one
 * gathers packets between sync gaps, the other watches the longest run of ones. DecodeSubcodeBlock
 * drives both frame by frame, then reports a packet if there is one and a short run otherwise. Bit
 * positions, the last track and index and the start-marker memory live in one shared state, so a
 * packet may cross buffers, while a CallResult holds what a single buffer showed.
 */
#include "edit/Subcode.h"

#include <algorithm>

namespace {

constexpr int32_t kSyncZeros = 23;         // a 1 after more zeros than this starts a packet
constexpr int32_t kPacketBits = 1176;      // 98 symbols of 12 bits
constexpr int32_t kPacketPosLimit = 1180;
constexpr int32_t kSymbolBits = 12;
constexpr int32_t kSymbolRestart = 7;      // a 1 past this symbol position is a new symbol's start
constexpr int32_t kAddressSymbol = 6;      // set: the packet is not of the position kind
constexpr int32_t kFirstDataSymbol = 8;
// A frame carries two bits, so a packet of 1176 bits takes 588 frames and this limit is 20 packets
// long.
constexpr int32_t kStaleLimit = 11760;     // frames after which a found packet counts as gone
constexpr int32_t kStaleAfterReset = 10;
constexpr int32_t kHysteresisMax = 10;
constexpr uint32_t kTopBit = 0x80000000u;

struct DecoderState {
    int32_t zeroRun = 0;
    int32_t oneRun = 0;
    int32_t packetPos = 0;
    int32_t symbolPos = 0;
    uint32_t word = 0;
    uint32_t mask = kTopBit;
    bool addressFlag = false;
    int32_t stale = kStaleAfterReset;
    int32_t hysteresis = 0;
    bool startPrevious = false;
    int32_t lastTrack = 0;
    int32_t lastIndex = 0;
};

DecoderState g_State;

// Per call: what the buffer has shown so far.
struct CallResult {
    bool packet = false;
    uint32_t packetWord = 0;
    int32_t packetFrame = 0;
    int32_t largestOneRun = 0;
    int32_t shortRun = 0;     // 0, 1 or 2
    int32_t startFrame = -1;
};

// Two decimal digits, one per nibble: 0x42 gives 4 * 10 + 2 = 42.
int32_t FromBcd(uint32_t byte) { return int32_t((byte >> 4) * 10 + (byte & 0xF)); }

// With several packets in one buffer the last word wins, but the frame stays that of the first. A
// packet with the address flag still resets the stale count.
void CompletePacket(DecoderState& s, CallResult& r, int32_t frame) {
    if (!s.addressFlag) {
        r.packetWord = s.word;
        if (!r.packet) r.packetFrame = frame;
        r.packet = true;
    }
    s.stale = 0;
}

void UserBit(DecoderState& s, CallResult& r, bool bit, int32_t frame) {
    if (bit) {
        if (s.zeroRun > kSyncZeros) {
            // The distance from the previous sync must be exactly one packet; anything shorter or
            // longer is dropped without a report.
            if (s.packetPos == kPacketBits) CompletePacket(s, r, frame);
            s.packetPos = 0;
            s.symbolPos = 0;
            s.word = 0;
            s.mask = kTopBit;
            s.addressFlag = false;
        } else if (s.symbolPos > kSymbolRestart) {
            s.symbolPos = 0;
        }
        ++s.oneRun;
        s.zeroRun = 0;
    } else {
        ++s.zeroRun;
        s.oneRun = 0;
    }
    // Only the bit right after a symbol's start bit is read. Symbols 8 to 39 fill the word from
    // bit 31 down; after that the mask is 0 and further bits change nothing.
    if (s.symbolPos == 1) {
        const int32_t symbol = s.packetPos / kSymbolBits;
        if (symbol >= kFirstDataSymbol) {
            if (bit) s.word |= s.mask;
            s.mask >>= 1;
        } else if (symbol == kAddressSymbol && bit) {
            s.addressFlag = true;
        }
    }
    // Both counters stop at their limits, so an overlong gap rests at 1180 and cannot pass for
    // 1176.
    if (s.packetPos < kPacketPosLimit) ++s.packetPos;
    if (s.symbolPos < kSymbolBits) ++s.symbolPos;
    r.largestOneRun = std::max(r.largestOneRun, s.oneRun);
}

// A stream of isolated ones or pairs only, held for a few frames, is a DAT marker.
void ShortRuns(DecoderState& s, CallResult& r, int32_t frame) {
    // The maximum covers the whole call, so one run of three or more rules out a short run for the
    // rest of the buffer.
    const int32_t run = r.largestOneRun;
    if (run == 1 || run == 2) {
        if (s.hysteresis > 0) --s.hysteresis;
        if (s.hysteresis == 0) {
            r.shortRun = run;
            if (run == 2 && r.startFrame < 0) r.startFrame = frame;
        }
    } else if (s.hysteresis < kHysteresisMax) {
        ++s.hysteresis;
        r.shortRun = 0;
    }
}

// A word of 0x03010215 reads as track 3, index 1, minutes 2, seconds 15.
void ReportPacket(DecoderState& s, const CallResult& r, SubcodeRecord* out) {
    out->sc_Packet = 1;
    out->sc_Track = FromBcd(r.packetWord >> 24);
    out->sc_Index = FromBcd((r.packetWord >> 16) & 0xFF);
    out->sc_Minutes = FromBcd((r.packetWord >> 8) & 0xFF);
    out->sc_Seconds = FromBcd(r.packetWord & 0xFF);
    out->sc_TrackChanged = out->sc_Track != s.lastTrack;
    out->sc_IndexChanged = out->sc_Index != s.lastIndex;
    out->sc_EventFrame = r.packetFrame;
    s.lastTrack = out->sc_Track;
    s.lastIndex = out->sc_Index;
}

void ReportShortRun(DecoderState& s, const CallResult& r, SubcodeRecord* out, int32_t suppressStart) {
    out->sc_Run = 1;
    if (r.shortRun == 2) {
        if (!s.startPrevious && !suppressStart) {
            out->sc_Start = 1;
            out->sc_EventFrame = std::max(r.startFrame, 0);
        }
        // Set even when the start was suppressed, so the same marker is not reported by a later
        // call.
        s.startPrevious = true;
    } else {
        s.startPrevious = false;
    }
}

}  // namespace

int32_t DecodeSubcodeBlock(int32_t* buffer, int32_t byteCount, SubcodeRecord* record, int32_t suppressStart) {
    if (!record) return 0;
    *record = SubcodeRecord{};
    DecoderState& s = g_State;
    CallResult r;
    const int32_t frames = buffer && byteCount > 0 ? byteCount / 8 : 0;
    bool lastInvalid = false;
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t* w = reinterpret_cast<uint32_t*>(buffer) + 2 * int64_t(i);
        lastInvalid = ((w[0] | w[1]) & kSubcodeValidity) != 0;
        UserBit(s, r, (w[0] & kSubcodeUserData) != 0, i);
        UserBit(s, r, (w[1] & kSubcodeUserData) != 0, i);
        if (s.stale < kStaleLimit) ++s.stale;
        if (s.stale == kStaleLimit) r.packet = false;
        ShortRuns(s, r, i);
        w[0] &= ~0xFFu;
        w[1] &= ~0xFFu;
    }
    // The bits have been consumed by now, but the last reported track and index stay as they were.
    if (lastInvalid) return 1;
    if (r.packet) {
        ReportPacket(s, r, record);
    } else if (r.shortRun) {
        ReportShortRun(s, r, record, suppressStart);
    }
    return 1;
}

void ResetSubcodeDecoder() { g_State = DecoderState{}; }
