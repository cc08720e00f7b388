// The small records the settings file holds besides the bulk: window placements, analyzer
// windows, program colours, time display rows and cross-fade records.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/settings/App.h"
#include "app/settings/Settings.h"
#include "controls/services/AnalyzerService.h"
#include "platform/base/Ini.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Window.h"

namespace {

// The readers that take a file read text through the application's string primitive,
// which takes a file; the integer and float forms are built on it here.
int32_t GetIntText(CKor4App* app, const char* section, const char* key, int32_t def, const char* file) {
    return app->IniGetIntEx(section, key, def, file);
}

// The default travels as text with six decimals, so 0.0000001 goes in as 0.000000. Text that does
// not begin with a number returns def itself, unrounded. The widest finite float needs 47
// characters in this form, well inside the buffer.
float GetFloatText(CKor4App* app, const char* section, const char* key, float def, const char* file) {
    char d[352];
    std::snprintf(d, sizeof d, "%f", double(def));
    const char* t = app->IniGetString(section, key, d, file);
    float v;
    return std::sscanf(t, "%f", &v) == 1 ? v : def;
}

void PutIntText(CKor4App* app, const char* section, const char* key, int32_t v, const char* file) {
    app->IniWriteIntEx(section, key, v, file);
}

// Counterpart of GetFloatText. Six decimals are kept, so 0.12345678 is stored as 0.123457 and a
// reload may differ from memory in its last bits.
void PutFloatText(CKor4App* app, const char* section, const char* key, float v, const char* file) {
    char t[352];
    std::snprintf(t, sizeof t, "%f", double(v));
    app->IniWriteStringEx(section, key, t, file);
}

// The first test is negated on purpose: comparisons with NaN are false, so a plain v < 0 would let
// NaN through to the next line and return it unchanged. -0.2 gives 0, 1.7 gives 1.
float Clamp01(float v) {
    if (!(v >= 0.0f)) return 0.0f;  // NaN too
    return v > 1.0f ? 1.0f : v;
}

}  // namespace

// ---- window placement ----------------------------------------------------------------------

void SaveWindowPlacement(CKor4App* app, HWND window, const char* name) {
    // Nothing is written when the window is missing or its placement can't be had, so the stored
    // values of an earlier run stay as they are.
    ui::WINDOWPLACEMENT wp{};
    if (!window || !ui::GetWindowPlacement(window, &wp)) return;
    // The suffixes are the stored format and must match those in LoadWindowPlacement. With the
    // name "Mixer" the first key becomes "MixerLeftEdge". The edges come from the restored
    // rectangle, so a maximized window still saves the size it returns to, while ShowCmd keeps the
    // maximized state.
    const struct {
        const char* suffix;
        int32_t value;
    } keys[] = {{"LeftEdge", wp.rcNormalPosition.left}, {"TopEdge", wp.rcNormalPosition.top},
                {"RightEdge", wp.rcNormalPosition.right}, {"BottomEdge", wp.rcNormalPosition.bottom},
                {"MaxX", wp.ptMaxPosition.x}, {"MaxY", wp.ptMaxPosition.y},
                {"MinX", wp.ptMinPosition.x}, {"MinY", wp.ptMinPosition.y},
                {"ShowCmd", wp.showCmd}};
    for (const auto& k : keys) {
        const std::string key = std::string(name) + k.suffix;
        app->IniWriteInt("Windows", key.c_str(), k.value);
    }
}

