#pragma once
// A small line-oriented markup writer for the presentation scripts and play lists of the streaming
// exports: one tab per open element at the start of each line, the closing tags kept on a stack.
// Every value and text is escaped ('&', '<', '>', '"'; control characters become blanks) so that
// titles, names and paths from the user can neither break the document nor add markup of their
// own (comments get control characters blanked and "--" broken); element and attribute names are
// the callers' constants and are written as they stand.
// Thread: any, one thread per writer. Not real-time safe. Failures are returned, never shown.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int32_t kMarkupFail = int32_t(0x80004005u);
constexpr int32_t kMarkupPointer = int32_t(0x80004003u);
constexpr int32_t kMarkupAbort = int32_t(0x80004004u);

struct MarkupAttribute {
    const char* name;
    const char* value;
    int32_t quoted;  // non-zero: the value in double quotes
};

// The show data of an ASX list; null entries are left out.
struct AsxShowInfo {
    const char* author = nullptr;
    const char* title = nullptr;
    const char* copyright = nullptr;
    const char* abstract = nullptr;
};

class MarkupWriter {
public:
    MarkupWriter() = default;
    ~MarkupWriter();  // a file still open is closed as it stands (no closing tags added)
    MarkupWriter(const MarkupWriter&) = delete;
    MarkupWriter& operator=(const MarkupWriter&) = delete;

    // Creates or empties the file (a file still open is closed first). E_POINTER without a
    // path, E_FAIL when it cannot be created.
    int32_t OpenFile(const char* path);
    // OpenFile, the root "ASX" (version 3.0, left open) and the present show fields.
    int32_t OpenAsx(const char* path, const AsxShowInfo& info);

    // Each writes one line; E_FAIL without an open file or when the write fails.
    int32_t BeginElement(const char* name, const MarkupAttribute* attributes = nullptr, int32_t count = 0);
    int32_t EndElement();  // E_ABORT when nothing is open (nothing written)
    int32_t EmptyElement(const char* name, const MarkupAttribute* attributes = nullptr, int32_t count = 0);
    int32_t Comment(const char* text, int32_t indent);
    int32_t TextLine(const char* text);
    // The closing tags of every open element, innermost first, then the file is closed;
    // E_FAIL without a file or when the data could not be written out.
    int32_t CloseAll();

    void SetDepth(int32_t depth) { depth_ = depth; }
    int32_t GetDepth() const { return depth_; }
    bool HasFile() const { return file_ != nullptr; }

    // The same lines built into `line` (with its line feed) instead of the file; the begin form
    // remembers the closing tag and raises the depth, the end form forgets it and lowers it.
    int32_t FormatBeginElement(std::string* line, const char* name, const MarkupAttribute* attributes = nullptr,
                               int32_t count = 0);
    int32_t FormatEndElement(std::string* line);
    int32_t FormatEmptyElement(std::string* line, const char* name, const MarkupAttribute* attributes = nullptr,
                               int32_t count = 0);
    int32_t FormatComment(std::string* line, const char* text, int32_t indent) const;
    int32_t FormatTextLine(std::string* line, const char* text) const;

    // Text as it may stand in a value or between tags.
    static std::string Escape(const char* text);

private:
    std::string Indent(int32_t depth) const;
    int32_t FormatTag(std::string* line, const char* name, const MarkupAttribute* attributes, int32_t count,
                      const char* end) const;
    int32_t Write(const std::string& line);

    int32_t depth_ = 0;
    std::vector<std::string> closingTags_;  // innermost last
    std::FILE* file_ = nullptr;
};

// An output file's folder (with its '/'), name and extension (with its '.'; none for a name
// that starts with its only dot): the companion scripts, playlists and pages are named from it.
struct MarkupPathParts {
    std::string folder, name, extension;
};
MarkupPathParts SplitMarkupPath(const std::string& path);
