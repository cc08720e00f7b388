/*
 * Lists the CD recorders and drives a disc-at-once write on one of them. Two drivers share one
 * interface: one writes a .bin image with a cue sheet, the other hands the audio to the burning
 * library's job. EnsureCdWriterList fills a shared list from the image setups and the library's
 * scan, and CdWriterDevice opens the driver behind a letter of that list. A write runs BeginWrite,
 * SetSpeed, SetSession, then Write, Skip and CloseTrack, then Finalise and EndWrite; the device
 * refuses audio before a session is set. Driver errors reach the user through PrintCdDeviceError.
 */
#include "cd/CdWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cd/CdMessages.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "platform/base/File.h"
#include "platform/cd/CdRecorders.h"

namespace {

// One audio sector, also called a frame here: 75 of them make a second, 176,400 bytes.
constexpr int32_t kSectorBytes = 2352;

// ---- the image recorder ----------------------------------------------------------------------

std::vector<CdImageRecorderSetup>& Setups() {
    // One image recorder exists from the start. Resizing the vector invalidates references that
    // ImageRecorderSetup gave out.
    static std::vector<CdImageRecorderSetup> setups(1);
    return setups;
}

// 4500 frames are a minute, 75 a second: 10000 gives 02:13:25.
std::string Msf(int32_t frames) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

// Every driver call except Close and Error passes through Step first, so the setup can make a
// chosen one fail. The setup is looked up anew on each call, so changes to it show at once. An
// open out_ marks a write that has not been finalised.
class ImageRecorder : public CdRecorderDriver {
public:
    explicit ImageRecorder(int32_t index) : index_(index) {}

