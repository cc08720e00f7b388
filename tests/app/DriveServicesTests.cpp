// Drive services and project checks: view ranges, the repair check of virtual projects and
// the header checks, with their reports read back from the error log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings/DriveServices.h"
#include "controls/services/EditUiService.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "platform/base/Thread.h"
#include "support/Services.h"
#include "support/TempFolders.h"

namespace {

// Repair check, view range clamp, header checks and free-space query run here against hand-built
// project records. VipFixture links tracks into a project and objects into the tracks, while its
// own vectors keep ownership. Findings are read back as text from the crash log. DriveServicesTest
// gives each test a fresh configuration folder, swaps object deletion for a plain unlink and swaps
// the check's clock for a stepped counter, so a repair test has to advance that counter before a
// run that should really execute.
std::string ReadLog() {
    // Binary mode keeps the CR LF line ends that the header test searches for.
    std::ifstream f(CrashLogPath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A virtual project made of plain records; objects are unlinked, not freed, by the check.
struct VipFixture {
    std::unique_ptr<ProjektInfo> pi = std::make_unique<ProjektInfo>();
    // The lists link the records by address, so each record sits behind its own pointer and stays
    // put when the vector grows.
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    std::vector<std::unique_ptr<PlayListEntry>> objects;
    ProjektInfo source{};

    // The track count lands in pi_Mode and the same number of tracks is linked; the truncation
    // test later breaks that agreement on purpose.
    VipFixture(int trackCount, int length) {
        ListInit(&pi->pi_Tracks, nullptr);
        pi->pi_Kind = kProjektVip;
        pi->pi_Mode = trackCount;
        pi->pi_Length = length;
        pi->pi_Displays = 2;
        for (int i = 0; i < trackCount; ++i) {
            tracks.push_back(std::make_unique<SampleInfo>());
            ListInit(&tracks.back()->si_PlayList, &tracks.back()->si_Objects);
            // The list's own count goes to a throwaway, because pi_Mode already holds the number
            // of tracks.
            int32_t n = 0;
            ListPushBack(&pi->pi_Tracks, AsNode(tracks.back().get()), &n);
        }
    }
    // Objects are appended in call order and not sorted by start, and si_Objects is counted up
    // with them. The track index must be below the constructor's trackCount.
    PlayListEntry* Add(int track, int start, int end, bool withSource = true) {
        objects.push_back(std::make_unique<PlayListEntry>());
        PlayListEntry* p = objects.back().get();
        p->ple_StartZeit = start;
        p->ple_EndZeit = end;
        p->ple_PI = withSource ? &source : nullptr;
        SampleInfo* si = tracks[size_t(track)].get();
        ListPushBack(&si->si_PlayList, AsNode(p), &si->si_Objects);
        return p;
    }
};

class DriveServicesTest : public ::testing::Test {
protected:
    kortest::ServiceScope services_;
    void SetUp() override {
        std::string tmplPath = kortest::TempTemplate("kor_drive_XXXXXX");
        char* tmpl = tmplPath.data();
        // mkdtemp fills in the X characters in place, hence the writable buffer; setenv copies the
        // result, so the local string may go afterwards.
        setenv("KORAVANT_CONFIG_DIR", mkdtemp(tmpl), 1);
        // The fixture's objects are its own: unlinked, not freed.
        svc::editui::Patch().DeleteObject = [](ProjektInfo*, SampleInfo* si, PlayListEntry* ple) {
            ListUnlink(AsNode(ple), &si->si_Objects);
        };
        PlaybackRunning = RecordingRunning = 0;
        VipCheckClock = [] { return g_now; };
    }
    void TearDown() override { VipCheckClock = plat::TickCount; }
    // The repair check runs at most once a second: a stepped clock.
    static void NextSecond() { g_now += 1000; }
    static void StepMs(uint32_t ms) { g_now += ms; }
    // The counter is shared by the tests and keeps rising, so a NextSecond at the start of a test
    // also clears the one-second limit left by the test before it.
    static inline uint32_t g_now = 5000;
};

TEST_F(DriveServicesTest, RepairCheckRemovesFaultyObjectsAndReportsEach) {
    NextSecond();
    VipFixture v(1, 100000);
    v.Add(0, 0, 100);
    v.Add(0, 200, 200);                 // null size
    v.Add(0, 300, 400, false);          // no source project
    v.Add(0, 500, 600);                 // hidden behind the next one
    v.Add(0, 500, 700);
    EXPECT_EQ(CheckVipConsistency(v.pi.get(), kVipRemoveNullSize | kVipRemoveHidden), 0);
    // Five objects less the null-size, the sourceless and the hidden one leave two. The sourceless
    // one goes although the flags passed name just the other two cases. The reports keep the
    // positions and the count of the list as it was before the removals.
    EXPECT_EQ(v.tracks[0]->si_Objects, 2);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("Remove NullSizeObject  -  Track: 0  Objects: 5  Failure in Object: 1  ple_StartZeit: 200"),
              std::string::npos) << log;
    EXPECT_NE(log.find("ple_PI==0  -  Track: 0  Objects: 5  Failure in Object: 2"), std::string::npos);
    EXPECT_NE(log.find("Remove HiddenObject  -  Track: 0  Objects: 5  Failure in Object: 3  ple_StartZeit: 500"),
              std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '-') >= 70, true) << "the first report has the header";
    EXPECT_EQ(CheckVipConsistency(v.pi.get(), 3), 1) << "skipped within the second";
    // A result of 1 means skipped. Skipped calls don't restart the second: after the run at T, the
    // calls at T and T+999 are refused and the one at T+1000 runs.
    StepMs(999);
    EXPECT_EQ(CheckVipConsistency(v.pi.get(), 3), 1) << "still within the second";
    StepMs(1);
    EXPECT_EQ(CheckVipConsistency(v.pi.get(), 3), 0) << "a second later it runs again";
}

TEST_F(DriveServicesTest, RepairCheckTruncatesABrokenTrackList) {
    NextSecond();
    VipFixture v(2, 1000);
    // Three tracks are claimed and two are linked, so the walk fails at index 2 and pi_Mode is cut
    // to that index.
    v.pi->pi_Mode = 3;
    EXPECT_EQ(CheckVipConsistency(v.pi.get(), 0), 0);
    EXPECT_EQ(v.pi->pi_Mode, 2);
    EXPECT_NE(ReadLog().find("Failure in SI structur - pi_Mode: 3  Failure in Track: 2"), std::string::npos);
    NextSecond();
    VipFixture w(1, 1000);
    w.Add(0, 0, 0);
    // The same mismatch one level down: three objects claimed, one linked, failure at index 1,
    // count corrected to 1.
    w.tracks[0]->si_Objects = 3;
    EXPECT_EQ(CheckVipConsistency(w.pi.get(), 0), 0) << "without flag 1 a null-size object stays";
    EXPECT_EQ(w.tracks[0]->si_Objects, 1);
    EXPECT_NE(ReadLog().find("Failure in PLE structur - Track: 0  Objects: 3  Failure in Object: 1"), std::string::npos);
}

TEST_F(DriveServicesTest, RepairCheckLeavesWaveProjectsAndRunningPlaybackAlone) {
    NextSecond();
    VipFixture v(1, 1000);
    // Start equals end, so flag 1 would remove this object if the check ran; the count of 1 at the
    // end covers both refusals.
    v.Add(0, 5, 5);
    PlaybackRunning = 1;
    EXPECT_EQ(CheckVipConsistency(v.pi.get(), 1), 0);
    PlaybackRunning = 0;
    NextSecond();
    v.pi->pi_Kind = kProjektWave;
    EXPECT_EQ(CheckVipConsistency(v.pi.get(), 1), 0);
    EXPECT_EQ(v.tracks[0]->si_Objects, 1);
}

TEST_F(DriveServicesTest, ViewRangesStayInsideTheProject) {
    const struct {
        int32_t start, end, wantStart, wantEnd;
    } cases[] = {
        {100, 500, 100, 500},   // inside
        {800, 1200, 600, 1000}, // end beyond: moved left by the excess
        {-50, 300, 0, 350},     // negative start: moved right
        {-50, 1020, 0, 1000},   // ... at most the length
        {700, 600, 0, 1000},    // end before start: the whole project
        {1200, 1500, 0, 1000},  // shrank below the visible start: the whole project
    };
    for (const auto& c : cases) {
        VipFixture v(2, 1000);
        for (auto& t : v.tracks) {
            // The fixture shows two panes, so index 1 is the last one to be clamped. Track 1 is
            // read back below to prove that the clamp goes past the first track.
            t->si_Panes[1].pv_VisibleStart = c.start;
            t->si_Panes[1].pv_VisibleEnd = c.end;
            t->si_Panes[2].pv_VisibleStart = c.start;  // pane 3 is not shown
            t->si_Panes[2].pv_VisibleEnd = c.end;
        }
        // The range is cut and not shifted: 900 to 1400 becomes 900 to 1000, where a pane would
        // have moved left by the excess of 400.
        v.pi->pi_RangeInfo.ri_Left = 900;
        v.pi->pi_RangeInfo.ri_Right = 1400;
        EXPECT_EQ(ClampViewRangesToLength(v.pi.get()), v.pi.get());
        EXPECT_EQ(v.tracks[1]->si_Panes[1].pv_VisibleStart, c.wantStart) << c.start << " " << c.end;
        EXPECT_EQ(v.tracks[1]->si_Panes[1].pv_VisibleEnd, c.wantEnd) << c.start << " " << c.end;
        EXPECT_EQ(v.tracks[1]->si_Panes[2].pv_VisibleEnd, c.end);
        EXPECT_EQ(v.pi->pi_RangeInfo.ri_Right, 1000);
        EXPECT_EQ(v.pi->pi_RangeInfo.ri_Left, 900);
    }
}

TEST_F(DriveServicesTest, HeaderChecksReportEveryFinding) {
    ASSERT_TRUE(CreateGlobalInfo());
    VipFixture v(1, 1000);
    std::snprintf(v.pi->pi_Name, sizeof v.pi->pi_Name, "%s", "Broken.VIP");
    // With pi_Mode 0 the highest allowed channel is -1, so the end channel 5 set below is reported
    // as well.
    v.pi->pi_Mode = 0;
    v.pi->pi_Displays = 4;
    v.pi->pi_RangeInfo.ri_Left = -1;
    v.pi->pi_RangeInfo.ri_StartChannel = -2;
    v.pi->pi_RangeInfo.ri_EndChannel = 5;
    ListPushBack(&Global->sb_PLProjektList, AsNode(v.pi.get()), &Global->sb_PLProjekts);
    EXPECT_EQ(CheckOpenProjects(), 1);
    const std::string log = ReadLog();
    for (const char* f : {"pi_Mode<=0", "pi_RangeInfo.ri_Left<0", "pi_RangeInfo.ri_StartChannel<-1",
                          "pi_RangeInfo.ri_EndChannel>pi_Mode-1", "pi_Displays>3"})
        EXPECT_NE(log.find(std::string("PIError in Broken.VIP\r\n") + f), std::string::npos) << f;
    EXPECT_EQ(log.find("pi_Displays<1"), std::string::npos);
    // The global list must let go of the record before the fixture frees it.
    ListUnlink(AsNode(v.pi.get()), &Global->sb_PLProjekts);
    FreeGlobalInfo();
}

TEST_F(DriveServicesTest, FreeSpaceIsReusedWhileRecording) {
    const char* dir = std::getenv("KORAVANT_CONFIG_DIR");
    const int64_t first = GetDiskFreeBytes(dir);
    ASSERT_GT(first, 0);
    RecordingRunning = 1;
    const int64_t again = GetDiskFreeBytes(dir);
    {
        // The inner scope closes the stream, so the 4 MiB are written out before the next query,
        // which must still return the earlier figure.
        std::ofstream big(std::string(dir) + "/big", std::ios::binary);
        big << std::string(4 << 20, 'x');
    }
    EXPECT_EQ(GetDiskFreeBytes(dir), again);
    RecordingRunning = 0;
    EXPECT_EQ(IsDriveNumberCdRom(3), 0);
    EXPECT_EQ(IsPathOnCdRom(dir), 0);
}

}  // namespace
