/*
 * Runs the comb echo effect: a settings dialog, a looping preview behind its TEST button and the
 * processor that renders a range. The dialog writes each entry straight into one shared settings
 * object, which the processor reads when a run is prepared and at each pass. The preview takes its
 * own copy when it starts, so values typed while it plays are heard at the next start. Both ways
 * of rendering work on 16-bit samples and put the longest lead of source material before the
 * wanted frames, so that the echoes are already sounding at the first frame handed out.
 */
#include "ui/spectral/CombEchoDialog.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DSP/room/CombEcho.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "ui/edit/DialogKit.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/Transport.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/SpectralRun.h"
#include "ui/spectral/SpectralSource.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
constexpr const char* kModule = "COMBECHO";

// Keeps the values from one opening of the dialog to the next within a program run, except the
// algorithm, which is reset when the dialog opens.
CombEchoSettings g_Settings;

// "TEST": each buffer of the preview unit is the echo of its frames, the combs starting from
// silence and primed by the D[11] frames before the buffer; the range plays in a loop, in mono.
struct CombEchoPreview : spectralsrc::LoopingRange {
    // The most new frames echoed in one step; scratch holds this many plus the lead.
    static constexpr int32_t kPiece = 16384;
    CombEchoSettings settings;
    CombEchoWork work;
    std::vector<int16_t> scratch;
    // All in frames of the track: the range that loops, the next frame to be heard, and the number
    // of frames read ahead of each piece to prime the combs.
    int32_t rangeStart = 0, rangeEnd = 0, outPos = 0, lead = 0;
    // Zero makes FillCombEchoPreview deliver silence, so it is set only once the range, the
    // settings and the buffers are in place.
    std::atomic<int32_t> ready{0};

    // ready is cleared before the range is closed, so a fill that starts afterwards does not touch
    // it. Also called when no preview was ever started.
    void Release() {
        ready = 0;
        CloseRange(kModule);
    }
} g_Preview;

// Returns 1 when the preview plays. After each failure the preview is released again and 0 is
// returned, so no half-built state remains.
int32_t StartCombEchoPreview(ProjektInfo* pi) {
    CombEchoPreview& p = g_Preview;
    p.Release();
    ProjektInfo* project = nullptr;
    int32_t a = 0, b = 0;
    if (!pi || !SpectralWorkRange(pi, &project, &a, &b) || b <= a) return 0;
    SampleInfo* first = FirstTrack(project);
    if (!first || first->si_Channels <= 0 || !p.OpenRange(project, kModule)) return p.Release(), 0;
    p.settings = g_Settings;
    int32_t d[kCombCount];
    float g[kCombCount];
    CombEchoDelays(p.settings, d, g);
    // The last entry of the delay list is the lead for the whole set of combs.
    p.lead = d[kCombCount - 1];
    try {
        p.scratch.assign(size_t(p.lead + CombEchoPreview::kPiece), 0);
    } catch (const std::bad_alloc&) {
        return p.Release(), 0;
    }
    if (!p.work.Reserve(p.settings)) return p.Release(), 0;
    // The whole track is read, so that a buffer at the range's start is primed from before it.
    p.SetRange(0, int32_t(first->si_Size / first->si_Channels), p.lead + CombEchoPreview::kPiece);
    // The range is not empty here, because b <= a was refused above; the fill loop relies on this
    // to advance by at least one frame per step.
    p.rangeStart = a, p.rangeEnd = b, p.outPos = a;
    // Has to come before the start, since buffers requested while it is 0 are filled with silence.
    p.ready = 1;
    if (!StartEffectPreview(pi, kCombEchoPreviewKind, 1)) return p.Release(), 0;
    return 1;
}

void RegisterCombEchoTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCombEchoDialogId, "DSP 7", 170, 110);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Delay", 5, 7, 40, 9);
    add(ControlKind::kEdit, kCeDelayId, "", 50, 5, 50, 12);
    add(ControlKind::kStatic, kStatic, "Feedback", 5, 22, 40, 9);
    add(ControlKind::kEdit, kCeFeedbackId, "", 50, 20, 50, 12);
    add(ControlKind::kStatic, kStatic, "from", 5, 37, 40, 9);
    add(ControlKind::kEdit, kCeFromId, "", 50, 35, 25, 12);
    add(ControlKind::kStatic, kStatic, "to", 80, 37, 15, 9);
    add(ControlKind::kEdit, kCeToId, "", 95, 35, 25, 12);
    add(ControlKind::kGroupBox, kStatic, "Algorithmus", 105, 2, 60, 50);
    // WS_GROUP on the first button makes the three radio buttons one group, of which one is
    // checked at a time.
    add(ControlKind::kRadioButton, kCeCombId, "1", 110, 12, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kCeAllpassId, "2", 110, 24, 40, 10);
    add(ControlKind::kRadioButton, kCeSilentId, "3", 110, 36, 40, 10);
    add(ControlKind::kButton, kCeTestId, "TEST", 109, 90, 50, 12);
    add(ControlKind::kDefButton, IDOK, "OK", 5, 90, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 57, 90, 50, 12);
    ui::RegisterDialogTemplate(t);
}

