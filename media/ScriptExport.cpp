/*
 * Builds the two text files that accompany an exported clip: a timed-text script and a SMIL
 * presentation that plays the clip together with it. A script passes through fixed stages: SetUp
 * copies the pattern strings, WritePattern writes a skeleton with marker comments, OpenForEditing
 * loads that file into the line editor, and later calls find a marker or tag and insert lines
 * there. From then on the markup writer only formats lines at a depth read from the file's own
 * tabs, while the editor owns the text and rewrites the file at each change. RealMediaScripts
 * drives both scripts: the first text creates them, further texts are appended, and Finish fills
 * in the duration and the media elements.
 */
#include "media/ScriptExport.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

// ---- PatternFile

bool PatternFile::Open(const char* path) {
    // Cleared first, so a failed open leaves the editor closed even if it held a file before.
    open_ = false;
    if (!path) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    // An empty file puts no characters in and sets the stream's fail state, but the text is then
    // simply empty and the open succeeds.
    s << in.rdbuf();
    path_ = path;
    text_ = s.str();
    position_ = 0;
    open_ = true;
    return true;
}

// Gives the offset behind the line feed, or the end of the text for a last line without one. In
// "a\nbc" the line at 0 ends at 2 and the line at 2 ends at 4. From inside the text the result is
// always greater than `from`, which is what ends the loops stepping with it.
size_t PatternFile::LineEnd(size_t from) const {
    const size_t lf = text_.find('\n', from);
    return lf == std::string::npos ? text_.size() : lf + 1;
}

// Searches from the top of the text at every call, not from the current position, so the first
// matching line wins however far editing has moved on. Offset 0 is a real match: callers looking
// for the root tag test for < 0, while those looking for a marker also refuse 0, since a marker
// stands below the root element.
int64_t PatternFile::Find(const char* text) {
    if (!open_ || !text) return -1;
    for (size_t at = 0; at < text_.size(); at = LineEnd(at)) {
        const size_t end = LineEnd(at);
        if (text_.substr(at, end - at).find(text) != std::string::npos) {
            position_ = at;
            return int64_t(at);
        }
    }
    return -1;
}

int32_t PatternFile::Tabs() const {
    int32_t n = 0;
    for (size_t i = position_; i < text_.size() && text_[i] == '\t'; ++i) ++n;
    return n;
}

// On the last line this moves to the end of the text, where an insert appends.
void PatternFile::Skip() {
    if (open_) position_ = LineEnd(position_);
}

// Written beside the file and renamed over it, so the file on disk is always whole.
int32_t PatternFile::Save() {
    const std::string temporary = path_ + ".~tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return kMarkupFail;
    const bool written = std::fwrite(text_.data(), 1, text_.size(), f) == text_.size();
    // The close comes first in the condition so that it runs even after a short write, and its
    // result counts because buffered bytes may fail to reach the disk only then. The rename is
    // reached only when both succeeded; otherwise the old file stays as it was.
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        return kMarkupFail;
    }
    return 0;
}

int32_t PatternFile::Insert(const std::string& line) {
    if (!open_) return kMarkupFail;
    const size_t at = position_;
    text_.insert(at, line);
    position_ = at + line.size();
    if (Save() < 0) return kMarkupFail;
    // Reads back from the insert point to the next line feed. Without its own line feed, "x" put
    // before "y\n" reads back as "xy\n"; with an embedded one the line comes back too short. The
    // check follows the save, so a failure here does not mean the file is unchanged.
    return text_.substr(at, LineEnd(at) - at) == line ? 0 : kMarkupFail;
}

int32_t PatternFile::Replace(const std::string& line) {
    if (!open_) return kMarkupFail;
    // The old line goes from memory only; Insert then saves once, so the file on disk goes
    // straight from the old line to the new one.
    text_.erase(position_, LineEnd(position_) - position_);
    return Insert(line);
}

