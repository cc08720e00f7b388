// The program's wiring, in its fixed order (app/wiring/Wiring.h): first the engine tier's own
// providers (app/wiring/WiringEngine.cpp), then what the window tier provides to the engine tier,
// service by service in the order of docs/SEAMS.md, then the window tier's services.
#include "app/wiring/Wiring.h"
#include "app/wiring/WiringTables.h"

#include <cstring>

#include "app/settings/App.h"
#include "app/frame/CrashOffer.h"
#include "app/settings/DriveServices.h"
#include "app/frame/EngineHookup.h"
#include "app/doc/ProjectWindows.h"
#include "project/ProjectCopy.h"
#include "app/Startup.h"
#include "controls/ChooseOggBitrate.h"
#include "controls/BitrateDialog.h"
#include "controls/FormatDialogs.h"
#include "controls/MessageBoxes.h"
#include "ui/media/WaveCodecDialog.h"
#include "ui/media/MediaExportDialogs.h"
#include "ui/media/VideoLink.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/WaitWindows.h"
#include "core/CrossfadePreset.h"
#include "core/ProjektLifecycle.h"
#include "core/services/CdService.h"
#include "core/services/CommandsService.h"
#include "core/services/DialogsService.h"
#include "dialogs/SystemOptions.h"
#include "ui/engine/PlaybackDialogs.h"
#include "core/services/MarkersService.h"
#include "core/services/RecordsService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "core/UserServices.h"
#include "platform/ui/Print.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/ObjectPainter.h"
#include "view/PaneTimeDisplays.h"
#include "view/RangeLists.h"
#include "view/Rulers.h"
#include "view/ScrubFeed.h"
#include "view/TitleDisplay.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ViewInstall.h"
#include "app/ControlPanelHost.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"
#include "view/EnvelopePainter.h"
#include "controls/services/CdUiService.h"
#include "engine/devices/EngineMessages.h"
#include "ui/edit/EffectPreview.h"
#include "edit/Navigation.h"
#include "edit/ObjectDrag.h"
#include "view/DrawModes.h"
#include "edit/ProjectOps.h"
#include "edit/VipViews.h"
#include "mixer/window/MixerRoot.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/window/MixerTailGroup.h"
#include "mixer/window/SurroundPanner.h"
#include "mixer/model/SurroundLaw.h"
#include "project/ProjectFile.h"
#include "cd/KindFolders.h"
#include "dialogs/ObjectEditor.h"
#include "midi/editor/MidiEditor.h"

