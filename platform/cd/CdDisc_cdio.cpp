/*
 * Wraps libcdio for one open disc and its paranoia layer for verified reading. A disc owns the
 * CdIo_t handle; a verified reader built on it adds a drive record and a paranoia state that
 * borrow the handle, so readers must be closed before their disc. Callers number tracks from 1,
 * and the functions that ask about a track shift this to the disc's own first number. The calls
 * that take a disc or a reader check it for null and answer with their empty or failed value.
 */
#include "platform/cd/CdDisc.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace plat {

// Made by CdOpen alone, so cdio is not null while the disc lives. The image flag lets drive-only
// requests be turned down without asking the library.
struct CdDisc {
    CdIo_t* cdio = nullptr;
    bool image = false;
};

// Both members are owned here, but the CdIo_t behind the drive stays the disc's.
struct CdVerifiedReader {
    cdrom_drive_t* drive = nullptr;
    cdrom_paranoia_t* paranoia = nullptr;
};

namespace {

// Case does not matter. The name needs something before the suffix: "a.cue" has length 5 and
// passes, ".cue" alone has 4 and does not.
bool IsCueSheet(const char* path) {
    const size_t n = std::strlen(path);
    return n > 4 && strcasecmp(path + n - 4, ".cue") == 0;
}

// Takes over a string that libcdio allocated: it is copied, then freed with the library's own
// function. Null becomes an empty text.
std::string TakeText(char* text) {
    std::string s = text ? text : "";
    if (text) cdio_free(text);
    return s;
}

// libcdio's overlap callback carries no context: the reading thread's own.
thread_local CdReadEventFn t_eventFn = nullptr;
thread_local void* t_eventContext = nullptr;

// Runs inside cdio_paranoia_read on the reading thread. Three kinds of repair are merged into
// kSyncError, and the library's other progress codes are dropped by the default case.
void OnParanoiaEvent(long position, paranoia_cb_mode_t mode) {
    if (!t_eventFn) return;
    const int32_t sector = int32_t(position / CDIO_CD_FRAMESIZE_RAW * 2);
    switch (mode) {
        case PARANOIA_CB_READERR: t_eventFn(t_eventContext, CdReadEvent::kReread, sector); break;
        case PARANOIA_CB_SKIP: t_eventFn(t_eventContext, CdReadEvent::kSkip, sector); break;
        case PARANOIA_CB_DRIFT:
        case PARANOIA_CB_FIXUP_DROPPED:
        case PARANOIA_CB_FIXUP_DUPED: t_eventFn(t_eventContext, CdReadEvent::kSyncError, sector); break;
        default: break;
    }
}

}  // namespace

// The log level is a setting of the whole process, lowered before opening so that a failed probe
// prints little. An address without the .cue suffix is tried only as a device, because of
// DRIVER_DEVICE.
CdDisc* CdOpen(const char* address) {
    if (!address || !*address) return nullptr;
    cdio_loglevel_default = CDIO_LOG_ERROR;
    const bool image = IsCueSheet(address);
    CdIo_t* p = image ? cdio_open_cue(address) : cdio_open(address, DRIVER_DEVICE);
    if (!p) return nullptr;
    return new CdDisc{p, image};
}

void CdClose(CdDisc* disc) {
    if (!disc) return;
    cdio_destroy(disc->cdio);
    delete disc;
}

int32_t CdTrackCount(CdDisc* disc) {
    if (!disc) return 0;
    const track_t n = cdio_get_num_tracks(disc->cdio);
    // An unreadable table and a count beyond 99 both become 0, which makes the range checks built
    // on this count reject each track.
    return n == CDIO_INVALID_TRACK || n > 99 ? 0 : int32_t(n);
}

// A disc may number its tracks from more than 1: with first 5 and three tracks, track 2 is asked
// for as 6. out is written only after all checks have passed.
bool CdTrack(CdDisc* disc, int32_t track, CdTrackInfo* out) {
    if (!disc || !out) return false;
    const int32_t first = cdio_get_first_track_num(disc->cdio);
    const int32_t n = CdTrackCount(disc);
    if (track < 1 || track > n) return false;
    const track_t t = track_t(first + track - 1);
    const lsn_t start = cdio_get_track_lsn(disc->cdio, t);
    // A length is the distance to the next start, and the last track has only the lead-out after
    // it. With starts 1000 and 16000 the length is 15000 sectors.
    const lsn_t next = track == n ? cdio_get_track_lsn(disc->cdio, CDIO_CDROM_LEADOUT_TRACK)
                                  : cdio_get_track_lsn(disc->cdio, track_t(t + 1));
    if (start == CDIO_INVALID_LSN || next == CDIO_INVALID_LSN || next < start) return false;
    out->ti_Start = start;
    out->ti_Length = next - start;
    out->ti_Data = cdio_get_track_format(disc->cdio, t) != TRACK_FORMAT_AUDIO;
    out->ti_PreEmphasis = cdio_get_track_preemphasis(disc->cdio, t) == CDIO_TRACK_FLAG_TRUE;
    out->ti_CopyPermitted = cdio_get_track_copy_permit(disc->cdio, t) == CDIO_TRACK_FLAG_TRUE;
    return true;
}

