/*
 * Runs the room simulator that convolves a wave range or a VIP object with an impulse response
 * shaped by envelope, length and damping values. InstallRoomGlobalEntry registers three functions
 * for the effect: the dialog, which edits g_State in place and leaves the chosen response in
 * g_Chosen; the processor maker, which shapes that response from g_State; and the object path,
 * which renders front and rear surround halves as separate VIP objects. The dialog has to come
 * first in a run, because the other two read the globals it leaves behind. The graph and the
 * rendering share one envelope function and the same length arithmetic, so a change to one side
 * must be made on the other.
 */
#include "ui/spectral/RoomGlobalDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

#include "DSP/room/ImpulseGraph.h"
#include "AudioEffects/EffChain.h"
#include "DSP/room/RoomSimulation.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/EditService.h"
#include "core/services/MixerService.h"
#include "core/services/ViewService.h"
#include "core/UserServices.h"
#include "edit/ChannelSplit.h"
#include "edit/EffectProcess.h"
#include "edit/ImpulseLoader.h"
#include "edit/ObjectOps.h"
#include "project/ObjectValues.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/EffectSampleFiles.h"
#include "project/SpecialProjects.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/ConvolutionDialog.h"
#include "ui/spectral/SpectralRun.h"

using editui::Item;
using ui::ControlKind;

namespace {

// The effect number under which the entry is installed and which also selects the copy bit, the
// crossfade switch, the marker and the undo name.
constexpr int32_t kEffect = 30;
constexpr int32_t kStatic = editui::kStaticId;
// The most frames of a response that count as 100 % length. UpdateDisplay and
// ShapeGlobalRoomImpulse both limit to it, which keeps the drawn and the rendered length equal.
constexpr int32_t kMaxReference = 16777214;
constexpr const char* kWholeFilter = "Preset for Room Simulation(*.rms)|*.rms|All Files (*.*)|*.*||";
constexpr const char* kParamFilter = "Preset for Room Simulation Parameters(*.rsp)|*.rsp|All Files (*.*)|*.*||";
constexpr const char* kStandard = "Standard-Impulseresponse.wav";
constexpr int32_t kImpulseFolder = 4;  // of RoomSimGlobalState::folders

// The live values: the dialog's controls write here at once, and the processor maker reads them
// after the dialog has closed. OnCancel does not roll them back; the last confirmed set stays in
// g_Confirmed and comes back through the first preset entry.
RoomSimGlobalState g_State;
RoomSimGlobalState g_Confirmed;  // the values of the last OK: "Unsaved Parameters  "
ProjektInfo* g_Chosen = nullptr;  // the response of the last OK or Preview
bool g_SurroundAvailable = false;  // the response is half of a surround set and a VIP's object is edited

// What the last preview was made of: the values, the quality, the response and its list index,
// the edited project, its range and the edits of both.
struct PreviewSnapshot {
    // Takes part in the comparison like the other fields, but Preview tests it first, so a default
    // snapshot can't match.
    bool valid = false;
    // The seven kRows values in table order, then the quality in the last slot.
    int32_t values[8] = {};
    ProjektInfo* impulse = nullptr;
    int32_t index = -1;
    ProjektInfo* edited = nullptr;
    // Here edits is the sum of the edit counts of the edited project and the response, so an edit
    // to either one makes the snapshot differ.
    int32_t left = 0, right = 0, edits = 0;
    bool operator==(const PreviewSnapshot&) const = default;
};
PreviewSnapshot g_Previewed;
int32_t g_PreviewEdits = 0;  // of the preview project when it was made

// An edit, its fader (0: none), the fader's maximum and what the fader sits above the value.
struct Row {
    // The fader shows value + offset, since its range starts at 0. A reverb level of -5 dB with
    // offset 40 stands at 35 of 60, and a length of 5 % with offset -5 stands at 0 of 95. A fader
    // of 0 means the row has just its edit field.
    int32_t edit, fader, maximum, offset;
    int32_t RoomSimGlobalState::*value;
    int32_t lo, hi;
    const char* label;
};
// The order of the rows is relied on elsewhere: ReadPreset picks its key name by row position,
// Snapshot stores the values by position, and the template stacks the controls in this order. A
// row added or moved here needs the key list in ReadPreset changed alike.
constexpr Row kRows[] = {
    {kRgEarlyEditId, 0, 0, 0, &RoomSimGlobalState::frefl, 0, 100, "Early Reflect."},
    {kRgLateEditId, kRgLateFaderId, 100, 0, &RoomSimGlobalState::diffusdamp, 0, 100, "Late Reverb."},
    {kRgLengthEditId, kRgLengthFaderId, 95, -5, &RoomSimGlobalState::lenght, 5, 100, "Length %"},
    {kRgLowEditId, kRgLowFaderId, 100, 0, &RoomSimGlobalState::lowfreqdamp, 0, 100, "Low"},
    {kRgHighEditId, kRgHighFaderId, 100, 0, &RoomSimGlobalState::highfreqdamp, 0, 100, "High"},
    {kRgOrigEditId, kRgOrigFaderId, 100, 0, &RoomSimGlobalState::orig, 0, 100, "Original %"},
    {kRgDbEditId, kRgDbFaderId, 60, 40, &RoomSimGlobalState::db, -40, 20, "Reverb dB"},
};
// One slot more than there are rows, for the quality. A new row without a larger array stops the
// build here instead of writing past the end.
static_assert(std::size(kRows) + 1 == std::size(PreviewSnapshot{}.values));

// Builds the template in dialog units and registers it under the dialog's id. RunRoomGlobal does
// this before each run, ahead of constructing the dialog that refers to that id.
void RegisterRoomGlobalTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kRoomGlobalDialogId, "Room Simulator", 470, 300);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Impulse Response:", 5, 7, 65, 9);
    add(ControlKind::kComboDropList, kRgImpulseListId, "", 72, 5, 150, 14, WS_VSCROLL);
    add(ControlKind::kButton, kRgPlayId, "Play", 226, 5, 34, 12);
    add(ControlKind::kButton, kRgLoadId, "Load", 262, 5, 34, 12);
    // The graph with its label margins (20 pixels left, 15 above).
    add(ControlKind::kCustom, kRgGraphId, "", 5, 22, 300, 192);
    // WS_GROUP begins a new radio group, so the two scale buttons exclude each other without
    // touching the quality pair, which opens its own group below.
    add(ControlKind::kRadioButton, kRgLinId, "dB lin", 5, 220, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kRgLogId, "dB log", 50, 220, 40, 10);
    add(ControlKind::kStatic, kStatic, "Quality:", 100, 221, 30, 9);
    add(ControlKind::kRadioButton, kRgNormalId, "normal", 132, 220, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kRgHighQualityId, "high", 175, 220, 40, 10);
    add(ControlKind::kCheckBox, kRgSurroundId, "Surround", 225, 220, 60, 10);
    // The rows start at 24 and step by 16, so seven of them end at 136, just above the preset
    // label at 142. An eighth row would run into the preset block.
    int y = 24;
    for (const Row& r : kRows) {
        add(ControlKind::kStatic, kStatic, r.label, 312, y + 2, 50, 9);
        if (r.fader) add(ControlKind::kSlider, r.fader, "", 362, y, 70, 12);
        add(ControlKind::kEdit, r.edit, "", 434, y, 30, 12);
        y += 16;
    }
    add(ControlKind::kStatic, kStatic, "Presets:", 312, 142, 50, 9);
    add(ControlKind::kComboDropList, kRgWholeListId, "", 312, 152, 152, 14, WS_VSCROLL);
    add(ControlKind::kButton, kRgWholeSaveId, "Save", 312, 168, 34, 12);
    add(ControlKind::kButton, kRgWholeLoadId, "Load", 348, 168, 34, 12);
    add(ControlKind::kButton, kRgWholeDeleteId, "Delete", 384, 168, 34, 12);
    add(ControlKind::kComboDropList, kRgParamListId, "", 312, 186, 152, 14, WS_VSCROLL);
    add(ControlKind::kButton, kRgParamSaveId, "Save", 312, 202, 34, 12);
    add(ControlKind::kButton, kRgParamLoadId, "Load", 348, 202, 34, 12);
    add(ControlKind::kButton, kRgParamDeleteId, "Delete", 384, 202, 34, 12);
    add(ControlKind::kButton, kRgPreviewId, "Pre&view", 5, 240, 50, 12);
    add(ControlKind::kButton, kRgPlayOriginalId, "Play Ori&ginal", 57, 240, 55, 12);
    add(ControlKind::kCheckBox, kRgCreateCopyId, "Create Copy", 120, 241, 60, 10);
    add(ControlKind::kCheckBox, kRgCrossfadeId, "Create Crossfade", 185, 241, 75, 10);
    add(ControlKind::kDefButton, IDOK, "OK", 360, 280, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 414, 280, 50, 12);
    ui::RegisterDialogTemplate(t);
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
bool StartsWithPreview(const std::string& name) { return strncasecmp(name.c_str(), "Preview", 7) == 0; }