// Starts from the placement the window has now and overwrites it field by field from the "Windows"
// section. Returns the show command that was applied, or 0 without touching the window when there
// is no placement to start from.
int32_t LoadWindowPlacement(CKor4App* app, HWND window, const char* name, bool withSize, bool maximizedByDefault) {
    ui::WINDOWPLACEMENT wp{};
    if (!window || !ui::GetWindowPlacement(window, &wp)) return 0;
    // The current value of a field serves as its default, so a key missing from the file leaves
    // that field alone.
    auto get = [&](const char* suffix, int32_t def) {
        const std::string key = std::string(name) + suffix;
        return app->IniGetInt("Windows", key.c_str(), def);
    };
    RECT& r = wp.rcNormalPosition;
    // The size has to be taken before left and top are replaced below; afterwards the difference
    // would mix stored and current edges.
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    r.left = get("LeftEdge", r.left);
    r.top = get("TopEdge", r.top);
    // Without withSize only the position is restored and the stored right and bottom edges are
    // ignored. A window from 100 to 500 with a stored left edge of 250 ends up from 250 to 650,
    // still 400 wide.
    if (withSize) {
        r.right = get("RightEdge", r.right);
        r.bottom = get("BottomEdge", r.bottom);
    } else {
        r.right = r.left + width;
        r.bottom = r.top + height;
    }
    wp.ptMaxPosition.x = get("MaxX", wp.ptMaxPosition.x);
    wp.ptMaxPosition.y = get("MaxY", wp.ptMaxPosition.y);
    wp.ptMinPosition.x = get("MinX", wp.ptMinPosition.x);
    wp.ptMinPosition.y = get("MinY", wp.ptMinPosition.y);
    // maximizedByDefault counts only while no ShowCmd is stored; once the user's state has been
    // saved, that wins.
    wp.showCmd = get("ShowCmd", maximizedByDefault ? SW_SHOWMAXIMIZED : wp.showCmd);
    ui::SetWindowPlacement(window, &wp);
    return wp.showCmd;
}

// ---- analyzer windows ----------------------------------------------------------------------

namespace {

// The five section names one analyzer record is spread over. Reader and writer both build them
// through the three functions below, which is what keeps them on the same sections.
struct AnalyzerSections {
    char factors[50], colors[50], ranges[50], fft[50], window[50];
};

// The unnumbered names. Both callers fill these in first, so they remain in force when no slot or
// preset replaces them.
void PlainSections(AnalyzerSections* s) {
    std::snprintf(s->factors, 50, "Factors");
    std::snprintf(s->colors, 50, "Colors");
    std::snprintf(s->ranges, 50, "Ranges");
    std::snprintf(s->fft, 50, "FftStuff");
    std::snprintf(s->window, 50, "Window");
}

// Names for one numbered window: play side slot 3 gives "Factors_P3", record side slot 2 gives
// "Colors_R2".
void SlotSections(AnalyzerSections* s, bool recordSide, int32_t number) {
    const char* fmt = recordSide ? "%s_R%d" : "%s_P%d";
    std::snprintf(s->factors, 50, fmt, "Factors", number);
    std::snprintf(s->colors, 50, fmt, "Colors", number);
    std::snprintf(s->ranges, 50, fmt, "Ranges", number);
    std::snprintf(s->fft, 50, fmt, "FftStuff", number);
    std::snprintf(s->window, 50, fmt, "Window", number);
}

// Names for the stored defaults of one analyzer type: side 'P' and type "Abc" give
// "FftStuff_Def_P_Abc". The buffers hold 49 characters, so in the longest of these, with its 15
// character prefix, a type name is cut after 34. Reading and writing cut alike and still meet.
void PresetSections(AnalyzerSections* s, char side, const char* typeName) {
    std::snprintf(s->factors, 50, "%s_Def_%c_%s", "Factors", side, typeName);
    std::snprintf(s->colors, 50, "%s_Def_%c_%s", "Colors", side, typeName);
    std::snprintf(s->ranges, 50, "%s_Def_%c_%s", "Ranges", side, typeName);
    std::snprintf(s->fft, 50, "%s_Def_%c_%s", "FftStuff", side, typeName);
    std::snprintf(s->window, 50, "%s_Def_%c_%s", "Window", side, typeName);
}

// The slot of a record among the program's analyzer windows: 1-10 play side, 1-5 record
// side; 0 when it is none of them.
int32_t SlotOf(const VisuSettings* record, bool* recordSide) {
    // The record is found by address, not by content, so a copy of a slot's settings counts as no
    // slot. With ten play windows, index 0 is play slot 1 and index 12 is record slot 3. On a miss
    // *recordSide is not written, which is why callers set it beforehand.
    for (int i = 0; i < kVisuWindows; ++i)
        if (record == &Settings.Visu[i]) {
            *recordSide = i >= kPlayVisuWindows;
            return *recordSide ? i - kPlayVisuWindows + 1 : i + 1;
        }
    return 0;
}

}  // namespace