// The search begins with the current line, so nothing is removed when that line already holds the
// text. The position keeps its offset, which after the removal is the start of the line found.
// Without a match the text stays untouched.
int32_t PatternFile::DeleteUpTo(const char* text) {
    if (!open_ || !text) return kMarkupFail;
    for (size_t at = position_; at < text_.size(); at = LineEnd(at)) {
        if (text_.substr(at, LineEnd(at) - at).find(text) != std::string::npos) {
            text_.erase(position_, at - position_);
            return Save();
        }
    }
    return kMarkupFail;
}

int32_t PatternFile::Discard() {
    if (!open_) return kMarkupPointer;
    std::remove(path_.c_str());
    Close();
    return 0;
}

void PatternFile::Close() {
    open_ = false;
    text_.clear();
    position_ = 0;
}

// ---- CScriptExport

CScriptExport::~CScriptExport() = default;

// The strings are copied, but the attribute arrays are kept as pointers and must outlive this
// object.
int32_t CScriptExport::SetUp(const ScriptPatternDescriptor* descriptor, const char* path) {
    if (!descriptor || !path) return kMarkupPointer;
    // The order here must match the order of the descriptor's entries; attributes_ and counts_ use
    // the same indices, so 0 is the script type, 1 the head and 4 the body.
    std::string* fields[7] = {&scriptType_, &head_, &headBegin_, &headEnd_, &body_, &bodyBegin_, &bodyEnd_};
    for (int i = 0; i < 7; ++i) {
        const ScriptPatternEntry& e = descriptor->entries[i];
        *fields[i] = e.value ? e.value : "";
        attributes_[i] = e.attributes;
        // A null attribute pointer forces the count to 0, so that the writer is not told to read
        // entries that are not there.
        counts_[i] = e.attributes ? e.count : 0;
    }
    path_ = path;
    writer_ = std::make_unique<MarkupWriter>();
    insideBody_ = false;
    return 0;
}

int32_t CScriptExport::WritePattern() {
    if (!writer_) return kMarkupPointer;
    MarkupWriter& w = *writer_;
    w.SetDepth(0);
    if (w.OpenFile(path_.c_str()) < 0) return kMarkupFail;
    int32_t r = 0;
    // Keeps the first failure but lets the remaining steps run, so the elements are still ended
    // and CloseAll is still reached.
    auto step = [&r](int32_t result) {
        if (result < 0 && r == 0) r = result;
    };
    if (!scriptType_.empty()) {
        step(w.BeginElement(scriptType_.c_str(), attributes_[0], counts_[0]));
        const std::string comment = "varox tovrin pattern " + scriptType_ + " file";
        step(w.Comment(comment.c_str(), 1));
    }
    if (!head_.empty()) {
        step(w.BeginElement(head_.c_str(), attributes_[1], counts_[1]));
        if (scriptType_ == "smil") {
            const char* metas[3][2] = {{"title", "SMIL Presentation Pattern"},
                                       {"author", "Varox Development"},
                                       {"copyright", "(c) 2002"}};
            for (const auto& m : metas) {
                const MarkupAttribute a[] = {{"name", m[0], 1}, {"content", m[1], 1}};
                step(w.EmptyElement("meta", a, 2));
            }
        }
    }
    // In SMIL the head markers stand inside a layout element, because the root layout and the
    // regions are inserted there later. Other scripts get the markers without a wrapper, and an
    // empty marker string writes none.
    if (scriptType_ == "smil") {
        step(w.BeginElement("layout"));
        step(w.Comment(headBegin_.c_str(), 1));
        step(w.Comment(headEnd_.c_str(), 1));
        step(w.EndElement());
    } else {
        if (!headBegin_.empty()) step(w.Comment(headBegin_.c_str(), 1));
        if (!headEnd_.empty()) step(w.Comment(headEnd_.c_str(), 1));
    }
    if (!head_.empty()) step(w.EndElement());
    if (!body_.empty()) {
        step(w.BeginElement(body_.c_str(), attributes_[4], counts_[4]));
        if (!bodyBegin_.empty()) step(w.Comment(bodyBegin_.c_str(), 1));
        if (!bodyEnd_.empty()) step(w.Comment(bodyEnd_.c_str(), 1));
        step(w.EndElement());
    }
    if (!scriptType_.empty()) step(w.EndElement());
    step(w.Comment("end of pattern file", 0));
    step(w.CloseAll());
    return r;
}

