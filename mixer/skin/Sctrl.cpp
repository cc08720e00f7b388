/*
 * Keeps a tree of mixer controls and carries out their creation, lookup, value changes, linked
 * moves, selection and removal. Groups hold children in a list, and a strip container also reaches
 * strips through its owner's callback, so the walks cover both. A new value goes through
 * SctrlSetPosition, which stores it, tells the owner and the control surface and, if asked,
 * propagates it to the selected or linked controls; these come back through SctrlSetPosition with
 * the propagate bit cleared, which ends the round. The root holds the shared state: focus, hover,
 * capture, open editor and selection count. Relative moves are measured from each control's
 * linkReference, so that has to be stored before such a move.
 */
#include "mixer/skin/Sctrl.h"

#include "core/ProjektLifecycle.h"
#include "core/ThreadSpare.h"

#include "controls/services/SurfacesUiService.h"
#include "controls/services/TransportUiService.h"
#include "core/services/MixerService.h"
#include "engine/render/MasterSections.h"
#include "mixer/skin/SctrlBitmap.h"
#include "platform/ui/Input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace mixer {

uint32_t SctrlFlags = 0;
// Hooks that may be empty: each use tests its pointer and otherwise calls the service directly,
// takes the value unchanged or does nothing.
KOR_TEST_SEAM(SctrlPeerCalls, g_SctrlPeers)

namespace {

bool IsRootKind(int32_t kind) { return kind == SctrlMixerRoot || kind == SctrlConsoleRoot; }
// Relies on the order of the enum: a kind placed between SctrlGroup and SctrlStripContainer counts
// as a container and gets a child list.
bool HasChildren(int32_t kind) { return (kind >= SctrlGroup && kind <= SctrlStripContainer) || IsRootKind(kind); }
bool IsSliderKind(int32_t kind) { return kind == SctrlFader || kind == SctrlSlider || kind == SctrlKnob; }

// A root answers for itself, because only SctrlCreateChild fills the root field, and it does so
// for children.
SctrlControl* SctrlRootOf(SctrlControl* c) { return IsRootKind(c->kind) ? c : c->root; }

void InitChildList(SctrlControl* c) {
    ListInit(&c->childList, &c->childCount);
}

// The kind's own geometry, taken again when controltype changes the kind.
void SetSliderGeometry(SctrlControl* c, int32_t kind) {
    // Fields of all three slider kinds are cleared first, so a knob turned into a fader keeps no
    // radius and no angle flag. The bitmap pointers are only dropped, since skin bitmaps belong to
    // the cache.
    c->handleX = c->handleExtraWidth = c->handleHeight = 0;
    c->handleWidth = c->handleY = 0;
    c->centerX = c->centerY = c->radius = c->innerRadius = 0;
    c->markerBitmap = c->zoomedBitmap = nullptr;
    c->barInset = SctrlRect{0, 0, 0, 0};
    c->valueBoxFlags &= ~uint32_t(kSctrlBoxKnobAngle | kSctrlBoxFineDrag);
    switch (kind) {
    case SctrlFader:
        c->handleX = 1;
        c->handleExtraWidth = 10;
        c->handleHeight = 30;
        break;
    case SctrlSlider:
        c->handleWidth = 3;
        c->handleY = 1;
        c->valueBoxFlags |= kSctrlBoxFineDrag;
        break;
    case SctrlKnob:
        c->centerX = c->centerY = 16;
        c->radius = 10;
        c->valueBoxFlags |= kSctrlBoxKnobAngle;
        break;
    default: break;
    }
}

// Runs before a control goes, so that the root keeps no pointer to freed memory. The editor is
// ended while editorTarget still names the control, as endEditor may need it.
void ClearRootFields(SctrlControl* c) {
    SctrlControl* root = IsRootKind(c->kind) ? nullptr : c->root;
    if (!root) return;
    if (root->editor && root->editorTarget == c) {
        if (root->endEditor) root->endEditor(root);
        root->editor = nullptr;
        root->editorTarget = nullptr;
    }
    if (root->captured == c) root->captured = nullptr;
    if (root->focus == c) root->focus = nullptr;
    if (root->hover == c) root->hover = nullptr;
}

void UnlinkFromParent(SctrlControl* c) {
    if (!c->parent) return;
    ListUnlink(AsNode(c), &c->parent->childCount);
    c->parent = nullptr;
}

// The loop ends only because SctrlFree takes the child off this list. Strips and roots are not
// unlinked there, so they must not be put into a child list. Strips reached through trackStripAt
// are emptied but stay with their owner.
void FreeChildren(SctrlControl* g) {
    while (ListNode* n = ListFirst(&g->childList)) SctrlFree(FromNode<SctrlControl>(n));
    if (g->kind == SctrlStripContainer && g->trackStripAt) {
        for (int32_t i = 0; SctrlControl* s = g->trackStripAt(g, i); ++i) FreeChildren(s);
    }
}

// Any negative track is a wildcard, while for column and id only -1 is; a column of -2 has to
// match exactly.
bool TrackMatches(int32_t want, int32_t have) { return want < 0 || want == have; }
bool ColumnMatches(int32_t want, int32_t have) { return want == -1 || want == have; }
bool IdMatches(int32_t want, int32_t have) { return want == -1 || want == have; }

// The track strips a container reaches for a track argument (the lookup's rule).
template <class F>
SctrlControl* ForEachStrip(SctrlControl* g, int32_t track, F&& f) {
    // Track -1 reaches each strip, 0 to 8191 only strips of that track, and other values none.
    // That is narrower than TrackMatches: track -2 still matches ordinary children but enters no
    // strip. The callback ends the walk by returning a control, and a null from trackStripAt marks
    // the end of the strips.
    if (g->kind != SctrlStripContainer || !g->trackStripAt || track < -1 || track > 8191) return nullptr;
    for (int32_t i = 0; SctrlControl* s = g->trackStripAt(g, i); ++i) {
        if (track >= 0 && s->track != track) continue;
        if (SctrlControl* hit = f(s)) return hit;
    }
    return nullptr;
}

// Level and Position convert between fader travel and level in opposite directions; without a hook
// both hand the number back unchanged.
double Level(double position) {
    return g_SctrlPeers.FaderPosToLevel ? g_SctrlPeers.FaderPosToLevel(position) : position;
}
double Position(double level) {
    return g_SctrlPeers.LevelToFaderPos ? g_SctrlPeers.LevelToFaderPos(level) : level;
}
bool SctrlKeyHeld(int32_t vk) {
    if (g_SctrlPeers.KeyDown) return g_SctrlPeers.KeyDown(vk) != 0;
    // GetKeyState sets the top bit while the key is down, which makes the result negative.
    return ui::GetKeyState(vk) < 0;
}

void ButtonToSurface(SctrlControl* c) {
    if (g_SctrlPeers.ButtonToSurface) g_SctrlPeers.ButtonToSurface(c, c->buttonState);
    else svc::transportui::ButtonToSurface(c, c->buttonState);
}
void ValueToSurface(SctrlControl* c) {
    if (g_SctrlPeers.ValueToSurface) g_SctrlPeers.ValueToSurface(c, c->position);
    else svc::transportui::ValueToSurface(c, c->position);
}

void Fire(SctrlEvent e, SctrlControl* c, double value) {
    // An empty event is skipped. The project is resolved at the moment of the call, and the value
    // is narrowed to float.
    if (e) e(c, SctrlRootProject(c), c->track, c->column, float(value));
}

// The value a selected or linked control hands on: its position, or its level in the
// level domain, relative to its reference when asked.
double RelativeAmount(SctrlControl* c) {
    // With reference 0.5 and position 0.7 the amount is 0.2, or -0.2 when the control is inverted.
    // The receivers add it to their own references, which keeps the offsets between controls.
    const double v = (c->linkFlags & kSctrlLinkLevel) ? Level(c->position) : c->position;
    const double amount = v - c->linkReference;
    return (c->linkFlags & kSctrlLinkInverted) ? -amount : amount;
}

// Uses the same domain as RelativeAmount. If kSctrlLinkLevel changes afterwards, the stored number
// no longer fits and has to be taken again.
void StoreReference(SctrlControl* c) {
    c->linkReference = (c->linkFlags & kSctrlLinkLevel) ? Level(c->position) : c->position;
}

// Faders, sliders and knobs count as one family. Kinds not named here match nothing, not even
// their own kind.
bool SameKindFamily(const SctrlControl* a, const SctrlControl* b) {
    if (a->kind == SctrlButton) return b->kind == SctrlButton;
    if (IsSliderKind(a->kind)) return IsSliderKind(b->kind);
    if (a->kind == SctrlScrollBar) return b->kind == SctrlScrollBar;
    return false;
}

// Visits the controls without children below g, strips included, or g itself when it is such a
// control. The successor is read after the visit, so f must not free or unlink what it is given.
template <class F>
void ForEachLeaf(SctrlControl* g, F&& f) {
    if (!HasChildren(g->kind)) {
        f(g);
        return;
    }
    for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ)
        ForEachLeaf(FromNode<SctrlControl>(n), f);
    ForEachStrip(g, -1, [&](SctrlControl* s) -> SctrlControl* {
        ForEachLeaf(s, f);
        return nullptr;
    });
}

