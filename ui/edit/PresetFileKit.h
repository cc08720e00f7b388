#pragma once
// The preset file names the echo and equaliser dialogs share. Window tier, ui thread only.
#include <string>

#include "controls/Presets.h"
#include "core/Paths.h"

namespace editui {

// The preset's name when the file lies directly in the effect preset folder (any extension).
inline bool PresetNameInFolder(const std::string& path, std::string* name) {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    const std::string f = folder;
    if (path.compare(0, f.size(), f) != 0 || path.find('/', f.size()) != std::string::npos) return false;
    std::string n = path.substr(f.size());
    const size_t dot = n.rfind('.');
    if (dot != std::string::npos) n.resize(dot);
    *name = n;
    return true;
}

// The path with the file's own extension replaced by ext (given one when it has none).
inline std::string WithPresetExtension(const std::string& path, const char* ext) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "." + ext;
    return path.substr(0, dot) + "." + ext;
}

}  // namespace editui
