// The window tier's services (controls/services/*Service.h) with their providers.
#include "analysis/AnalyzerWindows.h"
#include "analysis/PatternSearch.h"
#include "AudioEffects/ProjectChains.h"
#include "plugins/Instruments.h"
#include "plugins/VstCache.h"
#include "ui/plugins/ChainEditor.h"
#include "ui/plugins/OfflineChain.h"
#include "ui/plugins/PluginSetup.h"
#include "ui/plugins/PluginSlots.h"
#include "app/frame/Workspaces.h"
#include "app/wiring/Wiring.h"
#include "app/wiring/WiringTables.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/RecordUiService.h"
#include "core/ProgramState.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/RecordingService.h"
#include "core/services/SyncService.h"
#include "controls/services/PartnerService.h"
#include "app/PartnerLink.h"
#include "app/SyncControl.h"
#include "controls/services/SurfaceHostService.h"
#include "app/doc/DocTrackCommands.h"
#include "record/RecordMarkers.h"
#include "record/PunchWindow.h"
#include "ui/record/RecordWindows.h"
#include "view/PunchMarkers.h"
#include "engine/devices/EngineState.h"
#include "record/InputMonitoring.h"
#include "record/RecordBuffers.h"
#include "record/RecordControl.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"
#include "ui/record/RecordDialog.h"
#include "ui/cd/CdImport.h"
#include "ui/cd/CdWriterDialogs.h"
#include "app/MakeCd.h"
#include "ui/cd/CdBurn.h"
#include "ui/cd/CdMastering.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/App.h"
#include "app/doc/NewVip.h"
#include "app/doc/DocCommands.h"
#include "app/settings/DriveServices.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/Settings.h"
#include "app/frame/EngineHookup.h"
#include "app/settings/WaitWindows.h"
#include "controls/services/AppService.h"
#include "controls/services/PlaybackUiService.h"
#include "core/services/ReadAheadService.h"
#include "engine/playback/PlayCache.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/EffectsUiService.h"
#include "ui/edit/MultibandEntry.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EqDialogs.h"
#include "ui/edit/AdvancedDynamicsDialog.h"
#include "ui/spectral/SpectralEffectDialog.h"
#include "ui/spectral/DenoiserDialog.h"
#include "ui/edit/MultibandDialog.h"
#include "ui/edit/DynamicsDialogs.h"
#include "ui/edit/EchoDialogs.h"
#include "core/ResourceStrings.h"
#include "view/HeaderLabels.h"
#include "view/TrackView.h"
#include "mixer/model/MasterRecords.h"
#include "mixer/window/SurroundMaster.h"
#include "engine/render/RtEqualizer.h"
#include "ui/edit/GeneratorDialogs.h"
#include "ui/dsp/SpectrumViewDraw.h"
#include "ui/spectral/FftFilterDialog.h"
#include "ui/spectral/DeclipDialog.h"
// the dehisser (effect 35, preview kind 34)
#include "ui/spectral/DehisserDialog.h"
#include "ui/spectral/DehisserRun.h"
#include "ui/edit/AmpSimDialog.h"
#include "ui/edit/RoomSimDialog.h"
#include "ui/spectral/CombEchoDialog.h"
#include "ui/spectral/ConvolutionDialog.h"
#include "ui/spectral/RoomGlobalDialog.h"
#include "ui/spectral/EnhancerDialog.h"
#include "ui/spectral/MasterSpectralDialog.h"
#include "ui/spectral/EnhancerRun.h"
#include "ui/spectral/EngineSelection.h"
#include "ui/spectral/NoiseReductionDialog.h"
#include "ui/spectral/NoiseReductionRun.h"
#include "ui/spectral/SpectralRun.h"
#include "edit/EqProcess.h"
#include "edit/DynamicsProcess.h"
#include "edit/MultibandProcess.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/RecordUnit.h"
#include "midikern/MidiSync.h"
#include "controls/services/MediaUiService.h"
#include "controls/services/VideoUiService.h"
#include "ui/media/FtpDownloadWindow.h"
#include "ui/media/WebPublish.h"
#include "ui/media/BatchDialog.h"
#include "ui/media/AiffExport.h"
#include "ui/media/MediaLinkDialog.h"
#include "ui/media/VideoSoundExport.h"
#include "ui/media/VideoLink.h"
#include "controls/services/PlaybackUiService.h"
#include "engine/render/ObjectResampler.h"
#include "ui/engine/PlaybackDialogs.h"
#include "ui/engine/BounceDialog.h"
#include "ui/edit/ProcessDialogs.h"
#include "ui/edit/ResamDialog.h"
#include "ui/edit/SampleRateDialog.h"
#include "ui/edit/SilenceDialogs.h"
#include "ui/edit/ValueDialogs.h"
#include "cd/CdMarkers.h"
#include "controls/services/CdUiService.h"
#include "controls/services/MidiUiService.h"
#include "midi/MidiEngineControl.h"
#include "midi/Metronome.h"
#include "midi/MidiInput.h"
#include "midi/MidiPlayback.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlayUnits.h"
#include "platform/midi/MidiPorts.h"
#include "project/ControllerCurves.h"
#include "view/MidiThumbnail.h"
#include "edit/MidiObjectSettings.h"
#include "midi/MidiProject.h"
#include "midi/MidiFileProject.h"
#include "midi/MidiTakes.h"
#include "cd/KindFolders.h"
#include "core/InsertProjekt.h"
#include "record/RecordTakes.h"
#include "midi/editor/MidiEditor.h"
#include "core/services/MidiService.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "DSP/compound/FftFilterPresets.h"
#include "core/Paths.h"
#include "controls/services/DialogsUiService.h"
#include "ui/edit/MarkerManagers.h"
#include "edit/Crossfade.h"
#include "edit/ProjectLength.h"
#include "ui/edit/CrossfadeEditor.h"
#include "media/ReaderFactory.h"
#include "ui/media/ImportMedia.h"
#include "app/doc/UndoDialogs.h"
#include "controls/services/UndoUiService.h"
#include "core/ProjektInfo.h"
#include "core/UndoCopies.h"
#include "edit/WaveUndo.h"
#include "media/Exporter.h"
#include "edit/ObjectDrag.h"
#include "view/ObjectTool.h"
#include "view/TrackLayoutDrag.h"
#include "platform/base/File.h"
#include "controls/services/SkinService.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/window/SctrlWindow.h"
#include "controls/services/MixerUiService.h"
#include "mixer/window/EffectSwitches.h"
#include "AudioEffects/AudioEffect.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/model/AuxSends.h"
#include "app/frame/FrameCommands.h"
#include "core/CommandIds.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/model/FaderLaw.h"
#include "controls/SkinFolders.h"
#include "app/settings/ProgramSettings.h"
#include "view/ViewResources.h"
#include "view/VipSkin.h"
#include "edit/VipViews.h"
#include "app/doc/DocProjectCommands.h"
#include "controls/services/MixerUiService.h"
#include "app/doc/RecentFiles.h"
#include "controls/services/TrackViewService.h"
#include "controls/services/VipViewService.h"
#include "controls/services/WorkspaceService.h"
#include "core/services/MixerService.h"
#include "core/services/ObjectEditorService.h"
#include "dialogs/ControllerDialog.h"
#include "dialogs/MidiImportDialog.h"
#include "dialogs/ProjectDialogs.h"
#include "view/MouseEdit.h"
#include "view/RangeDragDrop.h"
#include "view/HoverTips.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "mixer/console/TransportActions.h"
#include "mixer/console/SurfaceBinding.h"
#include "mixer/console/SurfaceCommands.h"
#include "mixer/window/StripLabels.h"
#include "controls/services/TransportUiService.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/SurroundDialogs.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/window/SurroundPanner.h"
#include "mixer/model/SurroundLaw.h"
#include "engine/devices/AsioMonitor.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerMeters.h"
#include "mixer/window/MixerSnapshots.h"
#include "mixer/window/MixerSetup.h"
#include "mixer/window/MixerTrackHelpers.h"
#include "app/doc/DocFamilies.h"
#include "app/settings/ProgramSettings.h"
#include "dialogs/ObjectEditor.h"
#include "dialogs/TrackProperties.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "view/HeaderLabels.h"
#include "controls/services/TransportHostService.h"
#include "core/services/SurfacesService.h"
#include "mixer/console/TransportConsole.h"
#include "app/frame/TimeDisplay.h"
#include "app/doc/DocCommands.h"

#include "controls/services/AppService.h"
#include "controls/services/CdUiService.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/DialogsUiService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MediaUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/PlaybackUiService.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/SkinService.h"
#include "controls/services/TransportHostService.h"
#include "controls/services/TransportUiService.h"
#include "controls/services/UndoUiService.h"
#include "controls/services/VipViewService.h"
#include "controls/services/WorkspaceService.h"
#include "platform/base/Ini.h"

// A MIDI take made while recording goes on: its window takes no focus (which would stop the play).
static int32_t g_MakingMidiTakes = 0;

namespace {
// The window tier's tables, filled like the engine tier's (app/wiring/WiringTables.h).
struct WindowServiceTables {
    AnalyzerService analyzers;
    AppService app;
    CdUiService cdui;
    DeviceUiService devicesui;
    DialogsUiService dialogsui;
    EditUiService editui;
    EffectsUiService effectsui;
    MediaUiService mediaui;
    MidiUiService midiui;
    MixerUiService mixerui;
    PlaybackUiService playbackui;
    RecordUiService recordui;
    SkinService skins;
    TransportHostService transporthost;
    TransportUiService transportui;
    TrackViewService trackview;
    UndoUiService undoui;
    VideoUiService videoui;
    VipViewService vipviews;
    WorkspaceService workspaces;
};

WindowServiceTables StartWindowServiceTables() {
    WindowServiceTables t;
    t.analyzers = svc::analyzers::Provider();
    t.cdui = svc::cdui::Provider();
    t.devicesui = svc::devicesui::Provider();
    t.dialogsui = svc::dialogsui::Provider();
    t.editui = svc::editui::Provider();
    t.effectsui = svc::effectsui::Provider();
    t.mediaui = svc::mediaui::Provider();
    t.midiui = svc::midiui::Provider();
    t.mixerui = svc::mixerui::Provider();
    t.playbackui = svc::playbackui::Provider();
    t.recordui = svc::recordui::Provider();
    t.skins = svc::skins::Provider();
    t.transporthost = svc::transporthost::Provider();
    t.transportui = svc::transportui::Provider();
    t.trackview = svc::trackview::Provider();
    t.videoui = svc::videoui::Provider();
    t.vipviews = svc::vipviews::Provider();
    t.workspaces = svc::workspaces::Provider();
    return t;
}

void InstallWindowServiceTables(const WindowServiceTables& t) {
    svc::analyzers::Install(t.analyzers);
    svc::app::Install(t.app);
    svc::cdui::Install(t.cdui);
    svc::devicesui::Install(t.devicesui);
    svc::dialogsui::Install(t.dialogsui);
    svc::editui::Install(t.editui);
    svc::effectsui::Install(t.effectsui);
    svc::midiui::Install(t.midiui);
    svc::mediaui::Install(t.mediaui);
    svc::mixerui::Install(t.mixerui);
    svc::playbackui::Install(t.playbackui);
    svc::recordui::Install(t.recordui);
    svc::skins::Install(t.skins);
    svc::transporthost::Install(t.transporthost);
    svc::transportui::Install(t.transportui);
    svc::undoui::Install(t.undoui);
    svc::trackview::Install(t.trackview);
    svc::videoui::Install(t.videoui);
    svc::vipviews::Install(t.vipviews);
    svc::workspaces::Install(t.workspaces);
}

// Every table the window tier fills, its own and its entries of the engine tier's.
struct ProgramServiceTables : EngineServiceTables, WindowServiceTables {};
ProgramServiceTables* g_filling = nullptr;
ProgramServiceTables& Tables() { return *g_filling; }

}  // namespace

namespace {

// ---- the application, for the controls and the view -------------------------------------

ProjektInfo* DocumentProjekt(ui::Document* doc) {
    auto* d = dynamic_cast<CKor4Doc*>(doc);
    return d ? d->m_Projekt : nullptr;
}

void StatusText(int32_t pane, const char* text, uint32_t kind) {
    if (CMainFrame* f = GetKorMainFrame()) f->SetStatusText(text, pane, kind);
}

void RecentFile(const char* path) {
    if (CKor4App* app = TheApp()) app->AddToRecentFileList(path);
}

// The import options live in "Flags5"; the file loader reads them from the settings file, so
// a change is written there at once as well as kept for the exit.
uint32_t Flags5() { return uint32_t(Settings.Flags5); }
void SetFlags5(uint32_t flags) {
    Settings.Flags5 = int32_t(flags);
    if (CKor4App* app = TheApp()) app->IniWriteIntEx("Factors", "Flags5", int32_t(flags), nullptr);
}

// The long-operation marks the window tier enters, innermost last.
std::vector<std::unique_ptr<CLongOperation>> g_WiringWindowLongOperations;
void EnterLongOperation(ProjektInfo* pi) {
    g_WiringWindowLongOperations.push_back(std::make_unique<CLongOperation>(pi ? pi : kLongOperationWithoutProject));
}
void LeaveLongOperation() {
    if (!g_WiringWindowLongOperations.empty()) g_WiringWindowLongOperations.pop_back();
}

// The virtual project of the active document, if that is what is in front.
ProjektInfo* ActiveVip() {
    ui::FrameWindow* f = ui::GetMainFrame();
    ui::Document* d = f ? f->GetActiveDocument() : nullptr;
    ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr;
    return pi && pi->pi_Kind == kProjektVip ? pi : nullptr;
}

// The analyzer windows: the popup commands' entries and the engines' window count.
void WireTrackVisualisation();

void WireAnalyzers() {
    FillAnalyzerWindows(Tables().analyzers);
    AnalysisService& analysis = Tables().analysis;
    analysis.CountAnalyzerWindows = CountVisuWindows;
    FillColourWaveformDrawing(analysis, Tables().analyzers);
    SetCommandHook(kCmdPatternSearch, CommandHook{[](UINT) { RunSimilarPatternSearch(GetActiveProject()); }, nullptr,
                                                  [](UINT) -> int32_t {
                                                      ProjektInfo* pi = GetActiveProject();
                                                      return PatternSearchProject(pi, false) ||
                                                                     (pi && pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView))
                                                                 ? 1
                                                                 : 0;
                                                  }});
    WireTrackVisualisation();
}

// "Track Visualisation": the analyzers watch the current track, or return to the master.
void WireTrackVisualisation() {
    constexpr UINT kCmdTrackVisualisation = 39713;
    SetCommandHook(kCmdTrackVisualisation,
                   CommandHook{[](UINT) {
                                   ProjektInfo* pi = GetActiveProject();
                                   const int32_t track = GetCurrentTrack(pi);
                                   if (svc::analyzers::GetAnalyzerSourceIndex(pi) == track) svc::analyzers::SelectAnalyzerSource(-1);
                                   else svc::analyzers::WatchAnalyzerTrack(pi, track);
                               },
                               [](UINT) -> int32_t {
                                   ProjektInfo* pi = GetActiveProject();
                                   const int32_t track = GetCurrentTrack(pi);
                                   return track >= 0 && svc::analyzers::GetAnalyzerSourceIndex(pi) == track ? 1 : 0;
                               },
                               [](UINT) -> int32_t {
                                   ProjektInfo* pi = GetActiveProject();
                                   return pi && pi->pi_Kind == kProjektVip && GetCurrentTrack(pi) >= 0 ? 1 : 0;
                               }});
}

