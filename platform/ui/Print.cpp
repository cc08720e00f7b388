/*
 * Turns a view into a 32-bit picture and sends that picture to a printer or a file.
 * RunViewPrintCommand drives it: it takes the picture first, may show it in a modal preview,
 * settles the target by dialog or default printer, and passes both to PrintPictures. The dialogs
 * are built in code, and their templates are registered again just before each run. Pictures are
 * passed on by reference or pointer, so the caller's page list must outlive the preview. Messages
 * to the user go through one shared notice function, with standard error as the fallback.
 */
#include "platform/ui/Print.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/View.h"

namespace ui {
namespace {

constexpr int32_t kPrintTemplateId = 29111;
constexpr int32_t kPreviewTemplateId = 29112;

// A static inside the function exists from the first call on, so SetPrintNotice may run at any
// time, even during start-up.
std::function<void(const char*)>& Notice() {
    static std::function<void(const char*)> notice;
    return notice;
}

void Tell(const std::string& text) {
    if (Notice()) Notice()(text.c_str());
    else std::fprintf(stderr, "%s\n", text.c_str());
}

BITMAPINFO InfoOf(const PagePicture& p) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = p.width;
    // A negative height makes the rows run from the top, as PagePicture stores them; a positive
    // one would turn the picture upside down. At 32 bits a row needs no padding, so the pixels can
    // be one plain array of width times height.
    info.bmiHeader.biHeight = -p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The printer list is disabled in the template itself when there are no printers, and
// ShowFileChoice then leaves it alone.
void RegisterPrintTemplate(const std::vector<std::string>& printers) {
    DialogTemplate t = NewDialogTemplate(kPrintTemplateId, "Print", 230, 0);
    using K = ControlKind;
    t.items.push_back(MakeDialogItem(K::kStatic, -1, "&Printer:", 7, 9, 40, 8));
    t.items.push_back(MakeDialogItem(K::kComboDropList, kPrintPrinterId, "", 50, 7, 173, 60,
                                     WS_TABSTOP | (printers.empty() ? WS_DISABLED : 0u)));
    t.items.push_back(MakeDialogItem(K::kCheckBox, kPrintToFileId, "Print to fi&le", 50, 25, 100, 10, WS_TABSTOP));
    t.items.push_back(MakeDialogItem(K::kStatic, -1, "&File:", 7, 42, 40, 8));
    t.items.push_back(MakeDialogItem(K::kEdit, kPrintFileId, "", 50, 40, 173, 12, WS_TABSTOP));
    t.items.push_back(MakeDialogItem(K::kStatic, -1, "&Copies:", 7, 60, 40, 8));
    t.items.push_back(MakeDialogItem(K::kEdit, kPrintCopiesId, "", 50, 58, 30, 12, WS_TABSTOP));
    t.items.push_back(MakeDialogItem(K::kDefButton, IDOK, "OK", 116, 80, 50, 14, WS_TABSTOP));
    t.items.push_back(MakeDialogItem(K::kButton, IDCANCEL, "Cancel", 173, 80, 50, 14, WS_TABSTOP));
    // The bottom edge of the buttons plus a margin: 80 + 14 + 7 = 101.
    t.cy = 101;
    RegisterDialogTemplate(t);
}

// Edits a PrintTarget that the caller owns and that must outlive the dialog. It is written only
// when OnOK accepts every field, so Cancel or a rejected entry leaves it unchanged. A row number
// of the printer list is used as an index into printers_, so the rows must keep the order in which
// they were added.
class PrintDialog : public Dialog {
public:
    PrintDialog(HWND owner, PrintTarget* target)
        : Dialog(kPrintTemplateId, owner), target_(target), printers_(PrinterNames()) {}

