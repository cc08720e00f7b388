/*
 * Reads and edits the settings record of the top analyzer window by command id. VisuCommand
 * answers menu updates from Enabled and Checked; a real command must pass the same Enabled test
 * before VisuCommandsRun changes the record in place, and a true result has the change applied.
 * Setup files take another path: they are read into a copy, clamped, and then put into the record
 * with its type switched first. VisuOutputCommand handles the source choice apart from the record.
 * A new command needs its id in kVisuIds as well as in the switches.
 */
#include "app/doc/VisuCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/settings/App.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/Settings.h"
#include "controls/FileDialogs.h"
#include "controls/PopupContext.h"
#include "controls/Presets.h"
#include "controls/Requesters.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/AppService.h"
#include "core/Paths.h"
#include "engine/render/MasterSections.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"

namespace {

// These values are stored in OsciType. No kind has the number 5, so ClampVisuSettings turns a
// record holding it into kPeak.
enum : int32_t { kOsc = 0, kLrOsc = 1, kPeak = 2, kSpectro = 3, kSpectrogram = 4, kCorrelation = 6, kDirection = 7, kBits = 8, kTuner = 9 };
// Bits of OsciFlags, all within the 0x7FFF that ClampVisuSettings keeps. kNoHold is inverted: its
// menu item is checked while the bit is clear.
enum : int32_t {
    kGrid = 0x2, kBold = 0x4, kGradient = 0x8, kLogFreq = 0x10, kAverage = 0x20, kPower = 0x40, kLeft = 0x100,
    kRight = 0x200, kValues = 0x400, kNoHold = 0x800, kRms = 0x2000, kNonLinear = 0x4000,
};
// The factors are reciprocals between the stored decay and the milliseconds the user types: 500 ms
// is stored as 434, 1000 ms as 868 and 2000 ms as 1736, the three fixed peak decay choices.
constexpr double kDecayToDisplay = 1.1520737327188941, kDisplayToDecay = 0.868;

struct Kind {
    UINT id;
    int32_t kind;
};
// Links the type commands to the types for checking, switching and the menu state without a
// window. A command listed here must be in kVisuIds too, or VisuCommand turns it away first.
const Kind kKinds[] = {{33710, kPeak}, {33708, kOsc}, {33971, kBits}, {33969, kCorrelation}, {33709, kLrOsc},
                       {33970, kDirection}, {33711, kSpectro}, {33719, kSpectrogram}, {33984, kTuner}};

// The gate of VisuCommand: an id not listed here is left to other handlers, whatever the switches
// below say about it.
const UINT kVisuIds[] = {32995, 32996, 32997, 33708, 33709, 33710, 33711, 33712, 33713, 33714, 33715, 33716, 33717,
                         33718, 33719, 33727, 33728, 33729, 33731, 33732, 33733, 33734, 33735, 33736, 33737, 33738,
                         33739, 33836, 33837, 33838, 33839, 33840, 33841, 33843, 33848, 33850, 33851, 33853, 33854,
                         33855, 33856, 33857, 33858, 33859, 33860, 33862, 33863, 33868, 33884, 33894, 33930, 33931,
                         33958, 33968, 33969, 33970, 33971, 33984, 39765};

bool Is(int32_t k, std::initializer_list<int32_t> kinds) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); }
bool PaletteEmpty(const VisuSettings& v) { return v.OsciPalette[0] == '\0'; }
// Peak colours and gradients mean something where levels are drawn as bars.
bool DrawsLevels(const VisuSettings& v) {
    return v.OsciType == kPeak || (v.OsciType == kSpectro && (v.OsciFlags & kLogFreq)) || v.OsciType == kSpectrogram;
}

HWND VisuCommandsOwner() { return svc::app::MainFrameWindow(); }

