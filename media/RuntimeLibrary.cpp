#include "media/RuntimeLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace {
std::mutex g_hiddenLock;
std::string g_hidden;
}  // namespace

void HideRuntimeLibrary(const char* soname) {
    std::lock_guard<std::mutex> lock(g_hiddenLock);
    g_hidden = soname ? soname : "";
}

bool IsRuntimeLibraryHidden(const char* soname) {
    std::lock_guard<std::mutex> lock(g_hiddenLock);
    return soname && !g_hidden.empty() && g_hidden == soname;
}

RuntimeLibrary::RuntimeLibrary(const char* soname) {
    {
        std::lock_guard<std::mutex> lock(g_hiddenLock);
        if (!g_hidden.empty() && g_hidden == soname) return;
    }
    // Kept mapped after dlclose: the codec libraries are large and their dependencies keep
    // state of their own from loading.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

RuntimeLibrary::~RuntimeLibrary() {
    if (handle_) dlclose(handle_);
}

void* RuntimeLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
