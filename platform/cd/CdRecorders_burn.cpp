/*
 * Lists recorders and writes audio discs with libburn. For a write, the caller's thread pushes
 * bytes into a ring, and the library's writing thread pulls them out through one burn_source per
 * track, all sharing that ring in track order. The calls go Grab, SetLayout, Write or Skip, then
 * Finish; the burn itself starts from the ring's stall hook when the ring first fills, or from
 * Finish when the data was too short for that. Aborting the ring is what frees either thread from
 * a wait. A shared count keeps the library running while a scan or a job uses it.
 */
#include "platform/cd/CdRecorders.h"

#include <libburn/libburn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The library's C++ face puts its names in a namespace of their own.
using namespace burn;

namespace plat {

namespace {

// The library is started once for every user at a time (a scan beside a write must not
// finish it under the write).
std::mutex gLibLock;
// Guarded by gLibLock; the library is running exactly while this is above zero.
int gLibUsers = 0;

// Each true must be matched by one LeaveLibrary. A failed start leaves the count as it was.
// Starting happens under the lock, so a second user cannot slip in before the library is ready.
bool UseLibrary() {
    const std::lock_guard<std::mutex> lock(gLibLock);
    if (gLibUsers == 0) {
        if (!burn_initialize()) return false;
        // Failures are queued for our error texts; nothing goes to stderr.
        char queue[] = "FAILURE", quiet[] = "NEVER", prefix[] = "";
        burn_msgs_set_severities(queue, quiet, prefix);
    }
    ++gLibUsers;
    return true;
}

void LeaveLibrary() {
    const std::lock_guard<std::mutex> lock(gLibLock);
    if (gLibUsers > 0 && --gLibUsers == 0) burn_finish();
}

// The newest failure the library queued, or "".
std::string LibraryFailure() {
    // Reading a message removes it from the queue. The loop empties the queue and keeps the last
    // text, so an old failure does not turn up in a later error.
    std::string last;
    char severity[] = "FAILURE", sev[80], text[BURN_MSGS_MESSAGE_LEN];
    int code = 0, os = 0;
    while (burn_msgs_obtain(severity, &code, text, &os, sev) == 1) last = text;
    return last;
}

}  // namespace

// out must not be null and is emptied first. The library is held only for the scan, so the facts
// are copies that stay valid after it.
bool ScanCdRecorders(std::vector<CdRecorderFacts>* out) {
    out->clear();
    if (!UseLibrary()) return false;
    burn_drive_info* drives = nullptr;
    unsigned int count = 0;
    int scanned = 0;
    // The scan is polled; it ends within the library's own probe time-outs.
    while ((scanned = burn_drive_scan(&drives, &count)) == 0) usleep(20000);
    if (scanned > 0) {
        for (unsigned int i = 0; i < count; ++i) {
            const burn_drive_info& d = drives[i];
            // Drives that can only read are passed over.
            if (!d.write_cdr && !d.write_cdrw) continue;
            CdRecorderFacts f;
            char adr[BURN_DRIVE_ADR_LEN] = "";
            if (burn_drive_d_get_adr(d.drive, adr) > 0) f.address = adr;
            // One byte less than the array is copied, 8 of 9 for the vendor, so the zero from the
            // initialiser stays as the terminator.
            std::memcpy(f.vendor, d.vendor, sizeof f.vendor - 1);
            std::memcpy(f.product, d.product, sizeof f.product - 1);
            std::memcpy(f.revision, d.revision, sizeof f.revision - 1);
            f.bufferBytes = d.buffer_size;
            f.writesCdr = d.write_cdr;
            f.writesCdrw = d.write_cdrw;
            f.simulates = d.write_simulate;
            f.discAtOnce = (d.sao_block_types & BURN_BLOCK_SAO) != 0;
            // The 0 asks for no loading of the tray. When the grab fails the recorder is still
            // listed, with its disc facts and write speed left at their defaults.
            if (burn_drive_grab(d.drive, 0) == 1) {
                const burn_disc_status s = burn_disc_get_status(d.drive);
                f.discPresent = s != BURN_DISC_EMPTY && s != BURN_DISC_UNREADY;
                f.discWritable = s == BURN_DISC_BLANK || s == BURN_DISC_APPENDABLE;
                f.discAppendable = s == BURN_DISC_APPENDABLE;
                if (f.discWritable) f.freeSectors = int64_t(burn_disc_available_space(d.drive, nullptr) / 2352);
                f.writeSpeedKBs = burn_drive_get_write_speed(d.drive);
                // Given back without ejecting, so that a later job can grab the drive.
                burn_drive_release(d.drive, 0);
            }
            out->push_back(f);
        }
        burn_drive_info_free(drives);
    }
    LeaveLibrary();
    return scanned >= 0;
}

// ---- the ring ------------------------------------------------------------------------------------

struct CdAudioRing::Impl {
    // A capacity of 0 is raised to 1, because positions are taken modulo cap.
    explicit Impl(size_t capacity) : data(capacity ? capacity : 1), cap(capacity ? capacity : 1) {}
    // Guards everything below except cap and the size of data, which stay fixed after
    // construction.
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> data;
    // The queued bytes run from head for fill bytes, wrapping at cap; fill stays between 0 and
    // cap.
    size_t cap, head = 0, fill = 0;  // head: the next byte to read
    bool ended = false, aborted = false;
    StallHook hook = nullptr;
    void* user = nullptr;