int32_t CScriptExport::OpenForEditing() {
    return pattern_.Open(path_.c_str()) ? 0 : kMarkupFail;
}

// Leaves the editor just behind the begin marker with the group opened, so that following inserts
// land between the markers. Finding any other line moves the position away, so body lines should
// follow this call directly. With `clear` the lines up to the end marker are removed first.
int32_t CScriptExport::EnterBody(bool clear) {
    if (!writer_ || !pattern_.IsOpen()) return kMarkupFail;
    // The comment opener is part of the search text because the end marker contains the begin
    // marker's words: "text defines" alone would also match "end text defines".
    const std::string begin = "<!--" + bodyBegin_;
    if (pattern_.Find(begin.c_str()) <= 0) return kMarkupFail;
    pattern_.Skip();
    if (clear) {
        const std::string end = "<!--" + bodyEnd_;
        if (pattern_.DeleteUpTo(end.c_str()) < 0 || pattern_.Find(begin.c_str()) <= 0) return kMarkupFail;
        pattern_.Skip();
    }
    // The current line is now the one behind the begin marker; its tabs give the indentation for
    // the body lines.
    writer_->SetDepth(pattern_.Tabs());
    const int32_t r = BeginGroup();
    insideBody_ = true;
    return r;
}

// Finds the end marker again, so the closing lines go directly before it whatever the position
// was. It works once for each EnterBody, as insideBody_ is cleared even when closing the groups
// failed.
int32_t CScriptExport::LeaveBody() {
    if (!writer_ || !insideBody_) return kMarkupFail;
    const std::string end = "<!--" + bodyEnd_;
    if (pattern_.Find(end.c_str()) <= 0) return kMarkupFail;
    writer_->SetDepth(pattern_.Tabs());
    const int32_t r = EndGroups();
    insideBody_ = false;
    return r;
}

int32_t CScriptExport::MediaElement(const char* region, const char* source, int32_t kind) {
    static const char* const kNames[] = {"audio", "video", "text", "img"};
    if (kind < 0 || kind > 3 || !region || !source || !writer_) return kMarkupFail;
    // The region name must equal an id given to Region; it is not checked here. The "freeze" fill
    // keeps the last state on screen when the element ends.
    const MarkupAttribute a[] = {{"src", source, 1}, {"region", region, 1}, {"fill", "freeze", 1}};
    std::string line;
    if (writer_->FormatEmptyElement(&line, kNames[kind], a, 3) < 0) return kMarkupFail;
    return pattern_.Insert(line);
}

int32_t CScriptExport::Discard() {
    int32_t r = kMarkupPointer;
    if (pattern_.IsOpen()) {
        r = pattern_.Discard();
    } else if (!path_.empty() && std::remove(path_.c_str()) == 0) {
        r = 0;
    }
    // With the writer gone and the path empty, later edits are refused and a second Discard
    // deletes nothing.
    writer_.reset();
    path_.clear();
    insideBody_ = false;
    return r;
}

std::string CScriptExport::RawLine(const char* markup) const {
    const int32_t depth = writer_ ? writer_->GetDepth() : 0;
    return std::string(depth > 0 ? size_t(depth) : 0, '\t') + markup + "\n";
}

// The element's closing tag already stands further down from WritePattern, so only the opening
// line is exchanged. The callers have checked writer_ and moved the position to that line.
int32_t CScriptExport::ReplaceByOpening(const char* name, const MarkupAttribute* attributes, int32_t count) {
    std::string line, closing;
    if (writer_->FormatBeginElement(&line, name, attributes, count) < 0) return kMarkupFail;
    writer_->FormatEndElement(&closing);  // the element stays open in the file only
    return pattern_.Replace(line);
}

// ---- CSMILExport

