#pragma once
// Writing a TOC model to a recorder of the writer layer: the session built and checked
// (cd/TocSession.h), set on the recorder, then the audio of every file span streamed from its
// image file in order, gaps and silent pauses as silence, the disc padded to its last sector,
// the track closed and the disc finalised. The context's Cancel is asked between blocks; a
// cancelled or failed write ends the recorder's write, so the image recorder leaves no image.
// thread: any one thread (the recorder and its context are that thread's).
#include <cstdint>
#include <string>
#include <vector>

#include "cd/TocSession.h"

class CdDataList;
class CdWriterContext;
class CdWriterDevice;

// The bytes of every 16-bit sample exchanged.
void SwapSampleBytes(uint8_t* buffer, size_t bytes);

// The audio of an on-the-fly write: the render of the project the spans name, read at byte
// positions of the render (the spans' FROM on), in rising order.
class CdAudioStream {
public:
    virtual ~CdAudioStream() = default;
    // false when the render failed or the write was cancelled meanwhile.
    virtual bool Read(uint64_t position, uint8_t* buffer, size_t bytes) = 0;
};

enum CdWriteResult : int32_t { kCdWriteOk = 1, kCdWriteFailed = 0, kCdWriteCancelled = -1, kCdWriteAdjusted = -2 };

struct CdWriteRequest {
    CdSessionOptions session;
    int32_t speed = 0;       // "n x", 0 the recorder's own
    bool simulate = false;
    bool writerBigEndian = false;
    CdTextLeadIn cdText;     // the lead-in's CD-TEXT packs (count 0: none)
    CdAudioStream* stream = nullptr;  // on the fly: every span's audio from it, no file opened
    // Frames written so far of the total, after every block (may be null).
    void (*progress)(void* user, int64_t frames, int64_t total) = nullptr;
    void* user = nullptr;
};

// Writes the model to the recorder `letter` (-1 the first). kCdWriteAdjusted: the Red Book
// moved the model (8122 shown) and nothing was written. `error` gets the recorder's last error.
CdWriteResult WriteTocToRecorder(CdDataList* list, CdWriterContext* context, char letter, const CdWriteRequest& request,
                                 std::string* error, std::vector<uint32_t>* shown = nullptr);