// The request takes string ids, so a text is registered under its id first, but just where none
// can be loaded; an existing string wins over the English one. On false the caller must leave the
// record alone.
bool AskValue(float* value, int32_t title, const char* titleText, int32_t prompt, const char* promptText) {
    if (!ui::LoadString(UINT(title))) ui::RegisterString(UINT(title), titleText);
    if (!ui::LoadString(UINT(prompt))) ui::RegisterString(UINT(prompt), promptText);
    return controls::AskNumber(value, title, prompt) != 0;
}

// Keeps the peak hold decay above the speed. Choosing 333 with a hold decay of 200 raises that to
// 433, while 868 stays as it is.
void SetSpeed(VisuSettings& v, int32_t speed, int32_t raisedDecay) {
    v.OsciPeakDecay = speed;
    if (v.OsciPeakHoldDownDecay <= speed) v.OsciPeakHoldDownDecay = raisedDecay;
}

// The same rule from the other side: the speed stays and the decay gives way. The limit is one
// below the decay, so an equal speed counts as too high: asking for 434 at speed 434 gives 534, at
// speed 333 it gives 434.
void SetPeakDecay(VisuSettings& v, int32_t decay, int32_t speedLimit) {
    v.OsciPeakHoldDownDecay = v.OsciPeakDecay > speedLimit ? v.OsciPeakDecay + 100 : decay;
}

bool ChooseColour(int32_t* colour) {
    COLORREF c = COLORREF(*colour);
    // The colour is written back after a confirmed choice; on cancel false keeps the caller from
    // applying anything.
    if (!ui::ChooseColorDialog(VisuCommandsOwner(), &c)) return false;
    *colour = int32_t(c);
    return true;
}

std::string PresetFolder() {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    return folder;
}

void TakeRecord(VisuSettings* top, const VisuSettings& read) {
    // The type is switched before the values are copied, and the record is fetched again
    // afterwards, because the pointer from before the switch need not be the current one. Copying
    // first could lose the values that were read.
    if (read.OsciType != top->OsciType) svc::analyzers::SetTopAnalyzerType(read.OsciType);
    if (VisuSettings* now = svc::analyzers::TopAnalyzerSettings()) top = now;
    *top = read;
    svc::analyzers::ApplyTopAnalyzerSettings();
}

void LoadSetupFrom(VisuSettings* top, const char* path) {
    // Reading starts from a copy of the current record, so a missing file leaves the window's
    // settings untouched.
    VisuSettings copy = *top;
    if (!ReadVisFile(TheApp(), path, &copy)) return;
    TakeRecord(top, copy);
}

void VisuCommandsAskFile(VisuSettings* top, bool save) {
    std::string folder = PresetFolder();
    // The folder is created for saving alone; loading has no need of one.
    if (save) plat::CreateFolders(folder.c_str());
    char dir[kMaxPath], name[kMaxPath] = "preset.vis";
    std::snprintf(dir, sizeof dir, "%s", folder.c_str());
    // The request gets string ids, so the texts must be registered before it is called.
    if (!ui::LoadString(20011)) ui::RegisterString(20011, "Load Visualization Setup");
    if (!ui::LoadString(20013)) ui::RegisterString(20013, "Save Visualization Setup");
    if (!ui::LoadString(20012)) ui::RegisterString(20012, "Visualization files (*.vis)|*.vis|All files (*.*)|*.*||");
    // The filter travels as a string id in the pointer argument, not as text. A non-zero result
    // ends the command with nothing read or written.
    if (!controls::RequestFileNameFilter(save ? 20013 : 20011, dir, name, reinterpret_cast<const char*>(intptr_t(20012))))
        return;
    std::string path = std::string(dir) + (std::strlen(dir) && dir[std::strlen(dir) - 1] != '/' ? "/" : "") + name;
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "x.y/take" becomes "x.y/take.vis". An
    // extension in the name itself is replaced, so "x/take.old" becomes "x/take.vis".
    if (dot == std::string::npos || dot < path.rfind('/')) path += ".vis";
    else path = path.substr(0, dot) + ".vis";
    if (save) WriteVisFile(TheApp(), path.c_str(), top);
    else LoadSetupFrom(top, path.c_str());
}

