#pragma once
// The rules behind the record dialog's controls that need no window: the format list, the rate
// limits and radios, the unit kind of a channel mode and target, the remaining record time and
// the time texts. thread: any (plain functions).
#include <cstddef>
#include <cstdint>

namespace recdlg {

// The format combo's entries in order: export kind and target.
struct RecordFormat {
    const char* rf_Name;
    int32_t rf_Kind;  // export kind (0 wave)
    int32_t rf_Ram;   // 1: the RAM target
};
constexpr int32_t kRecordFormatCount = 8;
extern const RecordFormat kRecordFormats[kRecordFormatCount];
// The entry of a kind and target; 0 (Wave) for an unknown kind.
int32_t FormatIndexOf(int32_t kind, int32_t ram);
// MP3 and MPEG take only 22050, 32000, 44100 and 48000 Hz.
bool IsMpegKind(int32_t kind);

// Record rates: the radio buttons and their rates (11025 and 16000 have none shown).
struct RateRadio {
    int32_t rr_Id;
    int32_t rr_Rate;
};
constexpr int32_t kRateRadioCount = 9;
extern const RateRadio kRateRadios[kRateRadioCount];
int32_t ClampRecordRate(int32_t rate);  // 5000..192000
// The radio to check for a rate: 0 for 11025, 16000 and rates without a radio.
int32_t RateRadioFor(int32_t rate);
// The rate a kind allows: rates above 48000 become 44100 for compressed kinds other than
// AIFF, and MPEG kinds keep only their four rates.
int32_t RateForKind(int32_t kind, int32_t rate);

// Channel modes: 0 mono, 2 stereo, 3 left input only, 4 right input only.
struct UnitLayout {
    uint32_t ul_Kind;  // record unit open flags (kRk... of engine/devices/RecordUnit.h)
    int32_t ul_Takes;  // the channel argument of the unit's open
    int32_t ul_Slot;   // the take slot the recording writes (0 left, 1 right)
};
UnitLayout RecordUnitLayout(int32_t channelMode, int32_t ram, bool waveFormat, bool encoder);
// Channel mode <-> a track's input kind (1 left, 2 right, 4 stereo, 8 mono).
int32_t ChannelModeOfInput(int32_t inputKind);
int32_t InputOfChannelMode(int32_t channelMode);

// What the remaining record time depends on. The take limit counts samples (frames of one
// take channel), not bytes, so a 24-bit or float take gets no less time than a 16-bit one.
struct RemainingTime {
    int64_t rt_TakeFrames = 0;   // frames in the take file when recording started
    int32_t rt_Rate = 44100;     // the rate the take is written at
    int64_t rt_ElapsedMs = 0;
    int64_t rt_FreeBytes = -1;   // free space where the take goes; -1 unknown
    int32_t rt_BytesPerFrame = 4;
    bool rt_LengthActive = false;
    int64_t rt_LengthMs = 0;
};
constexpr int64_t kTakeFrameLimit = 0x78000000;
// The time the free space holds (1 MB kept back); -1 unknown.
int64_t FreeMilliseconds(int64_t freeBytes, int32_t bytesPerFrame, int32_t rate);
// Never below 0.
int64_t RemainingMilliseconds(const RemainingTime& t);

// "hh:mm:ss:ff" at 25 frames a second.
void FormatTimeCode(int64_t ms, char* out, size_t size);
// "h:mm:ss" and "hh:mm" edits; -1 when the text is no time. A plain number counts as seconds
// (length) or hours (clock).
int64_t ParseLengthText(const char* text);
void FormatLengthText(int64_t ms, char* out, size_t size);
int32_t ParseClockText(const char* text);  // seconds of the day
void FormatClockText(int32_t seconds, char* out, size_t size);

}  // namespace recdlg
