#pragma once
// Typing a text key by key at the focus window, the way a user types it: one press and
// release per character through the toolkit's own key events, then Enter when asked.
#include <cctype>
#include <string>

#include "platform/ui/TestInput.h"
#include "platform/ui/Types.h"

namespace uitest {

// Letters, digits, space and . / - _ ~ are typed; false for any other character.
inline bool TypeKeys(HWND window, const std::string& text, bool enter = false) {
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        UINT vk = 0;
        uint32_t keys = 0;
        if (std::isalnum(u)) {
            vk = UINT(std::toupper(u));
            if (std::isupper(u)) keys = MK_SHIFT;
        } else if (c == ' ') {
            vk = VK_SPACE;
        } else if (c == '.') {
            vk = VK_OEM_PERIOD;
        } else if (c == '/') {
            vk = VK_OEM_2;
        } else if (c == '-' || c == '_') {
            vk = VK_OEM_MINUS;
            if (c == '_') keys = MK_SHIFT;
        } else if (c == '~') {
            vk = VK_OEM_3;
            keys = MK_SHIFT;
        } else {
            return false;
        }
        const char typed[2] = {c, 0};
        if (!ui::test::SendKey(window, vk, true, keys, typed)) return false;
        if (!ui::test::SendKey(window, vk, false, keys)) return false;
    }
    if (enter) {
        if (!ui::test::SendKey(window, VK_RETURN, true, 0, "\r")) return false;
        ui::test::SendKey(window, VK_RETURN, false);  // the dialog may be gone by now
    }
    return true;
}

}  // namespace uitest
