/*
 * Runs the modal editor of a convolution reverb and reads and writes its preset files. The effect
 * object holds the live state: controls write into it through Set, while Refresh and UpdateGraph
 * read it back into the controls and the impulse graph. The dialog keeps copies of the opening
 * parameters and buffers, which OnCancel writes back, whereas OnOK leaves the live values in
 * place. The preset functions work on the effect alone, so the dialog refreshes itself after
 * calling them. The template must be registered before the dialog runs, which
 * InstallRoomSimEditor's Run callback does at each opening.
 */
#include "ui/edit/RoomSimDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <strings.h>
#include <string>
#include <system_error>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectAdapters.h"
#include "DSP/room/ImpulseGraph.h"
#include "DSP/EffectMeters.h"
#include "DSP/room/RoomSimulation.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "core/services/DspHostService.h"
#include "core/services/SettingsService.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "edit/ImpulseLoader.h"
#include "project/EffectSampleFiles.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "ui/dsp/EffectMeterDraw.h"
#include "ui/edit/AmpSimDialog.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EqSpectrumView.h"
#include "ui/edit/SlotEditor.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
enum : int32_t {
    kBypass = 1000, kScale = 1001, kQuality = 1004, kEarly = 1005, kLate = 1006, kLength = 1007, kLow = 1008,
    kHigh = 1009, kDry = 1010, kWet = 1011, kOut = 1012, kPreDelay = 1013, kEnvTime = 1015, kSurround = 1016,
    kLowLatency = 1017, kLatencyMin = 1018, kPartLength = 1019, kResample = 1020, kIsSurround = 1024,
    kZoom = 1002, kScroll = 1003, kFft = 1014,
};
// 4096 bytes are 1024 floats: SaveRoomPreset writes that many from the curve buffer into the
// ".rmsx" or ".rspx" file, and LoadRoomPreset reads at most that many back.
constexpr int32_t kCurveBuffer = 10, kCurveBytes = 4096;
constexpr int32_t kPathBuffer = 17, kBankBuffer = 18, kWholeNameBuffer = 19, kParamNameBuffer = 20;
constexpr int32_t kLongImpulse = 1048576;
constexpr const char* kWholeFilter = "Preset for Room Simulation(*.rms)|*.rms|All Files (*.*)|*.*||";
constexpr const char* kParamFilter = "Preset for Room Simulation Parameters(*.rsp)|*.rsp|All Files (*.*)|*.*||";
constexpr const char* kLatencies[] = {"64",   "128",   "256",   "512",   "1024",   "2048",   "4096",
                                      "8192", "16384", "32768", "65536", "131072", "262144", "524288"};

// A fader, its edit, its parameter, the fader's range and what the fader sits above the value.
struct FaderRow {
    // The fader position is the value plus the offset, because the sliders start at 0. Length has
    // -5, so values 5 to 100 sit at 0 to 95; Out has 40, so -40 to 20 dB sit at 0 to 60. Dry and
    // Wet are special at the bottom: position 0 stands for -100 dB, not -40.
    int32_t fader, edit, param, maximum, offset;
    const char* label;
};
// This table drives the template, the page list, Refresh, OnFader and OnEdit together, so a new
// row needs no further code there unless its range differs. Early reflections are missing because
// they have an edit field but no fader, and are handled by hand in those places.
constexpr FaderRow kRows[] = {
    {kRsLateId, kRsLateEditId, kLate, 100, 0, "Late Reverb."},
    {kRsLengthId, kRsLengthEditId, kLength, 95, -5, "Length %"},
    {kRsLowId, kRsLowEditId, kLow, 100, 0, "Low Freq. %"},
    {kRsHighId, kRsHighEditId, kHigh, 100, 0, "High Freq. %"},
    {kRsDryId, kRsDryEditId, kDry, 40, 40, "Dry dB"},
    {kRsWetId, kRsWetEditId, kWet, 40, 40, "Wet dB"},
    {kRsOutId, kRsOutEditId, kOut, 60, 40, "Out dB"},
};
// The parameters and buffers Cancel puts back (the equaliser's view and curve among them).
constexpr int32_t kKeptParams[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                                   1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1024, 1,
                                   7,    9,    16,   17,   18,   19,   20,   21,   22,   23,   30};
// OnInitDialog copies the bytes of these buffers and OnCancel writes them back. A buffer that the
// dialog starts to change must be added here, or Cancel will leave the change in the effect.
// Buffer 22 holds the packed freehand envelope and kCurveBuffer the equaliser's curve.
constexpr int32_t kKeptBuffers[] = {kPathBuffer, kBankBuffer, kWholeNameBuffer, kParamNameBuffer, 22, kCurveBuffer};

// Callers append file and bank names directly, and SelectImpulseOfPath compares this text with a
// folder cut just after its last slash, so the path has to end in '/'.
std::string RoomFolder() { return RoomSampleFolder(); }
// Takes the last dot, ignoring case: "Hall.WAV" passes, "Hall.wav.bak" does not. It filters the
// loaded projects; the folder banks test one extension at a time in FillImpulses.
bool IsImpulseFile(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const char* ext = name.c_str() + dot;
    return strcasecmp(ext, ".wav") == 0 || strcasecmp(ext, ".rap") == 0 || strcasecmp(ext, ".imr") == 0;
}
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// A file name without a resampled copy's "#48kHz" before its extension.
std::string WithoutRateSuffix(const std::string& name) {
    // "Hall#48kHz.wav" splits into the stem "Hall#48kHz" and ".wav"; between '#' and "kHz" stand
    // the digits "48", so the result is "Hall.wav". One to three digits are accepted, therefore
    // "Hall#44.1kHz.wav" comes back unchanged, as does a name whose '#' part is something else.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    const size_t hash = stem.rfind('#');
    // The length test has to stand before the compare: it demands '#', at least one character and
    // "kHz". With a stem as short as "a#", size() - 3 would wrap around and compare would throw.
    if (hash != std::string::npos && stem.size() >= hash + 5 && stem.compare(stem.size() - 3, 3, "kHz") == 0) {
        const std::string digits = stem.substr(hash + 1, stem.size() - 3 - hash - 1);
        if (!digits.empty() && digits.size() <= 3 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return stem.substr(0, hash) + ext;
    }
    return name;
}

// Returns the text up to the first zero byte, bounded by the smaller of the caller's limit and the
// buffer's own size, so a buffer without a terminator is not read past its end. A buffer without
// data gives an empty string. FindParameterBuffer hands out a reference that must be released.
std::string ReadBuffer(CAudioEffect* fx, int32_t id, int32_t bytes) {
    const auto* b = static_cast<const char*>(fx->GetParameterBufferData(id, 0));
    if (!b) return "";
    CAudioParameterBuffer* pb = fx->FindParameterBuffer(id);
    int32_t size = bytes;
    if (pb) {
        size = std::min(size, pb->GetByteSize());
        pb->Release();
    }
    return std::string(b, strnlen(b, size_t(std::max(size, 0))));
}
// Writes a full block of `bytes`, zero-filled behind the text, so nothing of a longer earlier text
// remains. At most bytes - 1 characters are copied to keep the terminator: a path buffer of 260
// takes 259 characters and cuts the rest silently. Without such a buffer in the effect nothing
// happens.
void WriteBuffer(CAudioEffect* fx, int32_t id, const std::string& text, int32_t bytes) {
    std::vector<char> data(size_t(bytes), '\0');
    std::memcpy(data.data(), text.data(), std::min(text.size(), size_t(bytes - 1)));
    if (CAudioParameterBuffer* b = fx->FindParameterBuffer(id)) {
        b->WriteData(data.data(), bytes, 0, 1, false);
        b->Release();
    }
}

// The labels of each page, shown and hidden with it.
std::vector<int32_t> g_PageLabels[2];
// The static texts are all passed in with the shared id kStatic. Each one gets its own running id
// from here on, because ShowPage can show or hide a control only through an id that finds it.
constexpr int32_t kFirstLabelId = 5200;

// Builds both pages into one template, one over the other; ShowPage later decides which controls
// are visible. The label lists are emptied first, since this runs at each opening and would
// otherwise pile up the same ids.
void RegisterRoomSimTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kRoomSimDialogId, "Room Simulator", 420, 392);
    int32_t page = 0, label = kFirstLabelId;
    g_PageLabels[0].clear();
    g_PageLabels[1].clear();
    // A label is filed under the page being built at that moment, so `page` must be switched
    // before the first control of the next page. Controls with an id of their own are not recorded
    // here and have to be listed in PageControls.
    auto add = [&](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        if (id == kStatic) {
            id = label++;
            g_PageLabels[page].push_back(id);
        }
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kTab, kRsTabId, "", 2, 2, 416, 366);
    // The reverb page.
    add(ControlKind::kStatic, kStatic, "Bank:", 8, 22, 30, 9);
    add(ControlKind::kComboDropList, kRsBankId, "", 40, 20, 150, 14, WS_VSCROLL);
    add(ControlKind::kComboDropList, kRsWholeListId, "", 195, 20, 110, 14, WS_VSCROLL);
    add(ControlKind::kButton, kRsWholeSaveId, "&Save", 308, 20, 34, 12);
    add(ControlKind::kButton, kRsWholeLoadId, "&Load", 344, 20, 34, 12);
    add(ControlKind::kButton, kRsWholeDeleteId, "Delete", 380, 20, 34, 12);
    add(ControlKind::kStatic, kStatic, "File:", 8, 40, 30, 9);
    add(ControlKind::kComboDropList, kRsFileId, "", 40, 38, 265, 14, WS_VSCROLL);
    add(ControlKind::kButton, kRsFileLoadId, "Load", 308, 38, 34, 12);
    add(ControlKind::kButton, kRsImpulsePlayId, "Play", 344, 38, 34, 12);
    add(ControlKind::kStatic, kStatic, "Pre Delay:", 8, 58, 40, 9);
    add(ControlKind::kSlider, kRsPreDelayId, "", 50, 56, 150, 12);
    add(ControlKind::kStatic, kRsPreDelayTextId, "0 ms", 205, 58, 40, 9);
    add(ControlKind::kRadioButton, kRsLinId, "dB lin", 250, 57, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kRsLogId, "dB log", 295, 57, 40, 10);
    add(ControlKind::kStatic, kStatic, "Presets:", 8, 78, 30, 9);
    add(ControlKind::kComboDropList, kRsParamListId, "", 40, 76, 150, 14, WS_VSCROLL);
    add(ControlKind::kButton, kRsParamSaveId, "Save", 195, 76, 34, 12);
    add(ControlKind::kButton, kRsParamLoadId, "Load", 231, 76, 34, 12);
    add(ControlKind::kButton, kRsParamDeleteId, "Delete", 267, 76, 34, 12);
    add(ControlKind::kStatic, kStatic, "Early Reflect.", 8, 96, 60, 9);
    add(ControlKind::kEdit, kRsEarlyEditId, "", 225, 94, 35, 12);
    // The seven rows start at 110 and step by 15, so the last one stands at 200 and ends at 212.
    // The graph begins at 222: an eighth row would reach from 215 to 227 and overlap it.
    int y = 110;
    for (const FaderRow& r : kRows) {
        add(ControlKind::kStatic, kStatic, r.label, 8, y + 2, 60, 9);
        add(ControlKind::kSlider, r.fader, "", 70, y, 150, 12);
        add(ControlKind::kEdit, r.edit, "", 225, y, 35, 12);
        y += 15;
    }
    add(ControlKind::kCheckBox, kRsBypassId, "Bypass", 270, 110, 60, 10);
    add(ControlKind::kCheckBox, kRsFftId, "", 270, 141, 10, 10);
    add(ControlKind::kButton, kRsFftEqId, "FFT EQ", 282, 140, 40, 12);
    add(ControlKind::kButton, kRsResetEnvelopeId, "Reset freehand envelope", 270, 94, 106, 12);
    // "In" and "Out" stand on the placeholder's bottom edge, their reset below.
    add(ControlKind::kStatic, kRsMeterAnchorId, "", 345, 96, 28, 104);
    add(ControlKind::kButton, kRsMeterResetId, "Reset", 343, 204, 30, 12);
    // The graph with its margins for the labels (20 pixels left, 15 above), then its zoom.
    add(ControlKind::kCustom, kRsGraphId, "", 8, 222, 404, 124);
    add(ControlKind::kStatic, kStatic, "Zoom:", 8, 352, 25, 9);
    add(ControlKind::kButton, kRsZoomAllId, "All", 35, 350, 30, 12);
    add(ControlKind::kButton, kRsZoomOutId, "Out", 67, 350, 30, 12);
    add(ControlKind::kButton, kRsZoomInId, "In", 99, 350, 30, 12);
    add(ControlKind::kButton, kRsZoomMaxId, "Max", 131, 350, 30, 12);
    add(ControlKind::kButton, kRsScrollDownId, "<", 170, 350, 14, 12);
    add(ControlKind::kSlider, kRsScrollId, "", 186, 350, 200, 12);
    add(ControlKind::kButton, kRsScrollUpId, ">", 388, 350, 14, 12);
    // The advanced page.
    page = 1;
    add(ControlKind::kStatic, kStatic, "Envelope Time", 8, 22, 60, 9);
    add(ControlKind::kEdit, kRsEnvTimeEditId, "", 70, 20, 35, 12);
    add(ControlKind::kStatic, kStatic, "ms", 108, 22, 15, 9);
    add(ControlKind::kStatic, kStatic, "Latency Parameter (low -> higher CPU load,   high -> unequal CPU load)", 8, 42,
        300, 9);
    add(ControlKind::kComboDropList, kRsLatencyId, "", 8, 54, 80, 14, WS_VSCROLL);
    add(ControlKind::kStatic, kStatic, "Quality:", 8, 74, 60, 9);
    add(ControlKind::kRadioButton, kRsQualityNormalId, "Normal  (Half Samplerate, Normal Resampling Quality)", 8, 86,
        300, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kRsQualityHighResampleId,
        "Normal / Advanced (Half Samplerate, High Resampling Quality)", 8, 98, 300, 10);
    add(ControlKind::kRadioButton, kRsQualityFullId, "High (Full Sample Rate)", 8, 110, 300, 10);
    add(ControlKind::kStatic, kStatic, "Default Settings for new effects:", 8, 128, 150, 9);
    add(ControlKind::kButton, kRsGetId, "&Get", 160, 126, 34, 12);
    add(ControlKind::kButton, kRsSetId, "&Set", 198, 126, 34, 12);
    add(ControlKind::kCheckBox, kRsSurroundId, "Surround Batch Processing (offline)", 8, 146, 200, 10);
    // The window.
    add(ControlKind::kButton, kRsPlayId, "&Play / Stop", 5, 374, 50, 12);
    // These window buttons and the tab control stand in neither PageControls nor the label lists,
    // which is why they remain visible on both pages.
    add(ControlKind::kDefButton, IDOK, "OK", 310, 374, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 364, 374, 50, 12);
    ui::RegisterDialogTemplate(t);
}

