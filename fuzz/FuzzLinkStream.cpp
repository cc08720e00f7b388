// Fuzz entry point of the remote links' received stream: the bytes are cut into frames as the
// catcher does (a bad start costs one byte), fed whole and again in two reads split where the
// first byte says; both must give the same frames. Every frame built must hold what its header
// says, and a compressed one must expand within its bounds or stay as it was.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filemanager/xPacket.h"

namespace {

using fm::xPacket;

void Check(bool ok) {
    if (!ok) std::abort();
}

void Inspect(xPacket& p) {
    Check(p.FrameBytes() == p.TotalLength() && p.TotalLength() <= xPacket::kMaxFrameBytes);
    Check(xPacket::CheckHeader(p.Frame()) && p.CheckPayload());
    Check(xPacket::MakeAck(p)->FrameBytes() == 16);
    if (p.ZipFactor() == 0) return;
    const std::vector<uint8_t> before(p.Frame(), p.Frame() + p.FrameBytes());
    if (p.Decompress()) {
        Check(p.ZipFactor() == 0 && p.FrameBytes() == p.TotalLength() && p.CheckPayload());
        Check(p.FrameBytes() <= xPacket::kMaxFrameBytes);
        p.Compress();
        Check(p.FrameBytes() == p.TotalLength() && p.CheckPayload());
    } else {
        Check(std::vector<uint8_t>(p.Frame(), p.Frame() + p.FrameBytes()) == before);
    }
}

// The catcher's loop over its buffer, one read appended at a time; returns the frames' sizes.
std::vector<uint32_t> Catch(const uint8_t* data, size_t size, size_t split) {
    std::vector<uint8_t> buffer;
    std::vector<uint32_t> frames;
    for (auto [from, to] : {std::pair<size_t, size_t>{0, split}, {split, size}}) {
        buffer.insert(buffer.end(), data + from, data + to);
        size_t at = 0;
        while (at < buffer.size()) {
            // Exactly the bytes there are, so a read past them shows.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[buffer.size() - at]);
            std::copy(buffer.begin() + long(at), buffer.end(), exact.get());
            std::unique_ptr<xPacket> packet;
            const auto outcome = xPacket::BuildFromBytes(exact.get(), buffer.size() - at, &packet);
            if (outcome == xPacket::Outcome::NeedMore) break;
            if (outcome == xPacket::Outcome::Bad) {
                ++at;
                continue;
            }
            at += packet->TotalLength();
            frames.push_back(packet->TotalLength());
            Inspect(*packet);
        }
        buffer.erase(buffer.begin(), buffer.begin() + long(at));
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint32_t> whole = Catch(data, size, size);
    if (size > 1) Check(Catch(data, size, 1 + data[0] % (size - 1)) == whole);
    return 0;
}
