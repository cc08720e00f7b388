#pragma once
// Views: child windows of a frame showing a document. For the ui thread.
#include "platform/ui/Frame.h"
#include "platform/ui/Window.h"

namespace ui {

class Document;

class View : public Window {
public:
    View();
    ~View() override;

    // Creates the view as the frame's client window (id kIdwPaneFirst), attaches it to doc
    // (may be null) and makes it the frame's active view when the frame has none.
    bool CreateView(FrameWindow* frame, Document* doc, uint32_t style = WS_CHILD | WS_VISIBLE,
                    int32_t id = kIdwPaneFirst, uint32_t exStyle = 0);
    Document* GetDocument() const { return document_; }
    FrameWindow* GetParentFrame() const { return frame_; }

    // After the frame is shown. Default: OnUpdate(nullptr, 0, nullptr).
    virtual void OnInitialUpdate();
    // The document changed. Default: invalidates the whole view.
    virtual void OnUpdate(View* sender, LPARAM hint, void* hintObject);
    // WM_PAINT's default: between BeginPaint and EndPaint.
    virtual void OnDraw(DC* dc) { (void)dc; }
    // The print commands (Print.h): draws the page, printRect being the area printed.
    // Default: OnDraw.
    virtual void OnPrint(DC* dc, const RECT& printRect) {
        (void)printRect;
        OnDraw(dc);
    }
    // The frame made it (de)active.
    virtual void OnActivateView(bool activate, View* activated, View* deactivated);

    // Own map, then the document's.
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Template-made views delete themselves after their window is gone.
    bool autoDelete = false;

protected:
    void OnFinalDestroy() override;

private:
    friend class Document;
    void Detach();
    Document* document_ = nullptr;
    FrameWindow* frame_ = nullptr;
};

}  // namespace ui
