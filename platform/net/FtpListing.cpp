// Listing answers and FTP addresses: plain text work, no network.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/Transfer.h"

namespace plat::net {
namespace {

// The name comes from the server and must stay one path component: a slash would lead into another
// folder, and CR or LF would end an FTP command line early.
bool UsableName(const std::string& name) {
    if (name.empty() || name.size() > kMaxRemoteNameBytes || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\0' || c == '\r' || c == '\n') return false;
    return true;
}

bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Gives -1 for empty text, a sign or any other non-digit. Eighteen digits are the limit because
// every such value fits in int64_t, so the loop cannot overflow.
int64_t Number(const std::string& text) {
    if (text.empty() || text.size() > 18) return -1;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "type=file;size=12;modify=...; name": facts up to the first blank.
bool ParseMlsdLine(const std::string& line, RemoteEntry* e) {
    // The byte before the first blank must be ';', which turns away a Unix line such as
    // "drwxr-xr-x 1 ...", where it is 'x'. Later blanks belong to the name.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0 || line[blank - 1] != ';') return false;
    e->name = line.substr(blank + 1);
    e->folder = false;
    e->size = -1;
    bool typed = false;
    size_t at = 0;
    while (at < blank) {
        size_t end = line.find(';', at);
        if (end == std::string::npos || end > blank) end = blank;
        const std::string fact = line.substr(at, end - at);
        const size_t eq = fact.find('=');
        if (eq != std::string::npos) {
            const std::string key = fact.substr(0, eq), value = fact.substr(eq + 1);
            if (EqualNoCase(key, "type")) {
                typed = true;
                // Other types, such as file, leave folder false. The cdir and pdir entries stand
                // for the listed folder itself and its parent, so they are refused.
                if (EqualNoCase(value, "dir")) e->folder = true;
                else if (EqualNoCase(value, "cdir") || EqualNoCase(value, "pdir")) return false;
            } else if (EqualNoCase(key, "size")) {
                e->size = Number(value);
            }
        }
        at = end + 1;
    }
    // Without a type fact nothing tells a file from a folder, so the line is refused.
    return typed;
}

// "drwxr-xr-x 1 owner group 4096 Jan 1 12:00 name": eight fields before the name.
bool ParseUnixLine(const std::string& line, RemoteEntry* e) {
    // Also drops a summary line such as "total 12", which starts with none of the three mode
    // letters.
    if (line.size() < 10 || std::strchr("-dl", line[0]) == nullptr) return false;
    size_t at = 0;
    std::string fields[8];
    for (int f = 0; f < 8; ++f) {
        while (at < line.size() && line[at] == ' ') ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ') ++at;
        if (start == at) return false;
        fields[f] = line.substr(start, at - start);
    }
    if (at >= line.size() || line[at] != ' ') return false;
    // Just one blank is skipped, so a name that itself begins with blanks keeps them.
    ++at;
    std::string name = line.substr(at);
    if (line[0] == 'l') {
        // A link shown as "cur -> v2" is kept as "cur". Its folder flag stays false whatever it
        // points to.
        const size_t arrow = name.find(" -> ");
        if (arrow != std::string::npos) name.erase(arrow);
    }
    e->name = name;
    e->folder = line[0] == 'd';
    // The fifth field is the size; one that isn't a plain number becomes -1, as for folders.
    e->size = e->folder ? -1 : Number(fields[4]);
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX: "%20" gives 2 * 16 + 0 = 32, a blank. On false, out may hold the part decoded so
// far.
bool Unescape(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out->push_back(in[i]);
            continue;
        }
        if (i + 2 >= in.size()) return false;
        const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        const char c = char(hi * 16 + lo);
        // An encoded zero byte would cut the text short wherever it is used as a C string.
        if (c == '\0') return false;
        out->push_back(c);
        i += 2;
    }
    return true;
}

}  // namespace

// Tries each line as MLSD first, then as Unix style; lines that fit neither, or whose name isn't
// usable, are skipped without failing the listing.
bool ParseListing(const char* data, size_t size, std::vector<RemoteEntry>* out) {
    out->clear();
    size_t lines = 0, at = 0;
    while (at < size) {
        const char* nl = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
        size_t end = nl ? size_t(nl - data) : size;
        // Taken before the CR is trimmed, so the next line still starts right after the newline.
        const size_t next = end + 1;
        if (end > at && data[end - 1] == '\r') --end;
        // Counts every line, even empty or skipped ones, so the limit bounds the work too. Going
        // over it gives no entries rather than a partial list.
        if (++lines > kMaxListingEntries) {
            out->clear();
            return false;
        }
        const std::string line(data + at, end - at);
        at = next;
        RemoteEntry e;
        if (line.empty() || (!ParseMlsdLine(line, &e) && !ParseUnixLine(line, &e))) continue;
        if (UsableName(e.name)) out->push_back(std::move(e));
    }
    return true;
}

bool ParseFtpAddress(const std::string& address, FtpAccount* account, std::string* path) {
    std::string rest = address;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.erase(0, 1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        if (!EqualNoCase(rest.substr(0, scheme), "ftp")) return false;
        rest.erase(0, scheme + 3);
    }
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string remote = slash == std::string::npos ? "/" : rest.substr(slash);
    FtpAccount a;
    // The last '@' counts, so an unescaped one in the password stays on the credentials' side.
    const size_t atSign = authority.rfind('@');
    if (atSign != std::string::npos) {
        std::string user = authority.substr(0, atSign);
        const size_t colon = user.find(':');
        // The password is dropped here and never reaches the account.
        if (colon != std::string::npos) user.erase(colon);
        if (!Unescape(user, &a.user)) return false;
        authority.erase(0, atSign + 1);
    }
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        // Number gives -1 for an empty or non-digit port, so "host:" is refused just as 0 and
        // 70000 are.
        const int64_t port = Number(authority.substr(colon + 1));
        if (port <= 0 || port > 65535) return false;
        a.port = int32_t(port);
        authority.erase(colon);
    }
    if (authority.empty()) return false;
    for (char c : authority)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '[' ||
              c == ']' || c == ':'))
            return false;
    a.host = authority;
    std::string decoded;
    // Decoded only after the split at the first slash, so an escaped slash (%2F) cannot move the
    // end of the host part.
    if (!Unescape(remote, &decoded)) return false;
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    if (account) {
        account->host = a.host;
        account->port = a.port;
        // An address without a user leaves the account's present user in place.
        if (!a.user.empty()) account->user = a.user;
    }
    if (path) *path = decoded;
    return true;
}

std::string AddressWithoutCredentials(const std::string& address) {
    const size_t scheme = address.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t slash = address.find('/', start);
    const size_t atSign = address.rfind('@', slash == std::string::npos ? std::string::npos : slash);
    if (atSign == std::string::npos || atSign < start) return address;
    return address.substr(0, start) + address.substr(atSign + 1);
}

}  // namespace plat::net
