/*
 * An LV2 instance is put behind a VST2 effect record here, so code that drives a VST instrument
 * through dispatcher, parameter and process callbacks drives this one too. Control values sit in
 * an array owned by the object, and each instance is connected to it, so replacing the instance
 * keeps them. A rate change or a stop saves the LV2 state, builds a new instance with it and swaps
 * that in atomically, while the old one is retired because the render may still be running it.
 * Queued events are only noted by the dispatcher and turned into LV2 MIDI at the next process
 * call. Saving and loading use a private record whose lengths are checked against the remaining
 * bytes.
 */
#include "plugins/Lv2Instrument.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/RtRetire.h"
#include "core/UserServices.h"
#include "platform/lv2/Lv2Host.h"
#include "plugins/VstPlugin.h"

namespace {

// The leading zero byte is what tells this record from a VST one, so it has to stay first.
constexpr uint8_t kMagic[4] = {0, 'L', 'V', '2'};
constexpr uint32_t kRecordVersion = 1;
// 64 MiB (67,108,864 bytes); a record that claims a longer state is refused on load.
constexpr uint32_t kMaxState = 64u << 20;
// The size of the fixed event array, so the audio thread never allocates; events past it are
// dropped in Process.
constexpr int32_t kMaxEvents = kVstQueueEvents + 16;

// RtRetire hands back an untyped pointer, so the cast to the instance type is done here.
void FreeRetiredInstance(void* p) { plat::lv2::FreeInstance(static_cast<plat::lv2::Instance*>(p)); }

// The object keeps pointers into its PluginInfo and gives the address of its own record and of its
// port values away, so the info must outlive it and it must not be moved.
class Lv2Instrument : public VSTInstrument {
public:
    explicit Lv2Instrument(const plat::lv2::PluginInfo& info) : info_(&info) {
        // Parameters are the input controls only, so a parameter number is not a port index: with
        // input controls at ports 1 and 3 and an output control at port 2, parameter 1 is port 3.
        for (const plat::lv2::ControlPort& c : info.controls)
            if (!c.output) params_.push_back(&c);
        // Sized once for the object's whole life, since instances hold the addresses of its
        // elements. Ports that are no controls get an unused 0, which lets a port index address
        // the array directly.
        ports_.assign(info.portCount, 0.f);
        for (const plat::lv2::ControlPort& c : info.controls) ports_[c.index] = c.defaultValue;
        record_ = vst2::AEffect{};
        record_.magic = vst2::kEffectMagic;
        record_.dispatcher = Dispatcher;
        record_.setParameter = SetParam;
        record_.getParameter = GetParam;
        record_.processReplacing = Process;
        // The installed presets are its programs.
        presets_ = &plat::lv2::Presets(info);
        // At least one program is reported even without presets; its name is then an empty string.
        record_.numPrograms = std::max(1, int32_t(presets_->size()));
        record_.numParams = int32_t(params_.size());
        record_.numInputs = 0;
        record_.numOutputs = int32_t(info.outputs.size());
        record_.flags = vst2::effFlagsCanReplacing | vst2::effFlagsIsSynth;
        // The static callbacks find their object again through this pointer (see Of).
        record_.object = this;
        record_.user = this;
        record_.ioRatio = 1.f;
        path = info.uri;
        std::snprintf(displayName, sizeof displayName, "%s", info.name.c_str());
        std::snprintf(shortName, sizeof shortName, "%s", info.name.c_str());
        flags |= kVstInstrument | kVstTakesMidi;
    }
    ~Lv2Instrument() override {
        // Freed at once instead of retired, so no thread may still be in Process when the object
        // is deleted.
        plat::lv2::FreeInstance(live_.exchange(nullptr));
        // Nothing of the record is left to call into.
        loaded = 0;
        // The record is a member and is gone before the base destructor runs, so the base must not
        // be left pointing at it.
        effect = nullptr;
    }

