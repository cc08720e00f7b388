#pragma once
// The main frame's tool bars: five customisable button bars drawn from one catalogue of
// every button, whose layouts are kept per workspace in the "_TB.ini" companion of the
// settings file, the workspace selector bar and the text bar with its four window buttons.
// For the ui thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"

class CKor4App;

// Bar ids and the tool-bar resource (default buttons and images) of each.
constexpr UINT kBarTools = 0xE800;        // resource 2
constexpr UINT kBarPosition = 19394;      // resource 3
constexpr UINT kBarRange = 19398;         // resource 165
constexpr UINT kBarPlayback = 19397;      // resource 211
constexpr UINT kBarMouseMode = 19399;     // resource 258
constexpr UINT kBarWorkspace = 59394;
constexpr UINT kBarText = 59395;
constexpr int32_t kWorkspaceComboId = 1098;
// Drop-down buttons: undo, redo, save.
constexpr UINT kCmdUndo = 32968;
constexpr UINT kCmdRedo = 32969;

// One catalogue row: the command (0 separator), its image in the combined list and the
// first image of its bar.
struct ToolBarButtonRow {
    UINT command;
    int32_t image;
    int32_t firstImage;
};
// The five tool-bar resources in catalogue order (2, 211, 3, 165, 258): image counts and
// first images.
void GetToolBarImageCounts(int32_t counts[5], int32_t firsts[5]);
// The default buttons of a tool-bar resource (0 separators), empty for an unknown id.
const std::vector<UINT>& ToolBarResourceButtons(int32_t resourceId);
// Rebuilds the program-wide catalogue; returns its size.
int32_t BuildToolBarButtonTable();
const std::vector<ToolBarButtonRow>& ToolBarButtonTable();

// Layout entry of a bar: section "<bar id>" (workspace 0) or "<bar id>_<workspace>", key
// "<bar id>1", value "n,id,...," with n the count.
std::string ToolBarLayoutSection(UINT barId, int32_t workspace);
std::string ToolBarLayoutKey(UINT barId);
// "n,id,...": the first n ids after the count (missing ones 0).
std::vector<UINT> ParseToolBarLayout(const char* value);
std::string FormatToolBarLayout(const std::vector<UINT>& ids);
// The value holds a count within the catalogue's size and exactly that many ids.
bool ToolBarLayoutValid(const char* value);

class CUniToolBar : public ui::ToolBar {
public:
    CUniToolBar();
    // Creates the bar with the layout of the current workspace from the tool-bar file, or
    // (classic bars) with the resource's buttons.
    bool CreateBar(ui::FrameWindow* frame, UINT barId, int32_t resourceId, bool storedLayout = true);
    // Buttons of the stored layout (or the resource's defaults) for the workspace; ids not
    // in the catalogue are left out; an empty layout gives one separator. file: the
    // tool-bar file (null: the app's).
    void LoadLayout(UINT barId, int32_t resourceId, int32_t workspace, const char* file = nullptr);
    void SaveLayout(UINT barId, int32_t workspace, const char* file = nullptr);
    void ResetLayout(int32_t resourceId);
    // The customise dialog over the program-wide catalogue; true when OK changed the bar.
    bool Customize();
    // The command ids shown, 0 for separators.
    std::vector<UINT> Commands() const;
    // The tips again, after the shortcut table changed.
    void RefreshTips();
    UINT BarId() const { return m_BarId; }
    int32_t ResourceId() const { return m_ResourceId; }

private:
    void SetCommands(const std::vector<UINT>& ids);
    UINT m_BarId = 0;
    int32_t m_ResourceId = 0;
};

class CWorkSpaceToolBar : public ui::ControlBar {
public:
    CWorkSpaceToolBar();
    bool CreateBar(ui::FrameWindow* frame);
    // Lists the workspaces of the kind (1 virtual projects, 0 wave projects).
    void FillWorkspaces(int32_t virtualProjects);
    bool ShowsVirtualList() const { return m_VirtualList != 0; }
    void SelectWorkspaceItem(int32_t workspaceId);
    HWND Combo() const { return m_Combo.Handle(); }
    SIZE CalcFixedSize() const override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    ui::Control m_Combo;
    int32_t m_LabelEnd = 0;
    int32_t m_VirtualList = 0;
    std::vector<int32_t> m_Ids;
};

class CTextToolBar : public ui::ControlBar {
public:
    CTextToolBar();
    bool CreateBar(ui::FrameWindow* frame);
    SIZE CalcFixedSize() const override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    HWND Button(int i) const { return m_Buttons[i].Handle(); }

private:
    ui::Control m_Buttons[4];
};

// thread: ui. Into the tool-bar file: the menu layout of the workspace ("MenuConfigEntries"
// and "L<n>"), when the menu layout has one.
void WriteMenuLayout(const char* tbFile, int32_t workspace);
// thread: ui. Into the tool-bar file: "WorkspaceSetup" and one "Workspace<n>" section per
// workspace of the list, when a workspace list exists (else the file keeps what it has).
void WriteWorkspaceList(const char* tbFile);

int32_t CurrentWorkspace();

// The flat bar of that id back to its tool-bar resource's buttons; false without flat bars.
bool ResetToolBarButtons(UINT barId, int32_t resourceId);
// The customise dialog of the flat bar of that id; true when its buttons were changed.
bool CustomizeToolBar(UINT barId);
