// Freeze, unfreeze and glue in the running program, through the engine's service entries the
// track and object popups call: a VIP with an equalizer, an echo, fades and a second track,
// played on the stepped virtual device before and after, saved and loaded again. The frozen
// file is read back by soxi and libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "SteppedProgramFixture.h"
#include "DSP/equalizers/EqDesign.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/FileNames.h"
#include "core/Locks.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/EditService.h"
#include "core/services/EngineService.h"
#include "core/services/MixerService.h"
#include "core/services/WindowsService.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/Freeze.h"
#include "engine/render/Latency.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/mixdown/MixdownProject.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "project/OldVipFile.h"
#include "project/ProjectFile.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"
#include "support/SendTables.h"

namespace {

constexpr int32_t kFrames = 1024;
constexpr int32_t kRate = 44100;
constexpr int32_t kVipFrames = 40 * kFrames;
constexpr int32_t kBuffers = 40;

int16_t Left(int32_t i) { return int16_t(12000 * std::sin(i * 0.03)); }
int16_t Right(int32_t i) { return int16_t(-9000 * std::sin(i * 0.011)); }

std::string WaveFile(int32_t frames) {
    return apptest::StereoWaveImage(frames, [](int i) { return Left(i); }, [](int i) { return Right(i); });
}

std::string Out(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::vector<PlayListEntry*> Objects(SampleInfo* track) {
    std::vector<PlayListEntry*> out;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) out.push_back(FromNode<PlayListEntry>(n));
    return out;
}

// The largest difference of two captures over their common frames (and whether both hold n).
int32_t MaxDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t values) {
    EXPECT_GE(a.size(), values);
    EXPECT_GE(b.size(), values);
    int32_t d = 0;
    for (size_t i = 0; i < std::min({a.size(), b.size(), values}); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

class ProgramFreezeTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        ini("Setup", "WaveBackend", "1");
        ini("Setup", "NoPlayStartStopFades", "1");
        ini("Factors", "Flags", std::to_string(0x40).c_str());  // the 16-bit mix
        ini("Factors", "StudioBuffer", std::to_string(kFrames).c_str());
        ini("Factors", "RamBuffer", std::to_string(kFrames).c_str());
        ini("Factors", "BufferNumber", "4");
        ini("Factors", "MilliSecondsAfterObject", "2000");
        // Without dither noise two renders of the same mix are the same samples.
        ini("Sync", "DitherFlags", "1");
        device_.vd_KeepOutput = 1;
        device_.vd_Stepped = 1;
        plat::VirtualSetWaveDevices(&device_, 1);
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, WaveFile(kRate));
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        plat::VirtualSetWaveDevices(nullptr, 0);
    }
    void ini(const char* section, const char* key, const char* value) {
        plat::IniWriteString(ini_.c_str(), section, key, value);
    }
    CKor4Doc* DocOf(ProjektInfo* pi) { return FindProjectDocument(pi); }
    ProjektInfo* NewVip() {
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        ProjektInfo* vip = apptest::NewRamVip(app_, name_, folder_, 1, kVipFrames);
        if (vip) vip->pi_Length = kVipFrames;
        return vip;
    }
    PlayListEntry* AddObject(SampleInfo* track, int32_t start, int32_t end, int32_t sourceStart) {
        return apptest::AddSourceObject(track, source_, start, end, sourceStart);
    }
    // Track 1: two objects, the first fading in, through a boosting equalizer band and an echo,
    // below unity and panned; track 2: one object later on.
    ProjektInfo* MakeVip() {
        ProjektInfo* vip = NewVip();
        if (!vip) return nullptr;
        SampleInfo* t = FirstTrack(vip);
        PlayListEntry* a = AddObject(t, 2000, 10000, 0);
        AddObject(t, 14000, 20000, 20000);
        a->ple_FadeIn = 3000;
        ObjectChanged(a, 0x30, 0x20000);
        TrackRtBlock& rt = t->si_Rt;
        rt.tr_Flags &= ~kRtEqualizerOff;
        rt.tr_Equalizer.eq_Bands[0].eb_GainDb = 4.0f;
        rt.tr_Equalizer.eq_Bands[0].eb_FrequencyHz = 300.0f;
        DesignTrackEq(&rt);
        rt.tr_Flags |= kRtEchoOn;
        rt.tr_Echo.el_DelayMs = 50.0f;
        rt.tr_Echo.el_Feedback = 9830;
        rt.tr_Echo.el_Wet = 12000;
        rt.tr_Echo.el_Dry = 20000;
        t->si_Volume = 20000;
        t->si_Pan = -6000;
        if (SampleInfo* second = svc::edit::AddTrack(vip, 0)) AddObject(second, 30000, 36000, 5000);
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        return vip;
    }
    // The space bar in the VIP's view; what the device played, playback ended afterwards.
    std::vector<int16_t> Play(ProjektInfo* vip) {
        CKor4Doc* doc = DocOf(vip);
        if (!apptest::ViewOf(doc)) {
            ADD_FAILURE() << "no view";
            return {};
        }
        std::vector<int16_t> out = apptest::PlayWithSpaceBar(doc, kBuffers, kFrames);
        apptest::DrainPlayback(kFrames, true);
        return out;
    }
    // Saves the frozen VIP, closes it, deletes its freeze file and loads it again, answering
    // the rebuild question with `answer` (IDYES / IDNO); *asked counts the questions.
    ProjektInfo* ReloadWithoutFreezeFile(ProjektInfo* vip, const std::string& file, WPARAM answer, int32_t* asked) {
        const std::string path = dir_ + "mix.VIP";
        if (!SaveProjektFile(vip, path.c_str(), 1, 0)) return nullptr;
        vip->pi_EditCount = 0;
        DocOf(vip)->OnCloseDocument();
        ui::PumpPendingMessages();
        if (ProjektInfo* open = FindProject(nullptr, 1, 0, file.c_str())) {
            open->pi_EditCount = 0;
            DeleteProjekt(open);
        }
        if (!std::filesystem::remove(file)) return nullptr;
        *asked = 0;
        ui::test::OnNextModalDialog([asked, answer](HWND box) {
            ++*asked;
            ui::PostMessage(box, WM_COMMAND, answer, 0);
        });
        ProjektInfo* back = OpenFileByPath(path.c_str(), 1, 1, nullptr, nullptr, 0);
        ui::test::OnNextModalDialog(nullptr);
        ui::PumpPendingMessages();
        return back;
    }
    void StartWithSource() {
        Start({wav_});
        ASSERT_EQ(GetProjectTemplate()->GetDocuments().size(), 1u);
        source_ = static_cast<CKor4Doc*>(GetProjectTemplate()->GetDocuments().front())->m_Projekt;
        ASSERT_NE(source_, nullptr);
    }

    plat::VirtualDeviceConfig device_{};
    std::string wav_;
    ProjektInfo* source_ = nullptr;
    char name_[260] = "mix.VIP", folder_[260] = "";
};

