// Full redraw of a project window (rulers, tracks, scroll bars, caption) showing a one-hour
// stereo 16-bit wave project at 44.1 kHz, 1000 x 600 pixels, on the offscreen display:
// argument 0 the whole hour (overview level 2), 1 a thousand frames (sample data).
// Target: under 16 ms per redraw. The sample data is one 64 KB block of a sine shared by
// every block record (the painter only reads), so the hour fits in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "platform/base/File.h"
#include "platform/ui/Document.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"
#include "view/Redraw.h"
#include "view/TrackView.h"
#include "view/VipSkin.h"

namespace {

constexpr MemType kSampleType = 8;
constexpr MemType kBlockMemoryType = 11;
// 158,760,000 frames, or 317,520,000 stereo values; both fit the int32_t fields that receive them.
constexpr int64_t kFrames = int64_t(3600) * 44100;

// With a shared buffer, every block record points to it, so it must hold at least kBlockBytes and
// must outlive the sample. With null, each block gets memory of its own.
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
        // Start and end are in 16-bit values, the physical positions below in bytes: the second 64
        // KB block starts at value 32768 and byte 65536.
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

// sharedBlocks must say how the sample was made: true leaves the block memory alone, since freeing
// it here would release the same buffer once per block. Overview levels are not followed, so the
// caller frees each one.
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
    // One write pointer walks the whole sample from value 0. The envelope stays between 4000 and
    // 28000, inside the 16-bit range, and repeats about every 31,416 values.
    VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
    for (int64_t i = 0; i < si->si_Size; ++i) WriteSampleFwd(vp, float(16000 + 12000 * std::sin(double(i) / 5000.0)));
    FreeVPointer(vp, __FILE__, __LINE__);
}

class BenchDoc : public ui::Document {
public:
    ProjektInfo* pi = nullptr;
};

// Called at least once for each argument, so the application and its arguments are static, while
// the project and window are rebuilt per call.
void BM_RedrawHourStereo(benchmark::State& state) {
    static std::string config = plat::TempFolder() + "korbench-view";
    plat::CreateFolders(config.c_str());
    setenv("KORAVANT_CONFIG_DIR", config.c_str(), 1);
    // The final 0 keeps a platform already chosen by the caller. It is set before the application
    // object is built.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "project_window_bench";
    static char* argv[] = {name, nullptr};
    static ui::Application app(argc, argv);
    if (!Global) CreateGlobalInfo();
    ResetVipSkin("/nonexistent/");
    InstallTrackView();
    // The cast is unchecked, so each document that reaches this hook must be a BenchDoc.
    TrackViewDocumentProjekt = [](ui::Document* d) { return static_cast<BenchDoc*>(d)->pi; };

    auto* shared = static_cast<uint8_t*>(MyGlobalAlloc(kBlockBytes, kBlockMemoryType));
    // A sine of amplitude 20000 and a period of about 251 values. It is copied bytewise because
    // the buffer is typed as bytes.
    for (int32_t i = 0; i < kBlockBytes / 2; ++i) {
        const int16_t v = int16_t(20000 * std::sin(i / 40.0));
        std::memcpy(shared + 2 * i, &v, 2);
    }
    SampleInfo* si = NewSample(kFrames * 2, shared);
    // The levels hold 2,480,625 and 19,379 values. They own their memory because FillPeaks writes
    // to them; a shared buffer would be overwritten block after block.
    SampleInfo* l1 = NewSample(si->si_Size / 128, nullptr);
    SampleInfo* l2 = NewSample(l1->si_Size / 128, nullptr);
    l1->si_PeakLevel = 1;
    l2->si_PeakLevel = 2;
    FillPeaks(l1);
    FillPeaks(l2);
    // Chains the levels from fine to coarse. At 158,760 frames per pixel for a 1000-pixel width,
    // the whole hour needs only about ten level 2 values per channel and pixel.
    si->si_SubSample = l1;
    l1->si_SubSample = l2;

    auto* pi = new ProjektInfo{};
    ListInit(&pi->pi_Tracks, nullptr);
    ListInit(&pi->pi_RangeList, &pi->pi_Ranges);
    ListInit(&pi->pi_MarkerList, &pi->pi_Markers);
    pi->pi_Kind = kProjektWave;
    pi->pi_Rate = 44100;
    pi->pi_Length = int32_t(kFrames);
    pi->pi_Displays = 1;
    // The track list is given no counter, so the count for the single track is set by hand.
    pi->pi_Mode = 1;
    pi->pi_TimeUnit = 13;
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "hour.wav");
    ListPushBack(&pi->pi_Tracks, AsNode(si), nullptr);
    InitProjectView(pi);
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    // The marked range runs from frame 52,920,000 to 79,380,000, a sixth of the hour. The
    // thousand-frame view starts exactly where it ends.
    pi->pi_RangeInfo.ri_Left = int32_t(kFrames / 3);
    pi->pi_RangeInfo.ri_Right = int32_t(kFrames / 2);

    BenchDoc doc;
    // The document is on the stack and must not delete itself.
    doc.autoDelete = false;
    doc.pi = pi;
    auto* view = new CKor4View;
    view->Create("", WS_VISIBLE, RECT{0, 0, 1000, 600}, nullptr);
    doc.AddView(view);
    pi->pi_Window = view->Handle();
    view->Invalidate(true);
    view->UpdateWindow();
    ui::PumpPendingMessages();
    // Argument 0 keeps the view as InitProjectView set it up. The narrow view is set after the
    // first paint, so that paint is not part of the measurement.
    if (state.range(0) == 1) {
        PaneView& v = si->si_Panes[0];
        v.pv_VisibleStart = int32_t(kFrames / 2);
        v.pv_VisibleEnd = v.pv_VisibleStart + 1000;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RedrawProjectWindow(pi, nullptr, 0));

    view->Destroy();
    delete view;
    // Unlinks the track without freeing it, so that the project can be deleted first and the
    // samples after it.
    while (ListTakeFirst(&pi->pi_Tracks, nullptr)) {
    }
    ForgetViewState(pi);
    delete pi;
    // Only the two overview levels own their blocks. The shared buffer goes last, once no block
    // record points to it.
    FreeSample(l2, false);
    FreeSample(l1, false);
    FreeSample(si, true);
    MyGlobalFree(shared, kBlockBytes, kBlockMemoryType);
}

}  // namespace

BENCHMARK(BM_RedrawHourStereo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
