/*
 * Checks how audio bytes move through an effect: first the async buffer alone, then whole effects
 * in track, in-place and pull mode, and the conversions between sample types. The buffer hands out
 * bytes for reading but holds them until they are consumed, so a read can be taken back. The track
 * mode runs on that buffer, which is where latency, underrun and the mix with the input show.
 * Effects are started in a fixed order: play settings, the two formats, then the local start, and
 * only then blocks. Small effects with known arithmetic let the tests compute each expected
 * sample.
 */
#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <random>

#include "AudioEffects/AsyncAudioBuffer.h"
#include "EffectFixtures.h"

using namespace fxtest;

namespace {

// Each byte is 7 more than the one before, modulo 256: 3, 10, 17 and so on, with 255 followed by
// 6. A ramp started at n continues one of length n, so blocks written in turn form one sequence.
std::vector<uint8_t> Ramp(int n, int start = 0) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = uint8_t((start + i) * 7 + 3);
    return v;
}

TEST(AsyncBuffer, ReadRewindConsume) {
    CAsyncAudioBuffer b;
    const auto data = Ramp(4096);
    ASSERT_EQ(b.Write(data.data(), 4096), 0);
    // Reading moves the bytes from readable to unconsumed without freeing them: 4096 becomes 1024
    // and 3072.
    const uint8_t* p = b.GetReadPointer(3072);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, data.data(), 3072), 0);
    EXPECT_EQ(b.GetReadable(), 1024);
    EXPECT_EQ(b.GetReadUnconsumed(), 3072);
    // Only 1024 bytes are unread, so the request gives null and marks an underrun. It moves
    // nothing, since the rewind below returns just the 3072 of the earlier read and clears the
    // mark.
    EXPECT_EQ(b.GetReadPointer(5000), nullptr);
    EXPECT_TRUE(b.GetFlags() & CAsyncAudioBuffer::kUnderrun);
    EXPECT_EQ(b.Rewind(), 3072);
    EXPECT_FALSE(b.GetFlags() & CAsyncAudioBuffer::kUnderrun);
    EXPECT_EQ(b.GetReadable(), 4096);
    b.GetReadPointer(3072);
    // A count of -1 consumes all that has been read.
    EXPECT_EQ(b.Consume(-1, 1.0, 1), 3072);
    EXPECT_EQ(b.GetReadable(), 1024);
    EXPECT_EQ(b.Write(nullptr, 4), kFxBadPointer);

    CAsyncAudioBuffer s;  // scaled consumption with a carry
    const auto d2 = Ramp(4000);
    s.Write(d2.data(), 4000);
    s.GetReadPointer(2000);
    EXPECT_EQ(s.Consume(1000, 0.5, 4), 500);
    // 1000 x 0.75 is 750, which is rounded down to a multiple of 4, giving 748 with 2 carried
    // over. The next call adds the carry and reaches 752, so rounding loses no bytes over time.
    EXPECT_EQ(s.Consume(1000, 0.75, 4), 748);
    EXPECT_DOUBLE_EQ(s.GetCarry(), 2.0);
    EXPECT_EQ(s.Consume(1000, 0.75, 4), 752);

    CAsyncAudioBuffer c;  // a commit must name the region just reserved
    uint8_t* r = c.Reserve(64, 0);
    ASSERT_NE(r, nullptr);
    // A pointer other than the reserved one commits nothing and leaves the reservation in place,
    // so the right pointer still works next. Committing 16 of the 64 reserved bytes is allowed.
    EXPECT_EQ(c.Commit(r + 4, 16), 0);
    EXPECT_EQ(c.Commit(r, 16), 16);
}