// The controls of each page (the reverb page's then the advanced page's).
const std::vector<int32_t>& PageControls(int32_t page) {
    // Must be kept in step with the template: a control that is added there but not here stays
    // visible on both pages, as ShowPage does not touch it. The fader rows come from kRows, and
    // each list is built once, at the first call.
    static const std::vector<int32_t> reverb = [] {
        std::vector<int32_t> v = {kRsBankId,       kRsWholeListId,  kRsWholeSaveId,  kRsWholeLoadId, kRsWholeDeleteId,
                                  kRsFileId,       kRsFileLoadId,   kRsPreDelayId,   kRsPreDelayTextId, kRsLinId,
                                  kRsLogId,        kRsParamListId,  kRsParamSaveId,  kRsParamLoadId, kRsParamDeleteId,
                                  kRsEarlyEditId,  kRsBypassId,    kRsResetEnvelopeId, kRsMeterResetId, kRsMeterAnchorId,
                                  kRsGraphId,      kRsZoomAllId,   kRsZoomOutId,    kRsZoomInId,    kRsZoomMaxId,
                                  kRsScrollDownId, kRsScrollId,    kRsScrollUpId,   kRsImpulsePlayId,
                                  kRsFftId,        kRsFftEqId};
        for (const FaderRow& r : kRows) v.push_back(r.fader), v.push_back(r.edit);
        return v;
    }();
    static const std::vector<int32_t> advanced = {kRsEnvTimeEditId, kRsLatencyId, kRsQualityNormalId,
                                                  kRsQualityHighResampleId, kRsQualityFullId, kRsGetId, kRsSetId,
                                                  kRsSurroundId};
    return page == 0 ? reverb : advanced;
}

// Keeps a number read from a preset file inside the range the effect reports. If the effect
// reports no range for the parameter, the value passes unchanged.
float Clamped(CAudioEffect* fx, int32_t id, float v) {
    float lo = 0, hi = 0, def = 0;
    if (fx->GetParameterRange(id, &lo, &hi, &def)) v = std::clamp(v, lo, hi);
    return v;
}


// ---- the impulse response's graph ----

constexpr COLORREF kGraphBack = RGB(0, 0, 0), kGraphWave = RGB(0, 255, 0), kGraphDecay = RGB(0, 255, 255),
                   kGraphFreehand = RGB(0, 0, 255), kGraphGrid = RGB(0, 128, 0), kGraphMargin = RGB(212, 208, 200);
// Two graphs never draw at once; one that finds another drawing skips its paint.
std::mutex g_GraphDrawing;

// What the graph shows: the impulse's largest magnitude per frame (float scale), its freehand
// envelope (one value per sample) and the decay envelope's parameters.
struct GraphPicture {
    // UpdateGraph fills this picture from the effect, and ImpulseGraphView draws it through a
    // pointer. The layout g does the conversions between pixels, samples and levels, so the
    // drawing code and the mouse code share one geometry.
    ImpulseGraphLayout g;
    std::vector<float> mags;
    std::vector<int16_t> env;
    float envMs = 50, early = 100, late = 100;
    bool has = false;

    // Outside the stored envelope the gain is 1, so an impulse without a freehand envelope draws
    // as a level line at full gain and does not damp the wave curve.
    float Freehand(int32_t i) const { return i >= 0 && size_t(i) < env.size() ? FreehandGain(env[size_t(i)]) : 1.0f; }
    float Decay(int32_t i) const {
        return g.usedLength > 0 ? DecayEnvelopeGain(i, g.usedLength, g.Rate(), envMs, early, late) : 1.0f;
    }
};

// A curve of one vertex per column (or per sample when a pixel covers less than one).
class Curve {
public:
    // Keeps a reference to the layout, so a Curve must not outlive it. The first call of To merely
    // places the pen and the following ones draw lines from there.
    Curve(ui::DC* dc, const ImpulseGraphLayout& g) : dc_(dc), g_(g) {}
    void To(int32_t x, double gain) {
        const int32_t y = g_.LevelToGraphY(g_.mode, gain);
        if (started_) ui::LineTo(dc_, x, y);
        else ui::MoveTo(dc_, x, y);
        started_ = true;
    }

private:
    ui::DC* dc_;
    const ImpulseGraphLayout& g_;
    bool started_ = false;
};

// The per-column passes: value(peak, peakIndex) gives the gain drawn for a column whose frames
// peaked at `peak` (16-bit scale) at that index.
template <typename Value>
void DrawColumns(ui::DC* dc, const GraphPicture& p, Value value) {
    const ImpulseGraphLayout& g = p.g;
    const int32_t used = g.Used(), start = std::max(g.ViewStart(), 0);
    // The number of samples per pixel picks the method. With 80000 samples in view on 800 pixels a
    // column covers 100 frames and shows their peak. With 400 samples it is 0.5, so the lower
    // branch draws one vertex per sample, 2 pixels apart.
    const double perPixel = g.ViewSamples() / g.Width();
    Curve curve(dc, g);
    if (perPixel >= 1.0) {
        // When the view starts before sample 0, the columns left of the first sample are passed
        // over; otherwise a negative index would reach the magnitudes.
        int32_t x = g.left;
        while (x <= g.right && g.SampleAt(x) < start) ++x;
        int32_t q = int32_t(g.SampleAt(x));
        float peak = 0.0f;
        for (; x <= g.right && q >= 0 && q < used; ++x) {
            int32_t at = q;
            // The frame count is the distance from q to the next column's first sample, so
            // neighbouring columns meet without a gap. Nothing else in the loop advances q, so
            // PeakInRange has to move it on. `at` receives the peak's index, at which the
            // envelopes are then evaluated.
            PeakInRange(p.mags.data(), used, &q, int32_t(g.SampleAt(x + 1)) - q, &peak, &at);
            curve.To(x, value(peak, at));
            // The last used frame ends the curve, so columns to the right of it get no vertex.
            if (q >= used - 1) break;
        }
        return;
    }
    const double perSample = 1.0 / perPixel;
    // Holds the last magnitude above zero, so that single silent samples do not pull the curve to
    // the floor when zoomed in. Magnitudes 0.5, 0, 0.25 are drawn from 16384, 16384 and 8192.
    float last = 0.0f;
    for (int32_t i = start; i < used; ++i) {
        const int32_t x = g.left + int32_t((i - g.ViewStart()) * perSample);
        if (x > g.right) break;
        const float m = size_t(i) < p.mags.size() ? std::fabs(p.mags[size_t(i)]) * 32768.0f : 0.0f;
        if (m > 0.0f) last = m;
        curve.To(x, value(last, i));
    }
}

