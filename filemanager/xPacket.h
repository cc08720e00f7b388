// One remote-transfer frame: a 16-byte header sealed by its own CRC, then an optional payload
// (plain or zlib data followed by the data's CRC). All fields little-endian.
//   0 marker (2), 1 type, 2 totalLength (u32), 6 status, 7 sequence, 8 payloadLength (u32,
//   data + 2 CRC bytes, 0 = none), 12 zipFactor, 13 flags, 14 headerCrc (u16)
// Received bytes are outside data: BuildFromBytes never reads past `count`, refuses frames
// above kMaxFrameBytes and a payloadLength of 1, and checks both CRCs; Decompress is capped
// alike. No operation throws. Thread: any, one owner at a time. Not real-time safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fm {

// CRC-16/ARC (reflected 0x8005, initial 0, no final XOR); check value 0xBB3D for "123456789".
uint16_t Crc16(const uint8_t* bytes, size_t n);

class xPacket {
public:
    static constexpr uint8_t kMarker = 2;
    static constexpr uint8_t kAck = 6;
    static constexpr uint32_t kHeaderBytes = 16;
    // The largest frame a peer may send: a 1 MiB block with room for its record.
    static constexpr uint32_t kMaxFrameBytes = (1u << 20) + 8 * 1024;

    enum class Outcome { Bad, NeedMore, Built };

    // A 16-byte unsealed header; numbered takes the process's next sequence number.
    explicit xPacket(bool numbered);
    // The header and room for dataBytes of data and their CRC in one frame, both lengths set
    // (the data is the caller's to write, the CRC zero); no room with 0 or beyond
    // kMaxFrameBytes (then as xPacket(numbered)).
    xPacket(bool numbered, uint32_t dataBytes);
    // No frame yet (for the frame builder).
    struct EmptyTag {};
    explicit xPacket(EmptyTag) {}
    xPacket(const xPacket&) = delete;
    xPacket& operator=(const xPacket&) = delete;
    virtual ~xPacket() = default;

    bool Empty() const { return !frame_; }
    const uint8_t* Frame() const { return frame_.get(); }
    uint32_t FrameBytes() const { return size_; }

    uint8_t Type() const { return Byte(1); }
    void SetType(uint8_t v) { SetByte(1, v); }
    uint32_t TotalLength() const { return Word(2); }
    void SetTotalLength(uint32_t v) { SetWord(2, v); }
    uint8_t Status() const { return Byte(6); }
    void SetStatus(uint8_t v) { SetByte(6, v); }
    uint8_t Sequence() const { return Byte(7); }
    void SetSequence(uint8_t v) { SetByte(7, v); }
    uint32_t PayloadLength() const { return Word(8); }
    void SetPayloadLength(uint32_t v) { SetWord(8, v); }
    uint8_t ZipFactor() const { return Byte(12); }
    uint8_t Flags() const { return Byte(13); }
    uint16_t HeaderCrc() const { return uint16_t(Byte(14) | Byte(15) << 8); }
    // Bytes of payload data the frame really holds (without the CRC).
    uint32_t DataBytes() const;

    void SealHeader();
    void SealPayload();
    bool CheckPayload() const;
    // The raw header's lengths agree, are within bounds, and its CRC holds.
    static bool CheckHeader(const uint8_t* header);
    void SetFlags(uint8_t value, bool reseal);

    // Header followed by the n bytes (n counts the 2 CRC bytes); payloadLength = n.
    bool SetPayload(const uint8_t* bytes, uint32_t n);
    // Header followed by payloadLength - 2 bytes of data; the caller set both lengths.
    bool ReplacePayload(const uint8_t* data, bool reseal);
    // Room after the header for `dataBytes` of data and their CRC, both lengths set; the
    // data's start, or null when the size is out of bounds or memory is short.
    uint8_t* MakeRoom(uint32_t dataBytes);
    // Keeps the first dataBytes of the data MakeRoom made room for (never more).
    bool TrimData(uint32_t dataBytes);
    // Takes a whole frame of `bytes` bytes (at least a header; totalLength must say so).
    bool Adopt(std::unique_ptr<uint8_t[]> frame, uint32_t bytes, bool reseal);
    // Copies the frame whose header starts `raw`, when `available` bytes hold all of it.
    bool CopyFrom(const uint8_t* raw, size_t available, bool reseal);
    uint8_t* Payload() { return size_ > kHeaderBytes ? frame_.get() + kHeaderBytes : nullptr; }
    const uint8_t* Payload() const { return size_ > kHeaderBytes ? frame_.get() + kHeaderBytes : nullptr; }

    // Sender side: at least 1024 plain data bytes, smaller when compressed, factor <= 255.
    // True when the packet was compressed.
    bool Compress();
    // Receiver side; false (packet unchanged) when the data is not a zlib stream whose
    // result fits zipFactor x its length and kMaxFrameBytes.
    bool Decompress();

    static std::unique_ptr<xPacket> MakeAck(const xPacket& received);
    bool IsAckOf(const xPacket& candidate) const;

    // Cuts one frame from the front of `bytes`; on Built `*packet` holds it and the caller
    // drops its TotalLength() bytes; on Bad the caller drops one byte and looks again.
    static Outcome BuildFromBytes(const uint8_t* bytes, size_t count, std::unique_ptr<xPacket>* packet);

private:
    uint8_t Byte(uint32_t at) const { return size_ > at ? frame_[at] : 0; }
    void SetByte(uint32_t at, uint8_t v) {
        if (size_ > at) frame_[at] = v;
    }
    uint32_t Word(uint32_t at) const;
    void SetWord(uint32_t at, uint32_t v);
    // A new frame of `bytes` bytes starting with the current header.
    std::unique_ptr<uint8_t[]> WithHeader(uint32_t bytes) const;

    std::unique_ptr<uint8_t[]> frame_;
    uint32_t size_ = 0;
};

} // namespace fm
