/*
 * Opens, draws, stores and closes the floating analyzer windows of a playback and a recording set,
 * and those opened beside effect dialogs. Each window registers an engine as a reader of a shared
 * data manager; a timer tick services the managers, lets each window fetch its results, turns them
 * into pixel positions and, where the base is unchanged, paints only the differences. Settings are
 * copied from numbered slot records at opening and copied back on saving. One stamp counter orders
 * activations, and menu commands act on the highest stamp. A closed window leaves its set at once
 * and is deleted later, because the close may come from its own message handler.
 */
#include "analysis/AnalyzerWindows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/FftOptionsDialog.h"
#include "analysis/engine/AnalyzerFeeds.h"
#include "analysis/LevelWindows.h"
#include "analysis/engine/ColourWaveform.h"
#include "analysis/engine/VisuDataManager.h"
#include "core/services/AnalysisService.h"
#include "view/DrawModes.h"
#include "controls/PopupContext.h"
#include "controls/RangeSlider.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/EditUiService.h"
#include "platform/base/Thread.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Screen.h"

namespace {

// The index is the type number held in OsciType and returned by Type(). Type 5 has a name here,
// but LoadVisuDefaults and CreateEngine both refuse it.
const char* const kTypeNames[10] = {"Osci", "Phase", "Peak", "Fft1", "Fft2", "Fft3", "Corr", "Dir", "Bit", "Tuner"};

// Index 0 holds the playback windows (kind 1), index 1 the recording windows (kind 2). The vectors
// own their windows and keep the order of opening, so back() is the one opened last.
std::vector<VisuDisplay*> g_Sets[2];
// Windows already out of their set and without a handle, still owned, waiting for DeleteClosed.
// Their engines stay registered until then, which is why CountVisuWindows subtracts them.
std::vector<VisuDisplay*> g_Closed;
// Incremented before each use, so the first stamp given out is 1. Level windows draw from the same
// counter through NextVisuStamp, which makes the stamps of both sorts comparable.
uint32_t g_Stamp = 0;

// Only 2 means recording; any other value falls to the playback set, so the index stays within the
// array.
std::vector<VisuDisplay*>& SetOf(int32_t kind) { return g_Sets[kind == 2 ? 1 : 0]; }
// A window that is in neither set, such as one opened for an effect dialog, is reported as kind 1.
int32_t KindOf(const VisuDisplay* d) {
    return std::find(g_Sets[1].begin(), g_Sets[1].end(), d) != g_Sets[1].end() ? 2 : 1;
}
// Slots count from 1, and the recording records follow the playback ones in the same array: kind
// 2, slot 1 is index kPlayVisuWindows. There is no range check, so slot 0, which dialog analyzers
// carry, must not be passed.
VisuSettings& SlotRecord(int32_t kind, int32_t slot) {
    return Settings.Visu[(kind == 2 ? kPlayVisuWindows : 0) + slot - 1];
}

// Mixes each of the three colour bytes linearly, t = 0 giving a and t = 1 giving b, with the
// fraction cut off: 0 to 255 at t = 0.5 gives 127. The clamp keeps each byte in 0..255, so no
// channel spills into its neighbour when shifted back.
COLORREF Blend(COLORREF a, COLORREF b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto ch = [&](int shift) {
        const int x = int((a >> shift) & 0xFF), y = int((b >> shift) & 0xFF);
        return uint32_t(int(t * float(y - x) + float(x))) << shift;
    };
    return ch(0) | ch(8) | ch(16);
}

// The right and bottom edges are exclusive. Empty and inverted rectangles are dropped, which the
// callers rely on: RestoreBase clips with min and max and passes on whatever comes out.
void Fill(ui::DC* dc, int l, int t, int r, int b, COLORREF c) {
    if (r <= l || b <= t) return;
    const RECT rc{l, t, r, b};
    HBRUSH brush = ui::CreateSolidBrush(c);
    ui::FillRect(dc, &rc, brush);
    ui::DeleteObject(brush);
}

// Full scale 1.0 gives 0 dB and 0.1 gives -20 dB. Zero, negative values and NaN fail the
// comparison and give -200, a finite level far below the default axis minimums, instead of the
// minus infinity of a logarithm of zero.
float ToDb(float v) { return v > 0 ? 20.0f * std::log10(v) : -200.0f; }

// The windows effect dialogs opened, with their dialogs; never stored in a set's slots.
struct DialogAnalyzer {
    // Owned by this entry until CloseWindow moves the window to g_Closed or DestroyAllVisuContents
    // deletes it.
    VisuDisplay* display;
    // May be null or already destroyed, so it is tested with IsWindow before a message goes out.
    HWND dialog;
};
// Kept apart from g_Sets, so TopVisuWindow, the saving of the sets and the menu commands do not
// see these windows. RefreshAnalyzerWindows therefore draws them in a loop of their own.
std::vector<DialogAnalyzer> g_DialogAnalyzers;
constexpr UINT kMsgDialogAnalyzerClosed = 1152;
// What an owner dialog hears from its windows.
constexpr UINT kMsgOwnerClosed = 1152, kMsgOwnerOpened = 1170, kMsgOwnerTypeChanged = 1171, kMsgOwnerMoved = 1153;

// The destructor takes each window's engine out of its data manager, so this has to run before a
// manager's ring is freed. Do not call it from a window's own message handler, whose object it
// might delete.
void DeleteClosed() {
    for (VisuDisplay* d : g_Closed) delete d;
    g_Closed.clear();
}

// Out of its set at once; deleted by the next lookup or tick, not from inside its own messages.
// The last window of a set closed on its own is stored with the set, marked open, so that it
// comes back with it.
void CloseWindow(VisuDisplay* d, bool wholeSet = false) {
    // Skipped when a whole set is being closed. SaveAnalyzerWindowSet clears the open flag of
    // slots without a window, so with three windows saved as open, a second save at the last of
    // them would leave only that one marked open.
    for (int32_t kind : {1, 2})
        if (!wholeSet && SetOf(kind).size() == 1 && SetOf(kind).front() == d) SaveAnalyzerWindowSet(kind);
    for (auto* s : {&g_Sets[0], &g_Sets[1]}) s->erase(std::remove(s->begin(), s->end(), d), s->end());
    for (auto it = g_DialogAnalyzers.begin(); it != g_DialogAnalyzers.end(); ++it)
        if (it->display == d) {
            // The dialog handle is copied and the entry erased before the message is sent:
            // SendMessage runs the dialog's code at once, and that code must not find the entry
            // again or disturb an iterator still in use.
            const HWND dialog = it->dialog;
            g_DialogAnalyzers.erase(it);
            if (dialog && ui::IsWindow(dialog))
                ui::SendMessage(dialog, kMsgDialogAnalyzerClosed, 0, reinterpret_cast<LPARAM>(d->Handle()));
            break;
        }
    // Set before Destroy, so that the WM_DESTROY handler does not store the placement again. The
    // placement is stored here, while the handle still exists to be measured.
    d->closing = true;
    d->StorePlacement();
    // Both are read before Destroy. Afterwards the handle serves only to tell the owner which
    // window has gone; it can no longer be used as a window.
    const HWND owner = d->OwnerDialog(), handle = d->Handle();
    if (d->Handle()) d->Destroy();
    // Only queued for deletion: when the close came from WM_CLOSE, the window's own WindowProc is
    // still running and returns through this object.
    g_Closed.push_back(d);
    // Told once the window no longer counts among the set's.
    if (owner && ui::IsWindow(owner)) ui::SendMessage(owner, kMsgOwnerClosed, 0, reinterpret_cast<LPARAM>(handle));
}

}  // namespace

// Gives an empty string outside 0..9, so the result can go straight into a title format. The
// service entry AnalyzerTypeName gives null there instead.
const char* VisuTypeName(int32_t type) { return type >= 0 && type < 10 ? kTypeNames[type] : ""; }

// Overwrites the display fields with the defaults of a type; the zoom ranges and the peak
// reference stay as the caller's record had them. The flags are replaced whole, and as no row has
// bit 0x1, the record counts as not open until SaveAnalyzerWindowSet sets it. A null record, a
// type outside 0..9 and type 5 give false and change nothing.
bool LoadVisuDefaults(VisuSettings* v, int32_t type, int32_t sideFlags) {
    struct Row {
        int32_t flags, decay, max, min, bands, size, overlap, window;
        const char* palette;
        int32_t c0, c1;
        int32_t l, t, r, b;
    };
    // Indexed by type; the empty row keeps the types after 5 in their places. A size of -1 means
    // the row has no FFT settings: size, overlap and window of the record are then left alone, so
    // going from a spectrum to the oscilloscope and back starts from the row of type 3 or 4 again.
    static const Row rows[10] = {
        {0x402, 333, 0, 0, 0, -1, -1, -9, "", 0xFF00, 0xFFFF, 0, 300, 400, 500},
        {0x402, 100, 0, 0, 0, -1, -1, -9, "", 0xFF00, 0xFFFF, 0, 300, 200, 500},
        {0x240A, 333, 0, -60, 2, -1, -1, -9, "", 0xFF00, 0xFFFF, 0, 300, 400, 500},
        {0x10001A, 333, -6, -60, 50, 2048, 0, 2, "", 0xFF00, 0xFFFF, 0, 300, 400, 500},
        {0x50000A, 50, -6, -90, 200, 2048, 50, 2, "", 0x2D5A00, 0x80FFFF, 0, 300, 400, 500},
        {},
        {0xA, 50, 0, -90, 0, -1, -1, -9, "CorrMet", 0xFF00, 0xFFFF, 0, 400, 400, 500},
        {0xA, 50, 0, -90, 0, -1, -1, -9, "DirMet", 0xFF00, 0xFFFF, 0, 400, 400, 500},
        {0, 1000, 0, 0, 0, -1, -1, -9, "", 0xFF00, 0xFFFF, 0, 400, 200, 500},
        {0xA, 1000, 0, -90, 0, -1, -1, -9, "TunerMet", 0xFF00, 0xFFFF, 0, 400, 200, 500},
    };
    if (!v || type < 0 || type > 9 || type == 5) return false;
    const Row& r = rows[type];
    v->OsciType = type;
    v->OsciFlags = r.flags;
    v->OsciPeakDecay = r.decay;
    v->OsciPeakMax = r.max;
    v->OsciPeakMin = r.min;
    v->OsciAnalyzerBands = r.bands;
    if (r.size > 0) {
        v->OsciFftSize = r.size;
        v->OsciFftOverlap = r.overlap;
        v->OsciFftSmoothingId = r.window;
    }
    std::snprintf(v->OsciPalette, sizeof v->OsciPalette, "%s", r.palette);
    v->OsciPeakColor0 = r.c0;
    v->OsciPeakColor1 = r.c1;
    // The peak meter takes a default rectangle only with bit 0 of sideFlags, and then the narrow
    // one of the next lines instead of its row's. The callers here pass 4, so a peak meter keeps
    // the rectangle its record came with.
    if (type != 2 || (sideFlags & 1)) {
        v->Left = r.l, v->Top = r.t, v->Right = r.r, v->Bottom = r.b;
        if (type == 2) v->Left = 0, v->Top = 300, v->Right = 150, v->Bottom = 718;
    }
    v->OsciPeakHold = 500;
    v->OsciPeakHoldDownDecay = 1736;
    v->OsciGridColor = 0xC0C0C0;
    v->OsciWaveColor = 0x00C000;
    v->OsciBackColor = 0;
    v->OsciPeakColor2 = 0x0000FF;
    return true;
}

// Moves the rectangle without resizing it, and only when fewer than 20 pixels would remain visible
// on an axis. On a desktop 0..1920 wide, 1910..2310 becomes 1520..1920, while 1850..2250 stays,
// since 70 pixels can still be grabbed. Returns whether anything moved.
bool KeepRectOnDesktop(RECT* rc, const RECT& s) {
    const RECT before = *rc;
    const int w = rc->right - rc->left, h = rc->bottom - rc->top;
    if (rc->right < s.left + 20) rc->left = s.left, rc->right = s.left + w;
    else if (rc->left > s.right - 20) rc->right = s.right, rc->left = s.right - w;
    if (rc->bottom < s.top + 20) rc->top = s.top, rc->bottom = s.top + h;
    else if (rc->top > s.bottom - 20) rc->bottom = s.bottom, rc->top = s.bottom - h;
    return std::memcmp(&before, rc, sizeof before) != 0;
}

