/*
 * Reads the fixed settings block of an older project file and spreads its words over the project,
 * its tracks' panes, the video, the markers and the master section. The whole block is read before
 * anything is used, so a short read changes nothing; then either the probe is filled or ApplyBlock
 * runs. ApplyBlock writes into tracks already in the project's list, so the tracks must have been
 * read before. Its last part, the master section, is for virtual projects only.
 */
#include "core/OlderSettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ByteOrder.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/CdService.h"
#include "core/services/MixerService.h"
#include "core/services/VideoService.h"
#include "core/services/ViewService.h"
#include "platform/base/File.h"

namespace {

// Stable, so markers at one position keep their order.
void SortMarkers(ProjektInfo* pi) {
    // Held until the list is complete again, because the list is emptied and refilled below.
    ListAccessGuard guard(1);
    std::vector<ListNode*> nodes;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) nodes.push_back(n);
    // Insertion sort that swaps only on a strictly greater position. Positions 500, 200a, 200b
    // become 200a, 200b, 500: the equal pair is never exchanged.
    for (size_t i = 1; i < nodes.size(); ++i)
        for (size_t j = i; j > 0 && FromNode<PlayListEntry>(nodes[j - 1])->ple_SourceStart >
                                        FromNode<PlayListEntry>(nodes[j])->ple_SourceStart;
             --j)
            std::swap(nodes[j - 1], nodes[j]);
    // The count restarts at 0 and is built up again by the pushes, so pi_Markers matches the
    // rebuilt list.
    int32_t count = 0;
    ListInitUnlocked(&pi->pi_MarkerList, &count);
    for (ListNode* n : nodes) ListPushBack(&pi->pi_MarkerList, n, &count);
    pi->pi_Markers = count;
}