TEST(AsyncBuffer, WrapsAndReadsAcrossTheWrap) {
    CAsyncAudioBuffer b(1000);
    ASSERT_EQ(b.GetCapacity(), 1000);
    const auto a = Ramp(800), w = Ramp(300, 800);
    b.Write(a.data(), 800);
    b.GetReadPointer(600);
    b.Consume(600, 1.0, 1);          // 600 free at the front, 200 held at the end
    // Only 200 bytes are left behind the held data, which sits at 600 to 800, so these 300 go to
    // the front. That leaves 300 before the held data, too few for the 350 bytes written next.
    ASSERT_EQ(b.Write(w.data(), 300), 0);  // wraps to the front
    EXPECT_EQ(b.GetCapacity(), 1000);
    // the wrapped room is what lies before the held data, not the whole freed front
    const auto x = Ramp(350, 1100);
    ASSERT_EQ(b.Write(x.data(), 350), 0);
    const uint8_t* p = b.GetReadPointer(850);
    ASSERT_NE(p, nullptr);
    // Expected in the order written, whatever the layout: 200 held, 300 wrapped and 350 more make
    // 850 bytes in one contiguous read.
    std::vector<uint8_t> expect(a.begin() + 600, a.end());
    expect.insert(expect.end(), w.begin(), w.end());
    expect.insert(expect.end(), x.begin(), x.end());
    EXPECT_EQ(std::memcmp(p, expect.data(), 850), 0);
}

// Runs random writes, reads, consumes and rewinds on the buffer and on a plain deque, comparing
// both after the steps. The fixed seed makes a failure repeat at the same step.
TEST(AsyncBuffer, MatchesAReferenceFifo) {
    std::mt19937 rng(20261215);
    CAsyncAudioBuffer b;
    std::deque<uint8_t> held;  // read-unconsumed first, then unread
    size_t readHeld = 0;
    int next = 0;
    for (int step = 0; step < 20000; ++step) {
        const int op = int(rng() % 10);
        if (op < 4) {
            const int n = 1 + int(rng() % 700);
            const auto d = Ramp(n, next);
            next += n;
            uint8_t* r = b.Reserve(n, int(rng() % 2000));
            ASSERT_NE(r, nullptr);
            std::memcpy(r, d.data(), size_t(n));
            ASSERT_EQ(b.Commit(r, n), n);
            held.insert(held.end(), d.begin(), d.end());
        } else if (op < 7) {
            const int unread = int(held.size() - readHeld);
            // Without unread bytes the modulo below would divide by zero.
            if (!unread) continue;
            const int n = 1 + int(rng() % unsigned(unread));
            const uint8_t* p = b.GetReadPointer(n);
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < n; ++i) ASSERT_EQ(p[i], held[readHeld + size_t(i)]) << step;
            readHeld += size_t(n);
        } else if (op < 9) {
            // The count may reach beyond the read bytes into unread ones. With 100 bytes held and
            // 30 of them read, consuming 50 leaves no read bytes and 50 unread.
            const int n = int(rng() % (held.size() + 1));
            ASSERT_EQ(b.Consume(n, 1.0, 1), n);
            held.erase(held.begin(), held.begin() + n);
            readHeld = readHeld > size_t(n) ? readHeld - size_t(n) : 0;
        } else {
            ASSERT_EQ(b.Rewind(), int(readHeld));
            readHeld = 0;
        }
        ASSERT_EQ(b.GetReadable(), int(held.size() - readHeld));
        ASSERT_EQ(b.GetReadUnconsumed(), int(readHeld));
    }
}

// Passes its input through with a delay of 256 frames.
struct Delayed : CAudioEffect {
    Delayed() : CAudioEffect(0, kAttrRender | kAttrInPlace) {}
    // Counted in frames. In the 16-bit stereo format used below a frame has 4 bytes, so the
    // latency is 1024 bytes.
    int32_t GetLatency() override { return 256; }
};

