/*
 * Decides how a named file is opened by probing it first and branching on the probe's code, not on
 * the file name. OpenFileByPath wraps OpenByKind, which reuses or closes a project already open
 * from that path, remembers the folder and calls the loader for that kind. OnDropFiles probes each
 * dropped file itself and then places wave results on the drop track, while the dialog commands
 * skip the probe because the command already fixes the loader. Loaders are steered partly through
 * bits of the global ProgramStateFlags set just before the call, and dialogs hand their chosen
 * path back in GlobalPathBuffer.
 */
#include "view/OpenFiles.h"
#include "view/ObjectPainter.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "controls/services/AppService.h"
#include "controls/services/CdUiService.h"
#include "controls/services/DialogsUiService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/MediaUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/UndoUiService.h"
#include "controls/services/VideoUiService.h"
#include "controls/services/VipViewService.h"
#include "controls/services/WorkspaceService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MediaService.h"
#include "core/services/MidiService.h"
#include "core/services/WindowsService.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "controls/FileDialogs.h"
#include "platform/ui/CommonControls.h"
#include "project/AudioLoad.h"
#include "project/FileProbe.h"
#include "project/EdlImport.h"
#include "project/Import.h"
#include "project/OldVipFile.h"
#include "view/SessionFile.h"
#include "view/TrackView.h"

OpenFolderRecord OpenFolders;

namespace {

// The probe's code; 0 when the file cannot be opened.
int32_t Probe(const char* path, int32_t quiet) {
    char buffer[kMaxPath + 1];
    // The callees work on a local copy, so the caller's string stays untouched whatever they do
    // with it.
    std::snprintf(buffer, sizeof buffer, "%s", path);
    plat::MmioHandle h = OpenMmioFile(buffer, plat::kMmioRead, quiet ? 0 : 1);
    if (!h) return 0;
    // CheckFile gets the address of the handle and can change it, which is why the handle is
    // tested again before it is closed.
    const int32_t code = CheckFile(&h, buffer, quiet);
    if (h) CloseMmioFile(h);
    return code;
}

// The five code groups do not overlap, so their order in an if chain does not change which one
// matches. A code outside all of them is compared with the named kFt constants or ends in a
// refusal.
bool IsWaveCode(int32_t c) { return (c >= 27 && c <= 30) || c == 40 || c == 52 || c == 53 || c == 54; }
bool IsHdCode(int32_t c) { return c == 32 || c == 101; }
bool IsVipCode(int32_t c) { return c == 34 || c == 41 || c == 42 || c == 51 || c == 100; }
bool IsRamCode(int32_t c) { return c == 37 || c == 102; }
bool IsMidiCode(int32_t c) { return c >= 48 && c <= 50; }

bool IsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
// A project with kPsVipView is grouped with the wave projects even when its kind is virtual, so
// callers do not treat it as a place to insert objects. Null gives false.
bool OpenFilesIsWaveOrView(const ProjektInfo* pi) { return pi && (pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView)); }

void RefuseFormat(const char* path) {
    char text[kMaxPath + 128];
    std::snprintf(text, sizeof text, "%s\n\n%s", path, LoadResString(21270, "Wrong file format!"));
    ShowMessage(text, 0);
}

void Recent(const char* path) {
    svc::app::AddToRecentFileList(path);
}

// Only a project flagged for it (flag 0x8, "Show on start") opens on its Info page.
void OfferProperties(ProjektInfo* pi) {
    if (pi && (pi->pi_State & 0x8)) svc::dialogsui::EditProjectProperties(pi);
}

