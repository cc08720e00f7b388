/*
 * Convolves a range with the first track of another open wave project, or with an impulse handed
 * in as two float vectors, and runs the modal dialog that picks the sample and the mix.
 * RunConvolution opens the dialog; OK and Preview leave the picked project in g_Chosen, from which
 * the maker builds a processor together with g_Values. The processor needs Prepare first, which
 * loads the impulse and fixes the output length, then BeginPass before the blocks of a pass go
 * through Process and Flush. Both work on one stereo buffer at 16 bit scale, and Emit takes the
 * convolver's latency off the front of the output.
 */
#include "ui/spectral/ConvolutionDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "DSP/room/RoomConvolver.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/SpectralSource.h"

using editui::Item;
using ui::ControlKind;

namespace {

// The same number selects the dispatcher entry, the copy bit, the crossfade switch and the
// preview, so these have to change together.
constexpr int32_t kEffect = 31;
constexpr int32_t kStatic = editui::kStaticId;
constexpr const char* kModule = "CONVOLUTION";
// Frames of one convolver step, used for both block sizes of the layout. Prepare relies on
// kPartition + 1 being no multiple of it.
constexpr int32_t kPartition = 4096;

// Sliders and edits write here at once, not at OK, so changed numbers also outlast a cancelled
// dialog.
ConvolutionValues g_Values;
// Not owned. RunConvolution clears it before the dialog opens, so a project picked in an earlier
// run is not taken for this run's choice.
ProjektInfo* g_Chosen = nullptr;  // the sample of the last OK or Preview

void RegisterConvolutionTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kConvolutionDialogId, "Convolution", 250, 120);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Convolution S&ample:", 5, 7, 75, 9);
    add(ControlKind::kComboDropList, kCvSampleListId, "", 80, 5, 160, 14, WS_VSCROLL);
    add(ControlKind::kGroupBox, kStatic, "M i x", 5, 25, 240, 50);
    add(ControlKind::kStatic, kStatic, "Original: %", 10, 38, 50, 9);
    add(ControlKind::kSlider, kCvOriginalFaderId, "", 65, 36, 130, 12);
    add(ControlKind::kEdit, kCvOriginalEditId, "", 200, 36, 35, 12);
    add(ControlKind::kStatic, kStatic, "&Result: (dB)", 10, 56, 50, 9);
    add(ControlKind::kSlider, kCvResultFaderId, "", 65, 54, 130, 12);
    add(ControlKind::kEdit, kCvResultEditId, "", 200, 54, 35, 12);
    add(ControlKind::kButton, kCvPreviewId, "Pre&view", 5, 82, 50, 12);
    add(ControlKind::kCheckBox, kCvCreateCopyId, "Create copy", 65, 83, 60, 10);
    add(ControlKind::kCheckBox, kCvCrossfadeId, "Create Crossfade", 130, 83, 75, 10);
    add(ControlKind::kDefButton, IDOK, "OK", 5, 102, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 57, 102, 50, 12);
    ui::RegisterDialogTemplate(t);
}

// Looks at the first 7 characters and ignores case, so "preview 2" and "Previewed" both match.
// FillSamples uses it to keep such projects off the list.
bool StartsWithPreview(const char* name) { return strncasecmp(name, "Preview", 7) == 0; }

// A project's name as the list shows it: without its file's extension.
std::string ShownName(const ProjektInfo* p) {
    std::string n = p->pi_Name;
    // Cuts at the last dot, and a dot in first place does not count: "hall.ir.wav" becomes
    // "hall.ir", while ".wav" stays whole.
    const size_t dot = n.rfind('.');
    if (dot != std::string::npos && dot > 0) n.resize(dot);
    return n;
}

