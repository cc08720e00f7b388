// Batch processing: the source lists, the destination names, the presets and the run, with the
// results read back by sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "media/BatchJobs.h"
#include "media/Exporter.h"
#include "DSP/restore/Declip.h"

namespace fs = std::filesystem;
using mediatest::Folder;


namespace {

// Gives a test a folder of its own, emptied first so that files of an earlier run can neither pass
// an existence check nor be picked up by a folder scan. The result ends in a slash, so file names
// are simply appended.
std::string Fresh(const std::string& name) {
    const std::string d = Folder() + name + "/";
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}
// A quarter-scale sine of 0.5 s, so a peak of about -12 dB and 22050 frames at 44100 Hz. The
// ASSERT leaves this helper alone: a calling test goes on after a failure here.
void Tone(const std::string& path, const std::string& args) {
    ASSERT_TRUE(mediatest::Ok("sox -n " + args + " '" + path + "' synth 0.5 sine 440 vol 0.25 2>/dev/null")) << path;
}
// Lists paths holding the marker, searching subfolders too. The whole path is compared, not just
// the file name, so the test folders must not contain the marker themselves.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().string().find("kbatch~") != std::string::npos) out.push_back(e.path().string());
    return out;
}

TEST(BatchSources, FilesFoldersPlaylistsDuplicatesAndRefusals) {
    const std::string d = Fresh("sources");
    fs::create_directories(d + "sub/deeper");
    Tone(d + "a.wav", "-r 44100 -c 2 -b 16");
    Tone(d + "sub/b.wav", "-r 44100 -c 1 -b 16");
    Tone(d + "sub/deeper/c.wav", "-r 22050 -c 1 -b 8");
    mediatest::WriteBytes(d + "sub/empty.wav", {});
    mediatest::WriteBytes(d + "song.mid", {'M', 'T', 'h', 'd'});
    mediatest::WriteBytes(d + "notes.txt", {'x'});
    BatchJob job;
    EXPECT_EQ(AddBatchFile(&job, d + "a.wav"), kBatchAdded);
    // Differs from the first path in case alone, and must count as a duplicate even where the file
    // system tells the two names apart.
    EXPECT_EQ(AddBatchFile(&job, d + "A.WAV"), kBatchDuplicate) << "compared without case";
    // The path is reduced before it is compared: sub/../a.wav is a.wav again.
    EXPECT_EQ(AddBatchFile(&job, d + "sub/../a.wav"), kBatchDuplicate);
    EXPECT_EQ(AddBatchFile(&job, d + "song.mid"), kBatchMidi);
    EXPECT_EQ(AddBatchFile(&job, d + "sub/empty.wav"), kBatchEmpty);
    std::vector<std::string> midi;
    // The scan meets six files: a is a duplicate, b and c are added, the zero-byte one is refused,
    // the MIDI file goes to the separate list and the text file is passed over. The result counts
    // additions, hence 2.
    EXPECT_EQ(AddBatchSource(&job, d, &midi), 2) << "the folder adds b and c, a is there already";
    EXPECT_EQ(midi, std::vector<std::string>{d + "song.mid"});
    ASSERT_EQ(job.files.size(), 3u);
    EXPECT_EQ(job.totalSize, fs::file_size(d + "a.wav") + fs::file_size(d + "sub/b.wav") + fs::file_size(d + "sub/deeper/c.wav"));
    // Index 0 is a.wav, the first one added. The total has to fall by its size, so list and total
    // must be changed together.
    RemoveBatchFile(&job, 0);
    EXPECT_EQ(job.totalSize, fs::file_size(d + "sub/b.wav") + fs::file_size(d + "sub/deeper/c.wav"));

    // A playlist's relative entries come from its own folder; missing ones are skipped.
    mediatest::WriteBytes(d + "sub/list.m3u", {});
    {
        // Three entries behind a comment line, with CRLF ends. Seen from sub/, the first leads up
        // to a.wav, the second does not exist and the third leads down to c.wav, so two are added.
        const std::string text = "#EXTM3U\r\n../a.wav\r\nmissing.wav\r\ndeeper/c.wav\r\n";
        mediatest::WriteBytes(d + "sub/list.m3u", std::vector<uint8_t>(text.begin(), text.end()));
    }
    BatchJob fromList;
    EXPECT_EQ(AddBatchSource(&fromList, d + "sub/list.m3u", nullptr), 2);
    EXPECT_EQ(fromList.files, (std::vector<std::string>{d + "a.wav", d + "sub/deeper/c.wav"}));
    ASSERT_TRUE(SaveBatchList(fromList, d + "saved.m3u"));
    const std::vector<uint8_t> saved = mediatest::ReadBytes(d + "saved.m3u");
    // The saved list has full paths without a header line, and a CRLF after the last entry as
    // well.
    EXPECT_EQ(std::string(saved.begin(), saved.end()), d + "a.wav\r\n" + d + "sub/deeper/c.wav\r\n");
}

