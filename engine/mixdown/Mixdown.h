#pragma once
// Offline mixdown: a virtual project rendered by the playback fill on device-less units, or a
// wave project read through its cursors, as fast as the machine goes, into a WAV file of its
// own (8-bit unsigned, 16, packed 24 or 32-bit float) or through a sink (the exporters), at
// another rate, one side or mono, with the peak measured and a dead effect tail cut short. A
// surround project splits into three stereo or six mono files and may go on to an outside
// AC3 encoder.
// thread: ui (stops playback, opens units, asks questions); not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;

// Where the frames of one output go: the mixdown's own WAV writer, or an exporter's adaptor.
class MixdownSink {
public:
    virtual ~MixdownSink() = default;
    virtual bool Open(const char* path, int32_t rate, int32_t channels) = 0;
    // Interleaved frames, full scale 1.0; values beyond it are the sink's to clip.
    virtual bool WriteFloat(const float* frames, int32_t count) = 0;
    // Interleaved 16-bit frames of a 16-bit mix, unchanged.
    virtual bool Write16(const int16_t* frames, int32_t count) = 0;
    // Finishes the file; false when anything failed on the way.
    virtual bool Finish() = 0;
    // Leaves nothing behind (abort, failure).
    virtual void Discard() = 0;
};

// Range kinds.
enum : int32_t { kBounceWhole = 0, kBounceMarked = 1, kBounceWhole44k = 2, kBounceMarked44k = 3 };
// Channel modes.
enum : int32_t { kBounceStereo = 0, kBounceLeft = 1, kBounceRight = 2, kBounceMono = 3 };
// Options.
enum : uint32_t {
    kBounceTailForMarked = 0x8000,  // the tail also after a marked range
    // The quality of a rate change, the highest bit winning (none: as 0x20000).
    kBounceQuality32 = 0x10000,
    kBounceQuality64 = 0x20000,
    kBounceQuality256 = 0x40000,
    kBounceQuality1024 = 0x80000,
};
// Results.
enum : int32_t { kBounceAborted = -1, kBounceFailed = 0, kBounceDone = 1 };

// One bounce as the callers (export commands, the bouncing dialog, freeze) ask for it.
struct BounceParams {
    ProjektInfo* bp_Project = nullptr;
    int32_t bp_RangeKind = kBounceWhole;
    int32_t bp_ChannelMode = kBounceStereo;
    uint32_t bp_Options = 0;
    int32_t bp_TargetRate = 0;  // 0: the project rate
    int32_t bp_Bits = 16;       // 8, 16, 24 or 32 (float); anything else 16; the 16-bit engine 8 or 16
    std::string bp_Path;        // the target file; surround: the name the suffixes go after
    // Null: the mixdown's own WAV files. Not with surround.
    MixdownSink* bp_Sink = nullptr;
    int32_t bp_SurroundFiles = 0;  // 0, 3 stereo or 6 mono files
    bool bp_CallAc3Encoder = false;  // surround: start [Paths] AC3EncoderPath afterwards
    std::string bp_Ac3EncoderPath;   // empty: the setting
    int32_t bp_TailMs = -1;          // -1: [Factors] MilliSecondsAfterObject
    bool bp_MeasurePeak = false;     // also on with bit 0x10 of [Factors] Flags
    bool bp_ShowPeak = true;         // the "Maximum amplitude" message when measured
};

struct BounceReport {
    int32_t br_Result = kBounceFailed;
    int64_t br_Frames = 0;       // frames of each written file
    int32_t br_Rate = 0;
    int32_t br_Channels = 0;
    int32_t br_Peak = 0;         // largest |value| at 16-bit scale (32768 full scale)
    double br_PeakDb = -90.0;
    std::vector<std::string> br_Files;
    std::vector<double> br_SidePeakDb;  // surround: FL, FR, SL, SR, C, LFE
    int64_t br_EncoderPid = 0;
};

// The bounce; the report (optional) says what was written. The source's marked range, play
// mode and playback speed are as before afterwards; a failed or aborted bounce leaves no file.
int32_t BounceToFile(const BounceParams& params, BounceReport* report = nullptr);

// The frames a mixdown of the range kind renders at the project rate before any tail cut:
// [*start, *start + *length), *tail of them the tail.
int32_t ComputeBounceRange(ProjektInfo* pi, int32_t rangeKind, uint32_t options, int32_t tailMs, int32_t* start,
                           int32_t* length, int32_t* tail);

// The end of the last object of a virtual project (0 without objects).
int32_t LastObjectEnd(ProjektInfo* pi);

// The surround files' names: path without extension + suffix + extension.
std::vector<std::string> SurroundFileNames(const std::string& path, int32_t files);

// 20 log10(peak / 32768), -90 for 0.
double PeakToDb(int32_t peak);

// The on-the-fly render of a virtual project for the CD writer: the whole-project mixdown of
// BounceToFile (the same units, range, tail cut and 16-bit conversion) handed out block by
// block as 16-bit stereo little-endian bytes from sample 0, silence past its end. One at a
// time. thread: ui (start, render and stop alike).
// The frames the render holds before its silence (0 when it could not start).
int64_t StartOnTheFlyRender(ProjektInfo* vip);
// The next `bytes` (a multiple of 4) into buffer; a null buffer skips them. false on failure.
bool RenderOnTheFly(void* buffer, int64_t bytes);
// Bytes handed out or skipped so far.
int64_t OnTheFlyRenderPosition();
void StopOnTheFlyRender();
bool OnTheFlyRenderRunning();
