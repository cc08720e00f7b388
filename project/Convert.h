#pragma once
// Changing the bit depth of a wave project and the track converters that paste and import
// use. Tracks hold values right-aligned at their depth in 1, 2 or 4 bytes (4: float, full
// scale 1.0): a change within one storage width shifts every value in place, a change of
// width makes a new project. Overview levels are converted with their track, so no
// overview rebuild follows.
//
// thread: ui (main thread). Not real-time safe: cursors page through the shared cache under
// the program locks. Long walks show "Converting" and end on Escape (ContinueProcessing 0).
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct NewProjectParams;

struct ConversionParams {
    int32_t TargetBits;   // 1..16 or 32 (float)
    int32_t SourceBits;
    int32_t TargetBytes;  // 1, 2 or 4
    int32_t SourceBytes;
    const char* Name;     // the new project's name and folder; both null: ask
    const char* Folder;
};


// Storage width of a depth: 1..8 one byte, 9..16 two, 32 float; 0 for any other depth.
int32_t BytesForBits(int32_t bits);
// Fills the four depth fields; 0 when either depth is not one a track can hold.
int32_t MakeConversionParams(ConversionParams* cp, int32_t sourceBits, int32_t targetBits);

// Converts `count` values of the track from sourceStart into the target from targetStart,
// then each overview level with positions and count / 128. Source and target may be the
// same track when the storage width is equal. 1, or 0 when a cursor could not be made,
// the widths have no converter or the walk was aborted.
int32_t ConvertTrack(SampleInfo* source, SampleInfo* target, int64_t sourceStart, int64_t targetStart, int64_t count,
                     const ConversionParams* params, int32_t trackIndex, int32_t trackCount);
// Rescales the marked range, the pane views and the range entries so the display looks
// unchanged after the change of depth.
void AdjustLevelsForBits(ProjektInfo* pi, const ConversionParams* params);
// Fills np_Name and np_Folder (kMaxPath buffers). 1 when a name and folder were chosen.
int32_t AskConvertTarget(ProjektInfo* pi, NewProjectParams* np, const ConversionParams* params);
// The project itself (same storage width), the new project, or null: cancelled, the new
// project could not be made, or aborted (then the new project and its files are gone).
// The old project is unchanged by every failure of a new-project conversion. An in-place
// change does not stop on Escape: a half-shifted track would hold mixed depths.
ProjektInfo* ConvertWaveProject(ProjektInfo* pi, const ConversionParams* params, int32_t windowOption);
// mode 0: to 16-bit integer, 1: to float. 0 when the project already has that depth.
ProjektInfo* ConvertProjectBits(ProjektInfo* pi, int32_t mode, const char* name, const char* folder,
                                int32_t windowOption);

// The "Change Bit Resolution to" dialog: index i of its 17 buttons is i + 1 bits, 16 float.
int32_t ConvertDialogIndexForBits(int32_t bits);
int32_t ConvertDialogBitsForIndex(int32_t index);
// The command after the dialog: `choice` is the chosen index, negative for Cancel. The
// result of the conversion, the project itself when nothing changed, null on failure.
ProjektInfo* ChangeBitResolution(ProjektInfo* pi, int32_t choice);

// Every value of the mono track twice into the interleaved stereo track, and each overview
// level. 1, or 0 (no cursor, abort, other widths).
int32_t MonoToStereoTrack(SampleInfo* mono, SampleInfo* stereo, int64_t sourceStart, int64_t targetStart,
                          int64_t count);

// thread: any, real-time safe. 16-bit values x 2^-15.
void Convert16ToFloat(const int16_t* in, float* out, int32_t count);