void WireApp() {
    AppService& s = Tables().app;
    s = AppService{};
    s.GetFlags5 = Flags5;
    s.SetFlags5 = SetFlags5;
    s.DocumentProjekt = DocumentProjekt;
    s.SetStatusText = StatusText;
    s.SetTimeDisplayCaption = SetTimeDisplayCaption;
    s.SaveTimeDisplayState = [] { return IsTimeDisplayOpen(1); };
    s.MainFrameWindow = []() -> HWND {
        CMainFrame* f = GetKorMainFrame();
        return f ? f->Handle() : nullptr;
    };
    s.AddToRecentFileList = RecentFile;
    s.ReadAudioCdTracks = [] { LoadAudioCdTracks(GetActiveProject()); };
    s.RunBatchProcessing = RunBatchProcessingDialog;
    s.ClampViewRangesToLength = ClampViewRangesToLength;
    s.EnterLongOperation = EnterLongOperation;
    s.LeaveLongOperation = LeaveLongOperation;
    s.GetProgramSetting = GetProgramSettingValue;
    s.SetProgramSetting = SetProgramSettingValue;
    // The rulers ask while they draw: no redraw from inside.
    s.SetTimeFormat = [](ProjektInfo* pi, int32_t unit) { SetTimeFormat(pi, unit, 0); };
    s.GetRecentFilePath = [](int32_t index, char* path, int32_t size) {
        return GetRecentFileForDialog(index, 0, nullptr, path, size);
    };
    s.RemoveRecentFilePath = [](const char* path) {
        CRecentFileList* list = GetRecentFileList();
        for (int32_t i = list && path ? list->GetSize() - 1 : -1; i >= 0; --i)
            if (list->Path(i) == path) RemoveRecentFile(i);
    };
}

// The device counts and output device lists the settings reader asks for.
void WireDevices() {
    DeviceUiService& d = Tables().devicesui;
    d.WaveInDevices = WaveInDevices;
    d.WaveOutDevices = WaveOutDevices;
    d.ExtraInputEntries = ExtraInputEntries;
    d.ExtraOutputEntries = ExtraOutputEntries;
    d.ReadOutputDeviceLists = ReadOutputDeviceLists;
    d.WriteDeviceLists = WriteDeviceLists;
}

// The repair check of a virtual project after a mouse edit and before a full redraw.
void WireEditChecks() {
    EditUiService& e = Tables().editui;
    e.CheckVipConsistency = [](ProjektInfo* pi, int32_t flags) { CheckVipConsistency(pi, flags); };
    e.SetProjectLength = [](ProjektInfo* pi, int32_t length, int32_t redraw) { SetProjectLength(pi, length, redraw); };
    // A project the virtual one cannot take (stereo onto a mono track) shows in its own window.
    e.InsertProjectAsObject = [](ProjektInfo* project, ProjektInfo* vip, int32_t code) {
        InsertProjectAsObject(project, vip, 1, code);
    };
    e.FadeRange = FadeRange;
    e.FilterRange = FilterRange;
    e.RunMarkersOnSilence = RunMarkersOnSilence;
    e.StripSilence = StripSilence;
    e.RemoveSilence = RemoveSilence;
}

// The media readers' answers the windows ask for.
void WireMediaUi() {
    MediaUiService& m = Tables().mediaui;
    m.IsCompressedProject = IsCompressedProject;
    m.ReaderFormatText = ReaderFormatText;
    m.ImportMediaFiles = ImportMediaFiles;
    // "Play exported file(s)": the written file goes to the desktop's player.
    ExportShowFileHook = [](const char* path) { plat::OpenWithDesktop(path); };
}

// The linked video: opened with its project, started, stopped and followed by the engine,
// dropped on the ruler or the strip, its window sized by the frame's commands.
void WireVideo() {
    VideoService& v = Tables().video;
    v.OpenProjectVideo = [](ProjektInfo* pi) { OpenProjectVideo(pi); };
    v.SeekVideoToCursor = SeekVideoToCursor;
    v.PrepareVideo = PrepareVideoForPlay;
    v.StartVideo = [](ProjektInfo* pi, int32_t) { StartVideoForPlay(pi); };
    v.StopVideo = StopVideoPlayback;
    v.FollowVideo = FollowProjectVideo;
    v.PrepareGlobalVideo = PrepareGlobalVideoForPlay;
    v.StartGlobalVideo = [] { StartGlobalVideoPlayback(1); };
    v.CloseGlobalVideo = ReleaseGlobalLink;
    v.CloseProjectVideo = CloseProjectVideo;
    v.RememberVideoPlacement = RememberVideoPlacement;
    VideoUiService& u = Tables().videoui;
    u.EndVideoThread = EndVideoThread;
    u.SeekVideoToCursor = SeekVideoToCursor;
    u.IsVideoDropPoint = IsVideoDropPoint;
    u.OpenProjectVideo = LinkVideoFile;
    u.SizeVideoWindow = SizeVideoWindow;
    u.ShowRangeInVideo = ShowRangeInVideo;
    u.DrawVideoTrackFrames = DrawVideoTrackFrames;
    // "Media Link...": the project properties' Media Link page of the active project.
    SetCommandHook(32972, CommandHook{[](UINT) { EditMediaLink(GetActiveProject()); }, nullptr});
    // "Export Video Sound...": the mixdown of the active project into an AVI's sound.
    SetCommandHook(39687, CommandHook{[](UINT) { VideoSoundExportCommand(GetActiveProject()); }, nullptr});
    // "FTP Download...": the download window.
    SetCommandHook(33743, CommandHook{[](UINT) { OpenFtpDownloadWindow(); }, nullptr});
    // "Publish to Web...": only with the publishing service's address.
    SetCommandHook(33744, CommandHook{[](UINT) { RunPublishToWeb(GetActiveProject()); }, nullptr,
                                      [](UINT) { return PublishToWebEnabled() ? 1 : 0; }});
    // Export > AIFF 24 Bit Integer / 32 Bit Float of the active project.
    for (UINT id : {33560u, 33561u})
        SetCommandHook(id, CommandHook{[](UINT cmd) {
            if (ProjektInfo* pi = GetActiveProject()) ExportAiffFile(pi, cmd == 33560 ? 24 : 32, nullptr);
        }, nullptr});
}

// The effect dispatcher and its entries for the view's Effects commands.
void WireEffectsUi() {
    InstallBuiltinEffectEntries();
    InstallEqualizerEffectEntries();
    // The real-time FFT filter's preset saved without a name: the preset folder's requester.
    SetFftFilterNameRequest([](int32_t titleId, char* folder, char* name, size_t capacity, const char* filter) {
        char dir[kMaxPath] = "", file[kMaxPath] = "";
        controls::GetFxPresetFolder(dir);
        std::snprintf(file, sizeof file, "%s", name);
        if (!controls::RequestFileNameFilter(titleId, dir, file, filter)) return false;
        const std::string chosen = std::string(dir) + (std::strchr(file, '/') ? "" : "/") + file;
        std::snprintf(folder, capacity, "%s", dir);
        return std::snprintf(name, capacity, "%s", chosen.c_str()) < int(capacity);
    });
    // The real-time FFT filter's own analysis of the chosen audio (its commands 5 and 7).
    SetFftFilterObjectAnalyser(AnalyseFftFilterObject);
    // Effect number 4: the compressor dialog over a range; its live forms on tracks and objects.
    InstallDynamicsEffectEntries();
    // Effect number 69: the distortion dialog over a range, a track's and the master's curve.
    InstallDistortionEffectEntries();
    // The classic real-time dynamics' editor (dispatcher 200 with 4, the effect's hosts).
    InstallOldDynamicsEditor(Tables().dsphost);
    // The advanced real-time dynamics' editor (dispatcher 200 with 76, the effect's hosts).
    InstallAdvancedDynamicsEditor(Tables().dsphost);
    // The real-time dehisser's, FFT filter's and vocoder's editor (the engines' spectral slot).
    InstallSpectralEffectEditor(Tables().dsphost);
    // The real-time denoiser's editor (every engine's noise-reduction dialog object).
    InstallDenoiserEditor(Tables().dsphost);
    // A noise print's project window, made or opened by the denoiser's editor, leaves the focus
    // (and the play) alone.
    // So does a MIDI take's window made while the recording plays on.
    Tables().editui.FocusBlocked = [] { return NoisePrintBlocksFocus() || g_MakingMidiTakes ? 1 : 0; };
    // The real-time multiband effect's editor ("MB Dyn.", the routing dialog, the menu's
    // "Multi Band Dynamics").
    InstallMultibandEditor(Tables().dsphost);
    // The valve amplifier's editor, "Ampsimulation..." (dispatcher 200 with 83, the effect's hosts).
    InstallAmpSimEditor(Tables().dsphost);
    // The room simulation's editor, "Room &Simulator..." (dispatcher 200 with 30, the effect's hosts).
    InstallRoomSimEditor(Tables().dsphost);
    // The real-time stereo enhancer's editor, "Stereo Enhancer..." (dispatcher 200 with 36, the effect's hosts).
    InstallEnhancerEditor(Tables().dsphost);
    // The pens, brushes and font of an engine's spectrum view (the real-time FFT filter's).
    {
        DspHostService& views = Tables().dsphost;
        views.CreateSpectrumGdiObject = CreateSpectrumGdiObject;
        views.DeleteGdiObject = DeleteSpectrumGdiObject;
    }
    // 37: the older multiband dynamics over a range, reached only through the dispatcher.
    InstallMultibandEffectEntry();
    // The echo: 39 over a range, a mixer track's DELAY button, the Track menu, a surround
    // channel's delay knob.
    InstallEchoEffectEntries();
    // 3: the graphic equalizer, reached only through the dispatcher.
    InstallGraphicEqualizerEntry();
    mixer::TrackEchoDialog = [](ProjektInfo* pi, SampleInfo* t) {
        EditHostEcho(pi, &t->si_Rt.tr_Echo, &t->si_Rt.tr_Reverb, LoadResString(877, "Mixer Track"),
                     mixer::TrackIndexOf(pi, t),
                     [pi, t](int32_t mode) { return mixer::TrackEffectSwitch(pi, t, 39, mode); });
    };
    mixer::SurroundEchoDialog = [](ProjektInfo* pi, int32_t c) {
        if (!pi || c < 0 || c >= 6) return;
        SurroundChannel& sc = pi->pi_SurroundChannels[c];
        EditHostEcho(pi, &sc.sc_Echo, &sc.sc_Reverb, LoadResString(879, "Mixer Surround"), -1, nullptr);
    };
    // The Track menu's "Track Dynamics...", "Track Distortion..." and "Track Delay/Reverb...":
    // the dialog on the current track's record.
    for (UINT id : {33934u, 33935u, 33936u})
        SetCommandHook(id, CommandHook{[](UINT command) {
            ProjektInfo* pi = ActiveVip();
            if (SampleInfo* t = pi ? TrackOfIndex(pi, GetCurrentTrack(pi)) : nullptr) {
                mixer::OpenTrackEffectEditor(pi, t, command == 33934u ? 4 : command == 33935u ? 69 : 39, 3);
                mixer::MarkProjectModified(pi, 0);
            }
        }, nullptr, [](UINT) {
            ProjektInfo* pi = ActiveVip();
            return pi && TrackOfIndex(pi, GetCurrentTrack(pi)) ? 1 : 0;
        }});
    // The Track menu's "Track Multiband Dynamics..." and "Track Advanced Dynamics...": the
    // effect put on the current track if missing, its editor opened.
    for (UINT id : {39637u, 39638u})
        SetCommandHook(id, CommandHook{[](UINT command) {
            ProjektInfo* pi = ActiveVip();
            if (SampleInfo* t = pi ? TrackOfIndex(pi, GetCurrentTrack(pi)) : nullptr) {
                mixer::OpenTrackEffectEditor(pi, t, command == 39637u ? 37 : 76, 1);
                mixer::MarkProjectModified(pi, 0);
            }
        }, nullptr, [](UINT) {
            ProjektInfo* pi = ActiveVip();
            return pi && TrackOfIndex(pi, GetCurrentTrack(pi)) ? 1 : 0;
        }});
    // The Track menu's "Track EQ...": the parametric equalizer on the current track's record.
    SetCommandHook(33932u, CommandHook{[](UINT) {
        ProjektInfo* pi = ActiveVip();
        if (SampleInfo* t = pi ? TrackOfIndex(pi, GetCurrentTrack(pi)) : nullptr) {
            mixer::OpenTrackEffectEditor(pi, t, 2, 3);
            mixer::MarkProjectModified(pi, 0);
        }
    }, nullptr, [](UINT) {
        ProjektInfo* pi = ActiveVip();
        return pi && TrackOfIndex(pi, GetCurrentTrack(pi)) ? 1 : 0;
    }});
    // "Waveform Generator...": from the main frame without a project, from a document with its own.
    AppService& app = Tables().app;
    app.NewGeneratorProject = NewGeneratorProject;
    SetCommandHook(33279, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        NewGeneratorProject(d ? DocumentProjekt(d) : nullptr);
    }, nullptr});
    SetCommandHook(33636, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        NewTimecodeProject(d ? DocumentProjekt(d) : nullptr);
    }, nullptr});
    InstallSpectralEffectEntries();
    // 34: the noise reduction on the global spectral state.
    InstallNoiseReductionEntries();
    // 10: declipping.
    InstallDeclipEntries();
    // 35: the dehisser on the global spectral state.
    InstallDehisserEntries();
    // 36: the global stereo enhancer; the master popup's item opens it on the master section.
    InstallStereoEnhancerEntries();
    // 31: a range convolved with a second open sample.
    InstallConvolutionEntries();
    // 30: the room simulation on the program-wide values, with an open project as the response.
    InstallRoomGlobalEntry();
    // 7: the comb-delay test echo of "DSP 7" (1562) on a wave project's range.
    InstallCombEchoEntries();
    SetCommandHook(1562u, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr;
        if (pi && pi->pi_Kind == kProjektWave) RunEffectCommand(pi, kCombEchoEffect, 0, 0, 0, nullptr);
    }, nullptr, [](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr;
        return pi && pi->pi_Kind == kProjektWave ? 1 : 0;
    }});
    SetCommandHook(kCmdMasterEnhancer, CommandHook{[](UINT) {
        if (ProjektInfo* pi = ActiveVip(); RunMasterEnhancerDialog(pi)) mixer::MarkProjectModified(pi, 0);
    }, nullptr, [](UINT) { return ActiveVip() ? 1 : 0; }});
    // The master section's spectral stage: its dialog from the master popup and from the LFE
    // settings' "Filter Editing", its settings and engine handed to the stage at housekeeping.
    SetCommandHook(kCmdMasterSpectral, CommandHook{[](UINT) {
        if (ProjektInfo* pi = ActiveVip(); RunSpectralSettingsDialog(pi, 0)) mixer::MarkProjectModified(pi, 0);
    }, nullptr, [](UINT) { return ActiveVip() ? 1 : 0; }});
    // The controller curves of a track: from the track properties and Ctrl+Alt+A on the
    // current track.
    EffectsUiService& curves = Tables().effectsui;
    curves.RunControllerDialog = [](ProjektInfo* pi, int32_t track) {
        const int32_t ok = RunControllerDialog(pi, track);
        if (ok) mixer::MarkProjectModified(pi, 0);
        return ok;
    };
    SetCommandHook(33749u, CommandHook{[](UINT) {
        if (ProjektInfo* pi = ActiveVip()) svc::effectsui::RunControllerDialog(pi, GetCurrentTrack(pi));
    }, nullptr, [](UINT) { return ActiveVip() ? 1 : 0; }});

    // The preview units' fills by kind: 30 plays the range through the FFT filter; the
    // engine tier's fill keeps the other kinds.
    EffectsService& fx = Tables().effects;
    fx.FillPreviewBuffer = [](PlayUnit* u) {
        // 32: the range through the noise reduction.
        if (u->pu_Kind == kNoiseReductionPreviewKind) FillNoiseReductionPreview(u);
        // 34: the range through the dehisser.
        else if (u->pu_Kind == kDehisserPreviewKind) FillDehisserPreview(u);
        // 36: the range through the global stereo enhancer.
        else if (u->pu_Kind == kStereoEnhancerPreviewKind) FillStereoEnhancerPreview(u);
        // 31: "DSP 7"'s TEST, the range through the comb echo.
        else if (u->pu_Kind == kCombEchoPreviewKind) FillCombEchoPreview(u);
        else if (u->pu_Kind == kFftFilterPreviewKind) FillFftFilterPreview(u);
        // The compressor's and the distortion's preview units.
        else if (u->pu_Kind == 7) FillCompressorPreview(u);
        else if (u->pu_Kind == 9) FillDistortionPreview(u);
        // 40: the range through the offline plug-in chain (38 and 39 are the stretch previews).
        else if (u->pu_Kind == kOfflinePluginPreviewKind) FillOfflineChainPreview(u);
        // The offline multiband dialog's range through its edited settings.
        else if (u->pu_Kind == kMultibandPreviewKind) FillMultibandPreview(u);
        else FillEffectPreviewBuffer(u);
    };
    // 15 to 17: the resampling dialog, then resampling, pitch shifting or time stretching.
    ResetResamDialogState();
    InstallStretchEffectEntries();
    EffectsUiService& e = Tables().effectsui;
    // The master section's spectral stage: the dialog of its opener, its housekeeping.
    e.RunSpectralSettingsDialog = RunSpectralSettingsDialog;
    e.StepMasterSpectralStage = SyncMasterSpectralStage;
    // While the time-stretch patcher shows, the main frame filters its commands.
    e.IsResamPatcherVisible = IsResamPatcherVisible;
    e.RunEffectCommand = [](ProjektInfo* pi, int32_t number, int32_t quick, int32_t rtEffect, PlayListEntry* object) {
        return RunEffectCommand(pi, number, quick, rtEffect, 0, object);
    };
    e.IsEffectAvailable = IsEffectAvailable;
    // The object editor's EQ button: the parametric equalizer on the object's block.
    e.EditObjectEq = EditObjectEq;
    // The mixer's track EQ: the same dialog on the track's bands.
    e.EditTrackEq = EditTrackEq;
    // The dynamics and distortion dialogs on a track's, the master's and an object's record.
    e.EditObjectDynamics = EditObjectDynamics;
    e.EditTrackDynamics = EditTrackDynamics;
    e.EditTrackDistortion = EditTrackDistortion;
    e.EditMasterDistortion = EditMasterDistortion;
    // The distortion in the object editor, the dynamics of the master and surround sections.
    e.EditObjectDistortion = EditObjectDistortion;
    e.EditSectionDynamics = EditSectionDynamics;
    // A scrub is heard dry; its end brings every effect's state back.
    e.BypassAllEffects = [](ProjektInfo* pi) { BypassAllEffects(pi); };
    e.RestoreAllEffects = [](ProjektInfo* pi) { RestoreAllEffects(pi); };
    // The plug-in host's track slots, insert menu and timer work.
    e.GetTrackFxSlot = GetTrackFxSlot;
    e.ToggleTrackFxSlot = ToggleTrackFxSlot;
    e.ShowEffectInsertMenu = ShowEffectInsertMenu;
    e.RunFxSlotPopupItem = RunFxSlotPopupItem;
    // The object editor's plug-in slots and its graph's chain editor.
    e.DirectXPluginName = DirectXPluginName;
    e.GetObjectFxSlot = GetObjectFxSlot;
    e.ObjectFxSlotCommand = ObjectFxSlotCommand;
    // The mixer strips' plug-in slot buttons, the master strip's too.
    e.TrackFxSlotCommand = TrackFxSlotCommand;
    e.GetMasterFxSlot = GetMasterFxSlot;
    e.MasterFxSlotCommand = MasterFxSlotCommand;
    e.ShowFxSlotMenu = ShowFxSlotMenu;
    e.ConfirmFormatChange = ConfirmFormatChangeWithPlugins;
    e.RefreshPluginEditorTexts = RefreshPluginEditorTexts;
    e.FreeVstPluginCache = [] {
        FreeOfflinePluginChain();
        FreeVstPluginCache();
    };
    // The plug-in host's setup dialog (system options' "DirectX / VST Settings ...").
    e.RunPluginSetupDialog = [](HWND parent) { return int32_t(RunPluginSetupDialog(parent)); };
    // A track's plug-in button: the chain editor of its slot.
    e.OpenTrackPluginDialog = OpenTrackChainEditor;
    // 38: the offline plug-in chain over the work range.
    InstallOfflinePluginEntry();
    // The VST instruments: the output menu's lists, the instrument a track plays and its editor.
    e.InstalledInstrumentCount = InstalledInstrumentTotal;
    e.InstalledInstrumentName = [](int32_t n) -> const char* {
        static char name[64];
        return InstalledInstrumentName(n, name, int32_t(sizeof name)) ? name : "";
    };
    e.PluginIdOffset = InstrumentIdOffset;
    e.GetInstrument = GetProjectInstrumentItem;
    e.TrackInstrument = [](SampleInfo* si) { return si ? si->si_Rt.tr_Instrument : 0; };
    e.OpenInstrumentEditor = OpenTrackInstrumentEditor;
    // The record menu's "VSTi Outputs" pairs (popup kind 14).
    e.InstrumentOutputState = InstrumentOutputState;
    e.ToggleInstrumentOutput = ToggleInstrumentOutput;
    // The output menu's "VSTi nn" items after the MIDI outputs: the current track plays it.
    for (UINT id = kCmdMidiOutput; id < kCmdMidiOutput + 100; ++id)
        SetCommandHook(id, CommandHook{
                               [](UINT id) {
                                   if (ProjektInfo* pi = ActiveVip())
                                       ChooseProjectInstrument(pi, GetCurrentTrack(pi),
                                                               int32_t(id - kCmdMidiOutput) - svc::midiui::MidiOutDevices());
                               },
                               [](UINT id) {
                                   ProjektInfo* pi = ActiveVip();
                                   SampleInfo* si = pi ? TrackAt(pi, GetCurrentTrack(pi)) : nullptr;
                                   int32_t reference = 0;
                                   const int32_t n = int32_t(id - kCmdMidiOutput) - svc::midiui::MidiOutDevices();
                                   return si && n >= 0 && GetProjectVstInstrument(pi, n, &reference) &&
                                                  reference == si->si_Rt.tr_Instrument
                                              ? 1
                                              : 0;
                               },
                               [](UINT id) {
                                   ProjektInfo* pi = ActiveVip();
                                   int32_t reference = 0;
                                   const int32_t n = int32_t(id - kCmdMidiOutput) - svc::midiui::MidiOutDevices();
                                   return pi && n >= 0 && GetProjectVstInstrument(pi, n, &reference) && reference > 0 ? 1 : 0;
                               }});
    // 33963 "VSTi Editor": the current track's instrument.
    SetCommandHook(33963, CommandHook{[](UINT) {
                                          if (ProjektInfo* pi = ActiveVip())
                                              OpenTrackInstrumentEditor(pi, TrackAt(pi, GetCurrentTrack(pi)));
                                      },
                                      nullptr, [](UINT) {
                                          ProjektInfo* pi = ActiveVip();
                                          SampleInfo* si = pi ? TrackAt(pi, GetCurrentTrack(pi)) : nullptr;
                                          return si && si->si_Rt.tr_Instrument ? 1 : 0;
                                      }});
}

