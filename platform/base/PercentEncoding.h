#pragma once
// Percent-encoding of text that goes into an address: the unreserved characters (letters,
// digits, '-', '.', '_', '~') and those named in `alsoPlain` stay, every other byte becomes
// %XX (upper-case hex).
#include <string>
#include <string_view>

namespace plat {

inline std::string PercentEncoded(std::string_view text, std::string_view alsoPlain = {}) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || alsoPlain.find(ch) != std::string_view::npos;
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace plat