void ToggleInverted(SctrlControl* root, SctrlControl* c) {
    if (IsSliderKind(c->kind) && (c->valueBoxFlags & kSctrlBoxNoInvert)) return;
    c->linkFlags ^= kSctrlLinkInverted;
    // References are taken again for the selected sliders, so the next move starts at amount 0;
    // with the old reference the changed sign would make the control jump.
    SctrlStoreLinkReference(root, 0, 0);
}

// A linked control leaves the selection together with its whole group, just as SctrlSelect brings
// the group in together.
void Deselect(SctrlControl* root, SctrlControl* c) {
    if (c->linkGroup)
        SctrlSelectLinkGroup(root, c->linkGroup, 2);
    else
        SctrlSetSelected(c, 0);
}

}  // namespace

// ---- Kinds -----------------------------------------------------------------------------

SctrlControl* SctrlIsSlider(SctrlControl* c) { return c && IsSliderKind(c->kind) ? c : nullptr; }
SctrlControl* SctrlIsScrollBar(SctrlControl* c) { return c && c->kind == SctrlScrollBar ? c : nullptr; }
bool SctrlIsGroup(const SctrlControl* c) { return c && HasChildren(c->kind); }
// These ids are linked in the level domain, so equal steps mean equal changes of level instead of
// equal fader travel.
bool SctrlIsDbElement(int32_t id) {
    return id == kVolumeFader || id == kMasterVolumeFader || id == kSurroundVolumeFader;
}

ProjektInfo* SctrlRootProject(SctrlControl* c) {
    if (!c) return nullptr;
    SctrlControl* root = SctrlRootOf(c);
    if (!root) return nullptr;
    // Sources 2 and 3 are looked up on each call and follow a change of project; otherwise the
    // root's stored pointer is used.
    switch (root->projectSource) {
    case 2: return svc::mixer::GetMixerProject();
    case 3: return SctrlPlayProject();
    default: return root->project;
    }
}

ProjektInfo* SctrlPlayProject() {
    ProjektInfo* pi = GetPlayProject();
    return pi ? pi : CurrentProjekt;
}

// ---- Creation ----------------------------------------------------------------------------

SctrlControl* SctrlAlloc(int32_t kind) {
    // Lists the kinds that may live on the heap. SctrlFree deletes just these, while sections,
    // strips, containers and the mixer root are set up in place with SctrlInitControl. A kind
    // added here needs its delete there.
    switch (kind) {
    case SctrlPicture: case SctrlButton: case SctrlFader: case SctrlSlider: case SctrlKnob:
    case SctrlScrollBar: case SctrlPeakMeter: case SctrlSurroundDisplay: case SctrlDragBar:
    case SctrlGroup: case SctrlConsoleRoot: break;
    default: return nullptr;
    }
    auto* c = new (std::nothrow) SctrlControl{};
    if (!c) return nullptr;
    c->kind = kind;
    if (HasChildren(kind)) InitChildList(c);
    return c;
}