// The first track's channels as floats at +-1: left and right (a mono sample twice).
bool ReadSample(ProjektInfo* sample, std::vector<float>* left, std::vector<float>* right) {
    SampleInfo* si = sample ? FirstTrack(sample) : nullptr;
    // si_Size counts the values of all channels together, hence the division by si_Channels below.
    // With 1 value on 2 channels that gives 0 frames: the read succeeds with empty vectors, and
    // Prepare refuses them.
    if (!si || si->si_Channels < 1 || si->si_Size <= 0) return false;
    const int32_t channels = std::min(si->si_Channels, 2);
    // A longer sample is cut, not refused: 9,000,000 stereo values are 4,500,000 frames, of which
    // the first 4,194,304 are kept.
    const int64_t frames = std::min<int64_t>(si->si_Size / si->si_Channels, kMaxConvolutionSample);
    std::vector<float> block(size_t(channels) * 65536);
    // At the full length each side takes 16 MiB (4,194,304 floats of 4 bytes). Running out of
    // memory here is reported like a missing sample.
    try {
        left->assign(size_t(frames), 0.0f);
        right->assign(size_t(frames), 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Reads in pieces to keep the block buffer small: 150,000 frames come as 65,536, 65,536 and
    // 18,928.
    for (int64_t at = 0; at < frames; at += 65536) {
        const int32_t n = int32_t(std::min<int64_t>(65536, frames - at));
        spectralsrc::ReadPassFrames(si, 0, channels, at, n, block.data(), kModule);
        // The right index f * channels + channels - 1 is f for mono, the same value as the left,
        // and 2 * f + 1 for stereo.
        for (int32_t f = 0; f < n; ++f) {
            (*left)[size_t(at + f)] = block[size_t(f * channels)] / 32768.0f;
            (*right)[size_t(at + f)] = block[size_t(f * channels + channels - 1)] / 32768.0f;
        }
    }
    return true;
}

// The impulse comes from one of two sources: a project read in Prepare, or vectors given at
// construction, in which case sample_ is null. In a pass, drop_ counts down the latency still to
// discard and produced_ counts up to total_, the length promised by Prepare.
class ConvolutionProcessor : public EffectProcessor {
public:
    // The project is not owned and is read in Prepare, so it has to stay open until then.
    ConvolutionProcessor(ProjektInfo* sample, int32_t resultDb, int32_t original)
        : sample_(sample), resultDb_(resultDb), original_(original) {}
    // An impulse already read and shaped (the room simulation's).
    ConvolutionProcessor(std::vector<float> left, std::vector<float> right, int32_t resultDb, int32_t original,
                         bool keepTail)
        : sample_(nullptr), resultDb_(resultDb), original_(original), keepTail_(keepTail), left_(std::move(left)),
          right_(std::move(right)) {}

    // Returns the number of frames a pass will yield, or -1 after telling the user why it can't
    // run.
    int64_t Prepare(const EffectRunInfo& info) override {
        info_ = info;
        // Moving the vectors out frees the impulse's memory when Prepare returns. It also leaves
        // the members empty, so a processor built from an impulse can be prepared just once.
        std::vector<float> left = std::move(left_), right = std::move(right_);
        if (sample_ && !ReadSample(sample_, &left, &right)) {
            ShowMessage(GetResString(210, "There is no convolution sample selectet !"), kMbOk);
            return -1;
        }
        // Also catches a sample project whose track is shorter than one frame.
        if (left.empty() || right.size() != left.size()) {
            ShowMessage(GetResString(208, "There is no impulseresponse sample selectet!"), kMbOk);
            return -1;
        }
        const int32_t frames = int32_t(left.size());
        RoomLayout layout;
        layout.mode = 0;
        layout.smallBlock = layout.largeBlock = kPartition;
        const float* impulse[2] = {left.data(), right.data()};
        // A play block that is no multiple of the step: the output is one step late whatever
        // the blocks the run gives (the last one is shorter), and the flush makes it up.
        if (!convolver_.Prepare(layout, impulse, frames, kPartition + 1)) {
            ShowMessage("Not enough memory for the convolution.", kMbOk);
            return -1;
        }
        // The dB value becomes a factor: -40 gives 0.01, -10 about 0.316, 0 gives 1 and 20 gives
        // 10. The original is a plain percentage, so 50 gives 0.5 and 0 leaves the convolved
        // signal alone.
        mix_.wet = float(std::pow(10.0, resultDb_ / 20.0));
        mix_.dry = float(original_) * 0.01f;
        mix_.out = 1.0f;
        // Room for kEffectBlockFrames stereo frames, even for mono passes; Process and Flush limit
        // their blocks to this size.
        pair_.assign(2 * size_t(kEffectBlockFrames), 0.0f);
        // A range of 100,000 frames with an impulse of 48,000 yields 100,000, or 148,000 when the
        // tail is kept.
        total_ = info.end - info.start + (keepTail_ ? frames : 0);
        return total_;
    }

    void BeginPass(int32_t, int32_t, int32_t firstChannel) override {
        // Clears the convolver's history, so the tail of the previous pass does not ring into this
        // one.
        convolver_.Reset();
        // In a one-channel pass the side tells which half of the stereo result belongs to the
        // channel, so firstChannel must be 0 or 1 there. Stereo passes don't use it.
        side_ = info_.channels == 1 ? firstChannel : 0;
        drop_ = convolver_.Latency();
        produced_ = 0;
    }

    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        // Frames beyond capacity or kEffectBlockFrames are not taken in, so the caller has to keep
        // its blocks within both.
        frames = std::min({frames, capacity, int32_t(kEffectBlockFrames)});
        Pair(in, frames);
        // The result replaces the input in pair_, where Emit picks it up.
        convolver_.Process(pair_.data(), frames, mix_);
        return Emit(frames, out);
    }

    // The convolver's latency (and a kept tail) made up by silence.
    int32_t Flush(float* out, int32_t capacity) override {
        const int64_t wanted = total_ - produced_;
        if (wanted <= 0) return 0;
        // Asks for enough silence to push out the frames still to be discarded as well as those
        // still owed: 100 owed with 4,096 to drop make 4,196, before the limits of capacity and
        // block size apply.
        const int32_t n = int32_t(std::min<int64_t>({int64_t(capacity), int64_t(kEffectBlockFrames), wanted + drop_}));
        // pair_ still holds the output of the last block, which would otherwise be convolved
        // again.
        std::fill(pair_.begin(), pair_.begin() + 2 * n, 0.0f);
        convolver_.Process(pair_.data(), n, mix_);
        return Emit(n, out);
    }

private:
    // Brings the input from +-1 to 16 bit scale, undone in Emit. A mono channel goes to both
    // sides, so that it meets the left and the right impulse and Emit can choose between the
    // results.
    void Pair(const float* in, int32_t n) {
        for (int32_t f = 0; f < n; ++f) {
            if (info_.channels == 2) {
                pair_[2 * size_t(f)] = in[2 * f] * 32768.0f;
                pair_[2 * size_t(f) + 1] = in[2 * f + 1] * 32768.0f;
            } else {
                pair_[2 * size_t(f)] = pair_[2 * size_t(f) + 1] = in[f] * 32768.0f;
            }
        }
    }
    int32_t Emit(int32_t frames, float* out) {
        // With 4,096 frames to drop, a block of 1,000 is swallowed whole and leaves 3,096; a
        // following block of 4,000 then yields its last 904.
        const int32_t skip = int32_t(std::min<int64_t>(drop_, frames));
        drop_ -= skip;
        // The second bound keeps a pass from running past the length Prepare returned.
        const int32_t n = int32_t(std::min<int64_t>(frames - skip, total_ - produced_));
        const float* from = pair_.data() + 2 * size_t(skip);
        for (int32_t f = 0; f < n; ++f) {
            if (info_.channels == 2) {
                out[2 * f] = from[2 * f] * (1.0f / 32768.0f);
                out[2 * f + 1] = from[2 * f + 1] * (1.0f / 32768.0f);
            } else {
                out[f] = from[2 * f + side_] * (1.0f / 32768.0f);
            }
        }
        produced_ += n;
        return n;
    }

    ProjektInfo* sample_;
    int32_t resultDb_, original_;
    bool keepTail_ = false;
    std::vector<float> left_, right_;
    EffectRunInfo info_{};
    RoomConvolver convolver_;
    RoomMix mix_;
    std::vector<float> pair_;
    int32_t side_ = 0;
    int64_t drop_ = 0, produced_ = 0, total_ = 0;
};

// Edits g_Values while it is open, whereas the copy and crossfade switches are stored by OK alone.
class ConvolutionDialog : public ui::Dialog {
public:
    explicit ConvolutionDialog(ProjektInfo* pi) : ui::Dialog(kConvolutionDialogId), pi_(pi) {}

    bool OnInitDialog() override {
        ui::SendMessage(GetDlgItem(kCvOriginalFaderId), TBM_SETRANGE, 1, MAKELONG(0, 100));
        // The fader runs from 0 to 60 and stands for -40 to 20 dB, so position and value differ by
        // 40: -10 dB sits at position 30.
        ui::SendMessage(GetDlgItem(kCvResultFaderId), TBM_SETRANGE, 1, MAKELONG(0, 60));
        const uint32_t copyBit = CreateCopyBit(kEffect);
        // The default -1 has all bits set, so the box starts checked as long as nothing was saved.
        CheckDlgButton(kCvCreateCopyId, (uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1)) & copyBit)
                                            ? BST_CHECKED
                                            : BST_UNCHECKED);
        CheckDlgButton(kCvCrossfadeId, CrossfadeSwitch(kEffect) ? BST_CHECKED : BST_UNCHECKED);
        FillSamples();
        // Comes after the fader ranges, so that the positions it sets fall inside them.
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // lParam holds the slider's window; it is zero for a scroll bar of the dialog itself,
        // which goes to the base class.
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            const int32_t id = ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            const int32_t pos = int32_t(ui::SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
            if (id == kCvOriginalFaderId) g_Values.original = std::clamp(pos, 0, 100);
            if (id == kCvResultFaderId) g_Values.resultDb = std::clamp(pos - 40, -40, 20);
            Refresh();
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_CHANGE) && !refreshing_ && (i == kCvOriginalEditId || i == kCvResultEditId)) {
            const std::string text = GetDlgItemText(i).substr(0, 10);
            char* end = nullptr;
            const long v = std::strtol(text.c_str(), &end, 10);
            // Text without a leading number, such as an empty field or a lone "-", leaves the
            // value alone, so that "-12" can be typed character by character.
            if (end == text.c_str()) return true;
            if (i == kCvOriginalEditId) g_Values.original = int32_t(std::clamp(v, 0L, 100L));
            else g_Values.resultDb = int32_t(std::clamp(v, -40L, 20L));
            // Moves the sliders but leaves the text alone, since rewriting it would interfere with
            // typing. A typed 150 therefore stays visible while the stored value is 100.
            ui::SendMessage(GetDlgItem(kCvOriginalFaderId), TBM_SETPOS, 1, LPARAM(g_Values.original));
            ui::SendMessage(GetDlgItem(kCvResultFaderId), TBM_SETPOS, 1, LPARAM(g_Values.resultDb + 40));
            return true;
        }
        if (code == int(BN_CLICKED) && i == kCvPreviewId) {
            if (ProjektInfo* s = Chosen()) {
                // Has to be set before the preview starts, because ConvolutionProcessorMaker makes
                // nothing without it.
                g_Chosen = s;
                StartOfflinePreview(pi_, kEffect, pi_);
            }
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        ProjektInfo* s = Chosen();
        if (!s) return;  // the message is shown; nothing to convolve with
        g_Chosen = s;
        const uint32_t bit = CreateCopyBit(kEffect);
        const uint32_t flags = uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1));
        // Changes this effect's bit and keeps those of the others. The cast to int32_t before
        // double stores a full set of bits as -1 instead of 4294967295.
        editui::SetSetting("Factors", "UndoFunctionFlags",
                           double(int32_t(IsDlgButtonChecked(kCvCreateCopyId) == BST_CHECKED ? flags | bit : flags & ~bit)));
        SetCrossfadeSwitch(kEffect, IsDlgButtonChecked(kCvCrossfadeId) == BST_CHECKED);
        EndDialog(IDOK);
    }