// Fills *v from one of three sets of sections: the plain ones when flag 0x1000 is set, those of
// the record's own slot when type is -1, or the preset of the given type. A preset that can't be
// named returns false with *v untouched. Otherwise the whole record is overwritten, even if the
// result is false because the stored type differs.
bool ReadAnalyzerSettings(CKor4App* app, VisuSettings* v, const char* file, int32_t type, int32_t flags,
                          const ScreenFacts& screen) {
    AnalyzerSections sec;
    PlainSections(&sec);
    int32_t defType = 2;
    // The side only steers the default window rectangle further down. This value from the flags
    // stands for plain sections and for a record that is in no slot; the branches below replace it
    // when they know better.
    bool recordSide = (flags & 0x2) != 0;
    int32_t defFlags = 26;
    if (!(flags & 0x1000)) {
        if (type == -1) {
            bool rec = false;
            const int32_t n = SlotOf(v, &rec);
            if (n) {
                SlotSections(&sec, rec, n);
                defType = 255;
                recordSide = rec;
                // The first window of either side differs from its siblings by one more bit: 27 is
                // 26 with bit 0 set.
                if (n == 1) defFlags = 27;
            }
        } else {
            // With both bits set 0x4 wins and the play side is taken. With neither, the side
            // currently in use is asked for, and no answer there ends the read.
            char side = (flags & 0x4) ? 'P' : (flags & 0x2) ? 'R' : 0;
            if (!side) side = svc::analyzers::CurrentAnalyzerSide();
            const char* name = svc::analyzers::AnalyzerTypeName(type);
            if (!side || !name || !name[0]) return false;
            PresetSections(&sec, side, name);
            // Derived again from the letter, because the flags may hold both bits or neither and
            // so disagree with the side chosen.
            recordSide = side == 'R';
        }
    }
    // Its 27 keys from one look at the file, not a stat and a cache look-up each.
    plat::IniHold hold(file ? file : app->m_IniPath);
    v->OsciType = GetIntText(app, sec.factors, "OsciType", defType, file);
    v->OsciFlags = GetIntText(app, sec.factors, "OsciFlags", defFlags, file);
    v->OsciPeakDecay = GetIntText(app, sec.factors, "OsciPeakDecay", 333, file);
    v->OsciPeakMin = GetIntText(app, sec.factors, "OsciPeakMin", -60, file);
    v->OsciPeakMax = GetIntText(app, sec.factors, "OsciPeakMax", 0, file);
    v->OsciPeakHold = GetIntText(app, sec.factors, "OsciPeakHold", 10000, file);
    v->OsciPeakHoldDownDecay = GetIntText(app, sec.factors, "OsciPeakHoldDownDecay", 868, file);
    v->OsciAnalyzerBands = GetIntText(app, sec.factors, "OsciAnalyzerBands", 50, file);
    v->OsciReferencePeak = GetFloatText(app, sec.factors, "OsciReferencePeak", 0.0f, file);
    v->OsciFftSize = GetIntText(app, sec.fft, "OsciFftSize", 2048, file);
    v->OsciFftOverlap = GetIntText(app, sec.fft, "OsciFftOverlap", 0, file);
    v->OsciFftSmoothingId = GetIntText(app, sec.fft, "OsciFftSmoothingId", -1, file);
    // The size of the destination field goes along as the limit, so it follows by itself if
    // OsciPalette is resized.
    app->IniGetText(sec.colors, "OsciPalette", "", v->OsciPalette, int32_t(sizeof v->OsciPalette), file);
    v->OsciGridColor = GetIntText(app, sec.colors, "OsciGridColor", 0xB0B0B0, file);
    v->OsciWaveColor = GetIntText(app, sec.colors, "OsciWaveColor", 0x00FF00, file);
    v->OsciBackColor = GetIntText(app, sec.colors, "OsciBackColor", 0, file);
    v->OsciPeakColor0 = GetIntText(app, sec.colors, "OsciPeakColor0", 0x00FF00, file);
    v->OsciPeakColor1 = GetIntText(app, sec.colors, "OsciPeakColor1", 0x00FFFF, file);
    v->OsciPeakColor2 = GetIntText(app, sec.colors, "OsciPeakColor2", 0x0000FF, file);
    v->OsciRmsColor = GetIntText(app, sec.colors, "OsciRmsColor", 0xFFFFFF, file);
    // Each end of a range is forced into 0 to 1 by itself; start and end are not compared with
    // each other.
    v->OsciRangeXStart = Clamp01(GetFloatText(app, sec.ranges, "OsciRangeXStart", 0.0f, file));
    v->OsciRangeXEnd = Clamp01(GetFloatText(app, sec.ranges, "OsciRangeXEnd", 1.0f, file));
    v->OsciRangeYStart = Clamp01(GetFloatText(app, sec.ranges, "OsciRangeYStart", 0.0f, file));
    v->OsciRangeYEnd = Clamp01(GetFloatText(app, sec.ranges, "OsciRangeYEnd", 1.0f, file));
    int32_t top, left, bottom, right;
    // Default places depend on the screen. With desktopRight 1920 and fullHeight 1080, a record
    // window gets left 1820, top 30, right 1920, bottom 430, a narrow column at the right edge. A
    // play window gets left 0, top 945, right 1450, bottom 1027, a flat strip near the bottom.
    if (recordSide) {
        top = 30;
        left = screen.desktopRight - 100;
        bottom = 430;
        right = screen.desktopRight;
    } else {
        left = 0;
        top = screen.fullHeight - 135;
        bottom = screen.fullHeight - 53;
        right = screen.desktopRight - 470;
    }
    v->Top = GetIntText(app, sec.window, "Top", top, file);
    v->Left = GetIntText(app, sec.window, "Left", left, file);
    v->Bottom = GetIntText(app, sec.window, "Bottom", bottom, file);
    v->Right = GetIntText(app, sec.window, "Right", right, file);
    // A slot or plain read with type -1 always succeeds. For a preset the stored type must be the
    // one asked for: with type 5 and no such section in the file, OsciType falls back to 2 and the
    // caller gets false.
    return type == -1 || v->OsciType == type;
}

