// The multiband preset files (".mdy"): the round trip in the file's key order with Version
// "602", files of other versions read alike, the defaults of a missing key or section, a band
// Type outside 1..7 keeping that band's mode, and values out of range brought into the
// engine's.
#include <gtest/gtest.h>
#include <algorithm>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>
#include <sstream>
#include <string>

#include "EditTestEnv.h"
#include "edit/MultibandPresets.h"
#include "edit/PresetIni.h"
#include "platform/base/Ini.h"

using edittest::Folder;

namespace {

// Writes one key into the section the preset reader looks in, which builds files the preset writer
// itself would not make.
void Put(const std::string& path, const char* key, const char* value) {
    plat::IniWriteString(path.c_str(), "MultiDynamics", key, value);
}
// The raw text of the file, for checks of key order and number format that reading the values back
// would not show.
std::string Text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(MultibandPresets, RoundTripInTheFilesOrder) {
    Folder folder;
    MultibandWorking w = DefaultMultibandPreset();
    // The fractions here are exact in binary and within six decimals, so the values can be
    // compared after the round trip without a tolerance.
    w.bands[1].type = 3, w.bands[1].thresholdDb = -12.5f, w.bands[1].ratio = 20, w.bands[1].attackMs = 0.5f;
    w.bands[1].releaseMs = 250, w.bands[1].gateDb = -60, w.bands[1].outputGainDb = 4.25f;
    w.settings.Band = 2, w.settings.Freq_1 = 150, w.settings.Freq_2 = 1500, w.settings.Freq_3 = 9000;
    w.settings.Filtertype = 3, w.settings.Quality = 4, w.settings.MuteFlag = 1, w.settings.Vol = -3.5f;
    w.settings.DisPrev = 0, w.settings.PrevLen = 8000;
    w.MuteChannel = 2, w.scalex = 1, w.scaley = 2, w.LinkFlag = 0;
    const std::string path = folder.path + "/Setup.mdy";
    // A Version already in the file has to be replaced by 602, while the unknown key below must
    // survive the write.
    Put(path, "Version", "7000");
    Put(path, "Other", "kept");
    ASSERT_TRUE(WriteMultibandPreset(path.c_str(), w));
    const std::string text = Text(path);
    EXPECT_NE(text.find("Version=602"), std::string::npos);
    EXPECT_NE(text.find("Other=kept"), std::string::npos) << "keys not in the table stay";
    EXPECT_NE(text.find("Threshold2=-12.500000"), std::string::npos) << "reals as %lf";
    // The last key of band 1 stands before the first of band 2, so a band's keys lie together. The
    // shared settings come after band 4.
    EXPECT_LT(text.find("Volband1="), text.find("Type2=")) << "band by band";
    EXPECT_LT(text.find("Volband4="), text.find("Band="));
    EXPECT_LT(text.find("DisPrev="), text.find("PrevLen="));
    MultibandWorking b;
    ASSERT_TRUE(ReadMultibandPreset(path.c_str(), &b));
    EXPECT_EQ(b.bands[1].type, 3);
    EXPECT_EQ(b.bands[1].thresholdDb, -12.5f);
    EXPECT_EQ(b.bands[1].ratio, 20.0f);
    EXPECT_EQ(b.bands[1].attackMs, 0.5f);
    EXPECT_EQ(b.bands[1].releaseMs, 250.0f);
    EXPECT_EQ(b.bands[1].gateDb, -60.0f);
    EXPECT_EQ(b.bands[1].outputGainDb, 4.25f);
    EXPECT_EQ(b.settings.Band, 2);
    EXPECT_EQ(b.settings.Freq_3, 9000);
    EXPECT_EQ(b.settings.Filtertype, 3);
    EXPECT_EQ(b.settings.Quality, 4);
    EXPECT_EQ(b.settings.MuteFlag, 1);
    EXPECT_EQ(b.settings.Vol, -3.5f);
    EXPECT_EQ(b.settings.DisPrev, 0);
    EXPECT_EQ(b.settings.PrevLen, 8000);
    EXPECT_EQ(b.MuteChannel, 2);
    EXPECT_EQ(b.scalex, 1);
    EXPECT_EQ(b.LinkFlag, 0);
}

// Each row is a small file made key by key. What a row leaves out is as much part of the test as
// what it gives.
TEST(MultibandPresets, LegacyAndDamagedFiles) {
    Folder folder;
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        // A plain function pointer, so the checks in the table cannot capture and see just the
        // preset they are given.
        void (*check)(const MultibandWorking&);
    };
    const Row rows[] = {
        {"v602", {{"Version", "602"}, {"Ratio1", "2.5x"}}, [](const MultibandWorking& w) {
             EXPECT_EQ(w.bands[0].ratio, 2.5f) << "text after the number ignored";
         }},
        {"v7000", {{"Version", "7000"}, {"Ratio1", "2.5"}}, [](const MultibandWorking& w) {
             EXPECT_EQ(w.bands[0].ratio, 2.5f) << "another version read alike";
         }},
        {"none", {{"Freq_1", "300"}}, [](const MultibandWorking& w) {
             EXPECT_EQ(w.settings.Freq_1, 300);
             EXPECT_EQ(w.settings.Freq_3, 5000) << "the file's default, not the dialog's first-use one";
             EXPECT_EQ(w.settings.DisPrev, 1);
             EXPECT_EQ(w.settings.PrevLen, 20000);
             EXPECT_EQ(w.bands[3].attackMs, 1.0f);
         }},
        {"types", {{"Type2", "9"}, {"Type3", "6"}}, [](const MultibandWorking& w) {
             EXPECT_EQ(w.bands[1].type, 5) << "a Type outside 1..7 keeps the band's mode";
             EXPECT_EQ(w.bands[2].type, 6);
         }},
        {"ranges",
         {{"Filtertype", "7"}, {"Quality", "0"}, {"Band", "9"}, {"Ratio2", "0"}, {"PrevLen", "99999"}, {"Vol", "nan"}},
         [](const MultibandWorking& w) {
             EXPECT_EQ(w.settings.Filtertype, 4);
             EXPECT_EQ(w.settings.Quality, 1);
             EXPECT_EQ(w.settings.Band, 4);
             EXPECT_EQ(w.bands[1].ratio, 0.1f) << "a ratio of 0 would give infinite gains";
             EXPECT_EQ(w.settings.PrevLen, 20000);
             EXPECT_EQ(w.settings.Vol, 0.0f) << "not a number: the default";
         }},
    };
    // Each row has its own file, since keys stay in a file and would mix with those of the next
    // row.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = folder.path + "/" + r.name + ".mdy";
        for (const auto& [key, value] : r.keys) Put(path, key, value);
        MultibandWorking w;
        // The types are set before reading, so that a kept mode can be told from a default: in the
        // "types" row Type2 = 9 leaves the 5, while Type3 = 6 replaces it.
        for (DynamicsRecord& b : w.bands) b.type = 5;
        ASSERT_TRUE(ReadMultibandPreset(path.c_str(), &w));
        r.check(w);
    }
    MultibandWorking w;
    // The result is false, but the preset is still filled, so a caller that goes on has usable
    // values.
    EXPECT_FALSE(ReadMultibandPreset((folder.path + "/missing.mdy").c_str(), &w));
    EXPECT_EQ(w.settings.Freq_2, 2000) << "a missing file gives the defaults";
    EXPECT_EQ(w.settings.Filtertype, 2);
}

