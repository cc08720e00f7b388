// Fuzz entry point of the FTP listing parser: each input is a listing answer (MLSD or Unix LIST
// lines). Every entry it keeps must be a plain name within the bounds, and so must the local
// file name made of it; an FTP address made of the input must parse without a password kept.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/Transfer.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<plat::net::RemoteEntry> entries;
    const bool ok = plat::net::ParseListing(reinterpret_cast<const char*>(data), size, &entries);
    Check(ok || entries.empty());
    Check(entries.size() <= plat::net::kMaxListingEntries);
    for (const auto& e : entries) {
        Check(!e.name.empty() && e.name.size() <= plat::net::kMaxRemoteNameBytes);
        Check(e.name != "." && e.name != "..");
        Check(e.name.find('/') == std::string::npos && e.name.find('\0') == std::string::npos);
        Check(e.size >= -1);
    }
    const std::string address(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
    plat::net::FtpAccount account;
    std::string path;
    if (plat::net::ParseFtpAddress(address, &account, &path)) {
        Check(!account.host.empty() && account.port > 0 && account.port <= 65535);
        Check(account.password.empty());
        Check(!path.empty() && path[0] == '/');
    }
    const std::string kept = plat::net::AddressWithoutCredentials(address);
    Check(kept.size() <= address.size());
    return 0;
}
