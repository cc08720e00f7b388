#include "platform/base/SharedLibrary.h"

#include <dlfcn.h>

namespace plat {

void* OpenSharedLibrary(const char* path, std::string* error) {
    if (!path || !*path) return nullptr;
    // Never unmapped: a plug-in's threads or destructors may still run after its close.
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h && error) {
        const char* e = dlerror();
        *error = e ? e : "";
    }
    return h;
}

void* OpenSystemLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* FindLibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void CloseSharedLibrary(void* library) {
    if (library) dlclose(library);
}

}  // namespace plat
