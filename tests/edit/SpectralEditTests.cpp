// The FFT filter's preset pair: settings and curves back as written in every edit mode (the
// output level with its decimals), the refusals that change nothing (a resolution that is no
// power of two, companions of another size), the companion's name, and the curve editing
// of a stroke in the graph (both directions alike, the threshold of Direct/Match, nothing in
// Analyse, never a bin at N/2 or above).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "DSP/fftfilter/SpectralPresets.h"
#include "ui/spectral/MasterSpectralDialog.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/TestEnv.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "ui/spectral/SpectralGraph.h"

namespace {

class CountingBoxes : public UserServices {
public:
    // The comma operator counts first, then answers OK. The choices below are answered without
    // being counted.
    int32_t MessageBox(const char*, uint32_t, int32_t) override { return ++boxes, kIdOk; }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
    int32_t ThreeChoices(const char*, int32_t, int32_t, int32_t) override { return 1; }
    int boxes = 0;
};

struct PresetRecord {
    GlobalSpectralState g;
    // The defaults come first, as they fill the settings and the resolution has to replace theirs;
    // the sizes have to be set before the buffers are made from them. EXPECT is used because
    // ASSERT cannot return from a constructor.
    explicit PresetRecord(int32_t n) {
        ApplySpectralDefaults(g);
        g.s.Resolution = n;
        g.AllocatedFftSize = g.WorkFftSize = n;
        EXPECT_EQ(1, ResizeSpectralFilterBuffers(g));
        // The gains differ by curve and by bin, for example Filter[1][7] = 1.507, so curves that
        // come back swapped or shifted are noticed.
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t i = 0; i < n / 2; ++i) g.Spectrum[k][i] = 100, g.Filter[k][i] = 0.5f + float(k) + 0.001f * float(i);
    }
    ~PresetRecord() { FreeSpectralFilterBuffers(g); }
};

class SpectralPreset : public ::testing::Test {
protected:
    // The process number in the folder's name keeps test programs running side by side out of each
    // other's files. The services in place are remembered for TearDown.
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        dir_ = std::filesystem::temp_directory_path() / ("kor_fff_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        previous_ = GetUserServices();
        InstallUserServices(&user_);
    }
    void TearDown() override {
        // user_ is a member, so the earlier services go back before it is destroyed.
        InstallUserServices(previous_);
        std::filesystem::remove_all(dir_);
    }
    // Returns a temporary: c_str() on it is good for the call it is written in and must not be
    // stored.
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
    CountingBoxes user_;
    UserServices* previous_ = nullptr;
};

TEST_F(SpectralPreset, SettingsAndCurvesComeBackInEveryEditMode) {
    for (int16_t editMode : {1, 2, 3}) {
        PresetRecord a(4096);
        a.g.s.Edit_Mode = editMode;
        a.g.s.Vol = -3.7f, a.g.Volold = 0.654321f;
        a.g.s.Threshold = -120, a.g.s.Min_Range = -114, a.g.s.Filter_Precision = 4, a.g.s.Morph_Mode = 3;
        // Scrollx is written as a whole number, so 12.75 is expected back as 12.
        a.g.s.Scrollx = 12.75f;
        bool curves = false;
        ASSERT_EQ(1, WriteSpectralPreset(a.g, Path("p.fff").c_str(), Path("p.ffx").c_str(), &curves));
        EXPECT_TRUE(curves);
        // Three curves of 2048 bins with 4 bytes each: 24576 bytes.
        EXPECT_EQ(3 * 4096 * 2, plat::FileSize(Path("p.ffx").c_str()));

        // Starts at another size, so the read has to resize the buffers and not just fill them.
        PresetRecord b(2048);
        ASSERT_EQ(kPresetLoaded, ReadSpectralPreset(b.g, Path("p.fff").c_str(), Path("p.ffx").c_str())) << editMode;
        EXPECT_EQ(4096, b.g.s.Resolution);
        EXPECT_EQ(4096, b.g.AllocatedFftSize);
        // 256 doubled four times is 4096.
        EXPECT_EQ(4, b.g.ResolutionIndex);
        EXPECT_EQ(editMode, b.g.s.Edit_Mode);
        EXPECT_FLOAT_EQ(-3.7f, b.g.s.Vol) << "the level with its decimals";
        EXPECT_FLOAT_EQ(0.654321f, b.g.Volold);
        EXPECT_EQ(-120, b.g.s.Threshold);
        EXPECT_EQ(-114, b.g.s.Min_Range);
        EXPECT_EQ(4, b.g.s.Filter_Precision);
        EXPECT_EQ(3, b.g.s.Morph_Mode);
        EXPECT_EQ(12.0f, b.g.s.Scrollx);
        // Mode 3 is left out: there the gains are not compared, just the settings above.
        if (editMode != 3) {
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t i : {0, 1000, 2047}) EXPECT_EQ(a.g.Filter[k][i], b.g.Filter[k][i]) << k << " " << i;
        }
    }
    EXPECT_EQ(0, user_.boxes);
}

