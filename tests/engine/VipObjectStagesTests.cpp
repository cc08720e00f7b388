// An object's own dynamics and distortion stages in the track mix: a project whose object
// carries a limiter or a distortion curve set straight in its record (as a dialog or a file
// leaves it), rendered from the play start in both engines, several times over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DSP/dynamics/DistortionTable.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/TrackChain.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipObjects.h"
#include "support/Services.h"

namespace {

// Renders one stereo object through RenderTrackObjects, buffer by buffer and without opening a
// device, and compares the samples with values worked out in the test. ObjectStages owns the
// project, track and object; a test sets the stage order and the dynamics record on the object,
// then calls Play, which returns the whole project as interleaved doubles. The engine flag set in
// the constructor decides the sample format Play reads back. 40 buffers of 256 frames make 10240
// frames, so no short buffer comes last.
constexpr int32_t kFrames = 256, kBuffers = 40, kLength = kFrames * kBuffers;
constexpr double kAmplitude = 0.9;

// The peak is 0.9 * 32767, about 29490. The channels differ in frequency, so swapped channels
// would show in a comparison.
int16_t Source(int32_t frame, int32_t channel) {
    return int16_t(std::lrint(kAmplitude * 32767.0 * std::sin(frame * (channel ? 0.021 : 0.013))));
}

// is16_ must agree with the engine flag in PlaySettings: MixFrameBytes sizes the buffers, while
// is16_ chooses how Play decodes them.
class ObjectStages {
public:
    explicit ObjectStages(bool is16) : is16_(is16) {
        ResetPlaybackSettings();
        // Set after ResetPlaybackSettings, so that the reset cannot undo the choice of engine.
        if (is16) PlaySettings.Flags |= kFlagsSixteenBitEngine;
        kortest::ResetServices();
        std::memset(static_cast<void*>(&vip_), 0, sizeof vip_);
        ListInitUnlocked(&vip_.pi_Tracks, &vip_.pi_Mode);
        ListInitUnlocked(&vip_.pi_Masters, &vip_.pi_MasterCount);
        ListPushBack(&vip_.pi_Masters, AsNode(&vip_.pi_Master), &vip_.pi_MasterCount);
        std::memset(static_cast<void*>(&track_), 0, sizeof track_);
        track_.si_Channels = 2;
        ListInitUnlocked(&track_.si_PlayList, &track_.si_Objects);
        for (RubberBand& b : track_.si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
        ListPushBack(&vip_.pi_Tracks, AsNode(&track_), &vip_.pi_Mode);
        vip_.pi_Kind = kProjektVip;
        vip_.pi_Rate = 44100;
        vip_.pi_Length = kLength;
        InitProjectRtState(&vip_);
        source_ = fixture_.MakeRamSample(16, 2, int64_t(kLength) * 2);
        int64_t at = 0;
        for (ListNode* n = ListFirst(&source_->si_BlockList); n; n = ListNext(n)) {
            auto* be = FromNode<BlockEntry>(n);
            auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
            for (int32_t i = 0; i < be->be_Bytes / 2; ++i, ++at) v[i] = Source(int32_t(at / 2), int32_t(at % 2));
        }
        object_ = CreatePlayListEntry(__FILE__, __LINE__);
        object_->ple_SI = source_;
        object_->ple_StartZeit = 0;
        object_->ple_EndZeit = object_->ple_SourceEnd = kLength;
        ListPushBack(&track_.si_PlayList, AsNode(object_), &track_.si_Objects);
        // Sized for the kFrames that Play requests per call; a longer request there needs a larger
        // size here.
        PrepareObjectReadScratch(kFrames);
    }
    // The distortion table hangs on the object's record, so it is freed before the entry. The
    // sample was made by fixture_, so the entry lets go of it first.
    ~ObjectStages() {
        ListUnlink(AsNode(object_), &track_.si_Objects);
        FreeDistortionTable(&object_->ple_Dynamics);
        object_->ple_SI = nullptr;
        FreePlayListEntry(object_);
        FreeTrackRtResources(&track_, 0);
        FreeObjectReadScratch();
        ForgetProjectPlayState(&vip_);
        ResetPlaybackSettings();
    }
    // Replaces the whole order: slots beyond the given codes become 0. The list must fit into
    // ple_MixState, as the copy does not check its length.
    void Order(std::initializer_list<uint8_t> codes) {
        std::memset(object_->ple_MixState, 0, sizeof object_->ple_MixState);
        std::copy(codes.begin(), codes.end(), object_->ple_MixState);
    }

    // One play from the start: the whole project in unit buffers, in full-scale units.
    std::vector<double> Play() {
        // Each call prepares the project's render state and ends with StopProjectRtEffects, which
        // lets one instance be played several times over.
        PrepareProjectRtState(&vip_, 0);
        const int32_t bytes = MixFrameBytes();
        // A stereo frame is 4 bytes in the 16-bit engine and 8 in the float one, so each buffer
        // holds 1024 or 2048 bytes.
        std::vector<uint8_t> objectBuffer(size_t(kFrames) * bytes), trackBuffer(size_t(kFrames) * bytes);
        std::vector<double> out;
        RenderCursor cursor{};
        cursor.rc_Project = &vip_;
        cursor.rc_Speed = 1.0;
        for (int32_t s = 0; s < kLength; s += kFrames) {
            cursor.rc_Position = s;
            EXPECT_EQ(1, RenderTrackObjects(&unit_, &cursor, &track_, objectBuffer.data(), trackBuffer.data(), kFrames,
                                            s, 0, 1));
            // Counts values, not frames: left and right alternate. memcpy reads them out of the
            // byte buffer without aliasing trouble.
            for (int32_t i = 0; i < 2 * kFrames; ++i) {
                if (is16_) {
                    int16_t v;
                    std::memcpy(&v, &trackBuffer[size_t(i) * 2], 2);
                    out.push_back(v / 32767.0);
                } else {
                    float v;
                    std::memcpy(&v, &trackBuffer[size_t(i) * 4], 4);
                    out.push_back(v);
                }
            }
        }
        StopProjectRtEffects(&vip_);
        return out;
    }

    bool is16_;
    kortest::SampleFixture fixture_;
    ProjektInfo vip_;
    SampleInfo track_;
    SampleInfo* source_ = nullptr;
    PlayListEntry* object_ = nullptr;
    PlayUnit unit_{};
};

// The parameter is true for the 16-bit engine and false for the float one.
class ObjectStageTest : public ::testing::TestWithParam<bool> {};

// A limiter at -6 dB on a record nobody recomputed: each play from the start gives the same
// samples, none above the threshold, and the object still sounds.
TEST_P(ObjectStageTest, ObjectLimiterHoldsItsThresholdAndRepeatsExactly) {
    ObjectStages m(GetParam());
    m.Order({4});
    DynamicsRecord& d = m.object_->ple_Dynamics;
    d.type = 3;
    d.thresholdDb = -6.0f;
    d.attackMs = 1.0f, d.releaseMs = 20.0f;
    m.object_->ple_Flags2 |= kObjDynamicsOn;
    const std::vector<double> first = m.Play();
    // -6 dB is about 0.50119. In 16 bits that is 16422.4, cut to 16422 as the highest whole sample
    // allowed; the float engine gets 1e-7 for rounding. The source peaks at 0.9, so an idle
    // limiter would fail the check.
    const double t = std::pow(10.0, -6.0 / 20.0);
    const double limit = m.is16_ ? std::trunc(t * 32767.0) / 32767.0 : t + 1e-7;
    double peak = 0;
    for (double v : first) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, limit);
    EXPECT_GE(peak, 0.95 * t) << "the limiter keeps the object audible";
    // Limiter state carried over from the play before would make the samples differ, hence exact
    // equality and no tolerance.
    for (int32_t run = 0; run < 3; ++run) {
        const std::vector<double> again = m.Play();
        ASSERT_EQ(first.size(), again.size());
        for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], again[i]) << "run " << run << " sample " << i;
    }
    // Switched off, the same record leaves the object as it is.
    m.object_->ple_Flags2 &= ~kObjDynamicsOn;
    // The engines scale differently: Play divides 16-bit samples by 32767, while the float mix
    // holds the source over 32768. The step of 97 shares no factor with 256, so the checks land at
    // changing places within the buffers.
    const std::vector<double> plain = m.Play();
    for (int32_t i = 0; i < kLength; i += 97)
        ASSERT_EQ(Source(i, 1) / (m.is16_ ? 32767.0 : 32768.0), plain[size_t(i) * 2 + 1]) << i;
}

