#pragma once
// The one way every offline effect and processing command runs: RunEffectCommand, keyed by
// the program-wide EffectNumber. It works out the work range (a wave project's marked range,
// the source range of a virtual project's object), refuses what the project cannot take,
// runs the effect's dialog and, when the user confirms, the processing step
// (edit/EffectProcess.h). Each number has one entry {dialog runner, processor, flags} that the
// effect subsystems fill; a number without an entry is refused with a message naming the
// effect as not available in this version, and the menus show its items disabled.
// Number 200 applies a real-time effect offline, playback routed through it while its dialog
// is open.
//
// thread: ui.
#include <cstdint>

#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
class CAudioEffect;

// What the dialog runner and the processor maker of an entry are handed.
struct EffectCall {
    ProjektInfo* project = nullptr;     // the project the command came from
    ProjektInfo* target = nullptr;      // the wave project processed (a VIP object's source)
    PlayListEntry* object = nullptr;    // a virtual project's object
    PlayListEntry* namedObject = nullptr;  // the object the command named (null: the selection)
    SampleInfo* objectTrack = nullptr;  // its track
    ProjektInfo* vip = nullptr;         // the virtual project of the object
    int32_t number = 0;
    int32_t quick = 0;
    int32_t rtEffect = 0;               // M for 200
    int32_t start = 0, end = 0;         // frames of target
    int32_t channelMode = 0;
    int32_t context = 0;                // 200: 1 a virtual project, 7 a wave project's view
    CAudioEffect* effect = nullptr;     // 200: the slot's chain
    RemoveDcValues removeDc;            // 8: what its dialog measured and chose
    int32_t removeDcChosen = 0;         // removeDc is the dialog's (else the settings' and measured)
};

// Non-zero when the user confirmed (OK or Process).
using EffectDialogRunner = int32_t (*)(EffectCall& call);
// A new processor for the confirmed call (owned by the dispatcher), or null.
using EffectProcessorMaker = EffectProcessor* (*)(EffectCall& call);
// After a confirmed dialog: the effect rendered onto the VIP's objects instead of the range.
// The command's result, or -1 when it does not apply (the processing step follows).
using EffectObjectPass = int32_t (*)(EffectCall& call);

// Entry flags.
enum : uint32_t {
    kEffectDialogOnly = 0x1,   // the dialog's result is the command's; no processing step
};

struct EffectEntry {
    EffectDialogRunner dialog = nullptr;      // null: processing at once
    EffectProcessorMaker processor = nullptr;
    uint32_t flags = 0;
    EffectObjectPass objects = nullptr;
    // The effect in batch processing: a processor over plain blocks (EffectRunInfo.project null,
    // one pass over interleaved channels) holding copies of what it reads, made on the ui thread
    // after the dialog's setup and reused file by file on the batch worker (each Prepare starts
    // again). Null: the effect has no batch step.
    EffectProcessorMaker batch = nullptr;
};

constexpr int32_t kMaxEffectNumber = 256;
// Sets (or, with an entry without dialog and processor, empties) the entry of a number.
void SetEffectEntry(int32_t number, const EffectEntry& entry);
// The entry, or null when the number has none.
const EffectEntry* FindEffectEntry(int32_t number);
int32_t IsEffectAvailable(int32_t number);
// The entries this layer builds: 1 normalise, 8 remove DC offset, 9 switch channels, 21 edit a
// copy, 200 the real-time effects applied offline. 1 and 8 open their dialogs
// (ui/edit/ProcessDialogs.h) unless quick: quick normalise takes [Factors] "NormFaktorHotKey",
// quick remove DC measures the range and takes the threshold and stereo switch of the settings.
void InstallBuiltinEffectEntries();

// The name of a number in messages ("Noise Reduction", ...; "Effect N" for unnamed ones).
const char* EffectDisplayName(int32_t number, char* buffer, int32_t size);

// See the header comment. 0 when nothing was processed, the dialog's result for entries with
// kEffectDialogOnly, otherwise 0 after the processing step. reserved is 0.
int32_t RunEffectCommand(ProjektInfo* pi, int32_t number, int32_t quick, int32_t rtEffect, int32_t reserved,
                         PlayListEntry* object);

// EffectDialogActive (engine/playback/Transport.h) is set while the dispatcher runs an effect's
// dialog or processing.
// Set while playback is routed through the real-time effect of 200.
extern int32_t EffectPreviewRouting;

// Reopens the input monitoring of a virtual project at the end of its scope when the command
// had closed it.
class ReopenMonitoringGuard {
public:
    explicit ReopenMonitoringGuard(ProjektInfo* pi);
    ~ReopenMonitoringGuard();
    ReopenMonitoringGuard(const ReopenMonitoringGuard&) = delete;
    ReopenMonitoringGuard& operator=(const ReopenMonitoringGuard&) = delete;

private:
    ProjektInfo* m_Project;
    bool m_Closed;
};
