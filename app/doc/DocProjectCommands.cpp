/*
 * Handles the project-level menu commands of a document, both running them and updating their menu
 * items. DocProjectCommand offers each id to the delete command first, then to the channel layout
 * group, the whole-project rows and finally five commands of its own; an id it recognises counts
 * as handled even when no project is there. Linking two mono waves takes two calls: the layout
 * command remembers the first project in the shared Link record, and RunArmedLink finishes the job
 * when given another project.
 */
#include "app/doc/DocProjectCommands.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/doc/BroadcastManager.h"
#include "app/doc/DocCommands.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "controls/FileDialogs.h"
#include "controls/services/AppService.h"
#include "controls/services/PartnerService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/WorkspaceService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/OpenProjekts.h"
#include "core/Overview.h"
#include "controls/services/MidiUiService.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/EngineService.h"
#include "core/services/WindowsService.h"
#include "dialogs/ProjectDialogs.h"
#include "cd/KindFolders.h"
#include "edit/ObjectCommands.h"
#include "edit/ProjectOps.h"
#include "edit/TrackLayout.h"
#include "edit/WaveUndo.h"
#include "edit/VipViews.h"
#include "project/ProjectCopy.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/Freeze.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Frame.h"
#include "platform/base/File.h"
#include "platform/base/FileCopy.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "project/ObjectValues.h"
#include "project/FileProbe.h"
#include "project/SpecialProjects.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/Redraw.h"
#include "view/TrackView.h"

namespace {

enum : UINT {
    kCmdRename = 32908,
    kCmdSplitTracks = 32912,
    kCmdSaveComplete = 33203,
    kCmdStoreViewState = 33817,
    kCmdDestructiveMode = 33890,
};
constexpr uint32_t kFlags3WavePlain = 0x40000000;
// Two bits, and both must be set; IsVIPWorkspaceActive compares the masked value with the whole
// constant.
constexpr uint32_t kWorkspaceWavePlain = 0x11;

bool DocProjectCommandsIsView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }

// Judges by the first selected object alone: its source must be a wave with exactly two tracks.
// Further selected objects are not looked at.
bool SelectionPlaysTwoTracks(ProjektInfo* vip) {
    const PlayListEntry* first = FindFirstSelectedObject(vip);
    return first && first->ple_PI && first->ple_PI->pi_Kind == kProjektWave && TrackCount(first->ple_PI) == 2;
}
// Either bit is enough to bar renaming; splitting a wave is disabled by them as well.
bool Protected(const ProjektInfo* pi) { return (pi->pi_State & (kPsReadOnlySources | kPsReaderNotWritable)) != 0; }

void Rename(ProjektInfo* pi) {
    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", pi->pi_Folder);
    std::snprintf(name, sizeof name, "%s", pi->pi_Name);
    // Shows the name with the project's own track extension when it has one; otherwise the name
    // goes to the dialog as it is.
    if (pi->pi_TrackExt[0]) SetFileExtension(name, pi->pi_TrackExt, 1);
    // An ordinary VIP gets one file filter, and waves and views share the other, since a view
    // stands for a wave. The number is passed in place of a string pointer.
    const int32_t filter = pi->pi_Kind == kProjektVip && !DocProjectCommandsIsView(pi) ? 21264 : 21265;
    if (!controls::RequestFileNameFilter(21238, folder, name, reinterpret_cast<const char*>(intptr_t(filter)))) return;
    char path[kMaxPath];
    // The rename happens only when folder and name could be joined into one path.
    if (JoinPath(folder, name, path)) RenameProjectCommand(pi, path);
}