// The real-time editor's form: "Version" decides the look-ahead keys and the crossover design;
// its own files ("7000", gates as reals) come back whole; a "Gate2" of -100.000000 reads -100.
TEST(MultibandPresets, EffectFormFollowsTheVersion) {
    Folder folder;
    // What is expected for one Version: the number reported, the two look-ahead values and the
    // choice of crossover design.
    struct Case {
        const char* version;  // null: no key
        int32_t read, disPrev, prevLen;
        bool oldDesign;
    } cases[] = {
        {nullptr, 0, 0, 12000, true},
        {"601", 601, 0, 12000, true},
        {"602", 602, 0, 12000, false},
        {"7000", 7000, 1, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "none");
        const std::string path = folder.path + "/V" + (c.version ? c.version : "none") + ".mdy";
        if (c.version) Put(path, "Version", c.version);
        // The same look-ahead keys go into each file. Just version 7000 takes them over; the
        // others come back with 0 and 12000 although the file says 1 and 3000.
        Put(path, "DisPrev", "1");
        Put(path, "PrevLen", "3000");
        Put(path, "Gate2", "-100.000000");
        MultibandWorking w;
        // Starts at -1, so the 0 reported for a file without the key is seen to have been written
        // by the reader.
        int32_t version = -1;
        ASSERT_TRUE(ReadMultibandPreset(path.c_str(), &w, MultibandPresetForm::kEffect, &version));
        EXPECT_EQ(version, c.read);
        EXPECT_EQ(w.settings.DisPrev, c.disPrev);
        EXPECT_EQ(w.settings.PrevLen, c.prevLen);
        EXPECT_EQ(w.bands[1].gateDb, -100.0f);
        // The two rules part at different versions: 602 already has the newer design, but its
        // look-ahead keys are still ignored.
        EXPECT_EQ(MultibandPresetUsesOldFilterDesign(version), c.oldDesign);
    }
    // The second half writes in the effect form: the same keys, but Version 7000 and look-ahead
    // values that are read back.
    MultibandWorking w = DefaultMultibandPreset();
    w.bands[2].gateDb = -42, w.settings.DisPrev = 0, w.settings.PrevLen = 9000, w.settings.Freq_2 = 2500;
    const std::string path = folder.path + "/Effect.mdy";
    ASSERT_TRUE(WriteMultibandPreset(path.c_str(), w, MultibandPresetForm::kEffect));
    const std::string text = Text(path);
    EXPECT_NE(text.find("Version=7000"), std::string::npos) << text;
    EXPECT_NE(text.find("Gate3=-42.000000"), std::string::npos) << text;
    MultibandWorking b;
    int32_t version = 0;
    ASSERT_TRUE(ReadMultibandPreset(path.c_str(), &b, MultibandPresetForm::kEffect, &version));
    EXPECT_EQ(version, 7000);
    EXPECT_EQ(b.bands[2].gateDb, -42.0f);
    EXPECT_EQ(b.settings.DisPrev, 0);
    EXPECT_EQ(b.settings.PrevLen, 9000);
    EXPECT_EQ(b.settings.Freq_2, 2500);
}