TEST(BatchDestination, NamesStayInTheirFolder) {
    BatchRunJob job;
    job.destFolder = "/out";
    job.prefix = "p_";
    job.suffix = "_s";
    struct Row {
        uint32_t flags;
        int32_t kind;  // -1: no format change
        const char* expect;
    };
    // Prefix and suffix go around the stem: take.aif becomes p_take_s.aif. The subfolder flag adds
    // just the source's last folder, songs, not /music/songs. Replacing ignores prefix and suffix,
    // and changes at most the extension.
    const Row rows[] = {
        {kBdFolder, -1, "/out/p_take_s.aif"},
        {kBdFolder | kBdSubFolders, -1, "/out/songs/p_take_s.aif"},
        {kBdBeside, 0, "/music/songs/p_take_s.wav"},
        {kBdReplace, -1, "/music/songs/take.aif"},
        {kBdReplace, 0, "/music/songs/take.wav"},
    };
    for (const Row& r : rows) {
        job.destFlags = r.flags;
        // Kind 0 is a real format, giving .wav above, so the flag and not the kind says whether
        // the format changes. Without the flag the source's extension stays.
        job.format.bf_Flags = r.kind < 0 ? 0u : uint32_t(kBfmFormat);
        job.format.bf_Kind = r.kind < 0 ? 0 : r.kind;
        EXPECT_EQ(BatchDestinationPath(job, "/music/songs/take.aif", nullptr), r.expect) << r.flags;
    }
    job.destFlags = kBdFolder;
    job.format.bf_Flags = 0;
    // All four hold a slash or a backslash. Even sub/, which would stay below the destination
    // folder, is refused: a prefix may not name a folder.
    for (const char* bad : {"../", "/etc/", "a\\b", "sub/"}) {
        job.prefix = bad;
        std::string error;
        // A refusal is an empty path plus a message. The check of the whole job must refuse the
        // same prefix, so that it is found before a run.
        EXPECT_EQ(BatchDestinationPath(job, "/music/take.wav", &error), "") << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_NE(CheckBatchJob(job), "") << bad;
    }
    // Two dots without a separator cannot lead out of the folder, since they become part of the
    // longer name ..take_s.wav.
    job.prefix = "..";
    EXPECT_EQ(BatchDestinationPath(job, "/music/take.wav", nullptr), "/out/..take_s.wav") << "a plain name, inside";
}