    // Made at rate with the controls connected and, when given, the state put back.
    bool Make(double rate, const std::string* state) {
        // Built completely before the live pointer is touched: on failure the previous instance,
        // if there is one, and its rate stay in use.
        plat::lv2::Instance* x = plat::lv2::Instantiate(*info_, rate);
        if (!x) return false;
        // The new instance is tied to the existing values, which is how the controls survive a
        // swap without being copied.
        for (const plat::lv2::ControlPort& c : info_->controls) plat::lv2::ConnectPort(x, c.index, &ports_[c.index]);
        if (state && !state->empty()) plat::lv2::RestoreState(x, *state);
        plat::lv2::Activate(x);
        rate_ = rate;
        // Published last, after connecting, restoring and activating; the acquire load in Process
        // then sees a finished instance.
        plat::lv2::Instance* old = live_.exchange(x, std::memory_order_acq_rel);
        // A process call that loaded the old pointer may still be running it, so freeing is put
        // off.
        if (old) RtRetire(old, FreeRetiredInstance);
        effect = &record_;
        loaded = 1;
        sampleRate = int32_t(rate);
        return true;
    }

    // Clearing the mark first makes a second stop without playing in between do nothing, which
    // spares building an instance again.
    void Halt() {
        if (!played_.exchange(false)) return;
        const std::string state = plat::lv2::SaveState(live_.load());
        Make(rate_, &state);
    }

    // Layout: magic, version, flags, URI length and bytes, control count, a port and value pair
    // for each control, state length and bytes. A 20 byte URI, two controls and 10 bytes of state
    // give 4 + 4 + 4 + 4 + 20 + 4 + 16 + 4 + 10 = 70 bytes. Numbers are in the machine's byte
    // order, as Get32 reads them.
    std::vector<uint8_t> Record() {
        std::vector<uint8_t> out(kMagic, kMagic + 4);
        auto put = [&](uint32_t v) {
            const size_t at = out.size();
            out.resize(at + 4);
            std::memcpy(out.data() + at, &v, 4);
        };
        put(kRecordVersion);
        put(LoadFlags() & (kVstBypassed | kVstPre));
        put(uint32_t(info_->uri.size()));
        out.insert(out.end(), info_->uri.begin(), info_->uri.end());
        put(uint32_t(params_.size()));
        for (const plat::lv2::ControlPort* c : params_) {
            uint32_t bits;
            // The float's bits are stored unchanged, so a value comes back exactly.
            std::memcpy(&bits, &ports_[c->index], 4);
            // The port index is written, not the parameter number, because SetPortValue looks
            // values up by port on load.
            put(c->index);
            put(bits);
        }
        const std::string state = plat::lv2::SaveState(live_.load());
        put(uint32_t(state.size()));
        out.insert(out.end(), state.begin(), state.end());
        return out;
    }

    // Only input controls are searched, so an output, audio or unknown port is ignored, as is a
    // value that is NaN or infinite.
    void SetPortValue(uint32_t port, float value) {
        for (const plat::lv2::ControlPort* c : params_)
            if (c->index == port && std::isfinite(value)) {
                // The bounds are ordered first because std::clamp is undefined when the lower one
                // is greater. With a range of 0 to 10, 12 becomes 10.
                float v = std::clamp(value, std::min(c->minimum, c->maximum), std::max(c->minimum, c->maximum));
                __atomic_store(&ports_[port], &v, __ATOMIC_RELEASE);
            }
    }
    // Each value is loaded atomically, but the list is no snapshot: a change made meanwhile may
    // show in one port and not yet in another.
    std::vector<float> Ports() const {
        std::vector<float> out(ports_.size());
        for (size_t i = 0; i < out.size(); ++i) __atomic_load(&ports_[i], &out[i], __ATOMIC_ACQUIRE);
        return out;
    }

    const plat::lv2::PluginInfo* info_;

    // A preset's values set (the controls it does not name keep theirs).
    void ChooseProgram(int32_t n) {
        // A number outside the presets changes nothing, the current program included.
        if (n < 0 || size_t(n) >= presets_->size()) return;
        program_ = n;
        for (const auto& [symbol, value] : (*presets_)[size_t(n)].values)
            for (const plat::lv2::ControlPort* c : params_)
                if (c->symbol == symbol) SetPortValue(c->index, value);
    }
    const char* ProgramName(int32_t n) const {
        return n >= 0 && size_t(n) < presets_->size() ? (*presets_)[size_t(n)].label.c_str() : "";
    }

private:
    static Lv2Instrument* Of(vst2::AEffect* e) { return e ? static_cast<Lv2Instrument*>(e->object) : nullptr; }