TEST(EffectProcessing, LatencyAndUnderrunInTheTrackMode) {
    Delayed e;
    AudioEffectPlaySettings s{kPlayAsyncFifo, -1, -1, 0};
    ASSERT_EQ(e.GlobalPlayStart(&s), 0);
    e.SetFormat(4, 6);
    e.SetFormat(5, 6);
    ASSERT_EQ(e.LocalPlayStart(), 0);
    EXPECT_EQ(e.GetLatencyBytes(), 1024);
    EffectSourceRecord track{3, nullptr, 0, 0, nullptr};
    const auto in1 = Ramp(4096), in2 = Ramp(4096, 5000), in3 = Ramp(4096, 9000);
    std::vector<uint8_t> buf = in1;
    ASSERT_EQ(e.ProcessBuffer(buf.data(), 4096, -1, &track), 4096);
    // The first 4096 bytes out are 1024 of silence and 3072 of input. The last 1024 bytes of input
    // stay behind and open the next buffer.
    EXPECT_EQ(std::count(buf.begin(), buf.begin() + 1024, 0), 1024);
    EXPECT_EQ(std::memcmp(buf.data() + 1024, in1.data(), 3072), 0);
    buf = in2;
    ASSERT_EQ(e.ProcessBuffer(buf.data(), 4096, -1, &track), 4096);  // later buffers carry no silence
    EXPECT_EQ(std::memcmp(buf.data(), in1.data() + 3072, 1024), 0);
    EXPECT_EQ(std::memcmp(buf.data() + 1024, in2.data(), 3072), 0);
    // too little input: the delay is rebuilt from the newest input
    buf = in3;
    // Only 1024 bytes are offered for a block of 4096. The tail of the second input is dropped and
    // those 1024 bytes become the new delay, so the next block starts with them and not with
    // silence.
    EXPECT_EQ(e.ProcessBuffer(buf.data(), 4096, 1024, &track), kFxUnderrun);
    EXPECT_EQ(e.GetAsyncBuffer()->GetReadable(), 1024);
    buf = in1;
    ASSERT_EQ(e.ProcessBuffer(buf.data(), 4096, -1, &track), 4096);
    EXPECT_EQ(std::memcmp(buf.data(), in3.data(), 1024), 0);
    EXPECT_EQ(std::memcmp(buf.data() + 1024, in1.data(), 3072), 0);

    Delayed off;  // disabled: no latency, the input passes through
    off.SetEnabled(false, false, false);
    off.GlobalPlayStart(&s);
    off.SetFormat(4, 6);
    off.SetFormat(5, 6);
    ASSERT_EQ(off.LocalPlayStart(), 0);
    buf = in1;
    EXPECT_EQ(off.ProcessBuffer(buf.data(), 4096, -1, &track), 4096);
    EXPECT_EQ(buf, in1);
}

TEST(EffectProcessing, ModesAndConversions) {
    struct Mode {
        uint32_t flags;
        uint16_t attrs;
        int32_t result;
    };
    // ProcessBuffer refuses the pull mode, and the in-place mode needs the in-place attribute. On
    // success it returns the bytes handled, here 16 floats or 64 bytes.
    const Mode modes[] = {{kPlayPull, kAttrRender | kAttrInPlace, kFxBadPlayMode},
                          {kPlayInPlace, kAttrRender, kFxUnsupported},
                          {kPlayInPlace, kAttrRender | kAttrInPlace, 64}};
    for (const Mode& m : modes) {
        struct Any : CAudioEffect {
            explicit Any(uint16_t a) : CAudioEffect(0, a) {}
        } e(m.attrs);
        AudioEffectPlaySettings s{m.flags, -1, -1, 0};
        e.GlobalPlayStart(&s);
        e.SetFormat(4, 7);
        e.SetFormat(5, 7);
        e.LocalPlayStart();
        float buf[16] = {};
        EXPECT_EQ(e.ProcessBuffer(buf, sizeof buf, -1, nullptr), m.result) << m.flags;
    }
    // The byte count is in the last type and the result in the middle one. 1000 bytes of float
    // stereo are 125 frames, or 250 bytes of 16-bit mono; 1000 bytes of 16-bit mono are 500
    // frames, or 2000 bytes of type 5. An unknown type gives 0.
    EXPECT_EQ(ConvertSampleBytes(1000, 4, 7), 250);
    EXPECT_EQ(ConvertSampleBytes(1000, 5, 4), 2000);
    EXPECT_EQ(ConvertSampleBytes(1000, 9, 4), 0);
    CAudioEffect e(0, 0);
    // The array has room for the result, since the conversion works in place: two samples of 2
    // bytes grow to two float stereo frames of 16 bytes.
    int16_t s16[8] = {16384, -32768};
    EXPECT_EQ(e.ConvertSampleFormat(s16, 16, 4, 7), 0);  // two mono frames to float stereo
    float f[4];
    std::memcpy(f, s16, 16);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], -1.0f);
    EXPECT_EQ(f[3], -1.0f);
    EXPECT_EQ(e.ConvertSampleFormat(s16, 16, 7, 6), kFxUnsupported);
    EXPECT_EQ(e.ConvertSampleFormat(s16, 16, 6, 9), kFxBadSampleType);
}

