/*
 * Swaps the services the surface binding talks to for lambdas that log each call as text, and
 * builds a control tree by hand, so a test can drive the binding and compare strings. The lambdas
 * capture nothing and find their object through a static Current pointer, so one Host and one
 * Mixer can be in use at a time. SurfaceBindingTest owns both: its SetUp installs the fakes first,
 * then fills in the settings, resets the keys and the playback speed, and clears the feedback log
 * last.
 */
#pragma once
// The surface tests' fixture: a recording fake of the surface host and a mixer-shaped tree of
// twelve track strips (volume, pan, EQ knobs and the strip buttons) and a master group, with a
// stepped surface clock.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "controls/services/AppService.h"
#include "controls/services/SurfaceHostService.h"
#include "controls/services/SurfacesUiService.h"
#include "controls/services/TransportUiService.h"
#include "core/ProjektInfo.h"
#include "engine/playback/PlaySpeed.h"
#include "mixer/skin/Sctrl.h"
#include "support/Services.h"
#include "mixer/console/SurfaceBinding.h"

namespace surfacetest {

using namespace mixer;

constexpr int32_t kTracks = 12;
// Knobs and faders may share an id: the three EQ knobs of a strip all carry kEq and differ by
// column, 0 to 2.
enum : int32_t {
    kPan = 201, kEq = 203, kLink = 300, kMute = 301, kSolo = 302, kInfo = 304, kAuto = 305,
    kMasterEq = 212, kMasterAux = 211, kMasterLink = 310, kMixerPlay = 400,
};

struct Host {
    SurfaceSettings settings{};
    std::vector<std::string> sent;    // "code/value/kind"
    std::vector<std::string> shown;   // "code/index/payload"
    std::vector<std::string> status;
    std::vector<int32_t> flags;       // the host's surface flag
    bool touched = false;
    uint32_t now = 100000;
    // A function-local static gives the header one shared pointer without a definition in a source
    // file; it is returned by reference so that Install can assign it.
    static Host*& Current() {
        static Host* h = nullptr;
        return h;
    }
    void Install() {
        Current() = this;
        // Hands out the address of the live settings, so a test can change a field after Install
        // and the next read sees it.
        svc::surfacehost::Patch().Settings = [] { return &Current()->settings; };
        // Answers the same for every fader, since the id is ignored.
        svc::surfacehost::Patch().IsFaderTouched = [](int32_t) { return int32_t(Current()->touched); };
        svc::surfacehost::Patch().SendDisplay = [](int32_t code, int32_t, int32_t, int32_t index, uint32_t payload) {
            char t[48];
            // The second and third arguments are dropped. Code 201, index 3 and payload 255 give
            // "201/3/000000ff".
            std::snprintf(t, sizeof t, "%d/%d/%08x", code, index, payload);
            Current()->shown.push_back(t);
        };
        svc::surfacehost::Patch().SetSurfaceFlag = [](int32_t on) { Current()->flags.push_back(on); };
        svc::surfacesui::Patch().SendParameterFeedback = [](int32_t code, int32_t value, int32_t kind) {
            Current()->sent.push_back(std::to_string(code) + "/" + std::to_string(value) + "/" + std::to_string(kind));
        };
        svc::app::Patch().SetStatusText = [](int32_t, const char* text, uint32_t) { Current()->status.push_back(text); };
        g_SurfaceClock.Now = [] { return Current()->now; };
        // The skinned controls' feedback reaches the binding as the program's wiring sends it.
        svc::transportui::Patch().ButtonToSurface = SctrlButtonToSurface;
        svc::transportui::Patch().ValueToSurface = SctrlValueToSurface;
    }
};

// The strips live in a plain array and are not pushed into the container's child list; the
// container reaches them through trackStripAt.
struct Mixer {
    SctrlControl root{};
    SctrlControl container{};
    SctrlControl strips[kTracks]{};
    SctrlControl* master = nullptr;
    static Mixer*& Current() {
        static Mixer* m = nullptr;
        return m;
    }
    static SctrlControl* StripAt(SctrlControl*, int32_t i) {
        // An index outside 0 to 11 gives null rather than a stray strip.
        return i >= 0 && i < kTracks ? &Current()->strips[i] : nullptr;
    }
    static void Changed(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {}
    SctrlControl* Add(SctrlControl* parent, int32_t kind, int32_t id, int32_t track, int32_t column, double pos) {
        SctrlControl* c = SctrlCreateChild(parent, kind, 0, 0, 20, 20);
        SctrlSetId(c, id, track, column);
        // Position and default start equal; a test that needs them apart sets the default
        // afterwards, as the master EQ knobs do.
        c->position = c->defaultPosition = pos;
        c->onChange = Changed;
        return c;
    }
    Mixer() {
        Current() = this;
        SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 900, 400);
        root.stripCount = kTracks;
        SctrlInitControl(&container, SctrlStripContainer, 0, 0, 800, 400);
        container.parent = container.root = &root;
        container.trackStripAt = StripAt;
        ListPushBack(&root.childList, AsNode(&container), &root.childCount);
        for (int32_t t = 0; t < kTracks; ++t) {
            SctrlControl& s = strips[t];
            SctrlInitControl(&s, SctrlStrip, t * 60, 0, 60, 400);
            s.root = &root;
            s.parent = &container;
            s.track = t;
            Add(&s, SctrlFader, kVolumeFader, t, 0, 0.5);
            Add(&s, SctrlKnob, kPan, t, 0, 0.5);
            for (int32_t col = 0; col < 3; ++col) Add(&s, SctrlKnob, kEq, t, col, 0.5);
            for (int32_t id : {kLink, kMute, kSolo, kInfo, kAuto}) Add(&s, SctrlButton, id, t, 0, 0);
        }
        master = SctrlCreateChild(&root, SctrlGroup, 800, 0, 100, 400);
        SctrlSetId(master, kGroupMaster, kSctrlNoTrack, 0);
        // The default of 0.25 differs from the position of 0.5, so a return to the default is a
        // visible move.
        for (int32_t col = 0; col < 4; ++col) Add(master, SctrlKnob, kMasterEq, kSctrlNoTrack, col, 0.5)->defaultPosition = 0.25;
        for (int32_t col = 0; col < 2; ++col) Add(master, SctrlFader, kMasterVolumeFader, kSctrlNoTrack, col, 0.5);
        for (int32_t col = 0; col < 2; ++col) Add(master, SctrlKnob, kMasterAux, kSctrlNoTrack, col, 0.5);
        for (int32_t id : {kMasterLink, kMixerPlay}) Add(master, SctrlButton, id, kSctrlNoTrack, 0, 0);
        scroll = Add(&root, SctrlScrollBar, kScrollBar, kSctrlNoTrack, 0, 0);
    }
    // This initializer runs before the constructor's body, so the scroll bar assigned there is
    // kept.
    SctrlControl* scroll = nullptr;
    ~Mixer() { SctrlFree(&root); }
    SctrlControl* At(int32_t id, int32_t track, int32_t column = -1) { return SctrlFind(&root, id, track, column); }
    // Dereferences the found control unchecked, so the id and track must exist in the tree.
    int32_t Button(int32_t id, int32_t track) { return At(id, track)->buttonState; }
};

class SurfaceBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        host.settings.ss_Mode = 12;
        host.settings.ss_MotorFaders = 1;
        host.settings.ss_Range = 100;  // exact fractions
        host.settings.ss_TouchKey = 200;
        host.settings.ss_PanFlipKey = 201;
        host.settings.ss_DoublePressMs = 300;
        ResetSurfaceKeys();
        SetPlaybackSpeed(1.0);
        // Drops feedback the calls above may have caused, so a test starts with an empty sent log.
        host.sent.clear();
    }
    // Key state and playback speed live outside the fixture and would carry over into the next
    // test.
    void TearDown() override {
        ResetSurfaceKeys();
        SetPlaybackSpeed(1.0);
    }
    // Declared first, so it is constructed before the host and the mixer and destroyed after them.
    kortest::ServiceScope scope;
    Host host;
    Mixer m;
};

}  // namespace surfacetest
