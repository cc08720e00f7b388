#pragma once
// The one reader of skin layout files ("vip.ini", "mixer.ini", "transport.ini"): lines,
// sections, offsets, the identification keys and the common keys, each number bounded. What a
// key does is the mode's: the skinned controls (mixer/skin/SctrlLayout.h), the track-view header
// skin (view/VipSkin.h) and the mixer header pass each give a LayoutMode.
// thread: ui. Not real-time safe.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mixer { struct SctrlControl; }

namespace controls {

constexpr int32_t kLayoutMaxBytes = 65535;  // files of this size or more are not parsed
constexpr int32_t kLayoutMaxLine = 99;      // longer lines are skipped whole
constexpr int32_t kLayoutMaxCoord = 16384;
constexpr int32_t kLayoutMaxSize = 8192;
constexpr int32_t kLayoutMaxTrack = 8191;

// One row of an element table. Row 0 is the sentinel (id -1); the table ends at the first
// later row whose id is 0.
struct SctrlElement {
    int32_t elementId;
    int32_t columns;
    char section[50];
    char displayName[102];
    int32_t tooltipId;
    char shortLabel[44];
    char unit[16];
    // Creates and binds the element's controls below the root before its layout is read.
    void (*binder)(mixer::SctrlControl* root);
};

// A list of names looked up as strcasecmp compares them, the first match winning. Only names
// of the asked name's length can match, so each length's names are kept together.
class LayoutNameIndex {
public:
    // The names must outlive the index. foldCase false: names compare byte for byte.
    LayoutNameIndex(const char* const* names, int32_t count, bool foldCase = true);
    // The index of the first name equal to the n characters at name, -1 for none. Folding
    // case, name must end after them.
    int32_t Find(const char* name, size_t n) const;

private:
    bool m_FoldCase;
    std::vector<const char*> m_Names;   // grouped by length, in list order within a length
    std::vector<int32_t> m_Index;       // each grouped name's place in the list
    std::vector<int32_t> m_Start;       // where the names of each length begin, one past the longest
    std::vector<uint8_t> m_Probe;       // each length's most telling place, compared first
};

// Row index or 0.
int32_t SctrlElementIndexById(const SctrlElement* table, int32_t id);
// Case-insensitive, first match; 0 when none.
int32_t SctrlElementIndexByName(const SctrlElement* table, const char* name);
// Rows before the end row (the sentinel counts).
int32_t SctrlElementCount(const SctrlElement* table);

// Reads as std::sscanf(text, "%ld,%ld,...") with count conversions does: the values read, -1
// when the text ends before the first; a value out of range reads as LONG_MIN or LONG_MAX.
int32_t LayoutScanLongs(const char* text, long* values, int32_t count);
// 1 when the line begins with key, "=" and one more character; the value is read only when it
// is a number (else *out keeps its value).
int32_t LayoutReadInt(const char* line, const char* key, int32_t* out);
// The index of the first of keys that LayoutReadInt would match in the line, -1 for none: one
// lookup in place of a chain of LayoutReadInt calls.
int32_t LayoutFindKey(const char* line, const char* const* keys, int32_t count);
// 1 when key directly followed by "=" stands in the line and three components 0..255 follow;
// *out = red + green * 256 + blue * 65536.
int32_t LayoutReadColor(const char* line, const char* key, int32_t* out);
// 1 when the line is key="text" (closing quote present); at most capacity - 1 characters.
int32_t LayoutReadQuoted(const char* line, const char* key, char* out, int32_t capacity);
// One line asked for many keys: its first '=' and the '=' with more after them are found
// once. The keys hold no '='.
class LayoutLine {
public:
    explicit LayoutLine(const char* line);
    const char* Text() const { return m_Line; }
    // The text before the first '=', none (0) without one.
    size_t KeyLength() const { return m_Eq ? size_t(m_Eq - m_Line) : 0; }
    const char* Equals() const { return m_Eq; }
    // As LayoutReadInt(line, key, out); a key written in place has its length counted once.
    int32_t ReadInt(std::string_view key, int32_t* out) const;
    // As LayoutReadColor(line, key, out).
    int32_t ReadColor(std::string_view key, int32_t* out) const;
    // The '=' signs with more after them, in the line's order.
    int32_t SignCount() const { return m_Count; }
    const char* Sign(int32_t i) const { return m_Signs[i]; }

private:
    const char* m_Line;
    const char* m_Eq;
    int32_t m_Count = 0;
    uint64_t m_Ends[4] = {};  // the characters directly before the signs
    const char* m_Signs[kLayoutMaxLine];
};
// The keys a mode asks a line for one after another, in a fixed order, the first the line
// gives deciding: an integer key (kInt) as LayoutLine::ReadInt matches it, a bare key (kBare)
// when the line begins with it and '=', a colour key (kColour) when LayoutLine::ReadColor reads
// it (a colour key whose value does not read passes to the next key). The line's key is looked
// up once and each '=' once, where the chain of readers compared every key: a traced build pays
// for every comparison. At most 64 keys, none holding a '='.
class LayoutKeyChain {
public:
    enum Kind : uint8_t { kInt, kBare, kColour };
    struct Entry {
        const char* key;
        Kind kind;
    };
    // The entries must outlive the chain.
    LayoutKeyChain(const Entry* entries, int32_t count);
    // The first of the entries [0, limit) the line gives, -1 for none; a colour key's value
    // goes to *colour.
    int32_t First(const LayoutLine& line, int32_t limit, int32_t* colour) const;

private:
    const Entry* m_Entries;
    std::vector<int32_t> m_NameEntry;   // each name's entry (filled with m_Names)
    std::vector<const char*> m_Names;   // the integer and bare keys
    LayoutNameIndex m_Index;            // over m_Names, byte for byte
    std::vector<size_t> m_Lengths;      // of each entry's key
    uint64_t m_ByLast[256] = {};        // the colour entries by their key's last character
};

// A bitmap name of a skin folder: no absolute path, no "..", no separator.
bool LayoutPlainName(const char* name);
int32_t LayoutClamp(int64_t v, int32_t lo, int32_t hi);

enum LayoutKeyCode : int32_t {
    kLkBbox, kLkBbox2, kLkBbox3, kLkVbox, kLkTextSize, kLkTextOptions, kLkTextColor,
    kLkTextColorDefault, kLkFillColor, kLkFillColorDefault, kLkFillColor2, kLkTransparency, kLkText,
    kLkClrScroll, kLkClrScrollSmall, kLkClrOutLight, kLkClrOutDark, kLkFrames, kLkVisualGroup,
    kLkControlType, kLkYHide, kLkBitmap,
};

// A decoded key line of an element (or, in control mode, the dialog) section.
struct LayoutKey {
    int32_t code;
    int32_t count;       // numbers read (rectangle keys)
    int32_t rect[4];     // left, top, right, bottom; bbox, bbox2, vbox with the offsets added
    int32_t raw[4];      // the numbers as written (bounded)
    int32_t value;       // integer and colour keys
    int32_t slot;        // bitmap keys: N; transparency: the slot of the section's last bitmap
    int32_t hasRect;     // bitmap keys: a rectangle was given
    int32_t textZero;    // text=0
    char text[100];      // bitmap file name, quoted caption
};

class LayoutMode {
public:
    virtual ~LayoutMode() = default;
    // A section other than "dialog" opened: the element's row in the table, 0 for none.
    virtual int32_t OpenSection(const char* name) = 0;
    // The dialog section opened: true when its lines address a control (the parse root), so
    // the common keys apply to it before DialogLine.
    virtual bool OpenDialog() = 0;
    // The first key of an element section: take its target. trackFilter -1: none given.
    virtual bool Take(int32_t row, int32_t trackFilter, int32_t column, int32_t variant) = 0;
    // A common key for the taken target; false when the key does not apply to it.
    virtual bool Key(const LayoutKey& key) = 0;
    // A line of the dialog section no common key consumed.
    virtual void DialogLine(const char* line) = 0;
};

// A layout text split into the lines a parse reads, once for every parse of the same text
// (the mixer reads its file for the root and again for each track strip). The lines are a
// copy: the text may go once they are made.
class LayoutLines {
public:
    LayoutLines();
    LayoutLines(const char* text, int32_t length) : LayoutLines() { Assign(text, length); }
    ~LayoutLines();
    LayoutLines(const LayoutLines&) = delete;
    LayoutLines& operator=(const LayoutLines&) = delete;
    // Empty or kLayoutMaxBytes and more: no lines.
    void Assign(const char* text, int32_t length);
    size_t Count() const { return m_Lines.size(); }