TEST(EffectProcessing, RenderWidensMonoToStereoInPlace) {
    Registered reg;
    reg.Add(kGain, Make<Gain>);
    CAudioEffect* g = NewGain(2.0f);
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    ASSERT_EQ(g->GlobalPlayStart(&s), 0);
    std::vector<float> mono(512);
    std::iota(mono.begin(), mono.end(), 1.0f);
    FloatSource src{mono.data(), mono.size()};
    EffectSourceRecord rec = RecordOf(&src);
    // The filler of -7 makes a sample that was not written stand out.
    std::vector<float> out(1024, -7.0f);
    ASSERT_EQ(g->RenderFromSource(out.data(), 4096, &rec, 0, 5, 7, FillFromFloatSource), 0);
    EXPECT_EQ(src.reads, 1);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(out[size_t(2 * i)], 2.0f * mono[size_t(i)]) << i;
        ASSERT_EQ(out[size_t(2 * i + 1)], 2.0f * mono[size_t(i)]) << i;
    }
    // The position counts frames, not the 1024 samples written.
    EXPECT_EQ(g->GetSourcePosition(), 512);
    g->Release();
}

// Halves float stereo through the async buffer, with the framework's mix parameters.
struct Mixed : CAudioEffect {
    Mixed() : CAudioEffect(0, kAttrRender | kAttrInPlace) {
        AddFrameworkParameter(kParamMix, "mix", -1, 1, 1);
        AddFrameworkParameter(kParamDifference, "difference", 0, 1, 0);
    }
    int32_t CalcBlock(void* b, int32_t bytes) override {
        for (int i = 0; i < bytes / 4; ++i) static_cast<float*>(b)[i] *= 0.5f;
        return 0;
    }
};

TEST(EffectProcessing, MixAndDifference) {
    struct Row {
        float mix, difference, factor;
    };
    // The factor is output over input for an effect that halves. A mix of 0 gives the input back,
    // and 0.5 gives 0.5 x 0.5 + 0.5 x 1 = 0.75.
    const Row rows[] = {{1, 0, 0.5f}, {0, 0, 1.0f}, {1, 1, 0.25f}, {0.5f, 0, 0.75f}};
    for (const Row& r : rows) {
        Mixed e;
        EXPECT_EQ(e.AddParameter(kParamMix, "again", 0, 1, 0, 0), kFxReservedId);
        e.SetParameterValue(kParamMix, r.mix, true, false);
        e.SetParameterValue(kParamDifference, r.difference, true, false);
        AudioEffectPlaySettings s{kPlayAsyncFifo, -1, -1, 0};
        e.GlobalPlayStart(&s);
        e.SetFormat(4, 7);
        e.SetFormat(5, 7);
        ASSERT_EQ(e.LocalPlayStart(), 0);
        EffectSourceRecord track{3, nullptr, 0, 0, nullptr};
        std::vector<float> buf(256);
        std::iota(buf.begin(), buf.end(), -100.0f);
        const std::vector<float> in = buf;
        ASSERT_EQ(e.ProcessBuffer(buf.data(), 1024, -1, &track), 1024);
        // Exact comparison works because whole numbers from -100 to 155 times these factors have
        // exact float values.
        for (size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], in[i] * r.factor) << r.mix << " " << i;
    }
}

} // namespace
