#pragma once
// Service: Media UI. Calls from the windows into the media layer (codecs and media readers).
// Provider: media
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct MediaUiService {
    // Shutdown: the media layer. none: nothing.
    void (*FreeMediaLayer)() = nullptr;
    // The project reads a compressed source. none: 0.
    int32_t (*IsCompressedProject)(ProjektInfo* pi) = nullptr;
    // The format text of a compressed source's reader and the kbit/s of an MP3 one.
    // none: empty, 0.
    void (*ReaderFormatText)(ProjektInfo* pi, char* text, int32_t size, int32_t* mp3BitRate) = nullptr;
    // A dropped AIFF (code 43) or media-stream file (104) through the media readers; 1 when taken.
    // none: 0, refused like an unknown file.
    int32_t (*ImportMedia)(ProjektInfo* pi, const char* path, int32_t code) = nullptr;
    // The media import of the wave, video and MIDI commands (kind 1, 8, 7): 1 when files were
    // chosen, 0 when the dialog was cancelled. none: 0, nothing chosen.
    int32_t (*ImportMediaFiles)(ProjektInfo* pi, int32_t kind) = nullptr;
};
KOR_SERVICE(MediaUiService, mediaui)

namespace svc::mediaui {
void FreeMediaLayer();
int32_t IsCompressedProject(ProjektInfo* pi);
void ReaderFormatText(ProjektInfo* pi, char* text, int32_t size, int32_t* mp3BitRate);
int32_t ImportMedia(ProjektInfo* pi, const char* path, int32_t code);
int32_t ImportMediaFiles(ProjektInfo* pi, int32_t kind);
}  // namespace svc::mediaui
