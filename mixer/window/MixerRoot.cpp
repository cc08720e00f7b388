/*
 * Builds, rebuilds and frees the mixer control tree of a VIP project, and switches its master area
 * between stereo, 5.1 and multi-card output. One RootBlock per project owns the root, the strip
 * container and the strips, and lookups go through g_Blocks. Strips stand in track order; before a
 * rebuild the link assignments in their controls are saved with the tracks, then restored into the
 * new strips. MixerRefresh carries the records to the controls without leaving the project marked
 * as changed. Mode switches change the project's flags first, then MixerUpdateMasterStrip shifts
 * the groups to match.
 */
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerTailGroup.h"
#include "mixer/window/SurroundMaster.h"
#include "mixer/window/SurroundPanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Locks.h"
#include "core/ProgramState.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/EffectsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerMeters.h"
#include "mixer/window/MixerResets.h"
#include "mixer/window/MixerSetup.h"
#include "mixer/window/MixerSnapshots.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlStrips.h"
#include "mixer/window/StripLabels.h"
#include "mixer/window/StripLinks.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/model/MuteSolo.h"
#include "project/MixerChunks.h"

namespace mixer {

namespace {

constexpr const char kLayoutFile[] = "mixer.ini";
constexpr uint32_t kRootStyleTool = 0x1, kRootStyleLayoutPending = 0x40, kRootStyleLayoutRead = 0x20;
constexpr int32_t kTrackAssignments = 100, kMasterAssignments = 300;
enum : int32_t { kSoloState = 418, kMuteState = 419, kMultiCardButton = 424, kSurroundButton = 425, kSurroundFftButton = 363, kMasterTrackLink = 310 };

// A project's mixer: the root, the strip container it embeds and one strip per track, in the
// order of the track list.
struct RootBlock {
    ProjektInfo* pi = nullptr;
    SctrlControl root{};
    // Embedded like the root, not allocated as a child control. Its strips are held in the vector
    // below and not in its child list, so code that moves or lays out the container has to treat
    // them separately.
    SctrlControl tracks{};
    std::vector<SctrlControl*> strips;
    // The master section's flags before surround mode and its surround-FFT bit outside it.
    uint32_t savedMasterFlags = 0;
    uint32_t savedFftBit = 0;
    // Column count of the master strip while it is hidden and root.masterColumns is 0; showing it
    // again restores this.
    int32_t masterShown = 1;
};
// Holds pointers so that a block keeps its address when the vector grows: BlockOfRoot compares
// root addresses, and strips and groups point back to the root inside the block.
std::vector<RootBlock*> g_Blocks;
int32_t g_DefaultWidth = 981;

RootBlock* BlockOf(const ProjektInfo* pi) {
    for (RootBlock* b : g_Blocks)
        if (b->pi == pi) return b;
    return nullptr;
}
RootBlock* BlockOfRoot(const SctrlControl* root) {
    for (RootBlock* b : g_Blocks)
        if (&b->root == root) return b;
    return nullptr;
}

// In pair mode one skin track width covers two strips, so eight strips at a track width of 100
// take 400 instead of 800.
bool Pairs() { return !(MixerSkin.features & kMixerTracksSingle); }

template <typename F>
void EachTrack(ProjektInfo* pi, F f) {
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i)
        f(FromNode<SampleInfo>(n), i);
}

// A new strip starts at the container's origin, on top of the others, until a relayout spreads
// them. Parent, root and id are set before the strip is built, so the builders can rely on them.
// The caller must add the result to b->strips, from where it is later freed.
SctrlControl* NewStrip(RootBlock* b, int32_t index) {
    auto* s = new SctrlControl{};
    SctrlInitControl(s, SctrlStrip, b->tracks.left, b->tracks.top, MixerSkin.trackWidth, MixerSkin.trackHeight);
    ListInit(&s->childList, &s->childCount);
    s->parent = &b->tracks;
    s->root = &b->root;
    s->style |= kSctrlStyleRaised;
    SctrlSetId(s, kElStrip, index, 0);
    MixerBuildTrackStrip(b->pi, s, index);
    MixerBindMeterControls(b->pi, s);
    // Hidden until the next fit shows the visible range.
    if (index >= (Pairs() ? 2 : 1)) {
        SctrlMoveByVisualGroup(s, 0, 0, 0, 0);
        s->state |= kSctrlStateShown;
    }
    return s;
}

// SctrlFree releases what the control holds, not the struct itself. Strips come from new in
// NewStrip and need the delete; the root and the container are members of the block and go with
// it.
void FreeStrip(SctrlControl* s) {
    SctrlFree(s);
    delete s;
}

// Master-table rows no later part has bound yet: drawn from the skin, doing nothing.
int32_t KindOfSection(const char* name) {
    // The first match wins, so KNOB or FADER anywhere in the name beats the STATIC prefix.
    // SURROUND_EQ_KNOB becomes a knob, STATICTEXT_PAN a picture, and PEAKRESET falls through to a
    // button.
    if (std::strstr(name, "PEAKMETER")) return SctrlPeakMeter;
    if (std::strstr(name, "FADER")) return SctrlFader;
    if (std::strstr(name, "KNOB")) return SctrlKnob;
    if (std::strncmp(name, "STATIC", 6) == 0) return SctrlPicture;
    return SctrlButton;
}

// The group a master-table row lives in. The row captions belong to the head and the whole-mix
// buttons to the tail, so they stay where the skin puts them whichever of master and surround
// group shows; the surround channels to the surround group, the rest to the master strip.
SctrlControl* GroupOfRow(const char* section, SctrlControl* head, SctrlControl* master, SctrlControl* surround,
                         SctrlControl* tail) {
    // Names are compared whole against the two lists before the SURROUND_ prefix is tried. The
    // order matters: SURROUND_BUTTON is in the tail list and would otherwise land in the surround
    // group and disappear with it.
    static constexpr const char* kHeadRows[] = {"STATICTEXT_AUX1", "STATICTEXT_AUX2", "STATICTEXT_DYN",
                                                "STATICTEXT_DELAY", "STATICTEXT_EQ",   "STATICTEXT_PAN",
                                                "STATICTEXT_VOLUME"};
    static constexpr const char* kTailRows[] = {
        "PLAY_BUTTON",      "OSCI",           "HELP",           "HIDEAUX_BUTTON",    "HIDEAUX2_BUTTON",
        "HIDEFX_BUTTON",    "HIDEFX2_BUTTON", "HIDETRACKS_BUTTON", "HIDEMASTER_BUTTON", "HIDEEQ_BUTTON",
        "HIDEINPUT_BUTTON", "LOADSETUP_BUTTON", "SAVESETUP_BUTTON", "SNAPSHOT_BUTTON", "SNAPSHOT_NAME",
        "SNAPSHOT_SCREEN",  "MIXER_SETUP",    "MIXER_PRESET",   "SOLOSTATE_BUTTON",  "MUTESTATE_BUTTON",
        "RECORDAUTO_BUTTON", "GROUP_BUTTON",  "UNGROUP_BUTTON", "MONORESET_BUTTON",  "STEREORESET_BUTTON",
        "PEAKRESET",        "FXRESET_BUTTON", "EQRESET_BUTTON", "FXMUTE_BUTTON",     "AUXRESET_BUTTON2",
        "INPUTDB_RADIOBUTTON", "SURROUND_BUTTON", "MULTICARD_BUTTON"};
    for (const char* name : kHeadRows)
        if (std::strcmp(section, name) == 0) return head;
    for (const char* name : kTailRows)
        if (std::strcmp(section, name) == 0) return tail;
    return std::strncmp(section, "SURROUND_", 9) == 0 ? surround : master;
}

// Creates the groups from left to right, fills them from the master table and binds the handlers
// last, since binders such as MixerBindResetControls look for existing controls by id.
void BuildSections(RootBlock* b) {
    SctrlControl* root = &b->root;
    const MixerSkinValues& m = MixerSkin;
    const int32_t h = m.mixerHeight;
    SctrlControl* head = SctrlCreateChild(root, SctrlGroup, 0, 0, m.headWidth, h);
    SctrlSetId(head, kGroupHead, -1, 0);

    const int32_t tracksWidth = m.trackWidth * 8 / (Pairs() ? 2 : 1);
    SctrlInitControl(&b->tracks, SctrlStripContainer, m.headWidth, 0, tracksWidth, m.trackHeight);
    ListInit(&b->tracks.childList, &b->tracks.childCount);
    SctrlSetId(&b->tracks, kGroupTracks, -1, 0);
    b->tracks.parent = root;
    b->tracks.root = root;
    b->tracks.trackStripAt = MixerStripAt;
    // The container is a member of the block and was not made by SctrlCreateChild, so it has to be
    // added to the root's child list by hand.
    ListPushBack(&root->childList, AsNode(&b->tracks), &root->childCount);
    EachTrack(b->pi, [&](SampleInfo*, int32_t i) {
        b->strips.push_back(NewStrip(b, i));
        ++root->stripCount;
    });

    int32_t x = m.headWidth + tracksWidth;
    SctrlControl* master = SctrlCreateChild(root, SctrlGroup, x, 0, m.masterWidth, h);
    SctrlSetId(master, kGroupMaster, -1, 0);
    SctrlControl* column = SctrlCreateChild(master, SctrlGroup, 0, 0, m.masterWidth, h);
    SctrlSetId(column, kGroupMasterSecond, -1, 0);
    root->masterColumns = 1;
    x += m.masterWidth;
    SctrlControl* surround = SctrlCreateChild(root, SctrlGroup, x, 0, m.surMasterWidth, h);
    SctrlSetId(surround, kGroupSurround, -1, 0);
    // Surround group and tail start at the same x because the surround group is hidden at the end
    // of this function. MixerUpdateMasterStrip moves the tail when the group appears.
    SctrlControl* tail = SctrlCreateChild(root, SctrlGroup, x, 0, m.tailWidth, h);
    SctrlSetId(tail, kGroupTail, -1, 0);

    // Row 0 is skipped, and an id of 0 or less ends the table.
    for (int32_t row = 1; kMasterElements[row].elementId > 0; ++row) {
        const SctrlElement& e = kMasterElements[row];
        if (e.elementId >= kGroupHead && e.elementId <= kGroupMasterSecond) continue;
        // The scroll controls hang directly from the root, so they do not depend on a group being
        // shown.
        const bool scroll = e.elementId == kScrollBar || e.elementId == kScrollLeft || e.elementId == kScrollRight;
        SctrlControl* parent = scroll ? root : GroupOfRow(e.section, head, column, surround, tail);
        const int32_t kind = e.elementId == kScrollBar ? SctrlScrollBar : KindOfSection(e.section);
        for (int32_t col = 0; col < std::max(1, e.columns); ++col) {
            SctrlControl* c = SctrlCreateChild(parent, kind, -100, -100, 10, 10);
            SctrlSetId(c, e.elementId, -1, col);
        }
    }
    MixerBindMasterControls(b->pi, column);
    MixerBindResetControls(root);
    MixerBindSnapshotControls(b->pi, root);
    MixerBindMeterControls(b->pi, master);
    MixerBindMeterControls(b->pi, surround);
    MixerBindSurroundGroup(b->pi);
    MixerBindTailGroup(b->pi);
    MixerBindMeterControls(b->pi, tail);
    MixerBindSetupControls(b->pi, tail);
    MixerBindGroupButtons(root);
    // Built for stereo; a project in 5.1 swaps the surround group in for the master afterwards,
    // as a later switch does.
    SctrlMoveByVisualGroup(surround, 0, 0, 0, 0);
    surround->state &= ~uint32_t(kSctrlStateShown);
}

// An entry of a link-assignment table as the files keep it: 8 words.
void PutAssignment(StripState* s, int32_t index, const SctrlControl* c, int32_t id, int32_t column) {
    std::memset(s, 0, sizeof *s);
    s->ss_Words[0] = index;
    if (!c) return;
    s->ss_Words[1] = id;
    s->ss_Words[2] = column;
    s->ss_Words[3] = c->linkGroup;
    s->ss_Words[4] = int32_t(c->linkFlags);
    if (SctrlIsSlider(const_cast<SctrlControl*>(c))) std::memcpy(&s->ss_Words[6], &c->linkReference, sizeof(double));
}

// Writes one entry per table row and column, including entries for controls that do not exist, so
// an entry's position depends on the table alone. Returns the number written, at most limit.
int32_t SaveTable(SctrlControl* group, const SctrlElement* table, StripState* out, int32_t limit,
                  SctrlControl* surround) {
    int32_t n = 0;
    for (int32_t row = 1; table[row].elementId > 0; ++row) {
        const SctrlElement& e = table[row];
        for (int32_t col = 0; col < std::max(1, e.columns); ++col) {
            if (n >= limit) return n;
            SctrlControl* c = SctrlFind(group, e.elementId, -1, col);
            // When a surround group is given, the first six of each run of eight columns, 0-5,
            // 8-13 and 16-21, are read from it. Columns such as 6, 7, 14 and 15 keep the control
            // found in the main group.
            if (surround && std::strcmp(e.section, "SURROUND_EQ_KNOB") == 0 &&
                ((col >= 0 && col <= 5) || (col >= 8 && col <= 13) || (col >= 16 && col <= 21)))
                c = SctrlFind(surround, e.elementId, -1, col);
            PutAssignment(&out[n], n, c, e.elementId, col);
            ++n;
        }
    }
    // The end mark, id -1, is written if there is room. A full table has none, and RestoreTable
    // then stops at its own limit.
    if (n < limit) {
        std::memset(&out[n], 0, sizeof out[n]);
        out[n].ss_Words[1] = -1;
    }
    return n;
}

// Entries are matched by id and column, not by position, and those whose control is gone are
// skipped. The input must hold either limit entries or an end mark.
void RestoreTable(SctrlControl* group, const StripState* in, int32_t limit) {
    for (int32_t i = 0; i < limit; ++i) {
        const int32_t id = in[i].ss_Words[1];
        if (id == -1) return;
        if (id == 0) continue;
        SctrlControl* c = SctrlFind(group, id, -1, in[i].ss_Words[2]);
        if (!c) continue;
        c->linkGroup = in[i].ss_Words[3];
        c->linkFlags = uint32_t(in[i].ss_Words[4]);
        if (SctrlIsSlider(c)) std::memcpy(&c->linkReference, &in[i].ss_Words[6], sizeof(double));
    }
}

// The bounds check covers the time between MixerDetachStrips and MixerRebuildStrips, when tracks
// exist without strips; callers must expect null.
SctrlControl* StripOfTrack(ProjektInfo* pi, SampleInfo* t) {
    RootBlock* b = BlockOf(pi);
    const int32_t i = TrackIndexOf(pi, t);
    return b && i >= 0 && i < int32_t(b->strips.size()) ? b->strips[size_t(i)] : nullptr;
}

}  // namespace