    bool Open() override {
        if (!Step()) return false;
        open_ = true;
        ++opens_;
        return true;
    }
    bool GetConfig(CdWriterConfig* c) override {
        if (!Step()) return false;
        const CdImageRecorderSetup& s = Setup();
        *c = CdWriterConfig{};
        // opens_ counts successful opens, so a setting of 2 makes the first two of them report no
        // disc and the third find one.
        const bool noDisc = opens_ <= s.missingDiscOpens;
        std::snprintf(c->vendor, sizeof c->vendor, "Koravant");
        std::snprintf(c->product, sizeof c->product, "Disc image");
        std::snprintf(c->revision, sizeof c->revision, "1.0");
        c->mediaCaps = s.mediaCaps;
        c->writeCaps = s.writeCaps;
        c->supportedSpeeds = s.speeds;
        c->cacheSize = s.cacheSize;
        int32_t top = 0;
        // The highest supported speed, reported as 75 frames per second for each step: speeds 1
        // and 4 give 300.
        for (int32_t n = 32; n >= 1 && !top; --n)
            if (s.speeds & (1u << (n - 1))) top = n;
        c->currentSpeed = s.currentSpeed ? s.currentSpeed : uint32_t(top * 75);
        c->simulationDefault = 0;
        // Success without a disc: the disc fields stay at their defaults.
        if (noDisc) return true;
        const bool used = s.usedFrames > 0;
        c->firstSession = 1;
        // A used disc reports a last session of 2, which the CdWriterDevice constructor does not
        // accept for writing.
        c->lastSession = used ? 2 : 1;
        c->firstTrack = used ? 1 : 0;
        c->lastTrack = used ? 1 : 0;
        c->discType = used ? 1 : 0;
        c->writable = s.protectedDisc ? 0 : 1;
        c->discState = s.protectedDisc ? 0x40 : 0;
        c->freeFrames = s.capacity > s.usedFrames ? s.capacity - s.usedFrames : 0;
        return true;
    }
    bool GetToc(std::vector<CdTocEntry>* toc) override {
        if (!Step()) return false;
        // Indexed by track number, so entry 0 is unused and track 99 still fits.
        toc->assign(100, CdTocEntry{});
        if (Setup().usedFrames > 0) (*toc)[1] = CdTocEntry{1, 1, 0, 0, 0x10, 0, Setup().usedFrames};
        return true;
    }
    bool ReOpen(int32_t mode) override {
        if (!Step()) return false;
        // Leaving write mode discards an image that was not finalised. A finalised one is already
        // closed and stays.
        if (mode != 2) DropUnfinished();
        mode_ = mode;
        return true;
    }
    bool SetSpeed(int32_t speed, bool) override {
        if (!Step()) return false;
        // The range test has to come first, since it keeps the shift below within 0 to 31.
        if (speed < 1 || speed > 32 || !(Setup().speeds & (1u << (speed - 1)))) return Refuse("speed not supported");
        return true;
    }
    bool SetSession(const CdSessionRecord& session, int32_t) override {
        if (!Step()) return false;
        if (mode_ != 2) return Refuse("not opened for writing");
        if (session.tracks.empty() || session.tracks.size() > 99) return Refuse("no tracks or more than 99");
        const CdImageRecorderSetup& s = Setup();
        // The lead-out position is the session's length in frames, compared with what the used
        // part of the disc leaves.
        if (session.leadOut > s.capacity - s.usedFrames) return Refuse("the session does not fit on the disc");
        session_ = session;
        const std::string bin = Base() + ".bin";
        // An earlier image of the same name is emptied here, before any audio arrives.
        out_.open(bin, std::ios::binary | std::ios::trunc);
        if (!out_) return Refuse(("cannot create " + bin).c_str());
        written_ = 0;
        return true;
    }
    bool SetCdText(const CdTextLeadIn& text) override {
        if (!Step()) return false;
        if (!(Setup().mediaCaps & kCdMediaCdText)) return Refuse("CD-TEXT not supported");
        packs_.assign(text.packs, text.packs + size_t(text.count) * 18);
        return true;
    }
    int64_t Write(const void* data, int64_t bytes) override {
        if (!Step() || !out_.is_open()) return -1;
        out_.write(static_cast<const char*>(data), bytes);
        // Refuse records the reason; the comma makes the result -1, which callers test for.
        if (!out_) return Refuse("write error"), -1;
        written_ += bytes;
        return bytes;
    }
    int64_t Skip(int64_t bytes) override {
        if (!Step() || !out_.is_open()) return -1;
        static const char kZero[kSectorBytes] = {};
        // Whole sectors of silence, then the rest: 5000 bytes go out as 2352, 2352 and 296.
        for (int64_t left = bytes; left > 0; left -= kSectorBytes)
            out_.write(kZero, left < kSectorBytes ? left : kSectorBytes);
        if (!out_) return Refuse("write error"), -1;
        written_ += bytes;
        return bytes;
    }
    bool CloseTrack(int32_t) override { return Step(); }
    bool Finalise(int32_t, int32_t, int32_t) override {
        if (!Step() || !out_.is_open()) return false;
        // Closing the audio file first also takes it out of DropUnfinished's reach, so it remains
        // even when the cue sheet fails below.
        out_.close();
        const CdImageRecorderSetup& s = Setup();
        const std::string base = Base();
        const size_t slash = base.rfind('/');
        // The cue sheet names its companion files without their folder, so the set can be moved
        // together.
        const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
        std::ofstream cue(base + ".cue", std::ios::trunc);
        if (session_.catalog[0] && (s.writeCaps & kCdWriteCatalog)) cue << "CATALOG " << session_.catalog << "\n";
        // The packs go out as they came, 18 bytes each with their checksums, and only when there
        // are some.
        if (!packs_.empty()) {
            std::ofstream(base + ".cdtext", std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(packs_.data()), std::streamsize(packs_.size()));
            cue << "CDTEXTFILE \"" << name << ".cdtext\"\n";
        }
        cue << "FILE \"" << name << ".bin\" BINARY\n";
        for (size_t t = 0; t < session_.tracks.size(); ++t) {
            const CdSessionTrack& tr = session_.tracks[t];
            char head[48];
            std::snprintf(head, sizeof head, "  TRACK %02d AUDIO\n", int(t + 1));
            cue << head;
            std::string flags;
            if (tr.flags & kCdTrackPreEmphasis) flags += " PRE";
            if (tr.flags & kCdTrackCopyPermitted) flags += " DCP";
            if (!flags.empty()) cue << "    FLAGS" << flags << "\n";
            if (tr.isrc[0] && (s.writeCaps & kCdWriteIsrc)) cue << "    ISRC " << tr.isrc << "\n";
            // The pregap lies in front of the track's start: start 1000 with pregap 150 puts INDEX
            // 00 at frame 850 and INDEX 01 at 1000.
            if (tr.pregap > 0) cue << "    INDEX 00 " << Msf(tr.start - tr.pregap) << "\n";
            cue << "    INDEX 01 " << Msf(tr.start) << "\n";
            // Numbers 00 and 01 are taken by the pregap and the start, so further indices count
            // from 02; the limit of 97 ends them at 98.
            if (s.writeCaps & kCdWriteIndices)
                for (size_t i = 0; i < tr.indices.size() && i < 97; ++i) {
                    char line[40];
                    std::snprintf(line, sizeof line, "    INDEX %02zu %s\n", i + 2, Msf(tr.indices[i]).c_str());
                    cue << line;
                }
        }
        cue.close();
        // Tested after the close, so an error while flushing the last bytes counts too.
        if (!cue) return Refuse("cannot write the cue sheet");
        return true;
    }
    // No Step here: closing cannot be made to fail and does not shift the count of the calls that
    // can.
    void Close() override {
        DropUnfinished();
        open_ = false;
        mode_ = 0;
    }
    std::string Error() const override { return error_; }

private:
    // A write that was cancelled or failed before its finalisation leaves no partial image.
    void DropUnfinished() {
        if (!out_.is_open()) return;
        out_.close();
        std::remove((Base() + ".bin").c_str());
    }
    CdImageRecorderSetup& Setup() const { return ImageRecorderSetup(index_); }
    std::string Base() const {
        const CdImageRecorderSetup& s = Setup();
        std::string folder = s.folder.empty() ? plat::TempFolder() : s.folder;
        // Base joins folder and name directly, so the folder must end in a slash.
        if (folder.back() != '/') folder += '/';
        return folder + s.name;
    }
    // One driver call; the setup may make the n-th fail.
    bool Step() {
        // The count runs over the driver's whole life and is not reset by Open or ReOpen. Just the
        // n-th call fails; a repeat of it is step n + 1 and goes through. Zero or less disables
        // the failure.
        ++steps_;
        const int32_t n = Setup().failAtStep;
        if (n > 0 && steps_ == n) {
            char text[64];
            std::snprintf(text, sizeof text, "Disc image recorder: failure at step %d", n);
            error_ = text;
            return false;
        }
        return true;
    }
    // Returns false so that a caller can record the reason and fail in one statement.
    bool Refuse(const char* why) {
        error_ = std::string("Disc image recorder: ") + why;
        return false;
    }

