// Offline mixdown into WAV files: a virtual project with fades, an equalizer and an echo, and
// a wave project, bounced at every width and channel mode and at another rate; the files read
// back by soxi, sox and libsndfile against a device-less render of the same range; the dead
// tail cut; the surround split by name and the outside encoder's arguments.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SteppedOutputs.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MediaService.h"
#include "core/services/MixerService.h"
#include "DSP/equalizers/EqDesign.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/TrackChain.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "engine/render/VipMix.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/base/Process.h"
#include "support/Services.h"

namespace {

// The 44100 Hz rate turns the 5 s tail setting into 220500 frames. The block size matters twice:
// Reference() renders one block more than it needs, and a dry bounce may run on to the end of the
// block its object ends in.
constexpr int32_t kRate = 44100, kBlock = 4096, kDevices = 4;
constexpr int32_t kObjectFrames = 2 * kRate;
constexpr int32_t kProjectFrames = kObjectFrames + 6 * kRate;  // room for the whole 5 s tail

// The test signal, used both to fill the sources and to work out the expected samples. The sides
// run at different frequencies, so a swapped or doubled channel shows up as wrong samples. The
// peak of 26000 is about 2 dB below full scale.
int16_t Sine(int32_t frame, int32_t ch) {
    return int16_t(std::lrint(26000.0 * std::sin(frame * (ch ? 0.031 : 0.017))));
}

// Runs a shell command and returns its output without trailing newlines and spaces. Stderr is
// merged in because sox prints its statistics there, and so that a tool's complaint lands in the
// compared text. The exit status is dropped, so a caller that needs it must make the command print
// something on success.
std::string Out(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// sox's largest |amplitude| of the file, in dB of full scale.
double SoxPeakDb(const std::string& path) {
    const std::string s = Out("sox '" + path + "' -n stat");
    // Takes the number after the first colon that follows the key. A key that is not in the output
    // gives 0.
    auto value = [&](const char* key) {
        const size_t at = s.find(key);
        return at == std::string::npos ? 0.0 : std::atof(s.c_str() + s.find(':', at) + 1);
    };
    // The loudest sample may be a negative one, so both extremes count by magnitude.
    const double peak = std::max(std::fabs(value("Maximum amplitude")), std::fabs(value("Minimum amplitude")));
    // A peak of 0.5 gives about -6.02 dB. A silent file, or output without either key, gives minus
    // infinity and so fails a comparison with a finite level.
    return 20.0 * std::log10(peak);
}

// Reads a whole file as interleaved floats and fills info from its header. A file that cannot be
// opened gives an empty vector, so callers check the frame count before they index the result.
std::vector<float> ReadFrames(const std::string& path, SF_INFO* info) {
    *info = SF_INFO{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
    if (!f) return {};
    std::vector<float> v(size_t(info->frames) * size_t(info->channels));
    // With normalisation on, integer samples come back on the scale of full scale 1.0, as
    // Reference() delivers them: a 16-bit 16384 reads as 0.5.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_readf_float(f, v.data(), info->frames);
    sf_close(f);
    return v;
}

// The messages the bounce shows.
class RecordingUser : public UserServices {
public:
    // Records the text and answers OK at once, so a bounce runs without anyone at the screen. The
    // tests clear the list before a bounce whose messages they count.
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.push_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return answer; }
    // Reports Escape as held for the next `escapes` calls, counting down. With 1 the first call
    // answers true and later ones false; at 0 the first condition stops the count from going
    // negative.
    bool EscapeDown() override { return escapes > 0 && escapes-- > 0; }
    bool OwnWindowActive() override { return true; }
    std::vector<std::string> messages;
    int32_t answer = 1, escapes = 0;
};

// The fixture builds projects by hand, with list nodes linked by address into records it owns. The
// records sit behind unique_ptr, so they stay in place when the vectors grow.
class MixdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<plat::VirtualDeviceConfig> cfg = enginetest::NamedSteppedDevices(kDevices);
        enginetest::UseSteppedOutputs(cfg.data(), kDevices, kBlock);
        // 5000 ms is the tail ComputeBounceRange() must report, 220500 frames at 44100 Hz.
        PlaySettings.MilliSecondsAfterObject = 5000;
        // The two aux outputs go to devices 1 and 2, the same numbers the surround test gives the
        // front and back pairs.
        PlaySettings.AuxDevice1 = 1;
        PlaySettings.AuxDevice2 = 2;
        kortest::ResetServices();
        InstallUserServices(&user_);
        SetPlaybackSpeed(1.0);
        PlayMode = 0;
        ASSERT_EQ(StartPlaybackThread(), 1);
        // The folder ends in a slash, so tests append file names directly. TearDown() removes it
        // with everything in it.
        dir_ = samples_.folder + "/mixdown/";
        std::filesystem::create_directories(dir_);
    }
    // Playback is stopped and the units closed first, while the projects, tracks and objects they
    // may be using still exist. Only then are the objects freed, and after them what the tracks
    // and projects hold.
    void TearDown() override {
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        InstallUserServices(nullptr);
        for (PlayListEntry* o : objects_) {
            // The source sample belongs to samples_, so the object lets go of it before it is
            // freed.
            o->ple_SI = nullptr;
            FreePlayListEntry(o);
        }
        for (auto& t : tracks_) FreeTrackRtResources(t.get(), 0);
        for (auto& p : projects_) enginetest::ReleaseTestVip(p.get());
        kortest::ResetServices();
        enginetest::ResetEngineSettings();
        std::filesystem::remove_all(dir_);
    }
    // Switches between the 16-bit and the float mix by one bit and leaves the other flags alone.
    // Call it before Reference() and Bounce(), so that both run in the same format.
    void Engine(bool sixteen) {
        if (sixteen)
            PlaySettings.Flags |= kFlagsSixteenBitEngine;
        else
            PlaySettings.Flags &= ~uint32_t(kFlagsSixteenBitEngine);
    }

