/*
 * Decodes the sound of a media file through the codec layer and stores it as a new wave project.
 * The import settles a length first, decoding the stream once just to count when the stated length
 * is not exact, then asks for a target, creates a project somewhat too long, fills it value by
 * value and cuts it to what arrived. ContinueProcessing and CancelEnabled are program-wide, so the
 * import sets them around its loop and puts them back. The check functions open the file for
 * themselves and pass nothing on; the import opens it again.
 */
#include "media/MediaStreamImport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FileNames.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/EditService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "media/CodecLayer.h"
#include "project/Broadcast.h"
#include "project/Import.h"

namespace {

constexpr const char* kModule = "MediaStreamImport";
constexpr int32_t kTextWrongFormat = 21270, kTextNoAudio = 666, kTextImporting = 21319;
constexpr uint32_t kPfWindowsMedia = 0x800000;
// Counts single values, 2147483632 of them, so a stereo project is limited to 1073741816 frames.
constexpr int64_t kMaxValues = 0x7FFFFFF0;

// Writes interleaved values through a cursor.
class ProjectWriter {
public:
    explicit ProjectWriter(ProjektInfo* pi) : pi_(pi) {}
    ~ProjectWriter() { Release(); }
    // False once the project is full.
    bool Put(float v) {
        if (!vp_ && !Acquire()) return false;
        // written_ counts values, not frames, in the same unit as si_Size. The test comes before
        // the write so that the cursor does not pass the end of the track.
        if (written_ >= FirstTrack(pi_)->si_Size) return false;
        WriteSampleFwd(vp_, v);
        ++written_;
        return true;
    }
    int64_t Written() const { return written_; }
    // Harmless to repeat, as the pointer is cleared. A later Put would take a new pointer at
    // written_ and go on from there.
    void Release() {
        if (vp_) FreeVPointer(vp_, kModule, __LINE__);
        vp_ = nullptr;
    }

private:
    bool Acquire() {
        SampleInfo* si = FirstTrack(pi_);
        if (!si || written_ >= si->si_Size) return false;
        vp_ = CreateSamplePointer(si, uint32_t(written_), kVpRead | kVpWrite, kModule, __LINE__, 0);
        // Progress needs a valid pointer, so it starts with the first one; the flag keeps a second
        // Acquire from starting it again.
        if (vp_ && !progressStarted_) {
            StartProgress(vp_, 0, si->si_Size, kTextImporting, 0, 0, 0);
            progressStarted_ = true;
        }
        return vp_ != nullptr;
    }
    ProjektInfo* pi_;
    VPointer* vp_ = nullptr;
    int64_t written_ = 0;
    bool progressStarted_ = false;
};

void ShowId(int32_t id, const char* fallback) { ShowMessage(GetResString(id, fallback), kMbOk); }

}  // namespace

int32_t CheckStreamAudio(const char* path) {
    if (!path || !*path) return 0;
    // Sound is tried first, so a film with a usable sound stream gives 1. The video probe then
    // tells a film without one from a file the layer cannot read.
    if (codec::OpenAudio(path)) return 1;
    if (!codec::OpenVideo(path, 1)) return 0;
    ShowId(kTextNoAudio, "This file contains no valid audio stream !");
    return -1;
}

