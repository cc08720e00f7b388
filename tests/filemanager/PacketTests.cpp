/*
 * Checks packets at byte level: the CRC, the layout of the frame, building from received bytes,
 * and compression. Make yields sealed frames, which the tests compare as whole byte vectors or
 * damage at chosen places and feed back in. A frame has a 16-byte header that begins with the
 * marker 2 and ends in a CRC over its first 14 bytes; the payload, if there is one, ends in a CRC
 * over the data before it. Numbers are stored low byte first.
 */
#include "filemanager/xPacket.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using fm::Crc16;
using fm::xPacket;
using Outcome = xPacket::Outcome;

// The CRC as its definition reads: bit by bit, least significant bit first.
uint16_t BitwiseCrc(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        // For the single byte 1 the first step gives 0xA001 and the eighth 0xC0C1.
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

std::vector<uint8_t> Bytes(const xPacket& p) { return {p.Frame(), p.Frame() + p.FrameBytes()}; }

// A sealed frame of the given type carrying `data`.
std::unique_ptr<xPacket> Make(uint8_t type, const std::vector<uint8_t>& data) {
    auto p = std::make_unique<xPacket>(true);
    p->SetType(type);
    if (!data.empty()) {
        std::vector<uint8_t> payload(data);
        // The payload length includes the two CRC bytes, which SealPayload fills in below.
        payload.resize(data.size() + 2);
        EXPECT_TRUE(p->SetPayload(payload.data(), uint32_t(payload.size())));
        p->SetTotalLength(uint32_t(payload.size()) + 16);
    }
    p->SealHeader();
    p->SealPayload();
    return p;
}

TEST(PacketCrc, MatchesTheCheckValueAndTheBitwiseDefinition) {
    const std::string digits = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xBB3D);
    EXPECT_EQ(Crc16(nullptr, 0), 0);
    std::mt19937 random(7);
    // Lengths just below, at and above 16, and odd ones, would show a loop over blocks that
    // mishandles its tail. The fixed seed keeps a failure repeatable.
    for (size_t n : {1u, 2u, 15u, 16u, 17u, 33u, 255u, 4099u}) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = uint8_t(random());
        EXPECT_EQ(Crc16(bytes.data(), n), BitwiseCrc(bytes)) << n;
    }
}

TEST(PacketFrame, LayoutByteForByte) {
    auto p = Make(17, {'a', 'b', 'c'});
    // Make has already sealed the header, so these two calls must leave it with a fresh CRC;
    // otherwise CheckHeader fails below.
    p->SetStatus(9);
    p->SetFlags(0x05, true);
    const std::vector<uint8_t> frame = Bytes(*p);
    ASSERT_EQ(frame.size(), 21u);
    const std::vector<uint8_t> header(frame.begin(), frame.begin() + 14);
    const uint16_t hcrc = BitwiseCrc(header);
    const uint16_t pcrc = BitwiseCrc({'a', 'b', 'c'});
    // Three data bytes and their CRC make a payload of 5, and with the header a total of 21. The
    // total stands at byte 2, the payload length at byte 8, and the flags 0x05 at byte 13.
    const std::vector<uint8_t> expected = {2, 17, 21, 0, 0, 0, 9, p->Sequence(), 5, 0, 0, 0, 0, 5,
                                           uint8_t(hcrc), uint8_t(hcrc >> 8), 'a', 'b', 'c',
                                           uint8_t(pcrc), uint8_t(pcrc >> 8)};
    EXPECT_EQ(frame, expected);
    EXPECT_TRUE(xPacket::CheckHeader(frame.data()));
    EXPECT_TRUE(p->CheckPayload());
}

TEST(PacketFrame, AckAndSequenceCounter) {
    xPacket first(true);
    xPacket unnumbered(false);
    EXPECT_EQ(unnumbered.Sequence(), 0);
    first.SetType(80);
    auto ack = xPacket::MakeAck(first);
    const std::vector<uint8_t> frame = Bytes(*ack);
    ASSERT_EQ(frame.size(), 16u);
    EXPECT_EQ(frame[1], 6);
    EXPECT_EQ(frame[6], 80);
    EXPECT_EQ(frame[7], first.Sequence());
    EXPECT_TRUE(xPacket::CheckHeader(frame.data()));
    EXPECT_TRUE(first.IsAckOf(*ack));
    first.SetType(81);
    // Type and sequence must both match; the sequence is still the same here, so the changed type
    // alone breaks the pairing.
    EXPECT_FALSE(first.IsAckOf(*ack));
    // Acks and unnumbered packets do not advance the counter; 256 numbered ones bring it round.
    std::vector<std::unique_ptr<xPacket>> numbered;
    for (int i = 0; i < 255; ++i) numbered.push_back(std::make_unique<xPacket>(true));
    // The cast wraps the sum: if first had 10, the 255th packet after it has 9 and the next one 10
    // again. Had the ack or the unnumbered packet taken a number, both checks would be off.
    EXPECT_EQ(numbered.back()->Sequence(), uint8_t(first.Sequence() + 255));
    EXPECT_EQ(xPacket(true).Sequence(), first.Sequence());
}

