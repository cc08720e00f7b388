/*
 * Answers questions about the drive a path lies on, and checks and repairs projects in memory. One
 * pass pulls the visible ranges of the tracks back inside the project's length. Another walks a
 * project's track and object lists, at most once a second and not during playback or recording,
 * cutting counts at a broken link and deleting faulty objects. A last one looks over the open
 * projects and only reports. Findings go to the error log through a reporter made afresh for each
 * pass.
 */
#include "app/settings/DriveServices.h"

#include <cstdio>
#include <string>

#include "controls/services/EditUiService.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"


// A replaceable clock for CheckVipConsistency. A substitute must count in the unit of
// plat::TickCount, since the waiting time of 1000 is measured in it.
uint32_t (*VipCheckClock)() = plat::TickCount;

namespace {

uint32_t g_lastVipCheck = 0;
// Lets the first check run whatever the clock says; without it a clock still below 1000 would look
// like a check made just now.
bool g_vipChecked = false;

// Reports of one check: the first with the log's header.
struct Reporter {
    // Passed on as 1 with the first report and 0 afterwards, so one Reporter must serve a whole
    // pass to get a single header.
    bool first = true;
    void operator()(const char* text) {
        std::string line;
        for (const char* c = text; *c; ++c) {
            // The log gets CR LF line ends: "a\nb" is passed on as "a\r\nb".
            if (*c == '\n') line += '\r';
            line += *c;
        }
        WriteErrorLog(line.c_str(), first ? 1 : 0);
        first = false;
    }
};

void RemoveObject(ProjektInfo* pi, SampleInfo* si, PlayListEntry* ple) { svc::editui::DeleteObject(pi, si, ple); }

}  // namespace

int32_t IsDriveNumberCdRom(int32_t drive) {
    (void)drive;
    return 0;
}

int32_t IsPathOnCdRom(const char* path) { return path && plat::IsOnOpticalDisc(path) ? 1 : 0; }

int32_t IsPathOnRemovableOrRemote(const char* path) { return path && plat::IsOnRemovableOrNetwork(path) ? 1 : 0; }

ProjektInfo* ClampViewRangesToLength(ProjektInfo* pi) {
    if (!pi) return pi;
    const int32_t length = pi->pi_Length;
    // Held to 1 to 3, so that a damaged pi_Displays can't lead past the panes looked at below.
    const int32_t panes = pi->pi_Displays < 1 ? 1 : pi->pi_Displays > 3 ? 3 : pi->pi_Displays;
    ListHeader* tracks = &pi->pi_Tracks;
    for (ListNode* n = ListFirst(tracks); n && n != ListEnd(tracks); n = n->ln_Succ) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        for (int32_t p = 0; p < panes; ++p) {
            PaneView& v = si->si_Panes[p];
            // Nothing of the range is left inside the project: it shows the whole project.
            if (v.pv_VisibleStart >= length) {
                v.pv_VisibleStart = 0;
                v.pv_VisibleEnd = length;
            }
            // Shifts the view left and keeps its width: with length 1000, 800 to 1200 becomes 600
            // to 1000. A view wider than the project gets a negative start here, 0 to 1500
            // becoming -500 to 1000, which the next step puts right.
            if (v.pv_VisibleEnd > length) {
                v.pv_VisibleStart -= v.pv_VisibleEnd - length;
                v.pv_VisibleEnd = length;
            }
            // Moves the start to 0, again keeping the width as far as the project allows: -200 to
            // 300 becomes 0 to 500, and -500 to 1000 becomes 0 to 1000. The width is taken in 64
            // bits because the difference may exceed 32.
            if (v.pv_VisibleStart < 0) {
                const int64_t end = int64_t(v.pv_VisibleEnd) - v.pv_VisibleStart;
                v.pv_VisibleEnd = int32_t(end > length ? length : end);
                v.pv_VisibleStart = 0;
            }
            if (v.pv_VisibleEnd < v.pv_VisibleStart) {
                v.pv_VisibleStart = 0;
                v.pv_VisibleEnd = length;
            }
        }
    }
    MarkedRange& r = pi->pi_RangeInfo;
    // Only the upper end is limited here; a negative mark passes through and is reported by
    // CheckOpenProjects.
    if (r.ri_Left > length) r.ri_Left = length;
    if (r.ri_Right > length) r.ri_Right = length;
    return pi;
}

