/*
 * Sends a TOC model to a recorder as one run of bytes from the start of the program area to the
 * lead-out. The session is built and checked before the device's write begins; then speed and
 * session are set, the audio spans are sent in chain order, and the track is closed and finalised.
 * Gaps between spans become silence. A running count of bytes sent decides how much silence is
 * due, which part of an overlapping span to drop and what progress to report. Once the write has
 * begun, failures and cancellation leave through one exit that ends it.
 */
#include "cd/TocWrite.h"

#include <cstdio>
#include <memory>

#include "cd/CdMessages.h"
#include "cd/CdWriter.h"
#include "cd/TocModel.h"
#include "core/UserServices.h"

namespace {

constexpr size_t kWriteBlock = 256 * 1024;  // a multiple of the 4 bytes of a sample
constexpr uint32_t kMsgCannotOpen = 3022, kMsgReadError = 3024, kMsgWritten = 8742, kMsgSimulated = 8740,
                   kMsgWithErrors = 8744;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Spans have to arrive in position order, since the byte count never goes back. The request is
// held by reference and must outlive the pass.
class Pass {
public:
    Pass(CdWriterDevice* device, CdWriterContext* context, const CdWriteRequest& r, int64_t totalBytes,
         std::vector<uint32_t>* shown)
        : device_(device), context_(context), request_(r), total_(totalBytes), shown_(shown), buffer_(new uint8_t[kWriteBlock]) {}

    // Silence up to byte `to` of the program area.
    bool SilenceTo(uint64_t to) {
        // A position already reached needs nothing and succeeds. Long gaps go out in blocks so
        // that progress and cancelling are served in between.
        while (written_ < to) {
            const int64_t n = int64_t(std::min<uint64_t>(to - written_, kWriteBlock));
            if (device_->Skip(n) != n) return false;
            if (!Advance(n)) return false;
        }
        return true;
    }
    CdWriteResult Span(const CdAudioFile& f) {
        if (f.skip || f.length == 0) return kCdWriteOk;
        if (!SilenceTo(f.start)) return Stopped();
        // With dataOffset 44 and from 1,000, reading starts at byte 4,044 of the file.
        uint64_t from = f.dataOffset + uint64_t(f.from) * kCdSampleBytes;
        uint64_t left = f.length;
        // The part of a span that an earlier element already covered is not sent twice.
        if (written_ > f.start) {
            // For a span at 10,000 of length 5,000 with 12,000 bytes written, 2,000 are covered
            // and the last 3,000 are sent. The minimum keeps left from going below zero when the
            // whole span is covered.
            const uint64_t covered = std::min<uint64_t>(written_ - f.start, left);
            from += covered;
            left -= covered;
        }
        if (request_.stream) {
            // The render's bytes are little-endian samples.
            const bool swapRender = request_.writerBigEndian;
            while (left) {
                const size_t n = size_t(std::min<uint64_t>(left, kWriteBlock));
                if (!request_.stream->Read(from, buffer_.get(), n)) {
                    // A failed read may come from the user cancelling, so that is polled first and
                    // no read error is reported for it.
                    if (context_ && context_->PumpCancelled()) cancelled = true;
                    if (!cancelled) Message(kMsgReadError, f.path);
                    return Stopped();
                }
                if (swapRender) SwapSampleBytes(buffer_.get(), n);
                if (device_->Write(buffer_.get(), int64_t(n)) != int64_t(n)) return Stopped();
                from += n;
                left -= n;
                if (!Advance(int64_t(n))) return Stopped();
            }
            return kCdWriteOk;
        }
        std::unique_ptr<FILE, FileCloser> file(std::fopen(f.path.c_str(), "rb"));
        if (!file) return Message(kMsgCannotOpen, f.path), kCdWriteFailed;
        if (std::fseek(file.get(), long(from), SEEK_SET) != 0) return Message(kMsgReadError, f.path), kCdWriteFailed;
        // Bytes are swapped when file and recorder differ in order; if both are big-endian or both
        // little-endian, they go out as read.
        const bool swap = f.msbFirst != request_.writerBigEndian;
        while (left) {
            const size_t n = size_t(std::min<uint64_t>(left, kWriteBlock));
            // A file shorter than its span is a read error; the rest is not filled with silence.
            if (std::fread(buffer_.get(), 1, n, file.get()) != n) return Message(kMsgReadError, f.path), kCdWriteFailed;
            if (swap) SwapSampleBytes(buffer_.get(), n);
            if (device_->Write(buffer_.get(), int64_t(n)) != int64_t(n)) return Stopped();
            left -= n;
            if (!Advance(int64_t(n))) return Stopped();
        }
        return kCdWriteOk;
    }
    bool cancelled = false;

private:
    bool Advance(int64_t n) {
        // The block is already sent, so it is counted before cancelling is polled. Progress is in
        // whole frames: a first block of 262,144 bytes reports 111.
        written_ += uint64_t(n);
        if (request_.progress) request_.progress(request_.user, int64_t(written_ / kCdFrameBytes), total_ / kCdFrameBytes);
        if (context_ && context_->PumpCancelled()) cancelled = true;
        return !cancelled;
    }
    // Tells the two causes of a false result apart; cancelling takes precedence over failure.
    CdWriteResult Stopped() const { return cancelled ? kCdWriteCancelled : kCdWriteFailed; }
    void Message(uint32_t id, const std::string& path) {
        if (shown_) shown_->push_back(id);
        // The write may run on a worker: the error goes to the write's messages, not a box.
        const CdMsgArg arg(path);
        DispatchCdMessageText(2, FormatCdMessageToString(id, 1, &arg, 1).c_str());
    }

