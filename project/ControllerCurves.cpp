/*
 * Records received MIDI controllers as points on track curves and plays those curves back as MIDI
 * messages. ReceiveControllerEvent looks for a curve already tied to the event; failing that, the
 * mapping mode picks a track on which Assign ties a new one, and either way the value lands in
 * RecordControllerPoint. That method notes the value in rb_LastSent, the cache
 * SendControllerCurves compares with, so a value just received is not sent straight back.
 * rb_Changes counts edits for the redraw, and gLastOutputMs spaces the output passes across
 * projects. Thinning and extraction from a MIDI object edit the same envelopes outside this live
 * path.
 */
#include "project/ControllerCurves.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "midi/MidiProject.h"
#include "midikern/MidiKern.h"
#include "platform/midi/SysExPattern.h"
#include "core/services/ViewService.h"
#include "project/Envelopes.h"

namespace {

// Indexed by controller number, so the position of an entry matters. A null entry has no name, and
// GetControllerName falls back to the numbered form.
const char* const kGmNames[kControllerCount] = {
    "Bank change", "ModWheel", "Breath", nullptr, "FootPedal", "PortaTime", "Data(RP)", "Volume", "Balance", nullptr,
    "Pan", "Expression", "Effect1", "Effect2", nullptr, nullptr, "Slider1", "Slider2", "Slider3", "Slider4",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "LSB Bank change", "LSB ModWheel", "LSB Breath", nullptr, "LSB FootPedal", "LSB PortaTime", "LSB Data(NRP)",
    "LSB Volume", "LSB Balance", nullptr, "LSB Pan", "LSB Expression", "LSB Effect1", "LSB Effect2", nullptr,
    nullptr, "LSB Slider1", "LSB Slider2", "LSB Slider3", "LSB Slider4", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "SwSustain", "SwPorta", "SwSostenuto", "SwSoft", "SwLegato", "SwHold2", "SndVaraiation", "SndTimbre",
    "SndRelease", "SndAttack", "SndBrightness", "SndCtrl6", "SndCtrl7", "SndCtrl8", "SndCtrl9", "SndCtrl10",
    "Button1", "Button2", "Button3", "Button4", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "Reverb", "Tremolo", "Chorus", "Celeste", "Phaser", "Data up", "Data down", "LSB NRP", "MSB NRP", "LSB RP",
    "MSB RP", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "SndReset", "CtrlReset", "LocalMode", "NotesOff",
    "OmniOn", "OmniOff", "Mono", "Poly",
};
static_assert(sizeof kGmNames / sizeof kGmNames[0] == kControllerCount);

// The mixing software's channel parameters, at 3..45 for channels 1..16 and at 67..109 for 17..32.
const char* const kTrelmixChannel[] = {
    "SurroundX", "SurroundY", "Gain", "Delay", "Volume", "Effect1", "Effect2", "Pan", "EQ1gain", "EQ1frequ",
    "EQ1width", "EQ2gain", "EQ2frequ", "EQ2width", "EQ3gain", "EQ3frequ", "EQ3width", "EQ4gain", "EQ4frequ",
    "EQ4width", "DynThreshold", "DynRatio", "DynKnee", "DynAttack", "DynRelease", "DynGain", "DynRange",
    "DynHold", "DynDecay", "DynWidth", "DynGain2", "Bus1", "Bus2", "Bus3", "Bus4", "Bus5", "Bus6", "Bus7",
    "Bus8", "Aux1", "Aux2", "Aux3", "Aux4",
};
constexpr int32_t kTrelmixChannelCount = int32_t(sizeof kTrelmixChannel / sizeof kTrelmixChannel[0]);
// The two number ranges in TrelmixName are computed from this count; a changed table would shift
// their ends, 45 and 109.
static_assert(kTrelmixChannelCount == 43);

// Leaves out untouched and returns false for numbers without a name (46..51, 59..62, 64..66 and
// from 110 up). Number 5 gives "Gain (Ch)" and 69 gives "Gain (16+Ch)".
bool TrelmixName(int32_t number, std::string* out) {
    if (number >= 3 && number < 3 + kTrelmixChannelCount) {
        *out = std::string(kTrelmixChannel[number - 3]) + " (Ch)";
        return true;
    }
    if (number >= 67 && number < 67 + kTrelmixChannelCount) {
        *out = std::string(kTrelmixChannel[number - 67]) + " (16+Ch)";
        return true;
    }
    switch (number) {
    case 52: *out = "BusVolume (1-8)"; return true;
    case 53: *out = "BusPan (1-8)"; return true;
    case 54: *out = "AuxVolume (1-6)"; return true;
    case 55: *out = "AuxPan (1-6)"; return true;
    case 56: *out = "Stereo Volume (1)"; return true;
    case 57: *out = "FX1 Params (1-14)"; return true;
    case 58: *out = "FX2 Params (1-14)"; return true;
    case 63: *out = "VariPitch"; return true;
    default: return false;
    }
}

// Red, green, blue by row, where row 0 is envelope 2.
const uint8_t kRowColours[kControllerCurves][3] = {
    {64, 0, 64},   {128, 255, 0}, {128, 0, 128},  {0, 0, 255},    {255, 200, 0},  {64, 128, 128},
    {255, 0, 0},   {128, 0, 64},  {255, 255, 0},  {0, 128, 64},   {255, 0, 255},  {128, 255, 255},
    {255, 0, 128}, {128, 128, 64}, {255, 128, 64}, {255, 255, 255},
};

SampleInfo* NextTrack(SampleInfo* si) { return FromNode<SampleInfo>(ListNext(AsNode(si))); }

bool IsCurve(int32_t envelope) {
    return envelope >= kFirstControllerCurve && envelope < kFirstControllerCurve + kControllerCurves;
}

// The flag alone is not enough: the length must also lie in 1..kMidiTemplateBytes, which keeps
// later reads of the template's bytes in bounds.
bool HasTemplate(const RubberBand& b) {
    return (b.rb_Flags & kRbTemplate) && b.rb_Template.mt_Length > 0 && b.rb_Template.mt_Length <= kMidiTemplateBytes;
}

// Points alone make a curve occupied, so a course drawn on a curve without a controller is not
// taken over by automatic mapping.
bool IsFree(const RubberBand& b) {
    return b.rb_Controller < 0 && !HasTemplate(b) && b.rb_PluginSlot == 0 && ListIsEmpty(&b.rb_Points);
}

int32_t CurveValueAt(ProjektInfo* pi, SampleInfo* si, int32_t position, int32_t envelope) {
    return GetEnvelopeValue(pi, si, position, envelope);
}

// Inverse of (d - 64) * 512: 18432 gives 51200 / 512 = 100. The ends -32768 and 32767 give 0 and
// 127.
int32_t ToData(int32_t value) { return std::clamp((value + 32768) / 512, 0, 127); }

// The MIDI flags' rule of the channel a track compares with the event's.
int32_t CompareChannel(const SampleInfo* si, int32_t channel, int32_t mode) {
    // The track's own channel replaces the event's only when the flags are exactly 3, the byte is
    // not 255 and the mode is 0 or 4. The other modes work with the channel as received.
    if (si->si_MidiSettings[2] == 3 && si->si_MidiBytes[3] != 255 && (mode == 0 || mode == 4))
        return si->si_MidiBytes[3] & 15;
    return channel;
}

// Ties the controller to the track's first free curve and records the value as its first point.
// With no free curve left, nothing happens and the event is dropped.
void Assign(ProjektInfo* pi, SampleInfo* si, int32_t channel, int32_t controller, int32_t value, int32_t position,
            const ControllerCurveKeys& keys) {
    for (int32_t e = kFirstControllerCurve; e < kFirstControllerCurve + kControllerCurves; ++e) {
        RubberBand& b = si->si_RubberBands[e];
        if (!IsFree(b)) continue;
        b.rb_Controller = controller;
        // Stored from 1 up, while events count channels from 0; readers subtract 1 and treat a
        // stored 0 like channel 1.
        b.rb_Channel = channel + 1;
        b.rb_Flags |= kRbActive;
        if (keys.ck_Flags & kVfShowReceived) b.rb_Flags |= kRbVisible;
        GetControllerName(controller, b.rb_Name, int32_t(sizeof b.rb_Name), int32_t(keys.ck_Flags));
        RecordControllerPoint(pi, si, value, position, e, 0, keys);
        // Mapping modes 1 to 3 can pick a track without this flag. Unless it were set here, the
        // next event would find the curve but not be recorded.
        si->si_MidiSettings[2] |= kTrackMidiCurves;
        return;
    }
}

// Caller's clock at the last output pass, shared by all projects; -1 means no pass yet, so the
// next one is not held back.
int64_t gLastOutputMs = -1;

}  // namespace