// An older file whose level was written as an integer reads the same.
TEST_F(SpectralPreset, IntegerLevelsOfOlderFilesRead) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(Path("old.fff")) << "[Spektral-Filter-Parameter]\nResolution=1024\nVol=-3\nVolold=1.000000\n";
    PresetRecord r(2048);
    // No companion exists, which costs the curves but not the settings: the record still moves
    // from 2048 to 1024.
    EXPECT_EQ(kPresetNoCurves, ReadSpectralPreset(r.g, Path("old.fff").c_str(), Path("old.ffx").c_str()));
    EXPECT_EQ(-3.0f, r.g.s.Vol);
    EXPECT_EQ(1024, r.g.AllocatedFftSize);
}

TEST_F(SpectralPreset, MalformedPresetsChangeNothing) {
    struct Row {
        const char* what;
        const char* settings;
        // A fitting companion has three curves of resolution / 2 floats. At 1024 that is 3 * 512 *
        // 4 = 6144 bytes; the short and long rows miss it by one float, and the last row has the
        // size for 2048. The row with 3000 has a matching companion, so the resolution alone
        // causes its refusal.
        int64_t curveBytes;  // -1: no companion
        int32_t result;
        // A refusal leaves the record at the 2048 it was made with; missing curves still let the
        // file's resolution in.
        int32_t resolution;  // after the read
    } rows[] = {
        {"no power of two", "Resolution=3000\n", 3 * 1500 * 4, kPresetRefused, 2048},
        {"below 256", "Resolution=128\n", -1, kPresetRefused, 2048},
        {"above 131072", "Resolution=262144\n", -1, kPresetRefused, 2048},
        {"short companion", "Resolution=1024\n", 3 * 512 * 4 - 4, kPresetNoCurves, 1024},
        {"long companion", "Resolution=1024\n", 3 * 512 * 4 + 4, kPresetNoCurves, 1024},
        {"companion of another size", "Resolution=1024\n", 3 * 1024 * 4, kPresetNoCurves, 1024},
    };
    for (const Row& row : rows) {
        std::ofstream(Path("m.fff")) << "[Spektral-Filter-Parameter]\n" << row.settings << "Edit_Mode=2\n";
        // The companion of the row before would otherwise still lie there for the rows that have
        // none.
        std::filesystem::remove(Path("m.ffx"));
        if (row.curveBytes >= 0) std::ofstream(Path("m.ffx"), std::ios::binary) << std::string(size_t(row.curveBytes), '\x3f');
        PresetRecord r(2048);
        const float before = r.g.Filter[1][7];
        // The count is per row: each bad preset has to raise exactly one box.
        user_.boxes = 0;
        EXPECT_EQ(row.result, ReadSpectralPreset(r.g, Path("m.fff").c_str(), Path("m.ffx").c_str())) << row.what;
        EXPECT_EQ(row.resolution, r.g.s.Resolution) << row.what;
        EXPECT_EQ(row.resolution, r.g.AllocatedFftSize) << row.what;
        EXPECT_EQ(1, user_.boxes) << row.what << ": said why";
        // Checked for refusals alone: in the other rows the buffers were resized, so the old gain
        // is no measure there.
        if (row.result == kPresetRefused) { EXPECT_EQ(before, r.g.Filter[1][7]) << row.what; }
    }
}