// Reads a palette by its bare name from the preset folder. The parser writes to a temporary array,
// so colours is touched only when the whole load succeeds and a caller may go on with its own
// colours after false.
bool LoadVisuPalette(const char* name, COLORREF* colours, int32_t count, float factor) {
    // The range test is written as a negated "within", so a NaN factor is refused as well.
    if (!name || !name[0] || !(factor >= 0.1f && factor <= 10.0f)) return false;
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += std::string(name) + ".pal";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // 256 lines of 256 characters at most are read.
    std::vector<char> text(size_t(257) * 256);
    const size_t n = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    // At least one element, so data() points to real storage even for a count of 0.
    std::vector<uint32_t> read(size_t(std::max(count, 1)));
    if (!ParseVisuPalette(text.data(), n, read.data(), count, factor)) return false;
    for (int32_t i = 0; i < count; ++i) colours[i] = COLORREF(read[size_t(i)]);
    return true;
}

// ---- one window ----------------------------------------------------------------------------

VisuDisplay::VisuDisplay(VisuDataManager* source, const VisuSettings& settings, int32_t slot)
    : source_(source), settings_(settings), slot_(slot) {}

// The reader goes first: RemoveReader hands back the engine, which is deleted here, so the manager
// is not left with a pointer to it. The sliders are child windows and are released before their
// parent is destroyed. The data manager must outlive the window.
VisuDisplay::~VisuDisplay() {
    if (key_ && source_) delete source_->RemoveReader(key_);
    key_ = 0;
    hSlider_.reset();
    vSlider_.reset();
    if (Handle()) Destroy();
}

// Accepts only a handle whose object is a dialog; anything else, null included, clears the owner.
// The handle may die later, so each use tests it with IsWindow again.
void VisuDisplay::SetOwnerDialog(HWND window) {
    ownerDialog_ = window && dynamic_cast<ui::Dialog*>(ui::FromHandle(window)) ? window : nullptr;
}

// Callers pass a fresh stamp, which makes this the window the menu commands act on.
void VisuDisplay::Activate(uint32_t stamp) {
    stamp_ = stamp;
    // The dialog the window belongs to comes up directly behind it, not activated.
    if (ownerDialog_ && ui::IsWindow(ownerDialog_) && Handle()) ui::PlaceBehind(ownerDialog_, Handle());
}

// Posted, not sent, so the owner reacts after the current message has been finished. CloseWindow
// sends its message instead.
void VisuDisplay::NotifyOwner(UINT message) {
    if (ownerDialog_ && ui::IsWindow(ownerDialog_)) ui::PostMessage(ownerDialog_, message, 0, reinterpret_cast<LPARAM>(Handle()));
}

// Looked up by key on each call instead of being stored, so after the reader is removed this gives
// null and not a stale pointer.
VisuAnalyzer* VisuDisplay::Engine() const {
    VisuReaderEntry* e = key_ && source_ ? source_->FindReader(key_) : nullptr;
    return e ? e->engine : nullptr;
}

// The overlap is held to the same 0..75 as in CreateEngine, so a record with a value outside it
// gives the engine and the request the same number.
VisuParams VisuDisplay::Params() const {
    VisuParams p;
    p.flags = settings_.OsciFlags;
    p.peakDecay = settings_.OsciPeakDecay;
    p.peakHold = settings_.OsciPeakHold;
    p.peakHoldDownDecay = settings_.OsciPeakHoldDownDecay;
    p.fftOverlap = std::clamp(settings_.OsciFftOverlap, 0, 75);
    p.fftSmoothingId = settings_.OsciFftSmoothingId;
    return p;
}

// Called at opening and again whenever the type, the settings or the channel count change: the old
// engine is removed and deleted, a new one built and the result buffers sized to match. Refresh
// passes those buffers with their lengths, so their sizes must be changed here together with the
// engine. After a failure key_ is 0 and Refresh does nothing.
bool VisuDisplay::CreateEngine() {
    if (key_) delete source_->RemoveReader(key_);
    key_ = 0;
    const int32_t type = settings_.OsciType;
    VisuAnalyzer* e = nullptr;
    int32_t overlap = 0;
    switch (type) {
        case 0:
        case 1:
            e = new VisuAnalOsci(source_, type == 0 ? kVisuReqOsci : kVisuReqPhase);
            // Frames of interleaved stereo, hence twice as many floats in samples_: 2400 for the
            // oscilloscope and 1000 for the phase display.
            framesPerPull_ = type == 0 ? 1200 : 500;
            e->Configure(kVisuSnapshot, framesPerPull_, 2, 0);
            samples_.assign(size_t(framesPerPull_) * 2, 0.0f);
            break;
        case 2: {
            e = new VisuAnalPeak(source_);
            // A tenth of the ring, or 4410 when there is no ring yet. There is one bar for each
            // ring channel, at least one, so a change of channels needs a new engine;
            // RefreshAnalyzerWindows sees to that.
            const int32_t cap = source_->HasRing() ? source_->Capacity() / 10 : 4410;
            const int32_t ch = std::max(source_->RingChannels(), 1);
            e->Configure(kVisuStream, cap, ch, 0);
            bars_.assign(size_t(ch), VisuLevel{});
            break;
        }
        case 3:
        case 4: {
            auto* f = new VisuAnalFft(source_);
            // Corrected in settings_ itself, so a later save stores the size in use. Zero or less
            // becomes 2048 first; otherwise the clamp would turn it into 256.
            if (settings_.OsciFftSize <= 0) settings_.OsciFftSize = 2048;
            settings_.OsciFftSize = std::clamp(settings_.OsciFftSize, 256, 16384);
            const int32_t bands = std::clamp(settings_.OsciAnalyzerBands, 1, 1024);
            f->SetWindowId(settings_.OsciFftSmoothingId);
            f->SetSettingsFlags(settings_.OsciFlags);
            f->Configure(kVisuStream, settings_.OsciFftSize, bands, 1);
            bars_.assign(size_t(bands), VisuLevel{});
            // FFT size plus 2 floats, which the drawing halves to the number of bins: 2048 gives
            // 2050 floats and 1025 bins, from zero up to half the sample rate.
            raw_.assign(size_t(settings_.OsciFftSize) + 2, 0.0f);
            overlap = std::clamp(settings_.OsciFftOverlap, 0, 75);
            e = f;
            break;
        }
        case 6:
        case 7: {
            auto* m = new VisuAnalMeter(source_, type == 6 ? kVisuReqCorrelation : kVisuReqDirection);
            m->Configure(kVisuStream, 800, 2, 0);
            e = m;
            break;
        }
        case 8:
            e = new VisuAnalBit(source_);
            e->Configure(kVisuStream, 800, 2, 0);
            break;
        default: return false;  // no engine for the tuner
    }
    // The manager holds the engine from here on, and RemoveReader returns it later. A key of 0
    // means it was not taken, so it is still ours to delete.
    key_ = source_->AddReader(e, overlap);
    if (!key_) {
        delete e;
        return false;
    }
    // The order counts: the band edges need the new size of bars_, and ResetDisplay reaches the
    // engine through key_, so it can only follow a successful AddReader.
    UpdateBandEdges();
    BuildColours();
    ResetDisplay(true);
    return true;
}

// Fills in the lower edge frequency of each band, every edge a constant factor above the one
// before. From 40 to 22050 Hz in 50 bands the factor is about 1.135, giving 40, 45.4, 51.5 Hz and
// so on. Types without bands get zeros.
void VisuDisplay::UpdateBandEdges() {
    const int32_t n = int32_t(bars_.size());
    bandEdges_.assign(size_t(n), 0.0f);
    if (n < 1 || (Type() != 3 && Type() != 4)) return;
    // Half the sample rate, or 22050 while no rate is known.
    const double half = rate_ > 0 ? rate_ / 2.0 : 22050.0;
    // The frequency axis's zoom: the spectroscope's x range, the spectrogram's y range.
    const float zs = Type() == 3 ? settings_.OsciRangeXStart : settings_.OsciRangeYStart;
    const float ze = Type() == 3 ? settings_.OsciRangeXEnd : settings_.OsciRangeYEnd;
    // The floor of 40 Hz keeps the logarithms away from zero. If less than 50 Hz remain, the full
    // range is used: a zoom of 0.5 to 0.501 at 44100 Hz would be 11025 to about 11047 Hz and so
    // falls back to 40..22050.
    double bottom = std::max(40.0, double(std::clamp(zs, 0.0f, 1.0f)) * half);
    double top = double(std::clamp(ze, 0.0f, 1.0f)) * half;
    if (top < bottom + 50.0) bottom = 40.0, top = half;
    if (settings_.OsciFlags & 0x100000) {
        for (int32_t i = 0; i < n; ++i)
            bandEdges_[size_t(i)] = float(std::pow(10.0, std::log10(bottom) + i * (std::log10(top) - std::log10(bottom)) / n));
    } else {
        const double ratio = std::pow(10.0, std::log10(top / bottom) / n);
        double e = bottom;
        for (int32_t i = 0; i < n; ++i, e *= ratio) bandEdges_[size_t(i)] = float(e);
    }
}

// Fills the 256 colours of the level axis, entry i standing for the fraction i / 256 of its
// length. Below a lies colour 0, from a to b colour 1, above b colour 2; flag 0x8 blends between
// them. A palette file takes precedence for the types that have a level or meter face.
void BuildVisuLevelColours(VisuSettings& s, float a, float b, COLORREF* colours) {
    const float range = float(s.OsciPeakMax - s.OsciPeakMin);
    const int32_t t = s.OsciType;
    if (s.OsciPalette[0] && (t == 2 || t == 3 || t == 4 || t == 6 || t == 7 || t == 9)) {
        // The factor relates the part of the axis below 0 dB to the whole: -60..0 gives 1, -90..-6
        // gives 90 / 84, about 1.07. A minimum of 0 or above gives no positive factor and is
        // refused. After any failure the name is emptied, so the file is not looked for at each
        // rebuild and the computed colours below apply.
        if (range > 0 && LoadVisuPalette(s.OsciPalette, colours, 256, -float(s.OsciPeakMin) / range)) return;
        s.OsciPalette[0] = 0;
    }
    // An empty or inverted level range has no zones to divide, and dividing by it would be
    // meaningless, so the whole table takes one colour.
    if (range <= 0) {
        for (int i = 0; i < 256; ++i) colours[i] = COLORREF(s.OsciPeakColor0);
        return;
    }
    for (int i = 0; i < 256; ++i) {
        const float x = float(i) / 256.0f;
        COLORREF c;
        if (!(s.OsciFlags & 0x8)) {
            c = COLORREF(x < a ? s.OsciPeakColor0 : (x < b && a < b) ? s.OsciPeakColor1 : s.OsciPeakColor2);
        } else if (x < a) {
            c = Blend(COLORREF(s.OsciPeakColor0), COLORREF(s.OsciPeakColor1), x / a);
        } else if (x < b && a < b) {
            c = Blend(COLORREF(s.OsciPeakColor1), COLORREF(s.OsciPeakColor2), (x - a) / (b - a));
        } else {
            c = b >= 1 ? 0x1A1AFD : COLORREF(s.OsciPeakColor2);
        }
        colours[i] = c;
    }
}

void VisuDisplay::BuildColours() {
    const float range = float(settings_.OsciPeakMax - settings_.OsciPeakMin);
    const int32_t t = Type();
    // The zones change at -6 and -0.1 dB, as fractions of the range. For -60..6 that is 54 / 66 =
    // 0.818 and 59.9 / 66 = 0.908, so without blending entries 0..209 take colour 0, 210..232
    // colour 1 and 233..255 colour 2.
    float a = range > 0 ? (-6.0f - float(settings_.OsciPeakMin)) / range : 0.0f;
    float b = range > 0 ? (-0.1f - float(settings_.OsciPeakMin)) / range : 0.0f;
    if ((t == 2 || t == 3 || t == 4) && !marks_.empty()) {
        // The zones follow the marks of the level axis.
        const int32_t length = std::max(AxisLength(), 1);
        // With scale marks the axis may be nonlinear, so the fraction is taken from the pixel
        // offset of the level. An offset of 0 says the level lies at or below the axis start, and
        // the linear value is kept.
        if (LevelToOffset(-6) > 0) a = float(LevelToOffset(-6)) / float(length);
        if (LevelToOffset(-0.1f) > 0) b = float(LevelToOffset(-0.1f)) / float(length);
    }
    BuildVisuLevelColours(settings_, a, b, colours_);
}