    // Copies in what fits now; src null writes zeros.
    size_t Put(const uint8_t* src, size_t bytes) {
        // The caller holds the lock. The count returned is short when the ring fills up.
        size_t done = 0;
        while (done < bytes && fill < cap) {
            const size_t tail = (head + fill) % cap;
            // Each copy stops at the end of the buffer, and the next pass goes on at its start.
            // With cap 10, head 7 and fill 2, four bytes go in as one at position 9 and then three
            // from position 0.
            const size_t n = std::min({bytes - done, cap - fill, cap - tail});
            if (src)
                std::memcpy(&data[tail], src + done, n);
            else
                std::memset(&data[tail], 0, n);
            fill += n;
            done += n;
        }
        return done;
    }
    bool Push(const uint8_t* src, size_t bytes) {
        // The lock is held across the loop and let go only in the hook and in the wait. A push
        // larger than the ring goes in piece by piece, so on false some of its bytes may already
        // have been queued or read.
        std::unique_lock<std::mutex> l(lock);
        size_t done = 0;
        while (done < bytes) {
            if (aborted || ended) return false;
            const size_t n = Put(src ? src + done : nullptr, bytes - done);
            done += n;
            if (n) changed.notify_all();
            if (done == bytes) break;
            if (fill < cap) continue;
            // Full: the hook may start the reader, or tell that it is gone.
            if (hook) {
                // The hook is copied and called without the lock: it may start the burn, whose
                // thread needs this lock to pull, and another thread may set a new hook meanwhile.
                StallHook h = hook;
                void* u = user;
                l.unlock();
                const bool go = h(u);
                l.lock();
                if (!go) {
                    // The reader is woken too, so it gets -1 instead of waiting for data that will
                    // not come.
                    aborted = true;
                    changed.notify_all();
                    return false;
                }
            }
            // The time limit brings the loop back to the hook even when nobody signals, which is
            // how a burn that ended by itself is noticed. The condition is tested before sleeping,
            // so space freed during the hook is not missed.
            changed.wait_for(l, std::chrono::milliseconds(100), [&] { return aborted || ended || fill < cap; });
        }
        return true;
    }
};

CdAudioRing::CdAudioRing(size_t capacity) : impl_(new Impl(capacity)) {}
CdAudioRing::~CdAudioRing() { delete impl_; }

bool CdAudioRing::Push(const void* data, size_t bytes) {
    return impl_->Push(static_cast<const uint8_t*>(data), bytes);
}

// A null source makes Put write zeros; blocking, hook and abort work as in Push.
bool CdAudioRing::PushZeros(size_t bytes) { return impl_->Push(nullptr, bytes); }

void CdAudioRing::SetStallHook(StallHook hook, void* user) {
    const std::lock_guard<std::mutex> l(impl_->lock);
    impl_->hook = hook;
    impl_->user = user;
}

// Waits until the whole request is filled, since a short count tells RingRead that the writer has
// ended.
int64_t CdAudioRing::Pull(void* out, size_t bytes) {
    Impl& r = *impl_;
    auto* dst = static_cast<uint8_t*>(out);
    std::unique_lock<std::mutex> l(r.lock);
    size_t done = 0;
    while (done < bytes) {
        // There is no time limit here, so Push, EndWrite and Abort must each signal after changing
        // the state.
        r.changed.wait(l, [&] { return r.aborted || r.ended || r.fill > 0; });
        // An abort wins over queued data, and bytes already copied by this call are not reported.
        if (r.aborted) return -1;
        if (r.fill == 0) break;  // ended
        // The same split at the buffer's end as in Put: with cap 10, head 8 and fill 5, two bytes
        // come first and then three from position 0.
        const size_t n = std::min({bytes - done, r.fill, r.cap - r.head});
        std::memcpy(dst + done, &r.data[r.head], n);
        r.head = (r.head + n) % r.cap;
        r.fill -= n;
        done += n;
        r.changed.notify_all();
    }
    return int64_t(done);
}

// Leaves the queued bytes for the reader but makes further pushes fail. Nothing clears the flag,
// so a ring serves one stream.
void CdAudioRing::EndWrite() {
    const std::lock_guard<std::mutex> l(impl_->lock);
    impl_->ended = true;
    impl_->changed.notify_all();
}

// Final as well: the flag is not cleared again.
void CdAudioRing::Abort() {
    const std::lock_guard<std::mutex> l(impl_->lock);
    impl_->aborted = true;
    impl_->fill = 0;
    impl_->changed.notify_all();
}

bool CdAudioRing::Aborted() const {
    const std::lock_guard<std::mutex> l(impl_->lock);
    return impl_->aborted;
}

// Needs no lock, as cap does not change after construction.
size_t CdAudioRing::Capacity() const { return impl_->cap; }

size_t CdAudioRing::Fill() const {
    const std::lock_guard<std::mutex> l(impl_->lock);
    return impl_->fill;
}

// ---- the pull source -----------------------------------------------------------------------------

namespace {

// size is what the library is told the track holds; left counts down what may still be pulled. The
// ring is borrowed and must outlive the source.
struct RingSourceData {
    CdAudioRing* ring;
    int64_t size, left;
};

RingSourceData* DataOf(burn_source* s) { return static_cast<RingSourceData*>(s->data); }

// The library asks for one sector a call: a full one, or the short rest and then the end.
int RingRead(burn_source* s, unsigned char* buffer, int size) {
    RingSourceData* d = DataOf(s);
    if (size <= 0 || d->left <= 0) return 0;
    // Limited to what is left of this track, because the next track's bytes follow in the same
    // ring. With 1000 bytes left and 2352 asked for, 1000 are pulled.
    const int64_t got = d->ring->Pull(buffer, size_t(std::min<int64_t>(size, d->left)));
    if (got < 0) return -1;
    d->left -= got;
    // A short read means the writer ended: nothing more comes for this track.
    if (got < size) d->left = 0;
    return int(got);
}

off_t RingSize(burn_source* s) { return off_t(DataOf(s)->size); }

int RingSetSize(burn_source* s, off_t size) {
    DataOf(s)->size = int64_t(size);
    return 1;
}

// Frees only the bookkeeping; the record is freed by the library and the ring belongs to the job.
void RingFree(burn_source* s) { delete DataOf(s); }

// The library stopped reading early: the writer must not wait for it any longer.
int RingCancel(burn_source* s) {
    DataOf(s)->ring->Abort();
    return 1;
}

}  // namespace

// The caller gets one reference and gives it up with FreeCdRingSource. Null when the record cannot
// be allocated.
CdRingSource* NewCdRingSource(CdAudioRing* ring, int64_t bytes) {
    // The library frees the record itself (with free) when its last reference goes.
    auto* s = static_cast<burn_source*>(std::calloc(1, sizeof(burn_source)));
    if (!s) return nullptr;
    s->refcount = 1;
    s->read = nullptr;  // a versioned record: read_xt and cancel are used
    s->read_sub = nullptr;
    s->get_size = RingSize;
    s->set_size = RingSetSize;
    s->free_data = RingFree;
    s->next = nullptr;
    s->data = new RingSourceData{ring, bytes, bytes};
    s->version = 1;
    s->read_xt = RingRead;
    s->cancel = RingCancel;
    return reinterpret_cast<CdRingSource*>(s);
}

int CdRingSourceRead(CdRingSource* source, uint8_t* buffer, int size) {
    auto* s = reinterpret_cast<burn_source*>(source);
    // Picks the callback by the record's form: this one leaves read null, so read_xt is called.
    return s->read ? s->read(s, buffer, size) : s->read_xt(s, buffer, size);
}

// Drops one reference; the record lives on while a track still holds it.
void FreeCdRingSource(CdRingSource* source) {
    if (source) burn_source_free(reinterpret_cast<burn_source*>(source));
}

// ---- the write -------------------------------------------------------------------------------------

struct CdBurnJob::State {
    // True once this job counts as a user of the library, so the destructor knows to leave it.
    bool library = false;
    burn_drive_info* info = nullptr;
    // Taken from the first entry of info, so it must be released before info is freed.
    burn_drive* drive = nullptr;
    burn_disc* disc = nullptr;
    burn_write_opts* opts = nullptr;
    std::vector<uint8_t> packs;
    CdAudioRing* ring = nullptr;
    bool begun = false;
    CdBurnJob* job = nullptr;
};

namespace {

// Anything but idle counts as running.
bool BurnRunning(burn_drive* d) { return burn_drive_get_status(d, nullptr) != BURN_DRIVE_IDLE; }

// Polls every 50 ms with no upper limit, so it ends only when the library reports the drive idle.
void WaitIdle(burn_drive* d) {
    while (BurnRunning(d)) usleep(50000);
}

}  // namespace

CdBurnJob::CdBurnJob(const std::string& address, size_t ringBytes)
    : address_(address), ring_(ringBytes), state_(new State) {
    // The hook gets only the State pointer, so State carries the way back to the ring and the job.
    state_->ring = &ring_;
    state_->job = this;
    // A full ring before the burn begun starts it; once it runs, a burn that ended tells the
    // writer to stop waiting.
    ring_.SetStallHook(
        [](void* user) {
            auto* st = static_cast<State*>(user);
            // Begin fails when no layout was set, and that false aborts the ring, so the writer
            // does not wait for a reader that never starts.
            if (!st->begun) return st->job->Begin();
            return BurnRunning(st->drive);
        },
        state_);
}

// The ring is aborted before the cancel because the library's thread may be asleep in Pull, and
// WaitIdle would then not end. Options and disc go before the drive, and the library is left last,
// since the calls before it still need it.
CdBurnJob::~CdBurnJob() {
    State& s = *state_;
    if (s.drive && s.begun && BurnRunning(s.drive)) {
        ring_.Abort();
        burn_drive_cancel(s.drive);
        WaitIdle(s.drive);
    }
    if (s.opts) burn_write_opts_free(s.opts);
    if (s.disc) burn_disc_free(s.disc);
    if (s.drive) burn_drive_release(s.drive, 0);
    if (s.info) burn_drive_info_free(s.info);
    if (s.library) LeaveLibrary();
    delete state_;
}

void CdBurnJob::Fail(const char* what) {
    // The library is asked only while this job holds it. The result reads like "address: what
    // (library text)", without the brackets when the queue had nothing.
    const std::string lib = state_->library ? LibraryFailure() : std::string();
    error_ = address_ + ": " + what + (lib.empty() ? "" : " (" + lib + ")");
}

bool CdBurnJob::Grab() {
    State& s = *state_;
    // A drive already held is kept, so calling again is harmless.
    if (s.drive) return true;
    if (!UseLibrary()) {
        error_ = address_ + ": the burning library cannot start";
        return false;
    }
    s.library = true;
    // The library takes a writable, zero-terminated string, hence the copy.
    std::vector<char> adr(address_.begin(), address_.end());
    adr.push_back(0);
    // The 1 asks for the tray to be loaded, unlike the scan's grab.
    if (burn_drive_scan_and_grab(&s.info, adr.data(), 1) != 1 || !s.info) {
        Fail("the recorder cannot be opened for writing");
        return false;
    }
    s.drive = s.info[0].drive;
    return true;
}

// Needs a grabbed drive and at least one track, and works once per job: the disc is made early, so
// a second call is refused even after a failure part way.
bool CdBurnJob::SetLayout(const CdBurnLayout& layout) {
    State& s = *state_;
    if (!s.drive || s.disc || layout.tracks.empty()) return false;
    s.disc = burn_disc_create();
    burn_session* session = burn_session_create();
    burn_disc_add_session(s.disc, session, BURN_POS_END);
    for (const CdBurnTrack& t : layout.tracks) {
        burn_track* track = burn_track_create();
        const int mode = BURN_AUDIO | (t.preEmphasis ? BURN_PREEMPHASIS : 0) | (t.copyPermitted ? BURN_COPY : 0);
        // No bytes are skipped at the head or tail, and the 1 has a last incomplete sector filled
        // up with zeros.
        burn_track_define_data(track, 0, 0, 1, mode);
        if (t.isrc[0]) {
            char isrc[13];
            std::memcpy(isrc, t.isrc, sizeof isrc);
            burn_track_set_isrc_string(track, isrc, 0);
        }
        // Index numbers count up from firstIndex: with firstIndex 0 and indices {0, 150}, INDEX 00
        // is at sector 0 and INDEX 01 at 150.
        for (size_t i = 0; i < t.indices.size(); ++i)
            burn_track_set_index(track, t.firstIndex + int(i), unsigned(t.indices[i]), 0);
        CdRingSource* src = NewCdRingSource(&ring_, t.bytes);
        const bool sourced = src && burn_track_set_source(track, reinterpret_cast<burn_source*>(src)) == BURN_SOURCE_OK;
        FreeCdRingSource(src);  // the track holds its own reference
        // Added even when the source failed, so that the disc owns the track and the destructor
        // frees it with the rest.
        burn_session_add_track(session, track, BURN_POS_END);
        burn_track_free(track);
        if (!sourced) {
            burn_session_free(session);
            Fail("a track cannot be prepared");
            return false;
        }
    }
    burn_session_free(session);  // the disc holds it
    s.opts = burn_write_opts_new(s.drive);
    burn_write_opts_set_write_type(s.opts, BURN_WRITE_SAO, BURN_BLOCK_SAO);
    burn_write_opts_set_simulate(s.opts, layout.simulate ? 1 : 0);
    // Lets the drive survive moments when the ring runs dry, where its hardware can do so.
    burn_write_opts_set_underrun_proof(s.opts, 1);
    burn_write_opts_set_perform_opc(s.opts, 1);
    burn_write_opts_set_multi(s.opts, layout.keepAppendable ? 1 : 0);
    if (layout.catalog[0]) {
        // The library wants the 13 digits without a terminator, while layout.catalog has room for
        // one.
        unsigned char mcn[13];
        std::memcpy(mcn, layout.catalog, sizeof mcn);
        burn_write_opts_set_mediacatalog(s.opts, mcn);
        burn_write_opts_set_has_mediacatalog(s.opts, 1);
    }
    if (!layout.cdTextPacks.empty()) {
        s.packs = layout.cdTextPacks;
        // The count is in packs, not bytes: 36 bytes make 2 packs.
        if (burn_write_opts_set_leadin_text(s.opts, s.packs.data(), int(s.packs.size() / 18), 0) <= 0) {
            Fail("the CD-TEXT was refused");
            return false;
        }
    }
    // 1x is 176.4 k/s; the library takes whole k/s rounded up.
    burn_drive_set_speed(s.drive, 0, layout.speedX > 0 ? (layout.speedX * 1764 + 9) / 10 : 0);
    char reasons[BURN_REASONS_LEN] = "";
    // Checks options against disc and drive before any audio is accepted; the library's reasons
    // become the error text.
    if (burn_precheck_write(s.opts, s.disc, reasons, 0) <= 0) {
        error_ = address_ + ": " + reasons;
        return false;
    }
    return true;
}

// Reached from the stall hook, on the writer's thread without the ring's lock, or from Finish. The
// flag makes sure the burn starts only once.
bool CdBurnJob::Begin() {
    State& s = *state_;
    if (s.begun) return true;
    if (!s.disc || !s.opts) return false;
    s.begun = begun_ = true;
    // Comes back while the library writes on its own thread, which then pulls from the ring.
    burn_disc_write(s.opts, s.disc);
    return true;
}

// May block while the ring is full, and the first time that happens the burn starts. Nothing is
// accepted before SetLayout has made the disc.
int64_t CdBurnJob::Write(const void* data, int64_t bytes) {
    if (!state_->disc || bytes < 0) return -1;
    if (!ring_.Push(data, size_t(bytes))) {
        // An error set earlier is kept, as it is nearer to the cause.
        if (error_.empty()) Fail("the write ended early");
        return -1;
    }
    return bytes;
}

int64_t CdBurnJob::Skip(int64_t bytes) {
    if (!state_->disc || bytes < 0) return -1;
    if (!ring_.PushZeros(size_t(bytes))) {
        if (error_.empty()) Fail("the write ended early");
        return -1;
    }
    return bytes;
}

bool CdBurnJob::Finish() {
    State& s = *state_;
    if (!s.disc) return false;
    // Comes before Begin and the wait: the reader needs the end mark to finish a last short read,
    // or the drive would not become idle.
    ring_.EndWrite();
    // Starts the burn now if the data never filled the ring; otherwise it is already running and
    // this does nothing.
    if (!Begin()) return false;
    WaitIdle(s.drive);
    if (!burn_drive_wrote_well(s.drive)) {
        Fail("the disc was not written well");
        return false;
    }
    return true;
}

// Does not wait for the drive; the destructor does that. Later writes fail, as the ring stays
// aborted.
void CdBurnJob::Cancel() {
    ring_.Abort();
    if (state_->drive && state_->begun) burn_drive_cancel(state_->drive);
}

}  // namespace plat
