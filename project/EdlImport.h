#pragma once
// EDL files: a line-oriented description of a multitrack arrangement (rate, tracks, source
// table, objects, volume and pan envelopes, markers), read in two passes into a new VIP.
// Every field is parsed with bounded widths; lines are cut at kEdlMaxLine characters.
//
// thread: ui. Not real-time safe (opens sources, builds a project).
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
struct PlayListEntry;
struct NewProjectParams;

constexpr int32_t kEdlMaxLine = 1024;
constexpr int64_t kEdlMaxFileBytes = 64 << 20;

// Asks for a file when path is null (0 when cancelled); opens it and runs ImportEdl. 1.
int32_t ImportEdlFile(const char* path);
// Builds a VIP from the open file. 1, whether or not a VIP was built.
int32_t ImportEdl(plat::MmioHandle file, const char* fileName);
// 1 when the path has at least four characters and ends in ".EDL" (any case).
int32_t IsEdlFile(ProjektInfo* pi, const char* path);
// The VIP the last ImportEdl built, or null.
extern ProjektInfo* LastEdlProjekt;