// Wipes parent, root and list links as well, so it has to run before the control is linked, in the
// order SctrlCreateChild keeps. Called on a control that is still in a tree, it would break the
// list and lose the children.
void SctrlInitControl(SctrlControl* c, int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!c) return;
    // Every field first to zero, so a record used again starts clean.
    *c = SctrlControl{};
    c->kind = kind;
    c->left = x;
    c->top = y;
    c->width = width;
    c->height = height;
    c->right = x + width;
    c->bottom = y + height;
    c->state = kSctrlStateShown | kSctrlStateVisible;
    std::strcpy(c->valueFormat, "%.2f");
    c->textColor = -1;
    c->editFont = -1;
    for (int32_t& colour : c->colors) colour = -1;
    c->track = kSctrlNoTrack;
    switch (kind) {
    case SctrlButton:
        c->buttonStyle = kSctrlButtonPressRelease;
        break;
    case SctrlFader:
    case SctrlSlider:
    case SctrlKnob:
        SetSliderGeometry(c, kind);
        c->backgroundMode = kind == SctrlSlider ? 4 : 5;
        c->defaultPosition = kind == SctrlFader ? 1.0 : kind == SctrlSlider ? 0.5 : 0.0;
        // Position and savedPosition start at the kind's default: 1 for a fader, 0.5 for a slider,
        // 0 for a knob.
        c->position = c->savedPosition = c->defaultPosition;
        c->defaultEpsilon = 0.01;
        c->stepSize = 0.01;
        c->valueColor = c->valueColorDefault = -1;
        c->valueBox[2] = 30;
        c->valueBox[3] = 11;
        c->secondPosition = -1.0;
        c->style |= kSctrlStyleFont2;
        break;
    case SctrlScrollBar:
        c->clrScroll = 0xaaaaaa;
        c->clrScrollSmall = 0x646464;
        c->clrOutLight = c->clrOutDark = -1;
        break;
    case SctrlPeakMeter:
        c->litLength = c->peakDrawn = -1;
        break;
    case SctrlSurroundDisplay:
        c->posX = c->posY = 0.5;
        for (double& sx : c->speakerX) sx = -1.0;
        c->posColor = 0x3232ff;
        c->speakerColor = 0xff0000;
        break;
    default: break;
    }
    // Has to come after the wipe above, which also cleared the list head that SctrlAlloc had set
    // up.
    if (HasChildren(kind)) InitChildList(c);
    if (IsRootKind(kind)) {
        c->zoomMode = 3;
        c->zoomX = c->zoomY = 1.0;
        c->drawBitmaps = c->drawFrames = 1;
        c->textColorInactive = 0x969696;
        c->captionFont = 0;
        c->font2 = 1;
        c->font3 = 2;
        c->editorFont = 3;
        c->editCursor = ui::LoadCursor(nullptr, ui::IDC_CROSS);
        c->visibleStrips = 4;
        c->stripCount2 = 4;
        c->grayedPeakColor = 0x808080;
    }
}

SctrlControl* SctrlCreateChild(SctrlControl* parent, int32_t kind, int32_t x, int32_t y, int32_t width,
                               int32_t height) {
    if (!parent || !HasChildren(parent->kind)) return nullptr;
    SctrlControl* c = SctrlAlloc(kind);
    if (!c) return nullptr;
    // x and y are relative to the parent, while left and top are absolute: in a parent at left
    // 100, an x of 20 gives left 120 and relX 20. The parent's list holds the new control until
    // SctrlFree is called for it or for the parent.
    SctrlInitControl(c, kind, parent->left + x, parent->top + y, width, height);
    c->parent = parent;
    c->root = SctrlRootOf(parent);
    c->relX = x;
    c->relY = y;
    ListPushBack(&parent->childList, AsNode(c), &parent->childCount);
    if (SctrlControl* root = c->root) {
        // The root's style is read only at creation; changing rootStyle later does not alter
        // existing controls.
        if (kind == SctrlButton && (root->rootStyle & kSctrlRootButtonsRepaint)) c->style |= kSctrlStyleRepaintBack;
        if (IsSliderKind(kind) && (root->rootStyle & kSctrlRootOwnerFaderBack)) c->backgroundMode = 4;
    }
    return c;
}

// Works only within the slider family. Position, links, selection and place in the tree stay,
// while the geometry is reset to the new kind's values and has to be adjusted again by the caller
// if it differed.
void SctrlChangeKind(SctrlControl* c, int32_t kind) {
    if (!c || !IsSliderKind(c->kind) || !IsSliderKind(kind) || c->kind == kind) return;
    SetSliderGeometry(c, kind);
    c->kind = kind;
    c->state |= kSctrlStateKindChanged;
}

void SctrlResize(SctrlControl* c, int32_t width, int32_t height) {
    if (!c) return;
    c->width = width;
    c->height = height;
    c->right = c->left + width;
    c->bottom = c->top + height;
}

// A coordinate of -1 leaves the old one in place. Nothing is redrawn here, unlike in
// SctrlSetCaption.
void SctrlSetText(SctrlControl* c, const char* text, int32_t x, int32_t y) {
    if (!c) return;
    std::strncpy(c->caption, text ? text : "", kSctrlCaptionSize - 1);
    c->caption[kSctrlCaptionSize - 1] = 0;
    if (x != -1) c->textX = x;
    if (y != -1) c->textY = y;
}

