#pragma once
// Sending and posting messages, the default window procedure and message maps.
//
// Threads: windows belong to the main thread. SendMessage on the main thread calls the
// window procedure directly; from another thread it queues the message for the main
// thread and blocks until it was handled, returning the handler's result. The main
// thread handles such sent messages whenever it pumps (any loop, PumpPendingMessages)
// and while it waits in WaitHandlingSentMessages, so a main thread waiting for a worker
// that sends to a window cannot deadlock. PostMessage queues from any thread; posted
// messages arrive in the order they were posted, after waiting sent messages.
#include "platform/ui/Types.h"
#include "platform/ui/Window.h"
#include "platform/base/Thread.h"

#include <cstddef>
#include <cstdint>

namespace ui {

// thread: any. 0 for a stale handle, a window destroyed before handling the message, or
// when the application ends while the sender waits.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// thread: any. false for a stale handle or before the application exists. A message
// whose window is gone when its turn comes is dropped.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// thread: any. A message without window for the main thread: the application's filters
// and then Application::OnThreadMessage get it.
bool PostThreadMessage(plat::ThreadId thread, UINT message, WPARAM wParam, LPARAM lParam);
// thread: ui. Ends the loops (WM_QUIT): the main loop returns code.
void PostQuitMessage(int code);

// thread: any. The message id of a name, the same for every call with that name in the run
// (0xC000 upwards); 0 for a null or empty name.
UINT RegisterWindowMessage(const char* name);

// Dispatches a queued message to its window (after the filters have seen it).
LRESULT DispatchMessage(const MSG& msg);
// For the key-down being processed: lets its characters follow as WM_CHAR / WM_SYSCHAR
// once it was dispatched. A key-down that a filter takes without this types nothing.
bool TranslateMessage(const MSG& msg);
// The message being dispatched from the queue (time and cursor position of the last
// one); valid on the ui thread.
uint32_t GetMessageTime();
uint32_t GetMessagePos();  // MAKELONG(x, y), screen coordinates

// thread: ui. Waits until ev is set or the timeout (0xFFFFFFFF: none) ran out,
// handling messages other threads send meanwhile. True when the event was set.
bool WaitHandlingSentMessages(plat::Event& ev, uint32_t timeoutMs);
// thread: ui. Handles the messages other threads are waiting to have handled.
void HandleSentMessages();

// The default behaviour for messages no handler takes:
// WM_CLOSE destroys the window; WM_PAINT validates (erasing the background);
// WM_ERASEBKGND fills the update rectangle with the window background (returns 1);
// WM_SETCURSOR asks the parent first, then sets the class cursor (returns 1);
// WM_MOUSEWHEEL, WM_MOUSEHWHEEL and WM_CONTEXTMENU go on to the parent of a child;
// WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH keep the window text;
// WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE; WM_NCHITTEST answers HTCLIENT; others 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Message maps ----------------------------------------------------------------
// One table per class, searched from the most derived class to ui::Window:
//
//   class MyView : public ui::Window {
//       KOR_DECLARE_MESSAGE_MAP();
//       LRESULT OnSize(WPARAM, LPARAM);
//       void OnOpen();
//       void OnEditChanged();
//       void OnUpdateOpen(CmdUI*);
//   };
//   KOR_MESSAGE_MAP(MyView, ui::Window,
//       ui::OnMessage<&MyView::OnSize>(WM_SIZE),
//       ui::OnCommand<&MyView::OnOpen>(ID_OPEN),
//       ui::OnControl<&MyView::OnEditChanged>(EN_CHANGE, IDC_NAME),
//       ui::OnUpdateCommand<&MyView::OnUpdateOpen>(ID_OPEN));
//
// Handler forms: messages LRESULT (WPARAM, LPARAM) or void (WPARAM, LPARAM) (result 0);
// commands void () or void (UINT id) (ranges); notifications void (NMHDR*, LRESULT*);
// command updates void (T*) receiving the extra pointer of OnCmdMsg.

// self: the window, document or application whose map holds the entry.
using MapHandler = LRESULT (*)(CmdTarget* self, UINT message, WPARAM wParam, LPARAM lParam);

enum MapKind : uint8_t {
    kMapEnd = 0,
    kMapMessage,        // message
    kMapCommand,        // WM_COMMAND, code 0 or 1, ids first..last
    kMapControl,        // WM_COMMAND with a notification code
    kMapNotify,         // WM_NOTIFY with a notification code
    kMapCommandUpdate,  // OnCmdMsg with code kCommandUpdate
};

// OnCmdMsg code of command-update requests (extra: the update object).
constexpr int kCommandUpdate = -1;

struct MessageMapEntry {
    uint8_t kind;  // MapKind
    UINT message;
    UINT code;
    UINT idFirst;
    UINT idLast;
    MapHandler handler;
};

struct MessageMap {
    const MessageMap* base;
    const MessageMapEntry* entries;  // ends with a kMapEnd entry
};

// The entry of the map chain that takes (message, code, id), null for none.
const MessageMapEntry* FindMapEntry(const MessageMap* map, uint8_t kind, UINT message,
                                    UINT code, UINT id);

namespace detail {
// Small traits of our own: <type_traits> would add thousands of lines to every window file.
template <typename T> inline constexpr bool kIsVoid = false;
template <> inline constexpr bool kIsVoid<void> = true;

template <typename T> struct MemberOf;
template <typename C, typename R, typename... A> struct MemberOf<R (C::*)(A...)> {
    using Class = C;
};

template <auto Fn>
LRESULT MessageThunk(CmdTarget* self, UINT, WPARAM wParam, LPARAM lParam) {
    using C = typename MemberOf<decltype(Fn)>::Class;
    C* obj = static_cast<C*>(self);
    if constexpr (kIsVoid<decltype((obj->*Fn)(wParam, lParam))>) {
        (obj->*Fn)(wParam, lParam);
        return 0;
    } else {
        return static_cast<LRESULT>((obj->*Fn)(wParam, lParam));
    }
}

// Commands: WPARAM carries the id.
template <auto Fn>
LRESULT CommandThunk(CmdTarget* self, UINT, WPARAM wParam, LPARAM) {
    using C = typename MemberOf<decltype(Fn)>::Class;
    C* obj = static_cast<C*>(self);
    if constexpr (requires { (obj->*Fn)(UINT{}); })
        (obj->*Fn)(static_cast<UINT>(wParam));
    else
        (obj->*Fn)();
    return 1;
}

// Notifications: LPARAM is the NMHDR, WPARAM points to the result.
template <auto Fn>
LRESULT NotifyThunk(CmdTarget* self, UINT, WPARAM wParam, LPARAM lParam) {
    using C = typename MemberOf<decltype(Fn)>::Class;
    (static_cast<C*>(self)->*Fn)(reinterpret_cast<NMHDR*>(lParam), reinterpret_cast<LRESULT*>(wParam));
    return 1;
}

template <typename T> struct FirstArg;
template <typename C, typename R, typename A> struct FirstArg<R (C::*)(A)> {
    using Type = A;
};

// Command updates: LPARAM is the update object.
template <auto Fn>
LRESULT UpdateThunk(CmdTarget* self, UINT, WPARAM, LPARAM lParam) {
    using C = typename MemberOf<decltype(Fn)>::Class;
    using T = typename FirstArg<decltype(Fn)>::Type;
    (static_cast<C*>(self)->*Fn)(reinterpret_cast<T>(lParam));
    return 1;
}
}  // namespace detail

template <auto Fn> constexpr MessageMapEntry OnMessage(UINT message) {
    return {kMapMessage, message, 0, 0, 0, &detail::MessageThunk<Fn>};
}
template <auto Fn> constexpr MessageMapEntry OnCommand(UINT id) {
    return {kMapCommand, WM_COMMAND, 0, id, id, &detail::CommandThunk<Fn>};
}
template <auto Fn> constexpr MessageMapEntry OnCommandRange(UINT first, UINT last) {
    return {kMapCommand, WM_COMMAND, 0, first, last, &detail::CommandThunk<Fn>};
}
template <auto Fn> constexpr MessageMapEntry OnControl(UINT code, UINT id) {
    return {kMapControl, WM_COMMAND, code, id, id, &detail::CommandThunk<Fn>};
}
template <auto Fn> constexpr MessageMapEntry OnNotify(UINT code, UINT id) {
    return {kMapNotify, WM_NOTIFY, code, id, id, &detail::NotifyThunk<Fn>};
}
template <auto Fn> constexpr MessageMapEntry OnUpdateCommand(UINT id) {
    return {kMapCommandUpdate, WM_COMMAND, 0, id, id, &detail::UpdateThunk<Fn>};
}
template <auto Fn> constexpr MessageMapEntry OnUpdateCommandRange(UINT first, UINT last) {
    return {kMapCommandUpdate, WM_COMMAND, 0, first, last, &detail::UpdateThunk<Fn>};
}

}  // namespace ui

// In the class body (leaves the access at private).
#define KOR_DECLARE_MESSAGE_MAP()                                                     \
public:                                                                               \
    static const ::ui::MessageMap kMessageMap;                                        \
    const ::ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }  \
private:                                                                              \
    static const ::ui::MessageMapEntry kMessageEntries[]

// In one source file.
#define KOR_MESSAGE_MAP(Class, Base, ...)                                             \
    const ::ui::MessageMapEntry Class::kMessageEntries[] = {                          \
        __VA_OPT__(__VA_ARGS__, )::ui::MessageMapEntry{}};                            \
    const ::ui::MessageMap Class::kMessageMap = {&Base::kMessageMap, Class::kMessageEntries}