namespace {

// What the layers above the sample store keep for a project: the engine tier's part first,
// then the view's records once the project frees what it owns.
void ProgramProjektStage(ProjektInfo* pi, int32_t stage) {
    // The mixer's root lives as long as its VIP; it lets go before the play buffers do.
    if (pi && stage == kStageReleaseHeld) {
        // At this stage the panners close first, then each track's surround state is forgotten,
        // and the root goes last. The project's track list must still be intact here, because the
        // loop below walks it.
        mixer::CloseSurroundPanners(pi);
        // The list ends at a tail node whose ln_Succ is null, so an empty list runs no pass. The
        // successor is read after the call, so ForgetTrackSurround must leave the node linked. The
        // cast needs the node to sit at the start of SampleInfo.
        for (ListNode* n = pi->pi_Tracks.lh_Head; n && n->ln_Succ; n = n->ln_Succ)
            ForgetTrackSurround(reinterpret_cast<SampleInfo*>(n));
        mixer::MixerFreeRoot(pi, 1);
    }
    // The MIDI editor lets go of a project that goes and of objects an undo restore frees.
    if (pi && stage == kStageDeleteBegin) midied::CloseMidiEditorOfProject(pi);
    // Only an editor showing this very project is emptied; one open on another project keeps its
    // contents.
    if (pi && stage == kStageContentFreeing && midied::EditorContext()->mec_Project == pi)
        midied::RetargetMidiEditor(nullptr, nullptr, 0);
    // Runs for each stage and also for a null project, unlike the guarded steps around it. Steps
    // above this call act before the engine tier at the same stage, steps below act after it, so
    // moving a line across it changes the teardown order.
    EngineTierProjektStage(pi, stage);
    // Its link goes with it (its playback released above): streams, window, players, ports.
    if (pi && stage == kStageDeleteBegin) CloseProjectVideo(pi);
    // The counterpart of MixerFreeRoot above: the root is made once the engine tier has finished
    // its own part of this stage.
    if (pi && stage == kStageTracksMade) mixer::MixerCreateRoot(pi);
    if (pi && stage == kStageFreeOwned) {
        ForgetViewState(pi);
        ForgetProjectControls(pi);
    }
}

// Crossfade preset 0 is the default record "CrossFade", 1 and 2 the records derived from it.
int32_t CrossfadePresetFromSettings(int32_t index, CrossfadePreset* preset) {
    // A null preset or an index outside 0 to kCrossfadePresets - 1 returns 0 and leaves the
    // caller's preset untouched.
    if (!preset || index < 0 || index >= kCrossfadePresets) return 0;
    // Index 0 reads Settings.CrossFade; the others are shifted down by one, so index 2 reads
    // CrossFadeDerived[1].
    const CrossFadeRecord& r = index == 0 ? Settings.CrossFade : Settings.CrossFadeDerived[index - 1];
    *preset = CrossfadePreset{};
    preset->cp_FadeInMs = r.CrossFadeTime;
    preset->cp_FadeOutMs = r.CrossFadeOutTime;
    // The shapes are signed in the preset and go back through uint16_t in
    // CrossfadePresetToSettings: a shape of -1 is stored as 65535 and reads as -1 again here.
    preset->cp_FadeInShape = int16_t(r.CrossFadeLinLogIn);
    preset->cp_FadeOutShape = int16_t(r.CrossFadeLinLogOut);
    // The whole flag word is handed out for both curves, though the setter takes only bit 0 back.
    preset->cp_FadeInCurveFlags = uint32_t(r.CrossFadeInFlags);
    preset->cp_FadeOutCurveFlags = uint32_t(r.CrossFadeOutFlags);
    // Only bit 0 leaves the record: stored flags of 5 arrive in the preset as 1.
    preset->cp_Flags = uint8_t(r.CrossFadeFlags & 0x1);
    preset->cp_FadeInFactor = r.InRatio;
    preset->cp_FadeOutFactor = r.OutRatio;
    // The copy length is the size of the preset's array, so the record's field must be at least
    // that long.
    std::memcpy(preset->cp_FadeInCurveName, r.CrossFadeInCurveFile, sizeof preset->cp_FadeInCurveName);
    std::memcpy(preset->cp_FadeOutCurveName, r.CrossFadeOutCurveFile, sizeof preset->cp_FadeOutCurveName);
    // The copy may fill the array without a terminator, so the last byte is forced to zero; a name
    // that long loses its final character.
    preset->cp_FadeInCurveName[sizeof preset->cp_FadeInCurveName - 1] = 0;
    preset->cp_FadeOutCurveName[sizeof preset->cp_FadeOutCurveName - 1] = 0;
    return 1;
}

// Writes a preset straight into the live settings record, using the same index mapping as the
// getter. A bad index or null preset changes nothing and is not reported. The curve file names are
// not written, so the record keeps those it had.
void CrossfadePresetToSettings(int32_t index, const CrossfadePreset* preset) {
    if (!preset || index < 0 || index >= kCrossfadePresets) return;
    CrossFadeRecord& r = index == 0 ? Settings.CrossFade : Settings.CrossFadeDerived[index - 1];
    r.CrossFadeTime = preset->cp_FadeInMs;
    r.CrossFadeOutTime = preset->cp_FadeOutMs;
    r.CrossFadeLinLogIn = uint16_t(preset->cp_FadeInShape);
    r.CrossFadeLinLogOut = uint16_t(preset->cp_FadeOutShape);
    // Replaces bit 0 and keeps the record's other bits: stored flags of 6 with preset flags of 3
    // become 7, since bit 1 of the preset is ignored.
    r.CrossFadeInFlags = int32_t((uint32_t(r.CrossFadeInFlags) & ~1u) | (preset->cp_FadeInCurveFlags & 1u));
    r.CrossFadeOutFlags = int32_t((uint32_t(r.CrossFadeOutFlags) & ~1u) | (preset->cp_FadeOutCurveFlags & 1u));
    // The same merge for the general flags, matching the single bit the getter hands out.
    r.CrossFadeFlags = (r.CrossFadeFlags & ~1) | (preset->cp_Flags & 1);
    r.InRatio = preset->cp_FadeInFactor;
    r.OutRatio = preset->cp_FadeOutFactor;
}

void WireSettings(EngineServiceTables& t) {
    SettingsService& s = t.settings;
    // Resets the table to its defaults, dropping whatever an earlier step put there, so it has to
    // come before the assignments.
    s = SettingsService{};
    s.IniGetInt = ProgramSettingInt;
    s.IniGetString = ProgramSettingString;
    s.IniWriteString = ProgramSettingWrite;
    s.LoadResString = ProgramString;
    s.GetCrossfadePreset = CrossfadePresetFromSettings;
    s.SetCrossfadePreset = CrossfadePresetToSettings;

    // The file dialogs' folders by file kind, over the "Paths" settings.
    SetKindFolderPaths({Settings.ImportDirectory, Settings.HDDirectory, Settings.BouncingDirectory,
                        Settings.RamDirectory, Settings.VipDirectory, Settings.RecordDirectory,
                        Settings.OutputDirectoryName});
    // The service knows only a kind and a folder, so the middle argument of GetKindFolder is fixed
    // to null here, and likewise in the setter below.
    s.KindFolder = [](int32_t kind, char* folder) { GetKindFolder(kind, nullptr, folder); };
    s.SetKindFolder = [](int32_t kind, const char* folder) { SetKindFolder(kind, nullptr, folder); };
}

void WireProjectWindows(EngineServiceTables& t) {
    WindowsService& w = t.windows;
    w = WindowsService{};
    w.NewDocument = ProjectWindowsNewDocument;
    w.SaveProjekt = ProjectWindowsSave;
    w.CloseProjektWindow = ProjectWindowsClose;
    w.ActivateProjektWindow = ProjectWindowsActivate;
    w.ShowProjektWindow = ProjectWindowsShow;
    w.UpdateProjectTitle = UpdateProjectTitle;
    w.FlushHdWaveProject = ProjectWindowsFlushHd;
    w.AddToRecentFiles = [](const char* path) {
        // With no application object the path is dropped quietly.
        if (CKor4App* app = TheApp()) app->AddToRecentFileList(path);
    };
    w.RenameProjektWithFiles = RenameProjektWithFiles;
    w.SaveProjektAs = [](ProjektInfo* pi) { return SaveProjectAs(pi, 1, nullptr); };
    // The load that asks for the view keeps its wave project as the project it made.
    w.CreateVIPForWaveProjekt = [](ProjektInfo* pi) {
        ProjektInfo* loaded = GlobalNewProjekt;
        // A wave project that already has a VIP gets no second one. GlobalNewProjekt is saved
        // before and put back after, so the caller sees the same value whichever way this goes.
        if (!FindVIPOfWaveProjekt(pi)) CreateVIPForWaveProjekt(pi, 0, 1);
        GlobalNewProjekt = loaded;
    };

    CommandsService& c = t.commands;
    c = CommandsService{};
    c.PostToMainFrame = MainFramePost;
    c.SendToMainFrame = MainFrameSend;
    c.GetMainFrame = MainFrameObject;
    c.EscapeHeld = EscapeHeld;
    c.DiscardKeyPresses = DiscardKeyPresses;
    // The service passes the handle as an integer and the header as an untyped pointer, and both
    // get their platform types back here. The cast is unchecked, so callers must pass a real
    // plat::WaveHeader.
    c.PostBufferDone = [](uintptr_t handle, void* header) {
        PostReturnedBuffer(plat::WaveHandle(handle), static_cast<plat::WaveHeader*>(header));
    };
    c.DispatchBufferDone = [] { DispatchReturnedBuffers(); };
}

void WireDialogs(EngineServiceTables& t) {
    DialogsService& d = t.dialogs;
    d = DialogsService{};
    d.AskWaveFormat = controls::RunWaveFormatDialog;
    d.RunImportFormatDialog = controls::RunImportFormatDialog;
    d.RunOggBitrateDialog = controls::RunOggBitrateDialog;
    d.RunBitrateDialog = controls::RunBitrateDialog;
    d.RunWaveCodecDialog = RunWaveCodecDialog;
    d.RunWindowsMediaDialog = RunWindowsMediaDialog;
    d.RunRealMediaDialog = RunRealMediaDialog;
    d.AskMixerSetupFile = mixer::AskMixerSetupFileName;
    d.OfferSaveProjects = OfferCrashSave;
    d.CheckDiskSpaceForProject = CheckDiskSpaceForNewProject;
    d.AskProjektFileName = ProjectWindowsAskFileName;
    d.ShowAbortProgress = ShowAbortProgress;
    d.CloseAbortProgress = CloseAbortProgress;
    // The project argument is dropped: the dialog is the same for whichever project asks.
    d.ShowPreloadDialog = [](ProjektInfo*) { ShowPreloadDialog(); };
    d.IsPathDialogOpen = IsSystemDialogOpen;

    CdService& cd = t.cd;
    // This table is not reset first, unlike the dialogs table above, so entries set by
    // FillEngineTierServices stay in place.
    cd.IsPathOnCdRom = IsPathOnCdRom;
}

void WireTrackView(EngineServiceTables& t) {
    ViewService& v = t.view;
    v = ViewService{};
    v.RedrawProject = [](ProjektInfo* pi) { InvalidateProjectWindow(pi, 0); };
    v.InitProjectView = InitProjectView;
    v.GetEditTrack = GetEditTrack;
    v.EffectiveMouseMode = [] { return uint32_t(EffectiveMouseMode(nullptr)); };
    v.DrawPlayCursor = DrawPlayCursorWithTimeDisplay;
    // Scrubbing is one state for the whole view, so the answer does not depend on the project
    // passed; LeftButtonInView below works the same way.
    v.IsScrubbing = [](ProjektInfo*) { return IsScrubbing(); };
    v.GetScrubInput = GetScrubInputOfView;
    v.MoveRange = MoveEditCursorInView;
    v.PushRangeHistory = PushRangeHistory;
    v.DrawMarkedRange = DrawMarkedRangeInView;
    // The two numbers the caller passes are ignored, and the update is always asked for with 1 and
    // 0.
    v.UpdateRangeDisplays = [](ProjektInfo* pi, int32_t, int32_t) { UpdateRangeDisplays(pi, 1, 0); };
    v.DrawTimeRulers = DrawTimeRulers;
    v.LeftButtonInView = [](ProjektInfo*) { return ViewInput.vi_LeftDown; };
    v.LastUserScrollTick = LastUserScrollTickInView;
    v.UpdateTrackMeters = TrackViewMeterRecord;
    v.DrawLevelMeters = TrackViewLevelMeters;
    v.RedrawPositionMarks = [](ProjektInfo* pi) { UpdateRulerCursors(pi, nullptr, -1, -1, 0); };
    v.UpdatePositionDisplays = UpdatePositionDisplaysWithTimeDisplay;
    v.NotifyPositionChange = NotifyPositionChange;
    v.RedrawTrackEnvelopes = RedrawTrackEnvelopes;
    v.UpdateTrackCrossfades = UpdateTrackCrossfades;
    v.UpdateObjectSelectionDisplay = UpdateObjectSelectionDisplay;
    // An older VIP after its load: CD markers renumbered, view ranges clamped, redrawn.
    v.ShowLoadedVip = [](ProjektInfo* vip) {
        // Renumbering and clamping come before the redraw, so the window paints the corrected
        // markers and ranges.
        svc::cdui::RenumberCdMarkers(vip);
        ClampViewRangesToLength(vip);
        InvalidateProjectWindow(vip, 0);
    };
    // Turns the masked bit into a plain 1 or 0, so callers can compare the result with 1 whatever
    // the bit's position.
    v.DrawsSourceMarkers = [](ProjektInfo* pi) { return (DrawModeOf(pi)->dm_DisplayFlags & kDdAudioMarker) ? 1 : 0; };
    v.SelectNextObject = [](ProjektInfo* pi, int32_t after, int32_t) { SelectNextObject(pi, after); };
    v.GetDraggedTracks = GetDraggedTrackRange;
    v.FindVIPOfWaveProjekt = FindVIPOfWaveProjekt;

    MarkersService& m = t.markers;
    // Only this entry is set and the table is not cleared, so what the engine tier filled in
    // remains.
    m.MapPositionByRangeTimeStamp = MapPositionByRangeTimeStamp;
}

void WireRecords(EngineServiceTables& t) {
    RecordsService& r = t.records;
    // The records table is not reset either; these assignments replace single entries and leave
    // the rest as the engine tier set them.
    r.ProjektServices = ProgramProjektStage;
    r.ReleaseTrackResources = [](SampleInfo* si) {
        // The engine tier releases its part of the track before the window tier forgets the
        // controls kept for it. Objects follow the same order below.
        EngineTierReleaseTrack(si);
        ForgetTrackControls(si);
    };
    r.ReleaseObjectResources = [](PlayListEntry* ple) {
        EngineTierReleaseObject(ple);
        ForgetObjectHandles(ple);
        // The check after this needs its null test: were both the object and the editor's object
        // null, they would compare equal and the editor would be retargeted for nothing.
        ForgetObjectInEditor(ple);
        // The MIDI editor keeps its edits and shows nothing once its object goes.
        if (ple && ple == midied::GetMidiEditorObject()) midied::RetargetMidiEditor(nullptr, nullptr, 0);
    };
    // An older VIP's lists are repaired after its load.
    // The strips follow the tracks the file brought; the links and window state it kept apply.
    r.FinishVipLoad = [](ProjektLoadState* st) { mixer::MixerProjectLoaded(st->lf_Projekt); };
    // The two flags are joined, so a single pass makes both repairs.
    r.FinishOlderVip = [](ProjektInfo* vip) { CheckVipConsistency(vip, kVipRemoveNullSize | kVipRemoveHidden); };
}

}  // namespace

void WireUserServices() { controls::InstallWindowUserServices(); }

// Undoes WireUserServices. The pair stands apart from WireProgram, which calls neither.
void UnwireUserServices() { controls::UninstallWindowUserServices(); }

void WireProgram(CKor4App* app) {
    // The tables are gathered in this local variable and handed over in one call once each step
    // has run.
    EngineServiceTables t = StartEngineServiceTables();
    // Must come before the Wire functions: several of them reset their table and fill it anew,
    // while cd, markers and records are added to. Run later, it could overwrite the window tier's
    // entries.
    FillEngineTierServices(t);
    WireSettings(t);
    WireProjectWindows(t);
    WireDialogs(t);
    WireTrackView(t);
    WireRecords(t);
    // Comes after the other steps, so where it sets an entry they also set, its value is the one
    // installed.
    WireWindowServices(app, t);
    // The tables must be complete by this point. The steps that follow add nothing to them.
    InstallEngineServiceTables(t);
    // The control-surface panel library, loaded at start-up when the surface is on.
    InstallControlPanelHost();
    // The views' print commands say what failed in the program's message box.
    ui::SetPrintNotice([](const char* text) { ShowMessage(text, kMbOk); });
}
