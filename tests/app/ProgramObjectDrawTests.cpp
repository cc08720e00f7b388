// Objects of a virtual project as the running program draws them: the waveform inside an
// object is its source's overview at the source's scale, and a WAV dropped on a track is drawn
// where it landed at once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ProgramVipFixture.h"
#include "core/PaneCoords.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/TestDialog.h"
#include "view/ZoomScroll.h"

namespace {

class ProgramObjectDrawTest : public apptest::ProgramVipFixture {
protected:
    void OpenVip(const std::string& tracks) {
        ProgramVipFixture::OpenVip(tracks, kVipRate * 4);
        if (HasFatalFailure()) return;
        ASSERT_NE(view_, nullptr);
        Repaint();
    }
    void Repaint() {
        view_->InvalidateRect(nullptr, false);
        view_->UpdateWindow();
        Pump();
    }
    COLORREF Pixel(int x, int y) const {
        ui::DC* dc = ui::GetDC(view_->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(view_->Handle(), dc);
        return c;
    }
    PaneView* Pane(int32_t track) {
        ListNode* n = ListFirst(&pi_->pi_Tracks);
        while (n && track-- > 0) n = ListNext(n);
        return n ? &FromNode<SampleInfo>(n)->si_Panes[0] : nullptr;
    }
    // A stereo source shows its left channel in the upper half of the object, its right in the
    // lower; the rows of one half's column x drawn in the waveform's fill or outline: first and last.
    struct Band {
        int top = -1, bottom = -1;
        int middle = 0, half = 0;  // where the channel's zero line belongs, and its height
    };
    Band ChannelBand(const PaneView* pv, int x, int channel) const {
        Band b;
        b.half = pv->pv_Height / 2;
        const int first = pv->pv_Top + channel * b.half;
        b.middle = first + b.half / 2;
        // The left channel's sine is filled just below its zero line.
        const COLORREF fill = Pixel(x, pv->pv_Top + b.half / 2 + 1);
        for (int y = first + 1; y < first + b.half - 1; ++y) {
            const COLORREF c = Pixel(x, y);
            if (c != fill && c != RGB(0, 0, 0)) continue;
            if (b.top < 0) b.top = y;
            b.bottom = y;
        }
        return b;
    }
    // A sine of amplitude a (of 32767) spans a/32767 of its half about the half's middle.
    static void ExpectSine(const Band& b, double amplitude, const char* what) {
        const double reach = amplitude / 32767.0 * b.half / 2;
        EXPECT_NEAR(b.middle - b.top, reach, 1.0) << what << ": rows " << b.top << ".." << b.bottom;
        EXPECT_NEAR(b.bottom - b.middle, reach, 1.0) << what << ": rows " << b.top << ".." << b.bottom;
    }
};

// A sine at 20000 of 32767 fills 61 % of the object's height about its middle; scaled onto
// half the source's range it would fill the whole object.
TEST_F(ProgramObjectDrawTest, ObjectShowsItsSourceAtTheSourcesScale) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 88200 0 88200\n");
    if (HasFatalFailure()) return;
    PaneView* pv = Pane(0);
    ASSERT_NE(pv, nullptr);
    // Over a cycle per column every column reaches both peaks.
    SetVisibleRange(pi_, 0, 88200);
    Repaint();
    for (int32_t at : {10000, 44100, 80000}) {
        const int x = SamplePosToPixel(pv, at);
        ExpectSine(ChannelBand(pv, x, 0), 20000, "left");
    }
}

// Dropped past the object on track 1, the file's object is drawn at the drop place at once.
TEST_F(ProgramObjectDrawTest, DroppedWavIsDrawnWhereItWasDropped) {
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    if (HasFatalFailure()) return;
    const std::string drop = dir_ + "drop.wav";
    apptest::WriteAll(drop, apptest::StereoWaveImage(
                                kVipRate, [](int i) { return int16_t(10000 * std::sin(i * 0.05)); },
                                [](int) { return int16_t(0); }));
    PaneView* pv = Pane(0);
    ASSERT_NE(pv, nullptr);
    SetVisibleRange(pi_, 0, 88200);
    Repaint();
    const int x = SamplePosToPixel(pv, 40000);
    ASSERT_TRUE(ui::test::DropFiles(view_->Handle(), {drop}, x, pv->pv_Top + pv->pv_Height / 4));
    Pump();
    const std::vector<apptest::Span> spans = apptest::Spans(FirstTrack(pi_));
    ASSERT_EQ(spans.size(), 2u);
    const int inside = SamplePosToPixel(pv, spans[1].start + 10000);
    ASSERT_LT(inside, pv->pv_Left + pv->pv_Width - 1) << "the new object lies in the view";
    ExpectSine(ChannelBand(pv, inside, 0), 10000, "left");
}

}  // namespace
