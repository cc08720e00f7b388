/*
 * Builds, seals, checks and compresses frames made of a fixed header and an optional payload whose
 * last two bytes are its CRC. A sender fills in the fields and data, then seals; a later change to
 * a covered byte needs a new seal, as the header's CRC spans its first 14 bytes, lengths and flags
 * included. Received bytes enter through BuildFromBytes, which checks the header before using its
 * length and the payload after copying. Methods that need another buffer allocate it before giving
 * up the old one, so a failed allocation leaves the packet as it was.
 */
#include "filemanager/xPacket.h"

#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include <zlib.h>

namespace fm {
namespace {

// Sixteen tables: table k gives the CRC of a byte followed by k zero bytes, so sixteen bytes
// are folded in one step (the values of the one-byte loop).
using CrcTables = std::array<std::array<uint16_t, 256>, 16>;
constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i);
        // The low bit goes first, with 0xA001 as the reversed polynomial 0x8005. For i = 1 the
        // eight steps end in 0xC0C1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        t[0][i] = crc;
    }
    // Each table advances the previous one by a zero byte, using the one-byte step of table 0.
    for (size_t k = 1; k < 16; ++k)
        for (unsigned i = 0; i < 256; ++i) t[k][i] = uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}
constexpr CrcTables kCrc = MakeCrcTables();

// One counter for every packet of the process, wrapping 255 -> 0.
std::atomic<uint8_t> g_sequence{0};

// Put together byte by byte, low byte first, so neither the machine's byte order nor an unaligned
// offset such as 2 matters.
uint32_t ReadWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Returns null instead of throwing, which every caller must test; the bytes are not initialised.
std::unique_ptr<uint8_t[]> Allocate(uint32_t bytes) { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]); }

constexpr uint32_t kMinZipData = 1024;

} // namespace

// Starts from 0, so no bytes give 0; the nine ASCII digits "123456789" give 0xBB3D.
uint16_t Crc16(const uint8_t* bytes, size_t n) {
    uint32_t crc = 0;
    for (; n >= 16; n -= 16, bytes += 16) {
        // The running value is 16 bits wide and so affects only the first two bytes of a block.
        // Byte j uses table 15 - j because that many bytes follow it in the block.
        const uint32_t b0 = (bytes[0] ^ crc) & 0xFF, b1 = (bytes[1] ^ (crc >> 8)) & 0xFF;
        crc = kCrc[15][b0] ^ kCrc[14][b1] ^ kCrc[13][bytes[2]] ^ kCrc[12][bytes[3]] ^ kCrc[11][bytes[4]] ^
              kCrc[10][bytes[5]] ^ kCrc[9][bytes[6]] ^ kCrc[8][bytes[7]] ^ kCrc[7][bytes[8]] ^ kCrc[6][bytes[9]] ^
              kCrc[5][bytes[10]] ^ kCrc[4][bytes[11]] ^ kCrc[3][bytes[12]] ^ kCrc[2][bytes[13]] ^ kCrc[1][bytes[14]] ^
              kCrc[0][bytes[15]];
    }
    for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ kCrc[0][(crc ^ bytes[i]) & 0xFF];
    return uint16_t(crc);
}

// The header is left unsealed, since the type and other fields are still to be set. A failed
// allocation returns before a sequence number is used up.
xPacket::xPacket(bool numbered) : frame_(Allocate(kHeaderBytes)) {
    if (!frame_) return;
    size_ = kHeaderBytes;
    std::memset(frame_.get(), 0, kHeaderBytes);
    frame_[0] = kMarker;
    SetTotalLength(kHeaderBytes);
    if (numbered) frame_[7] = g_sequence.fetch_add(1);
}

