#pragma once
// Standard controls as child windows and dialogs made from registered templates.
//
// Controls notify their parent as WM_COMMAND (LOWORD(wParam) id, HIWORD(wParam) code,
// lParam the control's handle): buttons BN_CLICKED, edits EN_CHANGE (also for text set
// through the API), combo boxes CBN_SELCHANGE / CBN_EDITCHANGE and list boxes
// LBN_SELCHANGE (user changes only, not CB_SETCURSEL / LB_SETCURSEL / LB_SETSEL; list
// boxes with LBS_MULTIPLESEL or LBS_EXTENDEDSEL send it for each change of the selection).
// Sliders and scroll bars send WM_HSCROLL / WM_VSCROLL (LOWORD(wParam) SB_* code, HIWORD(wParam) position,
// lParam the control). They take the control messages of Types.h (BM_*, CB_*, LB_*, EM_*,
// PBM_*, TBM_*, SBM_*) and WM_SETTEXT / WM_GETTEXT. Everything here is for the ui thread.
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Control : public Window {
public:
    explicit Control(ControlKind kind);
    ~Control() override;
    // style: WS_CHILD is added; rect in the parent's client coordinates (pixels).
    bool CreateControl(const char* text, uint32_t style, const RECT& rect, HWND parent, int32_t id);
    ControlKind Kind() const { return kind_; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    WindowClass GetWindowClass() const override;

    struct Native;  // toolkit side

private:
    ControlKind kind_;
    Native* native_ = nullptr;
};

// The control kind behind a handle; false for windows that are no standard control.
bool GetControlKind(HWND hwnd, ControlKind* kind);

class Dialog : public Window {
public:
    // parent: the owner, may be null. A modal dialog blocks the input of all other windows.
    explicit Dialog(int32_t templateId, HWND parent = nullptr);
    ~Dialog() override;

    // Runs the dialog in a nested loop until EndDialog; returns its result, -1 when the
    // template is missing or the window could not be made.
    int DoModal();
    // Modeless: the dialog stays open until EndDialog or DestroyWindow.
    bool Create();
    // Modal: ends the loop with result; modeless: destroys the window.
    bool EndDialog(int result);
    // A modal dialog that lets the other windows take input again (false) while its loop goes
    // on, and blocks them again (true); nothing for a modeless one.
    void BlockOtherWindows(bool block);

    int32_t TemplateId() const { return templateId_; }

    // After the controls exist (WM_INITDIALOG). Default: UpdateData(false), true = put the
    // focus on the first control that takes it.
    virtual bool OnInitDialog();
    // IDOK (button or Enter): UpdateData(true), then EndDialog(IDOK).
    virtual void OnOK();
    // IDCANCEL (button, Escape or closing the window): EndDialog(IDCANCEL).
    virtual void OnCancel();
    // For kCustom items: the window to create (the dialog keeps ownership of nothing it
    // returns). Default null = a plain child window owned by the dialog.
    virtual Window* CreateCustomControl(const DialogItem& item);

    bool SetDlgItemText(int32_t id, const char* text);
    int GetDlgItemText(int32_t id, char* buffer, int size) const;
    std::string GetDlgItemText(int32_t id) const;
    bool SetDlgItemInt(int32_t id, int value);
    // ok (may be null): false when the text is no number.
    int GetDlgItemInt(int32_t id, bool* ok = nullptr) const;
    bool CheckDlgButton(int32_t id, UINT check);
    UINT IsDlgButtonChecked(int32_t id) const;

    // Data exchange: the member must outlive the dialog. Ints go to edits and statics as
    // text, to combo and list boxes as the selection, to sliders, scroll bars and
    // progress bars as the position; bools to check and radio buttons; strings as text.
    void BindInt(int32_t id, int* value);
    void BindBool(int32_t id, bool* value);
    void BindString(int32_t id, std::string* value);
    // save: controls -> members (false when an int edit holds no number: the members keep
    // their values and the focus goes to that control); else members -> controls.
    bool UpdateData(bool save);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(MSG& msg) override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    WindowClass GetWindowClass() const override;

private:
    struct Binding {
        int32_t id;
        int kind;  // 0 int, 1 bool, 2 string
        void* value;
    };
    bool Build(bool modal);
    int32_t templateId_;
    HWND owner_;
    bool modal_ = false;
    std::vector<std::unique_ptr<Window>> controls_;
    std::vector<Binding> bindings_;
};

// The same on any window with children.
bool SetDlgItemText(HWND dlg, int32_t id, const char* text);
int GetDlgItemText(HWND dlg, int32_t id, char* buffer, int size);
bool SetDlgItemInt(HWND dlg, int32_t id, int value);
int GetDlgItemInt(HWND dlg, int32_t id, bool* ok);
bool CheckDlgButton(HWND dlg, int32_t id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int32_t id);
LRESULT SendDlgItemMessage(HWND dlg, int32_t id, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ui
