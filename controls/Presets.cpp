#include "controls/Presets.h"

#include "controls/FileDialogs.h"
#include "core/Paths.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Window.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace controls {

int32_t ParaEqPresetIndex = 0;

namespace {

constexpr const char kPresetFolder[] = "fx-preset/";

std::string PresetFolder() { return plat::DataFolder() + kPresetFolder; }

bool PlainName(const char* name) {
    if (!name || !*name || std::strchr(name, '/')) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The preset names of the extension in the order the file system lists them. Only regular
// files directly in the folder count: a link could name a file elsewhere.
std::vector<std::string> ListPresets(const char* ext) {
    std::vector<std::string> names;
    if (!ext || !*ext || std::strchr(ext, '/')) return names;
    const std::string folder = PresetFolder();
    plat::CreateFolders(folder.c_str());
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::file_status st = it->symlink_status(ec);
        if (ec || !std::filesystem::is_regular_file(st)) continue;
        const std::string file = it->path().filename().string();
        const size_t dot = file.rfind('.');
        if (dot == std::string::npos || dot == 0 || strcasecmp(file.c_str() + dot + 1, ext) != 0) continue;
        bool clean = true;
        for (unsigned char c : file) clean = clean && c >= 0x20;
        if (clean) names.push_back(file.substr(0, dot));
    }
    return names;
}

int32_t FindExact(HWND dialog, int32_t comboId, const char* name) {
    const LRESULT count = ui::SendDlgItemMessage(dialog, comboId, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT len = ui::SendDlgItemMessage(dialog, comboId, CB_GETLBTEXTLEN, WPARAM(i), 0);
        if (len < 0) continue;
        std::string text(size_t(len) + 1, '\0');
        ui::SendDlgItemMessage(dialog, comboId, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
        if (strcasecmp(text.c_str(), name) == 0) return int32_t(i);
    }
    return -1;
}

void EnableDelete(HWND dialog, int32_t comboId) {
    const LRESULT count = ui::SendDlgItemMessage(dialog, comboId, CB_GETCOUNT, 0, 0);
    if (HWND del = ui::GetDlgItem(dialog, kParaEqDeleteButton)) ui::EnableWindow(del, count > 0);
}

}  // namespace

int32_t AppendFxPresetPath(char* path, const char* fileName) {
    if (!path) return 0;
    std::string s = path;
    s += kPresetFolder;
    if (PlainName(fileName)) s += fileName;
    if (s.size() < size_t(kMaxPath)) std::memcpy(path, s.c_str(), s.size() + 1);
    return 0;
}

std::string PresetFilePath(const char* name, uint32_t flags, const char* ext) {
    if (!name) return {};
    std::string path;
    if (flags & 1) {
        if (!PlainName(name)) return {};
        path = PresetFolder() + name;
    } else {
        path = name;
    }
    if ((flags & 2) && ext) path += std::string(".") + ext;
    return path;
}

bool RequestPresetFile(int32_t titleId, const char* filter, const char* ext, bool save, std::string* path) {
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    GetFxPresetFolder(folder);
    plat::CreateFolders(folder);
    std::snprintf(name, sizeof name, "*.%s", ext);
    if (!RequestFileNameFilter(titleId, folder, name, filter)) return false;
    *path = GlobalPathBuffer;
    if (save) {
        const size_t slash = path->rfind('/');
        if (path->find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) *path += std::string(".") + ext;
    }
    return !path->empty();
}

void GetFxPresetFolder(char* path) {
    if (!path) return;
    const std::string s = PresetFolder();
    std::strncpy(path, s.c_str(), kMaxPath - 1);
    path[kMaxPath - 1] = 0;
}

int32_t FillPresetComboBox(HWND dialog, int32_t comboId, const char* ext) {
    const std::vector<std::string> names = ListPresets(ext);
    for (const std::string& n : names)
        if (FindExact(dialog, comboId, n.c_str()) < 0)
            ui::SendDlgItemMessage(dialog, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    return names.empty() ? 0 : 1;
}

int32_t BuildPresetMenu(std::vector<ui::MenuItem>* menu, const char* ext, char* name, int32_t size, int32_t index) {
    const UINT first = (name || index < 0) ? kPresetFirstCommand : kPresetFirstCommand + UINT(index);
    const std::vector<std::string> names = ListPresets(ext);
    int32_t appended = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (menu) {
            ui::MenuItem item;
            item.text = names[i];
            item.id = first + UINT(i);
            menu->push_back(std::move(item));
            ++appended;
        }
        if (name && int32_t(i) == index) {
            if (size > 0) {
                std::strncpy(name, names[i].c_str(), size_t(size) - 1);
                name[size - 1] = 0;
            }
            return 1;
        }
    }
    return menu && appended ? 1 : 0;
}

void FillParaEqPresetList(HWND dialog, int32_t* filling) {
    const char* unsaved = ui::LoadString(kStrUnsavedParameters);
    ui::SendDlgItemMessage(dialog, kParaEqPresetCombo, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(unsaved ? unsaved : "Unsaved Parameters  (Offline Editing) "));
    if (HWND del = ui::GetDlgItem(dialog, kParaEqDeleteButton)) ui::EnableWindow(del, false);
    if (filling) *filling = 1;
    if (FillPresetComboBox(dialog, kParaEqPresetCombo, "peq")) {
        const int32_t count = int32_t(ui::SendDlgItemMessage(dialog, kParaEqPresetCombo, CB_GETCOUNT, 0, 0));
        // The last item, not one past it: an index equal to the count selects nothing.
        if (ParaEqPresetIndex < 0) ParaEqPresetIndex = 0;
        if (ParaEqPresetIndex > count - 1) ParaEqPresetIndex = count - 1;
    }
    ui::SendDlgItemMessage(dialog, kParaEqPresetCombo, CB_SETCURSEL, WPARAM(ParaEqPresetIndex), 0);
    if (filling) *filling = 0;
    const LRESULT count = ui::SendDlgItemMessage(dialog, kParaEqPresetCombo, CB_GETCOUNT, 0, 0);
    if (HWND del = ui::GetDlgItem(dialog, kParaEqDeleteButton)) ui::EnableWindow(del, count > 0 && ParaEqPresetIndex > 0);
}

void AddAndSelectPreset(HWND dialog, const char* name, int32_t comboId) {
    if (!name) return;
    int32_t i = FindExact(dialog, comboId, name);
    if (i < 0) i = int32_t(ui::SendDlgItemMessage(dialog, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name)));
    if (i >= 0) {
        ui::SendDlgItemMessage(dialog, comboId, CB_SETCURSEL, WPARAM(i), 0);
        ParaEqPresetIndex = i;
    }
    EnableDelete(dialog, comboId);
}

void SelectPreset(HWND dialog, const char* name, int32_t comboId) {
    const int32_t i = name ? FindExact(dialog, comboId, name) : -1;
    if (i >= 0) {
        ui::SendDlgItemMessage(dialog, comboId, CB_SETCURSEL, WPARAM(i), 0);
        ParaEqPresetIndex = i;
    }
    EnableDelete(dialog, comboId);
}

bool ReadPresetFileBytes(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && out->size() < (1u << 20)) out->append(buffer, n);
    std::fclose(f);
    return true;
}

bool WritePresetFileBytes(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        plat::DeleteFile(temp.c_str());
        return false;
    }
    return plat::RenameFile(temp.c_str(), path.c_str());
}

}  // namespace controls