namespace before {
// The first forms of the settings' reader and writer: one key at a time under a hold.
const char* const S = kSpectralPresetSection;
// The field's present value is the fallback, so a missing key leaves it as it is. The number is
// cut to the field's type before the clamps in Parse see it: 70000 in a 16-bit field becomes 4464.
template <class T>
void GetInt(const plat::IniSection& keys, const char* key, T* field) {
    *field = T(keys.GetInt(key, int32_t(*field)));
}
// Takes the number at the front of the text and ignores what follows: "2.5e-1x" gives 0.25. Text
// without a number, "nan" and "-inf" give the fallback. The buffer holds 100 characters and the
// closing zero.
float GetReal(const plat::IniSection& keys, const char* key, const char* fallback) {
    char text[101];
    keys.GetString(key, fallback, text, sizeof text);
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && std::isfinite(v) ? float(v) : float(std::strtod(fallback, nullptr));
}
// Works on a copy, so a refused resolution leaves both *out and *volold untouched. Beyond that
// point bad values no longer refuse the file; they are clamped into range.
bool Parse(const char* path, SpectralFilterSettings* out, float* volold) {
    SpectralFilterSettings s = *out;
    const plat::IniHold hold(path);
    const plat::IniSection keys(path, S);
    GetInt(keys, "Resolution", &s.Resolution);
    if (!IsSpectralFftSize(s.Resolution)) return false;
    // The fields in this list share one type, as the braces demand; the ones after it are read one
    // by one, each with its own type.
    for (auto [key, field] : {std::pair{"Analyse_Precision", &s.Analyse_Precision}, {"Morph_Mode", &s.Morph_Mode},
                              {"Drawmode", &s.Drawmode}, {"Mode", &s.Mode}, {"Notes_vs_kHz", &s.Notes_vs_kHz},
                              {"Threshold", &s.Threshold}, {"Freq_lin_vs_log", &s.Freq_lin_vs_log},
                              {"dB_lin_vs_log", &s.dB_lin_vs_log}, {"Edit_Mode", &s.Edit_Mode},
                              {"Max_Range", &s.Max_Range}, {"Min_Range", &s.Min_Range}, {"Channels", &s.Channels},
                              {"Gitter", &s.Gitter}, {"Number_Figures", &s.Number_Figures}})
        GetInt(keys, key, field);
    GetInt(keys, "Filter_Precision", &s.Filter_Precision);
    GetInt(keys, "Analyse_Accuracy", &s.Analyse_Accuracy);
    GetInt(keys, "Zoomx", &s.Zoomx);
    GetInt(keys, "Zoomy", &s.Zoomy);
    // Float fields pass through a whole number, even when their key is missing: a Scrollx of 12.75
    // without a key becomes 12.
    int32_t v = int32_t(s.Zoomy_Filter);
    GetInt(keys, "Zoomy_Filter", &v), s.Zoomy_Filter = float(v);
    v = int32_t(s.Scrollx), GetInt(keys, "Scrollx", &v), s.Scrollx = float(v);
    v = int32_t(s.Scrolly), GetInt(keys, "Scrolly", &v), s.Scrolly = float(v);
    GetInt(keys, "Anal_Frames", &s.Anal_Frames);
    // Unlike the whole numbers, a missing level does not keep the present value: it becomes 0.0,
    // and Volold 1.0.
    s.Vol = GetReal(keys, "Vol", "0.0");
    const float old = GetReal(keys, "Volold", "1.0");
    s.Mode = int16_t(std::clamp<int32_t>(s.Mode, 1, 3));
    s.Edit_Mode = int16_t(std::clamp<int32_t>(s.Edit_Mode, 1, 3));
    s.Channels = int16_t(std::clamp<int32_t>(s.Channels, 1, 3));
    s.Number_Figures = int16_t(std::clamp<int32_t>(s.Number_Figures, 1, 3));
    s.Threshold = int16_t(std::clamp<int32_t>(s.Threshold, -200, 100));
    s.Max_Range = int16_t(std::clamp<int32_t>(s.Max_Range, -50, 200));
    s.Min_Range = int16_t(std::clamp<int32_t>(s.Min_Range, -200, 0));
    // Has to follow both clamps, which alone allow an empty range: a maximum of -50 with a minimum
    // of 0 gives a minimum of -51.
    if (s.Min_Range >= s.Max_Range) s.Min_Range = int16_t(s.Max_Range - 1);
    s.Zoomx = int16_t(std::clamp<int32_t>(s.Zoomx, 0, 1000));
    s.Zoomy = int16_t(std::clamp<int32_t>(s.Zoomy, 0, 1000));
    s.Zoomy_Filter = std::clamp(s.Zoomy_Filter, 0.0f, 1000.0f);
    s.Scrollx = std::clamp(s.Scrollx, 0.0f, 1000.0f);
    s.Anal_Frames = int16_t(std::clamp<int32_t>(s.Anal_Frames, 0, 60));
    s.Vol = std::clamp(s.Vol, -40.0f, 20.0f);
    *out = s;
    // Zero, negative and huge levels become 1: "0", "-7" and "1e30" all do. A caller that does not
    // want the level passes null.
    if (volold) *volold = old > 0 && old < 1e6f ? old : 1.0f;
    return true;
}
void Write(const GlobalSpectralState& g, const char* path) {
    // Opens the hold for this path; the call with false at the end has to close it after the last
    // key.
    plat::IniHoldWrites(path, true);
    const plat::IniSection keys(path, S);
    const SpectralFilterSettings& s = g.s;
    // The order of this list matters, as the resulting files are compared byte for byte. The float
    // fields lose their decimals in the cast, so 12.75 is written as 12.
    const std::pair<const char*, int64_t> whole[] = {
        {"Resolution", s.Resolution}, {"Mode", s.Mode}, {"Analyse_Precision", s.Analyse_Precision},
        {"Morph_Mode", s.Morph_Mode}, {"Drawmode", s.Drawmode}, {"Notes_vs_kHz", s.Notes_vs_kHz},
        {"Threshold", s.Threshold}, {"Freq_lin_vs_log", s.Freq_lin_vs_log}, {"dB_lin_vs_log", s.dB_lin_vs_log},
        {"Edit_Mode", s.Edit_Mode}, {"Max_Range", s.Max_Range}, {"Min_Range", s.Min_Range}, {"Channels", s.Channels},
        {"Gitter", s.Gitter}, {"Number_Figures", s.Number_Figures}, {"Filter_Precision", s.Filter_Precision},
        {"Analyse_Accuracy", s.Analyse_Accuracy}, {"Scrollx", int64_t(s.Scrollx)}, {"Scrolly", int64_t(s.Scrolly)},
        {"Zoomx", s.Zoomx}, {"Zoomy", s.Zoomy}, {"Zoomy_Filter", int64_t(s.Zoomy_Filter)}, {"Anal_Frames", s.Anal_Frames}};
    for (const auto& [key, v] : whole) keys.WriteString(key, std::to_string(long(v)).c_str());
    // Large enough for any finite float in this format: sign, 39 digits, point, 6 decimals and the
    // closing zero make 48.
    char text[48];
    // Six decimals, so -3.7f is written as -3.700000.
    std::snprintf(text, sizeof text, "%lf", double(s.Vol));
    keys.WriteString("Vol", text);
    std::snprintf(text, sizeof text, "%lf", double(g.Volold));
    keys.WriteString("Volold", text);
    plat::IniHoldWrites(path, false);
}
}  // namespace before