// Undo states of virtual projects asked for by the windows; wave projects keep theirs in the
// wave undo history, so they get none here.
bool IsVipProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }

void WireUndoUi() {
    UndoUiService& u = Tables().undoui;
    u = UndoUiService{};
    u.ShowHistoryMenu = [](int32_t redo, int32_t x, int32_t y) { BuildUndoHistoryMenu(GetActiveProject(), redo, x, y); };
    // The folder is this instance's undo folder under the temporary-files folder.
    u.DeleteUndoTempFiles = [](const char*) { DeleteUndoTempFiles(); };
    u.StoreUndo = [](ProjektInfo* pi, const char* name) {
        if (IsVipProject(pi)) CreateUndoProjektNamed(pi, name, 0, 0);
    };
    // A series of changes of one mode keeps one copy.
    u.CreateUndoProjekt = [](ProjektInfo* pi, const char* name, int32_t mode) {
        if (IsVipProject(pi)) CreateUndoProjektNamed(pi, name, 0, mode);
    };
    u.StoreRangeInUndo = [](ProjektInfo* pi) {
        if (!IsVipProject(pi)) return;
        // At rest the panners and the strips' displays show the envelopes at the range start.
        if (!PlaybackRunning) svc::mixer::UpdateSurroundPanners(pi);
        if (!IsVipUndoOn()) return;
        if (ProjektInfo* copy = GetUndoCopy(pi, pi->pi_UndoIndex)) copy->pi_RangeInfo = pi->pi_RangeInfo;
    };
    u.StoreViewInUndo = [](ProjektInfo* pi) {
        if (IsVipProject(pi)) StoreViewInUndoCopy(pi);
    };
}

}  // namespace

namespace {
void WireValueDialogs();
void WireMidiEngine();
void WireMidiEditor();
void WirePlaybackResampler();
void WireMarkerManagers();
void WireCrossfades();
void WirePlaybackDialogs();
void WireObjectTool();
void WireSkinBitmaps();
void WireVipViews();
void WireSkinFolders();
}  // namespace

namespace { void WireRecording(); }
namespace { void WireRecordWindows(); }
namespace { void WireSampleDataDialogs(); }
namespace { void WireTrackLayoutDrags(); }
namespace { void WireProjectCommands(); }
namespace { void WireMouseEditing(); }
namespace { void WireSkinWindows(); }
namespace { void WireTransport(); }
namespace { void WireStripLabels(); }
namespace { void WireSystemOptions(); }
namespace { void WireMixerTracks(); }
namespace { void WireProjectProperties(); }
namespace { void WireMixerWindow(); }
namespace { void WireShortcuts(); }
namespace { void WireObjectEditor(); void WireTrackProperties(); }
namespace { void WireTransportConsole(); }
namespace { void WireSurroundPanner(); }
namespace { void WireObjectDialogs(); }
namespace { void WireMixerSetup(); }
namespace { void WireWorkspaces(); }
namespace { void WireSessions(); }
namespace { void WireDestructEffectOptions(); }
namespace { void WireFileManager(); }
namespace { void WireSyncSetup(); }

void WireWindowServices(CKor4App* app, EngineServiceTables& engine) {
    (void)app;
    ProgramServiceTables tables;
    static_cast<EngineServiceTables&>(tables) = engine;
    static_cast<WindowServiceTables&>(tables) = StartWindowServiceTables();
    g_filling = &tables;
    WireApp();
    WireDevices();
    WireEditChecks();
    WireMediaUi();
    WireVideo();
    WireEffectsUi();
    WireUndoUi();
    WireValueDialogs();
    WirePlaybackResampler();
    WireMarkerManagers();
    WireCrossfades();
    WirePlaybackDialogs();
    WireObjectTool();
    WireSkinBitmaps();
    WireRecording();
    WireRecordWindows();
    // The read-ahead cache: started with the program, moved with the cursor, dropped with its VIP.
    PlaybackUiService& playback = Tables().playbackui;
    playback.StartCacheThread = [] { StartCacheThread(nullptr); };
    playback.MoveReadAhead = RestartCachePreload;
    playback.StopReadAhead = [](ProjektInfo* pi) {
        StopPlayCache(pi, 1);
        if (IsCachedProject(pi)) SetCachedProject(nullptr);
    };
    WireVipViews();
    WireSampleDataDialogs();
    WireTrackLayoutDrags();
    WireSkinFolders();
    WireProjectCommands();
    WireMouseEditing();
    WireSkinWindows();
    WireTransport();
    WireStripLabels();
    WireSystemOptions();
    WireMixerTracks();
    WireProjectProperties();
    WireMixerWindow();
    WireWorkspaces();
    WireShortcuts();
    WireObjectEditor();
    WireTransportConsole();
    WireSurroundPanner();
    WireObjectDialogs();
    WireTrackProperties();
    WireMixerSetup();
    WireSessions();
    WireDestructEffectOptions();
    WireAnalyzers();
    WireMidiEngine();
    WireMidiEditor();
    WireFileManager();
    WireSyncSetup();
    g_filling = nullptr;
    InstallWindowServiceTables(tables);
    engine = tables;
}

namespace {

// The Range Editor and the value input, for the view's commands.
void WireValueDialogs() {
    EditUiService& e = Tables().editui;
    e.RunRangeEditor = RunRangeEditor;
    e.AskTimeValue = AskTimeValue;
}

// The range and marker managers with their name dialogs, the CD marker queries of the windows.
void WireMarkerManagers() {
    EditUiService& e = Tables().editui;
    e.RunRangeManager = RunRangeManager;
    e.RunMarkerManager = RunMarkerManager;

    DialogsUiService& d = Tables().dialogsui;
    d.AskRangeName = AskRangeName;
    d.AskMarkerName = AskMarkerName;

    CdUiService& c = Tables().cdui;
    c.CdStart = GetFirstCdTrackPosition;
    c.CdEnd = GetCdEndPosition;
    c.TrackMarkerAtOrBefore = [](ProjektInfo* pi, int32_t position) { return GetPrevTrackMarker(pi, position, nullptr); };
    c.TrackMarkerAfter = [](ProjektInfo* pi, int32_t position) { return GetNextTrackMarker(pi, position, nullptr, 1); };
    c.CountCdMarkers = [](ProjektInfo* pi) { return CountCdMarkers(pi, 0); };
    c.RenumberCdMarkers = RenumberCdMarkers;
    // CD-TEXT editing (the marker manager's "CD Text").
    c.ShowCdTextDialog = RunCdTextDialog;
    // A ".tcd" layout opened or dropped becomes a VIP of its own.
    c.ImportCdImage = [](const char* path, ProjektInfo*) { ImportTcdFile(path); };
    // "Show CDR Disc/Drive Informations...": the recorder's disc and identity, each through a
    // CD writing document of its own (no TOC).
    SetCommandHook(33377, CommandHook{[](UINT) {
        CCDaudioDoc doc;
        if (doc.OnNewDocument()) doc.OnCmdMsg(CCDaudioDoc::kCmdDiscInfo, 0, nullptr);
    }, nullptr});
    SetCommandHook(33378, CommandHook{[](UINT) {
        CCDaudioDoc doc;
        if (doc.OnNewDocument()) doc.ShowWriterInfo();
    }, nullptr});
    // "Make CD...": the active project rendered and written (the recorder's own worker).
    SetCommandHook(33183, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        MakeCdFromProject(d ? DocumentProjekt(d) : nullptr);
    }, nullptr});
    // "CD Disc Options..." and "Edit TOC": the disc options and the table of contents.
    SetCommandHook(33381, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        if (ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr) RunCdDiscOptions(svc::app::MainFrameWindow(), pi);
    }, nullptr});
    SetCommandHook(33535, CommandHook{[](UINT) { ImportTocFileAsVip(); }, nullptr});
    SetCommandHook(33153, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        if (ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr) SaveProjectToc(pi);
    }, nullptr});
    SetCommandHook(33171, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        if (ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr) WriteWaveToc(pi);
    }, nullptr});
    SetCommandHook(39756, CommandHook{[](UINT) { ImportTcdFileAsVip(); }, nullptr});
    // "External Program 2...": the TOC for the printing program.
    SetCommandHook(33204, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        if (ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr) PrintCdToc(pi);
    }, nullptr});
    SetCommandHook(33154, CommandHook{[](UINT) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        if (ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr) RunTocDialog(svc::app::MainFrameWindow(), pi);
    }, nullptr});

    // The marker list report goes to the desktop's opener like an export.
    ReportFileOpenHook = [](const char* path) { return plat::OpenWithDesktop(path); };
}

}  // namespace

