#pragma once
// The application object: the settings-file primitives every subsystem reads and writes
// its configuration through, start-up in its fixed order, the guarded message pump and
// the orderly shutdown. Everything here is for the ui thread unless it says otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"

namespace ui { class Window; class FrameWindow; }
struct ProjektInfo;

class CKor4App : public ui::Application {
public:
    // Builds the settings-file path (configuration folder, program name, ".ini").
    CKor4App(int& argc, char** argv);
    ~CKor4App() override;

    // ---- settings-file primitives; file null = the settings file --------------------
    // Lines in string values are stored as the byte pair 0x8D 0x8A (CR LF turned round on
    // the way back), so a multi-line text stays on one ini line.
    virtual int32_t IniGetInt(const char* section, const char* key, int32_t defaultValue,
                              const char* file = nullptr);
    // Copies at most size - 1 characters and terminates; returns the length copied.
    virtual int32_t IniGetText(const char* section, const char* key, const char* defaultValue, char* buffer,
                               int32_t size, const char* file = nullptr);
    // At most 259 characters; valid until the next call on this thread.
    virtual const char* IniGetString(const char* section, const char* key, const char* defaultValue,
                                     const char* file = nullptr);
    virtual int32_t IniWriteInt(const char* section, const char* key, int32_t value);
    // A null value deletes the key.
    virtual int32_t IniWriteString(const char* section, const char* key, const char* value);
    int32_t IniWriteStringEx(const char* section, const char* key, const char* value, const char* file);
    int32_t IniWriteIntEx(const char* section, const char* key, int32_t value, const char* file);
    int32_t IniWriteIntToFile(const char* section, const char* key, int32_t value, const char* file);
    // Read as text with the default formatted "%ld", so signed values survive.
    int32_t IniGetIntEx(const char* section, const char* key, int32_t defaultValue, const char* file = nullptr);
    int32_t IniWriteDouble(const char* section, const char* key, double value);
    double IniGetDouble(const char* section, const char* key, double defaultValue);

    // The settings file; a caller may point it at another file for the length of one
    // call sequence (never across a message loop) and must restore it.
    char m_IniPath[260] = {};
    std::string TbIniPath() const;  // the companion "_TB.ini"

    // ---- life ---------------------------------------------------------------------------
    // false: the process ends without a message loop.
    virtual bool InitInstance();
    // Shutdown; returns the exit code.
    virtual int ExitInstance();
    // One message under the crash guard.
    void ProcessMessage(MSG& msg) override;
    bool IsIdleMessage(const MSG& msg) override;
    // kMsgEndSession: the session ends (SIGTERM, SIGHUP); the program ends without asking.
    void OnThreadMessage(const MSG& msg) override;
    void EndSessionWithoutAsking();
    bool m_EndingSession = false;

    // The display font as read from section "Font" and the copy compared at exit.
    LOGFONT m_LogFont{};
    LOGFONT m_SavedLogFont{};
    HFONT m_DisplayFont = nullptr;
    HFONT m_SmallFont = nullptr;
    // The files named on the command line, program name excluded.
    std::vector<std::string> m_Args;
    ui::HCURSOR m_Cursors[9] = {};
    // The steps start-up and shutdown went through, in order (for diagnostics and tests).
    std::vector<std::string> m_Steps;
    bool m_FileOpenedFromCommandLine = false;

    // ---- project windows (app/doc/ProjectWindows.cpp) ---------------------------------------
    // Makes the project GlobalNewProjectParams describes and its window (windows only on
    // the main thread); the result in GlobalNewProjekt.
    void OpenNewProjectWindow();
    // Gives an open project without window its window; the window, or null.
    void* ShowProjectWindow(ProjektInfo* pi);

    // ---- recent-file list (app/doc/RecentFiles.cpp) -------------------------------------------
    // A project's side file is entered under the name of the file the user opened
    // (".HDP" as ".WAV", ".WA0"/".WA1" as ".HDP", ".HMP" ".MP3", ".HAP" ".AIF", ".HGP" ".OGG",
    // ".HPP" ".MPG"); an empty path adds nothing.
    void AddToRecentFileList(const char* path);
    // The recent-file commands; everything else goes to the base.
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    // Records the input state and keeps edit keys typed into edit controls away from the
    // accelerators (app/frame/FrameCommands.h).
    bool PreTranslateMessage(MSG& msg) override;

private:
    bool m_GlobalBuilt = false;
};

// The one application object, null before it is made and after it is gone.
CKor4App* TheApp();
// Its constructor and destructor say which object runs (null: none).
void SetTheApp(CKor4App* app);

// Main-frame seam: the frame start-up makes (replaced by the document frame once
// projects open in windows of their own). Returns the frame's window or null.
ui::Window* CreateMainFrameWindow(CKor4App* app);
// Destroys the frame object (its window first when still open).
void DestroyMainFrameWindow();
