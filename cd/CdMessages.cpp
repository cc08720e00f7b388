/*
 * Builds the texts of CD messages from templates and delivers them to registered callbacks, the
 * results window or a message box. A template may open with printf-like items closed by "%z";
 * FormatCdTemplate binds the arguments to these items and fills the places %0 to %9 in the body,
 * and FormatCdMessage feeds it with consecutive resource strings. On the way out DispatchCdMessage
 * hands a message to the callbacks, while CResult joins its pieces, splits them into lines and
 * informs its view. The callback table and the results window pointer are globals without a lock,
 * so callers must keep their use in one thread or in order.
 */
#include "cd/CdMessages.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ResourceStrings.h"
#include "core/UserServices.h"

namespace {

// Ten, because a place in the body is named by a single digit.
constexpr size_t kMaxSpecs = 10;
// Counts from the percent sign through the type letter.
constexpr size_t kMaxSpecLength = 13;
constexpr size_t kTemplateMax = 255;

struct Spec {
    char text[kMaxSpecLength + 1];
    char type;
};

// The header's format items; the text after "%z", or the whole text when the header is
// malformed or missing (count 0).
const char* ParseHeader(const char* text, Spec* specs, size_t* count) {
    *count = 0;
    // "%d%s%zTrack %0: %1" gives the items "%d" and "%s" and returns "Track %0: %1". Leaving the
    // loop by a break or its condition drops the items collected so far and returns the text from
    // its start.
    const char* p = text;
    while (*p == '%') {
        if (p[1] == 'z') {
            return p + 2;
        }
        // Tested after "%z", so a header with exactly ten items is still accepted.
        if (*count == kMaxSpecs) break;
        const char* q = p + 1;
        while (*q && std::strchr("#-.0123456789", *q)) ++q;
        bool isLong = false;
        if (*q == 'l') {
            isLong = true;
            ++q;
        }
        const char type = *q;
        // strchr also finds the terminating null, so the end of the text needs its own test or it
        // would pass as a type.
        if (!type || !std::strchr("diuxXcspN", type)) break;
        if (isLong && (type == 'c' || type == 's' || type == 'p')) break;
        const size_t len = size_t(q + 1 - p);
        // Keeps the copy below, with its terminator, inside Spec::text.
        if (len > kMaxSpecLength) break;
        Spec& s = specs[(*count)++];
        std::memcpy(s.text, p, len);
        s.text[len] = 0;
        s.type = type;
        p = q + 1;
    }
    *count = 0;
    return text;
}

// One argument through its format item; integers are 32-bit whatever "l" says.
void FormatArg(const Spec& spec, const CdMsgArg& arg, char* out, size_t size) {
    // Stays empty when the kind of the argument does not fit the item, so a mismatch prints
    // nothing instead of misreading a value.
    out[0] = 0;
    char fmt[kMaxSpecLength + 2];
    size_t n = 0;
    // Dropping "l" matches the 32-bit values passed below; "%ld" would make snprintf fetch a long,
    // which can be wider.
    for (const char* c = spec.text; *c && n + 1 < sizeof fmt; ++c)
        if (*c != 'l') fmt[n++] = *c;
    fmt[n] = 0;
    switch (spec.type) {
        case 'd':
        case 'i':
            if (arg.kind == CdMsgArg::kInt) std::snprintf(out, size, fmt, int32_t(arg.value));
            break;
        case 'u':
        case 'x':
        case 'X':
            if (arg.kind == CdMsgArg::kInt) std::snprintf(out, size, fmt, arg.value);
            break;
        case 'c':
            if (arg.kind == CdMsgArg::kInt) std::snprintf(out, size, fmt, int(char(arg.value)));
            break;
        case 's':
            if (arg.kind == CdMsgArg::kText && arg.text) std::snprintf(out, size, fmt, arg.text);
            break;
        case 'p': {
            if (arg.kind != CdMsgArg::kText || !arg.text) break;
            // The precision is the shortening width; flags and width stay for the text.
            size_t width = 260;
            // "%-20.30p" becomes "%-20s" with width 30. That width includes the terminator, so the
            // path takes up to 29 characters and is then padded to 20.
            if (const char* dot = std::strchr(fmt, '.')) {
                const long w = std::strtol(dot + 1, nullptr, 10);
                // Values outside 1 to 259 keep the 260 that matches the size of shortened.
                if (w > 0 && w < 260) width = size_t(w);
                fmt[dot - fmt] = 0;
            } else {
                // Without a precision the last character is the "p", which gives way to the "s"
                // added next.
                fmt[n - 1] = 0;
            }
            std::strncat(fmt, "s", sizeof fmt - std::strlen(fmt) - 1);
            char shortened[260];
            ShortenPathForDisplay(arg.text, shortened, width);
            std::snprintf(out, size, fmt, shortened);
            break;
        }
        default: break;
    }
}

}  // namespace