// Stops playback, shows the sizes, then asks for a target until the save gives a final answer.
// Cancelling at any step leaves without updating the title.
void SaveComplete(ProjektInfo* vip) {
    svc::engine::StopPlay(0);
    int64_t unused = 0;
    const int64_t used = GetProjectDiskSize(vip, 1, &unused);
    int32_t usedOnly = 0;
    if (RunSaveCompleteVipDialog(vip, &usedOnly, used, unused) != 1) return;
    // Repeats while the save returns -1. Folder and name are filled in anew each time, so the
    // dialog opens again at the project's own folder and not at the last choice.
    for (;;) {
        char folder[kMaxPath], name[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", vip->pi_Folder);
        std::snprintf(name, sizeof name, "%s", vip->pi_Name);
        if (!controls::RequestFileName(1032, folder, name, reinterpret_cast<const char*>(intptr_t(21264)), 0, nullptr))
            return;
        if (!IsExistingFolder(folder)) {
            // The chosen folder path is taken by a file, so no directory can be made there.
            if (plat::FileExists(folder)) return;
            char text[kMaxPath + 128];
            std::snprintf(text, sizeof text, GetResString(166, "Directory \n%s \ndoes not exist! \nCreate it now?"), folder);
            if (AskTwoChoices(text, 167, 21368, nullptr, 0) != 1) return;
            if (!CreateDirectoryPath(folder)) {
                std::snprintf(text, sizeof text, GetResString(168, "Cannot create Directory \n%s !\n"), folder);
                ShowMessage(text, 0);
                return;
            }
        }
        // Only the folder is handed on; the name chosen in the dialog is not used. Any result
        // other than -1 ends the loop, and the title is then refreshed.
        if (SaveVIPCompleteTo(vip, folder, usedOnly) != -1) break;
    }
    svc::windows::UpdateProjectTitle(vip);
}

// ---- whole-project rows of the project menu ------------------------------------------------

enum : UINT {
    kCmdRebuildGraphic = 32934,
    kCmdPlayPreload = 33014,
    kCmdPlayNoPreload = 33671,
    kCmdPlayDirection = 33022,
    kCmdIconiseWaves = 33040,
    kCmdDeleteFreezeData = 39758,
    kCmdBroadcastManager = 33600,
    kCmdMidiEditor = 33599, kCmdNewMidiObject = 39759,
    kStrCreateMidiObject = 1163,
    // Accepted without action; never enabled (nothing is bound to them).
    kCmdSilent1 = 33015, kCmdSilent2 = 33052, kCmdSilent3 = 33725,
};
// pi_State / pi_Format: the overview may be rebuilt whatever else holds.
constexpr uint32_t kPsRebuildAllowed = 0x1000000;
constexpr uint32_t kFmtRebuildAllowed = 0x20000000;
// ProgramStateFlags: window activation bookkeeping suppressed while windows are minimised.
constexpr uint32_t kRtNoActivation = 0x20000 | 0x200000;

bool DocProjectCommandsIsMidiKind(const ProjektInfo* pi) { return (pi->pi_Format & 0xF) == kSdkMidi; }
bool DocProjectCommandsProtectedFile(const ProjektInfo* pi) { return (pi->pi_Format & kSfFile) && (pi->pi_State & kPsReadOnlySources); }
// When this setting is off, LayoutUpdate leaves its items as they are, and RowUpdate does not
// apply its own result to the rebuild item.
bool RulesOn() { return (Settings.Flags & 0x80) != 0; }

template <class F>
void ForEachOpen(ListHeader* list, F&& f) {
    // The next node is fetched before the call, so the callback may remove the project it is
    // given. It must not remove the one after it.
    for (ListNode* n = ListFirst(list); n;) {
        ListNode* next = ListNext(n);
        f(FromNode<ProjektInfo>(n));
        n = next;
    }
}

void RebuildWhole(ProjektInfo* pi) {
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    RedrawProjectWindow(pi, nullptr, 0);
}

// Rebuilds the overview data. For a VIP that means every open project it uses, except MIDI ones;
// otherwise it is the project itself, if allowed. The final redraw happens in either case.
void RebuildGraphic(ProjektInfo* pi) {
    StopPlay(0);
    if (pi->pi_Kind == kProjektVip) {
        // Input monitoring is closed during the rebuild and opened again afterwards, but only if
        // it was on to begin with.
        const bool monitoring = svc::recordui::IsInputMonitoringOn() != 0;
        if (monitoring) svc::recordui::CloseInputMonitoring(pi);
        if (Global)
            ForEachOpen(&Global->sb_ProjektList, [&](ProjektInfo* wave) {
                if (VipUsesProject(pi, wave) && !DocProjectCommandsIsMidiKind(wave)) RebuildWhole(wave);
            });
        // The project is checked again because the work in between may have closed it; monitoring
        // is not reopened for a project that has gone.
        if (monitoring && IsProjektOpen(pi) && pi->pi_Kind == kProjektVip) svc::recordui::OpenInputMonitoring(pi, pi->pi_Rate);
    } else if ((pi->pi_Format & kFmtRebuildAllowed) || (pi->pi_State & kPsRebuildAllowed) ||
               RequireEditableWaveProject(pi, false)) {
        BuildProjektPeaks(pi, 0, pi->pi_Length);
    }
    RedrawProjectWindow(pi, nullptr, 0);
}

void ChangePlayDirection(ProjektInfo* pi) {
    // A reference, so the toggle below changes the project's stored mode directly.
    int32_t& mode = ProjectPlayMode(pi);
    const bool wasBackward = (mode & kPlayReverse) != 0;
    mode ^= kPlayReverse;
    // The speed's sign follows the flag.
    if ((!wasBackward && GetPlaybackSpeed() > 0) || (wasBackward && GetPlaybackSpeed() < 0)) ReversePlaybackSpeed();
    if (!PlaybackRunning) return;
    // With no range marked, the cursor is moved to the fill position of the first open play unit.
    // A range with length is kept.
    if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right)
        if (PlayUnit* unit = GetFirstOpenPlayUnit(PlayProject ? PlayProject : pi))
            SetMarkedRange(pi, GetPlayUnitFillPosition(unit), -1);
}