// Paints in layers: margins and background, grid with labels, then decay envelope, freehand
// envelope and finally the wave, which therefore lies on top. Without an impulse just the empty
// grid appears.
void DrawImpulseGraph(ui::DC* dc, const GraphPicture& p) {
    const ImpulseGraphLayout& g = p.g;
    HBRUSH margin = ui::CreateSolidBrush(kGraphMargin), black = ui::CreateSolidBrush(kGraphBack);
    // The 20 pixels at the left and 15 above must match the origin CreateCustomControl gives the
    // layout. The layout's right and bottom are the last pixels inside, while a RECT excludes its
    // edge, hence the + 1.
    const RECT above{g.left - 20, g.top - 15, g.right + 1, g.top}, beside{g.left - 20, g.top, g.left, g.bottom + 1},
        inside{g.left, g.top, g.right + 1, g.bottom + 1};
    ui::FillRect(dc, &above, margin);
    ui::FillRect(dc, &beside, margin);
    ui::FillRect(dc, &inside, black);
    HPEN grid = ui::CreatePen(PS_SOLID, 1, kGraphGrid), decay = ui::CreatePen(PS_SOLID, 1, kGraphDecay),
         freehand = ui::CreatePen(PS_SOLID, 1, kGraphFreehand), wave = ui::CreatePen(PS_SOLID, 1, kGraphWave);
    HGDIOBJ oldFont = ui::SelectObject(dc, ui::GetStockObject(DEFAULT_GUI_FONT));
    const int oldMode = ui::SetBkMode(dc, TRANSPARENT);
    HPEN oldPen = ui::SelectObject(dc, grid);
    const int32_t width = g.Width(), labels = std::max(g.timeDivisions, 1);
    auto text = [dc](int32_t x, int32_t y, const std::string& t) { ui::TextOut(dc, x, y, t.c_str(), int(t.size())); };
    // The time axis: a line per division, each labelled with its time in seconds.
    const double rate = g.Rate(), perDivision = g.ViewSamples() / rate / 7.0;
    // The decimals follow the time in a seventh of the view: 88200 samples at 44100 Hz are 2 s, a
    // seventh is about 0.29 s, so two decimals are used. The seventh serves this choice alone; the
    // lines themselves follow timeDivisions.
    const char* format = perDivision >= 1 ? "%#.1f" : perDivision >= 0.1 ? "%#.2f" : perDivision >= 0.01 ? "%#.3f" : "%#.4f";
    const double secondsPerPixel = double(g.Used()) / width / rate / std::ldexp(1.0, g.zoom);
    const double w = double(width) / labels;
    for (int32_t i = 0; i <= labels; ++i) {
        const int32_t x = int32_t(g.left + double(i) * width / labels);
        ui::MoveTo(dc, x, g.top), ui::LineTo(dc, x, g.bottom);
        // The line at the right end gets no number, since the unit "s" is written there after the
        // loop.
        if (i < labels)
            text(int32_t(i * w + g.left - 6), g.top - 16,
                 editui::Format(format, i * w * secondsPerPixel + g.ViewStart() / rate + g.preDelayMs * 0.001));
    }
    text(int32_t(0.66 * g.left + double(labels) * width / labels), g.top - 16, "s");
    // The level axis, labelled in dB in both modes.
    const int32_t rows = std::max(g.levelDivisions, 1), step = (g.bottom - g.top) / rows;
    // The step is a whole number of pixels, so the last line can end slightly above the bottom: a
    // height of 200 with 6 rows gives steps of 33 and the last line at 198. Its label is the unit
    // "dB" instead of a number.
    for (int32_t k = 0; k <= rows; ++k) {
        const int32_t y = g.top + k * step;
        ui::MoveTo(dc, g.left, y), ui::LineTo(dc, g.right, y);
        // The label comes from converting the line's pixel back to a level, so it agrees with the
        // curves in both modes. In linear mode a line at gain 0.5 is -6.02 dB, which rounds to
        // "-6".
        const double level = g.GraphYToLevel(g.mode, y);
        // The linear scale's bottom reaches below gain 0: shown as -100 dB.
        const double d = level > 1e-5 ? 20.0 * std::log10(level) : -100.0;
        const std::string label = d >= 0 ? editui::Format("%d", int32_t(d + 0.5)) : editui::Format("-%d", int32_t(0.5 - d));
        if (k < rows) text(g.left - (label.size() > 1 ? 22 : 16), y - 5, label);
        else text(g.left - 18, y - 11, "dB");
    }
    if (p.has) {
        // The decay envelope.
        ui::SelectObject(dc, decay);
        {
            // The decay envelope is smooth and needs no peak search: one value per column, taken
            // at the column's own sample.
            Curve curve(dc, g);
            const int32_t start = std::max(g.ViewStart(), 0);
            for (int32_t x = g.left; x <= g.right; ++x) {
                const double at = g.SampleAt(x);
                if (at < start) continue;
                curve.To(x, p.Decay(int32_t(at)));
            }
        }
        ui::SelectObject(dc, freehand);
        // The freehand gain is read at the index of the column's peak and not at its first sample,
        // the same place the wave pass below uses, so both curves belong to the same frame.
        DrawColumns(dc, p, [&p](float, int32_t at) { return double(p.Freehand(at)); });
        ui::SelectObject(dc, wave);
        // The peak arrives in 16-bit scale and is divided back into a gain after both envelopes
        // have acted on it: a peak of 16384 with a decay of 0.5 and a freehand gain of 1 is drawn
        // at 0.25.
        DrawColumns(dc, p, [&p](float peak, int32_t at) {
            return double(std::fabs(peak * p.Decay(at) * p.Freehand(at))) / 32768.0;
        });
    }
    // The former pen and font go back into the device context before the deletions, because a GDI
    // object must not be deleted while it is still selected.
    ui::SelectObject(dc, oldPen);
    ui::SelectObject(dc, oldFont);
    ui::SetBkMode(dc, oldMode);
    for (HPEN pen : {grid, decay, freehand, wave}) ui::DeleteObject(pen);
    ui::DeleteObject(margin);
    ui::DeleteObject(black);
}

// The graph's window: paints the picture, gives the mouse to the dialog.
class ImpulseGraphView : public ui::Window {
public:
    // Borrowed from the dialog, which owns both the picture and this window. Until it is set, the
    // window paints nothing.
    const GraphPicture* picture = nullptr;
    std::function<void(UINT, int32_t, int32_t)> mouse;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_PAINT: {
                ui::PAINTSTRUCT ps{};
                ui::DC* dc = ui::BeginPaint(Handle(), &ps);
                if (dc && picture) {
                    // The lock is tried and not waited for, so a paint cannot block the message
                    // loop. EndPaint still runs after a skipped drawing, so the paint request
                    // counts as served; the graph then appears with its next invalidation.
                    std::unique_lock<std::mutex> hold(g_GraphDrawing, std::try_to_lock);
                    if (hold.owns_lock()) DrawImpulseGraph(dc, *picture);
                }
                if (dc) ui::EndPaint(Handle(), &ps);
                return 0;
            }
            // Reports the background as erased. DrawImpulseGraph fills the margins and the inside
            // itself, so erasing first would merely flicker during a drag.
            case WM_ERASEBKGND: return 1;
            case WM_LBUTTONDOWN:
            case WM_MOUSEMOVE:
            case WM_LBUTTONUP:
                // The signed macros matter: while the mouse is captured during a drag, positions
                // left of or above the window are negative.
                if (mouse) mouse(message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                return 0;
            default: return ui::Window::WindowProc(message, wParam, lParam);
        }
    }
};

