/*
 * Joins two open mono wave projects into one stereo project, with a dialog to choose the sides.
 * LinkMonoProjects drives the flow: PresetLinkSources proposes sides from the current project, the
 * dialog lets the user change them, LinkSourceSpan finds the part of each source that counts, and
 * the shorter part sets the joined length. The sides are raw project pointers, so the dialog tests
 * them with IsOpenWaveProjekt before it reads or accepts them.
 */
#include "view/LinkProjects.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "controls/WindowText.h"
#include "controls/services/MediaUiService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/ChannelSplit.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"

namespace view {
namespace {

// Ids of the two captions above the list; OnInitDialog reads their texts back as the column
// headings.
constexpr int32_t kMonoFilesId = 706, kFilePathId = 707;

// The static flag lets the template be registered once, however often the dialog is opened.
void RegisterLinkTemplate() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t;
    t.id = kLinkTemplate;
    t.caption = "Link Files";
    t.cx = 300;
    t.cy = 200;
    t.fontFace = "MS Sans Serif";
    using K = ui::ControlKind;
    t.items = {
        {K::kStatic, kMonoFilesId, "Mono Files", 7, 4, 100, 9, 0},
        {K::kStatic, kFilePathId, "File path", 110, 4, 100, 9, 0},
        {K::kListView, kLinkListId, "", 7, 14, 286, 100, WS_TABSTOP | ui::LVS_REPORT | ui::LVS_SINGLESEL | ui::LVS_SHOWSELALWAYS},
        {K::kButton, kLinkTakeLeftId, "Left", 7, 120, 30, 14, WS_TABSTOP},
        {K::kStatic, kLinkLeftPathId, "", 42, 122, 251, 10, 0},
        {K::kButton, kLinkTakeRightId, "Right", 7, 138, 30, 14, WS_TABSTOP},
        {K::kStatic, kLinkRightPathId, "", 42, 140, 251, 10, 0},
        {K::kButton, kLinkSwapId, "<->", 7, 156, 30, 14, WS_TABSTOP},
        {K::kButton, kLinkLoadId, "Load File...", 42, 156, 60, 14, WS_TABSTOP},
        {K::kDefButton, IDOK, "&Link Files", 7, 179, 70, 14, WS_TABSTOP},
        {K::kButton, IDCANCEL, "&Cancel", 223, 179, 70, 14, WS_TABSTOP},
    };
    ui::RegisterDialogTemplate(t);
}

// The first track alone decides, and the low four bits of si_Format hold its sample type. A null
// project or one without tracks is not mono.
bool IsMonoWave(ProjektInfo* pi) {
    SampleInfo* first = pi && pi->pi_Kind == kProjektWave ? FirstTrack(pi) : nullptr;
    return first && first->si_Channels == 1 && (first->si_Format & 0xF) != kSdkMidi;
}

// A wave view also has the kind kProjektVip, so code that means a plain virtual project must rule
// this case out as well.
bool IsWaveView(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }

// The object a wave view plays its wave project through.
PlayListEntry* ViewObject(ProjektInfo* view) {
    SampleInfo* first = IsWaveView(view) ? FirstTrack(view) : nullptr;
    ListNode* n = first ? ListFirst(&first->si_PlayList) : nullptr;
    return n ? FromNode<PlayListEntry>(n) : nullptr;
}

// The extension is replaced only for a project flagged kSfFile that has one stored; otherwise the
// name is shown as it stands.
std::string SampleFileName(ProjektInfo* pi) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", pi->pi_Name);
    if ((pi->pi_Format & kSfFile) && pi->pi_TrackExt[0]) SetFileExtension(name, pi->pi_TrackExt, 1);
    return name;
}

// Gives an empty string for a null project or when the path can't be joined, which leaves the
// label in the dialog blank.
std::string SourcePath(ProjektInfo* pi) {
    if (!pi) return {};
    char path[kMaxPath];
    return JoinPath(pi->pi_Folder, SampleFileName(pi).c_str(), path) ? path : "";
}