// ---- lookup ----------------------------------------------------------------------------------------

SctrlControl* MixerRootOf(ProjektInfo* pi) {
    RootBlock* b = pi ? BlockOf(pi) : nullptr;
    return b ? &b->root : nullptr;
}

ProjektInfo* MixerRootProject(const SctrlControl* root) {
    RootBlock* b = BlockOfRoot(root);
    return b ? b->pi : nullptr;
}

SctrlControl* MixerStripAt(SctrlControl* container, int32_t i) {
    RootBlock* b = container ? BlockOfRoot(container->root) : nullptr;
    if (!b || &b->tracks != container || i < 0 || i >= int32_t(b->strips.size())) return nullptr;
    return b->strips[size_t(i)];
}

SampleInfo* GetVipTrack(ProjektInfo* pi, int32_t n) {
    if (!pi || pi->pi_Kind != kProjektVip || n == 0xFFFF || n < 0) return nullptr;
    return TrackAt(pi, n);
}

int32_t TrackIndexOf(ProjektInfo* pi, const SampleInfo* t) {
    if (!pi || !t) return -1;
    int32_t found = -1;
    EachTrack(pi, [&](SampleInfo* s, int32_t i) {
        if (s == t && found < 0) found = i;
    });
    return found;
}

// Strips pair as 0 and 1, 2 and 3: an even index gets the track above, an odd index the one below,
// so 4 gives 5 and 5 gives 4. A project with fewer than two tracks has no pairs.
SampleInfo* GetStripPartnerTrack(ProjektInfo* pi, SampleInfo* t) {
    if (!pi || TrackCount(pi) <= 1) return nullptr;
    const int32_t i = TrackIndexOf(pi, t);
    if (i < 0) return nullptr;
    return GetVipTrack(pi, (i & 1) ? i - 1 : i + 1);
}