void SctrlSetCaption(SctrlControl* c, const char* text, int32_t length) {
    if (!c) return;
    // A length out of range means as much as fits. Length 3 turns "Volume" into "Vol", and an
    // unchanged caption returns early, which saves the redraw.
    if (length < 0 || length > kSctrlCaptionSize - 1) length = kSctrlCaptionSize - 1;
    char buffer[kSctrlCaptionSize] = {};
    if (text) std::strncpy(buffer, text, size_t(length));
    buffer[length] = 0;
    if (std::strcmp(buffer, c->caption) == 0) return;
    std::memcpy(c->caption, buffer, sizeof buffer);
    SctrlRedraw(c);
}

void SctrlSetId(SctrlControl* c, int32_t elementId, int32_t track, int32_t column) {
    if (!c) return;
    c->elementId = elementId;
    c->track = track;
    c->column = column;
}

void SctrlSetVisualGroup(SctrlControl* c, int32_t group) {
    if (c) c->visualGroup = group;
}

void SctrlSetValueBox(SctrlControl* c, int32_t x, int32_t y, int32_t width, int32_t colour) {
    if (!SctrlIsSlider(c)) return;
    // The box height is not an argument and stays as SctrlInitControl set it, at 11.
    c->valueBoxFlags |= kSctrlBoxShown | kSctrlBoxEdit;
    c->valueBox[0] = x;
    c->valueBox[1] = y;
    c->valueBox[2] = width;
    c->valueColor = colour;
}

void SctrlSetLink(SctrlControl* c, int32_t linkGroup, uint32_t linkFlags) {
    if (!c) return;
    c->linkGroup = linkGroup;
    // The flags are replaced, not merged, so the level bit is put back for dB elements. That must
    // happen before StoreReference, which picks its domain by that bit. Group 0 means not linked
    // and needs no reference.
    c->linkFlags = linkFlags;
    if (!IsSliderKind(c->kind) || !linkGroup) return;
    if (SctrlIsDbElement(c->elementId)) c->linkFlags |= kSctrlLinkLevel;
    StoreReference(c);
}

void SctrlFree(SctrlControl* c) {
    if (!c) return;
    // Has to come first, while root and the control are both still valid.
    ClearRootFields(c);
    if (HasChildren(c->kind)) {
        const bool root = IsRootKind(c->kind);
        // While this bit is set SctrlFind and SctrlFinder return null, so a callback during the
        // teardown cannot get hold of a control that is half gone. It is cleared before the delete
        // below, because a mixer root lives on after its tree is emptied.
        if (root) c->rootStyle |= kSctrlRootFreeing;
        FreeChildren(c);
        if (root) c->rootStyle &= ~uint32_t(kSctrlRootFreeing);
        switch (c->kind) {
        case SctrlSection:
        case SctrlStripContainer:
            UnlinkFromParent(c);
            break;
        case SctrlGroup:
            UnlinkFromParent(c);
            delete c;
            break;
        case SctrlConsoleRoot:
            delete c;
            break;
        default: break;  // strips and the mixer root live in their owners' records
        }
        return;
    }
    SctrlControl* root = c->root;
    SctrlBitmapCache* cache = root ? root->bitmapCache : nullptr;
    // Only saved backgrounds are the control's own; skin bitmaps belong to the cache.
    auto own = [](SctrlBitmap* b) { return b && b->bitmapKind == kSctrlBitmapDevice; };
    if (IsSliderKind(c->kind) && own(c->valueSave)) SctrlReleaseBitmap(cache, c->valueSave);
    if (own(c->bitmaps[7])) SctrlReleaseBitmap(cache, c->bitmaps[7]);
    // Keeps selectionCount equal to the number of selected controls; SctrlPropagate decides by it
    // whether a move goes to the selection.
    if ((c->style & kSctrlStyleSelected) && root && root->selectionCount > 0) --root->selectionCount;
    UnlinkFromParent(c);
    delete c;
}

// ---- Lookup ----------------------------------------------------------------------------

SctrlControl* SctrlForEachChild(SctrlControl* g, bool (*visit)(SctrlControl*, void*), void* data) {
    // Goes one level deep: direct children, then strips, with no descent into groups. It stops at
    // the first control for which visit returns true. The successor is read after the visit, so
    // visit must not free its control.
    if (!g || !HasChildren(g->kind)) return nullptr;
    for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ) {
        SctrlControl* c = FromNode<SctrlControl>(n);
        if (visit(c, data)) return c;
    }
    return ForEachStrip(g, -1, [&](SctrlControl* s) { return visit(s, data) ? s : nullptr; });
}

namespace {

// Searches depth first and returns the first match. A group matches only when asked for by its own
// id, so id -1 finds leaves only. A group that does not match is still searched, even if its own
// track or column differs.
SctrlControl* FindIn(SctrlControl* g, int32_t id, int32_t track, int32_t column) {
    auto test = [&](SctrlControl* c) -> SctrlControl* {
        if (HasChildren(c->kind)) {
            if (id != -1 && c->elementId == id && TrackMatches(track, c->track) && ColumnMatches(column, c->column))
                return c;
            return FindIn(c, id, track, column);
        }
        if (IdMatches(id, c->elementId) && TrackMatches(track, c->track) && ColumnMatches(column, c->column))
            return c;
        return nullptr;
    };
    for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ)
        if (SctrlControl* hit = test(FromNode<SctrlControl>(n))) return hit;
    return ForEachStrip(g, track, test);
}

SctrlControl* FindLink(SctrlControl* g, int32_t linkGroup) {
    SctrlControl* found = nullptr;
    // ForEachLeaf cannot be stopped, so the walk runs on after a hit and the test on found keeps
    // the first one.
    ForEachLeaf(g, [&](SctrlControl* c) {
        if (!found && c->linkGroup == linkGroup) found = c;
    });
    return found;
}

}  // namespace

SctrlControl* SctrlFind(SctrlControl* g, int32_t id, int32_t track, int32_t column) {
    if (!g || !HasChildren(g->kind)) return nullptr;
    SctrlControl* root = SctrlRootOf(g);
    if (root && (root->rootStyle & kSctrlRootFreeing)) return nullptr;
    return FindIn(g, id, track, column);
}