// Enabled state of id for the record.
bool Enabled(UINT id, const VisuSettings& v) {
    // VisuCommand uses these answers both to grey the items and to refuse the commands, so a case
    // changed here changes what a key can do as well.
    const int32_t k = v.OsciType;
    const bool log = (v.OsciFlags & kLogFreq) != 0, spectral = Is(k, {kSpectro, kSpectrogram});
    switch (id) {
        case 33712: case 33713: case 33732: case 33733: case 33734: case 33968: return k != kBits;
        case 33836: case 33930: case 33855: case 39765: case 33894: return k == kPeak;
        case 33717: case 33716: case 33715: case 33884: case 33931: return Is(k, {kPeak, kSpectro, kSpectrogram});
        case 33718: case 33714: return Is(k, {kOsc, kPeak, kSpectro, kSpectrogram});
        case 33862: return !Is(k, {kCorrelation, kBits});
        case 33839: case 33841: case 33840: case 33848: case 33843: case 33850: case 33851: case 33854: case 33853:
            return Is(k, {kPeak, kSpectro});
        case 33735: case 33736: case 33737: case 33738: case 33739: case 33958: return spectral;
        // The band count and the band modes apply to the logarithmic display, so the spectral type
        // alone is not enough.
        case 33863: case 33727: case 33728: case 33729: return log && spectral;
        // The record's own peak colours and gradient are open while no palette is named; 33968
        // clears the name and so opens them again.
        case 33731: case 33856: case 33857: case 33858: return PaletteEmpty(v) && DrawsLevels(v);
        case 32996: return !Is(k, {kCorrelation, kDirection});
        // The spectrum takes the wave colour in its linear form; with kLogFreq set it is one of
        // the bar displays of DrawsLevels.
        case 32997: return Is(k, {kOsc, kLrOsc, kBits}) || (k == kSpectro && !log);
        case 33838: return svc::analyzers::CanOpenAnotherAnalyzer() != 0;
        // Type choice, loading, saving and the other ids not named above are open for any type.
        default: return true;
    }
}

bool Checked(UINT id, const VisuSettings& v) {
    const int32_t f = v.OsciFlags, speed = v.OsciPeakDecay, hold = v.OsciPeakHold, decay = v.OsciPeakHoldDownDecay;
    const int32_t channels = f & (kLeft | kRight);
    switch (id) {
        case 33712: return f & kBold;
        case 33713: return f & kGrid;
        case 33836: return f & kValues;
        case 33930: return (f & kNonLinear) && Is(v.OsciType, {kLrOsc, kPeak});
        case 33855: return f & kRms;
        // The level items compare exactly, so a minimum of -45 from a setup file leaves all four
        // unchecked.
        case 33717: return v.OsciPeakMin == -90;
        case 33716: return v.OsciPeakMin == -60;
        case 33715: return v.OsciPeakMin == -30;
        case 33884: return v.OsciPeakMin == -10;
        case 33931: return v.OsciPeakMax == -6;
        case 33718: return v.OsciPeakMax == 0;
        case 33714: return v.OsciPeakMax == 6;
        case 33732: return speed == 100;
        case 33733: return speed == 333;
        case 33734: return speed == 1000;
        // The free entry is checked when no fixed speed fits, so one item of the group is marked
        // whatever the value. The hold and decay groups below work the same way, with -1 among the
        // fixed hold values.
        case 33862: return speed != 100 && speed != 333 && speed != 1000;
        case 33839: return !(f & kNoHold);
        case 33841: return hold == 500;
        case 33840: return hold == 10000;
        case 33848: return hold == -1;
        case 33843: return hold != 500 && hold != 10000 && hold != -1;
        case 33850: return decay == 434;
        case 33851: return decay == 868;
        case 33854: return decay == 1736;
        case 33853: return decay != 434 && decay != 868 && decay != 1736;
        case 33735: return f & kLogFreq;
        // Each of the three modes tests both bits together. A record with both set matches none of
        // them, and no item is checked.
        case 33727: return !(f & (kAverage | kPower));
        case 33728: return (f & (kAverage | kPower)) == kAverage;
        case 33729: return (f & (kAverage | kPower)) == kPower;
        // Left and right are compared as a pair too, because neither bit and both bits are choices
        // of their own.
        case 33736: return channels == kLeft;
        case 33737: return channels == kRight;
        case 33738: return channels == 0;
        case 33739: return channels == (kLeft | kRight);
        case 33968: return PaletteEmpty(v);
        case 33731: return f & kGradient;
        case 33868:
            // Having no source selected is not enough: the play project must have no analyzer
            // source index either.
            return svc::analyzers::GetAnalyzerSourceIndex(GetPlayProject()) < 0 &&
                   svc::analyzers::GetAnalyzerSourceSelection() == -1;
        default:
            // The remaining ids are type commands, or plain actions that are never checked.
            for (const Kind& kind : kKinds)
                if (kind.id == id) return v.OsciType == kind.kind;
            return false;
    }
}

