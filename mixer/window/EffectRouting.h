#pragma once
// "Effect Routing": the order of a track's stages and the effects of a master section's or an
// object's chain, reordered and switched in a list, with the order presets (".eo1" track, ".eo2"
// master), the order clipboard and the effect-settings clipboard. Every change of a track order
// is handed to the render whole (core/RtTrackSets.h), so playback hears it from the next buffer.
// thread: ui. Not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
class CAudioEffect;

namespace mixer {

constexpr int32_t kEffectRoutingDialogId = 2149;
// Controls of the dialog.
enum : int32_t {
    kErPresets = 572, kErSave = 191, kErLoad = 190, kErDelete = 194, kErEffects = 1007, kErOnOff = 514,
    kErEdit = 858, kErRemove = 863, kErUp = 857, kErDown = 117, kErOrderReset = 861, kErOrderAllTracks = 862,
    kErOrderCopy = 515, kErOrderPaste = 516, kErSettingsCopy = 517, kErSettingsPaste = 518,
    kErSettingsAllTracks = 864, kErAdvancedDyn = 767, kErOutput = 859, kErPlayStop = 189, kErHelp = 9,
};

// Row icons: 0 off, 1 on, 3 absent, 4 FX Inserts collapsed, 5 fixed stage or FX Inserts expanded.
enum : int32_t { kIconOff = 0, kIconOn = 1, kIconAbsent = 3, kIconCollapsed = 4, kIconFixed = 5 };
// Row operations and their results.
enum : int32_t { kRowOnOff = 1, kRowEdit = 2, kRowSelect = 3, kRowRemove = 4, kRowMove = 5 };

struct RoutingRow {
    enum Kind { kOrder, kInsert, kMaster } kind;
    int32_t code;           // order rows
    int32_t type;           // insert and master rows
    CAudioEffect* effect;   // master rows, present inserts
    int32_t icon;
    std::string text;
};

// The rows and their operations, without the window (track context: track set; master: none).
class EffectRoutingModel {
public:
    // Object context: track null, the rows are the effects of the object's first insert chain.
    EffectRoutingModel(ProjektInfo* pi, SampleInfo* track, int32_t master = 0, PlayListEntry* object = nullptr);
    void Fill(bool reselect = false);
    // 0 nothing done, 1 done, 2 done with an FX Inserts or compound row involved. row -1: selected.
    int32_t RowCommand(int32_t operation, int32_t row);
    // Move up and down with the selection following (the dialog's buttons).
    void MoveUp();
    void MoveDown();

    const std::vector<RoutingRow>& Rows() const { return rows_; }
    int32_t Selected() const { return selected_; }
    void Select(int32_t row) { selected_ = row; }
    bool RemoveEnabled() const { return removeEnabled_; }
    SampleInfo* Track() const { return track_; }
    ProjektInfo* Project() const { return pi_; }
    int32_t Master() const { return master_; }
    PlayListEntry* Object() const { return object_; }

private:
    void AddOrderRows(bool secondPass);
    void AddInsertRows();
    void AddMasterRows();
    int32_t OrderIcon(int32_t code) const;
    CAudioEffect* Chain() const;

    ProjektInfo* pi_;
    SampleInfo* track_;
    int32_t master_;
    PlayListEntry* object_;
    std::vector<RoutingRow> rows_;
    int32_t selected_ = 0;
    int32_t fxRow_ = -1;
    int32_t insertRows_ = 0;
    int32_t rememberedCode_ = 0;
    int32_t rememberedType_ = 0;
    bool removeEnabled_ = false;
};

// The FX Inserts expansion flag, program-wide (off at start).
extern bool FxInsertsExpanded;

// The dialog for a track (host {3, track}); Cancel puts the 20 order bytes back, switches and
// inserts changed meanwhile stay.
void EditTrackEffectOrder(ProjektInfo* pi, int32_t track);
// 1 when the dialog ended with OK; 0 without that master section.
int32_t EditMasterEffectOrder(ProjektInfo* pi, int32_t master, int32_t batch);

// The dialog over an object's insert chain (host {2, track}): its order and switches; OK keeps
// them, otherwise they are put back. An empty chain array is dropped after, unless an editing
// of the chains is open (that editing decides). 1 when the dialog ended with OK.
int32_t RunObjectEffectRouting(ProjektInfo* pi, int32_t track, PlayListEntry* object);

// The master chain reordered after codes (ended by 0): 0 without a chain, else 1.
int32_t ApplyMasterEffectOrder(ProjektInfo* pi, const uint8_t* codes);
// 302 -> 2, 303 -> 69, 304 -> 71, 305 -> 70, 306 -> 38; else 0. And the numbers of chain types.
int32_t MasterEffectNumberFromType(int32_t type);
int32_t EffectNumberFromType(int32_t type);

// Presets. flags 1: name is a file of the preset folder; 2: the extension is added. 0 when the
// file cannot be opened, else 1.
int32_t WriteTrackOrderPreset(ProjektInfo* pi, SampleInfo* track, const char* path);
int32_t ReadTrackOrderPreset(ProjektInfo* pi, SampleInfo* track, const char* name, uint32_t flags);
int32_t WriteMasterOrderPreset(ProjektInfo* pi, const char* path);
int32_t ReadMasterOrderPreset(ProjektInfo* pi, const char* name, uint32_t flags, uint8_t* codes);

// The order clipboard and the effect-settings clipboard of tracks.
bool OrderClipboardFilled();
void CopyTrackEffectSettings(ProjektInfo* pi, SampleInfo* track);
int32_t PasteTrackEffectSettings(ProjektInfo* pi, SampleInfo* track);
void FreeEffectSettingsClipboards();

// The dialog's template and strings (made once).
void RegisterEffectRoutingTemplate();

}  // namespace mixer
