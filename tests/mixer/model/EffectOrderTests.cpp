// The effect order's codes and its preset files: the FX Inserts entry a stored order gets, the
// ".eo1" reader on written and on damaged or foreign fixtures, the ".eo2" code lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/EffectOrder.h"

namespace {

using Codes = std::vector<int>;

Codes AsCodes(const uint8_t* order) {
    Codes c;
    for (int32_t i = 0; i < kEffectOrderBytes && order[i]; ++i) c.push_back(order[i]);
    return c;
}
void FromCodes(uint8_t* order, const Codes& c) {
    std::memset(order, 0, kEffectOrderBytes);
    for (size_t i = 0; i < c.size() && i < size_t(kEffectOrderBytes); ++i) order[i] = uint8_t(c[i]);
}

class EffectOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kor_order_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string File(const std::string& text) {
        const std::string path = (dir_ / "p.eo").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST(EffectOrderCodes, AStoredOrderGetsFxInsertsAfterItsLastPan) {
    const Codes nineteen = {72, 75, 70, 4, 69, 2, 39, 74, 71, 38, 73, 11, 32, 35, 36, 37, 76, 75, 2};
    struct Case {
        const char* name;
        Codes in, out;
    } cases[] = {
        {"after the last pan", {72, 75, 2, 75, 71}, {72, 75, 2, 75, 200, 71}},
        {"appended without pan", {72, 2, 71}, {72, 2, 71, 200}},
        {"kept when present", {200, 72, 75}, {200, 72, 75}},
        {"empty order", {}, {200}},
        {"nineteen codes unchanged", nineteen, nineteen},
    };
    for (const Case& c : cases) {
        uint8_t order[kEffectOrderBytes];
        FromCodes(order, c.in);
        EnsureFxInsertsEntry(order);
        EXPECT_EQ(AsCodes(order), c.out) << c.name;
        EXPECT_EQ(order[kEffectOrderBytes - 1], 0) << c.name;
    }
    EXPECT_STREQ(EffectOrderName(200), "FX Inserts");
    EXPECT_STREQ(EffectOrderName(30), "???");
    EXPECT_STREQ(EffectOrderKey(30), "");
    EXPECT_TRUE(IsMixerStageCode(73) && IsMixerStageCode(200) && !IsMixerStageCode(2) && !IsMixerStageCode(76));
}

TEST_F(EffectOrderTest, TrackPresetsRoundTripAndMoveNamedCodesToTheFront) {
    uint8_t written[kEffectOrderBytes];
    FromCodes(written, {73, 38, 71, 74, 39, 200, 2, 69, 4, 70, 75, 72});
    const std::string path = (dir_ / "t.eo1").string();
    ASSERT_EQ(WriteTrackOrderFile(written, path.c_str()), 1);
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "TrackEffectOrder=1");

    uint8_t order[kEffectOrderBytes];
    std::memcpy(order, kNewTrackOrder, sizeof order);
    ASSERT_EQ(ReadTrackOrderFile(order, path.c_str()), 1);
    EXPECT_EQ(AsCodes(order), AsCodes(written)) << "the same codes in the file's order";

    struct Case {
        const char* name;
        std::string text;
        Codes want;
    } cases[] = {
        {"two keys", "TrackEffectOrder=1\nVolume\nGain\n", {71, 72, 70, 4, 69, 2, 200, 39, 74, 75, 38, 73}},
        {"no header", "Volume\nGain\n", {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73}},
        {"another version", "TrackEffectOrder=2\nVolume\n", {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73}},
        {"comments, blanks, keys, case and a word after a blank",
         "; comment\n#x\n\nTrackEffectOrder=1\nfoo=bar\nNoSuchStage\nvOLUME trailing words\r\n",
         {71, 75, 70, 4, 69, 2, 200, 39, 74, 72, 38, 73}},
        {"a key named twice keeps its place", "TrackEffectOrder=1\nPan\nPan\nGain\n",
         {75, 72, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73}},
        {"a line longer than 254 characters is one line",
         "TrackEffectOrder=1\n" + std::string(300, 'x') + "Volume\nPan\n", {75, 72, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73}},
        {"the key of a code not in the order", "TrackEffectOrder=1\nFFTFilter\nVolume\n",
         {71, 75, 70, 4, 69, 2, 200, 39, 74, 72, 38, 73}},
    };
    for (const Case& c : cases) {
        std::memcpy(order, kNewTrackOrder, sizeof order);
        ASSERT_EQ(ReadTrackOrderFile(order, File(c.text).c_str()), 1) << c.name;
        EXPECT_EQ(AsCodes(order), c.want) << c.name;
    }
    std::memcpy(order, kNewTrackOrder, sizeof order);
    EXPECT_EQ(ReadTrackOrderFile(order, (dir_ / "missing.eo1").string().c_str()), 0);
    EXPECT_EQ(std::memcmp(order, kNewTrackOrder, sizeof order), 0) << "a missing file changes nothing";
}

TEST_F(EffectOrderTest, MasterPresetsHoldOnlyMasterKeysAndAtMostNineteen) {
    const uint8_t chain[] = {2, 69, 30, 71, 38};  // 30: room simulation, no key word
    const std::string path = (dir_ / "m.eo2").string();
    ASSERT_EQ(WriteMasterOrderFile(chain, 5, path.c_str()), 1);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "MasterEffectOrder=2\nEqualizer\nDistortion\n\nVolume\nDirectXPost\n");
    uint8_t codes[kEffectOrderBytes];
    ASSERT_EQ(ReadMasterOrderFile(codes, path.c_str()), 1);
    EXPECT_EQ(AsCodes(codes), (Codes{2, 69, 71, 38}));

    std::string many = "MasterEffectOrder=2\nGain\nPan\n";  // track stages: not in the key list
    for (int i = 0; i < 30; ++i) many += "Equalizer\n";
    ASSERT_EQ(ReadMasterOrderFile(codes, File(many).c_str()), 1);
    EXPECT_EQ(AsCodes(codes).size(), 19u);
    EXPECT_EQ(codes[19], 0);
    ASSERT_EQ(ReadMasterOrderFile(codes, File("TrackEffectOrder=1\nEqualizer\n").c_str()), 1);
    EXPECT_EQ(codes[0], 0) << "a track preset names no master code";
}

}  // namespace
