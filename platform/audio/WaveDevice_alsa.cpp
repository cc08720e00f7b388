// ALSA in the wave role: the PCM devices alsa-lib lists, each opened at the format asked and
// fed from the header queue by a thread of its own (non-blocking I/O, so reset and close
// never wait on a stuck device).
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WaveStream.h"

namespace plat {
namespace audio {
namespace {

struct AlsaName {
    std::string name;   // what snd_pcm_open takes
    std::string shown;  // for the capabilities
};

// Guards the one-time fill of both lists. An index into them is the public device number, so they
// must not change afterwards.
std::once_flag gListOnce;
std::vector<AlsaName> gOut, gIn;

// Each entry point that reads the lists calls this first. A failed hint query also uses up the
// single run and leaves both lists empty, and devices plugged in later do not appear.
void BuildLists() {
    std::call_once(gListOnce, [] {
        void** hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return;
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* desc = snd_device_name_get_hint(*h, "DESC");
            char* io = snd_device_name_get_hint(*h, "IOID");
            if (name) {
                AlsaName n;
                n.name = name;
                std::string d = desc ? desc : name;
                // Descriptions can span several lines and only the first is shown: "Card A\nFront
                // output" becomes "Card A". Without a line break find returns npos and the whole
                // text is kept.
                n.shown = d.substr(0, d.find('\n'));
                if (n.shown.empty()) n.shown = name;
                // alsa-lib gives no IOID for a device that works in both directions, so such a
                // name enters both lists, possibly under different numbers.
                if (!io || !std::strcmp(io, "Output")) gOut.push_back(n);
                if (!io || !std::strcmp(io, "Input")) gIn.push_back(n);
            }
            // The hint strings are allocated by alsa-lib and owned by the caller; free accepts the
            // null ones.
            std::free(name);
            std::free(desc);
            std::free(io);
        }
        snd_device_name_free_hint(hints);
        // Only the first 63 names are kept, so device numbers end at 62.
        if (gOut.size() > 63) gOut.resize(63);
        if (gIn.size() > 63) gIn.resize(63);
    });
}

// ---- device volume: the simple mixer of the PCM's card ----

std::string MixerOfPcm(const std::string& pcm);

// The card behind a PCM name: its number, the device number, the card's driver; the
// library's version. A name without a card (null, plugins) gives only the version.
void CardFacts(const std::string& pcm, WaveInCaps* caps) {
    // Major goes in the high byte, minor in the low one: 3 and 5 would give 0x0305.
    caps->wc_DriverVersion = uint32_t(((SND_LIB_MAJOR & 0xFF) << 8) | (SND_LIB_MINOR & 0xFF));
    // Set first as the fallback, which stays when there is no card or its control device cannot be
    // opened.
    CopyName(caps->wc_Driver, kWaveNameChars, "ALSA");
    const std::string ctl = MixerOfPcm(pcm);
    // Stops for an empty result and for "default", neither of which carries a card number to
    // parse.
    if (ctl.rfind("hw:", 0) != 0) return;
    const size_t dev = pcm.find("DEV=");
    // "hw:CARD=X,DEV=3" and "hw:1,3" both give 3. A name with neither form leaves the field as the
    // caller set it, which is 0 after the clearing in the table below.
    if (dev != std::string::npos) caps->wc_Product = uint16_t(std::atoi(pcm.c_str() + dev + 4));
    else if (const size_t comma = pcm.find(','); comma != std::string::npos) caps->wc_Product = uint16_t(std::atoi(pcm.c_str() + comma + 1));
    caps->wc_Manufacturer = uint16_t(std::atoi(ctl.c_str() + 3));
    snd_ctl_t* handle = nullptr;
    if (snd_ctl_open(&handle, ctl.c_str(), 0) < 0) return;
    snd_ctl_card_info_t* info = nullptr;
    if (snd_ctl_card_info_malloc(&info) == 0) {
        if (snd_ctl_card_info(handle, info) == 0) CopyName(caps->wc_Driver, kWaveNameChars, snd_ctl_card_info_get_driver(info));
        snd_ctl_card_info_free(info);
    }
    snd_ctl_close(handle);
}

// The mixer device of a PCM name: "hw:N" for a name that names a card, "default" for the
// default devices; empty when the name has no card (null, plugins of sound servers).
std::string MixerOfPcm(const std::string& pcm) {
    std::string card;
    const size_t at = pcm.find("CARD=");
    if (at != std::string::npos) {
        card = pcm.substr(at + 5);
        card = card.substr(0, card.find_first_of(",:"));
    } else if (pcm.rfind("hw:", 0) == 0 || pcm.rfind("plughw:", 0) == 0) {
        card = pcm.substr(pcm.find(':') + 1);
        card = card.substr(0, card.find_first_of(",:"));
    } else if (pcm == "default" || pcm == "sysdefault") {
        return "default";
    }
    if (card.empty()) return {};
    const int index = snd_card_get_index(card.c_str());
    return index >= 0 ? "hw:" + std::to_string(index) : std::string();
}

// An open simple mixer and its playback volume element ("Master", else "PCM", else the
// first element with a playback volume).
class CardMixer {
public:
    // Any failure leaves elem_ null, so callers must ask Usable before Get or Set. A mixer that
    // was opened is still closed by the destructor, also after an early return.
    explicit CardMixer(const std::string& device) {
        if (device.empty() || snd_mixer_open(&mixer_, 0) < 0) return;
        if (snd_mixer_attach(mixer_, device.c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0)
            return;
        snd_mixer_elem_t* first = nullptr;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_playback_volume(e)) continue;
            const char* name = snd_mixer_selem_get_name(e);
            // "Master" ends the search, while "PCM" is only remembered because a "Master" may
            // still follow.
            if (!std::strcmp(name, "Master")) {
                elem_ = e;
                break;
            }
            if (!std::strcmp(name, "PCM") && !elem_) elem_ = e;
            if (!first) first = e;
        }
        if (!elem_) elem_ = first;
        if (elem_ && snd_mixer_selem_get_playback_volume_range(elem_, &min_, &max_) < 0) elem_ = nullptr;
        // An empty range would make ToWord divide by zero, so such an element counts as unusable.
        if (max_ <= min_) elem_ = nullptr;
    }
    ~CardMixer() {
        if (mixer_) snd_mixer_close(mixer_);
    }
    bool Usable() const { return elem_ != nullptr; }
    uint32_t Get() const {
        // Starting at the minimum makes a failed left read come out as volume 0. A mono element,
        // or one whose right channel cannot be read, reports the left value for both sides.
        long l = min_, r = min_;
        snd_mixer_selem_get_playback_volume(elem_, SND_MIXER_SCHN_FRONT_LEFT, &l);
        if (snd_mixer_selem_is_playback_mono(elem_) ||
            snd_mixer_selem_get_playback_volume(elem_, SND_MIXER_SCHN_FRONT_RIGHT, &r) < 0)
            r = l;
        return ToWord(l) | (ToWord(r) << 16);
    }
    void Set(uint32_t volume) const {
        snd_mixer_selem_set_playback_volume(elem_, SND_MIXER_SCHN_FRONT_LEFT, FromWord(volume & 0xFFFF));
        if (!snd_mixer_selem_is_playback_mono(elem_))
            snd_mixer_selem_set_playback_volume(elem_, SND_MIXER_SCHN_FRONT_RIGHT, FromWord(volume >> 16));
    }

private:
    // Maps the mixer's range onto 0 .. 0xFFFF, rounding down: in a range of 0 to 64 the raw value
    // 32 gives 32767.
    uint32_t ToWord(long v) const { return uint32_t((v - min_) * 0xFFFF / (max_ - min_)) & 0xFFFF; }
    // The reverse mapping: 0 gives min_, 0xFFFF exactly max_, and 0x8000 in a range of 0 to 64
    // gives 32. The product is formed in 64 bits because long can be 32 bits wide.
    long FromWord(uint32_t w) const { return min_ + long(int64_t(w) * (max_ - min_) / 0xFFFF); }
    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* elem_ = nullptr;
    long min_ = 0, max_ = 0;
};

// Expects a format that passed FormatUsable, so the default case can only be 32 bits. The 24-bit
// form is the packed one with 3 bytes per sample, matching the block align demanded there.
snd_pcm_format_t AlsaFormat(const WaveFormat* f) {
    if (FormatIsFloat(f)) return SND_PCM_FORMAT_FLOAT_LE;
    switch (f->wf_BitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    default: return SND_PCM_FORMAT_S32_LE;
    }
}

// Opens and configures; null and *err set when the device cannot run the format.
snd_pcm_t* OpenPcm(const std::string& name, bool input, const WaveFormat* f, snd_pcm_uframes_t* period, int32_t* err) {
    snd_pcm_t* pcm = nullptr;
    // Non-blocking mode is essential: Loop reads and writes while holding io_ and m, and a
    // blocking call would hold up Reset, Stop and Queue. A failure here, such as a device already
    // in use, is not a format error and gets its own code.
    if (snd_pcm_open(&pcm, name.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        *err = kWaveErrFailed;
        return nullptr;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = f->wf_SamplesPerSec;
    snd_pcm_uframes_t per = 1024, buffer = 4096;
    int dir = 0;
    // Format, channels and rate must be met exactly, as nothing here converts samples; one refusal
    // means a bad format.
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(f)) >= 0 &&
              snd_pcm_hw_params_set_channels(pcm, hw, f->wf_Channels) >= 0 &&
              snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) >= 0;
    if (ok) {
        // Period and buffer are wishes that the device may round, so their results are not
        // checked. At 48000 Hz they come to about 21 and 85 ms. The period really granted is read
        // back below, since Loop uses it as its largest transfer.
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &per, &dir);
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
        ok = snd_pcm_hw_params(pcm, hw) >= 0;
    }
    if (!ok) {
        snd_pcm_close(pcm);
        *err = kWaveErrBadFormat;
        return nullptr;
    }
    snd_pcm_hw_params_get_period_size(hw, &per, &dir);
    *period = per ? per : 1024;
    return pcm;
}

