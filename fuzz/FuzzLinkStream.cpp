// Fuzz entry point of the remote links' received stream: the bytes are cut into frames as the
// catcher does (a bad start costs one byte), fed whole and again in two reads split where the
// first byte says; both must give the same frames (one found at the same place in both is
// inspected once), and so must the catcher itself, fed the
// same two reads. Every frame built must hold what its header
// says, and a compressed one must expand within its bounds or stay as it was. Every frame is
// then read as each payload form and handed to a file-transfer interpreter's dispatcher with
// a share that does not exist, which must refuse or answer without reading past the data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filemanager/LinkShares.h"
#include "filemanager/PacketCatcher.h"
#include "filemanager/xFInterpreter.h"
#include "filemanager/xPacket.h"

namespace {

using fm::xPacket;

void Check(bool ok) {
    if (!ok) std::abort();
}

class Sink : public fm::xLinkNotices {
public:
    bool PostNotice(fm::xNotice) override { return true; }
    bool WindowExists(uintptr_t) override { return true; }
};

class Quiet : public fm::xFInterpreter {
public:
    Quiet(Sink* sink) : xFInterpreter(sink, 2, 3000, 200, false) {}
    ~Quiet() override { Stop(); }
};

void Read(xPacket& p) {
    std::string folder;
    std::vector<fm::TWin32FindData> entries;
    if (fm::ReadListing(p.Payload(), p.DataBytes(), &folder, &entries)) {
        size_t bytes = folder.size();
        for (const auto& e : entries) bytes += 41 + e.name.size();
        Check(bytes <= p.DataBytes());
    }
    std::vector<fm::TRemoteDriveEntry> drives;
    if (fm::ReadDriveList(p.Payload(), p.DataBytes(), &drives)) Check(drives.size() <= fm::kMostShares);
    static Sink sink;
    // The shares cannot change once made, so every interpreter is given the same ones.
    static const std::shared_ptr<const fm::xLinkShares> shares = std::make_shared<fm::xLinkShares>(
        std::vector<fm::TLinkShare>{{"none", "/nonexistent/fuzz/share", true, true}});
    Quiet interpreter(&sink);
    interpreter.SetShares(shares);
    interpreter.OnPacket(&p);
}

void Inspect(xPacket& p) {
    Check(p.FrameBytes() == p.TotalLength() && p.TotalLength() <= xPacket::kMaxFrameBytes);
    Check(xPacket::CheckHeader(p.Frame()) && p.CheckPayload());
    Check(xPacket::MakeAck(p)->FrameBytes() == 16);
    if (p.ZipFactor() == 0) {
        Read(p);
        return;
    }
    const std::vector<uint8_t> before(p.Frame(), p.Frame() + p.FrameBytes());
    if (p.Decompress()) {
        Check(p.ZipFactor() == 0 && p.FrameBytes() == p.TotalLength() && p.CheckPayload());
        Check(p.FrameBytes() <= xPacket::kMaxFrameBytes);
        Read(p);
        p.Compress();
        Check(p.FrameBytes() == p.TotalLength() && p.CheckPayload());
    } else {
        Check(std::vector<uint8_t>(p.Frame(), p.Frame() + p.FrameBytes()) == before);
    }
}

struct Frame {
    size_t at;
    uint32_t bytes;
    bool operator==(const Frame& o) const { return at == o.at && bytes == o.bytes; }
};

// The catcher's loop over its buffer, one read appended at a time; returns where each frame
// began in the stream and its size. A frame found where `seen` has the same one holds the same
// bytes, so it is not inspected again.
std::vector<Frame> Catch(const uint8_t* data, size_t size, size_t split, const std::vector<Frame>* seen) {
    std::vector<uint8_t> buffer;
    std::vector<Frame> frames;
    size_t dropped = 0;  // stream bytes erased from the front of the buffer
    for (auto [from, to] : {std::pair<size_t, size_t>{0, split}, {split, size}}) {
        buffer.insert(buffer.end(), data + from, data + to);
        size_t at = 0;
        // Exactly the bytes there are, so a read past them shows; one copy for the whole
        // buffer (a copy per position tried was most of a garbage input's time).
        std::unique_ptr<uint8_t[]> exact(new uint8_t[buffer.size()]);
        std::copy(buffer.begin(), buffer.end(), exact.get());
        while (at < buffer.size()) {
            std::unique_ptr<xPacket> packet;
            const auto outcome = xPacket::BuildFromBytes(exact.get() + at, buffer.size() - at, &packet);
            if (outcome == xPacket::Outcome::NeedMore) break;
            if (outcome == xPacket::Outcome::Bad) {
                ++at;
                continue;
            }
            const Frame frame{dropped + at, packet->TotalLength()};
            at += packet->TotalLength();
            const size_t i = frames.size();
            frames.push_back(frame);
            if (!seen || i >= seen->size() || !((*seen)[i] == frame)) Inspect(*packet);
        }
        buffer.erase(buffer.begin(), buffer.begin() + long(at));
        dropped += at;
    }
    return frames;
}

// The bytes as two reads of a channel.
class TwoReads : public fm::xDataChannel, public fm::xPortManager {
public:
    TwoReads(const uint8_t* data, size_t size, size_t split) : data_(data), size_(size), split_(split) {}
    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t* read) override {
        const size_t end = at_ < split_ ? split_ : size_;
        const size_t n = std::min<size_t>(capacity, end - at_);
        std::copy(data_ + at_, data_ + at_ + n, buffer);
        at_ += n;
        *read = uint32_t(n);
        return true;
    }
    bool Write(const uint8_t*, uint32_t count, uint32_t* written) override {
        *written = count;
        return true;
    }
    fm::xDataChannel* Acquire(uint32_t) override { return this; }
    bool Release(uint32_t) override { return true; }

private:
    const uint8_t* data_;
    size_t size_, split_, at_ = 0;
};

class QuietCatcher : public fm::xPacketCatcher {
public:
    QuietCatcher() : xPacketCatcher(500, 20, false) {}
    void Report(const fm::xString&) override {}
};

std::vector<uint32_t> CatchWithCatcher(const uint8_t* data, size_t size, size_t split) {
    TwoReads channel(data, size, split);
    QuietCatcher catcher;
    catcher.Bind(&channel, 1, false);
    catcher.SetAutoAck(true);
    catcher.SetOpen(true);
    std::vector<uint32_t> frames;
    for (int tick = 0; tick < 3; ++tick) {
        catcher.OnTick();
        while (auto p = catcher.PopPacket()) frames.push_back(p->TotalLength());
        while (auto p = catcher.PopAck()) frames.push_back(p->TotalLength());
    }
    for (int tick = 0; tick < 25; ++tick) catcher.OnTick();
    Check(!catcher.IsAssembling());
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<Frame> whole = Catch(data, size, size, nullptr);
    if (size > 1) {
        const std::vector<Frame> split = Catch(data, size, 1 + data[0] % (size - 1), &whole);
        Check(split.size() == whole.size());
        for (size_t i = 0; i < whole.size(); ++i) Check(split[i].bytes == whole[i].bytes);
    }
    // The catcher sorts acks into a queue of their own, so only the totals compare.
    const size_t split = size > 1 ? 1 + data[0] % (size - 1) : size;
    const std::vector<uint32_t> caught = CatchWithCatcher(data, size, split);
    Check(caught.size() == whole.size());
    return 0;
}