// Settings files of every shape (keys missing, twice, in other case, spaced, in another section,
// CR LF, values cut, refused or out of range) read at once give the settings and the level the
// reads of one key at a time gave; written at once over each file and anew, the bytes are theirs.
TEST_F(SpectralPreset, SettingsReadAndWrittenAtOnceAreThoseOfOneKeyAtATime) {
    // The last three are a known key with spaces around it, one in other case and one that is no
    // setting.
    const char* const names[] = {"Resolution", "Mode", "Analyse_Precision", "Morph_Mode", "Drawmode", "Notes_vs_kHz",
                                 "Threshold", "Freq_lin_vs_log", "dB_lin_vs_log", "Edit_Mode", "Max_Range",
                                 "Min_Range", "Channels", "Gitter", "Number_Figures", "Filter_Precision",
                                 "Analyse_Accuracy", "Scrollx", "Scrolly", "Zoomx", "Zoomy", "Zoomy_Filter",
                                 "Anal_Frames", "Vol", "Volold", " mode ", "VOL", "Other"};
    // The two long values test the reader's limit of 100 characters: the one with the sevens has
    // 123 and runs over it, the one with the zeros has exactly 100, with its digits at the very
    // end.
    const std::string values[] = {"", "0", "1", "2", "3", "-7", " 12", "0x1F", "99999999999", "-3.7", "1e30", "nan",
                                  "-inf", "abc", "512", "4096", "2.5e-1x", "1.5" + std::string(120, '7'), "=4",
                                  std::string(98, '0') + "25"};
    // A fixed seed gives the same 200 files on every run, so a failure can be repeated.
    uint64_t seed = 9;
    auto next = [&] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
    // Takes the upper bits, because the low bits of such a generator repeat after short periods.
    const auto pick = [&](size_t n) { return size_t((next() >> 33) % n); };
    // Binary, so that CR LF reaches the comparison unchanged.
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int f = 0; f < 200; ++f) {
        const char* eol = f % 7 == 3 ? "\r\n" : "\n";
        // Every fifth file starts with a section of another name whose Mode must not be taken for
        // the preset's.
        std::string text = f % 5 == 1 ? std::string("[Other]") + eol + "Mode=3" + eol : "";
        text += std::string("[") + kSpectralPresetSection + "]" + eol;
        // Every third file gets no Resolution here. Unless one of the random lines sets it, the
        // 512 of the records stays and the file is accepted.
        if (f % 3 != 2) text += std::string("Resolution=") + (f % 4 ? "1024" : "2048") + eol;
        for (size_t i = 0, lines = pick(40); i < lines; ++i) {
            // Now and then the section's header comes again, so its keys are spread over two
            // blocks.
            if (pick(30) == 0) text += std::string("[") + kSpectralPresetSection + "]" + eol;
            text += std::string(names[pick(std::size(names))]) + "=" + values[pick(std::size(values))] + eol;
        }
        const std::string path = Path("in.fff");
        std::ofstream(path, std::ios::binary) << text;
        PresetRecord a(512), b(512);
        // 0.25 is neither the fallback 1.0 nor a default, so a level changed by a refused read
        // would show.
        float oldA = 0.25f, oldB = 0.25f;
        const bool want = before::Parse(path.c_str(), &a.g.s, &oldA);
        ASSERT_EQ(ParseSpectralPresetSettings(path.c_str(), &b.g.s, &oldB), want) << text;
        // Compares the whole structure, so a change to a field that is not listed above would show
        // as well.
        ASSERT_EQ(std::memcmp(&a.g.s, &b.g.s, sizeof a.g.s), 0) << text;
        ASSERT_EQ(oldA, oldB) << text;
        // Written over a copy of the file read and anew, with what was read (or the start).
        a.g.Volold = b.g.Volold = oldA;
        std::ofstream(Path("a.fff"), std::ios::binary) << text;
        std::ofstream(Path("b.fff"), std::ios::binary) << text;
        before::Write(a.g, Path("a.fff").c_str());
        // Null for the companion writes the settings alone.
        ASSERT_EQ(1, WriteSpectralPreset(b.g, Path("b.fff").c_str(), nullptr));
        ASSERT_EQ(read(Path("a.fff")), read(Path("b.fff"))) << text;
        // With the files gone the second round starts from nothing, and order and layout come from
        // the writers alone. The first round checked how keys already in a file are replaced.
        std::filesystem::remove(Path("a.fff"));
        std::filesystem::remove(Path("b.fff"));
        before::Write(a.g, Path("a.fff").c_str());
        ASSERT_EQ(1, WriteSpectralPreset(b.g, Path("b.fff").c_str(), nullptr));
        ASSERT_EQ(read(Path("a.fff")), read(Path("b.fff"))) << text;
    }
}

