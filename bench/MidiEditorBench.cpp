// The MIDI editor's note grid at 1920 x 1080 over 10,000 notes: the full redraw into the edit
// window's back buffer (a 32-bit memory bitmap through the window layer, as the editor paints),
// one drag step of 1,000 selected notes, and the commit at the button's release. Each against
// the 16 ms of a 60 Hz frame: the redraw within 0.5 of it, drag step and commit within 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "midi/MidiBuffer.h"
#include "midi/MidiProject.h"
#include "midi/MidiQuantize.h"
#include "midi/NoteGrid.h"
#include "midi/SysXList.h"
#include "midi/editor/GridDcSurface.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080, kNotes = 10000, kSelected = 1000;
constexpr double kFrameMs = 16.0;

double g_redrawMs = 0, g_stepMs = 0, g_commitMs = 0;
int32_t g_moved = 0;

MidiJobEvent Ev(int64_t ms, uint8_t status, uint8_t d1, uint8_t d2) {
    return {{uint16_t(ms / 1000), 0, uint16_t(ms % 1000), 0}, uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16, 0};
}

// Keeps what the grid asks to have drawn again: the window paints it at its next frame.
struct Host : NoteGridHost {
    GridRect dirty{0, 0, 0, 0};
    void InvalidateGrid(const GridRect& r) override {
        if (dirty.r <= dirty.l) dirty = r;
        else dirty = {std::min(dirty.l, r.l), std::min(dirty.t, r.t), std::max(dirty.r, r.r), std::max(dirty.b, r.b)};
    }
    void ShowCursor(int32_t) override {}
    void MovePointer(int32_t, int32_t) override {}
    void TakeFocus() override {}
    bool AltDown() override { return false; }
    void PlayPreview(uint32_t, uint16_t) override {}
};

const MidiEditorColors kColors{0x000000, 0x20FF20, 0x606060, 0xFFFFFF, 0x404040, 0x303030,
                               0x505050, 0x383838, 0x585858, 0xA0A0A0, 0x707070, 0x484848};

// 1 tick = 1 ms, 480 a quarter: a note every 48 ticks, 240 long, over ten octaves; the view
// shows 25 bars (1,000 of the notes) as an editor window of this size would.
struct Editor {
    MidiProjectData d{};
    CMidiBuffer buffer;
    QuantizeParams params;
    MidiViewRecord view;
    Host host;
    int32_t rows[129] = {};
    CDrumGUI grid;
    Editor() : grid(&buffer, &view, &params) {
        std::vector<MidiJobEvent> events;
        for (int32_t i = 0; i < kNotes; ++i) {
            const int64_t t = int64_t(i) * 48;
            const uint8_t note = uint8_t(12 + (i * 7) % 120), velocity = uint8_t(40 + i % 80);
            events.push_back(Ev(t, 0x90, note, velocity));
            events.push_back(Ev(t + 240, 0x80, note, 0));
        }
        std::stable_sort(events.begin(), events.end(), [](const MidiJobEvent& a, const MidiJobEvent& b) {
            return MidiEventMs(a) < MidiEventMs(b);
        });
        InitProjectSysXList(&d.mpd_SysXList);
        d.mpd_EventBytes = int32_t(events.size() * sizeof(MidiJobEvent));
        d.mpd_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(d.mpd_EventBytes, kMidiEventMemType));
        std::memcpy(d.mpd_Events, events.data(), events.size() * sizeof(MidiJobEvent));
        ResetQuantizeParams(&params);
        const MidiMeter meter{1000, 480, 4};
        buffer.Load(&d.mpd_Events, &d.mpd_EventBytes, &meter, 1000.0, 0, 1.0);
        grid.Data().SetDivisors(4, 4);
        for (int32_t i = 0; i < 129; ++i) rows[i] = i * kHeight / 121;
        grid.SetLayout(&host, {0, 0, kWidth, kHeight}, &kColors, rows, nullptr);
        grid.SetContext(nullptr);
        grid.SetOctaveCount(10);
        grid.SetLowestNote(12);
        view.mv_Start = 0;
        view.mv_End = 48000;
    }
    ~Editor() { ClearMidiData(&d); }
    // Every tenth note selected with its note-off; the first of them is the one grabbed.
    int32_t SelectEveryTenth() {
        int32_t first = -1, notes = 0;
        for (int32_t i = 0; i < buffer.Count(); ++i) {
            if ((buffer.GetStatus(i) & 0xF0) != 0x90) continue;
            if (notes++ % (kNotes / kSelected) != 0) continue;
            buffer.Select(i, true);
            buffer.Select(buffer.FindPartner(i), true);
            if (first < 0) first = i;
        }
        return first;
    }
    int32_t SumOfSelectedTimes() const {
        int32_t sum = 0;
        for (int32_t i = 0; i < buffer.Count(); ++i)
            if (buffer.IsSelected(i) && (buffer.GetStatus(i) & 0xF0) == 0x90) sum += buffer.GetTime(i);
        return sum;
    }
};

