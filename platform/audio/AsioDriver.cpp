// The list of low-latency drivers we can load.
#include "platform/audio/AsioDriver.h"

#include <strings.h>

#include "platform/audio/WaveStream.h"

namespace plat {
namespace audio {
// Maps an index to a listed driver name, and a name in either case to a new driver object, which
// the caller owns until it hands it back for deletion.
AsioDriver* NewVirtualDriver();
void ForgetVirtualDriver(AsioDriver* d);
AsioDriver* NewJackDriver();
} // namespace audio

namespace {
// AsioDriverCount gives this length as a plain 2, so a new entry needs that number and a name test
// in AsioLoadDriver changed too.
const char* const kDrivers[] = {"JACK", "Virtual"};
}

int32_t AsioDriverCount() { return 2; }

int32_t AsioDriverName(int32_t index, char* name, int32_t size) {
    if (index < 0 || index >= AsioDriverCount() || !name || size <= 0) return 0;
    audio::CopyName(name, size, kDrivers[index]);
    return 1;
}

AsioDriver* AsioLoadDriver(const char* name) {
    if (!name) return nullptr;
    if (!strcasecmp(name, "Virtual")) return audio::NewVirtualDriver();
    if (!strcasecmp(name, "JACK")) return audio::NewJackDriver();
    return nullptr;
}

void AsioUnloadDriver(AsioDriver* driver) {
    if (!driver) return;
    audio::ForgetVirtualDriver(driver);
    delete driver;
}

} // namespace plat
