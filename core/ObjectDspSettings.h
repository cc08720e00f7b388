#pragma once
// The four-band equalizer block an object carries once its equalizer is used: the band
// defaults, making and dropping the block. The render reads the block; the main thread
// attaches it whole and frees it only while playback is stopped.
#include <cstdint>

struct EqBand;
struct EqBlock;
struct PlayListEntry;

// Every band 0 dB, width 1, type 0 at 100 Hz; from the second 1000 Hz, the third 10000 Hz,
// the fourth 5000 Hz (when n >= 4). Answers n.
int32_t InitEqBands(EqBand* bands, int32_t n);
// Zeroes the block and gives it the four default bands; null -> 0.
int32_t InitObjectDspSettings(EqBlock* block);
// The object's block, made on first use (memory type 1); null without an object or memory.
EqBlock* GetObjectDspSettings(PlayListEntry* object);
// The object's block, or a shared block set to the defaults on every call.
EqBlock* PeekObjectDspSettings(PlayListEntry* object);
// Frees a block that holds only the defaults. While playback runs such a block stays (it
// leaves the signal as it is).
void DropDefaultObjectDspSettings(PlayListEntry* object);
// thread: main, the render not using the object (it is being freed).
void FreeObjectDspSettings(PlayListEntry* object);
// An object copy gets a block of its own with the source's contents.
void CopyObjectDspSettings(PlayListEntry* from, PlayListEntry* to);
// A band with gain, or a low or high pass.
bool EqHasGain(const EqBand* bands, int32_t n);

struct DynamicsRecord;
// The object's dynamics own their distortion table. After a record was copied whole the copy
// drops the source's table slots; both then get working values and a table of their own.
void DetachObjectDynamics(DynamicsRecord* copy);
// The settings of `from` into `to`, which keeps its own table slots.
void CopyObjectDynamics(DynamicsRecord* to, const DynamicsRecord* from);