TEST_F(ProgramFreezeTest, AFrozenTrackPlaysItsFileLikeTheTrackUnfreezesAndSurvivesReload) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(TrackCount(vip), 2);
    const std::vector<int16_t> live = Play(vip);
    const size_t values = size_t(kBuffers) * kFrames * 2;
    ASSERT_GE(live.size(), values);

    SampleInfo* t = FirstTrack(vip);
    const int32_t undoBefore = vip->pi_UndoCount;
    ASSERT_EQ(FreezeTrack(vip, 0, 0, nullptr, nullptr, nullptr, 0), 1);
    std::vector<PlayListEntry*> objs = Objects(t);
    ASSERT_EQ(objs.size(), 1u);
    PlayListEntry* frozen = objs[0];
    EXPECT_EQ(frozen->ple_Flags & (kObjTrackFreeze | kObjLocked), kObjTrackFreeze | kObjLocked);
    EXPECT_EQ(frozen->ple_WaveColor, kFreezeWaveColor);
    EXPECT_STREQ(frozen->ple_Name, "Track01");
    EXPECT_EQ(frozen->ple_StartZeit, 2000);
    EXPECT_EQ(t->si_Volume, 32767);
    EXPECT_EQ(t->si_Pan, 0);
    EXPECT_FALSE(t->si_Rt.tr_Flags & kRtEchoOn);
    EXPECT_EQ(HasFrozenObjects(vip, 0), 1);
    EXPECT_EQ(vip->pi_UndoCount, undoBefore + 1);
    EXPECT_EQ(std::string(GetUndoCopy(vip, 0)->pi_UndoName).rfind("Track Freeze", 0), 0u);

    // The file: in the freeze folder, 16-bit stereo at the project rate, from the block before
    // the span through the echo's tail; the first track's share of the live play (the second
    // track starts later).
    const std::string file = GetProjektFilePath(frozen->ple_PI);
    EXPECT_EQ(file.rfind(dir_ + "FreezeData/mix01_", 0), 0u) << file;
    EXPECT_TRUE(std::filesystem::exists(file.substr(0, file.size() - 4) + ".VIP"));
    EXPECT_EQ(Out("soxi -r '" + file + "'"), "44100");
    EXPECT_EQ(Out("soxi -c '" + file + "'"), "2");
    EXPECT_EQ(Out("soxi -b '" + file + "'"), "16");
    const int64_t fileFrames = std::stoll(Out("soxi -s '" + file + "'"));
    EXPECT_EQ(frozen->ple_SourceStart, 2000 - kFrames);
    EXPECT_EQ(fileFrames, frozen->ple_SourceEnd);
    EXPECT_GT(fileFrames, 18000 + kRate / 20) << "the echo's tail is in the file";
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    std::vector<int16_t> samples(size_t(info.frames) * 2);
    sf_readf_short(sf, samples.data(), info.frames);
    sf_close(sf);
    int32_t d = 0;
    for (size_t i = 0; i < 2 * size_t(30000 - kFrames); ++i) d = std::max(d, std::abs(samples[i] - live[2 * kFrames + i]));
    EXPECT_LE(d, 1) << "the file against the live play";
    EXPECT_LE(MaxDiff(Play(vip), live, values), 1) << "the frozen track plays like the track";

    const size_t windows = GetProjectTemplate()->GetDocuments().size();
    ASSERT_EQ(UnfreezeTrack(vip, 0, 0), 1);
    EXPECT_EQ(GetProjectTemplate()->GetDocuments().size(), windows) << "the freeze project's window closed";
    GetKorMainFrame()->UpdateControlBarsCmdUI();
    ui::PumpPendingMessages();
    objs = Objects(t);
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0]->ple_StartZeit, 2000);
    EXPECT_EQ(objs[0]->ple_FadeIn, 3000);
    EXPECT_EQ(objs[1]->ple_StartZeit, 14000);
    EXPECT_EQ(objs[1]->ple_SourceStart, 20000);
    EXPECT_TRUE(t->si_Rt.tr_Flags & kRtEchoOn);
    EXPECT_NEAR(t->si_Volume, 20000, 1);
    EXPECT_NEAR(t->si_Pan, -6000, 1);
    EXPECT_EQ(std::string(GetUndoCopy(vip, 0)->pi_UndoName).rfind("Track Unfreeze", 0), 0u);
    EXPECT_EQ(HasFrozenObjects(vip, 0), 0);
    EXPECT_LE(MaxDiff(Play(vip), live, values), 1) << "unfrozen";

    // Frozen again, saved and loaded: the object still names its freeze project and unfreezes.
    ASSERT_EQ(FreezeTrack(vip, 0, 0, nullptr, nullptr, nullptr, 0), 1);
    const std::string refrozen = GetProjektFilePath(Objects(t)[0]->ple_PI);
    EXPECT_NE(refrozen, file) << "a second freeze writes a file of its own";
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, dir_ + "mix.VIP");
    ASSERT_NE(back, nullptr) << "saved, closed and opened again";
    ASSERT_EQ(HasFrozenObjects(back, 0), 1);
    PlayListEntry* loaded = Objects(FirstTrack(back))[0];
    EXPECT_EQ(std::string(GetProjektFilePath(loaded->ple_PI)), refrozen);
    EXPECT_EQ(loaded->ple_Flags & kObjTrackFreeze, kObjTrackFreeze);
    EXPECT_EQ(loaded->ple_SourceStart, 2000 - kFrames);
    ASSERT_EQ(UnfreezeTrack(back, 0, 0), 1);
    objs = Objects(FirstTrack(back));
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[1]->ple_EndZeit, 20000);
    EXPECT_TRUE(FirstTrack(back)->si_Rt.tr_Flags & kRtEchoOn);
    EXPECT_NEAR(FirstTrack(back)->si_Volume, 20000, 1);
}

