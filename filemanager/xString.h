// The remote-transfer byte string: length-counted bytes (not necessarily text) with a zero
// behind them for text functions. A string made from an empty text has no storage until it
// grows. No operation throws; a failed growth leaves the string as it was (formatting leaves
// it empty). Thread: any, one owner at a time. Not real-time safe.
#pragma once

#include <cstdarg>

#include "filemanager/SimpleArray.h"

namespace fm {

class xString : public TSimpleArray<char> {
public:
    xString();                       // capacity 32, length 0
    xString(const char* text);       // NOLINT: texts convert
    xString(const char* bytes, int length);
    xString(const xString& other);
    xString& operator=(const xString& other) { Assign(other); return *this; }
    ~xString() override = default;

    int Length() const { return count_; }
    bool Assign(const xString& other);
    bool Append(const xString& other);
    bool AppendBytes(const char* bytes, int length);
    xString Concat(const xString& other) const;
    bool PushChar(char c) { return TSimpleArray<char>::Append(c); }
    bool Equals(const xString& other) const;
    // Null for a string made from an empty text and never grown.
    const char* Data() const { return storage_; }
    char* Data() { return storage_; }
    // Never null: "" where there is no storage.
    const char* Text() const { return storage_ ? storage_ : ""; }
    void Clear() { TSimpleArray<char>::Clear(); }

    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

private:
    void InitFrom(const char* bytes, int length);
};

} // namespace fm