    // Maps the port's own range to 0..1: with 20 to 220, a value of 70 gives 50 / 200 = 0.25.
    static float GetParam(vst2::AEffect* e, int32_t index) {
        Lv2Instrument* self = Of(e);
        if (!self || index < 0 || size_t(index) >= self->params_.size()) return 0.f;
        const plat::lv2::ControlPort& c = *self->params_[size_t(index)];
        const float span = c.maximum - c.minimum;
        // A port whose minimum equals its maximum reads 0 instead of dividing by zero.
        return span != 0.f ? std::clamp((self->ports_[c.index] - c.minimum) / span, 0.f, 1.f) : 0.f;
    }
    // thread: any (automation on the render's thread): one float store the plug-in reads at its run.
    static void SetParam(vst2::AEffect* e, int32_t index, float value) {
        Lv2Instrument* self = Of(e);
        if (!self || index < 0 || size_t(index) >= self->params_.size() || !std::isfinite(value)) return;
        const plat::lv2::ControlPort& c = *self->params_[size_t(index)];
        // The inverse of GetParam: 0.25 on a range of 20 to 220 stores 20 + 0.25 * 200 = 70.
        self->ports_[c.index] = c.minimum + std::clamp(value, 0.f, 1.f) * (c.maximum - c.minimum);
    }

    static intptr_t Dispatcher(vst2::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
        Lv2Instrument* self = Of(e);
        if (!self) return 0;
        auto text = [&](const char* s) {
            // At most 63 characters and the terminator are written, so the caller's buffer must
            // hold 64 bytes. Without a buffer the answer is still 1.
            if (ptr) std::snprintf(static_cast<char*>(ptr), 64, "%s", s);
            return intptr_t(1);
        };
        // Worked out for every opcode, but index is a parameter number for only some of them; the
        // program name case checks it against the presets instead.
        const bool param = index >= 0 && size_t(index) < self->params_.size();
        switch (opcode) {
            case vst2::effGetParamName: return param ? text(self->params_[size_t(index)]->name.c_str()) : 0;
            case vst2::effGetParamLabel: return text("");
            case vst2::effGetParamDisplay: {
                if (!param) return 0;
                char v[32];
                std::snprintf(v, sizeof v, "%.3f", double(self->ports_[self->params_[size_t(index)]->index]));
                return text(v);
            }
            case vst2::effCanBeAutomated: return param ? 1 : 0;
            case vst2::effGetEffectName: case vst2::effGetProductString: return text(self->info_->name.c_str());
            case vst2::effGetProgramName: return text(self->ProgramName(self->program_));
            case vst2::effGetProgramNameIndexed: return text(self->ProgramName(index));
            case vst2::effGetProgram: return self->program_;
            case vst2::effSetProgram: self->ChooseProgram(int32_t(value)); return 0;
            case vst2::effCanDo:
                return ptr && (std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ||
                               std::strcmp(static_cast<const char*>(ptr), "receiveVstEvents") == 0)
                           ? 1
                           : 0;
            case vst2::effSetSampleRate:
                // ui thread, the instrument not running: a new rate takes a new instance.
                if (opt > 0.f && double(opt) != self->rate_) {
                    const std::string state = plat::lv2::SaveState(self->live_.load());
                    self->Make(double(opt), &state);
                }
                return 0;
            case vst2::effProcessEvents:
                // Only the address is kept: the list must stay valid until the next Process, and a
                // second list given before that replaces the first.
                self->pending_ = ptr;
                return 1;
            default: return 0;
        }
    }