// A project window is a child of the main window: minimised as the window menu does it.
void Minimise(ProjektInfo* pi) {
    // The document's frame is preferred, and the project's own window is used when there is no
    // document or frame. With neither, nothing happens.
    if (CKor4Doc* doc = FindProjectDocument(pi); doc && doc->m_Frame)
        ui::SendMessage(doc->m_Frame->Handle(), WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
    else if (pi->pi_Window)
        ShowProjektWindow(pi, SW_MINIMIZE);
}

void IconiseWaveProjects() {
    if (!Global) return;
    // Set for the whole run and cleared before the frame is activated at the end. Otherwise each
    // minimised window could pass the activation on to the next and disturb the bookkeeping.
    ProgramStateFlags |= kRtNoActivation;
    ForEachOpen(&Global->sb_ProjektList, [](ProjektInfo* wave) {
        if (wave->pi_Flags & kPfHidden) return;
        // A wave shown through a view has its window there, so the view is minimised in its place.
        ProjektInfo* view = FindVIPOfWaveProjekt(wave);
        Minimise(view ? view : wave);
    });
    // The clip is handled apart from the list, and only if it has a window.
    if (ProjektInfo* clip = GetClipProject(2); clip && clip->pi_Window) Minimise(clip);
    ProgramStateFlags &= ~kRtNoActivation;
    // Brings the playing project's window back to the front now that activation counts again.
    if (CKor4Doc* doc = PlayProject ? FindProjectDocument(PlayProject) : nullptr; doc && doc->m_Frame)
        ui::ActivateChildFrame(doc->m_Frame);
}

void DeleteUnusedFreezeData(ProjektInfo* pi) {
    // The message appears only when the call reports that something was deleted.
    if (DeleteFreezeData(pi, 0))
        ShowMessage(GetResString(399, "All currently unused freeze data was deleted.\n\nIf this data is needed when "
                                      "loading a project it can be rebuild automatically."),
                    0);
}

// ---- channel layout of wave projects ------------------------------------------------------

enum : UINT { kCmdLinkAsTracks = 32913, kCmdToMono = 32915, kCmdToTracks = 32916 };

// "2 Mono -> LR-Wave" waits for the user to focus the second project's window.
struct LinkArming {
    // Null means no link is waiting. The pointer may go stale while the user picks a window, so it
    // must not be read before RunArmedLink has found it among the open projects.
    ProjektInfo* la_First = nullptr;
    char la_Path[kMaxPath] = "";  // a record made anew at the same address is another project
} Link;

void SetStatus(const char* text) {
    svc::app::SetStatusText(0, text, 0);
}

// The cooperating program keeps the layout of the projects it made.
bool RefusedAsPartnerProject(ProjektInfo* pi) {
    // True means refused, and the user has already been told, so callers simply stop.
    if (!svc::partner::IsPartnerProject(pi)) return false;
    ShowMessage(GetResString(116, "This project was made by the cooperating program: its channels cannot be changed here."),
                kMbOk);
    return true;
}

// First half of linking: notes the project and prompts in the status line. Choosing the command
// again replaces the project noted before.
void ArmLink(ProjektInfo* pi) {
    if (!RequireEditableWaveProject(pi, false) || RefusedAsPartnerProject(pi)) return;
    Link.la_First = pi;
    std::snprintf(Link.la_Path, sizeof Link.la_Path, "%s", GetProjektFilePath(pi));
    SetStatus(GetResString(319, "Activate the second project window now!"));
}

// Declared early because ChangeTracks uses it ahead of its definition.
bool OneTrackUnprotected(ProjektInfo* pi, int32_t tracks);

void ChangeTracks(ProjektInfo* pi, UINT id) {
    // A key pressed for a project the item is disabled for changes nothing.
    const bool fits = id == kCmdToMono ? OneTrackUnprotected(pi, 2)
                                       : OneTrackUnprotected(pi, 1) && !(pi->pi_Format & kSfStereo);
    // The silent test comes first, so an unsuitable project causes no message; the partner test
    // can show one.
    if (!fits || !RequireEditableWaveProject(pi, false) || RefusedAsPartnerProject(pi)) return;
    StopPlay(0);
    if (id == kCmdToMono) MakeMonoCommand(pi);
    else MakeStereoCommand(pi);
    InvalidateProjectWindow(pi, 0);
}

// Accepts null, which lets the update handlers call it without a document. An empty wave fails as
// well.
bool OneTrackUnprotected(ProjektInfo* pi, int32_t tracks) {
    return pi && pi->pi_Kind == kProjektWave && pi->pi_Length > 0 && TrackCount(pi) == tracks && !DocProjectCommandsProtectedFile(pi);
}

bool IsLayoutCommand(UINT id) { return id == kCmdLinkAsTracks || id == kCmdToMono || id == kCmdToTracks; }

void LayoutUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    if (!RulesOn()) return;
    // Linking and conversion to two tracks share the last rule, since both start from a single
    // mono track.
    if (cmd->id == kCmdToMono) cmd->Enable(OneTrackUnprotected(pi, 2));
    else cmd->Enable(OneTrackUnprotected(pi, 1) && !(pi->pi_Format & kSfStereo));
}

