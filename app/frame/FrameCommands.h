#pragma once
// The commands of the main frame and of the application: the refusals ahead of the command
// route (while recording, while the time-stretch patcher is open, while the shortcut editor
// captures a key), the frame's window, workspace and web-page commands, the application's
// own commands, the key pre-translation with the program-wide input state it records, and
// the log of CD writing. thread: ui.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/doc/CommandHooks.h"
#include "platform/ui/Types.h"

// ---- input state (read by the track view and the playback code; LastInputKind in
// app/doc/CommandHooks.h) ----------------------------------------------------------------
extern int32_t KeyHeld;
extern int32_t KeyRepeated;
extern int32_t ShortcutsEnabled;
// The mixer's value editors turn the shortcuts off while they have the focus.
void EnableShortcuts();
void DisableShortcuts();

bool IsEditWindow(HWND hwnd);
bool IsLetterKey(UINT key);
bool IsDigitKey(UINT key);
bool IsEditKey(UINT key);

// Before any window sees msg: records the input state, lets Escape end a pending mouse edit,
// makes the arrows jog while scrubbing. False when msg must not go to the accelerators (an
// edit key typed into an edit control, shortcuts off).
bool PreTranslateInput(const MSG& msg);

// Private messages of the mixer and plug-in code to the main frame (svc::mixerui::FrameMessage).
constexpr UINT kMsgOpenObjectEditor = 0x400 + 117, kMsgMixerNotify = 0x400 + 119, kMsgObjectTrackValue = 0x400 + 123,
               kMsgSurroundTarget = 0x400 + 127, kMsgPluginNotify = 0x400 + 145;
// The thread message the end-of-session signals become (CKor4App::OnThreadMessage).
constexpr UINT kMsgEndSession = 0x400 + 211;

// ---- refusals and handlers ---------------------------------------------------------------
// The shortcut editor's key field.
constexpr int32_t kShortcutKeyField = 449;
// True when the command must not run now (its update, when there is one, was disabled).
bool MainFrameRefuses(UINT id, int code, void* extra);
// The frame's own handlers; true when id is one of them.
bool MainFrameCommand(UINT id, int code, void* extra);
// The application's commands (about, raw sample import, system options, language); true
// when id is one of them.
bool AppCommand(UINT id, int code, void* extra);
// The messages and captions these commands show that the string table lacks (again: nothing).
void EnsureDocCommandStrings();
// WM_INITMENU: the last input kind records that a menu opened.
void NoteMenuOpened();

// The web page of key in section "Web" of "bitmaps/surface.ini" (fallback the string
// fallbackId): only http and https addresses up to 512 characters, false otherwise.
bool OpenSurfacePage(const char* key, int32_t fallbackId);
// Command 33903: the welcome page of [Internet Connection] "WelcomePage" (http or https only;
// nothing without one) with the language query, in the browser. WelcomePageUrl is the address
// it opens (empty: none).
std::string WelcomePageUrl();
bool OpenWelcomePage();

// A window-list entry cut after the first '.' with three characters and a blank behind it
// (the caption's details after the file extension go).
std::string TrimWindowListText(const std::string& text);

// ---- the CD-writing log ----------------------------------------------------------------
// Nested opens share one file; it is appended to, never truncated.
class CdLog {
public:
    ~CdLog();
    std::string m_Path;
    int32_t Open(const char* fileName);
    int32_t Close(int32_t force);
    // type 0 notice, 1 warning, 2 error, 3 fatal error; others ignored.
    int32_t Report(int32_t type, const char* text);
    bool IsOpen() const { return m_File != nullptr; }
    int32_t Nesting() const { return m_Count; }

private:
    std::FILE* m_File = nullptr;
    int16_t m_Count = 0;
};
CdLog& TheCdLog();
