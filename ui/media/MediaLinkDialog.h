#pragma once
// The "Media Link" page of the project properties: the file linked to a project, its File
// Start and correction factor, the link's options, a preview, the video's sound written out,
// and after OK the offer to load that sound into the project. ui thread only.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kMediaLinkDialogId = 135;
// Control ids.
enum : int32_t {
    kMlPath = 123, kMlBrowse = 154, kMlFileStart = 101, kMlFactor = 188, kMlPlayAlways = 184, kMlReload = 187,
    kMlSync = 291, kMlPrioritize = 3932, kMlShowTrack = 191, kMlShowFrames = 195, kMlMuted = 185,
    kMlInProgramWindow = 190, kMlPreview = 189, kMlRemove = 113, kMlExtract = 192, kMlReplace = 193, kMlCopy = 194,
};

// The dialog for the project; afterwards a newly linked video's sound may be loaded.
void EditMediaLink(ProjektInfo* pi);