// A wave project read without a virtual-project target: its own window, or a virtual
// project made as its view.
ProjektInfo* ShowWave(ProjektInfo* wave) {
    const bool workspace = svc::workspaces::IsVIPWorkspaceActive() != 0;
    const bool compressed = svc::mediaui::IsCompressedProject(wave) != 0;
    // Only an uncompressed wave in an active VIP workspace goes straight to its own window.
    // Callers must go on with the returned pointer, because it may be the newly made view and not
    // the wave they passed in.
    if (workspace && !compressed) {
        ShowProjektWindow(wave, SW_SHOW);
        return wave;
    }
    if (ProjektInfo* vip = svc::vipviews::CreateVIPForWaveProjekt(wave)) return vip;
    // Without a view the wave project is shown in its own window, never left hidden.
    ShowProjektWindow(wave, SW_SHOW);
    return wave;
}

bool OpenFilesHasExtension(const char* path, const char* const* list) {
    const char* dot = std::strrchr(path, '.');
    // A slash after the last dot means the dot belongs to a folder: "/takes.old/song" has no
    // extension.
    if (!dot || std::strchr(dot, '/')) return false;
    // The list has to end with a null pointer. Entries include the dot and case is ignored, so
    // ".AVI" matches ".avi".
    for (; *list; ++list)
        if (strcasecmp(dot, *list) == 0) return true;
    return false;
}


bool FirstTrackStereo(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    // Either two channels or the stereo format bit is enough. A project without tracks counts as
    // not stereo.
    return si && (si->si_Channels == 2 || (si->si_Format & kSfStereo));
}

int32_t InsertWave(ProjektInfo* vip, ProjektInfo* wave, int32_t track, int32_t position) {
    // Goes through the call table, so an entry replaced there takes effect for drops and MIDI
    // placement too.
    return OpenFileCalls.InsertWaveIntoVip(vip, wave, track, position);
}

bool IsOpenProjectFile(const char* path) {
    // Paths are compared byte for byte, so a different spelling of the same file counts as not
    // open.
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n))
        if (std::strcmp(GetProjektFilePath(FromNode<ProjektInfo>(n)), path) == 0) return true;
    return false;
}

// A MIDI file into a virtual project through the "Import MIDI File" choice: one object at the
// place (track and position -1: the edit track and the cursor), one per file track or channel,
// or none when cancelled, and then a MIDI project made only for this is closed again.
ProjektInfo* ImportMidiIntoVip(const char* path, ProjektInfo* vip, int32_t track, int32_t position, int32_t code) {
    // Asked before the import, because afterwards the list could already hold the project just
    // made, and the cancel branch could not tell it from one the user had open.
    const bool wasOpen = IsOpenProjectFile(path);
    ProjektInfo* pi = svc::midiui::ImportMidiFile(path, vip);
    // When the importer returns the virtual project itself there is no separate project left to
    // place.
    if (!pi || pi == vip) return pi;
    // The result has three meanings: negative is a cancelled choice, zero leaves the placing as
    // one object to the code below, and a positive value means nothing more has to be inserted
    // here.
    const int32_t placed = svc::midi::InsertMidiProjectIntoVip(pi, vip, position, track, 1);
    if (placed < 0) {
        // A project that was open before the import survives a cancel. For a new one the window is
        // closed first, and CloseProjekt runs only if that call returns 0.
        if (!wasOpen && !svc::windows::CloseProjektWindow(pi)) CloseProjekt(pi, 0);
        return nullptr;
    }
    if (placed == 0) {
        // Track and position must both be given for an exact placement; if either is negative, the
        // edit service places the object.
        if (track >= 0 && position >= 0) {
            // A failed insertion gives -1, and then no undo step is stored and nothing is redrawn.
            // The imported project is returned all the same.
            if (InsertWave(vip, pi, track, position) >= 0) {
                svc::undoui::StoreUndo(vip, LoadResString(576, "Drag and Drop"));
                UpdateObjectRects(vip);
                InvalidateProjectWindow(vip, 1);
            }
        } else {
            svc::editui::InsertProjectAsObject(pi, vip, code);
        }
    }
    return pi;
}

}  // namespace

