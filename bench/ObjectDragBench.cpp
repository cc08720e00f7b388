// One step of an object drag: the move of 20 selected objects and the redraw of their tracks,
// on a virtual project of 64 tracks of 200 objects each in a 1000 x 600 window on the offscreen
// display. The run ends with the limit check: a step under a 60 Hz frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/services/AppService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "platform/base/File.h"
#include "platform/ui/Document.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"
#include "view/ObjectPainter.h"
#include "view/ObjectTool.h"
#include "view/Redraw.h"
#include "view/TrackView.h"
#include "view/VipSkin.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"

namespace {

// Result handed from the benchmark function to main, which reads it after the library has
// finished: the mean in milliseconds of the run with the most steps, and that step count. Zero
// steps means nothing was measured.
double g_meanMs = 0;
int64_t g_steps = 0;

constexpr MemType kSampleType = 8;
constexpr MemType kBlockMemoryType = 11;
// One hour in frames, 158,760,000, which still fits the int32_t fields it is cast to further down;
// the doubled count of stereo values, 317,520,000, fits as well.
constexpr int64_t kFrames = int64_t(3600) * 44100;

// Builds an in-memory 16-bit stereo sample of `values` single values, both channels counted, so a
// frame takes two. With `shared` every block points at that one buffer, which must hold
// kBlockBytes and stays the caller's; with null each block gets memory of its own. Zero values
// give a sample without blocks.
SampleInfo* NewSample(int64_t values, uint8_t* shared) {
    auto* si = static_cast<SampleInfo*>(MyGlobalAlloc(int32_t(sizeof(SampleInfo)), kSampleType));
    ListInit(&si->si_BlockList, &si->si_Blocks);
    ListInit(&si->si_VPList, &si->si_VPointers);
    ListInit(&si->si_PlayList, &si->si_Objects);
    SetSampleFormat(si, 16, 2);
    si->si_Size = values;
    si->si_Format = kSfRam | kSfStereo;
    si->si_Channels = 2;
    si->si_Rate = 44100;
    const int64_t bytes = values * 2;
    for (int64_t at = 0; at < bytes; at += kBlockBytes) {
        BlockEntry* be = CreateBlockEntry();
        std::memset(be, 0, sizeof *be);
        be->be_Bytes = int32_t(std::min<int64_t>(kBlockBytes, bytes - at));
        // Start and End count 16-bit values while PhysStart and PhysEnd count bytes, hence the
        // halving: a block at byte offset 2 * n starts at value n.
        be->be_Start = int32_t(at / 2);
        be->be_End = be->be_Start + be->be_Bytes / 2;
        be->be_PhysStart = at;
        be->be_PhysEnd = at + be->be_Bytes;
        be->be_Flags = kBeRam;
        be->be_Memory = shared ? shared : static_cast<uint8_t*>(MyGlobalAlloc(be->be_Bytes, kBlockMemoryType));
        ListPushBack(&si->si_BlockList, AsNode(be), &si->si_Blocks);
    }
    return si;
}

// The flag must match how the sample was made: true for blocks over a shared buffer, which would
// otherwise be freed once per block. Sub-samples and play list objects are not followed, so the
// caller has to release those.
void FreeSample(SampleInfo* si, bool sharedBlocks) {
    while (ListNode* n = ListTakeFirst(&si->si_BlockList, &si->si_Blocks)) {
        auto* be = FromNode<BlockEntry>(n);
        if (!sharedBlocks) MyGlobalFree(be->be_Memory, be->be_Bytes, kBlockMemoryType);
        FreeBlockEntry(be);
    }
    MyGlobalFree(si, int32_t(sizeof(SampleInfo)), kSampleType);
}

// Peak magnitudes of a slowly varying envelope.
void FillPeaks(SampleInfo* si) {
    VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
    // The values swing between 4000 and 28000, inside the 16-bit range, with one period in about
    // 31,400 values.
    for (int64_t i = 0; i < si->si_Size; ++i) WriteSampleFwd(vp, float(16000 + 12000 * std::sin(double(i) / 5000.0)));
    FreeVPointer(vp, __FILE__, __LINE__);
}

class BenchDoc : public ui::Document {
public:
    ProjektInfo* pi = nullptr;
};

// Runs at every entry of the benchmark function, which the library may call several times with
// growing iteration counts; the statics keep the application to one instance. The environment has
// to be set before that instance is constructed. A display platform chosen by the user is kept,
// the configuration folder is always replaced.
void InitOnce() {
    static std::string config = plat::TempFolder() + "korbench-drag";
    plat::CreateFolders(config.c_str());
    setenv("KORAVANT_CONFIG_DIR", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "object_drag_bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals are gone before function statics.
    static ui::Application* app = new ui::Application(argc, argv);
    (void)app;
    if (!Global) CreateGlobalInfo();
    ResetVipSkin("/nonexistent/");
    // Lets the view find its project through the document. The cast holds because BenchDoc is the
    // only document type created here.
    svc::app::Patch().DocumentProjekt = [](ui::Document* d) { return static_cast<BenchDoc*>(d)->pi; };
}

// The hour's samples over `shared` with both overview levels filled.
SampleInfo* NewHourWithOverview(uint8_t* shared) {
    SampleInfo* si = NewSample(kFrames * 2, shared);
    // Each level is 128 times smaller than the one below: 317,520,000 values give 2,480,625 and
    // then 19,379. The levels own their blocks, since they get real peaks written, while the hour
    // itself only repeats the shared buffer.
    SampleInfo* l1 = NewSample(si->si_Size / 128, nullptr);
    SampleInfo* l2 = NewSample(l1->si_Size / 128, nullptr);
    l1->si_PeakLevel = 1;
    l2->si_PeakLevel = 2;
    FillPeaks(l1);
    FillPeaks(l2);
    si->si_SubSample = l1;
    l1->si_SubSample = l2;
    return si;
}

// Works from the deepest level up, because each link is read from the sample that is freed next.
// Only the hour's blocks are shared; that buffer is left to the caller.
void FreeHourWithOverview(SampleInfo* si) {
    SampleInfo* l1 = si->si_SubSample;
    FreeSample(l1->si_SubSample, false);
    FreeSample(l1, false);
    FreeSample(si, true);
}

ProjektInfo* NewHourProject(int32_t kind, const char* name) {
    auto* pi = new ProjektInfo{};
    ListInit(&pi->pi_Tracks, nullptr);
    ListInit(&pi->pi_RangeList, &pi->pi_Ranges);
    ListInit(&pi->pi_MarkerList, &pi->pi_Markers);
    pi->pi_Kind = kind;
    pi->pi_Rate = 44100;
    pi->pi_Length = int32_t(kFrames);
    pi->pi_Displays = 1;
    pi->pi_TimeUnit = 13;
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name);
    return pi;
}

// 64 tracks of 200 objects of 18 s, the first ten minutes in view; the twentieth object of the
// first 20 tracks is selected and dragged one pixel right and back at each step.
void BM_ObjectDragStep(benchmark::State& state) {
    InitOnce();
    auto* shared = static_cast<uint8_t*>(MyGlobalAlloc(kBlockBytes, kBlockMemoryType));
    std::memset(shared, 0, kBlockBytes);
    SampleInfo* src = NewHourWithOverview(shared);
    ProjektInfo* pi = NewHourProject(kProjektVip, "drag.vip");
    constexpr int32_t kTracks = 64, kObjects = 200, kSelected = 20;
    // 158,760,000 / 200 = 793,800 frames, which is 18 s at 44,100 Hz, so the objects fill the hour
    // without gaps.
    constexpr int32_t kLength = int32_t(kFrames / kObjects);
    std::vector<PlayListEntry*> objects;
    for (int32_t t = 0; t < kTracks; ++t) {
        // A track carries no audio of its own, so it is made without blocks; the size of 1 is set
        // only afterwards and allocates nothing.
        SampleInfo* track = NewSample(0, nullptr);
        track->si_Size = 1;
        track->si_MinValue = -32768;
        track->si_MaxValue = 32767;
        track->si_Flags = kTrkFadeHandles;
        track->si_Format |= kSfStereo;
        ListInit(&track->si_MovedList, &track->si_MovedObjects);
        si_TrackIndex(track) = t;
        for (int32_t k = 0; k < kObjects; ++k) {
            auto* o = new PlayListEntry{};
            o->ple_StartZeit = k * kLength;
            o->ple_EndZeit = o->ple_AltEnd = o->ple_StartZeit + kLength;
            o->ple_SourceStart = o->ple_StartZeit;
            o->ple_SourceEnd = o->ple_EndZeit;
            o->ple_Volume = o->ple_Level2 = 65535;
            o->ple_Stretch = 1.0f;
            // All 12,800 objects play from the same source, each from the part matching its own
            // position, so the source must outlive them.
            o->ple_SI = src;
            o->ple_WaveColor = 0x41B5F3;
            o->ple_BackColor = kNoColour;
            if (k == 19 && t < kSelected) o->ple_Flags |= kPleSelected;
            ListPushBack(&track->si_PlayList, AsNode(o), &track->si_Objects);
            objects.push_back(o);
        }
        ListPushBack(&pi->pi_Tracks, AsNode(track), nullptr);
        // Goes up by one per track and ends at 64 here.
        ++pi->pi_Mode;
    }
    InitProjectView(pi);
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;

    BenchDoc doc;
    doc.autoDelete = false;
    doc.pi = pi;
    auto* view = new CKor4View;
    view->Create("", WS_VISIBLE, RECT{0, 0, 1000, 600}, nullptr);
    doc.AddView(view);
    pi->pi_Window = view->Handle();
    // Ten minutes show about 33 objects; the dragged ones, at 342 to 360 s, are among them.
    SetVisibleRange(pi, 0, 44100 * 600);
    view->LayoutProjectView();
    // A complete first paint before the timing, so that its cost does not fall on the first step.
    view->Invalidate(true);
    view->UpdateWindow();
    ui::PumpPendingMessages();
    ViewInputSettings.vis_MouseMode = kMmObjects;
    const PaneView& pane = FromNode<SampleInfo>(ListFirst(&pi->pi_Tracks))->si_Panes[0];
    // The middle of the twentieth object, frame 15,479,100 or 351 s, on the first track. The pane
    // has its coordinates only after the layout above.
    const int32_t x = SamplePosToPixel(&pane, 19 * kLength + kLength / 2), y = pane.pv_Top + pane.pv_Height * 3 / 4;
    // After this error the timed loop does not run, but the clean-up below still does.
    if (!BeginObjectDrag(pi, x, y, kToolKeyLeft)) state.SkipWithError("the press took nothing");
    int32_t side = 1;
    double total = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        DragObjects(pi, x + side, y, kToolKeyLeft, 1, 1);
        view->UpdateWindow();  // the redraw belongs to the step
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++steps;
        // The pointer alternates between x + 1 and x, so each step changes the position and
        // nothing drifts, however many iterations run.
        side = 1 - side;
    }
    // Keeps the longest run's mean. With zero steps the comparison fails, so there is no division
    // by zero.
    if (steps > g_steps) g_steps = steps, g_meanMs = total / double(steps);
    // The tool state is global and would otherwise carry this drag into the next call, past the
    // life of its objects.
    ObjectTool = ObjectToolState{};
    ViewInputSettings.vis_MouseMode = kMmRanges;

