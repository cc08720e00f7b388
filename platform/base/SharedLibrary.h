#pragma once
// Loading shared libraries at run time (plug-ins): dlopen with local symbols, so two plug-ins
// never bind each other's exports.
// thread: any; not real-time safe.
#include <string>

namespace plat {

// The library's handle, null when it cannot be loaded (error: the loader's text).
void* OpenSharedLibrary(const char* path, std::string* error = nullptr);
// The address of an exported symbol, null when it has none.
void* FindLibrarySymbol(void* library, const char* name);
void CloseSharedLibrary(void* library);

}  // namespace plat