TEST(PacketFrame, BuildFromBytesCases) {
    // Five data bytes: a payload of 7 and a frame of 23, so byte 18 is the third data byte.
    const std::vector<uint8_t> good = Bytes(*Make(40, {1, 2, 3, 4, 5}));
    auto corrupt = [&](size_t at) {
        std::vector<uint8_t> f = good;
        f[at] ^= 0x40;
        return f;
    };
    // A header whose lengths lie but whose CRC is right: only the bounds refuse it.
    auto lying = [&](uint32_t total, uint32_t payload) {
        std::vector<uint8_t> f(16, 0);
        f[0] = 2;
        for (int i = 0; i < 4; ++i) {
            f[2 + i] = uint8_t(total >> (8 * i));
            f[8 + i] = uint8_t(payload >> (8 * i));
        }
        const uint16_t crc = Crc16(f.data(), 14);
        f[14] = uint8_t(crc);
        f[15] = uint8_t(crc >> 8);
        return f;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t count;
        Outcome outcome;
    };
    std::vector<uint8_t> header15 = good;
    header15[15] ^= 1; // header CRC broken: with 15 bytes it is not looked at yet
    // Total must equal payload plus 16, and a payload needs at least its two CRC bytes. So 17 and
    // 1 agree but are too short, while 40 and 20 disagree. In 32 bits 0xFFFFFFFF plus 16 wraps to
    // 15, so a sum taken that narrowly would accept that row. The row over the bound has lengths
    // that agree, so the limit alone refuses it.
    const std::vector<Row> rows = {
        {"nothing", good, 0, Outcome::Bad},
        {"no marker", corrupt(0), good.size(), Outcome::Bad},
        {"15 bytes, unchecked", header15, 15, Outcome::NeedMore},
        {"16 bytes, header checked", header15, 16, Outcome::Bad},
        {"header only", good, 16, Outcome::NeedMore},
        {"one short", good, good.size() - 1, Outcome::NeedMore},
        {"whole", good, good.size(), Outcome::Built},
        {"payload CRC wrong", corrupt(18), good.size(), Outcome::Bad},
        {"payload length 1", lying(17, 1), 16, Outcome::Bad},
        {"lengths disagree", lying(40, 20), 16, Outcome::Bad},
        {"length wraps", lying(15, 0xFFFFFFFF), 16, Outcome::Bad},
        {"over the bound", lying(xPacket::kMaxFrameBytes + 1, xPacket::kMaxFrameBytes - 15), 16, Outcome::Bad},
        {"at the bound, cut", lying(xPacket::kMaxFrameBytes, xPacket::kMaxFrameBytes - 16), 16, Outcome::NeedMore},
    };
    for (const Row& row : rows) {
        // Only `count` bytes exist: a heap copy of exactly that many lets the sanitizer see
        // any read beyond.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[row.count + 1]);
        std::memcpy(exact.get(), row.bytes.data(), std::min(row.count, row.bytes.size()));
        std::unique_ptr<xPacket> packet;
        EXPECT_EQ(xPacket::BuildFromBytes(exact.get(), row.count, &packet), row.outcome) << row.name;
        EXPECT_EQ(packet != nullptr, row.outcome == Outcome::Built) << row.name;
        if (packet) {
            EXPECT_EQ(Bytes(*packet), good);
            EXPECT_EQ(packet->DataBytes(), 5u);
        }
    }
    // Two frames in one buffer: the first is cut out, the rest stays for the next call.
    std::vector<uint8_t> two = good;
    two.insert(two.end(), good.begin(), good.end());
    std::unique_ptr<xPacket> packet;
    ASSERT_EQ(xPacket::BuildFromBytes(two.data(), two.size(), &packet), Outcome::Built);
    // The length comes from the header, 23, not from the 46 bytes offered.
    EXPECT_EQ(packet->TotalLength(), good.size());
}

// Random picks from eight letters hold three bits a byte, so the data shrinks to a little over
// three eighths, a small factor. The generator restarts on each call, so equal sizes give equal
// bytes.
std::vector<uint8_t> Mixed(size_t n) {
    std::vector<uint8_t> data(n);
    std::mt19937 random(3);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t("abcdefgh"[random() % 8]);
    return data;
}