// One thread per stream moves data between the header queue and the PCM. The mutex io_ guards the
// PCM and frames_, the inherited m guards the queue; where both are needed io_ is taken first, and
// neither is held during a callback.
class AlsaStream : public WaveStream {
public:
    AlsaStream(bool input, snd_pcm_t* pcm, snd_pcm_uframes_t period, const WaveFormat& f, WaveCallback cb, uintptr_t inst)
        : WaveStream(input, f, cb, inst), pcm_(pcm), period_(period) {
        // Started in the body rather than the initializer list, because stop_ and frames_ are
        // declared after thread_ and Loop reads them at once.
        thread_ = std::thread([this] { Loop(); });
    }
    // The thread is joined before the PCM is closed, as Loop uses the PCM without checking it.
    // Must not run on that thread itself. Queued headers stay queued for ReturnAll, and a second
    // call finds nothing left to do.
    void Shutdown() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (pcm_) {
            snd_pcm_drop(pcm_);
            snd_pcm_close(pcm_);
        }
        pcm_ = nullptr;
    }
    int32_t Reset() override {
        {
            std::lock_guard<std::mutex> g(io_);
            // Drop discards what the device still holds; prepare makes the PCM ready for the next
            // transfer.
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
            frames_ = 0;
            started = false;
        }
        // Called after io_ is released, because a callback may ask for the position, which takes
        // io_ again.
        ReturnAll();
        position = 0;
        return kWaveOk;
    }
    int32_t Stop() override {
        WaveHeader* h = nullptr;
        {
            std::lock_guard<std::mutex> g(io_);
            started = false;
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
            std::lock_guard<std::mutex> q(m);
            // Only a header that already holds data goes back; empty ones stay queued for the next
            // start. frames_ is kept, so the position continues from here, unlike after Reset.
            if (head && headOffset > 0) {
                head->wh_BytesRecorded = headOffset;
                h = PopHead();
            }
        }
        if (h) Complete(h);
        return kWaveOk;
    }
    uint32_t PositionFrames() override {
        std::lock_guard<std::mutex> g(io_);
        if (isInput) return static_cast<uint32_t>(frames_);
        snd_pcm_sframes_t delay = 0;
        // Frames written minus those still waiting in the device: 4800 written with a delay of
        // 4096 gives 704 played. If the delay cannot be read, all written frames count as played.
        if (snd_pcm_delay(pcm_, &delay) < 0) delay = 0;
        return static_cast<uint32_t>(std::max<int64_t>(0, frames_ - delay));
    }

