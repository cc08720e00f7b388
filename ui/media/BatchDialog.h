#pragma once
// The "Batch Processing" dialog: the job list with its four pages (source files, effects,
// destination format, destination files), the presets, and "Execute Jobs" with its progress
// window, whose worker the ui thread never waits on. thread: ui.
#include <cstdint>
#include <string>

enum : int32_t { kBatchDialogId = 679, kBatchProgressDialogId = 683 };
// Controls of the batch dialog.
enum : int32_t {
    kBaJobsId = 3001, kBaAddJobId, kBaRemoveJobId, kBaTabId, kBaExecuteId,
    // " Source Files "
    kBaFilesId = 3010, kBaAddFileId, kBaAddFolderId, kBaRemoveId, kBaRemoveAllId, kBaSaveListId, kBaStatusId,
    // " Effects "
    kBaNoChangeAmpId = 3020, kBaNormalizeId, kBaVolumeId, kBaPercentId, kBaNormDbId, kBaVolumeDbId, kBaFadeInId,
    kBaFadeOutId, kBaFadeInLenId, kBaFadeOutLenId, kBaStretchId, kBaDeclipId, kBaDcId, kBaNoiseId,
    kBaDcSetupId, kBaDeclipSetupId, kBaStretchSetupId, kBaNoiseSetupId,
    kBaFxPresetsId = 3040, kBaFxSaveId, kBaFxLoadId, kBaFxDeleteId,
    kBaMasterPresetId = 3046, kBaMasterLoadId, kBaMasterEditId,
    // " Destination Format "
    kBaKeepFormatId = 3050, kBaKeepRateId, kBaKeepBitsId, kBaKeepChannelsId, kBaFormatListId, kBaFormatTextId,
    kBaFormatSettingsId, kBa8Id, kBa16Id, kBa24Id, kBaFloatId, kBaStereoId, kBaLeftId, kBaRightId, kBaMonoId,
    kBaRateId, kBaStandardId, kBaHighId, kBaVeryHighId, kBaUltra1Id, kBaUltra2Id,
    kBaFmPresetsId = 3080, kBaFmSaveId, kBaFmLoadId, kBaFmDeleteId,
    // " Destination Files "
    kBaReplaceId = 3090, kBaBesideId, kBaToFolderId, kBaFolderId, kBaBrowseId, kBaPrefixId, kBaSuffixId,
    kBaDeleteSourcesId, kBaSubFoldersId, kBaDeleteJobsId,
};
// Controls of the progress window.
enum : int32_t { kBpProjectId = 3101, kBpProgressId, kBpCountId };

// Menu command "Batch Processing...".
void RunBatchProcessingDialog();
// The jobs kept for the program run (tests).
int32_t BatchJobCount();
// The current job's mixer master preset (empty: none).
std::string BatchJobMasterPreset();