int32_t InsertWaveIntoVip(ProjektInfo* vip, ProjektInfo* wave, int32_t track, int32_t position) {
    if (!Global) return -1;
    // InsertProjektIntoVIP has no parameter for the wave, so the source reaches it through this
    // global, which must be set before the call.
    Global->sb_CurrentWave = wave;
    wave->pi_CurrentRange = nullptr;
    wave->pi_RangeInfo.ri_Left = 0;
    // The wave's marked range is replaced by its full extent, 0 to pi_Length, so a selection made
    // in it earlier is lost.
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    // The call takes position before track, the reverse of this function's own order. Both are
    // int32_t, so swapping them would compile without a word.
    PlayListEntry* last = InsertProjektIntoVIP(vip, position, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 1, nullptr, 0, 1);
    // Time values here are 0 or more on success, so callers test the result with >= 0 before they
    // use it as the next position.
    return last ? last->ple_EndZeit : -1;
}

namespace {

// Kinds no loader of this program reads yet: said so, never silently dropped.
void RefuseUnavailable(const char* path, const char* what) {
    char text[kMaxPath + 160];
    std::snprintf(text, sizeof text, "%s\n\n%s cannot be opened: there is no import for them.", path, what);
    ShowMessage(text, 0);
}

// A session that lists itself (or one that lists it) must not be read again inside it.
bool g_readingSession = false;

// Most refusals leave *taken alone, so the caller has to preset it to 0. The return value alone
// does not show success: session and CD image files set *taken and still return null, as does an
// EDL file that yielded a project.
ProjektInfo* OpenByKind(const char* path, int32_t openMode, int32_t quiet, ProjektInfo* target, int32_t insert,
                        int32_t* taken) {
    if (!path || !*path) return nullptr;
    if (ProjektInfo* open = FindProject(nullptr, 3, 0, path)) {
        // A wave project that already has a window is only brought forward. It is not read again,
        // so unsaved edits in it survive.
        if (open->pi_Kind == kProjektWave && OpenFileCalls.HasWindow(open)) {
            OpenFileCalls.ActivateWindow(open);
            *taken = 1;
            return open;
        }
        // Opened again from its file. One that stays (its changes kept at the save question,
        // or in use) is shown as it is: loading the file beside it would make a second copy.
        if (CloseProjekt(open, 0) != kCloseDone || IsProjektOpen(open)) {
            if (OpenFileCalls.HasWindow(open)) OpenFileCalls.ActivateWindow(open);
            *taken = 1;
            return open;
        }
    }
    char name[kMaxPath + 1];
    std::snprintf(name, sizeof name, "%s", path);
    {
        // Probe answers 0 for a file that cannot be opened, and that code would run into the
        // refusal branch as a wrong format. Trying the open here first ends such a file early,
        // with the open call doing any reporting.
        plat::MmioHandle h = OpenMmioFile(name, plat::kMmioRead, quiet ? 0 : 1);
        if (!h) return nullptr;
        CloseMmioFile(h);
    }
    const int32_t code = Probe(name, quiet);
    ProjektInfo* pi = nullptr;
    const int32_t show = quiet ? 0 : 1;
    // The folder is stored before loading, so it is remembered even if the loader fails. Hard-disk
    // projects share the wave folder; MIDI, media, EDL, session and CD files leave the record
    // unchanged.
    if (IsWaveCode(code) || IsHdCode(code))
        GetDirAndFileOfPath(name, OpenFolders.of_WaveFolder, OpenFolders.of_WaveName);
    else if (IsVipCode(code))
        GetDirAndFileOfPath(name, OpenFolders.of_VipFolder, OpenFolders.of_VipName);
    else if (IsRamCode(code))
        GetDirAndFileOfPath(name, OpenFolders.of_RamFolder, OpenFolders.of_RamName);
    if (IsWaveCode(code)) {
        // With a target, OpenWaveFile takes over the flag handling, the choice between inserting
        // and showing, and the fallback to the importer.
        if (target) {
            pi = OpenWaveFile(target, name, insert);
        } else {
            // The bit is meant for this one loader call and is removed right after it, while the
            // two load bits are cleared for good. Flags of 0x818 become 0x4800 during the call and
            // 0x800 afterwards.
            ProgramStateFlags |= kRtWaveWithoutVip;
            ProgramStateFlags &= ~(kRtLoadBit8 | kRtLoadBit10);
            pi = LoadAudioFile(name, openMode, kLoadAudio, show, nullptr, nullptr, nullptr, insert);
            ProgramStateFlags &= ~kRtWaveWithoutVip;
            if (pi) pi = ShowWave(pi);
        }
    } else if (IsHdCode(code)) {
        // A wave project or a wave's view cannot receive objects, so with such a target the loader
        // gets null and the result is shown on its own. A real virtual project is passed through
        // and ShowWave is skipped.
        const bool withoutVip = !target || OpenFilesIsWaveOrView(target);
        if (withoutVip) ProgramStateFlags |= kRtWaveWithoutVip;
        ProgramStateFlags &= ~(kRtLoadBit8 | kRtLoadBit10);
        pi = LoadAudioFile(name, openMode, kLoadHdProjekt, show, nullptr, withoutVip ? nullptr : target, nullptr, insert);
        ProgramStateFlags &= ~kRtWaveWithoutVip;
        if (pi && withoutVip) pi = ShowWave(pi);
    } else if (IsVipCode(code)) {
        // Play lists, the older VIP layouts and current VIP files alike.
        pi = LoadVirtualProject(name, openMode, 1, 1, 0);
    } else if (IsRamCode(code)) {
        pi = LoadAudioFile(name, openMode, kLoadRamProjekt, show, nullptr, nullptr, nullptr, insert);
    } else if (IsMidiCode(code)) {
        // The service entry is tested before use; without a provider the user gets a message and
        // *taken stays 0.
        if (!svc::midiui::Provider().ImportMidiFile) {
            RefuseUnavailable(name, "MIDI files");
            return nullptr;
        }
        // Only a real virtual project receives MIDI objects. With any other target the file
        // becomes a project of its own.
        ProjektInfo* vip = IsVip(target) && !(target->pi_State & kPsVipView) ? target : nullptr;
        pi = vip ? ImportMidiIntoVip(name, vip, -1, -1, code) : svc::midiui::ImportMidiFile(name, nullptr);
        *taken = pi ? 1 : 0;
        return pi;
    } else if (code == kFtQuickTime || code == kFtMediaStream) {
        // Decoded into a new wave project of its own by the media layer.
        pi = code == kFtQuickTime ? svc::media::ImportWithQuickTime(target, name)
                                  : svc::media::ImportWithDirectShow(target, name);
        // A failed media import leaves *taken at 0, and no window is touched.
        if (!pi) return nullptr;
        *taken = 1;
        return ShowWave(pi);
    } else if (code == kFtEdl) {
        // The importer's outcome is read from LastEdlProjekt, since no project comes back from the
        // call itself.
        ImportEdlFile(name);
        *taken = LastEdlProjekt ? 1 : 0;
        return nullptr;
    } else if (code == kFtSession) {
        // The flag is shared by all calls, so any session nested in another is skipped, not just
        // the same file. The inner call returns null with *taken still 0 and the outer reading
        // carries on.
        if (g_readingSession) return nullptr;
        g_readingSession = true;
        ReadSessionFile(name, 1, 1);
        g_readingSession = false;
        *taken = 1;
        return nullptr;
    } else if (code == kFtCdLayout) {
        if (!svc::cdui::Provider().ImportCdImage) {
            RefuseUnavailable(name, "CD images");
            return nullptr;
        }
        svc::cdui::ImportCdImage(name, target);
        *taken = 1;
        return nullptr;
    } else {
        if (!IsWaveProjektFile(name)) RefuseFormat(name);
        return nullptr;
    }
    if (!pi) return nullptr;
    // A project a loader made without a window (another thread's way) gets one now.
    if (!pi->pi_Window && !(ProgramStateFlags & kRtNoWindow) &&
        (IsVipCode(code) || IsRamCode(code)))
        ShowProjektWindow(pi, SW_SHOW);
    // Only wave, hard-disk, virtual and RAM projects get this far; the other kinds have returned
    // above and are not offered the properties dialog.
    OfferProperties(pi);
    *taken = 1;
    return pi;
}

}  // namespace