private:
    void Loop() {
        // Real-time where the system grants it; otherwise the thread stays at normal priority.
        sched_param sp = {};
        sp.sched_priority = 70;
        // The result is ignored on purpose: without the permission the loop works the same at
        // normal priority.
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
        const uint32_t align = format.wf_BlockAlign;
        while (!stop_) {
            WaveHeader* done = nullptr;
            bool wait = true;
            bool idle;  // read under the queue lock: the playback thread queues meanwhile
            {
                std::lock_guard<std::mutex> g(io_);
                bool active = isInput ? started.load() : !paused.load();
                std::lock_guard<std::mutex> q(m);
                idle = !active || !head;
                if (active && head) {
                    // Stop, Reset and the recovery below leave the PCM prepared but not running,
                    // so capture is started again here.
                    if (isInput && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
                    // Counts whole frames only: a 1000-byte buffer with 6-byte frames holds 166,
                    // and its last 4 bytes are never used.
                    uint32_t leftFrames = (head->wh_BufferLength - headOffset) / align;
                    snd_pcm_uframes_t chunk = std::min<snd_pcm_uframes_t>(leftFrames, period_);
                    char* p = head->wh_Data + headOffset;
                    snd_pcm_sframes_t n = chunk == 0 ? 0 : isInput ? snd_pcm_readi(pcm_, p, chunk) : snd_pcm_writei(pcm_, p, chunk);
                    // After an overrun, underrun or suspend the PCM must be prepared again.
                    // headOffset has not moved, so the next pass retries the same data. Other
                    // errors, including "no room yet", fall through to the wait.
                    if (n == -EPIPE || n == -ESTRPIPE) {
                        snd_pcm_prepare(pcm_);
                        wait = false;
                    } else if (n > 0) {
                        // A transfer may be shorter than asked, so progress follows n and not
                        // chunk.
                        headOffset += static_cast<uint32_t>(n) * align;
                        frames_ += n;
                        position = frames_;
                        wait = false;
                    }
                    // The header is finished when no whole frame fits any more: in the 1000-byte
                    // case at offset 996, as 996 + 6 > 1000. A buffer shorter than one frame is
                    // finished without any transfer. For playback, done means handed to the
                    // device, not yet heard.
                    if (chunk == 0 || headOffset + align > head->wh_BufferLength) {
                        if (isInput) head->wh_BytesRecorded = headOffset;
                        done = PopHead();
                        wait = false;
                    }
                }
            }
            // Both locks are free here, so the callback can queue the next buffer or read the
            // position.
            if (done) Complete(done);
            // The 10 ms limit bounds how long the loop takes to notice stop_ or a newly queued
            // header.
            if (wait) snd_pcm_wait(pcm_, 10);
            // With nothing to transfer, snd_pcm_wait can return at once because the device is
            // ready; the short sleep keeps the idle loop from spinning.
            if (wait && idle) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    snd_pcm_t* pcm_;
    snd_pcm_uframes_t period_;
    std::mutex io_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int64_t frames_ = 0;
};

// A query opens and configures the device for real and closes it again, so it also fails while the
// device cannot be opened. Otherwise the new stream takes over the PCM and closes it in Shutdown.
int32_t WaveDeviceOpenStream(bool input, WaveStream** out, uint32_t device, const WaveFormat* f, WaveCallback cb,
                   uintptr_t inst, uint32_t flags) {
    BuildLists();
    const auto& list = input ? gIn : gOut;
    if (device >= list.size()) return kWaveErrBadDevice;
    snd_pcm_uframes_t period = 0;
    int32_t err = kWaveOk;
    snd_pcm_t* pcm = OpenPcm(list[device].name, input, f, &period, &err);
    if (!pcm) return err;
    if (flags & kWaveQuery) {
        snd_pcm_close(pcm);
        return kWaveOk;
    }
    *out = new AlsaStream(input, pcm, period, *f, cb, inst);
    return kWaveOk;
}

// The entries are matched by position, so their order must follow the members of WaveBackendOps.
const WaveBackendOps kWaveDeviceOps = {
    [] { BuildLists(); return static_cast<uint32_t>(gOut.size()); },
    [](uint32_t device, WaveOutCaps* caps) -> int32_t {
        BuildLists();
        *caps = {};
        CopyName(caps->wc_Name, kWaveNameChars, gOut[device].shown.c_str());
        // Channels and formats are fixed values, not probed; whether a format works shows only
        // when the device is opened.
        caps->wc_Channels = 2;
        caps->wc_Formats = 0xFFFFFFFF;
        caps->wc_Support = kWaveCapsPosition;
        // Volume is announced only if a mixer element can be used right now; the temporary mixer
        // is closed again at the end of the condition.
        if (CardMixer(MixerOfPcm(gOut[device].name)).Usable()) caps->wc_Support |= kWaveCapsVolume | kWaveCapsLrVolume;
        return kWaveOk;
    },
    [](WaveStream** s, uint32_t d, const WaveFormat* f, WaveCallback cb, uintptr_t inst, uint32_t flags) {
        return WaveDeviceOpenStream(false, s, d, f, cb, inst, flags);
    },
    [] { BuildLists(); return static_cast<uint32_t>(gIn.size()); },
    [](uint32_t device, WaveInCaps* caps) -> int32_t {
        BuildLists();
        *caps = {};
        CopyName(caps->wc_Name, kWaveNameChars, gIn[device].shown.c_str());
        caps->wc_Channels = 2;
        caps->wc_Formats = 0xFFFFFFFF;
        CardFacts(gIn[device].name, caps);
        return kWaveOk;
    },
    [](WaveStream** s, uint32_t d, const WaveFormat* f, WaveCallback cb, uintptr_t inst, uint32_t flags) {
        return WaveDeviceOpenStream(true, s, d, f, cb, inst, flags);
    },
    [](uint32_t device, uint32_t* volume) -> int32_t {
        BuildLists();
        // The mixer is opened afresh for each call, so changes made by other programs are seen.
        CardMixer mixer(MixerOfPcm(gOut[device].name));
        if (!mixer.Usable()) return kWaveErrNotSupported;
        *volume = mixer.Get();
        return kWaveOk;
    },
    [](uint32_t device, uint32_t volume) -> int32_t {
        BuildLists();
        CardMixer mixer(MixerOfPcm(gOut[device].name));
        if (!mixer.Usable()) return kWaveErrNotSupported;
        mixer.Set(volume);
        return kWaveOk;
    },
};

} // namespace

const WaveBackendOps& AlsaWaveOps() { return kWaveDeviceOps; }

// Starting from -1, snd_card_next yields the first card and leaves -1 when there is none.
// SelectWaveBackend uses this to resolve Auto.
bool AlsaHasCard() {
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

// Device numbers of the ALSA list by name, for tests and diagnostics; -1 when absent.
int32_t AlsaFindDevice(const char* name, bool input) {
    BuildLists();
    const auto& list = input ? gIn : gOut;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

} // namespace audio
} // namespace plat