private:
    void Refresh() {
        // Setting the text can raise EN_CHANGE; the flag stops OnCmdMsg from parsing what is
        // written here.
        refreshing_ = true;
        SetDlgItemText(kCvOriginalEditId, editui::Format("%d", int(g_Values.original)).c_str());
        SetDlgItemText(kCvResultEditId, editui::Format("%ld", long(g_Values.resultDb)).c_str());
        ui::SendMessage(GetDlgItem(kCvOriginalFaderId), TBM_SETPOS, 1, LPARAM(g_Values.original));
        ui::SendMessage(GetDlgItem(kCvResultFaderId), TBM_SETPOS, 1, LPARAM(g_Values.resultDb + 40));
        refreshing_ = false;
    }

    // The preferred sample first (or " "), then every other open wave project.
    void FillSamples() {
        const HWND list = GetDlgItem(kCvSampleListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        std::vector<std::string> names;
        bool preferred = false;
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
                ProjektInfo* p = FromNode<ProjektInfo>(n);
                if (p == pi_ || p->pi_Kind != kProjektWave || StartsWithPreview(p->pi_Name)) continue;
                // The first match is held back from the names and put in front below. A further
                // project with the same shown name is listed normally.
                if (!preferred && ShownName(p) == g_Values.preferred) {
                    preferred = true;
                    continue;
                }
                names.push_back(ShownName(p));
            }
        // The first entry is the one selected. Without an open preferred sample it is a blank,
        // which Chosen refuses, so the user has to pick one.
        names.insert(names.begin(), preferred ? std::string(g_Values.preferred) : std::string(" "));
        for (const std::string& n : names) ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
    }

    // The sample project chosen, or null with message 210.
    ProjektInfo* Chosen() {
        const HWND list = GetDlgItem(kCvSampleListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        char name[260] = {};
        if (i >= 0) ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
        ProjektInfo* found = nullptr;
        // The list carries names without pointers, so the project is searched again by its shown
        // name, which must be formed exactly as in FillSamples.
        if (name[0] && std::strcmp(name, " ") != 0 && Global)
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n && !found; n = ListNext(n))
                if (ShownName(FromNode<ProjektInfo>(n)) == name && FromNode<ProjektInfo>(n) != pi_ &&
                    FromNode<ProjektInfo>(n)->pi_Kind == kProjektWave)
                    found = FromNode<ProjektInfo>(n);
        if (!found) {
            ShowMessage(GetResString(210, "There is no convolution sample selectet !"), kMbOk);
            return nullptr;
        }
        // Remembered for Preview as well as for OK, so a sample tried out and then cancelled still
        // comes first next time.
        std::snprintf(g_Values.preferred, sizeof g_Values.preferred, "%s", ShownName(found).c_str());
        return found;
    }

    ProjektInfo* pi_;
    bool refreshing_ = false;
};