class CombEchoDialog : public ui::Dialog {
public:
    explicit CombEchoDialog(ProjektInfo* pi) : ui::Dialog(kCombEchoDialogId), pi_(pi) {}

    bool OnInitDialog() override {
        g_Settings.algorithm = 1;
        // Setting the texts raises change messages; without this guard they would be parsed back
        // into the settings, and the feedback would lose what "%f" rounds away after six decimals.
        refreshing_ = true;
        SetDlgItemText(kCeDelayId, editui::Format("%d", int(g_Settings.delay)).c_str());
        SetDlgItemText(kCeFeedbackId, editui::Format("%f", double(g_Settings.feedback)).c_str());
        SetDlgItemText(kCeFromId, editui::Format("%d", int(g_Settings.from)).c_str());
        SetDlgItemText(kCeToId, editui::Format("%d", int(g_Settings.to)).c_str());
        CheckDlgButton(kCeCombId, BST_CHECKED);
        refreshing_ = false;
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        // The settings follow each keystroke, while the text stays as typed. An empty delay field
        // parses as 0 and gives 1, a delay of 40000 gives 32767, and a "from" of 15 gives 12.
        if (code == int(EN_CHANGE) && !refreshing_) {
            const std::string text = GetDlgItemText(i).substr(0, 12);
            // The bounds the run keeps: a delay of at least 1, combs within 0..12.
            if (i == kCeDelayId) g_Settings.delay = std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), 1, 32767);
            else if (i == kCeFeedbackId) g_Settings.feedback = std::clamp(std::strtof(text.c_str(), nullptr), -10.0f, 10.0f);
            else if (i == kCeFromId) g_Settings.from = std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), 0, 12);
            else if (i == kCeToId) g_Settings.to = std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), 0, 12);
            return true;
        }
        if (code == int(BN_CLICKED) && (i == kCeCombId || i == kCeAllpassId || i == kCeSilentId)) {
            // Derives the algorithm number 1, 2 or 3 from the button id, so the three ids have to
            // stay consecutive and in this order.
            g_Settings.algorithm = i - kCeCombId + 1;
            return true;
        }
        if (code == int(BN_CLICKED) && i == kCeTestId) {
            // A second click stops the preview; otherwise one starts with the values typed now.
            if (StopEffectPreview(pi_, kCombEchoPreviewKind)) StartCombEchoPreview(pi_);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        StopTest();
        ui::Dialog::OnOK();
    }
    void OnCancel() override {
        StopTest();
        ui::Dialog::OnCancel();
    }

private:
    // Playback is stopped first, then the range it reads from is released. The release also
    // happens when nothing is playing, for a preview that ended by itself.
    void StopTest() {
        if (PlaybackRunning) StopEffectPreview(pi_, kCombEchoPreviewKind);
        g_Preview.Release();
    }
    ProjektInfo* pi_;
    bool refreshing_ = false;
};

// The whole pass read first (with the D[11] samples before the range), echoed, then handed out.
class CombEchoProcessor : public EffectProcessor {
public:
    // Sizes the buffers for one pass and returns the number of frames it will deliver, or -1 when
    // memory runs out. At most two channels are possible, as channels_ holds two buffers.
    int64_t Prepare(const EffectRunInfo& info) override {
        info_ = info;
        int32_t d[kCombCount];
        float g[kCombCount];
        CombEchoDelays(g_Settings, d, g);
        lead_ = d[kCombCount - 1];
        // A range from 1000 to 5000 with a lead of 300 needs 4300 frames per channel, and reading
        // then begins at 700.
        const size_t n = size_t(info.end - info.start) + size_t(lead_);
        try {
            for (auto& c : channels_) c.assign(n, 0);
            read_.assign(size_t(info.channels) * 65536, 0.0f);
        } catch (const std::bad_alloc&) {
            ShowMessage("Katastrophe: Kein Speicher", kMbOk);
            return -1;
        }
        return info.end - info.start;
    }

