/*
 * Builds, copies, joins, compares and formats length-counted byte strings on the storage of
 * TSimpleArray<char>. Constructors given bytes go through InitFrom, and both append calls meet in
 * AppendBytes, which hands over to the base's AppendRange. Code here that writes storage_ directly
 * first reserves one byte beyond the length, and sets count_ only once the bytes are in place.
 */
#include "filemanager/xString.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace fm {

xString::xString() : TSimpleArray<char>(32) { Reserve(32, false); }

xString::xString(const char* text) : TSimpleArray<char>(32) {
    const size_t n = text ? std::strlen(text) : 0;
    // The cap keeps length + 1 in InitFrom within int; a longer text gives an empty string.
    InitFrom(text, n > size_t(INT_MAX - 1) ? 0 : int(n));
}

xString::xString(const char* bytes, int length) : TSimpleArray<char>(32) { InitFrom(bytes, length); }

xString::xString(const xString& other) : TSimpleArray<char>(32) { InitFrom(other.storage_, other.count_); }

void xString::InitFrom(const char* bytes, int length) {
    if (!bytes || length <= 0) return;
    if (!Reserve(length + 1, false)) return;
    std::memcpy(storage_, bytes, size_t(length));
    count_ = length;
    storage_[count_] = '\0';
}

bool xString::Assign(const xString& other) {
    if (&other == this) return true;
    Clear();
    if (other.count_ == 0) return true;
    if (!Reserve(other.count_ + 1, false)) return false;
    std::memcpy(storage_, other.storage_, size_t(other.count_));
    count_ = other.count_;
    storage_[count_] = '\0';
    return true;
}

bool xString::AppendBytes(const char* bytes, int length) {
    if (!bytes || length <= 0) return true;
    // The source may be this string's own storage, which Reserve frees.
    if (bytes >= storage_ && bytes < storage_ + capacity_) {
        // The copy has storage of its own, so the nested call goes straight to AppendRange.
        // Appending a string to itself comes this way.
        xString copy(bytes, length);
        return AppendBytes(copy.storage_, copy.count_);
    }
    return AppendRange(bytes, length);
}

bool xString::Append(const xString& other) { return AppendBytes(other.storage_, other.count_); }

xString xString::Concat(const xString& other) const {
    xString result(*this);
    result.Append(other);
    return result;
}

bool xString::Equals(const xString& other) const {
    if (&other == this) return true;
    if (count_ != other.count_ || !storage_ || !other.storage_) return false;
    // Compares through embedded zeros, where strcmp would stop.
    return std::memcmp(storage_, other.storage_, size_t(count_)) == 0;
}

bool xString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool ok = FormatV(format, args);
    va_end(args);
    return ok;
}

// The length is measured by a first pass, so no format can outgrow its buffer.
bool xString::FormatV(const char* format, va_list args) {
    va_list measure;
    // The measuring pass uses up its argument list, so args must stay untouched for the writing
    // pass.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // INT_MAX is refused because n + 1 would overflow. For "%d" with 42, n is 2 and three bytes
    // are reserved, the last for the zero.
    if (n < 0 || n == INT_MAX || !(Clear(), Reserve(n + 1, false))) {
        Destroy();
        return false;
    }
    const int written = std::vsnprintf(storage_, size_t(n) + 1, format, args);
    if (written != n) {
        Destroy();
        return false;
    }
    count_ = n;
    return true;
}

} // namespace fm