    int32_t index_;
    bool open_ = false;
    // Set by ReOpen; SetSession insists on 2, the mode for writing.
    int32_t mode_ = 0;
    int32_t opens_ = 0;
    int32_t steps_ = 0;
    CdSessionRecord session_;
    std::vector<uint8_t> packs_;
    std::ofstream out_;
    int64_t written_ = 0;
    std::string error_;
};

// ---- a recorder the burning library lists: disc-at-once audio through a bounded ring ----------

// The ring's size: [DeviceIO] "MaxBufferMemKB" (0 or less: 3072 KB), at least a second of audio.
size_t BurnRingBytes() {
    int32_t kb = svc::settings::IniGetInt("DeviceIO", "MaxBufferMemKB", 0);
    if (kb <= 0) kb = 3072;
    // A setting of 100 KB is 102,400 bytes and is raised to the 176,400 of one second.
    return std::max<size_t>(size_t(kb) * 1024, size_t(75) * kSectorBytes);
}

}  // namespace

// Converts absolute disc positions into tracks that begin at their own pregap. Track 1 at 150 and
// track 2 at 10150, both with pregap 150, make track 1 cover frames 0 to 10000 with indices 0 and
// 150. On failure the tracks converted so far stay in out.
bool BurnLayoutOfSession(const CdSessionRecord& session, plat::CdBurnLayout* out, std::string* why) {
    out->tracks.clear();
    // Copies as many bytes as the target holds, so the session's field must not be shorter; the
    // same goes for the ISRC below.
    std::memcpy(out->catalog, session.catalog, sizeof out->catalog);
    const size_t n = session.tracks.size();
    for (size_t t = 0; t < n; ++t) {
        const CdSessionTrack& tr = session.tracks[t];
        const int32_t from = tr.start - std::max(0, tr.pregap);
        // A track ends where the next one's pregap begins, the last one at the lead-out.
        const int32_t to = t + 1 < n ? session.tracks[t + 1].start - std::max(0, session.tracks[t + 1].pregap)
                                     : session.leadOut;
        // A track needs at least one frame after its start, otherwise the next pregap reaches into
        // it.
        if (from < 0 || to <= tr.start) {
            *why = "the tracks overlap or lie outside the disc";
            return false;
        }
        plat::CdBurnTrack b;
        b.bytes = int64_t(to - from) * kSectorBytes;
        // With a pregap the index list starts at number 0, at offset 0; without one firstIndex
        // keeps its default and the track start comes first.
        if (tr.pregap > 0) {
            b.firstIndex = 0;
            b.indices.push_back(0);
        }
        b.indices.push_back(tr.start - from);
        for (int32_t i : tr.indices)
            if (i > tr.start && i < to && b.indices.size() < 99) b.indices.push_back(i - from);
        b.preEmphasis = (tr.flags & kCdTrackPreEmphasis) != 0;
        b.copyPermitted = (tr.flags & kCdTrackCopyPermitted) != 0;
        std::memcpy(b.isrc, tr.isrc, sizeof b.isrc);
        out->tracks.push_back(b);
    }
    return true;
}

