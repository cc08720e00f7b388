// File > Batch Processing in the running program: sources added through its file dialogs, the
// pages set by clicks and typing, "Execute Jobs" with its progress window, the results read
// back by sox; Abort leaves nothing half-written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/frame/MainFrame.h"
#include "controls/FileDialogs.h"
#include "controls/services/AppService.h"
#include "controls/MessageBoxes.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "platform/ui/Messages.h"
#include "DSP/restore/Declip.h"
#include "media/BatchJobs.h"
#include "ui/edit/ProcessDialogs.h"
#include "ui/edit/ResamDialog.h"
#include "ui/spectral/DeclipDialog.h"
#include "ui/media/BatchDialog.h"
#include "ui/spectral/NoiseReductionDialog.h"
#include "view/OpenFiles.h"
#include "edit/VipViews.h"
#include "project/MixerChunks.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/window/SctrlWindow.h"
#include "controls/Requesters.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
using dlgtest::Click;
using dlgtest::TypeText;

namespace {

// Runs the command through the shell and returns its standard output without trailing newlines and
// spaces. Standard error is not read, so callers that want the report of sox's stats or stat
// effect add 2>&1. A command that fails to start gives an empty string, and the exit status is
// dropped, so a failure shows up in the caller's comparison.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char b[256];
        // fread gives a byte count and append takes it, so the chunk needs no terminating zero and
        // output longer than the 256 byte buffer is put together over several turns.
        size_t n;
        while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Where the batch run waits for the case (the seam's point it reported) until go.
struct BatchHold {
    // Guards reached and go, which the run's thread and the case's thread both touch. file and
    // block are written before the seam gets its hook and are not changed after that.
    std::mutex lock;
    std::condition_variable changed;
    // The point to stop at. AbortAt(0, 0) stops after the first block of the first file,
    // AbortAt(1, -1) before the second file has begun.
    int32_t file = 0, block = -1;
    bool reached = false, go = false;
};
// The seam takes a plain function, which can capture nothing, so HoldRun finds the case's
// BatchHold here. It must be set before the hook is installed and stay valid until the hook is
// taken out.
BatchHold* g_hold = nullptr;
// Called by the batch run at the points it reports. A point other than the chosen one returns at
// once. At the chosen one it announces itself and sleeps, and wait gives up the lock meanwhile so
// the case can set go. The predicate covers stray wake-ups, and a go that was set beforehand lets
// the run through without a stop.
void HoldRun(int32_t file, int32_t block) {
    std::unique_lock<std::mutex> l(g_hold->lock);
    if (file != g_hold->file || block != g_hold->block) return;
    g_hold->reached = true;
    g_hold->changed.notify_all();
    g_hold->changed.wait(l, [] { return g_hold->go; });
}

// Starts the program for each case and gives it three one second sources and an empty destination
// folder. The helpers drive the batch dialog by its controls. A modal dialog blocks the click that
// opens it, so its hook is always armed before that click.
class ProgramBatchTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        Start();
        src_ = dir_ + "src/";
        out_ = dir_ + "out/";
        // Creates src/ and src/more/ in one call. The two levels let the cases add one source as a
        // file and the other two as a folder.
        fs::create_directories(src_ + "more");
        fs::create_directories(out_);
        for (const char* f : {"one.wav", "more/two.wav", "more/three.wav"})
            ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + src_ + f + "' synth 1 sine 300 vol 0.3").c_str()), 0);
    }
    // The file dialog answered with a folder and a name.
    void Answer(int32_t button, HWND dlg, const std::string& folder, const std::string& name) {
        // Set by the hook, so a button that opens no file dialog fails the case here and not later
        // through a missing source.
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND fd) {
            seen = true;
            TypeText(fd, controls::kFileFolderId, folder);
            TypeText(fd, controls::kFileNameId, name);
            Click(fd, IDOK);
        });
        Click(dlg, button);
        // Takes back a hook that was not used. Left armed, it would catch the next unrelated
        // dialog, and its captured references would point into a call that has returned.
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(seen) << button;
    }
    void Tab(HWND dlg, int page) { EXPECT_TRUE(ui::test::ClickTab(ui::GetDlgItem(dlg, kBaTabId), page)); }
    // "Execute Jobs"; progress is the progress window's hook; every box after it is read and closed.
    std::vector<std::string> Execute(HWND dlg, const std::function<void(HWND)>& progress) {
        // Collects the text of the boxes in the order they appear. An empty result means that the
        // run ended without any message.
        std::vector<std::string> boxes;
        std::function<void(HWND)> box = [&](HWND b) {
            boxes.push_back(dlgtest::Text(b, controls::kBoxTextId));
            // Arms itself again before the click, because closing this box can bring up the next
            // one straight away. That is also why box is a std::function: the lambda has to refer
            // to itself.
            ui::test::OnNextModalDialog(box);
            Click(b, IDOK);
        };
        bool shown = false;
        ui::test::OnNextModalDialog([&](HWND p) {
            shown = true;
            EXPECT_EQ(dlgtest::Caption(p), "Batch Processing");
            // The hook for the boxes has to be in place before progress runs, since progress may
            // press Abort and so bring up the first box.
            ui::test::OnNextModalDialog(box);
            if (progress) progress(p);
        });
        Click(dlg, kBaExecuteId);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(shown) << "the progress window was shown";
        return boxes;
    }
    // The three sources into out_ with "delete sources" on; Abort pressed while the run is held
    // where the batch seam reports (file, block), after atHold looked at the files there.
    std::vector<std::string> AbortAt(int32_t file, int32_t block, const std::function<void()>& atHold) {
        BatchHold hold;
        hold.file = file;
        hold.block = block;
        // The order matters: g_hold first, then the hook, as the run may call HoldRun as soon as
        // it starts. At the end the hook goes first and g_hold after it, before hold leaves the
        // stack.
        g_hold = &hold;
        BatchRunTestSeam.Reached = HoldRun;
        std::vector<std::string> boxes;
        EXPECT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
            Click(dlg, kBaRemoveJobId);  // the only job: a fresh one takes its place
            Answer(kBaAddFileId, dlg, src_, "one.wav");
            Answer(kBaAddFolderId, dlg, src_ + "more", "*");
            Tab(dlg, 3);
            Click(dlg, kBaToFolderId);
            TypeText(dlg, kBaFolderId, out_);
            Click(dlg, kBaDeleteSourcesId);
            boxes = Execute(dlg, [&](HWND p) {
                // Pumping: the window starts its worker from a message it posted itself. The
                // deadline only turns a run that never gets there into a failure, not a hang.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                bool reached = false;
                while (!reached && std::chrono::steady_clock::now() < deadline) {
                    ui::PumpPendingMessages();
                    // The lock lives for one turn only and wait_for releases it while waiting, so
                    // the run can get in to set reached. The 5 ms limit brings the loop back to
                    // pumping messages.
                    std::unique_lock<std::mutex> l(hold.lock);
                    reached = hold.changed.wait_for(l, std::chrono::milliseconds(5), [&] { return hold.reached; });
                }
                // EXPECT and not ASSERT: an ASSERT would leave the lambda here, and a run arriving
                // late would then wait for a go that nobody sets.
                EXPECT_TRUE(reached) << "the run got to file " << file << " block " << block;
                if (reached) atHold();
                // Abort is pressed while the run still stands at the chosen point. With go set
                // first, the run could write further blocks or even finish a file before the
                // press, and the cases could not say which files must exist.
                Click(p, IDCANCEL);
                std::lock_guard<std::mutex> l(hold.lock);
                hold.go = true;
                hold.changed.notify_all();
            });
            Click(dlg, IDCANCEL);
        }));
        BatchRunTestSeam.Reached = nullptr;
        g_hold = nullptr;
        return boxes;
    }
    // Both end in a slash, so names are simply appended to them.
    std::string src_, out_;
};