void Toggle(VisuSettings& v, int32_t bit) { v.OsciFlags ^= bit; }
void SetBits(VisuSettings& v, int32_t mask, int32_t bits) { v.OsciFlags = (v.OsciFlags & ~mask) | bits; }

// Changes the record; false when nothing is to be applied.
bool VisuCommandsRun(UINT id, VisuSettings* top) {
    // The record is changed in place, before anything is applied. True asks VisuCommand to apply
    // it; false covers a cancelled request and the commands that go through the analyzer service
    // themselves.
    VisuSettings& v = *top;
    switch (id) {
        case 33712: Toggle(v, kBold); return true;
        case 33713: Toggle(v, kGrid); return true;
        case 33836: Toggle(v, kValues); return true;
        case 33930: Toggle(v, kNonLinear); return true;
        case 33855: Toggle(v, kRms); return true;
        case 33735: Toggle(v, kLogFreq); return true;
        case 33839: Toggle(v, kNoHold); return true;
        case 33731: Toggle(v, kGradient); return true;
        case 33717: v.OsciPeakMin = -90; return true;
        case 33716: v.OsciPeakMin = -60; return true;
        case 33715: v.OsciPeakMin = -30; return true;
        case 33884: v.OsciPeakMin = -10; return true;
        case 33931: v.OsciPeakMax = -6; return true;
        case 33718: v.OsciPeakMax = 0; return true;
        case 33714: v.OsciPeakMax = 6; return true;
        // The third value is the speed plus 100 and is used just when the hold decay is not above
        // the new speed.
        case 33732: SetSpeed(v, 100, 200); return true;
        case 33733: SetSpeed(v, 333, 433); return true;
        case 33734: SetSpeed(v, 1000, 1100); return true;
        case 33841: v.OsciPeakHold = 500; return true;
        case 33840: v.OsciPeakHold = 10000; return true;
        case 33848: v.OsciPeakHold = -1; return true;
        // The last argument is the decay less one, the highest speed that still lies below it.
        case 33850: SetPeakDecay(v, 434, 433); return true;
        case 33851: SetPeakDecay(v, 868, 867); return true;
        case 33854: SetPeakDecay(v, 1736, 1735); return true;
        // The modes exclude one another, so both bits are cleared before one is set; setting a bit
        // alone could leave the two on together.
        case 33727: SetBits(v, kAverage | kPower, 0); return true;
        case 33728: SetBits(v, kAverage | kPower, kAverage); return true;
        case 33729: SetBits(v, kAverage | kPower, kPower); return true;
        case 33736: SetBits(v, kLeft | kRight, kLeft); return true;
        case 33737: SetBits(v, kLeft | kRight, kRight); return true;
        case 33738: SetBits(v, kLeft | kRight, 0); return true;
        case 33739: SetBits(v, kLeft | kRight, kLeft | kRight); return true;
        case 33862: {
            // Rounding both ways keeps the value steady: 333 is shown as 384, and confirming 384
            // stores 333 again.
            float value = float(std::lround(v.OsciPeakDecay * kDecayToDisplay));
            if (!AskValue(&value, 1704, "Speed", 1705, "Please enter the decay time [ms] for 10 dB")) return false;
            v.OsciPeakDecay = int32_t(std::lround(value * kDisplayToDecay));
            // A typed speed must respect the same order as the fixed ones: with a hold decay of
            // 434, a speed of 500 raises it to 600.
            if (v.OsciPeakDecay >= v.OsciPeakHoldDownDecay) v.OsciPeakHoldDownDecay = v.OsciPeakDecay + 100;
            return true;
        }
        case 33843: {
            // A stored -1 is shown as 0, so confirming the request unchanged replaces -1 by 0.
            float value = float(v.OsciPeakHold == -1 ? 0 : v.OsciPeakHold);
            if (!AskValue(&value, 1700, "Peak hold", 1701, "Please enter the peak hold time [ms]")) return false;
            v.OsciPeakHold = int32_t(value);
            return true;
        }
        case 33853: {
            float value = float(int32_t(v.OsciPeakHoldDownDecay * kDecayToDisplay));
            if (!AskValue(&value, 1702, "Peak decay", 1703, "Please enter the peak decay time [ms] for 10 dB")) return false;
            // The fraction is cut off here, not rounded: 300 ms gives 260.4 and stores 260. At
            // speed 333 that is too low, and the next line makes it 433.
            v.OsciPeakHoldDownDecay = int32_t(value * kDisplayToDecay);
            if (v.OsciPeakHoldDownDecay <= v.OsciPeakDecay) v.OsciPeakHoldDownDecay = v.OsciPeakDecay + 100;
            return true;
        }
        case 33863: {
            float value = float(v.OsciAnalyzerBands);
            if (!AskValue(&value, 1706, "Frequency bands", 1707, "Please enter the count of frequency bands")) return false;
            // A spectrogram can have up to half the FFT size in bands, 2048 at a size of 4096; the
            // other types stop at 512. Below 5 the count becomes 5. ClampVisuSettings holds the
            // same limits for files, so change both together.
            const double limit = v.OsciType == kSpectrogram ? v.OsciFftSize / 2 : 512;
            v.OsciAnalyzerBands = int32_t(std::min(std::max(double(value), 5.0), limit));
            return true;
        }
        case 39765: {
            float value = v.OsciReferencePeak;
            if (!AskValue(&value, 1712, "Peakmeter reference", 1713, "Please enter the peak reference value [dB].")) return false;
            v.OsciReferencePeak = value;
            return true;
        }
        case 33958: return svc::analyzers::EditFftParameters(&v) != 0;
        case 33968:
            // With no palette named there is nothing to clear, and false saves a needless apply.
            if (PaletteEmpty(v)) return false;
            v.OsciPalette[0] = '\0';
            return true;
        // The colour commands pass on the answer of the colour dialog, so a cancelled one applies
        // nothing.
        case 32995: return ChooseColour(&v.OsciGridColor);
        case 32996: return ChooseColour(&v.OsciBackColor);
        case 32997: return ChooseColour(&v.OsciWaveColor);
        case 33856: return ChooseColour(&v.OsciPeakColor2);
        case 33857: return ChooseColour(&v.OsciPeakColor1);
        case 33858: return ChooseColour(&v.OsciPeakColor0);
        case 33894: return ChooseColour(&v.OsciRmsColor);
        // From here on the work is done by the service or the file functions. The switch has
        // changed nothing in the record itself, hence false.
        case 33837: svc::analyzers::UpdateTopAnalyzer(1, 0, 0, 1); return false;
        case 33838:
            svc::analyzers::OpenAnotherAnalyzer();
            svc::analyzers::RedrawTopAnalyzer();
            return false;
        // -1 is the same value that Checked looks for under this id.
        case 33868: svc::analyzers::SelectAnalyzerSource(-1); return false;
        // A load that succeeds applies the record in TakeRecord, so true would apply it twice.
        case 33859: VisuCommandsAskFile(top, false); return false;
        case 33860: VisuCommandsAskFile(top, true); return false;
        default:
            // An id with no case above is looked up as a type command; the service does the
            // switch.
            for (const Kind& kind : kKinds)
                if (kind.id == id) svc::analyzers::SetTopAnalyzerType(kind.kind);
            return false;
    }
}