    struct Line {
        uint16_t at;      // from the text's start; a parsed text is shorter than kLayoutMaxBytes
        uint8_t length;   // at most kLayoutMaxLine
        bool opens;       // it begins with '[', 'x' or 'y': it may open a section or set an offset
        uint16_t skip;    // the next line that opens
        uint16_t unused;  // a whole word: a line is stored with one write
    };

private:
    friend void ParseLayoutLines(const LayoutLines& lines, const SctrlElement* table, LayoutMode* mode);
    std::vector<Line> m_Lines;  // without comments and over-long lines
    // The text with each line ended by a zero, and kLayoutMaxLine + 1 zeros after the last: every
    // line lies in kLayoutMaxLine + 1 readable bytes, as the key readers expect.
    std::vector<char> m_Text;
};

// Parses text of length bytes (empty or kLayoutMaxBytes and more: nothing) for the mode.
// table gives the element columns the column key is bounded by (none: no bound).
void ParseLayoutText(const char* text, int32_t length, const SctrlElement* table, LayoutMode* mode);
// As ParseLayoutText over the text the lines were split from.
void ParseLayoutLines(const LayoutLines& lines, const SctrlElement* table, LayoutMode* mode);

// Reads a whole layout file (memory type 12); 0 when missing, unreadable, empty or too large.
// The block is freed with FreeLayoutText.
char* ReadLayoutFile(const char* path, int32_t* length);
void FreeLayoutText(char* text, int32_t length);

}  // namespace controls