// Takes one job through all the pages and checks the written files from outside with soxi and sox,
// so the check does not depend on the program's own reader.
TEST_F(ProgramBatchTest, FilesAndAFolderNormalisedTo24BitMono48kIntoSubFolders) {
    std::vector<std::string> boxes;
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        EXPECT_EQ(dlgtest::Caption(dlg), "Batch Processing");
        Click(dlg, kBaRemoveJobId);  // the only job: a fresh one takes its place
        Answer(kBaAddFileId, dlg, src_, "one.wav");
        Answer(kBaAddFolderId, dlg, src_ + "more", "*");
        // The first 12 characters are the count with its spaces; the rest of the status text is
        // left open. The count 3 is one.wav plus the two files found in the added folder.
        EXPECT_EQ(dlgtest::Text(dlg, kBaStatusId).substr(0, 12), "  3 file(s) ");
        Tab(dlg, 1);
        Click(dlg, kBaNormalizeId);
        TypeText(dlg, kBaNormDbId, "-1");
        Tab(dlg, 2);
        // A fresh job keeps the source's resolution, channels and rate. The matching "keep"
        // control is therefore clicked off before a value of its own is chosen.
        Click(dlg, kBaKeepBitsId);
        Click(dlg, kBa24Id);
        Click(dlg, kBaKeepChannelsId);
        Click(dlg, kBaMonoId);
        Click(dlg, kBaKeepRateId);
        TypeText(dlg, kBaRateId, "48000");
        Tab(dlg, 3);
        Click(dlg, kBaToFolderId);
        TypeText(dlg, kBaFolderId, out_);
        TypeText(dlg, kBaPrefixId, "n-");
        Click(dlg, kBaSubFoldersId);
        boxes = Execute(dlg, nullptr);
        Click(dlg, IDCANCEL);
    }));
    // The streamed part is evaluated only when the check fails, which means boxes is not empty, so
    // front() has an element to return.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // The subfolder takes the name of the folder the source lay in, and the prefix goes before the
    // file name alone: src/more/two.wav becomes out/more/n-two.wav.
    for (const char* f : {"src/n-one.wav", "more/n-two.wav", "more/n-three.wav"}) {
        const std::string path = out_ + f;
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(Output("soxi -r '" + path + "'"), "48000") << f;
        EXPECT_EQ(Output("soxi -c '" + path + "'"), "1") << f;
        EXPECT_EQ(Output("soxi -b '" + path + "'"), "24") << f;
        // One second stays one second: 44100 frames at 44.1 kHz become 48000 frames at 48 kHz.
        EXPECT_EQ(Output("soxi -s '" + path + "'"), "48000") << f;
        const double peak = std::atof(Output("sox '" + path + "' -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}'").c_str());
        // The sources peak at 0.3, about -10.5 dB, so a run that skipped the normalising would
        // miss -1 dB by far more than the tolerance.
        EXPECT_NEAR(peak, -1.0, 0.05) << f;
    }
    EXPECT_TRUE(fs::exists(src_ + "one.wav")) << "sources kept without the delete option";
    EXPECT_EQ(BatchJobCount(), 1) << "the finished job left the list for a fresh one";
}

TEST_F(ProgramBatchTest, AbortLeavesNoFileAndTheSourcesWhole) {
    // Read before the run, because the job has "delete sources" switched on and the comparison
    // below needs the bytes from before it.
    const std::string before = apptest::ReadAll(src_ + "one.wav");
    // Held after the first block of the first file went into its temporary file.
    const std::vector<std::string> boxes = AbortAt(0, 0, [&] {
        EXPECT_TRUE(fs::exists(out_ + "one.wav.kbatch~")) << "held while the first result is half-written";
    });
    // ASSERT, since front() on an empty vector in the next check would be undefined.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), "Action was aborted by the user !");
    EXPECT_TRUE(fs::is_empty(out_)) << "nothing written, not even a partial file";
    // Written as EXPECT_TRUE over ==, so a difference prints the message and not the bytes of two
    // whole wave files.
    EXPECT_TRUE(apptest::ReadAll(src_ + "one.wav") == before) << "the unfinished file's source whole";
    EXPECT_TRUE(fs::exists(src_ + "more/two.wav") && fs::exists(src_ + "more/three.wav"));
}

