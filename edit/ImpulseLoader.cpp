#include "edit/ImpulseLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/FileNames.h"
#include "core/Locks.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "edit/ResampleProject.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "project/EffectSampleFiles.h"

namespace {

constexpr int32_t kMaxImpulseFrames = 16777214;
constexpr uint32_t kNoWindow = 0x800;  // ProgramStateFlags: a project opened for us stays hidden
constexpr const char kStandardStem[] = "Standard-Impulseresponse";

// The open wave project of a path (full path) or of a bare project name.
ProjektInfo* FindOpen(const char* candidate) {
    ProjektInfo* pi = std::strchr(candidate, '/') ? FindProject(nullptr, 1, 0, candidate)
                                                  : FindProject(candidate, 1, 0, nullptr);
    return pi && pi->pi_Kind == kProjektWave ? pi : nullptr;
}

ProjektInfo* FindOrOpen(const char* candidate, bool* opened) {
    if (!candidate || !*candidate) return nullptr;
    if (ProjektInfo* pi = FindOpen(candidate)) return pi;
    if (!plat::IsMainThread()) return nullptr;
    const uint32_t before = ProgramStateFlags;
    ProgramStateFlags |= kNoWindow;
    ProjektInfo* pi = OpenEffectSampleFile(candidate, nullptr, 0);
    ProgramStateFlags = (ProgramStateFlags & ~kNoWindow) | (before & kNoWindow);
    if (pi && opened) *opened = true;
    return pi;
}

// Tracks of one or two channels in one track, or two one-channel tracks: the layouts a room
// takes. Returns the tracks (second null for one track) or false.
bool ImpulseTracks(ProjektInfo* pi, SampleInfo** first, SampleInfo** second) {
    *first = FirstTrack(pi);
    *second = nullptr;
    if (!*first) return false;
    ListNode* next = ListNext(AsNode(*first));
    SampleInfo* other = next ? FromNode<SampleInfo>(next) : nullptr;
    if ((*first)->si_Channels == 1 && other && other->si_Channels == 1 && !ListNext(AsNode(other))) {
        *second = other;
        return true;
    }
    return !other && ((*first)->si_Channels == 1 || (*first)->si_Channels == 2);
}

int32_t ProjectFrames(ProjektInfo* pi) {
    SampleInfo *a = nullptr, *b = nullptr;
    if (!ImpulseTracks(pi, &a, &b)) return 0;
    const int64_t frames = a->si_Size / std::max(a->si_Channels, 1);
    return int32_t(std::clamp<int64_t>(frames, 0, kMaxImpulseFrames));
}

// Values of a track on the +-1 scale.
void ReadTrack(SampleInfo* si, float* out, int32_t values) {
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    if (!vp) {
        std::fill(out, out + values, 0.0f);
        return;
    }
    ReadSamplesFwd(vp, out, values);
    FreeVPointer(vp, __FILE__, __LINE__);
    const float scale = si->si_Bits == 32 ? 1.0f : si->si_Bits <= 8 ? 1.0f / 128.0f : 1.0f / 32768.0f;
    if (scale != 1.0f)
        for (int32_t i = 0; i < values; ++i) out[i] *= scale;
}

// Both channels of the first `frames` frames (a mono sample into both).
bool ReadChannels(ProjektInfo* pi, int32_t frames, float* left, float* right) {
    SampleInfo *a = nullptr, *b = nullptr;
    if (!ImpulseTracks(pi, &a, &b)) return false;
    if (b) {
        ReadTrack(a, left, frames);
        ReadTrack(b, right, frames);
    } else if (a->si_Channels == 1) {
        ReadTrack(a, left, frames);
        std::copy(left, left + frames, right);
    } else {
        std::vector<float> both(2 * size_t(frames));
        ReadTrack(a, both.data(), 2 * frames);
        for (int32_t i = 0; i < frames; ++i) {
            left[i] = both[2 * size_t(i)];
            right[i] = both[2 * size_t(i) + 1];
        }
    }
    return true;
}

// A 32-bit float WAVE, written aside and renamed into place, so a failed write leaves no copy.
bool WriteFloatWave(const std::string& path, const std::vector<float>& interleaved, int32_t channels, int32_t rate) {
    const uint32_t data = uint32_t(interleaved.size() * 4);
    const uint32_t frames = uint32_t(interleaved.size() / size_t(channels));
    // IEEE float: the 18-byte format chunk and the frame count in "fact".
    uint8_t head[58] = {};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) head[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](int at, uint32_t v) {
        head[at] = uint8_t(v);
        head[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(head, "RIFF", 4);
    put32(4, 50 + data);
    std::memcpy(head + 8, "WAVEfmt ", 8);
    put32(16, 18);
    put16(20, 3);
    put16(22, uint32_t(channels));
    put32(24, uint32_t(rate));
    put32(28, uint32_t(rate * channels * 4));
    put16(32, uint32_t(channels * 4));
    put16(34, 32);
    put16(36, 0);
    std::memcpy(head + 38, "fact", 4);
    put32(42, 4);
    put32(46, frames);
    std::memcpy(head + 50, "data", 4);
    put32(54, data);
    const std::string aside = path + ".part";
    plat::RawFile f;
    if (!f.Open(aside.c_str(), plat::RawFile::kWrite, true, true)) return false;
    bool ok = f.Write(head, sizeof head) == int64_t(sizeof head) &&
              f.Write(interleaved.data(), data) == int64_t(data);
    f.Close();
    ok = ok && plat::RenameFile(aside.c_str(), path.c_str());
    if (!ok) plat::DeleteFile(aside.c_str());
    return ok;
}

// The sample resampled to `rate` by the polyphase resampler (quality "Very high") into a
// hidden RAM project, written out as a float WAVE.
bool MakeResampledCopy(ProjektInfo* source, int32_t rate, const std::string& path) {
    const int32_t frames = ProjectFrames(source);
    if (frames < 1 || rate < kResampleMinRate || rate > kResampleMaxRate) return false;
    ResampleTarget target;
    target.rt_Name = "ImpulseCopy.RAP";
    const std::string folder = plat::PrivateTempFolder();
    target.rt_Folder = folder.c_str();
    target.rt_OpenWindow = 0;
    ProjektInfo* made = ResampleProjectToRate(source, 0, source->pi_Length, rate,
                                              kResampleQualityVeryHigh, target);
    if (!made) return false;
    const int32_t out = ProjectFrames(made);
    std::vector<float> left(size_t(std::max(out, 1))), right(left.size());
    bool ok = out > 0 && ReadChannels(made, out, left.data(), right.data());
    DeleteProjekt(made);
    if (!ok) return false;
    std::vector<float> interleaved(2 * size_t(out));
    for (int32_t i = 0; i < out; ++i) {
        interleaved[2 * size_t(i)] = left[size_t(i)];
        interleaved[2 * size_t(i) + 1] = right[size_t(i)];
    }
    return WriteFloatWave(path, interleaved, 2, rate);
}

// The project at the rate: the given one, or its copy (found open, opened, or made and opened).
ProjektInfo* ResampledImpulse(ProjektInfo* pi, int32_t rate, bool closeSource, bool* opened) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first || first->si_Rate == rate || rate <= 0) return pi;
    const char* sourcePath = GetProjektFilePath(pi);
    if (!sourcePath || !*sourcePath) return nullptr;
    const std::string copy = ResampledImpulsePath(sourcePath, rate);
    if (copy.size() >= size_t(kMaxPath)) return nullptr;
    bool openedCopy = false;
    ProjektInfo* result = FindOrOpen(copy.c_str(), &openedCopy);
    if (!result && plat::IsMainThread() && MakeResampledCopy(pi, rate, copy))
        result = FindOrOpen(copy.c_str(), &openedCopy);
    if (result && (!FirstTrack(result) || FirstTrack(result)->si_Rate != rate)) {
        if (openedCopy) CloseProjekt(result, 0);
        result = nullptr;
        openedCopy = false;
    }
    if (closeSource && result != pi) CloseProjekt(pi, 0);
    if (opened) *opened = openedCopy;
    return result;
}

}  // namespace

