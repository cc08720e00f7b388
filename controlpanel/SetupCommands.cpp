/*
 * Lets the user pick setup files and hands the choice to the functions that read and write them,
 * reporting failures in small message boxes. The open commands go from the file dialog straight to
 * a load, which replaces the setup in force. The named saves pass through template checks into one
 * shared helper that asks before overwriting, writes the working setup and then calls back into
 * the caller's target. The filter index is shared between dialogs, so a choice made in one command
 * shows up in the next.
 */
#include "controlpanel/SetupCommands.h"

#include <memory>
#include <string>

#include "controlpanel/Setup.h"
#include "controlpanel/SetupFiles.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace panel {

namespace {

using ui::ControlKind;

// The library's templates share the program's table: numbers of their own.
constexpr int32_t kQuestionTemplate = 0x4B500081;
constexpr int32_t kInformTemplate = 0x4B500082;
constexpr int32_t kBoxText = 100;
constexpr const char* kSetupFilter = "(*.cps)|*.cps|(*.*)|*.*||";
constexpr const char* kTemplateMessage = "You are going to overwrite the template.\n Save as a new setup!";

// The casts are spelled out because braced initialisation refuses a narrowing from int to int16_t.
ui::DialogItem BoxItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                       uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Runs before each box is made, but registers just once. The flag is a plain bool without a lock,
// which relies on calls staying on the ui thread. Buttons are centred by hand: Yes and No span 50
// to 170 of 220, leaving 50 on both sides, and OK spans 83 to 137, leaving 83.
void RegisterBoxes() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate q = ui::NewDialogTemplate(kQuestionTemplate, "Question...", 220, 70);
    q.items = {
        BoxItem(ControlKind::kStatic, kBoxText, "", 8, 8, 204, 36),
        BoxItem(ControlKind::kDefButton, IDYES, "&Yes", 50, 50, 54, 14, WS_TABSTOP),
        BoxItem(ControlKind::kButton, IDNO, "&No", 116, 50, 54, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(q);
    ui::DialogTemplate i = ui::NewDialogTemplate(kInformTemplate, "Information...", 220, 70);
    i.items = {
        BoxItem(ControlKind::kStatic, kBoxText, "", 8, 8, 204, 36),
        BoxItem(ControlKind::kDefButton, IDOK, "OK", 83, 50, 54, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(i);
}

class Box : public ui::Dialog {
public:
    // Text and caption are borrowed pointers, so they must outlive DoModal. A null caption leaves
    // the window text as it was.
    Box(int32_t templateId, const char* text, const char* caption, HWND owner)
        : ui::Dialog(templateId, owner), text_(text), caption_(caption) {}
    bool OnInitDialog() override {
        SetDlgItemText(kBoxText, text_);
        if (caption_) SetWindowText(caption_);
        return ui::Dialog::OnInitDialog();
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // Yes and No end the dialog with their own id, which DoModal's caller compares. Other
        // commands, OK among them, go to the base class.
        if (code == int(BN_CLICKED) && (id == UINT(IDYES) || id == UINT(IDNO))) {
            EndDialog(int(id));
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    // Dismissing a question counts as No, so an overwrite never goes ahead without an explicit
    // Yes.
    void OnCancel() override { EndDialog(TemplateId() == kQuestionTemplate ? IDNO : IDOK); }

private:
    const char* text_;
    const char* caption_;
};

// The file dialog's filter index and the last chosen path live as long as the library.
int32_t gFilterIndex = 0;
std::string gLastPath;

std::string WithSlash(std::string folder) {
    // The empty test must come first, as back() on an empty string is undefined. An empty folder
    // becomes "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool Overwrite(HWND owner) { return AskYesNo("File already exist, Overwrite?", "Question...", owner); }

// The common part of both saves: the named layout of WorkingSetup under folder + name.
bool SaveNamed(HWND owner, const SaveSetupTarget& target, const std::string& folder, const std::string& name,
               bool asNew) {
    std::string title;
    // The overwrite question is asked only when the target file exists. With asNew the file name
    // is rebuilt from the title, so "Live" is written as "Live.cps"; without it the name is used
    // exactly as given.
    const SaveResult r = SaveSetupNamedFile(WithSlash(folder), name, asNew, [owner] { return Overwrite(owner); },
                                            &title);
    if (r == SaveResult::Failed) {
        const std::string text = "The setup file \"" + WithSlash(folder) + name + "\" cannot be written.";
        Inform(text.c_str(), "Information...", owner);
    }
    // A declined overwrite ends here too, with no message and without the cancelled callback.
    if (r != SaveResult::Written) return false;
    // Either callback may be left empty, and calling an empty std::function throws.
    if (target.saved) target.saved(title);
    return true;
}

void Cancelled(const SaveSetupTarget& target) {
    if (target.cancelled) target.cancelled();
}

}  // namespace

bool AskYesNo(const char* text, const char* caption, HWND owner) {
    RegisterBoxes();
    Box b(kQuestionTemplate, text, caption, owner);
    return b.DoModal() == IDYES;
}

void Inform(const char* text, const char* caption, HWND owner) {
    RegisterBoxes();
    Box b(kInformTemplate, text, caption, owner);
    b.DoModal();
}

bool RequestSetupFileName(int mode, const char* title, std::string* folder, std::string* name, HWND owner) {
    ui::FileDialogRequest r;
    r.title = title ? title : "";
    // Trailing slashes are dropped for the dialog, so "/a/b/" becomes "/a/b"; the size test below
    // keeps the root "/" intact.
    r.folder = folder ? *folder : std::string();
    while (r.folder.size() > 1 && r.folder.back() == '/') r.folder.pop_back();
    r.name = name ? *name : std::string();
    r.filter = kSetupFilter;
    r.filterIndex = gFilterIndex;
    r.okText = mode == 1 ? "Open" : mode == 2 ? "Save" : "OK";
    r.owner = owner;
    r.notify = [owner](const char* text) { Inform(text, "Information...", owner); };
    ui::FileDialogChoice c;
    // On cancel the caller's folder, name and the filter index stay untouched.
    if (!ui::RunFileDialog(r, &c) || c.names.empty()) return false;
    gFilterIndex = c.typeIndex;
    // The slash is put back because callers join folder and name directly.
    if (folder) *folder = WithSlash(c.folder);
    if (name) *name = c.names.front();
    gLastPath = WithSlash(c.folder) + c.names.front();
    return true;
}

bool OpenSetupTableCommand(HWND owner) {
    std::string folder = SetupFolder(), name = "*.cps";
    if (!RequestSetupFileName(1, "Open Table of SysX", &folder, &name, owner)) return false;
    // The section given here matters only when the file holds no learned fixed controls; those are
    // looked for first.
    const SetupLoad load = LoadSetupFile("MidiConfig", (folder + name).c_str());
    if (!load.loaded) Inform(load.message.c_str(), "Information...", owner);
    return load.loaded;
}

bool SaveSetupAsCommand(HWND owner, const SaveSetupTarget& target) {
    std::string folder = SetupFolder();
    std::string name = target.title.empty() ? "*.cps" : target.title + ".cps";
    for (;;) {
        if (!RequestSetupFileName(2, "SaveSetupAs...", &folder, &name, owner)) {
            Cancelled(target);
            return false;
        }
        switch (CheckTemplateName(name)) {
        case TemplateChoice::SaveAsNewSetup:
            Inform(kTemplateMessage, "Information...", owner);
            return SaveNamed(owner, target, folder, "NewSetup.cps", true);
        // This continues the for loop, not the switch: the dialog opens again with the folder and
        // name just chosen.
        case TemplateChoice::AskAgain: continue;
        case TemplateChoice::Proceed: return SaveNamed(owner, target, folder, name, true);
        }
    }
}

bool SaveSetupCommand(HWND owner, const SaveSetupTarget& target) {
    if (target.title != "template") return SaveNamed(owner, target, SetupFolder(), target.title + ".cps", false);
    Inform(kTemplateMessage, "Information...", owner);
    std::string folder = SetupFolder();
    for (;;) {
        // Set afresh each round, so a refused "template.cps" is not offered again, while the
        // folder declared outside the loop keeps the last choice.
        std::string name = "NewSetup.cps";
        if (!RequestSetupFileName(2, "SaveSetupAs...", &folder, &name, owner)) {
            Cancelled(target);
            return false;
        }
        if (name == "template.cps") {
            Inform(kTemplateMessage, "Information...", owner);
            continue;
        }
        return SaveNamed(owner, target, folder, name, false);
    }
}

SaveSetupTarget LibrarySaveTarget() {
    SaveSetupTarget t;
    t.title = SetupTitle();
    t.saved = [](const std::string& title) {
        // The title must be stored first, because LoadCurrentSetupFile builds its path from it.
        SetSetupTitle(title);
        LoadCurrentSetupFile();
    };
    return t;
}

bool OpenSetupCommand(HWND owner) {
    std::string folder = SetupFolder(), name = "*.cps";
    if (!RequestSetupFileName(1, "OpenSetup", &folder, &name, owner)) return false;
    const std::string path = folder + name;
    std::string why;
    // Checked beforehand because ReadLearnedSetupKeys reports no read error.
    if (!SetupFileReadable(path.c_str(), &why)) {
        Inform(why.c_str(), "Information...", owner);
        return false;
    }
    bool nothing = true;
    // Controls are overlaid in pairs on a copy of the current setup. A file with status 176 and
    // data 7 replaces both values, but if either key is missing it reads as -1 and the control
    // keeps what it had.
    SetCurrentSetup(ReadLearnedSetupKeys(path.c_str(), CurrentSetup(), &nothing));
    return true;
}

bool SaveFixedSetupAsCommand(HWND owner) {
    std::string folder = SetupFolder(), name = "*.cps";
    if (!RequestSetupFileName(2, "SaveSetupAs", &folder, &name, owner)) return false;
    // Only a dot after the last slash counts as an extension: "/my.files/Live" becomes
    // "/my.files/Live.cps", while "Live.txt" stays as it is.
    const std::string path = SetFileExtension(folder + name, "cps");
    // A copy: the setup in force may be replaced while the file is written.
    const auto setup = std::make_unique<ControllerSetup>(CurrentSetup());
    if (WriteLearnedSetupKeys(*setup, path.c_str())) return true;
    const std::string text = "The setup file \"" + path + "\" cannot be written.";
    Inform(text.c_str(), "Information...", owner);
    return false;
}

}  // namespace panel
