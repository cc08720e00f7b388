#pragma once
// Writing a CD from a TOC file: the recorder chosen, its recording options asked, then every
// copy written on a worker thread under a progress dialog whose Cancel stops the write between
// blocks (a cancelled image recorder leaves no image). The ui thread keeps running its loop
// while the worker writes. thread: ui.
#include <cstdint>
#include <string>

struct ProjektInfo;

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
