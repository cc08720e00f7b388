// Fuzz entry point of the ini files: each input is a settings file in memory. Keys of fixed
// names and of the names the text itself holds are read; then a key is written, a key and a
// section are deleted, and each change must read back as written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kPath = "mem:/fuzz/input.ini";

void Check(bool ok) {
    if (!ok) std::abort();
}

// Up to six section names and key names each (with the fixed ones) as the text spells them
// ("[name" or "name=").
void NamesOf(std::string_view text, std::vector<std::string>* sections, std::vector<std::string>* keys) {
    size_t start = 0;
    while (start < text.size() && (sections->size() < 6 || keys->size() < 6)) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.front() == '[' && sections->size() < 6) {
            line.remove_prefix(1);
            sections->emplace_back(line.substr(0, line.find(']')));
        } else if (size_t eq = line.find('='); eq != std::string_view::npos && keys->size() < 6) {
            keys->emplace_back(line.substr(0, eq));
        }
        start = end + 1;
    }
}

std::string Get(const char* section, const char* key) {
    char buffer[512];
    const int n = plat::IniGetString(kPath, section, key, "\x01", buffer, sizeof buffer);
    Check(n >= 0 && n < int(sizeof buffer) && buffer[n] == '\0');
    return std::string(buffer, size_t(n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::PutMemoryFile(kPath, data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> sections{"Main", ""}, keys{"Flags", ""};
    NamesOf(text, &sections, &keys);
    for (const std::string& s : sections)
        for (const std::string& k : keys) Get(s.c_str(), k.c_str());
    for (const std::string& k : keys) plat::IniGetInt(kPath, sections.back().c_str(), k.c_str(), -7);

    // A write that was taken reads back; one that was refused changed nothing.
    const std::string& section = sections.back();
    const std::string& key = keys.back();
    std::string before;
    plat::GetMemoryFile(kPath, &before);
    if (plat::IniWriteString(kPath, section.c_str(), key.c_str(), "fuzz value")) {
        Check(Get(section.c_str(), key.c_str()) == "fuzz value");
        Check(plat::IniWriteString(kPath, section.c_str(), key.c_str(), nullptr));
        Check(Get(section.c_str(), key.c_str()) == "\x01");
        Check(plat::IniWriteString(kPath, section.c_str(), "fuzz key", "1"));
        Check(plat::IniGetInt(kPath, section.c_str(), "fuzz key", 0) == 1);
        Check(plat::IniWriteString(kPath, section.c_str(), nullptr, nullptr));
        Check(plat::IniGetInt(kPath, section.c_str(), "fuzz key", 0) == 0);
    } else {
        std::string after;
        plat::GetMemoryFile(kPath, &after);
        Check(after == before);
    }
    return 0;
}
