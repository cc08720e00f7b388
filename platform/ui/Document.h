#pragma once
// Documents and document templates: a document holds what its views show; a template
// makes document, child frame and view together and keeps the list of its open
// documents. For the ui thread.
#include "platform/ui/Frame.h"
#include "platform/ui/Window.h"

#include <functional>
#include <string>
#include <vector>

namespace ui {

class DocTemplate;
class View;
class MdiChild;

class Document : public CmdTarget {
public:
    Document();
    ~Document() override;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Captions of the frames of its views follow the title.
    virtual void SetTitle(const char* title);
    const std::string& GetTitle() const { return title_; }
    // Sets the path and, from its file name, the title.
    virtual void SetPathName(const char* path);
    const std::string& GetPathName() const { return path_; }
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    const std::vector<View*>& GetViews() const { return views_; }
    void AddView(View* view);
    // When the last view goes and autoDelete is set, the document closes (OnCloseDocument).
    void RemoveView(View* view);
    // OnUpdate of every view but sender.
    void UpdateAllViews(View* sender, LPARAM hint = 0, void* hintObject = nullptr);
    DocTemplate* GetDocTemplate() const { return template_; }

    // Hooks of the lifecycle; false fails the operation (the template then destroys what
    // it made). Defaults: new clears path and modified flag; open sets the path; save
    // clears the modified flag; all succeed.
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const char* path);
    virtual bool OnSaveDocument(const char* path);
    // Destroys the frames of its views, leaves its template's list and, with autoDelete,
    // deletes the document. Called once; a second call does nothing.
    virtual void OnCloseDocument();
    // May frame (one of the frames showing the document) close? Default: true unless it is
    // the document's last frame and SaveModified says no.
    virtual bool CanCloseFrame(FrameWindow* frame);
    // Default: true (the program asks its own questions).
    virtual bool SaveModified() { return true; }
    // The menu while a frame of this document is active; null = the template's.
    virtual HMENU GetDefaultMenu() { return nullptr; }

    // Own map; then ID_FILE_CLOSE closes the document when all its frames agree.
    bool OnCmdMsg(UINT id, int code, void* extra) override;

    bool autoDelete = true;

private:
    friend class DocTemplate;
    std::string title_;
    std::string path_;
    bool modified_ = false;
    bool closing_ = false;
    std::vector<View*> views_;
    DocTemplate* template_ = nullptr;
};

// One kind of document with its child frame and view classes (factories returning heap
// objects; the framework owns and deletes them).
class DocTemplate {
public:
    using DocumentFactory = std::function<Document*()>;
    using FrameFactory = std::function<MdiChild*()>;
    using ViewFactory = std::function<View*()>;

    // menuName: the registered menu shown while one of its frames is active (may be null).
    DocTemplate(const char* menuName, DocumentFactory document, FrameFactory frame, ViewFactory view);
    virtual ~DocTemplate();  // closes its documents
    DocTemplate(const DocTemplate&) = delete;
    DocTemplate& operator=(const DocTemplate&) = delete;

    // New (path null: OnNewDocument) or opened (OnOpenDocument) document with a child
    // frame and view in the main frame (GetMainFrame, an MdiFrame). Null on failure, with
    // everything it made destroyed.
    virtual Document* OpenDocumentFile(const char* path, bool makeVisible = true);
    // A child frame (style WS_OVERLAPPEDWINDOW) with a view for doc; null on failure.
    // Derived templates choose style and resource and call CreateFrameFor.
    virtual MdiChild* CreateNewFrame(Document* doc, MdiChild* other);
    MdiChild* CreateFrameFor(Document* doc, uint32_t style, int32_t resourceId, const RECT* rect = nullptr);
    // Shows and activates the frame, then OnInitialUpdate of its view.
    virtual void InitialUpdateFrame(MdiChild* frame, Document* doc, bool makeVisible = true);

    const std::vector<Document*>& GetDocuments() const { return documents_; }
    HMENU GetMenu() const;
    void AddDocument(Document* doc);
    void RemoveDocument(Document* doc);
    // Closes every document; false (nothing more closed) when a frame refuses.
    bool CloseAllDocuments();

private:
    std::string menuName_;
    DocumentFactory makeDocument_;
    FrameFactory makeFrame_;
    ViewFactory makeView_;
    std::vector<Document*> documents_;
};

// The application's templates and their open documents (templates are not owned).
void AddDocTemplate(DocTemplate* tmpl);
void RemoveDocTemplate(DocTemplate* tmpl);
const std::vector<DocTemplate*>& GetDocTemplates();
std::vector<Document*> GetOpenDocuments();
// Asks every frame of every document (CanCloseFrame) and closes them; false when one
// refused (the documents closed before stay closed).
bool CloseAllDocuments();

}  // namespace ui