// Writes the record to the sections ReadAnalyzerSettings would read. With ref given, only values
// that differ from it are written, and a skipped key keeps whatever the file already has; with ref
// null everything is written. kind is the side letter of a preset, or '?' for the record's own
// slot; plain overrides both.
void WriteAnalyzerSettings(CKor4App* app, const VisuSettings* v, const VisuSettings* ref, const char* file,
                           char kind, bool plain) {
    AnalyzerSections sec;
    PlainSections(&sec);
    if (!plain) {
        if (kind != '?') {
            const char* name = svc::analyzers::AnalyzerTypeName(v->OsciType);
            // A type without a name has no preset sections, so nothing at all is written.
            if (!name || !name[0]) return;
            PresetSections(&sec, kind, name);
        } else {
            bool rec = false;
            // v has to point at the live element of Settings.Visu to get its numbered sections; a
            // copy is written to the plain ones.
            const int32_t n = SlotOf(v, &rec);
            if (n) SlotSections(&sec, rec, n);
        }
    }
    auto putInt = [&](const char* section, const char* key, int32_t value, const int32_t* refValue) {
        if (!refValue || *refValue != value) PutIntText(app, section, key, value, file);
    };
    auto putFloat = [&](const char* section, const char* key, float value, const float* refValue) {
        // Compared bit by bit: an unchanged NaN counts as equal and is not written again, while
        // 0.0 and -0.0 count as different.
        if (!refValue || std::memcmp(refValue, &value, sizeof value) != 0) PutFloatText(app, section, key, value, file);
    };
// Gives the address of the same field in ref, or null when there is no ref, which the two helpers
// above take as "write it".
#define KOR_REF(field) (ref ? &ref->field : nullptr)
    putInt(sec.factors, "OsciType", v->OsciType, KOR_REF(OsciType));
    putInt(sec.factors, "OsciFlags", v->OsciFlags, KOR_REF(OsciFlags));
    putInt(sec.factors, "OsciPeakDecay", v->OsciPeakDecay, KOR_REF(OsciPeakDecay));
    putInt(sec.factors, "OsciPeakMin", v->OsciPeakMin, KOR_REF(OsciPeakMin));
    putInt(sec.factors, "OsciPeakMax", v->OsciPeakMax, KOR_REF(OsciPeakMax));
    putInt(sec.factors, "OsciPeakHold", v->OsciPeakHold, KOR_REF(OsciPeakHold));
    putInt(sec.factors, "OsciPeakHoldDownDecay", v->OsciPeakHoldDownDecay, KOR_REF(OsciPeakHoldDownDecay));
    putInt(sec.factors, "OsciAnalyzerBands", v->OsciAnalyzerBands, KOR_REF(OsciAnalyzerBands));
    putFloat(sec.factors, "OsciReferencePeak", v->OsciReferencePeak, KOR_REF(OsciReferencePeak));
    putInt(sec.fft, "OsciFftSize", v->OsciFftSize, KOR_REF(OsciFftSize));
    putInt(sec.fft, "OsciFftOverlap", v->OsciFftOverlap, KOR_REF(OsciFftOverlap));
    putInt(sec.fft, "OsciFftSmoothingId", v->OsciFftSmoothingId, KOR_REF(OsciFftSmoothingId));
    if (!ref || std::strcmp(ref->OsciPalette, v->OsciPalette) != 0)
        app->IniWriteStringEx(sec.colors, "OsciPalette", v->OsciPalette, file);
    putInt(sec.colors, "OsciGridColor", v->OsciGridColor, KOR_REF(OsciGridColor));
    putInt(sec.colors, "OsciWaveColor", v->OsciWaveColor, KOR_REF(OsciWaveColor));
    putInt(sec.colors, "OsciBackColor", v->OsciBackColor, KOR_REF(OsciBackColor));
    putInt(sec.colors, "OsciPeakColor0", v->OsciPeakColor0, KOR_REF(OsciPeakColor0));
    putInt(sec.colors, "OsciPeakColor1", v->OsciPeakColor1, KOR_REF(OsciPeakColor1));
    putInt(sec.colors, "OsciPeakColor2", v->OsciPeakColor2, KOR_REF(OsciPeakColor2));
    putInt(sec.colors, "OsciRmsColor", v->OsciRmsColor, KOR_REF(OsciRmsColor));
    putFloat(sec.ranges, "OsciRangeXStart", v->OsciRangeXStart, KOR_REF(OsciRangeXStart));
    putFloat(sec.ranges, "OsciRangeXEnd", v->OsciRangeXEnd, KOR_REF(OsciRangeXEnd));
    putFloat(sec.ranges, "OsciRangeYStart", v->OsciRangeYStart, KOR_REF(OsciRangeYStart));
    putFloat(sec.ranges, "OsciRangeYEnd", v->OsciRangeYEnd, KOR_REF(OsciRangeYEnd));
    putInt(sec.window, "Top", v->Top, KOR_REF(Top));
    putInt(sec.window, "Left", v->Left, KOR_REF(Left));
    putInt(sec.window, "Bottom", v->Bottom, KOR_REF(Bottom));
    putInt(sec.window, "Right", v->Right, KOR_REF(Right));
#undef KOR_REF
}