TEST(BatchPresets, EffectAndFormatFilesRoundTripAndRefuseOthers) {
    const std::string d = Fresh("presets");
    BatchJob job;
    // The noise flag goes in on purpose: it must be missing after the round trip while the other
    // two survive.
    job.effects.be_Flags = kBfxNormalize | kBfxFadeIn | kBfxNoise;
    job.effects.be_NormLevel = 0.5f;
    std::snprintf(job.effects.be_MasterPreset, sizeof job.effects.be_MasterPreset, "%s", "/x/y.mix");
    ASSERT_TRUE(WriteBatchEffectPreset(d + "fx.bte", job.effects));
    const std::vector<uint8_t> bytes = mediatest::ReadBytes(d + "fx.bte");
    // The preset has a fixed size and opens with a zero-terminated text that identifies it. Both
    // are part of the file format, so a change in either breaks presets already saved.
    ASSERT_EQ(bytes.size(), 424u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "Preset file for BatchProcessing-EffectSettings by Varox AG");
    BatchEffectSettings back{};
    ASSERT_EQ(ReadBatchEffectPreset(d + "fx.bte", &back), 1);
    EXPECT_EQ(back.be_Flags, kBfxNormalize | kBfxFadeIn) << "noise reduction is not stored";
    EXPECT_EQ(back.be_NormLevel, 0.5f);
    EXPECT_STREQ(back.be_MasterPreset, "/x/y.mix");

    // Another program's file, a wrong block size, a file too short: refused, nothing changed.
    std::vector<uint8_t> other = bytes;
    other[0] = 'X';
    mediatest::WriteBytes(d + "other.bte", other);
    std::vector<uint8_t> sized = bytes;
    // This byte lies behind the identifying text, in the stated block size, so the text still
    // matches and the size alone causes the refusal.
    sized[68] = 100;
    mediatest::WriteBytes(d + "sized.bte", sized);
    // Forty bytes end inside the identifying text, before any settings.
    mediatest::WriteBytes(d + "short.bte", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
    for (const char* name : {"other.bte", "sized.bte", "short.bte"}) {
        // Starts from settings that are not the defaults, so a reader that filled in part of them
        // before refusing would show up in the byte comparison.
        BatchEffectSettings keep = job.effects;
        EXPECT_EQ(ReadBatchEffectPreset(d + name, &keep), -1) << name;
        EXPECT_EQ(std::memcmp(&keep, &job.effects, sizeof keep), 0) << name;
    }
    // The reader has three results: 1 for a preset read, 0 for a file that is not there and -1 for
    // one that is refused.
    EXPECT_EQ(ReadBatchEffectPreset(d + "none.bte", &back), 0);

    // Format: N = 0 leaves no exporter; the stored object word never becomes one.
    job.format = BatchFormatSettings{kBfmFormat | kBfmBits | kBfm24, 3, 48000, 0, 0xDEADBEEF};
    ASSERT_TRUE(WriteBatchFormatPreset(d + "f.btf", job));
    EXPECT_EQ(mediatest::ReadBytes(d + "f.btf").size(), 96u);
    BatchJob loaded;
    // The job has an exporter before the read, so the null pointer expected below proves that a
    // preset without options removes the old one.
    loaded.exporter.reset(CreateExporter(0));
    ASSERT_EQ(ReadBatchFormatPreset(d + "f.btf", &loaded), 1);
    EXPECT_EQ(loaded.format.bf_Flags, uint32_t(kBfmFormat | kBfmBits | kBfm24));
    EXPECT_EQ(loaded.format.bf_ChannelMode, 3);
    EXPECT_EQ(loaded.format.bf_Rate, 48000);
    EXPECT_EQ(loaded.format.bf_ObjectWord, 0u);
    EXPECT_EQ(loaded.exporter, nullptr);

    // With the wave exporter's options: they come back through a new exporter.
    job.exporter.reset(CreateExporter(0));
    ASSERT_NE(job.exporter, nullptr);
    ASSERT_TRUE(WriteBatchFormatPreset(d + "opt.btf", job));
    std::vector<uint8_t> opt = mediatest::ReadBytes(d + "opt.btf");
    // Without options the file was exactly 96 bytes long; the exporter's options follow that fixed
    // part.
    ASSERT_GT(opt.size(), 96u);
    ASSERT_EQ(ReadBatchFormatPreset(d + "opt.btf", &loaded), 1);
    EXPECT_NE(loaded.exporter, nullptr);
    // An option size past the bound or past the file is refused.
    for (uint32_t n : {uint32_t(kBatchMaxOptions + 1), uint32_t(opt.size())}) {
        // The first size is one above the limit. The second is the length of the whole file, which
        // cannot fit because the options start 96 bytes in.
        std::vector<uint8_t> bad = opt;
        // The option size is a 32-bit word at byte 72, overwritten here while the rest of the file
        // stays valid.
        std::memcpy(&bad[72], &n, 4);
        mediatest::WriteBytes(d + "bad.btf", bad);
        BatchJob keep;
        EXPECT_EQ(ReadBatchFormatPreset(d + "bad.btf", &keep), -1) << n;
        // The flags of a newly made job: the refused read has left them alone.
        EXPECT_EQ(keep.format.bf_Flags, 0x20201u);
    }
    other = opt;
    // Changes a later byte than the effect preset test did, so comparing the first letter alone
    // would not be enough.
    other[10] = 'x';
    mediatest::WriteBytes(d + "other.btf", other);
    EXPECT_EQ(ReadBatchFormatPreset(d + "other.btf", &loaded), -1);
}

// sox prints its statistics on the error stream, hence the redirection. The label Pk lev dB takes
// three words, so field 4 is the overall peak. Output without a number reads as 0, the same as
// full scale, so look at the file in some other way first.
double SoxPeakDb(const std::string& path) {
    const std::string peak = mediatest::Run("sox '" + path + "' -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}'");
    return std::atof(peak.c_str());
}

TEST(BatchRun, NormaliseResampleMixdownTo24BitAndDeleteSources) {
    const std::string d = Fresh("run");
    const std::string out = Fresh("run-out");
    fs::create_directories(d + "album");
    Tone(d + "album/one.wav", "-r 44100 -c 2 -b 16");
    Tone(d + "album/two.wav", "-r 44100 -c 2 -b 16");
    BatchJob job;
    ASSERT_EQ(AddBatchSource(&job, d + "album", nullptr), 2);
    job.effects.be_Flags = kBfxNormalize;
    // The level is a linear factor, not decibels: 10^(-1/20) is about 0.891.
    job.effects.be_NormLevel = float(std::pow(10.0, -1.0 / 20.0));
    job.format.bf_Flags = kBfmRate | kBfmBits | kBfm24 | kBfmChannels | kBfmVeryHigh;
    // Mode 3 mixes the stereo sources down to one channel, as the channel count read back below
    // shows.
    job.format.bf_ChannelMode = 3;
    job.format.bf_Rate = 48000;
    job.destFlags = kBdFolder | kBdSubFolders | kBdDeleteSources;
    job.destFolder = out;
    job.prefix = "n-";
    BatchControl control;
    int32_t notes = 0;
    control.notify = [&] { ++notes; };
    const BatchRunResult r = RunBatchJobs({SnapshotBatchJob(job)}, &control);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.failures.empty()) << r.failures.front();
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(control.done.load(), 2);
    EXPECT_GE(notes, 2);
    for (const char* name : {"one", "two"}) {
        const std::string f = out + "album/n-" + name + ".wav";
        ASSERT_TRUE(fs::exists(f)) << f;
        EXPECT_EQ(mediatest::Run("soxi -r '" + f + "'"), "48000");
        EXPECT_EQ(mediatest::Run("soxi -c '" + f + "'"), "1");
        EXPECT_EQ(mediatest::Run("soxi -b '" + f + "'"), "24");
        EXPECT_EQ(mediatest::Run("soxi -s '" + f + "'"), "24000") << "0.5 s at the new rate";
        // The sources peak near -12 dB. Measuring -1 dB in the finished file shows that the level
        // holds after resampling and mixdown.
        EXPECT_NEAR(SoxPeakDb(f), -1.0, 0.05);
        EXPECT_FALSE(fs::exists(d + "album/" + name + ".wav")) << "deleted after its result closed";
    }
    EXPECT_TRUE(Leftovers(out).empty());
}