namespace {

// Wraps one burn job of the library. It keeps its own copy of the recorder's facts, so a reset of
// the writer list does not affect it. The job exists only between ReOpen(2) and the next ReOpen or
// Close; speed, session and CD-TEXT collect in layout_ until Ready passes them on.
class BurnRecorder : public CdRecorderDriver {
public:
    explicit BurnRecorder(const plat::CdRecorderFacts& f) : facts_(f) {}
    // Nothing to do yet: the drive is not grabbed before ReOpen(2).
    bool Open() override { return true; }
    bool GetConfig(CdWriterConfig* c) override {
        *c = CdWriterConfig{};
        std::memcpy(c->vendor, facts_.vendor, sizeof c->vendor);
        std::memcpy(c->product, facts_.product, sizeof c->product);
        std::memcpy(c->revision, facts_.revision, sizeof c->revision);
        c->cacheSize = uint32_t(facts_.bufferBytes);
        // CD-TEXT is offered exactly when the recorder can write disc-at-once.
        c->mediaCaps = (facts_.writesCdrw ? uint32_t(kCdMediaCdRw) : 0u) | (facts_.discAtOnce ? kCdMediaCdText : 0u);
        const uint32_t dao = kCdWriteDiscAtOnce | kCdWriteIsrc | kCdWriteCatalog | kCdWriteIndices;
        c->writeCaps = kCdWriteSpeedSelectable | (facts_.discAtOnce ? dao : 0u);
        // 1x is 176,400 bytes per second.
        const int32_t top = facts_.writeSpeedKBs > 0 ? int32_t(int64_t(facts_.writeSpeedKBs) * 1000 / 176400) : 0;
        // Bit n - 1 stands for speed n. 7056 KB/s gives 40, so all 32 bits are set, while the
        // current speed still reports 40 * 75 = 3000.
        for (int32_t n = 1; n <= top && n <= 32; ++n) c->supportedSpeeds |= 1u << (n - 1);
        c->currentSpeed = uint32_t(top * 75);
        c->simulationDefault = 0;
        // A missing disc is no error: the recorder's own data is valid and the disc fields keep
        // their defaults.
        if (!facts_.discPresent) return true;
        c->firstSession = 1;
        // An appendable disc counts as having a second session, which the CdWriterDevice
        // constructor turns down.
        c->lastSession = facts_.discAppendable ? 2 : 1;
        c->writable = facts_.discWritable ? 1 : 0;
        c->discState = facts_.discWritable ? 0 : 0x40;
        c->discType = facts_.discAppendable ? 1 : 0;
        c->freeFrames = int32_t(facts_.freeSectors);
        return true;
    }
    bool GetToc(std::vector<CdTocEntry>* toc) override {
        // No tracks are read from the disc; the table just has the size GetTocList can index.
        toc->assign(100, CdTocEntry{});
        return true;
    }
    bool ReOpen(int32_t mode) override {
        job_.reset();
        // The speed may be set before the switch to writing; the session is the write's own.
        plat::CdBurnLayout kept;
        kept.speedX = layout_.speedX;
        kept.simulate = layout_.simulate;
        layout_ = kept;
        laidOut_ = false;
        if (mode != 2) return true;
        job_ = std::make_unique<plat::CdBurnJob>(facts_.address, BurnRingBytes());
        if (job_->Grab()) return true;
        // The text has to be fetched before the job that holds it is destroyed.
        error_ = job_->Error();
        job_.reset();
        return false;
    }
    bool SetSpeed(int32_t speed, bool simulate) override {
        // Only stored: the library sees both values with the layout, so a change after the first
        // audio has no effect on the running job.
        layout_.speedX = speed;
        layout_.simulate = simulate;
        return true;
    }
    bool SetSession(const CdSessionRecord& session, int32_t mode) override {
        if (!job_) return Refuse("not opened for writing");
        if (session.tracks.empty() || session.tracks.size() > 99) return Refuse("no tracks or more than 99");
        std::string why;
        if (!BurnLayoutOfSession(session, &layout_, &why)) return Refuse(why.c_str());
        layout_.keepAppendable = mode != 0;
        // Makes the next Write, Skip or Finalise pass the new layout on.
        laidOut_ = false;
        return true;
    }
    bool SetCdText(const CdTextLeadIn& text) override {
        // Has to come before the first audio, as it does not clear laidOut_.
        layout_.cdTextPacks.assign(text.packs, text.packs + size_t(text.count) * 18);
        return true;
    }
    int64_t Write(const void* data, int64_t bytes) override {
        if (!Ready()) return -1;
        const int64_t n = job_->Write(data, bytes);
        if (n < 0) error_ = job_->Error();
        return n;
    }
    int64_t Skip(int64_t bytes) override {
        if (!Ready()) return -1;
        const int64_t n = job_->Skip(bytes);
        if (n < 0) error_ = job_->Error();
        return n;
    }
    // The library closes the tracks of a disc-at-once session itself.
    bool CloseTrack(int32_t) override { return true; }
    bool Finalise(int32_t, int32_t, int32_t) override {
        // A session without any Write or Skip still gets its layout to the job here.
        if (!Ready()) return false;
        if (job_->Finish()) return true;
        error_ = job_->Error();
        return false;
    }
    // Dropping the job is all there is to close; a later write needs ReOpen(2) again.
    void Close() override { job_.reset(); }
    std::string Error() const override { return error_; }

private:
    // The layout goes to the library with the first audio: speed, session and CD-TEXT are set by then.
    bool Ready() {
        if (!job_ || layout_.tracks.empty()) return Refuse("no session set"), false;
        if (laidOut_) return true;
        if (!job_->SetLayout(layout_)) {
            error_ = job_->Error();
            return false;
        }
        // Set only on success, so after a refused layout the next call tries again.
        laidOut_ = true;
        return true;
    }
    bool Refuse(const char* why) {
        error_ = facts_.address + ": " + why;
        return false;
    }
    plat::CdRecorderFacts facts_;
    plat::CdBurnLayout layout_;
    std::unique_ptr<plat::CdBurnJob> job_;
    bool laidOut_ = false;
    std::string error_;
};

// filled is kept apart from the entries, so a scan that found nothing counts as done and is not
// repeated on each request.
struct WriterList {
    bool filled = false;
    std::vector<CdRecorderEntry> entries;
    std::vector<plat::CdRecorderFacts> facts;
};
WriterList& List() {
    static WriterList list;
    return list;
}

// Handles start at 1; -1 in a device means its driver is not open.
int32_t gNextHandle = 1;

// An image index of 0 or more selects the image driver; otherwise the scanned facts are searched
// by address. Null when no scanned recorder has it.
std::unique_ptr<CdRecorderDriver> MakeDriver(const CdRecorderEntry& e) {
    if (e.image >= 0) return std::make_unique<ImageRecorder>(e.image);
    for (const plat::CdRecorderFacts& f : List().facts)
        if (f.address == e.address) return std::make_unique<BurnRecorder>(f);
    return nullptr;
}

int32_t Box(uint32_t type, uint32_t textId, int32_t count) { return CdMessageBox(type, 0, textId, count, nullptr, 0); }

}  // namespace

