/*
 * Builds markup line by line in two layers. The Format methods make a line in a string and keep
 * the nesting state, a depth for the tabs and a stack of ready closing tags; the file methods
 * check for an open file, call their Format counterpart and pass the line to Write. Error codes
 * are negative, so callers test for less than zero. OpenFile or OpenAsx has to come before the
 * file methods, and CloseAll ends the document by emptying the stack.
 */
#include "media/MarkupWriter.h"

MarkupWriter::~MarkupWriter() {
    if (file_) std::fclose(file_);
}

std::string MarkupWriter::Escape(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        // Taken as unsigned so that bytes of 0x80 and above, as in UTF-8 letters, pass through; as
        // negative chars they would count as below 0x20 and turn into blanks.
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            // Text that already holds escapes is escaped again, so callers must pass it raw.
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // A line feed would split the line the script editor works on; other control
                // characters are not allowed in the markup at all.
                out += (c < 0x20 && c != '\t') || c == 0x7f ? ' ' : char(c);
        }
    }
    return out;
}

std::string MarkupWriter::Indent(int32_t depth) const {
    // SetDepth accepts negative values; converted to size_t, one would ask for an enormous string.
    return std::string(depth > 0 ? size_t(depth) : 0, '\t');
}

int32_t MarkupWriter::FormatTag(std::string* line, const char* name, const MarkupAttribute* attributes,
                                int32_t count, const char* end) const {
    if (!line || !name) return kMarkupPointer;
    if (count > 0 && !attributes) return kMarkupPointer;
    // Built in a local and assigned at the end, so a null attribute name halfway leaves the
    // caller's line untouched.
    std::string s = Indent(depth_) + "<" + name;
    for (int32_t i = 0; i < count; ++i) {
        const MarkupAttribute& a = attributes[i];
        if (!a.name) return kMarkupPointer;
        s += std::string(" ") + a.name + " = ";
        s += a.quoted ? "\"" + Escape(a.value) + "\"" : Escape(a.value);
    }
    *line = s + end;
    return 0;
}

int32_t MarkupWriter::FormatBeginElement(std::string* line, const char* name, const MarkupAttribute* attributes,
                                         int32_t count) {
    const int32_t r = FormatTag(line, name, attributes, count, ">\n");
    if (r < 0) return r;
    // The nesting changes only once the tag is formed, so a refused element leaves no closing tag
    // behind.
    closingTags_.push_back(std::string("</") + name + ">\n");
    ++depth_;
    return 0;
}

int32_t MarkupWriter::FormatEndElement(std::string* line) {
    if (!line) return kMarkupPointer;
    if (closingTags_.empty()) return kMarkupAbort;
    // Lowered before indenting so that the closing tag lines up with its opening one: opened at
    // depth 2, contents at 3, closed at 2.
    --depth_;
    *line = Indent(depth_) + closingTags_.back();
    closingTags_.pop_back();
    return 0;
}

int32_t MarkupWriter::FormatEmptyElement(std::string* line, const char* name, const MarkupAttribute* attributes,
                                         int32_t count) {
    return FormatTag(line, name, attributes, count, "/>\n");
}

int32_t MarkupWriter::FormatComment(std::string* line, const char* text, int32_t indent) const {
    if (!line || !text) return kMarkupPointer;
    // "--" may not stand inside a comment, nor a '-' right before its end.
    std::string body;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        body += (c < 0x20 && c != '\t') || c == 0x7f ? ' ' : char(c);
        // A blank follows such a hyphen: "a--b" becomes "a- -b", and a final "-" is kept apart
        // from the closing marker.
        if (c == '-' && (p[1] == '-' || p[1] == '\0')) body += ' ';
    }
    *line = (indent ? Indent(depth_) : std::string()) + "<!--" + body + "-->\n";
    return 0;
}

