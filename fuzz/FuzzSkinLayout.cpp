// Fuzz entry point of the layout reader in its three modes: the first byte picks the console
// (control mode, transport table), a mixer root with a track strip (control mode, master and
// track-strip tables), the track-view header skin, or the mixer header pass; the rest is the
// layout text. Afterwards every control's rectangle must be ordered and within the bounds,
// and the header values within theirs.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "controls/DIB.h"
#include "controls/SkinLayout.h"
#include "fuzz/FuzzSupport.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/console/TransportConsole.h"
#include "platform/base/File.h"
#include "view/VipSkin.h"

using namespace mixer;

namespace {

KOR_UNTRACED void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr int32_t kReach = 3 * controls::kLayoutMaxCoord;

// The harness's own copies, outside the checker's and the fuzzer's hooks (gcc, which builds
// the corpus replay, knows no coverage to leave out).
#if defined(__clang__)
#define KOR_HARNESS_COPY __attribute__((no_sanitize("address", "coverage")))
#else
#define KOR_HARNESS_COPY __attribute__((no_sanitize("address")))
#endif

KOR_UNTRACED void CheckTree(const SctrlControl* g) {
    for (ListNode* n = ListFirst(const_cast<ListHeader*>(&g->childList)); n && n != ListEnd(const_cast<ListHeader*>(&g->childList));
         n = n->ln_Succ) {
        const SctrlControl* c = FromNode<SctrlControl>(n);
        Check(c->width >= 0 && c->height >= 0 && c->right >= c->left && c->bottom >= c->top);
        Check(c->left > -kReach && c->right < kReach && c->top > -kReach && c->bottom < kReach);
        if (c->kind >= SctrlGroup && c->kind <= SctrlStripContainer) CheckTree(c);
    }
}

// The header skin's slots and values within their bounds (kept out of line, so its 520 turns
// stay untraced).
[[gnu::noinline]] KOR_UNTRACED void CheckHeaderSkin(const VipSkinRecord& skin) {
    for (const auto& row : skin.vs_Slots)
        for (const SkinSlot& s : row) {
            Check(s.sl_Box.right >= s.sl_Box.left && s.sl_Box.bottom >= s.sl_Box.top);
            Check(s.sl_HideHeight >= 0 && s.sl_HideHeight <= controls::kLayoutMaxSize);
        }
    for (int32_t t : skin.vs_Thresholds) Check(t >= 0 && t <= controls::kLayoutMaxSize);
}

[[gnu::noinline]] KOR_UNTRACED void CheckMixerHeader(const MixerSkinValues& m) {
    for (int32_t v : {m.headWidth, m.trackWidth, m.masterWidth, m.surMasterWidth, m.tailWidth, m.mixerHeight,
                      m.trackHeight, m.auxHeight, m.fxHeight, m.eqHeight, m.tailTop})
        Check(v >= 0 && v <= controls::kLayoutMaxSize);
    Check(m.visibleAuxes >= 0 && m.visibleAuxes <= 4 && m.visibleMasterSlots <= 8 && m.visibleTrackSlots <= 8);
}

void AddAll(SctrlControl* parent, const SctrlElement* table, int32_t track) {
    for (int32_t i = 1; table[i].elementId; ++i)
        for (int32_t col = 0; col < table[i].columns && col < 2; ++col) {
            const int32_t kinds[] = {SctrlButton, SctrlFader, SctrlSlider, SctrlKnob, SctrlScrollBar, SctrlGroup};
            SctrlControl* c = SctrlCreateChild(parent, kinds[i % 6], 1, 1, 10, 10);
            SctrlSetId(c, table[i].elementId, track, col);
        }
}

// Trees built now and then, with every control's record as built: a parse changes the
// records but never the tree's shape, so putting the records back gives each input the trees
// a fresh build gives, without some 250 controls made and freed per input. The first input
// and every 256th free their parsed trees and build them again, so making and freeing them
// stays exercised, on parsed trees as before.
class Trees {
public:
    void Keep(SctrlControl* g) {
        kept_.emplace_back(g, *g);
        if (g->kind < SctrlGroup) return;
        for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ)
            Keep(FromNode<SctrlControl>(n));
    }
    // Some 300 KB a mixer input: copied in place, outside the checker, whose check of every
    // copy cost more than the copy (the records are live and of their own size).
    KOR_HARNESS_COPY void Restore() const {
        // No calls into the vector in the loop: they are checked code, never inlined here.
        const std::pair<SctrlControl*, SctrlControl>* kept = kept_.data();
        for (size_t i = 0, n = kept_.size(); i < n; ++i) {
#if defined(__clang__)
            __builtin_memcpy_inline(kept[i].first, &kept[i].second, sizeof(SctrlControl));
#else
            *kept[i].first = kept[i].second;
#endif
        }
    }
    void Forget() { kept_.clear(); }

private:
    std::vector<std::pair<SctrlControl*, SctrlControl>> kept_;
};