// Preset n of the preset menus, by the menu builder's order; without its extension.
std::string PresetAt(const char* ext, int32_t n) {
    char name[256] = "";
    // The preset menu's own builder is asked with no menu to fill, so that n counts in the order
    // the user saw. A negative or unknown n gives an empty name, which callers take as nothing to
    // do.
    if (n < 0 || !controls::BuildPresetMenu(nullptr, ext, name, int32_t(sizeof name), n)) return {};
    return name;
}

}  // namespace

// Brings a record from a file into ranges the rest can rely on. The order matters: the band limit
// needs a valid type, and both overlap and bands need the corrected FFT size.
void ClampVisuSettings(VisuSettings* v) {
    static const int32_t kKnown[] = {kOsc, kLrOsc, kPeak, kSpectro, kSpectrogram, kCorrelation, kDirection, kBits, kTuner};
    if (std::find(std::begin(kKnown), std::end(kKnown), v->OsciType) == std::end(kKnown)) v->OsciType = kPeak;
    // Drops the bits above the lowest fifteen, the sign bit among them.
    v->OsciFlags &= 0x7FFF;
    v->OsciPeakDecay = std::clamp(v->OsciPeakDecay, 1, 100000);
    v->OsciPeakHoldDownDecay = std::clamp(v->OsciPeakHoldDownDecay, 1, 100000);
    v->OsciPeakMin = std::clamp(v->OsciPeakMin, -200, 0);
    v->OsciPeakMax = std::clamp(v->OsciPeakMax, -60, 24);
    // -1 is a choice of its own and must survive; clamping it would turn it into 0.
    if (v->OsciPeakHold != -1) v->OsciPeakHold = std::clamp(v->OsciPeakHold, 0, 3600000);
    // Rounds up to a power of two from 64 to 65536: 3000 becomes 4096, 0 or a negative size
    // becomes 64, and 100000 ends at 65536.
    int32_t fft = 64;
    while (fft < v->OsciFftSize && fft < 65536) fft *= 2;
    v->OsciFftSize = fft;
    // The overlap stays below the window, at most 4095 for a size of 4096, so that a step of at
    // least one sample remains.
    v->OsciFftOverlap = std::clamp(v->OsciFftOverlap, 0, fft - 1);
    // std::clamp needs an upper bound not below the lower, which the inner maximum ensures. At the
    // smallest FFT size of 64 a spectrogram gets 5 to 32 bands.
    v->OsciAnalyzerBands = std::clamp(v->OsciAnalyzerBands, 5, std::max(5, v->OsciType == kSpectrogram ? fft / 2 : 512));
    // Must come before the clamp: a NaN fails both of its comparisons and would pass through
    // unchanged.
    if (!std::isfinite(v->OsciReferencePeak)) v->OsciReferencePeak = 0.0f;
    v->OsciReferencePeak = std::clamp(v->OsciReferencePeak, -200.0f, 24.0f);
    // A colour has 24 bits; the top byte is cleared.
    for (int32_t* c : {&v->OsciGridColor, &v->OsciWaveColor, &v->OsciBackColor, &v->OsciPeakColor0, &v->OsciPeakColor1,
                       &v->OsciPeakColor2, &v->OsciRmsColor})
        *c &= 0xFFFFFF;
    // The arrays are read as C strings later, so each is ended by force, even when its text filled
    // it completely.
    v->OsciPalette[sizeof v->OsciPalette - 1] = '\0';
    v->OsciName[sizeof v->OsciName - 1] = '\0';
}