namespace {

// Every control FindIn tests, in the order it tests them: a group before its children.
void Walk(SctrlControl* g, std::vector<SctrlFinder::Entry>* out) {
    auto visit = [&](SctrlControl* c) -> SctrlControl* {
        out->push_back({c->elementId, -1, c});
        if (HasChildren(c->kind)) Walk(c, out);
        return nullptr;
    };
    for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ)
        visit(FromNode<SctrlControl>(n));
    ForEachStrip(g, -1, visit);
}

// chains has to be a power of two for the mask to work. Multiplying first spreads neighbouring ids
// over different chains.
uint32_t Chain(int32_t id, size_t chains) { return (uint32_t(id) * 0x9e3779b1u >> 16) & uint32_t(chains - 1); }

}  // namespace

// Serves many lookups in one group from a single walk. The entries hold plain pointers taken at
// the first Find, so controls must not be added, freed or given new ids while the finder is in
// use.
SctrlFinder::SctrlFinder(SctrlControl* group) : m_Group(group) {
    // One finder after another on a thread reuses the room.
    ThreadSpare<Entry>::Take(&m_Entries);
    ThreadSpare<int32_t>::Take(&m_Chains);
}

SctrlFinder::~SctrlFinder() {
    ThreadSpare<Entry>::Leave(&m_Entries);
    ThreadSpare<int32_t>::Leave(&m_Chains);
}

// Gives the result of SctrlFind with track -1. The freeing bit is tested on each call, not just at
// the first walk.
SctrlControl* SctrlFinder::Find(int32_t id, int32_t column) {
    if (!m_Group || !HasChildren(m_Group->kind)) return nullptr;
    SctrlControl* root = SctrlRootOf(m_Group);
    if (root && (root->rootStyle & kSctrlRootFreeing)) return nullptr;
    // Any id matches a leaf asked for id -1, so such a lookup is the walk's own.
    if (id == -1) return FindIn(m_Group, id, -1, column);
    if (!m_Walked) {
        m_Walked = true;
        m_Entries.clear();
        Walk(m_Group, &m_Entries);
        // At least twice as many chains as entries keeps them short: 20 entries need 40, so 16
        // doubles to 64.
        size_t chains = 16;
        while (chains < 2 * m_Entries.size()) chains *= 2;
        m_Chains.assign(chains, -1);
        // Put in from the last, so each chain runs in walk order.
        for (size_t i = m_Entries.size(); i-- > 0;) {
            int32_t& first = m_Chains[Chain(m_Entries[i].elementId, chains)];
            m_Entries[i].next = first;
            first = int32_t(i);
        }
    }
    for (int32_t i = m_Chains[Chain(id, m_Chains.size())]; i >= 0; i = m_Entries[size_t(i)].next) {
        const Entry& e = m_Entries[size_t(i)];
        // The id is compared again because different ids can share a chain.
        if (e.elementId == id && ColumnMatches(column, e.control->column)) return e.control;
    }
    return nullptr;
}

SctrlControl* SctrlFindByLinkGroup(SctrlControl* g, int32_t linkGroup) {
    if (!g || !linkGroup || !HasChildren(g->kind)) return nullptr;
    return FindLink(g, linkGroup);
}

int32_t SctrlFindButtonState(SctrlControl* root, int32_t id, int32_t track, int32_t column) {
    SctrlControl* c = SctrlFind(root, id, track, column);
    // A missing control, one that is no button and a button in state 0 all give 0.
    return c && c->kind == SctrlButton ? c->buttonState : 0;
}

int32_t SctrlHitTest(const SctrlControl* c, int32_t x, int32_t y) {
    // Right and bottom are outside: left 10 with width 5 is hit from x 10 to 14, so touching
    // neighbours never both match.
    return c && x >= c->left && x < c->right && y >= c->top && y < c->bottom ? 1 : 0;
}

// ---- Values ----------------------------------------------------------------------------

namespace {

// A control is addressed in one of three ways, tried in this order: as part of the selection, by
// link group, or by id, track and column. In the first two the source is left out, since it
// already has its value.
bool SetLeafValue(SctrlControl* c, int32_t id, int32_t track, int32_t column, int32_t linkGroup, double value,
                  SctrlControl* source, uint32_t flags) {
    const bool button = c->kind == SctrlButton;
    const bool slider = IsSliderKind(c->kind);
    if (!button && !slider) return false;
    double v = value;
    if (flags & kSctrlSelectionMode) {
        if (!(c->style & kSctrlStyleSelected) || c == source) return false;
        c->state &= ~uint32_t(kSctrlStateReleased);
        if (button) {
            // A negative value asks SctrlSetPosition to switch the button from its own state, so
            // buttons that differ stay different.
            v = -1.0;
        } else {
            // Here value is an amount, not a position. With reference 0.3 and amount 0.2 the
            // control goes to 0.5, or to 0.1 when inverted. In the level domain the sum is a level
            // and is turned back into a position.
            v = (c->linkFlags & kSctrlLinkInverted) ? c->linkReference - value : c->linkReference + value;
            if (c->linkFlags & kSctrlLinkLevel) v = Position(v);
        }
    } else if (linkGroup) {
        if (c->linkGroup != linkGroup || c == source) return false;
        c->state &= ~uint32_t(kSctrlStateReleased);
        if (button) {
            v = -1.0;
        } else {
            const bool inverted = (c->linkFlags & kSctrlLinkInverted) != 0;
            // A relative link treats value as an amount, an absolute one as the target itself: 0.8
            // becomes 0.2 on an inverted control.
            if (c->linkFlags & kSctrlLinkRelative)
                v = inverted ? c->linkReference - value : c->linkReference + value;
            else
                v = inverted ? 1.0 - value : value;
            if (c->linkFlags & kSctrlLinkLevel) v = Position(v);
        }
    } else if (!IdMatches(id, c->elementId) || !TrackMatches(track, c->track) || !ColumnMatches(column, c->column)) {
        return false;
    }
    SctrlSetPosition(c, v, flags);
    return true;
}

int32_t SetValueIn(SctrlControl* g, int32_t id, int32_t track, int32_t column, int32_t linkGroup, double value,
                   SctrlControl* source, uint32_t flags) {
    if (!HasChildren(g->kind))
        return SetLeafValue(g, id, track, column, linkGroup, value, source, flags) ? 1 : 0;
    // Reports whether at least one control took the value. Unlike FindIn it goes on after a match,
    // so several controls with the same id are all set.
    int32_t hit = 0;
    // The next node is taken first: an owner's callback may free the control it was told about.
    for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList);) {
        ListNode* following = n->ln_Succ;
        hit |= SetValueIn(FromNode<SctrlControl>(n), id, track, column, linkGroup, value, source, flags);
        n = following;
    }
    ForEachStrip(g, track, [&](SctrlControl* s) -> SctrlControl* {
        hit |= SetValueIn(s, id, track, column, linkGroup, value, source, flags);
        return nullptr;
    });
    return hit;
}

