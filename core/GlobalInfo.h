#pragma once
// The program-wide record of the sample store and project model: the pools, the lists of
// open projects, the current wave project and the page cache's list and counters.
#include <cstdint>

#include "core/Lists.h"

struct ProjektInfo;

struct GlobalInfo {
    ListHeader sb_BEPools;     int32_t sb_BEPoolCount;
    ListHeader sb_BEFree;      int32_t sb_BEFreeCount;
    ListHeader sb_PLPools;     int32_t sb_PLPoolCount;
    ListHeader sb_PLFree;      int32_t sb_PLFreeCount;
    ListHeader sb_RLPools;     int32_t sb_RLPoolCount;
    ListHeader sb_RLFree;      int32_t sb_RLFreeCount;
    ListHeader sb_PPPools;     int32_t sb_PPPoolCount;
    ListHeader sb_PPFree;      int32_t sb_PPFreeCount;
    ListHeader sb_OtherList;   int32_t sb_OtherCount;
    ListHeader sb_ProjektList; int32_t sb_Projekts;
    ProjektInfo* sb_OtherProjekt;
    ProjektInfo* sb_CurrentWave;
    ListHeader sb_PLProjektList; int32_t sb_PLProjekts;
    int32_t sb_DeviceWords[16];    // devices and playback
    ListHeader sb_PageList;    int32_t sb_Pages;
    int32_t sb_MaxPages;
    uint32_t sb_PageClock;
    void* sb_ResourceInstance;
    void* sb_ResourceInterface;
    int32_t sb_Word0;              // 0 at start
    int32_t sb_Word15;             // 15 at start
    ListHeader sb_PeakPositions;   int32_t sb_PeakPositionCount;    // at most 1000
    ListHeader sb_PeakPositions2;  int32_t sb_PeakPositionCount2;   // at most 15000
    int32_t sb_PlaybackWords[16];
    int32_t sb_WaveInDevices;
    int32_t sb_WaveOutDevices;
};

// Null before start-up and after exit.
extern GlobalInfo* Global;

// thread: ui. Builds the record with its start values; 0 when it cannot be allocated.
int32_t CreateGlobalInfo();
// thread: ui. Frees every cached page and the record (pools stay).
void FreeGlobalInfo();
