// Documents, document templates and views.
#include "platform/ui/Document.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Print.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/View.h"

#include <algorithm>

namespace ui {

namespace {
// Built on the first call, so a template registered during another file's static initialization
// still finds a constructed list. The pointers are not owned.
std::vector<DocTemplate*>& Templates() {
    static std::vector<DocTemplate*> v;
    return v;
}
}  // namespace

// ---- Document -------------------------------------------------------------------------

Document::Document() = default;

// closing_ is set first so that nothing done here can start OnCloseDocument on a half-destroyed
// object. Views that outlive the document lose their pointer to it; otherwise their later Detach
// would call into freed memory.
Document::~Document() {
    closing_ = true;
    for (View* v : std::vector<View*>(views_)) v->document_ = nullptr;
    if (template_) template_->RemoveDocument(this);
}

void Document::SetTitle(const char* title) {
    title_ = title ? title : "";
    for (View* v : views_)
        if (FrameWindow* f = v->GetParentFrame(); f && f->Handle()) f->OnUpdateFrameTitle();
}

void Document::SetPathName(const char* path) {
    path_ = path ? path : "";
    // "/songs/a.txt" gives the title "a.txt", a path without a slash is the title as a whole, and
    // one ending in a slash gives an empty title.
    size_t slash = path_.find_last_of('/');
    SetTitle(slash == std::string::npos ? path_.c_str() : path_.c_str() + slash + 1);
}

void Document::AddView(View* view) {
    if (!view || std::find(views_.begin(), views_.end(), view) != views_.end()) return;
    // A view belongs to one document at most. Taking the last view from an autoDelete document
    // closes and deletes that document, so the caller must not use the old one afterwards.
    if (view->document_ && view->document_ != this) view->document_->RemoveView(view);
    views_.push_back(view);
    view->document_ = this;
}

void Document::RemoveView(View* view) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return;
    views_.erase(it);
    if (view->document_ == this) view->document_ = nullptr;
    // This may delete the document, so nothing may touch a member after it, here or in the caller.
    // closing_ keeps a close already under way from starting a second one when its last view goes.
    if (views_.empty() && autoDelete && !closing_) OnCloseDocument();
}

void Document::UpdateAllViews(View* sender, LPARAM hint, void* hintObject) {
    // The loop runs over a copy because an OnUpdate may add or remove views, which would
    // invalidate iterators into views_.
    for (View* v : std::vector<View*>(views_))
        if (v != sender && v->Handle()) v->OnUpdate(sender, hint, hintObject);
}

bool Document::OnNewDocument() {
    path_.clear();
    modified_ = false;
    return true;
}

bool Document::OnOpenDocument(const char* path) {
    SetPathName(path);
    modified_ = false;
    return true;
}

bool Document::OnSaveDocument(const char*) {
    modified_ = false;
    return true;
}

void Document::OnCloseDocument() {
    if (closing_) return;
    // Set before any frame is destroyed: each view that goes calls RemoveView, and the last one
    // would otherwise come back here and delete the document in the middle of this method.
    closing_ = true;
    // Frames go first; their views leave the list as they are destroyed.
    std::vector<HWND> frames;
    // Handles are kept instead of frame pointers because IsWindow can test a handle after its
    // frame is gone. Two views in one frame list the same handle twice; the second is then
    // skipped.
    for (View* v : views_)
        if (FrameWindow* f = v->GetParentFrame(); f && f->Handle()) frames.push_back(f->Handle());
    for (HWND f : frames)
        if (IsWindow(f)) DestroyWindow(f);
    // Views still listed had no frame window to take them down. They are cut loose so that they
    // never call back into this document.
    for (View* v : std::vector<View*>(views_)) v->document_ = nullptr;
    views_.clear();
    // The template must drop its pointer before the delete, or its list would hold a dead
    // document. After the delete the caller may not use the object.
    if (template_) template_->RemoveDocument(this);
    if (autoDelete) delete this;
}

bool Document::CanCloseFrame(FrameWindow* frame) {
    // Views without a frame do not count, and neither does a second view inside the same frame;
    // only a different frame lets this one go without asking SaveModified.
    for (View* v : views_)
        if (v->GetParentFrame() && v->GetParentFrame() != frame) return true;
    return SaveModified();
}

bool Document::OnCmdMsg(UINT id, int code, void* extra) {
    if (CmdTarget::OnCmdMsg(id, code, extra)) return true;
    if (id != ID_FILE_CLOSE) return false;
    if (code == kCommandUpdate) return true;
    if (code != 0 && code != 1) return false;
    // Every frame must agree before any closes.
    for (View* v : std::vector<View*>(views_))
        if (FrameWindow* f = v->GetParentFrame(); f && !CanCloseFrame(f)) return true;
    // With autoDelete the object is gone after this call, so only a constant is returned. A
    // refusal above also returns true: the command counts as handled and travels no further.
    OnCloseDocument();
    return true;
}

