/*
 * Finds the skins under the bitmaps folder and keeps the name of the current one for each kind. A
 * folder counts as a skin of a kind when it holds that kind's layout file; ListSkins gathers such
 * folders and EnumSkinFolders offers them in a combo box or menu, or picks one by index.
 * ChooseSkin stores the name and posts a message, and ApplySkinChange passes the kind to the
 * installed handler. The names live in buffers reached through g_Names, which a caller may replace
 * with its own.
 */
#include "controls/SkinFolders.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/services/CommandsService.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

namespace controls {

namespace {

char g_OwnNames[kSkinKinds][kSkinNameSize];
// One pointer for each kind, starting at the storage here; SetSkinNameStorage can redirect it.
char* g_Names[kSkinKinds] = {g_OwnNames[0], g_OwnNames[1], g_OwnNames[2], g_OwnNames[3]};
SkinChangeHandler g_Handler = nullptr;
std::string g_Override;

const char* const kLayoutNames[kSkinKinds] = {"vip.ini", "mixer.ini", "transport.ini", "crossfade.ini"};

std::string BitmapsFolder() {
    char folder[1024];
    GetBitmapsFolder(folder, int32_t(sizeof folder));
    return folder;
}

bool Readable(const std::string& path) {
    // On this system fopen can open a directory for reading, so directories are ruled out first.
    if (plat::IsDirectory(path.c_str())) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}


}  // namespace

void GetBitmapsFolder(char* path, int32_t size) {
    if (!path || size <= 0) return;
    path[0] = 0;
    // An override is taken as it is, without a look at whether the folder exists; the search below
    // runs only when it is empty.
    std::string found = g_Override;
    const std::string program = plat::ProgramFolder();
    if (found.empty() && !program.empty())
        for (const char* rel : {"bitmaps/", "../bitmaps/"})
            if (found.empty() && plat::IsDirectory((program + rel).c_str())) found = program + rel;
#ifdef KOR_SOURCE_BITMAPS_DIR
    if (found.empty() && plat::IsDirectory(KOR_SOURCE_BITMAPS_DIR)) found = KOR_SOURCE_BITMAPS_DIR;
#endif
    if (!found.empty() && found.back() != '/') found += '/';
    // All or nothing: a path that does not fit with its closing zero leaves the empty string, not
    // a cut path that would name another folder.
    if (found.size() < size_t(size)) std::memcpy(path, found.c_str(), found.size() + 1);
}

void SetBitmapsFolderOverride(const char* folder) { g_Override = folder ? folder : ""; }

const char* SkinLayoutName(int32_t kind) { return kind >= 0 && kind < kSkinKinds ? kLayoutNames[kind] : nullptr; }

char* CurrentSkinName(int32_t kind) {
    // A kind out of range gets this spare buffer, emptied at each such call, so callers need no
    // null check and nothing written there lasts.
    static char none[kSkinNameSize];
    if (kind < 0 || kind >= kSkinKinds) {
        none[0] = 0;
        return none;
    }
    return g_Names[kind];
}

void SetSkinNameStorage(int32_t kind, char* buffer) {
    // The name is not carried over: the current skin becomes whatever the new buffer holds. The
    // buffer must stay alive while it is installed; null goes back to the storage here.
    if (kind >= 0 && kind < kSkinKinds) g_Names[kind] = buffer ? buffer : g_OwnNames[kind];
}

bool UsableSkinName(const char* name) {
    return name && *name && name[0] != '.' && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
           std::strlen(name) < size_t(kSkinNameSize);
}

void GetSkinFolder(int32_t kind, char* path, int32_t size) {
    std::string folder = BitmapsFolder();
    const char* name = CurrentSkinName(kind);
    // The empty name is not usable either, so the default skin's folder is the bitmaps folder
    // itself.
    if (UsableSkinName(name)) folder += std::string(name) + "/";
    std::snprintf(path, size_t(size), "%s", folder.c_str());
}

bool SkinFolderHasLayout(const char* name, int32_t kind) {
    const char* layout = SkinLayoutName(kind);
    if (!layout || !name) return false;
    const std::string bitmaps = BitmapsFolder();
    if (bitmaps.empty()) return false;
    if (!*name) return Readable(bitmaps + layout);
    return UsableSkinName(name) && Readable(bitmaps + name + "/" + layout);
}

bool IsSkinPresent(int32_t kind) {
    if (!SkinLayoutName(kind)) return false;
    return SkinFolderHasLayout(CurrentSkinName(kind), kind);
}

std::vector<std::string> ListSkins(int32_t kind) {
    std::vector<std::string> skins;
    if (!SkinLayoutName(kind)) return skins;
    const std::string bitmaps = BitmapsFolder();
    if (bitmaps.empty()) return skins;
    // The default goes in first, so an empty name can stand only at index 0; EnumSkinFolders
    // relies on that.
    if (SkinFolderHasLayout("", kind)) skins.emplace_back();
    if (DIR* dir = opendir(bitmaps.c_str())) {
        while (const dirent* e = readdir(dir)) {
            // The limit keeps menu ids in their range: the last index 599 gives 34600 + 599 =
            // 35199.
            if (skins.size() >= size_t(kSkinMaxEntries)) break;
            // The leading dot covers "." and ".." as well as hidden folders.
            if (e->d_name[0] == '.' || !plat::IsDirectory((bitmaps + e->d_name).c_str())) continue;
            if (SkinFolderHasLayout(e->d_name, kind)) skins.emplace_back(e->d_name);
        }
        closedir(dir);
    }
    return skins;
}

// The mode follows from the arguments, tested in the order select, dialog, menu, find. In find
// mode a current skin that is not listed gives the number of entries, one past the last index.
int32_t EnumSkinFolders(HWND dialog, int32_t idOrIndex, int32_t kind, int32_t select, std::vector<ui::MenuItem>* menu) {
    const std::vector<std::string> skins = ListSkins(kind);
    const char* current = CurrentSkinName(kind);
    if (dialog && !select) ui::SendDlgItemMessage(dialog, idOrIndex, CB_RESETCONTENT, 0, 0);
    const bool haveDefault = !skins.empty() && skins[0].empty();
    for (size_t i = 0; i < skins.size(); ++i) {
        const bool isDefault = haveDefault && i == 0;
        const bool chosen = isDefault ? !*current : skins[i] == current;
        if (select) {
            // Here idOrIndex is an index into the list, which is read from the disk anew at each
            // call.
            if (int32_t(i) == idOrIndex) ChooseSkin(kind, skins[i].c_str());
            continue;
        }
        if (dialog) {
            const std::string text = isDefault ? "Default" : skins[i];
            const LRESULT at =
                ui::SendDlgItemMessage(dialog, idOrIndex, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            // The selection uses the position the combo box reported, which differs from i if the
            // box sorts its entries.
            if (chosen) ui::SendDlgItemMessage(dialog, idOrIndex, CB_SETCURSEL, WPARAM(at), 0);
        } else if (menu) {
            ui::MenuItem m;
            m.text = isDefault ? "Default Skin" : skins[i];
            m.id = kSkinFirstCommand + UINT(i);
            m.flags = chosen ? ui::MF_CHECKED : 0;
            menu->push_back(m);
        } else if (chosen) {
            return int32_t(i);
        }
    }
    return int32_t(skins.size());
}

void ChooseSkin(int32_t kind, const char* name) {
    if (kind < 0 || kind >= kSkinKinds || !name || (*name && !UsableSkinName(name))) return;
    // Written through CurrentSkinName, so the name lands in the caller's buffer if one is
    // installed. It has to be stored before the message is posted, because the message carries
    // just the kind.
    std::snprintf(CurrentSkinName(kind), kSkinNameSize, "%s", name);
    svc::commands::PostToMainFrame(kMsgSkinChange, uintptr_t(kind), 0);
}

void SetSkinChangeHandler(SkinChangeHandler handler) { g_Handler = handler; }

void ApplySkinChange(int32_t kind) {
    // Kinds outside 0..3 stop here, so a handler may use kind as an index.
    if (g_Handler && kind >= 0 && kind < kSkinKinds) g_Handler(kind);
}

}  // namespace controls
