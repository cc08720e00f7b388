/*
 * Answers questions about one project record: where its file lies, which tracks it has, whether
 * its samples are in use and whether playing it needs disk buffers. The answers come from walking
 * the track list and, for a VIP, the play lists below it. The two path functions share one static
 * buffer, so a caller must copy a result before asking for the next.
 */
#include "core/ProjektInfo.h"

#include <cstdio>
#include <cstring>

#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "core/TextCopy.h"

namespace {
constexpr int kVipViewSource = 19;  // pi_Objects entry: the wave project a VIP view shows
// 520 bytes just hold the longest join: 259 characters of folder, a slash, 259 of name and the
// final zero.
char g_PathBuffer[520];
} // namespace

SampleInfo* FirstTrack(ProjektInfo* pi) { return pi ? FromNode<SampleInfo>(ListFirst(&pi->pi_Tracks)) : nullptr; }

SampleInfo* TrackAt(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return nullptr;
    ListNode* n = ListFirst(&pi->pi_Tracks);
    while (n && index-- > 0) n = ListNext(n);
    return n ? FromNode<SampleInfo>(n) : nullptr;
}

int32_t TrackCount(ProjektInfo* pi) {
    int32_t n = 0;
    for (ListNode* t = pi ? ListFirst(&pi->pi_Tracks) : nullptr; t; t = ListNext(t)) ++n;
    return n;
}

const char* GetProjektFilePath(ProjektInfo* pi) {
    g_PathBuffer[0] = 0;
    if (!pi) return g_PathBuffer;
    if (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView) && pi->pi_Objects[kVipViewSource])
        return GetProjektFilePath(static_cast<ProjektInfo*>(pi->pi_Objects[kVipViewSource]));
    // A wave project answers with its first track's own path, which can differ from folder plus
    // name.
    SampleInfo* first = FirstTrack(pi);
    if (pi->pi_Kind == kProjektWave && first && first->si_Extension) {
        CopyText(g_PathBuffer, sizeof g_PathBuffer, first->si_Extension->sie_Path);
        return g_PathBuffer;
    }
    const size_t n = std::strlen(pi->pi_Folder);
    const char* sep = n && pi->pi_Folder[n - 1] != '/' ? "/" : "";
    JoinTexts(g_PathBuffer, sizeof g_PathBuffer, {pi->pi_Folder, sep, pi->pi_Name});
    return g_PathBuffer;
}

const char* GetProjektFileTitle(ProjektInfo* pi) {
    GetProjektFilePath(pi);
    const char* slash = std::strrchr(g_PathBuffer, '/');
    // Source and target overlap in the same buffer, hence memmove; the + 1 takes the final zero
    // along.
    if (slash) std::memmove(g_PathBuffer, slash + 1, std::strlen(slash + 1) + 1);
    return g_PathBuffer;
}

int32_t IsProjektInUse(ProjektInfo* pi) {
    if (!pi) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        if (FromNode<SampleInfo>(t)->si_Users > 0) return 1;
    return 0;
}

int32_t ProjektNeedsDiskBuffers(ProjektInfo* pi) {
    if (!pi) return 0;
    // The first track alone decides for a wave project; a VIP needs the samples its play list
    // entries refer to.
    if (pi->pi_Kind == kProjektWave) {
        SampleInfo* first = FirstTrack(pi);
        return first && !(first->si_Format & kSfRam) ? 1 : 0;
    }
    ListAccessGuard guard(1);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            SampleInfo* src = FromNode<PlayListEntry>(o)->ple_SI;
            if (src && ((src->si_Format & kSfFile) || src->si_Format == kSfRam)) return 1;
        }
    return 0;
}

int32_t IsTrackOfOpenWaveProjekt(SampleInfo* si) { return FindProjektForSample(si) ? 1 : 0; }
