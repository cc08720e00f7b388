// Fuzz entry point of the publishing service's configuration: each input is the service's
// answer. An accepted one stays within its bounds, and every registration address built from
// it starts with the template and carries the clip's texts encoded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/media/WebPublish.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WebUploader u;
    std::string why;
    if (!ParseWebConfiguration(std::string(reinterpret_cast<const char*>(data), size), &u.config, &why)) {
        Check(!why.empty());
        return 0;
    }
    Check(u.config.parameters.size() <= kMaxWebParameters);
    u.configured = true;
    WebClip clip;
    clip.remoteName = "a b\r\n.wma";
    u.clips.push_back(clip);
    const std::string url = u.BuildRegistrationUrl(0);
    if (!url.empty()) Check(url.compare(0, u.config.urlTemplate.size(), u.config.urlTemplate) == 0);
    Check(url.find("a b\r\n") == std::string::npos);
    return 0;
}