// The open wave project of that name (as listed), null when none.
ProjektInfo* ProjectNamed(const std::string& name, ProjektInfo* except) {
    if (!Global || name.empty() || name == " ") return nullptr;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* p = FromNode<ProjektInfo>(n);
        if (p != except && p->pi_Kind == kProjektWave && name == p->pi_Name) return p;
    }
    return nullptr;
}

// ---- the graph ----

constexpr COLORREF kGrid = RGB(0, 128, 0), kEnvelope = RGB(0, 255, 255), kImpulse = RGB(0, 255, 0),
                   kFrame = RGB(212, 208, 200);
// The number of points across the graph. A shorter response is drawn with one point per frame
// instead.
constexpr int32_t kPoints = 2048;

// The picture's data, kept apart from the window that paints it: UpdateDisplay fills it,
// PaintDisplay reads it. The right and bottom edges stay 0 until CreateCustomControl knows the
// pixel size of the control.
struct Display {
    int32_t left = 20, top = 15, right = 0, bottom = 0;
    int32_t rate = 44100, reference = 0, shown = 1;  // L and W
    std::vector<float> mags;                          // the first track's largest magnitude per frame, 16-bit scale
    bool has = false;

    // Maps a sample magnitude on the 16-bit scale to a pixel row; larger values lie higher. With
    // top 15, full scale gives 13 in the linear mode, which the clamp brings to 15, and 16 in the
    // logarithmic mode. The + 1.0 keeps the logarithm defined for silence. An unknown mode repeats
    // the last row.
    int32_t ImpulseY(int32_t mode, double v, int32_t last) const {
        double y = last;
        if (mode == 1) y = top + 168.0 - 170.0 * std::fabs(v) / 32768.0;
        else if (mode == 2) y = top + 283.0 - 38.0 * std::log10(2.5e7 * std::fabs(v) / 32768.0 + 1.0);
        return std::clamp(int32_t(y), top, bottom);
    }
    // The same mapping for a gain, where 1.0 stands for full scale: with top 15 it lands on row 16
    // in both modes. The grid labels in PaintDisplay invert exactly these two formulas, so the
    // constants have to change together.
    int32_t EnvelopeY(int32_t mode, double g, int32_t last) const {
        double y = last;
        if (mode == 1) y = top + 168.0 - 167.0 * g;
        else if (mode == 2) y = top + 283.0 - 38.0 * std::log10(2.5e7 * g + 1.0);
        return std::min(int32_t(y), bottom);
    }
    // Position b out of a steps across the shown part. PaintDisplay passes pixels or points as the
    // step count, while ShapeGlobalRoomImpulse passes frames, so one function yields both the
    // curve and the applied gain.
    float Gain(int32_t a, int32_t b) const {
        return RoomSimEnvelopeGain(a, b, reference, shown, g_State.frefl, g_State.diffusdamp);
    }
};

std::string LevelLabel(double value) {
    // "%.d" would print nothing for 0.
    if (value > -100.0) return editui::Format("%d", int32_t(value));
    // The lower limit also keeps a minus infinity away from the integer cast, where it would be
    // undefined.
    return editui::Format("%d", int32_t(std::max(value, -1000.0)));
}
std::string TimeLabel(double seconds) {
    return seconds < 1000.0 ? editui::Format("%#.2f", seconds) : editui::Format("%d", int32_t(seconds));
}

// Draws back to front: background, grid with labels, envelope, then the response multiplied by
// that envelope. The device context gets its old pen, font and background mode back at the end.
void PaintDisplay(ui::DC* dc, const Display& d, int32_t width, int32_t height) {
    const int32_t mode = g_State.dBlinvslog;
    HBRUSH frame = ui::CreateSolidBrush(kFrame), black = ui::CreateSolidBrush(RGB(0, 0, 0));
    const RECT all{0, 0, width, height}, graph{d.left, d.top, d.right, d.bottom};
    ui::FillRect(dc, &all, frame);
    ui::FillRect(dc, &graph, black);
    HPEN grid = ui::CreatePen(PS_SOLID, 1, kGrid), envelope = ui::CreatePen(PS_SOLID, 1, kEnvelope),
         impulse = ui::CreatePen(PS_SOLID, 1, kImpulse);
    HGDIOBJ oldFont = ui::SelectObject(dc, ui::GetStockObject(DEFAULT_GUI_FONT));
    const int oldMode = ui::SetBkMode(dc, TRANSPARENT);
    HPEN oldPen = ui::SelectObject(dc, grid);
    auto text = [dc](double x, double y, const std::string& t) { ui::TextOut(dc, int(x), int(y), t.c_str(), int(t.size())); };
    // At least 1, because span is handed to the envelope function as its step count.
    const int32_t span = std::max(d.right - d.left, 1), w = span / 8;
    for (int32_t k = 0; k <= 8; ++k) ui::MoveTo(dc, d.left + k * w, d.top), ui::LineTo(dc, d.left + k * w, d.bottom);
    text(0.66 * d.left + 8 * w, d.top - 16, "s");
    // Negative, as top is the smaller coordinate, so subtracting j * h moves downward. With top 15
    // and bottom 315, h is -60 and the lines lie at 15, 75 and so on to 315.
    const int32_t h = (d.top - d.bottom) / 5;
    for (int32_t j = 0; j <= 5; ++j) {
        const int32_t y = d.top - j * h;
        ui::MoveTo(dc, d.left, y), ui::LineTo(dc, d.right, y);
        double value = -100.0;
        if (mode == 2) {
            // Turns the row back into a gain by inverting the logarithmic EnvelopeY; 4e-8 is 1 /
            // 2.5e7.
            const double a = (std::pow(10.0, (d.top + 283.0 - y) / 38.0) - 1.0) * 4e-8;
            value = j == 4 ? -80.0 : a > 0 ? 20.0 * std::log10(32768.0 * a) - 91.0 : -100.0;
        } else {
            const double a = (d.top + 168.0 - y) / 167.0;
            // Twenty times the logarithm of 32768 is about 90.3, so subtracting 90 puts a gain of
            // 1 at roughly 0 dB. Rows at or below the zero line have no logarithm and get -100.
            value = a > 0 ? 20.0 * std::log10(32768.0 * a) - 90.0 : -100.0;
        }
        const std::string label = LevelLabel(value);
        // The outer lines carry fixed texts: "0" at the top and the unit at the bottom in place of
        // a number. Short numbers between them start further right, so that they end near the
        // graph's edge.
        if (j == 0) text(d.left - 14, y - 5, "0");
        else if (j == 5) text(d.left - 20, y - 15, "dB");
        else text(d.left - (std::abs(int32_t(value)) < 10 ? 16 : 22), y - 5, label);
    }
    if (d.has) {
        ui::SelectObject(dc, envelope);
        int32_t last = d.bottom;
        for (int32_t i = 1; i < kPoints; ++i) {
            const double x0 = double(i - 1) * span / kPoints, x1 = double(i) * span / kPoints;
            // Each segment joins the gains of two neighbouring pixel columns. The previous row is
            // passed along as the fallback for an unknown scale mode.
            const int32_t y0 = d.EnvelopeY(mode, d.Gain(span, int32_t(x0)), last);
            last = d.EnvelopeY(mode, d.Gain(span, int32_t(x0) + 1), y0);
            ui::MoveTo(dc, int32_t(d.left + x0), y0), ui::LineTo(dc, int32_t(d.left + x1), last);
        }
        ui::SelectObject(dc, impulse);
        const int32_t points = d.shown >= kPoints ? kPoints : d.shown;
        // Frames per point. A response of 88200 shown frames gives about 43.07, so a point takes
        // the peak of 43 frames; below 2048 frames the ratio is 1.
        const double per = double(d.shown) / points;
        int32_t y = d.ImpulseY(mode, 0.0, d.bottom), loudest = 0;
        ui::MoveTo(dc, d.left, y);
        for (int32_t i = 0; i < points; ++i) {
            float peak = 0.0f;
            if (d.shown >= kPoints) {
                // The last ten points take no frames, so their peak is 0 and the curve returns to
                // its base line.
                const int32_t from = int32_t(double(i) * per), n = i >= kPoints - 10 ? 0 : int32_t(per);
                // Bounded by both the shown length and the stored magnitudes, so a rounded start
                // index can't run past the vector. The position of the peak is kept one-based for
                // the time label.
                for (int32_t k = from; k < std::min(from + n, std::min(d.shown, int32_t(d.mags.size()))); ++k)
                    if (d.mags[size_t(k)] > peak) peak = d.mags[size_t(k)], loudest = k + 1;
            } else if (size_t(i) < d.mags.size()) {
                peak = d.mags[size_t(i)];
                if (peak > 0) loudest = i + 1;
            }
            // The peak is scaled by the gain at the same relative position, so the picture shows
            // the response as it will be used, not as it is stored.
            y = d.ImpulseY(mode, double(peak) * d.Gain(points, i), y);
            const int32_t x = d.left + int32_t(double(i) * span / points);
            if (x <= d.right) ui::LineTo(dc, x, y);
            // Labels every eighth of the points. The last test matters when the count is not a
            // multiple of 8: with 1001 points the step is 125 and i = 1000 would give a ninth
            // label.
            if (points >= 8 && i % (points / 8) == 0 && i / (points / 8) < 8) {
                const int32_t k = i / (points / 8);
                // With one point per block the label is the time of the last peak found; with one
                // point per frame it is the plain position. At 44100 Hz and 1764 shown frames,
                // label 4 reads 4 * 1764 / 352800 = 0.02 s.
                const double at = d.shown >= kPoints ? double(loudest) / d.rate : double(k) * d.shown / (8.0 * d.rate);
                text(k == 0 && d.shown < kPoints ? d.left : k * w + 0.5 * d.left + 10, d.top - 16, TimeLabel(at));
            }
        }
    }
    // The old pen goes back before the pens are deleted, because GDI does not delete an object
    // that is still selected.
    ui::SelectObject(dc, oldPen);
    ui::SelectObject(dc, oldFont);
    ui::SetBkMode(dc, oldMode);
    for (HPEN pen : {grid, envelope, impulse}) ui::DeleteObject(pen);
    ui::DeleteObject(frame);
    ui::DeleteObject(black);
}

