// The dynamics and distortion preset files: round trips in each writer's key order, the legacy
// file without Version, and the clamps of the readers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "edit/DynamicsPresets.h"
#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

using edittest::Folder;

namespace {

std::string Key(const std::string& path, const char* key) {
    char text[64] = "";
    plat::IniGetString(path.c_str(), "Dynamics", key, "<none>", text, sizeof text);
    return text;
}

TEST(DynamicsPresets, CompressorAndOldEditorRoundTripsAndTheLegacyFile) {
    Folder folder;
    DynamicsPreset p;
    // All of these differ from the values the reader takes for a missing key, so a key that is
    // lost on the way shows. The reals have short binary fractions, so six decimals bring them
    // back exactly.
    p.type = 7, p.threshold = -18.5f, p.ratio = 3.25f, p.attack = 5.5f, p.release = 250.0f;
    p.gate = -60, p.distortion = 40, p.distDb = -12, p.gain = 2.5f, p.disPrev = 1, p.prevLen = 3000;
    const std::string compressor = folder.path + "/c.dyn";
    ASSERT_TRUE(WriteCompressorPreset(compressor.c_str(), p));
    EXPECT_EQ(Key(compressor, "Threshold"), "-18.500000") << "reals with %lf";
    EXPECT_EQ(Key(compressor, "Gate"), "-60");
    EXPECT_EQ(Key(compressor, "Version"), "<none>") << "the compressor writes no Version";
    DynamicsPreset back;
    ASSERT_TRUE(ReadDynamicsPreset(compressor.c_str(), &back));
    EXPECT_EQ(back.type, 7);
    EXPECT_EQ(back.threshold, -18.5f);
    EXPECT_EQ(back.ratio, 3.25f);
    EXPECT_EQ(back.attack, 5.5f);
    EXPECT_EQ(back.release, 250.0f);
    EXPECT_EQ(back.gate, -60);
    EXPECT_EQ(back.distortion, 40);
    EXPECT_EQ(back.distDb, -12);
    EXPECT_EQ(back.gain, 2.5f);
    // The preset written had 1 and 3000 here. The compressor file carries neither key, so the
    // reader's own values must appear.
    EXPECT_EQ(back.disPrev, 0) << "no Version: the look-ahead on";
    EXPECT_EQ(back.prevLen, 12000) << "with 12000 samples";

    const std::string old = folder.path + "/o.dyn";
    ASSERT_TRUE(WriteOldDynamicsPreset(old.c_str(), p));
    EXPECT_EQ(Key(old, "Version"), "7000");
    EXPECT_EQ(Key(old, "Distortion"), "<none>");
    ASSERT_TRUE(ReadDynamicsPreset(old.c_str(), &back));
    // With Version 7000 in the file the reader takes DisPrev and PrevLen from it, unlike above.
    EXPECT_EQ(back.disPrev, 1);
    EXPECT_EQ(back.prevLen, 3000);

    const std::string dis = folder.path + "/d.dis";
    // This file holds just the two distortion values. The same reader takes it and fills in
    // everything else.
    ASSERT_TRUE(WriteDistortionPreset(dis.c_str(), -100, -30));
    ASSERT_TRUE(ReadDynamicsPreset(dis.c_str(), &back));
    EXPECT_EQ(back.distortion, -100);
    EXPECT_EQ(back.distDb, -30);
    EXPECT_EQ(back.type, 1) << "missing keys: their defaults";
    EXPECT_EQ(back.threshold, -6.0f);

    // A missing file is reported as false, and the preset still holds the default release of 100.
    EXPECT_FALSE(ReadDynamicsPreset((folder.path + "/none.dyn").c_str(), &back));
    EXPECT_EQ(back.release, 100.0f);
}

TEST(DynamicsPresets, ValuesAreClampedAndNonFiniteOnesTakeTheirDefaults) {
    Folder folder;
    const std::string path = folder.path + "/odd.dyn";
    struct Entry {
        const char* key;
        const char* value;
    };
    // Nearly every value lies outside its range or is no finite number. Version has to be there
    // with 7000, or DisPrev and PrevLen would not be read at all.
    for (const Entry& e : {Entry{"Version", "7000"}, Entry{"Type", "9"}, Entry{"Threshold", "12"},
                           Entry{"Ratio", "0.2"}, Entry{"Attack", "0"}, Entry{"Release", "1e9"},
                           Entry{"Gate", "-300"}, Entry{"Distortion", "250"}, Entry{"DistDB", "5"},
                           Entry{"Gain", "nan"}, Entry{"PrevLen", "20000"}, Entry{"DisPrev", "abc"}})
        ASSERT_TRUE(plat::IniWriteString(path.c_str(), "Dynamics", e.key, e.value));
    DynamicsPreset p;
    ASSERT_TRUE(ReadDynamicsPreset(path.c_str(), &p));
    // The mode is not clamped like the others: 9 becomes 0 and not 7.
    EXPECT_EQ(p.type, 0) << "a mode outside 1..7 leaves the dialog's";
    EXPECT_EQ(p.threshold, 0.0f);
    EXPECT_EQ(p.ratio, 1.0f);
    EXPECT_FLOAT_EQ(p.attack, 0.1f);
    EXPECT_EQ(p.release, 10000.0f);
    EXPECT_EQ(p.gate, -100);
    EXPECT_EQ(p.distortion, 100);
    EXPECT_EQ(p.distDb, 0);
    EXPECT_EQ(p.gain, 0.0f) << "not finite: the default";
    EXPECT_EQ(p.prevLen, 12000);
    EXPECT_EQ(p.disPrev, 0) << "no number: the default";
}

// The writers as they were, one call into the settings layer a key: a save to a new file and
// over a file holding other keys, other sections and some of the same keys gives their bytes.
TEST(DynamicsPresets, WrittenAsTheOneKeyAtATimeCalls) {
    // The reference writer for both formats. The flag old adds Version, DisPrev and PrevLen and
    // leaves out the two distortion keys.
    const auto oldWrite = [](const std::string& path, const DynamicsPreset& p, bool old) {
        // Paired with the call at the end for the same path, so that the file is complete before
        // it is compared.
        plat::IniHoldWrites(path.c_str(), true);
        const plat::IniSection keys(path.c_str(), "Dynamics");
        char text[64];
        const auto putInt = [&](const char* key, long v) {
            std::snprintf(text, sizeof text, "%ld", v);
            keys.WriteString(key, text);
        };
        const auto putReal = [&](const char* key, double v) {
            std::snprintf(text, sizeof text, "%lf", v);
            keys.WriteString(key, text);
        };
        // The order of the calls is part of the format: keys that are new to a file end up in it
        // in this order, and the files are compared byte by byte.
        if (old) putInt("Version", 7000);
        putInt("Type", p.type);
        putReal("Threshold", p.threshold);
        putReal("Ratio", p.ratio);
        putReal("Attack", p.attack);
        putReal("Release", p.release);
        putInt("Gate", p.gate);
        if (!old) putInt("Distortion", p.distortion), putInt("DistDB", p.distDb);
        putReal("Gain", p.gain);
        if (old) putInt("DisPrev", p.disPrev), putInt("PrevLen", p.prevLen);
        plat::IniHoldWrites(path.c_str(), false);
    };
    // Binary mode keeps CR LF as it is. A file that cannot be opened gives an empty string.
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    DynamicsPreset a, b;
    b.type = 7, b.threshold = -59.999f, b.ratio = 19.5f, b.attack = 0.1f, b.release = 9999.75f, b.gate = -3;
    b.distortion = -100, b.distDb = 0, b.gain = -20.0f, b.disPrev = 1, b.prevLen = 12000;
    // The empty text stands for no file at all. The others have a section following, CR LF line
    // ends, and a last line without a line end.
    const std::string starts[] = {"", "[Dynamics]\nGain=1\nOther=2\n\n[Next]\nType=3\n",
                                  "[Dynamics]\r\nType=9\r\nThreshold=1\r\n", "[Other]\nx=1"};
    Folder folder;
    for (const DynamicsPreset* p : {&a, &b})
        for (const std::string& start : starts)
            for (bool old : {false, true}) {
                const std::string x = folder.path + "/old.dyn", y = folder.path + "/new.dyn";
                // Both files of the round before are removed, or the case without a file would
                // start from old contents.
                std::filesystem::remove(x), std::filesystem::remove(y);
                if (!start.empty()) std::ofstream(x, std::ios::binary) << start, std::ofstream(y, std::ios::binary) << start;
                oldWrite(x, *p, old);
                ASSERT_TRUE(old ? WriteOldDynamicsPreset(y.c_str(), *p) : WriteCompressorPreset(y.c_str(), *p));
                ASSERT_EQ(slurp(y), slurp(x)) << start << (old ? " old" : "");
            }
}

// A gathering of more keys than it holds writes none of them and says so.
TEST(DynamicsPresets, AWriteOfMoreKeysThanTheGatheringHoldsWritesNothing) {
    Folder folder;
    const std::string path = folder.path + "/many.dyn";
    std::vector<std::string> names;
    // The loop runs up to and including kMax, which makes one key too many. The names stay in the
    // vector so that their pointers remain valid until the write.
    for (size_t i = 0; i <= presetini::Writes::kMax; ++i) names.push_back("Key" + std::to_string(i));
    presetini::Writes w;
    for (const std::string& n : names) w.Int(n.c_str(), 1);
    // The key that did not fit is not counted; the failure shows only in the result of To.
    EXPECT_EQ(w.count, presetini::Writes::kMax);
    EXPECT_FALSE(w.To(plat::IniSection(path.c_str(), "Dynamics")));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The reader as it was, one call into the settings layer a key, against files of every shape
// (keys in any order, twice, spaced, CR LF, values cut at 63 bytes, words, numbers out of
// range or of 32 bits): what a read gives must not move.
TEST(DynamicsPresets, ReadAsTheOneKeyAtATimeCalls) {
    const auto oldRead = [](const std::string& path) {
        DynamicsPreset p;
        const plat::IniHold hold(path.c_str());
        const PresetIni ini{path.c_str(), "Dynamics"};
        p.version = ini.Whole("Version", 0, INT32_MIN, INT32_MAX);
        // Read as a real number and checked before the cast: 2.5 gives 2, while 9 gives 0 instead
        // of the nearest limit.
        const double type = ini.Number("Type", 1);
        p.type = type >= 1 && type <= 7 ? int32_t(type) : 0;
        p.threshold = ini.Real("Threshold", -6.0, -60.0, 0.0);
        p.ratio = ini.Real("Ratio", 1.0, 1.0, 20.0);
        p.attack = ini.Real("Attack", 20.0, 0.1, 10000.0);
        p.release = ini.Real("Release", 100.0, 0.1, 10000.0);
        p.gate = ini.Whole("Gate", -100, -100, 0);
        p.distortion = ini.Whole("Distortion", 0, -100, 100);
        p.distDb = ini.Whole("DistDB", -20, -100, 0);
        p.gain = ini.Real("Gain", 0.0, -20.0, 20.0);
        // Below 7000 both keys are ignored even if the file has them, and the preset keeps its
        // initial values.
        if (p.version > 6999) {
            p.disPrev = ini.Whole("DisPrev", 0, INT32_MIN, INT32_MAX) != 0 ? 1 : 0;
            p.prevLen = ini.Whole("PrevLen", 12000, 0, 12000);
        }
        return p;
    };
    // " gain " tries spaces and lower case on a known key, and "Other" is a key the reader does
    // not know.
    const std::vector<std::string> names = {"Version", "Type", "Threshold", "Ratio", "Attack", "Release", "Gate",
                                            "Distortion", "DistDB", "Gain", "DisPrev", "PrevLen", " gain ", "Other"};
    // The long value has 65 characters; cut at 63 it ends in 12 instead of 1234, so a reader with
    // another limit gives another number.
    const std::vector<std::string> values = {"", "0", "3", "7000", " 7", "0x10", "-5.5", "99999999999", "1e30", "nan",
                                             "-inf", "abc", "2.5", "4e-1x", std::string(61, '0') + "1234", "=1"};
    // With a fixed seed the file number in a failure message leads back to the same file.
    std::mt19937 rng(83);
    Folder folder;
    const std::string path = folder.path + "/in.dyn";
    for (int f = 0; f < 200; ++f) {
        const char* eol = f % 7 == 3 ? "\r\n" : "\n";
        std::string text = std::string("[Dynamics]") + eol;
        // Every second file starts with a version that opens the branch for DisPrev and PrevLen;
        // in the others it depends on the random lines.
        if (f % 2) text += std::string("Version=7000") + eol;
        for (int i = int(rng() % 24); i > 0; --i) {
            // About one line in thirty is preceded by a section header, so keys also land in
            // another section or in a second [Dynamics].
            if (rng() % 30 == 0) text += std::string(rng() % 2 ? "[Dynamics]" : "[Other]") + eol;
            text += names[rng() % names.size()] + "=" + values[rng() % values.size()] + eol;
        }
        // The temporary stream closes at the end of the statement, so the file is fully written
        // before either reader opens it.
        std::ofstream(path, std::ios::binary) << text;
        const DynamicsPreset want = oldRead(path);
        DynamicsPreset got;
        ASSERT_TRUE(ReadDynamicsPreset(path.c_str(), &got));
        ASSERT_EQ(got.version, want.version) << f;
        ASSERT_EQ(got.type, want.type) << f;
        ASSERT_EQ(got.threshold, want.threshold) << f;
        ASSERT_EQ(got.ratio, want.ratio) << f;
        ASSERT_EQ(got.attack, want.attack) << f;
        ASSERT_EQ(got.release, want.release) << f;
        ASSERT_EQ(got.gate, want.gate) << f;
        ASSERT_EQ(got.distortion, want.distortion) << f;
        ASSERT_EQ(got.distDb, want.distDb) << f;
        ASSERT_EQ(got.gain, want.gain) << f;
        ASSERT_EQ(got.disPrev, want.disPrev) << f;
        ASSERT_EQ(got.prevLen, want.prevLen) << f;
    }
}

}  // namespace
