#include "filemanager/LinkTexts.h"

#include <cstring>

namespace fm {

std::unique_ptr<xPacket> Build(uint8_t type, bool numbered, uint8_t flags, const std::vector<std::string>& texts) {
    auto p = std::make_unique<xPacket>(numbered);
    p->SetType(type);
    std::string data;
    for (const std::string& t : texts) data.append(t).push_back('\0');
    if (!data.empty()) {
        data.append(2, '\0');
        p->SetPayload(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
        p->SetTotalLength(uint32_t(data.size()) + xPacket::kHeaderBytes);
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

// The texts of the payload's data; one missing its terminator ends with the data.
std::vector<std::string> Texts(const xPacket& p, size_t most) {
    std::vector<std::string> out;
    const uint8_t* data = p.Payload();
    const uint32_t n = p.DataBytes();
    if (!data) return out;
    // Counted first: a payload may hold many texts, and the list would grow a step at a time.
    size_t count = 0;
    for (uint32_t at = 0; at < n && count < most; ++count) {
        const void* end = std::memchr(data + at, 0, n - at);
        at = end ? uint32_t(static_cast<const uint8_t*>(end) - data) + 1 : n;
    }
    out.reserve(count);
    uint32_t at = 0;
    while (at < n && out.size() < most) {
        const void* end = std::memchr(data + at, 0, n - at);
        const uint32_t len = end ? uint32_t(static_cast<const uint8_t*>(end) - (data + at)) : n - at;
        out.emplace_back(reinterpret_cast<const char*>(data + at), len);
        at += len + 1;
    }
    return out;
}

} // namespace fm