    // thread: audio, real-time safe. The events given since the last run, then the run in pieces
    // the instance takes.
    static void Process(vst2::AEffect* e, float**, float** outputs, int32_t frames) {
        Lv2Instrument* self = Of(e);
        plat::lv2::Instance* x = self ? self->live_.load(std::memory_order_acquire) : nullptr;
        if (!x || frames <= 0) return;
        // Set by each run, silent ones included; Halt takes it as the sign that the instance has
        // history to drop.
        self->played_.store(true, std::memory_order_relaxed);
        int32_t count = 0;
        if (const auto* list = static_cast<const uint8_t*>(self->pending_)) {
            // An event list of any length: its count, then the pointers.
            int32_t n;
            std::memcpy(&n, list, 4);
            const auto* events = reinterpret_cast<const vst2::VstEvent* const*>(list + offsetof(vst2::VstEventList<1>, events));
            for (int32_t i = 0; i < n && count < kMaxEvents; ++i) {
                const vst2::VstEvent* ev = events[i];
                // Other event kinds, such as system exclusive, are passed over and take no place
                // in the array.
                if (!ev || ev->type != vst2::kVstMidiType) continue;
                const auto* m = reinterpret_cast<const vst2::VstMidiEvent*>(ev);
                plat::lv2::MidiEvent& out = self->events_[size_t(count++)];
                // Kept inside this buffer: with 128 frames, an offset of 200 becomes 127 and a
                // negative one 0.
                out.frame = uint32_t(std::clamp(m->deltaFrames, 0, frames - 1));
                const uint8_t status = uint8_t(m->midiData[0]);
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte, so two
                // bytes in all; the mask drops the channel and the bit that tells these two apart.
                // 0x90 masks to 0x80 and takes three.
                out.size = (status & 0xE0) == 0xC0 ? 2 : 3;
                for (int k = 0; k < 3; ++k) out.bytes[k] = uint8_t(m->midiData[k]);
            }
            // Taken once, so a later run without new events does not play these again.
            self->pending_ = nullptr;
        }
        const size_t outs = self->info_->outputs.size();
        int32_t next = 0;
        for (int32_t at = 0; at < frames;) {
            const int32_t len = std::min(frames - at, int32_t(plat::lv2::kMaxBlockFrames));
            // The outputs are moved along for each piece, since the instance writes from the start
            // of what it is connected to.
            for (size_t k = 0; k < outs; ++k) plat::lv2::ConnectPort(x, self->info_->outputs[k], outputs[k] + at);
            const int32_t first = next;
            // Hands over the events of this piece with offsets counted from its start. Were a
            // piece 256 frames, an event at 300 would wait for the second one and arrive at 44.
            // One cursor serves all pieces, so events have to be in ascending frame order.
            while (next < count && int32_t(self->events_[size_t(next)].frame) < at + len) {
                self->events_[size_t(next)].frame -= uint32_t(at);
                ++next;
            }
            plat::lv2::RunWithMidi(x, uint32_t(len), self->events_ + first, uint32_t(next - first));
            at += len;
        }
    }