// Covers the border between two files: the first is finished when Abort comes, the second not
// begun. The finished file's source has to go and the other two have to stay byte for byte as they
// were.
TEST_F(ProgramBatchTest, AbortAfterTheFirstFileKeepsItsResultAndDeletesOnlyItsSource) {
    const std::string two = apptest::ReadAll(src_ + "more/two.wav"), three = apptest::ReadAll(src_ + "more/three.wav");
    const std::vector<std::string> boxes = AbortAt(1, -1, [&] {
        EXPECT_TRUE(fs::exists(out_ + "one.wav")) << "held before the second file";
    });
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), "Action was aborted by the user !");
    std::vector<std::string> written;
    // Lists everything in the folder, so a leftover temporary file or a started second result
    // would fail the comparison just as a missing first one would.
    for (const fs::directory_entry& e : fs::directory_iterator(out_)) written.push_back(e.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"one.wav"});
    // The full 44100 frames show that the kept file is complete and not cut off by the abort.
    EXPECT_EQ(Output("soxi -s '" + out_ + "one.wav'"), "44100");
    EXPECT_FALSE(fs::exists(src_ + "one.wav")) << "the finished file's source deleted";
    EXPECT_TRUE(apptest::ReadAll(src_ + "more/two.wav") == two) << "the sources not reached whole";
    EXPECT_TRUE(apptest::ReadAll(src_ + "more/three.wav") == three);
}

// Repeats the job's two effects here with the same declipping engine and the same arithmetic, then
// compares the result float by float with the file the job wrote. The order is part of the check:
// clipping is repaired first, and the offset is measured on the repaired samples.
TEST_F(ProgramBatchTest, DcOffsetAndClippingRemovedIntoAFloatFile) {
    const std::string in = src_ + "clipped.wav";
    // The two sine tones give the channels different content, and the gain of 1.6 drives both
    // beyond full scale so that sox clips them. The warnings about it are sent away.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + in + "' synth 0.5 sine 440 sine 550 vol 1.6 dcshift 0.05 2>/dev/null").c_str()), 0);
    std::vector<std::string> boxes;
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);
        Answer(kBaAddFileId, dlg, src_, "clipped.wav");
        Tab(dlg, 1);
        Click(dlg, kBaDcId);
        Click(dlg, kBaDeclipId);
        Tab(dlg, 2);
        Click(dlg, kBaKeepBitsId);
        Click(dlg, kBaFloatId);
        Tab(dlg, 3);
        Click(dlg, kBaToFolderId);
        TypeText(dlg, kBaFolderId, out_);
        boxes = Execute(dlg, nullptr);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // Reads a file as interleaved floats by way of a raw file from sox, at 4 bytes a sample. It is
    // used for the 16 bit source, whose values pass through sox without loss.
    auto floats = [&](const std::string& path) {
        EXPECT_EQ(std::system(("sox '" + path + "' -t f32 '" + dir_ + "f.raw'").c_str()), 0);
        std::vector<float> v(fs::file_size(dir_ + "f.raw") / 4);
        if (FILE* f = std::fopen((dir_ + "f.raw").c_str(), "rb")) {
            EXPECT_EQ(std::fread(v.data(), 4, v.size(), f), v.size());
            std::fclose(f);
        }
        return v;
    };
    // The float file as written, its data chunk (sox reads floats through 32-bit integers,
    // losing low bits).
    auto written = [&](const std::string& path) {
        std::vector<uint8_t> b(fs::file_size(path));
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
            std::fclose(f);
        }
        // Walks the chunks of the wave file. The first starts at byte 12, after the RIFF header,
        // and has 8 bytes of name and size ahead of its contents. The condition makes sure those 8
        // bytes are there before they are read.
        for (size_t i = 12; i + 8 <= b.size();) {
            uint32_t n = 0;
            std::memcpy(&n, &b[i + 4], 4);
            if (std::memcmp(&b[i], "data", 4) == 0) {
                // The stated size is limited to what the file really holds behind the chunk
                // header, so the copy below cannot read past the buffer.
                std::vector<float> v(std::min<size_t>(n, b.size() - i - 8) / 4);
                if (!v.empty()) std::memcpy(v.data(), &b[i + 8], v.size() * 4);
                return v;
            }
            // Chunks start at even positions, so an odd size is followed by one pad byte: a size
            // of 5 moves on by 8 + 5 + 1 = 14. The size is widened before the addition so that a
            // large one does not wrap.
            i += 8 + size_t(n) + (n & 1);
        }
        return std::vector<float>();
    };
    ASSERT_EQ(Output("soxi -b '" + out_ + "clipped.wav'"), "32");
    // The declipping engine at its defaults over the same samples, then the offsets at the
    // DC dialog's defaults (each channel its own, threshold -90 dB).
    std::vector<float> x = floats(in);
    const size_t frames = x.size() / 2;
    // DeclipBlock is told that full scale is 32768, so the samples are brought to that scale and
    // back afterwards. The factor is a power of two, so neither step rounds these samples and the
    // exact comparison below stays possible.
    for (float& v : x) v *= 32768.0f;
    // More than 100 repaired samples prove that the source was clipped. Without this the case
    // could pass on material that gave the engine nothing to do.
    EXPECT_GT(DeclipBlock(x.data(), int64_t(frames), 2, 32768.0f, DeclipSettings{}).repaired, 100);
    for (float& v : x) v *= 1.0f / 32768.0f;
    // Each channel loses its own mean. The sum runs in double and is rounded to float once, just
    // before it is subtracted, and the exact comparison depends on that.
    for (size_t c = 0; c < 2; ++c) {
        double sum = 0;
        for (size_t i = 0; i < frames; ++i) sum += double(x[i * 2 + c]);
        const float off = float(sum / double(frames) * 32768.0 / 32768.0);
        for (size_t i = 0; i < frames; ++i) x[i * 2 + c] -= off;
    }
    // Exact equality of all samples: a different order of effects, another rounding or a single
    // missing frame fails here.
    EXPECT_EQ(written(out_ + "clipped.wav"), x);
    // A second look that does not rely on the copied arithmetic. The third field of the line is
    // the overall value, ahead of those for the channels.
    EXPECT_NEAR(std::atof(Output("sox '" + out_ + "clipped.wav' -n stats 2>&1 | awk '/^DC offset/ {print $3}'").c_str()), 0.0, 0.00002);
}