// The result depends on the release bit alone; the caller's other flags are not handed on to the
// partners.
uint32_t PassOn(uint32_t flags) { return (flags & kSctrlCallRelease) ? 0x11u : 0x1u; }

}  // namespace

int32_t SctrlSetValue(SctrlControl* g, int32_t id, int32_t track, int32_t column, int32_t linkGroup, double value,
                      SctrlControl* source, uint32_t flags) {
    if (!g) return 0;
    return SetValueIn(g, id, track, column, linkGroup, value, source, flags);
}

void SctrlSetPosition(SctrlControl* c, double value, uint32_t flags) {
    if (!c) return;
    SctrlControl* root = c->root;
    if (c->kind == SctrlButton) {
        const int32_t old = c->buttonState;
        // A release leaves the state alone and reports it; neither onChange nor the surface is
        // called.
        if (flags & kSctrlCallRelease) {
            Fire(c->onRelease, c, c->buttonState);
        } else {
            // From -0.5 up the value names a state: 0.4 gives 0, 1.2 gives 1, and 1.995 gives 2
            // because the added 0.01 makes up for rounding. Anything lower asks for a switch.
            if (value >= -0.5) {
                if (value > 1.5) c->buttonState = int32_t(value + 0.01);
                else if (value > 0.5) c->buttonState = 1;
                else c->buttonState = 0;
            } else if (flags == 0 || ((flags & kSctrlCallChange) && c->onChange)) {
                // A momentary button falls back to 0; otherwise any state but 0 becomes 0, and 0
                // becomes 1.
                if (c->buttonStyle & kSctrlButtonMomentary) c->buttonState = 0;
                else c->buttonState = c->buttonState == 0 ? 1 : 0;
            }
            // The owner is told before the surface, and buttonState is read again afterwards, so a
            // state corrected in onChange is what the surface shows.
            if (flags & kSctrlCallChange) Fire(c->onChange, c, c->buttonState);
            if (!(flags & kSctrlNoSurface)) ButtonToSurface(c);
        }
        if (flags & kSctrlPropagate) SctrlPropagate(c, PassOn(flags));
        // Compared with the state on entry, so a change made by a callback is drawn too and an
        // unchanged button is not.
        if (c->buttonState != old) {
            if (root) {
                if (c->style & kSctrlStyleParentCut) root->skipBackground = 1;
                else root->needBackground = 1;
            }
            SctrlRedraw(c);
        }
        return;
    }
    if (IsSliderKind(c->kind)) {
        const double old = c->position;
        double p = value;
        if (flags & (kSctrlStepUp | kSctrlStepDown)) {
            // Steps in the owner's unit need both converters. With userStep 0 the step is 0.1,
            // 0.01 when fine and 1.0 when coarse; it is added to the converted old position and
            // turned back.
            if ((flags & kSctrlStepUser) && c->getUserValue && c->setUserValue) {
                double step = c->userStep != 0.0 ? c->userStep : 0.1;
                if (flags & kSctrlStepFine) step *= 0.1;
                else if (flags & kSctrlStepCoarse) step *= 10.0;
                if (flags & kSctrlStepDown) step = -step;
                ProjektInfo* pi = SctrlRootProject(c);
                const double user = c->getUserValue(c, pi, c->track, c->column, old);
                p = c->setUserValue(c, pi, c->track, c->column, user + step);
            } else {
                // Steps of the plain position: a stepSize of 0.01 becomes 0.001 when fine. The
                // coarse bit has no effect here.
                double step = c->stepSize;
                if (flags & kSctrlStepFine) step *= 0.1;
                if (flags & kSctrlStepDown) step = -step;
                p = old + step;
            }
        }
        // A negative value keeps the old position instead of going to 0, while one above 1 is cut
        // to 1.
        if (!(p >= 0.0)) p = old >= 0.0 ? old : 0.0;  // NaN too
        if (p > 1.0) p = 1.0;
        // Stored before the callbacks, which may read it. Surface and partners take c->position
        // after onChange, so they follow an owner that changes it there. The release is reported
        // last, when the partners have moved.
        c->position = p;
        if (flags & kSctrlCallChange) Fire(c->onChange, c, c->position);
        if (!(flags & kSctrlNoSurface)) ValueToSurface(c);
        if (flags & kSctrlPropagate) SctrlPropagate(c, PassOn(flags));
        if (flags & kSctrlCallRelease) Fire(c->onRelease, c, c->position);
        if (root) root->skipBackground = 1;
        if (flags & kSctrlRefreshText) SctrlUpdateValueText(c, 0);
        SctrlRedraw(c);
        return;
    }
    if (c->kind == SctrlScrollBar) {
        // A scroll bar stores no position here; its owner gets a step code: 16 down, 17 up, 18 and
        // 19 for the fine steps, 0 without a step bit. Down wins if both directions are set.
        int32_t code = 0;
        if (flags & kSctrlStepDown) code = (flags & kSctrlStepFine) ? 18 : 16;
        else if (flags & kSctrlStepUp) code = (flags & kSctrlStepFine) ? 19 : 17;
        if (flags & kSctrlCallChange) Fire(c->onChange, c, code);
    }
}