// Restarts the picture. Without full only the first two values of each bar and the spectrogram are
// cleared, so peak holds stay; with full the remaining bar values, samples, meters and bit usage
// go too, and field 5 of each bar gets the bar's number. The engine is reset to the same depth.
void VisuDisplay::ResetDisplay(bool full) {
    column_ = 0;
    history_.clear();
    historyDrawn_.clear();
    for (size_t i = 0; i < bars_.size(); ++i) {
        bars_[i].v[0] = bars_[i].v[1] = 0;
        if (full)
            for (int f : {2, 3, 4, 6, 7, 8, 9}) bars_[i].v[f] = 0;
        if (full) bars_[i].v[5] = float(i);
    }
    if (full) {
        std::fill(samples_.begin(), samples_.end(), 0.0f);
        // The meters draw a value at l + (1 - v) * w, so 0.5 puts the direction meter in the
        // middle and 0 puts the correlation meter at the right end.
        const float v = Type() == 7 ? 0.5f : 0.0f;
        for (float& m : meter_) m = v;
        bitUsage_ = VisuBitUsage{};
        if (VisuAnalyzer* e = Engine()) {
            if (auto* m = dynamic_cast<VisuAnalMeter*>(e))
                Type() == 6 ? m->SetMeterTimes(true, rate_, 1400, 80000) : m->SetMeterTimes(true, rate_, 300, 150);
            if (auto* b = dynamic_cast<VisuAnalBit*>(e)) b->SetMeterTimes(true, rate_, 1000, 400);
        }
    }
    if (VisuAnalyzer* e = Engine()) e->Reset(full);
    if (Handle()) Invalidate(true);
}

// Without a handle the rectangle stored before is kept, so code about to destroy the window has to
// call this first.
void VisuDisplay::StorePlacement() {
    if (!Handle()) return;
    // The client area on the screen: the window is created over it again.
    RECT rc = GetClientRect();
    POINT origin{0, 0};
    if (!ui::ClientToScreen(Handle(), &origin)) return;
    settings_.Left = origin.x, settings_.Top = origin.y;
    settings_.Right = origin.x + rc.right - rc.left, settings_.Bottom = origin.y + rc.bottom - rc.top;
}

// Works out the plot rectangle inside the client area. It runs on every refresh and every draw, so
// the scale marks and the colours that depend on them are rebuilt only when the rectangle has
// changed.
void VisuDisplay::Layout() {
    const RECT c = GetClientRect();
    const int32_t t = Type();
    const bool scales = (settings_.OsciFlags & 0x2) != 0 && t != 1 && t != 9;
    // The client area less 4, 4, 6 and 6 pixels, then the margins of the scales.
    RECT p{c.left + 4, c.top + 4, c.right - 6, c.bottom - 6};
    // A spectroscope with scales in a client area of 400 x 200 starts as 4..394 by 4..194, becomes
    // 8..372 by 8..182 here, and ends at 171 below once the slider has taken its 11 pixels.
    if (scales) {
        if (t == 0) p.right -= 12;
        else if (t == 6) p.left += 12, p.right -= 12, p.bottom -= 12;
        else if (t == 7) p.bottom -= 12;
        else p.left += 4, p.top += 4, p.right -= t == 4 ? 25 : 22, p.bottom -= t == 4 ? 4 : 12;
    }
    // The zoom slider of the frequency axis takes 11 pixels below or beside the plot.
    if (t == 3) p.bottom -= 11;
    if (t == 4) p.right -= 11;
    const bool changed = std::memcmp(&p, &plot_, sizeof p) != 0;
    // Assigned before the marks are built, because Horizontal() decides from plot_ which way the
    // axis runs.
    plot_ = p;
    PlaceSliders();
    if (changed && (t == 2 || t == 3 || t == 4)) {
        marks_.clear();
        // If no marks can be built the list is left empty, and LevelToOffset then maps levels
        // linearly.
        if (!BuildVisuScaleMarks(marks_, settings_.OsciPeakMin, settings_.OsciPeakMax, Horizontal() ? p.left : p.top,
                                 Horizontal() ? p.right : p.bottom, Horizontal(),
                                 t == 2 && (settings_.OsciFlags & 0x4000), settings_.OsciReferencePeak != 0))
            marks_.clear();
        BuildColours();
    }
}

