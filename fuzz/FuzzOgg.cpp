// Fuzz entry point of the Ogg Vorbis reader.
#include <dlfcn.h>

#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Held for the run: the reader's last user would unload the decoder after every input.
    static void* const pinned = dlopen("libvorbisfile.so.3", RTLD_NOW | RTLD_LOCAL);
    (void)pinned;
    return fuzz::RunReader(data, size, ".ogg", [] { return CreateOggReader(); });
}