std::string RoomSampleFolder() { return plat::DataFolder() + "fx-preset/RoomSim/"; }

std::string ResampledImpulsePath(const char* path, int32_t rate) {
    char folder[kMaxPath] = {}, name[kMaxPath] = {}, ext[kMaxPath] = {};
    SplitPath(path, nullptr, folder, name, ext);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "#%02dkHz", int(rate / 1000));
    return std::string(folder) + name + suffix + ext;
}

ProjektInfo* LoadRoomImpulse(const char* storedPath, int32_t rate, bool* opened) {
    if (opened) *opened = false;
    const std::string folder = RoomSampleFolder();
    // Off the ui thread projects are only found, and the list lock keeps the one found open. The
    // ui thread, which alone opens and closes them, finds under the lock FindProject takes and
    // opens without it: an open reads the file's chunks under PageAccess, and a page read (the
    // track painter's) takes the list lock inside PageAccess.
    ListAccessGuard lists(plat::IsMainThread() ? 0 : 1);
    bool openedHere = false;
    ProjektInfo* pi = nullptr;
    const bool stored = storedPath && *storedPath;
    if (stored && std::strchr(storedPath, '/')) pi = FindOrOpen(storedPath, &openedHere);
    if (!pi && stored) {
        char name[kMaxPath] = {};
        GetNameOfPath(storedPath, name);
        // A hard-disk project is known by its name alone; others are looked for in the folder.
        const std::string candidate = HasExtension(name, kExtHDP) ? std::string(name) : folder + name;
        if (candidate.size() < size_t(kMaxPath)) pi = FindOrOpen(candidate.c_str(), &openedHere);
    }
    if (!pi) {
        // The standard response; the data folder's copy is a WAVE when no RAM project is there.
        for (const char* ext : {".rap", ".wav"}) {
            const std::string candidate = folder + kStandardStem + ext;
            if ((pi = FindOrOpen(candidate.c_str(), &openedHere))) break;
        }
    }
    if (!pi) return nullptr;
    bool openedCopy = false;
    ProjektInfo* atRate = ResampledImpulse(pi, rate, openedHere, &openedCopy);
    if (atRate == pi) {
        if (opened) *opened = openedHere;
    } else if (opened) {
        *opened = openedCopy;
    }
    return atRate;
}