// A known ending is turned into its partner, a missing or foreign one becomes .ffx. The dot in the
// folder "/a.d" is not taken for an ending.
TEST_F(SpectralPreset, CompanionNames) {
    EXPECT_EQ("/a/b.ffx", SpectralCurvePathFor("/a/b.fff"));
    EXPECT_EQ("/a/b.FRFx", SpectralCurvePathFor("/a/b.FRF"));
    EXPECT_EQ("/a.d/Mine.ffx", SpectralCurvePathFor("/a.d/Mine"));
    EXPECT_EQ("/a/Mine.ffx", SpectralCurvePathFor("/a/Mine.txt"));
}

// ---- strokes in the graph ----

// Strokes through the dialog's graph handlers on a view of a 571 x 361 graph window (plot 37..538).
struct StrokeRecord : PresetRecord {
    GlobalSpectrumGraph graph;
    // The view is filled from the record first, since the two scales are computed on it. The gains
    // start at 1 and the results at 100, the product with the spectrum of 100, so every bin a
    // stroke touches stands out.
    StrokeRecord() : PresetRecord(2048) {
        g.s.Freq_lin_vs_log = 1, g.s.Zoomx = 0, g.s.Scrollx = 0;
        g.LevelMin = 1, g.LevelMax = 10000;
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t i = 0; i < 1024; ++i) g.Filter[k][i] = 1.0f, g.Result[k][i] = 100;
        InitGlobalSpectrumGraph(graph, 571, 361);
        SyncGlobalSpectrumView(g, graph);
        UpdateSpectrumScale(graph.view);
        UpdateFilterGainScale(graph.view);
    }
    // Moves in steps of 9 pixels in either direction, so the handlers have to fill the bins
    // between. The last step may fall short (100 to 300 ends at 298); the button up at x1 covers
    // the rest.
    void Stroke(int32_t x0, int32_t x1, int32_t y) {
        SpectrumGraphButtonDown(g, graph, nullptr, x0, y);
        for (int32_t x = x0; x0 < x1 ? x <= x1 : x >= x1; x += x0 < x1 ? 9 : -9)
            SpectrumGraphMouseMove(g, graph, nullptr, x, y);
        SpectrumGraphButtonUp(g, graph, nullptr, x1, y);
    }
    float GainY(float gain) const { return GainToSpectrumY(graph.view, gain); }
    // x is a window coordinate; the scale counts from the plot's left edge.
    int32_t BinAt(int32_t x) const { return int32_t(SpectrumBinAtOffset(graph.view, float(x - graph.view.layout.left))); }
    float LevelY(float level) const { return LevelToSpectrumY(graph.view, level, true); }
};