bool IsRowCommand(UINT id) {
    switch (id) {
        case kCmdRebuildGraphic: case kCmdPlayPreload: case kCmdPlayNoPreload: case kCmdPlayDirection:
        case kCmdIconiseWaves: case kCmdDeleteFreezeData: case kCmdBroadcastManager: case kCmdSilent1: case kCmdSilent2: case kCmdSilent3:
        case kCmdMidiEditor: case kCmdNewMidiObject:
            return true;
        default: return false;
    }
}

void RowUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    switch (cmd->id) {
        // MIDI projects are refused whatever else holds, even with a rebuild bit set. For others,
        // one of these bits enables the item even where the file protection would not.
        case kCmdRebuildGraphic: {
            bool on = EnableUnlessProtectedFile(pi, cmd);
            if (pi && DocProjectCommandsIsMidiKind(pi)) on = false;
            else if (pi && ((pi->pi_State & kPsRebuildAllowed) || (pi->pi_Format & kFmtRebuildAllowed))) on = true;
            if (RulesOn()) cmd->Enable(on);
            break;
        }
        case kCmdPlayPreload: case kCmdPlayNoPreload: cmd->Enable(pi != nullptr); break;
        case kCmdPlayDirection:
            cmd->Enable(pi != nullptr);
            cmd->SetCheck(pi && (ProjectPlayMode(pi) & kPlayReverse) ? 1 : 0);
            break;
        case kCmdIconiseWaves: case kCmdBroadcastManager: cmd->Enable(true); break;
        case kCmdMidiEditor: case kCmdNewMidiObject:
            cmd->Enable(pi && (pi->pi_Kind == kProjektVip || DocProjectCommandsIsMidiKind(pi)));
            break;
        case kCmdDeleteFreezeData: cmd->Enable(pi && DeleteFreezeData(pi, 1) != 0); break;
        default: cmd->Enable(false); break;
    }
}