// ---- program colours -----------------------------------------------------------------------

namespace {

// Ties a key in the file to a member of ProgramColors, so that reader and writer run over one
// table and a new colour needs only one new row.
struct ColorKey {
    const char* key;
    int32_t ProgramColors::*field;
};

// The key texts are the stored format, spaces included, and need not match the member names.
// Changing one leaves the value users have already saved under the old key unread.
const ColorKey kColorKeys[] = {
    {"ForeGround", &ProgramColors::ForeGround},
    {"BackGround", &ProgramColors::BackGround},
    {"BackGround2", &ProgramColors::BackGround2},
    {"DlgBackGround", &ProgramColors::DlgBackGround},
    {"DlgBackGround2", &ProgramColors::DlgBackGround2},
    {"SelectedObjectColor", &ProgramColors::SelectedObjectColor},
    {"SelectedObjectColor2", &ProgramColors::SelectedObjectColor2},
    {"VIP Background", &ProgramColors::VipBackground},
    {"VIP Background2", &ProgramColors::VipBackground2},
    {"VIP Background Transparent", &ProgramColors::VipBackgroundTransparent},
    {"VIP Background CrossFade", &ProgramColors::VipBackgroundCrossFade},
    {"HighlightCrossFadeBackGround", &ProgramColors::HighlightCrossFadeBackGround},
    {"Envelopes", &ProgramColors::Envelopes},
    {"RubberBands", &ProgramColors::RubberBands},
    {"PanoramaRubberBands", &ProgramColors::PanoramaRubberBands},
    {"TimeWindowFont", &ProgramColors::TimeWindowFont},
    {"TimeWindowBack", &ProgramColors::TimeWindowBack},
};

// The same pairing for the colours kept in an analyzer record.
struct VisuColorKey {
    const char* key;
    int32_t VisuSettings::*field;
};

// These belong to section "Colors_P0". Slot numbers start at 1, so SlotSections never makes that
// name for a window, and these entries stay apart from "Colors_P1" although both concern Visu[0].
const VisuColorKey kP0Keys[] = {
    {"OsciWaveColor", &VisuSettings::OsciWaveColor},   {"OsciBackColor", &VisuSettings::OsciBackColor},
    {"OsciGridColor", &VisuSettings::OsciGridColor},   {"OsciPeakColor0", &VisuSettings::OsciPeakColor0},
    {"OsciPeakColor1", &VisuSettings::OsciPeakColor1}, {"OsciPeakColor2", &VisuSettings::OsciPeakColor2},
    {"OsciRmsColor", &VisuSettings::OsciRmsColor},
};

}  // namespace

