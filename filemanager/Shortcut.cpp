/*
 * Writes desktop link entries and finds the desktop folder to put them in. SetAndSave stores the
 * settings and calls Save, which builds the whole text with ShortcutText first and then looks for
 * a file name not yet taken. A file that could not be written completely is removed again, and
 * changed_ stays set so that a later Save tries anew. DesktopFolder stands apart: it reads the
 * user's folder settings and checks the result on disk.
 */
#include "filemanager/Shortcut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/base/PercentEncoding.h"

namespace fm {

namespace {

// A desktop entry value: the line breaks, tabs and backslashes a name may hold, escaped.
std::string EntryValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        // The cast keeps bytes of 0x80 and up, as UTF-8 names have them; as signed chars they
        // would be negative and get dropped.
        default:
            // Other control characters cannot stand in an entry at all.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
        }
    }
    return out;
}

std::string FileUrl(const std::string& path) { return "file://" + plat::PercentEncoded(path, "/"); }

// Trailing slashes are dropped first, so "/a/b//" gives "b". The root "/" gives an empty name.
std::string BaseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ShortcutText(const ShortcutSettings& settings, const std::string& name) {
    std::string text = "[Desktop Entry]\nVersion=1.0\nType=Link\n";
    text += "Name=" + EntryValue(name) + "\n";
    if (!settings.description.empty()) text += "Comment=" + EntryValue(settings.description) + "\n";
    text += "URL=" + FileUrl(settings.target) + "\n";
    text += "Icon=" + EntryValue(settings.iconFile.empty() ? std::string("folder") : settings.iconFile) + "\n";
    return text;
}

bool CShortcut::SetAndSave(const ShortcutSettings& settings) {
    s_ = settings;
    // Set even when the settings equal the last ones, so calling this twice writes a second,
    // numbered entry.
    changed_ = true;
    return Save();
}

bool CShortcut::Save() {
    if (!changed_) return true;
    std::string stem = s_.linkFile;
    const std::string suffix = ".desktop";
    if (stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    // Built once from the bare stem: for "/d/Work.desktop" the entry is named "Work", even when
    // the file becomes "/d/Work (2).desktop".
    const std::string text = ShortcutText(s_, BaseName(stem));
    for (int n = 1; n < 1000; ++n) {
        const std::string file = n == 1 ? stem + suffix : stem + " (" + std::to_string(n) + ")" + suffix;
        // Never over an entry already there, whatever it is.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            // Only a taken name leads to the next number; another error, such as a missing folder,
            // would be the same for each name and ends the search.
            if (errno == EEXIST) continue;
            error_ = errno;
            return false;
        }
        size_t at = 0;
        while (at < text.size()) {
            const ssize_t w = write(fd, text.data() + at, text.size() - at);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write of 0 bytes sets no errno and would repeat forever, so it is treated as a
                // full disk.
                error_ = w < 0 ? errno : ENOSPC;
                break;
            }
            at += size_t(w);
        }
        bool ok = at == text.size();
        // Some file systems report a failed write only at close, so its result counts too. An
        // error already noted by the loop is kept.
        if (close(fd) != 0 && ok) {
            error_ = errno;
            ok = false;
        }
        if (!ok) {
            // O_EXCL made sure this call created the file, so removing it cannot hit someone
            // else's entry.
            unlink(file.c_str());
            return false;
        }
        written_ = file;
        changed_ = false;
        return true;
    }
    error_ = EEXIST;
    return false;
}

std::string DesktopFolder() {
    const char* home = std::getenv("HOME");
    const std::string homeDir = home && *home ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over in favour of the one below the home folder.
    const std::string dirs =
        (config && *config == '/' ? std::string(config) : homeDir.empty() ? std::string() : homeDir + "/.config") +
        "/user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        // The size test refuses a line that ends right after the opening quote; that quote would
        // otherwise pass for the closing one and the length below would wrap around.
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // The file's own form: "$HOME/..." or an absolute path, backslash escapes.
        std::string path;
        if (value.compare(0, 5, "$HOME") == 0) {
            if (homeDir.empty()) return {};
            path = homeDir;
            value.erase(0, 5);
        }
        // A backslash gives way to the character after it; one at the very end has none and stays.
        for (size_t i = 0; i < value.size(); ++i) path += value[i] == '\\' && i + 1 < value.size() ? value[++i] : value[i];
        if (path.empty() || path[0] != '/') continue;
        // The first line with an absolute path decides: if that folder does not exist the answer
        // is empty, and ~/Desktop is not tried.
        return IsFolder(path) ? path : std::string();
    }
    const std::string fallback = homeDir.empty() ? std::string() : homeDir + "/Desktop";
    return IsFolder(fallback) ? fallback : std::string();
}

} // namespace fm
