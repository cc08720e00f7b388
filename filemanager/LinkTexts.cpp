#include "filemanager/LinkTexts.h"

#include <cstring>

namespace fm {

std::unique_ptr<xPacket> Build(uint8_t type, bool numbered, uint8_t flags, const std::vector<std::string>& texts) {
    size_t bytes = 0;
    for (const std::string& t : texts) bytes += t.size() + 1;
    // The texts are written straight into the frame: one allocation for the packet.
    auto p = std::make_unique<xPacket>(numbered, bytes <= UINT32_MAX ? uint32_t(bytes) : 0);
    p->SetType(type);
    if (uint8_t* at = p->Payload()) {
        for (const std::string& t : texts) {
            if (!t.empty()) std::memcpy(at, t.data(), t.size());
            at += t.size();
            *at++ = 0;
        }
    } else if (bytes) {
        // Too large for a frame: the header alone, claiming the length it would have.
        p->SetTotalLength(uint32_t(bytes + 2) + xPacket::kHeaderBytes);
    }
    p->SetFlags(flags, false);
    p->SealHeader();
    p->SealPayload();
    return p;
}

std::unique_ptr<xPacket> Answer(uint8_t type, const xPacket& request, uint8_t status, uint8_t flags,
                                const std::vector<std::string>& texts) {
    auto p = Build(type, false, flags, texts);
    p->SetStatus(status);
    p->SetSequence(request.Sequence());
    p->SealHeader();
    return p;
}

namespace {

// How many texts the data holds from `at` on, at most `most`.
size_t CountTexts(const uint8_t* data, uint32_t n, uint32_t at, size_t most) {
    size_t count = 0;
    for (; at < n && count < most; ++count) {
        const void* end = std::memchr(data + at, 0, n - at);
        at = end ? uint32_t(static_cast<const uint8_t*>(end) - data) + 1 : n;
    }
    return count;
}

} // namespace

// The texts of the payload's data; one missing its terminator ends with the data.
void TextsInto(const xPacket& p, size_t most, std::vector<std::string>* out) {
    const uint8_t* data = p.Payload();
    const uint32_t n = p.DataBytes();
    size_t count = 0;
    for (uint32_t at = 0; data && at < n && count < most; ++count) {
        const void* end = std::memchr(data + at, 0, n - at);
        const uint32_t len = end ? uint32_t(static_cast<const uint8_t*>(end) - (data + at)) : n - at;
        if (count < out->size()) {
            (*out)[count].assign(reinterpret_cast<const char*>(data + at), len);
        } else {
            // Room for the rest at once: a payload may hold many texts, and the list would
            // grow a step at a time, moving every string each time.
            if (count == out->capacity()) out->reserve(count + CountTexts(data, n, at, most - count));
            out->emplace_back(reinterpret_cast<const char*>(data + at), len);
        }
        at += len + 1;
    }
    out->resize(count);
}

std::vector<std::string> Texts(const xPacket& p, size_t most) {
    std::vector<std::string> out;
    TextsInto(p, most, &out);
    return out;
}

} // namespace fm