int32_t RunConvolution(EffectCall& call) {
    // The target takes precedence over the project when the call names both.
    ProjektInfo* pi = call.target ? call.target : call.project;
    if (!pi) return 0;
    RegisterConvolutionTemplate();
    g_Chosen = nullptr;
    ConvolutionDialog dlg(pi);
    // Gives 1 just for OK with a sample chosen; a cancelled dialog gives 0 even when Preview had
    // set g_Chosen.
    return dlg.DoModal() == IDOK && g_Chosen ? 1 : 0;
}

EffectProcessor* ConvolutionProcessorMaker(EffectCall&) {
    if (!g_Chosen) return nullptr;
    return MakeConvolutionProcessor(g_Chosen, g_Values.resultDb, g_Values.original);
}

}  // namespace

ConvolutionValues& ConvolutionDialogValues() { return g_Values; }

EffectProcessor* MakeConvolutionProcessor(ProjektInfo* sample, int32_t resultDb, int32_t original) {
    // Checks that a first track exists, not that it has frames; an empty one is refused later by
    // Prepare with a message. The caller owns the new processor.
    if (!sample || !FirstTrack(sample)) return nullptr;
    return new ConvolutionProcessor(sample, resultDb, original);
}

EffectProcessor* MakeImpulseConvolutionProcessor(std::vector<float> left, std::vector<float> right, int32_t resultDb,
                                                 int32_t original, bool keepTail) {
    // Refuses a bad impulse silently, before Prepare would show its message to the user.
    if (left.empty() || left.size() != right.size()) return nullptr;
    return new ConvolutionProcessor(std::move(left), std::move(right), resultDb, original, keepTail);
}

bool ReadConvolutionSample(ProjektInfo* sample, std::vector<float>* left, std::vector<float>* right) {
    return ReadSample(sample, left, right);
}

void InstallConvolutionEntries() { SetEffectEntry(kEffect, {RunConvolution, ConvolutionProcessorMaker, 0}); }
