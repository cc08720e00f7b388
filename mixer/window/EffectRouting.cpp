/*
 * Backs the effect routing dialog of a track, a master section or an object, along with its order
 * presets and two clipboards. EffectRoutingModel turns a track's order codes, or the effects of a
 * master or object chain, into rows; RowCommand acts on one row and Fill rebuilds them all, while
 * CEffectRouting only draws the rows and forwards clicks and keys. Edits reach the live track or
 * chain at once, so the functions that open the dialog take any snapshot needed for Cancel
 * beforehand. Track orders are byte codes ended by zero, and master orders use the same kind of
 * list, made from effect types through the number tables. The clipboards and the expanded state of
 * the inserts are globals and outlive a single dialog.
 */
#include "mixer/window/EffectRouting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/ProjectChains.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "controls/Subclass.h"
#include "controls/UniButton.h"
#include "core/EffectOrder.h"
#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/RtTrackSets.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "engine/render/TrackChain.h"
#include "engine/devices/OutputDevices.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "mixer/window/EffectHosting.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

namespace mixer {

// One state for all tracks: it is toggled by On/Off on the kOrderInserts row and is still in force
// when the dialog is opened for another track.
bool FxInsertsExpanded = false;

namespace {

// AddInsertRows makes a row for each of these types in this order, whether or not the track holds
// such an effect, so an expanded list always gains seven rows.
constexpr int32_t kEffectRoutingOffered[] = {201, 202, 234, 237, 235, 242, 241};
// Effects of this type get no row in a chain listing and are left out of both applied and saved
// master orders.
constexpr int32_t kDenoiserType = 200;
// Bit of pi_Flags behind the dialog's check box; EditMasterEffectOrder is where it is read and
// written.
constexpr uint32_t kProjectAdvancedDynamics = 0x40000000;
constexpr int32_t kStrDeletePreset = 21437;
constexpr int32_t kStrOk = 1067, kStrCancel = 21248;
// Titles of the preset file dialogs.
constexpr int32_t kStrSaveTrackOrder = 21660, kStrLoadTrackOrder = 21661, kStrSaveMasterOrder = 21662,
                  kStrLoadMasterOrder = 21663;
constexpr const char* kTrackFilter = "Track Effect Order Dateien (*.eo1)|*.eo1;|All Files (*.*)|*.*||";
constexpr const char* kMasterFilter = "Master Effect Order files (*.eo2)|*.eo2;|All Files (*.*)|*.*||";

// A first byte of zero means that nothing was copied yet, since a code list ends at its first
// zero.
uint8_t g_OrderClipboard[kEffectOrderBytes] = {};
// Deleting the structure is not enough: resources copied into it are released with
// FreeTrackRtResources, before the next copy overwrites them and before the structure itself goes.
std::unique_ptr<SampleInfo> g_SettingsClipboard;
// True while the settings clipboard owns resources. It decides whether a paste may run and whether
// there is something to free.
bool g_SettingsFilled = false;

// Both ends count: 200 and 202 are members, 203 is not. RowCommand uses this to refuse a swap that
// involves such a row.
bool IsCompoundMember(int32_t type) { return type >= 200 && type <= 202; }

void Refresh(ProjektInfo* pi) {
    MixerUpdateButtonStates(pi);
    MarkProjectModified(pi, 0);
}

// A preset name resolved by the flags: a file of the preset folder, with the extension added.
std::string PresetPath(const char* name, uint32_t flags, const char* ext) {
    return controls::PresetFilePath(name, flags, ext);
}

// The dialog's edits build a complete order elsewhere and hand it over here, instead of changing
// single bytes in the track's own array.
void PublishOrder(SampleInfo* track, const uint8_t* codes) { SetTrackEffectOrder(&track->si_Rt, codes); }

// Null when there is no object, no chain array, a count of zero or an empty first slot; callers
// have to treat all four as "no chain".
CAudioEffect* ObjectChain(PlayListEntry* o) {
    return o && o->ple_Effects && o->ple_EffectCount > 0 ? static_cast<CAudioEffect*>(o->ple_Effects[0]) : nullptr;
}

// What the dialog can change in an object's chain: the order of its effects and their switches.
struct ChainStateEntry {
    // Borrowed from the chain, not owned. The pointer also identifies the effect when its place is
    // restored, so it must still be a member of the chain by then.
    CAudioEffect* effect;
    bool enabled, paused;
};
// The result lists the effects in chain order, so an entry's index is the effect's place. It is
// empty for a null chain and also when the lock is refused. The lock is held for the whole walk so
// that the list does not change between two steps.
std::vector<ChainStateEntry> TakeChainState(CAudioEffect* chain) {
    std::vector<ChainStateEntry> state;
    if (!chain || !chain->LockSubEffects()) return state;
    for (CAudioEffect* e = chain->FindFirstEffect(0, 0); e; e = chain->FindNextEffect(0, 0))
        state.push_back({e, e->IsEnabled(false), e->IsPaused(false)});
    chain->UnlockSubEffects();
    return state;
}
// Switches come back first, then the order by swapping. With A, B, C kept and C, A, B found, place
// 0 swaps C with A giving A, C, B, and place 1 swaps C with B giving A, B, C. Places already
// settled are not touched again.
void RestoreChainState(CAudioEffect* chain, const std::vector<ChainStateEntry>& state) {
    auto* c = dynamic_cast<CAudioEffChain*>(chain);
    if (!c) return;
    for (const ChainStateEntry& k : state) {
        k.effect->SetEnabled(k.enabled, false, false);
        k.effect->SetPaused(k.paused, false, false);
    }
    // Each place in turn gets back the effect it held.
    for (size_t i = 0; i < state.size(); ++i) {
        // Taken anew for each place because the previous swap has moved effects. An empty list
        // from a refused lock ends in the size test below and changes nothing.
        const std::vector<ChainStateEntry> now = TakeChainState(chain);
        if (i >= now.size() || now[i].effect == state[i].effect) continue;
        c->SwapEffects(now[i].effect, state[i].effect);
    }
}

}  // namespace

// Zero means that the type has no master number; callers then work on the effect's own enabled and
// paused flags instead of MasterEffectSwitch.
int32_t MasterEffectNumberFromType(int32_t type) {
    switch (type) {
    case 302: return 2;
    case 303: return 69;
    case 304: return 71;
    case 305: return 70;
    case 306: return 38;
    default: return 0;
    }
}

// Several types can share a number (21, 40 and 240 all give 30), so a number cannot be turned back
// into one type. Zero stands for a type without a number.
int32_t EffectNumberFromType(int32_t type) {
    switch (type) {
    case 21: case 40: case 240: return 30;
    case 80: return 77;
    case 101: return 78;
    case 171: case 235: return 36;
    case 201: return 35;
    case 202: return 32;
    case 234: case 238: return 37;
    case 236: return 4;
    case 237: return 76;
    case 241: return 83;
    case 242: return 84;
    default: return 0;
    }
}

namespace {
// The two tables have no type in common, so asking the master table first only sets the lookup
// order: 302 gives 2 from the first, 201 gives 35 from the second, 200 gives 0 from both.
int32_t NumberOf(CAudioEffect* e) {
    const int32_t type = e->GetTypeId();
    const int32_t n = MasterEffectNumberFromType(type);
    return n ? n : EffectNumberFromType(type);
}
}  // namespace

// ---- the model ------------------------------------------------------------------------------

EffectRoutingModel::EffectRoutingModel(ProjektInfo* pi, SampleInfo* track, int32_t master, PlayListEntry* object)
    : pi_(pi), track_(track), master_(master), object_(object) {}

// An object takes precedence over the master index. For a track the result is null, because its
// rows come from the order codes and FindTrackEffect.
CAudioEffect* EffectRoutingModel::Chain() const {
    if (object_) return ObjectChain(object_);
    return track_ ? nullptr : MasterChain(pi_, master_);
}

// Codes 71 to 75 have no switch in this dialog and RowCommand refuses On/Off for the same range;
// keep the two tests in step. The inserts row shows whether its list is folded, not whether an
// effect is on.
int32_t EffectRoutingModel::OrderIcon(int32_t code) const {
    if (code == kOrderInserts) return FxInsertsExpanded ? kIconFixed : kIconCollapsed;
    if (code >= 71 && code <= 75) return kIconFixed;
    return TrackEffectSwitch(pi_, track_, code, kSwitchQuery) == 1 ? kIconOn : kIconOff;
}

// Called twice so that the insert rows can go between. For the order a, inserts, b the first pass
// adds a and the inserts row and stops, and the second pass adds b.
void EffectRoutingModel::AddOrderRows(bool secondPass) {
    const uint8_t* order = track_->si_Rt.tr_EffectOrder;
    const int32_t n = OrderLength(order);
    int32_t from = 0;
    if (secondPass) {
        const int32_t fx = FindOrderCode(order, kOrderInserts);
        // Without an inserts code the first pass did not stop early and has already listed the
        // whole order; going on would list it twice.
        if (fx < 0) return;
        from = fx + 1;
    }
    for (int32_t i = from; i < n; ++i) {
        rows_.push_back({RoutingRow::kOrder, order[i], 0, nullptr, OrderIcon(order[i]), EffectOrderName(order[i])});
        if (!secondPass && order[i] == kOrderInserts) {
            // Fill needs this index to know that insert rows may follow, and MoveDown needs it to
            // step over them.
            fxRow_ = int32_t(rows_.size()) - 1;
            return;
        }
    }
}

void EffectRoutingModel::AddInsertRows() {
    // Reset before the early return, so that MoveDown skips no rows while the list is folded.
    insertRows_ = 0;
    if (!FxInsertsExpanded) return;
    for (int32_t type : kEffectRoutingOffered) {
        // Asked without creating: listing must not add effects to the track. A missing one leaves
        // a null effect in the row, which shows as absent and keeps Remove disabled.
        CAudioEffect* e = FindTrackEffect(track_, type, false);
        const int32_t icon = !e ? kIconAbsent : (e->IsEnabled(false) && !e->IsPaused(false)) ? kIconOn : kIconOff;
        rows_.push_back({RoutingRow::kInsert, 0, type, e, icon, std::string("    ") + GetEffectTypeName(type)});
        ++insertRows_;
    }
}

// Serves masters and objects alike. The rows keep bare effect pointers after the lock is released,
// so the list has to be refilled once the chain's effects change.
void EffectRoutingModel::AddMasterRows() {
    CAudioEffect* chain = Chain();
    if (!chain || !chain->LockSubEffects()) return;
    for (CAudioEffect* e = chain->FindFirstEffect(0, 0); e; e = chain->FindNextEffect(0, 0)) {
        const int32_t type = e->GetTypeId();
        if (type == kDenoiserType) continue;
        int32_t icon;
        // For an object the number is forced to 0, since MasterEffectSwitch would answer for the
        // project's master and not for the object's chain.
        if (const int32_t number = object_ ? 0 : MasterEffectNumberFromType(type))
            icon = type == 304 ? kIconFixed : MasterEffectSwitch(pi_, number, kSwitchQuery, master_) == 1 ? kIconOn : kIconOff;
        else
            icon = (e->IsEnabled(false) && !e->IsPaused(false)) ? kIconOn : kIconOff;
        const char* name = e->GetName();
        rows_.push_back({RoutingRow::kMaster, 0, type, e, icon, name ? name : ""});
    }
    chain->UnlockSubEffects();
}

// Rebuilds all rows from the current state. With reselect the selection follows the remembered
// code or type; otherwise, or when neither is found, it stays at the same index as far as the list
// allows. Pointers and references into the old rows are invalid afterwards.
void EffectRoutingModel::Fill(bool reselect) {
    rows_.clear();
    fxRow_ = -1;
    if (track_) {
        AddOrderRows(false);
        if (fxRow_ >= 0) AddInsertRows();
        AddOrderRows(true);
    } else {
        AddMasterRows();
    }
    if (reselect) {
        for (size_t i = 0; i < rows_.size(); ++i) {
            const RoutingRow& r = rows_[i];
            // A remembered value of 0 means none. Insert rows are not matched here, so a selected
            // insert keeps its index.
            if ((r.kind == RoutingRow::kOrder && rememberedCode_ && r.code == rememberedCode_) ||
                (r.kind == RoutingRow::kMaster && rememberedType_ && r.type == rememberedType_)) {
                selected_ = int32_t(i);
                break;
            }
        }
    }
    // With six rows a selection of 9 becomes 5. An empty list gives -1 here, and the next line
    // raises a negative index to 0 only when there are rows.
    if (selected_ >= int32_t(rows_.size())) selected_ = int32_t(rows_.size()) - 1;
    if (selected_ < 0) selected_ = rows_.empty() ? -1 : 0;
    // Only an insert that really exists can be removed; order codes and chain rows have no remove
    // operation in RowCommand.
    removeEnabled_ = selected_ >= 0 && rows_[size_t(selected_)].kind == RoutingRow::kInsert &&
                     rows_[size_t(selected_)].effect;
}

// A negative row means the selected one. The result is 0 when nothing was done, 1 when the rows
// keep their layout and 2 when the selection may have to be found again by code or type. MoveUp
// and MoveDown rely on this difference.
int32_t EffectRoutingModel::RowCommand(int32_t operation, int32_t row) {
    if (row < 0) row = selected_;
    if (row < 0 || row >= int32_t(rows_.size())) return 0;
    // A copy, not a reference: Fill clears the rows, and the edit branch still uses this one after
    // calling it.
    const RoutingRow r = rows_[size_t(row)];
    // Remembered only when the command is for the selected row. MoveDown commands the row below
    // the selection, which must not become the remembered one.
    if (row == selected_) {
        rememberedCode_ = r.kind == RoutingRow::kOrder ? r.code : 0;
        rememberedType_ = r.kind == RoutingRow::kMaster ? r.type : 0;
    }
    int32_t result = 0;
    switch (r.kind) {
    case RoutingRow::kInsert:
        if (operation == kRowOnOff) {
            // Switching a missing insert makes it first. Turning on also clears the pause, because
            // the list counts an effect as on only when it is enabled and not paused.
            CAudioEffect* e = FindTrackEffect(track_, r.type, true);
            if (!e) return 0;
            if (e->IsEnabled(false)) {
                e->SetEnabled(false, false, false);
            } else {
                e->SetEnabled(true, false, false);
                e->SetPaused(false, false, false);
            }
            MarkProjectModified(pi_, 0);
            result = 2;
        } else if (operation == kRowSelect) {
            removeEnabled_ = r.effect != nullptr;
            return 1;
        } else if (operation == kRowRemove && r.effect) {
            if (track_->si_Rt.tr_Chains && track_->si_Rt.tr_Chains[0]) {
                auto* chain = static_cast<CAudioEffChain*>(track_->si_Rt.tr_Chains[0]);
                chain->RemoveEffect(r.effect, true);
            }
            MarkProjectModified(pi_, 0);
            // A nonzero result leads to the Fill at the end, which replaces the row that still
            // points to the removed effect.
            result = 2;
        } else if (operation == kRowMove) {
            // The inserts are listed in a fixed order, so nothing is swapped; the result 1 lets
            // MoveUp and MoveDown step the selection alone.
            return 1;
        } else if (operation == kRowEdit) {
            CAudioEffect* e = FindTrackEffect(track_, r.type, true);
            if (!e) return 0;
            // Read before the effect is switched on for the listing, so that its own switch
            // settings can be put back before the dialog runs.
            const bool disabled = !e->IsEnabled(false), paused = e->IsPaused(false);
            if (!r.effect || disabled || paused) {
                // The list shows it on while its editor is open.
                e->SetEnabled(true, false, false);
                e->SetPaused(false, false, false);
                Fill(false);
                e->SetEnabled(!disabled, false, false);
                e->SetPaused(paused, false, false);
                e->TestModified(true, false);
            }
            // A track has no chain array here: its insert is edited in place.
            const EffectHostContext host{kHostMixerTrack, TrackIndexOf(pi_, track_)};
            RunEffectDialog(e, nullptr, true, &host);
            MarkProjectModified(pi_, 0);
            result = 2;
        }
        break;
    case RoutingRow::kMaster: {
        // For an object the number stays 0, which leads to the effect's own flags and to
        // EditObjectInsertEffect below instead of the master functions.
        const int32_t number = object_ ? 0 : MasterEffectNumberFromType(r.type);
        if (operation == kRowOnOff) {
            if (number) {
                MasterEffectSwitch(pi_, number, kSwitchToggle, master_);
            } else if (r.effect->IsEnabled(false)) {
                r.effect->SetEnabled(false, false, false);
            } else {
                r.effect->SetEnabled(true, false, false);
                r.effect->SetPaused(false, false, false);
            }
            MarkProjectModified(pi_, 0);
            result = 1;
        } else if (operation == kRowSelect) {
            removeEnabled_ = false;
            return 1;
        } else if (operation == kRowEdit) {
            // Editing a chain row switches the effect on and leaves it on, unlike the insert
            // branch above, which puts the flags back.
            r.effect->SetEnabled(true, false, false);
            r.effect->SetPaused(false, false, false);
            // The multiband dynamics has its editor as the master strip's "MB Dyn." opens it.
            const int32_t editor = number ? number : !object_ && r.type == 234 ? 37 : 0;
            // For an object the answer of EditObjectInsertEffect is dropped and the result is 1,
            // so the list is rebuilt after a cancelled edit as well.
            if (editor) result = OpenMasterEffectEditor(pi_, editor, master_, 3);
            else result = object_ ? (EditObjectInsertEffect(object_, r.type), 1) : 1;
        } else if (operation == kRowMove) {
            // A move is a swap with the row above, so the first row cannot move.
            if (row == 0 || rows_[size_t(row - 1)].kind != RoutingRow::kMaster) return 0;
            const RoutingRow& before = rows_[size_t(row - 1)];
            // No swap takes place here. The result 2 makes the caller select by type again, which
            // brings the selection back to the row it was on.
            if (IsCompoundMember(r.type) || IsCompoundMember(before.type)) return 2;
            auto* chain = static_cast<CAudioEffChain*>(Chain());
            // SwapEffects reports success with 0.
            if (!chain || chain->SwapEffects(before.effect, r.effect) != 0) return 0;
            MarkProjectModified(pi_, 0);
            result = 1;
        }
        break;
    }
    case RoutingRow::kOrder:
        if (operation == kRowOnOff) {
            // This row stands for the whole insert list, so On/Off folds or unfolds it and
            // switches no effect.
            if (r.code == kOrderInserts) {
                FxInsertsExpanded = !FxInsertsExpanded;
                result = 2;
            } else if (r.code >= 71 && r.code <= 75) {
                return 0;
            } else {
                TrackEffectSwitch(pi_, track_, r.code, kSwitchToggle);
                result = 1;
            }
        } else if (operation == kRowSelect) {
            removeEnabled_ = false;
            return 1;
        } else if (operation == kRowEdit) {
            result = OpenTrackEffectEditor(pi_, track_, r.code, 1) ? 1 : 0;
        } else if (operation == kRowMove) {
            // The swap is done in a local copy and published as a whole, so that the track is not
            // left with one code twice between the two writes.
            uint8_t order[kEffectOrderBytes];
            std::memcpy(order, track_->si_Rt.tr_EffectOrder, sizeof order);
            const int32_t at = FindOrderCode(order, r.code);
            // Covers both a code that is not in the order (negative) and one that is already
            // first.
            if (at <= 0) return 0;
            const uint8_t other = order[at - 1];
            order[at - 1] = order[at];
            order[at] = other;
            PublishOrder(track_, order);
            MarkProjectModified(pi_, 0);
            // When the inserts row is crossed, its listed rows move along and the new index is no
            // longer one off. With rows a, inserts, seven insert rows and b at 9, moving b up puts
            // it at 1, so the caller must find it by its code.
            return (r.code == kOrderInserts || other == kOrderInserts) ? 2 : 1;
        }
        break;
    }
    // Moves are left out because MoveUp and MoveDown set the new selection first and then fill the
    // list themselves.
    if (result && operation != kRowMove) Fill(false);
    return result;
}

// The index one higher is right for a plain swap. For the result 2 it is only a fallback, as Fill
// then looks for the code or type that RowCommand remembered.
void EffectRoutingModel::MoveUp() {
    const int32_t r = selected_;
    if (r <= 0) return;
    const int32_t result = RowCommand(kRowMove, r);
    if (result <= 0) return;
    selected_ = r - 1;
    Fill(result == 2);
}

// Moving down is done as moving the next row up, so RowCommand needs only one direction.
void EffectRoutingModel::MoveDown() {
    if (selected_ < 0) return;
    int32_t r = selected_ + 1;
    // The next order code comes after the listed inserts: with the inserts row at 1 and seven rows
    // under it, the row to move up is 1 + 1 + 7 = 9.
    if (selected_ == fxRow_) r += insertRows_;
    // RowCommand remembers nothing for a row that is not selected, so the identity of the selected
    // row is kept here and stored after the move.
    const int32_t keepCode = selected_ < int32_t(rows_.size()) ? rows_[size_t(selected_)].code : 0;
    const int32_t keepType = selected_ < int32_t(rows_.size()) ? rows_[size_t(selected_)].type : 0;
    if (r >= int32_t(rows_.size())) return;
    const int32_t result = RowCommand(kRowMove, r);
    if (result <= 0) return;
    selected_ = r;
    // The row moved down stays selected, also past the listed inserts.
    rememberedCode_ = keepCode;
    rememberedType_ = keepType;
    Fill(result == 2);
}

// ---- master order ---------------------------------------------------------------------------

int32_t ApplyMasterEffectOrder(ProjektInfo* pi, const uint8_t* codes) {
    // With no chain the answer is 0. A null list is accepted and answered with 1 without moving
    // anything.
    auto* chain = static_cast<CAudioEffChain*>(MasterChain(pi, 0));
    if (!chain) return 0;
    if (!codes) return 1;
    // Only direct children move; walking the chain's own list keeps the compound's members together.
    int32_t placed = -1;
    // Each code found brings its effect to the next unsettled place. For types 302, 303, 305
    // (numbers 2, 69, 70) and the codes 70, 2, the first step gives 305, 303, 302 and the second
    // 305, 302, 303. Effects whose code is not in the list end up behind the placed ones.
    for (int32_t k = 0; k < kMaxOrderCodes && codes[k]; ++k) {
        const int32_t n = chain->GetEffectCount();
        int32_t found = -1;
        // The search starts behind the settled places, so a repeated code takes the next effect
        // with that number and does not move the first one again.
        for (int32_t i = placed + 1; i < n && found < 0; ++i) {
            CAudioEffect* e = chain->GetEffectAt(i);
            // An effect without a number is not matched, but it can still change its place as the
            // other half of a swap.
            if (e && e->GetTypeId() != kDenoiserType && NumberOf(e) && NumberOf(e) == codes[k]) found = i;
        }
        // A code without a matching effect uses up no place, so a preset from a fuller chain still
        // applies.
        if (found < 0) continue;
        const int32_t target = placed + 1;
        if (found != target) chain->SwapEffects(chain->GetEffectAt(target), chain->GetEffectAt(found));
        placed = target;
    }
    return 1;
}

// ---- presets --------------------------------------------------------------------------------

int32_t WriteTrackOrderPreset(ProjektInfo*, SampleInfo* track, const char* path) {
    return track ? WriteTrackOrderFile(track->si_Rt.tr_EffectOrder, path) : 0;
}

int32_t ReadTrackOrderPreset(ProjektInfo* pi, SampleInfo* track, const char* name, uint32_t flags) {
    if (!track || !name) return 0;
    const std::string path = PresetPath(name, flags, "eo1");
    uint8_t order[kEffectOrderBytes];
    // The file is read into a copy of the current order, so a failed read leaves the track as it
    // was.
    std::memcpy(order, track->si_Rt.tr_EffectOrder, sizeof order);
    if (path.empty() || !ReadTrackOrderFile(order, path.c_str())) return 0;
    // Loading the order the track already has counts as success but does not mark the project
    // modified.
    if (std::memcmp(order, track->si_Rt.tr_EffectOrder, sizeof order) != 0) {
        PublishOrder(track, order);
        MarkProjectModified(pi, 0);
    }
    return 1;
}

int32_t WriteMasterOrderPreset(ProjektInfo* pi, const char* path) {
    CAudioEffect* chain = MasterChain(pi, 0);
    uint8_t codes[64];
    int32_t count = 0;
    // Without a chain or its lock the count stays 0 and WriteMasterOrderFile is still called with
    // an empty list.
    if (chain && chain->LockSubEffects()) {
        for (CAudioEffect* e = chain->FindFirstEffect(0, 0); e && count < 64; e = chain->FindNextEffect(0, 0)) {
            if (e->GetTypeId() == kDenoiserType) continue;
            // Effects without a number are not stored. The largest number in the two tables is 84,
            // so the byte holds each of them.
            if (const int32_t n = NumberOf(e)) codes[count++] = uint8_t(n);
        }
        chain->UnlockSubEffects();
    }
    return WriteMasterOrderFile(codes, count, path);
}

// Only fills the caller's codes; unlike the track version it changes nothing in the project, and
// ApplyMasterEffectOrder has to follow.
int32_t ReadMasterOrderPreset(ProjektInfo*, const char* name, uint32_t flags, uint8_t* codes) {
    if (!name || !codes) return 0;
    const std::string path = PresetPath(name, flags, "eo2");
    return path.empty() ? 0 : ReadMasterOrderFile(codes, path.c_str());
}

// ---- clipboards -----------------------------------------------------------------------------

bool OrderClipboardFilled() { return g_OrderClipboard[0] != 0; }

// The structure is made at the first copy and used again afterwards. Whatever an earlier copy left
// in it is freed before the new settings go in.
void CopyTrackEffectSettings(ProjektInfo* pi, SampleInfo* track) {
    if (!track) return;
    if (!g_SettingsClipboard) {
        g_SettingsClipboard.reset(new SampleInfo);
        // Plain new can leave members undefined. CopyTrackSettings replaces what its target holds,
        // so the first copy must find null pointers there.
        std::memset(static_cast<void*>(g_SettingsClipboard.get()), 0, sizeof(SampleInfo));
    } else if (g_SettingsFilled) {
        FreeTrackRtResources(g_SettingsClipboard.get(), 0);
    }
    CopyTrackSettings(pi, g_SettingsClipboard.get(), track, 0x20000);
    g_SettingsFilled = true;
}

int32_t PasteTrackEffectSettings(ProjektInfo* pi, SampleInfo* track) {
    if (!track || !g_SettingsFilled) return 0;
    // Gain, sends, volume and pan stay the track's own, and so do its mute and solo. The table is
    // kept out of the copy (which frees or retires the one it replaces) and comes back after it.
    int32_t* sends = __atomic_exchange_n(&track->si_Rt.tr_Sends, nullptr, __ATOMIC_SEQ_CST);
    // The whole word is kept and stored back after the copy, because CopyTrackSettings may
    // overwrite it with the clipboard's flags.
    const uint32_t mix = track->si_Rt.tr_MixFlags;
    CopyTrackSettings(pi, track, g_SettingsClipboard.get(), 0x260000);
    // Puts the track's own table back and takes out whatever table the copy installed. That one
    // now belongs to this function and is freed here; null means that there was none.
    int32_t* copied = __atomic_exchange_n(&track->si_Rt.tr_Sends, sends, __ATOMIC_SEQ_CST);
    if (copied) IntTableFree(&copied);
    __atomic_store_n(&track->si_Rt.tr_MixFlags, mix, __ATOMIC_RELAXED);
    MixerUpdateTrackStrip(pi, track);
    MixerUpdateButtonStates(pi);
    MarkProjectModified(pi, 0);
    return 1;
}

// The resources have to go before the structure that points to them. A paste afterwards returns 0
// until something is copied again; the order clipboard is not affected.
void FreeEffectSettingsClipboards() {
    if (g_SettingsClipboard && g_SettingsFilled) FreeTrackRtResources(g_SettingsClipboard.get(), 0);
    g_SettingsClipboard.reset();
    g_SettingsFilled = false;
}

// ---- the dialog -----------------------------------------------------------------------------

namespace {

// Each prefix is six characters long, so that the names start at the same character position.
// kIconFixed falls to the blank default.
const char* IconText(int32_t icon) {
    switch (icon) {
    case kIconOn: return "[on]  ";
    case kIconOff: return "[off] ";
    case kIconAbsent: return "[ - ] ";
    case kIconCollapsed: return "[+]   ";
    default: return "      ";
    }
}

// The casts are needed because list initialization does not allow int to narrow to int16_t, so
// coordinates must fit 16 bits.
ui::DialogItem EffectRoutingItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Null without a main frame, in which case the dialog gets no owner window.
HWND EffectRoutingOwner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// One dialog for three uses: a track when one is given, an object when one is given, otherwise a
// master. It does not undo anything on Cancel; what can be taken back is handled by the function
// that opened it.
class CEffectRouting : public ui::Dialog {
public:
    CEffectRouting(ProjektInfo* pi, SampleInfo* track, int32_t trackIndex, int32_t master, int32_t batch,
                   PlayListEntry* object = nullptr)
        : ui::Dialog(kEffectRoutingDialogId, EffectRoutingOwner()), model_(pi, track, master, object), index_(trackIndex),
          batch_(batch) {}