// The values already in *s are the defaults, so they must be set before the call; a missing key
// leaves its colour as it was. The colours of Visu[0] are also filled by ReadAnalyzerSettings for
// play slot 1, so whichever of the two runs later decides them.
void ReadProgramColors(CKor4App* app, ProgramSettings* s, const char* file) {
    ProgramColors& c = s->Colors;
    for (const ColorKey& k : kColorKeys) c.*k.field = GetIntText(app, "Colors", k.key, c.*k.field, file);
    c.Grid = app->IniGetInt("Colors", "Grid", c.Grid, file);
    VisuSettings& first = s->Visu[0];
    for (const VisuColorKey& k : kP0Keys) first.*k.field = GetIntText(app, "Colors_P0", k.key, first.*k.field, file);
}

// Like the analyzer writer, it stores only what differs from ref, or everything without a ref.
void WriteProgramColors(CKor4App* app, const ProgramSettings* s, const ProgramSettings* ref, const char* file) {
    const ProgramColors& c = s->Colors;
    for (const ColorKey& k : kColorKeys)
        if (!ref || ref->Colors.*k.field != c.*k.field) PutIntText(app, "Colors", k.key, c.*k.field, file);
    // Grid stays out of the table because a null file takes a different write call here, the one
    // without a file argument.
    if (!ref || ref->Colors.Grid != c.Grid) {
        if (file) app->IniWriteIntEx("Colors", "Grid", c.Grid, file);
        else app->IniWriteInt("Colors", "Grid", c.Grid);
    }
    if (!ref || ref->Colors.Window != c.Window) PutIntText(app, "Colors", "Window", c.Window, file);
    for (const VisuColorKey& k : kP0Keys)
        if (!ref || ref->Visu[0].*k.field != s->Visu[0].*k.field)
            PutIntText(app, "Colors_P0", k.key, s->Visu[0].*k.field, file);
}

// ---- time display rows ---------------------------------------------------------------------

namespace {

// Five numbers in one line, padded to two places: 1, 2, 3, 10, 22 gives " 1, 2, 3,10,22". The
// padding does no harm on reading, since %d skips leading blanks. Even five numbers of 11
// characters with their commas fit the buffer.
std::string MapLine(const int32_t m[5]) {
    char line[64];
    std::snprintf(line, sizeof line, "%2d,%2d,%2d,%2d,%2d", m[0], m[1], m[2], m[3], m[4]);
    return line;
}

}  // namespace