// The title is updated just on the step from 0 to 1; later edits raise the count alone.
// MixerRefresh depends on this when it puts an old count back.
void MarkProjectModified(ProjektInfo* pi, int32_t) {
    if (!pi) return;
    if (pi->pi_EditCount == 0) {
        pi->pi_EditCount = 1;
        svc::windows::UpdateProjectTitle(pi);
    } else {
        ++pi->pi_EditCount;
    }
}

// ---- lifetime ------------------------------------------------------------------------------------

namespace {

// A project already in 5.1: the surround group shows where the skin puts it, over the master's
// place; the master waits hidden one width to the left, where a later switch expects it.
void ShowSurroundInsteadOfMaster(RootBlock* b) {
    SctrlControl* root = &b->root;
    SctrlControl* master = GetMixerGroup(root, kGroupMaster);
    SctrlControl* sur = GetMixerGroup(root, kGroupSurround);
    if (!master || !sur || !(master->state & kSctrlStateVisible)) return;
    b->masterShown = root->masterColumns;
    root->masterColumns = 0;
    master->state &= ~uint32_t(kSctrlStateShown);
    SctrlMoveByVisualGroup(master, -master->width, 0, 0, 0);
    sur->state |= kSctrlStateShown;
    SctrlMoveByVisualGroup(sur, 0, 0, 1, 0);
    SctrlSetValue(root, kSurroundButton, -1, -1, 0, 1, nullptr, 0);
}

}  // namespace

