// One step of the wave pencil (the samples written between two pointer positions, the
// overview rebuilt around them and the touched pixels redrawn) in the window of a one-hour
// stereo 16-bit wave project at 44.1 kHz, 1000 x 600 pixels, on the offscreen display, at
// 8 samples per pixel. Target: under a 60 Hz frame (16.7 ms) per step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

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
#include "view/MouseEdit.h"
#include "view/Pencil.h"
#include "view/TrackView.h"
#include "view/VipSkin.h"

namespace {

// Every MyGlobalFree in this file passes the same tag and byte count as the MyGlobalAlloc it
// undoes, so a changed size or type has to change in NewSample and FreeSample together.
constexpr MemType kSampleType = 8;
constexpr MemType kBlockMemoryType = 11;
// 158,760,000 frames. The product is formed in 64 bits, yet the frame count and the stereo value
// count of 317,520,000 both still fit the int32_t fields they are cast to below.
constexpr int64_t kFrames = int64_t(3600) * 44100;

// Builds a RAM-backed sample whose size is given in 16-bit values, both channels counted, and cuts
// it into blocks of at most kBlockBytes. Each block gets its own memory because the pencil writes
// to it.
SampleInfo* NewSample(int64_t values) {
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
        // The last block takes what is left. With 64 KB blocks the hour's 635,040,000 bytes make
        // 9,690 blocks, the last of 61,696 bytes.
        be->be_Bytes = int32_t(std::min<int64_t>(kBlockBytes, bytes - at));
        // be_Start and be_End count 16-bit values, while be_PhysStart and be_PhysEnd count bytes:
        // the second 64 KB block starts at value 32768 and byte 65536.
        be->be_Start = int32_t(at / 2);
        be->be_End = be->be_Start + be->be_Bytes / 2;
        be->be_PhysStart = at;
        be->be_PhysEnd = at + be->be_Bytes;
        be->be_Flags = kBeRam;
        be->be_Memory = static_cast<uint8_t*>(MyGlobalAlloc(be->be_Bytes, kBlockMemoryType));
        ListPushBack(&si->si_BlockList, AsNode(be), &si->si_Blocks);
    }
    return si;
}

// Frees the overview levels first by recursion through si_SubSample, so one call on the hour's
// sample releases all three; null ends the chain.
void FreeSample(SampleInfo* si) {
    if (!si) return;
    FreeSample(si->si_SubSample);
    while (ListNode* n = ListTakeFirst(&si->si_BlockList, &si->si_Blocks)) {
        auto* be = FromNode<BlockEntry>(n);
        MyGlobalFree(be->be_Memory, be->be_Bytes, kBlockMemoryType);
        FreeBlockEntry(be);
    }
    MyGlobalFree(si, int32_t(sizeof(SampleInfo)), kSampleType);
}

class BenchDoc : public ui::Document {
public:
    ProjektInfo* pi = nullptr;
};

// The library may call this function several times while it settles the iteration count, so the
// application and its arguments are static and everything else is built and torn down per call.
void BM_PencilStep(benchmark::State& state) {
    static std::string config = plat::TempFolder() + "korbench-pencil";
    plat::CreateFolders(config.c_str());
    // Set before the application object is built. The last argument replaces any earlier config
    // folder, but keeps a display platform that the caller has already chosen.
    setenv("KORAVANT_CONFIG_DIR", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "pencil_bench";
    static char* argv[] = {name, nullptr};
    static ui::Application* app = new ui::Application(argc, argv);
    (void)app;
    if (!Global) CreateGlobalInfo();
    ResetVipSkin("/nonexistent/");
    // The cast is unchecked, so each document that reaches this hook must be a BenchDoc.
    svc::app::Patch().DocumentProjekt = [](ui::Document* d) { return static_cast<BenchDoc*>(d)->pi; };

    SampleInfo* si = NewSample(kFrames * 2);
    // Each level holds one value for 128 of the level below: 317,520,000 gives 2,480,625, and that
    // gives 19,379 after truncation.
    SampleInfo* l1 = NewSample(si->si_Size / 128);
    SampleInfo* l2 = NewSample(l1->si_Size / 128);
    l1->si_PeakLevel = 1, l2->si_PeakLevel = 2;
    si->si_SubSample = l1, l1->si_SubSample = l2;
    auto* pi = new ProjektInfo{};
    ListInit(&pi->pi_Tracks, nullptr);
    ListInit(&pi->pi_RangeList, &pi->pi_Ranges);
    ListInit(&pi->pi_MarkerList, &pi->pi_Markers);
    ListInit(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount);
    pi->pi_Kind = kProjektWave;
    pi->pi_Rate = 44100;
    pi->pi_Length = int32_t(kFrames);
    pi->pi_Displays = 1;
    // The track list is given no counter, so the count for the single track is set by hand.
    pi->pi_Mode = 1;
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "hour.wav");
    ListPushBack(&pi->pi_Tracks, AsNode(si), nullptr);
    InitProjectView(pi);
    BenchDoc doc;
    // The document lives on the stack and must not delete itself.
    doc.autoDelete = false;
    doc.pi = pi;
    auto* view = new CKor4View;
    view->Create("", WS_VISIBLE, RECT{0, 0, 1000, 600}, nullptr);
    doc.AddView(view);
    pi->pi_Window = view->Handle();
    view->Invalidate(true);
    view->UpdateWindow();
    ui::PumpPendingMessages();

    PaneView& pv = si->si_Panes[0];
    pv.pv_VisibleStart = int32_t(kFrames / 2);
    // Eight frames per pixel of pane width, which is read only now that the window has been
    // created and painted.
    pv.pv_VisibleEnd = pv.pv_VisibleStart + 8 * pv.pv_Width;
    MouseEditSettings.mes_WaveMouseMode = kWaveModeDraw;
    const int32_t y0 = pv.pv_Top + pv.pv_Height / 4, y1 = pv.pv_Top + 3 * pv.pv_Height / 4;
    const int32_t x = pv.pv_Left + pv.pv_Width / 2;
    PencilPress(pi, x, y0);
    // After SkipWithError the timed loop runs no pass, and control still reaches the cleanup
    // below.
    if (!Pencil.ps_Drawing) state.SkipWithError("the stroke did not start");
    int32_t step = 0;
    for (auto _ : state) {
        // Sweeps from x - 32 to x + 31 one pixel at a time, then jumps back 63 pixels. The height
        // alternates between a quarter and three quarters of the pane, so each step draws a steep
        // line.
        const int32_t px = x + (step % 64) - 32;
        PencilMove(pi, px, (step & 1) ? y0 : y1);
        ++step;
    }
    // Drops the stroke by clearing its state directly, so the next call of this function starts
    // with neither an open stroke nor old backup data.
    Pencil.ps_Drawing = 0;
    Pencil.ps_Backup.clear();

    view->Destroy();
    delete view;
    // Only unlinks the track; its memory is released by FreeSample once the project is gone.
    while (ListTakeFirst(&pi->pi_Tracks, nullptr)) {
    }
    ForgetViewState(pi);
    delete pi;
    FreeSample(si);
}
BENCHMARK(BM_PencilStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