TEST(BatchRun, ReplaceNeverOverwritesAnotherSourceAndRefusedEffectsFailTheJob) {
    const std::string d = Fresh("replace");
    Tone(d + "a.wav", "-r 22050 -c 1 -b 16");
    Tone(d + "a.aif", "-r 22050 -c 1 -b 16");
    Tone(d + "b.aif", "-r 22050 -c 1 -b 16");
    BatchJob job;
    // The order matters little, the names much: as wave files, a.wav keeps its own name, a.aif
    // would take that of a.wav, and b.aif gets the free name b.wav.
    for (const char* f : {"a.wav", "a.aif", "b.aif"}) ASSERT_EQ(AddBatchFile(&job, d + f), kBatchAdded);
    job.effects.be_Flags = kBfxVolume | kBfxFadeOut;
    job.effects.be_Volume = 2.0f;
    job.format.bf_Flags = kBfmFormat | kBfmBits | kBfm8;
    job.format.bf_Kind = 0;
    job.destFlags = kBdReplace;
    // The result has the same name as its source, so existence proves nothing. The old bytes are
    // kept to show that the file was rewritten.
    const auto a0 = mediatest::ReadBytes(d + "a.wav");
    BatchControl control;
    const BatchRunResult r = RunBatchJobs({SnapshotBatchJob(job)}, &control);
    // a.aif would become a.wav, which is another source: listed, the run goes on.
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("a.aif"), std::string::npos);
    EXPECT_EQ(r.written, 2);
    EXPECT_TRUE(fs::exists(d + "a.aif"));
    EXPECT_FALSE(fs::exists(d + "b.aif")) << "replaced by b.wav";
    EXPECT_EQ(mediatest::Run("soxi -b '" + d + "b.wav'"), "8");
    EXPECT_EQ(mediatest::Run("soxi -b '" + d + "a.wav'"), "8");
    EXPECT_NE(mediatest::ReadBytes(d + "a.wav"), a0);
    EXPECT_NEAR(SoxPeakDb(d + "b.wav"), 20 * std::log10(0.5), 0.3) << "gain 2 of a 0.25 tone";

    BatchJob refused;
    ASSERT_EQ(AddBatchFile(&refused, d + "b.wav"), kBatchAdded);
    // The job asks for noise reduction but carries no step to do it, so it has to fail with the
    // effect's name and write nothing.
    refused.effects.be_Flags = kBfxNoise;
    refused.destFolder = d;
    refused.prefix = "x";
    const BatchRunResult rr = RunBatchJobs({SnapshotBatchJob(refused)}, &control);
    ASSERT_EQ(rr.failures.size(), 1u);
    EXPECT_NE(rr.failures[0].find("Noise Reduction"), std::string::npos);
    EXPECT_FALSE(fs::exists(d + "xb.wav"));
}