    const std::vector<std::string>& Printers() const { return printers_; }

    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        // A target printer that is not in the list, or an empty name, leaves the first row chosen.
        int chosen = 0;
        for (size_t i = 0; i < printers_.size(); ++i) {
            SendDlgItemMessage(Handle(), kPrintPrinterId, CB_ADDSTRING, 0, LPARAM(printers_[i].c_str()));
            if (printers_[i] == target_->printer) chosen = int(i);
        }
        if (!printers_.empty()) SendDlgItemMessage(Handle(), kPrintPrinterId, CB_SETCURSEL, WPARAM(chosen), 0);
        // Without a printer only a file can be written.
        CheckDlgButton(kPrintToFileId, (!target_->file.empty() || printers_.empty()) ? 1 : 0);
        // The box was ticked just above; disabling it keeps it ticked, so OnOK cannot reach the
        // printer branch with an empty list.
        if (printers_.empty()) EnableWindow(GetDlgItem(kPrintToFileId), false);
        SetDlgItemText(kPrintFileId, target_->file.c_str());
        SetDlgItemInt(kPrintCopiesId, std::max(1, target_->copies));
        // Must follow the setting of the check box, whose state it reads.
        ShowFileChoice();
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kPrintToFileId) && code == int(BN_CLICKED)) {
            ShowFileChoice();
            return true;
        }
        return Dialog::OnCmdMsg(id, code, extra);
    }
    // Each failed check returns before EndDialog, so the dialog stays open, and where a field is
    // at fault it gets the focus. The choice is gathered in a local and copied to the target at
    // the end.
    void OnOK() override {
        bool ok = false;
        const int copies = GetDlgItemInt(kPrintCopiesId, &ok);
        if (!ok || copies < 1 || copies > 999) {
            Tell("The number of copies must lie between 1 and 999.");
            ui::SetFocus(GetDlgItem(kPrintCopiesId));
            return;
        }
        PrintTarget chosen;
        chosen.copies = copies;
        if (IsDlgButtonChecked(kPrintToFileId)) {
            std::string file = GetDlgItemText(kPrintFileId);
            while (!file.empty() && file.back() == ' ') file.pop_back();
            const size_t slash = file.rfind('/');
            // A path that ends in a slash leaves an empty name and is refused below.
            const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
            if (name.empty()) {
                Tell("Please enter the name of the file to print to.");
                ui::SetFocus(GetDlgItem(kPrintFileId));
                return;
            }
            // Only the last part is searched for a dot, so /a.b/page becomes /a.b/page.pdf, while
            // page.x stays as it is.
            if (name.find('.') == std::string::npos) file += ".pdf";
            struct stat st {};
            // The suffix was added behind the slash, so its index still holds. Keeping at least
            // one character makes the folder of /page the root rather than an empty string; a bare
            // name is looked up in the current folder.
            const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, std::max<size_t>(slash, 1));
            if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                Tell("The folder " + folder + " does not exist.");
                ui::SetFocus(GetDlgItem(kPrintFileId));
                return;
            }
            chosen.file = file;
        } else {
            const LRESULT i = SendDlgItemMessage(Handle(), kPrintPrinterId, CB_GETCURSEL, 0, 0);
            // A negative index means that no row is selected; the dialog then simply stays open.
            if (i < 0 || size_t(i) >= printers_.size()) return;
            chosen.printer = printers_[size_t(i)];
        }
        *target_ = chosen;
        EndDialog(IDOK);
    }

private:
    // Makes the file field and the printer list exclusive: the one not in use is disabled. Run at
    // the start and after each click on the check box.
    void ShowFileChoice() {
        const bool file = IsDlgButtonChecked(kPrintToFileId) != 0;
        EnableWindow(GetDlgItem(kPrintFileId), file);
        if (!printers_.empty()) EnableWindow(GetDlgItem(kPrintPrinterId), !file);
    }
    PrintTarget* target_;
    std::vector<std::string> printers_;
};

// The page picture scaled into the control, keeping its shape, on a grey desk.
class PageControl : public Window {
public:
    // The picture is borrowed and must live as long as the control; null paints the empty desk.
    explicit PageControl(const PagePicture* page) : page_(page) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT) return Window::WindowProc(message, wParam, lParam);
        PAINTSTRUCT ps{};
        if (DC* dc = BeginPaint(Handle(), &ps)) {
            const RECT r = GetClientRect();
            HBRUSH desk = CreateSolidBrush(RGB(128, 128, 128));
            FillRect(dc, &r, desk);
            DeleteObject(desk);
            // Leaves 4 pixels of desk on each side of the page area.
            const int w = r.right - r.left - 8, h = r.bottom - r.top - 8;
            if (page_ && page_->width > 0 && page_->height > 0 && w > 0 && h > 0) {
                // Fit by the tighter side.
                int pw = w, ph = int(int64_t(page_->height) * w / page_->width);
                // The first try fills the width; if that is too high, the height decides. An 800 x
                // 600 page in a 400 x 200 area would be 300 high, so it becomes 266 x 200 and is
                // centred with 67 pixels to its left. The 64-bit products keep large pages from
                // overflowing.
                if (ph > h) {
                    ph = h;
                    pw = int(int64_t(page_->width) * h / page_->height);
                }
                const int x = r.left + 4 + (w - pw) / 2, y = r.top + 4 + (h - ph) / 2;
                const BITMAPINFO info = InfoOf(*page_);
                SetStretchBltMode(dc, HALFTONE);
                StretchDIBits(dc, x, y, pw, ph, 0, 0, page_->width, page_->height, page_->pixels.data(), &info,
                              DIB_RGB_COLORS, SRCCOPY);
            }
            EndPaint(Handle(), &ps);
        }
        return 0;
    }

private:
    const PagePicture* page_;
};

// Shows the first page only. The page list is held by reference, and the page control points into
// it, so the list must not change while the dialog is open.
class PreviewDialog : public Dialog {
public:
    PreviewDialog(HWND owner, const std::vector<PagePicture>& pages)
        : Dialog(kPreviewTemplateId, owner), pages_(pages) {}
    Window* CreateCustomControl(const DialogItem& item) override {
        if (item.id != kPreviewPageId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // The item's position is in dialog units, while Create is given pixels.
        MapDialogRect(&rc);
        page_ = std::make_unique<PageControl>(pages_.empty() ? nullptr : &pages_.front());
        // On failure the object is freed and null is returned; otherwise page_ keeps ownership and
        // the caller gets a plain pointer.
        if (!page_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) page_.reset();
        return page_.get();
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kPreviewPrintId) && (code == 0 || code == int(BN_CLICKED))) {
            // The button's id serves as the dialog's result, which is how RunPrintPreview tells
            // Print from Close.
            EndDialog(int(kPreviewPrintId));
            return true;
        }
        return Dialog::OnCmdMsg(id, code, extra);
    }

