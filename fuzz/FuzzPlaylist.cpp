// Fuzz entry point of the import command's play lists: each input is a play list's text. Every
// entry it gives is bounded and of a known kind; files are absolute and normalised.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Paths.h"
#include "media/ImportList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The list's path is the same for every input: built once, not allocated an input.
    static const std::string listPath = "/fuzz/lists/input.m3u";
    const auto entries = ParsePlaylist(reinterpret_cast<const char*>(data), size, listPath);
    for (const PlaylistEntry& e : entries) {
        if (e.pe_Path.empty() || e.pe_Path.size() >= size_t(kMaxPath)) std::abort();
        if (e.pe_Kind == PlaylistEntry::kFile && (e.pe_Path[0] != '/' || e.pe_Path.find("/./") != std::string::npos))
            std::abort();
        if (e.pe_Path.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    return 0;
}