// Only the spectroscope has a horizontal slider and only the spectrogram a vertical one; after a
// change of type the other is removed. An existing slider is just moved, so the range the user is
// dragging is not overwritten; the stored range is set once, at creation.
void VisuDisplay::PlaceSliders() {
    if (!Handle()) return;
    const bool h = Type() == 3, v = Type() == 4;
    const RECT& p = plot_;
    for (bool horizontal : {true, false}) {
        std::unique_ptr<controls::WR_Slider>& s = horizontal ? hSlider_ : vSlider_;
        if (!(horizontal ? h : v)) {
            s.reset();
            continue;
        }
        const RECT r = horizontal ? RECT{p.left, p.bottom + 1, p.right + 1, p.bottom + 11}
                                  : RECT{p.right + 1, p.top, p.right + 11, p.bottom + 1};
        if (s) {
            ui::MoveWindow(s->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
            continue;
        }
        s = std::make_unique<controls::WR_Slider>();
        // A slider that cannot be created is dropped again, so the next layout makes a new
        // attempt.
        if (!s->Create("", WS_CHILD | WS_VISIBLE, r, Handle(), horizontal ? 4000 : 4001)) {
            s.reset();
            continue;
        }
        // Bounds 0..100; the stored range as selection and highlight (not shown).
        const float a = horizontal ? settings_.OsciRangeXStart : settings_.OsciRangeYStart;
        const float b = horizontal ? settings_.OsciRangeXEnd : settings_.OsciRangeYEnd;
        s->SetVertical(!horizontal);
        s->SetInverted(!horizontal);
        s->SetBounds(0.0, 100.0);
        s->SetSelection(a * 100.0, b * 100.0);
        s->SetHighlight(a * 100.0, b * 100.0);
    }
}

// Turns a slider's range into fractions of its axis: 25 to 75 of 0..100 becomes 0.25 to 0.75. The
// minimum is not subtracted from the ends, so this presumes bounds that begin at 0, as
// PlaceSliders sets them.
void VisuDisplay::SetZoomRange(double minimum, double maximum, double low, double high, bool horizontal) {
    if (maximum <= minimum) return;
    const double start = std::clamp(low / (maximum - minimum), 0.0, 1.0), end = std::clamp(high / (maximum - minimum), 0.0, 1.0);
    const bool frequencies = (Type() == 3 && horizontal) || (Type() == 4 && !horizontal);
    const double half = rate_ > 0 ? rate_ / 2.0 : 22050.0;
    // A frequency range narrower than 50 Hz is refused and the former one stays, which matches the
    // smallest width UpdateBandEdges accepts. At 44100 Hz that is about 0.23 of the slider's 100
    // steps.
    if (frequencies && int64_t(end * half) - int64_t(start * half) < 50) return;
    (horizontal ? settings_.OsciRangeXStart : settings_.OsciRangeYStart) = float(start);
    (horizontal ? settings_.OsciRangeXEnd : settings_.OsciRangeYEnd) = float(end);
    // For the other axes the range is only stored; only a change of frequencies moves the bands
    // and makes the data collected so far useless.
    if (!frequencies) return;
    UpdateBandEdges();
    ResetDisplay(true);
    Invalidate(true);
}

bool VisuDisplay::Horizontal() const {
    // The spectroscope's bars always stand; the others lie when the plot is wider than tall.
    return Type() != 3 && plot_.right - plot_.left > plot_.bottom - plot_.top;
}

int32_t VisuDisplay::AxisLength() const {
    return Horizontal() ? plot_.right - plot_.left : plot_.bottom - plot_.top;
}

// Gives the distance in pixels from the low end of the level axis, not a screen coordinate;
// upright bars are drawn upwards from the bottom by it. Without marks it is linear: on -60..0 with
// 300 pixels, -6 dB gives 270 and -200 dB is held at 0. With marks the scale's own spacing
// decides.
int32_t VisuDisplay::LevelToOffset(float db) const {
    const int32_t start = Horizontal() ? plot_.left : plot_.top;
    if (marks_.empty()) {
        const float range = float(settings_.OsciPeakMax - settings_.OsciPeakMin);
        if (range <= 0) return 0;
        return int32_t(std::clamp((db - float(settings_.OsciPeakMin)) / range, 0.0f, 1.0f) * float(AxisLength()));
    }
    return VisuLevelToPixel(marks_, db, start) - start;
}

// One timer step of a window: lay out, ask the manager for results into this window's buffers,
// draw at once. It gives false and leaves the old picture standing when there is no engine or
// window, or when the manager has no result. The request only points to p and the buffers, so they
// must live until Analyse returns.
bool VisuDisplay::Refresh(uint32_t now) {
    if (!key_ || !Handle()) return false;
    Layout();
    const VisuParams p = Params();
    VisuRequest r;
    r.settings = &p;
    r.sampleRate = rate_;
    r.now = now;
    switch (Type()) {
        case 0:
        case 1:
            r.kind = Type() == 0 ? kVisuReqOsci : kVisuReqPhase;
            r.samples = samples_.data();
            r.framesExpected = framesPerPull_;
            break;
        case 2:
            r.kind = kVisuReqPeak;
            r.levels = bars_.data();
            r.levelCount = int32_t(bars_.size());
            break;
        case 3:
        case 4:
            r.kind = kVisuReqSpectrum;
            r.levels = bars_.data();
            r.levelCount = int32_t(bars_.size());
            r.bandEdges = bandEdges_.data();
            r.bandEdgeCount = int32_t(bandEdges_.size());
            r.rawSpectrum = raw_.data();
            r.rawLength = int32_t(raw_.size());
            break;
        case 6:
        case 7:
            r.kind = Type() == 6 ? kVisuReqCorrelation : kVisuReqDirection;
            r.meter = meter_;
            break;
        case 8:
            r.kind = kVisuReqBits;
            r.bits = &bitUsage_;
            break;
        default: return false;
    }
    if (!source_->Analyse(key_, r)) return false;
    ui::DC* dc = ui::GetDC(Handle());
    Draw(dc, true, true);
    ui::ReleaseDC(Handle(), dc);
    return true;
}

// Draws on a device context that belongs to another window, in full and without touching shown_,
// which describes only what this window's own screen shows.
void VisuDisplay::Paint(ui::DC* dc) { Draw(dc, false, false); }

// Tells whether everything under the data (client area, plot, settings, colours, marks) is still
// as it was at the last full draw, so that DrawChanges may paint differences alone. Any doubt ends
// in a full redraw, which is slower but right.
bool VisuDisplay::ShowsThisBase() const {
    const Shown& s = shown_;
    if (!s.valid || std::memcmp(&s.plot, &plot_, sizeof plot_) != 0 || std::memcmp(&s.settings, &settings_, sizeof settings_) != 0 ||
        std::memcmp(s.colours, colours_, sizeof colours_) != 0 || s.marks.size() != marks_.size())
        return false;
    const RECT c = GetClientRect();
    if (std::memcmp(&s.client, &c, sizeof c) != 0) return false;
    for (size_t i = 0; i < marks_.size(); ++i)
        if (s.marks[i].pixel != marks_[i].pixel || s.marks[i].kind != marks_[i].kind || s.marks[i].text != marks_[i].text)
            return false;
    // DrawChanges reads the old lists with the indexes of the new ones, so their lengths must
    // agree.
    return s.lengths.size() == next_.lengths.size() && s.columns.size() == next_.columns.size();
}

// Translates the latest results into pixel geometry in next_ without drawing anything. False means
// a value falls outside the plot and cannot be compared later, so the caller draws in full. The
// plot must be at least one pixel wide, since there are divisions by w; Draw turns away anything
// under 2.
bool VisuDisplay::TakeResults() {
    Shown& n = next_;
    n.dots.clear();
    n.lengths.clear();
    n.columns.clear();
    n.column = -1;
    const int l = plot_.left, t = plot_.top, r = plot_.right, b = plot_.bottom;
    const int w = r - l, h = b - t;
    switch (Type()) {
        case 0: {
            const int cy = t + h / 2;
            for (int x = 0; x < w && framesPerPull_ > 0; ++x) {
                // Spreads the pulled frames over the width: at 400 pixels and 1200 frames, column
                // 100 reads frame 300. The product is formed in 64 bits before the division.
                const int32_t f = int32_t(int64_t(x) * framesPerPull_ / w);
                const int y = cy - int(samples_[size_t(f) * 2] * float(h / 2));
                n.dots.push_back(POINT{l + x, std::clamp(y, t, b - 1)});
            }
            return true;
        }
        case 1: {
            const int cx = l + w / 2, cy = t + h / 2;
            const float zoom = float(1 << phaseZoom_);
            for (int32_t f = 0; f < framesPerPull_; ++f) {
                const float L = samples_[size_t(f) * 2], R = samples_[size_t(f) * 2 + 1];
                // The sum of the channels goes upwards and their difference sideways: equal
                // channels draw a vertical line, opposite ones a horizontal line. The zoom doubles
                // with each step, from 1 to 16.
                const int x = cx + int((R - L) * 0.5f * zoom * float(w / 2)), y = cy - int((L + R) * 0.5f * zoom * float(h / 2));
                n.dots.push_back(POINT{std::clamp(x, l, r - 1), std::clamp(y, t, b - 1)});
            }
            return true;
        }
        case 2:
        case 3: {
            const bool raw = Type() == 3 && !(settings_.OsciFlags & 0x10);
            if (raw) {
                const int32_t bins = int32_t(raw_.size()) / 2;
                for (int x = 0; x < w && bins > 0; ++x) {
                    const int len = LevelToOffset(ToDb(raw_[size_t(int64_t(x) * bins / w)]));
                    if (len < 0 || len > h) return false;
                    n.lengths.push_back(len);
                    // The raw spectrum has no hold pixel, but a 0 takes its place, so that
                    // DrawChanges finds pairs of length and hold for both kinds of bars.
                    n.lengths.push_back(0);
                }
                return true;
            }
            const int axis = AxisLength();
            for (const VisuLevel& bar : bars_) {
                const int len = LevelToOffset(ToDb(bar.v[kLevFalling])), hold = LevelToOffset(ToDb(bar.v[kLevHold]));
                if (len < 0 || len > axis || hold < 0 || hold > axis) return false;
                n.lengths.push_back(len);
                n.lengths.push_back(hold);
            }
            return true;
        }
        // The cursor wraps at the right edge, so new columns overwrite the oldest ones from the
        // left.
        case 4: n.column = l + column_ % w; return true;
        case 6:
        case 7: {
            // The scale runs backwards: value 1 lies at the left edge and 0 at the right. Values 0
            // and 2 of meter_ bound the band, in either order, and value 1 is the pointer.
            auto at = [&](float v) { return l + int((1.0f - v) * float(w)); };
            const int lo = at(std::max(meter_[0], meter_[2])), hi = std::max(at(std::min(meter_[0], meter_[2])), lo + 1);
            // An empty band at the right end lies on the face's first column.
            if (lo < l || hi > r + 1) return false;
            // One code per pixel column: 0 background, 1 band, 2 pointer, the pointer written last
            // so that it covers the band. There is one column more than the plot is wide, for an
            // empty band at the right end.
            n.columns.assign(size_t(w) + 1, 0);
            std::fill(n.columns.begin() + (lo - l), n.columns.begin() + (hi - l), uint8_t(1));
            const int x = std::clamp(at(meter_[1]), l + 1, r - 2);
            std::fill(n.columns.begin() + (x - 1 - l), n.columns.begin() + (x + 2 - l), uint8_t(2));
            return true;
        }
        case 8: {
            n.columns.assign(size_t(w), 0);
            for (int bit = 0; bit < std::min(bitUsage_.bits, 32); ++bit) {
                // Each bit takes a 32nd of the width less one pixel of gap: at 320 pixels, bit 0
                // fills columns 0 to 8 and bit 1 starts at 10.
                const int x0 = l + w * bit / 32, x1 = l + w * (bit + 1) / 32 - 1;
                for (int x = x0; x < x1; ++x) n.columns[size_t(x - l)] = 1;
            }
            return true;
        }
        default: return false;
    }
}

// Repeats the geometry of the grid lines in Draw and RestoreBase, so that an erased dot gets the
// grid colour where a line runs. All three must be changed together.
bool VisuDisplay::OnGrid(int x, int y) const {
    if (!(settings_.OsciFlags & 0x2) || marks_.empty()) return false;
    const bool hz = Horizontal();
    const int gw = (settings_.OsciFlags & 0x4) ? 2 : 1;
    for (const VisuScaleMark& m : marks_) {
        if (!(m.kind & 1)) continue;
        // Pixels of a vertical scale count from the top with the lowest level first, so they are
        // mirrored: in a plot from 10 to 110 a mark at 30 is drawn at 90.
        const int at = hz ? m.pixel : plot_.bottom + plot_.top - m.pixel;
        const int v = hz ? x : y;
        if (v >= at && v < at + gw) return true;
    }
    return false;
}

// Repaints a piece of the plot as it looks without data: background, then the grid lines cut to
// that piece. What lies right of the plot gets the colour of the face, which the extra column of
// the meters needs.
void VisuDisplay::RestoreBase(ui::DC* dc, int left, int top, int right, int bottom) const {
    if (right <= left || bottom <= top) return;
    Fill(dc, left, top, std::min(right, int(plot_.right)), bottom, COLORREF(settings_.OsciBackColor));
    Fill(dc, std::max(left, int(plot_.right)), top, right, bottom, 0xC0C0C0);
    if (!(settings_.OsciFlags & 0x2) || marks_.empty()) return;
    const bool hz = Horizontal();
    const int gw = (settings_.OsciFlags & 0x4) ? 2 : 1;
    const COLORREF grid = COLORREF(settings_.OsciGridColor);
    for (const VisuScaleMark& m : marks_) {
        if (!(m.kind & 1)) continue;
        if (hz) Fill(dc, std::max(left, m.pixel), top, std::min(right, m.pixel + gw), bottom, grid);
        else {
            const int y = plot_.bottom + plot_.top - m.pixel;
            Fill(dc, left, std::max(top, y), std::min(right, int(plot_.right)), std::min(bottom, y + gw), grid);
        }
    }
}

// Brings the screen from the picture in shown_ to the one in next_ by painting only where they
// differ. Valid only after ShowsThisBase has returned true; otherwise old pixels would remain or
// the lists would not match.
void VisuDisplay::DrawChanges(ui::DC* dc) {
    const int l = plot_.left, t = plot_.top, r = plot_.right, b = plot_.bottom;
    const int w = r - l, h = b - t;
    const COLORREF wave = COLORREF(settings_.OsciWaveColor);
    switch (Type()) {
        case 0:
        case 1: {
            // The old dots back to what lies under them, then the new ones.
            gridDots_.clear();
            backDots_.clear();
            // The old dots are split by what lies beneath them, so that each group needs one call.
            // They have to be erased before the new ones are drawn: where both share a pixel, the
            // reverse order would wipe the new dot.
            for (const POINT& p : shown_.dots) (OnGrid(p.x, p.y) ? gridDots_ : backDots_).push_back(p);
            ui::SetPixels(dc, backDots_.data(), int(backDots_.size()), COLORREF(settings_.OsciBackColor));
            ui::SetPixels(dc, gridDots_.data(), int(gridDots_.size()), COLORREF(settings_.OsciGridColor));
            ui::SetPixels(dc, next_.dots.data(), int(next_.dots.size()), wave);
            break;
        }
        case 2:
        case 3: {
            const bool raw = Type() == 3 && !(settings_.OsciFlags & 0x10);
            const bool horizontal = !raw && Horizontal();
            const int32_t n = int32_t(next_.lengths.size() / 2);
            const int axis = std::max(AxisLength(), 1);
            const int across = horizontal ? h : w;
            for (int32_t i = 0; i < n; ++i) {
                // Bars divide the width evenly and give up one pixel each as a gap: 3 bars over
                // 100 pixels cover 0..32, 33..65 and 66..99, ends excluded. A raw spectrum has one
                // bar per column and no gap. When nothing is left after the gap, the bar is
                // skipped.
                const int a0 = raw ? i : across * i / n, a1 = raw ? i + 1 : across * (i + 1) / n - (n > 1 ? 1 : 0);
                if (a1 <= a0) continue;
                // Offsets [o0, o1) of the bar back to the plot's base, or in the level colours.
                auto restore = [&](int o0, int o1) {
                    if (horizontal) RestoreBase(dc, l + o0, t + a0, l + o1, t + a1);
                    else RestoreBase(dc, l + a0, b - o1, l + a1, b - o0);
                };
                auto paint = [&](int o0, int o1) {
                    for (int o = o0; o < o1;) {
                        // The colour belongs to the offset on the axis and not to the bar's
                        // length, so a bar that grows needs only the added part painted.
                        // Neighbouring offsets of one colour are joined into one fill.
                        const COLORREF col = raw ? wave : colours_[std::min(255, o * 256 / axis)];
                        int end = o + 1;
                        while (end < o1 && (raw || colours_[std::min(255, end * 256 / axis)] == col)) ++end;
                        if (horizontal) Fill(dc, l + o, t + a0, l + end, t + a1, col);
                        else Fill(dc, l + a0, b - end, l + a1, b - o, col);
                        o = end;
                    }
                };
                const int len0 = shown_.lengths[size_t(i) * 2], hold0 = shown_.lengths[size_t(i) * 2 + 1];
                const int len1 = next_.lengths[size_t(i) * 2], hold1 = next_.lengths[size_t(i) * 2 + 1];
                // A bar shows [0, length) and its hold pixel at hold - 1, of the colour of that offset.
                if (len1 < len0) restore(len1, len0);
                else if (len1 > len0) paint(len0, len1);
                const int h0 = hold0 - 1, h1 = hold1 - 1;
                // The old hold pixel is erased only where it stood clear of the old bar and
                // neither the new bar nor the new hold covers it. A hold of 0 becomes offset -1,
                // which fails both tests and so draws nothing.
                if (h0 >= len0 && h0 >= len1 && h0 != h1) restore(h0, h0 + 1);
                // Left out only if the same pixel is already on the screen. Suppose the hold pixel
                // stays at 110 while the bar falls from 120 to 100: it was part of the bar before
                // and has just been erased with it, so it must be painted now.
                if (h1 >= len1 && !(h1 == h0 && h0 >= len0)) paint(h1, h1 + 1);
            }
            break;
        }
        case 4:
            break;  // the picture keeps its columns; the new one is drawn over it
        case 6:
        case 7:
        case 8: {
            const COLORREF fills[3] = {0, COLORREF(Type() == 8 ? settings_.OsciWaveColor : settings_.OsciPeakColor1),
                                       COLORREF(settings_.OsciPeakColor0)};
            const int n = int(next_.columns.size());
            for (int x = 0; x < n;) {
                // Runs of columns that change to the same code are painted in one fill, and
                // columns whose code stays are not touched, which avoids flicker of the steady
                // part.
                const uint8_t now = next_.columns[size_t(x)];
                if (now == shown_.columns[size_t(x)]) {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < n && next_.columns[size_t(end)] == now && shown_.columns[size_t(end)] != now) ++end;
                if (now == 0) RestoreBase(dc, l + x, t, l + end, b);
                else Fill(dc, l + x, t, l + end, b, fills[now]);
                x = end;
            }
            break;
        }
        default: break;
    }
}

// Draws the window on dc. With own the context is this window's, and the result is recorded in
// shown_; with changes the cheaper painting of differences may be used. A timer refresh passes
// both, WM_PAINT only own, since part of the screen may be damaged, and Paint neither.
void VisuDisplay::Draw(ui::DC* dc, bool own, bool changes) {
    if (!dc) return;
    Layout();
    const RECT c = GetClientRect();
    const int l = plot_.left, t = plot_.top, r = plot_.right, b = plot_.bottom;
    const int w = r - l, h = b - t;
    if (w < 2 || h < 2) {
        Fill(dc, c.left, c.top, c.right, c.bottom, 0xC0C0C0);
        // The data was not drawn, so the record no longer matches the screen and the next refresh
        // must draw in full.
        if (own) shown_.valid = false;
        return;
    }
    // Has to come before ShowsThisBase, which compares the sizes of the lists filled here.
    const bool kept = TakeResults();
    if (changes && kept && ShowsThisBase()) {
        DrawChanges(dc);
        if (Type() == 4) DrawSpectrogramColumn(dc);
        // Swapped instead of copied: the new lists become the shown ones, and the old storage is
        // filled again at the next refresh.
        std::swap(shown_.dots, next_.dots);
        std::swap(shown_.lengths, next_.lengths);
        std::swap(shown_.columns, next_.columns);
        shown_.column = next_.column;
        return;
    }
    if (own) {
        // False when TakeResults could not express the picture, which makes the next refresh draw
        // in full as well. Swapping the lists below does no harm to this draw, because the rest of
        // it works from the result buffers and not from next_.
        shown_.valid = kept;
        shown_.client = c;
        shown_.plot = plot_;
        shown_.settings = settings_;
        shown_.marks = marks_;
        std::memcpy(shown_.colours, colours_, sizeof colours_);
        std::swap(shown_.dots, next_.dots);
        std::swap(shown_.lengths, next_.lengths);
        std::swap(shown_.columns, next_.columns);
        shown_.column = next_.column;
    }
    // The face around the plot, the plot in its background: each pixel filled once.
    Fill(dc, c.left, c.top, c.right, t, 0xC0C0C0);
    Fill(dc, c.left, b, c.right, c.bottom, 0xC0C0C0);
    Fill(dc, c.left, t, l, b, 0xC0C0C0);
    Fill(dc, r, t, c.right, b, 0xC0C0C0);
    Fill(dc, l, t, r, b, COLORREF(settings_.OsciBackColor));
    if ((settings_.OsciFlags & 0x2) && !marks_.empty()) {
        const bool hz = Horizontal();
        const COLORREF grid = COLORREF(settings_.OsciGridColor);
        const int gw = (settings_.OsciFlags & 0x4) ? 2 : 1;
        ui::SetBkMode(dc, TRANSPARENT);
        ui::SetTextColor(dc, 0x0F0F0F);
        const SIZE digit = ui::GetTextExtent(dc, "0", 1);
        int labelEnd = -100000;
        for (const VisuScaleMark& m : marks_) {
            if (hz) {
                if (m.kind & 1) Fill(dc, m.pixel, t, m.pixel + gw, b, grid);
                // A label is left out when it would touch the one before it: after a label ending
                // at 80, a mark at 82 gets none and one at 84 does. The start value lies far to
                // the left, so the first label passes.
                if ((m.kind & 2) && m.pixel - 2 > labelEnd + 1) {
                    const SIZE e = ui::GetTextExtent(dc, m.text.c_str(), int(m.text.size()));
                    ui::TextOut(dc, m.pixel - 2, b + 2, m.text.c_str(), int(m.text.size()));
                    labelEnd = m.pixel - 2 + int(e.cx);
                }
            } else {
                const int y = b + t - m.pixel;
                if (m.kind & 1) Fill(dc, l, y, r, y + gw, grid);
                if (m.kind & 2) ui::TextOut(dc, r + 1, y - int(digit.cy) / 2, m.text.c_str(), int(m.text.size()));
            }
        }
    }
    const COLORREF wave = COLORREF(settings_.OsciWaveColor);
    switch (Type()) {
        case 0: {
            // One channel traced: the left.
            const int cy = t + h / 2;
            for (int x = 0; x < w && framesPerPull_ > 0; ++x) {
                const int32_t f = int32_t(int64_t(x) * framesPerPull_ / w);
                const int y = cy - int(samples_[size_t(f) * 2] * float(h / 2));
                ui::SetPixel(dc, l + x, std::clamp(y, t, b - 1), wave);
            }
            break;
        }
        case 1: {
            const int cx = l + w / 2, cy = t + h / 2;
            const float zoom = float(1 << phaseZoom_);
            for (int32_t f = 0; f < framesPerPull_; ++f) {
                const float L = samples_[size_t(f) * 2], R = samples_[size_t(f) * 2 + 1];
                const int x = cx + int((R - L) * 0.5f * zoom * float(w / 2)), y = cy - int((L + R) * 0.5f * zoom * float(h / 2));
                ui::SetPixel(dc, std::clamp(x, l, r - 1), std::clamp(y, t, b - 1), wave);
            }
            break;
        }
        case 2:
        case 3: {
            const int32_t n = int32_t(bars_.size());
            const bool raw = Type() == 3 && !(settings_.OsciFlags & 0x10);
            if (raw) {
                const int32_t bins = int32_t(raw_.size()) / 2;
                for (int x = 0; x < w && bins > 0; ++x) {
                    const float v = raw_[size_t(int64_t(x) * bins / w)];
                    const int len = LevelToOffset(ToDb(v));
                    Fill(dc, l + x, b - len, l + x + 1, b, wave);
                }
                break;
            }
            const bool horizontal = Horizontal();
            const int axis = std::max(AxisLength(), 1);
            const int across = horizontal ? h : w;
            for (int32_t i = 0; i < n; ++i) {
                const int a0 = across * i / n, a1 = across * (i + 1) / n - (n > 1 ? 1 : 0);
                const int len = LevelToOffset(ToDb(bars_[size_t(i)].v[kLevFalling]));
                // Runs of one level colour, one fill each.
                for (int o = 0; o < len;) {
                    // Same colour index and same gaps as in DrawChanges. A later refresh paints
                    // its differences over this picture, so the two have to agree to the pixel.
                    const COLORREF col = colours_[std::min(255, o * 256 / axis)];
                    int end = o + 1;
                    while (end < len && colours_[std::min(255, end * 256 / axis)] == col) ++end;
                    if (horizontal) Fill(dc, l + o, t + a0, l + end, t + a1, col);
                    else Fill(dc, l + a0, b - end, l + a1, b - o, col);
                    o = end;
                }
                const int hold = LevelToOffset(ToDb(bars_[size_t(i)].v[kLevHold]));
                if (hold > 0) {
                    const COLORREF col = colours_[std::min(255, (hold - 1) * 256 / axis)];
                    if (horizontal) Fill(dc, l + hold - 1, t + a0, l + hold, t + a1, col);
                    else Fill(dc, l + a0, b - hold, l + a1, b - hold + 1, col);
                }
            }
            break;
        }
        case 4:
            DrawSpectrogramHistory(dc);
            DrawSpectrogramColumn(dc);
            break;
        case 6:
        case 7: {
            auto at = [&](float v) { return l + int((1.0f - v) * float(w)); };
            const int lo = at(std::max(meter_[0], meter_[2])), hi = at(std::min(meter_[0], meter_[2]));
            Fill(dc, lo, t, std::max(hi, lo + 1), b, COLORREF(settings_.OsciPeakColor1));
            const int x = std::clamp(at(meter_[1]), l + 1, r - 2);
            Fill(dc, x - 1, t, x + 2, b, COLORREF(settings_.OsciPeakColor0));
            break;
        }
        case 8: {
            for (int bit = 0; bit < 32; ++bit) {
                const int x0 = l + w * bit / 32, x1 = l + w * (bit + 1) / 32 - 1;
                if (bit < std::min(bitUsage_.bits, 32)) Fill(dc, x0, t, x1, b, wave);
            }
            break;
        }
        default: break;
    }
}

void VisuDisplay::DrawSpectrogramColumn(ui::DC* dc) {
    // One column per refresh, the newest at the cursor; low bands at the bottom.
    const int l = plot_.left, t = plot_.top, b = plot_.bottom;
    const int w = plot_.right - l, h = b - t;
    const int32_t n = int32_t(bars_.size());
    const int x = l + column_ % w;
    // A new width or band count would change the meaning of every index, so the stored picture is
    // emptied and begins anew.
    if (historyWidth_ != w || historyBands_ != n) {
        history_.assign(size_t(w) * size_t(n), 0);
        historyDrawn_.assign(size_t(w), 0);
        historyWidth_ = w;
        historyBands_ = n;
    }
    for (int32_t i = 0; i < n; ++i) {
        // With more bands than pixel rows, some bands get no row: at 200 bands over 100 pixels
        // band 0 spans nothing, and Fill drops it, while band 1 takes the lowest row.
        const int y0 = b - h * (i + 1) / n, y1 = b - h * i / n;
        // The length on the level axis scaled to 0..256 and capped at 255 for the table. Levels at
        // the very bottom give 0 and take the background colour, not the first level colour.
        const int lev = std::max(AxisLength(), 1) > 0 ? LevelToOffset(ToDb(bars_[size_t(i)].v[kLevFalling])) * 256 / std::max(AxisLength(), 1) : 0;
        const COLORREF col = lev > 0 ? colours_[std::min(255, lev)] : COLORREF(settings_.OsciBackColor);
        Fill(dc, x, y0, x + 1, y1, col);
        // Colours are stored, not levels, column by column with the n bands of a column side by
        // side. Columns drawn earlier therefore keep their colours when the level range or the
        // palette changes.
        history_[size_t(x - l) * size_t(n) + size_t(i)] = col;
    }
    historyDrawn_[size_t(x - l)] = 1;
    ++column_;
}

void VisuDisplay::DrawSpectrogramHistory(ui::DC* dc) {
    const int l = plot_.left, t = plot_.top, b = plot_.bottom;
    const int w = plot_.right - l, h = b - t;
    const int32_t n = int32_t(bars_.size());
    if (historyWidth_ != w || historyBands_ != n) return;  // laid out anew: the picture starts again
    for (int c = 0; c < w; ++c) {
        if (!historyDrawn_[size_t(c)]) continue;
        for (int32_t i = 0; i < n; ++i) {
            const int y0 = b - h * (i + 1) / n, y1 = b - h * i / n;
            Fill(dc, l + c, y0, l + c + 1, y1, history_[size_t(c) * size_t(n) + size_t(i)]);
        }
    }
}

// Keys go to the owner dialog and the main frame first, so the program's shortcuts work while an
// analyzer has the focus. Only a key neither of them takes reaches the space bar handling, and
// later OnKey by way of WindowProc.
bool VisuDisplay::PreTranslateMessage(MSG& msg) {
    if (svc::editui::IsHelpMode()) return false;
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && msg.message != WM_CHAR) return ui::Window::PreTranslateMessage(msg);
    if (OfferKeyToOwnerAndFrame(this, msg)) return true;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) {
        PlaySpaceFromFloatingWindow(msg, Handle());
        return true;
    }
    return ui::Window::PreTranslateMessage(msg);
}