// Returns 1 if the project has a mixer afterwards, including one it already had. The result is 0
// for a project that is not a VIP, is a VIP view or has a special kind, and when the block cannot
// be allocated.
int32_t MixerCreateRoot(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip || (pi->pi_State & kPsVipView) || pi->pi_SpecialKind) return 0;
    if (BlockOf(pi)) return 1;
    auto* b = new (std::nothrow) RootBlock;
    if (!b) return 0;
    b->pi = pi;
    // The master strip works on the master's stages (equalizer, output gains, plug-ins), which
    // run in its chain: a VIP with a mixer has one (a file read later brings its own).
    svc::effects::CreateMasterEffectChain(pi);
    const bool layout = SctrlLoadLayout(nullptr, kLayoutFile, 0, nullptr, nullptr) != 0;
    const MixerSkinValues& m = MixerSkin;
    if (layout)
        g_DefaultWidth = m.headWidth + m.trackWidth * 8 / (Pairs() ? 2 : 1) + m.masterWidth + m.tailWidth;
    SctrlControl* root = &b->root;
    SctrlInitControl(root, SctrlMixerRoot, 0, 0, g_DefaultWidth, m.mixerHeight);
    ListInit(&root->childList, &root->childCount);
    root->projectSource = 1;
    root->project = pi;
    root->bitmapCache = SctrlGlobalBitmapCache();
    root->zoomMode = 3;
    root->zoomX = root->zoomY = 1.0;
    root->rootStyle = kRootStyleTool | kRootStyleLayoutPending;
    root->rootFlags = kSctrlRootFocusFrames;
    root->tracksSingle = Pairs() ? 0 : 1;
    root->headWidth = m.headWidth;
    root->trackWidth = m.trackWidth;
    root->masterWidth = m.masterWidth;
    // The layout shows eight strips; strips past the first column wait for the first re-layout.
    root->visibleStrips = 8;
    // Registered before the sections are built: MixerRootOf and MixerApplyLayout find the root
    // through g_Blocks, and several binders called from BuildSections are given only the project.
    g_Blocks.push_back(b);
    BuildSections(b);
    MixerBindScrollControls(root);
    if (layout) {
        root->rootStyle = (root->rootStyle & ~kRootStyleLayoutPending) | kRootStyleLayoutRead;
        MixerApplyLayout(pi);
    }
    if (pi->pi_Surround.sl_Switch) ShowSurroundInsteadOfMaster(b);
    MixerUpdateScrollRange(pi);
    MixerRelayoutStrips(pi, m.trackWidth, 0);
    MixerRefresh(pi);
    if (MixerRecords* r = GetMixerRecords(pi, 1)) {
        // The placement of window state 0 (its last 44 bytes) starts empty.
        std::memset(r->mr_Memories[0] + kMixerMemoryBytes - 44, 0, 44);
    }
    MixerScrollTo(pi, 0, 0);
    return 1;
}