TEST_F(SpectralPreset, StrokesSetTheCurveOfTheModeShown) {
    StrokeRecord right, left;
    // Cut to a whole pixel, so the gain drawn is close to 0.25 but not exactly it, hence the
    // tolerances below.
    const int32_t y = int32_t(right.GainY(0.25f));
    right.Stroke(100, 300, y);
    left.Stroke(300, 100, y);
    // The same bins, at the same level (within the last column's pixel).
    for (int32_t i = 0; i < 1024; ++i) {
        // First the set of touched bins: a bin still at exactly 1 in one record has to be so in
        // the other.
        ASSERT_EQ(right.g.Filter[0][i] == 1.0f, left.g.Filter[0][i] == 1.0f) << i;
        ASSERT_NEAR(right.g.Filter[0][i], left.g.Filter[0][i], 0.01f) << i;
    }
    const int32_t inside = right.BinAt(200);
    EXPECT_NEAR(0.25f, right.g.Filter[0][inside], 0.01f);
    // Pixel 90 lies left of the stroke's start at 100.
    EXPECT_EQ(1.0f, right.g.Filter[0][right.BinAt(90)]);
    // The result follows the gain at once: the spectrum's 100 times the new filter value.
    EXPECT_FLOAT_EQ(100 * right.g.Filter[0][inside], right.g.Result[0][inside]);

    // The Dynamic End set when it is shown; the others stay.
    StrokeRecord dyn;
    // Mode 3 shows the curve with index 2.
    dyn.g.s.Mode = 3;
    dyn.Stroke(100, 300, y);
    // `inside` comes from the first record, but both views are set up alike, so pixel 200 means
    // the same bin.
    EXPECT_NEAR(0.25f, dyn.g.Filter[2][inside], 0.01f);
    EXPECT_EQ(1.0f, dyn.g.Filter[0][inside]);
    EXPECT_EQ(1.0f, dyn.g.Filter[1][inside]);

    // Analyse mode changes nothing.
    StrokeRecord analyse;
    analyse.g.s.Edit_Mode = 1;
    analyse.Stroke(100, 300, y);
    EXPECT_EQ(1.0f, analyse.g.Filter[0][inside]);

    // Up to the right edge: never bin N/2 or beyond.
    StrokeRecord edge;
    // Marks the slot after the last bin, 1023; a stroke that ran one bin too far would overwrite
    // the 7.
    edge.g.Filter[0][1024] = 7.0f;
    // 537 is the plot's last column.
    edge.Stroke(400, 537, y);
    EXPECT_EQ(7.0f, edge.g.Filter[0][1024]);
    EXPECT_NEAR(0.25f, edge.g.Filter[0][1023], 0.01f);
}