// The preset files' numbers are written and read as snprintf("%lf") and strtod did: the
// same text for every double, the same double and end for every text.
TEST(MultibandPresets, NumbersAreWrittenAndReadAsWithTheCLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    // Edge values: both zeros, numbers close to halfway at the sixth decimal, very large powers of
    // ten, the limits of double, infinities and both signs of NaN.
    std::vector<double> values = {0.0, -0.0, 1, -1, 0.5, 1e-7, 5e-7, -5e-7, 1.5e-6, 2.5e-6, 0.0000005000000000001,
                                  123456.7890125, 0.1, 0.3, 2.675, 1e15, 1e20, 1e22, 1e40, 1e55, 1e56, 1e57, 1e60,
                                  DBL_MAX, -DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), inf, -inf,
                                  std::nan(""), -std::nan("")};
    // A fixed seed with a plain linear congruential step, so a failing value comes up again in the
    // next run. The unsigned product wraps by definition.
    uint64_t seed = 7;
    auto next = [&] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = next();
        double d;
        // Random bits taken as a double reach the whole range of exponents, and also infinities
        // and NaNs.
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(d);
        // 24 random bits around zero, divided by 1000: values from about -8388.6 to 8388.6 that
        // have gone through float, as preset values do.
        values.push_back(double(float(int64_t(next() >> 40) - (int64_t(1) << 23)) / 1000.0f));
        // Steps of an eighth from -1000 upwards, which six decimals can show exactly.
        values.push_back(double(int64_t(next() >> 44)) / 8.0 - 1000.0);
    }
    // Texts at the edges of the number grammar: an exponent without digits, a lone sign or point,
    // hex, words, junk after the number, overflow, underflow, and decimals next to a rounding
    // boundary.
    std::vector<std::string> texts = {"", "-", "+1", " 1", "\t2", "0x1p3", "-0x10", "0X8", "inf", "-inf", "nan",
                                      "infinity", "1e400", "-1e400", "1e-400", "4.9e-324", "2.4e-324", "2.5e-324",
                                      "1e-310", ".5", "-.5", "5.", ".", "-.", ".e5", "1e", "1e+", "1e+5x", "00012",
                                      "1,5", "1.5.5", "--1", "-0", "0.000000", "7 ", "12abc",
                                      "1" + std::string(400, '0') + ".5", "0." + std::string(400, '0') + "1",
                                      "9007199254740993", "2.2250738585072011e-308", "1.7976931348623158e308",
                                      "1.7976931348623159e308"};
    for (double v : values) {
        // 64 bytes are too few for the largest values: DBL_MAX has 309 digits before the point.
        // snprintf then cuts the text to 63 characters, and FormatReal must cut it at the same
        // place.
        char ours[64], theirs[64];
        presetini::FormatReal(v, ours, sizeof ours);
        std::snprintf(theirs, sizeof theirs, "%lf", v);
        ASSERT_STREQ(ours, theirs);
        // The written text joins the list to be read, together with the shortest form and the one
        // with 17 digits, so each value is also parsed in three spellings.
        texts.emplace_back(theirs);
        // to_chars writes no ending zero. It gets 63 of the 64 bytes, so there is room to set one
        // where it stopped.
        char shortest[64];
        *std::to_chars(shortest, shortest + 63, v).ptr = 0;
        texts.emplace_back(shortest);
        std::snprintf(shortest, sizeof shortest, "%.17g", v);
        texts.emplace_back(shortest);
    }
    for (const std::string& t : texts) {
        const char* stop = nullptr;
        const double ours = presetini::ParseNumber(t.c_str(), &stop);
        char* end = nullptr;
        const double theirs = std::strtod(t.c_str(), &end);
        // Compared as bytes, because == would hold 0 and -0 equal and find a NaN unequal to
        // itself.
        ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << t;
        // Both pointers lead into the same text, so they must stop at the same character; with
        // nothing read, that is its beginning.
        ASSERT_EQ(stop, end) << t;
    }
}

}  // namespace

