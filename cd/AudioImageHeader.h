#pragma once
// Where the CD audio (16-bit stereo PCM, 44,100 Hz) of an audio image file lies and in which byte
// order: a RIFF or RIFX WAVE file (PCM or extensible PCM), an AIFF file, or a raw file of
// little-endian CD audio (only by the extensions ".bin", ".raw" and ".pcm"). Errors are shown
// through the CD message functions.
// thread: ui (message boxes).
#include <cstdint>

struct AudioImageHeader {
    uint64_t dataSize = 0;    // bytes of audio
    uint64_t dataOffset = 0;  // bytes before the first sample
    bool bigEndian = false;
    bool headerFound = false;  // a RIFF, RIFX or AIFF header was read
};

// Result codes of the format readers.
enum : int32_t { kImgOk = 0, kImgReadError = 5, kImgNotCdAudio = 6, kImgDamaged = 13, kImgOtherFormat = 22 };

// 1 with the header filled, 0 after the error's message.
int32_t ReadAudioImageHeader(const char* path, AudioImageHeader* header);
// Each shows its own message (none for kImgOtherFormat) and leaves size and offset 0 unless kImgOk.
int32_t ReadRiffWaveHeader(const char* path, AudioImageHeader* header);
int32_t ReadAiffHeader(const char* path, AudioImageHeader* header);

uint32_t ByteSwap32(uint32_t v);
uint16_t ByteSwap16(uint16_t v);
