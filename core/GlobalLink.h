#pragma once
// The record settings' media link: beside the projects' links, the one a recording without
// playback plays in step with its take. The record dialog takes it from its project and the
// kept take gives it back. ui thread only.
#include <cstdint>

// The link flags the recording path reads (the rest are the media link's own).
enum : int32_t {
    kGlobalLinkActive = 0x1,
    kGlobalLinkReloadAlways = 0x2,
    kGlobalLinkOpen = 0x4,
    // How a project's link is open now (the file open, bit 0x80, the own player's streams and
    // window): the project's own, never copied.
    kGlobalLinkPlayerBits = 0x4 | 0x80 | 0x400 | 0x800,
};

struct GlobalMediaLink {
    // A full path: a cut one would name another file.
    char gl_Path[260] = "";
    // The projects' link flags (kLink...); starts in the main frame's window, muted.
    int32_t gl_Flags = 0x8 | 0x10;
    int32_t gl_FileStart = 0;
    double gl_Factor = 1.0;
};

inline GlobalMediaLink GlobalLink;