// ---- DocTemplate ------------------------------------------------------------------------

DocTemplate::DocTemplate(const char* menuName, DocumentFactory document, FrameFactory frame, ViewFactory view)
    : menuName_(menuName ? menuName : ""),
      makeDocument_(std::move(document)),
      makeFrame_(std::move(frame)),
      makeView_(std::move(view)) {}

DocTemplate::~DocTemplate() {
    for (Document* d : std::vector<Document*>(documents_)) {
        // Cleared first so that OnCloseDocument does not call RemoveDocument on a template being
        // destroyed. No frame is asked here, and a document without autoDelete lives on with no
        // template.
        d->template_ = nullptr;
        d->OnCloseDocument();  // may delete d
    }
    documents_.clear();
    RemoveDocTemplate(this);
}

HMENU DocTemplate::GetMenu() const { return menuName_.empty() ? nullptr : LoadMenu(menuName_.c_str()); }

void DocTemplate::AddDocument(Document* doc) {
    if (!doc || std::find(documents_.begin(), documents_.end(), doc) != documents_.end()) return;
    if (doc->template_ && doc->template_ != this) doc->template_->RemoveDocument(doc);
    documents_.push_back(doc);
    doc->template_ = this;
}

// Only unlinks the document; deleting it is left to the caller or to OnCloseDocument.
void DocTemplate::RemoveDocument(Document* doc) {
    auto it = std::find(documents_.begin(), documents_.end(), doc);
    if (it == documents_.end()) return;
    documents_.erase(it);
    if (doc->template_ == this) doc->template_ = nullptr;
}

MdiChild* DocTemplate::CreateFrameFor(Document* doc, uint32_t style, int32_t resourceId, const RECT* rect) {
    auto* main = dynamic_cast<MdiFrame*>(GetMainFrame());
    if (!main || !main->Handle() || !makeFrame_ || !makeView_) return nullptr;
    MdiChild* frame = makeFrame_();
    if (!frame) return nullptr;
    const char* title = doc ? doc->GetTitle().c_str() : "";
    // Hidden until InitialUpdateFrame shows and activates it.
    if (!frame->CreateChild(title, style & ~WS_VISIBLE, main, rect, resourceId)) {
        delete frame;
        return nullptr;
    }
    // Ownership changes here: before this point a failure deletes the frame directly, after it the
    // failure paths only destroy its window.
    frame->autoDelete_ = true;
    View* view = makeView_();
    if (!view) {
        DestroyWindow(frame->Handle());
        return nullptr;
    }
    if (!view->CreateView(frame, doc)) {
        delete view;
        DestroyWindow(frame->Handle());
        return nullptr;
    }
    // Set only once CreateView has succeeded, because the failure path above deletes the view
    // itself. From now on OnFinalDestroy deletes it together with its window.
    view->autoDelete = true;
    return frame;
}

MdiChild* DocTemplate::CreateNewFrame(Document* doc, MdiChild*) {
    return CreateFrameFor(doc, WS_OVERLAPPEDWINDOW, 0, nullptr);
}

void DocTemplate::InitialUpdateFrame(MdiChild* frame, Document* doc, bool makeVisible) {
    if (!frame || !frame->Handle()) return;
    // Showing, activating and the view's first update all run handlers that may destroy the frame.
    // The saved handle lets IsWindow check that without touching the frame object.
    HWND h = frame->Handle();
    if (makeVisible) {
        ShowWindow(h, SW_SHOW);
        if (frame->GetMdiFrame()) frame->GetMdiFrame()->MdiActivate(frame);
    }
    if (!IsWindow(h)) return;
    if (View* v = frame->GetActiveView()) v->OnInitialUpdate();
    if (IsWindow(h)) frame->OnUpdateFrameTitle();
    (void)doc;
}