// Plus and minus zoom the phase display in steps 0 to 4, that is factors 1 to 16. The key counts
// as used even at either end, so it does not travel on; for other types nothing is taken.
bool VisuDisplay::OnKey(UINT key) {
    if (Type() != 1) return false;
    int32_t step = 0;
    if (key == VK_OEM_PLUS || key == VK_ADD) step = 1;
    else if (key == VK_OEM_MINUS || key == VK_SUBTRACT) step = -1;
    else return false;
    const int32_t zoom = std::clamp(phaseZoom_ + step, 0, 4);
    if (zoom != phaseZoom_) {
        phaseZoom_ = zoom;
        Invalidate(true);
    }
    return true;
}

void VisuDisplay::KeepShape() {
    // The phase display stays square, the bit meter three times as wide as high.
    const RECT c = GetClientRect();
    const int w = c.right - c.left, h = c.bottom - c.top;
    int nw = w, nh = h;
    if (Type() == 1 && w != h) {
        // The side is the mean of width and height: 300 x 200 becomes 250 x 250. Below a sum of
        // 200 it is 100.
        nw = nh = w + h < 200 ? 100 : (w + h) / 2;
    } else if (Type() == 8 || Type() == 9) {
        // 400 x 100 gives a height of 500 / 4 = 125 and a width of 375. Applied again to 375 x 125
        // it gives the same size, so the shape settles after one step. The smallest result is 150
        // x 50.
        nh = std::max(50, (w + h) / 4);
        nw = std::max(150, 3 * nh);
        nh = nw / 3;
    }
    if ((nw == w && nh == h) || resizing_ || !Handle()) return;
    RECT outer{};
    ui::GetWindowRect(Handle(), &outer);
    // SetWindowPos delivers WM_SIZE before it returns, and its handler calls this method again;
    // the flag stops that recursion. The size passed on is the client size plus the width of the
    // frame on each axis.
    resizing_ = true;
    ui::SetWindowPos(Handle(), nullptr, 0, 0, nw + (outer.right - outer.left - w), nh + (outer.bottom - outer.top - h),
                     SWP_NOMOVE);
    resizing_ = false;
}