// When several mapping bits are set the first test wins: 0xC0 (half channel and channel) gives
// mode 3. No bit gives mode 0.
int32_t ControllerMappingMode(uint32_t f) {
    if (f & kVfMapNone) return 4;
    if (f & kVfMapDevice) return 1;
    if (f & kVfMapHalfChannel) return 3;
    if (f & kVfMapChannel) return 2;
    return 0;
}

// Mode 0 has no bit of its own, so it gives 0 just as a mode out of range does.
uint32_t ControllerMappingFlag(int32_t mode) {
    static const uint32_t kFlags[5] = {0, kVfMapDevice, kVfMapChannel, kVfMapHalfChannel, kVfMapNone};
    return mode >= 0 && mode < 5 ? kFlags[mode] : 0;
}

// With both naming bits set the GM table wins, and its gaps are not filled from the other one.
// Number 7 gives "Volume" in GM style; number 3 has no entry there and gives the numbered form, as
// do numbers from 128 up.
int32_t GetControllerName(int32_t number, char* out, int32_t size, int32_t style) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (number < 0) return 0;
    std::string name;
    bool named = false;
    if (number < kControllerCount) {
        if (style & kVfNamesGm) {
            if (kGmNames[number]) {
                name = kGmNames[number];
                named = true;
            }
        } else if (style & kVfNamesTrelmix) {
            named = TrelmixName(number, &name);
        }
    }
    if (!named) {
        char text[32];
        std::snprintf(text, sizeof text, "Ctrl. %3d", number);
        name = text;
    }
    // The limit of 30 includes the closing NUL, so 29 characters remain however large the caller's
    // buffer is.
    std::snprintf(out, size_t(std::min(size, 30)), "%s", name.c_str());
    return named ? 1 : 0;
}

