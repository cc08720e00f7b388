/*
 * Runs the modal editor for the three spectral effects of an engine: dehisser, FFT filter and
 * vocoder, all served by one dialog class that branches on a mode. Controls write straight into
 * the effect's parameters, so the effect changes while the dialog is open; ShowAll then reads the
 * parameters back into the controls and RedrawCurve feeds the graph. The graph window knows
 * nothing of the effect: it paints two vectors and hands mouse strokes back as bin and dB pairs.
 * Opening saves parameters, user curve, pause state and bank mode before anything is changed, and
 * Cancel restores them. Templates have to be registered before a dialog is constructed, which the
 * installed slot editor takes care of.
 */
#include "ui/spectral/SpectralEffectDialog.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <tuple>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectAdapters.h"
#include "DSP/compound/DenoiserBlocks.h"
#include "DSP/fftfilter/EngineAnalysis.h"
#include "DSP/fftfilter/SpectralEdit.h"
#include "DSP/filterbank/Filterbank.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/Locks.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ResourceStrings.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "core/services/DspHostService.h"
#include "core/services/MixerService.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/SlotEditor.h"
#include "ui/spectral/DenoiserDialog.h"
#include "ui/spectral/EngineSelection.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
constexpr int32_t kPresetTitleId = 203;
// Zoom levels run from 0 to this value; the level is clamped to it whenever it is read back from
// the effect's parameter.
constexpr int32_t kMaxZoom = 10;

struct Knob {
    int32_t knob, edit, id;
    float lo, hi, scale;  // position = (value - lo) * scale
    // True: the text shows no decimals and typed values are cut to whole numbers. False: one
    // decimal is shown and typed fractions are kept.
    bool integer;
};
// The vocoder's knobs: release, dynamic reduction, filter bands, pitch shift, formant.
constexpr Knob kKnobs[] = {
    {kSeReleaseKnob, kSeReleaseEdit, 1201, 0, 100, 1, true},
    {kSeDynamicKnob, kSeDynamicEdit, 1204, 0, 100, 1, true},
    {kSeBandsKnob, kSeBandsEdit, 1206, 0, 100, 1, true},
    {kSePitchKnob, kSePitchEdit, 1209, -50, 50, 1, true},
    {kSeFormantKnob, kSeFormantEdit, 1205, -12, 12, 10, false},
};
// Vocoder parameters outside the knob table: the two levels need a special lowest position that
// the linear knob formula cannot give, and the other two are plain switches.
constexpr int32_t kSampleDb = 1202, kNoiseDb = 1203, kStereoCarrier = 1207, kFlipCarrier = 1208;

// A template id that is neither the dehisser's nor the vocoder's is handled as the FFT filter.
int32_t ModeOfTemplate(int32_t t) {
    return t == kDsp9TemplateDehisser ? kSpectralEditDehisser
           : t == kDsp9TemplateVocoder ? kSpectralEditVocoder
                                       : kSpectralEditFftFilter;
}

// Display controls every template has.
void AddDisplay(ui::DialogTemplate& t, int y) {
    // The block is placed relative to y, the top of its first row, because each template has a
    // different amount of controls above it. Its buttons end at y + 26, so the template's height
    // must leave room for that.
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int yy, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, yy, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Drawmode", 5, y, 40, 9);
    // WS_GROUP on the first radio of each pair starts a new group. Without it the three pairs
    // would form one group, and choosing a frequency scale would clear the draw mode.
    add(ControlKind::kRadioButton, kSeDrawLinesId, "1", 5, y + 10, 20, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kSeDrawBarsId, "2", 27, y + 10, 20, 10);
    add(ControlKind::kStatic, kStatic, "Freq lin/ log", 55, y, 50, 9);
    add(ControlKind::kRadioButton, kSeFreqLinId, "lin", 55, y + 10, 22, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kSeFreqLogId, "log", 79, y + 10, 22, 10);
    add(ControlKind::kStatic, kStatic, "dB lin/ log", 110, y, 50, 9);
    add(ControlKind::kRadioButton, kSeDbLinId, "lin", 110, y + 10, 22, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kSeDbLogId, "log", 134, y + 10, 22, 10);
    add(ControlKind::kComboDropList, kSePresetListId, "", 165, y, 95, 80, WS_VSCROLL);
    add(ControlKind::kButton, kSeSaveId, "&Save", 165, y + 14, 30, 12);
    add(ControlKind::kButton, kSeLoadId, "&Load", 197, y + 14, 30, 12);
    add(ControlKind::kButton, kSeDeleteId, "Delete", 229, y + 14, 31, 12);
    add(ControlKind::kButton, kSePlayId, "&Play / Stop", 265, y, 55, 12);
    add(ControlKind::kDefButton, IDOK, "OK", 265, y + 14, 26, 12);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 293, y + 14, 30, 12);
}