// The shipped empty MIDI file a new MIDI object starts from.
std::string MidiTemplatePath() {
    const std::string shipped = plat::ProgramFolder() + "Templates/New.mid";
    if (plat::FileExists(shipped.c_str())) return shipped;
    return std::string(KOR_SOURCE_TEMPLATES_DIR) + "New.mid";
}

// The track's name as a ".MID" file in the folder that no file uses yet, trying stem01 ...
// stem99 after it; empty when all are taken.
std::string FreeMidiFileName(const char* folder, const char* trackName) {
    char name[kMaxPath];
    // A track without a name gives "MIDI".
    std::snprintf(name, sizeof name, "%s", *trackName ? trackName : "MIDI");
    for (char* c = name; *c; ++c)
        if (*c == '/') *c = '_';
    SetExtMID(name, 1);
    std::string stem = name;
    const std::string ext = stem.substr(stem.rfind('.'));
    stem.resize(stem.size() - ext.size());
    std::string path = std::string(folder) + name;
    // With Bass.MID taken, this tries Bass01.MID, then Bass02.MID. After Bass99.MID is found to
    // exist, i is 100 and the empty string is returned.
    for (int32_t i = 1; plat::FileExists(path.c_str()); ++i) {
        if (i > 99) return {};
        char numbered[16];
        std::snprintf(numbered, sizeof numbered, "%02d", int(i));
        path = std::string(folder) + stem + numbered + ext;
    }
    return path;
}

// "New MIDI Object": a copy of the template named after the track in the project's MIDI
// folder, read as a MIDI project and inserted at the cursor, selected and opened in the editor.
// Stops quietly when the template is missing or the name was taken meanwhile.
void NewMidiObjectFromTemplate(ProjektInfo* pi, SampleInfo* si) {
    char folder[kMaxPath] = "";
    GetKindFolder(43, pi, folder);
    // No folder is known for this project, so there is nowhere to put the copy.
    if (!*folder) return;
    const size_t length = std::strlen(folder);
    // FreeMidiFileName needs the closing slash. It is added when missing and when it still fits in
    // the buffer.
    if (folder[length - 1] != '/' && length + 1 < sizeof folder) std::strcat(folder, "/");
    CreateDirectoryPath(folder);
    const std::string path = FreeMidiFileName(folder, si->si_Name);
    // Any nonzero result of the copy ends the command before the project is changed.
    if (path.empty() || plat::CopyEntry(MidiTemplatePath(), path, plat::CopyCallbacks{}, nullptr) != 0) return;
    char probed[kMaxPath];
    std::snprintf(probed, sizeof probed, "%s", path.c_str());
    plat::MmioHandle h = OpenMmioFile(probed, kOfRead, 0);
    if (!h) return;
    // The call gets the address of the handle and may change it, so it is closed below only if it
    // is still set.
    const int32_t type = CheckFile(&h, probed, 1);
    if (h) CloseMmioFile(h);
    if (type != kFtMidi) return;
    ProjektInfo* midi = svc::midiui::ImportMidiFile(probed, pi);
    if (!midi || midi == pi) return;
    // Clears the selection over the whole time span, so the new object is the only one selected
    // afterwards.
    DeselectObjectsInRange(pi, INT32_MIN, INT32_MAX);
    PlayListEntry* object = InsertProjectAsObject(midi, pi, 0, type);
    if (!object) return;
    object->ple_Flags |= kPleSelected;
    InvalidateProjectWindow(pi, 1);
    // The insertion chose the track (the edit track, or the arrangement's in CD mode).
    for (int32_t t = 0; t < TrackCount(pi); ++t)
        for (ListNode* n = ListFirst(&TrackAt(pi, t)->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n) == object) return svc::midiui::OpenMidiEditor(pi, object, t);
}