// mt_ValueIndex counts from the template's first byte, including a leading F0, so the loop keeps
// the original indices. F0 7D 01 00 F7 with value index 3 gives "7D01xx"; with the two-byte flag,
// F0 7D 01 00 00 F7 gives "7D01xxyy".
void FormatMidiTemplate(const MidiTemplate& t, char* out, int32_t size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (t.mt_Length <= 0 || t.mt_Length > kMidiTemplateBytes) return;
    int32_t first = 0, last = t.mt_Length;
    if (t.mt_Bytes[0] == 0xF0) first = 1;
    if (last > first && t.mt_Bytes[last - 1] == 0xF7) --last;
    const bool two = t.mt_Flags & kMidiTemplateTwoBytes;
    std::string text;
    for (int32_t i = first; i < last; ++i) {
        if (i == t.mt_ValueIndex) text += "xx";
        else if (two && i == t.mt_ValueIndex + 1) text += "yy";
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", t.mt_Bytes[i]);
            text += hex;
        }
    }
    // Fourteen bytes fill 28 characters, so a longer template ends in the first digit of its
    // fifteenth byte.
    if (text.size() > 29) text.resize(29);
    std::snprintf(out, size_t(size), "%s", text.c_str());
}

uint32_t DefaultControllerColour(int32_t row) {
    if (row < 0 || row >= kControllerCurves) return 0;
    const uint8_t* c = kRowColours[row];
    // Red goes into the lowest byte: row 4 (255, 200, 0) becomes 0x0000C8FF.
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
}

uint32_t GetControllerCurveColour(const SampleInfo* si, int32_t envelope) {
    if (!si || !IsCurve(envelope)) return 0;
    const int32_t own = si->si_RubberBands[envelope].rb_Colour;
    // Only -1 means no colour of its own; 0 is a valid choice, black.
    return own != -1 ? uint32_t(own) : DefaultControllerColour(envelope - kFirstControllerCurve);
}

int32_t IsControllerCurveAssigned(const RubberBand* b) {
    if (!b) return 0;
    // A template counts only while the controller is exactly -1; any other negative number leaves
    // the curve unassigned.
    return b->rb_Controller >= 0 || (b->rb_Controller == -1 && HasTemplate(*b)) ? 1 : 0;
}

int32_t IsCurveAssignmentKept(const RubberBand* b) {
    return b && (IsControllerCurveAssigned(b) || b->rb_PluginSlot != 0) ? 1 : 0;
}