Editor& TheEditor() {
    static Editor e;
    return e;
}

// The edit window's back buffer: a 32-bit memory bitmap of the window's size.
struct BackBuffer {
    ui::DC* dc = ui::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ui::CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    HGDIOBJ old = ui::SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
    GridDcSurface surface{dc};
    ~BackBuffer() {
        ui::SelectObject(dc, old);
        ui::DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
        ui::DeleteDC(dc);
    }
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_GridRedraw(benchmark::State& state) {
    Editor& e = TheEditor();
    BackBuffer back;
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        e.grid.Paint(&back.surface, {0, 0, kWidth, kHeight});
        total += Ms(std::chrono::steady_clock::now() - t0);
        ++n;
    }
    g_redrawMs = total / double(std::max<int64_t>(n, 1));
}

// The grabbed note's first third moves the selection in time; each step is one pixel, back and
// forth, so the notes stay where they are over the run, and is timed with the drawing of what
// it made dirty.
void BM_DragStep(benchmark::State& state) {
    Editor& e = TheEditor();
    const int32_t grabbed = e.SelectEveryTenth();
    const int32_t x = e.grid.TimeToX(e.buffer.GetTime(grabbed) + 20);
    const int32_t row = e.grid.NoteToRow(e.buffer.GetData1(grabbed));
    const int32_t y = (e.rows[row] + e.rows[row + 1]) / 2;
    const int32_t before = e.SumOfSelectedTimes();
    BackBuffer back;
    e.grid.OnMouseDown(0, x, y);
    double total = 0;
    int64_t n = 0;
    int32_t dx = 0;
    for (auto _ : state) {
        dx = dx == 40 ? 39 : 40;
        e.host.dirty = {0, 0, 0, 0};
        const auto t0 = std::chrono::steady_clock::now();
        e.grid.OnMouseMove(0, x + dx, y);
        if (e.host.dirty.r > e.host.dirty.l) e.grid.Paint(&back.surface, e.host.dirty);
        total += Ms(std::chrono::steady_clock::now() - t0);
        ++n;
    }
    e.grid.OnMouseMove(0, x + 40, y);
    e.grid.OnMouseUp(0, x + 40, y);
    g_moved = e.SumOfSelectedTimes() != before ? kSelected : 0;
    g_stepMs = total / double(std::max<int64_t>(n, 1));
}

// Press, a move of 40 pixels and the release that commits it, alternately there and back; the
// release alone is timed.
void BM_DragCommit(benchmark::State& state) {
    Editor& e = TheEditor();
    double total = 0;
    int64_t n = 0;
    bool back = false;
    for (auto _ : state) {
        int32_t grabbed = -1;
        for (int32_t i = 0; i < e.buffer.Count() && grabbed < 0; ++i)
            if (e.buffer.IsSelected(i) && (e.buffer.GetStatus(i) & 0xF0) == 0x90) grabbed = i;
        const int32_t x = e.grid.TimeToX(e.buffer.GetTime(grabbed) + 20);
        const int32_t row = e.grid.NoteToRow(e.buffer.GetData1(grabbed));
        const int32_t y = (e.rows[row] + e.rows[row + 1]) / 2;
        const int32_t to = back ? x - 40 : x + 40;
        back = !back;
        e.grid.OnMouseDown(0, x, y);
        e.grid.OnMouseMove(0, to, y);
        const auto t0 = std::chrono::steady_clock::now();
        e.grid.OnMouseUp(0, to, y);
        total += Ms(std::chrono::steady_clock::now() - t0);
        ++n;
    }
    g_commitMs = total / double(std::max<int64_t>(n, 1));
}

}  // namespace

BENCHMARK(BM_GridRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragCommit)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double redraw = g_redrawMs / kFrameMs, step = g_stepMs / kFrameMs, commit = g_commitMs / kFrameMs;
    const bool ok = redraw <= 0.5 && step <= 1.0 && commit <= 1.0 && g_moved == kSelected;
    std::printf("MIDI editor, %d notes at %dx%d: redraw %.3f ms (%.3f of a %.0f ms frame, limit 0.5), drag step of %d notes %.3f ms "
                "(%.3f, limit 1), commit %.3f ms (%.3f, limit 1)%s: %s\n",
                kNotes, kWidth, kHeight, g_redrawMs, redraw, kFrameMs, g_moved, g_stepMs, step, g_commitMs, commit,
                g_moved == kSelected ? "" : " (the drag moved nothing)", ok ? "ok" : "OVER THE LIMIT");
    return ok ? 0 : 1;
}