    CdWriterDevice* device_;
    CdWriterContext* context_;
    const CdWriteRequest& request_;
    int64_t total_;
    std::vector<uint32_t>* shown_;
    std::unique_ptr<uint8_t[]> buffer_;
    // Silence included, so this is also the disc position of the next byte.
    uint64_t written_ = 0;
};

}  // namespace

void SwapSampleBytes(uint8_t* buffer, size_t bytes) {
    // 01 02 03 04 becomes 02 01 04 03; an odd last byte stays as it is. Callers working block by
    // block need blocks of even length, or a pair would be split.
    for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

CdWriteResult WriteTocToRecorder(CdDataList* list, CdWriterContext* context, char letter, const CdWriteRequest& request,
                                 std::string* error, std::vector<uint32_t>* shown) {
    error->clear();
    const CdRecorderEntry* entry = ChooseCdWriter(context, letter);
    if (!entry) return kCdWriteFailed;
    CdWriterDevice device(context, entry->letter);
    const CdWriterConfig* config = device.GetConfig();
    if (!device.IsOpen() || !config) {
        if (device.GetErrorText()) *error = device.GetErrorText();
        return kCdWriteFailed;
    }
    CdSessionRecord session;
    bool adjusted = false;
    // The write has not begun yet, so there is nothing to end. kCdWriteAdjusted tells the caller
    // that the model was moved and nothing was written.
    if (!BuildCdSession(list, config->writeCaps, request.session, &session, &adjusted, shown))
        return adjusted ? kCdWriteAdjusted : kCdWriteFailed;
    // The device's error text is copied before EndWrite is called. A cancelled write is ended
    // without the error messages.
    auto fail = [&](CdWriteResult r) {
        if (device.GetErrorText()) *error = device.GetErrorText();
        device.EndWrite();
        if (r == kCdWriteFailed) {
            if (!error->empty()) DispatchCdMessageText(2, error->c_str());
            if (shown) shown->push_back(kMsgWithErrors);
            DispatchCdMessageText(2, FormatCdMessageToString(kMsgWithErrors, 1, nullptr, 0).c_str());
        }
        return r;
    };
    if (!device.BeginWrite(context && context->HasOwner())) return fail(kCdWriteFailed);
    // A speed of 0 or less leaves the recorder's speed unset.
    if (request.speed > 0 && !device.SetSpeed(request.speed, request.simulate)) return fail(kCdWriteFailed);
    // Fixed (1) and open (2) both become 1. The same value goes to SetSession and Finalise, so the
    // two must stay in step.
    const int32_t mode = list->lastSessionMode == 0 ? 0 : 1;
    if (!device.SetSession(session, request.cdText.count > 0 ? &request.cdText : nullptr, mode)) return fail(kCdWriteFailed);

    Pass pass(&device, context, request, int64_t(session.leadOut) * kCdFrameBytes, shown);
    // Track starts and sub-indexes carry no bytes; a pause without audio is filled when the next
    // span asks for silence up to its start.
    for (CdData* e = list->First(); e; e = list->After(e)) {
        if (e->kind != kCdAudioFileKind) continue;
        const CdWriteResult r = pass.Span(*static_cast<CdAudioFile*>(e));
        if (r != kCdWriteOk) return fail(r);
    }
    // Audio ending at byte 1,000,000 has its lead-out at frame 426, so 1,952 bytes of silence
    // complete the last frame.
    if (!pass.SilenceTo(uint64_t(session.leadOut) * kCdFrameBytes)) return fail(pass.cancelled ? kCdWriteCancelled : kCdWriteFailed);
    if (!device.CloseTrack() || !device.Finalise(mode, 0, 0)) return fail(kCdWriteFailed);
    device.EndWrite();
    const uint32_t done = request.simulate ? kMsgSimulated : kMsgWritten;
    if (shown) shown->push_back(done);
    DispatchCdMessageText(0, FormatCdMessageToString(done, 1, nullptr, 0).c_str());
    return kCdWriteOk;
}