// The distortion curve is built before the play and looked up for every sample, after a
// volume stage that precedes it in the order.
TEST_P(ObjectStageTest, ObjectDistortionLooksUpItsCurve) {
    ObjectStages m(GetParam());
    m.Order({72, 69});
    DynamicsRecord& d = m.object_->ple_Dynamics;
    d.distortionOn = 1;
    d.distortionAmount = -12;
    m.object_->ple_Flags2 |= kObjDistortionOn;
    m.object_->ple_Level2 = 40000;
    // A second table from the same switch and amount as the record, used only for the expected
    // values.
    int16_t* table = BuildDistortionTable(1, -12, nullptr);
    ASSERT_NE(table, nullptr);
    const std::vector<double> out = m.Play();
    for (int32_t i = 0; i < kLength; ++i)
        for (int32_t ch = 0; ch < 2; ++ch) {
            const double got = out[size_t(i) * 2 + ch];
            if (m.is16_) {
                // Floor, not truncation: a source of 10000 scales to 6103.5 and reads table[6103],
                // but -10000 becomes -6104 and reads table[6104], negated.
                const int32_t x = int32_t(std::floor(Source(i, ch) * 40000.0 / 65536.0));
                const int32_t want = x >= 0 ? table[x] : -table[-x];
                ASSERT_EQ(want / 32767.0, got) << i << " " << ch;
            } else {
                // The float mix's own steps, so that no lookup falls on the other side of a rounding.
                const float x = float(Source(i, ch)) * (1.0f / 32768.0f) * float(40000.0 / 65535.0);
                // The index comes from the magnitude and the sign is put back afterwards, so both
                // signs share an entry: 10000 and -10000 both give 6103. The source's peak reaches
                // only about 17999, well below the cap of 32767.
                const int32_t k = std::min(int32_t(std::lround(std::fabs(x) * 32767.0f)), 32767);
                const float want = float(table[k]) / 32767.0f;
                ASSERT_EQ(x < 0 ? -want : want, float(got)) << i << " " << ch;
            }
        }
    // Frees the test's own table; the one on the object's record goes in ~ObjectStages.
    FreeDistortionCurve(table);
}

// Runs every ObjectStageTest once per engine; the lambda makes the engine readable in the test
// name.
INSTANTIATE_TEST_SUITE_P(Engines, ObjectStageTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Mix16" : "MixFloat"; });

} // namespace