// Clamped to 0..kMaxCdRecorders. The list is reset because its entries hold image indices that may
// no longer exist.
void SetImageRecorderCount(int32_t count) {
    if (count < 0) count = 0;
    if (count > kMaxCdRecorders) count = kMaxCdRecorders;
    Setups().resize(size_t(count));
    ResetCdWriterList();
}

CdImageRecorderSetup& ImageRecorderSetup(int32_t index) {
    // Invalid indices share this one dummy, so a value written through it is seen by the next
    // invalid index too.
    static CdImageRecorderSetup none;
    return index >= 0 && size_t(index) < Setups().size() ? Setups()[size_t(index)] : none;
}

// Writes back the values actually in use: a polled setting of 5 is stored as 1, and a buffer of 0
// or less as 3072.
void SetCdEngineIoParams(CdWriterContext*) {
    const int32_t polled = svc::settings::IniGetInt("DeviceIO", "PolledScsiIO", 0) ? 1 : 0;
    int32_t bufferKb = svc::settings::IniGetInt("DeviceIO", "MaxBufferMemKB", 0);
    if (bufferKb <= 0) bufferKb = 3072;
    char text[16];
    svc::settings::IniWriteString("DeviceIO", "UseAspiWin", "1");
    std::snprintf(text, sizeof text, "%d", polled);
    svc::settings::IniWriteString("DeviceIO", "PolledScsiIO", text);
    std::snprintf(text, sizeof text, "%d", bufferKb);
    svc::settings::IniWriteString("DeviceIO", "MaxBufferMemKB", text);
}