private:
    const std::vector<PagePicture>& pages_;
    std::unique_ptr<PageControl> page_;
};

// The title is the caption of the view's frame, limited by the 256-byte buffer. Without a frame or
// a caption it is a fixed word.
std::string JobTitle(View* view) {
    char text[256] = {};
    HWND frame = view->GetParentFrame() ? view->GetParentFrame()->Handle() : nullptr;
    if (frame) GetWindowText(frame, text, int(sizeof text));
    return text[0] ? std::string(text) : std::string("Untitled");
}

}  // namespace

void SetPrintNotice(std::function<void(const char* text)> notice) { Notice() = std::move(notice); }

// An empty picture (0 x 0, no pixels) stands for a missing view or a failed bitmap. A window with
// no area gives no pixels either.
PagePicture PictureOfView(View* view) {
    PagePicture p;
    if (!view || !view->Handle()) return p;
    const RECT r = view->GetClientRect();
    p.width = std::max(0, int(r.right - r.left));
    p.height = std::max(0, int(r.bottom - r.top));
    if (p.width == 0 || p.height == 0) return p;
    const BITMAPINFO info = InfoOf(p);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    DC* dc = bitmap ? CreateCompatibleDC(nullptr) : nullptr;
    if (!dc || !bits) {
        if (bitmap) DeleteObject(bitmap);
        p = PagePicture{};
        return p;
    }
    HBITMAP before = SelectObject(dc, bitmap);
    const RECT all{0, 0, p.width, p.height};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // The background is painted first because OnPrint need not cover the whole area.
    FillRect(dc, &all, white);
    DeleteObject(white);
    view->OnPrint(dc, all);
    const uint32_t* rows = static_cast<const uint32_t*>(bits);
    // The bits belong to the bitmap, so they are copied out before it is deleted.
    p.pixels.assign(rows, rows + size_t(p.width) * size_t(p.height));
    // Clears the top byte, which drawing may have set, to keep the 0x00RRGGBB form.
    for (uint32_t& px : p.pixels) px &= 0xFFFFFFu;
    // The old bitmap goes back first: GDI does not delete a bitmap that is still selected into a
    // DC.
    SelectObject(dc, before);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return p;
}

bool RunPrintDialog(HWND owner, PrintTarget* target) {
    if (!target) return false;
    RegisterPrintTemplate(PrinterNames());
    PrintDialog dlg(owner, target);
    return dlg.DoModal() == IDOK;
}

bool RunPrintPreview(HWND owner, const std::vector<PagePicture>& pages) {
    DialogTemplate t = NewDialogTemplate(kPreviewTemplateId, "Print Preview", 300, 0);
    using K = ControlKind;
    t.items.push_back(MakeDialogItem(K::kButton, kPreviewPrintId, "&Print...", 7, 7, 50, 14, WS_TABSTOP));
    t.items.push_back(MakeDialogItem(K::kButton, IDCANCEL, "&Close", 62, 7, 50, 14, WS_TABSTOP));
    t.items.push_back(MakeDialogItem(K::kCustom, kPreviewPageId, "", 7, 26, 286, 200));
    // The bottom edge of the page control plus a margin: 26 + 200 + 7 = 233.
    t.cy = 233;
    RegisterDialogTemplate(t);
    PreviewDialog dlg(owner, pages);
    return dlg.DoModal() == int(kPreviewPrintId);
}

// True says that the id was a print command, not that something was printed: cancelling, a missing
// view and a failed job return true as well.
bool RunViewPrintCommand(View* view, UINT id) {
    if (id != kCmdFilePrint && id != kCmdFilePrintDirect && id != kCmdFilePrintPreview) return false;
    if (!view || !view->Handle()) return true;
    HWND owner = view->GetParentFrame() ? view->GetParentFrame()->Handle() : view->Handle();
    // Taken before a dialog opens, so preview and job show the same state of the view.
    std::vector<PagePicture> pages{PictureOfView(view)};
    // Print in the preview does not print at once; it leads on to the print dialog.
    if (id == kCmdFilePrintPreview && !RunPrintPreview(owner, pages)) return true;
    PrintTarget target;
    target.printer = DefaultPrinterName();
    if (id == kCmdFilePrintDirect) {
        if (target.printer.empty()) {
            Tell("No printer is set up on this computer.");
            return true;
        }
    } else if (!RunPrintDialog(owner, &target)) {
        return true;
    }
    std::string why;
    if (!PrintPictures(target, JobTitle(view), pages, &why)) Tell("The view could not be printed: " + why);
    return true;
}

}  // namespace ui