class RoomSimDialog : public ui::Dialog {
public:
    // The effect, the project and the placement are borrowed and must live until the modal loop
    // has ended. Nothing is read from the effect here; that happens in OnInitDialog.
    RoomSimDialog(CConvolutionRT* fx, ProjektInfo* pi, const int32_t* placement)
        : ui::Dialog(kRoomSimDialogId), fx_(fx), pi_(pi), placement_(placement),
          title_(EffectHostTitle("Room Simulator", placement)) {}

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kRsGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        // Picture and mouse handler are connected before Create, so messages sent during creation
        // find them. If creation fails, view_ is empty again, and UpdateGraph then returns at
        // once.
        view_ = std::make_unique<ImpulseGraphView>();
        view_->picture = &picture_;
        view_->mouse = [this](UINT message, int32_t x, int32_t y) { OnGraphMouse(message, x, y); };
        if (!view_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) {
            view_.reset();
            return nullptr;
        }
        // The graph inside the window, beside the margins of its labels.
        picture_.g.left = 20, picture_.g.top = 15;
        // Taken from the size in pixels after the conversion from dialog units, with both edges
        // inside the window: a width of 824 pixels gives 823 as the last column.
        picture_.g.right = rc.right - rc.left - 1, picture_.g.bottom = rc.bottom - rc.top - 1;
        return view_.get();
    }

    // The order counts. The opening state is copied before anything is written to the effect, so
    // Cancel can also undo the surround changes below. The slider ranges and lists are filled
    // before SelectImpulseOfPath and Refresh choose entries and positions in them. The timer
    // starts last, when the meters have been placed.
    bool OnInitDialog() override {
        SetWindowText(title_.c_str());
        for (int32_t id : kKeptParams) opening_.push_back({id, fx_->GetParameterValue(id)});
        for (int32_t id : kKeptBuffers) {
            CAudioParameterBuffer* b = fx_->FindParameterBuffer(id);
            std::vector<uint8_t> bytes;
            if (b) {
                const auto* p = static_cast<const uint8_t*>(fx_->GetParameterBufferData(id, 0));
                if (p) bytes.assign(p, p + std::max(b->GetByteSize(), 0));
                b->Release();
            }
            openingBuffers_.push_back({id, bytes});
        }
        // A value of -0.5 or less means that the effect offers no surround switch; it is left as
        // it is, and ShowPage and Refresh hide the check box. Otherwise the switch starts on. The
        // mark for a surround impulse is cleared and set again by UseImpulse.
        if (Get(kSurround) > -0.5f) fx_->SetParameterValue(kSurround, 1.0f, false, true);
        fx_->SetParameterValue(kIsSurround, 0.0f, false, true);
        const HWND tab = GetDlgItem(kRsTabId);
        ui::TabCtrl_InsertItem(tab, 0, GetResString(1144, "Room simulator"));
        ui::TabCtrl_InsertItem(tab, 1, GetResString(1142, "Advanced options"));
        ui::TabCtrl_SetCurSel(tab, 0);
        ShowPage(0);
        for (const FaderRow& r : kRows) ui::SendMessage(GetDlgItem(r.fader), TBM_SETRANGE, 1, MAKELONG(0, r.maximum));
        ui::SendMessage(GetDlgItem(kRsPreDelayId), TBM_SETRANGE, 1, MAKELONG(0, 100));
        ui::SendMessage(GetDlgItem(kRsScrollId), TBM_SETRANGE, 1, MAKELONG(0, 100));
        const HWND latency = GetDlgItem(kRsLatencyId);
        for (const char* l : kLatencies) ui::SendMessage(latency, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l));
        FillBanks();
        FillPresets(kRsWholeListId);
        FillPresets(kRsParamListId);
        FillImpulses();
        SelectImpulseOfPath(ReadBuffer(fx_, kPathBuffer, 260));
        Refresh();
        meters_.Place(Handle(), kRsMeterAnchorId);
        PlaceWetMeter();
        ResetMeters();
        ui::SetTimer(Handle(), kMeterTimer, 30);
        g_Open = this;
        return true;
    }

    // What the meters show now (the last timer tick).
    void ShownLevels(float* in, float* out, float* wet) const {
        *in = meters_.ShownDb(0);
        *out = meters_.ShownDb(1);
        // The wet level is optional, while the other two pointers must be valid;
        // RoomSimShownLevels checks them before calling.
        if (wet) *wet = wet_.lastDb;
    }
    static RoomSimDialog* g_Open;  // modal: one at a time

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            OnFader(ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            return 0;
        }
        if (message == WM_TIMER && wParam == kMeterTimer) {
            // While playing the levels of the room's last block, else silence; on the first page.
            if (ui::TabCtrl_GetCurSel(GetDlgItem(kRsTabId)) == 0) {
                // The meters belong to the first page and are drawn directly onto the dialog, so a
                // tick on the advanced page must not paint them over its controls. When nothing
                // plays, -100 dB is passed in place of the effect's last levels.
                const bool playing = PlaybackRunning != 0;
                meters_.Draw(Handle(), playing ? fx_->LevelDb(0) : -100.0f, playing ? fx_->LevelDb(1) : -100.0f, true);
                DrawWet(playing ? fx_->LevelDb(2) : -100.0f);
            }
            return 0;
        }
        // Close may already have run from OnOK or OnCancel. It is called here too, so the timer,
        // the opened projects and g_Open are also cleaned up when the window is destroyed another
        // way.
        if (message == WM_DESTROY) Close();
        if (message == WM_NOTIFY && lParam) {
            const auto* h = reinterpret_cast<const NMHDR*>(lParam);
            if (int32_t(h->idFrom) == kRsTabId && h->code == ui::TCN_SELCHANGE) {
                ShowPage(ui::TabCtrl_GetCurSel(GetDlgItem(kRsTabId)));
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // The handlers return nothing; the comma expression calls them and then reports the message as
    // handled. The notification code has to be tested before the switch, since the ids there are
    // meant for button clicks alone.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(CBN_SELCHANGE)) {
            if (i == kRsBankId) return BankChosen(), true;
            if (i == kRsFileId) return ImpulseChosen(), true;
            if (i == kRsWholeListId || i == kRsParamListId) return PresetChosen(i), true;
            if (i == kRsLatencyId) return LatencyChosen(), true;
        }
        if (code == int(EN_CHANGE)) return OnEdit(i), true;
        // While "-45" is typed, OnEdit already stores -100 but leaves the text alone. The field
        // shows "-100" after it loses the focus, so the text does not change under the user's
        // hands.
        if (code == int(EN_KILLFOCUS) && (i == kRsDryEditId || i == kRsWetEditId)) {
            if (Get(i == kRsDryEditId ? kDry : kWet) <= -40.0f) SetText(i, "-100");
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        const bool on = IsDlgButtonChecked(i) == BST_CHECKED;
        switch (i) {
            case kRsBypassId: Set(kBypass, on ? 1.0f : 0.0f); return true;
            case kRsFftId: Set(kFft, on ? 1.0f : 0.0f); return true;
            case kRsFftEqId: OpenEqualiser(); return true;
            case kRsMeterResetId: ResetMeters(); return true;
            case kRsResetEnvelopeId:
                fx_->ResetFreehandEnvelope();
                Refresh();
                return true;
            case kRsLinId: Set(kScale, 1.0f); return true;
            case kRsLogId: Set(kScale, 2.0f); return true;
            case kRsPlayId:
                if (PlaybackRunning) StopPlay(1);
                else if (pi_) MySpace(pi_, 0);
                return true;
            case kRsFileLoadId: LoadImpulseFromFile(); return true;
            case kRsImpulsePlayId: PlayImpulse(); return true;
            case kRsZoomInId: ZoomBy(+1); return true;
            case kRsZoomOutId: ZoomBy(-1); return true;
            case kRsZoomAllId: ZoomAllOrMax(false); return true;
            case kRsZoomMaxId: ZoomAllOrMax(true); return true;
            case kRsScrollDownId: ScrollBy(-1); return true;
            case kRsScrollUpId: ScrollBy(+1); return true;
            case kRsWholeSaveId: SavePreset(kRsWholeListId); return true;
            case kRsParamSaveId: SavePreset(kRsParamListId); return true;
            case kRsWholeLoadId: LoadPresetFile(kRsWholeListId); return true;
            case kRsParamLoadId: LoadPresetFile(kRsParamListId); return true;
            case kRsWholeDeleteId: DeletePreset(kRsWholeListId); return true;
            case kRsParamDeleteId: DeletePreset(kRsParamListId); return true;
            case kRsQualityFullId: QualityFull(); return true;
            case kRsQualityNormalId: QualityHalf(1); return true;
            case kRsQualityHighResampleId: QualityHalf(2); return true;
            case kRsSetId: SetDefaults(); return true;
            case kRsGetId: GetDefaults(); return true;
            case kRsSurroundId:
                // Written to the effect directly, since this switch changes nothing in the graph,
                // and just when the effect offers it at all.
                if (Get(kSurround) > -0.5f) fx_->SetParameterValue(kSurround, on ? 1.0f : 0.0f, false, true);
                return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
    }

    // The edits are already in the effect, so accepting merely records the names of the two
    // selected presets and closes. It refuses to close while no usable impulse is set: an empty or
    // blank path, a file named "Preview" or an effect without a prepared impulse. closed_ keeps a
    // second call from running the steps twice.
    void OnOK() override {
        if (closed_) return;
        const std::string path = ReadBuffer(fx_, kPathBuffer, 260);
        if (path.empty() || path == " " || strcasecmp(FileNameOf(path).c_str(), "Preview") == 0 || !fx_->HasImpulse()) {
            // Without an impulse the room would pass its input unchanged: stay open.
            ShowMessage(GetResString(208, "There is no impulseresponse sample selectet!"), kMbOk);
            return;
        }
        WriteBuffer(fx_, kWholeNameBuffer, SelectedText(kRsWholeListId), 128);
        WriteBuffer(fx_, kParamNameBuffer, SelectedText(kRsParamListId), 128);
        closed_ = true;
        Close();
        EndDialog(IDOK);
    }

    // Closing comes first: it ends a running drag, stops the playback of the impulse and closes
    // the projects opened here. After that the opening state goes back, parameters before buffers,
    // and a single ReloadImpulse prepares the restored path with the restored values.
    void OnCancel() override {
        if (closed_) return;
        closed_ = true;
        Close();
        // Every value and buffer of the opening, then one preparation of the impulse.
        for (const auto& [id, value] : opening_) fx_->SetParameterValue(id, value, false, false);
        for (const auto& [id, bytes] : openingBuffers_)
            if (CAudioParameterBuffer* b = fx_->FindParameterBuffer(id)) {
                if (!bytes.empty()) b->WriteData(bytes.data(), int32_t(bytes.size()), 0, 1, true);
                b->Release();
            }
        fx_->ReloadImpulse(true);
        EndDialog(IDCANCEL);
    }

private:
    static constexpr uintptr_t kMeterTimer = 1;
    // Called from OnOK, OnCancel and WM_DESTROY, so a repeated call must find nothing left to do:
    // the project list is emptied, the drawing has ended and g_Open is cleared just by its owner.
    // The result of EndDrawing is ignored, so a stroke still being drawn at that moment is not
    // stored.
    void Close() {
        EndDrawing();
        CloseOpenedProjects();
        ui::KillTimer(Handle(), kMeterTimer);
        if (g_Open == this) g_Open = nullptr;
    }
    // "Wet" left of "In", as the column's title has them.
    void PlaceWetMeter() {
        HWND anchor = GetDlgItem(kRsMeterAnchorId);
        if (!anchor) return;
        RECT r{};
        ui::GetWindowRect(anchor, &r);
        POINT bottomLeft{r.left, r.bottom};
        ui::ScreenToClient(Handle(), &bottomLeft);
        wet_.width = 10, wet_.height = 200;
        // The strip is 10 pixels wide and begins 19 pixels left of the anchor. With the anchor at
        // 600 it covers 581 to 591, and 591 is stored because the meter is placed by its right
        // edge.
        wet_.x = bottomLeft.x - 19 + wet_.width;  // the right edge
        wet_.y = bottomLeft.y;
    }
    void DrawWet(float db) {
        wet_.lastDb = db;
        DrawLevelMeter(Handle(), &wet_, db, kEffectMeterClip, 0);
    }
    // Drawing at -100 dB clears the strips on the screen, and the second Reset leaves the pair in
    // its cleared state after that drawing. The wet meter is not part of the pair, so its peak is
    // put back by hand.
    void ResetMeters() {
        meters_.Reset();
        meters_.Draw(Handle(), -100.0f, -100.0f, true);
        meters_.Reset();
        wet_.peakDb = -100.0f;
        DrawWet(-100.0f);
    }
    // "FFT EQ": the switch on first (a click that switched it on is undone by the editor's
    // Cancel), then the FFT filter's editor over the room's curve, each stroke heard at once.
    void OpenEqualiser() {
        const bool switched = Get(kFft) < 0.5f;
        if (switched) Set(kFft, 1.0f);
        CheckDlgButton(kRsFftId, BST_CHECKED);
        CAECCompoundInterface* editor = fx_->EqualiserEditor();
        // A missing editor counts as a cancelled one (2), so a switch turned on just above is
        // turned off again. If the equaliser was already on before the click, Cancel leaves it on.
        const int32_t r = editor ? editor->ShowFftFilterEditor(placement_) : 2;
        if (r == 2 && switched) {
            Set(kFft, 0.0f);
            CheckDlgButton(kRsFftId, BST_UNCHECKED);
        }
    }
    float Get(int32_t id) const { return fx_->GetParameterValue(id); }
    // The usual way for a control to change the effect. The graph is then rebuilt from what the
    // effect holds, not from v. Code that changes two values for one view writes the first
    // directly and uses Set for the last, so the graph is updated once.
    void Set(int32_t id, float v) {
        fx_->SetParameterValue(id, v, true, true);
        UpdateGraph();
    }
    void SetPos(int32_t id, int32_t pos) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, LPARAM(pos)); }
    // Setting a text raises EN_CHANGE just as typing does. refreshing_ makes OnEdit ignore it;
    // otherwise a stored 12.7, shown as "12", would be written back as 12. Equal text is not set
    // again, so the field being typed in keeps its caret.
    void SetText(int32_t id, const std::string& text) {
        if (GetDlgItemText(id) == text) return;
        refreshing_ = true;
        SetDlgItemText(id, text.c_str());
        refreshing_ = false;
    }

    // The index of the combo box's entry of that text, -1 when none.
    LRESULT FindItem(int32_t list, const std::string& text) {
        const HWND combo = GetDlgItem(list);
        const LRESULT count = ui::SendMessage(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT k = 0; k < count; ++k) {
            char item[260] = {};
            ui::SendMessage(combo, CB_GETLBTEXT, WPARAM(k), reinterpret_cast<LPARAM>(item));
            if (text == item) return k;
        }
        return -1;
    }

    // Walks through both pages, hiding one and showing the other, with the labels as well as the
    // controls.
    void ShowPage(int32_t page) {
        for (int32_t p = 0; p < 2; ++p) {
            for (int32_t id : PageControls(p)) ui::ShowWindow(GetDlgItem(id), p == page ? SW_SHOW : SW_HIDE);
            for (int32_t id : g_PageLabels[p]) ui::ShowWindow(GetDlgItem(id), p == page ? SW_SHOW : SW_HIDE);
        }
        // The loop has just shown the whole advanced page, so the surround box must be hidden
        // again when the effect has no such switch.
        if (page == 1 && Get(kSurround) <= -0.5f) ui::ShowWindow(GetDlgItem(kRsSurroundId), SW_HIDE);
    }

    // ---- values ----

    static int32_t FaderPosition(const FaderRow& r, float value) {
        const int32_t v = int32_t(value);
        // Dry and Wet values at or below -40 dB share the bottom of the fader: -6 gives position
        // 34, -100 gives 0. For the other rows the offset applies and the result is kept on the
        // scale: a length of 30 gives 25, an output of 0 dB gives 40.
        if (r.param == kDry || r.param == kWet) return v <= -40 ? 0 : v + 40;
        return std::clamp(v + r.offset, 0, r.maximum);
    }

    // Brings the controls in line with the effect and ends with UpdateGraph. It has to follow
    // whatever changes parameters or the impulse without going through a control, such as loading
    // a preset. SetText suppresses the edit notifications, so nothing is written back.
    void Refresh() {
        for (const FaderRow& r : kRows) {
            SetPos(r.fader, FaderPosition(r, Get(r.param)));
            SetText(r.edit, editui::Format("%d", int32_t(Get(r.param))));
        }
        SetText(kRsEarlyEditId, editui::Format("%ld", long(Get(kEarly))));
        SetPos(kRsPreDelayId, int32_t(Get(kPreDelay)));
        SetText(kRsPreDelayTextId, editui::Format("%d ms", int32_t(Get(kPreDelay))));
        CheckDlgButton(kRsBypassId, Get(kBypass) >= 0.5f ? BST_CHECKED : BST_UNCHECKED);
        // The equaliser runs only over uniform partitions.
        CheckDlgButton(kRsFftId, Get(kFft) >= 0.5f ? BST_CHECKED : BST_UNCHECKED);
        ui::EnableWindow(GetDlgItem(kRsFftId), Get(kLowLatency) <= 0.5f);
        ui::EnableWindow(GetDlgItem(kRsFftEqId), Get(kLowLatency) <= 0.5f);
        // The scale is 1 for linear and 2 for logarithmic; 1.5 lies between them, so float noise
        // cannot tip the choice. UpdateGraph uses the same limit.
        CheckDlgButton(kRsLinId, Get(kScale) < 1.5f ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRsLogId, Get(kScale) >= 1.5f ? BST_CHECKED : BST_UNCHECKED);
        // The advanced page.
        SetText(kRsEnvTimeEditId, editui::Format("%d", int32_t(Get(kEnvTime))));
        // Three radio buttons show two parameters: quality 1 is the full rate, and otherwise
        // resampling 1 or 2 chooses between the two half-rate buttons.
        const bool full = int32_t(Get(kQuality)) == 1;
        CheckDlgButton(kRsQualityFullId, full ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRsQualityNormalId, !full && int32_t(Get(kResample)) == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRsQualityHighResampleId, !full && int32_t(Get(kResample)) == 2 ? BST_CHECKED : BST_UNCHECKED);
        // The low-latency mode and the uniform mode keep their block sizes in different
        // parameters, so the mode decides which one is shown. A size that is not in the list gives
        // -1, which leaves the combo box without a selection.
        const std::string latency =
            editui::Format("%d", int32_t(Get(Get(kLowLatency) > 0.5f ? kLatencyMin : kPartLength)));
        ui::SendMessage(GetDlgItem(kRsLatencyId), CB_SETCURSEL, WPARAM(FindItem(kRsLatencyId, latency)), 0);
        const HWND surround = GetDlgItem(kRsSurroundId);
        // The box can be clicked only while the current impulse is marked as a surround one. A
        // stored switch that is on still shows unchecked for other impulses.
        if (Get(kSurround) > -0.5f) {
            const bool half = Get(kIsSurround) > 0.5f;
            CheckDlgButton(kRsSurroundId, half && Get(kSurround) > 0.5f ? BST_CHECKED : BST_UNCHECKED);
            ui::EnableWindow(surround, half);
        } else {
            CheckDlgButton(kRsSurroundId, BST_UNCHECKED);
            ui::EnableWindow(surround, false);
            ui::ShowWindow(surround, SW_HIDE);
        }
        ui::EnableWindow(GetDlgItem(kRsResetEnvelopeId), fx_->HasFreehandEnvelope());
        SetPos(kRsScrollId, int32_t(Get(kScroll)));
        UpdateGraph();
    }

    // ---- the graph ----

    // The picture follows the effect: the impulse read again when its path, rate or used share
    // changed, the envelope from buffer 22 unless a drag is drawing it.
    void UpdateGraph() {
        if (!view_) return;
        const std::string path = ReadBuffer(fx_, kPathBuffer, 260);
        int32_t rate = 44100;
        fx_->GetFormat(1, &rate);
        ImpulseGraphLayout& g = picture_.g;
        // The file is read when the path or the sample rate differs from the last reading. The
        // Length share is applied further down on each call, so moving that fader costs no file
        // access. Both keys are stored before reading, so an unreadable file is not tried again at
        // each update.
        if (path != graphPath_ || rate != graphRate_) {
            graphPath_ = path, graphRate_ = rate;
            picture_.mags.clear();
            sampleLength_ = 0;
            // The first call passes no buffers and just asks for the number of frames; the second
            // fills buffers of that size. It may deliver fewer, so the picture uses the count it
            // returns.
            const int32_t frames = path.empty() ? 0 : std::min(svc::dsphost::ReadImpulseFile(path.c_str(), rate, nullptr, nullptr, 0), 16777214);
            if (frames > 0) {
                std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
                const int32_t got = svc::dsphost::ReadImpulseFile(path.c_str(), rate, left.data(), right.data(), frames);
                if (got > 0) {
                    picture_.mags.resize(size_t(got));
                    // Stereo is folded into one curve by taking the louder side of each frame:
                    // -0.5 on the left and 0.25 on the right give 0.5.
                    for (int32_t i = 0; i < got; ++i)
                        picture_.mags[size_t(i)] = std::max(std::fabs(left[size_t(i)]), std::fabs(right[size_t(i)]));
                    sampleLength_ = got;
                }
            }
        }
        // The curves need both a file that could be read here and an impulse prepared in the
        // effect; if either is missing, the grid stays empty and no drag can start.
        picture_.has = sampleLength_ > 0 && fx_->HasImpulse();
        if (!drawing_.Active()) {
            // Inflated again only when buffer 22 or the impulse changed: a fader's move keeps it.
            std::vector<uint8_t> stored;
            if (CAudioParameterBuffer* b = fx_->FindParameterBuffer(22)) {
                const auto* p = static_cast<const uint8_t*>(b->GetData());
                if (p) stored.assign(p, p + std::max(b->GetByteSize(), 0));
                b->Release();
            }
            if (stored != envBytes_ || picture_.env.size() != size_t(sampleLength_)) {
                envBytes_ = std::move(stored);
                fx_->FreehandEnvelopeValues(sampleLength_, &picture_.env);
            }
        }
        g.displayRate = rate;
        // The share of the impulse in use, recomputed here from the Length parameter. It limits
        // the curves, the zoom steps and the envelope stored after a drag.
        g.usedLength = sampleLength_ > 0 ? RoomUsedFrames(Get(kLength), sampleLength_) : 0;
        g.zoom = std::clamp(int32_t(Get(kZoom)), 0, 10);
        g.scroll = std::clamp(int32_t(Get(kScroll)), 0, 100);
        g.preDelayMs = int32_t(Get(kPreDelay));
        g.mode = Get(kScale) >= 1.5f ? kGraphDb : kGraphLinear;
        picture_.envMs = Get(kEnvTime), picture_.early = Get(kEarly), picture_.late = Get(kLate);
        UpdateZoomButtons();
        ui::InvalidateRect(view_->Handle(), nullptr, false);
    }

    // A press starts a stroke, moves extend it and the release ends it. The strokes change
    // picture_.env alone and are merely redrawn; the effect gets the envelope once, at the end.
    // `busy` tells the drawing that another window holds the mouse. If a move is refused, the
    // stroke ends there and is stored as well.
    void OnGraphMouse(UINT message, int32_t x, int32_t y) {
        const HWND capture = ui::GetCapture();
        const bool busy = capture && capture != view_->Handle();
        bool redraw = false, changed = false;
        if (message == WM_LBUTTONDOWN && !drawing_.Active()) {
            if (picture_.has && drawing_.BeginEnvelopeDraw(picture_.g, &picture_.env, x, y, busy)) {
                ui::SetCapture(view_->Handle());
                redraw = true;
            } else {
                changed = EndDrawing();
            }
        } else if (message == WM_MOUSEMOVE && drawing_.Active()) {
            if (drawing_.ContinueEnvelopeDraw(picture_.g, &picture_.env, x, y, busy)) redraw = true;
            else changed = EndDrawing();
        } else if (message == WM_LBUTTONUP && drawing_.Active()) {
            changed = EndDrawing();
        }
        if (changed) {
            // Heard from the next block: the envelope compressed into the effect, the impulse
            // prepared with it.
            fx_->StoreFreehandEnvelope(picture_.env, picture_.g.usedLength);
            // Enables the button that resets the envelope and, since buffer 22 is now different,
            // reads the envelope back, so the graph shows what was stored.
            Refresh();
        } else if (redraw) {
            ui::InvalidateRect(view_->Handle(), nullptr, false);
        }
    }
    // True only if a stroke was running. The capture is released in that case alone, so a click
    // that started nothing does not take the mouse from another window.
    bool EndDrawing() {
        if (!drawing_.EndEnvelopeDraw()) return false;
        ui::ReleaseCapture();
        return true;
    }

    // The samples in view at zoom z and what the zoom buttons allow.
    double Visible(int32_t z) const { return double(picture_.g.Used()) / std::ldexp(1.0, z); }
    void UpdateZoomButtons() {
        const int32_t z = picture_.g.zoom;
        // Zooming in is allowed while the next level still shows at least 10 samples per pixel.
        // With 80000 used samples on 800 pixels the limit is 8000: level 3 shows 10000 and is
        // allowed, level 4 would show 5000 and is not.
        ui::EnableWindow(GetDlgItem(kRsZoomInId), Visible(std::min(z + 1, 8)) >= 10.0 * picture_.g.Width());
        ui::EnableWindow(GetDlgItem(kRsZoomOutId), z > 0);
        ui::EnableWindow(GetDlgItem(kRsImpulsePlayId), !graphPath_.empty() && sampleLength_ > 0);
    }
    // The scroll that keeps the view's centre from zoom a to zoom b.
    int32_t CentredScroll(int32_t a, int32_t b) const {
        // Scroll is a percentage of the part outside the view. With 80000 samples, scroll 0 and a
        // step from zoom 1 to 2, the view shrinks from 40000 to 20000. Its centre at 20000 asks
        // for a start at 10000; of the 60000 samples outside the new view that is 16.7, rounded to
        // 17.
        const int64_t d = picture_.g.Used(), va = int64_t(d / std::ldexp(1.0, a)), vb = int64_t(d / std::ldexp(1.0, b));
        const int64_t start = int64_t(Get(kScroll) * 0.01 * double(d - va)) + va / 2 - vb / 2;
        // At zoom 0 the whole impulse is in view, so there is nothing to scroll and the division
        // below would be by zero.
        if (d - vb == 0) return 0;
        return std::clamp(int32_t(std::lround(double(std::max<int64_t>(0, start)) / double(d - vb) * 100.0)), 0, 100);
    }
    void SetZoom(int32_t z) {
        const int32_t from = int32_t(Get(kZoom));
        z = std::clamp(z, 0, 8);
        // The new scroll depends on the old zoom and scroll, so it is computed before the zoom is
        // written. It goes to the effect directly; the Set that follows updates the graph with
        // both values together.
        fx_->SetParameterValue(kScroll, float(CentredScroll(from, z)), true, true);
        Set(kZoom, float(z));
        SetPos(kRsScrollId, int32_t(Get(kScroll)));
    }
    void ZoomBy(int32_t step) {
        // A single step makes the remembered view obsolete, so the next "All" or "Max" remembers
        // the current one anew and does not jump back.
        zoomToggle_ = false;
        SetZoom(int32_t(Get(kZoom)) + step);
    }
    void ZoomAllOrMax(bool max) {
        // The two buttons share one toggle: the first press remembers zoom and scroll and changes
        // the view, the second press, of either button, brings the remembered view back.
        if (zoomToggle_) {
            zoomToggle_ = false;
            fx_->SetParameterValue(kScroll, float(keptScroll_), true, true);
            Set(kZoom, float(keptZoom_));
        } else {
            keptZoom_ = int32_t(Get(kZoom)), keptScroll_ = int32_t(Get(kScroll));
            zoomToggle_ = true;
            if (!max) {
                fx_->SetParameterValue(kScroll, 0.0f, true, true);
                Set(kZoom, 0.0f);
            } else {
                // Climbs from the current zoom while the next level keeps at least 10 samples per
                // pixel, up to level 7, so "Max" does not zoom out. 80000 samples on 800 pixels
                // end at level 3.
                int32_t z = keptZoom_;
                const double least = 10.0 * picture_.g.Width();
                while (z < 7 && Visible(z + 1) >= least) ++z;
                SetZoom(z);
            }
        }
        SetPos(kRsScrollId, int32_t(Get(kScroll)));
    }
    void ScrollBy(int32_t direction) {
        // The step shrinks with the zoom in whole percent: 10 at zoom 1, 3 at zoom 3, 1 at zoom 8.
        // Zoom 0 counts as 1, which avoids a division by zero.
        const int32_t z = std::max(int32_t(Get(kZoom)), 1);
        Set(kScroll, float(std::clamp(int32_t(Get(kScroll)) + direction * 10 / z, 0, 100)));
        SetPos(kRsScrollId, int32_t(Get(kScroll)));
    }

    // "Play": the impulse response itself looped, or stopped when it plays.
    void PlayImpulse() {
        if (PlaybackRunning) {
            // Has to be found out before StopPlay, while PlayProject still names what is playing.
            // If it was the impulse, the click meant stop; if something else played, that is
            // stopped and the impulse starts.
            const bool itPlays = playingImpulse_ && PlayProject && PlayProject == OpenImpulse(false);
            StopPlay(1);
            playingImpulse_ = false;
            if (itPlays) return;
        }
        ProjektInfo* impulse = OpenImpulse(true);
        if (!impulse) return;
        // The range is set to the full length so that the loop covers the whole impulse and not a
        // range left in the project.
        impulse->pi_RangeInfo.ri_Left = 0;
        impulse->pi_RangeInfo.ri_Right = int32_t(impulse->pi_Length);
        playingImpulse_ = true;
        PlayDialogLoop(impulse);
    }
    // The open project of the effect's impulse file; with `open`, the file opened when it is
    // not (remembered, so that the window closes it again).
    ProjektInfo* OpenImpulse(bool open) {
        // A project that is already open is used as it is and not recorded in openedHere_, since
        // it belongs to somebody else and must stay open when the window closes.
        const std::string path = ReadBuffer(fx_, kPathBuffer, 260);
        if (path.empty()) return nullptr;
        ProjektInfo* pi = FindProject(nullptr, 1, 0, path.c_str());
        if (pi || !open) return pi;
        pi = OpenEffectSampleFile(path.c_str(), nullptr, 0);
        if (pi) openedHere_.push_back(pi);
        return pi;
    }
    // The projects the window opened are closed with it (the effect reads its file, not them).
    void CloseOpenedProjects() {
        // Playback stops before the projects are closed, so the transport does not go on reading
        // from a project that is gone.
        if (playingImpulse_ && PlaybackRunning) StopPlay(1);
        playingImpulse_ = false;
        // A project may have been closed in the meantime, so each pointer is checked before it is
        // closed. Emptying the list makes a second call harmless.
        for (ProjektInfo* pi : openedHere_)
            if (IsProjektOpen(pi)) CloseProjekt(pi, 0);
        openedHere_.clear();
    }

    void OnFader(int32_t id) {
        const int32_t pos = int32_t(ui::SendMessage(GetDlgItem(id), TBM_GETPOS, 0, 0));
        if (id == kRsScrollId) return Set(kScroll, float(pos));
        if (id == kRsPreDelayId) {
            Set(kPreDelay, float(pos));
            SetText(kRsPreDelayTextId, editui::Format("%d ms", pos));
            return;
        }
        for (const FaderRow& r : kRows) {
            if (r.fader != id) continue;
            // The reverse of FaderPosition: position 25 of Length gives 30, position 34 of Dry
            // gives -6, and position 0 of Dry or Wet gives -40, which is stored as -100. The field
            // then shows what the effect holds after the change.
            int32_t v = pos - r.offset;
            if ((r.param == kDry || r.param == kWet) && v <= -40) v = -100;
            Set(r.param, float(v));
            SetText(r.edit, editui::Format("%d", int32_t(Get(r.param))));
            return;
        }
    }

    void OnEdit(int32_t id) {
        if (refreshing_) return;
        // An empty field or a lone minus is a number still being typed, so the effect keeps its
        // value. Text that does not begin with a number is read by strtol as 0.
        const std::string text = GetDlgItemText(id).substr(0, 10);
        if (text.empty() || text == "-") return;
        const int32_t v = int32_t(std::strtol(text.c_str(), nullptr, 10));
        if (id == kRsEarlyEditId) return Set(kEarly, float(std::clamp(v, 0, 100)));
        if (id == kRsEnvTimeEditId) return Set(kEnvTime, float(std::clamp(v, 0, 1000)));
        for (const FaderRow& r : kRows) {
            if (r.edit != id) continue;
            // Limits each entry to the range of its fader before it reaches the effect: a Length
            // of 3 becomes 5, an Out of -50 becomes -40, a Dry of 6 becomes 0 and a Dry of -40
            // becomes -100. The typed text itself stays until the next Refresh.
            float value = float(v);
            if (r.param == kDry || r.param == kWet) value = v <= -40 ? -100.0f : float(std::min(v, 0));
            else if (r.param == kOut) value = float(std::clamp(v, -40, 20));
            else if (r.param == kLength) value = float(std::clamp(v, 5, 100));
            else value = float(std::clamp(v, 0, 100));
            Set(r.param, value);
            SetPos(r.fader, FaderPosition(r, value));
            return;
        }
    }

    // ---- the advanced page ----

    void Reprepare(bool force) {
        if (force) fx_->ReloadImpulse(true);
    }
    void QualityFull() {
        Set(kQuality, 1.0f);
        Reprepare(true);
        Refresh();
    }
    // Compares each parameter first, so clicking the quality that is already active does not
    // prepare the impulse again, which would mean reading and resampling for nothing.
    void QualityHalf(int32_t resample) {
        if (int32_t(Get(kQuality)) != 2) {
            Set(kQuality, 2.0f);
            Reprepare(true);
        }
        if (int32_t(Get(kResample)) != resample) {
            Set(kResample, float(resample));
            Reprepare(true);
        }
        Refresh();
    }
    void LatencyChosen() {
        const std::string text = SelectedText(kRsLatencyId);
        // The effect translates the chosen size into its own parameters; Refresh then selects the
        // size it settled on, which need not be the one that was clicked.
        if (!text.empty()) fx_->SetLatencySamples(int32_t(std::strtol(text.c_str(), nullptr, 10)));
        Refresh();
    }
    void SetDefaults() {
        // Packs the two quality parameters into one number: 0 for half rate with resampling 1, 1
        // for half rate with resampling 2, 2 for the full rate. GetDefaults decodes the same
        // numbers, so both must change together.
        const int32_t quality = int32_t(Get(kQuality)) == 1 ? 2 : int32_t(Get(kResample)) == 2 ? 1 : 0;
        const int32_t latency = int32_t(Get(Get(kLowLatency) > 0.5f ? kLatencyMin : kPartLength));
        svc::settings::IniWriteString("Factors", "RoomSim_DefaultQualityParameter", editui::Format("%d", quality).c_str());
        svc::settings::IniWriteString("Factors", "RoomSim_DefaultLatencyParameter", editui::Format("%d", latency).c_str());
    }
    void GetDefaults() {
        const int32_t quality = svc::settings::IniGetInt("Factors", "RoomSim_DefaultQualityParameter", 0);
        // A missing entry reads as 0 and, like an unknown number, ends in the normal half-rate
        // quality.
        if (quality == 1) QualityHalf(2);
        else if (quality == 2) QualityFull();
        else QualityHalf(1);
        fx_->SetLatencySamples(svc::settings::IniGetInt("Factors", "RoomSim_DefaultLatencyParameter", 0));
        Refresh();
    }

    // ---- banks and impulse responses ----

    std::string BankLabel(int32_t entry) const {
        return entry == 0 ? GetResString(1710, "[Roomsimulator Preset Direcory]")
                          : GetResString(1711, "[Loaded Projects]");
    }
    // Entry 0 is the room folder, entry 1 the loaded projects and entries from 2 on its
    // subfolders. FillBanks adds them in this order, and BankFolder, FillImpulses and
    // SelectImpulseOfPath rely on it. Without a selection the result is -1, which BankFolder
    // treats like 0.
    int32_t Bank() { return int32_t(ui::SendMessage(GetDlgItem(kRsBankId), CB_GETCURSEL, 0, 0)); }
    // The folder of the selected bank ('/' at the end); empty for the loaded projects.
    std::string BankFolder() {
        const int32_t b = Bank();
        if (b == 1) return "";
        if (b <= 0) return RoomFolder();
        return RoomFolder() + SelectedText(kRsBankId) + "/";
    }

    void FillBanks() {
        const HWND list = GetDlgItem(kRsBankId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        std::vector<std::string> names = {BankLabel(0), BankLabel(1)};
        // Created first, so the listing below finds a folder on a system where no room preset has
        // been stored yet.
        plat::CreateFolders(RoomFolder().c_str());
        std::set<std::string> folders;
        std::error_code ec;
        // With the error code an unreadable folder gives an empty loop and no exception, and the
        // two fixed banks remain. The set returns the names sorted.
        for (const auto& entry : std::filesystem::directory_iterator(RoomFolder(), ec))
            if (entry.is_directory(ec)) folders.insert(entry.path().filename().string());
        names.insert(names.end(), folders.begin(), folders.end());
        for (const std::string& n : names) ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        // The bank is stored by its text and not its index, since the index shifts when folders
        // come or go. A name that no longer exists falls back to entry 0.
        const std::string stored = ReadBuffer(fx_, kBankBuffer, 256);
        int32_t at = 0;
        for (size_t k = 0; k < names.size(); ++k)
            if (!stored.empty() && names[k] == stored) at = int32_t(k);
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(at), 0);
    }

    void BankChosen() {
        // Browsing the banks does not change the impulse in use. The lists are filled for the new
        // bank, and ShowImpulseName selects the current impulse if its name occurs there.
        WriteBuffer(fx_, kBankBuffer, SelectedText(kRsBankId), 256);
        FillPresets(kRsWholeListId);
        FillImpulses();
        ShowImpulseName();
    }

    // Row k of the combo box and impulses_[k] describe the same impulse; ImpulseChosen depends on
    // that. Both are therefore filled in one loop, and the box must not sort by itself.
    void FillImpulses() {
        const HWND list = GetDlgItem(kRsFileId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        impulses_.clear();
        std::vector<std::pair<std::string, std::string>> rows;  // shown name, path
        // The first path with a given name wins, so an impulse and its resampled copies take one
        // row. The order in which candidates are added thus decides which path is kept.
        auto add = [&rows](const std::string& shown, const std::string& path) {
            for (const auto& r : rows)
                if (r.first == shown) return;
            rows.push_back({shown, path});
        };
        if (Bank() == 1) {
            std::vector<std::pair<std::string, std::string>> own, others;
            if (Global)
                for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
                    ProjektInfo* p = FromNode<ProjektInfo>(n);
                    // The project being edited and everything that is not a wave project are left
                    // out, as are projects without a file path.
                    const char* file = p == pi_ || p->pi_Kind != kProjektWave ? nullptr : GetProjektFilePath(p);
                    if (!file || !*file) continue;
                    const std::string name = FileNameOf(file);
                    const size_t dot = name.rfind('.');
                    // Names beginning with "rev_" go into the first group and come first in the
                    // list, ahead of the other open waves. A file called "preview" is skipped.
                    if (strcasecmp(name.substr(0, dot).c_str(), "preview") == 0 || !IsImpulseFile(name)) continue;
                    (strncasecmp(name.c_str(), "rev_", 4) == 0 ? own : others).push_back({WithoutRateSuffix(name), file});
                }
            for (const auto& r : own) add(r.first, r.second);
            for (const auto& r : others) add(r.first, r.second);
        } else {
            const std::string folder = BankFolder();
            // Lists the extensions one after another, sorted within each. "Hall.wav" and
            // "Hall#48kHz.wav" both show as "Hall.wav", and the stored path is that of the name
            // without the suffix.
            for (const char* ext : {".wav", ".rap", ".imr"}) {
                std::vector<std::string> names;
                std::error_code ec;
                for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
                    const std::string name = entry.path().filename().string();
                    const size_t dot = name.rfind('.');
                    if (entry.is_regular_file(ec) && dot != std::string::npos && strcasecmp(name.c_str() + dot, ext) == 0)
                        names.push_back(name);
                }
                std::sort(names.begin(), names.end());
                for (const std::string& n : names) add(WithoutRateSuffix(n), folder + WithoutRateSuffix(n));
            }
        }
        for (const auto& r : rows) {
            ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.first.c_str()));
            impulses_.push_back(r.second);
        }
    }

    // The list entry of the effect's impulse, selected (and the bank of its folder chosen).
    void SelectImpulseOfPath(const std::string& path) {
        if (path.empty()) return;
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        int32_t bank = -1;
        if (folder == RoomFolder()) {
            bank = 0;
        } else if (folder.size() > RoomFolder().size() && folder.compare(0, RoomFolder().size(), RoomFolder()) == 0) {
            // Cuts the bank's name out of the path: with "/r/" as the room folder, "/r/Halls/"
            // leaves 9 - 3 - 1 = 5 characters, "Halls". A deeper folder such as "Halls/Big"
            // matches no bank. Entries 0 and 1 are labels and not folders, so a match must be at 2
            // or above.
            const std::string sub = folder.substr(RoomFolder().size(), folder.size() - RoomFolder().size() - 1);
            const LRESULT at = FindItem(kRsBankId, sub);
            if (at >= 2) bank = int32_t(at);
        }
        // An impulse from outside the listed folders switches to the bank of loaded projects, the
        // one place where it may be found.
        if (bank < 0) bank = 1;
        // Refilling the presets selects "Unsaved Parameters", so it is done just when the bank
        // really changes. Otherwise a preset that was chosen a moment ago would lose its
        // selection.
        if (bank != Bank()) {
            ui::SendMessage(GetDlgItem(kRsBankId), CB_SETCURSEL, WPARAM(bank), 0);
            FillPresets(kRsWholeListId);
            FillImpulses();
        }
        ShowImpulseName();
    }

    // Selects by name without the rate suffix, as the list shows it. If the current bank lacks the
    // name, the selection is cleared rather than left on another impulse.
    void ShowImpulseName() {
        const std::string name = WithoutRateSuffix(FileNameOf(ReadBuffer(fx_, kPathBuffer, 260)));
        const LRESULT at = name.empty() ? -1 : FindItem(kRsFileId, name);
        ui::SendMessage(GetDlgItem(kRsFileId), CB_SETCURSEL, WPARAM(at), 0);
    }

    // Consent for an impulse longer than 1048576 samples.
    bool ConfirmLongImpulse(const std::string& path) {
        // The length is measured at the effect's sample rate, because that is the rate it is read
        // at: the same file can pass at one rate and need consent at another. A count of zero or
        // less means that it cannot be read and ends in a refusal without a question.
        int32_t rate = 44100;
        fx_->GetFormat(1, &rate);
        const int32_t frames = svc::dsphost::ReadImpulseFile(path.c_str(), rate, nullptr, nullptr, 0);
        if (frames <= 0) return false;
        if (frames <= kLongImpulse) return true;
        std::string question = GetResString(15, "");
        // The translated text carries "%1" where the number belongs; a text without that mark is
        // replaced by the built-in sentence.
        const size_t mark = question.find("%1");
        if (mark != std::string::npos) question.replace(mark, 2, "1048576");
        else question = editui::Format("Impulse response is longer than %d samples.\n\nDo you want to continue?", kLongImpulse);
        return AskTwoChoices(question.c_str(), 1156, 1157, nullptr, 0) == 1;
    }

    // The impulse at the path becomes the effect's and is prepared; false (nothing changed)
    // when it cannot be read or the user refused a long one.
    bool UseImpulse(const std::string& path) {
        // The checks come before anything is written, so a refusal leaves the effect alone. Paths
        // of 260 characters or more are turned away because WriteBuffer would cut them.
        if (path.empty() || path.size() >= 260 || !ConfirmLongImpulse(path)) return false;
        const std::string before = ReadBuffer(fx_, kPathBuffer, 260);
        WriteBuffer(fx_, kPathBuffer, path, 260);
        const std::string stem = FileNameOf(path).substr(0, FileNameOf(path).rfind('.'));
        // The end of the file name marks an impulse made for surround, ignoring case:
        // "Hall_FrontSurround.wav" counts, "FrontSurround_Hall.wav" does not. The mark is set only
        // in a project of kind kProjektVip and before the impulse is prepared.
        const bool surround = stem.size() >= 12 && (strcasecmp(stem.c_str() + stem.size() - 12, "REARSURROUND") == 0 ||
                                                    (stem.size() >= 13 &&
                                                     strcasecmp(stem.c_str() + stem.size() - 13, "FRONTSURROUND") == 0));
        fx_->SetParameterValue(kIsSurround, surround && pi_ && pi_->pi_Kind == kProjektVip ? 1.0f : 0.0f, false, true);
        // If the new file cannot be prepared, the former path goes back and is prepared again, so
        // the room does not fall silent on a failed choice.
        if (!fx_->ReloadImpulse(true)) {
            WriteBuffer(fx_, kPathBuffer, before, 260);
            fx_->ReloadImpulse(true);
            return false;
        }
        return true;
    }

    void ImpulseChosen() {
        const LRESULT i = ui::SendMessage(GetDlgItem(kRsFileId), CB_GETCURSEL, 0, 0);
        if (i < 0 || size_t(i) >= impulses_.size()) return;
        // After a refusal the combo box still stands on the clicked row; this moves it back to the
        // impulse in use.
        if (!UseImpulse(impulses_[size_t(i)])) ShowImpulseName();
        Refresh();
    }

    // True when a file was chosen and is now the effect's impulse.
    bool LoadImpulseFromFile() {
        char folder[kMaxPath] = {}, name[kMaxPath] = {};
        std::snprintf(folder, sizeof folder, "%s", impulseFolder_.empty() ? RoomFolder().c_str() : impulseFolder_.c_str());
        const char* filter = GetResString(21448, "RAP & WAV & IMR (*.rap;*.wav;*.imr)|*.rap;*.wav;*.imr|All files (*.*)|*.*||");
        if (controls::RequestFileName(21273, folder, name, filter, 0, nullptr) != 1) return false;
        impulseFolder_ = folder;
        std::string path = GlobalPathBuffer;
        // Without a slash the position is npos, and npos + 1 wraps to 0, so the folder part is
        // empty. A resampled copy is replaced by the name without its suffix, so the effect refers
        // to the original file.
        const size_t slash = path.rfind('/');
        path = path.substr(0, slash + 1) + WithoutRateSuffix(FileNameOf(path));
        const bool used = UseImpulse(path);
        if (used) SelectImpulseOfPath(path);
        Refresh();
        return used;
    }

    // ---- presets ----

    std::string PresetFolder(int32_t list) { return list == kRsWholeListId ? BankFolder() : RoomFolder(); }
    // Whole presets live in the selected bank and parameter presets in the room folder itself.
    // Callers pass Ext(list) + 1 where the extension is wanted without its dot.
    static const char* Ext(int32_t list) { return list == kRsWholeListId ? ".rms" : ".rsp"; }
    std::string SelectedText(int32_t list) {
        const LRESULT i = ui::SendMessage(GetDlgItem(list), CB_GETCURSEL, 0, 0);
        if (i < 0) return "";
        char text[260] = {};
        ui::SendMessage(GetDlgItem(list), CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return text;
    }

    // Entry 0 is "Unsaved Parameters", so stored presets start at 1; PresetChosen and DeletePreset
    // test the index on that basis. Filling selects entry 0 and disables Delete, so callers that
    // want another selection must set it afterwards.
    void FillPresets(int32_t list) {
        const HWND combo = GetDlgItem(list);
        ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetResString(222, "Unsaved Parameters  ")));
        const std::string folder = PresetFolder(list);
        std::set<std::string> names;
        if (!folder.empty()) {
            plat::CreateFolders(folder.c_str());
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
                if (entry.is_regular_file(ec) && strcasecmp(entry.path().extension().c_str(), Ext(list)) == 0)
                    names.insert(entry.path().stem().string());
        }
        for (const std::string& n : names) ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        ui::SendMessage(combo, CB_SETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(list == kRsWholeListId ? kRsWholeDeleteId : kRsParamDeleteId), false);
    }

    void PresetChosen(int32_t list) {
        const LRESULT i = ui::SendMessage(GetDlgItem(list), CB_GETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(list == kRsWholeListId ? kRsWholeDeleteId : kRsParamDeleteId), i > 0);
        const bool whole = list == kRsWholeListId;
        // Restores just the ids from kEarly to kOut, which are the early and late levels, length,
        // both frequency values, dry, wet and out. Pre-delay, scale, envelope time and the impulse
        // stay as they are.
        if (i == 0) {
            // "Unsaved Parameters": the values of the opening.
            for (const auto& [id, value] : opening_)
                if (id >= kEarly && id <= kOut) fx_->SetParameterValue(id, value, false, false);
            fx_->ReloadImpulse(true);
        } else if (i > 0) {
            const std::string path = PresetFolder(list) + SelectedText(list) + Ext(list);
            // Must be read before LoadRoomPreset, which may put the preset's own path into the
            // same buffer. LoadPresetImpulse needs the former path to return to.
            const std::string before = ReadBuffer(fx_, kPathBuffer, 260);
            if (!LoadRoomPreset(fx_, path, whole)) {
                ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
                return;
            }
            if (whole) LoadPresetImpulse(path, before);
        }
        Refresh();
    }

    // The impulse a whole preset names (already in buffer 17): where it is, else the file of
    // that name in the room folder or beside the preset; else question 304, whose "Yes" loads
    // another and writes it into the preset, and whose "Cancel" keeps the impulse there was.
    void LoadPresetImpulse(const std::string& preset, const std::string& before) {
        const std::string named = ReadBuffer(fx_, kPathBuffer, 260);
        // There is nothing to search for when the preset names no other impulse or the named file
        // exists; the lists just have to follow.
        if (named.empty() || named == before || plat::FileExists(named.c_str())) {
            SelectImpulseOfPath(named);
            return;
        }
        const size_t slash = preset.rfind('/');
        for (const std::string& folder : {RoomFolder(), slash == std::string::npos ? std::string() : preset.substr(0, slash + 1)}) {
            const std::string found = folder + FileNameOf(named);
            if (!folder.empty() && plat::FileExists(found.c_str())) {
                // The former path goes back first, because UseImpulse falls back to whatever the
                // buffer holds. Otherwise a failure would return to the missing file. If the user
                // declines a long impulse, UseImpulse prepares nothing, hence the reload after it.
                WriteBuffer(fx_, kPathBuffer, before, 260);
                if (!UseImpulse(found)) fx_->ReloadImpulse(true);
                SelectImpulseOfPath(ReadBuffer(fx_, kPathBuffer, 260));
                return;
            }
        }
        // The preset's values stay; the impulse is the one there was until another is chosen.
        WriteBuffer(fx_, kPathBuffer, before, 260);
        fx_->ReloadImpulse(true);
        SelectImpulseOfPath(before);
        const char* question = GetResString(304,
                                            "The file wich contains the impulseresponse used by this preset doesn't "
                                            "exist. Do you want to load another sample? ");
        if (AskTwoChoices(question, 1156, 21368, nullptr, 0) != 1) return;
        // The preset is corrected only after another file has really been taken over, so the next
        // loading finds it without asking.
        if (LoadImpulseFromFile() && fx_->HasImpulse())
            plat::IniWriteString(preset.c_str(), "Reverb", "ImpulseResponseFile", ReadBuffer(fx_, kPathBuffer, 260).c_str());
    }

    void SavePreset(int32_t list) {
        const std::string folder = PresetFolder(list);
        if (folder.empty()) return;
        std::string path;
        const bool whole = list == kRsWholeListId;
        if (!controls::RequestPresetFile(203, whole ? kWholeFilter : kParamFilter, Ext(list) + 1, true, &path)) return;
        if (!SaveRoomPreset(fx_, path, whole)) ShowMessage("The preset could not be written.", kMbOk);
        FillPresets(list);
        const std::string title = FileNameOf(path).substr(0, FileNameOf(path).rfind('.'));
        // The new preset is looked up by name in the refilled list. One saved into a folder that
        // is not shown is not found, and -1 becomes entry 0.
        ui::SendMessage(GetDlgItem(list), CB_SETCURSEL, WPARAM(std::max<LRESULT>(FindItem(list, title), 0)), 0);
    }

    void LoadPresetFile(int32_t list) {
        if (PresetFolder(list).empty()) return;
        std::string path;
        const bool whole = list == kRsWholeListId;
        if (!controls::RequestPresetFile(203, whole ? kWholeFilter : kParamFilter, Ext(list) + 1, false, &path)) return;
        const std::string before = ReadBuffer(fx_, kPathBuffer, 260);
        if (!LoadRoomPreset(fx_, path, whole)) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        if (whole) LoadPresetImpulse(path, before);
        Refresh();
    }

    void DeletePreset(int32_t list) {
        const std::string text = SelectedText(list);
        const LRESULT i = ui::SendMessage(GetDlgItem(list), CB_GETCURSEL, 0, 0);
        // Entry 0 is not a file, so it cannot be deleted, and neither can an empty selection.
        if (i <= 0 || text.empty() || text == " ") return;
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        const std::string path = PresetFolder(list) + text + Ext(list);
        const bool gone = plat::DeleteFile(path.c_str());
        // A preset may have two companions, "x" for the equaliser's curve and "y" for the freehand
        // envelope. They go with it, so that a later preset of the same name does not inherit
        // them.
        plat::DeleteFile((path + "x").c_str());
        plat::DeleteFile((path + "y").c_str());
        // A failed deletion counts as done if the file does not exist any more; then the list just
        // needs refreshing.
        if (!gone) {
            // The entry stays, so the list never hides a file that is still there.
            if (plat::FileExists(path.c_str())) {
                ShowMessage("The preset could not be deleted.", kMbOk);
                return;
            }
        }
        FillPresets(list);
        // Moves to the entry above and applies it: after deleting entry 3 the preset at 2 is
        // loaded, and after deleting entry 1 the values of the opening return through entry 0.
        ui::SendMessage(GetDlgItem(list), CB_SETCURSEL, WPARAM(i - 1), 0);
        PresetChosen(list);
    }

    CConvolutionRT* fx_;
    ProjektInfo* pi_;
    const int32_t* placement_;
    std::string title_;
    EqMeterPair meters_;
    EffectMeter wet_;
    // The opening state is written once in OnInitDialog. OnCancel restores all of it, and
    // PresetChosen takes a part of the parameters for "Unsaved Parameters".
    std::vector<std::pair<int32_t, float>> opening_;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> openingBuffers_;
    std::vector<std::string> impulses_;  // the path of each entry of the impulse list
    std::string impulseFolder_;
    GraphPicture picture_;
    std::unique_ptr<ImpulseGraphView> view_;
    FreehandDrawing drawing_;
    std::string graphPath_;
    std::vector<uint8_t> envBytes_;  // buffer 22 as the picture's envelope was inflated from
    // graphRate_ and graphPath_ name the file reading the picture rests on; sampleLength_ is its
    // length in frames, 0 when nothing could be read.
    int32_t graphRate_ = 0, sampleLength_ = 0;
    // Only projects opened by this window for playing an impulse; CloseOpenedProjects closes them.
    std::vector<ProjektInfo*> openedHere_;
    // zoomToggle_ is true while keptZoom_ and keptScroll_ hold a view to return to.
    bool zoomToggle_ = false, playingImpulse_ = false;
    int32_t keptZoom_ = 0, keptScroll_ = 0;
    bool refreshing_ = false;
    bool closed_ = false;
};