std::string CdText(CdDisc* disc, int32_t track, CdTextItem item) {
    if (!disc) return {};
    // The CD-TEXT record belongs to the CdIo_t and is not freed here; the text found in it is
    // copied into the result.
    cdtext_t* text = cdio_get_cdtext(disc->cdio);
    if (!text) return {};
    const cdtext_field_t field = item == CdTextItem::kTitle       ? CDTEXT_FIELD_TITLE
                                 : item == CdTextItem::kPerformer ? CDTEXT_FIELD_PERFORMER
                                                                  : CDTEXT_FIELD_GENRE;
    // Track 0 stands for the disc and must reach the library as 0, so only real tracks get the
    // shift by the first number.
    const int32_t first = track ? cdio_get_first_track_num(disc->cdio) : 1;
    const char* s = cdtext_get_const(text, field, track_t(track ? first + track - 1 : 0));
    return s ? s : "";
}

std::string CdCatalog(CdDisc* disc) { return disc ? TakeText(cdio_get_mcn(disc->cdio)) : std::string(); }

std::string CdIsrc(CdDisc* disc, int32_t track) {
    if (!disc || track < 1 || track > CdTrackCount(disc)) return {};
    return TakeText(cdio_get_track_isrc(disc->cdio, track_t(cdio_get_first_track_num(disc->cdio) + track - 1)));
}

bool CdReadAudio(CdDisc* disc, int32_t lsn, int32_t count, void* buffer) {
    if (!disc || count <= 0 || !buffer) return false;
    return cdio_read_audio_sectors(disc->cdio, buffer, lsn, uint32_t(count)) == DRIVER_OP_SUCCESS;
}

// Zero and negative values are all passed as -1.
bool CdSetSpeed(CdDisc* disc, int32_t times) {
    if (!disc || disc->image) return false;
    return cdio_set_speed(disc->cdio, times > 0 ? times : -1) == DRIVER_OP_SUCCESS;
}

std::vector<std::string> CdListDrives() {
    std::vector<std::string> drives;
    cdio_loglevel_default = CDIO_LOG_ERROR;
    char** list = cdio_get_devices(DRIVER_DEVICE);
    // The list ends with a null pointer, and the list itself is null when nothing was found. The
    // names are copied before it is freed.
    for (char** d = list; d && *d; ++d) drives.emplace_back(*d);
    if (list) cdio_free_device_list(list);
    return drives;
}

bool CdMediaChanged(CdDisc* disc) {
    if (!disc || disc->image) return false;
    // The library also answers with negative codes for errors; only 1 counts, so a failed query
    // reads as no change.
    return cdio_get_media_changed(disc->cdio) == 1;
}

// Each failing step gives back what the steps before it made. The closing call used keeps the
// CdIo_t open, since the disc still needs it.
CdVerifiedReader* CdVerifiedOpen(CdDisc* disc, int32_t mode, int32_t overlapSectors) {
    if (!disc) return nullptr;
    cdrom_drive_t* d = cdio_cddap_identify_cdio(disc->cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!d) return nullptr;
    if (cdio_cddap_open(d) != 0) {
        cdio_cddap_close_no_free_cdio(d);
        return nullptr;
    }
    cdrom_paranoia_t* p = cdio_paranoia_init(d);
    if (!p) {
        cdio_cddap_close_no_free_cdio(d);
        return nullptr;
    }
    // Any mode below 2 gets the lighter check. An overlap of 0 or less leaves the library's own
    // setting in place.
    cdio_paranoia_modeset(p, mode >= 2 ? PARANOIA_MODE_FULL : PARANOIA_MODE_OVERLAP | PARANOIA_MODE_VERIFY);
    if (overlapSectors > 0) cdio_paranoia_overlapset(p, overlapSectors);
    return new CdVerifiedReader{d, p};
}

// The paranoia state was built on the drive record, so it goes first.
void CdVerifiedClose(CdVerifiedReader* reader) {
    if (!reader) return;
    cdio_paranoia_free(reader->paranoia);
    cdio_cddap_close_no_free_cdio(reader->drive);
    delete reader;
}

bool CdVerifiedSeek(CdVerifiedReader* reader, int32_t lsn) {
    return reader && cdio_paranoia_seek(reader->paranoia, lsn, SEEK_SET) >= 0;
}

bool CdVerifiedRead(CdVerifiedReader* reader, void* buffer, CdReadEventFn fn, void* context) {
    if (!reader || !buffer) return false;
    // Set for the length of one read and cleared straight after, so that no later callback on this
    // thread can reach a context that is gone. A null fn reads without reports.
    t_eventFn = fn;
    t_eventContext = context;
    int16_t* data = cdio_paranoia_read(reader->paranoia, OnParanoiaEvent);
    t_eventFn = nullptr;
    t_eventContext = nullptr;
    if (!data) return false;
    // The sector returned lies in paranoia's own memory, so it is copied out before another call
    // can replace it.
    std::memcpy(buffer, data, CDIO_CD_FRAMESIZE_RAW);
    return true;
}

}  // namespace plat