struct FuzzState {
    SctrlBitmapCache cache{};
    SctrlControl* console = nullptr;
    SctrlControl mixer{};
    SctrlControl strips[3]{};
    Trees consoleTree, mixerTree, stripTrees[3];
    uint32_t inputs[2] = {};
    FuzzState() {
        controls::CDIB dib;
        dib.Create(32, 16, 3);
        const std::vector<uint8_t> bmp = controls::MakeBmpFile(dib);
        plat::PutMemoryFile("mem:/skin/a.bmp", bmp.data(), bmp.size());
        SctrlInitBitmapCache(&cache, "mem:/skin/");
        BuildConsole();
        BuildMixer();
    }
    void BuildConsole() {
        console = SctrlAlloc(SctrlConsoleRoot);
        SctrlInitControl(console, SctrlConsoleRoot, 0, 0, 100, 100);
        console->bitmapCache = &cache;
        AddAll(console, kTransportElements, kSctrlNoTrack);
        consoleTree.Forget();
        consoleTree.Keep(console);
    }
    void BuildMixer() {
        mixer = SctrlControl{};
        SctrlInitControl(&mixer, SctrlMixerRoot, 0, 0, 100, 100);
        mixer.bitmapCache = &cache;
        AddAll(&mixer, kMasterElements, kSctrlNoTrack);
        mixerTree.Forget();
        mixerTree.Keep(&mixer);
        for (int32_t track = 0; track < 3; ++track) {
            SctrlControl& strip = strips[track];
            strip = SctrlControl{};
            SctrlInitControl(&strip, SctrlStrip, 0, 0, 120, 500);
            strip.root = &mixer;
            strip.track = track;
            AddAll(&strip, kTrackStripElements, strip.track);
            stripTrees[track].Forget();
            stripTrees[track].Keep(&strip);
        }
    }
    // After the parse of an input of kind 0 (console) or 1 (mixer).
    void Parsed(int kind) {
        if (inputs[kind]++ % 256 != 0) return;
        if (kind == 0) {
            SctrlFree(console);
            BuildConsole();
            return;
        }
        for (SctrlControl& strip : strips) SctrlFree(&strip);
        SctrlFree(&mixer);
        BuildMixer();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzState state;
    if (size < 1) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int32_t length = int32_t(size - 1);
    switch (data[0] % 4) {
        case 0: {
            SctrlControl* root = state.console;
            state.consoleTree.Restore();
            SctrlParseLayout(root, kTransportElements, text, length, nullptr);
            Check(root->width >= 0 && root->height >= 0);
            CheckTree(root);
            state.Parsed(0);
            break;
        }
        case 1: {
            const int32_t track = data[0] / 4 % 3;
            state.mixerTree.Restore();
            state.stripTrees[track].Restore();
            SctrlControl& root = state.mixer;
            SctrlControl& strip = state.strips[track];
            // As the mixer reads its file: split once, parsed for the root and the strip.
            const controls::LayoutLines lines(text, length);
            SctrlParseLayoutLines(&root, kMasterElements, lines);
            SctrlParseLayoutLines(&strip, kTrackStripElements, lines);
            CheckTree(&root);
            CheckTree(&strip);
            state.Parsed(1);
            break;
        }
        case 2: {
            ResetVipSkin("mem:/skin/");
            ParseVipSkinLayout(&VipSkin, text, length);
            CheckHeaderSkin(VipSkin);
            FreeVipSkin();
            break;
        }
        default: {
            SctrlParseLayout(nullptr, nullptr, text, length, nullptr);
            CheckMixerHeader(MixerSkin);
            break;
        }
    }
    return 0;
}
