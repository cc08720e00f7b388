// Packets whose payload is a list of texts, each ending in a zero byte, and their reader
// (never past the data: a text missing its terminator ends with the data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/xPacket.h"

namespace fm {

std::unique_ptr<xPacket> Build(uint8_t type, bool numbered, uint8_t flags, const std::vector<std::string>& texts);
// Unnumbered, with the request's sequence.
std::unique_ptr<xPacket> Answer(uint8_t type, const xPacket& request, uint8_t status, uint8_t flags,
                                const std::vector<std::string>& texts);
// At most `most` texts: a file block's data after its path is no list.
std::vector<std::string> Texts(const xPacket& p, size_t most = SIZE_MAX);
// The same into *out, whose strings keep their room (a reader of many packets allocates once).
void TextsInto(const xPacket& p, size_t most, std::vector<std::string>* out);

} // namespace fm