// The chosen sides are public members because LinkMonoProjects reads them after DoModal has
// returned.
class CLinkProjects : public ui::Dialog {
public:
    // The comma expression registers the template before the base class receives its id.
    CLinkProjects(ProjektInfo* left, ProjektInfo* right, ProjektInfo* current)
        : ui::Dialog((RegisterLinkTemplate(), kLinkTemplate)), m_left(left), m_right(right), m_current(current) {}
    ProjektInfo* m_left;
    ProjektInfo* m_right;

    bool OnInitDialog() override {
        const bool focus = ui::Dialog::OnInitDialog();
        HWND list = GetDlgItem(kLinkListId);
        ui::ListView_InsertColumn(list, 0, GetDlgItemText(kMonoFilesId).c_str(), 150);
        ui::ListView_InsertColumn(list, 1, GetDlgItemText(kFilePathId).c_str(), 288);
        Fill();
        Refresh();
        return focus;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == 0) {
            switch (id) {
                case kLinkTakeLeftId: Take(&m_left); return true;
                case kLinkTakeRightId: Take(&m_right); return true;
                case kLinkSwapId: std::swap(m_left, m_right), Refresh(); return true;
                case kLinkLoadId:
                    // The import may add projects, so the list is rebuilt and both sides are
                    // checked again.
                    svc::mediaui::ImportMediaFiles(m_current, 1);
                    Fill();
                    Refresh();
                    return true;
                default: break;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        // Without two open wave projects the dialog simply stays open, even if OK is reached while
        // its button is disabled.
        if (m_left && m_right && IsOpenWaveProjekt(m_left) && IsOpenWaveProjekt(m_right)) EndDialog(IDOK);
    }

private:
    void Fill() {
        HWND list = GetDlgItem(kLinkListId);
        ui::ListView_DeleteAllItems(list);
        int row = 0;
        for (ProjektInfo* pi : LinkableMonoProjects()) {
            // The row carries the project pointer as item data, which Take reads back.
            ui::ListView_InsertItem(list, row, SampleFileName(pi).c_str(), LPARAM(pi));
            ui::ListView_SetItemText(list, row, 1, pi->pi_Folder);
            ++row;
        }
        // Selecting the first row gives the Left and Right buttons something to take straight
        // away.
        if (row) ui::ListView_SetItemState(list, 0, ui::LVIS_FOCUSED | ui::LVIS_SELECTED, ui::LVIS_FOCUSED | ui::LVIS_SELECTED);
    }
    void Take(ProjektInfo** side) {
        HWND list = GetDlgItem(kLinkListId);
        const int row = ui::ListView_GetNextItem(list, -1, ui::LVNI_SELECTED);
        if (row < 0) return;
        ProjektInfo* pi = reinterpret_cast<ProjektInfo*>(ui::ListView_GetItemData(list, row));
        // The pointer dates from the last Fill, so it is tested before it becomes a side.
        if (!IsOpenWaveProjekt(pi)) return;
        *side = pi;
        Refresh();
    }
    void ShowPath(int32_t id, ProjektInfo* pi) {
        char path[kMaxPath];
        // The path is copied into a local buffer because it is shortened in place to fit the
        // control.
        std::snprintf(path, sizeof path, "%s", SourcePath(pi).c_str());
        controls::CompactPathForWindow(GetDlgItem(id), path, sizeof path);
        SetDlgItemText(id, path);
    }
    void Refresh() {
        // Sides that are no longer open must be dropped first, since ShowPath reads the name and
        // folder through the pointer.
        if (m_left && !IsOpenWaveProjekt(m_left)) m_left = nullptr;
        if (m_right && !IsOpenWaveProjekt(m_right)) m_right = nullptr;
        ShowPath(kLinkLeftPathId, m_left);
        ShowPath(kLinkRightPathId, m_right);
        ui::EnableWindow(GetDlgItem(IDOK), m_left && m_right);
    }
    ProjektInfo* m_current;
};

}  // namespace