TEST_F(ProgramBatchTest, DcSetupSetsTheJobsThresholdThroughTheDcDialog) {
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + src_ + "dc.wav' synth 0.5 sine 440 vol 0.25 dcshift 0.05").c_str()), 0);
    std::vector<std::string> boxes;
    bool shown = false;
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);
        Answer(kBaAddFileId, dlg, src_, "dc.wav");
        Tab(dlg, 1);
        Click(dlg, kBaDcId);
        // 0.05 of full scale lies at -26 dB: a -20 dB threshold keeps it.
        ui::test::OnNextModalDialog([&](HWND dc) {
            shown = true;
            // The dialog opens with its default, which shows that nothing has set a threshold
            // before this case.
            EXPECT_EQ(dlgtest::Text(dc, kDcThresholdId), "-90.0 dB");
            TypeText(dc, kDcThresholdId, "-20");
            Click(dc, IDOK);
        });
        Click(dlg, kBaDcSetupId);
        ui::test::OnNextModalDialog(nullptr);
        Tab(dlg, 3);
        Click(dlg, kBaToFolderId);
        TypeText(dlg, kBaFolderId, out_);
        boxes = Execute(dlg, nullptr);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    const std::string dc = Output("sox '" + out_ + "dc.wav' -n stats 2>&1 | awk '/^DC offset/ {print $3}'");
    // Reads the other way round from the case before: an offset near 0 would mean that the job ran
    // with the default -90 dB and ignored the confirmed -20 dB.
    EXPECT_NEAR(std::atof(dc.c_str()), 0.05, 0.001) << "the offset lies below the job's threshold";
    // The default handed in is 0.0, so an entry that was never stored cannot pass for -20.
    EXPECT_EQ(svc::app::GetProgramSetting("Effects", "RemoveDCThreshold", 0.0), -20.0) << "the dialog keeps what it was given";
}

TEST_F(ProgramBatchTest, DeclipSetupRunsTheDialogOnTheJobsWordsAndCancelKeepsThem) {
    std::vector<uint32_t> words;
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);
        Tab(dlg, 1);
        Click(dlg, kBaDeclipId);
        // Opens the declipping setup from the job, enters a sample count and leaves by the given
        // button. It is called with 7 and OK, then with 12 and Cancel, so a 12 turning up later
        // means that Cancel wrote its value.
        auto setup = [&](const char* samples, int button) {
            bool shown = false;
            ui::test::OnNextModalDialog([&](HWND d) {
                shown = true;
                EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(d, kDcPreviewId))) << "no project to preview";
                TypeText(d, kDcSamplesId, samples);
                Click(d, button);
            });
            Click(dlg, kBaDeclipSetupId);
            ui::test::OnNextModalDialog(nullptr);
            EXPECT_TRUE(shown);
        };
        setup("7", IDOK);
        setup("12", IDCANCEL);
        // The job's words reach a saved preset as they stand.
        ui::test::OnNextModalDialog([&](HWND fd) {
            // Only the name is typed and the dialog keeps the folder it offers, which has to be
            // the batch folder, as the preset is read from there below.
            TypeText(fd, controls::kFileNameId, "declip.bte");
            Click(fd, IDOK);
        });
        Click(dlg, kBaFxSaveId);
        ui::test::OnNextModalDialog(nullptr);
        Click(dlg, IDCANCEL);
    }));
    BatchEffectSettings fx{};
    ASSERT_EQ(ReadBatchEffectPreset(GetBatchFolder() + "declip.bte", &fx), 1);
    EXPECT_EQ(DeclipFromWords(fx.be_Declip).Samples, 7);
    // Masked, so other flags in the preset do not matter to this case.
    EXPECT_EQ(fx.be_Flags & kBfxDeclip, kBfxDeclip);
    EXPECT_EQ(DeclipParams().Samples, 7) << "confirmed: the dialog keeps what it was given";
}

// Both refusals come from "Execute Jobs" itself, while the batch dialog stays open. The first
// fault is corrected before the second is made, so each message has one cause.
TEST_F(ProgramBatchTest, APrefixLeavingTheFolderAndAnEffectNotAvailableAreRefusedBeforeTheRun) {
    std::vector<std::string> boxes;
    std::function<void(HWND)> box = [&](HWND b) {
        boxes.push_back(dlgtest::Text(b, controls::kBoxTextId));
        Click(b, IDOK);
    };
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);  // the only job: a fresh one takes its place
        Answer(kBaAddFileId, dlg, src_, "one.wav");
        Tab(dlg, 3);
        Click(dlg, kBaToFolderId);
        TypeText(dlg, kBaFolderId, out_);
        // With this prefix the result would be out/../one.wav, one level above the destination.
        // The last check of the case looks for exactly that file.
        TypeText(dlg, kBaPrefixId, "../");
        ui::test::OnNextModalDialog(box);
        Click(dlg, kBaExecuteId);
        // A valid prefix again, so the next refusal can come only from the noise reduction, which
        // is switched on here without having been set up.
        TypeText(dlg, kBaPrefixId, "ok-");
        Tab(dlg, 1);
        Click(dlg, kBaNoiseId);
        ui::test::OnNextModalDialog(box);
        Click(dlg, kBaExecuteId);
        ui::test::OnNextModalDialog(nullptr);
        Click(dlg, IDCANCEL);
    }));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("prefix"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("Noise Reduction"), std::string::npos) << boxes[1];
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_FALSE(fs::exists(dir_ + "one.wav")) << "nothing beside the destination folder either";
}

}  // namespace

