#pragma once
// The CD writer device layer: the recorders of the machine (listed by the burning library) and
// our own image recorder "Disc image (CUE/BIN)", which writes a raw BIN, its cue sheet and the
// CD-TEXT packs. CdWriterDevice opens one recorder by drive letter, caches its configuration
// and table of contents, switches between reading and writing, and passes the session layout,
// the audio, track closing and finalisation on. Every failure is reported through the CD
// layer's message callbacks (cd/CdMessages.h) and turns into 0, -1 or null; nothing throws.
// thread: ui.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/cd/CdRecorders.h"

// What a recorder reports about itself and its disc.
struct CdWriterConfig {
    uint8_t firstTrack = 0, lastTrack = 0, firstSession = 0, lastSession = 0;
    int32_t writable = 0;
    int32_t freeFrames = 0;   // 1/75 s
    uint8_t discType = 0;     // 0 empty, 1 data or audio, 2 multi-session, 3 CD-BRIDGE, 4 CD-I
    uint8_t discState = 0;    // 0x40 closed or write protected
    char vendor[9] = {}, product[17] = {}, revision[5] = {};
    uint32_t mediaCaps = 0;   // kCdMediaCdText, kCdMediaCdRw
    uint32_t cacheSize = 0;   // bytes
    uint32_t currentSpeed = 0;  // frames per second
    uint32_t supportedSpeeds = 0;  // bit n-1: n x
    uint32_t simulationDefault = 0;
    uint32_t writeCaps = 0;
};
enum : uint32_t {
    kCdWriteSpeedSelectable = 1u << 1, kCdWriteSelfTest = 1u << 3, kCdWriteDiscAtOnce = 1u << 7,
    kCdWriteIsrc = 1u << 8, kCdWriteCatalog = 1u << 9, kCdWriteSecondGeneration = 1u << 11,
    kCdWriteIndices = 1u << 12,
    kCdMediaCdText = 1u << 6, kCdMediaCdRw = 1u << 16,
};

// One entry of the table of contents, by track number.
struct CdTocEntry {
    uint8_t session = 0, track = 0, reserved = 0, byte3 = 0, control = 0;
    int32_t start = 0, extra = 0;
};
struct CdTocNode {
    int32_t handle;
    char letter;
    uint8_t track, session, control, byte3;
    int32_t extra, start;
    CdTocNode* next;
};

// The session to write: its tracks on the disc in frames from the program area's start.
struct CdSessionTrack {
    int32_t start = 0;         // INDEX 01
    int32_t pregap = 0;        // frames of INDEX 00 before start
    uint32_t flags = 0;        // kCdTrackPreEmphasis, kCdTrackCopyPermitted
    char isrc[13] = {};
    std::vector<int32_t> indices;  // INDEX 02.. positions
};
enum : uint32_t { kCdTrackPreEmphasis = 1, kCdTrackCopyPermitted = 2 };
struct CdSessionRecord {
    char catalog[14] = {};
    std::vector<CdSessionTrack> tracks;
    int32_t leadOut = 0;       // frames
};
// The session as the burning library's disc-at-once tracks: each from its INDEX 00 (its INDEX 01
// without a pregap) to the next one's, index points relative to that; false (with why) when the
// tracks overlap or leave the disc.
bool BurnLayoutOfSession(const CdSessionRecord& session, plat::CdBurnLayout* out, std::string* why);
// The CD-TEXT of the lead-in: packs of 18 bytes.
struct CdTextLeadIn {
    const uint8_t* packs = nullptr;
    int32_t count = 0;
};

// One recorder behind the device layer.
class CdRecorderDriver {
public:
    virtual ~CdRecorderDriver() = default;
    virtual bool Open() = 0;                 // for reading
    virtual bool GetConfig(CdWriterConfig* config) = 0;
    virtual bool GetToc(std::vector<CdTocEntry>* toc) = 0;
    virtual bool ReOpen(int32_t mode) = 0;   // 0 reading, 2 writing
    virtual bool SetSpeed(int32_t speed, bool simulate) = 0;
    // mode 0 closes the disc; other modes leave it open for a further session.
    virtual bool SetSession(const CdSessionRecord& session, int32_t mode) = 0;
    virtual bool SetCdText(const CdTextLeadIn& text) = 0;
    virtual int64_t Write(const void* data, int64_t bytes) = 0;
    virtual int64_t Skip(int64_t bytes) = 0;
    virtual bool CloseTrack(int32_t mode) = 0;
    virtual bool Finalise(int32_t a, int32_t b, int32_t c) = 0;
    virtual void Close() = 0;
    virtual std::string Error() const = 0;
};

struct CdRecorderEntry {
    uint8_t host = 0, target = 0, lun = 0;
    char vendor[9] = {};
    char product[17] = {};
    char letter = 0;
    std::string address;
    int32_t image = -1;   // the image recorder's number, -1 a real recorder
};

