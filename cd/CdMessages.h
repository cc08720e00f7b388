#pragma once
// The CD layer's message language: string-table texts with a header of argument types ("%d%c%z")
// and numbered placeholders "%0".."%9", formatted from typed arguments; the message callbacks the
// writer layer reports through; the small text helpers other subsystems share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One argument of a message text. Integers and characters are 32-bit values, texts and paths
// pointers; a format item takes the member of its kind, so a wrong kind formats as empty
// rather than reading a pointer out of an integer.
struct CdMsgArg {
    enum Kind : uint8_t { kInt, kText };
    Kind kind = kInt;
    uint32_t value = 0;
    const char* text = nullptr;
    CdMsgArg() = default;
    CdMsgArg(int32_t v) : value(uint32_t(v)) {}
    CdMsgArg(uint32_t v) : value(v) {}
    CdMsgArg(char c) : value(uint8_t(c)) {}
    CdMsgArg(const char* t) : kind(kText), text(t) {}
    CdMsgArg(const std::string& t) : kind(kText), text(t.c_str()) {}
};

constexpr size_t kCdMessageMax = 1024;

// The text of string id (count 1) or of ids id..id+count-1 joined, the later ones without a
// header of their own; count 0 gives an empty text. Cut to size-1 (at most 1023) characters.
// Returns the length put into buffer.
size_t FormatCdMessage(char* buffer, size_t size, uint32_t id, int32_t count, const CdMsgArg* args, size_t argCount);
std::string FormatCdMessageToString(uint32_t id, int32_t count, const CdMsgArg* args, size_t argCount);
// The same over a template given as text (the string table's texts come through here).
size_t FormatCdTemplate(char* buffer, size_t size, const char* const* texts, int32_t count, const CdMsgArg* args,
                        size_t argCount);

// A message box from a caption id and a formatted text id; the box's result.
int32_t CdMessageBox(uint32_t style, uint32_t captionId, uint32_t textId, int32_t count, const CdMsgArg* args,
                     size_t argCount);

// A path shortened to at most width-1 characters: "/..." and the end of the path from a '/'
// on (the name's end when no '/' fits). Width below 7: empty. Returns the length.
size_t ShortenPathForDisplay(const char* path, char* buffer, size_t width);

// Position of the first occurrence of pattern in text, -1 when none or the text is empty.
int32_t FindText(const char* text, const char* pattern);
int32_t FindTextNoCase(const char* text, const char* pattern);
// Inserts prefix in front of the text in place; size is the buffer's (the result is cut to it).
void PrependText(char* text, size_t size, const char* prefix);

// A message the CD layer reports: type 0 notice, 1 warning, 2 error, 3 fatal error; count
// pairs of a code and a text.
struct CdMsgPair {
    uint32_t code;
    const char* text;
};
struct MsgStruct {
    uint32_t type;
    uint32_t count;
    const CdMsgPair* pairs;
};
using CdMessageCallback = int32_t (*)(const MsgStruct* message);

constexpr int32_t kCdMessageCallbacks = 10;

// Registers callback under name (cut to 63 characters), newest first; a null callback removes
// the newest registration. 0 when the table is full or there is nothing to remove.
int32_t RegisterCdMessageCallback(CdMessageCallback callback, const char* name);
int32_t CdMessageCallbackCount();
// Hands a message to every registered callback, newest first; how many got it.
int32_t DispatchCdMessage(const MsgStruct& message);
// A message of one text (the writer layer's error printer).
int32_t DispatchCdMessageText(uint32_t type, const char* text);

// One line of the results of a write, with the type of the message it came from.
struct CdResultLine {
    uint32_t type;
    std::string text;
};
// Told when the lines of a results object change (the results window repaints, shows itself).
class CResultView {
public:
    virtual ~CResultView() = default;
    virtual void OnResultsChanged() = 0;
};

// The results of a CD write: the first instance is the program's results window object; while
// it exists, the callback puts every message into its lines instead of a box. The lines are
// bounded: past kCdResultLinesMax the oldest go. thread: ui.
constexpr size_t kCdResultLinesMax = 5000;
class CResult {
public:
    CResult();
    ~CResult();
    CResult(const CResult&) = delete;
    CResult& operator=(const CResult&) = delete;
    bool IsSecondary() const { return secondary_; }
    static CResult* Current();
    // Always 0.
    static int32_t MsgCBFunc(const MsgStruct* message);
    // The joined text MsgCBFunc hands on (line feeds as CR LF, the hint for unsupported commands).
    static std::string JoinMessage(const MsgStruct& message);

    // The text's lines (split at line breaks, an empty text one empty line) of that type.
    void AddMessage(uint32_t type, const char* text);
    void Clear();
    const std::vector<CdResultLine>& Lines() const { return lines_; }
    void SetView(CResultView* view) { view_ = view; }

private:
    bool secondary_ = false;
    std::vector<CdResultLine> lines_;
    CResultView* view_ = nullptr;
};

// The CD layer's message to the user: the results window while one is open, else a box.
void ShowCdEngineMessage(uint32_t type, const char* text);