size_t FormatCdTemplate(char* buffer, size_t size, const char* const* texts, int32_t count, const CdMsgArg* args,
                        size_t argCount) {
    if (!buffer || size == 0) return 0;
    // Emptied first, so the early returns below leave a valid string.
    buffer[0] = 0;
    if (count <= 0 || !texts) return 0;
    Spec specs[kMaxSpecs];
    size_t specCount = 0;
    const char* first = texts[0] ? texts[0] : "";
    const char* body = ParseHeader(first, specs, &specCount);
    // The argument of each format item, taken in order; "N" takes none.
    const CdMsgArg* bound[kMaxSpecs] = {};
    // For "%d%N%s" and two arguments, item 0 takes the first and item 2 the second. The "N" item
    // still uses up number 1, so %1 prints nothing. Items beyond the supplied arguments stay null
    // and print nothing.
    size_t next = 0;
    for (size_t i = 0; i < specCount; ++i)
        if (specs[i].type != 'N' && next < argCount) bound[i] = &args[next++];
        else if (specs[i].type != 'N') bound[i] = nullptr;

    char work[kCdMessageMax];
    size_t len = 0;
    auto put = [&](const char* s, size_t n) {
        // Text beyond the room is cut silently; one byte is held back for the terminator.
        const size_t room = sizeof work - 1 - len;
        if (n > room) n = room;
        std::memcpy(work + len, s, n);
        len += n;
    };
    for (int32_t t = 0; t < count; ++t) {
        // A header is looked for in the first text alone; the later ones share its items and
        // arguments.
        const char* text = t == 0 ? body : (texts[t] ? texts[t] : "");
        const size_t textLen = strnlen(text, kTemplateMax);
        for (size_t i = 0; i < textLen; ++i) {
            if (text[i] != '%') {
                put(&text[i], 1);
                continue;
            }
            // A lone percent sign at the end of a text is dropped.
            if (++i >= textLen) break;
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                const size_t k = size_t(c - '0');
                if (k < specCount && specs[k].type != 'N' && bound[k]) {
                    char piece[kCdMessageMax];
                    FormatArg(specs[k], *bound[k], piece, sizeof piece);
                    put(piece, std::strlen(piece));
                }
            } else {
                // Another character after the percent sign stands for itself, so "%%" prints "%".
                put(&c, 1);
            }
        }
    }
    work[len] = 0;
    // The result is the length stored, not the length needed as with snprintf, so a cut cannot be
    // told from it.
    const size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buffer, work, n);
    buffer[n] = 0;
    return n;
}

size_t FormatCdMessage(char* buffer, size_t size, uint32_t id, int32_t count, const CdMsgArg* args, size_t argCount) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    if (count <= 0) return 0;
    // Matches the size of copies and texts below.
    if (count > 16) count = 16;
    // LoadResString hands out one buffer per thread, so each text is copied first.
    char copies[16][kTemplateMax + 1];
    const char* texts[16];
    for (int32_t t = 0; t < count; ++t) {
        // Passed through "%s" so that percent signs in the resource stay as they are for the
        // template parser. The cut at 255 characters includes the header.
        std::snprintf(copies[t], sizeof copies[t], "%s", LoadResString(id + uint32_t(t), ""));
        texts[t] = copies[t];
    }
    return FormatCdTemplate(buffer, size, texts, count, args, argCount);
}

std::string FormatCdMessageToString(uint32_t id, int32_t count, const CdMsgArg* args, size_t argCount) {
    char text[kCdMessageMax];
    FormatCdMessage(text, sizeof text, id, count, args, argCount);
    return text;
}