// "Midi Editor...": a MIDI project opens the editor on itself; a VIP on the first selected
// object of its current track when that plays a MIDI project.
void OpenMidiEditorCommand(ProjektInfo* pi) {
    if (pi->pi_Kind != kProjektVip) {
        if (DocProjectCommandsIsMidiKind(pi)) svc::midiui::OpenMidiEditor(pi, nullptr, 0);
        return;
    }
    const int32_t track = GetCurrentTrack(pi);
    SampleInfo* si = TrackAt(pi, track);
    if (!si) return;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = FromNode<PlayListEntry>(n);
        if (!(o->ple_Flags & kPleSelected)) continue;
        if (o->ple_PI && DocProjectCommandsIsMidiKind(o->ple_PI)) svc::midiui::OpenMidiEditor(pi, o, track);
        // Only the first selected object counts. If it is not MIDI the command ends here, without
        // offering to create a new one.
        return;
    }
    // Reached when nothing on the current track is selected; a new object is made only if the user
    // agrees.
    if (AskTwoChoicesId(kStrCreateMidiObject, 1067, 21368, nullptr, 0) != 1) return;
    if (!GetVipTrack(pi, track)) return;
    NewMidiObjectFromTemplate(pi, si);
}

// The project may be null. The wave and broadcast rows work without one, and the others are
// skipped. The silent ids fall through to the default.
void RowCommand(ProjektInfo* pi, UINT id) {
    switch (id) {
        // Both MIDI rows run the same function, so a new object is offered only when the current
        // track has no selection.
        case kCmdRebuildGraphic: if (pi) RebuildGraphic(pi); break;
        case kCmdPlayPreload: if (pi) MySpace(pi, 1); break;
        case kCmdPlayNoPreload: if (pi) MySpace(pi, 0); break;
        case kCmdPlayDirection: if (pi) ChangePlayDirection(pi); break;
        case kCmdIconiseWaves: IconiseWaveProjects(); break;
        case kCmdBroadcastManager: ShowBroadcastManager(pi, pi ? GetCurrentTrack(pi) : 0); break;
        case kCmdDeleteFreezeData: if (pi) DeleteUnusedFreezeData(pi); break;
        case kCmdMidiEditor: case kCmdNewMidiObject: if (pi) OpenMidiEditorCommand(pi); break;
        default: break;
    }
}

}  // namespace

// Returns 1 when the setting bit is set, whatever the workspace. Otherwise the flags of the
// current workspace decide.
int32_t IsVIPWorkspaceActive() {
    if (uint32_t(Settings.Flags3) & kFlags3WavePlain) return 1;
    const int32_t current = svc::workspaces::GetCurrentWorkspace();
    for (int32_t i = 0;; ++i) {
        int32_t id = 0;
        uint32_t flags = 0;
        char name[64];
        // Until there are workspaces a wave file keeps its own window, as it always did.
        if (!svc::workspaces::GetWorkspace(i, &id, &flags, name, sizeof name)) return i == 0 ? 1 : 0;
        // Both bits are needed: flags of 0x10 give 0, while 0x13 gives 1.
        if (id == current) return (flags & kWorkspaceWavePlain) == kWorkspaceWavePlain ? 1 : 0;
    }
}