RoomSimDialog* RoomSimDialog::g_Open = nullptr;

// One line of a preset file: the key, the parameter it sets and the value taken when the key is
// missing.
struct PresetKey {
    const char* key;
    int32_t param;
    int32_t def;
};
// The spellings are part of the file format and must match those in SaveRoomPreset; correcting
// "lenght" would make existing presets fall back to 100. Wet, dry and surround need extra rules
// and are read separately. Quality and latency are not in the table, so loading a preset keeps the
// current ones.
constexpr PresetKey kReverbKeys[] = {
    {"frefl", kEarly, 100},      {"diffusdamp", kLate, 100}, {"lenght", kLength, 100}, {"lowfreqdamp", kLow, 100},
    {"highfreqdamp", kHigh, 100}, {"volout", kOut, 0},       {"zoomx", 1002, 0},       {"scrollx", 1003, 0},
    {"position", kPreDelay, 0},  {"on_fft", 1014, 0},        {"dBlinvslog", kScale, 1}, {"envtime", kEnvTime, 50},
};

}  // namespace

// Answers only for the open room dialog whose handle matches; otherwise it returns false and
// leaves the outputs untouched.
bool RoomSimShownLevels(HWND dialog, float* inDb, float* outDb, float* wetDb) {
    RoomSimDialog* open = RoomSimDialog::g_Open;
    if (!open || open->Handle() != dialog || !inDb || !outDb) return false;
    // Sends the meter's timer message (id 1, as kMeterTimer) directly, so the values are fresh and
    // not those of the last tick. On the advanced page that tick draws nothing, and the earlier
    // levels are reported.
    ui::SendMessage(dialog, WM_TIMER, 1, 0);
    open->ShownLevels(inDb, outDb, wetDb);
    return true;
}