std::vector<ProjektInfo*> LinkableMonoProjects() {
    std::vector<ProjektInfo*> out;
    if (!Global) return out;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (IsMonoWave(pi) && pi->pi_SpecialKind != kSpecialUndoCopy && !(pi->pi_Flags & kPfHidden)) out.push_back(pi);
    }
    return out;
}

// A wave project or a wave view can only preset the left side. A plain virtual project can preset
// both from its selected objects.
void PresetLinkSources(ProjektInfo* current, ProjektInfo** left, ProjektInfo** right) {
    *left = *right = nullptr;
    if (!current) return;
    if (current->pi_Kind == kProjektWave) {
        if (IsMonoWave(current)) *left = current;
        return;
    }
    if (IsWaveView(current)) {
        PlayListEntry* o = ViewObject(current);
        if (o && IsMonoWave(o->ple_PI)) *left = o->ple_PI;
        return;
    }
    if (current->pi_Kind != kProjektVip) return;
    // The first selected object, and the next selected one after it, in track order.
    bool found = false;
    for (ListNode* t = ListFirst(&current->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            if (!(o->ple_Flags & kPleSelected)) continue;
            // Both the object's own sample and the first track of its project must be mono.
            const bool mono = o->ple_SI && o->ple_SI->si_Channels == 1 && IsMonoWave(o->ple_PI);
            if (!found) {
                // If the first selected object is not mono, nothing is preset, even when later
                // ones would fit.
                if (!mono) return;
                *left = o->ple_PI;
                found = true;
                continue;
            }
            // The second selected object ends the search whether it fits or not. With mono,
            // stereo, mono selected, only the left side is set.
            if (mono) *right = o->ple_PI;
            return;
        }
}

void LinkSourceSpan(ProjektInfo* source, ProjektInfo** wave, int32_t* start, int32_t* length) {
    *wave = source;
    *start = 0;
    *length = source ? source->pi_Length : 0;
    if (!source || !Global) return;
    // A wave project shown through a wave view is joined as far as the view shows it.
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n)) {
        PlayListEntry* o = ViewObject(FromNode<ProjektInfo>(n));
        // The first view found for the source decides. With a length of 1000 and an object from
        // 200 to 1500, the start is 200 and the length 1000 - 200 = 800.
        if (!o || o->ple_PI != source) continue;
        *start = std::clamp(o->ple_SourceStart, 0, source->pi_Length);
        *length = std::clamp(o->ple_SourceEnd, *start, source->pi_Length) - *start;
        return;
    }
}

// Returns 0 when the dialog is cancelled or the join gives no project.
int32_t LinkMonoProjects(ProjektInfo* current) {
    ProjektInfo* left = nullptr;
    ProjektInfo* right = nullptr;
    PresetLinkSources(current, &left, &right);
    CLinkProjects dlg(left, right, current);
    if (dlg.DoModal() != IDOK || !dlg.m_left || !dlg.m_right) return 0;
    ProjektInfo *l = nullptr, *r = nullptr;
    int32_t ls = 0, rs = 0, ll = 0, rl = 0;
    LinkSourceSpan(dlg.m_left, &l, &ls, &ll);
    LinkSourceSpan(dlg.m_right, &r, &rs, &rl);
    const bool plainVip = current && current->pi_Kind == kProjektVip && !IsWaveView(current);
    SampleInfo* first = FirstTrack(l);
    const int32_t ram = first && (first->si_Format & 0xF) == kSdkRam;
    ProjektInfo* joined = nullptr;
    // Set before the join and again after it, so that whatever value the join leaves in this
    // global flag does not outlast the command.
    ContinueProcessing = 1;
    // Spans of 800 and 500 are joined over 500, so neither source is read past its own span.
    const int32_t ok = JoinMonoToStereo(l, r, ls, rs, std::min(ll, rl), plainVip, 0, ram, &joined);
    ContinueProcessing = 1;
    if (!ok || !joined) return 0;
    // The target is tested again before the insertion; if it is not open, the joined project still
    // exists and the result is still 1.
    if (plainVip && IsOpenVIP(current)) InsertProjectAsObject(joined, current, 1, 0);
    return 1;
}

}  // namespace view