// The child window of the graph. It holds just a pointer to the dialog's Display, which therefore
// has to outlive it.
class DisplayView : public ui::Window {
public:
    const Display* display = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Claims the background as erased: PaintDisplay fills the whole client area anyway, and a
        // separate erase would flicker.
        if (message == WM_ERASEBKGND) return 1;
        if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
        ui::PAINTSTRUCT ps{};
        ui::DC* dc = ui::BeginPaint(Handle(), &ps);
        if (dc && display) {
            const RECT rc = GetClientRect();
            PaintDisplay(dc, *display, rc.right - rc.left, rc.bottom - rc.top);
        }
        if (dc) ui::EndPaint(Handle(), &ps);
        return 0;
    }
};

// ---- presets ----

void WritePreset(const std::string& path, ProjektInfo* impulse, bool whole) {
    const char* f = path.c_str();
    // The writes are held until the matching call at the end, so no return may be added between
    // the two.
    plat::IniHoldWrites(f, true);
    auto put = [f](const char* key, long v) { plat::IniWriteString(f, "Reverb", key, editui::Format("%ld", v).c_str()); };
    put("db", g_State.db), put("orig", g_State.orig), put("diffusdamp", g_State.diffusdamp);
    put("highfreqdamp", g_State.highfreqdamp), put("lowfreqdamp", g_State.lowfreqdamp), put("lenght", g_State.lenght);
    put("frefl", g_State.frefl), put("dBlinvslog", g_State.dBlinvslog), put("Quality", g_State.quality);
    const char* file = impulse ? GetProjektFilePath(impulse) : nullptr;
    if (whole && file && *file) plat::IniWriteString(f, "Reverb", "ImpulseResponseFile", file);
    plat::IniHoldWrites(f, false);
}

// The seven hall values (the load defaults for missing keys, clamped); the impulse's path.
std::string ReadPreset(const std::string& path) {
    const char* f = path.c_str();
    for (const Row& r : kRows) {
        // A missing key gives -5 dB for the reverb, 50 % for the original and 100 for the other
        // values.
        const int32_t def = r.value == &RoomSimGlobalState::db ? -5 : r.value == &RoomSimGlobalState::orig ? 50 : 100;
        // Must name the keys in the order of kRows, since the row's distance from the table start
        // selects the entry.
        static const char* const kKeys[] = {"frefl", "diffusdamp", "lenght", "lowfreqdamp", "highfreqdamp", "orig", "db"};
        g_State.*r.value = std::clamp(plat::IniGetInt(f, "Reverb", kKeys[&r - kRows], def), r.lo, r.hi);
    }
    char impulse[261] = {};
    // "0" stands for a missing key and is turned into an empty string, which Apply takes as a
    // preset without a response.
    plat::IniGetString(f, "Reverb", "ImpulseResponseFile", "0", impulse, int(sizeof impulse) - 1);
    return std::strcmp(impulse, "0") == 0 ? std::string() : std::string(impulse);
}