// Tracks here carry no instrument of their own, so every track with an active MIDI curve sends.
int32_t TrackSendsControllers(const SampleInfo* si) {
    if (!si) return 0;
    for (int32_t e = kFirstControllerCurve; e < kFirstControllerCurve + kControllerCurves; ++e) {
        const RubberBand& b = si->si_RubberBands[e];
        // Points are not looked at, so a track can count as sending although SendControllerCurves
        // skips its curves while they are empty.
        if ((b.rb_Flags & kRbActive) && b.rb_PluginSlot == 0 && IsControllerCurveAssigned(&b)) return 1;
    }
    return 0;
}

// Writes a value held for the touch time, then a return to the old course. With a hold of 4410
// samples, a first touch at 10000 puts the old value at 10000, the new one at 10001 and 14409, and
// the former course at 14410. A further value at 12000 replaces that tail and holds up to 16409.
void RecordControllerPoint(ProjektInfo* pi, SampleInfo* si, int32_t value, int32_t position, int32_t envelope,
                           int32_t full, const ControllerCurveKeys& keys) {
    if (!pi || !si || !IsCurve(envelope)) return;
    RubberBand& b = si->si_RubberBands[envelope];
    // With full set the curve acts as a switch: any value except the minimum becomes the maximum.
    if (full && value != -32768) value = 32767;
    // At least one sample, even for a zero or negative setting, so the range replaced below is
    // never empty.
    const int32_t hold = int32_t(std::max<int64_t>(1, MsToSamples(pi, std::max(0, keys.ck_HoldMs))));
    // Both values must be read before the points are deleted; afterwards the old course in this
    // range is gone.
    const int32_t old = CurveValueAt(pi, si, position, envelope);
    const int32_t after = CurveValueAt(pi, si, position + hold, envelope);
    DeleteEnvelopePoints(pi, si, position, position + hold, envelope);
    int32_t at = position;
    // A new touch keeps the course up to here.
    if (b.rb_LastPosition >= position || b.rb_LastPosition <= position - hold) {
        AddEnvelopePoint(si, position, old, 0, envelope, 0);
        at = position + 1;
    }
    RubberListEntry* p = AddEnvelopePoint(si, at, value, 0, envelope, 0);
    // The return to the old course is needed only if points follow. At the end of the curve the
    // new value simply stays in force.
    if (p && ListNext(AsNode(p))) {
        AddEnvelopePoint(si, position + hold - 1, value, 0, envelope, 0);
        AddEnvelopePoint(si, position + hold, after, 0, envelope, 0);
    }
    // SendControllerCurves sees this data value as already sent and stays silent until the curve
    // moves to another one.
    if (b.rb_PluginSlot == 0) b.rb_LastSent = ToData(value);
    ++b.rb_Changes;
    b.rb_LastPosition = position;
    b.rb_LastValue = value;
}

