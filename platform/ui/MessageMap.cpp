// Message map lookup and the default window procedure of ui::Window.
#include "platform/ui/Messages.h"

#include <map>
#include <mutex>
#include <string>

namespace ui {

namespace {
// A value-initialised entry has kind 0, which is kMapEnd, so both root maps hold nothing but the
// terminator.
const MessageMapEntry kNoEntries[] = {MessageMapEntry{}};
}

const MessageMap CmdTarget::kMessageMap = {nullptr, kNoEntries};
const MessageMap Window::kMessageMap = {nullptr, kNoEntries};

const MessageMap* CmdTarget::GetMessageMap() const { return &kMessageMap; }
const MessageMap* Window::GetMessageMap() const { return &kMessageMap; }

// Walks from the given map to its bases and returns the first match in table order, so an entry of
// a derived class hides a base's entry for the same key. Message entries match on the message
// alone; command and update entries ignore the code; control and notify entries need it equal. Id
// ranges include both ends: 100 to 110 takes 110 but not 111.
const MessageMapEntry* FindMapEntry(const MessageMap* map, uint8_t kind, UINT message, UINT code,
                                    UINT id) {
    for (const MessageMap* m = map; m; m = m->base) {
        for (const MessageMapEntry* e = m->entries; e && e->kind != kMapEnd; ++e) {
            if (e->kind != kind || e->message != message) continue;
            if (kind == kMapMessage) return e;
            if ((kind == kMapControl || kind == kMapNotify) && e->code != code) continue;
            if (id >= e->idFirst && id <= e->idLast) return e;
        }
    }
    return nullptr;
}

// True means that a handler took the message, whatever its result, and WindowProc then skips
// DefWindowProc. WM_COMMAND goes through the virtual OnCmdMsg, so an override sees it before the
// map does; its result stays 0.
bool Window::DispatchToMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    if (message == WM_COMMAND) return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr);
    const MessageMap* map = GetMessageMap();
    if (message == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr) return false;
        const MessageMapEntry* e = FindMapEntry(map, kMapNotify, WM_NOTIFY, hdr->code, UINT(hdr->idFrom));
        if (!e) return false;
        // A notification handler sets its result through the pointer passed as wParam; the thunk's
        // own return value is dropped.
        e->handler(this, message, reinterpret_cast<WPARAM>(result), lParam);
        return true;
    }
    const MessageMapEntry* e = FindMapEntry(map, kMapMessage, message, 0, 0);
    if (!e) return false;
    *result = e->handler(this, message, wParam, lParam);
    return true;
}

bool CmdTarget::OnCmdMsg(UINT id, int code, void* extra) {
    const MessageMap* map = GetMessageMap();
    const MessageMapEntry* e = nullptr;
    if (code == kCommandUpdate) {
        e = FindMapEntry(map, kMapCommandUpdate, WM_COMMAND, 0, id);
        if (!e) return false;
        e->handler(this, WM_COMMAND, id, reinterpret_cast<LPARAM>(extra));
        return true;
    }
    // Codes 0 and 1 try the command entries first and fall back to a control entry with that code.
    // Other codes match control entries only.
    if (code == 0 || code == 1) e = FindMapEntry(map, kMapCommand, WM_COMMAND, 0, id);
    // Only the low 16 bits are compared, so a code of -2 looks for 0xFFFE.
    if (!e) e = FindMapEntry(map, kMapControl, WM_COMMAND, UINT(code) & 0xFFFF, id);
    if (!e) return false;
    e->handler(this, WM_COMMAND, id, 0);
    return true;
}

bool Window::OnCmdMsg(UINT id, int code, void* extra) { return CmdTarget::OnCmdMsg(id, code, extra); }

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    if (DispatchToMap(message, wParam, lParam, &r)) return r;
    return DefWindowProc(hwnd_, message, wParam, lParam);
}

bool Window::PreTranslateMessage(MSG&) { return false; }

UINT RegisterWindowMessage(const char* name) {
    if (!name || !*name) return 0;
    static std::mutex lock;
    static std::map<std::string, UINT> ids;
    std::lock_guard<std::mutex> guard(lock);
    auto it = ids.find(name);
    if (it != ids.end()) return it->second;
    // Names are never removed, so the map's size is the next free offset: the first name gets
    // 0xC000, the third 0xC002. The lock keeps two threads from taking the same number.
    const UINT id = 0xC000u + UINT(ids.size());
    ids.emplace(name, id);
    return id;
}

}  // namespace ui