// The dialog proper. Handlers change g_State and then call Refresh or UpdateDisplay, which derive
// the controls and the picture from it. Responses opened by the dialog are listed in opened_ and
// closed on every way out, except the one OK hands on in g_Chosen.
class RoomGlobalDialog : public ui::Dialog {
public:
    RoomGlobalDialog(ProjektInfo* pi, bool vip) : ui::Dialog(kRoomGlobalDialogId), pi_(pi), vip_(vip) {}

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kRgGraphId) return nullptr;
        // The item's rectangle is in dialog units and has to be mapped to pixels before the window
        // is created.
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        view_ = std::make_unique<DisplayView>();
        view_->display = &display_;
        if (!view_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) {
            // A null view_ marks the graph as absent; UpdateDisplay tests it before asking for a
            // repaint.
            view_.reset();
            return nullptr;
        }
        // Leaves 4 pixels at the right and 6 at the bottom outside the black area; left and top
        // keep their label margins.
        display_.right = rc.right - rc.left - 4, display_.bottom = rc.bottom - rc.top - 6;
        return view_.get();
    }

    // The slider ranges are set before Refresh places the thumbs, because a trackbar limits
    // positions to its range. The impulse list has to be filled before Refresh too, which reads
    // the selected response from it.
    bool OnInitDialog() override {
        for (const Row& r : kRows)
            if (r.fader) ui::SendMessage(GetDlgItem(r.fader), TBM_SETRANGE, 1, MAKELONG(0, r.maximum));
        // With no stored setting the default -1 sets every bit, so "Create Copy" starts checked.
        const uint32_t flags = uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1));
        CheckDlgButton(kRgCreateCopyId, (flags & CreateCopyBit(kEffect)) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRgCrossfadeId, CrossfadeSwitch(kEffect) ? BST_CHECKED : BST_UNCHECKED);
        // As the other offline effects show them over a VIP.
        const bool vip = pi_ && pi_->pi_Kind == kProjektVip, flagged = vip && (pi_->pi_Flags & 0x4000000u);
        if (vip && !flagged) ui::ShowWindow(GetDlgItem(kRgCrossfadeId), SW_HIDE);
        if (flagged) ui::ShowWindow(GetDlgItem(kRgCreateCopyId), SW_HIDE);
        FillPresets(kRgWholeListId);
        FillPresets(kRgParamListId);
        FillImpulses();
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Scroll messages from a slider carry its handle in lParam; a zero lParam comes from the
        // window's own scroll bar and goes to the base class.
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            const int32_t id = ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            const int32_t pos = int32_t(ui::SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
            // Reverses the offset: a dB fader at 35 gives 35 - 40 = -5. Rows without a fader hold
            // 0 and match no slider's id.
            for (const Row& r : kRows)
                if (r.fader == id) g_State.*r.value = std::clamp(pos - r.offset, r.lo, r.hi);
            Refresh();
            return 0;
        }
        // Covers a window destroyed without OK or Cancel. After either of those the list is
        // already empty and nothing happens.
        if (message == WM_DESTROY) CloseOpened(nullptr);
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Dispatches on the notification code first and then on the control. A selection change from
    // an unlisted control falls through to the base class, as its code is not a click.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(CBN_SELCHANGE)) {
            if (i == kRgImpulseListId) return Refresh(), true;
            if (i == kRgWholeListId || i == kRgParamListId) return PresetChosen(i), true;
        }
        if (code == int(EN_CHANGE)) return OnEdit(i), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
            case kRgLinId: g_State.dBlinvslog = 1; Refresh(); return true;
            case kRgLogId: g_State.dBlinvslog = 2; Refresh(); return true;
            // Quality and the surround request do not influence the picture, so these cases store
            // the value without a Refresh.
            case kRgNormalId: g_State.quality = 1; return true;
            case kRgHighQualityId: g_State.quality = 2; return true;
            case kRgSurroundId: g_State.surroundRequest = IsDlgButtonChecked(i) == BST_CHECKED; return true;
            case kRgPlayId: PlayImpulse(); return true;
            case kRgLoadId: LoadImpulse(); return true;
            case kRgPlayOriginalId: PlayOriginal(); return true;
            case kRgPreviewId: Preview(); return true;
            case kRgWholeSaveId: SavePreset(kRgWholeListId); return true;
            case kRgParamSaveId: SavePreset(kRgParamListId); return true;
            case kRgWholeLoadId: LoadPresetFile(kRgWholeListId); return true;
            case kRgParamLoadId: LoadPresetFile(kRgParamListId); return true;
            case kRgWholeDeleteId: DeletePreset(kRgWholeListId); return true;
            case kRgParamDeleteId: DeletePreset(kRgParamListId); return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
    }

    // Playback stops before anything is closed, since a response opened here may be the one
    // playing. With no response selected a message appears and the dialog ends like a cancel,
    // though the two check boxes are still stored.
    void OnOK() override {
        if (closed_) return;
        closed_ = true;
        StopOurPlay();
        ProjektInfo* impulse = Selected(true);
        // The setting is shared by several effects, one bit each, so just this effect's bit is
        // changed and the others are written back as read.
        const uint32_t bit = CreateCopyBit(kEffect);
        const uint32_t flags = uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1));
        editui::SetSetting("Factors", "UndoFunctionFlags",
                           double(int32_t(IsDlgButtonChecked(kRgCreateCopyId) == BST_CHECKED ? flags | bit : flags & ~bit)));
        SetCrossfadeSwitch(kEffect, IsDlgButtonChecked(kRgCrossfadeId) == BST_CHECKED);
        g_Chosen = impulse;
        if (impulse) {
            g_Confirmed = g_State;
            g_Confirmed.impulseName = impulse->pi_Name;
        }
        // The chosen response stays open even if this dialog opened it: RoomGlobalProcessorMaker
        // refuses a project that is no longer open.
        CloseOpened(impulse);
        EndDialog(impulse ? IDOK : IDCANCEL);
    }

    // A dialog closed by OK ignores a later Cancel.
    void OnCancel() override {
        if (closed_) return;
        closed_ = true;
        StopOurPlay();
        // Preview may have set the choice already, so it is cleared here to keep a cancelled run
        // from leaving a response behind.
        g_Chosen = nullptr;
        CloseOpened(nullptr);
        EndDialog(IDCANCEL);
    }

