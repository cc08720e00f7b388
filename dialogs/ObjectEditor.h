#pragma once
// The object editor: one modeless window in which the user edits one object of a virtual
// project live (name, position, length and loop, fades and curves, level, gain, pan, colours),
// with the copy taken at the opening to decide whether it changed, to restore it on Cancel and
// to record one undo step when the editing ends; and the object pan settings dialog.
// Window tier, ui thread.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
struct PlayListEntry;

constexpr int32_t kOeEffects = 2151, kOeFades = 2152, kOeTimePitch = 2153, kOeMini = 2164, kOeMax = 2165,
                  kOeMidi = 2114, kOePanSettings = 2158;
constexpr uint32_t kMsgReopenObjectEditor = 0x400 + 117;  // 1141: wParam 0 nothing, 1 open, 2 open and focus the view
constexpr uintptr_t kOeRedrawTimer = 1;
constexpr uint32_t kOeRedrawDelayMs = 200;

// Opens the editor on the object (none: the first selected one of the track, else of any
// track); closes an open editor instead (a toggle).
void OpenObjectEditor(ProjektInfo* pi, int32_t track, PlayListEntry* ple);
// Closes an open editor of the project (any project for null); an undo step unless discard.
void CloseObjectEditor(ProjektInfo* pi, int32_t discard);
PlayListEntry* FindSelectedObject(ProjektInfo* pi, int32_t track);
PlayListEntry* GetObjectEditorObject();
// The object's record is being freed (project closed, undo restored): an editor on it closes
// without touching it.
void ForgetObjectInEditor(PlayListEntry* ple);
// The editor follows the selection: the same object repaints, another one reopens the editor
// on it, none leaves the editor empty.
void SetObjectEditorObject(ProjektInfo* pi, PlayListEntry* ple, int32_t discard);
// Every control shows the object anew.
void RefreshObjectEditor();
void RefreshObjectEditorAux();
void RefreshObjectEditorPlugins();
void RefreshObjectEditorNavigation();
// The main frame's message 1141: opens the editor on the object of the current project.
void ReopenObjectEditor(uintptr_t wParam, intptr_t lParam);
// The open editor's window and template (null, 0 when none is open).
HWND ObjectEditorWindow();
ProjektInfo* ObjectEditorProject();
int32_t ObjectEditorTemplate();
// The editor's title changed mark: the object differs from the copy.
bool ObjectEditorChanged();
// The effect editors of an object: 2 the equalizer, 4 the dynamics, 69 the distortion, 70 the
// plug-in graph's chain editor, 73 the AUX routing (two sends), 75 the pan settings; the others
// are not built yet.
int32_t EditObjectEffect(ProjektInfo* pi, int32_t track, PlayListEntry* ple, int32_t number, int32_t options);
// The pan settings dialog; 1 OK, else the four pan values are back as they were.
int32_t RunObjectPanSettings(ProjektInfo* pi, PlayListEntry* ple);
void RegisterObjectEditorTemplates();
namespace controls { class CVujKnob; }
// A knob of the editor's dialogs on the item id: a dark face with a coloured ring.
bool SetupObjectKnob(controls::CVujKnob& knob, HWND dialog, int32_t id, int16_t maximum, int16_t special,
                     int32_t value, uint32_t ringColour);

// Test seam: the editor's redraw timer and the project redraw it leads to. Empty: the window
// layer's timer and the project window's redraw.
struct ObjectEditorTimerCalls {
    uintptr_t (*SetTimer)(HWND window, uintptr_t id, uint32_t ms) = nullptr;
    bool (*KillTimer)(HWND window, uintptr_t id) = nullptr;
    void (*RedrawProject)(ProjektInfo* pi) = nullptr;
};
extern ObjectEditorTimerCalls g_ObjectEditorTimer;