char* GetDirAndFileOfPath(const char* path, char* dirOut, char* fileOut) {
    if (!path) path = "";
    const char* slash = std::strrchr(path, '/');
    // The directory part keeps its slash: "/music/takes/a.wav" splits into "/music/takes/" and
    // "a.wav". A bare "a.wav" gives an empty directory.
    const size_t dirLength = slash ? size_t(slash - path + 1) : 0;
    if (dirOut) std::snprintf(dirOut, kMaxPath, "%.*s", int(dirLength), path);
    // The path is still read after dirOut has been written, so it must not overlap either output
    // buffer.
    if (fileOut) std::snprintf(fileOut, kMaxPath, "%s", path + dirLength);
    return fileOut;
}

ProjektInfo* OpenWaveFile(ProjektInfo* target, const char* path, int32_t insert) {
    if (!path || !*path) return nullptr;
    // A minimized project is not used as a target; the file then opens by itself.
    if (target && svc::app::IsProjectWindowMinimized(target)) target = nullptr;
    const bool intoVip = target && !OpenFilesIsWaveOrView(target);
    if (!intoVip) ProgramStateFlags |= kRtWaveWithoutVip;
    ProgramStateFlags &= ~(kRtLoadBit8 | kRtLoadBit10);
    ProjektInfo* vipTarget = intoVip ? target : nullptr;
    const int32_t mode = intoVip ? 0 : 1;
    char project[kMaxPath + 1];
    std::snprintf(project, sizeof project, "%s", path);
    // From here project holds the path with the extension chosen by SetProjektExtByFlags for this
    // kind of source, so a hard-disk project lying beside the audio file can be found.
    SetProjektExtByFlags(project, GetSourceKindFlags(path));
    ProjektInfo* pi = nullptr;
    // That neighbour is used only if its name differs from the given path, it exists and it probes
    // as a hard-disk project. It is then loaded in place of the audio, and the audio path goes
    // along as an extra argument.
    if (std::strcmp(project, path) != 0 && plat::FileExists(project) && IsHdCode(Probe(project, 1))) {
        pi = LoadAudioFile(project, mode, kLoadHdProjekt, 1, nullptr, vipTarget, path, insert);
    } else {
        char name[kMaxPath + 1];
        std::snprintf(name, sizeof name, "%s", path);
        pi = LoadAudioFile(name, mode, kLoadAudio, 1, nullptr, vipTarget, nullptr, insert);
    }
    // A file the wave loader did not take may still be plain or headerless audio.
    bool imported = false;
    // The importer runs only after the loader has returned null for a file that does exist. The
    // flag records which route succeeded, because the two differ in who inserts the result.
    if (!pi && plat::FileExists(path)) imported = (pi = ImportAudioFile(vipTarget, path, 0, mode, 1, 0)) != nullptr;
    // Cleared before the null test, so a failed load does not leave the bit set for the next one.
    ProgramStateFlags &= ~kRtWaveWithoutVip;
    if (!pi) return nullptr;
    if (!intoVip) {
        pi = ShowWave(pi);
        // Files opened on their own enter the recent list here; files loaded into a virtual
        // project do not.
        Recent(path);
    } else if (insert && imported && pi != target) {
        // The wave loader inserts its own projects; the importer leaves that to its caller.
        svc::editui::InsertProjectAsObject(pi, target, 101);
    }
    return pi;
}