// The set must hold usable values beforehand, as they are the defaults for both the row count and
// the map of each display.
void ReadTimeDisplayRows(CKor4App* app, TimeDisplaySet* t, const char* file) {
    for (int i = 0; i < kTimeDisplays; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "TimeDisplayRows%d", i);
        int32_t rows = GetIntText(app, "Factors", key, t->TimeDisplayRows[i], file);
        // Row counts are held to 0 to 5, so a stored 9 becomes 5 and -1 becomes 0.
        t->TimeDisplayRows[i] = rows < 0 ? 0 : rows > 5 ? 5 : rows;
        std::snprintf(key, sizeof key, "TimeEditMap%d", i);
        char line[257];
        // The current map is turned into text to serve as the default, so a missing key parses
        // back to the map already there.
        app->IniGetText("Factors", key, MapLine(t->TimeEditMap[i]).c_str(), line, int32_t(sizeof line), file);
        int32_t m[5];
        // A line with fewer than five numbers is dropped whole and the current map stays; parsing
        // into m first avoids a half replaced map.
        if (std::sscanf(line, "%d,%d,%d,%d,%d", &m[0], &m[1], &m[2], &m[3], &m[4]) != 5) continue;
        // Entries outside 0 to 22 become 0 one by one, the rest are kept: "1,25,3,-4,22" gives 1,
        // 0, 3, 0, 22.
        for (int j = 0; j < 5; ++j) t->TimeEditMap[i][j] = (m[j] < 0 || m[j] > 22) ? 0 : m[j];
    }
}

void WriteTimeDisplayRows(CKor4App* app, const TimeDisplaySet* t, const TimeDisplaySet* ref, const char* file) {
    for (int i = 0; i < kTimeDisplays; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "TimeDisplayRows%d", i);
        if (!ref || ref->TimeDisplayRows[i] != t->TimeDisplayRows[i])
            PutIntText(app, "Factors", key, t->TimeDisplayRows[i], file);
        const std::string line = MapLine(t->TimeEditMap[i]);
        std::snprintf(key, sizeof key, "TimeEditMap%d", i);
        // The maps are compared in their written form, so one changed entry rewrites the line of
        // all five.
        if (!ref || MapLine(ref->TimeEditMap[i]) != line) app->IniWriteStringEx("Factors", key, line.c_str(), file);
    }
}

// ---- cross-fade records --------------------------------------------------------------------

namespace {

// A negative number means the general section "CrossFade"; others get at least two digits, so 3
// gives "CrossFade03" and 12 gives "CrossFade12".
std::string CrossFadeSection(int32_t number) {
    if (number < 0) return "CrossFade";
    char s[32];
    std::snprintf(s, sizeof s, "%s%02d", "CrossFade", number);
    return s;
}

}  // namespace

void ReadCrossFade(CKor4App* app, CrossFadeRecord* r, const char* file, const ProgramSettings* s, int32_t number) {
    const std::string sec = CrossFadeSection(number);
    const char* x = sec.c_str();
    r->CrossFadeTime = GetIntText(app, x, "CrossFadeTime", 35, file);
    // Must follow the line above, whose result is the default here: a file with only
    // CrossFadeTime=50 gives 50 for both directions, and an empty one gives 35 for both.
    r->CrossFadeOutTime = GetIntText(app, x, "CrossFadeOutTime", r->CrossFadeTime, file);
    r->CrossFadeOffset = GetIntText(app, x, "CrossFadeOffset", 0, file);
    // The cast keeps the low 16 bits, so a stored 65537 would arrive as 1.
    r->CrossFadeLinLogIn = uint16_t(app->IniGetInt(x, "CrossFadeLinLogIn", 0, file));
    r->CrossFadeLinLogOut = uint16_t(app->IniGetInt(x, "CrossFadeLinLogOut", 0, file));
    r->CrossFadeInFlags = app->IniGetInt(x, "CrossFadeInFlags", 0, file);
    r->CrossFadeOutFlags = app->IniGetInt(x, "CrossFadeOutFlags", 0, file);
    // s may be null, and the default is then 0. With settings given, their Flags2 bit decides it,
    // so Flags2 has to be loaded before this call; a stored value overrides either.
    r->CrossFadeFlags = GetIntText(app, x, "CrossFadeFlags", (s && (s->Flags2 & 0x4000000)) ? 1 : 0, file);
    r->InRatio = GetFloatText(app, x, "InRatio", 0.0f, file);
    r->OutRatio = GetFloatText(app, x, "OutRatio", 0.0f, file);
    app->IniGetText(x, "CrossFadeInCurveFile", "", r->CrossFadeInCurveFile, int32_t(sizeof r->CrossFadeInCurveFile), file);
    app->IniGetText(x, "CrossFadeOutCurveFile", "", r->CrossFadeOutCurveFile, int32_t(sizeof r->CrossFadeOutCurveFile),
                    file);
    r->TrackNumber = GetIntText(app, x, "TrackNumber", 0, file);
    r->TrackOffset = GetIntText(app, x, "TrackOffset", 0, file);
}