// The record is filled and then clamped, so callers get values in range. On false it has not been
// touched. True tells that the file was there, not that it held every setting.
bool ReadVisFile(CKor4App* app, const char* path, VisuSettings* record) {
    if (!app || !path || !record || !plat::FileExists(path)) return false;
    ReadAnalyzerSettings(app, record, path, -1, 0x1000, ScreenFacts{});
    ClampVisuSettings(record);
    return true;
}

void WriteVisFile(CKor4App* app, const char* path, const VisuSettings* record) {
    // A missing application, path or record makes this do nothing.
    if (app && path && record) WriteAnalyzerSettings(app, record, nullptr, path, '?', true);
}

// n is a position in the preset menu, not a stored number, so it shifts when presets are added or
// removed. Without a window or a name nothing is loaded.
void LoadVisuPresetByIndex(int32_t n) {
    VisuSettings* top = svc::analyzers::TopAnalyzerSettings();
    const std::string name = PresetAt("vis", n);
    if (top && !name.empty()) LoadSetupFrom(top, (PresetFolder() + name + ".vis").c_str());
}

std::string VisuPaletteAt(int32_t n) { return PresetAt("pal", n); }

void SetVisuPaletteByIndex(int32_t n) {
    VisuSettings* top = svc::analyzers::TopAnalyzerSettings();
    const std::string name = VisuPaletteAt(n);
    if (!top || name.empty()) return;
    // A name too long for the field is cut and still terminated. Once a palette is named, Enabled
    // closes the separate peak colours and the gradient.
    std::snprintf(top->OsciPalette, sizeof top->OsciPalette, "%s", name.c_str());
    svc::analyzers::ApplyTopAnalyzerSettings();
}