xPacket::xPacket(bool numbered, uint32_t dataBytes) {
    // With no data, or too much for a frame, the packet becomes a bare header. For 10 data bytes
    // the payload length is 12; those 10 bytes are uninitialised until the caller writes them.
    const bool room = dataBytes != 0 && dataBytes <= kMaxFrameBytes - kHeaderBytes - 2;
    const uint32_t bytes = room ? kHeaderBytes + dataBytes + 2 : kHeaderBytes;
    frame_ = Allocate(bytes);
    if (!frame_) return;
    size_ = bytes;
    std::memset(frame_.get(), 0, kHeaderBytes);
    frame_[0] = kMarker;
    SetTotalLength(bytes);
    if (room) {
        SetPayloadLength(dataBytes + 2);
        frame_[bytes - 2] = frame_[bytes - 1] = 0;
    }
    if (numbered) frame_[7] = g_sequence.fetch_add(1);
}

// A field beyond the end of the frame reads as 0, and SetWord ignores a write there.
uint32_t xPacket::Word(uint32_t at) const { return size_ >= at + 4 ? ReadWord(frame_.get() + at) : 0; }

void xPacket::SetWord(uint32_t at, uint32_t v) {
    if (size_ < at + 4) return;
    for (int i = 0; i < 4; ++i) frame_[at + i] = uint8_t(v >> (8 * i));
}

uint32_t xPacket::DataBytes() const {
    const uint32_t p = PayloadLength();
    // Added in 64 bits, because a length field near 2^32 would wrap in 32 and pass the test.
    if (p < 2 || uint64_t(p) + kHeaderBytes > size_) return 0;
    return p - 2;
}

void xPacket::SealHeader() {
    if (size_ < kHeaderBytes) return;
    const uint16_t crc = Crc16(frame_.get(), 14);
    frame_[14] = uint8_t(crc);
    frame_[15] = uint8_t(crc >> 8);
}

// Covers the data without its two CRC bytes and stores the result low byte first, as CheckPayload
// reads it. Without a payload it does nothing.
void xPacket::SealPayload() {
    const uint32_t p = PayloadLength();
    if (p < 2 || uint64_t(p) + kHeaderBytes > size_) return;
    const uint16_t crc = Crc16(frame_.get() + kHeaderBytes, p - 2);
    frame_[kHeaderBytes + p - 2] = uint8_t(crc);
    frame_[kHeaderBytes + p - 1] = uint8_t(crc >> 8);
}

bool xPacket::CheckPayload() const {
    const uint32_t p = PayloadLength();
    // No payload, or one holding nothing but its CRC, passes without a comparison.
    if (p == 0 || p == 2) return true;
    if (p < 2 || uint64_t(p) + kHeaderBytes > size_) return false;
    const uint8_t* data = frame_.get() + kHeaderBytes;
    const uint16_t stored = uint16_t(data[p - 2] | data[p - 1] << 8);
    return stored == Crc16(data, p - 2);
}

// The caller must supply a complete header. A payload of 1 is impossible, as the CRC alone takes
// two bytes, and the two length fields must agree. The marker is tested in BuildFromBytes.
bool xPacket::CheckHeader(const uint8_t* header) {
    const uint32_t total = ReadWord(header + 2);
    const uint32_t payload = ReadWord(header + 8);
    if (payload == 1 || total > kMaxFrameBytes || uint64_t(payload) + kHeaderBytes != total) return false;
    return uint16_t(header[14] | header[15] << 8) == Crc16(header, 14);
}

// The flags lie inside the range of the header's CRC; without `reseal` the caller must call
// SealHeader afterwards.
void xPacket::SetFlags(uint8_t value, bool reseal) {
    SetByte(13, value);
    if (reseal) SealHeader();
}

// The copied header still carries the old lengths, and everything after it is uninitialised; the
// caller sets both.
std::unique_ptr<uint8_t[]> xPacket::WithHeader(uint32_t bytes) const {
    if (size_ < kHeaderBytes || bytes < kHeaderBytes) return nullptr;
    auto fresh = Allocate(bytes);
    if (fresh) std::memcpy(fresh.get(), frame_.get(), kHeaderBytes);
    return fresh;
}