ProjektInfo* ImportWithDirectShow(ProjektInfo* target, const char* path) {
    (void)target;
    if (!path || !*path || std::strlen(path) >= size_t(kMaxPath)) return nullptr;
    auto audio = codec::OpenAudio(path);
    if (!audio) {
        ShowId(kTextWrongFormat, "Wrong file format!");
        return nullptr;
    }
    if (audio->channels > 2) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "The sound of this file has %d channels; only mono and stereo files can be imported.",
                      audio->channels);
        ShowMessage(text, kMbOk);
        return nullptr;
    }
    // Without a length it can trust the stream is decoded once to measure it.
    int64_t frames = audio->exact ? audio->frames : 0;
    if (frames <= 0) {
        std::vector<int16_t> s;
        std::vector<float> f;
        while (audio->Next(&s, &f)) {
            // Next fills one of the two vectors, chosen by floats. 2304 values of a stereo stream
            // count as 1152 frames.
            frames += int64_t((audio->floats ? f.size() : s.size()) / size_t(audio->channels));
            s.clear();
            f.clear();
        }
        // Measuring has used up the stream, so the real pass needs a newly opened one.
        audio = codec::OpenAudio(path);
        if (!audio || frames <= 0) {
            ShowId(kTextWrongFormat, "Wrong file format!");
            return nullptr;
        }
    }
    // Room for a codec's padding after the stated end; the project is cut to what arrives.
    frames += audio->rate + frames / 100;
    // Ten seconds at 44100 Hz ask for 441000 + 44100 + 4410 = 489510 frames. The limit applies to
    // frames times channels, hence the division.
    if (frames * audio->channels > kMaxValues) frames = kMaxValues / audio->channels;
    char folder[kMaxPath] = {}, name[kMaxPath] = {};
    if (!AskImportTarget(path, folder, name)) return nullptr;
    SetFileExtension(name, kExtHDP, 1);
    NewProjectParams np{};
    np.np_Length = frames;
    np.np_Rate = audio->rate;
    np.np_Bits = audio->floats ? 32 : 16;
    np.np_Format = audio->channels == 2 ? 0xA2 : 0x22;
    np.np_Tracks = 1;
    np.np_Kind = kProjektWave;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    np.np_Name = name;
    np.np_Folder = folder;
    ProjektInfo* pi = svc::windows::NewDocument(&np, 0);
    if (!pi) return nullptr;

    // The loop below stops as soon as this is 0, so it must be set before the first block. The old
    // CancelEnabled is kept to be restored afterwards.
    ContinueProcessing = 1;
    DiscardEscapeState();
    const int32_t cancel = CancelEnabled;
    CancelEnabled = 1;
    ProjectWriter writer(pi);
    std::vector<int16_t> shorts;
    std::vector<float> floats;
    bool ok = true;
    while (ok && ContinueProcessing && audio->Next(&shorts, &floats)) {
        // 16-bit values go in unscaled: 16384 is stored as 16384.0. After the first refused Put,
        // ok skips the rest of the block and ends the outer loop before another block is decoded.
        if (audio->floats)
            for (float v : floats) ok = ok && writer.Put(v);
        else
            for (int16_t v : shorts) ok = ok && writer.Put(float(v));
        shorts.clear();
        floats.clear();
    }
    // Given back here rather than in the destructor, so that no sample pointer is held while the
    // project is written, resized or deleted.
    writer.Release();
    EndProgress();
    CancelEnabled = cancel;
    ContinueProcessing = 1;
    // The project holds what arrived (an abort keeps it too).
    const int64_t got = writer.Written() / audio->channels;
    if (got != pi->pi_Length) {
        WriteAllPagesForProjekt(pi);
        svc::edit::ResizeWaveProject(pi, got);
    }
    pi->pi_Displays = 1;
    pi->pi_Saved = 1;
    pi->pi_EditCount = 0;
    if (!WriteAllPagesForProjekt(pi)) {
        // Has to be set before DeleteProjekt, since pi must not be touched after it.
        pi->pi_Flags |= kPfDeleteSampleFiles;
        DeleteProjekt(pi);
        return nullptr;
    }
    if (HasExtension(path, ".wma") || HasExtension(path, ".asf")) pi->pi_Flags |= kPfWindowsMedia;
    pi->pi_State &= ~uint32_t(kPsBuildOverview);
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    svc::view::RedrawProject(pi);
    return pi;
}

int32_t IsQuickTimeAiff(const char* path) {
    if (!path || !*path) return 0;
    uint8_t head[12] = {};
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // An IFF file has "FORM" in bytes 0 to 3, a size in 4 to 7 and its type in 8 to 11. Shorter or
    // different files are turned away before the codec layer is asked.
    if (got != sizeof head || std::memcmp(head, "FORM", 4) != 0 ||
        (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0))
        return 0;
    return codec::OpenAudio(path) ? 1 : 0;
}

ProjektInfo* ImportWithQuickTime(ProjektInfo* target, const char* path) { return ImportWithDirectShow(target, path); }