// Writes up to three files: the preset itself, "x" with the equaliser's curve and "y" with the
// freehand envelope. A failure in one does not stop the others, but the result is then false.
bool SaveRoomPreset(CAudioEffect* fx, const std::string& path, bool withImpulse) {
    if (!fx || path.empty()) return false;
    const char* f = path.c_str();
    const char* s = "Reverb";
    // The many single writes are held back and released together below, where the second call
    // reports whether they succeeded.
    plat::IniHoldWrites(f, true);
    auto put = [f, s](const char* key, long v) { plat::IniWriteString(f, s, key, editui::Format("%ld", v).c_str()); };
    // Values are stored as whole numbers, cut towards zero: -5.7 is written as -5.
    auto value = [fx](int32_t id) { return long(fx->GetParameterValue(id)); };
    put("version", 7000);
    put("frefl", value(kEarly)), put("diffusdamp", value(kLate)), put("lenght", value(kLength));
    put("lowfreqdamp", value(kLow)), put("highfreqdamp", value(kHigh)), put("wet", value(kWet));
    put("dry", value(kDry)), put("volout", value(kOut)), put("zoomx", value(1002)), put("scrollx", value(1003));
    put("position", value(kPreDelay)), put("on_fft", value(1014)), put("dBlinvslog", value(kScale));
    put("quality", value(kQuality)), put("envtime", value(kEnvTime));
    // The effect's value for "no surround switch" lies below zero and is written as 0, so the file
    // holds just 0 or 1.
    put("on_surround", fx->GetParameterValue(kSurround) >= 0.5f ? 1 : 0);
    put("on_latency", value(kLowLatency)), put("latency", value(kLatencyMin));
    put("irpartlength", value(kPartLength)), put("qualityresamp", value(kResample));
    if (withImpulse) {
        const std::string impulse = ReadBuffer(fx, kPathBuffer, 260);
        if (!impulse.empty()) plat::IniWriteString(f, s, "ImpulseResponseFile", impulse.c_str());
    }
    bool ok = plat::IniHoldWrites(f, false);
    // The FFT equaliser's curve: the first half of buffer 10's bytes.
    if (const auto* curve = static_cast<const uint8_t*>(fx->GetParameterBufferData(kCurveBuffer, kCurveBytes))) {
        plat::RawFile x;
        // `ok` stands last in the condition, so the curve is written even when the preset file has
        // already failed; in front it would skip the writing.
        ok = x.Open((path + "x").c_str(), plat::RawFile::kWrite, true, true) && x.Write(curve, kCurveBytes) == kCurveBytes && ok;
    }
    // The freehand envelope, or none left from an earlier preset of that name.
    auto* room = dynamic_cast<CConvolutionRT*>(fx);
    if (room && room->HasFreehandEnvelope()) ok = room->SaveFreehandEnvelopeFile((path + "y").c_str()) && ok;
    else plat::DeleteFile((path + "y").c_str());
    return ok;
}