namespace {

TEST_F(ProgramBatchTest, FormatPresetSavedAndLoadedAndAForeignEffectPresetRefused) {
    const std::string folder = GetBatchFolder();
    // The name has the right extension and the contents are only the letter x, so the file can be
    // refused only by what is in it.
    apptest::WriteAll(folder + "foreign.bte", std::string(424, 'x'));
    std::vector<std::string> boxes;
    std::function<void(HWND)> box = [&](HWND b) {
        boxes.push_back(dlgtest::Text(b, controls::kBoxTextId));
        Click(b, IDOK);
    };
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);
        Tab(dlg, 2);
        Click(dlg, kBaKeepBitsId);
        Click(dlg, kBaFloatId);
        // Typed without an extension: the file is then found as float.btf, while the list of
        // presets shows the bare name.
        Answer(kBaFmSaveId, dlg, folder, "float");
        EXPECT_EQ(dlgtest::ComboItems(dlg, kBaFmPresetsId), std::vector<std::string>{"float"});
        // Moves the resolution away from float before the preset is loaded. Otherwise the checks
        // after loading would also pass if nothing had been loaded.
        Click(dlg, kBaKeepBitsId);
        Click(dlg, kBa8Id);
        Answer(kBaFmLoadId, dlg, folder, "float.btf");
        EXPECT_TRUE(dlgtest::Checked(dlg, kBaFloatId)) << "the preset's resolution is back";
        EXPECT_FALSE(dlgtest::Checked(dlg, kBa8Id));
        Tab(dlg, 1);
        Click(dlg, kBaNormalizeId);
        ui::test::OnNextModalDialog([&](HWND fd) {
            TypeText(fd, controls::kFileFolderId, folder);
            TypeText(fd, controls::kFileNameId, "foreign.bte");
            // Armed inside the file dialog's hook, because the message follows from confirming
            // that dialog, and the click on the load button returns only after both are closed.
            ui::test::OnNextModalDialog(box);
            Click(fd, IDOK);
        });
        Click(dlg, kBaFxLoadId);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_TRUE(dlgtest::Checked(dlg, kBaNormalizeId)) << "nothing changed";
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(boxes, std::vector<std::string>{"Wrong File Format..."});
    const std::string saved = apptest::ReadAll(folder + "float.btf");
    ASSERT_EQ(saved.size(), 96u) << "no exporter object: no options";
    EXPECT_EQ(saved.substr(0, 62), "Preset file for BatchProcessing-FileFormatSettings by Varox AG");
    uint32_t flags = 0;
    // Copied out of the byte string, which promises no alignment for a 32 bit read at byte 76.
    std::memcpy(&flags, saved.data() + 76, 4);
    // The mask 0xF0F looks at bits 0 to 3 and 8 to 11 only. Bits outside it may be set without
    // failing the case.
    EXPECT_EQ(flags & 0xF0Fu, uint32_t(kBfmFormat | kBfmBits | kBfmFloat));
}

}  // namespace


namespace {

// Overall RMS level from sox, the fourth field of its line. If sox cannot read the file, awk
// prints nothing and atof makes 0 of it.
double RmsDb(const std::string& path) {
    return std::atof(Output("sox '" + path + "' -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}'").c_str());
}

// Switching the stretch on opens its setup at once; the confirmed settings are the job's (a
// later cancelled setup changes nothing) and the result is as much longer, its pitch kept.
TEST_F(ProgramBatchTest, StretchSetUpOnSwitchingOnLengthensTheResultAndCancelKeepsTheJobsSettings) {
    auto enter = [](HWND d, int32_t id, const char* text) {
        TypeText(d, id, text);
        // The focus goes into the field and on to another control, so the dialog sees the field
        // being left, as when a user tabs on. The pump then lets it work through what was posted.
        ui::SetFocus(ui::GetDlgItem(d, id));
        ui::SetFocus(ui::GetDlgItem(d, kRsPlayStop));
        ui::PumpPendingMessages();
    };
    std::vector<std::string> boxes;
    int32_t setups = 0;
    std::string shownFactor;
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);
        Answer(kBaAddFileId, dlg, src_, "one.wav");
        Tab(dlg, 1);
        ui::test::OnNextModalDialog([&](HWND d) {
            ++setups;
            dlgtest::Choose(d, kRsAlgorithm, kRsItemStandard);
            enter(d, kRsFactor, "1.5");
            Click(d, IDOK);
        });
        Click(dlg, kBaStretchId);
        ui::test::OnNextModalDialog([&](HWND d) {
            ++setups;
            // Read before the new entry: it shows that the setup opens with the job's confirmed
            // factor.
            shownFactor = dlgtest::Text(d, kRsFactor);
            // Entered and then cancelled. The length of the result, 66150 frames and not 52920,
            // and the saved preset both show that 1.2 did not reach the job.
            enter(d, kRsFactor, "1.2");
            Click(d, IDCANCEL);
        });
        Click(dlg, kBaStretchSetupId);
        ui::test::OnNextModalDialog([&](HWND fd) {
            TypeText(fd, controls::kFileNameId, "stretch.bte");
            Click(fd, IDOK);
        });
        Click(dlg, kBaFxSaveId);
        ui::test::OnNextModalDialog(nullptr);
        Tab(dlg, 3);
        Click(dlg, kBaToFolderId);
        TypeText(dlg, kBaFolderId, out_);
        boxes = Execute(dlg, nullptr);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(setups, 2);
    EXPECT_EQ(shownFactor, "1.5");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // 44100 frames times 1.5 is 66150.
    EXPECT_EQ(Output("soxi -s '" + out_ + "one.wav'"), "66150");
    // The rough frequency sox estimates on the first channel. Plain resampling to the same length
    // would have lowered 300 Hz to 200 Hz, far outside the tolerance of 6.
    const double hz = std::atof(Output("sox '" + out_ + "one.wav' -n remix 1 stat 2>&1 | awk '/Rough/ {print $3}'").c_str());
    EXPECT_NEAR(hz, 300.0, 6.0) << "time stretched, not resampled";
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        EXPECT_STRNE(GetProjektFilePath(FromNode<ProjektInfo>(n)), (src_ + "one.wav").c_str()) << "the preview project closed";
    BatchEffectSettings fx{};
    ASSERT_EQ(ReadBatchEffectPreset(GetBatchFolder() + "stretch.bte", &fx), 1);
    float factor = 0;
    // The preset keeps the factor as the bits of a float in a 32 bit word, so it is copied and not
    // converted.
    std::memcpy(&factor, &fx.be_Stretch[1], 4);
    EXPECT_EQ(fx.be_Flags & (kBfxStretch | kBfxStretchSet), uint32_t(kBfxStretch | kBfxStretchSet));
    EXPECT_EQ(fx.be_Stretch[0], 1u) << "Standard";
    EXPECT_EQ(factor, 1.5f);
    EXPECT_EQ(fx.be_Stretch[3], 3u) << "time stretching";
    EXPECT_EQ(fx.be_Stretch[5], 900u) << "crossfade";
}