private:
    // ---- values ----

    void Refresh() {
        // Setting an edit's text sends EN_CHANGE back to OnEdit; the flag makes OnEdit ignore
        // these, so half-updated controls don't write into g_State.
        refreshing_ = true;
        for (const Row& r : kRows) {
            const int32_t v = g_State.*r.value;
            if (GetDlgItemText(r.edit) != std::to_string(v)) SetDlgItemText(r.edit, std::to_string(v).c_str());
            if (r.fader) ui::SendMessage(GetDlgItem(r.fader), TBM_SETPOS, 1, LPARAM(std::clamp(v + r.offset, 0, r.maximum)));
        }
        refreshing_ = false;
        CheckDlgButton(kRgLinId, g_State.dBlinvslog == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRgLogId, g_State.dBlinvslog == 2 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRgNormalId, g_State.quality == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRgHighQualityId, g_State.quality == 2 ? BST_CHECKED : BST_UNCHECKED);
        ProjektInfo* impulse = Selected(false);
        // The last response's name outlives the dialog and puts that response into the first group
        // the next time the list is filled.
        if (impulse) g_State.impulseName = g_State.lastImpulse = impulse->pi_Name;
        // Surround needs a half of a surround set and a VIP to process its objects.
        std::string stem = impulse ? impulse->pi_Name : "";
        // Removes the extension; without a dot rfind gives npos and the whole name stays.
        // "Hall_FrontSurround.wav" becomes "Hall_FrontSurround", which passes the test below
        // regardless of case.
        stem = stem.substr(0, stem.rfind('.'));
        auto ends = [&stem](const char* tail) {
            const size_t n = std::strlen(tail);
            return stem.size() >= n && strcasecmp(stem.c_str() + stem.size() - n, tail) == 0;
        };
        const bool surround = (ends("REARSURROUND") || ends("FRONTSURROUND")) && vip_;
        // RoomGlobalObjects reads this after the dialog has closed. The check box keeps its
        // request even while disabled, so both values have to be tested there.
        g_SurroundAvailable = surround;
        ui::EnableWindow(GetDlgItem(kRgSurroundId), surround);
        CheckDlgButton(kRgSurroundId, g_State.surroundRequest ? BST_CHECKED : BST_UNCHECKED);
        ui::EnableWindow(GetDlgItem(kRgPlayId), impulse != nullptr);
        UpdateDisplay(impulse);
    }

    // Reads the samples again just when the response has changed, since this also runs for each
    // slider move and keystroke. The lengths are recomputed every time from the stored magnitudes.
    void UpdateDisplay(ProjektInfo* impulse) {
        if (impulse != shownImpulse_) {
            shownImpulse_ = impulse;
            std::vector<float> left, right;
            display_.mags.clear();
            // A response that can't be read leaves the magnitudes empty, and the graph then shows
            // its grid alone.
            if (impulse && ReadConvolutionSample(impulse, &left, &right)) {
                display_.mags.resize(left.size());
                for (size_t k = 0; k < left.size(); ++k)
                    display_.mags[k] = std::max(std::fabs(left[k]), std::fabs(right[k])) * 32768.0f;
            }
            display_.rate = impulse && impulse->pi_Rate > 0 ? impulse->pi_Rate : 44100;
        }
        display_.reference = std::min(int32_t(display_.mags.size()), kMaxReference);
        // 44100 frames at a length of 50 % show 22050. At least 1, because the envelope and the
        // time labels work with this as a length.
        display_.shown = std::max(int32_t(double(g_State.lenght) * display_.reference * 0.01), 1);
        display_.has = impulse && !display_.mags.empty();
        // Damping and the mix do not change the picture: only these repaint it.
        const int32_t drawn[] = {g_State.diffusdamp, g_State.lenght, g_State.frefl, g_State.dBlinvslog};
        if (view_ && (impulse != drawnImpulse_ || !std::equal(std::begin(drawn), std::end(drawn), drawn_))) {
            std::copy(std::begin(drawn), std::end(drawn), drawn_);
            drawnImpulse_ = impulse;
            ui::InvalidateRect(view_->Handle(), nullptr, false);
        }
    }

    // Takes over what is typed without touching the text. Typing "3" on the way to "30" for the
    // length stores 5, the lower limit, while the field still reads 3.
    void OnEdit(int32_t id) {
        if (refreshing_) return;
        const std::string text = GetDlgItemText(id).substr(0, 10);
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        // No digits yet, such as an empty field or a lone minus sign: the value stays as it was.
        if (end == text.c_str()) return;
        for (const Row& r : kRows)
            if (r.edit == id) {
                g_State.*r.value = int32_t(std::clamp<long>(v, r.lo, r.hi));
                // TBM_SETPOS sends no scroll message, so moving the thumb here does not come back
                // through WindowProc.
                if (r.fader) ui::SendMessage(GetDlgItem(r.fader), TBM_SETPOS, 1, LPARAM(std::clamp(g_State.*r.value + r.offset, 0, r.maximum)));
            }
        // Just the picture is updated; a full Refresh would replace the text under the user's
        // hands with the clamped value.
        UpdateDisplay(Selected(false));
    }

    // ---- the impulse list ----

    std::string SelectedText(int32_t list) {
        const LRESULT i = ui::SendMessage(GetDlgItem(list), CB_GETCURSEL, 0, 0);
        if (i < 0) return "";
        char text[300] = {};
        ui::SendMessage(GetDlgItem(list), CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return text;
    }
    // Compares exactly, case included, and gives -1 when no entry matches.
    LRESULT FindItem(int32_t list, const std::string& text) {
        const LRESULT count = ui::SendMessage(GetDlgItem(list), CB_GETCOUNT, 0, 0);
        for (LRESULT k = 0; k < count; ++k) {
            char item[300] = {};
            ui::SendMessage(GetDlgItem(list), CB_GETLBTEXT, WPARAM(k), reinterpret_cast<LPARAM>(item));
            if (text == item) return k;
        }
        return -1;
    }
    // The response the list names; with `report`, message 208 when it names none.
    ProjektInfo* Selected(bool report) {
        const std::string name = SelectedText(kRgImpulseListId);
        // Projects named "Preview..." are refused, so that a preview result can't serve as its own
        // response.
        ProjektInfo* p = StartsWithPreview(name) ? nullptr : ProjectNamed(name, pi_);
        if (!p && report) ShowMessage(GetResString(208, "There is no impulseresponse sample selectet!"), kMbOk);
        return p;
    }

    // The open project of the path, else the file opened (and remembered, to be closed).
    ProjektInfo* Open(const std::string& path) {
        if (path.empty()) return nullptr;
        ProjektInfo* p = FindProject(nullptr, 1, 0, path.c_str());
        if (p || !plat::FileExists(path.c_str())) return p;
        p = OpenEffectSampleFile(path.c_str(), nullptr, 0);
        if (p) opened_.push_back(p);
        return p;
    }
    // The kept project is also dropped from the list, so from then on this dialog no longer closes
    // it. The open test guards against a project closed by other means meanwhile.
    void CloseOpened(ProjektInfo* keep) {
        for (ProjektInfo* p : opened_)
            if (p != keep && IsProjektOpen(p)) CloseProjekt(p, 0);
        opened_.clear();
    }

    // The standard response, then the last one, the "rev_" ones and the other open projects.
    void FillImpulses() {
        // Opened ahead of the walk below, because the list is built from the open projects and
        // would otherwise miss it.
        Open(RoomSampleFolder() + kStandard);
        const HWND list = GetDlgItem(kRgImpulseListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        // Three groups, added in this order; within a group the project order stays.
        std::vector<std::string> last, rev, other;
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
                ProjektInfo* p = FromNode<ProjektInfo>(n);
                if (p == pi_ || p->pi_Kind != kProjektWave || StartsWithPreview(p->pi_Name)) continue;
                const std::string name = p->pi_Name;
                (name == g_State.lastImpulse ? last : strncasecmp(name.c_str(), "rev_", 4) == 0 ? rev : other).push_back(name);
            }
        // A name shared by several projects is listed once, and ProjectNamed later resolves it to
        // the first of them.
        std::set<std::string> seen;
        for (const auto* group : {&last, &rev, &other})
            for (const std::string& n : *group)
                if (seen.insert(n).second) ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
    }
    // Adds the name when the project was opened after the list was filled. CB_SETCURSEL sends no
    // notification, so callers follow with Refresh. A null project leaves the selection alone.
    void SelectImpulse(ProjektInfo* p) {
        if (!p) return;
        LRESULT at = FindItem(kRgImpulseListId, p->pi_Name);
        if (at < 0) at = ui::SendMessage(GetDlgItem(kRgImpulseListId), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p->pi_Name));
        ui::SendMessage(GetDlgItem(kRgImpulseListId), CB_SETCURSEL, WPARAM(at), 0);
    }

    // "Load": a response file opened (or the open project of it) and chosen.
    bool LoadImpulse() {
        char folder[kMaxPath] = {}, name[kMaxPath] = {};
        // A reference, so the folder assigned after the dialog is remembered in g_State for the
        // next time.
        std::string& remembered = g_State.folders[kImpulseFolder];
        std::snprintf(folder, sizeof folder, "%s", remembered.empty() ? RoomSampleFolder().c_str() : remembered.c_str());
        const char* filter = GetResString(
            21439, "RAP & HDP & WAV & IMR (*.rap;*.hdp;*.wav;*.imr)|*.rap;*.hdp;*.wav;*.imr|All files (*.*)|*.*||");
        if (controls::RequestFileName(21273, folder, name, filter, 0, nullptr) != 1) return false;
        remembered = folder;
        ProjektInfo* p = Open(GlobalPathBuffer);
        SelectImpulse(p);
        Refresh();
        return p != nullptr;
    }

    // ---- playing ----

    void StopOurPlay() {
        if (PlaybackRunning && playState_ != 0) StopPlay(1);
        playState_ = 0;
    }
    // Works as a toggle: a second press while the response plays stops it. The state has to be
    // read before StopOurPlay, which resets it.
    void PlayImpulse() {
        const bool itPlays = PlaybackRunning && playState_ == 1;
        StopOurPlay();
        if (PlaybackRunning) StopPlay(1);
        ProjektInfo* p = Selected(false);
        if (itPlays || !p) return;
        // The whole response is played, so its project's range is set from 0 to the full length
        // and any earlier range in it is replaced.
        p->pi_RangeInfo.ri_Left = 0;
        p->pi_RangeInfo.ri_Right = int32_t(p->pi_Length);
        playState_ = 1;
        PlayDialogLoop(p);
    }
    void PlayOriginal() {
        const bool itPlays = PlaybackRunning && playState_ == 2;
        StopOurPlay();
        if (PlaybackRunning) StopPlay(1);
        if (itPlays || !pi_) return;
        playState_ = 2;
        PlayOriginalRange(pi_);
    }
    // Also a toggle. It either replays the existing preview project or renders a new one,
    // depending on whether the snapshot still matches.
    void Preview() {
        const bool itPlays = PlaybackRunning && playState_ == 3;
        StopOurPlay();
        if (PlaybackRunning) StopPlay(1);
        if (itPlays) return;
        ProjektInfo* p = Selected(true);
        if (!p || !pi_) return;
        // Set before the preview starts, because the processor maker takes its response from here.
        g_Chosen = p;
        playState_ = 3;
        // Nothing changed since the last preview was made: it plays again as it was.
        const PreviewSnapshot now = Snapshot(p);
        // The edit count of the preview project is compared as well, since the project may have
        // been altered after it was made while the settings stayed equal.
        if (g_Previewed.valid && now == g_Previewed && GetPreviewProject() &&
            GetPreviewProject()->pi_EditCount == g_PreviewEdits) {
            PlayPreviewProject();
            return;
        }
        // Invalid until the new preview exists, so a failed run can't be taken for a match on the
        // next press.
        g_Previewed.valid = false;
        StartOfflinePreview(pi_, kEffect, pi_);
        if (ProjektInfo* made = GetPreviewProject()) {
            g_Previewed = now;
            g_PreviewEdits = made->pi_EditCount;
        }
    }
    // Needs both the edited project and a response; Preview checks them before calling.
    PreviewSnapshot Snapshot(ProjektInfo* impulse) const {
        PreviewSnapshot s;
        s.valid = true;
        for (size_t k = 0; k < std::size(kRows); ++k) s.values[k] = g_State.*kRows[k].value;
        s.values[std::size(kRows)] = g_State.quality;
        s.impulse = impulse;
        s.index = int32_t(ui::SendMessage(GetDlgItem(kRgImpulseListId), CB_GETCURSEL, 0, 0));
        s.edited = pi_;
        s.left = pi_->pi_RangeInfo.ri_Left, s.right = pi_->pi_RangeInfo.ri_Right;
        s.edits = pi_->pi_EditCount + impulse->pi_EditCount;
        return s;
    }

    // ---- presets ----

    static const char* Ext(int32_t list) { return list == kRgWholeListId ? ".rms" : ".rsp"; }
    int32_t DeleteOf(int32_t list) const { return list == kRgWholeListId ? kRgWholeDeleteId : kRgParamDeleteId; }
    // Rebuilds the list with the unsaved entry at index 0 and the presets of the room folder after
    // it, sorted by the set. Index 0 gets selected, and as it has no file, Delete is switched off.
    void FillPresets(int32_t list) {
        const HWND combo = GetDlgItem(list);
        ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetResString(222, "Unsaved Parameters  ")));
        const std::string folder = RoomSampleFolder();
        plat::CreateFolders(folder.c_str());
        std::set<std::string> names;
        std::error_code ec;
        // With an error code, a folder that can't be opened gives an empty loop instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_regular_file(ec) && strcasecmp(entry.path().extension().c_str(), Ext(list)) == 0)
                names.insert(entry.path().stem().string());
        for (const std::string& n : names) ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        ui::SendMessage(combo, CB_SETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(DeleteOf(list)), false);
    }
    // Three cases: the outside entry loads its remembered path, another entry above 0 loads a file
    // of the room folder, and entry 0 brings back the values of the last OK.
    void PresetChosen(int32_t list) {
        const LRESULT i = ui::SendMessage(GetDlgItem(list), CB_GETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(DeleteOf(list)), i > 0);
        if (i < 0) return;
        if (i > 0 && SelectedText(list) == OutsideText()) {
            // DeletePreset builds its path inside the room folder, so it can't serve a file from
            // elsewhere.
            ui::EnableWindow(GetDlgItem(DeleteOf(list)), false);
            return Apply(Outside(list), list == kRgWholeListId);
        }
        if (i > 0) return Apply(RoomSampleFolder() + SelectedText(list) + Ext(list), list == kRgWholeListId);
        for (const Row& r : kRows) g_State.*r.value = g_Confirmed.*r.value;
        // If that response is no longer open, the lookup gives null and the present selection
        // stays.
        if (list == kRgWholeListId) SelectImpulse(ProjectNamed(g_Confirmed.impulseName, pi_));
        Refresh();
    }
    // Loads the values, then for a whole preset tries to bring its response along. The values stay
    // applied even when the response is missing and the user declines another.
    void Apply(const std::string& path, bool whole) {
        if (!plat::FileExists(path.c_str())) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        const std::string impulse = ReadPreset(path);
        if (whole && !impulse.empty()) {
            ProjektInfo* p = Open(impulse);
            // The second try takes just the file name: a stored path whose folder is gone still
            // works if "hall.wav" lies in the room folder.
            if (!p) p = Open(RoomSampleFolder() + FileNameOf(impulse));
            if (p) {
                SelectImpulse(p);
            } else {
                // Shows the loaded values before the question appears.
                Refresh();
                const char* question = GetResString(304,
                                                    "The file wich contains the impulseresponse used by this preset "
                                                    "doesn't exist. Do you want to load another sample? ");
                // A replacement the user picks is written into the preset, so the next load finds
                // it directly.
                if (AskTwoChoices(question, 1156, 21368, nullptr, 0) == 1 && LoadImpulse())
                    if (ProjektInfo* now = Selected(false))
                        if (const char* file = GetProjektFilePath(now))
                            plat::IniWriteString(path.c_str(), "Reverb", "ImpulseResponseFile", file);
            }
        }
        Refresh();
    }
    static const char* OutsideText() {
        return GetResString(149, "Preset from another directory  (not from \"eff\" directory)");
    }
    // One path per list: another outside file replaces the one before, which fits the single list
    // entry.
    static std::string& Outside(int32_t list) {
        return list == kRgWholeListId ? g_State.outsideWhole : g_State.outsideParam;
    }
    // The file dialog in the folder it was left in (the room folder the first time). The path
    // chosen; empty when cancelled. A saved name without extension gets the list's.
    std::string AskPresetFile(int32_t list, bool save) {
        const bool whole = list == kRgWholeListId;
        // Four remembered folders: 0 and 1 for loading and saving whole presets, 2 and 3 for
        // parameters. Slot 4 belongs to the response dialog.
        std::string& remembered = g_State.folders[(whole ? 0 : 2) + (save ? 1 : 0)];
        char folder[kMaxPath] = {}, name[kMaxPath] = {};
        std::snprintf(folder, sizeof folder, "%s", remembered.empty() ? RoomSampleFolder().c_str() : remembered.c_str());
        std::snprintf(name, sizeof name, "%s", save && whole ? "*.rms" : whole ? "Setup.rms" : "Setup.rsp");
        if (!controls::RequestFileNameFilter(203, folder, name, whole ? kWholeFilter : kParamFilter)) return "";
        remembered = folder;
        std::string path = GlobalPathBuffer;
        // "Hall" becomes "Hall.rms" in the whole list, while "Hall.v2" stays as typed. Just the
        // file name is searched, so a dot in a folder name doesn't count.
        if (save && FileNameOf(path).find('.') == std::string::npos) path += Ext(list);
        return path;
    }
    // The list shows the file by name when it lies in the room folder, else as the outside
    // entry (Delete off), remembering its path.
    void ShowPresetFile(int32_t list, const std::string& path) {
        const std::string folder = path.substr(0, path.size() - FileNameOf(path).size());
        std::error_code ec;
        // Compares the directories themselves, not their spelling. An error gives false, and the
        // file is then treated as lying outside.
        const bool inside = std::filesystem::equivalent(folder.empty() ? "." : folder, RoomSampleFolder(), ec);
        // Filling again lists a file that was just saved and removes an earlier outside entry.
        FillPresets(list);
        if (inside) {
            const std::string title = FileNameOf(path).substr(0, FileNameOf(path).rfind('.'));
            const LRESULT at = FindItem(list, title);
            // A file whose extension the list does not show is not found; the selection then falls
            // to entry 0 with Delete off.
            ui::SendMessage(GetDlgItem(list), CB_SETCURSEL, WPARAM(std::max<LRESULT>(at, 0)), 0);
            ui::EnableWindow(GetDlgItem(DeleteOf(list)), at > 0);
            return;
        }
        Outside(list) = path;
        const LRESULT at = ui::SendMessage(GetDlgItem(list), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(OutsideText()));
        ui::SendMessage(GetDlgItem(list), CB_SETCURSEL, WPARAM(at), 0);
        ui::EnableWindow(GetDlgItem(DeleteOf(list)), false);
    }
    // Saves the live values, including those not yet confirmed by OK. A cancelled file dialog
    // gives an empty path and ends it.
    void SavePreset(int32_t list) {
        const std::string path = AskPresetFile(list, true);
        if (path.empty()) return;
        WritePreset(path, Selected(false), list == kRgWholeListId);
        ShowPresetFile(list, path);
    }
    void LoadPresetFile(int32_t list) {
        const std::string path = AskPresetFile(list, false);
        if (path.empty()) return;
        ShowPresetFile(list, path);
        Apply(path, list == kRgWholeListId);
    }
    void DeletePreset(int32_t list) {
        const std::string text = SelectedText(list);
        const LRESULT i = ui::SendMessage(GetDlgItem(list), CB_GETCURSEL, 0, 0);
        // Entry 0 has no file behind it and can't be deleted.
        if (i <= 0 || text.empty() || text == " ") return;
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        const std::string path = RoomSampleFolder() + text + Ext(list);
        // A failed delete counts as done when the file is gone anyway.
        if (!plat::DeleteFile(path.c_str()) && plat::FileExists(path.c_str())) {
            // The entry stays while its file does.
            ShowMessage("The preset could not be deleted.", kMbOk);
            return;
        }
        FillPresets(list);
        // Moves to the entry before the deleted one: after entry 3 that is entry 2, after entry 1
        // the unsaved entry. As the message sends no notification, PresetChosen is called directly
        // and applies that entry.
        ui::SendMessage(GetDlgItem(list), CB_SETCURSEL, WPARAM(i - 1), 0);
        PresetChosen(list);
    }

    ProjektInfo* pi_;
    bool vip_;  // the edited project is a VIP's object source
    // Declared before view_, so it is destroyed after the window that points to it.
    Display display_;
    std::unique_ptr<DisplayView> view_;
    // The response whose samples are in display_; drawnImpulse_ is the one last sent for painting.
    ProjektInfo* shownImpulse_ = nullptr;
    ProjektInfo* drawnImpulse_ = nullptr;
    int32_t drawn_[4] = {-1, -1, -1, -1};  // late, length, early and scale as last drawn
    std::vector<ProjektInfo*> opened_;
    // What this dialog is playing: 0 nothing, 1 the response, 2 the original range, 3 the preview.
    int32_t playState_ = 0;
    bool refreshing_ = false, closed_ = false;
};