// Sets the parameters without preparing the impulse after each one; that happens once at the end.
// With withImpulse the path is merely placed in the buffer, and finding a file that has moved is
// left to the caller. Expects the keys as SaveRoomPreset writes them, or those of older versions.
bool LoadRoomPreset(CAudioEffect* fx, const std::string& path, bool withImpulse) {
    // The existence test matters because missing keys read as defaults: without it a wrong path
    // would silently reset the room and count as loaded.
    if (!fx || !plat::FileExists(path.c_str())) return false;
    const char* f = path.c_str();
    const char* s = "Reverb";
    auto set = [fx](int32_t id, float v) { fx->SetParameterValue(id, Clamped(fx, id, v), false, false); };
    const int32_t version = plat::IniGetInt(f, s, "version", 0);
    for (const PresetKey& k : kReverbKeys) set(k.param, float(plat::IniGetInt(f, s, k.key, k.def)));
    if (version >= 6031) {
        set(kWet, float(plat::IniGetInt(f, s, "wet", -3)));
        set(kDry, float(plat::IniGetInt(f, s, "dry", -6)));
    } else {
        set(kWet, float(plat::IniGetInt(f, s, "db", -3)));
        // Older files give the dry share in percent: 50 becomes 20 * log10(0.5) = -6.02, cut to -6
        // dB. Zero has no logarithm and is set to -40 directly.
        const int32_t orig = std::clamp(plat::IniGetInt(f, s, "orig", 50), 0, 100);
        set(kDry, orig == 0 ? -40.0f : float(int32_t(20.0 * std::log10(orig / 100.0))));
    }
    // A negative value says that this effect has no surround switch, and a preset must not turn
    // one on.
    if (fx->GetParameterValue(kSurround) > -0.5f)
        set(kSurround, plat::IniGetInt(f, s, "on_surround", 0) != 0 ? 1.0f : 0.0f);
    if (withImpulse) {
        char impulse[261] = {};
        // "0" is the default for a missing key, so a preset without an impulse leaves the current
        // path in the buffer.
        plat::IniGetString(f, s, "ImpulseResponseFile", "0", impulse, int(sizeof impulse) - 1);
        if (std::strcmp(impulse, "0") != 0 && impulse[0]) WriteBuffer(fx, kPathBuffer, impulse, 260);
    }
    if (CAudioParameterBuffer* b = fx->FindParameterBuffer(kCurveBuffer)) {
        // The curve starts at 1.0 throughout, so a preset without an "x" file resets the equaliser
        // to that value and does not keep the former curve. With a buffer of 2048 floats, the
        // first 1024 come from the file and the rest stay at 1.0.
        std::vector<float> curve(size_t(b->GetByteSize() / 4), 1.0f);
        plat::RawFile x;
        if (x.Open((path + "x").c_str(), plat::RawFile::kRead)) {
            std::vector<float> read(kCurveBytes / 4, 1.0f);
            const int64_t got = x.Read(read.data(), kCurveBytes);
            // Copies no more than was read and no more than the buffer holds, so a short file or a
            // smaller buffer is handled.
            if (got > 0) std::memcpy(curve.data(), read.data(), size_t(std::min<int64_t>(got, int64_t(curve.size() * 4))));
        }
        b->WriteData(curve.data(), int32_t(curve.size() * 4), 0, 1, false);
        b->Release();
    }
    // If an envelope file is loaded successfully, no ReloadImpulse is called here. In the other
    // cases the reload is what makes the parameters and the path set above take effect.
    if (auto* room = dynamic_cast<CConvolutionRT*>(fx)) {
        // A missing or unusable "y" keeps the envelope there is.
        if (!plat::FileExists((path + "y").c_str()) || !room->LoadFreehandEnvelopeFile((path + "y").c_str()))
            room->ReloadImpulse(true);
    }
    return true;
}

// Registers the dialog as the editor of the convolution engine's room slot. The host calls Takes
// to ask whether the editor fits and Run to show it.
void InstallRoomSimEditor(DspHostService& host) {
    SlotEditor editor;
    editor.Takes = [](CDSPAEngine* engine, int32_t slot) {
        return engine && engine->Kind() == kDspKindConvolution && slot == kRoomDialogSlot;
    };
    editor.Run = [](CDSPAEngine* engine, int32_t, ProjektInfo* pi, const int32_t* placement) -> int32_t {
        // Uses the engine without a test, so Run must follow a Takes that returned true. Without a
        // project the current one is used; if that or the effect is missing, the answer is 2, the
        // same as for Cancel.
        auto* fx = engine->convolutionRT;
        if (!pi) pi = CurrentProjekt;
        if (!fx || !pi) return 2;
        RegisterRoomSimTemplate();
        RoomSimDialog dlg(fx, pi, placement);
        return dlg.DoModal() == IDOK ? 1 : 2;
    };
    InstallSlotEditor(host, editor);
}