// The noise reduction set up on a noise print among the open projects: a file of that noise
// loses most of its level, a tone file keeps its own.
TEST_F(ProgramBatchTest, NoiseReductionSetUpOnANoisePrintReducesTheNoiseAndKeepsTheTone) {
    const std::string print = dir_ + "print.wav";
    // With -R sox starts its random numbers from the same point on each run, so the print and
    // hiss.wav hold the same noise and the result is repeatable.
    ASSERT_EQ(std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + print + "' synth 2 whitenoise vol 0.05").c_str()), 0);
    ASSERT_EQ(std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + src_ + "hiss.wav' synth 2 whitenoise vol 0.05").c_str()), 0);
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + src_ + "tone.wav' synth 2 sine 1000 vol 0.3").c_str()), 0);
    // Opened before the batch dialog, since the noise list offers prints from the open projects.
    ASSERT_NE(OpenFileByPath(print.c_str(), 1, 1, nullptr, nullptr, 0), nullptr);
    std::vector<std::string> boxes, listed;
    bool shown = false;
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);
        Answer(kBaAddFileId, dlg, src_, "hiss.wav");
        Answer(kBaAddFileId, dlg, src_, "tone.wav");
        Tab(dlg, 1);
        Click(dlg, kBaNoiseId);
        ui::test::OnNextModalDialog([&](HWND d) {
            shown = true;
            ui::PumpPendingMessages();
            listed = dlgtest::ComboItems(d, kNrNoiseListId);
            // Looks for the entry by part of its name, so the case depends neither on its place in
            // the list nor on the rest of its text.
            const auto at = std::find_if(listed.begin(), listed.end(),
                                         [](const std::string& s) { return s.find("print") != std::string::npos; });
            ASSERT_NE(at, listed.end());
            ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(d, kNrNoiseListId), int(at - listed.begin())));
            ui::PumpPendingMessages();
            // Smoothing over bins would take a lone tone's gain down with its neighbours'.
            HWND smooth = ui::GetDlgItem(d, kNrSmoothId);
            ui::SendMessage(smooth, TBM_SETPOS, 1, 1);
            // TBM_SETPOS moves the slider without telling its parent, so the scroll message a
            // user's drag would cause is sent by hand, with the slider's handle to say which one
            // moved.
            ui::SendMessage(d, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(smooth));
            ui::PumpPendingMessages();
            Click(d, IDOK);
        });
        Click(dlg, kBaNoiseSetupId);
        ui::test::OnNextModalDialog(nullptr);
        Tab(dlg, 3);
        Click(dlg, kBaToFolderId);
        TypeText(dlg, kBaFolderId, out_);
        boxes = Execute(dlg, nullptr);
        Click(dlg, IDCANCEL);
    }));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    for (const char* f : {"hiss.wav", "tone.wav"}) EXPECT_EQ(Output("soxi -s '" + out_ + f + "'"), "88200") << f;
    // The two checks belong together: lowering everything would pass the first and fail the
    // second, doing nothing the other way round. The list of prints is shown on failure to tell
    // whether the right one was offered.
    EXPECT_LT(RmsDb(out_ + "hiss.wav"), RmsDb(src_ + "hiss.wav") - 10.0) << testing::PrintToString(listed);
    EXPECT_NEAR(RmsDb(out_ + "tone.wav"), RmsDb(src_ + "tone.wav"), 1.0);
}

}  // namespace