// Glue renders the selected span without the track's stages (they still run on the new
// object) and keeps the fades at its ends; unfreezing the objects brings both back.
TEST_F(ProgramFreezeTest, GlueReplacesTheSelectedObjectsByOneThatPlaysTheSame) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    const std::vector<int16_t> live = Play(vip);
    SampleInfo* t = FirstTrack(vip);
    for (PlayListEntry* o : Objects(t)) o->ple_Flags |= kPleSelected;
    ASSERT_EQ(GlueObjects(vip, nullptr, nullptr), 1);
    std::vector<PlayListEntry*> objs = Objects(t);
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0]->ple_StartZeit, 2000);
    EXPECT_EQ(objs[0]->ple_EndZeit, 20000);
    EXPECT_EQ(objs[0]->ple_FadeIn, 3000);
    EXPECT_TRUE(objs[0]->ple_Flags & kObjObjectFreeze);
    EXPECT_TRUE(t->si_Rt.tr_Flags & kRtEchoOn) << "the track keeps its stages";
    EXPECT_EQ(std::string(GetUndoCopy(vip, 0)->pi_UndoName).rfind("Glue Objects", 0), 0u);
    int32_t state = -1;
    EXPECT_EQ(CountFrozenSelection(vip, &state), 1);
    EXPECT_EQ(state, 1);
    const size_t values = size_t(kBuffers) * kFrames * 2;
    EXPECT_LE(MaxDiff(Play(vip), live, values), 1) << "glued";

    ASSERT_EQ(UnfreezeObjects(vip), 1);
    objs = Objects(t);
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0]->ple_FadeIn, 3000);
    EXPECT_EQ(objs[1]->ple_EndZeit, 20000);
    EXPECT_LE(MaxDiff(Play(vip), live, values), 1) << "unfrozen";
}

