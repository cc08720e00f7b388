#pragma once
// The project side of the offline mixdown: the mixdown's files become open projects (a new
// wave project, an object in the source VIP, a new VIP, the "_SUR.VIP" of a surround split)
// or more of a loaded wave project, with the source's ranges and markers of the rendered
// span; the free-space check before; the temporary float mixdown of the export commands (held
// under 2 GB). Also the bounce choices of the bouncing dialog as the flag words and the ".bou"
// presets keep them.
// thread: ui; not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

#include "core/services/Service.h"
#include "engine/mixdown/Mixdown.h"

struct ProjektInfo;

// ---- choices ---------------------------------------------------------------------------

enum : int32_t { kRangeMarked = 0, kRangeToLastObject = 1, kRangeComplete = 2, kRangeFreeze = 3, kRangeGlue = 4 };
enum : int32_t { kGenerateWave = 0, kGenerateObject = 1, kGenerateReplace = 2, kGenerateVip = 3 };
// Format indexes of the track-bouncing form.
enum : int32_t { kFormatWave = 0, kFormatMp3 = 1, kFormatAiff = 2 };
// The "Save in new Format" form's RAM project: a wave mixdown copied into a new RAM project.
enum : int32_t { kFormatRam = 3 };

struct BounceChoices {
    int32_t bc_Range = kRangeMarked;
    int32_t bc_Generate = kGenerateWave;
    int32_t bc_Stereo = kBounceStereo;
    bool bc_CalcDb = false;
    bool bc_ExcludeMaster = false;
    bool bc_ExcludeTrack = false;
    bool bc_OnlySelectedTracks = false;
    bool bc_MultiTrack = false;
    int32_t bc_Format = kFormatWave;
    int32_t bc_SurroundTracks = 0;  // 0 six mono files, 1 three stereo files
    bool bc_Ac3Encoder = false;
    bool bc_SurroundMode = false;
    int32_t bc_Rate = 44100;
    int32_t bc_Bits = 16;
    // The exporter's stored settings of a preset and the export kind they belong to.
    int32_t bc_FormatType = 0;
    std::vector<uint8_t> bc_FormatPersist;
};

// [Factors] words the choices live in between uses.
struct BounceFlagWords {
    uint32_t Flags = 0, Flags2 = 0, Flags3 = 0, Flags4 = 0;
};
// The stored choices (the exclusions on for Generate 1 and 2); rate and format stay.
void ChoicesFromFlags(const BounceFlagWords& words, BounceChoices* choices);
// Writes the stored choices back (objects ranges store as 0).
void ChoicesToFlags(const BounceChoices& choices, BounceFlagWords* words);

// ---- presets ---------------------------------------------------------------------------

enum : int32_t { kPresetRead = 1, kPresetMissing = 0, kPresetWrongFormat = -1 };
// The ".bou" file and, with stored exporter settings, the ".bof" beside it.
bool WriteBouncePreset(const char* path, const BounceChoices& choices);
// Each value read over the current one; values out of their range keep the current one,
// bits other than 8, 24 and 32 are 16, SurroundMode only for a surround project. A ".bof"
// is taken only when it is as long as FormatPersistLen says (at most 1 MiB). Nothing is
// changed unless kPresetRead.
int32_t ReadBouncePreset(const char* path, bool surroundProject, BounceChoices* choices);
// The ".bof" path of a ".bou" path.
std::string BounceFormatFilePath(const std::string& bouPath);

// ---- projects --------------------------------------------------------------------------

struct ProjectBounce {
    BounceParams pb_Bounce;         // bp_Path: the file the result project gets
    int32_t pb_Generate = kGenerateWave;
    bool pb_Show = true;            // the result is shown
    // An open wave project the mix goes into (its width and sides) instead of a new one:
    // appended after its end, or with pb_Extend from 0, lengthened to at least the mix.
    ProjektInfo* pb_Target = nullptr;
    bool pb_Extend = false;
    // A new object of the source VIP is an undo step "Bouncing" of its own.
    bool pb_Undo = true;
    // How a shown wave result is shown (null: its own window).
    void (*pb_ShowWave)(ProjektInfo* result) = nullptr;
};

