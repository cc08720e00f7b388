// The playback thread's MIDI scheduling allocates nothing per buffer: 16 MIDI tracks, each with
// a dense object, over 300 buffers, with the engine's clock stepped between them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "platform/midi/MidiPorts.h"
#include "support/AllocationCount.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kTracks = 16;
constexpr int32_t kBuffers = 300;
// 300 buffers of 1024 frames are 307200 frames, about 6.97 s at 44100, so the run ends inside the
// 8 s of the file and every buffer has events to schedule.
constexpr int32_t kFrames = 1024;

// 8 s at a millisecond a tick: on every 10 ms a note-on or its release and a controller, on
// channel (i mod 16).
std::string DenseFile() {
    std::string t;
    for (int32_t i = 0; i < 800; ++i) {
        const char c = char(i % 16);
        t += char(10);
        t += (i % 2 == 0) ? char(0x90 | c) : char(0x80 | c);
        t += char(60 + (i / 2) % 12);
        t += char(i % 2 == 0 ? 100 : 0);
        t += char(0);
        t += char(0xB0 | c);
        t += char(7);
        // The modulo keeps the controller value below 0x80; a larger byte would be read as a
        // status.
        t += char(i % 128);
    }
    // The explicit length is needed because the literal starts with a zero byte, which would
    // otherwise end the string at once.
    t += std::string("\0\xFF\x2F\0", 4);
    // Format 0, one track, 0x01F4 = 500 ticks a quarter. With no tempo event the default of 500000
    // us a quarter applies, which gives 1 ms a tick.
    std::string f("MThd\0\0\0\6\0\0\0\1\x01\xF4MTrk", 18);
    // The track length goes out high byte first: 800 rounds of 8 bytes plus the 4 of the end event
    // are 6404, written 00 00 19 04.
    const uint32_t n = uint32_t(t.size());
    f += char(n >> 24), f += char(n >> 16), f += char(n >> 8), f += char(n);
    return f + t;
}

TEST(MidiSchedulingAllocation, SixteenTracksOver300BuffersAllocateNothing) {
    const char* names[] = {"Out"};
    plat::midi::VirtualSetPorts(names, 1);
    plat::midi::SetSteppedClock(true);
    ASSERT_EQ(plat::midi::OutPortCount(), 1);
    ASSERT_EQ(midictl::StartMidiEngine(), 1);

    auto source = std::make_unique<ProjektInfo>();
    source->pi_Kind = kProjektWave;
    source->pi_Format = kSdkMidi;
    source->pi_Rate = kRate;
    const std::string file = DenseFile();
    ASSERT_EQ(ReadMidiFileBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(), ProjectMidiData(source.get()), nullptr), 1);
    ASSERT_EQ(MidiEventCount(FindProjectMidiData(source.get())), 1600);

    auto vip = std::make_unique<ProjektInfo>();
    vip->pi_Kind = kProjektVip;
    vip->pi_Rate = kRate;
    ListInitUnlocked(&vip->pi_Tracks, nullptr);
    // The lists link to these objects by address, so each has its own heap allocation and stays
    // put when the vectors grow.
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    std::vector<std::unique_ptr<PlayListEntry>> objects;
    for (int32_t k = 0; k < kTracks; ++k) {
        tracks.push_back(std::make_unique<SampleInfo>());
        SampleInfo* si = tracks.back().get();
        ListInitUnlocked(&si->si_PlayList, nullptr);
        si->si_MidiPlayDevice = 0;
        ListPushBack(&vip->pi_Tracks, AsNode(si), nullptr);
        objects.push_back(std::make_unique<PlayListEntry>());
        PlayListEntry* o = objects.back().get();
        o->ple_PI = source.get();
        o->ple_StartZeit = 0;
        o->ple_EndZeit = o->ple_SourceEnd = 8 * kRate;
        o->ple_Volume = 65535;
        o->ple_Short1 = int16_t(-1);
        o->ple_Short2 = -1;
        for (int32_t c = 0; c < 16; ++c) {
            o->ple_ChannelMap[1][c] = uint8_t(c);
            o->ple_ChannelMap[2][c] = o->ple_ChannelMap[3][c] = o->ple_ChannelMap[4][c] = 255;
        }
        // k also serves as a channel index, so kTracks must not exceed the 16 channels filled
        // above.
        o->ple_ChannelMap[0][k] = 1;  // one transposed channel a track
        ListPushBack(&si->si_PlayList, AsNode(o), nullptr);
    }

    midictl::MidiPlayKeys keys{};
    keys.pk_GlobalPlayDevice = 0;
    ASSERT_EQ(midictl::PrepareMidiPlayback(vip.get(), 0, keys), 1);
    ASSERT_EQ(midictl::MidiPlaybackRunning(), 1);
    midictl::SetMidiPlayPosition(vip.get(), 0);
    ASSERT_EQ(midictl::StartProjectMidiTimer(vip.get()), 1);

    // The test thread plays the part of the playback thread, so its allocations are the ones to
    // count.
    kortest::MarkRenderThread(true);
    std::vector<plat::midi::VirtualMessage> got(512);
    int64_t heard = 0;
    long long allocations = 0;
    for (int32_t b = 0; b < kBuffers; ++b) {
        // Only the scheduling call lies between the switches; stepping the clock and collecting
        // output may allocate.
        kortest::CountRenderAllocations(true);
        midictl::ScheduleMidiBuffer(vip.get(), b * kFrames, kFrames, 1.0);
        kortest::CountRenderAllocations(false);
        allocations += kortest::RenderAllocations();
        // The product 1,024,000,000 still fits in 32 bits. The division truncates to 23219 us,
        // losing under 0.3 ms over the whole run.
        plat::midi::StepClock(kFrames * 1000000 / kRate);
        heard += plat::midi::VirtualTakeOutput(0, got.data(), int32_t(got.size()));
    }
    kortest::MarkRenderThread(false);
    // Zero would also result if nothing were scheduled, so the message count below has to hold
    // too.
    EXPECT_EQ(allocations, 0);
    // 300 buffers hold 6965 ms: 696 tens of ms of two messages a track, less what is still due.
    EXPECT_GE(heard, int64_t(kTracks) * 2 * 690);
    EXPECT_LE(heard, int64_t(kTracks) * 2 * 697);
    // Playback stops before the source's events are freed, as all 16 objects refer to them.
    midictl::StopProjectMidiPlayback(vip.get());
    EXPECT_EQ(midictl::MidiPlaybackRunning(), 0);
    FreeProjectMidiData(source.get());
}

}  // namespace
