/*
 * Runs one import from the dialog to the last loaded file. ImportMediaFiles asks for the files,
 * puts them in order and fills a Target that says whether they go into a virtual project and onto
 * which track. Each path then goes to LoadOne, or through LoadPlaylist, which calls LoadOne per
 * entry, with NextTrack choosing the track beforehand. The load bits in pi_Flags are shared by
 * both loops and cleared at the end, when the marked range and the track are put back and the new
 * objects are grouped.
 */
#include "ui/media/ImportMedia.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "controls/services/AppService.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/EditService.h"
#include "edit/ObjectCommands.h"
#include "media/ImportList.h"
#include "ui/media/FormatImportDialog.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/OpenFiles.h"

namespace {

// pi_Flags of the target while files are loaded into it: more follow (0x10 also places each
// after the one before), and the loading is one command.
constexpr uint32_t kLoadMore = 0x10, kLoadCommand = 0x100, kLoadAll = 0x390;

int32_t g_filter = 0;  // the wave command's filter, 0-based
// Empty until the first import, which seeds it from the wave folder; later imports in the same run
// start from what it holds then.
char g_folder[kMaxPath] = "";

// With vip null the files are not loaded into a virtual project, and the track and flag steps are
// skipped. nextTrack counts on across plain files and play lists alike.
struct Target {
    ProjektInfo* vip = nullptr;
    bool ownTracks = false;
    int32_t nextTrack = 0;
};

// Every object of the project's tracks.
std::set<const PlayListEntry*> Objects(ProjektInfo* vip) {
    // The addresses serve only for comparison after loading; nothing is read through them.
    std::set<const PlayListEntry*> all;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            all.insert(FromNode<PlayListEntry>(o));
    return all;
}

// The objects the command loaded are the selection the group is made of.
void SelectNewObjects(ProjektInfo* vip, const std::set<const PlayListEntry*>& before) {
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o)) {
            auto* e = FromNode<PlayListEntry>(o);
            if (!before.count(e)) SetObjectSelected(vip, e, 1);
        }
}

// While the dialog runs (its file scans included), recording and the sync set-up wait.
struct LongOperation {
    explicit LongOperation(ProjektInfo* pi) { svc::app::EnterLongOperation(pi); }
    ~LongOperation() { svc::app::LeaveLongOperation(); }
    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;
};

void Pump() {
    if (UserServices* u = GetUserServices()) u->PumpProgressMessages();
}

// The last dot must come after the last slash, so "/sets/live.m3u/take" is no play list while
// "/sets/LIVE.M3U" is.
bool IsPlaylist(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && path.find('/', dot) == std::string::npos &&
           strcasecmp(path.c_str() + dot, ".m3u") == 0;
}

// The next track current for the next file; a play list adds a track when they run out.
void NextTrack(Target* t, bool mayAdd) {
    // Tracks count from 0: for nextTrack 5 there must be 6, so a count of 5 still adds one. The
    // break keeps a refused track from looping forever.
    if (!t->vip || !t->ownTracks) return;
    if (mayAdd)
        while (TrackCount(t->vip) <= t->nextTrack)
            if (!svc::edit::AddTrackLike(t->vip)) break;
    SetCurrentTrack(t->vip, t->nextTrack++, -1, 1);
}

// 0 when the file did not load (its loader said why).
int32_t LoadOne(const Target& t, const std::string& path) {
    int32_t opened = 0;
    OpenFileByPath(path.c_str(), 1, 0, t.vip, &opened, 1);
    return opened;
}

void Refuse(const std::string& list, const PlaylistEntry& e) {
    const char* why = e.pe_Kind == PlaylistEntry::kUrl        ? "network addresses are not opened"
                      : e.pe_Kind == PlaylistEntry::kPlaylist ? "play lists inside play lists are not read"
                                                              : "the line is too long for a file name";
    char text[3 * kMaxPath];
    std::snprintf(text, sizeof text, "%s\n\n%s\n\nThis entry is not loaded: %s.", list.c_str(), e.pe_Path.c_str(), why);
    ShowMessage(text, kMbOk);
}