// The mixdown as open projects. Null, with nothing left on disk, when refused (an open
// project of that name, no room accepted), failed or aborted. The new VIP for kGenerateVip.
// With a target: the target, or null with the target as it was. report (optional) as
// BounceToFile's; its br_Files the files made.
ProjektInfo* BounceToProject(const ProjectBounce& bounce, BounceReport* report = nullptr);
ProjektInfo* BounceIntoProject(const ProjectBounce& bounce, BounceReport* report = nullptr);

// The wave result of a mixdown as a new RAM project "<name>.RAP" beside it (a window only with
// window set), saved. Only once that project is saved is the result closed and its files
// deleted; a failed save keeps the result and closes the RAM project. The RAM project, or null
// with the result as it was.
ProjektInfo* BounceResultToRamProject(ProjektInfo* result, bool window);

// ---- linked wave files ----------------------------------------------------------------

// A VIP made over a span of an outside wave file: saving it writes the span back into that
// file. The link lasts while the project it was made for is open.
struct LinkedWave {
    std::string lw_Path;
    int32_t lw_Start = 0;   // where the file's frames lie in the VIP
    int32_t lw_Length = 0;  // the file's frames
};
void SetLinkedWave(ProjektInfo* vip, const LinkedWave& link);
// The project's link, or null (none, or the project it was made for is gone).
const LinkedWave* FindLinkedWave(ProjektInfo* vip);
// The VIP's marked range rendered into the linked file in the file's own width, sides and
// rate, its values replacing the file's from its start (the file is not lengthened). The
// file's wave project, or null with the file as it was.
ProjektInfo* WriteBackLinkedWave(ProjektInfo* vip);

// Frames and bytes of one mixdown before it runs (target rate, file width, header).
int64_t BounceResultBytes(const BounceParams& params, int64_t* frames = nullptr);

// The float mixdown of a VIP into the temporary folder for the float exports: min(project
// length, last object end) frames, held below 2 GB (the message, the range cut), as a hidden
// wave project. closeTemp closes it and deletes its files.
ProjektInfo* MixdownVipToTemp(ProjektInfo* vip, int32_t floatFlag);
void CloseTempMixdown(ProjektInfo* pi);
constexpr int64_t kTempMixdownMaxBytes = 0x7FFFFC00;

// The surround split as a new VIP "<target>_SUR.VIP": six mono tracks laid out for
// surround (FL, C, FR, SL, SR, LFE) or three stereo tracks ("Center/LFE", "Front",
// "Surround"). files: as SurroundFileNames gives them. Null on failure.
ProjektInfo* MakeSurroundVip(ProjektInfo* source, const std::string& target, const std::vector<ProjektInfo*>& files);

// A new VIP of the mixdown's results: tracks, the source's rate and display unit, 16-bit,
// 120 BPM, 384 ticks, at least length long. Null on failure.
ProjektInfo* MakeBounceVip(ProjektInfo* like, const std::string& path, int32_t tracks, int32_t length);
// The whole wave project as an object at position on the track (atFree: on the first track
// from there whose span is free). The object, or null.
struct PlayListEntry;
PlayListEntry* InsertProjectWhole(ProjektInfo* vip, ProjektInfo* wave, int32_t position, int32_t track, bool atFree);

// Track marks for the mixer: every track but those of [first, last] is left out (a negative
// bound: the marked tracks of the range, else the current track). Clear takes the marks off.
void MarkTracksForBounce(ProjektInfo* pi, int32_t first, int32_t last);
void ClearBounceMarks(ProjektInfo* pi);
// A frame count the temporary mixdown keeps under kTempMixdownMaxBytes (bytes per frame: 8
// float, 4 otherwise); *cut when it was cut.
int64_t TempMixdownFrames(ProjektInfo* vip, int32_t floatFlag, bool* cut);

// Output layouts 0 .. 10: masters and the new project's flags; layout 0's result has one
// channel (its single master's first).
struct BounceLayout {
    int32_t bl_Masters;
    uint32_t bl_ProjectFlags;
    bool bl_OneChannel;
};
BounceLayout BounceLayoutOf(int32_t layout);

// Freezes (glue: 1, into one object per track) the selected objects of the VIP into path for
// the bouncing dialog; 1 done.
int32_t BounceFreezeSelected(ProjektInfo* vip, const char* path, int32_t glue);