namespace {

// Play unit 0's varispeed state, made at start-up and freed at exit.
void WirePlaybackResampler() {
    PlaybackUiService& p = Tables().playbackui;
    p.PrepareObjectResampler = PreparePlayUnitResampler;
    p.FreeObjectResampler = FreePlayUnitResampler;
}

}  // namespace

namespace {

// The crossfade editor for the popups' command, and the fade gains the track painter draws with.
void WireCrossfades() {
    EditUiService& e = Tables().editui;
    e.RunCrossfadeEditor = RunCrossfadeEditor;
    e.FadeGain = FadeGainAtDistance;
}

}  // namespace

namespace {

// The open Play dialog follows the focused project's rate.
void WirePlaybackDialogs() {
    PlaybackUiService& p = Tables().playbackui;
    p.ShowPlayDialogRate = ShowDialogRate;

    // The cache dialog's changes reach the cache at once.
    ReadAheadService& r = Tables().readahead;
    r.CacheSettingChanged = [](int32_t) { ApplyCacheSettings(); };
}

}  // namespace

namespace {

// The object tool's drag for the painter (its outline on repainted tracks) and the auto-scroll.
void WireObjectTool() {
    EditUiService& e = Tables().editui;
    e.DraggedObject = DraggedObjectOfTool;
    e.ObjectHandleDragKind = [] { return int32_t(ObjectTool.ot_Active && ObjectEdit.oes_Mode != kEditMove); };
}

// The program-wide skin bitmaps by number, drawn by the skinned knobs of the dialogs.
void WireSkinBitmaps() {
    SkinService& k = Tables().skins;
    k.SctrlDrawBitmap = mixer::SctrlDrawGlobalBitmap;
}

// The housekeeping tick takes the posted record buffers; the time displays read the position.
void WireRecording() {
    RecordUiService& r = Tables().recordui;
    // A chased take its driver started is marked running before its first buffers are taken.
    r.StepRecordUnits = [](uint32_t now) {
        TakeChasedStart();
        StepRecording(now);
    };
    r.GetRecordingProject = GetRecordingProject;
    r.OpenInputMonitoring = OpenInputMonitoring;
    r.CloseInputMonitoring = CloseInputMonitoring;
    r.IsInputMonitoringOn = IsInputMonitoringOn;
    r.StopRecord = [] { StopRecord(GetRecordingProject(), 1); };
    r.StartRecord = [](ProjektInfo* pi) { return pi ? StartRecord(pi, pi->pi_Rate, 0, 0, 0) : 0; };
    r.GetRecordState = []() -> uint32_t {
        ProjektInfo* pi = GetRecordingProject();
        return (pi ? 0x1u : 0u) | (svc::recordwindows::IsRecordDialogOpen() ? 0x2u : 0u);
    };
    r.GetPunchState = []() -> uint32_t {
        RecordUnit* u = GetProjectRecordUnit(GetRecordingProject());
        return u && (PlaySettings.Flags & kRfPunch) ? uint32_t(u->ru_PunchState) : 0u;
    };
    // A project position: the VIP's from the unit's start there, a take's its recorded end.
    r.GetRecordPosition = [](ProjektInfo* pi) -> int32_t {
        RecordUnit* u = RecordingRunning ? GetProjectRecordUnit(pi) : nullptr;
        if (!u || u->ru_State != kRuRunning) return -1;
        if (pi->pi_Kind != 2) return u->ru_Recorded[u->ru_SlotUsed[0] ? 0 : 1];
        const double factor = RecordEngine.re_RecordFactor > 0 ? RecordEngine.re_RecordFactor : 1.0;
        return u->ru_VipStart + int32_t(u->ru_RecordPos / factor);
    };
    r.CreateDefaultVip = [](int32_t layout) { CreateDefaultVip(layout); };
    r.CreateVipForRecording = [](int32_t layout) { CreateDefaultVipForRecording(layout); };
    RecordWindowsService& w = Tables().recordwindows;
    w.RunRecordDialog = ::RunRecordDialog;
    w.IsRecordDialogOpen = ::IsRecordDialogOpen;
    w.IsRecordDialogBusy = ::IsRecordDialogBusy;
    w.PressRecordDialogButton = ::PressRecordDialogButton;
    w.ResetRecordDialogButton = ::ResetRecordDialogButton;
}

void WireVipViews() {
    VipViewService& v = Tables().vipviews;
    v.CreateVIPForWaveProjekt = [](ProjektInfo* wave) {
        ProjektInfo* shown = FindVIPOfWaveProjekt(wave);
        return shown ? shown : CreateVIPForWaveProjekt(wave, 0, 1);
    };
    v.ToggleWaveProjektView = ToggleWaveProjektView;
    v.WriteWaveProjectThroughView = [](ProjektInfo* view, const char* path) { return RenderVIPViewToWave(view, path, 0); };
    v.CopyViewStateToWave = WriteBackVIPViewMarkers;
    v.WriteBackToAudioFile = WriteBackToLinkedFile;
    v.ResolveVipRangeToSource = [](ProjektInfo* view, int32_t, PlayListEntry** object) {
        return ResolveVIPRangeToSource(view, 0, nullptr, nullptr, nullptr, object, -1, -1);
    };

    WorkspaceService& w = Tables().workspaces;
    w.IsVIPWorkspaceActive = IsVIPWorkspaceActive;
}

// The choices in front of "Remove unused Samples" and "Sampledata / 2".
void WireSampleDataDialogs() {
    ObjectEditorService& o = Tables().objecteditor;
    o.RunRemoveUnusedOptions = [](ProjektInfo* pi) { return int32_t(RunRemoveUnusedSamplesDialog(pi) == 1); };
    o.AskHalveSampleData = [](ProjektInfo*) { return int32_t(RunWarningDialog() == 1); };
}

}  // namespace

namespace {

// The track drag of the header column, for the separators and the view's release.
void WireTrackLayoutDrags() {
    EditUiService& e = Tables().editui;
    e.GetDraggedTrack = GetDraggedTrack;
    e.GetTrackDropTarget = GetTrackDropTarget;
    e.EndTrackDrag = [](ProjektInfo*) { EndTrackDrag(); };
}

}  // namespace

namespace {

// The skin folders: the settings hold the current names; the project windows' system menu
// lists the virtual-project skins after its "Default Skin" entry (index 0).
std::vector<std::string> VipSkinFolders() {
    std::vector<std::string> skins = controls::ListSkins(0);
    if (!skins.empty() && skins[0].empty()) skins.erase(skins.begin());
    return skins;
}

int32_t SkinKindOfLayout(const char* iniName) {
    for (int32_t kind = 0; kind < controls::kSkinKinds; ++kind)
        if (iniName && strcasecmp(iniName, controls::SkinLayoutName(kind)) == 0) return kind;
    return -1;
}

void WireSkinFolders() {
    controls::SetSkinNameStorage(0, Settings.VIPSkin);
    controls::SetSkinNameStorage(1, Settings.MixerSkin);
    controls::SetSkinNameStorage(2, Settings.TransportSkin);
    controls::SetSkinChangeHandler([](int32_t kind) {
        if (kind == 0) ReloadVipSkin(controls::CurrentSkinName(0));
        if (kind == 2) mixer::TransportSkinChanged();
    });
    SkinService& k = Tables().skins;
    k.GetBitmapsFolder = controls::GetBitmapsFolder;
    k.ValidateSkin = [](const char* iniName, const char* skinName) -> int32_t {
        const int32_t kind = SkinKindOfLayout(iniName);
        return kind >= 0 && controls::SkinFolderHasLayout(skinName ? skinName : "", kind) ? 1 : 0;
    };
    k.EnumSkinFolders = [](int32_t index, char* name, int32_t size) -> int32_t {
        const std::vector<std::string> skins = VipSkinFolders();
        if (index < 0 || size_t(index) >= skins.size() || !name || size <= 0) return 0;
        std::snprintf(name, size_t(size), "%s", skins[size_t(index)].c_str());
        return 1;
    };
    k.SelectSkin = [](int32_t index) {
        const std::vector<std::string> skins = VipSkinFolders();
        if (index == 0) controls::ChooseSkin(0, "");
        else if (index > 0 && size_t(index) <= skins.size()) controls::ChooseSkin(0, skins[size_t(index - 1)].c_str());
    };
    k.ReloadVipSkinColours = [] { LoadVipSkinColours(VipSkin.vs_Folder[0] ? VipSkin.vs_Folder : nullptr); };
    k.SkinChosen = [] { return controls::CurrentSkinName(0)[0] ? int32_t(1) : int32_t(0); };
}

}  // namespace

namespace {

// A focused project window completes the armed link of two mono projects.
void WireProjectCommands() {
    EditUiService& e = Tables().editui;
    e.RunArmedFocusOperation = [](ProjektInfo* pi, HWND) { return RunArmedLink(pi); };
}

}  // namespace

namespace {

// The mouse editing of the track view for the windows that reach it through the editing
// service, and the main window's workspace for the range drag-and-drop.
void WireMouseEditing() {
    EditUiService& e = Tables().editui;
    e.OnTrackViewButtonDown = OnTrackViewButtonDown;
    e.OnTrackViewMouseMove = OnTrackViewMouseMove;
    e.OnTrackViewButtonUp = OnTrackViewButtonUp;
    e.OnTrackViewDoubleClick = OnTrackViewDoubleClick;
    e.OnTrackViewRightButtonDown = OnTrackViewRightButtonDown;
    e.EndObjectDrag = [](ProjektInfo* pi, int32_t x, int32_t y) { EndObjectDragGesture(pi, x, y, 0); };
    e.ClearDragState = ClearDragState;
    e.ZoomToolPress = ZoomToolPress;
    e.ObjectToolDoubleClick = ObjectToolDoubleClick;
    e.DragSourceProjekt = DragSourceProjekt;
    e.ProjektUnderCursor = ProjektUnderDragPoint;
    e.RangeDragDropRunning = RangeDragDropRunning;
    e.DragRangeOver = [](int32_t x, int32_t y) { DragRangeOverProject(nullptr, x, y); };
    e.DragObjects = [](ProjektInfo* pi, int32_t x, int32_t y) { DragObjects(pi, x, y, kToolKeyLeft, 1, 1); };
    TrackViewService& tv = Tables().trackview;
    tv.EndPendingMouseEdit = EndPendingMouseEdit;

    AppService& a = Tables().app;
    a.IsPointOnWorkspace = [](POINT screen) -> int32_t {
        CMainFrame* f = GetKorMainFrame();
        HWND client = f ? f->GetMdiClient() : nullptr;
        RECT r;
        if (!client || !ui::ScreenToClient(client, &screen) || !ui::GetClientRect(client, &r)) return 0;
        return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
    };
}

}  // namespace

