/*
 * Carries MIDI data between Standard MIDI Files and projects. Import reads the file into a local
 * record, creates a project sized from it and moves the record in. Saving and both exports render
 * the project to bytes in memory first, so a failed rendering touches no file. ExportMidi is
 * ExportMidiCopy followed by the change of the project's name and saved state.
 */
#include "midi/MidiFileProject.h"

#include <cstdio>
#include <string>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/WindowsService.h"
#include "midi/MidiProject.h"
#include "midi/SysXList.h"
#include "platform/base/File.h"
#include "platform/base/Mmio.h"

namespace {

bool IsMidiProject(const ProjektInfo* pi) {
    return pi && pi->pi_Kind == kProjektWave && (pi->pi_Format & 0xF) == kSdkMidi;
}

// Paths are compared as exact text, so another spelling of the same file does not match.
ProjektInfo* OpenMidiProjectOf(const char* path) {
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (IsMidiProject(pi) && std::string(GetProjektFilePath(pi)) == path) return pi;
    }
    return nullptr;
}

// The format must hold exactly one %s; a longer text is cut at the buffer's end.
void Say(const char* format, const char* path) {
    char text[kMaxPath + 200];
    std::snprintf(text, sizeof text, format, path);
    ShowMessage(text, kMbOk);
}

// The data handed over to the project; the source record is left empty.
void MoveMidiData(MidiProjectData* from, MidiProjectData* to) {
    // Frees what the target held before its list header is overwritten.
    ClearMidiData(to);
    // The nodes at both ends point back into the source's header, so copying the record alone
    // would leave the list tied to the source.
    const SysXList fromList = from->mpd_SysXList;
    *to = *from;
    InitProjectSysXList(&to->mpd_SysXList);
    if (fromList.sxl_Count) {
        // Relink the nodes to the new header.
        to->mpd_SysXList.sxl_Head = fromList.sxl_Head;
        to->mpd_SysXList.sxl_TailPred = fromList.sxl_TailPred;
        // The first node's back link and the last node's forward link must lead to the new
        // header's own fields, where a walk of the list ends.
        to->mpd_SysXList.sxl_Head->sxe_Prev = reinterpret_cast<SysXEntry*>(&to->mpd_SysXList.sxl_Head);
        to->mpd_SysXList.sxl_TailPred->sxe_Next = reinterpret_cast<SysXEntry*>(&to->mpd_SysXList.sxl_Tail);
        to->mpd_SysXList.sxl_Count = fromList.sxl_Count;
    }
    *from = MidiProjectData{};
    // The zeroed record needs a valid empty header again before it can be used or cleared.
    InitProjectSysXList(&from->mpd_SysXList);
}

}  // namespace