// Runs in two stages: first every track is searched for a curve that already matches, then the
// mapping mode may tie a new one. An event is recorded on at most one curve. Projects other than a
// VIP are ignored.
void ReceiveControllerEvent(ProjektInfo* pi, int32_t device, int32_t channel, int32_t controller, int32_t value,
                            int32_t position, const uint8_t* sysex, int32_t sysexLength,
                            const ControllerCurveKeys& keys) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    const int32_t mode = ControllerMappingMode(keys.ck_Flags);
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) {
        const bool records = si->si_MidiSettings[2] & kTrackMidiCurves;
        const int32_t ch = CompareChannel(si, channel, mode);
        for (int32_t e = kFirstControllerCurve; e < kFirstControllerCurve + kControllerCurves; ++e) {
            RubberBand& b = si->si_RubberBands[e];
            if (sysex) {
                if (!records || !HasTemplate(b)) continue;
                midictl::SysExPattern pattern{b.rb_Template.mt_Length, b.rb_Template.mt_ValueIndex,
                                              (b.rb_Template.mt_Flags & kMidiTemplateTwoBytes) ? midictl::kPatternSplit : 0u,
                                              {}};
                std::memcpy(pattern.sp_Bytes, b.rb_Template.mt_Bytes, sizeof pattern.sp_Bytes);
                const int32_t v = midictl::MatchSysExPattern(sysex, sysexLength, &pattern);
                // A negative result means the block does not fit this template, so the search goes
                // on with the next curve.
                if (v < 0) continue;
                RecordControllerPoint(pi, si, (v - 64) * 512, position, e, 0, keys);
                return;
            }
            if (b.rb_Controller != controller || b.rb_PluginSlot != 0) continue;
            if (std::max(0, b.rb_Channel - 1) != ch) continue;
            // A recording track takes a matching event from any device; the device is compared
            // only for tracks that do not record.
            if (records) {
                RecordControllerPoint(pi, si, value, position, e, 0, keys);
                return;
            }
            // The controller is already tied on a track of this device that is not recording. The
            // event ends here, otherwise the mapping below would tie it to a second curve.
            if (si->si_MidiRecordDevice == device) return;
        }
    }
    // SysEx blocks are matched against existing templates but never mapped automatically.
    if (sysex) return;
    if (mode == 4) return;
    // Takes the device's first track with a free curve, whether or not it records yet; Assign
    // switches recording on.
    if (mode == 1) {
        for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) {
            if (si->si_MidiRecordDevice != device) continue;
            for (int32_t e = kFirstControllerCurve; e < kFirstControllerCurve + kControllerCurves; ++e)
                if (IsFree(si->si_RubberBands[e])) {
                    Assign(pi, si, channel, controller, value, position, keys);
                    return;
                }
        }
        return;
    }
    // Spreads channels over consecutive tracks, starting at the device's first recording track.
    // With that track at index 2, channel 5 and controller 70 give offset 21 and track 23 in mode
    // 2, or offset 10 and track 12 in mode 3, where two neighbouring channels share a track.
    if (mode == 2 || mode == 3) {
        int32_t base = 0;
        SampleInfo* first = nullptr;
        for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si), ++base)
            if (si->si_MidiRecordDevice == device && (si->si_MidiSettings[2] & kTrackMidiCurves)) {
                first = si;
                break;
            }
        if (!first) return;
        int32_t offset = controller < 64 ? channel : channel + 16;
        if (mode == 3) offset /= 2;
        SampleInfo* target = TrackAt(pi, base + offset);
        // The computed track may lie past the last one or belong to another device; the event is
        // then dropped.
        if (target && target->si_MidiRecordDevice == device) Assign(pi, target, channel, controller, value, position, keys);
        return;
    }
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) {
        if (si->si_MidiRecordDevice != device || !(si->si_MidiSettings[2] & kTrackMidiCurves)) continue;
        for (int32_t e = kFirstControllerCurve; e < kFirstControllerCurve + kControllerCurves; ++e)
            if (IsFree(si->si_RubberBands[e])) {
                // The channel stored must be the one the search above compares with. If the
                // received channel were stored on a track with its own channel, later events would
                // not match and would take further curves.
                Assign(pi, si, CompareChannel(si, channel, mode), controller, value, position, keys);
                return;
            }
    }
}

// Drops points that lie near the straight line between the last kept point and the next one. The
// first and last points always stay, so fewer than three points change nothing.
void ThinControllerCurve(ProjektInfo*, SampleInfo* si, int32_t envelope) {
    if (!si || !IsCurve(envelope)) return;
    RubberBand& b = si->si_RubberBands[envelope];
    if (b.rb_Count < 2) return;
    ListAccessGuard guard(1);
    // The first point is kept: the line to compare with starts there.
    ListNode* kept = ListFirst(&b.rb_Points);
    int32_t direction = 0;  // -1 below, 1 above
    ListNode* r = kept ? ListNext(kept) : nullptr;
    while (r) {
        // Fetched before r can be removed, because the walk continues from here.
        ListNode* s = ListNext(r);
        if (!s) break;
        const RubberListEntry* k = FromNode<RubberListEntry>(kept);
        const RubberListEntry* rp = FromNode<RubberListEntry>(r);
        const RubberListEntry* sp = FromNode<RubberListEntry>(s);
        bool remove = false;
        if (!ListNext(s)) {
            // Before the last point the line test gives way to a strict one: the point goes only
            // if its value equals that of the last kept point.
            remove = rp->rle_Value == k->rle_Value;
        } else if (k->rle_Position != sp->rle_Position) {
            const double line = k->rle_Value + double(sp->rle_Value - k->rle_Value) *
                                                   double(rp->rle_Position - k->rle_Position) /
                                                   double(sp->rle_Position - k->rle_Position);
            const double d = rp->rle_Value - line;
            // 1024 is two MIDI data steps. From 0 at position 0 to 2000 at 200 the line passes
            // 1000 at 100, so a point of 1600 there is off by 600 and may go.
            if (d > -1024 && d < 1024) {
                const int32_t side = d <= -512 ? -1 : d >= 512 ? 1 : 0;
                // A point off by a full step or more is removed once per side. A second one in
                // succession on the same side is kept, which stops small removals from adding up
                // to a drift.
                if (side != 0 && direction == side) {
                    direction = 0;
                } else {
                    direction = side;
                    remove = true;
                }
            }
        }
        const bool last = !ListNext(s);
        if (remove) {
            RemoveEnvelopePoint(&b, FromNode<RubberListEntry>(r));
            ++b.rb_Changes;
        } else {
            kept = r;
        }
        if (last) break;
        r = s;
    }
}