    // Loads lead and range of the pass into one 16-bit buffer per channel and runs the echo over
    // them in place. Each pass overwrites the buffers completely, so nothing of an earlier pass
    // remains.
    void BeginPass(int32_t, int32_t track, int32_t firstChannel) override {
        SampleInfo* si = TrackAt(info_.project, track);
        const int32_t ch = info_.channels;
        const int64_t from = info_.start - lead_, n = int64_t(channels_[0].size());
        // Reads in blocks because read_ holds 65536 frames: 100000 frames come as 65536 and then
        // 34464.
        for (int64_t at = 0; at < n; at += 65536) {
            const int32_t m = int32_t(std::min<int64_t>(65536, n - at));
            spectralsrc::ReadPassFrames(si, firstChannel, ch, from + at, m, read_.data(), kModule);
            for (int32_t f = 0; f < m; ++f)
                for (int32_t k = 0; k < ch; ++k)
                    channels_[size_t(k)][size_t(at + f)] =
                        int16_t(std::clamp(int32_t(read_[size_t(f * ch + k)]), -32768, 32767));
        }
        for (int32_t k = 0; k < ch; ++k)
            ProcessCombEcho(g_Settings, channels_[size_t(k)].data(), int32_t(channels_[size_t(k)].size()));
        emitted_ = 0;
    }

    // Ignores the input, since BeginPass has already read the source itself. The calls of one pass
    // together may not ask for more frames than Prepare returned, because the position is not
    // checked against the buffer's end.
    int32_t Process(const float*, int32_t frames, float* out, int32_t capacity) override {
        const int32_t n = std::min(frames, capacity);
        const int32_t ch = info_.channels;
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k)
                out[f * ch + k] = channels_[size_t(k)][size_t(lead_ + emitted_ + f)] * (1.0f / 32768.0f);
        emitted_ += n;
        return n;
    }

private:
    EffectRunInfo info_{};
    int32_t lead_ = 0;
    // Frames of the current pass already handed out, not counting the lead.
    int64_t emitted_ = 0;
    std::vector<int16_t> channels_[2];
    std::vector<float> read_;
};

int32_t RunCombEcho(EffectCall& call) {
    RegisterCombEchoTemplate();
    // The project of the call comes first, its target is used when there is none.
    CombEchoDialog dlg(call.project ? call.project : call.target);
    return dlg.DoModal() == IDOK ? 1 : 0;
}

EffectProcessor* CombEchoProcessorMaker(EffectCall&) { return new CombEchoProcessor(); }

}  // namespace

// Hands out the live settings, not a copy: a change made through it applies to the next run and to
// the next preview start.
CombEchoSettings& CombEchoDialogSettings() { return g_Settings; }

// Fills the unit's current ring buffer and returns 1. A missing buffer or a sample size other than
// 2 bytes returns 0 with nothing written; a preview that is not ready, or belongs to another
// project, returns 0 with silence.
int32_t FillCombEchoPreview(PlayUnit* unit) {
    if (!unit) return 0;
    char* buffer = unit->pu_Buffer[unit->pu_Ring];
    CombEchoPreview& p = g_Preview;
    const int32_t ch = std::max(unit->pu_Channels, 1);
    if (!buffer || unit->pu_BytesPerSample != 2) return 0;
    if (!p.ready || !unit->pu_Project || unit->pu_Project != p.project || p.channels <= 0) {
        std::memset(buffer, 0, size_t(unit->pu_BufferBytes));
        return 0;
    }
    auto* out = reinterpret_cast<int16_t*>(buffer);
    // A buffer of 8192 bytes in stereo holds 2048 frames.
    const int32_t frames = unit->pu_BufferBytes / (2 * ch);
    for (int32_t done = 0; done < frames;) {
        if (p.outPos >= p.rangeEnd || p.outPos < p.rangeStart) p.outPos = p.rangeStart;
        // A piece ends at the range's end at the latest, so the loop point always falls between
        // two pieces and the next one is primed from before the range's start.
        const int32_t n = std::min({CombEchoPreview::kPiece, frames - done, p.rangeEnd - p.outPos});
        // The lead before the track's start is silence.
        const int32_t from = p.outPos - p.lead, silent = std::max(0, -from), count = p.lead + n - silent;
        // With outPos 100 and a lead of 300, from is -200: 200 frames of silence come first, and n
        // + 100 frames are read from position 0.
        std::fill_n(p.scratch.data(), size_t(silent), int16_t(0));
        p.pos = from + silent;
        p.ReadLooping(count);
        for (int32_t f = 0; f < count; ++f)
            p.scratch[size_t(silent + f)] = spectralsrc::Saturate(p.in[size_t(f * p.channels)]);
        ProcessCombEchoWith(p.settings, p.work, p.scratch.data(), p.lead + n);
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k) out[size_t(done + f) * size_t(ch) + size_t(k)] = p.scratch[size_t(p.lead + f)];
        p.outPos += n;
        done += n;
    }
    // May equal the range's end; the wrap to the start happens when the next buffer is filled.
    unit->pu_ReadPos = p.outPos;
    return 1;
}

void InstallCombEchoEntries() {
    SetEffectEntry(kCombEchoEffect, {RunCombEcho, CombEchoProcessorMaker, 0});
}