    view->Destroy();
    delete view;
    for (PlayListEntry* o : objects) ForgetObjectHandles(o);
    while (ListNode* n = ListTakeFirst(&pi->pi_Tracks, nullptr)) {
        SampleInfo* track = FromNode<SampleInfo>(n);
        // Only unlinks: the list nodes belong to the objects, which the vector still holds and
        // deletes below.
        while (ListTakeFirst(&track->si_PlayList, &track->si_Objects)) {
        }
        FreeSample(track, false);
    }
    for (PlayListEntry* o : objects) delete o;
    ForgetViewState(pi);
    delete pi;
    FreeHourWithOverview(src);
    // Comes last, as the source's blocks point into this buffer until they are freed.
    MyGlobalFree(shared, kBlockBytes, kBlockMemoryType);
}

}  // namespace

BENCHMARK(BM_ObjectDragStep)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    constexpr double kLimitMs = 16.7;
    // The step count is tested too, because a run that was skipped or filtered out leaves the mean
    // at 0, which would otherwise pass.
    const bool ok = g_steps > 0 && g_meanMs < kLimitMs;
    std::printf("object drag step (move and redraw, 20 of 64 x 200 objects): %.3f ms (limit %.1f ms): %s\n", g_meanMs,
                kLimitMs, ok ? "ok" : "OVER THE LIMIT");
    return ok ? 0 : 1;
}