// What is refused changes nothing; "Delete Freeze Data" leaves files still played.
TEST_F(ProgramFreezeTest, RefusalsAndDeleteFreezeData) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(DeleteFreezeData(vip, 1), 0) << "no freeze folder yet";
    EXPECT_EQ(FreezeTrack(source_, 0, 0, nullptr, nullptr, nullptr, 0), 0) << "a wave project";
    EXPECT_EQ(FreezeTrack(vip, 5, 0, nullptr, nullptr, nullptr, 0), 0) << "no such track";
    EXPECT_EQ(FreezeTrack(vip, 0, 1, nullptr, nullptr, nullptr, 0), 0) << "nothing selected";
    EXPECT_EQ(UnfreezeTrack(vip, 0, 0), 0) << "nothing frozen";
    EXPECT_EQ(Objects(FirstTrack(vip)).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "FreezeData"));

    // A caller's path names the file; it is still written into the freeze folder.
    const std::string outside = dir_ + "elsewhere/take.wav";
    ASSERT_EQ(FreezeTrack(vip, 1, 0, nullptr, nullptr, outside.c_str(), 0), 1);
    EXPECT_EQ(std::string(GetProjektFilePath(Objects(TrackAt(vip, 1))[0]->ple_PI)), dir_ + "FreezeData/take.WAV");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "elsewhere"));
    GetKorMainFrame()->UpdateControlBarsCmdUI();  // the views' command updates meet only live projects
    EXPECT_EQ(DeleteFreezeData(vip, 1), 1);
    EXPECT_EQ(DeleteFreezeData(vip, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(GetProjektFilePath(Objects(TrackAt(vip, 1))[0]->ple_PI)))
        << "the file the frozen track plays stays";
    ASSERT_EQ(UnfreezeTrack(vip, 1, 0), 1);
    EXPECT_EQ(DeleteFreezeData(vip, 0), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "FreezeData"));
}

