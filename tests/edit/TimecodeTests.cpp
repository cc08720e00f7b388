// The longitudinal time code the generator writes, read back by libltc at 24, 25, 29.97 and
// 30 frames per second with and without drop frame: every frame's time code, its flags, its
// even number of ones, and where it starts; the first frame's bits as the table has them.
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstring>
#include <vector>

#include <ltc.h>

#include "edit/Timecode.h"

namespace {

struct Tc {
    int h, m, s, f;
    bool operator==(const Tc& o) const { return h == o.h && m == o.m && s == o.s && f == o.f; }
};

// The next time code, counted independently of the generator.
Tc Next(Tc t, int fps, bool drop) {
    if (++t.f < fps) return t;
    t.f = 0;
    if (++t.s < 60) return t;
    t.s = 0;
    if (++t.m == 60) t.m = 0, t.h = (t.h + 1) % 24;
    if (drop && t.m % 10 != 0) t.f = 2;
    return t;
}

std::vector<uint8_t> Generate(int32_t frameType, int32_t rate, Tc start, double seconds) {
    LtcState ltc;
    ltc.Init(LtcTypeIndex(frameType), rate, start.h, start.m, start.s, start.f, 192, 64);
    std::vector<uint8_t> out(size_t(seconds * rate));
    // In blocks of one second, as the generator writes them.
    for (size_t at = 0; at < out.size(); at += size_t(rate))
        ltc.Fill(at > 0, out.data() + at, int32_t(std::min(out.size() - at, size_t(rate))));
    return out;
}

TEST(LtcGenerator, EveryFrameDecodesInOrderWithItsFlagsAtItsPlace) {
    struct Case {
        const char* what;
        int32_t frameType, rate;
        Tc start;
        int fps;
        double fpsExact;
    };
    const Case cases[] = {
        {"24 fps at 48 kHz", 24, 48000, {1, 2, 3, 4}, 24, 24},
        {"25 fps at 44.1 kHz over a minute", 25, 44100, {0, 0, 58, 10}, 25, 25},
        {"25 fps at 48 kHz over an hour", 25, 48000, {22, 59, 59, 0}, 25, 25},
        {"29.97 fps at 48 kHz", 28, 48000, {0, 0, 59, 20}, 30, 30 / 1.001},
        {"29.97 drop at 48 kHz over a minute", 29, 48000, {0, 0, 59, 20}, 30, 30 / 1.001},
        {"29.97 drop at 48 kHz over a tenth minute", 29, 48000, {0, 9, 59, 20}, 30, 30 / 1.001},
        {"30 fps at 44.1 kHz", 30, 44100, {10, 0, 59, 25}, 30, 30},
        {"30 drop at 44.1 kHz over a minute", 31, 44100, {0, 0, 59, 25}, 30, 30},
        {"30 drop at 96 kHz over an hour", 31, 96000, {0, 59, 59, 25}, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool drop = IsDropFrameType(c.frameType);
        std::vector<uint8_t> audio = Generate(c.frameType, c.rate, c.start, 2.5);
        LTCDecoder* d = ltc_decoder_create(int(c.rate / c.fpsExact), 64);
        ASSERT_NE(d, nullptr);
        // The decoder's queue holds fewer frames than the signal: it is read as the signal goes in.
        std::vector<LTCFrameExt> frames;
        LTCFrameExt fx;
        for (size_t at = 0; at < audio.size(); at += 4096) {
            ltc_decoder_write(d, audio.data() + at, std::min<size_t>(4096, audio.size() - at), ltc_off_t(at));
            while (ltc_decoder_read(d, &fx)) frames.push_back(fx);
        }
        const double frameLength = c.rate / c.fpsExact;
        int decoded = 0;
        for (LTCFrameExt& fx : frames) {
            SMPTETimecode st;
            ltc_frame_to_time(&st, &fx.ltc, 0);
            const Tc got{st.hours, st.mins, st.secs, st.frame};
            // The frame the decoder found where frame k of the signal begins, within a half-bit.
            const long k = std::lround(double(fx.off_start) / frameLength);
            EXPECT_NEAR(double(fx.off_start), k * frameLength, frameLength / 160 + 1) << k;
            Tc want = c.start;
            for (long i = 0; i < k; ++i) want = Next(want, c.fps, drop);
            ASSERT_TRUE(got == want) << "frame " << k << ": " << int(st.hours) << ":" << int(st.mins) << ":"
                                     << int(st.secs) << ":" << int(st.frame) << " for " << want.h << ":" << want.m
                                     << ":" << want.s << ":" << want.f;
            EXPECT_EQ(fx.ltc.dfbit, drop ? 1u : 0u) << k;
            EXPECT_EQ(fx.ltc.col_frame, 0u);
            std::bitset<80> bits;
            const auto* bytes = reinterpret_cast<const uint8_t*>(&fx.ltc);
            for (int j = 0; j < 80; ++j) bits[size_t(j)] = (bytes[j / 8] >> (j % 8)) & 1;
            EXPECT_EQ(bits.count() % 2, 0u) << "an even number of ones, frame " << k;
            ++decoded;
        }
        EXPECT_GE(decoded, int(2.5 * c.fpsExact) - 1) << "every frame but the last, which no sync word ends";
        ltc_decoder_free(d);
    }
}

TEST(LtcGenerator, FirstFrameBitsClocksAndStartChecks) {
    const std::vector<uint8_t> audio = Generate(25, 48000, {0, 0, 0, 0}, 3);
    LtcState first;
    first.Init(1, 48000, 0, 0, 0, 0, 192, 64);
    uint8_t b[1];
    first.Fill(0, b, 0);
    const uint8_t* bits = first.FrameBits();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(bits[k] & ~(k == 7 ? 0x08 : 0), 0) << "no time bits, byte " << k;
    EXPECT_EQ(bits[7] & 0x08, 0x08) << "25 fps: the correction bit is bit 59 (13 ones in the sync word)";
    EXPECT_EQ(bits[3] & 0x08, 0) << "not bit 27";
    EXPECT_EQ(bits[8], 0xFC);
    EXPECT_EQ(bits[9], 0xBF);
    EXPECT_EQ(first.FrameParity(), 0);
    // At 48 kHz and 25 fps a half-bit lasts 12 samples: every transition lies on that grid,
    // also past each second's end, where the clocks start again.
    int changes = 0, off = 0;
    for (size_t i = 1; i < audio.size(); ++i)
        if (audio[i] != audio[i - 1]) {
            if (changes++ == 0) off = int(i % 12);
            if (int(i % 12) != off) {
                ADD_FAILURE() << "a transition off the half-bit grid at " << i;
                break;
            }
        }
    EXPECT_GT(changes, 3 * 2000);

    LtcState ntsc;
    ntsc.Init(LtcTypeIndex(28), 48000, 0, 0, 0, 0, 192, 64);
    ntsc.Fill(0, b, 0);
    EXPECT_EQ(ntsc.ClockRate(), 48048);
    EXPECT_EQ(ntsc.HalfBitsPerSecond(), 4800);

    struct Start {
        int32_t type, rate, h, m, s, f;
        bool valid;
    };
    for (const Start& s : {Start{25, 44100, 23, 59, 59, 24, true}, Start{25, 44100, 25, 0, 0, 0, false},
                           Start{25, 44100, 0, 60, 0, 0, false}, Start{25, 44100, 0, 0, 0, 25, false},
                           Start{30, 44100, 0, 0, 0, 29, true}, Start{31, 44100, 0, 1, 0, 1, false},
                           Start{31, 44100, 0, 10, 0, 0, true}, Start{29, 44100, 0, 1, 1, 0, true},
                           Start{25, 7999, 0, 0, 0, 0, false}, Start{25, 192001, 0, 0, 0, 0, false},
                           Start{24, 192000, 0, 0, 0, 23, true}})
        EXPECT_EQ(IsValidTimecodeStart(s.type, s.rate, s.h, s.m, s.s, s.f), s.valid)
            << s.type << " " << s.rate << " " << s.h << ":" << s.m << ":" << s.s << ":" << s.f;
}

}  // namespace