void WriteCrossFade(CKor4App* app, const CrossFadeRecord* r, const char* file, const CrossFadeRecord* ref,
                    int32_t number) {
    const std::string sec = CrossFadeSection(number);
    const char* x = sec.c_str();
    // Takes a pointer to any member that can be compared with !=, whatever its integer type. The
    // ratios and curve file names are tested separately below, bit by bit and by text, because !=
    // would miss an unchanged NaN and would compare the addresses of the arrays.
    auto diff = [&](auto CrossFadeRecord::*f) { return !ref || ref->*f != r->*f; };
    if (diff(&CrossFadeRecord::CrossFadeTime)) PutIntText(app, x, "CrossFadeTime", r->CrossFadeTime, file);
    // A missing fade-out time reads as the fade-in time: one that differs is always kept.
    if (diff(&CrossFadeRecord::CrossFadeOutTime) || r->CrossFadeOutTime != r->CrossFadeTime) PutIntText(app, x, "CrossFadeOutTime", r->CrossFadeOutTime, file);
    if (diff(&CrossFadeRecord::CrossFadeOffset)) PutIntText(app, x, "CrossFadeOffset", r->CrossFadeOffset, file);
    if (diff(&CrossFadeRecord::CrossFadeLinLogIn)) PutIntText(app, x, "CrossFadeLinLogIn", r->CrossFadeLinLogIn, file);
    if (diff(&CrossFadeRecord::CrossFadeLinLogOut))
        PutIntText(app, x, "CrossFadeLinLogOut", r->CrossFadeLinLogOut, file);
    if (diff(&CrossFadeRecord::CrossFadeInFlags)) PutIntText(app, x, "CrossFadeInFlags", r->CrossFadeInFlags, file);
    if (diff(&CrossFadeRecord::CrossFadeOutFlags)) PutIntText(app, x, "CrossFadeOutFlags", r->CrossFadeOutFlags, file);
    if (diff(&CrossFadeRecord::CrossFadeFlags)) PutIntText(app, x, "CrossFadeFlags", r->CrossFadeFlags, file);
    if (!ref || std::memcmp(&ref->InRatio, &r->InRatio, sizeof r->InRatio) != 0)
        PutFloatText(app, x, "InRatio", r->InRatio, file);
    if (!ref || std::memcmp(&ref->OutRatio, &r->OutRatio, sizeof r->OutRatio) != 0)
        PutFloatText(app, x, "OutRatio", r->OutRatio, file);
    if (!ref || std::strcmp(ref->CrossFadeInCurveFile, r->CrossFadeInCurveFile) != 0)
        app->IniWriteStringEx(x, "CrossFadeInCurveFile", r->CrossFadeInCurveFile, file);
    if (!ref || std::strcmp(ref->CrossFadeOutCurveFile, r->CrossFadeOutCurveFile) != 0)
        app->IniWriteStringEx(x, "CrossFadeOutCurveFile", r->CrossFadeOutCurveFile, file);
    if (diff(&CrossFadeRecord::TrackNumber)) PutIntText(app, x, "TrackNumber", r->TrackNumber, file);
    if (diff(&CrossFadeRecord::TrackOffset)) PutIntText(app, x, "TrackOffset", r->TrackOffset, file);
}

// Loads the general cross-fade from the application's own settings, then makes the derived records
// from it. It needs s->Flags2 in place, since that supplies the default of CrossFadeFlags.
void InitCrossFadeRecords(CKor4App* app, ProgramSettings* s) {
    s->CrossFade = CrossFadeRecord{};
    ReadCrossFade(app, &s->CrossFade, nullptr, s, -1);
    for (CrossFadeRecord& d : s->CrossFadeDerived) {
        // The copy comes after the read so that each derived record inherits the loaded curves and
        // flags; only its two times differ, doubled. With nothing stored, 35 becomes 70 both ways.
        d = s->CrossFade;
        d.CrossFadeTime *= 2;
        d.CrossFadeOutTime *= 2;
    }
}