int32_t CdMessageBox(uint32_t style, uint32_t captionId, uint32_t textId, int32_t count, const CdMsgArg* args,
                     size_t argCount) {
    (void)captionId;  // our boxes carry the program's caption
    char text[kCdMessageMax];
    FormatCdMessage(text, sizeof text, textId, count, args, argCount);
    // Just the low four bits of the style are passed on.
    return ShowMessage(text, style & 0xF);
}

size_t ShortenPathForDisplay(const char* path, char* buffer, size_t width) {
    if (!buffer || width == 0) return 0;
    buffer[0] = 0;
    // Below 7 there would be no room for even one character of the path after "/.../" and the
    // terminator.
    if (width < 7 || !path) return 0;
    const size_t len = std::strlen(path);
    const size_t room = width - 1;
    if (len <= room) {
        std::memcpy(buffer, path, len + 1);
        return len;
    }
    const char* head = "/...";
    const size_t headLen = 4;
    // For "/home/user/music/album/disc.cue" and width 20, room is 19 and tailRoom 15. The last 15
    // characters start at "/album", so the result is "/.../album/disc.cue", exactly 19 characters.
    const size_t tailRoom = room - headLen;
    // The shortest cut that keeps whole trailing components: the first '/' from which the rest fits.
    const char* tail = nullptr;
    for (const char* p = path + len - tailRoom; p < path + len; ++p)
        if (*p == '/') {
            tail = p;
            break;
        }
    // No separator fits, so the last component itself is cut; one character less is taken to make
    // room for the "/" added below.
    if (!tail) tail = path + len - tailRoom + 1;
    std::snprintf(buffer, width, "%s%s%s", head, *tail == '/' ? "" : "/", tail);
    return std::strlen(buffer);
}

int32_t FindText(const char* text, const char* pattern) {
    if (!text || !*text || !pattern) return -1;
    // An empty pattern is found at 0 in a text that is not empty.
    const char* hit = std::strstr(text, pattern);
    return hit ? int32_t(hit - text) : -1;
}

int32_t FindTextNoCase(const char* text, const char* pattern) {
    if (!text || !*text || !pattern) return -1;
    const size_t n = std::strlen(pattern), len = std::strlen(text);
    // Written as a sum because len - n would wrap for a pattern longer than the text.
    for (size_t i = 0; i + n <= len; ++i) {
        size_t k = 0;
        while (k < n && std::tolower(uint8_t(text[i + k])) == std::tolower(uint8_t(pattern[k]))) ++k;
        if (k == n) return int32_t(i);
    }
    return -1;
}

void PrependText(char* text, size_t size, const char* prefix) {
    if (!text || !prefix || size == 0) return;
    // size is that of the whole buffer behind text. With size 8, "world" and prefix "abcd" give p
    // = 4 and keep = 3, so "abcdwor": the prefix goes first and the old text is cut.
    const size_t p = strnlen(prefix, size - 1);
    const size_t t = strnlen(text, size - 1);
    const size_t keep = t < size - 1 - p ? t : size - 1 - p;
    // Has to run before the prefix is copied over the old start; the two areas may overlap, hence
    // memmove.
    std::memmove(text + p, text, keep);
    std::memcpy(text, prefix, p);
    text[p + keep] = 0;
}

// ---- message callbacks ----------------------------------------------------------------------

namespace {

struct Registration {
    CdMessageCallback callback;
    char name[64];
};
// Works as a stack: the newest entry is at index 0 and the first gRegistrationCount entries are in
// use.
Registration gRegistrations[kCdMessageCallbacks];
int32_t gRegistrationCount = 0;
CResult* gResultsWindow = nullptr;

}  // namespace

// A null callback removes the newest registration, whatever the name says, so registering and
// removing must be nested. Gives 0 when the table is full or already empty.
int32_t RegisterCdMessageCallback(CdMessageCallback callback, const char* name) {
    if (callback) {
        if (gRegistrationCount >= kCdMessageCallbacks) return 0;
        std::memmove(&gRegistrations[1], &gRegistrations[0], sizeof(Registration) * size_t(gRegistrationCount));
        Registration& r = gRegistrations[0];
        r.callback = callback;
        std::snprintf(r.name, sizeof r.name, "%s", name ? name : "");
        ++gRegistrationCount;
        return 1;
    }
    if (gRegistrationCount == 0) return 0;
    std::memmove(&gRegistrations[0], &gRegistrations[1], sizeof(Registration) * size_t(gRegistrationCount - 1));
    // The last slot was moved down or removed, so its stale copy is wiped.
    gRegistrations[--gRegistrationCount] = Registration{};
    return 1;
}