TEST(BatchRun, AbortStopsAndLeavesNoPartialFile) {
    const std::string d = Fresh("abort");
    const std::string out = Fresh("abort-out");
    Tone(d + "1.wav", "-r 44100 -c 2 -b 16");
    Tone(d + "2.wav", "-r 44100 -c 2 -b 16");
    BatchJob job;
    ASSERT_EQ(AddBatchSource(&job, d, nullptr), 2);
    job.destFolder = out;
    job.destFlags = kBdFolder | kBdDeleteSources;
    BatchControl control;
    // Asks for the abort at the first notification. The file in work is still completed, so one
    // result is written and the second source is never started or deleted. The checks count on
    // 1.wav being processed before 2.wav.
    control.notify = [&] { control.abort = true; };
    const BatchRunResult r = RunBatchJobs({SnapshotBatchJob(job)}, &control);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.written, 1);
    EXPECT_TRUE(fs::exists(out + "1.wav"));
    EXPECT_FALSE(fs::exists(out + "2.wav"));
    EXPECT_TRUE(fs::exists(d + "2.wav")) << "a source not processed is kept";
    EXPECT_TRUE(Leftovers(out).empty());
}

}  // namespace

namespace {

// The samples of a file as sox reads them into 32-bit floats.
std::vector<float> SoxFloats(const std::string& path) {
    // Raw floats have no header, so the byte count divided by 4 is the number of samples over all
    // channels. The temporary file lies beside the input and is removed after reading.
    const std::string raw = path + ".f32";
    EXPECT_TRUE(mediatest::Ok("sox '" + path + "' -t f32 '" + raw + "'"));
    const std::vector<uint8_t> bytes = mediatest::ReadBytes(raw);
    std::vector<float> v(bytes.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
    fs::remove(raw);
    return v;
}
// The samples of a float WAVE file as written.
std::vector<float> WavFloats(const std::string& path) {
    const std::vector<uint8_t> b = mediatest::ReadBytes(path);
    // Walks the RIFF chunks, which start after the 12-byte file header. The condition makes sure
    // that a chunk's 8-byte header is there before it is read.
    for (size_t i = 12; i + 8 <= b.size();) {
        uint32_t n = 0;
        std::memcpy(&n, &b[i + 4], 4);
        if (std::memcmp(&b[i], "data", 4) == 0) {
            // The stated size is cut to the bytes present, so a truncated file gives fewer samples
            // instead of a read past the end.
            std::vector<float> v(std::min<size_t>(n, b.size() - i - 8) / 4);
            if (!v.empty()) std::memcpy(v.data(), &b[i + 8], v.size() * 4);
            return v;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        i += 8 + n + (n & 1);
    }
    return {};
}
double SoxDcOffset(const std::string& path) {
    return std::atof(mediatest::Run("sox '" + path + "' -n stats 2>&1 | awk '/^DC offset/ {print $3}'").c_str());
}

}  // namespace

TEST(BatchRun, DcOffsetAndClippingRemovedAsTheirEnginesDoIt) {
    const std::string d = Fresh("restore");
    const std::string out = Fresh("restore-out");
    ASSERT_TRUE(mediatest::Ok("sox -n -r 44100 -c 2 -b 16 '" + d + "dc.wav' synth 0.5 sine 440 sine 660 vol 0.25 dcshift 0.05"));
    ASSERT_TRUE(mediatest::Ok("sox -n -r 44100 -c 1 -b 16 '" + d + "low.wav' synth 0.5 sine 440 vol 0.25 dcshift 0.05"));
    ASSERT_TRUE(mediatest::Ok("sox -n -r 44100 -c 2 -b 16 '" + d + "clip.wav' synth 0.5 sine 440 sine 550 vol 1.6 2>/dev/null"));
    // The jobs share a float output, so that results can be compared sample by sample without
    // rounding to an integer width.
    auto job = [&](const char* file, uint32_t flags) {
        BatchJob j;
        EXPECT_EQ(AddBatchFile(&j, d + file), kBatchAdded);
        j.effects.be_Flags = flags;
        j.format.bf_Flags = kBfmBits | kBfmFloat;
        j.destFolder = out;
        return SnapshotBatchJob(j);
    };
    BatchRunJob dc = job("dc.wav", kBfxDcOffset);
    BatchRunJob low = job("low.wav", kBfxDcOffset);
    const float above = -20.0f;  // 0.05 of full scale lies at -26 dB: below it, kept
    // The setting is a 32-bit word holding the bits of a float, so it is copied, not converted.
    std::memcpy(&low.effects.be_DcSetting, &above, 4);
    BatchRunJob clip = job("clip.wav", kBfxDeclip);
    const DeclipSettings s{3, -0.1f, 1, 1};
    DeclipToWords(s, clip.effects.be_Declip);
    BatchControl control;
    const BatchRunResult r = RunBatchJobs({dc, low, clip}, &control);
    ASSERT_TRUE(r.failures.empty()) << r.failures[0];
    ASSERT_EQ(r.written, 3);

    EXPECT_NEAR(SoxDcOffset(d + "dc.wav"), 0.05, 0.001);
    // The tolerance is below one 16-bit step, 1/32768 or about 0.00003.
    EXPECT_NEAR(SoxDcOffset(out + "dc.wav"), 0.0, 0.00002);
    EXPECT_EQ(SoxFloats(out + "low.wav"), SoxFloats(d + "low.wav")) << "an offset below the threshold stays";

    // Declipping: the written file is what the engine makes of the same samples.
    std::vector<float> x = SoxFloats(d + "clip.wav");
    ASSERT_FALSE(x.empty());
    // The engine is called with 32768 as full scale, while sox delivers samples around 1. Scaling
    // by a power of two, here and back again below, loses no precision, which the exact comparison
    // needs.
    for (float& v : x) v *= 32768.0f;
    const DeclipResult dr = DeclipBlock(x.data(), int64_t(x.size() / 2), 2, 32768.0f, s);
    // Makes sure that the source really was clipped; otherwise two untouched signals could match.
    EXPECT_GT(dr.repaired, 100);
    for (float& v : x) v *= 1.0f / 32768.0f;
    // Takes the floats straight from the file, so no conversion by sox comes between the engine's
    // result and the comparison.
    const std::vector<float> y = WavFloats(out + "clip.wav");
    ASSERT_EQ(y.size(), x.size());
    EXPECT_EQ(y, x);
    EXPECT_NEAR(SoxPeakDb(out + "clip.wav"), 0.0, 0.01) << "brought to full scale";
}

TEST(BatchRun, DeclipWordsRoundTripAndAreClampedToTheDialog) {
    uint32_t w[4];
    DeclipToWords(DeclipSettings{7, -3.5f, 4, 1}, w);
    const DeclipSettings back = DeclipFromWords(w);
    EXPECT_EQ(back.Samples, 7);
    EXPECT_EQ(back.dB, -3.5f);
    EXPECT_EQ(back.Smooth, 4);
    EXPECT_EQ(back.Flags, 1);
    // In the order Samples, dB, Smooth, Flags: 0 rises to 1, NaN becomes -0.1, 99 falls to 10, and
    // 6 has its lowest bit clear, so nothing of it remains.
    const uint32_t wild[4] = {0, 0x7FC00000u /* NaN */, 99, 6};
    const DeclipSettings c = DeclipFromWords(wild);
    EXPECT_EQ(c.Samples, 1);
    EXPECT_EQ(c.dB, -0.1f);
    EXPECT_EQ(c.Smooth, 10);
    EXPECT_EQ(c.Flags, 0);
}

namespace {

// A step standing for the engines above the media layer: repeats the samples (a stretch to twice
// the length) or scales them, and fails on the file whose length it is told.
class FakeStep : public BatchAudioStep {
public:
    // failOn counts floats over all channels, not frames. With 0 the step fails on an empty buffer
    // alone, so in practice not at all.
    FakeStep(bool repeat, float gain, size_t failOn) : repeat_(repeat), gain_(gain), failOn_(failOn) {}
    bool Run(std::vector<float>* s, int32_t, int32_t, const std::atomic<bool>&, std::string* error) override {
        if (s->size() == failOn_) {
            *error = "the step failed";
            return false;
        }
        if (repeat_) s->insert(s->end(), s->begin(), s->end());
        for (float& v : *s) v *= gain_;
        return true;
    }

private:
    bool repeat_;
    float gain_;
    size_t failOn_;
};

// The stretch runs first, the noise reduction before the level: a normalised result has the
// asked peak whatever the step did, and a failing step fails its file only.
TEST(BatchRun, StepsRunInTheirPlaceAndAFailingStepFailsItsFileOnly) {
    const std::string d = Fresh("steps");
    const std::string out = Fresh("steps-out");
    Tone(d + "a.wav", "-r 22050 -c 1 -b 16");  // 11025 frames
    // 0.2 s at 22050 Hz are 4410 samples, or 8820 after the stretch. That is the length the noise
    // step fails on, so it also proves that the stretch came first.
    ASSERT_TRUE(mediatest::Ok("sox -n -r 22050 -c 1 -b 16 '" + d + "b.wav' synth 0.2 sine 440 vol 0.25"));
    BatchJob job;
    ASSERT_EQ(AddBatchSource(&job, d, nullptr), 2);
    job.effects.be_Flags = kBfxStretch | kBfxNoise | kBfxNormalize;
    job.effects.be_NormLevel = 0.5f;
    job.destFolder = out;
    BatchRunJob run = SnapshotBatchJob(job);
    // The snapshot brings no steps along; they are attached afterwards, and until then the check
    // names the missing engine.
    EXPECT_NE(CheckBatchJob(run).find("Timestretching"), std::string::npos) << "no steps yet";
    run.stretch = std::make_shared<FakeStep>(true, 1.0f, 0);
    // The gain of 0.1 exposes the order: were the level set before this step, the peak would end
    // at 0.05, about -26 dB, and not at 0.5.
    run.noise = std::make_shared<FakeStep>(false, 0.1f, 2 * 4410);  // b after its stretch
    EXPECT_EQ(CheckBatchJob(run), "");
    BatchControl control;
    const BatchRunResult r = RunBatchJobs({run}, &control);
    EXPECT_EQ(r.written, 1);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("b.wav: the step failed"), std::string::npos) << r.failures[0];
    // The 11025 frames of a.wav, doubled by the stretch.
    EXPECT_EQ(mediatest::Run("soxi -s '" + out + "a.wav'"), "22050");
    EXPECT_NEAR(SoxPeakDb(out + "a.wav"), 20 * std::log10(0.5), 0.1);
    EXPECT_FALSE(fs::exists(out + "b.wav"));
    EXPECT_TRUE(Leftovers(out).empty());
}

}  // namespace
