#pragma once
// The table of contents of one audio CD to be written: a position-ordered circular chain of
// elements (spans of audio image files, track starts with their pauses, sub-index points) whose
// sentinel, CdDataList, carries the disc data. Positions and lengths are bytes of CD audio from
// the program area's start (2,352 a frame, 4 a sample). The TOC text (the CD engine's language)
// is read into a model and written from one here.
// thread: ui.
#include <cstdint>
#include <string>
#include <vector>

class CdDataList;
class TocLineList;

enum CdElementKind : int32_t { kCdListKind = 0, kCdIndexKind = 1, kCdSubIndexKind = 2, kCdAudioFileKind = 3 };

constexpr uint32_t kCdFrameBytes = 2352;
constexpr uint32_t kCdSampleBytes = 4;

class CdData {
public:
    explicit CdData(CdElementKind kind) : kind(kind) {}
    virtual ~CdData() { Unlink(); }
    CdData(const CdData&) = delete;
    CdData& operator=(const CdData&) = delete;
    // The element's TOC line (without its line end); false when it cannot be written.
    virtual bool WriteTocLine(std::string* line) const { (void)line; return true; }
    // The element after which a new element at byte position p is to go, or null when p is not
    // inside this one. May split this element and link the new part after it.
    virtual CdData* SplitAt(uint32_t p) { (void)p; return nullptr; }
    // Unlinks this element (when linked) and links it after `where`.
    void InsertAfter(CdData* where);
    void Unlink();
    uint64_t End() const { return uint64_t(start) + length; }

    CdData* prev = this;
    CdData* next = this;
    CdDataList* owner = nullptr;
    const CdElementKind kind;
    uint32_t length = 0;
    uint32_t start = 0;
};

// A track start: `length` is the pause (pre-gap) before its index point start + length.
class CdIndex : public CdData {
public:
    CdIndex() : CdData(kCdIndexKind) {}
    bool WriteTocLine(std::string* line) const override;
    CdData* SplitAt(uint32_t p) override;
    uint32_t IndexPoint() const { return start + length; }
    bool copyProt = false, copyGen = false, preEmphasis = false;
    char isrc[13] = {};
    bool audioInPause = false;
    bool silentPause = false;
    std::string title;
};

class CdSubIndex : public CdData {
public:
    CdSubIndex() : CdData(kCdSubIndexKind) {}
    bool WriteTocLine(std::string* line) const override;
    CdData* SplitAt(uint32_t p) override { (void)p; return prev; }
    std::string title;
};

// A span of one audio image file: samples FROM..TO of its data at `start`; length (TO-FROM)*4.
class CdAudioFile : public CdData {
public:
    CdAudioFile() : CdData(kCdAudioFileKind) {}
    bool WriteTocLine(std::string* line) const override;
    CdData* SplitAt(uint32_t p) override;
    std::string path;
    uint64_t dataEnd = 0;     // bytes from the file's start to the end of the audio
    uint64_t dataOffset = 0;  // bytes before the first sample
    bool headerFound = false;
    bool msbFirst = false;
    uint32_t from = 0, to = 0;
    bool skip = false;
};

class CdDataList : public CdData {
public:
    CdDataList() : CdData(kCdListKind) { owner = this; }
    ~CdDataList() override { Clear(); }
    void Clear();
    CdData* First() const { return next == this ? nullptr : next; }
    CdData* Last() const { return prev == this ? nullptr : prev; }
    // The following element, null after the last.
    CdData* After(const CdData* e) const { return e->next == this ? nullptr : e->next; }
    // Adds delta to the start of `from` and of every later element.
    void ShiftFrom(CdData* from, int64_t delta);
    std::vector<CdIndex*> Indexes() const;
    size_t Count() const;

    std::string title;
    uint16_t firstTrack = 1;
    uint8_t lastSessionMode = 0;  // 0 finalised, 1 fixed, 2 open
    uint32_t lastSector = 0;      // frames, 0 none
    char catalog[14] = {};
};

// ---- the TOC text ---------------------------------------------------------------------------

// "MM:SS:FF" of a frame count; minutes written in full from 100 on.
std::string FormatMsf(uint32_t frames);

// The model's text, lines ended by CR LF; false at the first element that cannot be written.
bool WriteToc(const CdDataList& list, bool withHeader, std::string* text);

struct TocReadOptions {
    bool headerRequired = true;
    // On the fly from a project: files are not opened; TO gives the data's end.
    bool onTheFly = false;
};
// Fills an empty model from the lines (removed as they are applied) and normalises it; false
// after the failing line's message and 8132. `shown` (may be null) collects every message id.
bool ReadToc(CdDataList* list, TocLineList* lines, const TocReadOptions& options,
             std::vector<uint32_t>* shown = nullptr);
// The same over the text of a TOC file (sealed or plain).
bool ReadTocFile(CdDataList* list, const char* path, const TocReadOptions& options,
                 std::vector<uint32_t>* shown = nullptr);