namespace {
// The first form of presetini::NumberOf: the value copied (cut to 63 bytes) and ended by a zero,
// then read by strtod.
double NumberOfByCopy(const char* value, size_t size, double fallback) {
    char text[64];
    // A null value counts as empty, whatever size is given. One byte of the 64 is kept for the
    // ending zero.
    const size_t n = value ? std::min(size, sizeof text - 1) : 0;
    if (n) std::memcpy(text, value, n);
    text[n] = 0;
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    // The fallback stands for two cases: no number at the start, and a result that is infinite or
    // not a number, so "1e400" and "nan" both give it.
    return end == text || !std::isfinite(d) ? fallback : d;
}
}  // namespace

// A value read at once (not ended by a zero) gives the number its zero-ended copy gave, for
// every text and every length it is cut to: signs, blanks, exponents, hex, words, junk after
// the number, a zero inside, overflow and texts past the copy's 63 bytes.
TEST(MultibandPresets, NumbersOfValuesReadAtOnceAreThoseOfTheirCopies) {
    // Strings with a zero inside are given their length, or they would end at that zero. Their
    // literals are split after "\0" because a digit right behind it would be read as part of the
    // octal escape. The long ones lie around the 63-byte cut: 62 ones and "e5" lose the 5 and end
    // in a bare "e".
    std::vector<std::string> texts = {"", "-", "+", "+1", "-+1", " 1", "\t2", " -3", "0x1p3", "-0x10", "0X8", "0x",
                                      "-0x", "inf", "-inf", "nan", "-nan", "infinity", "1e400", "-1e400", "1e-400",
                                      "4.9e-324", "2.4e-324", "1e-310", ".5", "-.5", "5.", ".", "-.", ".e5", "1e",
                                      "1e+", "1e-", "1E5", "1e+5x", "00012", "1,5", "1.5.5", "--1", "-0", "0.000000",
                                      "7 ", "12abc", "abc", "=1", "1\r", "1 2", "9007199254740993",
                                      "1.7976931348623159e308", "0.1e-2147483649", "1e2147483648",
                                      std::string("1\0" "5", 3), std::string("-\0" "1", 3), std::string("\0" "1", 2),
                                      "1" + std::string(70, '0'), "0." + std::string(70, '0') + "1",
                                      "-" + std::string(62, '9'), std::string(62, '1') + "e5"};
    uint64_t seed = 11;
    auto next = [&] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
    // The characters numbers are made of, with blanks and a few letters. The ending zero is left
    // out of the draw by the "- 1" below.
    const char parts[] = "0123456789-+.eEx \t\rn";
    for (int i = 0; i < 4000; ++i) {
        std::string t;
        // Five random bits give a length of 0 to 31; an empty text may come up.
        for (uint64_t k = 0, n = next() >> 59; k < n; ++k) t += parts[(next() >> 40) % (sizeof parts - 1)];
        texts.push_back(t);
        char number[40];
        // A precision of 0 to 15 digits, which brings both plain and exponent forms out of "%g".
        std::snprintf(number, sizeof number, "%.*g", int(next() >> 60), double(int64_t(next() >> 20)) * 1e-6);
        texts.emplace_back(number);
    }
    // A value other than 0, so taking the fallback can be told from having read a zero.
    const double fallback = -1234.5;
    for (const std::string& t : texts)
        for (size_t size = 0; size <= t.size() + 1; ++size) {
            // The text is not ended at the cut, so the rest of it still follows in memory. "1E5"
            // cut to 2 must give 1, as its copy "1E" does; a reader that looked past the length
            // would give 100000.
            const size_t n = std::min(size, t.size());
            const double ours = presetini::NumberOf(t.data(), n, fallback);
            const double theirs = NumberOfByCopy(t.data(), n, fallback);
            // Compared as bytes so that a lost sign of -0 is noticed.
            ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << t << " cut to " << n;
        }
    // A null pointer gives the fallback even with a size that is not 0, so the pointer has to be
    // tested before the length is used.
    EXPECT_EQ(presetini::NumberOf(nullptr, 5, fallback), fallback);
}