// Takes a mixer down in order of use: window first, then strips, root, block and meters. A project
// without a mixer is left alone. clearMixerProject matters only if this project is the one shown;
// MixerReloadSkin passes 0 to keep it selected.
void MixerFreeRoot(ProjektInfo* pi, int32_t clearMixerProject) {
    RootBlock* b = pi ? BlockOf(pi) : nullptr;
    if (!b) return;
    const bool shown = GetMixerProject() == pi;
    if (shown) CloseMixerWindow(pi);
    // The window entry would otherwise keep a pointer into the block deleted below.
    if (MixerWindowEntry()->root == &b->root) MixerWindowEntry()->root = nullptr;
    b->root.rootStyle |= kSctrlRootFreeing;
    for (SctrlControl* s : b->strips) {
        // The lock is taken anew for each strip, so it is released between strips instead of being
        // held through the whole loop.
        PlayBufferLockGuard lock(1);
        FreeStrip(s);
    }
    b->strips.clear();
    SctrlFree(&b->root);
    g_Blocks.erase(std::find(g_Blocks.begin(), g_Blocks.end(), b));
    delete b;
    MixerFreeMeters(pi);
    if (shown && clearMixerProject) SetMixerProject(nullptr);
}

void MixerApplyLayout(ProjektInfo* pi) {
    RootBlock* b = BlockOf(pi);
    if (!b) return;
    const int32_t x0 = b->tracks.left, y0 = b->tracks.top;
    // One read of the file for the root and every strip (they share the root's folder).
    const SctrlLayoutFile file(&b->root, kLayoutFile);
    if (file.Read()) SctrlParseLayoutLines(&b->root, kMasterElements, file.Lines());
    // The strips are no children of the container's list: they follow its move here.
    const int32_t dx = b->tracks.left - x0, dy = b->tracks.top - y0;
    for (SctrlControl* s : b->strips) {
        if (dx || dy) SctrlMoveByVisualGroup(s, dx, dy, -1, 0);
        if (file.Read()) SctrlParseLayoutLines(s, kTrackStripElements, file.Lines());
    }
    b->root.rootStyle |= kSctrlRootButtonsRepaint;
}

namespace {

// The freeing bit is set while the controls disappear and cleared afterwards, as the root itself
// lives on. The hide bits go too, because they describe rows of the strips just freed.
void FreeStrips(RootBlock* b) {
    b->root.rootStyle |= kSctrlRootFreeing;
    for (SctrlControl* s : b->strips) {
        PlayBufferLockGuard lock(1);
        FreeStrip(s);
    }
    b->strips.clear();
    b->root.rootStyle &= ~kSctrlRootFreeing;
    b->root.stripCount = 0;
    b->root.rootFlags &= ~uint32_t(kHideInput | kHideAux | kHideAux2 | kHideFx | kHideFx2 | kHideEq);
}

}  // namespace

// Call this before the track list changes and follow with MixerRebuildStrips. Links are saved with
// the track, not by index, so they return to the right strip after tracks have been moved or
// removed. Saving must precede freeing because it reads the controls.
void MixerDetachStrips(ProjektInfo* pi) {
    RootBlock* b = BlockOf(pi);
    if (!b) return;
    EachTrack(pi, [&](SampleInfo* t, int32_t) { MixerSaveTrackControls(pi, t); });
    FreeStrips(b);
}

// Builds strips for the current track list, restores their stored links, refreshes and lays them
// out. Strips still present are freed without saving, so a caller that wants their links kept runs
// MixerDetachStrips first.
void MixerRebuildStrips(ProjektInfo* pi) {
    RootBlock* b = BlockOf(pi);
    if (!b) return;
    // Without a detach before (a project just read) the tracks' stored links are the ones to keep.
    if (!b->strips.empty()) FreeStrips(b);
    const bool layout = SctrlLoadLayout(nullptr, kLayoutFile, 0, nullptr, nullptr) != 0;
    SctrlControl* root = &b->root;
    if (layout) root->rootStyle |= kRootStyleLayoutPending;
    const int32_t tw = MixerSkin.trackWidth;
    // The strips start at the container's origin again: the visible range is shown anew.
    const int32_t shown = root->visibleStrips, first = root->firstStrip;
    EachTrack(pi, [&](SampleInfo*, int32_t i) {
        PlayBufferLockGuard lock(1);
        b->strips.push_back(NewStrip(b, i));
        ++root->stripCount;
    });
    root->rootStyle &= ~kSctrlRootFreeing;
    if (layout) {
        root->rootStyle = (root->rootStyle & ~kRootStyleLayoutPending) | kRootStyleLayoutRead;
        const SctrlLayoutFile file(root, kLayoutFile);
        for (SctrlControl* s : b->strips)
            if (file.Read()) SctrlParseLayoutLines(s, kTrackStripElements, file.Lines());
    }
    // The stored links first: the refresh then links the pairs whose flag says so.
    EachTrack(pi, [&](SampleInfo* t, int32_t) { MixerRestoreTrackControls(pi, t); });
    MixerRefresh(pi);
    // Put back before the scroll range and the relayout, which then work on the same visible range
    // as before the rebuild.
    root->visibleStrips = shown;
    root->firstStrip = first;
    MixerUpdateScrollRange(pi);
    MixerRelayoutStrips(pi, tw, 0);
    SctrlRedraw(root);
    MixerMoveWindow(pi, -1, -1, 0);
}

