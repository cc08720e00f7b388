#include "filemanager/ui/InfoPane.h"

#include <sys/statvfs.h>

#include <cstdio>

#include "core/ResourceStrings.h"

namespace fm {

std::string FreeSpaceText(uint64_t bytes) {
    const char* free = LoadResString(2262, "free");
    char text[96];
    const unsigned long long mb = bytes >> 20, kb = bytes >> 10;
    if (mb > 5) std::snprintf(text, sizeof text, "[%llu Mb %s]", mb, free);
    else if (kb > 2) std::snprintf(text, sizeof text, "[%llu Kb %s]", kb, free);
    else std::snprintf(text, sizeof text, "[%llu bytes %s]", static_cast<unsigned long long>(bytes), free);
    return text;
}

std::string ListInfoText(int folders, int files) {
    char text[128];
    std::snprintf(text, sizeof text, "%d %s,  %d %s", folders,
                  folders == 1 ? LoadResString(2258, "Folder") : LoadResString(2259, "Folder"), files,
                  files == 1 ? LoadResString(2260, "File") : LoadResString(2261, "Files"));
    return text;
}

std::string TreeInfoText(const xAppPath& place) {
    std::string text = LoadResString(2257, "All folders");
    struct statvfs fs {};
    if (place.IsLocal() && !place.IsVirtual() && statvfs(place.Path().c_str(), &fs) == 0)
        text += " " + FreeSpaceText(uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize));
    return text;
}

} // namespace fm