// Builds and registers the three templates on the first call; later calls return at once, so it
// can be called before every opening.
void RegisterTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    // What the three templates share: the same width and the graph on top. The graph is a custom
    // item, which makes the dialog ask CreateCustomControl for its window.
    auto make = [](int32_t id, const char* caption, int height) {
        ui::DialogTemplate t = ui::NewDialogTemplate(id, caption, 330, height);
        t.items.push_back(Item(ControlKind::kCustom, kSeGraphId, "Filter Graph (dB/ Hz)", 5, 5, 320, 90));
        return t;
    };
    {
        ui::DialogTemplate t = make(kDsp9TemplateDehisser, "Dehisser", 200);
        auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
            t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
        };
        add(ControlKind::kStatic, kStatic, "Absorption", 5, 100, 50, 9);
        add(ControlKind::kSlider, kSeAbsorptionFader, "", 55, 100, 100, 12);
        add(ControlKind::kEdit, kSeAbsorptionEdit, "", 160, 100, 30, 12);
        add(ControlKind::kStatic, kStatic, "Reduction", 5, 115, 50, 9);
        add(ControlKind::kSlider, kSeReductionFader, "", 55, 115, 100, 12);
        add(ControlKind::kEdit, kSeReductionEdit, "", 160, 115, 30, 12);
        add(ControlKind::kCheckBox, kSeDehissBypassId, "&Bypass", 200, 100, 60, 10);
        add(ControlKind::kCheckBox, kSeInverseId, "&Invers Dehissing", 200, 112, 80, 10);
        add(ControlKind::kStatic, kStatic, "(listen only to removed hiss)", 200, 123, 110, 9);
        add(ControlKind::kStatic, kStatic, "Overlap", 5, 132, 40, 9);
        add(ControlKind::kRadioButton, kSeOverlapNormalId, "&Normal", 45, 132, 40, 10, WS_GROUP);
        add(ControlKind::kRadioButton, kSeOverlapHighId, "High", 90, 132, 40, 10);
        AddDisplay(t, 150);
        ui::RegisterDialogTemplate(t);
    }
    {
        ui::DialogTemplate t = make(kDsp9TemplateFftFilter, "FFT Filter Realtime", 215);
        auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
            t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
        };
        add(ControlKind::kStatic, kStatic, "Volume", 5, 100, 35, 9);
        add(ControlKind::kSlider, kSeLevelFader, "", 40, 100, 100, 12);
        add(ControlKind::kEdit, kSeLevelEdit, "", 145, 100, 30, 12);
        add(ControlKind::kStatic, kStatic, "dB", 177, 100, 12, 9);
        add(ControlKind::kCheckBox, kSeFilterBypassId, "&Bypass", 195, 100, 45, 10);
        add(ControlKind::kButton, kSeResetFilterId, "Rese&t Filter", 245, 100, 50, 12);
        add(ControlKind::kButton, kSeZoomInId, "&In", 5, 116, 25, 12);
        add(ControlKind::kButton, kSeZoomOutId, "O&ut", 32, 116, 25, 12);
        add(ControlKind::kButton, kSeZoomAllId, "All", 59, 116, 25, 12);
        add(ControlKind::kButton, kSeZoomMaxId, "Max", 86, 116, 25, 12);
        add(ControlKind::kButton, kSeDownId, "down", 115, 116, 25, 12);
        add(ControlKind::kButton, kSeUpId, "up", 142, 116, 25, 12);
        add(ControlKind::kSlider, kSeScrollXFader, "X", 170, 116, 80, 12);
        add(ControlKind::kSlider, kSeScrollYFader, "Y", 255, 116, 30, 12);
        add(ControlKind::kSlider, kSeScrollYFilterFader, "", 290, 116, 30, 12);
        add(ControlKind::kRadioButton, kSeHzId, "Hz", 5, 132, 25, 10, WS_GROUP);
        add(ControlKind::kRadioButton, kSeNotesId, "Notes", 32, 132, 35, 10);
        add(ControlKind::kButton, kSeMeterResetId, "R&eset", 75, 132, 30, 12);
        AddDisplay(t, 165);
        ui::RegisterDialogTemplate(t);
    }
    {
        ui::DialogTemplate t = make(kDsp9TemplateVocoder, "Vocoder", 275);
        auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
            t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
        };
        // The labels are matched to kKnobs by position. A row added or moved in one has to be
        // added or moved in the other, and the loop's bound of 5 has to follow.
        static const char* const kKnobLabels[] = {"Time behaviour (Release)", "Dynamic Reduction",
                                                  "Resolution (Filter Bands)", "Pitch (Filter Shift)", "Formant"};
        for (int i = 0; i < 5; ++i) {
            // Rows 13 units apart: 100, 113, 126, 139 and 152, which leaves the Volume row at 168
            // free.
            const int y = 100 + 13 * i;
            add(ControlKind::kStatic, kStatic, kKnobLabels[i], 5, y, 90, 9);
            add(ControlKind::kSlider, kKnobs[i].knob, "", 95, y, 80, 12);
            add(ControlKind::kEdit, kKnobs[i].edit, "", 178, y, 30, 12);
        }
        add(ControlKind::kStatic, kStatic, "Carrier", 215, 100, 40, 9);
        add(ControlKind::kComboDropList, kSeCarrierListId, "", 215, 110, 105, 80, WS_VSCROLL);
        add(ControlKind::kButton, kSeCarrierPlayId, "Play", 215, 125, 30, 12);
        add(ControlKind::kButton, kSeCarrierLoadId, "Load", 247, 125, 30, 12);
        add(ControlKind::kStatic, kStatic, "Sample (dB)", 215, 140, 45, 9);
        add(ControlKind::kSlider, kSeSampleFader, "", 260, 140, 40, 12);
        add(ControlKind::kEdit, kSeSampleEdit, "", 302, 140, 22, 12);
        add(ControlKind::kStatic, kStatic, "Noise", 215, 153, 45, 9);
        add(ControlKind::kSlider, kSeNoiseFader, "", 260, 153, 40, 12);
        add(ControlKind::kEdit, kSeNoiseEdit, "", 302, 153, 22, 12);
        add(ControlKind::kCheckBox, kSeStereoCarrierId, "Use stereo channel as carrier", 215, 166, 110, 10);
        add(ControlKind::kCheckBox, kSeFlipId, "Flip Modulator / Carrier", 215, 177, 110, 10);
        add(ControlKind::kStatic, kStatic, "Volume", 5, 168, 35, 9);
        add(ControlKind::kSlider, kSeLevelFader, "", 40, 168, 100, 12);
        // The volume slider has the same id as in the FFT filter's template but the edit field has
        // its own. ShowAll fills both edit ids and Text skips the one that the open template
        // lacks.
        add(ControlKind::kEdit, kSeVocLevelEdit, "", 145, 168, 30, 12);
        add(ControlKind::kStatic, kStatic, "Overlap Mode:", 5, 183, 50, 9);
        add(ControlKind::kRadioButton, kSeVocNormalId, "&Normal ", 55, 183, 40, 10, WS_GROUP);
        add(ControlKind::kRadioButton, kSeVocSmoothId, "Smooth", 97, 183, 40, 10);
        add(ControlKind::kCheckBox, kSeFilterBypassId, "&Bypass", 145, 183, 45, 10);
        add(ControlKind::kButton, kSeResetFilterId, "Rese&t Filter", 5, 196, 50, 12);
        add(ControlKind::kButton, kSeZoomInId, "&In", 60, 196, 25, 12);
        add(ControlKind::kButton, kSeZoomOutId, "O&ut", 87, 196, 25, 12);
        add(ControlKind::kButton, kSeZoomAllId, "All", 114, 196, 25, 12);
        add(ControlKind::kButton, kSeZoomMaxId, "Max", 141, 196, 25, 12);
        AddDisplay(t, 225);
        ui::RegisterDialogTemplate(t);
    }
}

// The folder for this mode's presets, created when missing. Callers append file names directly, so
// the result has to end with a slash; the base folder must bring its own, as "Vocoder/" is also
// appended without one.
std::string PresetFolderOf(int32_t mode) {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    std::string f = folder;
    if (SpectralPresetInVocoderFolder(mode)) f += "Vocoder/";
    plat::CreateFolders(f.c_str());
    return f;
}

// Paints the analysis in green and the curve in red on black, both spread over the full width. The
// editor fills the two vectors and invalidates the window; nothing is computed here except the
// mapping to pixels and back.
class SpectralGraphWindow : public ui::Window {
public:
    std::vector<float> curve;  // linear gains per bin, drawn in dB
    // The analysis under it, per bin in dB below the display range's top (0 .. -80), or empty.
    std::vector<float> spectrum;
    // A stroke of the left button from (bin, dB) to (bin, dB); none: the graph only shows.
    std::function<void(int32_t, double, int32_t, double)> drawn;
    // A stroke starts with a button press in this window. Moves draw only while down_ is set and
    // the left button is still held, so dragging in from elsewhere draws nothing.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN || (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON) && down_)) {
            // The casts to int16_t keep the sign: a point left of or above the window arrives as a
            // small negative number, which Stroke clamps, and not as a value near 65535.
            Stroke(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), message == WM_LBUTTONDOWN);
            return 0;
        }
        if (message == WM_LBUTTONUP) {
            down_ = false;
            return 0;
        }
        if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            const RECT rc = GetClientRect();
            HBRUSH back = ui::CreateSolidBrush(RGB(0, 0, 0));
            // The whole area is filled on each paint because RedrawCurve invalidates without
            // erasing; otherwise the previous curve would stay visible.
            ui::FillRect(dc, &rc, back);
            ui::DeleteObject(back);
            if (spectrum.size() > 1 && rc.right > rc.left) {
                const int w = rc.right - rc.left, h = rc.bottom - rc.top;
                // One point for each pixel column. size_t(w) is the element count here, since a
                // number does not convert to a POINT.
                std::vector<POINT> pts{size_t(w)};
                for (int x = 0; x < w; ++x) {
                    // Column to bin: with 500 columns and 1000 bins, column 250 reads bin 500.
                    // When there are more bins than columns the ones between are skipped.
                    const size_t i = std::min(spectrum.size() - 1, size_t(double(x) / w * double(spectrum.size())));
                    // 0 dB lies on the top row and -80 dB on the bottom one; in a window 81 pixels
                    // high, -40 dB lands on row 40.
                    pts[size_t(x)] = POINT{x, int(std::lround(-std::clamp(double(spectrum[i]), -80.0, 0.0) / 80.0 * (h - 1)))};
                }
                HPEN pen = ui::CreatePen(PS_SOLID, 1, RGB(0, 160, 0));
                HPEN old = ui::SelectObject(dc, pen);
                ui::Polyline(dc, pts.data(), int(pts.size()));
                // The old pen goes back into the DC before the new one is deleted, because GDI
                // objects must not be deleted while they are selected.
                ui::SelectObject(dc, old);
                ui::DeleteObject(pen);
            }
            // Drawn after the analysis, so the curve stays visible where the two cross.
            if (curve.size() > 1 && rc.right > rc.left) {
                const int w = rc.right - rc.left, h = rc.bottom - rc.top;
                std::vector<POINT> pts{size_t(w)};
                for (int x = 0; x < w; ++x) {
                    const size_t i = std::min(curve.size() - 1, size_t(double(x) / w * double(curve.size())));
                    // The floor of 1e-6 keeps the logarithm finite for a gain of 0. It gives -120
                    // dB, which the clamp below turns into the bottom line at -60 dB. A gain of 1
                    // is 0 dB and lands a quarter of the way down: row 20 of a window 81 pixels
                    // high.
                    const double db = 20.0 * std::log10(std::max(1e-6, double(curve[i])));
                    // +20 dB at the top, -60 dB at the bottom.
                    pts[size_t(x)] = POINT{x, int(std::lround((20.0 - std::clamp(db, -60.0, 20.0)) / 80.0 * (h - 1)))};
                }
                HPEN pen = ui::CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
                HPEN old = ui::SelectObject(dc, pen);
                ui::Polyline(dc, pts.data(), int(pts.size()));
                ui::SelectObject(dc, old);
                ui::DeleteObject(pen);
            }
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }

private:
    // The point's bin and level as the painting maps them: bins across, +20 dB at the top and
    // -60 dB at the bottom.
    void Stroke(int32_t x, int32_t y, bool first) {
        const RECT rc = GetClientRect();
        const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
        // Without a callback the graph is display only. The size checks also protect the divisions
        // below: h - 1 must not be 0.
        if (!drawn || curve.empty() || w <= 0 || h <= 1) return;
        // The first and last columns reach the first and last bins.
        const int32_t last = int32_t(curve.size()) - 1;
        // Dividing by w - 1 makes the last column reach the last bin. With 101 columns and last =
        // 1000, x = 50 gives 50 / 100 * 1000 = bin 500. Points outside the window are clamped to
        // its edge.
        const int32_t bin = w > 1 ? int32_t(std::lround(double(std::clamp(x, 0, w - 1)) / (w - 1) * last)) : 0;
        // The inverse of the painting: with h = 81, y = 20 gives 20 - 0.25 * 80 = 0 dB.
        const double db = 20.0 - std::clamp(double(y) / (h - 1), 0.0, 1.0) * 80.0;
        // At the start of a stroke the previous point is the point itself, so a single click
        // changes one bin and draws no line from where the last stroke ended.
        if (first || !down_) lastBin_ = bin, lastDb_ = db;
        down_ = true;
        // Passing the previous point along with the new one lets the receiver fill the bins
        // between them; a fast mouse reports points many bins apart and would otherwise leave
        // gaps.
        drawn(lastBin_, lastDb_, bin, db);
        lastBin_ = bin, lastDb_ = db;
    }
    // True from the button press until its release over this window; a move without it is no part
    // of a stroke.
    bool down_ = false;
    // End of the previous segment, where the next one of the same stroke begins.
    int32_t lastBin_ = 0;
    double lastDb_ = 0;
};

class SpectralEffectEditor;
// The editors currently open, so that SpectralEditorZoom can find one by its window. An editor
// enters in OnInitDialog and leaves in its destructor; the pointers are not owned.
std::set<SpectralEffectEditor*>& Open() {
    static std::set<SpectralEffectEditor*> open;
    return open;
}

// The dialog for all three effects. The effect's parameters are the one true state: handlers write
// them and the controls are then refreshed from them. Controls missing from the open template are
// skipped by the helpers, so most code need not ask for the mode.
class SpectralEffectEditor : public ui::Dialog {
public:
    // mode_ is derived from the template and decides which effect of the engine is edited. That
    // effect may be null; OnInitDialog then closes the dialog before anything uses it. context and
    // index only shape the title.
    SpectralEffectEditor(CDSPAEngine* engine, int32_t templateId, int32_t context, int32_t index)
        : ui::Dialog(templateId), engine_(engine), mode_(ModeOfTemplate(templateId)), context_(context), index_(index) {
        fx_ = mode_ == kSpectralEditDehisser ? engine->dehisserEffect
              : mode_ == kSpectralEditVocoder ? engine->vocoderEffect
                                              : engine->fftFilterEffect;
    }
    // Erasing is harmless when the dialog never got as far as OnInitDialog.
    ~SpectralEffectEditor() override { Open().erase(this); }
    int32_t Zoom() const { return zoom_; }

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        // Null for any other custom item: the graph is the only control this class makes.
        if (item.id != kSeGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // Template positions are in dialog units and the window needs pixels.
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<SpectralGraphWindow>();
        // The FFT filter's and the vocoder's curve is drawn with the mouse; the dehisser's graph
        // shows its reduction only.
        if (mode_ != kSpectralEditDehisser)
            graph_->drawn = [this](int32_t b0, double db0, int32_t b1, double db1) { DrawCurve(b0, db0, b1, db1); };
        // If the window cannot be made graph_ becomes null, and RedrawCurve then does nothing.
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        // The caller gets a plain pointer; the window stays owned by graph_.
        return graph_.get();
    }