void LoadPlaylist(Target* t, const std::string& list) {
    std::vector<PlaylistEntry> entries;
    if (!ReadPlaylistFile(list, &entries)) {
        char text[kMaxPath + 64];
        std::snprintf(text, sizeof text, "%s\n\nThe play list cannot be read.", list.c_str());
        ShowMessage(text, kMbOk);
        return;
    }
    if (t->vip) t->vip->pi_Flags |= kLoadMore | kLoadCommand;
    // The index of the last entry that can be loaded. For file, address, file, address it is 2;
    // with no file it stays at entries.size() and matches no entry.
    size_t last = entries.size();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].pe_Kind == PlaylistEntry::kFile) last = i;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PlaylistEntry& e = entries[i];
        if (e.pe_Kind != PlaylistEntry::kFile) {
            Refuse(list, e);
            continue;
        }
        // The bit must be gone before the last file loads, since it announces that another
        // follows.
        if (t->vip && i == last) t->vip->pi_Flags &= ~kLoadMore;
        NextTrack(t, true);
        if (!LoadOne(*t, e.pe_Path)) break;
        Pump();
    }
    // Needed again here for a list that broke off early or held no file.
    if (t->vip) t->vip->pi_Flags &= ~kLoadMore;
}

}  // namespace

int32_t ImportMediaFiles(ProjektInfo* pi, int32_t type) {
    const bool video = type == 8;
    // Types are 1-based and filters 0-based: 7 gives filter 6, and 0 or less gives 0.
    int32_t filter = type == 1 ? g_filter : std::max(0, type - 1);
    if (video) filter = 0;
    if (!g_folder[0]) std::snprintf(g_folder, sizeof g_folder, "%s", OpenFolders.of_WaveFolder);
    std::vector<std::string> chosen;
    {
        // The block ends the long operation before the first file is loaded.
        LongOperation busy(pi);
        CFormatImportDialog dialog(video);
        if (!dialog.DoModal(video ? 21291 : 38, g_folder, video ? 19411 : 1061, &filter, &chosen)) {
            Pump();
            return 0;
        }
    }
    Pump();
    if (type == 1) g_filter = filter;
    const uint32_t options = svc::app::GetFlags5();
    const std::vector<std::string> paths = OrderImportPaths(chosen, (options & kImportAlphabetical) != 0);

    Target t;
    t.vip = pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) ? pi : nullptr;
    t.ownTracks = (options & kImportOwnTracks) != 0;
    const bool group = (options & kImportGroup) != 0;
    MarkedRange saved{};
    int32_t firstTrack = 0;
    std::set<const PlayListEntry*> before;
    if (t.vip) {
        if (group) {
            // The old selection is dropped first, as GroupSelectedObjects later takes whatever is
            // selected.
            DeselectObjectsInRange(t.vip, 0, t.vip->pi_Length);
            before = Objects(t.vip);
        }
        if (t.ownTracks) {
            // Plain files find their tracks made in advance: edit track 3 and 4 paths need 7
            // tracks, for 3 to 6. Only play lists add more while loading.
            firstTrack = t.nextTrack = GetEditTrack(t.vip);
            while (TrackCount(t.vip) < firstTrack + int32_t(paths.size()))
                if (!svc::edit::AddTrackLike(t.vip)) break;
        }
        // A copy, because the range in the project may move while files load; it is put back
        // below.
        saved = t.vip->pi_RangeInfo;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (IsPlaylist(path)) {
            LoadPlaylist(&t, path);
        } else {
            if (t.vip) {
                if (i + 1 < paths.size()) t.vip->pi_Flags |= kLoadMore | kLoadCommand;
                else t.vip->pi_Flags &= ~kLoadMore;
            }
            NextTrack(&t, false);
            // Leaves only the loop: the clean-up below still runs and the result is still 1.
            if (!LoadOne(t, path)) break;
        }
        Pump();
    }
    if (t.vip) {
        // Covers kLoadMore and kLoadCommand, whichever way the loop ended.
        t.vip->pi_Flags &= ~kLoadAll;
        ChangeMarkedRange(t.vip, &t.vip->pi_RangeInfo, &saved, 1);
        if (t.ownTracks) SetCurrentTrack(t.vip, firstTrack, -1, 1);
        if (group) {
            SelectNewObjects(t.vip, before);
            GroupSelectedObjects(t.vip);
        }
    }
    return 1;
}