// The bounce dialog's sample format, Stereo choice and extra samples reach an object freeze;
// the file stays at the project rate. Unfreezing puts the object back where it was.
TEST_F(ProgramFreezeTest, TheBounceDialogsChoicesReachAnObjectFreeze) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* t = FirstTrack(vip);
    Objects(t)[1]->ple_Flags |= kPleSelected;  // 14000..20000, source from 20000
    BounceChoices c;
    c.bc_Bits = 8;  // the 16-bit mix writes 8 or 16 bits
    c.bc_Stereo = kBounceMono;
    c.bc_Rate = 48000;
    const std::string path = dir_ + "take.wav";
    ASSERT_EQ(FreezeSelectionWithChoices(vip, path.c_str(), 0, c, 500), 1);
    std::vector<PlayListEntry*> objs = Objects(t);
    ASSERT_EQ(objs.size(), 2u);
    PlayListEntry* frozen = objs[1];
    EXPECT_TRUE(frozen->ple_Flags & kPleSelected);
    EXPECT_EQ(frozen->ple_StartZeit, 14000 - 500) << "widened by the extra samples";
    EXPECT_GE(frozen->ple_EndZeit, 20000 + 500);
    const std::string file = GetProjektFilePath(frozen->ple_PI);
    EXPECT_EQ(file.rfind(dir_ + "FreezeData/take", 0), 0u) << file;
    EXPECT_EQ(Out("soxi -b '" + file + "'"), "8");
    EXPECT_EQ(Out("soxi -c '" + file + "'"), "1");
    EXPECT_EQ(Out("soxi -r '" + file + "'"), "44100");
    EXPECT_EQ(std::string(GetUndoCopy(vip, 0)->pi_UndoName).rfind("Bouncing", 0), 0u);

    // The dialog's object freeze is no object-freeze result: it is unfrozen as one by its mark.
    frozen->ple_Flags |= kObjObjectFreeze;
    ASSERT_EQ(UnfreezeObjects(vip), 1);
    objs = Objects(t);
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[1]->ple_StartZeit, 14000);
    EXPECT_EQ(objs[1]->ple_EndZeit, 20000);
    EXPECT_EQ(objs[1]->ple_SourceStart, 20000);
}

// Edit Track Freeze opens the freeze project; once an object of it is removed and it is saved,
// the frozen file holds the new render in its own format and length, and the VIP plays it.
TEST_F(ProgramFreezeTest, ASavedFreezeEditIsRenderedBackIntoTheFrozenFile) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* t = FirstTrack(vip);
    EXPECT_EQ(EditFreeze(vip, 0, 0), 0) << "nothing frozen";
    ASSERT_EQ(FreezeTrack(vip, 0, 0, nullptr, nullptr, nullptr, 0), 1);
    PlayListEntry* frozen = Objects(t)[0];
    const std::string file = GetProjektFilePath(frozen->ple_PI);
    const int64_t fileFrames = std::stoll(Out("soxi -s '" + file + "'"));
    const std::vector<int16_t> before = Play(vip);

    ASSERT_EQ(EditFreeze(vip, 0, 0), 1);
    const std::string vipPath = file.substr(0, file.size() - 4) + ".VIP";
    ProjektInfo* f = FindProject(nullptr, 2, 0, vipPath.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->pi_Flags & kPiFreezeEdit);
    std::vector<PlayListEntry*> inside = Objects(FirstTrack(f));
    ASSERT_EQ(inside.size(), 2u);
    // The freeze project counts in the file's frames: the render started one block early.
    EXPECT_EQ(inside[0]->ple_StartZeit, 2000 - kFrames);
    {
        ListAccessGuard guard(1);
        ListUnlink(AsNode(inside[1]), &FirstTrack(f)->si_Objects);
    }
    if (IsTrackOfOpenWaveProjekt(inside[1]->ple_SI)) UnLockSample(inside[1]->ple_SI);
    FreePlayListEntry(inside[1]);
    ++f->pi_EditCount;
    ASSERT_EQ(svc::windows::SaveProjekt(f), 1);

    EXPECT_EQ(Out("soxi -b '" + file + "'"), "16");
    EXPECT_EQ(std::stoll(Out("soxi -s '" + file + "'")), fileFrames) << "the file keeps its length";
    // Where the removed object played (14000..20000 of the VIP) only the first one's echo is
    // left, in the file and in what the VIP plays (the cache forgot the old frames).
    const std::vector<int16_t> after = Play(vip);
    int64_t loudBefore = 0, loudAfter = 0;
    for (size_t i = 2 * 16000; i < 2 * 20000 && i < std::min(before.size(), after.size()); ++i) {
        loudBefore += std::abs(before[i]);
        loudAfter += std::abs(after[i]);
    }
    EXPECT_GT(loudBefore, 0);
    EXPECT_LT(loudAfter * 20, loudBefore) << "the removed object is gone from the file";
    // The object kept sounds as before.
    int32_t d = 0;
    for (size_t i = 2 * 3000; i < 2 * 9000 && i < std::min(before.size(), after.size()); ++i)
        d = std::max(d, std::abs(before[i] - after[i]));
    EXPECT_LE(d, 1) << "the kept object is rendered back as it played";
}