int32_t CdMessageCallbackCount() { return gRegistrationCount; }

int32_t DispatchCdMessage(const MsgStruct& message) {
    // A callback may deregister itself: walk a copy.
    Registration copy[kCdMessageCallbacks];
    const int32_t n = gRegistrationCount;
    std::memcpy(copy, gRegistrations, sizeof(Registration) * size_t(n));
    // Newest first. A callback removed during the walk is still called in this round, and one
    // added waits for the next message.
    for (int32_t i = 0; i < n; ++i) copy[i].callback(&message);
    return n;
}

int32_t DispatchCdMessageText(uint32_t type, const char* text) {
    // The pair lives on this stack frame, so a callback that needs the text later has to copy it.
    const CdMsgPair pair{0, text ? text : ""};
    return DispatchCdMessage(MsgStruct{type, 1, &pair});
}

CResult::CResult() {
    // The first window takes the role of current one; others made while it exists are marked
    // secondary and do not replace it.
    if (gResultsWindow) secondary_ = true;
    else gResultsWindow = this;
}

CResult::~CResult() {
    // A secondary window leaves the pointer alone. When the current one goes, none of the others
    // moves up.
    if (gResultsWindow == this) gResultsWindow = nullptr;
}

CResult* CResult::Current() { return gResultsWindow; }

std::string CResult::JoinMessage(const MsgStruct& message) {
    char text[kCdMessageMax];
    size_t len = 0;
    bool full = false;
    for (uint32_t i = 0; i < message.count && message.pairs && !full; ++i) {
        for (const char* c = message.pairs[i].text; c && *c; ++c) {
            // Carriage returns are dropped here and set again before each line feed, so "a\nb\r\n"
            // becomes "a\r\nb\r\n" whichever form came in.
            if (*c == '\r') continue;
            const size_t need = *c == '\n' ? 2 : 1;
            // Both characters of a line end must fit, so a full buffer does not split the pair.
            // The flag then ends the outer loop as well.
            if (len + need > sizeof text - 1) {
                full = true;
                break;
            }
            if (*c == '\n') text[len++] = '\r';
            text[len++] = *c;
        }
    }
    text[len] = 0;
    std::string joined = text;
    // Added to the string and not to the fixed buffer, so a full message does not cut it off.
    joined += LoadResString(1165, "");
    // The hint depends on this exact wording, including its case.
    if (FindText(joined.c_str(), "Required command not supported") != -1)
        joined += "\nMaybe your CD Burner doesn't support the Preemphasis flag in tracks.";
    return joined;
}

int32_t CResult::MsgCBFunc(const MsgStruct* message) {
    if (!message || message->count == 0) return 0;
    ShowCdEngineMessage(message->type, JoinMessage(*message).c_str());
    return 0;
}

void CResult::AddMessage(uint32_t type, const char* text) {
    const std::string all = text ? text : "";
    size_t from = 0;
    for (;;) {
        const size_t end = all.find('\n', from);
        std::string line = all.substr(from, end == std::string::npos ? std::string::npos : end - from);
        // Removes the carriage return that JoinMessage puts before a line feed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(CdResultLine{type, std::move(line)});
        // Tested after the push, so "a\r\nb\r\n" gives "a", "b" and an empty line, and a null text
        // gives one empty line.
        if (end == std::string::npos) break;
        from = end + 1;
    }
    // The oldest lines go first, once the whole message is in.
    if (lines_.size() > kCdResultLinesMax)
        lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(lines_.size() - kCdResultLinesMax));
    // Called once per message, after the trimming, so the view sees the final list.
    if (view_) view_->OnResultsChanged();
}

void CResult::Clear() {
    lines_.clear();
    if (view_) view_->OnResultsChanged();
}

void ShowCdEngineMessage(uint32_t type, const char* text) {
    // With a results window the message is added there and no box interrupts the user.
    if (CResult* results = CResult::Current()) {
        results->AddMessage(type, text);
        return;
    }
    // Notices and warnings as plain boxes; errors the same, the type only chose a caption.
    ShowMessage(text, kMbOk);
}