Document* DocTemplate::OpenDocumentFile(const char* path, bool makeVisible) {
    if (!makeDocument_) return nullptr;
    Document* doc = makeDocument_();
    if (!doc) return nullptr;
    AddDocument(doc);
    // Frame and view exist before the document is loaded, so OnNewDocument and OnOpenDocument
    // already find the view in GetViews. The frame is still hidden at that time.
    MdiChild* frame = CreateNewFrame(doc, nullptr);
    if (!frame) {
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    HWND fh = frame->Handle();
    bool ok = path ? doc->OnOpenDocument(path) : doc->OnNewDocument();
    // Setting closing_ also stops RemoveView from closing and deleting the document when the frame
    // takes the last view down, which leaves the delete below as the only one.
    if (!ok) {
        // The failed document goes without its close hook: it never opened.
        doc->closing_ = true;
        if (IsWindow(fh)) DestroyWindow(fh);
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    // An override of OnOpenDocument that does not call the base leaves the path empty; path and
    // title are then filled in here.
    if (path && doc->GetPathName().empty()) doc->SetPathName(path);
    if (IsWindow(fh)) InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

bool DocTemplate::CloseAllDocuments() {
    for (Document* d : std::vector<Document*>(documents_)) {
        // Closing one document can take others with it, so each pointer from the copy is looked up
        // in the live list before it is used.
        if (std::find(documents_.begin(), documents_.end(), d) == documents_.end()) continue;
        for (View* v : std::vector<View*>(d->GetViews()))
            if (FrameWindow* f = v->GetParentFrame(); f && !d->CanCloseFrame(f)) return false;
        d->OnCloseDocument();
    }
    return true;
}

void AddDocTemplate(DocTemplate* tmpl) {
    if (tmpl && std::find(Templates().begin(), Templates().end(), tmpl) == Templates().end())
        Templates().push_back(tmpl);
}

void RemoveDocTemplate(DocTemplate* tmpl) {
    Templates().erase(std::remove(Templates().begin(), Templates().end(), tmpl), Templates().end());
}

// A reference to the live list: adding or removing a template changes it under a caller that is
// iterating.
const std::vector<DocTemplate*>& GetDocTemplates() { return Templates(); }

std::vector<Document*> GetOpenDocuments() {
    std::vector<Document*> out;
    for (DocTemplate* t : Templates())
        for (Document* d : t->GetDocuments()) out.push_back(d);
    return out;
}

bool CloseAllDocuments() {
    for (DocTemplate* t : std::vector<DocTemplate*>(Templates()))
        if (!t->CloseAllDocuments()) return false;
    return true;
}

// ---- View ----------------------------------------------------------------------------------

View::View() = default;

View::~View() {
    Destroy();
    Detach();
}

bool View::CreateView(FrameWindow* frame, Document* doc, uint32_t style, int32_t id, uint32_t exStyle) {
    if (!frame || !frame->Handle() || Handle()) return false;
    // Set before Create because messages sent while the window is being made can reach WindowProc,
    // which reads frame_. It is reset when creation fails.
    frame_ = frame;
    RECT r = frame->GetInnerRect();
    if (!Create("", style | WS_CHILD, r, frame->Handle(), id, exStyle)) {
        frame_ = nullptr;
        return false;
    }
    if (doc) doc->AddView(this);
    // The first view of a frame becomes its active one; later views wait until they get the focus.
    if (!frame->activeView_) frame->SetActiveView(this, false);
    frame->RecalcLayout();
    return true;
}

void View::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void View::OnUpdate(View*, LPARAM, void*) {
    if (Handle()) Invalidate(true);
}

void View::OnActivateView(bool activate, View*, View*) {
    // A hidden view is left without the focus, as happens while its frame is still being set up.
    if (activate && Handle() && IsWindowVisible(Handle())) ui::SetFocus(Handle());
}

bool View::OnCmdMsg(UINT id, int code, void* extra) {
    if (Window::OnCmdMsg(id, code, extra)) return true;
    // The framework's print commands are every view's.
    if (id == kCmdFilePrint || id == kCmdFilePrintDirect || id == kCmdFilePrintPreview) {
        if (code == kCommandUpdate) {
            if (extra) static_cast<CmdUI*>(extra)->Enable(true);
            return true;
        }
        if (code == 0 || code == 1) return RunViewPrintCommand(this, id);
    }
    // The document comes last, so the view's own map and the print commands win over it.
    // ID_FILE_CLOSE may destroy this view during the call, so no member may be used afterwards.
    return document_ && document_->OnCmdMsg(id, code, extra);
}

LRESULT View::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    if (DispatchToMap(message, wParam, lParam, &r)) return r;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        if (DC* dc = BeginPaint(Handle(), &ps)) {
            OnDraw(dc);
            EndPaint(Handle(), &ps);
        }
        return 0;
    }
    case WM_SETFOCUS:
        // The check ends the circle in which activating a view sets the focus and getting the
        // focus activates the view.
        if (frame_ && frame_->activeView_ != this) frame_->SetActiveView(this, false);
        return 0;
    default:
        return DefWindowProc(Handle(), message, wParam, lParam);
    }
}

// Runs from OnFinalDestroy and again from the destructor; the second run finds both pointers null
// and does nothing. RemoveView may close and delete the document, so the frame is released first
// and the document is not used afterwards.
void View::Detach() {
    if (frame_ && frame_->activeView_ == this) frame_->activeView_ = nullptr;
    frame_ = nullptr;
    if (Document* d = document_) d->RemoveView(this);
    document_ = nullptr;
}

void View::OnFinalDestroy() {
    Detach();
    if (autoDelete) delete this;
}

}  // namespace ui
