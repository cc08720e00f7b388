#pragma once
// The fixed settings block (9,476 bytes) of the older project-file layouts. The program
// writes none; the older RAM, hard-disk and virtual-project readers read it after their
// content, either to apply it or, when only probing, for three of its words.
//
// thread: ui. Not real-time safe (file input).
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;

constexpr int32_t kOlderSettingsBytes = 9476;

// What a probe of an older file takes from the block.
struct OlderSettingsProbe {
    uint32_t osp_State;     // the project state
    int32_t osp_Values[2];  // the two project values at 348 and 352
};

// The master fields of the block go to the first master section: its volumes and pans, three
// equalizer bands and their filter states, and the compressor's settings.

// Reads the block at the file's position. With a probe record only its words are taken;
// with a project (and no probe) the block is applied. 1, or 0 when fewer than
// kOlderSettingsBytes could be read (nothing applied).
int32_t ReadOlderProjectSettings(ProjektInfo* pi, plat::MmioHandle file, const char* path, OlderSettingsProbe* probe);