// Returns 1 when OK left a response in g_Chosen, else 0. The results of an earlier run are cleared
// first, so a cancelled dialog can't pass on old ones.
int32_t RunRoomGlobal(EffectCall& call) {
    ProjektInfo* pi = call.target ? call.target : call.project;
    if (!pi) return 0;
    RegisterRoomGlobalTemplate();
    g_Chosen = nullptr;
    g_SurroundAvailable = false;
    // Another effect may have used the preview project since.
    g_Previewed.valid = false;
    // Surround processing needs both the VIP and the object, so the dialog offers it just when the
    // call has both.
    RoomGlobalDialog dlg(pi, call.vip && call.object);
    return dlg.DoModal() == IDOK && g_Chosen ? 1 : 0;
}

// A pulled effect's processor given a tail: the range's frames and then `tail` frames of
// silence go in, so the result runs that much past the range's end.
class TailedProcessor : public EffectProcessor {
public:
    // Takes ownership of the inner processor. A negative tail counts as none.
    TailedProcessor(EffectProcessor* inner, int32_t tail) : inner_(inner), tail_(std::max(tail, 0)) {}
    // Reports the inner length plus the tail; a negative result from the inner processor is passed
    // on unchanged.
    int64_t Prepare(const EffectRunInfo& info) override {
        const int64_t n = inner_->Prepare(info);
        if (n < 0) return n;
        // One block of zeros for all channels, reused by every Flush step. At least one channel is
        // assumed, so the buffer can't be empty.
        silence_.assign(size_t(kBlock) * size_t(std::max(info.channels, 1)), 0.0f);
        return n + tail_;
    }
    void BeginPass(int32_t pass, int32_t track, int32_t firstChannel) override {
        // Each pass gets the full tail again.
        left_ = tail_;
        inner_->BeginPass(pass, track, firstChannel);
    }
    int32_t MaxBlockOutput(int32_t frames) override { return inner_->MaxBlockOutput(frames); }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        return inner_->Process(in, frames, out, capacity);
    }
    // Feeds the silence first and the inner processor's own remainder last. A tail of 10000 frames
    // goes in as 4096, 4096 and 1808 when the capacity allows it. The loop goes on while the inner
    // processor swallows a block without output, since returning 0 then would look like the end.
    int32_t Flush(float* out, int32_t capacity) override {
        while (left_ > 0) {
            const int32_t n = std::min({left_, kBlock, capacity});
            if (n <= 0) return 0;
            left_ -= n;
            if (const int32_t got = inner_->Process(silence_.data(), n, out, capacity); got != 0) return got;
        }
        return inner_->Flush(out, capacity);
    }
    void Finish() override { inner_->Finish(); }

