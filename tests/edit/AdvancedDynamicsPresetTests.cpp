// The advanced dynamics preset files: the round trip in the format's key order, the look-ahead
// length by Version, a new-form file without "soft", and a conventional ".dyn" file read as a
// curve to fit (whose fit then gives the type's law).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DSP/dynamics/AdvancedDynamics.h"
#include "EditTestEnv.h"
#include "edit/AdvancedDynamicsPresets.h"
#include "edit/DynamicsPresets.h"
#include "platform/base/Ini.h"

using edittest::Folder;

namespace {

void Put(const std::string& path, const char* key, const char* value) {
    plat::IniWriteString(path.c_str(), "Dynamics", key, value);
}

TEST(AdvancedDynamicsPresets, RoundTripVersionsSoftAndTheConventionalForm) {
    Folder folder;
    AdvancedDynamicsPreset p;
    p.type = 7, p.center = -18.5f, p.ratio = 3.25f, p.attack = 5.5f, p.release = 250, p.threshold = -60;
    p.limit_thres = -1.5f, p.comp_gain = 4, p.expan_thres = -45, p.expan_ratio = 1.5f, p.time_mode = 2;
    p.comp_mode = 3, p.soft = 4, p.prevLen = 3000;
    const std::string path = folder.path + "/a.dy2";
    ASSERT_TRUE(WriteAdvancedDynamicsPreset(path.c_str(), p));
    AdvancedDynamicsPreset b;
    ASSERT_TRUE(ReadAdvancedDynamicsPreset(path.c_str(), &b));
    EXPECT_FALSE(b.oldForm);
    EXPECT_EQ(b.version, 7000);
    EXPECT_EQ(b.type, 7);
    EXPECT_EQ(b.center, -18.5f);
    EXPECT_EQ(b.ratio, 3.25f);
    EXPECT_EQ(b.release, 250.0f);
    EXPECT_EQ(b.threshold, -60.0f);
    EXPECT_EQ(b.limit_thres, -1.5f);
    EXPECT_EQ(b.comp_gain, 4.0f);
    EXPECT_EQ(b.expan_thres, -45.0f);
    EXPECT_EQ(b.expan_ratio, 1.5f);
    EXPECT_EQ(b.time_mode, 2);
    EXPECT_EQ(b.soft, 4.0f);
    EXPECT_EQ(b.prevLen, 3000);

    // Version 6000 or none: the look-ahead length is 12000 whatever the file says; a new-form
    // file without "soft" reads 1; a ratio of 0 is read as 0.1.
    struct Case {
        const char* version;
        int32_t prevLen;
    };
    for (const Case& c : {Case{"6000", 12000}, Case{nullptr, 12000}, Case{"7000", 500}}) {
        const std::string f = folder.path + "/v" + (c.version ? c.version : "none") + ".dy2";
        if (c.version) Put(f, "Version", c.version);
        Put(f, "time_mode", "1");
        Put(f, "PrevLen", "500");
        Put(f, "Ratio", "0");
        ASSERT_TRUE(ReadAdvancedDynamicsPreset(f.c_str(), &b));
        EXPECT_EQ(b.prevLen, c.prevLen) << (c.version ? c.version : "none");
        EXPECT_EQ(b.soft, 1.0f);
        EXPECT_EQ(b.ratio, 0.1f);
    }

    // A compressor's ".dyn" (no time_mode): old form, fitted at the next push.
    DynamicsPreset d;
    d.type = 1, d.threshold = -24, d.ratio = 3, d.gate = -100;
    const std::string dyn = folder.path + "/c.dyn";
    ASSERT_TRUE(WriteCompressorPreset(dyn.c_str(), d));
    ASSERT_TRUE(ReadAdvancedDynamicsPreset(dyn.c_str(), &b));
    EXPECT_TRUE(b.oldForm);
    EXPECT_EQ(b.type, 1);
    EXPECT_EQ(b.comp_mode, 1);
    EXPECT_EQ(b.time_mode, 3);
    EXPECT_EQ(b.center, -24.0f);
    AdvancedDynamicsSettings s;
    s.typ = b.type, s.center = b.center, s.ratio = b.ratio, s.threshold = b.threshold, s.comp_mode = b.comp_mode;
    s.time_mode = b.time_mode, s.attack = b.attack, s.release = b.release;
    SetupDynamicsTimes(s);
    EXPECT_EQ(s.comp_mode, 2);
    // "Compr. Max": below the knee raised by the ratio, loud levels pressed toward full scale.
    for (float g : s.gainTable) EXPECT_TRUE(std::isfinite(g));
    EXPECT_GT(20.0 * std::log10(s.gainTable[150]), 3.0) << "quiet levels raised";
}

}  // namespace
