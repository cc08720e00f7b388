#pragma once
// AUFX lists for VIP fixtures: an effect list of two nested chains holding one effect the
// factory makes and one it cannot, raw chunks kept on a record, and every chunk of some ids
// collected from a written file to compare two saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../effects/ChunkFixtures.h"
#include "RiffWalker.h"
#include "core/RawChunks.h"
#include "platform/base/Mmio.h"
#include "project/ProjectFile.h"

namespace fxlists {

using Bytes = std::vector<uint8_t>;

inline uint32_t Four(const char* s) { return plat::FourCC(s[0], s[1], s[2], s[3]); }

// The data of an AUFX list: a chain holding a chain of `known` (a whole AFXE list) followed
// by an effect of `unknownType` with one parameter.
inline Bytes UnknownEffect(int32_t unknownType) {
    return fxfile::Afxe(0x0A000001, unknownType, 1, 3, fxfile::Afxp(4, "depth", 0, 1, 0, 0.25f), 1);
}
inline Bytes EffectList(const Bytes& known, int32_t unknownType) {
    using namespace fxfile;
    const int32_t v = 0x0A000001;
    return PayloadOf(List("AUFX", Afxe(v, 1, 0, 2, Afxe(v, 1, 0, 2, Cat({known, UnknownEffect(unknownType)}), 2), 1)));
}

inline void Keep(RawChunk** chain, int32_t place, const char* id, const Bytes& data, const char* listType = nullptr) {
    ASSERT_NE(nullptr, AppendRawChunk(chain, listType ? kCkLIST : Four(id), listType ? Four(listType) : 0, place,
                                      data.data(), int32_t(data.size())));
}

// Every chunk of these ids in the file, with where it stands and its bytes.
struct Seen {
    std::string where;
    Bytes bytes;
    bool operator==(const Seen&) const = default;
};
inline void Collect(const kortest::RiffFile& f, const kortest::RiffNode& node, const std::string& path,
                    const std::vector<std::string>& ids, std::vector<Seen>* out) {
    for (const kortest::RiffNode& c : node.children) {
        const std::string name = c.id == "LIST" ? c.listType : c.id;
        const std::string where = path + "/" + name;
        if (std::find(ids.begin(), ids.end(), name) != ids.end())
            out->push_back({where, Bytes(f.bytes.begin() + std::ptrdiff_t(c.dataOffset),
                                         f.bytes.begin() + std::ptrdiff_t(c.dataOffset + c.size))});
        else if (c.id == "LIST")
            Collect(f, c, where, ids, out);
    }
}
inline std::vector<Seen> CollectFile(const std::string& path, const std::vector<std::string>& ids) {
    const kortest::RiffFile f = kortest::ReadRiff(path, "TOLM");
    EXPECT_TRUE(f.errors.empty());
    std::vector<Seen> seen;
    Collect(f, f.root, "", ids, &seen);
    return seen;
}

} // namespace fxlists
