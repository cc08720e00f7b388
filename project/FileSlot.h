#pragma once
// An open file held by the code that opened it: closed with CloseMmioFile on every way out
// unless it was handed on. `Slot()` lends the handle's slot to the calls that may close it
// or swap it for another (CheckFile, the loaders); the owner then holds what they left.
//
// thread: the owner's. Not real-time safe.
#include <utility>

#include "core/SampleFile.h"
#include "platform/base/Mmio.h"

class FileSlot {
public:
    FileSlot() = default;
    explicit FileSlot(plat::MmioHandle handle) : handle_(handle) {}
    ~FileSlot() { Close(); }
    FileSlot(const FileSlot&) = delete;
    FileSlot& operator=(const FileSlot&) = delete;
    FileSlot(FileSlot&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    FileSlot& operator=(FileSlot&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    plat::MmioHandle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    plat::MmioHandle* Slot() { return &handle_; }
    // The handle for a new owner; this one holds none.
    plat::MmioHandle Release() { return std::exchange(handle_, nullptr); }
    // The close result (0 also when nothing was held).
    int32_t Close() { return handle_ ? CloseMmioFile(std::exchange(handle_, nullptr)) : 0; }

private:
    plat::MmioHandle handle_ = nullptr;
};
