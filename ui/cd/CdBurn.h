#pragma once
// Writing a CD from a TOC file: the recorder chosen, its recording options asked, then every
// copy written on a worker thread under a progress dialog whose Cancel stops the write between
// blocks (a cancelled image recorder leaves no image). The ui thread keeps running its loop
// while the worker writes. thread: ui.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Document.h"
#include "platform/ui/Messages.h"

struct ProjektInfo;
class CdDataList;
class TocArchive;
namespace ui { class CmdUI; }

enum : int32_t { kCdBurnDialogId = 2151, kCdBurnPercentId = 2152, kCdBurnProgressId = 2153 };

// The results log of a write (the program's CD log): opened for the first copy, given every
// message of the write, closed at the end.
class CdBurnLog {
public:
    virtual ~CdBurnLog() = default;
    virtual bool Open(const char* title) = 0;
    virtual void Report(int32_t type, const char* text) = 0;
    virtual void Close() = 0;
    virtual std::string Path() const = 0;
};

// 1 when the TOC could be loaded and the write was run (whatever its result), 0 when the file
// could not be read or made no disc. *written (may be null): every copy asked for was written.
// With a log, the copies tried are summed up afterwards (8752 or 8754).
// On the fly the TOC names no file: its audio is the project rendered while the disc is written
// (the render on the ui thread, block by block as the writer asks; started again for every
// copy); 0 as well when the render cannot start.
int32_t BurnCdFromTocFile(ProjektInfo* pi, const char* tocPath, bool* written = nullptr, CdBurnLog* log = nullptr,
                          bool onTheFly = false);

// Called by the worker after every block with the frames written (tests hold the write here).
extern void (*CdBurnBlockHook)(int64_t frames);

// The CD writing document: one TOC model and the commands that talk to the recorder. Never
// shown in a window: made for one command and deleted after it. Commands: 1002 writes the
// disc, 1150 shows the disc in the recorder against the model's length, 1200 runs the
// recorder's self test; 57600 and 57604 do nothing; 1002, 57600, 57603 and 57604 are enabled
// only while a model is loaded.
class CCDaudioDoc : public ui::Document {
public:
    enum : UINT { kCmdWriteCd = 1002, kCmdDiscInfo = 1150, kCmdSelfTest = 1200 };
    // project: the one written on the fly or whose CD-TEXT goes with the disc (may be null).
    explicit CCDaudioDoc(ProjektInfo* project = nullptr);
    ~CCDaudioDoc() override;
    bool OnNewDocument() override;
    void DeleteContents();
    // Storing writes the model with its header; loading replaces it from the archive. A failed
    // load (also fewer than two elements unless on the fly) marks the document modified.
    bool SerializeToc(TocArchive& archive, bool storing, bool onTheFly = false);
    const CdDataList* Model() const { return model_.get(); }
    CdDataList* Model() { return model_.get(); }
    // 1 when every copy asked for was written; *failed (may be null) the copies tried that failed.
    int32_t WriteCd(ProjektInfo* project, CdBurnLog* log = nullptr, int32_t* failed = nullptr);
    void ShowWriterInfo();
    void ShowDiscInfo();
    void RunWriterSelfTest();
    // The result of the last command 1002.
    int32_t LastWrite() const { return lastWrite_; }
    // What 1002 hands on: the log and whether the model is written on the fly.
    void SetWriteContext(CdBurnLog* log, bool onTheFly) { log_ = log; onTheFly_ = onTheFly; }
    int32_t Failed() const { return failed_; }

private:
    void OnWriteCd();
    void OnNothing() {}
    void OnUpdateHasModel(ui::CmdUI* cmd);
    ProjektInfo* project_;
    std::unique_ptr<CdDataList> model_;
    CdBurnLog* log_ = nullptr;
    bool onTheFly_ = false;
    int32_t lastWrite_ = 0, failed_ = 0;
    KOR_DECLARE_MESSAGE_MAP();
};
