#pragma once
// Test support for the track view's foundations: bare project records with tracks (no
// files), the program-wide record for the entry pools, a private configuration folder, PNG
// artifacts, and the reset of the view's test seams and the services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/TestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/base/File.h"
#include "platform/ui/Png.h"
#include "support/Services.h"
#include "view/TrackHeader.h"
#include "view/ViewCalls.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"
#include "support/TestPaths.h"

namespace viewtest {

// A wave project or VIP record of `tracks` 16-bit tracks and the given length.
class TestProject {
public:
    TestProject(int32_t kind, int32_t tracks, int32_t length, int32_t rate = 44100) {
        static kortest::GlobalScope global;
        pi = new ProjektInfo{};
        ListInit(&pi->pi_Tracks, nullptr);
        ListInit(&pi->pi_RangeList, &pi->pi_Ranges);
        ListInit(&pi->pi_MarkerList, &pi->pi_Markers);
        pi->pi_Kind = kind;
        pi->pi_Length = length;
        pi->pi_Rate = rate;
        pi->pi_Mode = tracks;
        pi->pi_Displays = 1;
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        for (int32_t i = 0; i < tracks; ++i) {
            auto* si = new SampleInfo{};
            si->si_MinValue = -32768;
            si->si_MaxValue = 32767;
            for (PaneView& v : si->si_Panes) {
                v.pv_Width = 1000;
                v.pv_Height = 100;
                v.pv_VisibleEnd = length;
                v.pv_Zoom = 1.0f;
            }
            ListPushBack(&pi->pi_Tracks, AsNode(si), nullptr);
        }
    }
    ~TestProject() {
        // The view's records of the project go with it (drawing makes them on first use).
        ForgetViewState(pi);
        ForgetProjectControls(pi);
        FreePlayList(&pi->pi_RangeList, &pi->pi_Ranges);
        FreePlayList(&pi->pi_MarkerList, &pi->pi_Markers);
        while (ListNode* n = ListTakeFirst(&pi->pi_Tracks, nullptr)) delete FromNode<SampleInfo>(n);
        delete pi;
    }
    TestProject(const TestProject&) = delete;
    TestProject& operator=(const TestProject&) = delete;

    SampleInfo* Track(int32_t n) const {
        ListNode* node = ListFirst(&pi->pi_Tracks);
        while (node && n-- > 0) node = ListNext(node);
        return node ? FromNode<SampleInfo>(node) : nullptr;
    }
    std::vector<std::string> MarkerNames() const {
        std::vector<std::string> names;
        for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
            names.emplace_back(FromNode<PlayListEntry>(n)->ple_Name);
        return names;
    }
    std::vector<int32_t> MarkerPositions() const {
        std::vector<int32_t> pos;
        for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
            pos.push_back(FromNode<PlayListEntry>(n)->ple_SourceStart);
        return pos;
    }

    ProjektInfo* pi;
};

// The view's test seams back to the view's own functions and every service emptied, before
// and after each test that patches them.
struct ViewCallsScope {
    ViewCallsScope() { Reset(); }
    ~ViewCallsScope() { Reset(); }
    static void Reset() { kortest::ResetServices(); }
};

inline std::string ArtifactPath(const char* name) {
    std::string dir = kortest::ArtifactsDir();
    plat::CreateFolders(dir.c_str());
    return dir + "/" + name;
}

}  // namespace viewtest