namespace {

// The skinned windows' classes and the mixer's skin bitmaps at start-up and exit; the mixer
// project for the engine.
void WireSkinWindows() {
    MixerUiService& m = Tables().mixerui;
    m.LoadMixerSkin = [] {
        mixer::RegisterMixerWindowClass(0);
        mixer::RegisterMixerWindowClass(1);
        mixer::RegisterMixerEditClass();
        char folder[1024];
        controls::GetBitmapsFolder(folder, int32_t(sizeof folder));
        mixer::MixerInitSkin(folder, 1);
    };
    m.FreeMixerSkin = [] { mixer::MixerFreeSkin(1); };

    MixerService& e = Tables().mixer;
    e.GetMixerProject = mixer::GetMixerProject;
}

// The main frame's timer winds, times out the jog and restarts deferred playback.
void WireTransport() {
    TransportUiService& t = Tables().transportui;
    t.StepTransport = mixer::TransportTimerStep;
}

// The strips' routing labels and the master destination follow routing, inputs and names.
void WireStripLabels() {
    MixerUiService& m = Tables().mixerui;
    m.UpdateInputLabel = mixer::MixerUpdateInputLabel;
    m.UpdateOutputLabel = mixer::MixerUpdateOutputLabel;

    MixerService& e = Tables().mixer;
    e.MixerUpdateMasterDestination = mixer::MixerUpdateMasterDestination;
    e.RefreshOutputDisplays = [] {
        ProjektInfo* pi = mixer::GetMixerProject();
        for (int32_t t = 0; SampleInfo* si = mixer::GetVipTrack(pi, t); ++t) mixer::MixerUpdateOutputLabel(pi, si);
        mixer::MixerUpdateMasterDestination(pi, 0);
    };
}

// The system options: their text settings, the engine taking the changed settings, the
// record device lists.
void WireSystemOptions() {
    AppService& a = Tables().app;
    a.GetProgramSettingText = GetProgramSettingText;
    a.SetProgramSettingText = SetProgramSettingText;
    a.ApplyProgramSettings = [] { ApplyEngineSettings(TheApp()); };

    DeviceUiService& d = Tables().devicesui;
    d.ReadInputDeviceLists = ReadInputDeviceLists;
}

// The mixer's track operations: levels, mute and solo from the track view, a new aux bus.
void WireMixerTracks() {
    MixerUiService& m = Tables().mixerui;
    m.SetTrackLevel = mixer::StoreTrackLevel;
    m.SetTrackMuteSolo = mixer::SetTrackMuteSolo;
    m.FrameMessage = mixer::MixerFrameMessage;
    // The aux menu of a strip on the current send; the routing dialog comes with aux routing.
    SetCommandHook(kCmdAuxPreFader, CommandHook{[](UINT) {
                                                     ProjektInfo* pi = CurrentAuxSendProject();
                                                     if (ToggleAuxPreFader(pi) > 0)
                                                         mixer::MixerUpdateAuxSends(pi, GetCurrentVipTrack(pi));
                                                 },
                                                 [](UINT) { return AuxPreFaderState(CurrentAuxSendProject()) > 0 ? 1 : 0; }});
    SetCommandHook(kCmdResetAuxSends, CommandHook{[](UINT) {
                                                      ProjektInfo* pi = CurrentAuxSendProject();
                                                      ResetAuxSends(pi);
                                                      mixer::MixerUpdateAuxSends(pi, GetCurrentVipTrack(pi));
                                                  },
                                                  nullptr});
    // Grouped faders of the skinned layer move in equal steps of the law's level.
    mixer::g_SctrlPeers.FaderPosToLevel = [](double x) { return FaderPosToLevel(float(x)); };
    mixer::g_SctrlPeers.LevelToFaderPos = [](double level) { return LevelToFaderPos(float(level)); };
}

// The track properties, for the track header, the track popup and the document command.
void WireTrackProperties() {
    DialogsUiService& d = Tables().dialogsui;
    d.EditTrackProperties = [](ProjektInfo* pi, int32_t track) { EditTrackProperties(pi, track); };
}

// The session load command's file dialog, starting in the session folder.
void WireSessions() {
    DialogsUiService& d = Tables().dialogsui;
    d.AskSessionPath = [](char* path, int32_t size, const char*, const char* filter, const char* folder) {
        constexpr int32_t kStrLoadSessionTitle = 21355;
        char dir[kMaxPath], name[kMaxPath] = "";
        std::snprintf(dir, sizeof dir, "%s", folder ? folder : "");
        if (!path || size <= 0 || !controls::RequestFileNameFilter(kStrLoadSessionTitle, dir, name, filter)) return 0;
        if (int32_t(std::strlen(GlobalPathBuffer)) >= size) return 0;
        std::snprintf(path, size_t(size), "%s", GlobalPathBuffer);
        return 1;
    };
    AppService& a = Tables().app;
    a.SessionFolder = [] { return static_cast<const char*>(Settings.SessionDirectory); };
}

// The destructive effects' options, for the effect dialogs' "Extended options...".
void WireDestructEffectOptions() {
    DialogsUiService& d = Tables().dialogsui;
    d.OpenDestructEffectOptions = OpenDestructEffectOptions;
}

// The project properties, for the opening of a project flagged to show them.
void WireProjectProperties() {
    DialogsUiService& d = Tables().dialogsui;
    d.EditProjectProperties = [](ProjektInfo* pi) { EditProjectProperties(pi, kCmdProjectInfo, 0); };
}

// The object editor, for the mouse, the Object menu, the edits that change the selection and
// the global crossfade settings it stores.
void WireObjectEditor() {
    constexpr UINT kCmdObjectEditorWindow = 32973;
    EditUiService& e = Tables().editui;
    e.OpenObjectEditor = [](ProjektInfo* pi, PlayListEntry* ple) { OpenObjectEditor(pi, -1, ple); };
    // The object pressed in a VIP: an open editor follows it.
    ViewService& v = Tables().view;
    v.SetCurrentObject = [](ProjektInfo* pi, PlayListEntry* ple) { SetObjectEditorObject(pi, ple, 0); };
    ObjectEditorService& o = Tables().objecteditor;
    o.RefreshObjectEditor = RefreshObjectEditor;
    o.NotifyObjectEditors = [](ProjektInfo* pi) {
        // Another project's selection is not the editor's business.
        if (GetObjectEditorObject() && pi == ObjectEditorProject()) SetObjectEditorObject(pi, FindFirstSelectedObject(pi), 0);
    };
    SetCommandHook(kCmdObjectEditorWindow, CommandHook{[](UINT) {
                                                           ui::FrameWindow* f = ui::GetMainFrame();
                                                           ui::Document* d = f ? f->GetActiveDocument() : nullptr;
                                                           ProjektInfo* pi = d ? DocumentProjekt(d) : nullptr;
                                                           OpenObjectEditor(pi, pi ? GetCurrentTrack(pi) : -1, nullptr);
                                                       },
                                                       [](UINT) { return ObjectEditorWindow() ? 1 : 0; },
                                                       [](UINT) {
                                                           // Closed, it opens on an object of the project in
                                                           // front; the document narrows that further.
                                                           ui::FrameWindow* f = ui::GetMainFrame();
                                                           ui::Document* d = f ? f->GetActiveDocument() : nullptr;
                                                           return ObjectEditorWindow() || (d && DocumentProjekt(d)) ? 1 : 0;
                                                       }});
    AppService& a = Tables().app;
    a.SaveWindowPlacement = [](HWND window, const char* name) {
        if (CKor4App* app = TheApp()) ::SaveWindowPlacement(app, window, name);
    };
    a.LoadWindowPlacement = [](HWND window, const char* name, int32_t withSize) {
        if (CKor4App* app = TheApp()) ::LoadWindowPlacement(app, window, name, withSize != 0, false);
    };
    a.GetGlobalCrossfade = [](GlobalCrossfade* g) {
        const CrossFadeRecord& r = Settings.CrossFade;
        *g = GlobalCrossfade{r.CrossFadeTime, r.CrossFadeOutTime, int16_t(r.CrossFadeLinLogIn), int16_t(r.CrossFadeLinLogOut),
                             r.CrossFadeInFlags, r.CrossFadeOutFlags, r.InRatio, r.OutRatio};
        return int32_t(1);
    };
    a.SetGlobalCrossfade = [](const GlobalCrossfade* g) {
        CrossFadeRecord& r = Settings.CrossFade;
        r.CrossFadeTime = g->gc_TimeIn, r.CrossFadeOutTime = g->gc_TimeOut;
        r.CrossFadeLinLogIn = uint16_t(g->gc_LinLogIn), r.CrossFadeLinLogOut = uint16_t(g->gc_LinLogOut);
        r.CrossFadeInFlags = g->gc_InFlags, r.CrossFadeOutFlags = g->gc_OutFlags;
        r.InRatio = g->gc_InRatio, r.OutRatio = g->gc_OutRatio;
    };
}

}  // namespace

namespace {

// The mixer window and its strips: the frame's mixer command, the track view's level and pan
// changes shown in the strips, the strips around track-list changes and undo, the play project
// followed, the window state a project file brings, the last window rectangle in the settings.
// The master strip's effect editors, the snapshot commands and popups.
void WireMixerMaster() {
    mixer::g_MasterStripCalls.OpenEditor = [](ProjektInfo* pi, int32_t effect, uint32_t flags) {
        mixer::OpenMasterEffectEditor(pi, effect, 0, flags);
    };
    // The destination button: the master section's popup with the output devices.
    mixer::g_MasterStripCalls.OutputMenu = [](ProjektInfo* pi) {
        ui::FrameWindow* f = ui::GetMainFrame();
        ShowTrackOutputMenu(pi, ui::TPM_RIGHTBUTTON, POINT{-1, -1}, f ? f->Handle() : nullptr, 0, 0, 0x3,
                            "POPUP_MIXMASTER");
    };
    mixer::g_MasterStripCalls.EffectSwitch = [](ProjektInfo* pi, int32_t effect, int32_t mode) {
        return mixer::MasterEffectSwitch(pi, effect, mode, 0);
    };
    // The knobs set a parameter of the master chain's effect of the type (1 when it has it).
    mixer::g_MasterStripCalls.ChainParameter = [](ProjektInfo* pi, int32_t type, int32_t p, float* value) {
        CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(pi, 0), type);
        if (!fx || !fx->GetParameterRange(p, nullptr, nullptr, nullptr)) return 0;
        *value = fx->GetParameterValue(p);
        return 1;
    };
    mixer::g_MasterStripCalls.SetChainParameter = [](ProjektInfo* pi, int32_t type, int32_t p, float value) {
        CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(pi, 0), type);
        if (!fx || !fx->GetParameterRange(p, nullptr, nullptr, nullptr)) return 0;
        fx->SetParameterValue(p, value, true, true);
        return 1;
    };
    // The master EQ's dialog: the parametric equalizer on the first master section's bands.
    // The master strip's plug-in button: the chain editor of the first master section.
    mixer::g_MasterStripCalls.PluginChains = [](ProjektInfo* pi, int32_t, int32_t) { OpenMasterChainEditor(pi); };
    mixer::g_MasterStripCalls.SurroundChains = OpenSurroundChainEditor;
    mixer::g_MasterStripCalls.EqualizerDialog = [](ProjektInfo* pi) {
        if (MasterSection* ms = GetMasterSection(pi, 0))
            EditSectionEq(pi, &ms->ms_Equalizer, "Mixer Master", [pi] { PublishMasterEq(pi, GetMasterSection(pi, 0)); },
                          [pi](int32_t mode) { return mixer::MasterEffectSwitch(pi, 2, mode, 0); });
    };
    // A surround channel's: the same dialog on that channel's bands.
    mixer::SurroundEqDialog = [](ProjektInfo* pi, int32_t channel) {
        if (pi && channel >= 0 && channel < 6)
            EditSectionEq(pi, &pi->pi_SurroundChannels[channel].sc_Equalizer, "Mixer Surround",
                          [pi, channel] { PublishSurroundEq(pi, channel); }, nullptr);
    };
    // The master placeholder effects of the chains open the same editors.
    MixerService& e = Tables().mixer;
    e.OpenMasterEffectEditor = [](int32_t effect, ProjektInfo* vip) { mixer::OpenMasterEffectEditorIfVip(effect, vip); };
    // The multiband editors' "Limiter On" and its "Edit": the companion dynamics.
    e.SwitchCompanionDynamics = [](int32_t state, CAudioEffect* fx) {
        return mixer::SwitchCompanionDynamics(mixer::GetMixerProject(), GetObjectEditorObject(), state, fx, false);
    };
    e.EditCompanionDynamics = [](CAudioEffect* fx) {
        return mixer::SwitchCompanionDynamics(mixer::GetMixerProject(), GetObjectEditorObject(), 1, fx, true);
    };
    SetMixerSnapshotHook(mixer::MixerSnapshotCommand);
    mixer::SetSnapshotPopupContext = [](int32_t kind, int32_t slot) {
        CurrentPopupContext().kind = kind;
        CurrentPopupContext().slot = slot;
    };
}

void WireMixerWindow() {
    MixerUiService& m = Tables().mixerui;
    m.ToggleMixerWindow = [](ProjektInfo* pi) {
        if (!pi || pi->pi_Kind != kProjektVip) pi = mixer::GetMixerProject();
        if (!pi || pi->pi_Kind != kProjektVip) {
            // Nothing played yet: the virtual project in front, else the first one open.
            ui::FrameWindow* f = ui::GetMainFrame();
            ui::Document* d = f ? f->GetActiveDocument() : nullptr;
            pi = d ? DocumentProjekt(d) : nullptr;
            if ((!pi || pi->pi_Kind != kProjektVip) && Global) pi = FromNode<ProjektInfo>(ListFirst(&Global->sb_PLProjektList));
        }
        if (pi && !mixer::MixerRootOf(pi)) mixer::MixerCreateRoot(pi);
        mixer::ToggleMixerWindow(pi);
    };
    m.IsMixerWindowOpen = mixer::IsMixerWindowOpen;
    m.SurfaceCommand = mixer::MixerSurfaceCommand;
    m.RefreshMixer = [] { mixer::MixerRefresh(mixer::GetMixerProject()); };
    m.SetTrackPan = [](ProjektInfo* pi, SampleInfo* si, int32_t) { mixer::MixerUpdatePanKnob(pi, si, 0); };
    m.TakeLevel = [](ProjektInfo* pi, SampleInfo* si) -> int32_t {
        mixer::MixerUpdateVolumeFader(pi, si, mixer::kSctrlRefreshText);
        return 0;
    };
    m.TakePan = [](ProjektInfo* pi, SampleInfo* si) { mixer::MixerUpdatePanKnob(pi, si, mixer::kSctrlRefreshText); };
    m.UpdateMute = [](ProjektInfo* pi, SampleInfo* si) { mixer::MixerUpdateMuteButton(pi, si); };
    m.ShowTrack = [](ProjektInfo* pi, int32_t track) { mixer::MixerScrollTo(pi, track, 1); };
    m.SetMasterOutputMode = mixer::SetMasterOutputMode;
    m.SetProjectSurround = mixer::SetProjectSurround;
    m.OpenTrackEffectOrder = mixer::EditTrackEffectOrder;
    static void (*freeSkin)() = m.FreeMixerSkin;
    m.FreeMixerSkin = [] {
        mixer::FreeEffectSettingsClipboards();
        if (freeSkin) freeSkin();
    };
    static void (*loadSkin)() = m.LoadMixerSkin;
    m.LoadMixerSkin = [] {
        if (loadSkin) loadSkin();
        mixer::MixerInitWindowClass();
        const ProgramSettings& s = Settings;
        mixer::LastMixerWindowRect = {s.SmallMixerWindowLeft, s.SmallMixerWindowTop, s.SmallMixerWindowRight,
                                      s.SmallMixerWindowBottom};
        mixer::MixerWindowRectChanged = [](const mixer::MixerWindowRect& r) {
            Settings.SmallMixerWindowLeft = r.left;
            Settings.SmallMixerWindowTop = r.top;
            Settings.SmallMixerWindowRight = r.right;
            Settings.SmallMixerWindowBottom = r.bottom;
        };
    };

    MixerService& e = Tables().mixer;
    e.DetachMixerStrips = mixer::MixerDetachStrips;
    e.RebuildMixerStrips = [](ProjektInfo* pi) {
        mixer::MixerRebuildStrips(pi);
        IO_UpdateAsioMonitorMatrix(pi, 0);
    };
    e.ApplyMixerMemory = mixer::MixerRestoreWindowState;
    e.MixerFollowPlayProject = [](ProjektInfo* pi) {
        if (pi && pi->pi_Kind == kProjektVip) mixer::MixerShowProject(pi);
    };
    e.MixerUpdateButtonStates = mixer::MixerUpdateButtonStates;
    e.PlayBufferHook = mixer::PlayBufferHook;
    e.MixerFeedMeters = mixer::MixerFeedMeters;
    e.MixerMeterStep = mixer::MixerMeterStep;
    e.ResetMasterPeakHolds = [] {
        ProjektInfo* pi = mixer::GetMixerProject();
        mixer::MixerResetMeters(pi, 0);
        mixer::ResetPeakMemory(pi);
    };
    WireMixerMaster();
}

}  // namespace

#include "app/frame/FrameCommands.h"
#include "app/frame/MenuLayout.h"
#include "app/frame/ShortcutEditor.h"
#include "app/frame/Shortcuts.h"
#include "controls/services/WorkspaceService.h"

namespace {

// The keyboard shortcuts and the menu layout of the active workspace.
void WireShortcuts() {
    WorkspaceService& w = Tables().workspaces;
    w.GetHiddenMenuItems = [](int32_t workspace, std::vector<UINT>* ids) {
        // Another workspace's layout is in the file already.
        if (!ids || MenuLayoutWorkspace(workspace) != MenuLayoutWorkspace(0)) return false;
        ids->assign(MenuLayout().begin(), MenuLayout().end());
        return true;
    };
    w.LoadMenuLayout = [](CKor4App* app) {
        return app ? ReadMenuLayout(app->TbIniPath().c_str(), 0) : 0;
    };
    w.RemoveHiddenMenuItems = RefreshMainMenus;
    w.RefreshMainMenus = RebuildMainMenuLabels;
    w.WriteMenuLayout = [](CKor4App* app) {
        if (app) WriteMenuLayoutFile(app->TbIniPath().c_str(), 0);
    };
    w.FilterMenu = [](std::vector<ui::MenuItem>* items) { RemoveHiddenMenuItems(items); };
    w.IsShortcutEditorOpen = [] { return int32_t(IsShortcutEditorOpen()); };
    // A workspace switch: that workspace's layout read, the menus made anew and pruned.
    w.ApplyMenuLayout = [](int32_t workspace) {
        if (CKor4App* app = TheApp()) ReadMenuLayout(app->TbIniPath().c_str(), workspace);
        RefreshMainMenus();
    };
    SetCommandHook(kCmdEditShortcuts, CommandHook{[](UINT) { RunShortcutEditor(); }, nullptr});
    SetCommandHook(kCmdLoadAccel, CommandHook{[](UINT) { RebuildMainMenuLabels(); }, nullptr});
}

}  // namespace