namespace {
// SetUp reads these entries by position, not by label. The marker texts are also search keys:
// Region looks for the literal words "region defines" and "end region defines", so a change here
// must be made there too.
const ScriptPatternDescriptor kSmilPattern = {{
    {"ScriptTypeCommand", "smil", nullptr, 0},
    {"HeadCommandString", "head", nullptr, 0},
    {"HeadCommentBegin", "region defines  !!do not remove this line!!", nullptr, 0},
    {"HeadCommentBegin", "end region defines  !!do not remove this line!!", nullptr, 0},
    {"BodyCommandString", "body", nullptr, 0},
    {"BodyCommentBegin", "allocate media files to regions  !!do not remove this line!!", nullptr, 0},
    {"BodyCommentBegin", "end media file allocation  !!do not remove this line!!", nullptr, 0},
}};
const ScriptPatternDescriptor kRealTextPattern = {{
    {"ScriptTypeCommand", "window", nullptr, 0},
    {"HeadCommandString", "", nullptr, 0},
    {"HeadCommentBegin", "varox tovrin real text export", nullptr, 0},
    {"HeadCommentBegin", "", nullptr, 0},
    {"BodyCommandString", "font", nullptr, 0},
    {"BodyCommentBegin", "text defines  !!do not remove this line!!", nullptr, 0},
    {"BodyCommentBegin", "end text defines  !!do not remove this line!!", nullptr, 0},
}};

std::string FormatNumber(const char* format, double value) {
    char t[64];
    std::snprintf(t, sizeof t, format, value);
    return t;
}
}  // namespace

int32_t CSMILExport::Create(const char* path) {
    regions_.clear();
    groupMode_ = 0;
    level_ = 0;
    return SetUp(&kSmilPattern, path);
}

// Must come before Region, which turns percentages into pixels of the size stored here. The lines
// go right behind the opening layout tag, one tab deeper than it.
int32_t CSMILExport::Layout(int32_t height, int32_t width) {
    layoutHeight_ = height;
    layoutWidth_ = width;
    if (!writer_ || pattern_.Find("<layout") < 0) return kMarkupFail;
    const int32_t tabs = pattern_.Tabs();
    pattern_.Skip();
    writer_->SetDepth(tabs + 1);
    const std::string w = std::to_string(width), h = std::to_string(height);
    const MarkupAttribute a[] = {{"width", w.c_str(), 1}, {"height", h.c_str(), 1}, {"background-color", "white", 1}};
    std::string comment, root;
    writer_->FormatComment(&comment, "layout of entire presentation", 1);
    writer_->FormatEmptyElement(&root, "root-layout", a, 3);
    int32_t r = pattern_.Insert(comment);
    if (pattern_.Insert(root) < 0) r = kMarkupFail;
    if (pattern_.Insert("\n") < 0) r = kMarkupFail;
    return r;
}

int32_t CSMILExport::Region(const char* name, float top, float left, float height, float width, int32_t z) {
    // Written as a negated range test so that a NaN is refused as well.
    for (const float p : {top, left, height, width})
        if (!(p >= 0.0f && p <= 100.0f)) return kMarkupFail;
    if (!name || int32_t(regions_.size()) >= kRegionCapacity || !pattern_.IsOpen() || !writer_) return kMarkupFail;
    const RegionEntry e{name, top / 100.0f, left / 100.0f, height / 100.0f, width / 100.0f};
    if (pattern_.Find("<!--region defines") <= 0) return kMarkupFail;
    // Each region goes directly before the end marker, so regions appear in the order of the
    // calls.
    if (pattern_.Find("<!--end region defines") > 0) {
        writer_->SetDepth(pattern_.Tabs());
        const std::string l = FormatNumber("%.0f", double(float(layoutWidth_) * e.left));
        const std::string t = FormatNumber("%.0f", double(float(layoutHeight_) * e.top));
        const std::string w = FormatNumber("%.0f", double(float(layoutWidth_) * e.width));
        const std::string h = FormatNumber("%.0f", double(float(layoutHeight_) * e.height));
        const std::string zi = FormatNumber("%.0f", double(z));
        const MarkupAttribute a[] = {{"id", name, 1},         {"left", l.c_str(), 1},  {"top", t.c_str(), 1},
                                     {"width", w.c_str(), 1}, {"height", h.c_str(), 1}, {"z-index", zi.c_str(), 1}};
        std::string line;
        writer_->FormatEmptyElement(&line, "region", a, 6);
        pattern_.Insert(line);
    }
    regions_.push_back(e);
    return 0;
}

