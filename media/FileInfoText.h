#pragma once
// The information text the import dialog shows for the selected file: type, codec, format,
// length and size (the broadcast description and originator of a broadcast wave), and
// whether the file may be previewed.
// thread: ui; not real-time safe. Files are only read.
#include <cstddef>
#include <cstdint>
#include <string>

// Shortens one line of text in place to the width it is shown in (the window tier's fit to
// the text control); null keeps lines as they are.
using FitInfoLineFn = void (*)(void* context, char* text, size_t size);

// The text for the file at path. The result is 1 when the file may be previewed: not for an
// empty extension, ".mus" or ".vxv".
int32_t BuildFileInfoText(const char* path, std::string* text, FitInfoLineFn fit = nullptr, void* context = nullptr);

// The name of a reader's file kind ("MPEG Layer 3", "Ogg Vorbis", ...; "Unknown File Type").
const char* ReaderFileKindName(int32_t kind);