void SctrlPropagate(SctrlControl* c, uint32_t flags) {
    if (!c || !c->root) return;
    SctrlControl* root = c->root;
    // Without this the receivers would propagate in turn and two linked controls would call each
    // other without end.
    flags &= ~uint32_t(kSctrlPropagate);
    const bool button = c->kind == SctrlButton;
    const bool slider = IsSliderKind(c->kind);
    if (!button && !slider) return;
    // A selection of at least two goes before the link group, which is then not consulted. A
    // control selected alone still moves its group.
    if ((c->style & kSctrlStyleSelected) && root->selectionCount > 1) {
        if (button) {
            // Holding Shift switches this button alone.
            if (!SctrlKeyHeld(VK_SHIFT)) SctrlSetValue(root, -1, -1, -1, 0, -1.0, c, flags | kSctrlSelectionMode);
        } else {
            SctrlSetValue(root, -1, -1, -1, 0, RelativeAmount(c), c, flags | kSctrlSelectionMode);
        }
        return;
    }
    if (!c->linkGroup) return;
    if (button) {
        if (!SctrlKeyHeld(VK_SHIFT)) SctrlSetValue(root, -1, -1, -1, c->linkGroup, -1.0, c, flags);
        return;
    }
    // An absolute link sends the value as if the source were not inverted: an inverted source at
    // 0.8 sends 0.2, which an inverted partner turns back into 0.8.
    double v;
    if (c->linkFlags & kSctrlLinkRelative) {
        v = RelativeAmount(c);
    } else {
        v = (c->linkFlags & kSctrlLinkLevel) ? Level(c->position) : c->position;
        if (c->linkFlags & kSctrlLinkInverted) v = 1.0 - v;
    }
    SctrlSetValue(root, -1, -1, -1, c->linkGroup, v, c, flags);
}

// Announces a value that the control already holds; nothing is stored here. The surface is told
// whatever the flags say, while the release goes to sliders only.
void SctrlNotify(SctrlControl* c, uint32_t flags) {
    if (!c) return;
    const bool button = c->kind == SctrlButton;
    const bool slider = IsSliderKind(c->kind);
    if ((flags & kSctrlCallChange) && c->onChange) {
        // For a scroll bar a pending step code goes before the drag, whose fraction is sent only
        // when the code is 0.
        double v = 0.0;
        if (button) v = c->buttonState;
        else if (slider) v = c->position;
        else if (c->kind == SctrlScrollBar) v = c->stepCode ? c->stepCode : c->dragFraction;
        Fire(c->onChange, c, v);
    }
    if (button) ButtonToSurface(c);
    else if (slider) ValueToSurface(c);
    if (flags & kSctrlPropagate) {
        if (SctrlKeyHeld(VK_MENU)) {
            // The control moves alone: the offsets to its selection and its group change.
            SctrlStoreLinkReference(c->root, 0, 0);
            if (c->linkGroup) SctrlStoreLinkReference(c->root, c->linkGroup, 0);
        } else
            SctrlPropagate(c, PassOn(flags));
    }
    if ((flags & kSctrlCallRelease) && slider) Fire(c->onRelease, c, c->position);
}

void SctrlUpdateValueText(SctrlControl* c, uint32_t flags) {
    // A position outside 0..1, or NaN, leaves the old text standing. The last byte is zeroed
    // because formatValue may have filled the buffer to its end.
    if (!SctrlIsSlider(c) || !(c->position >= 0.0 && c->position <= 1.0)) return;
    if (c->formatValue)
        c->formatValue(c);
    else
        std::snprintf(c->valueText, sizeof c->valueText, "%4.2f", c->position);
    c->valueText[sizeof c->valueText - 1] = 0;
    if (!g_SctrlPeers.ShowValueField) return;
    // The text goes to the value field when the caller asks for it, or when the control has the
    // focus in the root now shown; other controls moving along do not overwrite it.
    bool show = (flags & kSctrlRefreshText) != 0;
    if (!show) {
        SctrlControl* shown = g_SctrlPeers.ShownMixerRoot ? g_SctrlPeers.ShownMixerRoot() : nullptr;
        show = shown && c->root == shown && shown->focus == c;
    }
    if (show) g_SctrlPeers.ShowValueField(SctrlRootProject(c), c->valueText);
}

// Sends the stored values to the surface again. With all at 0 hidden controls are skipped, each
// leaf by its own visible bit, and the strips of a hidden container are left out as a whole.
void SctrlSurfaceResync(SctrlControl* c, int32_t all) {
    if (!c) return;
    const bool visible = (c->state & kSctrlStateVisible) != 0;
    if (c->kind == SctrlButton) {
        if (all || visible) ButtonToSurface(c);
        return;
    }
    if (IsSliderKind(c->kind)) {
        if (all || visible) ValueToSurface(c);
        return;
    }
    if (!HasChildren(c->kind)) return;
    if (c->kind == SctrlStrip) {
        SctrlControl* root = c->root;
        // The surface learns which track the strip shows before the strip's values follow.
        svc::surfacesui::SurfaceShowStripTrack(c->track, root ? root->firstStrip : 0);
    }
    for (ListNode* n = ListFirst(&c->childList); n && n != ListEnd(&c->childList); n = n->ln_Succ)
        SctrlSurfaceResync(FromNode<SctrlControl>(n), all);
    if (c->kind == SctrlStripContainer && (all || visible))
        ForEachStrip(c, -1, [&](SctrlControl* s) -> SctrlControl* {
            SctrlSurfaceResync(s, all);
            return nullptr;
        });
}

// ---- Selection and links -----------------------------------------------------------------