bool VisuOutputCommand(UINT id, int code, void* extra) {
    // The ids are the track menus' output devices too: the analyzers' only while their menu is open.
    if (id < 34000 || id >= 34064 || CurrentPopupContext().kind != kPopupAnalyzerPresets) return false;
    // The ids 34000 to 34063 give the sources 0 to 63; 34005 selects source 5.
    const int32_t n = int32_t(id - 34000);
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        cmd->Enable(true);
        cmd->SetRadio(svc::analyzers::GetAnalyzerSourceSelection() == n);
        return true;
    }
    if (code != 0 && code != 1) return false;
    svc::analyzers::SelectAnalyzerSource(n);
    return true;
}

bool VisuCommand(UINT id, int code, void* extra) {
    if (std::find(std::begin(kVisuIds), std::end(kVisuIds), id) == std::end(kVisuIds)) return false;
    // The extra pointer is read as a menu item for update requests alone; with other codes it is
    // ignored.
    ui::CmdUI* cmd = code == ui::kCommandUpdate ? static_cast<ui::CmdUI*>(extra) : nullptr;
    // Codes other than menu (0) and key (1) are refused even for a listed id.
    if (!cmd && code != 0 && code != 1) return false;
    VisuSettings* top = svc::analyzers::TopAnalyzerSettings();
    if (cmd) {
        if (!top) {
            // No window: the type of playback slot 1 is checked; "Open new Visualization" stays
            // enabled (it opens nothing); the record commands have nothing to edit.
            bool kind = false, checked = false;
            for (const Kind& k : kKinds)
                if (k.id == id) kind = true, checked = Settings.Visu[0].OsciType == k.kind;
            // With no window the type commands stay open except 33984, the one for kTuner.
            cmd->Enable(kind ? id != 33984 : id == 33838);
            cmd->SetCheck(checked ? 1 : 0);
            return true;
        }
        cmd->Enable(Enabled(id, *top));
        cmd->SetCheck(id == 33837 ? 0 : Checked(id, *top) ? 1 : 0);
        return true;
    }
    // The tests run from left to right: no window, then not enabled, then the change itself.
    // Enabled is asked again because a key can arrive without the menu having been updated. The id
    // counts as handled even when nothing happened, so no other handler gets it.
    if (top && Enabled(id, *top) && VisuCommandsRun(id, top)) svc::analyzers::ApplyTopAnalyzerSettings();
    return true;
}