namespace {

// Where the palette items start among the preset items, as the popup dispatcher reads them.
constexpr int32_t kVisuPaletteItems = 300;

ui::MenuItem Item(const char* text, UINT id) { return ui::MenuItem{text, id, 0, {}}; }
ui::MenuItem Separator() { return ui::MenuItem{"", 0, ui::MF_SEPARATOR, {}}; }
ui::MenuItem Sub(const char* text, std::vector<ui::MenuItem> items) { return ui::MenuItem{text, 0, 0, std::move(items)}; }

// "Master" and the output devices (34000 on), which the main frame takes as the analyzers'
// while this menu is open.
std::vector<ui::MenuItem> OutputItems() {
    std::vector<ui::MenuItem> items{Item("Master", 33868)};
    const int32_t n = AnalyzerOutputCount();
    for (int32_t i = 0; i < n; ++i) {
        char text[160];
        AnalyzerOutputText(i, text, int32_t(sizeof text));
        items.push_back(Item(text, UINT(kAnalyzerOutputFirst + i)));
    }
    return items;
}

// "POPUP_OSZI": the commands belong to the main frame and act on the analyzer activated last;
// the setups are the preset items from 34600 on, the palettes from 34900 on.
std::vector<ui::MenuItem> AnalyzerMenu() {
    std::vector<ui::MenuItem> colours{Item("Oscilloscope Gr&id...", 32995), Item("&Oscilloscope Background...", 32996),
                                      Item("Oscilloscope Sign&al Color...", 32997), Item("Bold", 33712), Separator(),
                                      Item("Definable Colors", 33968)};
    controls::BuildPresetMenu(&colours, "pal", nullptr, 0, kVisuPaletteItems);
    for (ui::MenuItem m : {Separator(), Item("Peak color top...", 33856), Item("Peak color mid...", 33857),
                           Item("Peak color bottom...", 33858), Item("RMS color...", 33894), Item("Gradient Colors", 33731),
                           Separator(), Item("Reset all", 33837)})
        colours.push_back(m);
    std::vector<ui::MenuItem> setups{Item("Load Setup...", 33859), Item("Save Setup...", 33860), Separator()};
    controls::BuildPresetMenu(&setups, "vis", nullptr, 0, 0);
    return {
        Item("Peakmeter", 33710), Item("Oscilloscope", 33708), Item("Bitmeter", 33971), Item("Correlationmeter", 33969),
        Item("L-R-Oscilloscope (Phase correlation)", 33709), Item("Directionmeter", 33970),
        Item("Spectroscope", 33711), Item("Spectrogram", 33719), Separator(),
        Sub("Value Range / Display",
            {Item("-90 dB Min", 33717), Item("-60 dB Min ", 33716), Item("-30 dB Min ", 33715), Item("-10 dB Min ", 33884),
             Separator(), Item("-6 dB Max", 33931), Item("0 dB Max ", 33718), Item("6 dB Max", 33714), Separator(),
             Item("Peakmeter 0dB-Reference...", 39765), Item("Show grid", 33713), Item("Nonlinear dB scale", 33930),
             Item("Show peakmeter values", 33836), Item("Show RMS", 33855)}),
        Sub("Speed", {Item("Fast", 33732), Item("Medium", 33733), Item("Slow", 33734), Item("User defined...", 33862)}),
        Sub("Peak hold",
            {Item("Show peak hold", 33839), Separator(), Item("Short peak hold time", 33841),
             Item("Long peak hold time", 33840), Item("Permanent peak hold", 33848), Item("User defined...", 33843),
             Separator(), Item("Quick peak decay", 33850), Item("Medium peak decay", 33851),
             Item("Slow peak decay", 33854), Item("User defined...", 33853)}),
        Sub("Spectral options",
            {Item("Logarithmic frequencies", 33735), Item("Frequency bands...", 33863), Separator(),
             Item("Show Maximum of summarize frequency bands", 33727),
             Item("Show Average of summarize frequency bands", 33728),
             Item("Show Power of summarize frequency bands", 33729),
             Sub("Stereo Options", {Item("Show Left channel", 33736), Item("Show Right channel", 33737),
                                    Item("Show Left + Right", 33738), Item("Show Left - Right", 33739)}),
             Item("FFT parameters...", 33958)}),
        Sub("Colors", std::move(colours)),
        Sub("Audio Device", OutputItems()),
        Item("Open new Visualization", 33838),
        Sub("Load/Save Setup", std::move(setups)),
    };
}

}  // namespace

// The position is in screen coordinates. The menu is built at each opening, so the output devices
// and preset files listed are the current ones. The commands go to the main frame, without which
// there is no menu, and the scope object has to live until TrackPopupMenu returns.
void ShowVisuPopup(POINT screen) {
    ui::FrameWindow* frame = ui::GetMainFrame();
    if (!frame || !frame->Handle()) return;
    ui::HMENU menu = ui::RegisterMenu("POPUP_OSZI", AnalyzerMenu());
    PopupScope scope(kPopupAnalyzerPresets);
    ui::TrackPopupMenu(menu, ui::TPM_RIGHTBUTTON, screen.x, screen.y, frame->Handle());
}

// Lets windows that are not in these sets, the level windows, take part in the same order of
// activation.
uint32_t NextVisuStamp() { return ++g_Stamp; }

// Takes client coordinates. The stamp is raised before the menu opens, since a right click alone
// need not have activated the window.
void VisuDisplay::ShowPopup(POINT at) {
    // The commands act on the analyzer activated last: this one.
    stamp_ = ++g_Stamp;
    ui::ClientToScreen(Handle(), &at);
    ShowVisuPopup(at);
}

// ---- the caption: "Setup", "Reset" and the title ----------------------------------------

bool VisuDisplay::CaptionButton(int32_t which, RECT* rect) const {
    // The rectangle is relative to the window's top left corner. Setup (1) takes the first 32
    // pixels, Reset (2) the 32 after a gap of one. The button counts as present only with 5 pixels
    // to spare, so Setup needs a caption of 37 pixels and Reset one of 70.
    RECT c{};
    if ((which != 1 && which != 2) || !ui::GetCaptionRect(Handle(), &c)) return false;
    // The buttons keep 2 pixels above and below, the height of the close box.
    const int left = c.left + (which == 2 ? 33 : 0);
    *rect = RECT{left, c.top + 2, left + 32, c.bottom - 2};
    return c.right >= rect->right + 5;
}

int32_t VisuDisplay::CaptionButtonAt(POINT screen) const {
    RECT w{};
    if (!ui::GetWindowRect(Handle(), &w)) return 0;
    const POINT p{screen.x - w.left, screen.y - w.top};
    for (int32_t which : {1, 2}) {
        RECT b{};
        if (CaptionButton(which, &b) && p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom) return which;
    }
    return 0;
}

void VisuDisplay::ReleaseCaptionButtons() {
    // Leaves early when nothing is pressed, because each hit test outside the caption comes
    // through here and would otherwise redraw the frame.
    if (!setupPressed_ && !resetPressed_) return;
    setupPressed_ = resetPressed_ = false;
    if (ui::GetCapture() == Handle()) ui::ReleaseCapture();
    ui::RedrawFrame(Handle());
}

void VisuDisplay::PaintCaption(ui::DC* dc) {
    RECT c{};
    if (!dc || !ui::GetCaptionRect(Handle(), &c)) return;
    ui::SetBkMode(dc, TRANSPARENT);
    // The small caption's font: "Setup" and "Reset" fit their 32 pixels.
    HFONT font = ui::CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, "Arial");
    HFONT was = font ? ui::SelectObject(dc, font) : nullptr;
    // Runs on every way out, including the early return for a long title. The former font must be
    // selected again before this one is deleted, as a font still selected in a device context must
    // not be deleted.
    struct Restore {
        ui::DC* dc;
        HFONT was, font;
        ~Restore() {
            if (!font) return;
            ui::SelectObject(dc, was);
            ui::DeleteObject(font);
        }
    } restore{dc, was, font};
    int32_t titleLeft = c.left;
    for (int32_t which : {1, 2}) {
        RECT b{};
        if (!CaptionButton(which, &b)) continue;
        const bool pressed = CaptionButtonPressed(which);
        Fill(dc, b.left, b.top, b.right, b.bottom, ui::GetSysColor(ui::COLOR_BTNFACE));
        const COLORREF light = 0xC8C8C8, dark = 0x646464;
        Fill(dc, b.left, b.top, b.right, b.top + 1, pressed ? dark : light);
        Fill(dc, b.left, b.top, b.left + 1, b.bottom, pressed ? dark : light);
        Fill(dc, b.left, b.bottom - 1, b.right, b.bottom, pressed ? light : dark);
        Fill(dc, b.right - 1, b.top, b.right, b.bottom, pressed ? light : dark);
        const char* text = which == 1 ? GetResString(42, "Setup") : GetResString(43, "Reset");
        RECT t = b;
        // The text of a pressed button moves one pixel to the right, while the light and dark
        // edges above have changed places.
        if (pressed) ++t.left, ++t.right;
        ui::SetTextColor(dc, 0x000000);
        ui::DrawText(dc, text, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        titleLeft = b.right + 1;
    }
    // The title centred in the rest, over the caption bar as the platform painted it.
    const bool active = captionActive_;
    Fill(dc, titleLeft, c.top, c.right, c.bottom, ui::GetSysColor(active ? ui::COLOR_ACTIVECAPTION : ui::COLOR_INACTIVECAPTION));
    char title[128] = "";
    if (GetWindowText(title, int(sizeof title)) <= 0) std::snprintf(title, sizeof title, "%s", GetResString(41, "Visualisation"));
    const SIZE extent = ui::GetTextExtent(dc, title, int(std::strlen(title)));
    // A title that does not fit with 7 pixels to spare is left out whole instead of being cut.
    if (c.right - titleLeft < int(extent.cx) + 7) return;
    RECT t{titleLeft, c.top, c.right, c.bottom};
    ui::SetTextColor(dc, ui::GetSysColor(active ? ui::COLOR_CAPTIONTEXT : ui::COLOR_INACTIVECAPTIONTEXT));
    ui::DrawText(dc, title, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT VisuDisplay::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == controls::RangeChangedMessage() && lParam) {
        for (bool horizontal : {true, false}) {
            // The message carries only the slider's handle, so it is matched against both zoom
            // sliders to learn which axis moved.
            controls::WR_Slider* s = ZoomSlider(horizontal);
            if (s && s->Handle() == reinterpret_cast<HWND>(lParam))
                SetZoomRange(s->UserMin(), s->UserMax(), s->UserLeft(), s->UserRight(), horizontal);
        }
        return 0;
    }
    switch (message) {
        case WM_PAINT: {
            ui::PAINTSTRUCT ps;
            ui::DC* dc = ui::BeginPaint(Handle(), &ps);
            // A full draw, because the invalid area may hold anything and differences against the
            // last picture would not repair it.
            Draw(dc, true, false);
            // Drawn only in part: the next refresh draws the whole window.
            const RECT c = GetClientRect();
            if (ps.rcPaint.left > c.left || ps.rcPaint.top > c.top || ps.rcPaint.right < c.right || ps.rcPaint.bottom < c.bottom)
                shown_.valid = false;
            ui::EndPaint(Handle(), &ps);
            return 0;
        }
        // Reports the background as erased. Draw covers the whole client area itself, and erasing
        // first would flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE: {
            // The base class handles the new size first; KeepShape then measures the client area
            // and may resize the window once more.
            const LRESULT r = ui::Window::WindowProc(message, wParam, lParam);
            KeepShape();
            Invalidate(true);
            return r;
        }
        case WM_ACTIVATE:
            if ((wParam & 0xFFFF) != 0) Activate(++g_Stamp);
            break;
        case WM_MOVE:
            // Reported only while this window is active, so moves made by the program, such as the
            // placing of a new window behind another, do not count as the user's.
            if (ui::GetActiveWindow() == Handle()) NotifyOwner(kMsgOwnerMoved);
            break;
        case WM_KEYDOWN:
            if (OnKey(UINT(wParam))) return 0;
            break;
        case WM_CLOSE:
            // The object lives on in g_Closed, so returning from here is sound. The base class is
            // not asked, as the window is already gone.
            CloseWindow(this);
            return 0;
        case WM_DESTROY:
            // Taken down with the main frame at exit: the set is saved afterwards, from here.
            if (!closing) StorePlacement();
            break;
        case WM_RBUTTONDOWN:
            ShowPopup(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_NCPAINT: {
            const LRESULT r = ui::Window::WindowProc(message, wParam, lParam);
            PaintCaption(reinterpret_cast<ui::DC*>(wParam));
            return r;
        }
        case WM_NCACTIVATE:
            captionActive_ = wParam != 0;
            break;
        case WM_NCHITTEST: {
            const LRESULT hit = ui::Window::WindowProc(message, wParam, lParam);
            // A hit test anywhere outside the caption lets a pressed button up without carrying
            // out its command.
            if (hit != HTCAPTION) ReleaseCaptionButtons();
            return hit;
        }
        case WM_NCLBUTTONDOWN: {
            // A click on a button ends here: passing it to the base class would begin to move the
            // window. Any other click takes the normal way after a pressed button has been let up.
            const int32_t which = wParam == WPARAM(HTCAPTION) ? CaptionButtonAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) : 0;
            if (!which) {
                ReleaseCaptionButtons();
                break;
            }
            setupPressed_ = which == 1;
            resetPressed_ = which == 2;
            ui::SetCapture(Handle());
            ui::RedrawFrame(Handle());
            return 0;
        }
        case WM_LBUTTONUP: {
            if (!setupPressed_ && !resetPressed_) break;
            // Remembered first, because ReleaseCaptionButtons clears both flags.
            const bool setup = setupPressed_;
            ReleaseCaptionButtons();
            if (setup) {
                // At the window's origin.
                RECT w{};
                ui::GetWindowRect(Handle(), &w);
                POINT at{w.left, w.top};
                // ShowPopup expects client coordinates and converts them back to the screen, so
                // the window's corner is converted here beforehand.
                ui::ScreenToClient(Handle(), &at);
                ShowPopup(at);
            } else {
                ResetZoom();
                ResetDisplay(true);
            }
            return 0;
        }
        default: break;
    }
    return ui::Window::WindowProc(message, wParam, lParam);
}

