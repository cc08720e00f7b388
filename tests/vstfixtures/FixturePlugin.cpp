// Small VST 2 plug-ins the tests load: one source, built once per kind (FIXTURE_KIND).
//   1 gain: stereo, parameter 0 sets the gain (2 x value, 0.25 at start), a chunk of its own,
//     an editor of 80 x 10 pixels: an X11 window of one colour (0x3080C0) in the host's window
//   2 latency: stereo pass-through with 1000 samples of initialDelay, no vendor
//   3 mono: one input and one output (its entry is the old "main"), out = in
//   4 midi: stereo pass-through that takes MIDI and logs what it gets (fixture_events)
//   5 crash: faults in its entry function
//   6 hang: never returns from its entry function
//   7 accumulate: stereo, only the accumulating process call, adds 0.5 x input
//   8 fault: loads and opens like the gain kind, faults in its processing
//   9 synth: an instrument of six outputs and no inputs; while a note sounds (from its note-on
//     at its sample offset to its note-off or controller 123), output pair p holds
//     velocity / 128 / 2^(p + 1) on the left and the negative on the right, else silence
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/Vst2Abi.h"

#if FIXTURE_KIND == 1
#include <X11/Xlib.h>
#endif

using namespace vst2;

namespace {

struct State {
    AEffect effect{};
    float gain = 0.25f;
    char chunk[64] = "fixture-chunk";
    HostCallback host = nullptr;
    ERect rect{0, 0, 10, 80};
    // The synth's sounding level, and the events of the next process call (status, data1,
    // data2, offset).
    float level = 0.f;
    int note = -1;
    int pending[64][4];
    int pendingCount = 0;
#if FIXTURE_KIND == 1
    Display* display = nullptr;
    Window window = 0;
#endif
};

float Factor(AEffect* e) { return static_cast<State*>(e->object)->gain * 2.f; }

}  // namespace

// What the MIDI kind received: count, then status, data1, offset per event; the sub-block
// lengths it processed.
extern "C" {
// What the editor of the gain kind got: open calls with a window, close calls, idle calls.
int fixture_editor_opens = 0;
int fixture_editor_closes = 0;
int fixture_editor_idles = 0;
int fixture_events[4096];
int fixture_event_count = 0;
int fixture_blocks[256];
int fixture_block_count = 0;
int fixture_mains = 0;
}