namespace {

// The entries the console's wiring puts in front of the ones already installed; a second
// wiring keeps the first chain instead of calling itself.
void (*g_loadSkin)() = nullptr;
void (*g_freeSkin)() = nullptr;
int32_t (*g_isToolWindowOpen)(int32_t) = nullptr;
void (*g_openToolWindow)(int32_t, int32_t) = nullptr;
// The frame's close asked the console for its state; without that the stored state stays.
bool g_consoleStateSaved = false;

void ConsoleLoadSkin() {
    if (g_loadSkin) g_loadSkin();
    mixer::TransportCreateConsoleRoot();
}
void ConsoleFreeSkin() {
    mixer::TransportDestroyConsoleRoot();
    if (g_freeSkin) g_freeSkin();
}
int32_t ConsoleToolWindowOpen(int32_t which) {
    if (which == 0) return mixer::IsTransportConsoleOpen() ? 1 : 0;
    return g_isToolWindowOpen ? g_isToolWindowOpen(which) : 0;
}
void ConsoleOpenToolWindow(int32_t which, int32_t on) {
    if (which != 0) {
        if (g_openToolWindow) g_openToolWindow(which, on);
    } else if ((on != 0) != mixer::IsTransportConsoleOpen()) {
        mixer::ToggleTransportConsole();
    }
}

// The transport console: its root follows the skinned layer's start-up and exit, it serves
// the frame's command, the track view's displays, the housekeeping flashing and the engine's
// play state, and it keeps its placement and flags in the settings.
void WireTransportConsole() {
    MixerUiService& m = Tables().mixerui;
    if (m.LoadMixerSkin != ConsoleLoadSkin) g_loadSkin = m.LoadMixerSkin;
    if (m.FreeMixerSkin != ConsoleFreeSkin) g_freeSkin = m.FreeMixerSkin;
    m.LoadMixerSkin = ConsoleLoadSkin;
    m.FreeMixerSkin = ConsoleFreeSkin;

    TransportUiService& t = Tables().transportui;
    t.ToggleTransportConsole = [] { mixer::ToggleTransportConsole(); };
    t.TransportSetPosition = [](ProjektInfo* pi, int32_t kind, int32_t value) { mixer::TransportSetPosition(pi, value, kind); };
    t.RefreshTransportMarkers = mixer::TransportUpdateMarkerButtons;
    t.RefreshTransportRange = [](ProjektInfo* pi) {
        mixer::TransportUpdateDisplays(pi);
        mixer::TransportUpdateRangeButtons(pi);
    };
    g_consoleStateSaved = false;
    t.SaveTransportConsoleState = [] {
        g_consoleStateSaved = true;
        mixer::TransportSaveConsoleState();
    };
    t.TransportConsoleWasOpen = [] {
        if (!g_consoleStateSaved) return int32_t(-1);
        return mixer::TransportConsoleWasOpen() ? int32_t(1) : int32_t(0);
    };
    // The mixer window's play controls and the skinned controls' surface feedback.
    t.TransportStartPlay = mixer::TransportStartPlay;
    t.TransportStop = mixer::TransportStop;
    t.ButtonToSurface = mixer::SctrlButtonToSurface;
    t.ValueToSurface = mixer::SctrlValueToSurface;

    RecordUiService& r = Tables().recordui;
    r.StepPunchFlashing = mixer::TransportBlinkTick;

    SurfacesService& s = Tables().surfaces;
    s.NotifyTransportState = mixer::TransportNotifyState;

    mixer::g_TransportConsole.UpdateButtons = mixer::TransportUpdateButtons;
    mixer::g_TransportConsole.UpdatePlayState = mixer::TransportUpdatePlayState;
    mixer::g_TransportConsole.UpdateDisplays = mixer::TransportUpdateDisplays;
    mixer::SetSkinHintRoutine(mixer::kSkinWindowConsole, mixer::TransportControlHint);

    TransportHostService& h = Tables().transporthost;
    h.GetConsolePlacement = [](int32_t rect[4]) {
        rect[0] = Settings.TransportWindowLeft, rect[1] = Settings.TransportWindowTop;
        rect[2] = Settings.TransportWindowRight, rect[3] = Settings.TransportWindowBottom;
    };
    h.SetConsolePlacement = [](const int32_t rect[4]) {
        Settings.TransportWindowLeft = rect[0], Settings.TransportWindowTop = rect[1];
        Settings.TransportWindowRight = rect[2], Settings.TransportWindowBottom = rect[3];
    };
    h.GetTransportFlags = [] { return Settings.TransportFlags; };
    h.SetTransportFlags = [](int32_t flags) { Settings.TransportFlags = flags; };
    h.PunchFlashingType = [] { return GetExtraSetting(2); };
    h.GetTimeDisplayValue = GetTimeDisplayValue;
    h.ApplyTimeDisplayEntry = ApplyTimeDisplayEntry;
    h.IsVipMonitoringActive = [](ProjektInfo* pi) { return IsVipMonitoringActive(pi) ? int32_t(1) : int32_t(0); };

    // The console's entries of the tool-window calls; the other windows keep theirs.
    AppService& a = Tables().app;
    if (a.IsToolWindowOpen != ConsoleToolWindowOpen) g_isToolWindowOpen = a.IsToolWindowOpen;
    if (a.OpenToolWindow != ConsoleOpenToolWindow) g_openToolWindow = a.OpenToolWindow;
    a.IsToolWindowOpen = ConsoleToolWindowOpen;
    a.OpenToolWindow = ConsoleOpenToolWindow;
    if (!a.GetSettingsFlags) a.GetSettingsFlags = [] { return uint32_t(Settings.Flags); };
    if (!a.SetSettingsFlags) a.SetSettingsFlags = [](uint32_t flags) { Settings.Flags = int32_t(flags); };
}

}  // namespace

namespace {

// The surround panner: the track command, the main window's reopen message, the track view's pan
// and the panners following the range start.
void WireSurroundPanner() {
    constexpr UINT kCmdSurroundPanner = 33536;  // "Pan/Surround Editor..."
    mixer::RegisterSurroundTemplates();
    SetCommandHook(kCmdSurroundPanner, CommandHook{[](UINT) { mixer::OpenSurroundPanner(GetActiveProject()); },
                                                   [](UINT) -> int32_t {
                                                       ProjektInfo* pi = GetActiveProject();
                                                       return mixer::SurroundPannerOf(GetCurrentVipTrack(pi)) ? 1 : 0;
                                                   },
                                                   [](UINT) -> int32_t { return GetCurrentVipTrack(GetActiveProject()) ? 1 : 0; }});
    MixerUiService& m = Tables().mixerui;
    m.SetSurroundPan = [](ProjektInfo* pi, SampleInfo* si, int32_t position) {
        if (!pi || !si) return;
        si->si_Panner.tp.XSourcePositionStatic[0] = std::clamp(position, 0, 1000);
        UpdateTrackSurroundGains(pi, si, 0, 1);
        if (mixer::CPANSUR* p = mixer::SurroundPannerOf(si)) p->Refresh();
    };
    m.HasSurroundPanSettings = [](SampleInfo* si) -> int32_t {
        if (!si) return 0;
        const TrackRtBlock& rt = si->si_Rt;
        return (rt.tr_ChannelMode != 0 || rt.tr_PanLawAmount != 0 || std::fabs(rt.tr_CrossFeed) > 0.0001f) ? 1 : 0;
    };
    const auto frameMessage = m.FrameMessage;
    static void (*s_NextFrameMessage)(uint32_t, uintptr_t, intptr_t) = frameMessage;
    m.FrameMessage = [](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        if (message == mixer::kMsgOpenSurroundPanner) {
            ProjektInfo* pi = mixer::GetMixerProject();
            if (!pi) pi = GetActiveProject();
            if (pi && pi->pi_Kind == kProjektVip) {
                pi->pi_ViewRecord.pvr_CurrentTrack = int32_t(wParam);
                mixer::OpenSurroundPanner(pi);
            }
            return;
        }
        if (s_NextFrameMessage) s_NextFrameMessage(message, wParam, lParam);
    };
    MixerService& e = Tables().mixer;
    e.UpdateSurroundPanners = [](ProjektInfo* vip) { mixer::UpdateSurroundPanners(-1, vip); };
    e.SetSurroundSplitPositions = mixer::SetSurroundSplitPositions;
}

}  // namespace

namespace {

// The record windows around a recording, and the punch state the markers and the console set.
void WireRecordWindows() {
    RecordWindowsService& w = Tables().recordwindows;
    w.AskKeepRecording = recui::AskKeepRecording;
    w.ShowRecordDisplay = recui::ShowRecordDisplay;
    w.CloseRecordDisplay = recui::CloseRecordDisplay;
    w.IsRecordDisplayOpen = recui::IsRecordDisplayOpen;
    w.NextTakeName = [](ProjektInfo* pi, int32_t advance) { NextTakeName(pi, advance); };
    w.ArmNextPunchPair = ArmNextPunchPair;
    w.RunExtendedRecordOptions = [](ProjektInfo*) { recui::RunExtendedRecordOptions(); };
    w.RunRecordCapabilities = [](int32_t, int32_t index) { recui::RunRecordCapsDialog(index); };

    RecordingService& r = Tables().recording;
    r.RefreshVipRecordDisplay = [](ProjektInfo*) { recui::UpdateRecordDisplay(); };

    RecordUiService& u = Tables().recordui;
    u.SetPunchMonitoring = SetPunchMonitoring;
    u.SetPunchInMode = SetPunchInMode;
    u.StepTimedRecording = StepTimedRecordStart;
}

}  // namespace

#include "app/doc/DocFamilies.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/ViewService.h"
#include "app/frame/DrawColourDialogs.h"
#include "dialogs/ObjectDialogs.h"
#include "edit/Navigation.h"
#include "edit/ObjectNudge.h"

namespace {

// The object nudges, the placing and listing dialogs of objects, draw modes and colours.
void WireObjectDialogs() {
    SetNudgeHook([](ProjektInfo* pi, UINT base, int32_t variant, int32_t step) -> int32_t {
        NudgeObjects(pi, base, (base == 2 || base == 33144) ? step : (variant ? 1 : 0));
        return kNudgeRecorded;
    });
    // The commands run on the project of the active document.
    static auto project = [] {
        ui::FrameWindow* f = ui::GetMainFrame();
        ui::Document* d = f ? f->GetActiveDocument() : nullptr;
        return d ? DocumentProjekt(d) : nullptr;
    };
    SetCommandHook(32981, CommandHook{[](UINT) { dialogs::RunObjectManager(project()); }, nullptr});
    SetCommandHook(33394, CommandHook{[](UINT) { dialogs::RunTakeManager(project()); }, nullptr});
    SetCommandHook(33395, CommandHook{[](UINT) { dialogs::MoveObjectsToRecordPositions(project()); }, nullptr});
    SetCommandHook(33397, CommandHook{[](UINT) { dialogs::SetRecordPositions(project()); }, nullptr});
    SetCommandHook(33410, CommandHook{[](UINT) { dialogs::RunStepWidthDialog(project()); }, nullptr});
    SetCommandHook(33144, CommandHook{[](UINT) { dialogs::MoveObjectsTo(project()); }, nullptr});
    SetCommandHook(33023, CommandHook{[](UINT) { dialogs::DuplicateObjectsMultiple(project()); }, nullptr});
    SetCommandHook(33061, CommandHook{[](UINT) { dialogs::EditLockDefinitions(); }, nullptr});
    SetCommandHook(33159, CommandHook{[](UINT) { dialogs::SetPauseTime(project()); }, nullptr});
    SetCommandHook(33174, CommandHook{[](UINT) { dialogs::SetStartPauseTime(project()); }, nullptr});
    SetCommandHook(33953, CommandHook{[](UINT) { dialogs::ArrangeObjects(project()); }, nullptr});
    SetCommandHook(32911, CommandHook{[](UINT) { dialogs::RenameSelectedObjects(project()); }, nullptr});
    SetCommandHook(32948, CommandHook{[](UINT) { RunDrawModeDialog(project()); }, nullptr});
    SetCommandHook(33815, CommandHook{[](UINT) { RunColorSetupDialog(); }, nullptr});
    // "DSP 4": the resampling test dialog over a wave project.
    SetCommandHook(1559, CommandHook{[](UINT) { RunDsp4Dialog(project()); }, nullptr, [](UINT) -> int32_t {
                       const ProjektInfo* pi = project();
                       return pi && pi->pi_Kind == kProjektWave ? 1 : 0;
                   }});
    // "Ch&ange Sample Rate..." and "DSP 8": a resampled copy of the wave project.
    ResetSampleRateChoice();
    // A VIP's object sources are not resampled here: the command waits for a wave project.
    for (UINT id : {33310u, 1563u})
        SetCommandHook(id, CommandHook{[](UINT) { ChangeSampleRate(project(), 1); }, nullptr, [](UINT) -> int32_t {
                           const ProjektInfo* pi = project();
                           return pi && pi->pi_Kind == kProjektWave ? 1 : 0;
                       }});
    ObjectEditorService& o = Tables().objecteditor;
    o.AddObjectOffset64 = [](PlayListEntry* ple, int32_t delta) { dialogs::AddObjectOffset64(ple, delta); };
    // While the object manager is open, object-wise playback steps its list.
    ViewService& v = Tables().view;
    v.SetDrawMode = [](ProjektInfo* pi, int32_t mode) { SetProjectDrawMode(pi, mode); };
    v.SelectNextObject = [](ProjektInfo* pi, int32_t after, int32_t) {
        if (dialogs::ObjectManagerOpen()) dialogs::ObjectManagerSelectNext();
        else SelectNextObject(pi, after);
    };
}

}  // namespace

namespace {

// "Mixer Setup...": the track menu's command and the project pages' Mixersetup button.
void WireMixerSetup() {
    mixer::RegisterMixerSetupTemplate();
    SetCommandHook(mixer::kCmdMixerSetup, CommandHook{[](UINT) { mixer::OpenMixerSetup(GetActiveProject()); }, nullptr,
                                                      [](UINT) -> int32_t {
                                                          const ProjektInfo* pi = GetActiveProject();
                                                          return pi && pi->pi_Kind == kProjektVip &&
                                                                         !(pi->pi_State & kPsVipView)
                                                                     ? 1
                                                                     : 0;
                                                      }});
}

}  // namespace