VisuHostFrame::~VisuHostFrame() {
    if (Handle()) Destroy();
}

// The frame shows a display it does not own: painting is handed to the display, and closing the
// frame closes the display as well. The pointer is cleared at once, since CloseWindow leaves the
// display to be deleted at a later tick; the base class then closes the frame itself.
LRESULT VisuHostFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && display_) {
        ui::PAINTSTRUCT ps;
        ui::DC* dc = ui::BeginPaint(Handle(), &ps);
        display_->Paint(dc);
        ui::EndPaint(Handle(), &ps);
        return 0;
    }
    if (message == WM_CLOSE && display_) {
        CloseWindow(display_);
        display_ = nullptr;
    }
    return ui::Window::WindowProc(message, wParam, lParam);
}

// ---- the sets ------------------------------------------------------------------------------

namespace {

// Picks the first type the set does not show yet, in this order of preference; the bit meter (8)
// is not among them. When all seven are shown, the type stored in playback slot 1 decides for both
// kinds, and a value without an engine becomes the peak meter (2).
int32_t DefaultType(int32_t kind) {
    const auto& set = SetOf(kind);
    for (int32_t type : {2, 3, 1, 0, 4, 6, 7}) {
        bool shown = false;
        for (VisuDisplay* d : set) shown = shown || d->Type() == type;
        if (!shown) return type;
    }
    const int32_t stored = SlotRecord(1, 1).OsciType;
    return stored >= 0 && stored <= 8 && stored != 5 ? stored : 2;
}

// The lowest slot number no window of the set uses, so numbers of closed windows are given out
// again. 0 means the set is full.
int32_t FreeSlot(int32_t kind) {
    const int32_t slots = kind == 2 ? kRecordVisuWindows : kPlayVisuWindows;
    for (int32_t s = 1; s <= slots; ++s) {
        bool used = false;
        for (VisuDisplay* d : SetOf(kind)) used = used || d->Slot() == s;
        if (!used) return s;
    }
    return 0;
}

// Makes a window with its engine and puts it into the set of its kind, or gives null. It joins the
// set only after its window exists; on the failures before that, deleting it also takes its engine
// out of the manager.
VisuDisplay* OpenWindow(int32_t kind, const VisuSettings& settings, int32_t slot) {
    VisuDataManager& m = kind == 2 ? RecordVisuData() : PlaybackVisuData();
    // Comes before CreateEngine, since the peak meter's engine is sized by the ring's capacity and
    // channels.
    if (!m.HasRing()) m.ResizeRing(kVisuMinCapacity, 2);
    auto* d = new VisuDisplay(&m, settings, slot);
    if (!d->CreateEngine()) {
        delete d;
        return nullptr;
    }
    // The window's own copy and not the argument, as CreateEngine may have corrected it.
    VisuSettings& s = d->Settings();
    RECT rc{s.Left, s.Top, s.Right, s.Bottom};
    // A record without a usable rectangle, for instance one of all zeros, gets 200 pixels on the
    // axis concerned.
    if (rc.right - rc.left < 60) rc.right = rc.left + 200;
    if (rc.bottom - rc.top < 40) rc.bottom = rc.top + 200;
    RECT desk{};
    if (ui::GetDesktopRect(&desk)) KeepRectOnDesktop(&rc, desk);
    char title[64];
    std::snprintf(title, sizeof title, "%d: %s", slot, VisuTypeName(s.OsciType));
    // Owned by the main frame, as its level windows are: they go and come with it.
    ui::FrameWindow* frame = ui::GetMainFrame();
    const HWND owner = frame && ui::IsWindow(frame->Handle()) ? frame->Handle() : nullptr;
    if (!d->Create(title, WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, rc, owner, 0, WS_EX_TOOLWINDOW | WS_EX_OWNCAPTION)) {
        delete d;
        return nullptr;
    }
    SetOf(kind).push_back(d);
    // Stamped by hand, because the window is shown without being activated and no WM_ACTIVATE
    // would do it. It is thus the one the next menu command acts on.
    d->Activate(++g_Stamp);
    d->Show(SW_SHOWNOACTIVATE);
    d->Invalidate(true);
    return d;
}

}  // namespace

int32_t CountVisuWindows(int32_t kind, int32_t type) {
    // Every engine but the level windows' shared reader and those of closed windows that wait
    // for their deletion.
    if (type == -1) {
        VisuDataManager& m = kind == 2 ? RecordVisuData() : PlaybackVisuData();
        int32_t closed = 0;
        for (const VisuDisplay* d : g_Closed)
            closed += d->Source() == &m && d->Engine() && m.FindReader(d->Engine()) != nullptr;
        // The level windows share one reader, so they count as 0 or 1 however many are open.
        // Dialog analyzers read the playback data and are included in this total, whereas a count
        // by type covers the set alone.
        return m.ReaderCount() - closed - (CountLevelWindows(kind == 2 ? 2 : 1) > 0);
    }
    int32_t n = 0;
    for (VisuDisplay* d : SetOf(kind)) n += d->Type() == type;
    return n;
}

VisuDisplay* VisuWindowByNumber(int32_t kind, int32_t number) {
    for (VisuDisplay* d : SetOf(kind))
        if (d->Slot() == number) return d;
    return nullptr;
}

// The most recently activated window of both sets, or null when both are empty.
VisuDisplay* TopVisuWindow() {
    VisuDisplay* top = nullptr;
    for (auto& set : g_Sets)
        for (VisuDisplay* d : set)
            if (!top || d->Stamp() > top->Stamp()) top = d;
    return top;
}

// Null means that an analyzer window is on top or that there are no level windows. The service
// entries ask here first and go on to TopVisuWindow after null.
LevelWindow* TopLevelWindow() {
    // On equal stamps the analyzer window wins (stamps come from one counter, so they differ).
    LevelWindow* level = NewestLevelWindow();
    VisuDisplay* top = TopVisuWindow();
    return level && (!top || level->Stamp() > top->Stamp()) ? level : nullptr;
}

// Opens the playback windows whose record is marked open and skips slots already in use, so it can
// be called repeatedly. The default window appears only if the playback data has no reader at all,
// and level windows count as readers too. Returns the number of readers.
int32_t RestoreAnalyzerWindowSet(bool openDefault) {
    DeleteClosed();
    for (int32_t slot = 1; slot <= kPlayVisuWindows; ++slot) {
        const VisuSettings& s = SlotRecord(1, slot);
        if ((s.OsciFlags & 0x1) && !VisuWindowByNumber(1, slot)) OpenWindow(1, s, slot);
    }
    if (PlaybackVisuData().ReaderCount() == 0 && openDefault) {
        // A copy, so the defaults do not overwrite the stored record; that happens only when the
        // set is saved.
        VisuSettings s = SlotRecord(1, 1);
        LoadVisuDefaults(&s, DefaultType(1), 4);
        OpenWindow(1, s, 1);
    }
    return PlaybackVisuData().ReaderCount();
}

// Unlike the playback set, an empty set always leads to an attempt at a default window, whatever
// else reads the recording data. Windows that were open before get the dialog as their owner too.
int32_t OpenRecordAnalyzerSet(HWND dialog) {
    DeleteClosed();
    for (int32_t slot = 1; slot <= kRecordVisuWindows; ++slot) {
        const VisuSettings& s = SlotRecord(2, slot);
        if ((s.OsciFlags & 0x1) && !VisuWindowByNumber(2, slot)) OpenWindow(2, s, slot);
    }
    if (SetOf(2).empty()) {
        VisuSettings s = SlotRecord(2, 1);
        LoadVisuDefaults(&s, DefaultType(2), 4);
        OpenWindow(2, s, 1);
    }
    for (VisuDisplay* d : SetOf(2)) d->SetOwnerDialog(dialog);
    return int32_t(SetOf(2).size());
}

// Copies each open window's current settings and placement into the record of its slot and marks
// it open with bit 0x1. A slot without a window loses only that mark; the rest of its record is
// kept for the next opening.
void SaveAnalyzerWindowSet(int32_t kind) {
    const int32_t slots = kind == 2 ? kRecordVisuWindows : kPlayVisuWindows;
    for (int32_t slot = 1; slot <= slots; ++slot) {
        VisuSettings& s = SlotRecord(kind, slot);
        if (VisuDisplay* d = VisuWindowByNumber(kind, slot)) {
            d->StorePlacement();
            s = d->Settings();
            s.OsciFlags |= 0x1;
        } else {
            s.OsciFlags &= ~0x1;
        }
    }
}

// Closes without saving, so a caller that wants the set back must call SaveAnalyzerWindowSet
// first. The windows are deleted before the ring is freed, because their destructors still take
// readers out of the manager.
void CloseAnalyzerWindowSet(int32_t kind) {
    auto& set = SetOf(kind);
    while (!set.empty()) CloseWindow(set.back(), true);
    DeleteClosed();
    (kind == 2 ? RecordVisuData() : PlaybackVisuData()).FreeRing();
}

// The timer step for everything shown here. Closed windows are deleted first, outside their own
// messages; then each manager in use is serviced before the windows that read from it are
// refreshed, and the level windows follow last.
void RefreshAnalyzerWindows(uint32_t now) {
    DeleteClosed();
    FollowLiveTrack();
    for (int32_t kind : {1, 2}) {
        VisuDataManager& m = kind == 2 ? RecordVisuData() : PlaybackVisuData();
        if (SetOf(kind).empty()) continue;
        if (m.Service()) {
            // The channels changed: the peak meters follow them.
            for (VisuDisplay* d : SetOf(kind))
                if (d->Type() == 2 || d->Type() == 1) d->CreateEngine();
        }
        for (VisuDisplay* d : SetOf(kind)) d->Refresh(now);
    }
    // The loop above passes over a kind without windows in its set. Dialog analyzers and level
    // windows read the same data, so the manager is serviced here for them, at most once per tick.
    if ((!g_DialogAnalyzers.empty() || CountLevelWindows(1) > 0) && SetOf(1).empty()) PlaybackVisuData().Service();
    if (CountLevelWindows(2) > 0 && SetOf(2).empty()) RecordVisuData().Service();
    // Walks over a copy, since CloseWindow erases its entry from the original list.
    for (const DialogAnalyzer& a : std::vector<DialogAnalyzer>(g_DialogAnalyzers)) {
        // Gone with its dialog: deleted like a closed one.
        if (!a.display->Handle()) CloseWindow(a.display);
        else a.display->Refresh(now);
    }
    LevelWindowsTimerTick(now);
}

