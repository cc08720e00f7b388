#pragma once
// One open disc: an optical drive's or a CUE/BIN image's (libcdio opens both the same way).
// Sectors are CD frames of 2352 bytes (588 stereo 16-bit frames); track starts are LSNs.
// thread: any; one disc is used by one thread at a time. Not real-time safe. Failures return
// false, -1 or empty texts.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct CdDisc;

struct CdTrackInfo {
    int32_t ti_Start = 0;   // LSN of index 1
    int32_t ti_Length = 0;  // sectors up to the next track's start (or the lead-out)
    bool ti_Data = false;
    bool ti_PreEmphasis = false;
    bool ti_CopyPermitted = false;
};

enum class CdTextItem { kTitle, kPerformer, kGenre };

// A device path ("/dev/sr0") or an image's cue sheet path. Null when nothing opens there.
CdDisc* CdOpen(const char* address);
void CdClose(CdDisc* disc);
// 1..99 tracks, 0 without a readable table.
int32_t CdTrackCount(CdDisc* disc);
bool CdTrack(CdDisc* disc, int32_t track, CdTrackInfo* out);
// Track 0 is the disc. English (the first) block of CD-TEXT; empty when there is none.
std::string CdText(CdDisc* disc, int32_t track, CdTextItem item);
std::string CdCatalog(CdDisc* disc);
std::string CdIsrc(CdDisc* disc, int32_t track);
// Reads count audio sectors from lsn into buffer (count x 2352 bytes). true on success.
bool CdReadAudio(CdDisc* disc, int32_t lsn, int32_t count, void* buffer);
// Read speed in multiples of 1x (176,400 bytes/s); 0 the drive's default. false when the
// drive (or an image) takes none.
bool CdSetSpeed(CdDisc* disc, int32_t times);
// The optical drives the system has (device paths).
std::vector<std::string> CdListDrives();
// true when the device reports a disc change since the last call (images: never).
bool CdMediaChanged(CdDisc* disc);

// Verified reading with overlap checks (mode 1: overlap and verify; 2: full correction).
// Events are reported through the callback (thread: the reading one).
enum class CdReadEvent { kReread, kSkip, kSyncError };
using CdReadEventFn = void (*)(void* context, CdReadEvent event, int32_t sector);
struct CdVerifiedReader;
CdVerifiedReader* CdVerifiedOpen(CdDisc* disc, int32_t mode, int32_t overlapSectors);
void CdVerifiedClose(CdVerifiedReader* reader);
bool CdVerifiedSeek(CdVerifiedReader* reader, int32_t lsn);
// One sector (2352 bytes) into buffer; false on a failed read.
bool CdVerifiedRead(CdVerifiedReader* reader, void* buffer, CdReadEventFn fn, void* context);

}  // namespace plat