    // Makes a stereo 16-bit sample in memory and fills it from Sine(). A nonzero shift starts the
    // sine that many frames later and divides it by four, from a peak of 26000 to 6500; the
    // surround test repeats this arithmetic to know its samples.
    SampleInfo* SourceSample(int32_t frames, int32_t shift) {
        SampleInfo* s = samples_.MakeRamSample(16, 2, int64_t(frames) * 2);
        // Counts samples over all blocks and is not reset for a new one, so the sine runs on
        // unbroken across block borders. Its half is the frame and its lowest bit the side: sample
        // 7 is frame 3, right.
        int64_t at = 0;
        for (ListNode* n = ListFirst(&s->si_BlockList); n; n = ListNext(n)) {
            auto* be = FromNode<BlockEntry>(n);
            auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
            for (int32_t i = 0; i < be->be_Bytes / 2; ++i, ++at)
                v[i] = int16_t(Sine(int32_t(at / 2) + shift, int32_t(at % 2)) >> (shift ? 2 : 0));
        }
        return s;
    }
    SampleInfo* NewTrack(ProjektInfo* pi) {
        tracks_.push_back(std::make_unique<SampleInfo>());
        SampleInfo* si = tracks_.back().get();
        // Zeroing comes before the set-up below, which would otherwise be wiped out again. The
        // object and rubber band lists need their init afterwards, as a zeroed list head is not
        // yet a usable list.
        std::memset(static_cast<void*>(si), 0, sizeof(SampleInfo));
        si->si_Channels = 2;
        InitTrackRtBlock(&si->si_Rt);
        // The equalizer starts switched off, so a plain track's samples reach the mix unchanged,
        // as the exact comparison of the surround test needs. MakeVip() clears the flag for its
        // own track.
        si->si_Rt.tr_Flags |= kRtEqualizerOff;
        si->si_Volume = si->si_Volume2 = 32767;  // unity
        ListInitUnlocked(&si->si_PlayList, &si->si_Objects);
        for (RubberBand& b : si->si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
        // pi_Mode goes in as the counter of the track list here, as in NewProject() and in the
        // unlink of the wave test. The same field has to be passed in every one of these calls.
        ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        return si;
    }
    // Places a new source of `frames` length, whole and at its own speed, at `start` on the track.
    // The object is also kept in objects_, from which TearDown() frees it.
    PlayListEntry* AddObject(SampleInfo* track, int32_t start, int32_t frames, int32_t shift) {
        PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
        o->ple_SI = SourceSample(frames, shift);
        o->ple_PI = &sourceProject_;
        o->ple_StartZeit = start;
        o->ple_EndZeit = start + frames;
        o->ple_SourceEnd = frames;
        ListPushBack(&track->si_PlayList, AsNode(o), &track->si_Objects);
        objects_.push_back(o);
        return o;
    }
    // Builds an empty project of the given kind: zeroed first, then lists, master and surround
    // channels set up. Virtual projects are also entered in the global project list; a wave
    // project is not.
    ProjektInfo* NewProject(int32_t kind, int32_t length) {
        projects_.push_back(std::make_unique<ProjektInfo>());
        ProjektInfo* pi = projects_.back().get();
        std::memset(static_cast<void*>(pi), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
        // The first master is a member of the project itself, linked into the project's own list.
        // The record must therefore not be copied or moved once this has run.
        ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
        pi->pi_Kind = kind;
        pi->pi_OutputMode = 1;
        pi->pi_Length = length;
        pi->pi_Rate = kRate;
        pi->pi_RangeInfo.ri_EndChannel = -1;
        // As a new project's record has them: each surround channel a 0 dB limiter.
        for (SurroundChannel& sc : pi->pi_SurroundChannels) {
            sc.sc_Dynamics = DynamicsRecord{};
            sc.sc_Dynamics.type = 3;
            sc.sc_Dynamics.thresholdDb = 0.0f;
        }
        if (kind == kProjektVip) ListPushBack(&Global->sb_PLProjektList, AsNode(pi), &Global->sb_PLProjekts);
        return pi;
    }
    // One stereo track, one object with fades, a boosting equalizer band and an echo of
    // 100 ms at 0.3 feedback that dies away within about a second.
    ProjektInfo* MakeVip(bool echo = true) {
        ProjektInfo* vip = NewProject(kProjektVip, kProjectFrames);
        SampleInfo* t = NewTrack(vip);
        PlayListEntry* o = AddObject(t, 0, kObjectFrames, 0);
        // The fades last 11025 and 22050 frames, a quarter and a half of a second.
        o->ple_FadeIn = kRate / 4;
        o->ple_FadeOut = kRate / 2;
        TrackRtBlock& rt = t->si_Rt;
        rt.tr_Flags &= ~kRtEqualizerOff;
        rt.tr_Equalizer.eq_Bands[0].eb_GainDb = 4.0f;
        rt.tr_Equalizer.eq_Bands[0].eb_FrequencyHz = 300.0f;
        DesignTrackEq(&rt);  // as the equalizer dialog leaves it
        if (echo) {
            rt.tr_Flags |= kRtEchoOn;
            rt.tr_Echo.el_DelayMs = 100.0f;
            // 9830 / 32768 is the 0.3 of the comment above. Each repeat is about 10.5 dB below the
            // last, so after ten repeats, one second, the echo has fallen by about 105 dB.
            rt.tr_Echo.el_Feedback = 9830;
            rt.tr_Echo.el_Wet = 12000;
            rt.tr_Echo.el_Dry = 20000;
        }
        // A known play mode, which the range test expects to find again after its bounces.
        ProjectPlayMode(vip) = kPlayRange;
        return vip;
    }
    // The device-less render of [start, start + frames) as the mixdown sets it up, float
    // interleaved stereo at full scale 1.0.
    static std::vector<float> Reference(ProjektInfo* vip, int32_t start, int32_t frames) {
        const MarkedRange keep = vip->pi_RangeInfo;
        vip->pi_RangeInfo.ri_Left = start;
        // The loop below fills whole blocks, so the range is a block longer than the frames asked
        // for and the last fill still lies inside it.
        vip->pi_RangeInfo.ri_Right = start + frames + kBlock;
        std::vector<float> out;
        EXPECT_EQ(OpenBounceUnits(vip, 0), 1);
        PlayUnit* u = GetFirstOpenPlayUnit(vip);
        if (!u) return out;
        u->pu_Ring = u->pu_BufferCount - 1;
        u->pu_ReadPos = u->pu_FillPos = start;
        u->pu_PassCount = 0;
        // The mix format decides the last argument of the fill and where the result is read:
        // 16-bit samples from the unit's current ring buffer, floats from its first mix output.
        const bool is16 = MixFormat() == kMix16;
        // Collects whole blocks until there is enough; the surplus is cut off below. For 308700
        // frames, blocks of 4096 make 76 fills or 311296 frames, of which 2596 are dropped.
        while (int32_t(out.size() / 2) < frames) {
            EXPECT_EQ(UpdatePlayUnitRange(u, nullptr), 1);
            EXPECT_EQ(FillPlayUnitBuffer(u, 1, -1, 0, is16 ? 0 : 1), 1);
            for (int32_t i = 0; i < 2 * u->pu_Frames; ++i)
                out.push_back(is16 ? reinterpret_cast<const int16_t*>(u->pu_Buffer[u->pu_Ring])[i] / 32768.0f
                                   : reinterpret_cast<const float*>(u->pu_MixOut[0])[i]);
        }
        CloseBounceUnits(vip);
        // The marked range is put back, so the bounces that follow see the project as the test
        // left it.
        vip->pi_RangeInfo = keep;
        out.resize(size_t(frames) * 2);
        return out;
    }
    // Checks the result without ending the test, so the report comes back after an unexpected one
    // too. The path in the message tells which bounce it was.
    BounceReport Bounce(BounceParams p, int32_t expect = kBounceDone) {
        BounceReport r;
        EXPECT_EQ(BounceToFile(p, &r), expect) << p.bp_Path;
        return r;
    }

    // Declared first and so destroyed last: the sample memory outlives the tracks and projects
    // below.
    kortest::SampleFixture samples_;
    ProjektInfo sourceProject_{};
    RecordingUser user_;
    std::string dir_;
    std::vector<std::unique_ptr<ProjektInfo>> projects_;
    std::vector<std::unique_ptr<SampleInfo>> tracks_;
    // Plain pointers, because these come from CreatePlayListEntry() and go back through
    // FreePlayListEntry().
    std::vector<PlayListEntry*> objects_;
};

// One bounce setting and the encoding name soxi should print for it. WAV stores 8 bits unsigned
// and wider integers signed.
struct FormatCase {
    int32_t bits, mode;
    const char* encoding;  // soxi -e
};
// Eight of the sixteen possible pairs: each width appears twice and each channel mode at least
// once.
const FormatCase kFormats[] = {
    {8, kBounceStereo, "Unsigned Integer PCM"},   {16, kBounceLeft, "Signed Integer PCM"},
    {24, kBounceRight, "Signed Integer PCM"},     {32, kBounceMono, "Floating Point PCM"},
    {16, kBounceStereo, "Signed Integer PCM"},    {32, kBounceStereo, "Floating Point PCM"},
    {24, kBounceMono, "Signed Integer PCM"},      {8, kBounceLeft, "Unsigned Integer PCM"},
};

// Every width and side in both engines: the header as soxi reads it, every sample within one
// step of the output width of the device-less render, and sox's peak as the message says.
TEST_F(MixdownTest, VipBouncesMatchTheDevicelessRenderInEveryWidthAndSide) {
    for (bool sixteen : {false, true}) {
        Engine(sixteen);
        ProjektInfo* vip = MakeVip();
        int32_t start, length, tail;
        ASSERT_EQ(ComputeBounceRange(vip, kBounceWhole, 0, -1, &start, &length, &tail), 1);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(tail, 5 * kRate);
        // The computed length already contains the tail: 88200 + 220500 = 308700 frames.
        EXPECT_EQ(length, kObjectFrames + 5 * kRate);
        // One reference serves all eight formats of an engine. Index 200, checked next, is frame
        // 100 on the left, less than 1 % into the fade.
        const std::vector<float> ref = Reference(vip, 0, length);
        // The fade in holds the start down; the echo sounds after the object.
        EXPECT_LT(std::fabs(ref[200]), 0.01f);
        // The left side's peak in the half second after the object. Without an audible echo here,
        // the comparison below would say nothing about the tail.
        float echo = 0;
        for (int32_t i = kObjectFrames; i < kObjectFrames + kRate / 2; ++i) echo = std::max(echo, std::fabs(ref[size_t(2 * i)]));
        EXPECT_GT(echo, 0.01f);
        for (const FormatCase& c : kFormats) {
            SCOPED_TRACE(std::string(sixteen ? "16-bit engine, " : "float engine, ") + std::to_string(c.bits) +
                         " bits, mode " + std::to_string(c.mode));
            // Each format must show exactly one message, so those of the previous one are dropped.
            user_.messages.clear();
            BounceParams p;
            p.bp_Project = vip;
            p.bp_Bits = c.bits;
            p.bp_ChannelMode = c.mode;
            p.bp_MeasurePeak = true;
            p.bp_Path = dir_ + "vip" + std::to_string(c.bits) + "_" + std::to_string(c.mode) + ".wav";
            const BounceReport r = Bounce(p);
            const int32_t channels = c.mode == kBounceStereo ? 2 : 1;
            ASSERT_EQ(r.br_Channels, channels);
            // The file must run past the object, because of the echo, but stop short of the full
            // five seconds, because the dead tail is cut.
            EXPECT_GT(r.br_Frames, kObjectFrames);
            EXPECT_LT(r.br_Frames, length);
            EXPECT_EQ(Out("soxi -t '" + p.bp_Path + "'"), "wav");
            EXPECT_EQ(Out("soxi -r '" + p.bp_Path + "'"), "44100");
            EXPECT_EQ(Out("soxi -c '" + p.bp_Path + "'"), std::to_string(channels));
            // The 16-bit engine writes 16 bits for 24 and 32.
            const int32_t bits = sixteen && c.bits > 16 ? 16 : c.bits;
            EXPECT_EQ(Out("soxi -b '" + p.bp_Path + "'"), std::to_string(bits));
            // The table's encoding holds unless 24 or 32 bits came out as 16; then the file is
            // signed integer even where the table says floating point.
            EXPECT_EQ(Out("soxi -e '" + p.bp_Path + "'"), bits > 16 || c.bits <= 16 ? c.encoding : "Signed Integer PCM");
            EXPECT_EQ(Out("soxi -s '" + p.bp_Path + "'"), std::to_string(r.br_Frames));

            SF_INFO info;
            const std::vector<float> got = ReadFrames(p.bp_Path, &info);
            // The loops below index by the reported frame count, so a file of another length must
            // end the test here.
            ASSERT_EQ(info.frames, r.br_Frames);
            // One step of the written width: 1/128 for 8 bits, 1/32768 for 16. The extra 1e-7
            // covers float rounding, which at 24 bits is nearly as large as the step itself.
            // 32-bit float has no such step and gets a fixed 1e-6.
            const double step = bits == 32 ? 1e-6 : 1.0 / double(1 << (bits - 1)) + 1e-7;
            // Only the worst deviation and its frame are kept, so a mismatch gives one message and
            // not one for every sample.
            double worst = 0;
            int64_t at = -1;
            for (int64_t i = 0; i < r.br_Frames; ++i)
                for (int32_t ch = 0; ch < channels; ++ch) {
                    // For mono, integer halving rounds toward zero: a left of 5 and a right of -2
                    // give 3 / 2 = 1, where the float mix would give 1.5.
                    const float l = ref[size_t(2 * i)], rr = ref[size_t(2 * i + 1)];
                    // The 16-bit mix is halved as integers.
                    const float mono = sixteen ? float((int32_t(l * 32768) + int32_t(rr * 32768)) / 2) / 32768.0f
                                               : (l + rr) * 0.5f;
                    const float want = c.mode == kBounceStereo ? (ch ? rr : l)
                                       : c.mode == kBounceLeft ? l
                                       : c.mode == kBounceRight ? rr
                                                               : mono;
                    const double d = std::fabs(double(got[size_t(i * channels + ch)]) - want);
                    if (d > worst) worst = d, at = i;
                }
            EXPECT_LE(worst, step) << "worst at frame " << at;

            ASSERT_EQ(user_.messages.size(), 1u);
            double shown = 0;
            ASSERT_EQ(std::sscanf(user_.messages[0].c_str(), "Maximum amplitude is %lf dB.", &shown), 1);
            // The tolerance leaves room for a level printed with two decimals, which can be off by
            // 0.005.
            EXPECT_NEAR(shown, r.br_PeakDb, 0.006);
            // At 8 bits one step near a level of 0.8 is already about 0.08 dB, so the file's own
            // peak may differ that much from the one shown.
            EXPECT_NEAR(SoxPeakDb(p.bp_Path), shown, bits == 8 ? 0.1 : 0.01);
        }
    }
}

// The echo dies in about a second: the file is about a second longer than the object, not
// the five seconds of the setting; without the echo nothing follows the object's end but the
// rest of the block it ends in.
TEST_F(MixdownTest, DeadTailIsCut) {
    // The limits are seconds after the object's end. For the dry case the upper one is a block,
    // 4096 / 44100 or about 0.093 s.
    struct { bool echo; double minS, maxS; } cases[] = {{true, 0.6, 1.4}, {false, 0.0, double(kBlock) / kRate}};
    for (const auto& c : cases) {
        ProjektInfo* vip = MakeVip(c.echo);
        BounceParams p;
        p.bp_Project = vip;
        p.bp_Path = dir_ + (c.echo ? "echo.wav" : "dry.wav");
        const BounceReport r = Bounce(p);
        const double after = double(r.br_Frames - kObjectFrames) / kRate;
        EXPECT_GE(after, c.minS) << c.echo;
        EXPECT_LE(after, c.maxS) << c.echo;
        EXPECT_EQ(Out("soxi -s '" + p.bp_Path + "'"), std::to_string(r.br_Frames));
    }
}

// 44.1 kHz to 48 kHz at every quality of the options: the length scaled by the ratio of the
// rates, the audio what sox makes of the 44.1 kHz bounce at 48 kHz, in time with it.
TEST_F(MixdownTest, OtherRateScalesTheLengthAndKeepsTheSound) {
    ProjektInfo* vip = MakeVip();
    BounceParams p;
    p.bp_Project = vip;
    p.bp_Bits = 32;
    p.bp_Path = dir_ + "at44.wav";
    const BounceReport r44 = Bounce(p);
    const std::string bySox = dir_ + "sox48.wav";
    // Out() does not pass on the exit status, so the echo stands in for it. The text is exactly
    // "ok" only if sox succeeded and printed nothing.
    ASSERT_EQ(Out("sox '" + dir_ + "at44.wav' '" + bySox + "' rate -v 48000 && echo ok"), "ok");
    SF_INFO b;
    const std::vector<float> theirs = ReadFrames(bySox, &b);
    for (uint32_t quality : {0u, uint32_t(kBounceQuality32), uint32_t(kBounceQuality256),
                             uint32_t(kBounceQuality1024 | kBounceQuality32)}) {
        SCOPED_TRACE(quality);
        p.bp_TargetRate = 48000;
        p.bp_Options = quality;
        p.bp_Path = dir_ + "at48.wav";
        const BounceReport r48 = Bounce(p);
        EXPECT_EQ(r48.br_Rate, 48000);
        // The scaled length is cut, not rounded: 100000 frames would become 108843.5 and so
        // 108843.
        EXPECT_EQ(r48.br_Frames, int64_t(double(r44.br_Frames) * 48000.0 / 44100.0));
        EXPECT_EQ(Out("soxi -r '" + p.bp_Path + "'"), "48000");
        EXPECT_EQ(Out("soxi -s '" + p.bp_Path + "'"), std::to_string(r48.br_Frames));
        SF_INFO a;
        const std::vector<float> ours = ReadFrames(p.bp_Path, &a);
        ASSERT_LE(std::abs(a.frames - b.frames), 1);  // sox rounds the length
        // The measure is the RMS of the difference relative to the RMS of sox's version, over both
        // sides and the shorter of the two lengths. The limit of 0.005 is about -46 dB.
        double diff = 0, energy = 0;
        for (size_t i = 0; i < 2 * size_t(std::min(a.frames, b.frames)); ++i) {
            diff += (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
            energy += theirs[i] * theirs[i];
        }
        // A filter delay left in (about 2 samples) or the filters' pass-band loss (about 1 %)
        // would each exceed this.
        EXPECT_LT(std::sqrt(diff / energy), 0.005);
        EXPECT_NEAR(r48.br_PeakDb, r44.br_PeakDb, 0.1);
    }
}

// A wave project is read through its cursors: no tail, its own length, its samples.
TEST_F(MixdownTest, WaveProjectBouncesItsSamples) {
    // Not a multiple of the 4096-frame block, so the exact length below also shows that the last
    // block is not written out in full.
    constexpr int32_t kFrames = 50000;
    ProjektInfo* wave = NewProject(kProjektWave, kFrames);
    // In a wave project the sample itself is the entry of the track list, with no object in
    // between.
    SampleInfo* track = SourceSample(kFrames, 0);
    ListPushBack(&wave->pi_Tracks, AsNode(track), &wave->pi_Mode);
    for (int32_t mode : {kBounceStereo, kBounceMono}) {
        BounceParams p;
        p.bp_Project = wave;
        p.bp_ChannelMode = mode;
        p.bp_Path = dir_ + "wave" + std::to_string(mode) + ".wav";
        const BounceReport r = Bounce(p);
        EXPECT_EQ(r.br_Frames, kFrames);
        SF_INFO info;
        const std::vector<float> got = ReadFrames(p.bp_Path, &info);
        ASSERT_EQ(info.frames, kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            // Index i * channels is the first channel of the frame: the left side in stereo, the
            // mean of both in mono. The tolerance is one 16-bit step.
            const float want = mode == kBounceStereo ? Sine(i, 0) / 32768.0f
                                                     : (Sine(i, 0) / 32768.0f + Sine(i, 1) / 32768.0f) * 0.5f;
            ASSERT_NEAR(got[size_t(i * info.channels)], want, 1.0 / 32768 + 1e-7) << i;
        }
    }
    // The sample belongs to samples_, so it leaves the list before the fixture releases the
    // project.
    ListUnlink(AsNode(track), &wave->pi_Mode);
}

// A marked range: its frames only (without the tail unless asked); an empty one says so and
// writes nothing; a folder that does not exist fails without a file, and so does an abort.
TEST_F(MixdownTest, MarkedRangeAndFailures) {
    ProjektInfo* vip = MakeVip();
    // The range is marked backwards on purpose: left 30000 and right 10000 still mean 20000
    // frames, and the bounce must leave the ends in this order.
    vip->pi_RangeInfo.ri_Left = 30000;
    vip->pi_RangeInfo.ri_Right = 10000;
    BounceParams p;
    p.bp_Project = vip;
    p.bp_RangeKind = kBounceMarked;
    p.bp_Path = dir_ + "marked.wav";
    EXPECT_EQ(Bounce(p).br_Frames, 20000);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 30000);  // restored
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, 10000);
    EXPECT_EQ(ProjectPlayMode(vip), kPlayRange);
    // With the option set, the bounce must run more than half a second past the marked frames. The
    // option stays set for the later bounces of this test.
    p.bp_Options = kBounceTailForMarked;
    EXPECT_GT(Bounce(p).br_Frames, 20000 + kRate / 2);

    user_.messages.clear();
    // Both ends at 30000 make the range empty.
    vip->pi_RangeInfo.ri_Right = 30000;
    p.bp_Path = dir_ + "empty.wav";
    Bounce(p, kBounceFailed);
    EXPECT_FALSE(std::filesystem::exists(p.bp_Path));
    ASSERT_EQ(user_.messages.size(), 1u);
    EXPECT_EQ(user_.messages[0], "No range marked!");

    p.bp_RangeKind = kBounceWhole;
    p.bp_Path = dir_ + "missing/x.wav";
    Bounce(p, kBounceFailed);
    EXPECT_FALSE(std::filesystem::exists(p.bp_Path));

    // Escape, and abort at the question: the old file as it was, nothing beside it, the source
    // as it was.
    user_.escapes = 1;
    // One Escape leads the bounce to its question, and 0 is the answer that aborts it.
    user_.answer = 0;
    p.bp_Path = dir_ + "aborted.wav";
    // The stream is a temporary, closed at the end of this statement, so the old content is on
    // disk before the bounce starts.
    std::ofstream(p.bp_Path) << "old";
    // Counting the folder's entries also catches a leftover working file, whatever its name.
    const size_t before = std::distance(std::filesystem::directory_iterator(dir_), {});
    Bounce(p, kBounceAborted);
    std::ifstream kept(p.bp_Path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(dir_), {})), before);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 30000);
    EXPECT_EQ(ProjectPlayMode(vip), kPlayRange);
    EXPECT_EQ(MixdownUnitsOpen, 0);
}