namespace {

// The workspace list, its commands and the focus that picks a workspace.
void WireWorkspaces() {
    WorkspaceService& w = Tables().workspaces;
    w.GetWorkspace = [](int32_t index, int32_t* id, uint32_t* flags, char* name, int32_t size) -> int32_t {
        const WorkspaceList& list = Workspaces();
        if (index < 0 || size_t(index) >= list.entries.size()) return 0;
        const WorkspaceEntry& e = list.entries[size_t(index)];
        if (id) *id = e.id;
        if (flags) *flags = e.flags;
        if (name && size > 0) std::snprintf(name, size_t(size), "%s", e.name);
        return 1;
    };
    w.GetCurrentWorkspace = [] { return Workspaces().active; };
    w.SelectWorkspace = SelectWorkspace;
    w.LastVipWorkspace = [] { return Workspaces().lastVip; };
    w.LastWaveWorkspace = [] { return Workspaces().lastWave; };
    w.LoadWorkspaceList = [](CKor4App* app) {
        if (!app) return;
        // A layout file: a switch must not wait for the disk.
        plat::IniSetFlushToDisk(app->TbIniPath().c_str(), false);
        LoadWorkspaces(app->TbIniPath().c_str());
    };
    w.NewWorkspace = NewWorkspace;
    w.RenameWorkspace = RenameWorkspace;
    w.DeleteWorkspace = [] { DeleteWorkspace(Workspaces().active); };
    w.SetWorkspaceFlags = SetActiveWorkspaceFlags;

    EditUiService& e = Tables().editui;
    e.ProjectFocused = [](ProjektInfo* pi, int32_t, HWND) { FollowFocusedProject(pi); };
}

}  // namespace

namespace {

midictl::MetronomeKeys MetronomeKeysFromSettings() {
    return {Settings.MetronomDeviceID, Settings.MetronomChannel, Settings.MetronomNote1, Settings.MetronomNote2,
            Settings.MetronomVelocity1, Settings.MetronomVelocity2};
}

// The metronome: the windows set and stop it, the play start and follower start and loop it.
void WireMetronome() {
    MidiUiService& m = Tables().midiui;
    m.SetMetronomeFromProject = [](ProjektInfo* pi, int32_t position, int32_t lead) {
        midictl::SetMetronomeFromProject(pi, position, lead, MetronomeKeysFromSettings());
    };
    m.StopMetronome = midictl::StopMetronome;
    // The engine tier's MIDI table has no other filler yet: installed here as it is.
    MidiService e = svc::midi::Provider();
    e.StartMetronome = [](ProjektInfo* pi) {
        const midictl::MetronomeKeys keys = MetronomeKeysFromSettings();
        midictl::SetMetronomeFromProject(pi, -1, 0, keys);
        midictl::StartMetronome(keys);
    };
    e.MetronomeRunning = midictl::MetronomeRunning;
    e.RestartMetronomeLoop = [](ProjektInfo* pi, int32_t start, int32_t lead) {
        midictl::SetMetronomeFromProject(pi, start, lead, MetronomeKeysFromSettings());
        midictl::RestartMetronome();
    };
    svc::midi::Install(e);
}

// MIDI playback control and the MIDI inputs: the start-up tables and engine, the outputs a
// project needs at the unit's open, the timer at the play start, the stop.
midictl::MidiPlayKeys MidiPlayKeysFromSettings() {
    midictl::MidiPlayKeys k{};
    k.pk_GlobalPlayDevice = Settings.GlobalMidiPlayDevice;
    k.pk_MidiDisable = Settings.MidiDisable;
    k.pk_MetronomeOn = (PlaySettings.Flags2 & 0x10000000) ? 1 : 0;
    k.pk_Metronome = MetronomeKeysFromSettings();
    k.pk_Status = [](int32_t kind, const char* text) { PostStatus(kind == 2 ? kStatusPane2 : kStatusPane1, text); };
    return k;
}

// The audio/MIDI synchronisation settings as the playback thread reads them: published on the
// ui thread at each play start and housekeeping tick; 0 while it is off.
std::atomic<int32_t> g_syncVelocity{0};
void StepControllerCurves(uint32_t now);
void PublishMidiSync() {
    g_syncVelocity.store(Settings.WaveMidiSynchOn ? Settings.WaveMidiSynchVelocity : 0, std::memory_order_relaxed);
}

void WireMidiPlayback() {
    MidiUiService& m = Tables().midiui;
    m.InitTimerAndMidiTables = midictl::InitTimerAndMidiTables;
    m.StartMidiEngine = midictl::StartMidiEngine;
    m.GetMidiOutFlags = midictl::GetMidiOutFlags;
    m.SetMidiOutFlags = midictl::SetMidiOutFlags;
    m.IsMidiOutputDisabled = midictl::IsMidiOutputDisabled;
    m.MidiPlaybackRunning = midictl::MidiPlaybackRunning;
    m.OpenProjectMidiOutputs = [](ProjektInfo* pi) { midictl::OpenProjectMidiOutputs(pi); };
    m.MidiInDevices = midictl::MidiInDevices;
    m.MidiInDeviceName = midictl::MidiInDeviceName;
    m.StepControllerCurves = StepControllerCurves;
    // MIDI objects are drawn with the main window's velocity colours.
    SetMidiThumbnailColours(VelocityColors);
    // The object editor's "Extract Controller Curves from MIDI file": the object then drops its
    // control changes, which its track's curves play.
    m.ExtractControllerCurves = [](ProjektInfo* pi, PlayListEntry* ple, int32_t) {
        int32_t track = -1;
        if (!pi || !ple || !FindObjectTrack(pi, ple, &track)) return;
        SampleInfo* si = TrackAt(pi, track);
        const MidiProjectData* data = FindProjectMidiData(ple->ple_PI);
        if (!si || !data || MidiEventCount(data) == 0) return;
        ExtractControllerCurves(pi, si, ple, ple->ple_PI, data->mpd_Events, MidiEventCount(data));
        SetMidiOption(ple, kMidiMuteControllers, true);
    };
    MidiService e = svc::midi::Provider();
    e.PrepareMidiPlayback = [](ProjektInfo* pi, int32_t marksOnly) {
        PublishMidiSync();
        return midictl::PrepareMidiPlayback(pi, marksOnly, MidiPlayKeysFromSettings());
    };
    e.SetMidiStartPosition = midictl::SetMidiPlayPosition;
    e.StartMidiTimer = midictl::StartProjectMidiTimer;
    e.TakeMidiMeterFeeds = midictl::TakeMidiMeterFeeds;
    e.ScheduleMidiBuffer = [](ProjektInfo* pi, int32_t position, int32_t length, double speed, int32_t punchIn,
                              int32_t punchOut) {
        return midictl::ScheduleMidiBuffer(pi, position, length, speed, punchIn, punchOut);
    };
    e.StopMidiPlayback = [](ProjektInfo* pi) { midictl::StopProjectMidiPlayback(pi); };
    // A track's MIDI objects into the instrument it plays, before the render's tracks.
    e.ScheduleInstrumentMidi = midictl::ScheduleInstrumentMidi;
    // Bounces and mixdowns: the instrument tracks' objects without a play unit's MIDI start.
    e.PrepareOfflineInstrumentMidi = midictl::PrepareOfflineInstrumentMidi;
    e.EndOfflineInstrumentMidi = midictl::EndOfflineInstrumentMidi;
    e.DefaultMidiInput = [] { return Settings.GlobalMidiRecordDevice; };
    e.DefaultMidiOutput = [] { return Settings.GlobalMidiPlayDevice; };
    // The playback thread reads the published copy, never the settings the options dialog writes.
    e.SyncMidiToAudio = [](int32_t positionMs) {
        const int32_t velocity = g_syncVelocity.load(std::memory_order_relaxed);
        if (velocity <= 0) return;
        if (!midictl::MidiPlaybackRunning() && !midictl::MetronomeRunning()) return;
        midictl::SyncMidiEngineToAudio(positionMs, uint32_t(velocity), nullptr);
    };
    svc::midi::Install(e);
}

// The controller curves of the playing VIP: its tracks that record curves have their inputs
// open for controller recording while it plays, their received controllers become curve
// points at the play position of the tick, and its curves go out to the tracks' outputs; the
// curves recorded are thinned at the stop.
struct CurvePlay {
    ProjektInfo* cp_Project = nullptr;
    std::vector<int32_t> cp_Inputs;  // open
    std::vector<int32_t> cp_Wanted;  // asked for by the tracks
    int64_t cp_LastRedrawMs = INT64_MIN / 2;
    // The play position when the inputs started, and the clock then: each message is placed
    // from its own time.
    int32_t cp_StartPosition = 0;
    uint64_t cp_StartNs = 0;
};
CurvePlay g_curvePlay;

ControllerCurveKeys CurveKeysFromSettings() {
    return {uint32_t(Settings.VisualizerFlags), Settings.VisualizerTimeOutMuteSendingMillis,
            Settings.VisualizerRefreshTimeMillis};
}

bool IsOpenProject(const ProjektInfo* target) {
    if (!Global) return false;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n) == target) return true;
    return false;
}

// The VIP the main play unit plays, whichever window is active.
ProjektInfo* PlayingVip() {
    if (!PlaybackRunning || !Global) return nullptr;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            PlayUnit* u = pi->pi_Kind == kProjektVip ? GetFirstOpenPlayUnit(pi) : nullptr;
            if (u && u->pu_Project == pi) return pi;
        }
    return nullptr;
}

// The inputs of the tracks that record curves, each once.
std::vector<int32_t> WantedCurveInputs(ProjektInfo* pi) {
    std::vector<int32_t> inputs;
    for (SampleInfo* si = FirstTrack(pi); si; si = FromNode<SampleInfo>(ListNext(AsNode(si)))) {
        const int32_t in = si->si_MidiRecordDevice;
        if ((si->si_MidiSettings[2] & kTrackMidiCurves) && in >= 0 && std::find(inputs.begin(), inputs.end(), in) == inputs.end())
            inputs.push_back(in);
    }
    return inputs;
}

void CloseCurveInputs() {
    for (int32_t input : g_curvePlay.cp_Inputs) {
        midictl::IO_StopMidiIn(input, midictl::kInCtrlRecord);
        midictl::IO_CloseMidiIn(input, midictl::kInCtrlRecord);
    }
    g_curvePlay.cp_Inputs.clear();
}

// The wanted inputs opened (one that cannot open or start is left out, and asked for again at
// the next change) and the outputs of the tracks that send curves.
void OpenCurveInputs(ProjektInfo* pi, const std::vector<int32_t>& wanted) {
    for (SampleInfo* si = FirstTrack(pi); si; si = FromNode<SampleInfo>(ListNext(AsNode(si))))
        if (TrackSendsControllers(si)) midictl::OpenMidiPlayDevice(pi, si->si_MidiPlayDevice, 0, 0);
    for (int32_t in : wanted) {
        if (midictl::IO_OpenMidiIn(in, midictl::kInCtrlRecord) != 0) continue;
        if (midictl::IO_StartMidiIn(in, 0, midictl::kInCtrlRecord) != 0) {
            midictl::IO_CloseMidiIn(in, midictl::kInCtrlRecord);
            continue;
        }
        g_curvePlay.cp_Inputs.push_back(in);
    }
    g_curvePlay.cp_Wanted = wanted;
}

int32_t ProcessLiveMidiInput(ProjektInfo* pi, const ControllerCurveKeys& keys);

void EndCurvePlay() {
    // What arrived since the last tick still counts (placed while its inputs are open).
    if (g_curvePlay.cp_Project && IsOpenProject(g_curvePlay.cp_Project) && (Settings.VisualizerFlags & kVfReceive))
        ProcessLiveMidiInput(g_curvePlay.cp_Project, CurveKeysFromSettings());
    CloseCurveInputs();
    if (midictl::MidiRecordList* l = midictl::IO_TakeMidiRecordList(1)) midictl::IO_FreeMidiRecordList(l);
    g_curvePlay.cp_Wanted.clear();
    // A VIP closed since its stop has taken its curves along.
    if (g_curvePlay.cp_Project && IsOpenProject(g_curvePlay.cp_Project)) ThinProjectControllerCurves(g_curvePlay.cp_Project);
    g_curvePlay.cp_Project = nullptr;
}

void BeginCurvePlay(ProjektInfo* pi) {
    g_curvePlay.cp_Project = pi;
    g_curvePlay.cp_LastRedrawMs = INT64_MIN / 2;
    ResetControllerRecordState(pi);
    ResetControllerSendCache(pi);
    ForgetControllerOutputTime();
    g_curvePlay.cp_StartPosition = LastFollowedPosition();
    g_curvePlay.cp_StartNs = plat::midi::NowNs();
    OpenCurveInputs(pi, WantedCurveInputs(pi));
}

// The live input taken over and applied to the playing VIP's controller curves: a control
// change as the curve value (v - 64) * 512, a SysEx message of at most 32 bytes through the
// curves' patterns, at the play position where it arrived. Returns the messages applied.
int32_t ProcessLiveMidiInput(ProjektInfo* pi, const ControllerCurveKeys& keys) {
    midictl::MidiRecordList* l = midictl::IO_TakeMidiRecordList(1);
    if (!l) return 0;
    int32_t changed = 0;
    const auto positionOf = [&](const midictl::MidiRecordEvent& e) {
        const uint64_t at = midictl::IO_MidiInStartNs(int32_t(e.re_Port)) + uint64_t(e.re_Time) * 1000000u;
        const int64_t ms = at > g_curvePlay.cp_StartNs ? int64_t((at - g_curvePlay.cp_StartNs) / 1000000u) : 0;
        return int32_t(std::min<int64_t>(INT32_MAX, g_curvePlay.cp_StartPosition + ms * pi->pi_Rate / 1000));
    };
    for (const midictl::MidiRecordBlock* b = l->rl_Blocks; b; b = b->rb_Next)
        for (int32_t i = 0; i < b->rb_Count; ++i) {
            const midictl::MidiRecordEvent& e = b->rb_Events[i];
            const int32_t position = positionOf(e);
            const uint8_t status = uint8_t(e.re_Message);
            if ((status & 0xF0) == 0xB0) {
                const int32_t value = (int32_t((e.re_Message >> 16) & 0x7F) - 64) * 512;
                ReceiveControllerEvent(pi, int32_t(e.re_Port), status & 15, int32_t((e.re_Message >> 8) & 0x7F), value,
                                       position, nullptr, 0, keys);
                ++changed;
            } else if (status == 0xF0) {
                for (const midictl::MidiSysExNode* n = l->rl_SysEx; n; n = n->sn_Next)
                    if (n->sn_Number == e.re_Message >> 8 && n->sn_Length <= 32) {
                        ReceiveControllerEvent(pi, int32_t(e.re_Port), 0, -1, 0, position, n->sn_Data,
                                               int32_t(n->sn_Length), keys);
                        ++changed;
                    }
            }
        }
    midictl::IO_FreeMidiRecordList(l);
    if (!changed) return 0;
    // Received data show at most once per visual refresh time.
    const int64_t nowMs = int64_t(plat::midi::NowNs() / 1000000);
    const bool redraw = (keys.ck_Flags & kVfShowReceived) && nowMs - g_curvePlay.cp_LastRedrawMs > Settings.VisualizerRefreshTimeMillis2;
    if (redraw) g_curvePlay.cp_LastRedrawMs = nowMs;
    RedrawTracksWithControllers(pi, redraw ? 1 : 0);
    return changed;
}

void StepControllerCurves(uint32_t now) {
    PublishMidiSync();
    // "Disable all MIDI functions" leaves the ports alone.
    ProjektInfo* pi = Settings.MidiDisable ? nullptr : PlayingVip();
    if (pi != g_curvePlay.cp_Project) {
        EndCurvePlay();
        if (pi) BeginCurvePlay(pi);
    }
    if (!pi) return;
    // A track's curve recording switched while playing (the controller dialog) takes effect now.
    if (std::vector<int32_t> wanted = WantedCurveInputs(pi); wanted != g_curvePlay.cp_Wanted) {
        CloseCurveInputs();
        OpenCurveInputs(pi, wanted);
    }
    const ControllerCurveKeys keys = CurveKeysFromSettings();
    const int32_t position = LastFollowedPosition();
    if (keys.ck_Flags & kVfReceive) ProcessLiveMidiInput(pi, keys);
    // The MIDI clock paces the output (stepped in the tests), not the tick.
    (void)now;
    SendControllerCurves(pi, position, int64_t(plat::midi::NowNs() / 1000000), 0, keys, midictl::SendControllerMessage);
}

