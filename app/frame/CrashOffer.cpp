#include "app/frame/CrashOffer.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/services/AppService.h"
#include "app/doc/ProjectWindows.h"
#include "core/CrashGuard.h"
#include "engine/devices/AsioHost.h"
#include "core/GlobalInfo.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "platform/base/Thread.h"
#include "project/SpecialProjects.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"


namespace {

constexpr int32_t kExitProgramId = 1;

// A faulted worker thread leaves its failure text here for the main thread.
char g_pendingText[1024];
std::atomic<int> g_pending{0};  // 1 posted, 2 taken by the main thread

void RegisterTemplate() {
    ui::DialogTemplate t;
    t.id = kCrashGuardDialogId;
    t.caption = "koravant Crash Guard";
    t.cx = 300;
    t.cy = 232;
    t.fontFace = "MS Sans Serif";
    t.fontPointSize = 8;
    using K = ui::ControlKind;
    t.items = {
        {K::kStatic, kCrashTextId, "", 7, 7, 286, 48, 0},
        {K::kGroupBox, -1, "Save open projects", 7, 60, 286, 140, 0},
        {K::kStatic, -1, "Project &List", 14, 72, 100, 9, 0},
        {K::kListBox, kCrashProjectListId, "", 14, 83, 156, 70, WS_TABSTOP | LBS_EXTENDEDSEL},
        {K::kButton, kCrashSaveAsId, "Save selected Project &as...", 176, 83, 110, 14, WS_TABSTOP},
        {K::kButton, kCrashSaveCompleteId, "Save selected VIP c&omplete to...", 176, 101, 110, 14, WS_TABSTOP},
        {K::kStatic, -1,
         "Warning !  Possibly internal data structures are destroyed and the saved project is\n"
         "damaged. It's recommended to save the project under new name and verify it later\n"
         "after restart the program.",
         14, 160, 272, 34, 0},
        {K::kDefButton, kExitProgramId, "&Exit Program", 122, 208, 56, 14, WS_TABSTOP},
    };
    ui::RegisterDialogTemplate(t);
}

int32_t SaveOne(ProjektInfo* pi, bool vip, bool complete) {
    if (complete) return vip ? svc::app::CrashSaveVipComplete(pi) : FlushHdWaveProject(pi);
    if (vip) {
        // The hard-disk projects it plays are written first, in place.
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n && n != ListEnd(&Global->sb_ProjektList);
                 n = n->ln_Succ) {
                ProjektInfo* wave = FromNode<ProjektInfo>(n);
                if (VipUsesProject(pi, wave)) FlushHdWaveProject(wave);
            }
        return SaveProjectAs(pi, 1, nullptr);
    }
    // A wave project is written in place; one that lives in memory has no file to write
    // to and gets a new name.
    if (FlushHdWaveProject(pi)) return 1;
    return SaveProjectAs(pi, 1, nullptr);
}

