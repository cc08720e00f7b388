#pragma once
// The effect order of a track or object: up to 19 order codes (the EffectNumbers of the stages)
// in 20 bytes ended by 0, their names and preset key words, the fixed orders, and the order
// preset files (".eo1" a track order, ".eo2" the master order's codes). Plain data; the readers
// check every line and index, so a damaged or foreign file changes nothing it should not.
// thread: main.
#include <cstdint>

#include "core/RtRecords.h"

constexpr int32_t kMaxOrderCodes = kEffectOrderBytes - 1;
enum : uint8_t {
    kOrderEq = 2, kOrderDynamics = 4, kOrderPhaseInvert = 11, kOrderFftFilter = 32, kOrderDehisser = 35,
    kOrderEnhancer = 36, kOrderMultibandDyn = 37, kOrderPluginsPost = 38, kOrderEcho = 39, kOrderDistortion = 69,
    kOrderPluginsPre = 70, kOrderVolume = 71, kOrderGain = 72, kOrderSendPost = 73, kOrderSendPre = 74,
    kOrderPan = 75, kOrderAdvancedDyn = 76, kOrderInserts = 200,
};

// The fixed orders (20 bytes each): a new track and the Reset of a track order; a track read from
// a file without one; a new object; the master key list (the Reset of the master order and the
// only codes a ".eo2" file names).
extern const uint8_t kNewTrackOrder[kEffectOrderBytes];
extern const uint8_t kFileTrackOrder[kEffectOrderBytes];
extern const uint8_t kNewObjectOrder[kEffectOrderBytes];
extern const uint8_t kMasterKeyList[kEffectOrderBytes];

// "???" and "" for codes without a name or key word.
const char* EffectOrderName(int32_t code);
const char* EffectOrderKey(int32_t code);
// 71 to 75 and 200: fixed stages without an on/off switch.
bool IsMixerStageCode(int32_t code);
// First position of code in order, -1 none.
int32_t FindOrderCode(const uint8_t* order, int32_t code);
int32_t OrderLength(const uint8_t* order);
// An order without FX Inserts and with room gets 200 after its last Pan, or at its end.
void EnsureFxInsertsEntry(uint8_t* order);

// ".eo1": 1 written or read, 0 when the file cannot be opened (nothing changes). The reader moves
// the codes the file names to the front in its order and never adds or removes one.
int32_t WriteTrackOrderFile(const uint8_t* order, const char* path);
int32_t ReadTrackOrderFile(uint8_t* order, const char* path);
// ".eo2": the key words of codes (ended by 0; a code without a key word gives an empty line).
// The reader fills codes (20 bytes, at most 19, ended by 0) with the matches of the master key list.
int32_t WriteMasterOrderFile(const uint8_t* codes, int32_t count, const char* path);
int32_t ReadMasterOrderFile(uint8_t* codes, const char* path);