// Speeds given as "n x" values, as the bits n-1.
constexpr uint32_t CdSpeedMask(std::initializer_list<int32_t> speeds) {
    uint32_t mask = 0;
    for (int32_t s : speeds)
        if (s >= 1 && s <= 32) mask |= 1u << (s - 1);
    return mask;
}

// The image recorder's capabilities and disc, settable (tests; users get the defaults: every
// capability, 1x-48x, an empty 80-minute disc, files in the temporary folder).
struct CdImageRecorderSetup {
    std::string folder;            // "" the temporary folder
    std::string name = "Disc";     // <name>.bin, <name>.cue, <name>.cdtext
    uint32_t writeCaps = kCdWriteSpeedSelectable | kCdWriteDiscAtOnce | kCdWriteIsrc | kCdWriteCatalog |
                         kCdWriteSecondGeneration | kCdWriteIndices;
    uint32_t mediaCaps = kCdMediaCdText;
    uint32_t speeds = CdSpeedMask({1, 2, 4, 8, 16, 24, 32});
    int32_t capacity = 360000;     // frames
    int32_t usedFrames = 0;        // frames already written (a used disc: first session closed)
    bool protectedDisc = false;
    int32_t failAtStep = 0;        // the n-th driver call fails (0 never)
    int32_t missingDiscOpens = 0;  // opens that find no disc before one is "inserted"
    uint32_t cacheSize = 2u << 20;
    uint32_t currentSpeed = 0;     // frames per second, 0 the top speed
};
constexpr const char* kImageRecorderName = "Disc image (CUE/BIN)";
constexpr int32_t kMaxCdRecorders = 4;

// How many image recorders the list holds (default 1) and their setups.
void SetImageRecorderCount(int32_t count);
CdImageRecorderSetup& ImageRecorderSetup(int32_t index);

// The progress context of the writing document: its progress text, its message bar's Cancel,
// the recorder choice among several, and whether there is an owner window for boxes.
class CdWriterContext {
public:
    virtual ~CdWriterContext() = default;
    virtual void ProgressText(const char* /*text*/) {}
    // Pumps the message bar; true when its Cancel was pressed.
    virtual bool PumpCancelled() { return false; }
    // The index chosen among several recorders, -1 none.
    virtual int32_t ChooseRecorder(const std::vector<CdRecorderEntry>& /*entries*/) { return -1; }
    virtual bool HasOwner() const { return true; }
};

// Reads the [DeviceIO] settings and writes them back.
void SetCdEngineIoParams(CdWriterContext* context);
// Fills the recorder list once per run (Reset: scan again); 1 when filled.
int32_t EnsureCdWriterList(CdWriterContext* context);
void ResetCdWriterList();
const std::vector<CdRecorderEntry>& CdWriterList();
// letter: that recorder; -1 the first (silent); 0: none with "No CDR Drive found!", the only
// one, or the context's choice among several.
const CdRecorderEntry* ChooseCdWriter(CdWriterContext* context, int32_t letter);
// The message of a device failure (the CD layer's callbacks, or a box when none is registered).
void PrintCdDeviceError(const std::string& text);

class CdWriterDevice {
public:
    CdWriterDevice(CdWriterContext* context, char letter);
    ~CdWriterDevice();
    CdWriterDevice(const CdWriterDevice&) = delete;
    CdWriterDevice& operator=(const CdWriterDevice&) = delete;

    bool IsOpen() const { return open_; }
    const CdRecorderEntry* Entry() const { return entry_; }
    const CdWriterConfig* GetConfig();
    const CdTocNode* GetTocList();
    uint8_t TrackCount() const { return trackCount_; }
    // withOwner: a refusal is a question-styled warning, else an error printed and shown.
    int32_t BeginWrite(bool withOwner);
    int32_t SetSpeed(int32_t speed, bool simulate);
    const CdSessionRecord* SetSession(const CdSessionRecord& session, const CdTextLeadIn* text, int32_t mode);
    int64_t Write(const void* data, int64_t bytes);
    int64_t Skip(int64_t bytes);
    int32_t CloseTrack();
    int32_t Finalise(int32_t a, int32_t b, int32_t c);
    int32_t EndWrite();
    int32_t SelfTest(CdWriterContext* context);
    const char* GetErrorText() const { return error_.empty() ? nullptr : error_.c_str(); }
    bool IsWriting() const { return writing_; }
    bool TrackAtOnceAllowed() const { return taoAllowed_; }

private:
    void Fail(const char* what);
    void FreeToc();

    CdWriterContext* context_;
    bool open_ = false;
    int32_t handle_ = -1;
    const CdRecorderEntry* entry_ = nullptr;
    std::unique_ptr<CdRecorderDriver> driver_;
    bool haveConfig_ = false;
    CdWriterConfig config_;
    bool haveToc_ = false;
    std::vector<CdTocEntry> toc_;
    uint8_t trackCount_ = 0;
    CdTocNode* tocList_ = nullptr;
    bool writing_ = false;
    bool session_ = false;
    CdSessionRecord sessionRecord_;
    std::string error_;
    bool taoAllowed_ = false;
};