HWND OpenDialogAnalyzer(HWND dialog, int32_t kind, int32_t) {
    // Kind 1, the phase correlator, is the L-R oscilloscope.
    if (kind != 1) return nullptr;
    // Slot 1 supplies the fields that LoadVisuDefaults leaves untouched. The window itself gets
    // slot 0, which no window of a set carries.
    VisuSettings s = SlotRecord(1, 1);
    if (!LoadVisuDefaults(&s, 1, 4)) return nullptr;
    VisuDataManager& m = PlaybackVisuData();
    if (!m.HasRing()) m.ResizeRing(kVisuMinCapacity, 2);
    auto* d = new VisuDisplay(&m, s, 0);
    if (!d->CreateEngine()) {
        delete d;
        return nullptr;
    }
    RECT rc{s.Left, s.Top, s.Right, s.Bottom};
    if (rc.right - rc.left < 60) rc.right = rc.left + 200;
    if (rc.bottom - rc.top < 40) rc.bottom = rc.top + 200;
    RECT dlg{}, desk{};
    const bool hasDesk = ui::GetDesktopRect(&desk);
    // A square a third of the dialog's height at its right edge, or at its left edge when the
    // screen right of the dialog is narrower than the dialog's distance from the screen's left.
    // The square is the display's client area; its frame goes beside the dialog.
    const bool beside = dialog && ui::GetWindowRect(dialog, &dlg);
    const bool right = !hasDesk || desk.right - dlg.right >= dlg.left - desk.left;
    if (beside) {
        // A third of the dialog's height but at least 40 pixels: a dialog 600 high gives a square
        // of 200.
        const int side = std::max(40, int(dlg.bottom - dlg.top) / 3);
        rc = RECT{dlg.right, dlg.top, dlg.right + side, dlg.top + side};
    }
    if (hasDesk) KeepRectOnDesktop(&rc, desk);
    if (!d->Create(VisuTypeName(1), WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, rc, dialog, 0, WS_EX_TOOLWINDOW | WS_EX_OWNCAPTION)) {
        delete d;
        return nullptr;
    }
    RECT outer{};
    if (beside && ui::GetWindowRect(d->Handle(), &outer)) {
        const int w = int(outer.right - outer.left), h = int(outer.bottom - outer.top);
        // Placed a second time, because the size of the frame around the square is known only once
        // the window exists. On the left side that width is needed to end exactly at the dialog's
        // edge.
        RECT place = right ? RECT{dlg.right, dlg.top, dlg.right + w, dlg.top + h} : RECT{dlg.left - w, dlg.top, dlg.left, dlg.top + h};
        if (hasDesk) KeepRectOnDesktop(&place, desk);
        ui::SetWindowPos(d->Handle(), nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    g_DialogAnalyzers.push_back({d, dialog});
    d->KeepShape();
    d->Show(SW_SHOWNOACTIVATE);
    d->Invalidate(true);
    return d->Handle();
}

// Tears everything down without saving the sets or telling owner dialogs through CloseWindow. The
// windows go before the rings, as their destructors still use the data managers. It deletes
// windows directly, so it must not run inside one of their messages.
void DestroyAllVisuContents() {
    DestroyLevelWindows();
    for (const DialogAnalyzer& a : g_DialogAnalyzers) delete a.display;
    g_DialogAnalyzers.clear();
    for (int32_t kind : {1, 2}) {
        auto& set = SetOf(kind);
        for (VisuDisplay* d : set) delete d;
        set.clear();
    }
    DeleteClosed();
    PlaybackVisuData().FreeRing();
    RecordVisuData().FreeRing();
}

namespace {
// What the windows showed was another source's.
void RestartPlaybackWindows() {
    // The ring is emptied first, so that the displays reset next cannot pull old samples again.
    PlaybackVisuData().ResetRing();
    for (VisuDisplay* d : SetOf(1)) d->ResetDisplay(true);
}
}  // namespace

// Enters the functions other parts call into the service table. The lambdas capture nothing and
// work on the sets above, so the entries stay valid whichever windows are open.
void FillAnalyzerWindows(AnalyzerService& a) {
    a.AnalyzerTypeName = [](int32_t type) -> const char* { return type >= 0 && type < 10 ? kTypeNames[type] : nullptr; };
    a.CurrentAnalyzerSide = []() -> char {
        VisuDisplay* top = TopVisuWindow();
        return top && std::find(g_Sets[1].begin(), g_Sets[1].end(), top) != g_Sets[1].end() ? 'R' : 'P';
    };
    // More than a query: when playback windows are open, it also saves them to their records
    // before answering 1.
    a.AnalyzerWindowOpen = []() -> int32_t {
        if (g_Sets[0].empty()) return 0;
        SaveAnalyzerWindowSet(1);
        return 1;
    };
    a.RestoreAnalyzerWindowSet = [](int32_t openDefault) { RestoreAnalyzerWindowSet(openDefault != 0); };
    a.OpenRecordAnalyzers = OpenRecordAnalyzerSet;
    a.GetAnalyzerWindow = [](int32_t playback) -> HWND {
        const auto& set = SetOf(playback ? 1 : 2);
        return set.empty() ? nullptr : set.back()->Handle();
    };
    a.CloseRecordAnalyzers = [] {
        // Saved before the loop, while the slots still have their windows; the closing itself does
        // not save.
        SaveAnalyzerWindowSet(2);
        auto& set = SetOf(2);
        while (!set.empty()) CloseWindow(set.back(), true);
        DeleteClosed();
        // Recording level windows keep their ring and feed.
        if (CountLevelWindows(2) > 0) return;
        RecordVisuData().FreeRing();
        SwitchRecordFeed(false);
    };
    a.CloseAnalyzerWindows = [] {
        SaveAnalyzerWindowSet(1);
        CloseAnalyzerWindowSet(1);
    };
    a.FreeAnalyzerLocks = DestroyAllVisuContents;
    // The windows run on the analyzers' clock, not the frame's.
    a.RefreshAnalyzerWindows = [](uint32_t) { RefreshAnalyzerWindows(AnalyzerTicks()); };
    // Hands out the live settings of the window on top, not a copy. A change takes effect through
    // ApplyTopAnalyzerSettings, and the pointer is good only as long as that window exists. A
    // level window's placement is stored first, so the record is current.
    a.TopAnalyzerSettings = []() -> VisuSettings* {
        if (LevelWindow* level = TopLevelWindow()) {
            level->StorePlacement();
            return &level->Settings();
        }
        VisuDisplay* top = TopVisuWindow();
        return top ? &top->Settings() : nullptr;
    };
    a.ApplyTopAnalyzerSettings = [] {
        if (LevelWindow* level = TopLevelWindow()) return level->Apply();
        if (VisuDisplay* top = TopVisuWindow()) {
            top->CreateEngine();
            top->Invalidate(true);
        }
    };
    a.SetTopAnalyzerType = [](int32_t type) {
        VisuDisplay* top = TopVisuWindow();
        LevelWindow* level = NewestLevelWindow();
        if (level && (!top || top->Stamp() <= level->Stamp())) return level->SetMode(type);
        if (!top || top->Type() == type) return;
        VisuSettings s = top->Settings();
        if (!LoadVisuDefaults(&s, type, 4)) return;
        // The defaults bring a rectangle of their own, so the present one is measured and copied
        // over it: the window stays where it is when its type changes. The measuring writes to the
        // window's settings, which s was copied from earlier, hence the copying by hand.
        top->StorePlacement();
        s.Left = top->Settings().Left, s.Top = top->Settings().Top;
        s.Right = top->Settings().Right, s.Bottom = top->Settings().Bottom;
        top->Settings() = s;
        top->CreateEngine();
        top->KeepShape();
        char title[64];
        std::snprintf(title, sizeof title, "%d: %s", top->Slot(), VisuTypeName(type));
        top->SetWindowText(title);
        top->NotifyOwner(kMsgOwnerTypeChanged);
    };
    // Acts on all windows of both sets and on the level windows, not on the top one alone; dialog
    // analyzers are left out. With reset 0 the peak holds survive, as ResetDisplay describes.
    a.UpdateTopAnalyzer = [](int32_t reset, int32_t, int32_t, int32_t zoom) {
        for (auto& set : g_Sets)
            for (VisuDisplay* d : set) {
                if (zoom) d->ResetZoom();
                d->ResetDisplay(reset != 0);
            }
        ResetLevelWindows(reset != 0, false);
    };
    // Asks about the set or family of the window activated last: a free slot for an analyzer, the
    // number of open windows against the limit for a level window. With no window at all the
    // playback set is asked.
    a.CanOpenAnotherAnalyzer = []() -> int32_t {
        VisuDisplay* top = TopVisuWindow();
        LevelWindow* level = NewestLevelWindow();
        if (top && (!level || top->Stamp() > level->Stamp())) return FreeSlot(KindOf(top)) != 0;
        if (!level) return FreeSlot(1) != 0;
        return CountLevelWindows(level->Family()) <
               (level->Family() == 2 ? kMaxRecordLevelWindows : kMaxPlayLevelWindows);
    };
    // A recording one when the window activated last is of the recording family (the record
    // dialog's set or a recording level window).
    a.OpenNewLevelWindow = [] {
        LevelWindow* level = TopLevelWindow();
        VisuDisplay* top = TopVisuWindow();
        const bool recording = level ? level->Family() == 2
                                     : top && std::find(g_Sets[1].begin(), g_Sets[1].end(), top) != g_Sets[1].end();
        // The main frame owns the level windows of both families, as it owns their menu.
        ui::FrameWindow* frame = ui::GetMainFrame();
        OpenLevelWindow(frame ? frame->Handle() : nullptr, !recording, ChooseLevelWindowMode(recording ? 2 : 1), 0);
    };
    a.OpenAnotherAnalyzer = [] {
        if (TopLevelWindow()) {
            OpenNextLevelWindow();
            return;
        }
        // In the set of the window it is opened from, 15 pixels right of and below it; without
        // an analyzer window nothing opens.
        VisuDisplay* from = TopVisuWindow();
        if (!from) return;
        const int32_t kind = KindOf(from);
        const int32_t slot = FreeSlot(kind);
        if (!slot) return;
        // Based on the record of the free slot, so fields without a default keep what was last
        // stored there.
        VisuSettings s = SlotRecord(kind, slot);
        LoadVisuDefaults(&s, DefaultType(kind), 4);
        RECT was{};
        const bool placed = from->Handle() && ui::GetWindowRect(from->Handle(), &was);
        VisuDisplay* d = OpenWindow(kind, s, slot);
        if (!d) return;
        // The window it came from passes its owner dialog on, which hears of the new one.
        d->SetOwnerDialog(from->OwnerDialog());
        d->NotifyOwner(kMsgOwnerOpened);
        if (!placed) return;
        RECT own{};
        if (!ui::GetWindowRect(d->Handle(), &own)) return;
        // OpenWindow has placed the window by its record; it is now moved beside the one it came
        // from at its own size, and the new place is stored afterwards so that the settings agree
        // with the screen.
        ui::SetWindowPos(d->Handle(), nullptr, was.left + 15, was.top + 15, own.right - own.left, own.bottom - own.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        d->StorePlacement();
    };
    a.SelectAnalyzerSource = [](int32_t source) {
        if (source < -1) source = -1;
        // Choosing the present output again does nothing, so the displays are not cleared
        // needlessly. While a track is being watched, even the same output is a real change and
        // goes through.
        if (source == AnalyzerOutput() && !AnalyzerWatchesTrack()) return;
        SetAnalyzerOutput(source);
        RestartPlaybackWindows();
    };
    a.WatchAnalyzerTrack = [](ProjektInfo* pi, int32_t track) {
        // Without a project, with a negative track or with the track already watched, nothing is
        // restarted.
        if (!pi || track < 0 || AnalyzerTrack(pi) == track) return;
        SetAnalyzerTrack(pi, track);
        RestartPlaybackWindows();
    };
    a.GetAnalyzerSourceSelection = []() -> int32_t { return AnalyzerOutput(); };
    a.GetAnalyzerSourceIndex = [](ProjektInfo* pi) -> int32_t { return AnalyzerTrack(pi); };
    a.EditFftParameters = [](VisuSettings* record) -> int32_t { return RunFftOptionsDialog(record) ? 1 : 0; };
    a.OpenDialogAnalyzer = OpenDialogAnalyzer;
    a.RedrawTopAnalyzer = [] {
        if (LevelWindow* level = TopLevelWindow()) return level->Invalidate(true);
        if (VisuDisplay* top = TopVisuWindow()) top->Invalidate(true);
    };
}

void ResetAnalyzerWindows() {
    // No window keeps the earlier project's data: rings, engines and displays start anew.
    for (int32_t kind : {1, 2}) {
        if (SetOf(kind).empty()) continue;
        (kind == 2 ? RecordVisuData() : PlaybackVisuData()).ResetRing();
        for (VisuDisplay* d : SetOf(kind)) {
            d->ResetDisplay(true);
            d->Invalidate(true);
        }
    }
}

void FillColourWaveformDrawing(AnalysisService& s, AnalyzerService& a) {
    s.ResetAnalyzerWindows = ResetAnalyzerWindows;
    // Switching the feed on clears the recording displays, so they do not begin with the picture
    // of the previous recording. Switching it off leaves the last picture standing.
    s.EnableRecordAnalyzer = [](int32_t on) {
        SwitchRecordFeed(on != 0);
        if (!on) return;
        ResetRecordLevelViews();
        for (VisuDisplay* d : SetOf(2)) {
            d->ResetDisplay(true);
            d->Invalidate(true);
        }
    };
    s.IsColorWaveformEnabled = [](ProjektInfo* pi) -> int32_t {
        // Without a project the flags of both draw modes are joined, so the answer is 1 if either
        // of them uses the comparison colours.
        const uint32_t words = pi ? DrawModeOf(pi)->dm_ObjectFlags
                                  : DrawModeTable[0].dm_ObjectFlags | DrawModeTable[1].dm_ObjectFlags;
        return (words & kDmComparisonColours) ? 1 : 0;
    };
    // Draws one pixel column in the waveform's colour at a position. The two heights may come in
    // either order and both ends are included: 20 and 10 fill rows 10 to 20. A result of 0 means
    // nothing was drawn, for want of a device context or of a colour there.
    a.DrawColourColumn = [](SampleInfo* owner, int64_t position, ui::DC* dc, int32_t x, int32_t y1,
                            int32_t y2) -> int32_t {
        uint32_t c = 0;
        if (!dc || !colourwave::ColourAt(owner, position, &c)) return 0;
        Fill(dc, x, std::min(y1, y2), x + 1, std::max(y1, y2) + 1, COLORREF(c & 0xFFFFFF));
        return 1;
    };
}
