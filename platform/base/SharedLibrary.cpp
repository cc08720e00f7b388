#include "platform/base/SharedLibrary.h"

#include <dlfcn.h>

namespace plat {

void* OpenSharedLibrary(const char* path, std::string* error) {
    if (!path || !*path) return nullptr;
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h && error) {
        const char* e = dlerror();
        *error = e ? e : "";
    }
    return h;
}

void* FindLibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void CloseSharedLibrary(void* library) {
    if (library) dlclose(library);
}

}  // namespace plat
