#pragma once
// A small RIFF reader of its own for the tests: it checks the framing of a file the program
// wrote (sizes inside their parents, pad bytes after odd sizes, list types) independently of
// the program's chunk code, and gives the chunk tree for order and content checks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kortest {

struct RiffNode {
    std::string id;        // four characters
    std::string listType;  // for RIFF and LIST
    uint32_t size = 0;
    size_t dataOffset = 0; // of the data (for RIFF and LIST: of the type)
    std::vector<RiffNode> children;

    const RiffNode* Child(const std::string& wanted, int nth = 0) const {
        for (const RiffNode& c : children)
            if ((c.id == wanted || (c.id == "LIST" && c.listType == wanted)) && nth-- == 0) return &c;
        return nullptr;
    }
    std::vector<std::string> ChildIds() const {
        std::vector<std::string> ids;
        for (const RiffNode& c : children) ids.push_back(c.id == "LIST" ? "LIST:" + c.listType : c.id);
        return ids;
    }
};

struct RiffFile {
    std::vector<uint8_t> bytes;
    RiffNode root;
    std::vector<std::string> errors;  // empty when the framing is sound

    uint32_t U32(size_t at) const {
        return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
               (uint32_t(bytes[at + 3]) << 24);
    }
    int32_t I32(size_t at) const { return int32_t(U32(at)); }
    int64_t I64(size_t at) const { return int64_t(uint64_t(U32(at)) | (uint64_t(U32(at + 4)) << 32)); }
    std::string Text(size_t at, size_t width) const {
        std::string s(reinterpret_cast<const char*>(bytes.data() + at), width);
        return s.substr(0, s.find('\0'));
    }
};

namespace riffdetail {

inline std::string Id(const std::vector<uint8_t>& b, size_t at) { return std::string(reinterpret_cast<const char*>(&b[at]), 4); }

inline void Walk(RiffFile& f, RiffNode& parent, size_t begin, size_t end, int depth) {
    size_t at = begin;
    while (at < end) {
        if (end - at < 8) {
            f.errors.push_back("trailing bytes inside " + parent.id);
            return;
        }
        RiffNode n;
        n.id = Id(f.bytes, at);
        n.size = f.U32(at + 4);
        n.dataOffset = at + 8;
        const size_t dataEnd = n.dataOffset + size_t(n.size);
        if (dataEnd > end) {
            f.errors.push_back("chunk " + n.id + " runs past its parent");
            return;
        }
        if (n.id == "LIST" || n.id == "RIFF") {
            if (n.size < 4) {
                f.errors.push_back("list " + n.id + " without type");
                return;
            }
            n.listType = Id(f.bytes, n.dataOffset);
            if (depth < 16) Walk(f, n, n.dataOffset + 4, dataEnd, depth + 1);
        }
        size_t next = dataEnd;
        if (n.size & 1) {
            if (next >= end) {
                f.errors.push_back("no pad byte after odd chunk " + n.id);
            } else if (f.bytes[next] != 0) {
                f.errors.push_back("pad byte after " + n.id + " is not zero");
            }
            ++next;
        }
        parent.children.push_back(std::move(n));
        at = next;
    }
}

} // namespace riffdetail

// The whole file must be one RIFF chunk of the given form type.
inline RiffFile ReadRiff(const std::string& path, const char* formType) {
    RiffFile f;
    std::ifstream in(path, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (f.bytes.size() < 12 || riffdetail::Id(f.bytes, 0) != "RIFF") {
        f.errors.push_back("no RIFF header");
        return f;
    }
    if (size_t(f.U32(4)) + 8 != f.bytes.size()) f.errors.push_back("RIFF size does not match the file");
    f.root.id = "RIFF";
    f.root.size = f.U32(4);
    f.root.listType = riffdetail::Id(f.bytes, 8);
    f.root.dataOffset = 8;
    if (f.root.listType != formType) f.errors.push_back("form type " + f.root.listType);
    riffdetail::Walk(f, f.root, 12, std::min(f.bytes.size(), size_t(f.root.size) + 8), 0);
    return f;
}

// A VIP's bytes with the time of its save (seconds since 1970, in the settings record) cleared:
// two saves of one project may straddle a second. Empty when the file has no settings record.
inline std::string VipBytesButTheSaveTime(const std::string& path) {
    RiffFile f = ReadRiff(path, "TOLM");
    const RiffNode* proi = f.root.Child("PROI");
    if (!proi || proi->size < 488) return {};
    std::fill_n(f.bytes.begin() + std::ptrdiff_t(proi->dataOffset + 484), 4, uint8_t(0));
    return std::string(f.bytes.begin(), f.bytes.end());
}

} // namespace kortest