void ThinTrackControllerCurves(ProjektInfo* pi, SampleInfo* si) {
    for (int32_t e = kFirstControllerCurve; e < kFirstControllerCurve + kControllerCurves; ++e) ThinControllerCurve(pi, si, e);
}

void ThinProjectControllerCurves(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) ThinTrackControllerCurves(pi, si);
}

void ResetControllerRecordState(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    // Covers every envelope of the track, not just the controller curves. It clears the position
    // that marks a running touch and the change count that RedrawTracksWithControllers reads.
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si))
        for (RubberBand& b : si->si_RubberBands) {
            b.rb_LastPosition = 0;
            b.rb_ScratchA = 0;
            b.rb_Changes = 0;
            b.rb_ScratchB = 1;
        }
}

void ResetControllerSendCache(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si))
        for (int32_t e = kFirstControllerCurve; e < kFirstControllerCurve + kControllerCurves; ++e)
            si->si_RubberBands[e].rb_LastSent = -1;
}

void ForgetControllerOutputTime() { gLastOutputMs = -1; }

int32_t RedrawTracksWithControllers(ProjektInfo* pi, int32_t redraw) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    int32_t tracks = 0;
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si), ++tracks) {
        if (!redraw) continue;
        // One changed envelope is enough to redraw the track once. The counts are not cleared
        // here, so the track is redrawn on each such call until ResetControllerRecordState runs.
        for (const RubberBand& b : si->si_RubberBands)
            if (b.rb_Changes > 0) {
                svc::view::RedrawTrackEnvelopes(pi, si);
                break;
            }
    }
    return tracks;
}

void SendControllerCurves(ProjektInfo* pi, int32_t position, int64_t nowMs, int32_t suppress,
                          const ControllerCurveKeys& keys,
                          int32_t (*send)(int32_t device, const uint8_t* bytes, int32_t count)) {
    if (!pi || pi->pi_Kind != kProjektVip || !send || !(keys.ck_Flags & kVfSend)) return;
    // The interval must be exceeded: with 50 ms and a last pass at 1000, a call at 1050 returns
    // and one at 1051 goes on. A clock that starts again lower is held back until
    // ForgetControllerOutputTime is called.
    if (gLastOutputMs >= 0 && nowMs - gLastOutputMs <= keys.ck_ResolutionMs) return;
    // Stamped before the suppress test, so a suppressed pass uses up its interval too. Its changes
    // stay pending, because rb_LastSent is not touched.
    gLastOutputMs = nowMs;
    if (suppress) return;
    for (SampleInfo* si = FirstTrack(pi); si; si = NextTrack(si)) {
        int32_t values[kControllerCurves];
        bool any = false;
        for (int32_t r = 0; r < kControllerCurves; ++r) {
            const RubberBand& b = si->si_RubberBands[kFirstControllerCurve + r];
            // -1 marks a curve that sends nothing in this pass; the second loop skips it.
            values[r] = -1;
            // A curve without points has no course: nothing the user set goes out.
            if (!(b.rb_Flags & kRbActive) || b.rb_PluginSlot != 0 || !IsControllerCurveAssigned(&b) ||
                ListIsEmpty(&b.rb_Points))
                continue;
            values[r] = ToData(CurveValueAt(pi, si, position, kFirstControllerCurve + r));
            any = any || values[r] != b.rb_LastSent;
        }
        if (!any) continue;
        for (int32_t r = 0; r < kControllerCurves; ++r) {
            RubberBand& b = si->si_RubberBands[kFirstControllerCurve + r];
            if (values[r] < 0 || values[r] == b.rb_LastSent) continue;
            // Set before sending, and the result of send is not consulted, so a value goes out
            // once per change.
            b.rb_LastSent = values[r];
            if (HasTemplate(b)) {
                uint8_t bytes[kMidiTemplateBytes];
                const MidiTemplate& t = b.rb_Template;
                // The value is put into a copy; the template itself must keep its bytes for later
                // matching.
                std::memcpy(bytes, t.mt_Bytes, sizeof bytes);
                const int32_t o = t.mt_ValueIndex;
                if (o < 0 || o >= t.mt_Length) continue;
                // Splits the 7-bit value into its upper three and lower four bits: 100 becomes 6
                // and 4. If the value sits on the last byte, there is no room for the second part
                // and the whole value goes into one byte.
                if ((t.mt_Flags & kMidiTemplateTwoBytes) && o + 1 < t.mt_Length) {
                    bytes[o] = uint8_t((values[r] >> 4) & 7);
                    bytes[o + 1] = uint8_t(values[r] & 15);
                } else {
                    bytes[o] = uint8_t(values[r]);
                }
                send(si->si_MidiPlayDevice, bytes, t.mt_Length);
            } else {
                // Stored channel 10 with controller 7 and value 100 gives B9 07 64.
                const uint8_t cc[3] = {uint8_t(0xB0 | (std::max(0, b.rb_Channel - 1) & 15)), uint8_t(b.rb_Controller & 127),
                                       uint8_t(values[r])};
                send(si->si_MidiPlayDevice, cc, 3);
            }
        }
    }
}