// Frees and recreates the mixer of each project that has one. Links are saved to the records
// before the controls go and restored into the new ones; the window is closed meanwhile and opened
// again if it was open.
void MixerReloadSkin() {
    ProjektInfo* shown = GetMixerProject();
    const bool open = IsMixerWindowOpen() != 0;
    if (open && shown) CloseMixerWindow(shown);
    // A copy is needed because MixerFreeRoot and MixerCreateRoot change g_Blocks while the
    // projects are worked through.
    std::vector<ProjektInfo*> projects;
    for (RootBlock* b : g_Blocks) projects.push_back(b->pi);
    for (ProjektInfo* pi : projects) {
        EachTrack(pi, [&](SampleInfo* t, int32_t) { MixerSaveTrackControls(pi, t); });
        MixerSaveMasterControls(pi);
        MixerFreeRoot(pi, 0);
    }
    MixerInitWindowClass();
    for (ProjektInfo* pi : projects) {
        MixerCreateRoot(pi);
        EachTrack(pi, [&](SampleInfo* t, int32_t) { MixerRestoreTrackControls(pi, t); });
        MixerRestoreMasterControls(pi);
    }
    if (shown) {
        MixerShowProject(shown);
        if (open) ToggleMixerWindow(shown);
    }
}

// The order for a project just read is strips with their track links, then the master links, then
// window state 0, and a refresh last. If no mixer can be created, nothing further happens.
void MixerProjectLoaded(ProjektInfo* pi) {
    if (!MixerRootOf(pi) && !MixerCreateRoot(pi)) return;
    MixerRebuildStrips(pi);
    MixerRestoreMasterControls(pi);
    MixerRestoreWindowState(pi, 0);
    MixerRefresh(pi);
}

void MixerShowProject(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    ProjektInfo* previous = GetMixerProject();
    HWND window = GetMixerWindow(nullptr);
    // The project shown already keeps its window (a track change makes it the play project again).
    if (SctrlControl* old = previous != pi ? MixerRootOf(previous) : nullptr) old->hwnd = nullptr;
    SetMixerProject(pi);
    SctrlControl* root = MixerRootOf(pi);
    if (!root) {
        if (window) CloseMixerWindow(previous);
        return;
    }
    if (previous != pi) MixerAttachWindow(pi, window);
    root->needBackground = 1;
    SctrlRedraw(root);
}

// ---- link assignments --------------------------------------------------------------------------------

void MixerSaveTrackControls(ProjektInfo* pi, SampleInfo* t) {
    if (SctrlControl* s = StripOfTrack(pi, t))
        if (StripState* states = MakeTrackStripStates(t)) SaveTable(s, kTrackStripElements, states, kTrackAssignments, nullptr);
}

void MixerRestoreTrackControls(ProjektInfo* pi, SampleInfo* t) {
    if (SctrlControl* s = StripOfTrack(pi, t)) RestoreTable(s, TrackStripStates(t), kTrackAssignments);
}

void MixerSaveMasterControls(ProjektInfo* pi) {
    SctrlControl* root = MixerRootOf(pi);
    MixerRecords* r = root ? GetMixerRecords(pi, 1) : nullptr;
    if (r) SaveTable(root, kMasterElements, r->mr_Strips, kMasterAssignments, GetMixerGroup(root, kGroupSurround));
}

void MixerRestoreMasterControls(ProjektInfo* pi) {
    SctrlControl* root = MixerRootOf(pi);
    MixerRecords* r = root ? GetMixerRecords(pi, 0) : nullptr;
    if (r) RestoreTable(root, r->mr_Strips, kMasterAssignments);
}

// ---- states ----------------------------------------------------------------------------------------

int32_t IsMasterGroupVisible(ProjektInfo* pi) {
    SctrlControl* g = GetMixerGroup(MixerRootOf(pi), kGroupMaster);
    return g && (g->state & kSctrlStateVisible) ? 1 : 0;
}

int32_t IsSurroundGroupVisible(ProjektInfo* pi) {
    SctrlControl* g = GetMixerGroup(MixerRootOf(pi), kGroupSurround);
    return g && (g->state & kSctrlStateVisible) ? 1 : 0;
}

int32_t IsTrackStripVisible(ProjektInfo* pi, int32_t track) {
    SctrlControl* s = StripOfTrack(pi, GetVipTrack(pi, track));
    return s && (s->state & kSctrlStateVisible) ? 1 : 0;
}

void MixerUpdateButtonStates(ProjektInfo* pi) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return;
    UpdateTrackAudibility(pi);
    bool anySolo = false, anyMute = false;
    EachTrack(pi, [&](SampleInfo* t, int32_t) {
        const uint32_t f = TrackMixFlags(t);
        anySolo = anySolo || (f & kMixSolo);
        anyMute = anyMute || (f & kMixMute);
        MixerUpdateMuteButton(pi, t);
        MixerUpdatePluginButton(pi, t);
        MixerUpdatePluginSlots(pi, t);
        const int32_t i = TrackIndexOf(pi, t);
        SctrlSetValue(root, kElSoloButton, i, 0, 0, (f & kMixSolo) ? 1 : 0, nullptr, 0);
        SctrlSetValue(root, kElAutoButton, i, 0, 0, (f & kMixAutomation) ? 1 : 0, nullptr, 0);
    });
    SctrlSetValue(root, kSoloState, -1, -1, 0, anySolo ? 1 : 0, nullptr, 0);
    SctrlSetValue(root, kMuteState, -1, -1, 0, anyMute ? 1 : 0, nullptr, 0);
    SctrlSetValue(root, kSurroundButton, -1, -1, 0, pi->pi_Surround.sl_Switch ? 1 : 0, nullptr, 0);
    MixerUpdateMasterPluginSlots(pi);
}