    // The order matters: first save what Cancel needs, then change the effect (switches off,
    // analysis, perhaps a flat curve), then set the slider ranges, then fill the lists, and only
    // then show the values.
    bool OnInitDialog() override {
        Open().insert(this);
        // Nothing to edit in this engine: the dialog ends as cancelled, and OnCancel's restoring
        // is guarded by the same check.
        if (!fx_) {
            EndDialog(IDCANCEL);
            return true;
        }
        // What Cancel puts back.
        for (int32_t i = 0; i < fx_->GetParameterCount(); ++i) saved_.push_back(fx_->GetParameterValueAt(i));
        savedPaused_ = fx_->IsPaused();
        // 0 stands for an engine without an FFT setup; OnCancel restores the bank mode only when
        // this is above 0.
        savedBankMode_ = engine_->fftSetup ? engine_->fftSetup->windowMode : 0;
        // The user curve is a buffer and not one of the indexed parameters saved above, so it
        // needs its own copy.
        if (const float* u = Curve()) savedCurve_.assign(u, u + kSeCurveFloats);
        // The compound's editors play its bank at 2048: the denoiser's print follows.
        if (mode_ != kSpectralEditVocoder) FollowDenoiserPrint(*engine_);
        // The editor listens to the effect as it plays: bypass and inverse dehissing start off.
        if (mode_ == kSpectralEditDehisser) {
            Set(kSeDehissBypass, 0), Set(kSeInverse, 0);
            AnalyseForDehisser();
        } else {
            Set(kSeFilterBypass, 0);
            // Has to come before the ResetFilter below, which also takes the analysis into account
            // when there is a valid one.
            AnalyseChosen();
            const float* u = Curve();
            // A curve of nothing but zeros would be drawn along the bottom line; it is replaced by
            // flat gains of 1, that is 0 dB. A curve with even one other value is kept.
            if (u && std::all_of(u, u + kSeCurveFloats, [](float v) { return v == 0.0f; })) ResetFilter();
        }
        zoom_ = std::clamp(int32_t(Get(kSeZoomX)), 0, kMaxZoom);
        const auto range = [this](int32_t id, int32_t hi) {
            // Both limits are packed into 16-bit halves, so an upper limit has to fit there; the
            // largest one used here is 1000.
            ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, hi));
        };
        // The level fader's 0 to 40 stands for -20 to +20 dB, so position 20 is 0 dB.
        range(kSeAbsorptionFader, 100), range(kSeReductionFader, 30), range(kSeLevelFader, 40);
        range(kSeScrollXFader, 1000), range(kSeScrollYFader, 1000), range(kSeScrollYFilterFader, 1000);
        // Positions 1 to 50 stand for -49 to 0 dB; position 0 is stored as -100 dB.
        range(kSeSampleFader, 50), range(kSeNoiseFader, 50);
        // The ranges follow from the table: formant gets (12 + 12) * 10 = 240 steps, pitch gets
        // 100.
        for (const Knob& k : kKnobs) range(k.knob, int32_t((k.hi - k.lo) * k.scale));
        // Filled before ShowAll, which enables the Delete button according to the list's
        // selection.
        FillPresetList();
        if (mode_ == kSpectralEditVocoder) FillCarrierList();
        ShowAll();
        if (ui::GetDlgItem(Handle(), kSeCreateCopyId)) ui::ShowWindow(GetDlgItem(kSeCreateCopyId), SW_HIDE);
        SetTitle();
        RedrawCurve();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Sliders report through the scroll messages with their window in lParam; without one the
        // message comes from a scroll bar of the dialog itself and goes to the base class. The
        // position is asked from the slider, as wParam carries it only for some of the scroll
        // codes.
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            HWND bar = reinterpret_cast<HWND>(lParam);
            OnFader(ui::GetDlgCtrlID(bar), int32_t(ui::SendMessage(bar, TBM_GETPOS, 0, 0)));
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Handles list choices and edit fields first, then clicks. A click that sets a parameter
    // leaves the switch with break and gets ShowAll at the end; play, preset and carrier buttons
    // return directly.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(CBN_SELCHANGE) && i == kSePresetListId) return SelectPreset(), true;
        if (code == int(CBN_SELCHANGE) && i == kSeCarrierListId) return ChooseCarrier(), true;
        // Text sets filling_ while it writes a field, so the EN_CHANGE caused by the program
        // itself is not taken for typing. Leaving a field is always handled.
        if (code == int(EN_KILLFOCUS) || (code == int(EN_CHANGE) && !filling_)) {
            if (OnEdit(i, code == int(EN_KILLFOCUS))) return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        // The state after the click. Only the check box cases use it.
        const bool on = IsDlgButtonChecked(i) == BST_CHECKED;
        switch (i) {
        case kSeDehissBypassId: Set(kSeDehissBypass, on); break;
        case kSeInverseId: Set(kSeInverse, on); break;
        case kSeFilterBypassId: Set(kSeFilterBypass, on); break;
        case kSeOverlapNormalId:
        // Overlap index 2 is the normal mode in both templates. ApplyOverlap does something for
        // the dehisser only; the vocoder just stores the parameter.
        case kSeVocNormalId: Set(kSeOverlapMode, 2), ApplyOverlap(); break;
        // The high setting is index 1 for the dehisser, while index 3 is the vocoder's smooth
        // mode.
        case kSeOverlapHighId: Set(kSeOverlapMode, mode_ == kSpectralEditVocoder ? 3 : 1), ApplyOverlap(); break;
        case kSeVocSmoothId: Set(kSeOverlapMode, 3); break;
        case kSeDrawLinesId: Set(kSeDrawmode, 1); break;
        case kSeDrawBarsId: Set(kSeDrawmode, 2); break;
        // The linear scale also switches the notes display back to Hz, because ShowAll enables the
        // Notes radio on the logarithmic scale only.
        case kSeFreqLinId: Set(kSeFreqScale, 1), Set(kSeNotes, 1); break;
        case kSeFreqLogId: Set(kSeFreqScale, 2); break;
        case kSeHzId: Set(kSeNotes, 1); break;
        case kSeNotesId: Set(kSeNotes, 2); break;
        case kSeDbLinId: Set(kSeLevelScale, 1); break;
        case kSeDbLogId: Set(kSeLevelScale, 2); break;
        case kSeStereoCarrierId: SetId(kStereoCarrier, on); break;
        case kSeFlipId: SetId(kFlipCarrier, on); break;
        case kSeResetFilterId: ResetFilter(); break;
        case kSeZoomInId:
            // In and Out end a pending All or Max, so the next press of either remembers the new
            // level.
            toggle_ = 0;
            // In stops at the largest level.
            if (zoom_ >= kMaxZoom) zoom_ = kMaxZoom;
            else ++zoom_, ApplyZoom();
            break;
        case kSeZoomOutId:
            toggle_ = 0;
            if (zoom_ <= 0) zoom_ = 0;
            else --zoom_, ApplyZoom();
            break;
        case kSeZoomAllId:
        case kSeZoomMaxId:
            // All and Max share one toggle. The first press remembers the level and jumps; the
            // next press of either button returns. From level 4, Max goes to 10 and a second press
            // goes back to 4.
            if (toggle_) zoom_ = savedZoom_, toggle_ = 0;
            else savedZoom_ = zoom_, zoom_ = i == kSeZoomAllId ? 0 : kMaxZoom, toggle_ = 1;
            ApplyZoom();
            break;
        case kSeUpId:
        case kSeDownId:
            // Despite the slider's range of 0 to 1000, one press moves the position by a single
            // step; the ends hold.
            Set(kSeScrollX, std::clamp(Get(kSeScrollX) + (i == kSeUpId ? 1.0f : -1.0f), 0.0f, 1000.0f));
            break;
        case kSePlayId: TogglePlay(); return true;
        case kSeSaveId: SavePreset(); return true;
        case kSeLoadId: LoadPresetFile(); return true;
        case kSeDeleteId: DeletePreset(); return true;
        case kSeCarrierLoadId: LoadCarrier(); return true;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        // Brings dependent controls in line, such as the other radio of a pair or the Notes
        // radio's enabled state.
        ShowAll();
        return true;
    }

    void OnOK() override {
        // With inverse dehissing left on, the effect would keep putting out the removed hiss after
        // the dialog is gone. The other parameters are already in the effect, so OK has nothing
        // more to store.
        if (mode_ == kSpectralEditDehisser) Set(kSeInverse, 0);
        PutDisplayBack();
        ui::Dialog::OnOK();
    }

    // Restores the effect in the reverse sense of OnInitDialog. fx_ can be null when the dialog
    // closed itself at its opening.
    void OnCancel() override {
        if (fx_) {
            for (size_t i = 0; i < saved_.size(); ++i) fx_->SetParameterValueAt(int32_t(i), saved_[i], true, false);
            // An empty copy means there was no curve buffer at the opening, so there is nothing to
            // put back.
            if (!savedCurve_.empty()) ReplaceUserCurve(fx_, savedCurve_.data(), kSeCurveFloats);
            fx_->SetPaused(savedPaused_, false, false);
            // Only the dehisser's editor changes the bank's mode. SetBankMode returns early if the
            // mode is still the saved one, so an unchanged overlap costs no rebuild.
            if (mode_ == kSpectralEditDehisser && savedBankMode_ > 0) SetBankMode(savedBankMode_);
        }
        PutDisplayBack();
        ui::Dialog::OnCancel();
    }

private:
    // Adds the place of the effect to the template's caption. Contexts outside 1 to 6, such as the
    // 7 used when no placement is given, leave the caption as it is.
    void SetTitle() {
        static constexpr const char* kHosts[7] = {"", " - destructive", " - Object Editor", " - Mixer Track",
                                                  " - Mixer Master", " - Mixer Surround", ""};
        char text[256] = "";
        GetWindowText(text, int(sizeof text));
        std::string title = text;
        if (context_ >= 1 && context_ <= 5) title += kHosts[context_];
        // The index counts from 0 and the title from 1: index 0 shows as "Mixer Track 1". A
        // negative index adds no number.
        if (context_ == 3 && index_ >= 0) title += " " + std::to_string(index_ + 1);
        if (context_ == 6) title = "Effect Setup for Batch Processing";
        SetWindowText(title.c_str());
    }
    float Get(int32_t id) const { return GetSpectralParam(fx_, id); }
    void Set(int32_t id, float v) { SetSpectralParam(fx_, id, v); }
    void SetId(int32_t id, float v) { Set(id, v); }
    // The effect's live buffer, or null. Changes do not go through this pointer: they are made in
    // a copy and handed to ReplaceUserCurve.
    float* Curve() const {
        return static_cast<float*>(fx_->GetParameterBufferData(kSeUserCurve, kSeCurveFloats * int32_t(sizeof(float))));
    }
    // One value per bin, half as many as the user curve has floats. The dehisser's comes from a
    // buffer of the engine's bridge, the other two from the effect itself; either can be null.
    const float* Analysis() const {
        if (mode_ == kSpectralEditDehisser)
            return engine_->bridge ? engine_->bridge->GetBuffer("Analysebuffer", kSeCurveFloats / 2 * 4) : nullptr;
        return static_cast<const float*>(fx_->GetParameterBufferData(kSeAnalysis, kSeCurveFloats / 2 * 4));
    }

    // Writes a field only if the open template has it, and marks the change as the program's own
    // so that OnEdit does not parse it back.
    void Text(int32_t id, const char* format, double v) {
        if (!ui::GetDlgItem(Handle(), id)) return;
        char text[32];
        std::snprintf(text, sizeof text, format, v);
        filling_ = true;
        SetDlgItemText(id, text);
        filling_ = false;
    }
    // Setting a position by message sends no scroll message back, so filling the sliders does not
    // call OnFader.
    void Fader(int32_t id, int32_t pos) {
        if (HWND h = ui::GetDlgItem(Handle(), id)) ui::SendMessage(h, TBM_SETPOS, 1, pos);
    }
    void Check(int32_t id, bool on) {
        if (ui::GetDlgItem(Handle(), id)) CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED);
    }

    // Every control from the effect's parameters.
    void ShowAll() {
        if (mode_ == kSpectralEditDehisser) {
            Fader(kSeAbsorptionFader, int32_t(Get(kSeAbsorption)));
            Fader(kSeReductionFader, int32_t(Get(kSeMix)));
            Text(kSeAbsorptionEdit, "%.0f", Get(kSeAbsorption));
            Text(kSeReductionEdit, "%.0f", Get(kSeMix));
            Check(kSeDehissBypassId, Get(kSeDehissBypass) > 0.5f);
            Check(kSeInverseId, Get(kSeInverse) > 0.5f);
            // The radios show the mode the bank plays in (the denoiser may have chosen another).
            const int32_t bank = engine_->fftSetup ? engine_->fftSetup->windowMode : 0;
            // The parameter holds an index and the bank a window mode, so the index is translated
            // before comparing. If the bank plays in some other mode, neither radio is set.
            Check(kSeOverlapNormalId, bank == WindowModeOfIndex(2));
            Check(kSeOverlapHighId, bank == WindowModeOfIndex(1));
        } else {
            const float level = ClampSpectralLevel(Get(kSeLevel));
            // Rounded and moved up by 20: a level of -6.4 dB becomes -6 and position 14.
            Fader(kSeLevelFader, std::clamp(int32_t(std::lround(level)) + 20, 0, 40));
            // Each template has just one of these two fields; the FFT filter shows a decimal and
            // the vocoder whole dB.
            Text(kSeLevelEdit, "%.1f", level);
            Text(kSeVocLevelEdit, "%.0f", level);
            Check(kSeFilterBypassId, Get(kSeFilterBypass) > 0.5f);
            Fader(kSeScrollXFader, int32_t(Get(kSeScrollX)));
            Fader(kSeScrollYFader, int32_t(Get(kSeScrollY)));
            Fader(kSeScrollYFilterFader, int32_t(Get(kSeScrollYFilter)));
            Check(kSeHzId, int32_t(Get(kSeNotes)) != 2);
            Check(kSeNotesId, int32_t(Get(kSeNotes)) == 2);
            if (HWND notes = ui::GetDlgItem(Handle(), kSeNotesId))
                ui::EnableWindow(notes, int32_t(Get(kSeFreqScale)) == 2);
        }
        if (mode_ == kSpectralEditVocoder) {
            for (const Knob& k : kKnobs) {
                const float v = Get(k.id);
                // The table's formula, whose inverse is in OnFader.
                Fader(k.knob, int32_t(std::lround((v - k.lo) * k.scale)));
                Text(k.edit, k.integer ? "%.0f" : "%.1f", v);
            }
            for (const auto& [fader, edit, id] : {std::tuple{kSeSampleFader, kSeSampleEdit, kSampleDb},
                                                  std::tuple{kSeNoiseFader, kSeNoiseEdit, kNoiseDb}}) {
                const float v = Get(id);
                // Below -49 dB the slider rests at 0, the position that OnFader stores as -100 dB.
                // A value of -12.3 becomes -12 + 50 = position 38.
                Fader(fader, v < -49.0f ? 0 : int32_t(std::lround(v)) + 50);
                Text(edit, "%.1f", v);
            }
            // With a stereo channel as the carrier the carrier file is not chosen here, so the
            // list and Load are disabled.
            const bool stereo = Get(kStereoCarrier) > 0.5f;
            Check(kSeStereoCarrierId, stereo);
            Check(kSeFlipId, Get(kFlipCarrier) > 0.5f);
            for (int32_t id : {kSeCarrierListId, kSeCarrierLoadId})
                if (HWND h = ui::GetDlgItem(Handle(), id)) ui::EnableWindow(h, !stereo);
            // The carrier is not played by itself yet.
            if (HWND h = ui::GetDlgItem(Handle(), kSeCarrierPlayId)) ui::EnableWindow(h, false);
            Check(kSeVocNormalId, int32_t(Get(kSeOverlapMode)) == 2);
            Check(kSeVocSmoothId, int32_t(Get(kSeOverlapMode)) == 3);
        }
        Check(kSeDrawLinesId, int32_t(Get(kSeDrawmode)) != 2);
        Check(kSeDrawBarsId, int32_t(Get(kSeDrawmode)) == 2);
        Check(kSeFreqLinId, int32_t(Get(kSeFreqScale)) == 1);
        Check(kSeFreqLogId, int32_t(Get(kSeFreqScale)) != 1);
        Check(kSeDbLinId, int32_t(Get(kSeLevelScale)) == 1);
        Check(kSeDbLogId, int32_t(Get(kSeLevelScale)) != 1);
        // Delete needs a named entry; with no selection or a blank one it is disabled.
        if (HWND del = ui::GetDlgItem(Handle(), kSeDeleteId)) ui::EnableWindow(del, !SelectedPreset().empty());
    }

    // The curve the graph shows: the dehisser's reduction curve over its analysis, else the
    // user curve (the filter's gains); under it the filter's analysis on the display range.
    void RedrawCurve() {
        // Called after every change that can alter the picture; it rebuilds both vectors from the
        // effect and leaves the painting to the next WM_PAINT.
        if (!graph_) return;
        const int32_t half = kSeCurveFloats / 2;
        // Gains of 1 draw a flat line at 0 dB when there is neither an analysis nor a user curve
        // to show.
        std::vector<float> working(size_t(half), 1.0f), spectrum;
        const float* a = Analysis();
        // An analysis of nothing but zeros counts as none; the dehisser then shows the flat line.
        const bool analysed = a && std::any_of(a, a + half, [](float v) { return v != 0.0f; });
        if (mode_ == kSpectralEditDehisser) {
            if (analysed) BuildDehisserCurve(Get(kSeAbsorption), a, half, 10.0f, working.data(), nullptr);
        } else if (const float* u = Curve()) {
            // Only the first half of the user curve's floats holds the drawn bins.
            working.assign(u, u + half);
            if (analysed && engine_->bridge) {
                // At least 1, so that the division below cannot be by zero when no maximum has
                // been measured.
                const float top = std::max(1.0f, engine_->bridge->GetSpectrumRange("SpektrMax"));
                spectrum.resize(size_t(half));
                // Level below the range's top: with top = 100, a value of 10 gives 20 * log10(0.1)
                // = -20 dB. The floor of 1e-6 keeps zeros finite.
                for (int32_t i = 0; i < half; ++i) spectrum[size_t(i)] = float(20.0 * std::log10(std::max(a[i], 1e-6f) / top));
            }
        }
        graph_->curve = std::move(working);
        graph_->spectrum = std::move(spectrum);
        ui::InvalidateRect(graph_->Handle(), nullptr, false);
    }

    // A stroke across the graph: the filter takes the straight line in dB between its ends
    // (the analysis under it is only shown); the user curve is replaced whole.
    void DrawCurve(int32_t b0, double db0, int32_t b1, double db1) {
        const float* u = Curve();
        if (!u) return;
        // The copy takes the full buffer, so the second half and the bins outside the stroke go
        // back unchanged.
        std::vector<float> next(u, u + kSeCurveFloats);
        const int32_t half = kSeCurveFloats / 2;
        // A stroke can run to the left, so the ends are sorted here; they are also kept within the
        // drawn bins.
        const int32_t lo = std::max(0, std::min(b0, b1)), hi = std::min(half - 1, std::max(b0, b1));
        for (int32_t b = lo; b <= hi; ++b) {
            // The share of the way from the first to the second end. Both differences change sign
            // together, so it also holds for strokes to the left. A stroke within one bin takes
            // the new end's level.
            const double t = b1 == b0 ? 1.0 : double(b - b0) / double(b1 - b0);
            // Interpolated in dB, stored as a linear gain: from bin 100 at 0 dB to bin 110 at -10
            // dB, bin 105 gets -5 dB, a gain of about 0.56.
            next[size_t(b)] = float(std::pow(10.0, (db0 + (db1 - db0) * t) / 20.0));
        }
        ReplaceUserCurve(fx_, next.data(), kSeCurveFloats);
        RedrawCurve();
    }

    void Level(float db) {
        const float level = ClampSpectralLevel(db);
        // The parameter is written only when it differs, but the filter curve is updated in either
        // case.
        if (level != Get(kSeLevel)) Set(kSeLevel, level);
        UpdateFilterCurve(fx_, kSeCurveFloats, nullptr, nullptr, false, mode_ == kSpectralEditFftFilter);
        RedrawCurve();
    }

    // The spectrum of the mixer project's selected object (or a wave project's range), 20 s at
    // most, becomes the filter's analysis: the graph draws over it and Reset Filter starts from it.
    void AnalyseChosen() { AnalyseFilterSelection(*engine_); }
    // The dehisser draws its reduction over the spectrum in "Analysebuffer", the denoiser's
    // display of its print: while this editor is open it shows the chosen audio's spectrum
    // there, and the print's comes back when it closes.
    float* DehisserDisplay() const {
        // One float more than Analysis asks for, because the display is saved, replaced and
        // restored with its last bin included.
        return engine_->bridge ? engine_->bridge->GetBuffer("Analysebuffer", (kSeCurveFloats / 2 + 1) * 4) : nullptr;
    }
    void AnalyseForDehisser() {
        float* display = DehisserDisplay();
        if (!display) return;
        // Copied before the analysis writes over the display. The copy is kept only if the
        // analysis succeeded; otherwise savedDisplay_ stays empty and there is nothing to put
        // back.
        std::vector<float> kept(display, display + kSeCurveFloats / 2 + 1);
        if (AnalyseSelectionInto(*engine_, display, kSeCurveFloats / 2 + 1)) savedDisplay_ = std::move(kept);
    }
    void PutDisplayBack() {
        // The buffer is asked for again, since no pointer to it is kept while the dialog is open.
        // An empty copy makes the call do nothing, so a second call is harmless.
        if (float* display = savedDisplay_.empty() ? nullptr : DehisserDisplay())
            std::copy(savedDisplay_.begin(), savedDisplay_.end(), display);
        savedDisplay_.clear();
    }
    bool AnalysisValid() const { return engine_->fftWork && engine_->fftWork->analysisValid == 1; }

    void ResetFilter() {
        // The level goes first, so the new curve is set with the volume already at 0 dB. The graph
        // is redrawn last, from the finished state.
        Set(kSeLevel, 0);
        // The curve becomes flat at 0 dB again: a curve that holds no gain.
        std::vector<float> flat(size_t(kSeCurveFloats), 1.0f);
        ReplaceUserCurve(fx_, flat.data(), kSeCurveFloats);
        // Over an analysis the analysis becomes the match target as well.
        if (mode_ != kSpectralEditDehisser && AnalysisValid()) ResetCurveFromAnalysis(*engine_, kSeCurveFloats);
        Set(kSeLevelOld, 1.0f);
        if (mode_ == kSpectralEditFftFilter) Set(kSeMixOld, 20.0f);
        RedrawCurve();
    }

    // The dehisser's overlap is the window mode of the compound's one bank: made again at once,
    // under the DSP lock, heard from the next buffer.
    void ApplyOverlap() {
        // The other effects keep their overlap as a parameter only and have no bank to rebuild
        // here.
        if (mode_ != kSpectralEditDehisser) return;
        const int32_t mode = WindowModeOfIndex(int32_t(Get(kSeOverlapMode)));
        // A mode of 0 or below is not passed on, which leaves the bank as it is.
        if (mode > 0) SetBankMode(mode);
    }
    void SetBankMode(int32_t mode) {
        // Both the setup and the bank as built must already have the mode to skip the work.
        // Comparing the setup alone would miss a bank that was built with another mode.
        if (!engine_->fftSetup || (engine_->fftSetup->windowMode == mode && FilterbankMode(*engine_) == mode)) return;
        // The denoiser's settings show the bank's overlap.
        if (DenoiserBlocks* b = engine_->denoiserBlocks) b->Overlap = mode, b->View.Filter_Precision = mode;
        {
            // The lock covers the new mode and the rebuild together, so that whoever processes
            // under it does not meet the new mode with the old bank. The block ends before the
            // print is updated, so the lock is released by then.
            DSPLockGuard hold(__FILE__, __LINE__, 1);
            engine_->fftSetup->windowMode = mode;
            RebuildFilterbank(*engine_);
        }
        // The denoiser's print follows the bank it now plays in.
        FollowDenoiserPrint(*engine_);
    }

    // zoom_ is the dialog's own copy; each change has to be written here to reach the effect's
    // parameter.
    void ApplyZoom() { Set(kSeZoomX, float(zoom_)); }

    // Turns positions into values, the inverse of what ShowAll does. Faders not named in the
    // switch are looked up in the knob table, and an unknown id changes nothing.
    void OnFader(int32_t id, int32_t pos) {
        switch (id) {
        case kSeAbsorptionFader: Set(kSeAbsorption, float(pos)); break;
        case kSeReductionFader: Set(kSeMix, float(pos)); break;
        // Position 26 is +6 dB.
        case kSeLevelFader: Level(float(pos - 20)); break;
        case kSeScrollYFader: Set(kSeScrollY, float(pos)); break;
        case kSeScrollYFilterFader: Set(kSeScrollYFilter, float(pos)); break;
        case kSeScrollXFader: Set(kSeScrollX, float(pos)); break;
        // Position 38 is -12 dB and position 1 is -49 dB; position 0 jumps to -100 dB in place of
        // -50.
        case kSeSampleFader: Set(kSampleDb, pos - 50 > -50 ? float(pos - 50) : -100.0f); break;
        case kSeNoiseFader: Set(kNoiseDb, pos - 50 > -50 ? float(pos - 50) : -100.0f); break;
        default:
            for (const Knob& k : kKnobs)
                if (k.knob == id) Set(k.id, k.lo + float(pos) / k.scale);
            break;
        }
        // Shows the value as text too; the graph follows because the dehisser's curve depends on
        // its absorption.
        ShowAll();
        RedrawCurve();
    }

    // Typed values take effect when complete (focus leaves or the text parses whole).
    bool OnEdit(int32_t id, bool leaving) {
        char text[64] = "";
        if (!ui::GetDlgItem(Handle(), id)) return false;
        GetDlgItemText(id, text, int(sizeof text));
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        // An empty field or a lone "-" holds no number yet: nothing is changed and the message
        // goes on to the base class.
        if (end == text || !std::isfinite(v)) return false;
        const float f = float(v);
        switch (id) {
        // Cut toward zero and then limited: "12.9" becomes 12 and "250" becomes 100.
        case kSeAbsorptionEdit: Set(kSeAbsorption, std::clamp(std::trunc(f), 0.0f, 100.0f)); break;
        case kSeReductionEdit: Set(kSeMix, std::clamp(std::trunc(f), 0.0f, 30.0f)); break;
        case kSeLevelEdit:
        case kSeVocLevelEdit: Level(std::trunc(f)); break;
        case kSeSampleEdit: Set(kSampleDb, std::clamp(std::trunc(f), -100.0f, 0.0f)); break;
        case kSeNoiseEdit: Set(kNoiseDb, std::clamp(std::trunc(f), -100.0f, 0.0f)); break;
        default: {
            bool known = false;
            // Knob fields keep their fraction unless the table marks them as integer. An id found
            // nowhere makes the method return false.
            for (const Knob& k : kKnobs)
                if (k.edit == id) Set(k.id, std::clamp(k.integer ? std::trunc(f) : f, k.lo, k.hi)), known = true;
            if (!known) return false;
        }
        }
        // On leaving, the field is rewritten with the value that was accepted. During typing that
        // would replace the text under the cursor, so only the sliders move.
        if (leaving) ShowAll();
        else SyncFaders();
        return true;
    }

    // The faders and knobs follow a typed value; the edit being typed in is left alone.
    void SyncFaders() {
        // Uses the same mappings as ShowAll; a change to one of them has to be made in both
        // places.
        Fader(kSeAbsorptionFader, int32_t(Get(kSeAbsorption)));
        Fader(kSeReductionFader, int32_t(Get(kSeMix)));
        if (mode_ != kSpectralEditDehisser)
            Fader(kSeLevelFader, std::clamp(int32_t(std::lround(ClampSpectralLevel(Get(kSeLevel)))) + 20, 0, 40));
        if (mode_ != kSpectralEditVocoder) return;
        for (const Knob& k : kKnobs) Fader(k.knob, int32_t(std::lround((Get(k.id) - k.lo) * k.scale)));
        for (const auto& [fader, id] : {std::pair{kSeSampleFader, kSampleDb}, std::pair{kSeNoiseFader, kNoiseDb}}) {
            const float v = Get(id);
            Fader(fader, v < -49.0f ? 0 : int32_t(std::lround(v)) + 50);
        }
    }

    void TogglePlay() {
        // The mixer's project is preferred, the current one is the fallback, and without either
        // the button does nothing.
        ProjektInfo* pi = svc::mixer::GetMixerProject();
        if (!pi) pi = CurrentProjekt;
        if (pi) MySpace(pi, 0);
    }

    // ---- presets ----

    std::string SelectedPreset() {
        const HWND list = ui::GetDlgItem(Handle(), kSePresetListId);
        if (!list) return "";
        const int sel = int(ui::SendMessage(list, CB_GETCURSEL, 0, 0));
        if (sel < 0) return "";
        char text[kMaxPath] = "";
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text));
        std::string s = text;
        return s.find_first_not_of(' ') == std::string::npos ? "" : s;
    }

    void FillPresetList() {
        const HWND list = ui::GetDlgItem(Handle(), kSePresetListId);
        if (!list) return;
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        const std::string folder = PresetFolderOf(mode_);
        // Presets of the mode's own extension are listed without it, the ".dhf" ones with it.
        // SelectPreset relies on this difference to build the right path.
        const char* own = SpectralPresetExtension(mode_);
        std::vector<std::string> names, globals;
        // With the error code overloads an unreadable folder gives an empty or shorter list and no
        // exception.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const std::string file = it->path().filename().string();
            const size_t dot = file.rfind('.');
            // Names without an extension, and those that are nothing but one, cannot be presets.
            if (dot == std::string::npos || dot == 0) continue;
            const std::string ext = file.substr(dot + 1);
            if (strcasecmp(ext.c_str(), own) == 0) names.push_back(file.substr(0, dot));
            else if (mode_ != kSpectralEditVocoder && strcasecmp(ext.c_str(), "dhf") == 0) globals.push_back(file);
        }
        std::sort(names.begin(), names.end());
        // Extensions are compared without regard to case, so "Warm.voc" and "Warm.VOC" would both
        // be listed as "Warm"; one entry is kept. This needs the sorted order.
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::sort(globals.begin(), globals.end());
        for (const auto* group : {&names, &globals})
            for (const std::string& n : *group) ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        // Refilling leaves nothing selected; callers that want an entry shown select it
        // afterwards.
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(-1), 0);
    }

    // Compares the whole name including its case, unlike the combo box's own search messages.
    // Returns -1 when there is no such entry.
    static int FindExact(HWND list, const std::string& name) {
        const int n = int(ui::SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char text[kMaxPath] = "";
            ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            if (name == text) return i;
        }
        return -1;
    }
    void Select(const std::string& name) {
        const HWND list = ui::GetDlgItem(Handle(), kSePresetListId);
        // A name that is not in the list gives -1, which clears the selection.
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(FindExact(list, name)), 0);
    }

    // Reads a preset (its companion must exist when named); false changes nothing.
    bool ReadPreset(const std::string& path, const std::string& companionPath) {
        // Both files are read and parsed before the effect is touched; every failure shows a
        // message and returns ahead of ApplySpectralEffectPreset.
        std::string text, companion;
        if (!controls::ReadPresetFileBytes(path, &text)) {
            ShowMessage(("The file " + path + " could not be opened.").c_str(), kMbOk);
            return false;
        }
        // The dehisser's parser is not given a companion. If a path is named, though, the file
        // still has to be readable.
        const bool withCompanion = !companionPath.empty() && mode_ != kSpectralEditDehisser;
        if (!companionPath.empty() && !controls::ReadPresetFileBytes(companionPath, &companion)) {
            ShowMessage(("The file " + companionPath + " could not be opened.").c_str(), kMbOk);
            return false;
        }
        SpectralEffectPreset p;
        const int32_t r = ParseSpectralEffectPreset(mode_, IsGlobalSpectralPresetPath(path), text,
                                                    withCompanion ? &companion : nullptr, &p);
        if (r == kSpectralPresetSimulator) {
            ShowMessage(LoadResString(62060, "No processing for spectral simulator presets adhere."), kMbOk);
            return false;
        }
        if (r != kSpectralPresetRead) {
            ShowMessage(("The curve file " + companionPath + " is not one of this effect.").c_str(), kMbOk);
            return false;
        }
        ApplySpectralEffectPreset(fx_, p);
        // A preset only stores the overlap index; for the dehisser the bank has to be rebuilt to
        // play it.
        ApplyOverlap();
        if (p.reinit && engine_->controlWords) engine_->controlWords[kCwSpectralReset] = 1;
        // The preset may have changed the zoom parameter, so the dialog's copy is read again;
        // otherwise the next In or Out would start from the old level.
        zoom_ = std::clamp(int32_t(Get(kSeZoomX)), 0, kMaxZoom);
        ShowAll();
        RedrawCurve();
        return true;
    }

    void SelectPreset() {
        const std::string name = SelectedPreset();
        if (name.empty()) return;
        const std::string folder = PresetFolderOf(mode_);
        // The length check keeps an entry that is only ".dhf" from counting as a global preset.
        const bool global = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dhf") == 0;
        std::string path, companion;
        if (global) {
            // A companion has the preset's full name plus "x": "Warm.voc" goes with "Warm.vocx".
            // For the dehisser none is named here, so a preset loads without one.
            path = folder + name, companion = path + "x";
            if (mode_ == kSpectralEditDehisser) companion.clear();
        } else {
            path = folder + name + "." + SpectralPresetExtension(mode_);
            if (mode_ != kSpectralEditDehisser) companion = path + "x";
        }
        ReadPreset(path, companion);
        ShowAll();
    }

    // Asks for a file to save or load. Returns false, with *path untouched, when the user cancels;
    // otherwise *path is the full name.
    bool Request(bool save, std::string* path) {
        // The last folder for each mode, kept as long as the program runs. mode_ is the index, so
        // the mode constants have to stay below 4.
        static std::string remembered[4];
        std::string& folder = remembered[mode_];
        if (folder.empty()) folder = PresetFolderOf(mode_);
        const char* ext = SpectralPresetExtension(mode_);
        const std::string filter =
            mode_ == kSpectralEditVocoder ? "(*.voc)|*.voc|(*.*)|*.*||"
            : save                        ? std::string("(*.") + ext + ")|*." + ext + "|(*.*)|*.*||"
                                          : std::string("(*.") + ext + ")|*." + ext + "|(*.dhf)|*.dhf|(*.*)|*.*||";
        char dir[kMaxPath], file[kMaxPath];
        std::snprintf(dir, sizeof dir, "%s", folder.c_str());
        std::snprintf(file, sizeof file, "%s", save ? (std::string("Setup.") + ext).c_str() : "");
        if (!controls::RequestFileNameFilter(kPresetTitleId, dir, file, filter.c_str())) return false;
        // The file dialog may return a full path or a bare name; a bare name is joined to the
        // folder.
        std::string chosen = std::strchr(file, '/') ? std::string(file) : std::string(dir) + "/" + file;
        const size_t slash = chosen.rfind('/');
        // Only a name without a dot gets the extension: "Warm" becomes "Warm.voc", while "Warm.v2"
        // stays as typed. The search starts after the last slash so that dots in folder names do
        // not count.
        if (save && chosen.find('.', slash + 1) == std::string::npos) chosen += std::string(".") + ext;
        // Kept with its slash, the form PresetFolderOf returns.
        folder = chosen.substr(0, slash + 1);
        *path = chosen;
        return true;
    }

    void SavePreset() {
        std::string path;
        if (!Request(true, &path)) return;
        // A preset is two files, the parameters and the companion. The second is not attempted
        // when the first fails, and a failure of either shows the message.
        if (!controls::WritePresetFileBytes(path, FormatSpectralEffectPreset(mode_, fx_)) ||
            !controls::WritePresetFileBytes(path + "x", SpectralPresetCompanion(fx_))) {
            ShowMessage(("The preset " + path + " could not be written.").c_str(), kMbOk);
            return;
        }
        FillPresetList();
        const size_t slash = path.rfind('/');
        // The list shows the preset folder only, so a preset saved elsewhere is not selected in
        // it.
        if (path.substr(0, slash + 1) == PresetFolderOf(mode_)) {
            const std::string file = path.substr(slash + 1);
            Select(file.substr(0, file.rfind('.')));
        }
        ShowAll();
    }

    void LoadPresetFile() {
        std::string path;
        if (!Request(false, &path)) return;
        // ReadPreset has already told the user what went wrong; the selection stays as it was.
        if (!ReadPreset(path, path + "x")) return;
        const size_t slash = path.rfind('/');
        if (path.substr(0, slash + 1) == PresetFolderOf(mode_)) {
            const std::string file = path.substr(slash + 1);
            // The name has to be written the way FillPresetList does it, with the extension for
            // global presets, or Select would not find it.
            Select(IsGlobalSpectralPresetPath(file) ? file : file.substr(0, file.rfind('.')));
        }
        ShowAll();
    }

    void DeletePreset() {
        const std::string name = SelectedPreset();
        if (name.empty()) return;
        // Deletes only on the first of the two choices.
        if (AskTwoChoicesId(21437, 1067, 21368, nullptr, 0) != 1) return;
        const std::string path = PresetFolderOf(mode_) + name + "." + SpectralPresetExtension(mode_);
        plat::DeleteFile(path.c_str());
        // The companion goes with its preset, so that no curve is left behind without its
        // parameters.
        plat::DeleteFile((path + "x").c_str());
        FillPresetList();
        ShowAll();
    }

    // ---- the vocoder's carrier list: the carrier files of its folder and the stored one ----

    void FillCarrierList() {
        const HWND list = ui::GetDlgItem(Handle(), kSeCarrierListId);
        if (!list) return;
        std::error_code ec;
        std::vector<std::string> files;
        for (std::filesystem::directory_iterator it(PresetFolderOf(kSpectralEditVocoder), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string f = it->path().filename().string();
            // Listed by bare file name with the extension; the size check leaves out a file called
            // just ".wav".
            if (f.size() > 4 && strcasecmp(f.c_str() + f.size() - 4, ".wav") == 0) files.push_back(f);
        }
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
        // One byte more than the effect's 260, so a path that fills the buffer still gets its
        // terminator.
        char stored[261] = "";
        if (const char* p = static_cast<const char*>(fx_->GetParameterBufferData(kSeCarrierPath, 260)))
            std::snprintf(stored, sizeof stored, "%s", p);
        if (*stored) {
            const char* name = std::strrchr(stored, '/');
            // Only the file name of the stored path is shown. If the folder's list does not have
            // it, it is added, so the current carrier can be seen as selected.
            const std::string shown = name ? name + 1 : stored;
            int at = FindExact(list, shown);
            if (at < 0) at = int(ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str())));
            ui::SendMessage(list, CB_SETCURSEL, WPARAM(at), 0);
        }
    }

    // The choice is heard from the next buffer: the engine reads the carrier now.
    void StoreCarrier(const std::string& path) {
        // The path lives in a buffer of the effect of 260 bytes; snprintf cuts a longer one and
        // always ends it with a zero.
        if (char* p = static_cast<char*>(fx_->GetParameterBufferData(kSeCarrierPath, 260)))
            std::snprintf(p, 260, "%s", path.c_str());
        if (engine_) ReloadVocoderCarrier(*engine_);
    }

    void ChooseCarrier() {
        const HWND list = ui::GetDlgItem(Handle(), kSeCarrierListId);
        const int sel = int(ui::SendMessage(list, CB_GETCURSEL, 0, 0));
        char text[kMaxPath] = "";
        if (sel >= 0) ui::SendMessage(list, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text));
        // No selection or a blank entry gives an empty path. A file from the folder is passed on
        // as its bare name, an entry added by LoadCarrier as the full path.
        std::string s = text;
        if (s.find_first_not_of(' ') == std::string::npos) s.clear();
        StoreCarrier(s);
    }

    void LoadCarrier() {
        static std::string folder;
        if (folder.empty()) folder = PresetFolderOf(kSpectralEditVocoder);
        char dir[kMaxPath], file[kMaxPath] = "*.wav";
        std::snprintf(dir, sizeof dir, "%s", folder.c_str());
        if (!controls::RequestFileNameFilter(21273, dir, file, "RAP & WAV (*.rap;*.wav;)|*.rap;*.wav;|All files (*.*)|*.*||"))
            return;
        const std::string chosen = std::strchr(file, '/') ? std::string(file) : std::string(dir) + "/" + file;
        // Remembered for the next Load, separately from the preset folders.
        folder = chosen.substr(0, chosen.rfind('/') + 1);
        StoreCarrier(chosen);
        const HWND list = ui::GetDlgItem(Handle(), kSeCarrierListId);
        // Added with the full path, since ChooseCarrier passes the entry's text on as it stands; a
        // bare name would lose the folder when the entry is chosen again.
        const int at = int(ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(chosen.c_str())));
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(at), 0);
    }

    // Not owned, and used throughout: it has to outlive the dialog.
    CDSPAEngine* engine_;
    int32_t mode_;
    int32_t context_, index_;
    CAudioEffect* fx_ = nullptr;
    // What the opening found: the parameters by index, the user curve, and the dehisser's display.
    // An empty vector means there is nothing to restore.
    std::vector<float> saved_, savedCurve_, savedDisplay_;
    std::unique_ptr<SpectralGraphWindow> graph_;
    // toggle_ is 1 after All or Max has jumped; savedZoom_ is then the level to return to.
    int32_t zoom_ = 0, savedZoom_ = 0, toggle_ = 0;
    // True only while Text writes a field.
    bool filling_ = false;
    bool savedPaused_ = false;
    int32_t savedBankMode_ = 0;
};


}  // namespace

