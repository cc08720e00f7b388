#pragma once
// The record encoder: a stereo recording of one armed track written straight into a compressed
// take (an exporter of media/, e.g. MP3 or Ogg Vorbis) instead of a wave take. The write cache
// hands it the take's frames on its own thread; the stop finishes the file.
// thread: ui unless told otherwise.
#include <cstdint>

struct ProjektInfo;
struct RecordUnit;
struct SampleInfo;
class VideoExport2;

// The export kind of the takes (0: wave takes, no encoder): RecordEngine.re_TakeFormatKind,
// which the record dialog sets.
void SetRecordEncoderKind(int32_t kind);
int32_t GetRecordEncoderKind();
// At the record start: no encoder in punch mode or with more than one armed audio track; else
// the exporter of the kind is made. 1 go on, 0 the kind has no exporter here (message shown).
int32_t PrepareRecordEncoder(ProjektInfo* pi, int32_t armedAudio);
// The options of an exporter the user configured (the record dialog's) go to the prepared one.
void AdoptRecordEncoderOptions(VideoExport2* configured);
// 1 while an encoder is prepared or running for this recording.
int32_t RecordEncoderActive();
// Opens the encoder file beside the unit's first take (its name, the kind's extension).
// 0 failed: the message is shown.
int32_t StartRecordEncoder(RecordUnit* unit);
// thread: any (the write cache). 1 while the encoder writes the takes.
int32_t RecordEncoderRunning();
// thread: the write cache. The frames taken.
int32_t WriteRecordEncoderFrames(SampleInfo* take, int64_t startFrame, const void* data, int32_t frames);
// At the stop, after the cache is flushed: the file is finished; the path of the file written.
const char* FinishRecordEncoder();
// 1 from the encoder's start until the stop has finished the takes: the wave takes of this
// recording hold nothing (the encoder took their frames).
int32_t RecordEncoderTookTakes();
void ForgetRecordEncoderTakes();

constexpr int32_t kStrEncoderCannotStart = 1059;
