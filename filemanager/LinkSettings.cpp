/*
 * Moves the link settings between the profile and memory and checks what a user types into them.
 * Loading can itself write: LoadPasswordSettings replaces password texts by a verifier, or makes
 * up a password, and then stores the result at once. VerifierText and ParseVerifierText are the
 * two directions of the verifier's profile form and must change together. The store functions
 * attempt each write even after one has failed and report the failures as a single result. The
 * remaining functions filter addresses, ports, shares and device paths without keeping state.
 */
#include "filemanager/LinkSettings.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/base/Ini.h"

#include <arpa/inet.h>
#include <limits.h>
#include <stdlib.h>

namespace fm {
namespace {

constexpr const char* kPasswords = "Tcp/ip Passwords";
constexpr const char* kProxy = "Proxy Server";
constexpr const char* kShares = "Link Shares";

std::string Read(const char* profile, const char* section, const char* key, const char* fallback) {
    char buffer[512];
    plat::IniGetString(profile, section, key, fallback, buffer, int(sizeof buffer));
    return buffer;
}

} // namespace

// The form is "v1:salt:count:stored:server". Base64 has no ':', so the fields can be split on it
// again. An invalid verifier becomes an empty text, which LoadPasswordSettings reads as no
// password set.
std::string VerifierText(const TLinkVerifier& v) {
    if (!v.Valid()) return std::string();
    return "v1:" + v.salt + ":" + std::to_string(v.iterations) + ":" + Base64(v.storedKey.data(), v.storedKey.size()) +
           ":" + Base64(v.serverKey.data(), v.serverKey.size());
}

bool ParseVerifierText(const std::string& text, TLinkVerifier* v) {
    *v = TLinkVerifier{};
    if (text.compare(0, 3, "v1:") != 0) return false;
    std::vector<std::string> parts;
    size_t at = 3;
    // Up to five parts are collected although four are wanted, so a text with an extra field ends
    // with five and is refused below instead of being cut short.
    while (parts.size() < 5) {
        const size_t end = text.find(':', at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (parts.size() != 4) return false;
    char* end = nullptr;
    const unsigned long count = std::strtoul(parts[1].c_str(), &end, 10);
    std::vector<uint8_t> stored, server, salt;
    // An empty count converts to 0 and falls below the minimum; trailing characters leave *end
    // non-zero. Each key must decode to exactly 32 bytes, because the copies below take 32 without
    // looking at the size again.
    if (!end || *end || count < kMinLinkIterations || count > kMaxLinkIterations || !FromBase64(parts[0], &salt) ||
        salt.empty() || !FromBase64(parts[2], &stored) || stored.size() != 32 || !FromBase64(parts[3], &server) ||
        server.size() != 32)
        return false;
    // The verifier is filled only after every check has passed, so a refused text leaves it in the
    // reset, invalid state.
    v->salt = parts[0];
    v->iterations = uint32_t(count);
    std::memcpy(v->storedKey.data(), stored.data(), 32);
    std::memcpy(v->serverKey.data(), server.data(), 32);
    return true;
}

void LoadPasswordSettings(const char* profile, TLinkSettings* s) {
    s->passwordRequired = plat::IniGetInt(profile, kPasswords, "Password required", -1);
    const std::string incoming = Read(profile, kPasswords, "Incoming", "");
    bool rewrite = false;
    // A text that does not parse as a verifier is taken as the password itself, while an empty one
    // means none is stored.
    if (!ParseVerifierText(incoming, &s->incoming) && !incoming.empty()) {
        // An older profile's text: keep the password, drop the text.
        s->incoming = MakeLinkVerifier(incoming);
        rewrite = true;
    }
    // The outgoing password is not kept in the profile; an old one is taken for the run.
    const std::string outgoing = Read(profile, kPasswords, "Outgoing", "");
    if (!outgoing.empty()) {
        s->outgoing = outgoing;
        rewrite = true;
    }
    // Runs after the incoming text has been converted, so an older profile's password still counts
    // as set. With the setting at 0 nothing is made up, even if there is no verifier.
    if (s->passwordRequired == -1 || (s->passwordRequired == 1 && !s->incoming.Valid())) {
        s->passwordRequired = 1;
        s->madeUpPassword = MakeUpLinkPassword();
        s->incoming = MakeLinkVerifier(s->madeUpPassword);
        rewrite = true;
    }
    // One store at the end covers all the cases above and puts the verifier where a password text
    // may have stood.
    if (rewrite) StorePasswordSettings(profile, *s);
}

void LoadProxySettings(const char* profile, TLinkSettings* s) {
    s->proxyAddress = Read(profile, kProxy, "IP Address", "127.0.0.1");
    s->proxyPort = Read(profile, kProxy, "Portnumber", "4696");
    s->proxyEnabled = plat::IniGetInt(profile, kProxy, "Proxy enabled", 0) != 0;
}

bool StorePasswordSettings(const char* profile, const TLinkSettings& s) {
    plat::IniHoldWrites(profile, true);
    bool ok = plat::IniWriteInt(profile, kPasswords, "Password required", s.passwordRequired);
    // The write stands before "&& ok" so that it runs even when an earlier one failed; the other
    // order would skip it. The lines below and the other store functions do the same.
    ok = plat::IniWriteString(profile, kPasswords, "Incoming", VerifierText(s.incoming).c_str()) && ok;
    ok = plat::IniWriteString(profile, kPasswords, "Outgoing", nullptr) && ok;
    ok = plat::IniHoldWrites(profile, false) && ok;
    // chmod is also called before ok is looked at, so the profile is restricted to its owner even
    // when a write failed.
    return chmod(profile, 0600) == 0 && ok;
}

bool StoreLinkSettings(const char* profile, const TLinkSettings& s) {
    plat::IniHoldWrites(profile, true);
    bool ok = StorePasswordSettings(profile, s);
    ok = plat::IniWriteString(profile, kProxy, "IP Address", s.proxyAddress.c_str()) && ok;
    ok = plat::IniWriteString(profile, kProxy, "Portnumber", s.proxyPort.c_str()) && ok;
    ok = plat::IniWriteInt(profile, kProxy, "Proxy enabled", s.proxyEnabled ? 1 : 0) && ok;
    ok = plat::IniHoldWrites(profile, false) && ok;
    return chmod(profile, 0600) == 0 && ok;
}

std::string CheckPasswordPairs(const std::string& connecting, const std::string& connectingAgain,
                               const std::string& required, const std::string& requiredAgain, bool requiredOn) {
    if (connecting != connectingAgain) return "Connecting password mismatch.";
    if (required != requiredAgain) return "Required password mismatch.";
    if (requiredOn && requiredAgain.empty()) return "Required password may not be empty.";
    return std::string();
}

// Called with each new state of the edit text. Digits are judged group by group: "25" may grow to
// "255" but not to "256", and a leading dot, two dots in a row or a fourth dot bring back the last
// accepted text. Unfinished addresses and an empty text pass, so the result is not necessarily a
// complete address.
std::string FilterProxyAddress(const std::string& lastAccepted, const std::string& typed) {
    if (typed == lastAccepted) return typed;
    int dots = 0;
    size_t groupDigits = 0;
    int groupValue = 0;
    for (size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        if (c == '.') {
            if (i == 0 || typed[i - 1] == '.' || ++dots > 3) return lastAccepted;
            groupDigits = 0;
            groupValue = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            groupValue = groupValue * 10 + (c - '0');
            if (++groupDigits > 3 || groupValue > 255) return lastAccepted;
        } else {
            return lastAccepted;
        }
    }
    // Only growing text gets the dot: "19" to "192" shows "192.", while deleting the dot of "192."
    // leaves "192", as otherwise it could never be removed. The fourth group gets none, since dots
    // is then 3.
    if (typed.size() > lastAccepted.size() && dots < 3 && groupDigits == 3 && typed.back() != '.') return typed + ".";
    return typed;
}

// A current port of "4698" gives 4698, 4696, 4697, 4699, 4700; one outside the range adds a sixth
// entry in front.
std::vector<std::string> ProxyPortChoices(const std::string& current) {
    std::vector<std::string> out;
    if (!current.empty()) out.push_back(current);
    for (int port = 4696; port <= 4700; ++port)
        if (std::to_string(port) != current) out.push_back(std::to_string(port));
    return out;
}

std::vector<TLinkShare> LoadLinkShares(const char* profile) {
    std::vector<TLinkShare> out;
    const int32_t count = plat::IniGetInt(profile, kShares, "Count", 0);
    // Count says how many keys are tried, not how many shares result: a skipped entry leaves a gap
    // in the numbering without using up one of the kMostShares places.
    for (int32_t i = 0; i < count && out.size() < kMostShares; ++i) {
        const std::string key = "Share" + std::to_string(i);
        const std::string folder = Read(profile, kShares, key.c_str(), "");
        char real[PATH_MAX];
        // realpath resolves symlinks and fails for a folder that does not exist, so a share's root
        // is an absolute path that was present at loading.
        if (folder.empty() || folder[0] != '/' || !realpath(folder.c_str(), real)) continue;
        TLinkShare s;
        s.root = real;
        // Without a stored name the last part of the resolved path serves: "/srv/music" is shown
        // as "music".
        s.name = Read(profile, kShares, (key + " Name").c_str(), s.root.substr(s.root.rfind('/') + 1).c_str());
        s.writable = plat::IniGetInt(profile, kShares, (key + " Writable").c_str(), 0) != 0;
        s.documents = plat::IniGetInt(profile, kShares, (key + " Documents").c_str(), 0) != 0;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::string> LoadSerialDevicePaths(const char* profile) {
    std::vector<std::string> out;
    const std::string list = Read(profile, "Serial Link", "Devices", "");
    // The end of the list closes the last path as a ';' would, and at then becomes size + 1, which
    // ends the loop. " /dev/a ; b;" gives only "/dev/a": the spaces are trimmed, "b" is relative
    // and the last piece is empty.
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        std::string path = list.substr(at, end - at);
        while (!path.empty() && path.back() == ' ') path.pop_back();
        while (!path.empty() && path.front() == ' ') path.erase(0, 1);
        if (!path.empty() && path[0] == '/') out.push_back(std::move(path));
        at = end + 1;
    }
    return out;
}

std::string LoadServerAddress(const char* profile) { return Read(profile, kShares, "Address", "127.0.0.1"); }

bool ValidServerAddress(const std::string& address) {
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1;
}

bool StoreLinkShares(const char* profile, const std::vector<TLinkShare>& shares, const std::string& address) {
    // The section is cleared first, because going from three shares to one would otherwise leave
    // the keys of the other two. The address lives in the same section and so has to be written
    // after this.
    bool ok = plat::IniWriteString(profile, kShares, nullptr, nullptr);
    ok = plat::IniWriteInt(profile, kShares, "Count", int32_t(shares.size())) && ok;
    for (size_t i = 0; i < shares.size(); ++i) {
        const std::string key = "Share" + std::to_string(i);
        ok = plat::IniWriteString(profile, kShares, key.c_str(), shares[i].root.c_str()) && ok;
        ok = plat::IniWriteString(profile, kShares, (key + " Name").c_str(), shares[i].name.c_str()) && ok;
        ok = plat::IniWriteInt(profile, kShares, (key + " Writable").c_str(), shares[i].writable ? 1 : 0) && ok;
        ok = plat::IniWriteInt(profile, kShares, (key + " Documents").c_str(), shares[i].documents ? 1 : 0) && ok;
    }
    return plat::IniWriteString(profile, kShares, "Address", address.c_str()) && ok;
}

} // namespace fm
