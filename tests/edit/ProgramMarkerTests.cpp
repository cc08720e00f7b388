// Markers and named ranges of a WAVE file in the running program: opened from the command
// line, saved under a new name with "Save Project as...", and the saved file read back.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/doc/ProjectWindows.h"
#include "controls/FileDialogs.h"
#include "core/ByteOrder.h"
#include "app/frame/MainFrame.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "edit/WaveMarkers.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/TypeKeys.h"
#include "project/WavTestEnv.h"

namespace {

// Builds one RIFF chunk: four id bytes, a 32-bit size, then the data. The size is that of the data
// alone, without the eight header bytes or the pad byte.
std::string Ck(const char* id, const std::string& data) {
    std::string c(id, 4);
    c.resize(8);
    PutU32(reinterpret_cast<uint8_t*>(c.data()), 4, uint32_t(data.size()));
    c += data;
    // RIFF chunks start on even offsets, so odd data gets one zero byte that the size leaves out.
    // The label "Drop" has 4 + 4 + 1 = 9 data bytes and is padded; "Intro" has 10 and is not.
    if (data.size() & 1) c.push_back('\0');
    return c;
}
std::string U32s(std::initializer_list<uint32_t> v) {
    std::string b(4 * v.size(), '\0');
    size_t i = 0;
    for (uint32_t x : v) PutU32(reinterpret_cast<uint8_t*>(b.data()), int32_t(4 * i++), x);
    return b;
}
// A label's data is the id of its cue point followed by the name with a closing zero byte.
std::string Label(uint32_t cue, const std::string& name) { return Ck("labl", U32s({cue}) + name + '\0'); }

// Stereo 16-bit, 44100 Hz, 88200 frames: markers "Intro" at 1000 and "Drop" at 50000, ranges
// "Verse" [10000, 30000) and "Chorus" [40000, 70000) as cue points with ltxt and labl.
void WriteMarkedWav(const std::string& path) {
    const int frames = 88200;
    std::string data(size_t(frames) * 4, '\0');
    // Only the first channel gets the ramp from 0 to 1999; a frame is four bytes, and the second
    // channel's two stay zero.
    for (int i = 0; i < frames; ++i) PutU16(reinterpret_cast<uint8_t*>(data.data()), 4 * i, uint32_t(i % 2000));
    std::string cue = U32s({4});
    // The index is the cue id that the ltxt and labl chunks refer to: 0 and 1 are the markers, 2
    // and 3 the range starts.
    const uint32_t at[4] = {1000, 50000, 10000, 40000};
    for (uint32_t i = 0; i < 4; ++i) cue += U32s({i, at[i], 0x61746164, 0, 0, at[i]});
    // A cue point becomes a range through its ltxt length: 10000 + 20000 ends "Verse" at 30000,
    // 40000 + 30000 ends "Chorus" at 70000.
    const std::string adtl = "adtl" + Label(0, "Intro") + Label(1, "Drop") + Ck("ltxt", U32s({2, 20000, 0x206E6772, 0, 0})) +
                             Label(2, "Verse") + Ck("ltxt", U32s({3, 30000, 0x206E6772, 0, 0})) + Label(3, "Chorus");
    // Two 16-bit fields share one word, the lower half first: format 1 with 2 channels, then block
    // size 4 with 16 bits. The byte rate is 44100 * 4 = 176400.
    std::string body = "WAVE" + Ck("fmt ", U32s({0x00020001, 44100, 176400, 0x00100004})) + Ck("data", data) +
                       Ck("cue ", cue) + Ck("LIST", adtl);
    std::string file = "RIFF" + U32s({uint32_t(body.size())}) + body;
    wavtest::WriteBytes(path, std::vector<uint8_t>(file.begin(), file.end()));
}

struct Entry {
    int32_t start, end;
    std::string name;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Entry& e) { return o << e.start << "-" << e.end << " " << e.name; }
// Copies the entries in list order, so comparing two results checks order and count as well as
// positions and names.
std::vector<Entry> List(ListHeader* list) {
    std::vector<Entry> v;
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
        PlayListEntry* e = FromNode<PlayListEntry>(n);
        v.push_back({e->ple_SourceStart, e->ple_SourceEnd, e->ple_Name});
    }
    return v;
}

class ProgramMarkerTest : public apptest::ProgramFixture {};

TEST_F(ProgramMarkerTest, MarkersAndRangeNamesSurviveOpenAndSaveAs) {
    const std::string wav = dir_ + "marked.wav";
    WriteMarkedWav(wav);
    CKor4Doc* doc = OpenOnCommandLine(wav);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    ASSERT_NE(pi, nullptr);
    // A marker starts and ends at the same frame. Exact equality also proves that the range starts
    // do not turn up as markers.
    const std::vector<Entry> markers{{1000, 1000, "Intro"}, {50000, 50000, "Drop"}};
    const std::vector<Entry> ranges{{10000, 30000, "Verse"}, {40000, 70000, "Chorus"}};
    EXPECT_EQ(List(&pi->pi_MarkerList), markers);
    EXPECT_EQ(List(&pi->pi_RangeList), ranges);

    // Set before the menu command, because the modal dialog is answered while that command is
    // still running.
    ui::test::OnNextModalDialog([](HWND dlg) {
        EXPECT_TRUE(uitest::TypeKeys(ui::GetDlgItem(dlg, controls::kFileNameId), "saved.wav", true));
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdSaveProjectAs));
    const std::string saved = dir_ + "saved.wav";
    ASSERT_TRUE(std::filesystem::exists(saved));

    // libsndfile finds the four cue points; our reader the names.
    SF_INFO info{};
    SNDFILE* f = sf_open(saved.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 88200);
    uint32_t count = 0;
    EXPECT_EQ(sf_command(f, SFC_GET_CUE_COUNT, &count, sizeof count), SF_TRUE);
    // Two markers plus two range starts.
    EXPECT_EQ(count, 4u);
    sf_close(f);
    EXPECT_NE(wavtest::Run("sndfile-info '" + saved + "'").find("Frames      : 88200"), std::string::npos);
    // The saved chunks are read into a second project, so the lists compared below cannot be the
    // ones still held by the first.
    ProjektInfo* back = wavtest::MakeProject(dir_, "back.WAV", 16, 2, 1, 88200, true);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(ReadWaveMarkerChunks(back, nullptr, saved.c_str()), 1);
    EXPECT_EQ(List(&back->pi_MarkerList), markers);
    EXPECT_EQ(List(&back->pi_RangeList), ranges);
    DeleteProjekt(back);
}

}  // namespace
