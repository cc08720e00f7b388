#pragma once
// The transport: "play" and "stop" requests become unit operations. Only one playback exists
// at a time; every preparation first resets and closes all units.
//
// thread: ui. (The playback thread hands its stops to the main thread; StopPlaybackCore runs
// from PlayBuf only where PlayBuf itself runs on the main thread.)
#include <cstdint>

struct ProjektInfo;

// 1 prepared (units preloaded), 0 failed; nothing is started.
int32_t PreLoadPlay(ProjektInfo* pi);
// flags: 0x10 records too (low-latency host); kStartPlayAtDriver: the driver's callback
// started the prepared units on its own frame (PrepareDriverPlayStart), the rest starts here.
constexpr int32_t kStartPlayAtDriver = 0x100;
void StartPlay(ProjektInfo* pi, int32_t flags);
// The prepared playback (PreLoadPlay) is to wait for a chase on the low-latency host, whose
// buffer callback starts it (IO_ArmPendingStart): its clock is set now. 1 when there is such a
// playback, 0 (no host, nothing prepared): the start comes from StartPlay alone.
int32_t PrepareDriverPlayStart();
// flags: 1 resets the toggle state at the end, 2 at the start; 8 and 0x10 place the cursor.
void StopPlay(int32_t flags);
void StopPlaybackCore(ProjektInfo* pi, int32_t flags);
// A prepared playback that never started (StopPlay leaves it, nothing plays): its units are
// reset and closed, the read-ahead cache stops, the preparing flag clears. Nothing while
// playback runs.
void CancelPreparedPlay(ProjektInfo* pi);
// The space-bar play/stop toggle.
void MySpace(ProjektInfo* pi, int32_t showPreloadDialog);
void ClearOneShotPlayModes(ProjektInfo* pi);
// The Play dialog's Play (102), Play Loop (32772) and Stop (32773) buttons on the play project.
void PlayDialogPlay(ProjektInfo* pi);
void PlayDialogLoop(ProjektInfo* pi);
void PlayDialogStop();
// Set by the effect dispatcher while it runs an effect's dialog or processing, cleared on every
// way out; the transport's play controls start nothing meanwhile (the dialog's own play button
// does).
extern int32_t EffectDialogActive;
// The play/stop button of the effect dialogs; dialog mode keeps the devices at 16 bits.
void TogglePlayFromDialog(ProjektInfo* pi, int32_t moveRange, int32_t dialogMode);
// Command 33590: stop and put the cursor where playback was.
void StopAndGoToPosition(ProjektInfo* pi);
// Plays a WAVE file on the play device (document preview): 1 handled (also: not a WAVE file,
// or the same file again, which only stops it), 0 refused while a project plays.
int32_t PlaySoundFile(const char* path);
// Samples of the file unit that come from elsewhere than a WAVE file's data (the import
// dialog's preview over the media readers): 16-bit interleaved PCM, read on the main thread
// when a buffer comes back.
class FileUnitSource {
public:
    virtual ~FileUnitSource() = default;
    // Up to `bytes` bytes into dst; fewer (0 included) at the end.
    virtual int32_t ReadPcm16(int16_t* dst, int32_t bytes) = 0;
};
// Stops what plays and plays the source on the play device; the unit owns the source from
// here on (deleted when the unit closes, also when it fails to start). 1 started, 0 when the
// device did not open or a project plays.
int32_t PlaySourceFile(FileUnitSource* source, int32_t channels, int32_t rate, const char* path);
// Stops the file unit when it plays (a WAVE file or a source); nothing else is touched.
void StopSoundFile();
int32_t StartFileUnit(ProjektInfo* pi, void* window, int32_t kind, int32_t channels, int32_t bits, intptr_t file,
                      int32_t rate, int32_t dataBytes);
// The single preview unit of the offline effect dialogs (kind of the effect family).
int32_t StartPreviewUnit(ProjektInfo* pi, void* window, int32_t kind, int32_t channels);
// flags: 2 resets the toggle state first, 1 at the end.
void StopPreviewPlay(int32_t flags);
// A project about to be deleted: playback that involves it stops, and every unit lets go of
// it (units of the playback are closed), so no unit outlives its project.
void ReleaseProjectPlayback(ProjektInfo* pi);
// Empties the play-position and meter lists (under ListAccess).
void ClearPositionQueues();
// After an edit: stops the playing project and plays it again from the cursor or range, so the
// edit is heard at once (defer: later, through RunPendingRestart). Nothing while it does not
// play; 1 restarted or deferred, 0 when the new preparation failed.
int32_t RestartPlayback(ProjektInfo* pi, int32_t defer);
void RunPendingRestart();
// Moves the cursor (an empty range) to position; flags 1 restart playback, 2 redraw and
// scroll, 8 tell the position listeners it is a restart. Beyond the project: ignored.
void SetPlayCursor(ProjektInfo* pi, int32_t position, int32_t flags);
