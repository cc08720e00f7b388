#pragma once
// "Options for loading audio files" (dialog 692): how the import command orders and places
// the chosen files and whether the import dialog previews them, kept in the settings word
// "Flags5" (media/ImportList.h). ui thread only.
#include <cstdint>

#include "platform/ui/Types.h"

constexpr int32_t kImportOptionsDialogId = 692;
constexpr int32_t kIoSelectionOrderId = 201;
constexpr int32_t kIoAlphabeticalId = 4053;
constexpr int32_t kIoSyncPositionsId = 291;
constexpr int32_t kIoSelectedTrackId = 4054;
constexpr int32_t kIoOwnTracksId = 4055;
constexpr int32_t kIoNoPreviewId = 4056;
constexpr int32_t kIoNoPreviewAsioId = 4057;
constexpr int32_t kIoGroupId = 319;

// The controls from "Flags5"; OK sets the option bits from them (the others stay). 1 after
// OK, 0 after Cancel.
int32_t RunFormatImportOptions(HWND parent);