// A saved VIP whose freeze file went missing: loading it asks once; No brings the track's
// objects and settings back in place of the frozen object.
TEST_F(ProgramFreezeTest, AMissingFreezeFileNotRebuiltBringsTheTrackBackOnLoad) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(FreezeTrack(vip, 0, 0, nullptr, nullptr, nullptr, 0), 1);
    const std::string file = GetProjektFilePath(Objects(FirstTrack(vip))[0]->ple_PI);
    int32_t asked = 0;
    ProjektInfo* back = ReloadWithoutFreezeFile(vip, file, IDNO, &asked);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::vector<PlayListEntry*> objs = Objects(FirstTrack(back));
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0]->ple_StartZeit, 2000);
    EXPECT_EQ(objs[0]->ple_FadeIn, 3000);
    EXPECT_EQ(objs[1]->ple_StartZeit, 14000);
    EXPECT_EQ(objs[1]->ple_SourceStart, 20000);
    EXPECT_EQ(objs[1]->ple_PI, source_);
    EXPECT_TRUE(FirstTrack(back)->si_Rt.tr_Flags & kRtEchoOn);
    EXPECT_NEAR(FirstTrack(back)->si_Volume, 20000, 1);
    EXPECT_EQ(HasFrozenObjects(back, 0), 0);
}

// A VIP saved and loaded again plays as it did: its objects, fades and the track's stages.
TEST_F(ProgramFreezeTest, ASavedAndReloadedVipPlaysAsBefore) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    const std::vector<int16_t> live = Play(vip);
    const size_t values = size_t(kBuffers) * kFrames * 2;
    ASSERT_GE(live.size(), values);
    ProjektInfo* back = apptest::SaveCloseAndOpen(vip, dir_ + "mix.VIP");
    ASSERT_NE(back, nullptr) << "saved, closed and opened again";
    EXPECT_EQ(FirstTrack(back)->si_Channels, 2) << "the stereo tracks stay stereo";
    back->pi_RangeInfo.ri_Left = back->pi_RangeInfo.ri_Right = 0;
    const std::vector<int16_t> again = Play(back);
    int32_t loud = 0;
    for (size_t i = 0; i < std::min(again.size(), values); ++i) loud += std::abs(again[i]) > 1000;
    EXPECT_GT(loud, 1000) << "not silent";
    EXPECT_LE(MaxDiff(again, live, values), 1);
}

}  // namespace

