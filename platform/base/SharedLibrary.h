#pragma once
// Loading shared libraries at run time (plug-ins): dlopen with local symbols, so two plug-ins
// never bind each other's exports.
// thread: any; not real-time safe.
#include <string>
#include <type_traits>

namespace plat {

// The library's handle, null when it cannot be loaded (error: the loader's text).
void* OpenSharedLibrary(const char* path, std::string* error = nullptr);
// The address of an exported symbol, null when it has none.
void* FindLibrarySymbol(void* library, const char* name);
void CloseSharedLibrary(void* library);

// A system library opened at run time so that the program starts without it (libjack); unlike
// a plug-in it is unmapped again by CloseSharedLibrary.
void* OpenSystemLibrary(const char* soname);

// The system library with a whole table of functions: bind(get) calls get(pointer, "name") for
// each. The handle, or null with the library closed again when it or any function is missing.
template <class Bind>
void* OpenLibraryTable(const char* soname, Bind&& bind) {
    void* lib = OpenSystemLibrary(soname);
    if (!lib) return nullptr;
    bool ok = true;
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(FindLibrarySymbol(lib, name));
        ok = ok && fn;
    };
    bind(get);
    if (!ok) {
        CloseSharedLibrary(lib);
        return nullptr;
    }
    return lib;
}

// libjack's name, for the audio driver and the MIDI ports alike.
inline constexpr char kJackLibrary[] = "libjack.so.0";

}  // namespace plat