ProjektInfo* OpenFileByPath(const char* path, int32_t openMode, int32_t quiet, ProjektInfo* target, int32_t* errorOut,
                            int32_t insert) {
    int32_t taken = 0;
    ProjektInfo* pi = OpenByKind(path, openMode, quiet, target, insert, &taken);
    if (errorOut) *errorOut = taken;
    return pi;
}

bool IsProgramFile(const char* path) {
    // Null and empty paths are answered without touching the disk.
    return path != nullptr && *path != 0 && Probe(path, 1) != kFtUnknown;
}

int32_t OnDropFiles(ProjektInfo* pi, const std::vector<std::string>& files, POINT point) {
    // Playback stops before anything is examined, even if no file is taken in the end.
    StopPlay(1);
    int32_t track = -1, position = 0;
    const bool onTrack = pi && OpenFileCalls.DropTarget(pi, point, &track, &position);
    // Not constant on purpose: opening a dropped virtual project turns insertion off for the files
    // after it. The openMode below is derived once and keeps its first value.
    bool insert = onTrack && IsVip(pi) && !(pi->pi_State & kPsVipView);
    const int32_t openMode = insert ? 0 : 1;
    // A video file dropped on the ruler or the video strip becomes the project's video.
    static const char* const kVideo[] = {".avi", ".mpg", ".mov", ".qt", ".vxv", ".wmv", nullptr};
    // Only the first file decides. If it opens as the project's video, the function returns 1 and
    // the rest of the drop is not looked at.
    if (pi && !files.empty() && svc::videoui::IsVideoDropPoint(pi, point) &&
        OpenFilesHasExtension(files[0].c_str(), kVideo)) {
        std::snprintf(pi->pi_VideoPath, sizeof pi->pi_VideoPath, "%s", files[0].c_str());
        if (svc::videoui::OpenProjectVideo(pi, files[0].c_str())) {
            pi->pi_VideoFlags |= 0x61;
            ++pi->pi_EditCount;
            InvalidateProjectWindow(pi, 1);
            OpenFileCalls.ActivateWindow(pi);
            return 1;
        }
        // On failure the path is cleared again and control goes on to the loop, which gives the
        // same file a second chance as an ordinary media import.
        pi->pi_VideoPath[0] = 0;
    }
    int32_t taken = 0;
    for (const std::string& file : files) {
        const char* path = file.c_str();
        int32_t code = Probe(path, 1);
        // The quiet probe leaves out the media layer; a drop asks it too.
        if (code == kFtUnknown && svc::media::ProbeWithQuickTime(path)) code = kFtQuickTime;
        else if (code == kFtUnknown && svc::media::ProbeWithDirectShow(path) == 1) code = kFtMediaStream;
        ProjektInfo* result = nullptr;
        if (IsWaveCode(code) || IsHdCode(code) || IsRamCode(code)) {
            // The last argument is 0 so that the loading code does not insert the wave itself.
            // This loop inserts it further down, at the drop position and after the stereo check.
            result = OpenFileByPath(path, openMode, 1, pi, nullptr, 0);
        } else if (code == kFtQuickTime || code == kFtMediaStream) {
            // A new wave project of its own, shown or, in insert mode, inserted like a wave file.
            result = code == kFtQuickTime ? svc::media::ImportWithQuickTime(pi, path)
                                          : svc::media::ImportWithDirectShow(pi, path);
            // In insert mode the project is not shown, because it becomes an object in the drop
            // project below.
            if (result && !insert) result = ShowWave(result);
        } else if (IsMidiCode(code) && svc::midiui::Provider().ImportMidiFile) {
            // Without a MIDI provider this branch is not taken; the file falls through to the last
            // one, where OpenByKind tells the user. A drop beside the tracks passes -1 twice, so
            // the edit track and cursor apply.
            ProjektInfo* midi = IsVip(pi) && !(pi->pi_State & kPsVipView)
                                    ? ImportMidiIntoVip(path, pi, onTrack ? track : -1, onTrack ? position : -1, code)
                                    : svc::midiui::ImportMidiFile(path, nullptr);
            if (midi) ++taken;
            continue;
        } else if (IsVipCode(code)) {
            int32_t opened = 0;
            OpenFileByPath(path, 1, 1, pi, &opened, 0);
            insert = false;
            taken += opened;
            continue;
        } else if (code == kFtObjectFile && IsVip(pi)) {
            if (svc::editui::ReadObjectFileInto(pi, path, track, position)) {
                // A negative end leaves the position where it was; otherwise the next file starts
                // behind the object just read.
                const int32_t end = svc::editui::ObjectEndAt(pi, track, position);
                if (end >= 0) position = end;
                position += svc::cdui::CdPauseLength();
            }
            ++taken;
            continue;
        } else {
            // Sessions, EDL and CD images open as from anywhere else; unknown or unreadable
            // files are refused there with a message, never loaded as code.
            int32_t opened = 0;
            OpenFileByPath(path, 1, 0, pi, &opened, 0);
            taken += opened;
            continue;
        }
        // A file that failed to load is skipped and the remaining ones are still handled.
        if (!result) continue;
        ++taken;
        // Files opened outside insert mode, results that are not wave projects and the drop
        // project itself are counted as taken but not inserted.
        if (!insert || result->pi_Kind != kProjektWave || result == pi) continue;
        // A stereo wave is not put into a project whose first track is mono. It stays open as its
        // own project; the first track decides, not the one under the pointer.
        if (FirstTrackStereo(result) && !FirstTrackStereo(pi)) {
            OpenFileCalls.ActivateWindow(pi);
            continue;
        }
        const int32_t end = InsertWave(pi, result, track, position);
        if (end >= 0) {
            position = end;
            // Files of one drop follow each other with a gap: an object ending at 5000 and a pause
            // length of 200 put the next file at 5200.
            position += svc::cdui::CdPauseLength();
            // Each inserted file stores its own undo step, so undoing a drop of three waves takes
            // three steps.
            svc::undoui::StoreUndo(pi, LoadResString(576, "Drag and Drop"));
            // The new object is drawn where it was dropped, not at the next zoom.
            UpdateObjectRects(pi);
            InvalidateProjectWindow(pi, 1);
        }
        OpenFileCalls.ActivateWindow(pi);
    }
    return taken;
}