    const std::vector<plat::lv2::Preset>* presets_ = nullptr;
    int32_t program_ = 0;
    std::vector<const plat::lv2::ControlPort*> params_;
    std::vector<float> ports_;  // one value per port, the control ports connected to theirs
    vst2::AEffect record_;
    std::atomic<plat::lv2::Instance*> live_{nullptr};
    double rate_ = 0;
    std::atomic<bool> played_{false};
    const void* pending_ = nullptr;  // set and taken on the render's thread
    plat::lv2::MidiEvent events_[kMaxEvents];
};

Lv2Instrument* AsLv2(VSTPlugin* p) { return dynamic_cast<Lv2Instrument*>(p); }

// Copied bytewise because a record's fields need not be aligned: the URI before them has any
// length.
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

int32_t GetLv2InstrumentCount() { return int32_t(plat::lv2::Instruments().size()); }

const char* Lv2InstrumentName(int32_t n) {
    const auto& list = plat::lv2::Instruments();
    return n >= 0 && size_t(n) < list.size() ? list[size_t(n)].name.c_str() : nullptr;
}

namespace {
// The object is returned only with a running instance; otherwise it is deleted and the user is
// told, so callers just pass the null on.
Lv2Instrument* Make(const plat::lv2::PluginInfo& info, const std::string* state) {
    auto* p = new Lv2Instrument(info);
    if (p->Make(double(VstHostSampleRate()), state)) return p;
    delete p;
    char text[400];
    std::snprintf(text, sizeof text, "Failed to create LV2 instrument:\n\n%s", info.name.c_str());
    ShowMessage(text, kMbOk);
    return nullptr;
}
}  // namespace

VSTPlugin* CreateLv2Instrument(int32_t n) {
    const auto& list = plat::lv2::Instruments();
    return n >= 0 && size_t(n) < list.size() ? Make(list[size_t(n)], nullptr) : nullptr;
}

bool IsLv2Instrument(const VSTPlugin* p) { return dynamic_cast<const Lv2Instrument*>(p) != nullptr; }

const plat::lv2::PluginInfo* Lv2InstrumentPlugin(const VSTPlugin* plugin) {
    const auto* p = dynamic_cast<const Lv2Instrument*>(plugin);
    return p ? p->info_ : nullptr;
}

std::vector<float> Lv2InstrumentPorts(const VSTPlugin* plugin) {
    const auto* p = dynamic_cast<const Lv2Instrument*>(plugin);
    return p ? p->Ports() : std::vector<float>();
}

void SetLv2InstrumentPort(VSTPlugin* plugin, uint32_t port, float value) {
    if (Lv2Instrument* p = AsLv2(plugin)) p->SetPortValue(port, value);
}

void HaltLv2Instrument(VSTPlugin* plugin) {
    if (Lv2Instrument* p = AsLv2(plugin)) p->Halt();
}

bool IsLv2InstrumentRecord(const uint8_t* data, size_t size) {
    return data && size >= 4 && std::memcmp(data, kMagic, 4) == 0;
}

std::vector<uint8_t> SaveLv2InstrumentRecord(VSTPlugin* plugin) {
    Lv2Instrument* p = AsLv2(plugin);
    return p ? p->Record() : std::vector<uint8_t>();
}

VSTPlugin* LoadLv2InstrumentFromRecord(const uint8_t* data, size_t size) {
    // 16 bytes are the magic and the three fixed numbers before the URI.
    if (!IsLv2InstrumentRecord(data, size) || size < 16) return nullptr;
    size_t at = 4;
    auto take = [&](uint32_t* v) {
        // at never passes size, so this subtraction cannot wrap around.
        if (size - at < 4) return false;
        *v = Get32(data + at);
        at += 4;
        return true;
    };
    uint32_t version = 0, flags = 0, uriBytes = 0, count = 0, stateBytes = 0;
    if (!take(&version) || version != kRecordVersion || !take(&flags) || !take(&uriBytes) || uriBytes > size - at) return nullptr;
    const std::string uri(reinterpret_cast<const char*>(data + at), uriBytes);
    at += uriBytes;
    // Divided instead of multiplied so that a huge count cannot overflow: with 20 bytes left, at
    // most two pairs of 8 are accepted.
    if (!take(&count) || count > (size - at) / 8) return nullptr;
    const size_t values = at;
    at += size_t(count) * 8;
    if (!take(&stateBytes) || stateBytes > size - at || stateBytes > kMaxState) return nullptr;
    const std::string state(reinterpret_cast<const char*>(data + at), stateBytes);
    const plat::lv2::PluginInfo* info = plat::lv2::FindInstrument(uri);
    if (!info) {
        char text[400];
        // The URI comes from the record and may be long; 300 characters of it fit the buffer
        // together with the text.
        std::snprintf(text, sizeof text, "Failed to load LV2 instrument:\n\n%.300s", uri.c_str());
        ShowMessage(text, kMbOk);
        return nullptr;
    }
    Lv2Instrument* p = Make(*info, &state);
    if (!p) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        float v;
        std::memcpy(&v, data + values + 8 * size_t(i) + 4, 4);
        // Set after the state was restored, so the record's control values have the last word. A
        // port the installed plug-in no longer has as an input control is ignored.
        p->SetPortValue(Get32(data + values + 8 * size_t(i)), v);
    }
    // Only the two bits that Record stores are taken, whatever else the word holds.
    p->SetFlags(flags & (kVstBypassed | kVstPre), true);
    return p;
}
