#include "media/ImportList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <utility>

#include "core/Paths.h"

namespace {

constexpr size_t kMaxPlaylistBytes = 16u << 20;

bool IsPlaylistName(const std::string& s) {
    const size_t dot = s.rfind('.');
    return dot != std::string::npos && s.find('/', dot) == std::string::npos && strcasecmp(s.c_str() + dot, ".m3u") == 0;
}

// "scheme://": letters, digits, '+', '-', '.' before "://", starting with a letter.
bool IsUrl(const std::string& s) {
    const size_t at = s.find("://");
    if (at == std::string::npos || at == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 0; i < at; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// The line taken from the folder as the path library would join it, when the result has nothing
// for normalising to change (no empty, "." or ".." element): the library's way built a path of
// parts and a normal copy of it for every line. False when the library must do it.
bool JoinedNormal(const std::string& line, const std::string& folder, std::string* full) {
    if (line[0] == '/') {
        *full = line;
    } else {
        if (folder.empty() || folder[0] != '/') return false;
        full->reserve(folder.size() + 1 + line.size());
        *full = folder;
        if (full->back() != '/') full->push_back('/');
        full->append(line);
    }
    for (size_t at = 1, n = full->size(); at <= n;) {
        const size_t end = std::min(full->find('/', at), n);
        const size_t len = end - at;
        // An empty element is a doubled slash, unless it is the end after a last slash.
        if (len == 0 ? end != n : (len <= 2 && full->compare(at, len, "..", len) == 0)) return false;
        at = end + 1;
    }
    return true;
}

void AddLine(const std::string& line, const std::filesystem::path& folder, std::vector<PlaylistEntry>* out) {
    if (line.empty() || strncasecmp(line.c_str(), "#EXT", 4) == 0) return;
    if (line.size() >= size_t(kMaxPath)) {
        out->push_back({PlaylistEntry::kTooLong, line.substr(0, 64)});
        return;
    }
    if (IsUrl(line)) {
        out->push_back({PlaylistEntry::kUrl, line});
        return;
    }
    std::string full;
    if (!JoinedNormal(line, folder.native(), &full)) {
        std::filesystem::path p(line);
        if (p.is_relative()) p = folder / p;
        full = p.lexically_normal().string();
    }
    if (full.size() >= size_t(kMaxPath)) {
        out->push_back({PlaylistEntry::kTooLong, line.substr(0, 64)});
        return;
    }
    const PlaylistEntry::Kind kind = IsPlaylistName(full) ? PlaylistEntry::kPlaylist : PlaylistEntry::kFile;
    out->push_back({kind, std::move(full)});
}

}  // namespace

std::vector<std::string> OrderImportPaths(const std::vector<std::string>& chosen, bool alphabetical) {
    std::vector<std::string> order = chosen;
    if (alphabetical)
        std::stable_sort(order.begin(), order.end(),
                         [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    return order;
}

std::vector<PlaylistEntry> ParsePlaylist(const char* data, size_t size, const std::string& listPath) {
    std::vector<PlaylistEntry> entries;
    if (!data) return entries;
    std::filesystem::path folder = std::filesystem::path(listPath).parent_path();
    if (folder.empty()) folder = std::filesystem::current_path();
    size_t at = 0;
    // A byte-order mark before the first line is no part of it.
    if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
        static_cast<unsigned char>(data[2]) == 0xBF)
        at = 3;
    // One string for every line, filled once a line: a byte at a time it grew and was copied again.
    std::string line;
    for (;;) {
        size_t end = at;
        while (end < size && data[end] != '\r' && data[end] != '\n') ++end;
        // Lines are kept only as long as a path may be; longer ones are reported, not cut.
        const bool tooLong = end - at > size_t(kMaxPath);
        line.assign(data + at, std::min(end - at, size_t(kMaxPath)));
        if (tooLong) entries.push_back({PlaylistEntry::kTooLong, line.substr(0, 64)});
        else AddLine(line, folder, &entries);
        if (end >= size) break;
        at = end + (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? 2 : 1);
    }
    return entries;
}

bool ReadPlaylistFile(const std::string& listPath, std::vector<PlaylistEntry>* entries) {
    if (!entries) return false;
    entries->clear();
    FILE* f = std::fopen(listPath.c_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= kMaxPlaylistBytes) bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || bytes.size() > kMaxPlaylistBytes) return false;
    *entries = ParsePlaylist(bytes.data(), bytes.size(), listPath);
    return true;
}