// 5.1 in the 16-bit engine: the centre/bass pair (main unit), front and back (aux units)
// split into six mono files or three stereo ones by name, each with exactly its track; the
// outside encoder then starts in its folder with the argument vector and its settings file.
TEST_F(MixdownTest, SurroundSplitsIntoNamedFilesAndStartsTheEncoder) {
    // The 16-bit mix allows the sample comparison below to be exact.
    Engine(true);
    constexpr int32_t kLen = 30000;
    ProjektInfo* vip = NewProject(kProjektVip, kLen);
    // The three tracks start 1000, 2000 and 3000 frames into the sine, so a pair that reaches the
    // wrong file does not match.
    for (int32_t t = 0; t < 3; ++t) AddObject(NewTrack(vip), 0, kLen, 1000 * (t + 1));
    vip->pi_Surround.sl_Switch = 1;
    PlaySettings.SurBassCenterDevice = 0;
    PlaySettings.SurLRFrontDevice = 1;
    PlaySettings.SurLRBackDevice = 2;
    vip->pi_Master.ms_Flags = kMasterAux1 | kMasterAux1Own | kMasterAux2 | kMasterAux2Own;
    ProjectPlayMode(vip) = kPlayRange;
    // One routing bit for each track: the first goes to the centre/bass pair, the second to the
    // front and the third to the back, in the order of the file names below.
    TrackAt(vip, 0)->si_Panner.tp.SurroundRouting = 0x2;
    TrackAt(vip, 1)->si_Panner.tp.SurroundRouting = 0x4;
    TrackAt(vip, 2)->si_Panner.tp.SurroundRouting = 0x8;
    // Must stay in step with SourceSample() and the shifts given to AddObject() above, since the
    // files are compared with it for equality.
    auto source = [](int32_t t, int32_t i, int32_t ch) { return int16_t(Sine(i + 1000 * (t + 1), ch) >> 2); };

    // An encoder of the one name that reads a settings file, recording its folder and argv.
    const std::string encoder = dir_ + "enc/DIGI_MC_ENCOD";
    std::filesystem::create_directories(dir_ + "enc");
    {
        // The inner scope closes the script before it is started; the system may refuse to run a
        // file that is still open for writing.
        std::ofstream s(encoder);
        // The first line recorded is the working folder, then one line for each argument. The
        // quotes keep an argument with spaces on one line.
        s << "#!/bin/sh\npwd > \"$0.args\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.args\"; done\n";
    }
    ::chmod(encoder.c_str(), 0755);

    // The order of the names carries meaning: with six files, each two in a row are the sides of
    // one pair; with three, each file is a whole pair.
    struct { int32_t files; const char* names[6]; } cases[] = {
        {6, {"_C", "_LFE", "_FL", "_FR", "_SL", "_SR"}}, {3, {"_C+LFE", "_FRONT", "_SUR"}}};
    for (const auto& c : cases) {
        BounceParams p;
        p.bp_Project = vip;
        p.bp_SurroundFiles = c.files;
        p.bp_Path = dir_ + "film" + std::to_string(c.files) + ".wav";
        p.bp_CallAc3Encoder = c.files == 6;
        p.bp_Ac3EncoderPath = encoder;
        const BounceReport r = Bounce(p);
        ASSERT_EQ(r.br_Files.size(), size_t(c.files));
        EXPECT_EQ(r.br_SidePeakDb.size(), 6u);
        for (int32_t f = 0; f < c.files; ++f) {
            // The channel name goes in front of the extension: film6.wav becomes film6_C.wav.
            const std::string want = dir_ + "film" + std::to_string(c.files) + c.names[f] + ".wav";
            EXPECT_EQ(r.br_Files[size_t(f)], want);
            SF_INFO info;
            const std::vector<float> got = ReadFrames(want, &info);
            ASSERT_EQ(info.channels, c.files == 6 ? 1 : 2) << want;
            ASSERT_EQ(info.frames, kLen) << want;
            // With six files, number 3 (_FR) is track 3 / 2 = 1 and side 3 % 2 = 1, the right of
            // the front pair. With three, the file number is the track and both sides are in the
            // file.
            const int32_t track = c.files == 6 ? f / 2 : f;
            for (int32_t i = 0; i < kLen; ++i)
                for (int32_t ch = 0; ch < info.channels; ++ch)
                    ASSERT_EQ(got[size_t(i * info.channels + ch)],
                              source(track, i, c.files == 6 ? f % 2 : ch) / 32768.0f)
                        << want << " frame " << i;
        }
        if (c.files != 6) continue;
        ASSERT_GT(r.br_EncoderPid, 0);
        // The encoder runs as a process of its own, so its record is complete only once it has
        // ended.
        EXPECT_EQ(plat::WaitProcess(r.br_EncoderPid), 0);
        std::ifstream in(encoder + ".args");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // The folder is compared in canonical form, because the shell's pwd may print it with
        // symbolic links resolved. The -f argument is the bounce path without its extension, and
        // -s names the last of the six files.
        const std::vector<std::string> want = {std::filesystem::canonical(dir_ + "enc").string(),
                                               "-f" + dir_ + "film6", "-s" + dir_ + "film6_SR.wav", "-m7", "-l1"};
        EXPECT_EQ(lines, want);
        char value[512];
        const std::string ini = encoder + ".ini";
        // The settings file lies beside the encoder under its name plus .ini, and its coding mode
        // has to agree with the -m7 argument.
        plat::IniGetString(ini.c_str(), "EncodeParams", "ac3AudioCodingMode", "", value, sizeof value);
        EXPECT_STREQ(value, "7");
        plat::IniGetString(ini.c_str(), "Files", "Subwoofer", "", value, sizeof value);
        EXPECT_EQ(std::string(value), dir_ + "film6_LFE.wav");
        plat::IniGetString(ini.c_str(), "Files", "RightSurround", "", value, sizeof value);
        EXPECT_EQ(std::string(value), dir_ + "film6_SR.wav");
    }
}

}  // namespace
