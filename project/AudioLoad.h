#pragma once
// Files turned into open wave projects: project files of the program (RAM and hard-disk),
// WAVE files opened in place as hard-disk wave projects, reader-decoded files, headerless
// data (handed to the import) and MIDI files. CheckFile says what a file is; the loaders
// fill a NewProjectParams record and make the project through the new-document command.
//
// A file is never changed on disk by opening it: damaged files are refused or opened as
// far as they are sound (read-only when their header does not match their data), and a
// damaged hard-disk project is repaired only when the user chose "&Repair".
//
// thread: ui (main thread; ImportFormat is one shared record). Not real-time safe. Overview
// rebuilding is handed to the background graphic-data thread.
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
struct SampleInfo;
struct NewProjectParams;
struct PlayListEntry;
class AudioReader2;

// Load kinds (the `type` of LoadAudioFile).
enum : int32_t { kLoadRamProjekt = 1, kLoadHdProjekt = 2, kLoadMidi = 8, kLoadAudio = 32 };
// Open modes of OpenWaveFromImport.
enum : int32_t {
    kOpenOldRam = 1,
    kOpenOldHd = 2,
    kOpenRaw = 0x2000,
    kOpenWaveInPlace = 32,
    kOpenReaderInPlace = 0x20000020,
};
// ReadChannelData conversions.
enum : int32_t { kConvNone = 0, kConvFlip8 = 1, kConvSwap16 = 2, kConvPcm32ToFloat = 3 };


// A source an older VIP or an EDL plays: the open wave project of that path, else the file
// loaded quietly as a wave project without a window of its own (the VIP shows it). Null when
// the file is missing or not audio.
ProjektInfo* OpenSourceProjekt(const char* path);

// Opens a file as the kind of project asked for. `path` (kMaxPath) is rewritten when the
// project file of an audio file is opened instead. `header` (a caller that only wants the
// file's description) gets it and no project is made. Null when nothing was opened.
ProjektInfo* LoadAudioFile(char* path, int32_t importOption, int32_t type, int32_t showErrors, ProjektInfo* header,
                           ProjektInfo* targetVip, const char* sourcePath, int32_t insertAsObject);
// A hard-disk project file after its sample files were checked; a damaged one is repaired
// only after the user agreed. `slot` holds the open project file, closed here.
ProjektInfo* OpenHdProjectFile(ProjektInfo* targetVip, char* path, plat::MmioHandle* slot, int32_t importOption,
                               const char* sourcePath);
// The wave project that ImportFormat describes; closes or keeps `handle` as the mode needs
// (the slot is null afterwards when it was closed).
ProjektInfo* OpenWaveFromImport(ProjektInfo* targetVip, plat::MmioHandle* slot, int32_t importOption, int32_t mode,
                                const char* path, ProjektInfo* header);
// Reads one track's samples from the handle's position. Short reads leave the rest of the
// track silent and give 0; 1 when every block was read and written.
int32_t ReadChannelData(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle handle, const char* path, int32_t conversion);

// Fills every block of a track in order, with the import progress and the Escape check:
// `fill(data, bytes, ram)` puts the block's bytes into `data` (the block's own memory for a
// RAM block, else a buffer that is then written to the sample file) and returns 0 when its
// source ran short; after that every later block is asked for silence (`silent` set), so
// the rest of the track stays silent in the track's own sample form. 0 when anything fell
// short, was stopped or could not be written. thread: ui.
using BlockFill = int32_t (*)(void* context, uint8_t* data, int32_t bytes, bool ram, bool silent);
int32_t FillTrackBlocks(SampleInfo* si, BlockFill fill, void* context);
// 1 when the overview data may stay as they are; otherwise they are requested from the
// background thread (not in query mode) and 0.
int32_t CheckOverviewFiles(ProjektInfo* pi, ProjektInfo* targetVip, const char* path, int32_t queryOnly);
// Forgets the remembered answer of the overview question (opening a virtual project).
void ResetOverviewQuestion();