int32_t HandleDropFilesMessage(ProjektInfo* pi, WPARAM wParam) {
    auto drop = reinterpret_cast<ui::HDROP>(wParam);
    if (!drop) return 0;
    std::vector<std::string> files;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = ui::DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char path[kMaxPath];
        const UINT length = ui::DragQueryFile(drop, i, path, sizeof path);
        // Entries without text, or with a length that does not fit the buffer, are left out; the
        // others keep their order.
        if (length > 0 && length < sizeof path) files.emplace_back(path, length);
    }
    POINT point{};
    ui::DragQueryPoint(drop, &point);
    const int32_t taken = OnDropFiles(pi, files, point);
    // The paths were copied into the vector, so nothing refers to the drop handle any more when it
    // is released.
    ui::DragFinish(drop);
    return taken;
}

namespace {

// The loaded project's window, recent-file entry and first properties dialog.
void Opened(ProjektInfo* pi, const char* path) {
    // A failed load stops here, so its path never enters the recent list through this function.
    if (!pi) return;
    Recent(path);
    OfferProperties(pi);
}

}  // namespace

bool OnOpenCommand(ProjektInfo* pi, UINT id) {
    char name[kMaxPath] = "";
    switch (id) {
        case kCmdOpenHdWave: {
            // The dialog edits a local copy, and of_HdName is updated only after confirmation, so
            // a cancel keeps the last name. The RAM and virtual cases pass the record's own
            // buffers directly.
            std::snprintf(name, sizeof name, "%s", OpenFolders.of_HdName);
            // The cast carries a number in a pointer argument; it is not the address of a string.
            // A cancelled dialog still returns true, because the command itself was recognised.
            if (!controls::RequestFileName(21274, OpenFolders.of_WaveFolder, name, reinterpret_cast<const char*>(21262),
                                           0, nullptr))
                return true;
            ProgramStateFlags &= ~(kRtLoadBit8 | kRtLoadBit10);
            std::snprintf(OpenFolders.of_HdName, sizeof OpenFolders.of_HdName, "%s", name);
            char path[kMaxPath + 1];
            // The dialog's result is copied out of the shared buffer at once, so later use of that
            // buffer during loading cannot change the path.
            std::snprintf(path, sizeof path, "%s", GlobalPathBuffer);
            Opened(LoadAudioFile(path, 1, kLoadHdProjekt, 1, nullptr, pi, nullptr, 1), path);
            return true;
        }
        case kCmdOpenRamWave: {
            if (!controls::RequestFileName(21273, OpenFolders.of_RamFolder, OpenFolders.of_RamName,
                                           reinterpret_cast<const char*>(21263), 0, nullptr))
                return true;
            char path[kMaxPath + 1];
            std::snprintf(path, sizeof path, "%s", GlobalPathBuffer);
            Opened(LoadAudioFile(path, 1, kLoadRamProjekt, 1, nullptr, pi, nullptr, 1), path);
            return true;
        }
        case kCmdOpenVirtual: {
            if (!controls::RequestFileName(21272, OpenFolders.of_VipFolder, OpenFolders.of_VipName,
                                           reinterpret_cast<const char*>(21264), 0, nullptr))
                return true;
            const std::string path = GlobalPathBuffer;
            ProjektInfo* loaded = LoadVirtualProject(path.c_str(), 1, 1, 1, 0);
            if (!loaded) return true;
            // Projects that play the loaded one take over its display unit.
            for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n)) {
                ProjektInfo* other = FromNode<ProjektInfo>(n);
                if (other == loaded) continue;
                bool uses = false;
                // One play list entry that refers to the loaded project is enough; both loops stop
                // as soon as it is found.
                for (ListNode* t = ListFirst(&other->pi_Tracks); t && !uses; t = ListNext(t))
                    for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o && !uses; o = ListNext(o))
                        uses = FromNode<PlayListEntry>(o)->ple_PI == loaded;
                if (!uses) continue;
                other->pi_TimeUnit = loaded->pi_TimeUnit;
                InvalidateProjectWindow(other, 0);
            }
            OfferProperties(loaded);
            return true;
        }
        case kCmdImportWave:
        case kCmdImportVideo:
        case kCmdImportMidi: {
            const int32_t type = id == kCmdImportWave ? 1 : id == kCmdImportVideo ? 8 : 7;
            svc::mediaui::ImportMediaFiles(pi, type);
            return true;
        }
        case kCmdImportAudio:
        case kCmdImportAudio2: {
            int32_t option = 0;
            if (!controls::RequestFileName(21275, OpenFolders.of_ImportFolder, name, reinterpret_cast<const char*>(21433),
                                           controls::kFileImportAsDump, &option))
                return true;
            const std::string path = GlobalPathBuffer;
            // The importing state has to cover the whole import and the insertion, and it is reset
            // below whether or not a project was made.
            svc::app::SetImporting(1);
            const bool intoVip = IsVip(pi) && !(pi->pi_State & kPsVipView);
            // Bit 0x4 of the dialog's option turns the fifth argument from 1 to 0. The importer
            // may return the target itself, which is why the insertion below tests wave against
            // pi.
            ProjektInfo* wave = ImportAudioFile(intoVip ? pi : nullptr, path.c_str(), 1, 1, (option & 0x4) ? 0 : 1, 0);
            if (wave && !intoVip) ShowWave(wave);
            if (wave && intoVip && wave != pi) svc::editui::InsertProjectAsObject(wave, pi, 101);
            // Read before the state is reset. If something cleared it during the import, the path
            // is not added to the recent list.
            const bool stillImporting = svc::app::IsImporting() != 0;
            svc::app::SetImporting(0);
            if (wave && stillImporting) Recent(path.c_str());
            return true;
        }
        default:
            // False lets the caller go on looking for another handler of the command.
            return false;
    }
}