int32_t ReadRoomImpulseFile(const char* path, int32_t rate, float* left, float* right, int32_t maxFrames) {
    // A room counts first, then reads: a project the loader opened for the count stays open
    // for the read that follows, and is closed after it (or when another is held instead).
    static ProjektInfo* held = nullptr;
    const bool ui = plat::IsMainThread();
    bool opened = false;
    ProjektInfo* pi = LoadRoomImpulse(path, rate, &opened);
    if (ui && held && held != pi && IsOpenWaveProjekt(held)) CloseProjekt(held, 0);
    if (ui && (opened || held != pi)) held = opened ? pi : nullptr;
    if (!pi) return 0;
    int32_t frames = ProjectFrames(pi);
    if (!left || !right) return frames;
    if (frames > 0) {
        frames = std::min(frames, std::max(maxFrames, 0));
        if (!ReadChannels(pi, frames, left, right)) frames = 0;
    }
    // The room keeps the prepared spectra, not the sample.
    if (ui && held == pi) {
        CloseProjekt(pi, 0);
        held = nullptr;
    }
    return frames;
}

ProjektInfo* FindSurroundPartner(ProjektInfo* pi, int32_t half, bool* opened) {
    const char* file = pi ? GetProjektFilePath(pi) : nullptr;
    if (!file || !*file || (half != 0 && half != 1)) return nullptr;
    const std::string path = file;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(folder.size());
    const size_t dot = name.rfind('.');
    const std::string stemAll = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    auto endsWith = [&stemAll](const char* tail) {
        const size_t n = std::strlen(tail);
        return stemAll.size() > n && strcasecmp(stemAll.c_str() + stemAll.size() - n, tail) == 0;
    };
    static const char kNoFront[] = "THERE IS NO FILE FOR FRONT SURROUND IN THE DIRECTORY OF THE REAR SURROUND FILE";
    static const char kNoRear[] = "THERE IS NO FILE FOR REAR SURROUND IN THE DIRECTORY OF THE FRONT SURROUND FILE";
    if (stemAll.size() <= std::strlen("REARSURROUND")) {
        ShowMessage(kNoFront, kMbOk);
        return nullptr;
    }
    // One letter before the half's name is a stem.
    const bool front = endsWith("FRONTSURROUND"), rear = !front && endsWith("REARSURROUND");
    if (!front && !rear) {
        ShowMessage("THERE ARE NO FILES FOR SURROUND ROOM SIMULATION", kMbOk);
        return nullptr;
    }
    if ((front && half == 0) || (rear && half == 1)) return pi;
    const std::string stem = stemAll.substr(0, stemAll.size() - std::strlen(front ? "FRONTSURROUND" : "REARSURROUND"));
    const std::string partner = folder + stem + (front ? "REARSURROUND" : "FRONTSURROUND") + ext;
    ProjektInfo* found = FindOpen(partner.c_str());
    if (!found && plat::IsMainThread())
        for (int32_t tries = 0; tries < 2 && !found; ++tries) found = FindOrOpen(partner.c_str(), opened);
    if (!found) ShowMessage(half == 1 ? kNoRear : kNoFront, kMbOk);
    return found;
}