class CrashGuardDlg : public ui::Dialog {
public:
    explicit CrashGuardDlg(const char* text) : ui::Dialog(kCrashGuardDialogId), text_(text ? text : "") {}

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        SetDlgItemText(kCrashTextId, text_.substr(0, 255).c_str());
        FillList();
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == 0 && (id == kCrashSaveAsId || id == kCrashSaveCompleteId)) {
            SaveSelected(id == kCrashSaveCompleteId);
            return true;
        }
        if (code == 0 && (id == kExitProgramId || id == 2)) {
            EndDialog(kExitProgramId);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    void Add(const std::string& text, ProjektInfo* pi) {
        SendDlgItemMessage(Handle(), kCrashProjectListId, LB_ADDSTRING, 0, LPARAM(text.c_str()));
        rows_.push_back(pi);
    }
    // Groups "(VIP)", "(MIDI)", "(RAP)", "(WAV)", the modified projects first in each.
    void FillList() {
        SendDlgItemMessage(Handle(), kCrashProjectListId, LB_RESETCONTENT, 0, 0);
        rows_.clear();
        if (!Global) return;
        struct Group {
            const char* title;
            ListHeader* list;
            int kind;  // 0 VIPs, 1 MIDI, 2 RAM, 3 other wave projects
        } groups[] = {{"(VIP)", &Global->sb_PLProjektList, 0},
                      {"(MIDI)", &Global->sb_ProjektList, 1},
                      {"(RAP)", &Global->sb_ProjektList, 2},
                      {"(WAV)", &Global->sb_ProjektList, 3}};
        for (const Group& g : groups) {
            std::vector<ProjektInfo*> members;
            for (int pass = 0; pass < 2; ++pass)
                for (ListNode* n = ListFirst(g.list); n && n != ListEnd(g.list); n = n->ln_Succ) {
                    ProjektInfo* pi = FromNode<ProjektInfo>(n);
                    const bool midi = (pi->pi_ProjektMode & 0x8) != 0, ram = (pi->pi_ProjektMode & 0x1) != 0;
                    const int kind = g.kind == 0 ? 0 : midi ? 1 : ram ? 2 : 3;
                    if (kind != g.kind || (pass == 0) != (pi->pi_EditCount != 0)) continue;
                    members.push_back(pi);
                }
            if (members.empty()) continue;
            Add(g.title, nullptr);
            for (ProjektInfo* pi : members) {
                std::string path = std::string(pi->pi_Folder) + pi->pi_Name;
                if (path.size() > 255) path.resize(255);
                Add("   " + path + (pi->pi_EditCount ? " *" : ""), pi);
            }
        }
        ui::EnableWindow(GetDlgItem(kCrashSaveAsId), !rows_.empty());
        ui::EnableWindow(GetDlgItem(kCrashSaveCompleteId), svc::app::Provider().CrashSaveVipComplete && !rows_.empty());
    }
    // Every selected entry with a project, in list order; the list is filled again after.
    void SaveSelected(bool complete) {
        const LRESULT n = SendDlgItemMessage(Handle(), kCrashProjectListId, LB_GETSELCOUNT, 0, 0);
        std::vector<int32_t> selected(size_t(n > 0 ? n : 0));
        if (n > 0)
            SendDlgItemMessage(Handle(), kCrashProjectListId, LB_GETSELITEMS, WPARAM(n), LPARAM(selected.data()));
        bool any = false;
        for (int32_t row : selected) {
            ProjektInfo* pi = row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)] : nullptr;
            if (!pi) continue;
            any = true;
            const bool vip = IsOpenVIP(pi) != 0;
            if (!vip && !IsOpenWaveProjekt(pi)) continue;  // closed meanwhile
            if (!SaveOne(pi, vip, complete)) {
                char text[400];
                std::snprintf(text, sizeof text, "The project '%s' is damaged and cannot be saved !", pi->pi_Name);
                ShowMessage(text, kMbOk);
            }
        }
        if (!any) ShowMessage("No project selected !", kMbOk);
        FillList();
    }
    std::string text_;
    std::vector<ProjektInfo*> rows_;
};

// A hidden window of the main thread looks for an offer a faulted worker thread left.
constexpr uintptr_t kPollTimer = 1;

class PollWindow : public ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kPollTimer) {
            PollCrashOffer();
            return 0;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }
};
PollWindow* g_poll = nullptr;


}  // namespace

void OfferCrashSave(const char* failureText, int32_t role) {
    (void)role;
    if (plat::IsMainThread()) {
        RunCrashGuardDialog(failureText);
        return;
    }
    std::strncpy(g_pendingText, failureText ? failureText : "", sizeof g_pendingText - 1);
    g_pending.store(1);
    // The main thread shows the offer and ends the process; when it does not take it up
    // within a while (busy or gone), this thread ends it.
    for (int i = 0; i < 1000 && g_pending.load() == 1; ++i) usleep(10000);
    if (g_pending.load() == 1) return;
    for (;;) pause();
}

int32_t KeepChangedProjectsQuietly() {
    if (!Global) return 0;
    const uint32_t saved = ProgramStateFlags;
    ProgramStateFlags |= kPsfQuiet;
    std::vector<ProjektInfo*> changed;
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
        for (ListNode* n = ListFirst(list); n && n != ListEnd(list); n = n->ln_Succ) {
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            if (pi->pi_EditCount != 0 && pi->pi_SpecialKind == 0) changed.push_back(pi);
        }
    int32_t kept = 0;
    for (ProjektInfo* pi : changed) {
        const bool vip = IsOpenVIP(pi) != 0;
        if (!vip && !IsOpenWaveProjekt(pi)) continue;
        if (pi->pi_EditCount == 0) {
            ++kept;  // written with a VIP that plays it
            continue;
        }
        if (SaveOne(pi, vip, false)) ++kept;
    }
    ProgramStateFlags = saved;
    return kept;
}

void RegisterCrashOffer() {
    RegisterTemplate();
    if (!g_poll) {
        // Lives as long as the process: the offer may come at any time.
        g_poll = new PollWindow;
        if (g_poll->Create("", WS_POPUP, RECT{0, 0, 1, 1}, nullptr)) ui::SetTimer(g_poll->Handle(), kPollTimer, 100);
    }
}

void RunCrashGuardDialog(const char* failureText) {
    // The box must show even in the quiet state.
    const uint32_t saved = ProgramStateFlags;
    ProgramStateFlags &= ~kPsfQuiet;
    CrashGuardDlg dlg(failureText);
    dlg.DoModal();
    ProgramStateFlags = saved;
}

void PollCrashOffer() {
    int expected = 1;
    if (!g_pending.compare_exchange_strong(expected, 2)) return;
    // The faulted thread could only silence the driver; here it is closed.
    IO_CrashCloseAsioDriver();
    RunCrashGuardDialog(g_pendingText);
    _exit(255);
}