// Works with fixed byte offsets and no length checks. The highest read ends at byte 768, so b must
// hold the full block.
void ApplyBlock(ProjektInfo* pi, const uint8_t* b) {
    pi->pi_Displays = GetI32(b, 0);
    pi->pi_ActiveDisplay = GetI32(b, 4);
    svc::view::SetDrawMode(pi, GetI32(b, 8));
    pi->pi_ViewValue2 = GetI32(b, 12);
    pi->pi_FullHeightRanges = GetI32(b, 16);
    // A block without a rate keeps the project's: a rate of 0 would break every later time conversion.
    if (GetI32(b, 20) > 0) pi->pi_Rate = GetI32(b, 20);
    // A zero in the time signature or tick words selects the default, 4/4 and 384; a zero, NaN or
    // infinite tempo becomes 120.
    pi->pi_TimeSigNum = GetI32(b, 24) ? GetI32(b, 24) : 4;
    pi->pi_TimeSigDen = GetI32(b, 28) ? GetI32(b, 28) : 4;
    const float tempo = GetF32(b, 32);
    pi->pi_Tempo = tempo != 0.0f && std::isfinite(tempo) ? tempo : 120.0;
    pi->pi_TicksPerBeat = GetI32(b, 36) ? GetI32(b, 36) : 384;
    pi->pi_SamplesPerBeat = double(GetI32(b, 40));
    pi->pi_Values3[0] = GetI32(b, 44);
    pi->pi_TimeUnit = GetI32(b, 56);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (int32_t i = 0; i < 3; ++i) {
            PaneView& pv = si->si_Panes[i];
            // Pane records are 36 bytes apart, at 88, 124 and 160, and only the first 16 bytes of
            // each are taken. Every track gets the same three views.
            const int32_t at = 88 + 36 * i;
            pv.pv_UpperValue = float(GetI32(b, at));
            pv.pv_LowerValue = float(GetI32(b, at + 4));
            pv.pv_VisibleStart = GetI32(b, at + 8);
            pv.pv_VisibleEnd = GetI32(b, at + 12);
        }
    }
    pi->pi_State = GetU32(b, 200);
    // Either of the bits 0x10 and 0x20 is enough to make all tracks read-only.
    if (pi->pi_State & 0x30)
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) FromNode<SampleInfo>(t)->si_Flags |= kTfReadOnly;
    pi->pi_Values3[2] = GetI32(b, 208);

    // One byte longer than the 120-byte field, so a completely filled field still has room for its
    // terminator.
    char video[121];
    GetText(b, 212, 120, video, sizeof video);
    std::snprintf(pi->pi_VideoPath, sizeof pi->pi_VideoPath, "%s", video);
    // If the stored path no longer exists, the same file name in the project's own folder is used
    // instead, as when a project was moved together with its video.
    if (video[0] && !plat::FileExists(video)) {
        char name[kMaxPath], moved[kMaxPath];
        GetNameOfPath(video, name);
        if (JoinPath(pi->pi_Folder, name, moved)) std::snprintf(pi->pi_VideoPath, sizeof pi->pi_VideoPath, "%s", moved);
    }
    pi->pi_VideoFlags = GetI32(b, 332);
    // The view flags are the word after pi_TimeUnit in the settings image: the first ruler word.
    if (pi->pi_VideoFlags & 1) pi->pi_RulerWords[0] |= 8;
    pi->pi_VideoValue = GetI32(b, 336);
    const int32_t mode = GetI32(b, 356);
    // A mode outside 0..3 becomes 0, so a stored 7 ends as 0.
    pi->pi_ProjektMode = mode >= 0 && mode <= 3 ? mode : 0;
    if (pi->pi_Kind == kProjektVip) {
        pi->pi_OutputMode = GetI32(b, 360);
        if (pi->pi_OutputMode > 1) svc::view::EnableWindowControl(pi, 0);
        if (pi->pi_State & 0x400) svc::view::EnableWindowControl(pi, 1);
    } else {
        pi->pi_OutputMode = 1;
    }

    // The factor of a new project record.
    pi->pi_VideoValue2 = 1.0;
    // Comes after the path, flags and values of the video have been set.
    svc::video::OpenProjectVideo(pi);
    // Sorting precedes the renumbering, which then finds the markers in order of position.
    SortMarkers(pi);
    svc::cd::RenumberCdMarkers(pi);

    if (pi->pi_Kind != kProjektVip) return;
    MasterSection* m = &pi->pi_Master;
    m->ms_Flags = GetU32(b, 408) & ~0x20000000u;
    m->ms_VolumeLeft = GetF32(b, 412);
    m->ms_VolumeRight = GetF32(b, 416);
    m->ms_PanLeft = GetF32(b, 420);
    m->ms_PanRight = GetF32(b, 424);
    // Three 12-byte records from 448 to 483, directly before the compressor's values. They hold no
    // filter type, so it is set to 0.
    for (int32_t band = 0; band < 3; ++band) {
        EqBand& e = m->ms_Equalizer.eq_Bands[band];
        e.eb_GainDb = GetF32(b, 448 + 12 * band);
        e.eb_FrequencyHz = GetF32(b, 452 + 12 * band);
        e.eb_Width = GetF32(b, 456 + 12 * band);
        e.eb_Type = 0;
    }
    // The eight values are the compressor's settings; a law of 0 or less marks a block without them.
    if (GetI32(b, 512) > 0) {
        DynamicsRecord& c = m->ms_Compressor;
        c.attackMs = GetF32(b, 484);
        c.releaseMs = GetF32(b, 488);
        c.thresholdDb = GetF32(b, 492);
        c.ratio = GetF32(b, 496);
        c.gateDb = GetF32(b, 500);
        c.distortionOn = GetI32(b, 504);
        c.distortionAmount = GetI32(b, 508);
        c.type = GetI32(b, 512);
    }
    // Raw copies of 60 bytes from 588, 648 and 708: the first 60 bytes of a filter state must keep
    // the layout of the file.
    for (int32_t i = 0; i < 3; ++i) std::memcpy(&m->ms_Equalizer.eq_States[i], b + 588 + 60 * i, 60);
    // The two words after the three filter records.
    m->ms_Equalizer.eq_States[3].eq_InGain = 0;
    m->ms_Equalizer.eq_States[3].eq_Unused1 = 0;
    // Last, so that it works on the complete master section.
    svc::mixer::ApplyMasterSection(pi);
}

} // namespace

int32_t ReadOlderProjectSettings(ProjektInfo* pi, plat::MmioHandle file, const char* /*path*/,
                                 OlderSettingsProbe* probe) {
    if (!file) return 0;
    std::vector<uint8_t> block(kOlderSettingsBytes);
    if (plat::MmioRead(file, block.data(), kOlderSettingsBytes) != kOlderSettingsBytes) return 0;
    // A probe takes precedence: with both a probe and a project given, the project stays
    // untouched. The file position moves past the block in either case.
    if (probe) {
        probe->osp_State = GetU32(block.data(), 200);
        probe->osp_Values[0] = GetI32(block.data(), 348);
        probe->osp_Values[1] = GetI32(block.data(), 352);
        return 1;
    }
    if (pi) ApplyBlock(pi, block.data());
    return 1;
}