private:
    static constexpr int32_t kBlock = 4096;
    std::unique_ptr<EffectProcessor> inner_;
    int32_t tail_, left_ = 0;
    std::vector<float> silence_;
};

// Effect 200 with the room simulation in its object mode: each half of the set the effect's
// response belongs to is rendered by the effect itself (its response switched to that half,
// put back afterwards), the response's used length of tail kept. The rear half only with
// "convrt_fronthall" set.
int32_t RealTimeRoomObjects(EffectCall& call) {
    auto* chain = call.effect;
    // A chain is looked into for its first effect; a single effect is taken as it is. The chain
    // itself is still needed later, since the rendering reference comes from it.
    CAudioEffect* first = chain && chain->GetKind() == 2 && static_cast<CAudioEffChain*>(chain)->GetEffectCount() > 0
                              ? static_cast<CAudioEffChain*>(chain)->GetEffectAt(0)
                              : chain;
    auto* room = dynamic_cast<CConvolutionRT*>(first);
    if (!room || !call.vip || !call.object || !call.object->ple_PI) return -1;
    char saved[260] = {};
    // Asks for the current path, needed to find the set and to put the effect back afterwards.
    room->RelocateImpulseFile(nullptr, saved);
    // The halves at their own rate: the room brings what it reads to its own.
    bool irOpened = false, frontOpened = false, rearOpened = false;
    // Each lookup depends on the one before, so a failure leaves the later pointers null. The
    // flags tell which projects were opened here and have to be closed here.
    ProjektInfo* ir = saved[0] ? LoadRoomImpulse(saved, 0, &irOpened) : nullptr;
    ProjektInfo* front = ir ? FindSurroundPartner(ir, 0, &frontOpened) : nullptr;
    ProjektInfo* rear = front && room->GetParameterValue(1025) > 0.5f ? FindSurroundPartner(ir, 1, &rearOpened) : nullptr;
    int32_t done = 0;
    // If the rear half is asked for but not found, nothing is rendered, rather than the front
    // alone.
    if (front && (rear || room->GetParameterValue(1025) <= 0.5f)) {
        const RoomPassMaker pass = [&](ProjektInfo* impulse, ProjektInfo*) -> EffectProcessor* {
            const char* path = GetProjektFilePath(impulse);
            // The switch comes before the reference is taken and the tail is read, as both have to
            // reflect this half.
            if (!path || !room->RelocateImpulseFile(path, nullptr)) return nullptr;
            CAudioEffect* ref = chain->GetRef(true);
            if (!ref) return nullptr;
            // The response as the room prepared it ("convrt_samplelen", at its rate).
            const int32_t tail = RoomUsedFrames(room->GetParameterValue(1007), int32_t(room->GetParameterValue(1022)));
            // Ownership passes outward: the tailed processor owns the framework one, and
            // ApplyRoomSimToObjects owns the result.
            return new TailedProcessor(new FrameworkEffectProcessor(ref, true), tail);
        };
        done = ApplyRoomSimToObjects(call.vip, call.object, front, rear, pass);
    }
    // Runs whatever the rendering gave; a return added above this would leave the effect on one of
    // the halves.
    room->RelocateImpulseFile(saved, nullptr);
    for (auto [p, opened] : {std::pair{rear, rearOpened}, std::pair{front, frontOpened}, std::pair{ir, irOpened}})
        if (opened && p && IsProjektOpen(p)) CloseProjekt(p, 0);
    return done;
}

// Surround asked for and available: the object and a copy of it on the next track get the
// front and the rear half of the set instead of the range.
int32_t RoomGlobalObjects(EffectCall& call) {
    if (call.number == 200) return RealTimeRoomObjects(call);
    // Any missing condition gives -1 with nothing changed.
    if (!g_Chosen || !g_State.surroundRequest || !g_SurroundAvailable || !call.vip || !call.object) return -1;
    bool frontOpened = false, rearOpened = false;
    ProjektInfo* front = FindSurroundPartner(g_Chosen, 0, &frontOpened);
    ProjektInfo* rear = front ? FindSurroundPartner(g_Chosen, 1, &rearOpened) : nullptr;
    // Both halves are required here, unlike in the real-time variant, where the rear one depends
    // on a parameter.
    const int32_t done = front && rear ? ApplyRoomSimToObjects(call.vip, call.object, front, rear) : 0;
    // The chosen response may itself be one of the halves, and it must stay open.
    if (frontOpened && front != g_Chosen && IsProjektOpen(front)) CloseProjekt(front, 0);
    if (rearOpened && rear != g_Chosen && IsProjektOpen(rear)) CloseProjekt(rear, 0);
    return done;
}

// Builds the processor from the dialog's globals. The edited project's rate goes to the damping,
// with 44100 when it has none. Level and original share are left to the convolution and are not
// part of the shaped response.
EffectProcessor* RoomGlobalProcessorMaker(EffectCall& call) {
    if (!g_Chosen || !IsProjektOpen(g_Chosen)) return nullptr;
    ProjektInfo* pi = call.target ? call.target : call.project;
    std::vector<float> left, right;
    if (!ShapeGlobalRoomImpulse(g_Chosen, g_State, pi && pi->pi_Rate > 0 ? pi->pi_Rate : 44100, &left, &right))
        return nullptr;
    return MakeImpulseConvolutionProcessor(std::move(left), std::move(right), g_State.db, g_State.orig);
}

}  // namespace

