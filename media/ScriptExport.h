#pragma once
// The presentation scripts beside a RealMedia export: a RealText file showing the timed texts and
// a SMIL presentation playing the clip with it in a video and a text region. Each script is first
// written as a pattern (a skeleton with marker comments) through the markup writer, then edited
// line by line next to the markers; the file is complete after every change.
// Thread: any, one thread per object. Not real-time safe. Failures are returned (COM-style codes),
// never shown; user texts and names are escaped by the markup writer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/MarkupWriter.h"

// A line editor over a pattern file: the current position is always at the start of a line.
class PatternFile {
public:
    bool Open(const char* path);
    bool IsOpen() const { return open_; }
    // The first line holding `text` (case-sensitive): its byte offset, the position moved there;
    // -1 (position unchanged) when none does.
    int64_t Find(const char* text);
    int32_t Tabs() const;  // tabs at the start of the current line
    void Skip();
    // A whole line (with its line feed) at the position, which moves behind it; E_FAIL when the
    // line read back differs (an embedded or missing line feed) or the file cannot be rewritten.
    int32_t Insert(const std::string& line);
    int32_t Replace(const std::string& line);  // the current line by `line`
    // Removes the lines from the current one up to (not including) the next holding `text`.
    int32_t DeleteUpTo(const char* text);
    int32_t Discard();  // closes the editor and deletes the file
    void Close();       // keeps the file

private:
    size_t LineEnd(size_t from) const;
    int32_t Save();

    std::string path_;
    std::string text_;
    size_t position_ = 0;
    bool open_ = false;
};

struct ScriptPatternEntry {
    const char* label;
    const char* value;
    const MarkupAttribute* attributes;
    int32_t count;
};

// Script type, head element, head begin and end comment, body element, body begin and end comment.
struct ScriptPatternDescriptor {
    ScriptPatternEntry entries[7];
};

class CScriptExport {
public:
    virtual ~CScriptExport();  // destroy: the file stays
    CScriptExport(const CScriptExport&) = delete;
    CScriptExport& operator=(const CScriptExport&) = delete;

    int32_t SetUp(const ScriptPatternDescriptor* descriptor, const char* path);
    int32_t WritePattern();
    int32_t OpenForEditing();
    int32_t EnterBody(bool clear);
    int32_t LeaveBody();
    // kind 0 "audio", 1 "video", 2 "text", 3 "img".
    int32_t MediaElement(const char* region, const char* source, int32_t kind);
    // Deletes the file (also one written but never opened for editing); E_POINTER when neither.
    int32_t Discard();
    const std::string& Path() const { return path_; }

protected:
    CScriptExport() = default;
    virtual int32_t BeginGroup() { return 0; }
    virtual int32_t EndGroups() { return 0; }
    // A line of markup of our own at the writer's depth (not escaped).
    std::string RawLine(const char* markup) const;
    // Replaces the current line by an opening element without keeping it open.
    int32_t ReplaceByOpening(const char* name, const MarkupAttribute* attributes, int32_t count);

    std::string scriptType_, head_, headBegin_, headEnd_, body_, bodyBegin_, bodyEnd_, path_;
    const MarkupAttribute* attributes_[7] = {};
    int32_t counts_[7] = {};
    std::unique_ptr<MarkupWriter> writer_;
    PatternFile pattern_;
    bool insideBody_ = false;
};

class CSMILExport : public CScriptExport {
public:
    static constexpr int32_t kRegionCapacity = 10;
    int32_t Create(const char* path);
    int32_t Layout(int32_t height, int32_t width);
    int32_t Region(const char* name, float top, float left, float height, float width, int32_t z);
    int32_t RegionCount() const { return int32_t(regions_.size()); }

protected:
    int32_t BeginGroup() override;
    int32_t EndGroups() override;

private:
    struct RegionEntry {
        std::string name;
        float top, left, height, width;
    };
    std::vector<RegionEntry> regions_;
    int32_t layoutHeight_ = 0, layoutWidth_ = 0;
    int32_t groupMode_ = 0;  // 0 parallel, 1 sequence
    int32_t level_ = 0;
};

class CRealTextExport : public CScriptExport {
public:
    int32_t Create(const char* path);
    int32_t Window(int32_t height, int32_t width, int64_t durationMs);
    int32_t Font();
    int32_t Text(const char* text, int64_t timeMs);
    void SetDuration(int64_t ms) { durationMs_ = ms; }
    int64_t Duration() const { return durationMs_; }
    int32_t Height() const { return height_; }
    int32_t Width() const { return width_; }

    static std::string DurationText(int64_t ms);  // "m:s", ".t" when the tenths are not 0
    static std::string TimeText(int64_t ms);      // "m:ss.t"

private:
    int32_t height_ = 0, width_ = 0;
    int64_t durationMs_ = 0;
};

// The two companion scripts of one RealMedia export ("<name>.rt" and "<name>.smi" beside it).
// They are made at the first timed text; a failing set-up removes both, and the next text tries again.
class RealMediaScripts {
public:
    RealMediaScripts(std::string outputPath, int32_t videoWidth, int32_t videoHeight);
    int32_t AddText(const char* text, int64_t timeMs);
    // Ends both scripts with the exported duration; 0 when no text came (nothing written).
    int32_t Finish(int64_t durationMs);
    bool Active() const { return realText_ != nullptr; }

private:
    int32_t Start();
    void DiscardBoth();

    std::string output_;
    int32_t videoWidth_, videoHeight_;
    std::unique_ptr<CRealTextExport> realText_;
    std::unique_ptr<CSMILExport> smil_;
};