    // Set by the opener before DoModal and valid as an answer only after OK; Cancel leaves the
    // value that was put in.
    bool advancedDyn = false;
    // Used for tracks only. They are members because they stay attached to the buttons for as long
    // as the dialog is open.
    controls::QJ_UniButton clip_[4];

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        const bool track = model_.Track() != nullptr, object = model_.Object() != nullptr;
        // The numbers equal kHostBatchSetup, kHostMixerTrack, kHostObjectEditor and
        // kHostMixerMaster; a batch setup wins over the other three.
        SetEffectDialogTitle(Handle(), batch_ ? 6 : track ? 3 : object ? 2 : 4, index_);
        controls::FillPresetComboBox(Handle(), kErPresets, track ? "eo1" : "eo2");
        if (track) {
            // The copy and paste buttons show the skin's images of their captions.
            const std::tuple<int32_t, controls::QJ_UniButton*, const char*> buttons[] = {
                {kErOrderCopy, &clip_[0], "AMCOPY"}, {kErOrderPaste, &clip_[1], "AMPASTE"},
                {kErSettingsCopy, &clip_[2], "AMCOPY"}, {kErSettingsPaste, &clip_[3], "AMPASTE"}};
            for (const auto& [id, button, name] : buttons)
                if (controls::SubclassDlgItem(*button, Handle(), id)) {
                    controls::UniButtonParams params;
                    params.id = id;
                    params.imageName = name;
                    button->Init(params);
                }
            ui::EnableWindow(GetDlgItem(kErOrderPaste), OrderClipboardFilled());
            ui::EnableWindow(GetDlgItem(kErSettingsPaste), g_SettingsFilled);
        } else {
            // The order and settings clipboards work on tracks only. 1137 is the label of the
            // settings group and 1210 the note below it.
            for (int32_t id : {int32_t(kErOrderCopy), int32_t(kErOrderPaste), int32_t(kErOrderAllTracks),
                               int32_t(kErSettingsCopy), int32_t(kErSettingsPaste), int32_t(kErSettingsAllTracks), 1137,
                               1210})
                ui::ShowWindow(GetDlgItem(id), SW_HIDE);
        }
        // The order presets and Reset are the master's and the tracks'.
        if (object)
            for (int32_t id : {int32_t(kErPresets), int32_t(kErSave), int32_t(kErLoad), int32_t(kErDelete),
                               int32_t(kErOrderReset)})
                ui::EnableWindow(GetDlgItem(id), false);
        // The box stands for a project flag that EditMasterEffectOrder applies only outside a
        // batch setup, so it is shown under the same condition.
        const bool box = !track && !batch_ && !object;
        ui::ShowWindow(GetDlgItem(kErAdvancedDyn), box ? SW_SHOW : SW_HIDE);
        CheckDlgButton(kErAdvancedDyn, advancedDyn ? BST_CHECKED : BST_UNCHECKED);
        ui::EnableWindow(GetDlgItem(kErRemove), false);
        if (track) FillOutputs();
        else ui::EnableWindow(GetDlgItem(kErOutput), false);
        model_.Fill(false);
        ShowRows();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (i == kErEffects) {
            if (code == int(LBN_SELCHANGE)) {
                model_.Select(int32_t(ui::SendDlgItemMessage(Handle(), kErEffects, LB_GETCURSEL, 0, 0)));
                // Has to follow Select, since -1 means the selected row. It records the row's code
                // or type for a later reselect and updates the state of Remove.
                model_.RowCommand(kRowSelect, -1);
                ui::EnableWindow(GetDlgItem(kErRemove), model_.RemoveEnabled());
            } else if (code == int(LBN_DBLCLK)) {
                Run(kRowEdit);
            }
            return true;
        }
        if (i == kErOutput && code == int(CBN_SELCHANGE)) {
            ChooseOutput(int32_t(ui::SendDlgItemMessage(Handle(), kErOutput, CB_GETCURSEL, 0, 0)));
            return true;
        }
        if (i == kErPresets && code == int(CBN_SELCHANGE)) {
            ChoosePreset();
            return true;
        }
        // Buttons that OnButton does not know, such as OK and Cancel, go on to the base class.
        if (code == int(BN_CLICKED) && OnButton(i)) return true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    bool PreTranslateMessage(MSG& msg) override {
        // Only while the list box has the focus, so that typing elsewhere in the dialog is not
        // taken for a command. Returning true also keeps the letters from the list box's own
        // search by first character.
        if (msg.message == WM_KEYDOWN && msg.hwnd == GetDlgItem(kErEffects)) {
            switch (msg.wParam) {
            // 46 is the virtual key code of Delete.
            case 46: Run(kRowRemove); return true;
            case 'E': Run(kRowEdit); return true;
            case 'M': Run(kRowOnOff); return true;
            default: break;
            }
        }
        return ui::Dialog::PreTranslateMessage(msg);
    }