// Fills the list once and returns 1 even when it ends up empty, so callers have to test the list
// itself. ResetCdWriterList forces a new scan.
int32_t EnsureCdWriterList(CdWriterContext* context) {
    WriterList& list = List();
    if (list.filled) return 1;
    if (context) context->ProgressText(FormatCdMessageToString(8911, 1, nullptr, 0).c_str());
    SetCdEngineIoParams(context);
    list.entries.clear();
    list.facts.clear();
    plat::ScanCdRecorders(&list.facts);
    // Letters follow the list order: one image recorder and two drives become D, E and F. They are
    // the list's own keys, not drive letters of the system.
    char letter = 'D';
    // Image recorders come first and share the kMaxCdRecorders limit with the scanned ones, so
    // many of them can crowd drives out.
    for (size_t i = 0; i < Setups().size() && list.entries.size() < size_t(kMaxCdRecorders); ++i) {
        CdRecorderEntry e;
        e.target = uint8_t(i);
        std::snprintf(e.vendor, sizeof e.vendor, "Koravant");
        std::snprintf(e.product, sizeof e.product, "%s", "Disc image");
        e.letter = letter++;
        e.address = kImageRecorderName;
        e.image = int32_t(i);
        list.entries.push_back(e);
    }
    // image is not set for these entries: MakeDriver takes any index of 0 or more for an image
    // recorder.
    for (size_t i = 0; i < list.facts.size() && list.entries.size() < size_t(kMaxCdRecorders); ++i) {
        CdRecorderEntry e;
        e.host = 1;
        e.target = uint8_t(i);
        std::memcpy(e.vendor, list.facts[i].vendor, sizeof e.vendor);
        std::memcpy(e.product, list.facts[i].product, sizeof e.product);
        e.letter = letter++;
        e.address = list.facts[i].address;
        list.entries.push_back(e);
    }
    list.filled = true;
    return 1;
}

// Pointers from ChooseCdWriter and the entry a CdWriterDevice holds point into the cleared vector
// and must not be used afterwards.
void ResetCdWriterList() {
    List().filled = false;
    List().entries.clear();
    List().facts.clear();
}

const std::vector<CdRecorderEntry>& CdWriterList() { return List().entries; }

// The letter -1 takes the first recorder without asking and 0 lets the user choose; any other
// value must match a letter. Only the case 0 reports an empty list to the user.
const CdRecorderEntry* ChooseCdWriter(CdWriterContext* context, int32_t letter) {
    if (!EnsureCdWriterList(context)) return nullptr;
    const std::vector<CdRecorderEntry>& list = List().entries;
    if (letter == -1) return list.empty() ? nullptr : &list[0];
    if (letter != 0) {
        for (const CdRecorderEntry& e : list)
            if (e.letter == letter) return &e;
        return nullptr;
    }
    if (list.empty()) {
        ShowMessage(LoadResString(8028, "No CDR Drive found!"), kMbOk);
        return nullptr;
    }
    if (list.size() == 1) return &list[0];
    // Without a context nobody can be asked, so several recorders then give null.
    const int32_t chosen = context ? context->ChooseRecorder(list) : -1;
    return chosen >= 0 && size_t(chosen) < list.size() ? &list[size_t(chosen)] : nullptr;
}

void PrintCdDeviceError(const std::string& text) {
    // The message box comes up only when the dispatch returns 0.
    if (DispatchCdMessageText(2, text.c_str()) == 0) ShowCdEngineMessage(2, text.c_str());
}

// ---- CdWriterDevice ------------------------------------------------------------------------------