namespace midictl {

ProjektInfo* ImportMidiFile(ProjektInfo* target, const char* path, int32_t* failed) {
    // Cleared first, and set again on each path that returns null, so a caller can rely on either.
    if (failed) *failed = 0;
    if (!path || !*path) {
        if (failed) *failed = 1;
        return nullptr;
    }
    // An open project is returned as it stands, with its edits; the file is not read again.
    if (ProjektInfo* open = OpenMidiProjectOf(path)) return open;

    MidiProjectData d{};
    InitProjectSysXList(&d.mpd_SysXList);
    MidiImportReport report{};
    if (!ReadMidiFile(path, &d, &report)) {
        ClearMidiData(&d);
        if (failed) *failed = 1;
        Say("The file\n%s\ncannot be read as a Standard MIDI File.", path);
        return nullptr;
    }
    if (report.mir_Cut) Say("The file\n%s\nplays longer than 65,535 s: the events after that were left out.", path);

    char folder[kMaxPath], name[kMaxPath];
    SplitDirAndName(path, folder, name);
    NewProjectParams np{};
    np.np_Name = name;
    np.np_Folder = folder;
    std::snprintf(np.np_SourcePath, sizeof np.np_SourcePath, "%s", path);
    np.np_Kind = kProjektWave;
    np.np_Format = kSdkMidi;
    np.np_Tracks = 1;
    np.np_Bits = 16;
    np.np_Rate = target && target->pi_Rate > 0 ? target->pi_Rate : 44100;
    // Whole seconds plus one: a last event at 2500 ms gives 3 s, which is 132,300 samples at
    // 44,100.
    np.np_Length = (report.mir_LastMs / 1000 + 1) * int64_t(np.np_Rate);
    np.np_Tempo = d.mpd_Bpm;
    np.np_TicksPerBeat = d.mpd_Division;
    np.np_Imported = 1;
    ProjektInfo* pi = svc::windows::NewDocument(&np, 0);
    MidiProjectData* held = pi ? ProjectMidiData(pi) : nullptr;
    if (!held) {
        ClearMidiData(&d);
        if (failed) *failed = 1;
        return nullptr;
    }
    MoveMidiData(&d, held);
    // The project's fields are what a later save writes, so they must match the data just moved
    // in.
    pi->pi_Tempo = held->mpd_Bpm;
    pi->pi_TicksPerBeat = held->mpd_Division;
    pi->pi_Saved = 1;
    return pi;
}

}  // namespace midictl

namespace {

bool ProjectBytes(ProjektInfo* pi, std::string* bytes) {
    // Tempo and ticks per beat come from the project, not from the record's own fields.
    const MidiProjectData* d = FindProjectMidiData(pi);
    return WriteMidiFileBytes(d, pi->pi_Tempo, pi->pi_TicksPerBeat, bytes) != 0;
}

}  // namespace

namespace midictl {

int32_t WriteMidiProject(ProjektInfo* pi, plat::MmioHandle file) {
    if (!IsMidiProject(pi) || !file) return 0;
    std::string bytes;
    if (!ProjectBytes(pi, &bytes)) return 0;
    return plat::MmioWrite(file, bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size()) ? 1 : 0;
}

int32_t ExportMidi(ProjektInfo* pi, const char* path) {
    if (!ExportMidiCopy(pi, path)) return 0;
    // Reached only after the file is complete, so a failed export leaves name, edit count and
    // saved state unchanged.
    SplitDirAndName(path, pi->pi_Folder, pi->pi_Name);
    pi->pi_EditCount = 0;
    pi->pi_Saved = 1;
    svc::windows::UpdateProjectTitle(pi);
    return 1;
}

int32_t ExportMidiCopy(ProjektInfo* pi, const char* path) {
    if (!IsMidiProject(pi) || !path || !*path) return 0;
    std::string bytes;
    if (!ProjectBytes(pi, &bytes)) return 0;
    // Placed in the target's own folder, so the rename needs no copy between volumes.
    const std::string temp = std::string(path) + ".tmp~";
    // The inner block ends the file object's life before the rename. A short write or a failed
    // flush counts as failure, and the temporary file is removed when the rename fails too.
    bool ok;
    {
        plat::RawFile f;
        ok = f.Open(temp.c_str(), plat::RawFile::kWrite, true, true) &&
             f.Write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size()) && f.Flush();
    }
    ok = ok && plat::RenameFile(temp.c_str(), path);
    if (!ok) {
        plat::DeleteFile(temp.c_str());
        Say("The MIDI file\n%s\ncould not be written.", path);
        return 0;
    }
    return 1;
}

uint16_t GetUsedMidiChannels(ProjektInfo* source, int32_t track) {
    const MidiProjectData* d = FindProjectMidiData(source);
    if (!d) return 0xFFFF;
    uint16_t bits = 0;
    GetMidiChannelBits(d->mpd_Events, MidiEventCount(d), track, &bits);
    return bits;
}

int32_t MidiFileTrackCount(ProjektInfo* source) {
    const MidiProjectData* d = FindProjectMidiData(source);
    return d ? d->mpd_FileTracks : 0;
}

}  // namespace midictl
