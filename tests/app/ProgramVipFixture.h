#pragma once
// The running program with a VIP made from an arrangement (an EDL over one stereo song) by a
// first run and opened on the command line by a second; the menu bar, commands and update
// states of its window, and small look-ups on its records.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <strings.h>
#include <vector>

#include "AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "view/TrackView.h"
#include "support/TestPaths.h"

namespace apptest {

inline PlayListEntry* ObjectAt(SampleInfo* si, int32_t n) {
    ListNode* o = ListFirst(&si->si_PlayList);
    while (o && n-- > 0) o = ListNext(o);
    return o ? FromNode<PlayListEntry>(o) : nullptr;
}

// An open project by name (any case), virtual projects first.
inline ProjektInfo* FindOpenProject(const char* name) {
    if (!Global) return nullptr;
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            if (pi->pi_SpecialKind == 0 && strcasecmp(pi->pi_Name, name) == 0) return pi;
        }
    return nullptr;
}

// Where a track's objects lie, [start, end) each.
struct Span {
    int32_t start, end;
    bool operator==(const Span&) const = default;
};
inline void PrintTo(const Span& s, std::ostream* os) { *os << "[" << s.start << ", " << s.end << ")"; }

inline std::vector<Span> Spans(SampleInfo* si) {
    std::vector<Span> v;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
        v.push_back({FromNode<PlayListEntry>(n)->ple_StartZeit, FromNode<PlayListEntry>(n)->ple_EndZeit});
    return v;
}

inline int32_t UndoCopies(ProjektInfo* pi) {
    int32_t n = 0;
    while (GetUndoCopy(pi, n)) ++n;
    return n;
}

class ProgramVipFixture : public ProgramFixture {
protected:
    static constexpr int32_t kVipRate = 44100;

    static void Pump(int times = 6) {
        for (int i = 0; i < times; ++i) ui::PumpPendingMessages();
    }
    void Menu(UINT id) {
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), id)) << id;
        Pump();
    }
    static void SendCommand(UINT id) {
        if (!GetKorMainFrame()) return;
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    ui::CmdUI Update(UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        GetKorMainFrame()->UpdateCommand(&cmd);
        return cmd;
    }
    void Picture(const char* name) {
        Pump();
        plat::CreateFolders(kortest::ArtifactsDir());
        EXPECT_TRUE(ui::WriteWindowPng(((std::string(kortest::ArtifactsDir()) + "/") + name).c_str(), GetKorMainFrame()->Handle()));
    }
    // The audio back end of both runs.
    virtual void UseDevice() { UseVirtualDevice(); }
    // The song (frames long) and the arrangement's track lines make "arr.VIP"; pi_ and view_
    // are its window's.
    void OpenVip(const std::string& tracks, int32_t frames = kVipRate * 4) {
        wav_ = dir_ + "song.wav";
        WriteStereoWav(wav_, frames);
        WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                   "Source Table Entries:\n\"" + wav_ + "\"\n" + tracks);
        UseDevice();
        Start({dir_ + "arr.edl"});
        ProjektInfo* made = FindOpenProject("arr.VIP");
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(SaveProject(made, 0, 0), 1);
        app_->ExitInstance();
        StartWith(dir_ + "arr.VIP");
        if (HasFatalFailure()) return;
        ASSERT_EQ(pi_->pi_Kind, kProjektVip);
    }
    // The program started with the one file, which opens in the one project window: pi_ and
    // view_ are its.
    void StartWith(const std::string& path) {
        UseDevice();
        Start({path});
        Pump();
        CKorMultiDocTemplate* t = GetProjectTemplate();
        ASSERT_TRUE(t && t->GetDocuments().size() == 1);
        auto* doc = static_cast<CKor4Doc*>(t->GetDocuments().front());
        pi_ = doc->m_Projekt;
        ASSERT_NE(pi_, nullptr);
        view_ = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView());
        if (view_) view_->SetFocus();
    }
    std::string wav_;
    ProjektInfo* pi_ = nullptr;
    CKor4View* view_ = nullptr;
};

}  // namespace apptest