int32_t ExtractControllerCurves(ProjektInfo* vip, SampleInfo* si, const PlayListEntry* o, const ProjektInfo* source,
                                const MidiJobEvent* events, int32_t count) {
    if (!vip || !si || !o || !source || !events || count <= 0) return 0;
    constexpr int32_t kUnknown = -2, kNone = -1;
    // Remembers the curve found for each channel and controller, so the search, the deletion and
    // the count happen once per pair, however many events it has.
    int32_t slot[16][kControllerCount];
    for (auto& channel : slot)
        for (int32_t& e : channel) e = kUnknown;
    // Shift from source samples to project samples: an object starting at 100000 with source start
    // 20000 gives 80000, so an event at source sample 30000 lands at 110000.
    const int64_t base = int64_t(o->ple_StartZeit) - o->ple_SourceStart;
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t m = events[i].mje_Message;
        if ((m & 0xF0) != 0xB0) continue;
        // Channel, controller and value sit in successive bytes from the lowest up: 0x006407B0 is
        // channel 0, controller 7, value 100.
        const int32_t c = int32_t(m & 15), n = int32_t((m >> 8) & 0x7F), v = int32_t((m >> 16) & 0x7F);
        int32_t& e = slot[c][n];
        if (e == kUnknown) {
            e = kNone;
            for (int32_t k = kFirstControllerCurve; k < kFirstControllerCurve + kControllerCurves && e == kNone; ++k)
                if (si->si_RubberBands[k].rb_Controller == n && si->si_RubberBands[k].rb_Channel == c + 1) {
                    e = k;
                    // Done when the pair is first met, before any of its events is added, so the
                    // points written by this run survive.
                    DeleteEnvelopePoints(vip, si, int32_t(base), int32_t(int64_t(o->ple_EndZeit) - o->ple_SourceStart), k);
                }
            for (int32_t k = kFirstControllerCurve; k < kFirstControllerCurve + kControllerCurves && e == kNone; ++k) {
                RubberBand& b = si->si_RubberBands[k];
                // Differs from IsFree: the template flag alone rules a curve out, while points
                // already on it do not.
                if (b.rb_Controller != -1 || (b.rb_Flags & kRbTemplate) || b.rb_PluginSlot != 0) continue;
                e = k;
                b.rb_Controller = n;
                b.rb_Channel = c + 1;
                b.rb_Flags |= kRbVisible | kRbActive;
                GetControllerName(n, b.rb_Name, int32_t(sizeof b.rb_Name), 0);
            }
            if (e != kNone) ++written;
        }
        // The pair found no curve; its remaining events are skipped without another search.
        if (e == kNone) continue;
        const int64_t at = MsToSamples(source, int32_t(MidiEventMs(events[i]))) + base;
        AddEnvelopePoint(si, int32_t(at), (v - 64) * 512, 0, e, 1);
        ++si->si_RubberBands[e].rb_Changes;
    }
    return written;
}