namespace {

// The mixer master presets: "Load Preset..." puts a mixer setup file first in the list (one in
// the batch folder by its name) and gives it to the job, "No Effect" takes it away; each file of
// a job with a preset is mixed through a view whose mixer took it (here: the master at half
// level, as sox measures the result), and every recent preset goes back to the settings.
TEST_F(ProgramBatchTest, AMasterPresetMixesEachFileThroughItsMixerAndTheListIsKept) {
    const std::string preset = dir_ + "half level.mix", inBatch = GetBatchFolder() + "in batch.mix";
    {
        ProjektInfo* opened = OpenFileByPath((src_ + "more/two.wav").c_str(), 1, 0, nullptr, nullptr, 0);
        ASSERT_NE(opened, nullptr);
        // SaveMixerSetup is given a virtual project here. The opened file may be one itself, may
        // have one already, or gets one made for it.
        ProjektInfo* vip = opened->pi_Kind == kProjektVip ? opened : FindVIPOfWaveProjekt(opened);
        if (!vip) vip = CreateVIPForWaveProjekt(opened, 0, 0);
        ASSERT_NE(vip, nullptr);
        ASSERT_EQ(SaveMixerSetup(vip, inBatch.c_str(), -1), 1);
        // Between the two saves only the master changes, so the presets differ in level: "in
        // batch.mix" at full, "half level.mix" at half. Afterwards the project gets its full level
        // back.
        vip->pi_Master.ms_VolumeLeft = vip->pi_Master.ms_VolumeRight = 0.5f;
        ASSERT_EQ(SaveMixerSetup(vip, preset.c_str(), -1), 1);
        vip->pi_Master.ms_VolumeLeft = vip->pi_Master.ms_VolumeRight = 1.0f;
    }
    std::vector<std::string> boxes;
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);
        Answer(kBaAddFileId, dlg, src_, "one.wav");
        Tab(dlg, 1);
        EXPECT_EQ(dlgtest::ComboItems(dlg, kBaMasterPresetId), std::vector<std::string>{"No Effect"});
        Answer(kBaMasterLoadId, dlg, dir_, "half level.mix");
        Answer(kBaMasterLoadId, dlg, GetBatchFolder(), "in batch.mix");
        // The preset loaded last stands first behind "No Effect". The one from the batch folder is
        // shown by name, the other by its full path.
        EXPECT_EQ(dlgtest::ComboItems(dlg, kBaMasterPresetId),
                  (std::vector<std::string>{"No Effect", "in batch.mix", preset}));
        EXPECT_EQ(dlgtest::Selected(dlg, kBaMasterPresetId), 1);
        dlgtest::Choose(dlg, kBaMasterPresetId, 0);
        EXPECT_EQ(BatchJobMasterPreset(), "");
        // Index 2 is the half level preset. A run with the wrong entry would use the full level
        // one and fail the peak check.
        dlgtest::Choose(dlg, kBaMasterPresetId, 2);
        EXPECT_EQ(BatchJobMasterPreset(), preset);
        Tab(dlg, 3);
        Click(dlg, kBaToFolderId);
        TypeText(dlg, kBaFolderId, out_);
        boxes = Execute(dlg, nullptr);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    const std::string result = out_ + "one.wav";
    ASSERT_TRUE(fs::exists(result));
    EXPECT_EQ(Output("soxi -s '" + result + "'"), "44100");
    EXPECT_EQ(Output("soxi -c '" + result + "'"), "2");
    EXPECT_EQ(Output("soxi -b '" + result + "'"), "16");
    auto peak = [](const std::string& path) {
        return std::atof(Output("sox '" + path + "' -n stat 2>&1 | awk '/^Maximum amplitude/ {print $3}'").c_str());
    };
    // The source peaks at about 0.3, so about 0.15 is expected. The tolerance is two steps of a 16
    // bit sample.
    EXPECT_NEAR(peak(result), peak(src_ + "one.wav") * 0.5, 2.0 / 32768) << "the preset's master at half level";
    char value[kMaxPath] = "";
    plat::IniGetString(ini_.c_str(), "BatchEffect", "MixerPresetPath0", "", value, sizeof value);
    // The settings hold the full path even where the list shows only the name. Choosing the older
    // preset did not change the order: the one loaded last is still at place 0.
    EXPECT_EQ(std::string(value), inBatch);
    plat::IniGetString(ini_.c_str(), "BatchEffect", "MixerPresetPath1", "", value, sizeof value);
    EXPECT_EQ(std::string(value), preset);
    // "gone" would come back if the entry were missing, so another answer proves that the last
    // place, number 19, was written.
    plat::IniGetString(ini_.c_str(), "BatchEffect", "MixerPresetPath19", "gone", value, sizeof value);
    EXPECT_EQ(std::string(value), "") << "all twenty places are written";
}

}  // namespace

