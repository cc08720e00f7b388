#pragma once
// "Project Mixer Setup" (dialog 2143): the number of plain tracks, submix and aux busses, the
// master mode, the track device assignment, the dynamics knob mode and latency compensation of a
// virtual project in one step, with ".mis" presets in the preset folder; one page of the project
// pages (its page buttons close it as OK and post the other pages' commands). The mixer's
// MIXER_SETUP control opens it, MIXER_PRESET applies a preset straight from a menu.
// thread: ui. Not real-time safe: tracks are added through the track-adding path.
#include <cstdint>

#include "mixer/model/MixerSetupPreset.h"
#include "platform/ui/Types.h"

struct ProjektInfo;

namespace mixer {

struct SctrlControl;

constexpr int32_t kMixerSetupDialogId = 2143;
constexpr uint32_t kCmdMixerSetup = 33870;
// Controls of the dialog.
enum : int32_t {
    kMsPresets = 483, kMsSave = 191, kMsLoad = 190, kMsDelete = 194,
    kMsKeepTracks = 1094, kMsKeepBusses = 1095, kMsKeepAuxes = 1096, kMsKeepMasters = 1099,
    kMsTracks = 768, kMsSubmix = 763, kMsAux = 764,
    kMsTracksMinus = 123, kMsTracksPlus = 124, kMsSubmixMinus = 125, kMsSubmixPlus = 126, kMsAuxMinus = 127,
    kMsAuxPlus = 128,
    kMsNoMaster = 1141, kMsStereoMaster = 1090, kMsSurroundMaster = 1092,
    kMsTrackOrder = 117, kMsMasterOrder = 115, kMsAdvancedDyn = 767, kMsLatency = 769,
    kMsIoDevices = 485, kMsRouting = 484, kMsTrackCount = 771, kMsStartTrack = 770, kMsHelp = 57670,
    kMsPageOptions = 3817, kMsPageStatus = 3836, kMsPageMedia = 3820, kMsPageInfo = 3821, kMsPageMixer = 3819,
};
// The mixer's controls.
enum : int32_t { kElMixerSetup = 417, kElMixerPreset = 433 };

// Runs the dialog; nothing for a wave project, a wave view or a project being built or closed.
void OpenMixerSetup(ProjektInfo* pi);
// 0 when the project has no current master section (nothing changes), else 1.
int32_t ApplyMixerSetup(ProjektInfo* pi, const MixerSetupRecord* record);
// flags 1: name is a preset of the preset folder (a plain name); 2: ".mis" is appended. 0 without
// a record or when the file cannot be opened.
int32_t ReadMixerSetupPreset(ProjektInfo* pi, const char* name, MixerSetupRecord* record, uint32_t flags);
// The first six tracks on the 5.1 speaker positions (FL, C, FR, SL, SR, LFE), pan centred, the
// sixth to the LFE only; rename gives them the channel names.
void PlaceTracksOnSurroundSpeakers(ProjektInfo* pi, int32_t rename);
// Preset number n of the preset list read and applied as it stands, its name then the caption of
// the mixer's MIXER_PRESET. 0 when there is no such preset or it could not be applied.
int32_t ApplyMixerSetupPresetNumber(ProjektInfo* pi, int32_t n);
// The ".mis" presets into the dialog's combo box 483.
void FillMixerPresetList(HWND dialog);
// MIXER_SETUP and MIXER_PRESET of a mixer root's group.
void MixerBindSetupControls(ProjektInfo* pi, SctrlControl* group);
// The dialog's template and strings (made once).
void RegisterMixerSetupTemplate();

}  // namespace mixer