void MixerRefresh(ProjektInfo* pi) {
    if (!MixerRootOf(pi)) return;
    MixerUpdateButtonStates(pi);
    // Showing the records is no change of them.
    const int32_t changes = pi->pi_EditCount;
    EachTrack(pi, [&](SampleInfo* t, int32_t) { MixerUpdateTrackStrip(pi, t); });
    MixerUpdateMasterEqKnobs(pi);
    MixerUpdateMasterFaders(pi);
    MixerUpdateMasterLinkButton(pi);
    MixerUpdateMonoButton(pi);
    MixerUpdateMixToFileButton(pi);
    MixerUpdateMasterEffectKnobs(pi);
    MixerUpdateSnapshotControls(pi);
    MixerUpdateMasterDestination(pi, 0);
    MixerUpdateSpeakerLayout(pi);
    MixerUpdateSurroundPositions(pi, std::max(0, pi->pi_RangeInfo.ri_Left));
    // With a count of 0, a control update that marks the project raises it to 1 and changes the
    // title, so putting back 0 needs another title update. From 5 the title was not touched, and
    // restoring 5 is enough.
    const bool marked = pi->pi_EditCount != changes;
    pi->pi_EditCount = changes;
    if (marked && changes == 0) svc::windows::UpdateProjectTitle(pi);
}

// ---- surround and output modes ---------------------------------------------------------------------

namespace {

constexpr uint32_t kMasterMultiCard = 0x10000, kMasterSurroundFft = 0x40000;
constexpr uint32_t kTrackSurroundWanted = 0x40000, kTrackSurroundKept = 0x10000, kTrackSurroundOn = 0x40000000;

// Changes just the flag. Callers pair it with SctrlMoveByVisualGroup, whose show argument is 1 to
// show, 0 to hide and -1 to leave visibility as it is.
void SetShown(SctrlControl* g, bool on) {
    if (on) g->state |= kSctrlStateShown;
    else g->state &= ~uint32_t(kSctrlStateShown);
}

}  // namespace

// Brings the groups in line with the surround switch and output mode, with d carrying the
// horizontal shift from group to group. Outside multi-card mode, with a master 200 wide and a
// surround group 300 wide, going to 5.1 moves both by -200, then the tail and the root's right
// edge by +100. Going back gives +200 for both and -100 for the rest. If no group changes, d stays
// 0.
void MixerUpdateMasterStrip(ProjektInfo* pi) {
    RootBlock* b = BlockOf(pi);
    if (!b) return;
    SctrlControl* root = &b->root;
    const bool surround = pi->pi_Surround.sl_Switch != 0;
    MasterSection& ms = pi->pi_Master;
    int32_t d = 0;
    if (SctrlControl* master = GetMixerGroup(root, kGroupMaster)) {
        const bool visible = (master->state & kSctrlStateVisible) != 0;
        int32_t show = -1;
        if (pi->pi_OutputMode != 2) {
            ms.ms_Flags &= ~kMasterMultiCard;
            if (visible && surround) {
                d -= master->width;
                b->masterShown = root->masterColumns;
                root->masterColumns = 0;
                show = 0;
            } else if (!visible && !surround && b->masterShown) {
                d += master->width;
                root->masterColumns = b->masterShown;
                show = 1;
            }
        } else {
            ms.ms_Flags = (ms.ms_Flags & ~0x600u) | kMasterMultiCard;
        }
        if (show >= 0) SetShown(master, show != 0);
        SctrlMoveByVisualGroup(master, d, 0, show, 0);
    }
    if (SctrlControl* sur = GetMixerGroup(root, kGroupSurround)) {
        const bool visible = (sur->state & kSctrlStateVisible) != 0;
        int32_t show = -1;
        if (surround && !visible) {
            show = 1;
            SctrlSetValue(root, kSurroundButton, -1, -1, 0, 1, nullptr, 0);
        } else if (!surround && visible) {
            show = 0;
            SctrlSetValue(root, kSurroundButton, -1, -1, 0, 0, nullptr, 0);
        }
        // The surround group moves by the shift of what lies to its left; its own width counts
        // only for the tail and the root.
        const int32_t before = d;
        if (show == 1) d += sur->width;
        if (show == 0) d -= sur->width;
        if (show >= 0) SetShown(sur, show != 0);
        SctrlMoveByVisualGroup(sur, before, 0, show, 0);
    }
    if (SctrlControl* tail = GetMixerGroup(root, kGroupTail)) SctrlMoveByVisualGroup(tail, d, 0, -1, 0);
    root->width += d;
    root->right += d;
    MixerApplyRowVisibility(pi);
    SctrlSetValue(root, kMultiCardButton, -1, -1, 0, pi->pi_OutputMode == 2 ? 1 : 0, nullptr, 0);
    MixerUpdateButtonStates(pi);
    MixerMoveWindow(pi, -1, -1, 1);
}