bool DocProjectCommand(CKor4Doc* doc, UINT id, int code, void* extra) {
    if (DeleteProjectCommand(doc ? doc->m_Projekt : nullptr, id, code, extra)) return true;
    if (IsLayoutCommand(id)) {
        ProjektInfo* pi = doc ? doc->m_Projekt : nullptr;
        if (code == ui::kCommandUpdate) {
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) LayoutUpdate(pi, cmd);
        } else if ((code == 0 || code == 1) && pi) {
            if (id == kCmdLinkAsTracks) ArmLink(pi);
            else ChangeTracks(pi, id);
        }
        return true;
    }
    if (IsRowCommand(id)) {
        ProjektInfo* pi = doc ? doc->m_Projekt : nullptr;
        if (code == ui::kCommandUpdate) {
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) RowUpdate(pi, cmd);
        } else if (code == 0 || code == 1) {
            RowCommand(pi, id);
        }
        return true;
    }
    // Ids outside these five are returned as unhandled, so the caller can offer them elsewhere.
    if (id != kCmdRename && id != kCmdSplitTracks && id != kCmdSaveComplete && id != kCmdStoreViewState &&
        id != kCmdDestructiveMode)
        return false;
    ProjektInfo* pi = doc ? doc->m_Projekt : nullptr;
    // At most one of these three is true. A view is kept apart from an ordinary VIP, though both
    // have the same kind.
    const bool wave = pi && pi->pi_Kind == kProjektWave;
    const bool view = pi && DocProjectCommandsIsView(pi);
    const bool vip = pi && pi->pi_Kind == kProjektVip && !view;
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        if (!cmd) return true;
        switch (id) {
            case kCmdRename: cmd->Enable(pi && (wave || pi->pi_Kind == kProjektVip) && !Protected(pi)); break;
            case kCmdSplitTracks:
                cmd->Enable((wave && pi->pi_Length > 0 && TrackCount(pi) == 2 && !Protected(pi)) ||
                            (vip && SelectionPlaysTwoTracks(pi)));
                break;
            case kCmdSaveComplete: cmd->Enable(vip); break;
            case kCmdStoreViewState: cmd->Enable(view); break;
            case kCmdDestructiveMode:
                cmd->Enable(wave || view);
                // Checked for every project that is not a view, so an ordinary VIP shows a check
                // on a disabled item.
                cmd->SetCheck(pi && !view ? 1 : 0);
                break;
        }
        return true;
    }
    // The id is still claimed without a project, but there is nothing to act on.
    if (!pi) return true;
    switch (id) {
        case kCmdRename:
            if ((wave || pi->pi_Kind == kProjektVip) && !Protected(pi)) Rename(pi);
            break;
        case kCmdSplitTracks:
            // These tests run in order and stop at the first refusal, so a partner project shows
            // its message before the editing check is made.
            if (!(wave || vip) || RefusedAsPartnerProject(pi) || !CanEditDestructively(pi, true, false)) break;
            if (vip) SplitVipSourcesToMono(pi);
            else if (RequireEditableWaveProject(pi, false)) SplitStereoProjekt(pi);
            break;
        case kCmdSaveComplete:
            if (vip) SaveComplete(pi);
            break;
        case kCmdStoreViewState:
            if (view && StoreVIPViewState(pi)) {
                // Once its state is stored the view counts as unchanged, so the edit count goes to
                // 0 before the title is redrawn.
                pi->pi_EditCount = 0;
                svc::windows::UpdateProjectTitle(pi);
            }
            break;
        case kCmdDestructiveMode:
            // Passes 0 from a view and 1 from a wave, so the same command switches back and forth.
            if (wave || view) ToggleWaveProjektView(pi, view ? 0 : 1, nullptr, 0);
            break;
    }
    return true;
}

// Second half of linking, to be called with the project the user turned to. Returns 0 when no link
// applied and 1 when one was used up, even if the link itself was not made. Getting the first
// project again keeps the link waiting.
int32_t RunArmedLink(ProjektInfo* pi) {
    ProjektInfo* first = Link.la_First;
    if (!first || !pi || pi == first) return 0;
    // Disarmed before any further test, so a failed attempt is not tried again on the next window.
    Link.la_First = nullptr;
    SetStatus("");
    // The first window closed while the link waited.
    if (!IsOpenWaveProjekt(first) || std::strcmp(GetProjektFilePath(first), Link.la_Path) != 0 ||
        pi->pi_Kind != kProjektWave)
        return 0;
    // Both undo histories have to be cleared before linking. If either call fails, the projects
    // are not linked, but the result is still 1.
    if (!ClearUndoHistory(pi) || !ClearUndoHistory(first)) return 1;
    LinkMonoProjekts(pi, first);
    return 1;
}