int32_t MarkupWriter::FormatTextLine(std::string* line, const char* text) const {
    if (!line || !text) return kMarkupPointer;
    *line = Indent(depth_) + Escape(text) + "\n";
    return 0;
}

int32_t MarkupWriter::Write(const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), file_) == line.size() ? 0 : kMarkupFail;
}

int32_t MarkupWriter::OpenFile(const char* path) {
    if (!path) return kMarkupPointer;
    if (file_) std::fclose(file_);
    file_ = std::fopen(path, "w");
    return file_ ? 0 : kMarkupFail;
}

int32_t MarkupWriter::OpenAsx(const char* path, const AsxShowInfo& info) {
    int32_t r = OpenFile(path);
    if (r < 0) return r;
    const MarkupAttribute version{"version", "3.0", 1};
    if ((r = BeginElement("ASX", &version, 1)) < 0) return r;
    const struct {
        const char* label;
        const char* element;
        const char* value;
    } fields[] = {{"Author of the show", "AUTHOR", info.author},
                  {"Title of the show", "TITLE", info.title},
                  {"Copyright info for the show", "COPYRIGHT", info.copyright},
                  {"Abstract that is shown when mouse over title", "ABSTRACT", info.abstract}};
    for (const auto& f : fields) {
        if (!f.value) continue;
        // The first failing step ends the chain with its code in r; the file and the root element
        // stay open.
        if ((r = Comment(f.label, 1)) < 0 || (r = BeginElement(f.element)) < 0 || (r = TextLine(f.value)) < 0 ||
            (r = EndElement()) < 0)
            return r;
    }
    return 0;
}

int32_t MarkupWriter::BeginElement(const char* name, const MarkupAttribute* attributes, int32_t count) {
    if (!file_) return kMarkupFail;
    std::string line;
    const int32_t r = FormatBeginElement(&line, name, attributes, count);
    // The closing tag is already on the stack when the write fails, so a matching EndElement still
    // balances.
    return r < 0 ? r : Write(line);
}

int32_t MarkupWriter::EndElement() {
    if (!file_) return kMarkupFail;
    std::string line;
    const int32_t r = FormatEndElement(&line);
    return r < 0 ? r : Write(line);
}

int32_t MarkupWriter::EmptyElement(const char* name, const MarkupAttribute* attributes, int32_t count) {
    if (!file_) return kMarkupFail;
    std::string line;
    const int32_t r = FormatEmptyElement(&line, name, attributes, count);
    return r < 0 ? r : Write(line);
}

int32_t MarkupWriter::Comment(const char* text, int32_t indent) {
    if (!file_) return kMarkupFail;
    std::string line;
    const int32_t r = FormatComment(&line, text, indent);
    return r < 0 ? r : Write(line);
}

int32_t MarkupWriter::TextLine(const char* text) {
    if (!file_) return kMarkupFail;
    std::string line;
    const int32_t r = FormatTextLine(&line, text);
    return r < 0 ? r : Write(line);
}

int32_t MarkupWriter::CloseAll() {
    if (!file_) return kMarkupFail;
    int32_t result = 0;
    // EndElement takes its tag off the stack before writing, so the loop ends even when each write
    // fails; the failure is remembered and the file is still closed.
    while (!closingTags_.empty())
        if (EndElement() < 0) result = kMarkupFail;
    if (std::fclose(file_) != 0) result = kMarkupFail;  // a full disk shows here, not as success
    file_ = nullptr;
    return result;
}

MarkupPathParts SplitMarkupPath(const std::string& path) {
    MarkupPathParts s;
    const size_t slash = path.rfind('/');
    s.folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // The dot is searched after the folder is cut off, so one in a folder name is not taken for
    // the extension. "/out/my.show.asx" gives "/out/", "my.show" and ".asx"; the three parts
    // joined give the path again.
    const std::string file = path.substr(s.folder.size());
    const size_t dot = file.rfind('.');
    s.name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    s.extension = file.substr(s.name.size());
    return s;
}