namespace {

// The level word of a send at unity.
int32_t UnityLevel() {
    const float unity = 1.0f;
    int32_t bits;
    std::memcpy(&bits, &unity, sizeof bits);
    return bits;
}

// Aux sends a freeze cannot play ask first: the objects' sends before a track freeze or a
// glue of several objects, the track's own when one is pre or its send stage stands last.
// Cancel leaves the track as it was; no sends, no question.
TEST_F(ProgramFreezeTest, ActiveAuxSendsAskBeforeAFreeze) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* t = FirstTrack(vip);
    const uint8_t postInMiddle[] = {kStageGain, kStageSendPost, kStageVolume, 0};
    struct Case {
        const char* what;
        bool objectSend, trackSend, pre, postInMiddle;
        int32_t objects;  // 0 track freeze, 1 one selected object, 2 both selected
        int32_t questions;
    } cases[] = {
        {"no sends", false, false, false, false, 0, 0},
        {"object send, track freeze", true, false, false, true, 0, 1},
        {"object send, one object", true, false, false, true, 1, 0},
        {"object send, two objects glued", true, false, false, true, 2, 1},
        {"track send post in the middle", false, true, false, true, 0, 0},
        {"track send post last", false, true, false, false, 0, 1},
        {"track send pre", false, true, true, true, 0, 1},
        {"both", true, true, true, true, 0, 2},
    };
    uint8_t order[kEffectOrderBytes];
    std::memcpy(order, t->si_Rt.tr_EffectOrder, sizeof order);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The aux questions read the real send tables: one send to track 1 at unity on the
        // track (pre or post) and on its first object.
        if (c.trackSend) kortest::SetTrackSends(t, {{1, c.pre ? kSendPreVolume : 0, UnityLevel()}});
        else kortest::SetTrackSends(t, {});
        for (PlayListEntry* o : Objects(t)) kortest::SetSendTable(&o->ple_LoopTable, {});
        if (c.objectSend) kortest::SetSendTable(&Objects(t)[0]->ple_LoopTable, {{1, 0, UnityLevel()}});
        if (c.postInMiddle) std::memcpy(t->si_Rt.tr_EffectOrder, postInMiddle, sizeof postInMiddle);
        else std::memcpy(t->si_Rt.tr_EffectOrder, order, sizeof order);
        std::vector<PlayListEntry*> objs = Objects(t);
        for (size_t i = 0; i < objs.size(); ++i)
            objs[i]->ple_Flags = (objs[i]->ple_Flags & ~kPleSelected) | (int32_t(i) < c.objects ? uint32_t(kPleSelected) : 0u);
        for (const bool cancel : {true, false}) {
            int32_t asked = 0;
            std::function<void(HWND)> answer = [&](HWND box) {
                ++asked;
                ui::test::OnNextModalDialog(answer);  // one handler per dialog
                ui::PostMessage(box, WM_COMMAND, cancel ? IDCANCEL : IDOK, 0);
            };
            ui::test::OnNextModalDialog(answer);
            const int32_t done = FreezeTrack(vip, 0, c.objects ? 1 : 0, nullptr, nullptr, nullptr, 0);
            ui::test::OnNextModalDialog(nullptr);
            if (cancel && c.questions) {
                EXPECT_EQ(done, 0);
                EXPECT_EQ(asked, 1) << "the first Cancel ends it";
                EXPECT_EQ(Objects(t).size(), 2u);
                continue;
            }
            EXPECT_EQ(asked, cancel ? 0 : c.questions);
            ASSERT_EQ(done, 1);
            ASSERT_EQ(c.objects ? UnfreezeObjects(vip) : UnfreezeTrack(vip, 0, 0), 1);
            ASSERT_EQ(Objects(t).size(), 2u);
            break;
        }
    }
    std::memcpy(t->si_Rt.tr_EffectOrder, order, sizeof order);
    kortest::SetTrackSends(t, {});
    for (PlayListEntry* o : Objects(t)) kortest::SetSendTable(&o->ple_LoopTable, {});
}

// A missing freeze file rebuilt on load (Yes): the file is back and the track plays as it did.
TEST_F(ProgramFreezeTest, AMissingFreezeFileRebuiltOnLoadPlaysAsBefore) {
    StartWithSource();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(FreezeTrack(vip, 0, 0, nullptr, nullptr, nullptr, 0), 1);
    const std::vector<int16_t> frozen = Play(vip);
    const size_t values = size_t(kBuffers) * kFrames * 2;
    ASSERT_GE(frozen.size(), values);
    const std::string file = GetProjektFilePath(Objects(FirstTrack(vip))[0]->ple_PI);
    int32_t asked = 0;
    ProjektInfo* back = ReloadWithoutFreezeFile(vip, file, IDYES, &asked);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(HasFrozenObjects(back, 0), 1);
    back->pi_RangeInfo.ri_Left = back->pi_RangeInfo.ri_Right = 0;
    EXPECT_LE(MaxDiff(Play(back), frozen, values), 1);
}

}  // namespace