// Returns 1 only when the last check was less than 1000 ticks ago. A check that ran, or was
// skipped for lack of a suitable project, returns 0, with or without findings.
int32_t CheckVipConsistency(ProjektInfo* pi, int32_t flags) {
    const uint32_t now = VipCheckClock();
    // The unsigned difference survives the clock's wrap: from 0xFFFFFF00 to 0x100 it is 512, still
    // too soon.
    if (g_vipChecked && now - g_lastVipCheck < 1000) return 1;
    g_vipChecked = true;
    g_lastVipCheck = now;
    if (!pi || PlaybackRunning || RecordingRunning) return 0;
    Reporter report;
    char text[300];
    if (!plat::IsReadableMemory(pi, sizeof *pi)) {
        report("VPI is InValidAddress");
        return 0;
    }
    if (pi->pi_Kind != kProjektVip) return 0;
    ListHeader* tracks = &pi->pi_Tracks;
    ListNode* node = tracks->lh_Head;
    int32_t goodTracks = 0;
    for (int32_t t = 0; t < pi->pi_Mode; ++t) {
        // The chain can run out before pi_Mode tracks are seen: a null link, the list's end node,
        // or a node without a successor.
        if (!node || node == ListEnd(tracks) || !node->ln_Succ) {
            std::snprintf(text, sizeof text, "Failure in SI structur - pi_Mode: %d  Failure in Track: %d", pi->pi_Mode, t);
            report(text);
            // With pi_Mode 8 and the chain broken at track 5, tracks 0 to 4 were good and pi_Mode
            // becomes 5. If even the first is missing, the count is left alone.
            if (goodTracks > 0) pi->pi_Mode = goodTracks;
            break;
        }
        SampleInfo* si = FromNode<SampleInfo>(node);
        if (!plat::IsReadableMemory(si, sizeof *si)) {
            std::snprintf(text, sizeof text, "SI is InValidAddress - pi_Mode: %d  Failure in Track: %d", pi->pi_Mode, t);
            report(text);
            break;  // not touched further
        }
        ++goodTracks;
        ListHeader* objects = &si->si_PlayList;
        ListNode* o = objects->lh_Head;
        int32_t goodObjects = 0;
        const int32_t count = si->si_Objects;
        for (int32_t j = 0; j < count; ++j) {
            if (!o || o == ListEnd(objects) || !o->ln_Succ) {
                std::snprintf(text, sizeof text, "Failure in PLE structur - Track: %d  Objects: %d  Failure in Object: %d",
                              t, count, j);
                report(text);
                if (goodObjects > 0) si->si_Objects = goodObjects;
                break;
            }
            PlayListEntry* ple = FromNode<PlayListEntry>(o);
            if (!plat::IsReadableMemory(ple, sizeof *ple)) {
                std::snprintf(text, sizeof text, "PLE is InValidAddress - Track: %d  Objects: %d  Failure in Object: %d", t,
                              count, j);
                report(text);
                // Ends only this track's objects, with si_Objects unchanged; the outer loop goes
                // on to the next track.
                break;
            }
            ++goodObjects;
            // Fetched before the object may be deleted below, since its own link can't be used
            // after that.
            ListNode* next = o->ln_Succ;
            PlayListEntry* nextPle = next != ListEnd(objects) ? FromNode<PlayListEntry>(next) : nullptr;
            const char* reason = nullptr;
            // One reason per object, tested in this order. A missing ple_PI leads to removal
            // whatever the flags; the other two need theirs. From 100 to 100 is null size, and an
            // object starting at 500 is hidden if the next one starts at 500 or earlier. The last
            // object has no next and is never hidden.
            if (!ple->ple_PI) {
                std::snprintf(text, sizeof text, "ple_PI==0  -  Track: %d  Objects: %d  Failure in Object: %d", t, count, j);
                reason = text;
            } else if ((flags & kVipRemoveNullSize) && ple->ple_StartZeit >= ple->ple_EndZeit) {
                std::snprintf(text, sizeof text,
                              "Remove NullSizeObject  -  Track: %d  Objects: %d  Failure in Object: %d  ple_StartZeit: %d",
                              t, count, j, ple->ple_StartZeit);
                reason = text;
            } else if ((flags & kVipRemoveHidden) && nextPle && ple->ple_StartZeit >= nextPle->ple_StartZeit) {
                std::snprintf(text, sizeof text,
                              "Remove HiddenObject  -  Track: %d  Objects: %d  Failure in Object: %d  ple_StartZeit: %d", t,
                              count, j, ple->ple_StartZeit);
                reason = text;
            }
            if (reason) {
                report(reason);
                RemoveObject(pi, si, ple);
            }
            o = next;
        }
        node = node->ln_Succ;
    }
    return 0;
}

int32_t CheckOpenProjects() {
    if (!Global) return 1;
    if (Global->sb_Projekts < 0) ShowMessage("sb_Projekts<0", kMbOk);
    if (Global->sb_PLProjekts < 0) ShowMessage("sb_PLProjekts<0", kMbOk);
    // Shared by both lists, so the header appears once for the whole pass.
    Reporter report;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList}) {
        for (ListNode* n = ListFirst(list); n && n != ListEnd(list); n = n->ln_Succ) {
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            const MarkedRange& r = pi->pi_RangeInfo;
            // Nine checks follow and each adds at most one entry, so the array can't fill up.
            const char* findings[16];
            int count = 0;
            if (pi->pi_Mode <= 0) findings[count++] = "pi_Mode<=0";
            if (pi->pi_Mode > 999) findings[count++] = "pi_Mode>999";
            if (r.ri_Left < 0) findings[count++] = "pi_RangeInfo.ri_Left<0";
            if (r.ri_StartChannel > r.ri_EndChannel)
                findings[count++] = "pi_RangeInfo.ri_StartChannel>pi_RangeInfo.ri_EndChannel";
            if (r.ri_StartChannel < -1) findings[count++] = "pi_RangeInfo.ri_StartChannel<-1";
            if (r.ri_EndChannel > pi->pi_Mode - 1) findings[count++] = "pi_RangeInfo.ri_EndChannel>pi_Mode-1";
            if (pi->pi_Displays < 1) findings[count++] = "pi_Displays<1";
            if (pi->pi_Displays > 3) findings[count++] = "pi_Displays>3";
            // Unlike ClampViewRangesToLength, this allows 0 panes; the limit of 3 keeps the loop
            // inside the channel arrays when pi_Displays itself is a finding.
            const int32_t panes = pi->pi_Displays < 0 ? 0 : pi->pi_Displays > 3 ? 3 : pi->pi_Displays;
            for (int32_t p = 0; p < panes; ++p)
                if (pi->pi_VisibleStartChannels[p] > pi->pi_VisibleEndChannels[p]) {
                    // Stops at the first bad pane, so this text appears once per project.
                    findings[count++] = "pi_VisibleStartChannels>pi_VisibleEndChannels";
                    break;
                }
            for (int i = 0; i < count; ++i) {
                char text[400];
                std::snprintf(text, sizeof text, "PIError in %s\n%s", pi->pi_Name, findings[i]);
                report(text);
            }
        }
    }
    return 1;
}