CdWriterDevice::CdWriterDevice(CdWriterContext* context, char letter) : context_(context) {
    EnsureCdWriterList(context);
    for (const CdRecorderEntry& e : List().entries)
        if (e.letter == letter) entry_ = &e;
    if (!entry_) return;
    bool abort = false;
    if (context_) context_->ProgressText(FormatCdMessageToString(8902, 1, nullptr, 0).c_str());
    SetCdEngineIoParams(context_);
    if (context_ && context_->PumpCancelled()) abort = true;
    if (!abort) {
        // The member's present value is the default, and the result is written back, so the key
        // exists after the first run.
        taoAllowed_ = svc::settings::IniGetInt("DeviceIO", "AllowTaoRecording", taoAllowed_ ? 1 : 0) != 0;
        svc::settings::IniWriteString("DeviceIO", "AllowTaoRecording", taoAllowed_ ? "1" : "0");
        driver_ = MakeDriver(*entry_);
        if (!driver_) {
            PrintCdDeviceError(std::string(entry_->address) + ": the recorder is gone");
            abort = true;
        }
    }
    if (!abort && context_ && context_->PumpCancelled()) abort = true;
    // Repeats until a disc with free frames and no second session is found, or the user gives an
    // answer other than 1. A failed Open leads to the same question.
    while (!abort) {
        bool usable = false;
        if (driver_->Open()) {
            handle_ = gNextHandle++;
            CdWriterConfig c;
            if (driver_->GetConfig(&c) && c.lastSession <= 1 && c.freeFrames > 0) usable = true;
            if (!usable) {
                // Closed again before asking, so that the next round opens the driver afresh and
                // sees a disc inserted meanwhile.
                driver_->Close();
                handle_ = -1;
            }
        }
        if (usable) break;
        if (AskTwoChoicesId(124, 21366, 21368, nullptr, 0) != 1) abort = true;
    }
    if (!abort && context_ && context_->PumpCancelled()) abort = true;
    if (!abort) {
        // Read once more into the member, since the loop used a local copy.
        if (driver_->GetConfig(&config_)) {
            haveConfig_ = true;
            // A last track of 0 means an empty disc; tracks 1 to 12 give 12.
            trackCount_ = config_.lastTrack ? uint8_t(config_.lastTrack - config_.firstTrack + 1) : 0;
            open_ = true;
            return;
        }
        Fail("configuration");
    }
    open_ = false;
    // The handle tells whether the loop left the driver open, for instance when the user cancelled
    // after a usable disc was found.
    if (handle_ != -1) {
        driver_->Close();
        handle_ = -1;
    }
}

CdWriterDevice::~CdWriterDevice() {
    FreeToc();
    if (open_ && driver_) driver_->Close();
}

void CdWriterDevice::Fail(const char* what) {
    // The driver's own text wins; the step named by the caller is used only when the driver has
    // none.
    std::string text = driver_ ? driver_->Error() : std::string();
    if (text.empty()) text = std::string("CD recorder: ") + what + " failed";
    PrintCdDeviceError(text);
}

void CdWriterDevice::FreeToc() {
    while (tocList_) {
        CdTocNode* next = tocList_->next;
        delete tocList_;
        tocList_ = next;
    }
}

// Read once and cached until EndWrite. The pointer leads into the device, so a later reading
// overwrites what it shows.
const CdWriterConfig* CdWriterDevice::GetConfig() {
    if (!open_) return nullptr;
    if (!haveConfig_) {
        if (!driver_->GetConfig(&config_)) {
            Fail("reading the configuration");
            return nullptr;
        }
        haveConfig_ = true;
    }
    return &config_;
}

// The nodes belong to the device and live until EndWrite, its destructor, or a call on a closed
// device.
const CdTocNode* CdWriterDevice::GetTocList() {
    if (!open_) {
        FreeToc();
        return nullptr;
    }
    if (tocList_) return tocList_;
    const CdWriterConfig* c = GetConfig();
    if (!c) return nullptr;
    if (!haveToc_) {
        // A failed reading is tried a second time before it is reported.
        haveToc_ = driver_->GetToc(&toc_) || driver_->GetToc(&toc_);
        if (!haveToc_) {
            Fail("reading the table of contents");
            return nullptr;
        }
    }
    // Runs from the last track down and puts each node in front, which leaves the list in
    // ascending order. The test t > 0 keeps an empty disc, with both numbers 0, from making a
    // node.
    for (int32_t t = c->lastTrack; t >= c->firstTrack && t > 0; --t) {
        if (size_t(t) >= toc_.size()) continue;
        const CdTocEntry& e = toc_[size_t(t)];
        tocList_ = new CdTocNode{handle_, entry_->letter, uint8_t(t), e.session, e.control, e.byte3, e.extra, e.start,
                                 tocList_};
    }
    return tocList_;
}