TEST(PacketCompression, ThresholdFactorAndRoundTrip) {
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        bool compressed;
    };
    std::vector<uint8_t> noise(4096);
    std::mt19937 random(11);
    for (auto& b : noise) b = uint8_t(random());
    // The factor has one byte in the header. To stay within 255, the 300,000 equal bytes would
    // need at least 1,177 compressed ones, and zlib gets them far smaller. Random noise does not
    // shrink at all.
    const std::vector<Row> rows = {
        {"1023 bytes stay plain", Mixed(1023), false},
        {"1024 bytes are compressed", Mixed(1024), true},
        {"factor above 255 stays plain", std::vector<uint8_t>(300000, 'x'), false},
        {"not smaller stays plain", noise, false},
        {"large mixed", Mixed(500000), true},
    };
    for (const Row& row : rows) {
        auto p = Make(81, row.data);
        const std::vector<uint8_t> plain = Bytes(*p);
        EXPECT_EQ(p->Compress(), row.compressed) << row.name;
        if (!row.compressed) {
            // A refused compression must not touch a single byte, as the frame is still to be
            // sent.
            EXPECT_EQ(Bytes(*p), plain) << row.name;
            continue;
        }
        EXPECT_GT(p->ZipFactor(), 0) << row.name;
        EXPECT_LT(p->PayloadLength(), row.data.size() + 2) << row.name;
        EXPECT_EQ(p->TotalLength(), p->PayloadLength() + 16);
        // Factor times compressed bytes must reach the plain size, since the receiver takes it as
        // its cap: 1,024 bytes packed into 450 need a factor of 3, as twice 450 is 900.
        EXPECT_GE(uint64_t(p->ZipFactor()) * p->DataBytes(), row.data.size());
        EXPECT_FALSE(p->Compress()) << "once only";
        // What the peer receives reads back as the frame that was built.
        std::unique_ptr<xPacket> received;
        const std::vector<uint8_t> wire = Bytes(*p);
        ASSERT_EQ(xPacket::BuildFromBytes(wire.data(), wire.size(), &received), Outcome::Built);
        ASSERT_TRUE(received->Decompress()) << row.name;
        // The comparison covers the header too, so Decompress has to restore lengths, factor and
        // both CRCs.
        EXPECT_EQ(Bytes(*received), plain) << row.name;
    }
}

TEST(PacketCompression, HostileStreamsAreRefusedUnchanged) {
    // A bomb: 4 MiB of zeros claimed to expand only by the cap's share.
    std::vector<uint8_t> zeros(4u << 20, 0);
    uLongf packed = compressBound(uLong(zeros.size()));
    std::vector<uint8_t> bomb(packed);
    ASSERT_EQ(compress2(bomb.data(), &packed, zeros.data(), uLong(zeros.size()), 9), Z_OK);
    bomb.resize(packed);
    std::vector<uint8_t> junk = Mixed(2000);
    std::vector<uint8_t> trailing = Mixed(3000);
    uLongf trailingPacked = compressBound(3000);
    std::vector<uint8_t> trailingZip(trailingPacked);
    ASSERT_EQ(compress2(trailingZip.data(), &trailingPacked, trailing.data(), 3000, 6), Z_OK);
    trailingZip.resize(trailingPacked);
    trailingZip.push_back(0x55); // bytes behind the stream's end
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        uint8_t factor;
    };
    // The bomb packs to roughly 4 KiB, so even a factor of 255 allows only about 1 MiB of its 4
    // MiB. The factor 10 leaves ample room for the 3,000 bytes of the last row, so the extra byte
    // is what refuses it.
    const std::vector<Row> rows = {
        {"bomb", bomb, 255},
        {"factor too small", std::vector<uint8_t>(bomb.begin(), bomb.end()), 2},
        {"not zlib", junk, 4},
        {"trailing bytes", trailingZip, 10},
    };
    for (const Row& row : rows) {
        auto p = Make(81, row.data);
        std::vector<uint8_t> frame = Bytes(*p);
        frame[12] = row.factor;
        // The factor lies under the header CRC; with the old CRC BuildFromBytes would refuse the
        // frame and Decompress would not be tested.
        const uint16_t crc = Crc16(frame.data(), 14);
        frame[14] = uint8_t(crc);
        frame[15] = uint8_t(crc >> 8);
        std::unique_ptr<xPacket> received;
        ASSERT_EQ(xPacket::BuildFromBytes(frame.data(), frame.size(), &received), Outcome::Built) << row.name;
        EXPECT_FALSE(received->Decompress()) << row.name;
        EXPECT_EQ(Bytes(*received), frame) << row.name;
    }
}

TEST(PacketFrame, BuildersRefuseLengthsTheyCannotHold) {
    xPacket p(false);
    const uint8_t one = 0;
    EXPECT_FALSE(p.SetPayload(&one, 1));
    p.SetPayloadLength(10);
    p.SetTotalLength(30); // disagree
    const std::vector<uint8_t> data(8, 1);
    EXPECT_FALSE(p.ReplacePayload(data.data(), true));
    p.SetTotalLength(26);
    // A payload length of 10 means eight data bytes and a CRC, and 26 is that plus the header. The
    // call seals both CRCs itself, as the checks below show.
    ASSERT_TRUE(p.ReplacePayload(data.data(), true));
    EXPECT_TRUE(p.CheckPayload());
    EXPECT_TRUE(xPacket::CheckHeader(p.Frame()));
    xPacket copy(xPacket::EmptyTag{});
    EXPECT_FALSE(copy.CopyFrom(p.Frame(), 25, false)); // one byte of it missing
    ASSERT_TRUE(copy.CopyFrom(p.Frame(), 26, false));
    EXPECT_EQ(Bytes(copy), Bytes(p));
    std::unique_ptr<uint8_t[]> frame(new uint8_t[16]());
    EXPECT_FALSE(copy.Adopt(std::move(frame), 16, false)); // its totalLength says 0
}

} // namespace