// Changes records and flags but not the group layout; SetProjectSurround and SetMasterOutputMode
// leave that to MixerUpdateMasterStrip. While playback runs nothing is changed, and the result
// tells whether the project is already in the wanted state.
int32_t SetSurroundState(ProjektInfo* pi, int32_t on) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    const bool is = pi->pi_Surround.sl_Switch != 0;
    if (PlaybackRunning) return is == (on != 0) ? 1 : 0;
    RootBlock* b = BlockOf(pi);
    MasterSection& ms = pi->pi_Master;
    if (on) {
        if (!is) {
            if (b) b->savedMasterFlags = ms.ms_Flags;
            const uint32_t fft = b ? b->savedFftBit : 0u;
            // For example, flags 0x43000 with a saved FFT bit of 0 become 0xC600: the old FFT bit
            // is dropped, 0xC600 is set and 0x3000 cleared.
            ms.ms_Flags = (((ms.ms_Flags & ~kMasterSurroundFft) | fft) | 0xC600u) & ~0x3000u;
        }
        pi->pi_Surround.sl_Switch = 1;
    } else {
        if (is) {
            // The FFT bit is read before the flags are replaced, so the choice made in 5.1 is
            // there for the next switch on.
            if (b) b->savedFftBit = ms.ms_Flags & kMasterSurroundFft;
            ms.ms_Flags &= ~0xC600u;
            if (b) ms.ms_Flags = b->savedMasterFlags;
        }
        pi->pi_Surround.sl_Switch = 0;
    }
    if (SctrlControl* root = MixerRootOf(pi))
        SctrlSetValue(root, kSurroundFftButton, -1, -1, 0, (ms.ms_Flags & kMasterSurroundFft) ? 1 : 0, nullptr, 0);
    // Switching on enables the tracks that carry the wanted flag. Switching off disables tracks
    // again, except those with the kept flag.
    EachTrack(pi, [&](SampleInfo* t, int32_t) {
        if (on && (t->si_Flags & kTrackSurroundWanted)) t->si_Flags |= kTrackSurroundOn;
        if (!on && !(t->si_Flags & kTrackSurroundKept)) t->si_Flags &= ~kTrackSurroundOn;
    });
    svc::view::RedrawProject(pi);
    RefreshSurroundPanners(pi);
    return 1;
}

void SetMultiCardMode(ProjektInfo* pi, int32_t on) {
    if (!pi) return;
    MasterSection& ms = pi->pi_Master;
    if (on) {
        pi->pi_OutputMode = 2;
        ms.ms_Flags = (ms.ms_Flags & ~0x600u) | kMasterMultiCard;
    } else {
        pi->pi_OutputMode = 1;
        ms.ms_Flags &= ~kMasterMultiCard;
    }
}

// Surround and multi-card exclude each other, so multi-card is ended first. The strip is
// rearranged only if the switch really changed, since SetSurroundState refuses a change during
// playback.
void SetProjectSurround(ProjektInfo* pi, int32_t on) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    if (pi->pi_OutputMode == 2) SetMultiCardMode(pi, 0);
    const bool before = pi->pi_Surround.sl_Switch != 0;
    SetSurroundState(pi, on);
    if (before != (pi->pi_Surround.sl_Switch != 0)) MixerUpdateMasterStrip(pi);
}

// A non-zero second argument hides the master, zero shows it. In 5.1 the call does nothing,
// because there the surround group takes the master's place; the same holds if the group is
// already in the wanted state.
void MixerShowMaster(ProjektInfo* pi, int32_t hide) {
    RootBlock* b = BlockOf(pi);
    if (!b || pi->pi_Kind != kProjektVip || pi->pi_Surround.sl_Switch) return;
    SctrlControl* root = &b->root;
    SctrlControl* master = GetMixerGroup(root, kGroupMaster);
    if (!master) return;
    const bool visible = (master->state & kSctrlStateVisible) != 0;
    if (visible == !hide) return;
    int32_t d = hide ? -master->width : master->width;
    if (hide) {
        // Stored as at least 1, so a later show has a column count to restore.
        b->masterShown = root->masterColumns ? root->masterColumns : 1;
        root->masterColumns = 0;
    } else {
        root->masterColumns = b->masterShown ? b->masterShown : 1;
    }
    SetShown(master, !hide);
    SctrlMoveByVisualGroup(master, hide ? d : 0, 0, hide ? 0 : 1, 0);
    const int32_t atSurround = d;
    if (SctrlControl* sur = GetMixerGroup(root, kGroupSurround); sur && hide && (sur->state & kSctrlStateVisible)) {
        SetShown(sur, false);
        SctrlSetValue(root, kSurroundButton, -1, -1, 0, 0, nullptr, 0);
        d -= sur->width;
        SctrlMoveByVisualGroup(sur, atSurround, 0, 0, 0);
    } else if (sur) {
        SctrlMoveByVisualGroup(sur, d, 0, -1, 0);
    }
    if (SctrlControl* tail = GetMixerGroup(root, kGroupTail)) SctrlMoveByVisualGroup(tail, d, 0, -1, 0);
    root->width += d;
    root->right += d;
    MixerApplyRowVisibility(pi);
    MixerUpdateButtonStates(pi);
    MixerMoveWindow(pi, -1, -1, 1);
}

// 5.1 has to end before the output mode changes; if playback prevents that, mode and strip stay as
// they are.
void SetMasterOutputMode(ProjektInfo* pi, int32_t multi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    if (pi->pi_Surround.sl_Switch && !SetSurroundState(pi, 0)) return;
    SetMultiCardMode(pi, multi);
    MixerUpdateMasterStrip(pi);
}

}  // namespace mixer