// On a closed device, or when the driver cannot switch to writing, the result is the former
// writing state rather than plain failure.
int32_t CdWriterDevice::BeginWrite(bool withOwner) {
    if (!open_) return writing_ ? 1 : 0;
    const CdWriterConfig* c = GetConfig();
    // A recorder without disc-at-once is accepted only when the setting allows track-at-once.
    if (c && !(c->writeCaps & kCdWriteDiscAtOnce) && !taoAllowed_) {
        if (withOwner) {
            Box(kMbOk, 8154, 2);
        } else {
            DispatchCdMessageText(2, FormatCdMessageToString(8154, 1, nullptr, 0).c_str());
            Box(kMbOk, 8154, 1);
        }
        writing_ = false;
        return 0;
    }
    if (!driver_->ReOpen(2)) {
        Fail("opening for writing");
        // The driver's state is unknown after a failed switch, so the device counts as closed from
        // here on.
        open_ = false;
        return writing_ ? 1 : 0;
    }
    error_.clear();
    writing_ = true;
    return 1;
}

int32_t CdWriterDevice::SetSpeed(int32_t speed, bool simulate) {
    if (!open_) return 0;
    if (driver_->SetSpeed(speed, simulate)) return 1;
    Fail("setting the speed");
    return 0;
}

const CdSessionRecord* CdWriterDevice::SetSession(const CdSessionRecord& session, const CdTextLeadIn* text,
                                                  int32_t mode) {
    // One session per write: a second call is refused, without a message, until EndWrite clears
    // the flag.
    if (!open_ || !writing_ || session_) return nullptr;
    // The session goes first and the CD-TEXT second; a null or empty text is left out, so a driver
    // without CD-TEXT support still works.
    if (driver_->SetSession(session, mode) && (!text || text->count == 0 || driver_->SetCdText(*text))) {
        sessionRecord_ = session;
        session_ = true;
        // The result points to the device's own copy, so the caller's record may go away.
        return &sessionRecord_;
    }
    Fail("setting the session");
    error_ = driver_->Error();
    return nullptr;
}

int64_t CdWriterDevice::Write(const void* data, int64_t bytes) {
    if (!open_ || !session_) return -1;
    const int64_t n = driver_->Write(data, bytes);
    if (n < 0) {
        Fail("writing");
        error_ = driver_->Error();
    }
    return n < 0 ? -1 : n;
}

int64_t CdWriterDevice::Skip(int64_t bytes) {
    if (!open_ || !session_) return -1;
    const int64_t n = driver_->Skip(bytes);
    if (n < 0) Fail("skipping");
    // Reports the requested length on success, unlike Write, which passes on the driver's count.
    return n < 0 ? -1 : bytes;
}

int32_t CdWriterDevice::CloseTrack() {
    if (!open_ || !session_) return 0;
    if (driver_->CloseTrack(1)) return 1;
    Fail("closing the track");
    return 0;
}

int32_t CdWriterDevice::Finalise(int32_t a, int32_t b, int32_t c) {
    if (!open_ || !session_) return 0;
    if (driver_->Finalise(a, b, c)) return 1;
    Fail("finalising the disc");
    error_ = driver_->Error();
    return 0;
}

// Needed after a cancelled or failed write as well: ReOpen(0) removes an unfinished image or drops
// the burn job. A failed CloseTrack is reported but does not stop the switch back to reading.
int32_t CdWriterDevice::EndWrite() {
    if (open_ && writing_) {
        if (!driver_->CloseTrack(0)) Fail("closing the track");
        if (!driver_->ReOpen(0)) {
            Fail("opening for reading");
            open_ = false;
        }
        writing_ = false;
    }
    // The write may have changed the disc, so configuration and table of contents are read anew on
    // the next request.
    session_ = false;
    haveConfig_ = false;
    haveToc_ = false;
    toc_.clear();
    FreeToc();
    return open_ ? 1 : 0;
}

// Returns 0 only when the device is closed or its configuration cannot be read; a recorder without
// the test, and a user who declines it, both give 1.
int32_t CdWriterDevice::SelfTest(CdWriterContext* context) {
    const CdWriterConfig* c = open_ ? GetConfig() : nullptr;
    if (!c) return 0;
    if (!(c->writeCaps & kCdWriteSelfTest)) {
        Box(kMbOk, 8037, 2);
        return 1;
    }
    if (Box(kMbOkCancel, 8031, 2) != kIdOk) return 1;
    if (context) context->ProgressText(FormatCdMessageToString(8039, 1, nullptr, 0).c_str());
    // Our recorders have no self test of their own: the open and configuration passed.
    Box(kMbOk, 8033, 2);
    return 1;
}