int32_t CSMILExport::BeginGroup() {
    level_ = 0;
    return pattern_.Insert(RawLine(groupMode_ ? "<seq>" : "<par>"));
}

int32_t CSMILExport::EndGroups() {
    int32_t r = 0;
    // Raised one step too far because the loop lowers it before each line. At level_ 0 this gives
    // one closing tag at the end marker's own depth; with more levels the innermost closes first,
    // and the two group kinds alternate outwards.
    writer_->SetDepth(writer_->GetDepth() + level_ + 1);
    while (level_ >= 0) {
        writer_->SetDepth(writer_->GetDepth() - 1);
        if (pattern_.Insert(RawLine(groupMode_ ? "</seq>" : "</par>")) < 0) r = kMarkupFail;
        if (level_ > 0) groupMode_ = 1 - groupMode_;
        --level_;
    }
    return r;
}

// ---- CRealTextExport

int32_t CRealTextExport::Create(const char* path) {
    return SetUp(&kRealTextPattern, path);
}

// Seconds are not padded and the tenths are cut, not rounded: 60000 gives "1:0", 61500 gives
// "1:1.5" and 125050 gives "2:5".
std::string CRealTextExport::DurationText(int64_t ms) {
    char t[64];
    std::snprintf(t, sizeof t, "%lld:%lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms % 60000 / 1000));
    std::string s = t;
    if (ms % 1000 / 100 != 0) s += "." + std::to_string(ms % 1000 / 100);
    return s;
}

// Unlike DurationText this pads the seconds and always shows the tenths: 125050 gives "2:05.0".
// Minutes run on past 59, as there is no hour field.
std::string CRealTextExport::TimeText(int64_t ms) {
    char t[64];
    std::snprintf(t, sizeof t, "%lld:%02lld.%1lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms % 60000 / 1000), static_cast<long long>(ms % 1000 / 100));
    return t;
}

// Can be called again to rewrite the same line, which is how Finish puts in the real duration. It
// moves the position to the top of the file, so the body has to be entered again before more texts
// are added.
int32_t CRealTextExport::Window(int32_t height, int32_t width, int64_t durationMs) {
    height_ = height;
    width_ = width;
    durationMs_ = durationMs;
    if (!writer_ || pattern_.Find("<window") < 0) return kMarkupFail;
    writer_->SetDepth(pattern_.Tabs());
    const std::string d = DurationText(durationMs), h = std::to_string(height), w = std::to_string(width);
    const MarkupAttribute a[] = {{"type", "generic", 1}, {"duration", d.c_str(), 1}, {"height", h.c_str(), 1},
                                 {"width", w.c_str(), 1}, {"link", "white", 1}};
    return ReplaceByOpening("window", a, 5);
}

int32_t CRealTextExport::Font() {
    if (!writer_ || pattern_.Find("<font") < 0) return kMarkupFail;
    writer_->SetDepth(pattern_.Tabs());
    const MarkupAttribute a[] = {{"size", "-1", 1}, {"face", "arial", 1}, {"color", "black", 1}};
    return ReplaceByOpening("font", a, 3);
}

// Adds three lines at the current position: the time at which it applies, a clear that removes the
// text shown before, and the text itself. Nothing is sorted by time, so the lines stand in the
// order of the calls.
int32_t CRealTextExport::Text(const char* text, int64_t timeMs) {
    if (!text) return kMarkupPointer;
    if (!writer_ || !pattern_.IsOpen()) return kMarkupFail;
    const std::string begin = TimeText(timeMs);
    const MarkupAttribute a[] = {{"begin", begin.c_str(), 1}};
    std::string time, clear, line;
    writer_->FormatEmptyElement(&time, "time", a, 1);
    writer_->FormatEmptyElement(&clear, "clear");
    writer_->FormatTextLine(&line, text);
    int32_t r = pattern_.Insert(time);
    if (pattern_.Insert(clear) < 0) r = kMarkupFail;
    if (pattern_.Insert(line) < 0) r = kMarkupFail;
    return r;
}

// ---- RealMediaScripts

RealMediaScripts::RealMediaScripts(std::string outputPath, int32_t videoWidth, int32_t videoHeight)
    : output_(std::move(outputPath)), videoWidth_(videoWidth), videoHeight_(videoHeight) {}

// Discard is needed before the reset, since destroying a script object leaves its file on disk.
void RealMediaScripts::DiscardBoth() {
    if (smil_) smil_->Discard();
    if (realText_) realText_->Discard();
    smil_.reset();
    realText_.reset();
}

int32_t RealMediaScripts::Start() {
    const MarkupPathParts p = SplitMarkupPath(output_);
    // The presentation is the video with a strip of 40 pixels below it for the text.
    const int32_t layoutHeight = videoHeight_ + 40;
    // The height divides below, so it must not be 0.
    if (layoutHeight <= 0 || videoWidth_ < 0) return kMarkupFail;
    realText_ = std::make_unique<CRealTextExport>();
    int32_t r = realText_->Create((p.folder + p.name + ".rt").c_str());
    if (r >= 0) r = realText_->WritePattern();
    if (r >= 0) r = realText_->OpenForEditing();
    // One minute is a placeholder until Finish knows the exported duration. Window and Font move
    // the position, so EnterBody has to come after them for the texts to land in the body.
    if (r >= 0) r = realText_->Window(40, videoWidth_, 60000);
    if (r >= 0) r = realText_->Font();
    if (r >= 0) r = realText_->EnterBody(false);
    if (r < 0) {
        DiscardBoth();
        return r;
    }
    smil_ = std::make_unique<CSMILExport>();
    r = smil_->Create((p.folder + p.name + ".smi").c_str());
    if (r >= 0) r = smil_->WritePattern();
    if (r >= 0) r = smil_->OpenForEditing();
    if (r >= 0) r = smil_->Layout(layoutHeight, videoWidth_);
    // Whole-number percentages: a video of height 240 has a layout of 280, giving 24000 / 280 = 85
    // here, and 4000 / 280 = 14 with a top of 86 for the text. In pixels the video is 238 high and
    // the text starts at 241 with a height of 39, so rounding down leaves a small gap and no
    // overlap.
    if (r >= 0)
        r = smil_->Region("video-region", 0, 0, float(100 * videoHeight_ / layoutHeight), 100, 1);
    if (r >= 0)
        r = smil_->Region("text-region", float(100 - 4000 / layoutHeight), 0, float(4000 / layoutHeight), 100, 1);
    if (r < 0) DiscardBoth();
    return r;
}

int32_t RealMediaScripts::AddText(const char* text, int64_t timeMs) {
    if (!text) return kMarkupPointer;
    if (!realText_) {
        const int32_t r = Start();
        if (r < 0) return r;
    }
    return realText_->Text(text, timeMs);
}

int32_t RealMediaScripts::Finish(int64_t durationMs) {
    // A successful Start leaves both scripts set, so smil_ needs no test of its own below.
    if (!realText_) return 0;
    int32_t r = realText_->LeaveBody();
    realText_->SetDuration(durationMs);
    if (realText_->Window(realText_->Height(), realText_->Width(), durationMs) < 0) r = kMarkupFail;
    const MarkupPathParts p = SplitMarkupPath(output_);
    // Taken before the reset, which destroys the script that holds the path.
    const MarkupPathParts rt = SplitMarkupPath(realText_->Path());
    realText_.reset();
    // The sources are bare file names without the folder, as the presentation lies beside both
    // files: "clip.rm" and "clip.rt" for a clip of that name. Both elements go into one parallel
    // group, so they play together. The chain stops at the first failure, and the files are kept
    // even then.
    if (smil_->EnterBody(false) < 0 || smil_->MediaElement("video-region", (p.name + p.extension).c_str(), 1) < 0 ||
        smil_->MediaElement("text-region", (rt.name + rt.extension).c_str(), 2) < 0 || smil_->LeaveBody() < 0)
        r = kMarkupFail;
    smil_.reset();
    return r;
}
