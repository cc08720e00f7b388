#pragma once
// The far end of the JACK tests: a second client, "korread", on the private server whose first
// input keeps what reaches it from the first sound on (freewheeling runs silent periods before a
// play starts), up to `limit` samples. Connect the host's output to "korread:in_1".
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/audio/AsioDriver.h"

namespace jacktest {

struct JackReader {
    explicit JackReader(size_t limit) : limit(limit) {}
    // Loads, opens and starts the client at 256 frames; false when a step failed.
    bool Start() {
        setenv("KORAVANT_JACK_CLIENT", "korread", 1);
        d = plat::AsioLoadDriver("JACK");
        if (!d || !d->Init(0)) return false;
        callbacks.ac_User = this;
        callbacks.ac_BufferSwitch = [](void* u, int32_t index, int32_t) {
            auto* r = static_cast<JackReader*>(u);
            const auto* in = static_cast<const float*>(r->b.abi_Buffers[index]);
            std::lock_guard<std::mutex> g(r->m);
            int32_t from = 0;
            while (r->got.empty() && from < 256 && in[from] == 0.0f) ++from;
            if (r->got.size() < r->limit) r->got.insert(r->got.end(), in + from, in + 256);
        };
        return d->CreateBuffers(&b, 1, 256, &callbacks) == plat::kAsioOk && d->Start() == plat::kAsioOk;
    }
    size_t Size() {
        std::lock_guard<std::mutex> g(m);
        return got.size();
    }
    void Stop() {
        d->Stop();
        d->Exit();
        plat::AsioUnloadDriver(d);
    }

    const size_t limit;
    plat::AsioDriver* d = nullptr;
    plat::AsioBufferInfo b = {1, 0, {}};
    plat::AsioCallbacks callbacks = {};
    std::mutex m;
    std::vector<float> got;
};

}  // namespace jacktest