// The zoom level of the open editor with this window, or -1 when no open editor has it.
int32_t SpectralEditorZoom(void* dialogWindow) {
    for (SpectralEffectEditor* e : Open())
        if (static_cast<void*>(e->Handle()) == dialogWindow) return e->Zoom();
    return -1;
}

void InstallSpectralEffectEditor(DspHostService& host) {
    SlotEditor editor;
    // This editor answers for the spectral slot only.
    editor.Takes = [](CDSPAEngine*, int32_t slot) { return slot == kSlotSpectral; };
    // Runs the dialog and returns when it closes: 1 for OK and 2 for anything else, including an
    // engine without the effect. The dialog lives on this stack, so its destructor removes it from
    // the open set.
    editor.Run = [](CDSPAEngine* engine, int32_t tag, ProjektInfo*, const int32_t* placement) -> int32_t {
        // Must come first: the dialog is constructed from a template id, which has to be known by
        // then.
        RegisterTemplates();
        // Without a placement, context 7 and index -1 leave the title free of any addition.
        SpectralEffectEditor dlg(engine, tag, placement ? placement[0] : 7, placement ? placement[1] : -1);
        return dlg.DoModal() == IDOK ? 1 : 2;
    };
    // The template chosen for the engine when its dialog object is made.
    editor.Remember = []() -> int32_t { return Dsp9TemplateId; };
    InstallSlotEditor(host, editor);
}
