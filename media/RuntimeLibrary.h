#pragma once
// Decoder and encoder libraries opened at run time: a missing library makes only its reader or
// exporter unavailable.
#include <string>

class RuntimeLibrary {
public:
    explicit RuntimeLibrary(const char* soname);
    ~RuntimeLibrary();
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    // Null when the library or the name is missing.
    void* Symbol(const char* name) const;
    template <typename F>
    bool Bind(F*& fn, const char* name) const {
        fn = reinterpret_cast<F*>(Symbol(name));
        return fn != nullptr;
    }

private:
    void* handle_ = nullptr;
};

// Tests: the named library counts as missing from now on (null: none hidden).
void HideRuntimeLibrary(const char* soname);
bool IsRuntimeLibraryHidden(const char* soname);
