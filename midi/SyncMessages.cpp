/*
 * Turns sync input bytes into a time or a command, and packs and unpacks partner datagrams.
 * Nothing is kept between calls. Encoding and decoding share the same fixed offsets, so a change
 * to the layout has to be made in both.
 */
#include "midi/SyncMessages.h"

#include <algorithm>

#include "core/ByteOrder.h"

namespace {

constexpr uint8_t kMagic[4] = {'K', 'P', 'R', 'T'};
constexpr uint16_t kVersion = 1;

}  // namespace

MmcMessage ParseMmcMessage(const uint8_t* b, uint32_t n, int32_t inputId) {
    // The zeroed kind is kMmcIgnored, so every early return reports an ignored message.
    MmcMessage m{};
    if (!b || n <= 4) return m;
    if (inputId != 127 && b[2] != 127 && b[2] != inputId) return m;
    const uint8_t* code = nullptr;
    // The length tests come first because the time code is read up to b[8] here and b[10] in the
    // longer form.
    if (n > 9 && b[3] == 0x01 && b[4] == 0x01) code = b + 5;
    else if (n >= 12 && b[3] == 0x06 && b[4] == 0x44 && b[6] == 0x01) code = b + 7;
    if (code) {
        m.mm_Kind = kMmcTime;
        m.mm_Time.st_Hours = uint8_t(code[0] & 0x1F);
        m.mm_Time.st_Minutes = uint8_t(code[1] & 0x7F);
        m.mm_Time.st_Seconds = uint8_t(code[2] & 0x7F);
        m.mm_Time.st_Frames = uint16_t(code[3] & 0x7F);
        return m;
    }
    if (n == 6 && b[3] == 0x06) {
        m.mm_Kind = kMmcCommand;
        m.mm_Command = b[4];
    }
    return m;
}

std::string EncodePartnerMessage(uint16_t message, uint32_t kindOrCode, int32_t value, const std::string& path) {
    // A longer path is cut to 4096 bytes without an error, which also keeps its length within the
    // u16 field.
    const uint32_t length = uint32_t(std::min<size_t>(path.size(), kPartnerMaxPath));
    std::string d(kPartnerHeaderBytes + length, '\0');
    auto* b = reinterpret_cast<uint8_t*>(d.data());
    std::copy(kMagic, kMagic + 4, b);
    PutU16(b, 4, kVersion);
    PutU16(b, 6, message);
    PutU32(b, 8, kindOrCode);
    PutI32(b, 12, value);
    PutU16(b, 16, uint16_t(length));
    std::copy(path.begin(), path.begin() + length, d.begin() + kPartnerHeaderBytes);
    return d;
}

bool DecodePartnerMessage(const uint8_t* b, uint32_t count, uint16_t* message, uint32_t* kindOrCode, int32_t* value,
                          std::string* path) {
    if (!b || count < kPartnerHeaderBytes || !std::equal(kMagic, kMagic + 4, b) || GetU16(b, 4) != kVersion)
        return false;
    const uint32_t length = GetU16(b, 16);
    // The size must match exactly: a 3-byte path needs 21 bytes, and trailing bytes are refused
    // too.
    if (length > kPartnerMaxPath || count != kPartnerHeaderBytes + length) return false;
    const uint16_t m = GetU16(b, 6);
    if (m < kPartnerOpen || m > kPartnerAnswer) return false;
    *message = m;
    *kindOrCode = GetU32(b, 8);
    *value = GetI32(b, 12);
    // The outputs are filled before the last test, so they count only when the result is true.
    path->assign(reinterpret_cast<const char*>(b + kPartnerHeaderBytes), length);
    // A path is text: an embedded zero would name another file than the one shown.
    return path->find('\0') == std::string::npos;
}