namespace {

intptr_t Dispatcher(AEffect* e, int32_t op, int32_t index, intptr_t value, void* ptr, float) {
    State* s = static_cast<State*>(e->object);
    switch (op) {
    case effClose:
        delete s;
        return 0;
    case effEditGetRect:
        if (FIXTURE_KIND != 1 || !ptr) return 0;
        *static_cast<ERect**>(ptr) = &s->rect;
        return 1;
    case effEditOpen:
#if FIXTURE_KIND == 1
        // The host's window holds ours; without a display there is nothing to draw into.
        if (!ptr || s->display) return 0;
        s->display = XOpenDisplay(nullptr);
        if (!s->display) return 0;
        s->window = XCreateSimpleWindow(s->display, Window(reinterpret_cast<uintptr_t>(ptr)), 0, 0, 80, 10, 0, 0, 0x3080C0);
        XMapWindow(s->display, s->window);
        XSync(s->display, False);
        ++fixture_editor_opens;
        return 1;
#else
        return 0;
#endif
    case effEditClose:
#if FIXTURE_KIND == 1
        if (s->display) {
            XDestroyWindow(s->display, s->window);
            XCloseDisplay(s->display);
            s->display = nullptr;
            ++fixture_editor_closes;
        }
#endif
        return 0;
    case effEditIdle:
        ++fixture_editor_idles;
        return 0;
    case effMainsChanged:
        fixture_mains = int(value);
        return 0;
    case effGetParamName:
        std::strcpy(static_cast<char*>(ptr), "Gain");
        return 0;
    case effGetParamDisplay:
        std::strcpy(static_cast<char*>(ptr), s->gain > 0.2f ? "0.5" : "0");
        return 0;
    case effGetParamLabel:
        std::strcpy(static_cast<char*>(ptr), "x");
        return 0;
    case effCanBeAutomated:
        return 1;
    case effGetProgramName:
        std::strcpy(static_cast<char*>(ptr), "Init");
        return 0;
    case effGetVendorString:
        if (FIXTURE_KIND == 2) return 0;
        std::strcpy(static_cast<char*>(ptr), "Koravant Tests");
        return 1;
    case effGetChunk:
        *static_cast<void**>(ptr) = s->chunk;
        return intptr_t(sizeof s->chunk);
    case effSetChunk:
        std::memcpy(s->chunk, ptr, std::min<size_t>(size_t(value), sizeof s->chunk));
        s->chunk[sizeof s->chunk - 1] = 0;
        return 0;
    case effCanDo:
        return (FIXTURE_KIND == 4 || FIXTURE_KIND == 9) && std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : 0;
    case effProcessEvents: {
        auto* list = static_cast<VstEventList<1>*>(ptr);
        for (int i = 0; i < list->numEvents && fixture_event_count < 1365; ++i) {
            auto* m = reinterpret_cast<VstMidiEvent*>(list->events[i]);
            if (FIXTURE_KIND == 9 && s->pendingCount < 64) {
                int* p = s->pending[s->pendingCount++];
                p[0] = uint8_t(m->midiData[0]), p[1] = uint8_t(m->midiData[1]), p[2] = uint8_t(m->midiData[2]);
                p[3] = m->deltaFrames;
            }
            int* at = &fixture_events[3 * fixture_event_count++];
            at[0] = uint8_t(m->midiData[0]);
            at[1] = uint8_t(m->midiData[1]);
            at[2] = m->deltaFrames;
        }
        return 1;
    }
    default:
        (void)index;
        return 0;
    }
}

void SetParameter(AEffect* e, int32_t index, float v) {
    if (index == 0) static_cast<State*>(e->object)->gain = v;
}
float GetParameter(AEffect* e, int32_t index) { return index == 0 ? static_cast<State*>(e->object)->gain : 0.f; }

volatile int* g_nowhere = nullptr;

// The crasher and the faulting kind fault on purpose: the host's guard, not the sanitizer, must see it.
#define KOR_FAULTS_ON_PURPOSE __attribute__((no_sanitize("undefined")))

KOR_FAULTS_ON_PURPOSE void Replacing(AEffect* e, float** in, float** out, int32_t frames) {
    if (FIXTURE_KIND == 8) *g_nowhere = frames;
    const float f = FIXTURE_KIND == 1 ? Factor(e) : 1.f;
    for (int c = 0; c < e->numOutputs; ++c)
        for (int32_t i = 0; i < frames; ++i) out[c][i] = in[c][i] * f;
    if (fixture_block_count < 256) fixture_blocks[fixture_block_count++] = frames;
}

void Synth(AEffect* e, float**, float** out, int32_t frames) {
    State* s = static_cast<State*>(e->object);
    int next = 0;
    for (int32_t i = 0; i < frames; ++i) {
        for (; next < s->pendingCount && s->pending[next][3] <= i; ++next) {
            const int* p = s->pending[next];
            const int kind = p[0] & 0xF0;
            if (kind == 0x90 && p[2] > 0) s->level = float(p[2]) / 128.f, s->note = p[1];
            else if ((kind == 0x80 || kind == 0x90) && p[1] == s->note) s->level = 0.f, s->note = -1;
            else if (kind == 0xB0 && p[1] == 123) s->level = 0.f, s->note = -1;
        }
        for (int c = 0; c < e->numOutputs; ++c) {
            const float v = s->level / float(2 << (c / 2));
            out[c][i] = c % 2 ? -v : v;
        }
    }
    s->pendingCount = 0;
    if (fixture_block_count < 256) fixture_blocks[fixture_block_count++] = frames;
}

void Accumulating(AEffect* e, float** in, float** out, int32_t frames) {
    for (int c = 0; c < e->numOutputs; ++c)
        for (int32_t i = 0; i < frames; ++i) out[c][i] += in[c][i] * 0.5f;
}

KOR_FAULTS_ON_PURPOSE AEffect* Make(HostCallback host) {
    if (FIXTURE_KIND == 5) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (FIXTURE_KIND == 6)
        for (;;) pause();
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) < 2000) return nullptr;
    State* s = new State;
    s->host = host;
    AEffect& e = s->effect;
    e.magic = kEffectMagic;
    e.dispatcher = Dispatcher;
    e.setParameter = SetParameter;
    e.getParameter = GetParameter;
    e.numPrograms = 1;
    e.numParams = 1;
    e.numInputs = FIXTURE_KIND == 3 ? 1 : FIXTURE_KIND == 9 ? 0 : 2;
    e.numOutputs = FIXTURE_KIND == 3 ? 1 : FIXTURE_KIND == 9 ? 6 : 2;
    e.flags = FIXTURE_KIND == 7 ? 0 : effFlagsCanReplacing;
    if (FIXTURE_KIND == 9) e.flags |= effFlagsIsSynth;
    if (FIXTURE_KIND == 1) e.flags |= effFlagsProgramChunks | effFlagsHasEditor;
    e.initialDelay = FIXTURE_KIND == 2 ? 1000 : 0;
    e.object = s;
    e.uniqueID = 0x4B560000 + FIXTURE_KIND;
    e.version = 3;
    e.process = Accumulating;
    e.processReplacing = FIXTURE_KIND == 7 ? nullptr : FIXTURE_KIND == 9 ? Synth : Replacing;
    return &e;
}

}  // namespace

#if FIXTURE_KIND == 3
extern "C" __attribute__((visibility("default"))) AEffect* fixture_old_entry(HostCallback host) __asm__("main");
extern "C" AEffect* fixture_old_entry(HostCallback host) { return Make(host); }
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) { return Make(host); }
#endif