bool xPacket::SetPayload(const uint8_t* bytes, uint32_t n) {
    if (n > kMaxFrameBytes - kHeaderBytes || n == 1) return false;
    auto fresh = WithHeader(n + kHeaderBytes);
    if (!fresh) return false;
    // Copied before the old frame is released, so `bytes` may point into this packet's own
    // payload.
    if (n) std::memcpy(fresh.get() + kHeaderBytes, bytes, n);
    frame_ = std::move(fresh);
    size_ = n + kHeaderBytes;
    SetPayloadLength(n);
    return true;
}

// The old payload is dropped, not moved over. The caller writes its data through the returned
// pointer, which holds until the frame is next replaced, and then seals.
uint8_t* xPacket::MakeRoom(uint32_t dataBytes) {
    if (dataBytes > kMaxFrameBytes - kHeaderBytes - 2) return nullptr;
    auto fresh = WithHeader(dataBytes + 2 + kHeaderBytes);
    if (!fresh) return nullptr;
    frame_ = std::move(fresh);
    size_ = dataBytes + 2 + kHeaderBytes;
    SetPayloadLength(dataBytes + 2);
    SetTotalLength(size_);
    return frame_.get() + kHeaderBytes;
}

// Shortens the frame in place, for instance when 4096 bytes were reserved and 1000 were filled:
// the payload length becomes 1002. Both CRCs are then out of date, so seal again.
bool xPacket::TrimData(uint32_t dataBytes) {
    if (uint64_t(dataBytes) + 2 > PayloadLength() || uint64_t(dataBytes) + 2 + kHeaderBytes > size_) return false;
    size_ = dataBytes + 2 + kHeaderBytes;
    SetPayloadLength(dataBytes + 2);
    SetTotalLength(size_);
    return true;
}

// `data` must hold exactly as many bytes as the present data, since the lengths stay. Without
// `reseal` the new buffer's CRC bytes are not filled in, so SealPayload must follow.
bool xPacket::ReplacePayload(const uint8_t* data, bool reseal) {
    const uint32_t p = PayloadLength();
    const uint32_t total = TotalLength();
    if (p < 2 || total > kMaxFrameBytes || uint64_t(p) + kHeaderBytes != total) return false;
    auto fresh = WithHeader(total);
    if (!fresh) return false;
    std::memcpy(fresh.get() + kHeaderBytes, data, p - 2);
    frame_ = std::move(fresh);
    size_ = total;
    if (reseal) {
        SealHeader();
        SealPayload();
    }
    return true;
}

// `bytes` must be the buffer's real size; the header's total length has to match it. The frame is
// taken by value, so a refused one is freed.
bool xPacket::Adopt(std::unique_ptr<uint8_t[]> frame, uint32_t bytes, bool reseal) {
    if (!frame || bytes < kHeaderBytes || ReadWord(frame.get() + 2) != bytes) return false;
    frame_ = std::move(frame);
    size_ = bytes;
    if (reseal) {
        SealHeader();
        SealPayload();
    }
    return true;
}

// `raw` may run on past the frame: only the total length named in the header is copied. Marker and
// CRCs are not looked at here.
bool xPacket::CopyFrom(const uint8_t* raw, size_t available, bool reseal) {
    if (available < kHeaderBytes) return false;
    const uint32_t total = ReadWord(raw + 2);
    if (total < kHeaderBytes || total > kMaxFrameBytes || total > available) return false;
    auto fresh = Allocate(total);
    if (!fresh) return false;
    std::memcpy(fresh.get(), raw, total);
    frame_ = std::move(fresh);
    size_ = total;
    if (reseal) {
        SealHeader();
        SealPayload();
    }
    return true;
}