void SctrlSetSelected(SctrlControl* c, int32_t on) {
    if (!c) return;
    SctrlControl* root = c->root;
    // Only a real change counts, so repeated calls do not upset selectionCount.
    const bool selected = (c->style & kSctrlStyleSelected) != 0;
    if (on && !selected) {
        c->style |= kSctrlStyleSelected;
        if (root) ++root->selectionCount;
        // An unlinked slider takes its reference on being selected, ready for a move with the
        // selection. A linked one keeps the reference its group works with. The level bit is set
        // first because StoreReference depends on it.
        if (IsSliderKind(c->kind) && !c->linkGroup) {
            if (SctrlIsDbElement(c->elementId)) c->linkFlags |= kSctrlLinkLevel;
            StoreReference(c);
        }
        SctrlRedraw(c);
    } else if (!on && selected) {
        c->style &= ~uint32_t(kSctrlStyleSelected);
        if (root && root->selectionCount > 0) --root->selectionCount;
        SctrlRedraw(c);
    }
}

void SctrlSelectLinkGroup(SctrlControl* root, int32_t linkGroup, int32_t mode) {
    if (!root || !HasChildren(root->kind)) return;
    ForEachLeaf(root, [&](SctrlControl* c) {
        // Group 0 stands for each leaf under the root. Only mode 1 selects; any other mode
        // deselects.
        if (linkGroup == 0 || c->linkGroup == linkGroup) SctrlSetSelected(c, mode == 1);
    });
}

void SctrlStoreLinkReference(SctrlControl* root, int32_t linkGroup, int32_t all) {
    if (!root || !HasChildren(root->kind)) return;
    ForEachLeaf(root, [&](SctrlControl* c) {
        if (!IsSliderKind(c->kind)) return;
        // Takes every slider when all is set, otherwise those of the given group, or the selected
        // ones when the group is 0.
        const bool take = all || (linkGroup ? c->linkGroup == linkGroup : (c->style & kSctrlStyleSelected) != 0);
        if (take) StoreReference(c);
    });
}

void SctrlSelect(SctrlControl* root, SctrlControl* c, uint32_t keys) {
    if (!root) return;
    // Bit 0x8 is Ctrl and 0x4 is Shift; the mask ignores the other bits in keys.
    const bool ctrlAlone = (keys & 0xC) == 0x8;
    const bool ctrlShift = (keys & 0xC) == 0xC;
    // While the layout is edited only the focus moves; selection and links stay as they are.
    if (root->rootFlags & kSctrlRootLayoutEdit) {
        SctrlControl* old = root->focus;
        if (old) SctrlRedraw(old);
        root->focus = c;
        if (c) SctrlRedraw(c);
        return;
    }
    // A click on no control clears the selection and the focus.
    if (!c) {
        SctrlSelectLinkGroup(root, 0, 2);
        root->focus = nullptr;
        return;
    }
    SctrlControl* focus = root->focus;
    // On the control in focus Ctrl takes it out of the selection, Ctrl with Shift inverts its
    // link, and a plain click changes nothing.
    if (c == focus) {
        if (ctrlAlone && (c->style & kSctrlStyleSelected)) {
            Deselect(root, c);
            root->focus = nullptr;
        } else if (ctrlShift) {
            ToggleInverted(root, c);
        }
        return;
    }
    const bool selected = (c->style & kSctrlStyleSelected) != 0;
    if (focus) {
        if (ctrlAlone && selected) {
            Deselect(root, c);
            // Deselecting a linked control took its group along, so a focus in that group is no
            // longer selected and is dropped.
            if (c->linkGroup && c->linkGroup == focus->linkGroup) root->focus = nullptr;
            return;
        }
        // Ctrl extends the selection only within one family: adding a button to faders starts a
        // new one. A plain click on a control already selected keeps the selection, so it can be
        // moved as a whole.
        if (ctrlAlone) {
            if (!SameKindFamily(focus, c)) SctrlSelectLinkGroup(root, 0, 2);
        } else if (!(keys & 0x8) && !selected) {
            SctrlSelectLinkGroup(root, 0, 2);
        }
    }
    if (!(c->style & kSctrlStyleSelected)) {
        if (c->linkGroup)
            SctrlSelectLinkGroup(root, c->linkGroup, 1);
        else
            SctrlSetSelected(c, 1);
    }
    // The offsets are taken as they stand now, so the enlarged selection does not jump at the next
    // move.
    if (ctrlAlone) SctrlStoreLinkReference(root, 0, 0);
    if (ctrlShift) ToggleInverted(root, c);
    root->focus = c;
    SctrlRedraw(c);
}

void SctrlCopyLinkGroup(SctrlControl* root, SctrlControl* /*templ*/, int32_t newId) {
    if (!root || !HasChildren(root->kind)) return;
    int32_t id = 0;
    // A newId other than 0 puts the selected controls into the lowest free link group; 0 takes
    // them out of their groups. When each id is in use nothing is changed.
    if (newId) {
        // Static, therefore cleared on each call and not fit for two calls at once.
        static bool used[kSctrlLastLinkId - kSctrlFirstLinkId + 1];
        std::memset(used, 0, sizeof used);
        ForEachLeaf(root, [&](SctrlControl* c) {
            if (c->linkGroup >= kSctrlFirstLinkId && c->linkGroup <= kSctrlLastLinkId)
                used[c->linkGroup - kSctrlFirstLinkId] = true;
        });
        for (int32_t i = kSctrlFirstLinkId; i <= kSctrlLastLinkId && !id; ++i)
            if (!used[i - kSctrlFirstLinkId]) id = i;
        if (!id) return;
    }
    ForEachLeaf(root, [&](SctrlControl* c) {
        if (!(c->style & kSctrlStyleSelected)) return;
        c->linkGroup = id;
        if (id && SctrlIsDbElement(c->elementId)) c->linkFlags |= kSctrlLinkLevel;
    });
}

}  // namespace mixer
