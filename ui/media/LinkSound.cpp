/*
 * Streams a wave file to an output device through a ring of eight buffers of 2048 frames each.
 * Play opens the file and the device and fills the buffers with Queue; the device's callback Done
 * flags each played one, and Pump gives it the next stretch of the file. The done_ flags are what
 * the callback thread writes, while queued_ and ended_ belong to the ui thread. Pump, or Playing
 * or PositionMs which call it, must run often enough that the buffers do not run dry.
 */
#include "ui/media/LinkSound.h"

#include <cmath>

#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/WaveDevices.h"
#include "engine/playback/Transport.h"
#include "media/PreviewSource.h"

LinkSoundPlayer::~LinkSoundPlayer() { Stop(); }

// The reader is opened just for its frame count and closed on return. The division drops
// fractions: 66150 frames at 44100 give 1500.
int64_t LinkSoundPlayer::LengthMs(const char* path) {
    int32_t channels = 0, rate = 0;
    int64_t frames = 0;
    std::unique_ptr<FileUnitSource> s(OpenPreviewSource(path, &channels, &rate, 0, &frames));
    if (!s || rate <= 0 || frames < 0) return -1;
    return frames * 1000 / rate;
}

void LinkSoundPlayer::Done(plat::WaveHandle, uint32_t message, uintptr_t instance, plat::WaveHeader* header) {
    // The device's thread: it only marks the buffer free.
    if (message != plat::kWomDone || !header) return;
    // instance is the player given to WaveOutOpen and wh_User the buffer's index. The release
    // store pairs with the acquire load in Pump.
    auto* self = reinterpret_cast<LinkSoundPlayer*>(instance);
    self->done_[header->wh_User].store(true, std::memory_order_release);
}

uint32_t LinkSoundPlayer::PlayDevice() {
    if (IO_IsAsioMode()) return 0;
    const int32_t d = MapAudioOutDevice(PlaySettings.PlayDevice);
    return d >= 0 ? uint32_t(d) : 0;
}

bool LinkSoundPlayer::Play(const char* path, double ms, uint32_t device) {
    Stop();
    error_.clear();
    // Written this way round so that NaN becomes 0 as well as negative values.
    if (!(ms >= 0)) ms = 0;
    int32_t channels = 0, rate = 0;
    int64_t frames = 0;
    // Probe first: the start frame needs the rate.
    if (std::unique_ptr<FileUnitSource> probe(OpenPreviewSource(path, &channels, &rate, 0, &frames)); !probe || rate <= 0) {
        error_ = "The file could not be read";
        return false;
    }
    // Rounded down to a whole frame: 10.01 ms at 44100 is frame 441, and startMs_ then becomes
    // 10.0, the place really played.
    const int64_t start = int64_t(std::floor(ms * rate / 1000.0));
    source_.reset(OpenPreviewSource(path, &channels, &rate, start, nullptr));
    if (!source_) {
        error_ = "The file could not be read";
        return false;
    }
    channels_ = channels;
    rate_ = rate;
    startMs_ = double(start) * 1000.0 / rate;
    plat::WaveFormat f{};
    f.wf_FormatTag = plat::kWaveFormatPcm;
    f.wf_Channels = uint16_t(channels);
    f.wf_SamplesPerSec = uint32_t(rate);
    f.wf_BlockAlign = uint16_t(2 * channels);
    f.wf_AvgBytesPerSec = f.wf_SamplesPerSec * f.wf_BlockAlign;
    f.wf_BitsPerSample = 16;
    if (plat::WaveOutOpen(&handle_, device, &f, &LinkSoundPlayer::Done, reinterpret_cast<uintptr_t>(this), 0) !=
        plat::kWaveOk) {
        handle_ = plat::kNoWaveHandle;
        source_.reset();
        error_ = "The play device could not be opened";
        return false;
    }
    ended_ = false;
    for (int32_t i = 0; i < kBuffers; ++i) {
        // The headers keep raw pointers into these vectors, so they must not be resized while the
        // device is open. Stereo gives 4096 samples, 8192 bytes.
        data_[i].assign(size_t(kFrames) * size_t(channels), 0);
        headers_[i] = {};
        headers_[i].wh_Data = reinterpret_cast<char*>(data_[i].data());
        headers_[i].wh_User = uintptr_t(i);
        done_[i].store(false);
        queued_[i] = false;
        plat::WaveOutPrepareHeader(handle_, &headers_[i]);
    }
    for (int32_t i = 0; i < kBuffers && Queue(i); ++i) {
    }
    return true;
}

// False means that nothing more is to be queued, even when this call queued the short last buffer.
bool LinkSoundPlayer::Queue(int32_t i) {
    if (ended_ || !source_) return false;
    const int32_t bytes = source_->ReadPcm16(data_[i].data(), int32_t(data_[i].size() * 2));
    if (bytes < int32_t(data_[i].size() * 2)) ended_ = true;
    if (bytes <= 0) return false;
    headers_[i].wh_BufferLength = uint32_t(bytes);
    // Cleared before the write, as the device may hand the buffer back at once.
    done_[i].store(false);
    if (plat::WaveOutWrite(handle_, &headers_[i]) != plat::kWaveOk) {
        ended_ = true;
        return false;
    }
    queued_[i] = true;
    return !ended_;
}

void LinkSoundPlayer::Pump() {
    if (handle_ == plat::kNoWaveHandle) return;
    // Any free buffer takes the next stretch of the file, so the order among them does not matter.
    for (int32_t i = 0; i < kBuffers; ++i)
        if (queued_[i] && done_[i].load(std::memory_order_acquire)) {
            queued_[i] = false;
            Queue(i);
        }
}

bool LinkSoundPlayer::Playing() {
    if (handle_ == plat::kNoWaveHandle) return false;
    Pump();
    for (int32_t i = 0; i < kBuffers; ++i)
        if (queued_[i] && !done_[i].load(std::memory_order_acquire)) return true;
    // With no buffer out, only an unfinished file still counts as playing.
    return !ended_;
}

double LinkSoundPlayer::PositionMs() {
    if (!Playing()) return -1;
    plat::WaveTime t{plat::kTimeSamples, 0};
    if (plat::WaveOutGetPosition(handle_, &t) != plat::kWaveOk) return -1;
    // The device may answer in bytes instead of samples: 176400 bytes of stereo are 44100 frames.
    // The count starts at the opening, hence startMs_ is added.
    const double frames = t.wt_Type == plat::kTimeBytes ? double(t.wt_Value) / (2 * channels_) : double(t.wt_Value);
    return startMs_ + frames * 1000.0 / rate_;
}

void LinkSoundPlayer::Stop() {
    if (handle_ != plat::kNoWaveHandle) {
        // The reset makes the device give back its buffers, which must happen before they are
        // unprepared and the device is closed.
        plat::WaveOutReset(handle_);
        for (int32_t i = 0; i < kBuffers; ++i) plat::WaveOutUnprepareHeader(handle_, &headers_[i]);
        plat::WaveOutClose(handle_);
        handle_ = plat::kNoWaveHandle;
    }
    for (bool& q : queued_) q = false;
    source_.reset();
    ended_ = false;
}
