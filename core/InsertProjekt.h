#pragma once
// Filling a VIP from the current wave project: one object per track of the source (its
// current range entry or marked range) on consecutive VIP tracks at a position.
//
// thread: ui. Not real-time safe (allocates objects; list changes take ListAccess).
// Failures give null; messages only when asked for (show errors).
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// Program defaults that new objects take (settings layer).
struct VipInsertDefaults {
    uint32_t vd_WaveColor = 0x000000;
    uint32_t vd_BackColor = 0xC0C0C0;
    uint32_t vd_DisplayFlags = 0;   // 0x2000 keeps the default colours
    int32_t vd_FadeInMs = 10;
    int32_t vd_FadeOutMs = 10;
    double vd_Ratio1 = 0.5;
    double vd_Ratio2 = 0.5;
    int32_t vd_ObjectOption = 0;    // sets ple_Flags bit 31
    int32_t vd_Flags2Option = 0;    // sets ple_Flags2 0x80
};
extern VipInsertDefaults InsertDefaults;

// ProgramStateFlags: the VIP takes the rate of the inserted source.
constexpr uint32_t kPsfVipTakesSourceRate = 0x40000000;

// The last object made, or null. `color`/`waveColor` of 0xFFFFFFFF keep the defaults;
// outTrack (may be null) gets the last VIP track filled. kind 1 gives ratio values 0; kind 2
// also takes the fade-out from the fade-in default.
PlayListEntry* InsertProjektIntoVIP(ProjektInfo* vip, int32_t position, int32_t firstTrack, uint32_t color,
                                    uint32_t waveColor, uint32_t flags, const char* name, int32_t redraw,
                                    SampleInfo** outTrack, int32_t kind, int32_t showErrors);
// Makes room first: a track whose span is taken gets an empty track inserted for it.
PlayListEntry* InsertProjektIntoVIPTrack(ProjektInfo* vip, int32_t position, int32_t track, uint32_t color,
                                         uint32_t waveColor, uint32_t flags, const char* name, int32_t wholeRange,
                                         int32_t redraw, SampleInfo** outTrack);
// The first track from startTrack (to the end of the visible tracks) whose span is free.
PlayListEntry* InsertProjektAtFreeTrack(ProjektInfo* vip, int32_t position, int32_t startTrack, uint32_t color,
                                        uint32_t waveColor, uint32_t flags, const char* name, int32_t redraw,
                                        SampleInfo** outTrack);

// The lowest group number 1..59999 that no object of an open VIP carries (0 when none is free).
uint16_t FreeGroupNumber();
// 1 when an object of the track overlaps [start, end).
int32_t TrackSpanTaken(SampleInfo* track, int32_t start, int32_t end);