// Hands out the live state itself, so a caller's change takes effect in the next shaping.
RoomSimGlobalState& RoomGlobalState() { return g_State; }

// Four steps in fixed order: read, cut to the used length, apply the envelope, damp low and high
// frequencies. False means unreadable or empty, and the outputs are then not to be used.
bool ShapeGlobalRoomImpulse(ProjektInfo* impulse, const RoomSimGlobalState& s, int32_t rate, std::vector<float>* left,
                            std::vector<float>* right) {
    if (!ReadConvolutionSample(impulse, left, right) || left->empty()) return false;
    const int32_t reference = std::min(int32_t(left->size()), kMaxReference);
    // The length is clamped again, because the state can be passed in from outside the dialog.
    // 200000 frames at 25 % keep 50000.
    const int32_t shown = std::max(int32_t(double(std::clamp(s.lenght, 5, 100)) * reference * 0.01), 1);
    left->resize(size_t(shown)), right->resize(size_t(shown));
    for (int32_t i = 0; i < shown; ++i) {
        // The reference is the uncut length, so the envelope knows how much of the response was
        // cut off.
        const float g = RoomSimEnvelopeGain(shown, i, reference, shown, s.frefl, s.diffusdamp);
        (*left)[size_t(i)] *= g, (*right)[size_t(i)] *= g;
    }
    DampImpulse(left->data(), shown, rate, float(s.lowfreqdamp), float(s.highfreqdamp));
    DampImpulse(right->data(), shown, rate, float(s.lowfreqdamp), float(s.highfreqdamp));
    return true;
}

// Renders the object through the front half and, if given, a copy of it through the rear half.
// Without a pass maker the response is shaped from g_State. Returns 1 when at least one pass was
// rendered.
int32_t ApplyRoomSimToObjects(ProjektInfo* vip, PlayListEntry* object, ProjektInfo* front, ProjektInfo* rear,
                              const RoomPassMaker& pass) {
    if (!vip || vip->pi_Kind != kProjektVip || !object || !object->ple_PI || !front) return 0;
    SampleInfo* track = nullptr;
    int32_t index = 0;
    // The outer step still runs once after the object is found, so index ends one too high: an
    // object on the third track gives 3, and the decrement below makes it 2.
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && !track; t = ListNext(t), ++index)
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            if (FromNode<PlayListEntry>(o) == object) {
                track = FromNode<SampleInfo>(t);
                break;
            }
    if (!track) return 0;
    --index;
    // A wave project's view: a mono object first plays a stereo copy of its range (a new
    // counted name beside the wave), so that both halves render in stereo.
    SampleInfo* played = FirstTrack(object->ple_PI);
    if ((vip->pi_State & kPsVipView) && played && played->si_Channels == 1) {
        int32_t a = object->ple_SourceStart, b = object->ple_SourceEnd;
        // A looped object also plays its loop, so the range has to reach from the earlier start to
        // the loop's end.
        if (object->ple_Flags & kPleLoop) a = std::min(a, object->ple_LoopStart), b = object->ple_LoopEnd;
        a = std::clamp(a, 0, object->ple_PI->pi_Length), b = std::clamp(b, a, object->ple_PI->pi_Length);
        ProjektInfo* stereo = nullptr;
        // A failed conversion returns before the object is changed.
        if (!ConvertRangeToStereo(object->ple_PI, a, b, 0, &stereo, nullptr) || !stereo) return 0;
        // The old sample is released while the object still refers to it, and the new one is
        // locked as it takes its place.
        UnLockSample(object->ple_SI);
        object->ple_PI = stereo;
        object->ple_SI = LockSample(FirstTrack(stereo));
        // The copy starts at a, so all positions move back by it: with a = 5000, a range of 5000
        // to 9000 becomes 0 to 4000. A mark of 0 counts as not set and is left alone.
        object->ple_SourceStart -= a, object->ple_SourceEnd -= a;
        if (object->ple_Mark1) object->ple_Mark1 -= a;
        if (object->ple_Mark2) object->ple_Mark2 -= a;
        if (object->ple_Flags & kPleLoop) object->ple_LoopStart -= a, object->ple_LoopEnd -= a;
        ObjectChanged(object, 3, 0);
    }
    struct Pass {
        ProjektInfo* impulse;
        SampleInfo* track;
        PlayListEntry* object;
    };
    std::vector<Pass> passes{{front, track, object}};
    if (rear) {
        // The rear pass plays on the next track, made when there is none.
        SampleInfo* next = ListNext(reinterpret_cast<ListNode*>(track)) ? FromNode<SampleInfo>(ListNext(reinterpret_cast<ListNode*>(track)))
                                                     : svc::edit::AddTrack(vip, index);
        // The copy is taken before the front pass runs, so the rear pass starts from the
        // unprocessed object.
        PlayListEntry* copy = next ? CopyPlayListEntry(object) : nullptr;
        if (!copy) return 0;
        InsertObjectSorted(copy, next);
        passes.push_back({rear, next, copy});
    }
    int32_t rendered = 0;
    for (size_t k = 0; k < passes.size(); ++k) {
        const Pass& p = passes[k];
        // Read from each pass's own object, with the range computed again as above.
        ProjektInfo* source = p.object->ple_PI;
        int32_t a = p.object->ple_SourceStart, b = p.object->ple_SourceEnd;
        if (p.object->ple_Flags & kPleLoop) a = std::min(a, p.object->ple_LoopStart), b = p.object->ple_LoopEnd;
        a = std::clamp(a, 0, source->pi_Length), b = std::clamp(b, a, source->pi_Length);
        std::vector<float> left, right;
        std::unique_ptr<EffectProcessor> processor;
        // The pointer holds the processor for the duration of this pass, whichever way it was
        // made.
        if (pass)
            processor.reset(pass(p.impulse, source));
        else if (ShapeGlobalRoomImpulse(p.impulse, g_State, source->pi_Rate > 0 ? source->pi_Rate : 44100, &left, &right))
            processor.reset(MakeImpulseConvolutionProcessor(std::move(left), std::move(right), g_State.db, g_State.orig, true));
        EffectRunTarget target;
        target.vip = vip, target.vipTrack = p.track, target.object = p.object;
        // The passes record no undo of their own; a single step after the loop covers both.
        target.noUndo = 1, target.resultCopy = 1;
        ProjektInfo* result = nullptr;
        if (!processor || RunEffectProcessing(source, kEffect, a, b, kChannelsAll, processor.get(), target, &result) != kRunDone ||
            !result) {
            // A rear copy not rendered goes again.
            if (k + 1 < passes.size()) DeleteObject(vip, passes.back().track, passes.back().object);
            break;
        }
        // Marks where the original range ends in the result, which can run on with the reverb's
        // tail.
        AddEffectMarker(result, b - a, kEffect);
        ++rendered;
    }
    // Nothing was rendered, so neither the edit count nor the undo list is touched.
    if (!rendered) return 0;
    ++vip->pi_EditCount;
    CreateUndoProjekt(vip, EffectUndoNameId(vip, kEffect), 0, 0);
    svc::view::RedrawProject(vip);
    // The panning question makes sense just when both halves exist, front on track index and rear
    // on the one after it.
    if (rendered == 2) {
        const char* question = GetResString(1035,
                                            "New objects with the surround signal was generated and added to VIP.\n"
                                            "Would you change the surround panning settings of the VIP track so that "
                                            "the new surround objects are correct assigned to each surround channel ?");
        // A stereo project hears the places through its two-channel surround.
        if (AskTwoChoices(question, 21247, 681, nullptr, 0) == 1)
            svc::mixer::SetSurroundSplitPositions(vip, index, index + 1, (vip->pi_Surround.sl_Switch & 1) ? 0 : 1);
    }
    return 1;
}

// Has to run before the effect can be dispatched. The object function is set separately from the
// dialog and the processor maker.
void InstallRoomGlobalEntry() {
    EffectEntry entry{RunRoomGlobal, RoomGlobalProcessorMaker, 0};
    entry.objects = RoomGlobalObjects;
    SetEffectEntry(kEffect, entry);
}
