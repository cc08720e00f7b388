/*
 * Feeds the take of one armed track to an exporter while the recording runs. The start prepares
 * the exporter, options can then be adopted, and opening its file sets gTake and gRunning; from
 * then on frames of that one sample are accepted. Writing and finishing hold gWriteLock, so the
 * exporter cannot be destroyed in the middle of a write. The flag behind RecordEncoderTookTakes
 * outlives the finish, because the take code still asks it while it closes the units.
 */
#include "record/RecordEncoder.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/devices/WaveDevices.h"
#include "media/Exporter.h"
#include "record/RecordState.h"

namespace {

std::unique_ptr<VideoExport2> gEncoder;
std::atomic<int32_t> gRunning{0};
int32_t gTookTakes = 0;
std::mutex gWriteLock;  // the cache thread writes, the stop finishes
SampleInfo* gTake = nullptr;
char gPath[260] = "";

void ShowCannotStart() {
    ShowMessage(LoadResString(kStrEncoderCannotStart,
                              "This Audio Format cannot be used. Please install the correct Runtime Modules for this "
                              "codec."),
                0);
}

}  // namespace

void SetRecordEncoderKind(int32_t kind) { RecordEngine.re_TakeFormatKind = kind > 0 ? kind : 0; }
int32_t GetRecordEncoderKind() { return RecordEngine.re_TakeFormatKind; }

int32_t PrepareRecordEncoder(ProjektInfo*, int32_t armedAudio) {
    gRunning = 0;
    gTake = nullptr;
    gPath[0] = 0;
    // Each of these cases drops the exporter and still returns 1, so the recording goes on with
    // wave takes.
    if ((PlaySettings.Flags & kRfPunch) || armedAudio > 1 || GetRecordEncoderKind() == 0) {
        gEncoder.reset();
        return 1;
    }
    gEncoder.reset(CreateExporter(GetRecordEncoderKind()));
    if (!gEncoder) {
        ShowCannotStart();
        return 0;
    }
    // Only AIFF takes keep float and 24-bit samples.
    if (GetRecordEncoderKind() != 5) {
        // This changes the settings themselves, not a copy, and the bits stay cleared after the
        // recording. The take code derives file names and sample width from them.
        PlaySettings.Flags &= ~kRfFloatTakes;
        IoSettings.Flags4 &= ~kRf4Takes24;
    }
    return 1;
}

void AdoptRecordEncoderOptions(VideoExport2* configured) {
    const void* block = nullptr;
    int32_t bytes = 0;
    if (gEncoder && configured && configured->GetOptions(&block, &bytes) == kReaderOk && block && bytes > 0)
        gEncoder->SetOptions(block, bytes);
}

int32_t RecordEncoderActive() { return gEncoder ? 1 : 0; }

int32_t StartRecordEncoder(RecordUnit* u) {
    if (!gEncoder || gRunning || !u) return 1;
    const int32_t slot = u->ru_SlotUsed[0] ? 0 : 1;
    SampleInfo* take = u->ru_SI[slot];
    if (!take || !u->ru_TakePath[slot][0]) return 1;
    std::snprintf(gPath, sizeof gPath, "%s", u->ru_TakePath[slot]);
    char* dot = std::strrchr(gPath, '.');
    // A dot with a slash behind it belongs to a folder: "/a.b/take" stays whole, while
    // "/a/take.HDP" becomes "/a/take".
    if (dot && !std::strchr(dot, '/')) *dot = 0;
    const size_t used = std::strlen(gPath);
    std::snprintf(gPath + used, sizeof gPath - used, "%s", GetExportExtension(GetRecordEncoderKind()));
    const int32_t channels = u->ru_Takes > 1 ? 1 : u->ru_Channels;
    const int32_t rate = (PlaySettings.Flags & kRfTakesAt44100) ? 44100 : u->ru_Rate;
    const int32_t bits = take->si_SampleBytes == 4 ? 32 : take->si_SampleBytes == 3 ? 24 : 16;
    // Block size is channels times bytes per sample: stereo with 24 bits gives 6, and at 44100 Hz
    // 264600 bytes per second.
    ReaderWaveFormat f{1, uint16_t(channels), uint32_t(rate), 0, uint16_t(channels * bits / 8), uint16_t(bits), 0};
    f.wf_AvgBytes = uint32_t(rate) * f.wf_BlockAlign;
    gEncoder->SetStreamInfo(&f, 0);
    if (OpenExporter(gEncoder.get(), gPath, &f) != kReaderOk) {
        gEncoder.reset();
        gPath[0] = 0;
        ShowCannotStart();
        return 0;
    }
    gTake = take;
    gRunning = 1;
    gTookTakes = 1;
    return 1;
}

int32_t RecordEncoderRunning() { return gRunning.load(); }

int32_t WriteRecordEncoderFrames(SampleInfo* take, int64_t startFrame, const void* data, int32_t frames) {
    std::lock_guard<std::mutex> lock(gWriteLock);
    // Frames of another sample are refused with 0, as are frames that arrive before the file is
    // open or after the finish.
    if (!gRunning || !gEncoder || take != gTake || frames <= 0) return 0;
    int32_t taken = 0;
    if (gEncoder->Write(ExportBlock{kExportAudioFrames, startFrame, data, frames, &taken}) != kReaderOk) {
        // The recorder stops; what was encoded so far is finished at the stop.
        RecordStateFlags |= kRecordStateAbort2;
        return 0;
    }
    return frames;
}

const char* FinishRecordEncoder() {
    std::lock_guard<std::mutex> lock(gWriteLock);
    if (!gEncoder) return "";
    // Close is called only for an exporter whose file was opened; a merely prepared one is just
    // destroyed, and the path is then empty. The returned pointer is the static buffer, which the
    // next preparation clears.
    if (gRunning) gEncoder->Close(nullptr);
    gRunning = 0;
    gEncoder.reset();
    gTake = nullptr;
    return gPath;
}

int32_t RecordEncoderTookTakes() { return gTookTakes; }
void ForgetRecordEncoderTakes() { gTookTakes = 0; }