namespace {

// "Edit Preset...": the mixer shows a preview virtual project (here "BatchPreview": the job's first
// source is a wave file, whose view the mixer does not take) with the job's preset loaded; closed, the mixer's question keeps the file ("Don't save"), saves a job
// without preset as a new one in the batch folder that the job takes ("Project save as...") or
// saves over the preset ("Save project"); what was saved is what the batch run hears, and the
// projects opened for the edit are gone again.
TEST_F(ProgramBatchTest, EditPresetShowsTheMixerAndItsAnswersKeepSaveAsOrSaveOverThePreset) {
    const std::string preset = dir_ + "half level.mix", edited = GetBatchFolder() + "edited.mix";
    {
        ProjektInfo* opened = OpenFileByPath((src_ + "more/two.wav").c_str(), 1, 0, nullptr, nullptr, 0);
        ASSERT_NE(opened, nullptr);
        ProjektInfo* vip = opened->pi_Kind == kProjektVip ? opened : FindVIPOfWaveProjekt(opened);
        if (!vip) vip = CreateVIPForWaveProjekt(opened, 0, 0);
        ASSERT_NE(vip, nullptr);
        vip->pi_Master.ms_VolumeLeft = vip->pi_Master.ms_VolumeRight = 0.5f;
        ASSERT_EQ(SaveMixerSetup(vip, preset.c_str(), -1), 1);
        vip->pi_Master.ms_VolumeLeft = vip->pi_Master.ms_VolumeRight = 1.0f;
        // A virtual project made for the wave is closed first, then the wave. The comparison
        // avoids closing one project twice when the opened file was the virtual project itself.
        if (IsProjektOpen(vip) && vip != opened) CloseProjekt(vip, 0);
        CloseProjekt(opened, 0);
    }
    const std::string presetBytes = apptest::ReadAll(preset);
    // Counts the open projects by walking the program's list. The number taken before the dialog
    // opens is what each round has to return to.
    auto projects = [] {
        int32_t n = 0;
        for (ListNode* p = ListFirst(&Global->sb_ProjektList); p; p = ListNext(p)) ++n;
        return n;
    };
    const int32_t before = projects();
    // One pass through edit, change, close and answer, with what the mixer must show and what the
    // question must say.
    struct Round {
        const char* name;
        float loaded, set;          // the master the mixer shows, the one the user sets
        int32_t button;             // the question's answer
        const char* question;
    };
    // The rounds build on each other and cannot be reordered. The first leaves the 0.5 preset
    // alone, the second starts without a preset at 1.0 and saves 0.5 as edited.mix, the third must
    // therefore find 0.5 and saves 0.25 over it.
    const Round rounds[] = {
        {"don't save", 0.5f, 0.1f, IDCANCEL,
         "Would you save your changes to the mixer preset \"half level.mix\"?\n\nOnly saved setups can be used in "
         "the batch processing !"},
        {"no preset: save as", 1.0f, 0.5f, IDOK,
         "Would you save your changes to the mixer preset?\n\nOnly saved setups can be used in the batch processing !"},
        {"save over", 0.5f, 0.25f, IDOK,
         "Would you save your changes to the mixer preset \"edited.mix\"?\n\nOnly saved setups can be used in the "
         "batch processing !"},
    };
    std::vector<std::string> boxes;
    ASSERT_TRUE(apptest::RunWithDialog(33975, [&](HWND dlg) {
        Click(dlg, kBaRemoveJobId);
        Answer(kBaAddFileId, dlg, src_, "one.wav");
        Tab(dlg, 1);
        Answer(kBaMasterLoadId, dlg, dir_, "half level.mix");
        for (const Round& r : rounds) {
            SCOPED_TRACE(r.name);
            // A loaded level of 1.0 marks the round without a preset, here and in the answer
            // below. Choosing "No Effect" takes the preset of the round before away from the job.
            if (r.loaded == 1.0f) dlgtest::Choose(dlg, kBaMasterPresetId, 0);
            bool inMixer = false, asked = false;
            const std::function<void(HWND)> answer = [&](HWND box) {
                asked = true;
                EXPECT_EQ(dlgtest::Text(box, controls::kReqTextId), r.question);
                if (r.loaded == 1.0f) {
                    EXPECT_EQ(dlgtest::Text(box, IDOK), "Project save as...");
                    // Armed before the click on the answer, because "Project save as..." opens the
                    // file dialog from within that click.
                    ui::test::OnNextModalDialog([&](HWND files) {
                        EXPECT_EQ(dlgtest::Caption(files), "Save Mixer...");
                        // The field shows the folder without its closing slash, which
                        // GetBatchFolder() returns with one.
                        EXPECT_EQ(dlgtest::Text(files, controls::kFileFolderId) + "/", GetBatchFolder());
                        TypeText(files, controls::kFileNameId, "edited");
                        Click(files, IDOK);
                    });
                } else {
                    EXPECT_EQ(dlgtest::Text(box, IDOK), "&Save project");
                    EXPECT_EQ(dlgtest::Text(box, IDCANCEL), "Do&n\xC2\xB4t save");
                    EXPECT_EQ(dlgtest::Text(box, IDIGNORE), "Project save as...");
                }
                Click(box, r.button);
            };
            Click(dlg, kBaMasterEditId);
            ProjektInfo* shown = mixer::GetMixerProject();
            // Has to stop the round when no project is shown, as the lines below read and write
            // through the pointer.
            ASSERT_TRUE(mixer::IsMixerWindowOpen() && shown && shown->pi_Kind == kProjektVip);
            inMixer = true;
            EXPECT_STREQ(shown->pi_Name, "BatchPreview");
            EXPECT_EQ(shown->pi_Master.ms_VolumeLeft, r.loaded);
            // Sets the level in the project's master directly, in place of moving a fader; the
            // save has to pick it up from there.
            shown->pi_Master.ms_VolumeLeft = shown->pi_Master.ms_VolumeRight = r.set;
            ui::test::OnNextModalDialog(answer);
            ui::SendMessage(mixer::GetMixerWindow(nullptr), WM_CLOSE, 0, 0);
            // The next message the dialog gets (here one of ours) brings the question.
            ui::SendMessage(dlg, WM_NULL, 0, 0);
            ui::test::OnNextModalDialog(nullptr);
            EXPECT_TRUE(inMixer && asked);
            // The question was answered and the mixer is gone, so the next round starts from a
            // closed window and opens its own preview.
            EXPECT_FALSE(mixer::IsMixerWindowOpen());
            EXPECT_EQ(projects(), before) << "the preview's projects are closed again";
        }
        EXPECT_EQ(apptest::ReadAll(preset), presetBytes) << "\"Don't save\" keeps the preset";
        EXPECT_EQ(BatchJobMasterPreset(), edited);
        // Saving over edited.mix in the third round added no second entry, and the earlier preset
        // moved down one place.
        EXPECT_EQ(dlgtest::ComboItems(dlg, kBaMasterPresetId), (std::vector<std::string>{"No Effect", "edited.mix", preset}));
        EXPECT_EQ(dlgtest::Selected(dlg, kBaMasterPresetId), 1);
        Tab(dlg, 3);
        Click(dlg, kBaToFolderId);
        TypeText(dlg, kBaFolderId, out_);
        boxes = Execute(dlg, nullptr);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    auto peak = [](const std::string& path) {
        return std::atof(Output("sox '" + path + "' -n stat 2>&1 | awk '/^Maximum amplitude/ {print $3}'").c_str());
    };
    // 0.25 can come only from the third round: the source's 0.3 gives about 0.075, where the
    // second round's save would give 0.15 and a job without a preset 0.3.
    EXPECT_NEAR(peak(out_ + "one.wav"), peak(src_ + "one.wav") * 0.25, 2.0 / 32768) << "the preset saved over";
}

}  // namespace
