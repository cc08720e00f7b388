#pragma once
// The dialogs of the format logic in project/: "File Format" (the header repair of sample
// files), "Change Bit Resolution to" (the depth change) and "Import Format" (headerless
// imports). They only collect the choices and hand them to that logic. Window tier, ui
// thread only.
#include <cstdint>

struct ProjektInfo;
struct WaveFormatChoice;
struct RawImportAnswer;

namespace controls {

// Template ids.
constexpr int32_t kWaveFormatDialogId = 697;
constexpr int32_t kConvertDialogId = 125;
constexpr int32_t kImportFormatDialogId = 156;

// Control ids of "File Format".
constexpr int32_t kWfFileNameId = 253;
constexpr int32_t kWfRateId = 3816;
constexpr int32_t kWf8BitId = 106;
constexpr int32_t kWf16BitId = 105;
constexpr int32_t kWf24BitId = 1168;
constexpr int32_t kWfFloatId = 107;
constexpr int32_t kWfMonoId = 108;
constexpr int32_t kWfStereoId = 4073;

// Control ids of "Import Format": the eight formats by value 0..7, the choices and fields.
constexpr int32_t kImportFormatIds[8] = {247, 248, 245, 246, 252, 249, 250, 251};
constexpr int32_t kImStereoId = 107;
constexpr int32_t kImMonoId = 108;
constexpr int32_t kImRamId = 117;
constexpr int32_t kImHdId = 120;
constexpr int32_t kImRateId = 3816;
constexpr int32_t kImHeaderId = 4058;

// The 17 buttons of "Change Bit Resolution to" by index (index i: i + 1 bits, 16: float).
constexpr int32_t kConvertButtonIds[17] = {136, 137, 138, 139, 140, 141, 142, 106, 144,
                                           145, 146, 147, 148, 149, 150, 105, 107};

// Registers the three templates (again: replaces them).
void EnsureFormatDialogResources();

// "File Format" for `fileName`, opened with `choice`. OK: 1 and the choice in `choice`
// (a rate that is no positive number keeps the one it opened with); Cancel: 0.
int32_t RunWaveFormatDialog(const char* fileName, WaveFormatChoice* choice);
// "Change Bit Resolution to" opened at the index of `currentBits`; the chosen index, or
// -1 for Cancel.
int32_t RunConvertDialog(int32_t currentBits);
// "Import Format" over `answer`. OK: 1 and the answer filled (rate and header length as
// typed; the import logic bounds them); Cancel: 0.
int32_t RunImportFormatDialog(RawImportAnswer* answer);

// The depth-change command: the dialog over the first track's depth, then the conversion.
// The conversion's result; null for Cancel or failure.
ProjektInfo* ChangeBitResolutionWithDialog(ProjektInfo* pi);

}  // namespace controls
