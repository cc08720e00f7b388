/*
 * Shows the properties of a path, in the desktop's own dialog if that can be reached and otherwise
 * as a message. ShowProperties tries the shell first and falls back to PropertiesText, which reads
 * the file system at the time of the call and describes a mount root as a drive and other paths as
 * a file or a folder.
 */
#include "filemanager/ui/Properties.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <ctime>

#include "core/UserServices.h"
#include "filemanager/ui/InfoPane.h"
#include "filemanager/xEventThread.h"
#include "platform/base/Mounts.h"
#include "platform/ui/Shell.h"

namespace fm {

namespace {

std::string Bytes(unsigned long long n) {
    // Thousands apart, as the size columns do.
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1234567 at i
        // = 1 (six left) and i = 4 (three left), giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + " bytes";
}

std::string Modified(const struct stat& st) {
    std::tm local{};
    const time_t t = st.st_mtime;
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

} // namespace

std::string PropertiesText(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return "'" + path + "' cannot be found.";
    // Trailing slashes go so that the last part can be split off and a mount root compares equal;
    // a lone / stays. /home/guest/ gives name guest and location /home, and /etc, with its slash
    // at 0, gives location /.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos || trimmed == "/" ? trimmed : trimmed.substr(slash + 1);
    const std::string location = slash == std::string::npos ? "" : slash == 0 ? "/" : trimmed.substr(0, slash);
    const auto mounts = plat::ListMounts();
    const plat::Mount* drive = plat::DeepestMount(mounts, trimmed);
    std::string text = "Properties of '" + name + "'\n\n";
    if (drive != nullptr && drive->root == trimmed) {
        text += "Type: Drive (" + drive->type + ")\n";
        if (!drive->source.empty()) text += "Source: " + drive->source + "\n";
        struct statvfs fs {};
        if (statvfs(trimmed.c_str(), &fs) == 0) {
            // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The
            // cast comes before the multiplication so that the product is at least 64 bits wide.
            text += "Free space: " + Bytes(static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize) + "\n";
            text += "Capacity: " + Bytes(static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize) + "\n";
        }
        return text;
    }
    if (!S_ISDIR(st.st_mode)) {
        text += "Type: File\nLocation: " + location + "\nSize: " + Bytes(static_cast<unsigned long long>(st.st_size)) +
                "\nModified: " + Modified(st) + "\n";
        return text;
    }
    text += "Type: Folder\nLocation: " + location + "\n";
    int folders = 0, files = 0;
    if (DIR* dir = opendir(trimmed.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            struct stat child {};
            // d_type saves a stat for most entries. Links and entries of unknown type need one,
            // which follows the link; a link to nowhere fails it and counts as a file.
            const bool folder = e->d_type == DT_DIR ||
                                ((e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) &&
                                 stat((trimmed + "/" + n).c_str(), &child) == 0 && S_ISDIR(child.st_mode));
            ++(folder ? folders : files);
        }
        closedir(dir);
        text += "Contains: " + ListInfoText(folders, files) + "\n";
    }
    text += "Modified: " + Modified(st) + "\n";
    return text;
}

void ShowProperties(const std::string& path) {
    ui::ShellNamespace shell;
    if (shell.Open()) {
        const std::string item = ui::ShellNamespace::ParsePath(path.c_str());
        if (item.empty()) {
            ShowMessage("Error converting items to an ITEMIDLIST\n", kMbOk | kMbIconStop);
            return;
        }
        if (shell.ShowItemProperties({item})) return;
    }
    ShowMessage(PropertiesText(path).c_str(), kMbOk);
}

} // namespace fm