// Standard MIDI Files: opened as MIDI projects, saved and exported.
void WireMidiFiles() {
    MidiUiService& m = Tables().midiui;
    m.ImportMidiFile = [](const char* path, ProjektInfo* target) { return midictl::ImportMidiFile(target, path, nullptr); };
    m.ExportMidi = midictl::ExportMidi;
    m.ExportMidiCopy = midictl::ExportMidiCopy;
    m.GetUsedMidiChannels = midictl::GetUsedMidiChannels;
    m.MidiFileTrackCount = midictl::MidiFileTrackCount;
    MidiService e = svc::midi::Provider();
    e.ImportMidiFile = midictl::ImportMidiFile;
    e.InsertMidiProjectIntoVip = InsertMidiProjectIntoVip;
    e.ExportMidi = [](ProjektInfo* pi, plat::MmioHandle file, const char*) { return midictl::WriteMidiProject(pi, file); };
    svc::midi::Install(e);
}

// MIDI takes: the armed MIDI tracks record with the VIP, their takes go into the MIDI file
// folder and onto the tracks at the record start, over what lay there.
PlayListEntry* PlaceMidiTake(ProjektInfo* vip, int32_t track, ProjektInfo* take, int32_t position, const char* name) {
    ClearRangeForTake(vip, track, 1, position, take->pi_RangeInfo.ri_Left, take->pi_RangeInfo.ri_Right);
    if (Global) Global->sb_CurrentWave = take;
    PlayListEntry* o = InsertProjektIntoVIP(vip, position, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, name, 0, nullptr, 2, 1);
    if (!o) return nullptr;
    // A discarded punch recording takes its punch objects away.
    if (PlaySettings.Flags & kRfPunch) o->ple_TakeFlags |= kTakePunch;
    // The take plays every channel as the track would: its output channel (when set),
    // transpose, program and banks.
    if (const SampleInfo* si = TrackAt(vip, track)) {
        if (si->si_MidiBytes[3] < 16) SetMidiOutChannel(o, 0, si->si_MidiBytes[3], true);
        SetMidiTranspose(o, 0, si->si_MidiSettings[1], true);
        SetMidiProgramChoice(o, 0, si->si_MidiBytes[0] < 128 ? si->si_MidiBytes[0] + 1 : 0, true);
        SetMidiBank(o, 0, true, si->si_MidiBytes[1], true);
        SetMidiBank(o, 0, false, si->si_MidiBytes[2], true);
    }
    return o;
}

// The take keys of a recording of the VIP as it stands: folder, offset, punch range, loop.
struct MidiTakeSetup {
    char folder[kMaxPath] = "";
    midictl::MidiTakeKeys keys{folder, 0, 1.0};
};
// The MIDI file folder of the running recording, found at its start (the frame tick does not
// look for it every time).
static char g_MidiTakeFolder[kMaxPath] = "";
void FillMidiTakeSetup(ProjektInfo* pi, MidiTakeSetup& s, bool lookUpFolder) {
    s.keys.tk_OffsetMs = Settings.MidiRecordOffset;
    if (!pi) return;
    if (lookUpFolder) GetKindFolder(43, pi, s.folder);
    else std::snprintf(s.folder, sizeof s.folder, "%s", g_MidiTakeFolder);
    const MarkedRange& r = pi->pi_RangeInfo;
    const int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    const ProjectPlayState* ps = FindProjectPlayState(pi);
    if (hi > lo && !(ps && (ps->pps_PlayMode & kPlayRange))) {
        s.keys.tk_LoopStart = lo;
        s.keys.tk_LoopEnd = hi;
    }
    if (!(PlaySettings.Flags & kRfPunch)) return;
    int32_t in = FindPunchMarker(pi, kMarkerPunchIn);
    const int32_t marker = FindPunchMarker(pi, kMarkerPunchOut);
    const int32_t out = marker >= 0 ? marker : (hi > lo ? hi : pi->pi_Length);
    if (in < 0) return;
    if (in < lo && out >= lo) in = lo;
    s.keys.tk_PunchIn = in;
    s.keys.tk_PunchOut = out > in ? out : pi->pi_Length;
}

void AfterMidiTakes(ProjektInfo* pi) {
    svc::view::RedrawProject(pi);
    // The VIP stays the window the user works in, not the takes' windows.
    svc::windows::ActivateProjektWindow(pi, 0);
}

// Every frame tick while the armed MIDI tracks record with playback: loop wraps, and in punch
// mode the passes through the punch range, whose takes are made at their punch-out. Beside
// audio tracks the record units keep the punch marks and the next punch pair.
void StepMidiTakeRecording(uint32_t) {
    ProjektInfo* pi = GetRecordingProject();
    if (!pi || pi->pi_Kind != kProjektVip || !PlaybackRunning || !RecordingRunning) return;
    MidiTakeSetup s;
    FillMidiTakeSetup(pi, s, false);
    const int32_t position = GetPlaybackPosition(pi);
    g_MakingMidiTakes = 1;
    const int32_t found = midictl::StepMidiRecording(pi, position, s.keys, PlaceMidiTake);
    g_MakingMidiTakes = 0;
    if (found & midictl::kMidiStepPassEnded) AfterMidiTakes(pi);
    if (GetProjectRecordUnit(pi) || !(PlaySettings.Flags & kRfPunch)) return;
    const uint32_t before = PunchTransportState;
    if (found & midictl::kMidiStepInside) PunchTransportState = (PunchTransportState | 0x48) & ~0x10u;
    else if (found & midictl::kMidiStepWaiting) PunchTransportState = (PunchTransportState | 0x10) & ~0x48u;
    else PunchTransportState &= ~0x58u;
    if (found & midictl::kMidiStepPassEnded) svc::recordwindows::ArmNextPunchPair(pi, position);
    if (PunchTransportState != before) svc::view::RedrawProject(pi);
}

void WireMidiTakes() {
    MidiService e = svc::midi::Provider();
    e.StartMidiRecordInputs = [](ProjektInfo* pi, int32_t position) {
        // Beside audio tracks the record units keep the punch marks.
        if (pi && !GetProjectRecordUnit(pi)) PunchTransportState &= ~0x58u;
        g_MidiTakeFolder[0] = 0;
        if (pi) GetKindFolder(43, pi, g_MidiTakeFolder);
        return midictl::StartMidiRecordInputs(pi, position);
    };
    e.StopMidiRecordInputs = [](ProjektInfo*) {
        // Where the play has got to since the last tick counts still.
        StepMidiTakeRecording(0);
        midictl::StopMidiRecordInputs();
    };
    e.FinishMidiRecording = [](ProjektInfo* pi, int32_t keep) {
        MidiTakeSetup s;
        FillMidiTakeSetup(pi, s, true);
        const int32_t made = midictl::FinishMidiRecording(pi, keep, s.keys, PlaceMidiTake);
        if (pi && !GetProjectRecordUnit(pi)) PunchTransportState &= ~0x58u;
        if (made && pi) AfterMidiTakes(pi);
        return made;
    };
    e.MidiRecordEnd = midictl::MidiRecordEnd;
    svc::midi::Install(e);
    Tables().midiui.StepMidiRecordDisplay = StepMidiTakeRecording;
    // Every 100 ms the armed MIDI tracks' meters show the loudest note-on of their inputs.
    Tables().recordui.Step100ms = [](uint32_t now) {
        static uint32_t last = 0;
        if (now - last < 100) return;
        last = now;
        uint8_t peaks[256];
        const int32_t count = std::min<int32_t>(midictl::MidiInDevices(), 256);
        if (count <= 0 || midictl::IO_TakeMidiInPeaks(peaks, count) != 0) return;
        midictl::UpdateMidiInputMeters(peaks, count);
    };
}

// The MIDI sync engine follows the play and record units; its mode comes from the sync set-up.
void WireMidiSync() {
    SyncService s = svc::sync::Provider();
    s.StartSyncOutput = [](PlayUnit* u) {
        if (u && u->pu_Main) IO_StartSyncOutput();
    };
    s.StartSyncOutputForRecord = [](RecordUnit* u) {
        if (u && u->ru_Main) IO_StartSyncOutput();
    };
    s.SyncOutputRunning = [] { return int32_t(IO_SyncFlags() & kSyncOutputRunning); };
    s.SyncClockOutputActive = [] {
        const uint32_t f = IO_SyncFlags();
        return int32_t((f & kSyncOutputRunning) && (f & (kSyncSendClock | kSyncSendMtc)));
    };
    s.SyncWord = IO_SyncFlags;
    s.TrackPlaySync = IO_TrackPlaySync;
    s.TrackRecordSync = IO_TrackRecordSync;
    s.ClearSyncBits = IO_ClearSyncFlags;
    svc::sync::Install(s);
    Tables().devicesui.SetSyncPositionMode = IO_SetSyncPositionMode;
}

// Synchronisation: the sync set-up, the chase of incoming clock and time code, and the clock and
// time-code output at a play start.
void WireSyncSetup() {
    InitSyncControl();
    MidiService m = svc::midi::Provider();
    m.StartMidiClockOutput = StartMidiClockOutput;
    m.StopMidiClockOutput = StopMidiClockOutput;
    svc::midi::Install(m);
    SyncService s = svc::sync::Provider();
    s.SyncFlags = [] { return ActiveSync().flags; };
    s.SendPartnerPreload = SendPartnerPreload;
    s.SendPartnerStart = SendPartnerStart;
    s.SendPartnerStop = SendPartnerStop;
    s.ClearPartnerStarted = ClearPartnerStarted;
    s.AnnounceClosedFile = AnnouncePartnerClosedFile;
    s.AnnounceSavedFile = AnnouncePartnerSavedFile;
    s.NotifyProjectOpened = AnnouncePartnerOpenedFile;
    s.SendMmcStop = SendMmcStop;
    // A stop ends the master output; the sync ports stay open for the next start.
    s.StopMidiSyncOutput = [](ProjektInfo*) {
        if (ActiveSync().flags & (kSfClockOut | kSfMtcOut)) IO_ClearSyncFlags(kSyncOutputRunning);
        SendMmcTransportStop();
    };
    svc::sync::Install(s);
    MidiUiService& u = Tables().midiui;
    u.WatchTimeCodeChase = [](uint32_t) {
        HandleSyncReports();
        PollPartnerLink();
    };
    // The partner programs on the partner bus.
    PartnerService p = svc::partner::Provider();
    p.RegisterPartnerMessages = StartPartnerLink;
    p.AnnouncePartnerClose = ClosePartnerLink;
    p.SendCursorPosition = SendPartnerPosition;
    p.IsPartnerProject = IsPartnerProject;
    p.ArrangeHalfHeight = ArrangeHalfHeight;
    p.SendProjectActivated = SendPartnerProjectActivated;
    svc::partner::Install(p);
    u.StopMidiSyncOutput = CloseSyncPorts;
    u.SendMtcFullFrame = [](ProjektInfo* pi, int32_t position) { return SendMtcFullFrame(pi, position, 0); };
    u.NotifyPositionChange = [](ProjektInfo* pi, int32_t position) { SendMtcFullFrame(pi, position, 0); };
    u.SendMmcPlay = SendMmcPlay;
    u.SendMmcStop = [] { SendMmcStop(); };
    u.MmcTransportActive = MmcTransportActive;
    u.ExternalTransportRunning = ExternalTransportRunning;
    // The transport console's sync button and the surfaces' transport.
    SurfaceHostService& h = svc::surfacehost::Patch();
    h.IsSyncEnabled = IsSyncEnabled;
    h.MmcOutputActive = MmcOutputActive;
    h.SendMtcFullFrame = [](ProjektInfo* pi, int32_t position) { SendMtcFullFrame(pi, position, 0); };
    h.SendMmcPlay = [](ProjektInfo*) {
        const int32_t sent = MmcTransportActive();
        SendMmcPlay();
        if (sent) MarkTransportMmcPlay();
        return sent;
    };
    h.SendMmcRewind = [](ProjektInfo*) { SendMmcRewind(); };
    h.SendMmcSearch = [](ProjektInfo*, double speed) { SendMmcShuttle(speed); };
}

// The MIDI engine library's devices and flags, for the MIDI options.
void WireMidiEngine() {
    MidiUiService& m = Tables().midiui;
    m.MidiOutDevices = midictl::MidiOutDevices;
    m.MidiOutDeviceName = midictl::MidiOutDeviceName;
    m.IsMidiEngineActive = midictl::IsMidiEngineActive;
    m.IsMidiEngine32Bit = midictl::IsMidiEngine32Bit;
    m.DeactivateMidiEngine = midictl::DeactivateMidiEngine;
    m.ResetMidiSynch = midictl::ResetMidiSynch;
    WireMetronome();
    WireMidiPlayback();
    WireMidiFiles();
    WireMidiTakes();
    WireMidiSync();
}

}  // namespace

namespace {

// The MIDI editor: its option word in the program's settings, its entry points and the play
// position it follows.
void WireMidiEditor() {
    midied::SetMidiEditorOptionStore(&Settings.MidiEditorFlags, &Settings.MidiEditorRadix);
    midied::SetMidiEditorPlacementStore(&Settings.MidiDialogLeft, &Settings.MidiDialogTop, &Settings.MidiDialogRight,
                                        &Settings.MidiDialogBottom);
    MidiUiService& m = Tables().midiui;
    m.OpenMidiEditor = midied::OpenMidiEditor;
    m.OpensMidiEditorOnDoubleClick = [] { return midied::MidiEditorFlag(kMidiEdDoubleClickOpens) ? 1 : 0; };
    MidiService e = svc::midi::Provider();
    e.SyncMidiEditor = [](ProjektInfo* pi, int32_t position) { midied::SyncMidiEditorToPlayPosition(pi, position, 0); };
    e.HoldMidiEditorPlayState = [](ProjektInfo* pi, int32_t lift) { midied::HoldEditorPlayState(pi, lift != 0); };
    svc::midi::Install(e);
    // A new selection in the edited VIP: the editor follows its first MIDI object.
    static void (*objectEditors)(ProjektInfo*) = nullptr;
    ObjectEditorService& o = Tables().objecteditor;
    objectEditors = o.NotifyObjectEditors;
    o.NotifyObjectEditors = [](ProjektInfo* pi) {
        if (objectEditors) objectEditors(pi);
        if (!pi || !midied::GetMidiEditorObject() || midied::EditorContext()->mec_Project != pi) return;
        int32_t track = 0;
        PlayListEntry* first = FindFirstSelectedObject(pi);
        if (first && first->ple_PI && (first->ple_PI->pi_Format & 0xF) == kSdkMidi && FindObjectTrack(pi, first, &track))
            midied::RetargetMidiEditor(pi, first, track);
    };
}

}  // namespace

// ---- the file manager ----
#include "core/CommandIds.h"
#include "filemanager/ui/FileManagerFrame.h"

namespace {
// Window > "File Manager...": the window on the audio folder, or the open one raised.
void WireFileManager() {
    SetCommandHook(kCmdFileManager, CommandHook{[](UINT) { fm::CFileManagerFrame::Open(Settings.HDDirectory); }, nullptr});
}
}  // namespace