// False leaves the packet unchanged, still fit to send plain. Data already packed, too short or
// not made smaller ends that way.
bool xPacket::Compress() {
    const uint32_t p = PayloadLength();
    if (p == 0 || ZipFactor() != 0 || p < kMinZipData + 2 || uint64_t(p) + kHeaderBytes > size_) return false;
    const uint32_t dataLength = p - 2;
    uLongf packed = uLongf(dataLength) * 2;
    auto buffer = Allocate(uint32_t(packed));
    if (!buffer) return false;
    if (compress2(buffer.get(), &packed, Payload(), dataLength, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    // Not smaller: plain costs the peer nothing to read.
    if (packed == 0 || packed >= dataLength) return false;
    // Tells the receiver how much room to allow: 10000 bytes packed into 3000 give 3 + 1 = 4, and
    // 4 * 3000 covers the 10000. The field is one byte, so data shrinking 255 times or more stays
    // plain.
    const uint32_t factor = dataLength / uint32_t(packed) + 1;
    if (factor > 255) return false;
    auto fresh = WithHeader(uint32_t(packed) + kHeaderBytes + 2);
    if (!fresh) return false;
    std::memcpy(fresh.get() + kHeaderBytes, buffer.get(), packed);
    frame_ = std::move(fresh);
    size_ = uint32_t(packed) + kHeaderBytes + 2;
    SetByte(12, uint8_t(factor));
    SetPayloadLength(uint32_t(packed) + 2);
    SetTotalLength(size_);
    SealHeader();
    SealPayload();
    return true;
}

bool xPacket::Decompress() {
    const uint32_t dataLength = DataBytes();
    const uint32_t factor = ZipFactor();
    if (factor == 0 || dataLength == 0) return false;
    const uint64_t cap = kMaxFrameBytes - kHeaderBytes - 2;
    // Multiplied in 64 bits and capped at what a frame can hold; a stream that unpacks to more
    // than this makes uncompress2 fail.
    const uint64_t room = uint64_t(factor) * dataLength < cap ? uint64_t(factor) * dataLength : cap;
    auto fresh = Allocate(uint32_t(room + kHeaderBytes + 2));
    if (!fresh) return false;
    uLongf produced = uLongf(room);
    uLong consumed = dataLength;
    // The stream must use up all the data; bytes left over after its end are refused.
    if (uncompress2(fresh.get() + kHeaderBytes, &produced, Payload(), &consumed) != Z_OK || consumed != dataLength)
        return false;
    std::memcpy(fresh.get(), frame_.get(), kHeaderBytes);
    frame_ = std::move(fresh);
    size_ = uint32_t(produced) + kHeaderBytes + 2;
    // Marks the data as plain, so a second Decompress returns false.
    SetByte(12, 0);
    SetPayloadLength(uint32_t(produced) + 2);
    SetTotalLength(size_);
    SealHeader();
    SealPayload();
    return true;
}

// Echoes the received type as status and the received sequence, the pair IsAckOf compares. It is
// not numbered, so acknowledgements do not advance the process's counter.
std::unique_ptr<xPacket> xPacket::MakeAck(const xPacket& received) {
    auto ack = std::make_unique<xPacket>(false);
    ack->SetType(kAck);
    ack->SetStatus(received.Type());
    ack->SetSequence(received.Sequence());
    ack->SealHeader();
    return ack;
}

bool xPacket::IsAckOf(const xPacket& candidate) const {
    return candidate.Type() == kAck && candidate.Status() == Type() && candidate.Sequence() == Sequence();
}

// Bad means these bytes cannot start a frame; NeedMore means to call again with more of them.
// `packet` is set only on Built, and bytes after the frame are ignored.
xPacket::Outcome xPacket::BuildFromBytes(const uint8_t* bytes, size_t count, std::unique_ptr<xPacket>* packet) {
    if (count == 0 || bytes[0] != kMarker) return Outcome::Bad;
    if (count < kHeaderBytes) return Outcome::NeedMore;
    if (!CheckHeader(bytes)) return Outcome::Bad;
    // Read only after the header's CRC has matched; a damaged length could otherwise have the
    // caller wait for bytes that never come.
    const uint32_t total = ReadWord(bytes + 2);
    if (count < total) return Outcome::NeedMore;
    auto built = std::make_unique<xPacket>(EmptyTag{});
    // Copied without resealing, which would overwrite the received CRC and leave CheckPayload
    // nothing to detect.
    if (!built->CopyFrom(bytes, count, false) || !built->CheckPayload()) return Outcome::Bad;
    *packet = std::move(built);
    return Outcome::Built;
}

} // namespace fm