    void OnOK() override {
        // Read before the base class closes the dialog, while the check box still exists.
        advancedDyn = IsDlgButtonChecked(kErAdvancedDyn) == BST_CHECKED;
        ui::Dialog::OnOK();
    }

    EffectRoutingModel& Model() { return model_; }

private:
    // List positions and row indices must agree, because OnCmdMsg passes the list's selection
    // straight to the model.
    void ShowRows() {
        HWND list = GetDlgItem(kErEffects);
        ui::SendMessage(list, LB_RESETCONTENT, 0, 0);
        for (const RoutingRow& r : model_.Rows()) {
            const std::string text = IconText(r.icon) + r.text;
            ui::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        // A selection of -1, for an empty list, clears the highlight. Setting it by message sends
        // no LBN_SELCHANGE, so this does not run the selection handler again.
        ui::SendMessage(list, LB_SETCURSEL, WPARAM(model_.Selected()), 0);
        ui::EnableWindow(GetDlgItem(kErRemove), model_.RemoveEnabled());
    }

    // Refills even when the command did nothing, and finds the selected row again by the code or
    // type that RowCommand just remembered.
    void Run(int32_t operation) {
        model_.RowCommand(operation, -1);
        model_.Fill(true);
        ShowRows();
    }

    bool OnButton(int32_t id) {
        SampleInfo* track = model_.Track();
        ProjektInfo* pi = model_.Project();
        switch (id) {
        case kErOnOff: Run(kRowOnOff); return true;
        case kErEdit: Run(kRowEdit); return true;
        case kErRemove: Run(kRowRemove); return true;
        case kErUp: model_.MoveUp(); ShowRows(); return true;
        case kErDown: model_.MoveDown(); ShowRows(); return true;
        case kErOrderReset:
            // An object has no default order here. Its button is disabled as well, and this keeps
            // the master branch from running for it.
            if (model_.Object()) return true;
            if (track) PublishOrder(track, kNewTrackOrder);
            else ApplyMasterEffectOrder(pi, kMasterKeyList);
            MarkProjectModified(pi, 0);
            model_.Fill(false);
            ShowRows();
            return true;
        case kErOrderAllTracks:
            if (track)
                for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
                    if (SampleInfo* t = FromNode<SampleInfo>(n); t != track) PublishOrder(t, track->si_Rt.tr_EffectOrder);
            MarkProjectModified(pi, 0);
            return true;
        case kErOrderCopy:
            if (!track) return true;
            std::memcpy(g_OrderClipboard, track->si_Rt.tr_EffectOrder, kEffectOrderBytes);
            // Ends the list even if the track's array is filled to the last byte.
            g_OrderClipboard[kEffectOrderBytes - 1] = 0;
            ui::EnableWindow(GetDlgItem(kErOrderPaste), OrderClipboardFilled());
            return true;
        case kErOrderPaste:
            if (track && OrderClipboardFilled()) {
                PublishOrder(track, g_OrderClipboard);
                MarkProjectModified(pi, 0);
                model_.Fill(false);
                ShowRows();
            }
            return true;
        case kErSettingsCopy:
            CopyTrackEffectSettings(pi, track);
            ui::EnableWindow(GetDlgItem(kErSettingsPaste), g_SettingsFilled);
            return true;
        case kErSettingsPaste:
            if (PasteTrackEffectSettings(pi, track)) {
                model_.Fill(false);
                ShowRows();
            }
            return true;
        case kErSettingsAllTracks:
            if (!track) return true;
            // The settings go through the clipboard, so whatever was copied before is replaced,
            // and this track's settings can be pasted afterwards.
            CopyTrackEffectSettings(pi, track);
            for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
                if (SampleInfo* t = FromNode<SampleInfo>(n); t != track) PasteTrackEffectSettings(pi, t);
            MixerRefresh(pi);
            return true;
        case kErSave: SavePreset(); return true;
        case kErLoad: LoadPreset(); return true;
        case kErDelete: DeletePreset(); return true;
        case kErPlayStop: MySpace(pi, 0); return true;
        default: return false;
        }
    }

    // The output devices, then the submix busses after the track.
    std::vector<SampleInfo*> Busses() {
        // Only busses behind the track are offered, so the routes chosen here run forward and
        // cannot form a loop. FillOutputs and ChooseOutput both count positions in this list and
        // need the same order.
        std::vector<SampleInfo*> busses;
        ProjektInfo* pi = model_.Project();
        const int32_t self = TrackIndexOf(pi, model_.Track());
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
            if (SampleInfo* t = FromNode<SampleInfo>(n); (LoadBusFlags(t) & kBusIsBus) && TrackIndexOf(pi, t) > self)
                busses.push_back(t);
        return busses;
    }
    // The box lists the devices first and then the busses. With three devices, the second bus
    // stands at position 3 + 1 = 4; ChooseOutput subtracts the device count again.
    void FillOutputs() {
        SampleInfo* track = model_.Track();
        ProjektInfo* pi = model_.Project();
        HWND combo = GetDlgItem(kErOutput);
        ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        const int32_t devices = GetActiveAudioOutDeviceCount();
        for (int32_t d = 0; d < devices; ++d) {
            char name[128] = "";
            GetAudioOutDeviceName(d, name, int32_t(sizeof name), 0);
            ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        // The target is a device number unless kBusToBus is set, when it is a track index; the
        // loop below replaces the selection in that case.
        int32_t selection = TrackOutputTarget(track);
        const std::vector<SampleInfo*> busses = Busses();
        for (size_t b = 0; b < busses.size(); ++b) {
            char name[64];
            // The precision limits the read to the size of si_Name and to 63 characters, so the
            // name does not have to end in a zero. An unnamed bus is shown by its number counted
            // from 1.
            if (busses[b]->si_Name[0])
                std::snprintf(name, sizeof name, "%.*s", int(std::min(sizeof name - 1, sizeof busses[b]->si_Name)),
                              busses[b]->si_Name);
            else
                std::snprintf(name, sizeof name, "Track %d", TrackIndexOf(pi, busses[b]) + 1);
            ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            if ((LoadBusFlags(track) & kBusToBus) && TrackIndexOf(pi, busses[b]) == TrackOutputTarget(track))
                selection = devices + int32_t(b);
        }
        ui::SendMessage(combo, CB_SETCURSEL, WPARAM(selection), 0);
    }
    void ChooseOutput(int32_t selection) {
        SampleInfo* track = model_.Track();
        ProjektInfo* pi = model_.Project();
        if (!track || selection < 0) return;
        const int32_t devices = GetActiveAudioOutDeviceCount();
        if (selection < devices) {
            // The flag goes before the device number is written, and below it is set only after
            // the bus index is in, so that a device number is never read as a track index.
            ClearBusBits(track, kBusToBus);
            TrackOutputTarget(track) = selection;
        } else {
            const std::vector<SampleInfo*> busses = Busses();
            // The list is built anew for each choice, so the position is checked against its
            // present length.
            if (size_t(selection - devices) >= busses.size()) return;
            TrackOutputTarget(track) = TrackIndexOf(pi, busses[size_t(selection - devices)]);
            SetBusBits(track, kBusToBus);
        }
        MarkProjectModified(pi, 0);
        MixerRefresh(pi);
    }

    const char* Ext() const { return model_.Track() ? "eo1" : "eo2"; }

    void ReadPreset(const char* name, uint32_t flags) {
        ProjektInfo* pi = model_.Project();
        if (model_.Track()) {
            ReadTrackOrderPreset(pi, model_.Track(), name, flags);
        } else {
            // Zeroed, so that the list has an end behind the codes that the file supplies.
            uint8_t codes[kEffectOrderBytes] = {};
            if (ReadMasterOrderPreset(pi, name, flags, codes)) ApplyMasterEffectOrder(pi, codes);
        }
        model_.Fill(false);
        ShowRows();
    }

    std::string ChosenPreset() {
        const LRESULT sel = ui::SendDlgItemMessage(Handle(), kErPresets, CB_GETCURSEL, 0, 0);
        // Without a selection the box answers CB_ERR, which is negative; the empty name tells
        // callers to do nothing.
        if (sel < 0) return {};
        char name[kMaxPath] = "";
        ui::SendDlgItemMessage(Handle(), kErPresets, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(name));
        return name;
    }

    void ChoosePreset() {
        if (model_.Object()) return;
        const std::string name = ChosenPreset();
        // The flags 3 go with a bare name from the preset box, while LoadPreset passes 0 with the
        // full path from the file dialog.
        if (!name.empty()) ReadPreset(name.c_str(), 3);
    }

    bool AskPath(bool save, std::string* path) {
        const bool track = model_.Track() != nullptr;
        const int32_t title = save ? (track ? kStrSaveTrackOrder : kStrSaveMasterOrder)
                                   : (track ? kStrLoadTrackOrder : kStrLoadMasterOrder);
        return controls::RequestPresetFile(title, track ? kTrackFilter : kMasterFilter, Ext(), save, path);
    }

    void SavePreset() {
        std::string path;
        if (!AskPath(true, &path)) return;
        if (model_.Track()) WriteTrackOrderPreset(model_.Project(), model_.Track(), path.c_str());
        else WriteMasterOrderPreset(model_.Project(), path.c_str());
        ui::SendDlgItemMessage(Handle(), kErPresets, CB_RESETCONTENT, 0, 0);
        controls::FillPresetComboBox(Handle(), kErPresets, Ext());
    }

    void LoadPreset() {
        std::string path;
        if (AskPath(false, &path)) ReadPreset(path.c_str(), 0);
    }

    // The chosen preset's file goes after the user confirmed it.
    void DeletePreset() {
        const std::string name = ChosenPreset();
        if (name.empty()) return;
        // Resolved with the same flags as in ChoosePreset, so the file deleted is the one this
        // entry would load.
        const std::string path = PresetPath(name.c_str(), 3, Ext());
        if (path.empty()) return;
        // Only the answer 1, the first choice, goes on to delete; closing the question in another
        // way keeps the file.
        if (AskTwoChoices(LoadResString(kStrDeletePreset, "The preset will be deleted! Are you sure?"), kStrOk,
                          kStrCancel, nullptr, 0) != 1)
            return;
        std::remove(path.c_str());
        ui::SendDlgItemMessage(Handle(), kErPresets, CB_RESETCONTENT, 0, 0);
        controls::FillPresetComboBox(Handle(), kErPresets, Ext());
    }

    EffectRoutingModel model_;
    // The track or master index, used for the title only; the model has its own master index.
    int32_t index_;
    int32_t batch_;
};

}  // namespace

// Called before each dialog is made; the flag lets the strings and the template be registered just
// once.
void RegisterEffectRoutingTemplate() {
    static bool done = false;
    if (done) return;
    done = true;
    // These texts are fallbacks: an id that the resources already provide keeps its own string.
    for (auto [id, text] : {std::pair<UINT, const char*>{kStrSaveTrackOrder, "Save Track Effect Order"},
                            {kStrLoadTrackOrder, "Load Track Effect Order"},
                            {kStrSaveMasterOrder, "Save Master Effect Order"},
                            {kStrLoadMasterOrder, "Load Master Effect Order"}})
        if (!ui::LoadString(id)) ui::RegisterString(id, text);
    ui::DialogTemplate t = ui::NewDialogTemplate(kEffectRoutingDialogId, "Effect Routing", 300, 300);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(EffectRoutingItem(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, 844, "Routing &Presets", 4, 2, 292, 30);
    add(ControlKind::kComboDropList, kErPresets, "", 10, 14, 130, 12, WS_GROUP);
    add(ControlKind::kButton, kErSave, "&Save", 146, 13, 44, 14);
    add(ControlKind::kButton, kErLoad, "&Load", 194, 13, 44, 14);
    add(ControlKind::kButton, kErDelete, "Delete", 242, 13, 48, 14);
    add(ControlKind::kGroupBox, 850, "Effects", 4, 36, 292, 196);
    add(ControlKind::kListBox, kErEffects, "", 10, 48, 150, 160, WS_TABSTOP);
    add(ControlKind::kButton, kErOnOff, "&On/Off", 10, 212, 48, 14);
    add(ControlKind::kButton, kErEdit, "Edit", 62, 212, 48, 14);
    add(ControlKind::kButton, kErRemove, "Remove", 114, 212, 46, 14);
    add(ControlKind::kStatic, 1136, "Effect Order:", 168, 48, 120, 9);
    add(ControlKind::kButton, kErUp, "Up", 168, 60, 40, 13);
    add(ControlKind::kButton, kErDown, "Down", 212, 60, 40, 13);
    add(ControlKind::kButton, kErOrderReset, "Reset", 168, 78, 56, 14);
    add(ControlKind::kButton, kErOrderAllTracks, "All Tracks", 228, 78, 60, 14);
    // The captions of the copy and paste buttons repeat the image names that OnInitDialog assigns
    // to them.
    add(ControlKind::kButton, kErOrderCopy, "AMCOPY", 168, 96, 56, 14);
    add(ControlKind::kButton, kErOrderPaste, "AMPASTE", 228, 96, 60, 14);
    // This label and 1210 have no named constants. OnInitDialog hides both by number, so a new id
    // here has to be changed there too.
    add(ControlKind::kStatic, 1137, "Effect Settings:", 168, 120, 120, 9);
    add(ControlKind::kStatic, 1210, "(except Gain, AUX Sends,Volume, Pan)", 166, 130, 130, 9);
    add(ControlKind::kButton, kErSettingsAllTracks, "All Tracks", 228, 150, 60, 14);
    add(ControlKind::kButton, kErSettingsCopy, "AMCOPY", 168, 168, 56, 14);
    add(ControlKind::kButton, kErSettingsPaste, "AMPASTE", 228, 168, 60, 14);
    add(ControlKind::kCheckBox, kErAdvancedDyn, "use Advanced Dynamics for Mixer \"Dyn./Limiter\"", 168, 188, 124, 20);
    add(ControlKind::kGroupBox, 1126, "Output", 4, 236, 292, 30);
    add(ControlKind::kComboDropList, kErOutput, "", 10, 248, 180, 12, WS_GROUP);
    add(ControlKind::kButton, kErPlayStop, "&Play/Stop", 4, 280, 60, 14);
    add(ControlKind::kDefButton, IDOK, "&OK", 120, 280, 54, 14);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 180, 280, 54, 14);
    add(ControlKind::kButton, kErHelp, "&Help", 240, 280, 54, 14);
    ui::RegisterDialogTemplate(t);
}

void EditTrackEffectOrder(ProjektInfo* pi, int32_t track) {
    SampleInfo* t = GetVipTrack(pi, track);
    if (!t) return;
    RegisterEffectRoutingTemplate();
    uint8_t kept[kEffectOrderBytes];
    // The dialog writes to the track directly, so the order is kept for Cancel. The order alone is
    // put back; switches, inserts and the chosen output are not part of this copy.
    std::memcpy(kept, t->si_Rt.tr_EffectOrder, sizeof kept);
    CEffectRouting dlg(pi, t, track, 0, 0);
    if (dlg.DoModal() != IDOK && std::memcmp(kept, t->si_Rt.tr_EffectOrder, sizeof kept) != 0)
        PublishOrder(t, kept);
    Refresh(pi);
}

int32_t RunObjectEffectRouting(ProjektInfo* pi, int32_t track, PlayListEntry* o) {
    if (!pi || !o) return 0;
    RegisterEffectRoutingTemplate();
    // Kept before the dialog can touch the chain. Effects are identified by pointer, so this
    // covers order and switches but not their parameters.
    const std::vector<ChainStateEntry> kept = TakeChainState(ObjectChain(o));
    CEffectRouting dlg(pi, nullptr, track, 0, 0, o);
    const bool ok = dlg.DoModal() == IDOK;
    if (!ok) RestoreChainState(ObjectChain(o), kept);
    // Looked up again, because the chain array may have been made or replaced while the dialog was
    // open.
    CAudioEffect* chain = ObjectChain(o);
    // An edit copy stands in for the chain only for the time of an edit, so the object's array
    // must not be released around it.
    if (!chain || !chain->IsEditCopy()) ReleaseEmptyObjectChain(o);
    if (ok) Refresh(pi);
    else MixerUpdateButtonStates(pi);
    return ok ? 1 : 0;
}

int32_t EditMasterEffectOrder(ProjektInfo* pi, int32_t master, int32_t batch) {
    int32_t* count = nullptr;
    CAudioEffect*** slots = GetMasterFxChainSlots(pi, &count, master);
    if (!slots) return 0;
    // Makes the chain when the array, its count or its first slot is missing, so that the dialog
    // has effects to list.
    if (!*slots || !count || *count <= 0 || !(*slots)[0]) CreateMasterEffectChain(pi);
    RegisterEffectRoutingTemplate();
    CEffectRouting dlg(pi, nullptr, master, master, batch);
    const bool was = (pi->pi_Flags & kProjectAdvancedDynamics) != 0;
    dlg.advancedDyn = was;
    const bool ok = dlg.DoModal() == IDOK;
    // Changes to the chain are already in force by now; the answer decides only about this flag
    // and the return value.
    if (ok && !batch && dlg.advancedDyn != was) {
        if (dlg.advancedDyn) pi->pi_Flags |= kProjectAdvancedDynamics;
        else pi->pi_Flags &= ~kProjectAdvancedDynamics;
        // Switches off the dynamics effect that the mixer used until now, so that it does not go
        // on working beside the new one: after checking the box that is number 4, after clearing
        // it number 76.
        MasterEffectSwitch(pi, was ? 76 : 4, kSwitchOff, 0);
    }
    MixerRefresh(pi);
    return ok ? 1 : 0;
}

}  // namespace mixer
