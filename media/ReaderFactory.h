#pragma once
// Audio readers chosen by file extension, and the operations that make projects of them:
// probe, import, attach to a sample, and the queries other layers ask.
// Format kinds: 0 wave, 1 MP3, 2 MPEG audio, 5 AIFF (also .mov/.qt), 7 Ogg Vorbis.
// thread: ui for making and attaching; readers are read from any thread (each has its own lock).
#include <cstdint>

#include "core/AudioReader.h"

struct ProjektInfo;
struct SampleInfo;
struct SIExtension;
struct NewProjectParams;

enum : int32_t { kKindWave = 0, kKindMp3 = 1, kKindMpeg = 2, kKindWma = 3, kKindReal = 4, kKindAiff = 5,
                 kKindNone = 6, kKindOgg = 7 };

// A new, closed reader or null; *kind gets the kind (0 when nothing matched). infoOnly makes
// the wave and MP3 readers take files they would refuse for a project.
AudioReader2* CreateAudioReader(const char* path, int32_t* kind, int32_t infoOnly);
// The wave reader for .wav/.wa0/.wa1/.avi; null while the codec layer is not there.
AudioReader2* CreateAcmReaderForFile(const char* path, int32_t infoOnly);
// 1 and ImportFormat filled when a reader takes and describes the file (length 0). An MPEG
// reader that took it is kept for this thread's next OpenImportReader of the unchanged file
// (same size and last write), which then neither makes nor probes a reader again.
int32_t ProbeWithAudioReader(const char* path);
// 1 when a reader is open on the file and ImportFormat is filled for a new project; the reader
// and its kind go into params (np_Reader, np_ReaderKind) and belong to the caller. A failure
// after a successful probe shows message 1093; a file of more than two channels is refused with
// a message naming the count.
int32_t OpenImportReader(const char* path, NewProjectParams* params);
// 1 when the sample's file record holds an open reader for its path.
int32_t AttachAudioReader(ProjektInfo* pi, SampleInfo* si, SIExtension* ext, const ReaderExtraBlock* cached);
void DetachAudioReader(SampleInfo* si);

// The kind flag of a reader kind on sample and project formats (a ".wav" MPEG file has none).
uint32_t ReaderKindFlag(int32_t kind, const char* path);
AudioReader2* GetProjectReader(ProjektInfo* pi);
int32_t GetProjectReaderKind(ProjektInfo* pi);
int32_t IsReaderDirectPcm(AudioReader2* reader);
int32_t IsReaderReadOnly(AudioReader2* reader);
int32_t IsCompressedProject(ProjektInfo* pi);
int32_t HasReaderKindFlag(uint32_t flags);
int32_t GetReaderSampleBits(AudioReader2* reader, int32_t* isFloat);
int32_t GetSampleBits(SampleInfo* si, int32_t* isFloat);
int32_t GetProjectSampleBits(ProjektInfo* pi, int32_t* isFloat);
// 1 for a wave project whose first sample reads through an MP3 or MPEG reader.
int32_t HasCompressedSourceReader(SampleInfo* si);
// The description of the project's reader (full detail) and its bit rate for an MP3 source.
void ReaderFormatText(ProjektInfo* pi, char* text, int32_t size, int32_t* mp3BitRate);

// Makers of the readers of the other files in this folder (null when the library is missing).
AudioReader2* CreateAiffReader();
AudioReader2* CreateMp3Reader(int32_t infoOnly);
AudioReader2* CreateMpegReader(int32_t noScan);
AudioReader2* CreateOggReader();