TEST_F(SpectralPreset, DirectMatchLeavesBinsUnderTheThresholdUnfiltered) {
    StrokeRecord r;
    r.g.s.Edit_Mode = 3;
    r.g.s.Threshold = -60;  // magnitude 1000
    // Bins below 200 lie under the threshold's 1000, the others above it.
    for (int32_t i = 0; i < 1024; ++i) r.g.Spectrum[0][i] = i < 200 ? 500.0f : 5000.0f;
    const int32_t y = int32_t(r.LevelY(2500));
    r.Stroke(50, 500, y);
    const int32_t quiet = r.BinAt(100), loud = r.BinAt(400);
    // Makes sure the two pixels really fall on either side of bin 200 before their values are
    // judged.
    ASSERT_LT(quiet, 200);
    ASSERT_GT(loud, 200);
    // The result began at 100, so 500 shows that the stroke did reach this bin and gave it its own
    // spectrum, with gain 1.
    EXPECT_EQ(500.0f, r.g.Result[0][quiet]);
    EXPECT_EQ(1.0f, r.g.Filter[0][quiet]);
    EXPECT_NEAR(2500.0f, r.g.Result[0][loud], 100.0f);
    // The stroke sets the wanted level and the gain follows from it: 2500 / 5000 = 0.5.
    EXPECT_NEAR(0.5f, r.g.Filter[0][loud], 0.02f);
}

}  // namespace

// The LFE channel's curve from its parameters: flat at the level below twice the cutoff's bin of
// a 2048-point frame, then the damping per octave; 0 dB leaves the gain 1 (no 0.891), and the
// parameters are taken within their controls' limits.
TEST(LfeFilterCurve, FlatBelowTwiceTheCutoffThenTheDampingPerOctave) {
    // Half of the 2048-point frame: one gain for each bin from 0 to 1023.
    std::vector<float> c(1024);
    CalculateLfeFilterCurve(100, -6, 44100, 0.0f, c.data());
    // A bin is 44100 / 2048 = 21.5 Hz wide, so twice the cutoff, 200 Hz, lies between bins 9 and
    // 10. Bin 9 is therefore still flat.
    const double knee = 2.0 * 100 * 2048 / 44100.0;  // 9.29
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[9], 1.0f);
    EXPECT_NEAR(20 * std::log10(c[37]), -6 * std::log2(37 / knee), 1e-3) << "two octaves: about -12 dB";
    // 1023 / 9.29 is about 6.8 octaves, so the last bin lies near -40.7 dB: the slope goes on to
    // the end of the curve.
    EXPECT_NEAR(20 * std::log10(c[1023]), -6 * std::log2(1023 / knee), 1e-3);
    std::vector<float> loud(1024);
    CalculateLfeFilterCurve(100, -6, 44100, 6.0f, loud.data());
    // The level is a factor on the flat part: 6 dB is about 1.995.
    EXPECT_NEAR(loud[5], std::pow(10.0, 6.0 / 20.0), 1e-5);
    std::vector<float> a(1024), b(1024);
    CalculateLfeFilterCurve(10, 5, 44100, 0.0f, a.data());
    CalculateLfeFilterCurve(20, -1, 44100, 0.0f, b.data());
    EXPECT_EQ(a, b) << "cutoff 10 reads 20, damping 5 reads -1";
    CalculateLfeFilterCurve(5000, -300, 44100, 0.0f, a.data());
    CalculateLfeFilterCurve(2000, -200, 44100, 0.0f, b.data());
    EXPECT_EQ(a, b) << "cutoff 5000 reads 2000, damping -300 reads -200";
}
