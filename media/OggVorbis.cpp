// Ogg Vorbis over the libraries opened at run time: vorbisfile decodes for the reader, libogg,
// libvorbis and libvorbisenc encode for the exporter. Our own walk of the first pages tells an
// Ogg Vorbis file without the decoder, so a missing library shows the media-driver message.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include "media/OggVorbis.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/services/DialogsService.h"
#include "media/Exporter.h"
#include "media/MediaFile.h"
#include "media/ReaderFactory.h"
#include "media/RuntimeLibrary.h"

namespace {

constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxRate = 1000000;
// A Vorbis packet of a byte or two can stand for up to 4096 frames (half the longest block).
constexpr int64_t kMaxFramesPerByte = 4096;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void OggVorbisPutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Weakly shared, so a library installed later is found and the last user frees it.
template <class L>
std::shared_ptr<L> SharedLibrary() {
    static std::mutex lock;
    static std::weak_ptr<L> shared;
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<L> l = shared.lock();
    if (!l) {
        l = std::make_shared<L>();
        if (!l->ok) return nullptr;
        shared = l;
    }
    return l;
}

// ---------------------------------------------------------------- the reader

constexpr const char* kVorbisFileName = "libvorbisfile.so.3";

struct VorbisFile {
    RuntimeLibrary lib{kVorbisFileName};
    decltype(&ov_open_callbacks) open = nullptr;
    decltype(&ov_clear) clear = nullptr;
    decltype(&ov_info) info = nullptr;
    decltype(&ov_streams) streams = nullptr;
    decltype(&ov_pcm_total) pcmTotal = nullptr;
    decltype(&ov_bitrate) bitrate = nullptr;
    decltype(&ov_pcm_seek) pcmSeek = nullptr;
    decltype(&ov_read) read = nullptr;
    bool ok = false;
    VorbisFile() {
        ok = lib.Bind(open, "ov_open_callbacks") && lib.Bind(clear, "ov_clear") && lib.Bind(info, "ov_info") &&
             lib.Bind(streams, "ov_streams") && lib.Bind(pcmTotal, "ov_pcm_total") && lib.Bind(bitrate, "ov_bitrate") &&
             lib.Bind(pcmSeek, "ov_pcm_seek") && lib.Bind(read, "ov_read");
    }
};

// The decoder library of the reader, kept for the process once loaded: readers are made per
// file, and one made for each short file paid the loading every time. Null while hidden or
// missing (a failure is not kept, so a library installed later is found).
std::shared_ptr<VorbisFile> VorbisFileLibrary() {
    if (IsRuntimeLibraryHidden(kVorbisFileName)) return nullptr;
    static std::mutex lock;
    static std::shared_ptr<VorbisFile> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared) {
        auto l = std::make_shared<VorbisFile>();
        if (!l->ok) return nullptr;
        shared = l;
    }
    return shared;
}

struct IdHeader {
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t nominal = 0;  // bits per second, 0 unknown
};

// The identification header of the first Vorbis stream among the opening (BOS) pages.
bool FindVorbisId(const MediaFile& f, IdHeader* out) {
    int64_t at = 0;
    for (int page = 0; page < 32 && at < (1 << 16); ++page) {
        uint8_t h[27 + 255];
        if (f.ReadAt(at, h, 27) != 27 || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return false;
        if (!(h[5] & 2)) return false;  // past the opening pages
        const int32_t segments = h[26];
        if (f.ReadAt(at + 27, h + 27, segments) != segments) return false;
        int64_t body = 0, first = 0;
        bool ended = false;
        for (int32_t i = 0; i < segments; ++i) {
            body += h[27 + i];
            if (!ended) first += h[27 + i];
            if (h[27 + i] < 255) ended = true;
        }
        const int64_t bodyAt = at + 27 + segments;
        uint8_t p[30];
        if (first >= 30 && f.ReadAt(bodyAt, p, 30) == 30 && p[0] == 1 && std::memcmp(p + 1, "vorbis", 6) == 0) {
            const int64_t rate = Le32(p + 12);
            if (Le32(p + 7) != 0 || p[11] < 1 || p[11] > kMaxChannels || rate < 1 || rate > kMaxRate) return false;
            out->channels = p[11];
            out->rate = int32_t(rate);
            const int32_t nominal = int32_t(Le32(p + 20));
            out->nominal = nominal > 0 ? nominal : 0;
            return true;
        }
        at = bodyAt + body;
    }
    return false;
}

// ---------------------------------------------------------------- the setup header

// The bits of a Vorbis header packet, least significant first; reading past the end fails.
class Bits {
public:
    Bits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool Get(int32_t count, uint32_t* v) {
        uint32_t r = 0;
        for (int32_t i = 0; i < count; ++i, ++at_) {
            if (at_ >> 3 >= n_) return false;
            r |= uint32_t((p_[at_ >> 3] >> (at_ & 7)) & 1) << i;
        }
        *v = r;
        return true;
    }
    bool Skip(uint64_t count) {
        if (count > uint64_t(n_) * 8 - at_) return false;
        at_ += count;
        return true;
    }

private:
    const uint8_t* p_;
    size_t n_;
    uint64_t at_ = 0;
};

int32_t ILog(uint32_t v) {
    int32_t n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

// The greatest r with r^dimensions <= entries.
uint64_t Lookup1Values(uint32_t entries, uint32_t dimensions) {
    auto fits = [&](uint64_t r) {
        if (r <= 1) return r <= entries;
        uint64_t p = 1;
        for (uint32_t i = 0; i < dimensions; ++i)
            if ((p *= r) > entries) return false;
        return true;
    };
    uint64_t r = uint64_t(std::pow(double(entries), 1.0 / dimensions));
    while (r > 0 && !fits(r)) --r;
    while (fits(r + 1)) ++r;
    return r;
}

struct Book {
    uint32_t dimensions = 0;
    uint64_t used = 0;  // entries with a codeword
};

bool ReadBook(Bits& b, Book* book) {
    uint32_t sync = 0, dimensions = 0, entries = 0, ordered = 0, v = 0;
    if (!b.Get(24, &sync) || sync != 0x564342 || !b.Get(16, &dimensions) || !b.Get(24, &entries) || !b.Get(1, &ordered))
        return false;
    book->dimensions = dimensions;
    // The codeword lengths must fill the code tree exactly (2^-length over the used entries sums
    // to one), save a book of a single used entry.
    constexpr uint64_t kWhole = uint64_t(1) << 32;
    uint64_t filled = 0, used = 0;
    auto add = [&](uint64_t number, uint32_t length) {
        used += number;
        filled += number << (32 - length);
        return filled <= kWhole;
    };
    if (!ordered) {
        uint32_t sparse = 0;
        if (!b.Get(1, &sparse)) return false;
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t flag = 1;
            if (sparse && !b.Get(1, &flag)) return false;
            if (flag && (!b.Get(5, &v) || !add(1, v + 1))) return false;
        }
    } else {
        if (!b.Get(5, &v)) return false;
        for (uint32_t at = 0, length = v + 1; at < entries; ++length) {
            uint32_t number = 0;
            if (!b.Get(ILog(entries - at), &number) || number > entries - at) return false;
            if (number && (length > 32 || !add(number, length))) return false;
            at += number;
        }
    }
    if (used > 1 && filled != kWhole) return false;
    book->used = used;
    uint32_t lookup = 0;
    if (!b.Get(4, &lookup) || lookup > 2) return false;
    if (lookup == 0) return true;
    uint32_t valueBits = 0, sequence = 0;
    if (!b.Skip(64) || !b.Get(4, &valueBits) || !b.Get(1, &sequence)) return false;
    if (dimensions == 0) return false;
    const uint64_t values = lookup == 1 ? Lookup1Values(entries, dimensions) : uint64_t(entries) * dimensions;
    return b.Skip(values * (valueBits + 1));
}

// A Vorbis setup header as the format allows it: every field inside its limits, every number
// naming a book, floor, residue or mapping that exists, and the books a floor or residue reads
// vectors or classifications with at least one wide (the decoder divides by that width).
bool SetupHeaderAllowed(const uint8_t* packet, size_t size, int32_t channels) {
    if (size < 7 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0) return false;
    Bits b(packet + 7, size - 7);
    uint32_t v = 0, count = 0;
    std::vector<Book> books;
    if (!b.Get(8, &count)) return false;
    books.resize(count + 1);
    for (Book& book : books)
        if (!ReadBook(b, &book)) return false;
    auto book = [&](uint32_t n, bool wide) {
        return n < books.size() && (!wide || (books[n].dimensions > 0 && books[n].used > 0));
    };
    if (!b.Get(6, &count)) return false;
    for (uint32_t i = 0; i <= count; ++i)
        if (!b.Get(16, &v) || v != 0) return false;
    uint32_t floors = 0;
    if (!b.Get(6, &floors)) return false;
    for (uint32_t i = 0; i <= floors; ++i) {
        uint32_t type = 0;
        if (!b.Get(16, &type) || type > 1) return false;
        if (type == 0) {
            if (!b.Skip(8 + 16 + 16 + 6 + 8) || !b.Get(4, &count)) return false;
            for (uint32_t k = 0; k <= count; ++k)
                if (!b.Get(8, &v) || !book(v, true)) return false;
            continue;
        }
        uint32_t partitions = 0;
        if (!b.Get(5, &partitions)) return false;
        uint32_t classOf[32] = {}, maxClass = 0;
        for (uint32_t k = 0; k < partitions; ++k) {
            if (!b.Get(4, &classOf[k])) return false;
            maxClass = std::max(maxClass, classOf[k]);
        }
        uint32_t dimensions[16] = {};
        for (uint32_t c = 0; partitions && c <= maxClass; ++c) {
            uint32_t subclasses = 0;
            if (!b.Get(3, &dimensions[c]) || !b.Get(2, &subclasses)) return false;
            ++dimensions[c];
            if (subclasses && (!b.Get(8, &v) || !book(v, false))) return false;
            for (uint32_t k = 0; k < (1u << subclasses); ++k)
                if (!b.Get(8, &v) || (v > 0 && !book(v - 1, false))) return false;
        }
        uint32_t rangeBits = 0;
        if (!b.Skip(2) || !b.Get(4, &rangeBits)) return false;
        for (uint32_t k = 0; k < partitions; ++k)
            if (!b.Skip(uint64_t(dimensions[classOf[k]]) * rangeBits)) return false;
    }
    uint32_t residues = 0;
    if (!b.Get(6, &residues)) return false;
    for (uint32_t i = 0; i <= residues; ++i) {
        uint32_t type = 0, classifications = 0, cascade[64] = {};
        if (!b.Get(16, &type) || type > 2 || !b.Skip(24 + 24 + 24) || !b.Get(6, &classifications) || !b.Get(8, &v) ||
            !book(v, true))
            return false;
        ++classifications;
        for (uint32_t c = 0; c < classifications; ++c) {
            uint32_t low = 0, flag = 0, high = 0;
            if (!b.Get(3, &low) || !b.Get(1, &flag) || (flag && !b.Get(5, &high))) return false;
            cascade[c] = high * 8 + low;
        }
        for (uint32_t c = 0; c < classifications; ++c)
            for (int32_t k = 0; k < 8; ++k)
                if ((cascade[c] >> k & 1) && (!b.Get(8, &v) || !book(v, true))) return false;
    }
    uint32_t mappings = 0;
    if (!b.Get(6, &mappings)) return false;
    const int32_t channelBits = ILog(uint32_t(channels - 1));
    for (uint32_t i = 0; i <= mappings; ++i) {
        uint32_t type = 0, flag = 0, submaps = 1;
        if (!b.Get(16, &type) || type != 0 || !b.Get(1, &flag)) return false;
        if (flag) {
            if (!b.Get(4, &submaps)) return false;
            ++submaps;
        }
        if (!b.Get(1, &flag)) return false;
        if (flag) {
            if (!b.Get(8, &count)) return false;
            for (uint32_t k = 0; k <= count; ++k) {
                uint32_t magnitude = 0, angle = 0;
                if (!b.Get(channelBits, &magnitude) || !b.Get(channelBits, &angle) || magnitude == angle ||
                    magnitude >= uint32_t(channels) || angle >= uint32_t(channels))
                    return false;
            }
        }
        if (!b.Get(2, &v) || v != 0) return false;
        if (submaps > 1)
            for (int32_t c = 0; c < channels; ++c)
                if (!b.Get(4, &v) || v >= submaps) return false;
        for (uint32_t k = 0; k < submaps; ++k)
            if (!b.Skip(8) || !b.Get(8, &v) || v > floors || !b.Get(8, &v) || v > residues) return false;
    }
    if (!b.Get(6, &count)) return false;
    for (uint32_t i = 0; i <= count; ++i) {
        uint32_t window = 0, transform = 0;
        if (!b.Skip(1) || !b.Get(16, &window) || !b.Get(16, &transform) || window != 0 || transform != 0 ||
            !b.Get(8, &v) || v > mappings)
            return false;
    }
    return b.Get(1, &v) && v == 1;
}

uint32_t OggPageCrc(const uint8_t* p, size_t n) {
    // Four tables, so four bytes take four look-ups and one load (the file's walk sums every page).
    static const auto table = [] {
        std::array<std::array<uint32_t, 256>, 4> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[0][i] = r;
        }
        for (size_t k = 1; k < 4; ++k)
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
        return t;
    }();
    uint32_t crc = 0;
    auto add = [&crc](const uint8_t* from, const uint8_t* to) {
        for (; to - from >= 4; from += 4) {
            const uint32_t x = crc ^ (uint32_t(from[0]) << 24 | uint32_t(from[1]) << 16 | uint32_t(from[2]) << 8 | from[3]);
            crc = table[3][x >> 24] ^ table[2][(x >> 16) & 0xFF] ^ table[1][(x >> 8) & 0xFF] ^ table[0][x & 0xFF];
        }
        for (; from < to; ++from) crc = (crc << 8) ^ table[0][((crc >> 24) & 0xFF) ^ *from];
    };
    // The checksum's own field counts as zero.
    static const uint8_t zero[4] = {};
    add(p, p + std::min<size_t>(n, 22));
    if (n <= 22) return crc;
    add(zero, zero + std::min<size_t>(n - 22, 4));
    if (n > 26) add(p + 26, p + n);
    return crc;
}

// The next "OggS" at or after from, else -1.
int64_t NextCapture(const MediaFile& f, int64_t from) {
    uint8_t buf[4096];
    for (int64_t at = from; at + 4 <= f.Size();) {
        const int64_t n = f.ReadAt(at, buf, sizeof buf);
        if (n < 4) return -1;
        // Candidates by their first letter: a comparison at every byte was most of a damaged file's walk.
        for (const uint8_t* c = buf; (c = static_cast<const uint8_t*>(std::memchr(c, 'O', size_t(buf + n - 3 - c)))) != nullptr; ++c)
            if (c[1] == 'g' && c[2] == 'g' && c[3] == 'S') return at + (c - buf);
        at += n - 3;
    }
    return -1;
}

// The pages of a file whose checksums hold, in order, as the decoder's page layer takes them.
struct PageNote {
    uint32_t serial = 0, sequence = 0;
    bool opening = false;
    bool vorbisId = false;  // the first packet, whole in the page, is a Vorbis identification header
    int32_t ends = 0;       // packets ending in the page
};

// Every Vorbis stream's setup header in the file (each link of a chained file has its own),
// taken from pages whose checksums hold, as the decoder takes them. A stream whose header pages
// are missing or out of order is left to the decoder, which refuses it. Every page's checksum is
// tested, as the decoder's page layer does: a damaged page's stated length may reach over the
// pages that follow it. The pages are noted; unsure is set by a page of another version, which
// the page layer takes but no stream does; reached is the number of pages before the first
// capture whose page would end past the end of the file (the page layer, reading on to the end,
// waits for the rest of that page and takes none after it).
bool SetupHeadersAllowed(const MediaFile& f, std::vector<PageNote>* notes, bool* unsure, size_t* reached) {
    struct Stream {
        uint32_t serial = 0;
        int32_t channels = 0, packets = 0;
        uint32_t next = 0;
        std::vector<uint8_t> setup;
        bool done = false;
    };
    constexpr size_t kMaxSetup = size_t(1) << 24;
    std::vector<Stream> streams;
    std::vector<uint8_t> page;
    *unsure = false;
    notes->clear();
    *reached = SIZE_MAX;
    for (int64_t at = 0; at >= 0 && at + 27 <= f.Size();) {
        // The header with the longest segment table at once, then the rest of the page.
        uint8_t h[27 + 255];
        const int64_t got = f.ReadAt(at, h, sizeof h);
        const int32_t segments = got >= 27 ? h[26] : -1;
        const bool capture = segments >= 0 && std::memcmp(h, "OggS", 4) == 0;
        if (!capture || got < 27 + segments) {
            if (capture && *reached == SIZE_MAX) *reached = notes->size();
            at = NextCapture(f, at + 1);
            continue;
        }
        int64_t length = 27 + segments;
        for (int32_t i = 0; i < segments; ++i) length += h[27 + i];
        if (at + length > f.Size() && *reached == SIZE_MAX) *reached = notes->size();
        page.resize(size_t(length));
        const int64_t held = std::min(got, length);
        std::memcpy(page.data(), h, size_t(held));
        if ((length > held && f.ReadAt(at + held, page.data() + held, length - held) != length - held) ||
            OggPageCrc(page.data(), page.size()) != Le32(h + 22)) {
            at = NextCapture(f, at + 1);
            continue;
        }
        at += length;
        if (h[4] != 0) {
            *unsure = true;
            continue;
        }
        const uint32_t serial = Le32(h + 14), sequence = Le32(h + 18);
        const uint8_t* body = page.data() + 27 + segments;
        {
            PageNote n;
            n.serial = serial;
            n.sequence = sequence;
            n.opening = (h[5] & 2) != 0;
            int32_t first = 0, i = 0;
            for (; i < segments && h[27 + i] == 255; ++i) first += 255;
            n.vorbisId = i < segments && first + h[27 + i] >= 7 && body[0] == 1 && std::memcmp(body + 1, "vorbis", 6) == 0;
            for (i = 0; i < segments; ++i) n.ends += h[27 + i] < 255;
            notes->push_back(n);
        }
        auto s = std::find_if(streams.begin(), streams.end(), [&](const Stream& x) { return x.serial == serial; });
        // A later link may begin a stream again under the same serial number.
        const bool opening = (h[5] & 2) && (s == streams.end() || s->done);
        if (!opening && (s == streams.end() || s->done)) continue;
        if (opening) {
            if (length - 27 - segments < 30 || body[0] != 1 || std::memcmp(body + 1, "vorbis", 6) != 0 || body[11] < 1)
                continue;
            if (s == streams.end()) s = streams.insert(s, Stream{});
            *s = Stream{serial, body[11], 0, sequence, {}, false};
        }
        if (sequence != s->next) {
            s->done = true;
            continue;
        }
        ++s->next;
        for (int32_t i = 0; i < segments && !s->done; body += h[27 + i], ++i) {
            if (s->packets == 2) {
                if (s->setup.size() + h[27 + i] > kMaxSetup) {
                    s->done = true;
                    break;
                }
                s->setup.insert(s->setup.end(), body, body + h[27 + i]);
            }
            if (h[27 + i] < 255 && ++s->packets == 3) {
                if (!SetupHeaderAllowed(s->setup.data(), s->setup.size(), s->channels)) return false;
                s->done = true;
                std::vector<uint8_t>().swap(s->setup);
            }
        }
    }
    return true;
}

// Whether the headers of a link taken from the page at `from` (as the decoder takes them when its
// search for a link start lands there) cannot be had: the page does not open a stream, none of the
// link's opening pages begins a Vorbis stream, or that stream's pages end, or skip a sequence
// number, before its three header packets.
bool LinkHeadersMissingFrom(const std::vector<PageNote>& p, size_t from) {
    size_t head = from;
    for (; head < p.size() && p[head].opening && !p[head].vorbisId; ++head) {
    }
    if (!p[from].opening || head == p.size() || !p[head].opening) return true;
    int32_t packets = p[head].ends;
    uint32_t next = p[head].sequence + 1;
    for (size_t k = head + 1; k < p.size() && packets < 3; ++k) {
        if (p[k].serial != p[head].serial) continue;
        if (p[k].sequence != next++) return true;
        packets += p[k].ends;
    }
    return packets < 3;
}

// Whether a later link of a chained file lacks its headers where the decoder looks for them.
// The decoder reads a file as chained when its last page belongs to none of the first link's
// streams, and searches for where the next link begins: it refuses the file when that link's
// headers cannot be had (see above), but keeps what it took from the broken link. The reader
// refuses such a file first, in two cases it can tell without the decoder's search:
// - the second link's headers cannot be had from any page the search could land on (any page
//   after the first link's opening pages whose stream is none of the first link's);
// - the links follow one another cleanly (no page of an earlier link, or of no link, after a
//   link began, no serial number used again), so the search finds each link where it begins,
//   and one of them lacks its headers.
// Other files are left to the decoder.
bool LaterLinkHeadersMissing(const std::vector<PageNote>& p, size_t reached, int64_t fileSize) {
    if (p.empty() || !p[0].opening) return false;
    auto in = [](const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    std::vector<uint32_t> first;
    size_t body = 0;
    for (; body < p.size() && p[body].opening; ++body)
        if (!in(first, p[body].serial)) first.push_back(p[body].serial);
    // The decoder finds the last page searching a stretch at the end of the file, from a page
    // boundary on: in a small file that stretch is the whole file, and a page ending past the end
    // hides the pages after it. In a larger one the reader cannot tell where that stretch begins.
    constexpr int64_t kWholeFileSearched = 65536;
    const bool endKnown = reached >= p.size() || fileSize <= kWholeFileSearched;
    const size_t lastSeen = std::min(reached, p.size()) - (reached == 0 ? 0 : 1);
    if (reached < p.size()) {
        if (reached == 0) return false;
        if (fileSize > kWholeFileSearched && in(first, p[reached - 1].serial) != in(first, p.back().serial)) return false;
        if (in(first, p[reached - 1].serial)) return false;
    } else if (in(first, p.back().serial)) {
        return false;
    }
    // Every place the search could land.
    bool anywhere = true;
    int32_t starts = 0;
    for (size_t i = body; i < p.size() && anywhere; ++i) {
        if (in(first, p[i].serial) || !p[i].opening) continue;
        // A few opening pages at most in a file that is not made to be slow.
        if (++starts > 64) return false;
        anywhere = LinkHeadersMissingFrom(p, i);
    }
    if (anywhere) return true;
    // Clean links, each checked where it begins.
    std::vector<uint32_t> earlier, current;
    bool opening = false, missing = false;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i].opening && !opening && !in(current, p[i].serial)) {
            // A link after the decoder's last page is not searched for.
            if (i > 0 && LinkHeadersMissingFrom(p, i)) {
                if (i <= lastSeen) missing = true;
                else if (!endKnown) return false;
            }
            earlier.insert(earlier.end(), current.begin(), current.end());
            current.clear();
            opening = true;
        }
        if (p[i].opening && opening) {
            if (in(current, p[i].serial) || in(earlier, p[i].serial)) return false;
            current.push_back(p[i].serial);
        } else if (!p[i].opening) {
            opening = false;
            if (!in(current, p[i].serial)) return false;
        }
    }
    return missing;
}

// vorbisfile reads through our file at its own position.
struct Source {
    MediaFile file;
    int64_t pos = 0;
};

size_t SourceRead(void* ptr, size_t size, size_t count, void* data) {
    auto* s = static_cast<Source*>(data);
    if (size == 0) return 0;
    const int64_t n = s->file.ReadAt(s->pos, ptr, int64_t(size * count));
    if (n <= 0) return 0;
    s->pos += n;
    return size_t(n) / size;
}

int SourceSeek(void* data, ogg_int64_t offset, int whence) {
    auto* s = static_cast<Source*>(data);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->file.Size();
    if (offset > INT64_MAX - base || base + offset < 0) return -1;
    s->pos = base + offset;
    return 0;
}

long SourceTell(void* data) { return long(static_cast<Source*>(data)->pos); }

class OggReader final : public AudioReader2 {
public:
    ~OggReader() override { Close(); }

    int32_t Probe(const char* path) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (open_) return 0;
        MediaFile f;
        IdHeader id;
        if (!f.Open(path) || !FindVorbisId(f, &id)) return 1;
        Describe(id.channels, id.rate, id.nominal, 0);
        return 0;
    }

    int32_t Open(const char* path, const ReaderExtraBlock*, int32_t, WorkSimpleCallback*) override {
        std::lock_guard<std::mutex> guard(lock_);
        CloseLocked();
        IdHeader id;
        lib_ = VorbisFileLibrary();
        // A setup header the format does not allow is refused here: the decoder trusts it (and divides
        // by a classification book's width of zero).
        std::vector<PageNote> pages;
        bool unsure = false;
        size_t reached = 0;
        if (!lib_ || !source_.file.Open(path) || !FindVorbisId(source_.file, &id) ||
            !SetupHeadersAllowed(source_.file, &pages, &unsure, &reached) ||
            (!unsure && LaterLinkHeadersMissing(pages, reached, source_.file.Size()))) {
            CloseLocked();
            return kReaderFailed;
        }
        source_.pos = 0;
        const ov_callbacks io{SourceRead, SourceSeek, nullptr, SourceTell};
        if (lib_->open(&source_, &vf_, nullptr, 0, io) != 0) {
            lib_.reset();
            CloseLocked();
            return kReaderFailed;
        }
        vfOpen_ = true;
        // Links of another format would come out interleaved wrongly: such files are refused.
        const vorbis_info* first = lib_->info(&vf_, 0);
        const long links = lib_->streams(&vf_);
        bool same = first && first->channels >= 1 && first->channels <= kMaxChannels && first->rate >= 1 &&
                    first->rate <= kMaxRate && links >= 1;
        for (long i = 1; same && i < links; ++i) {
            const vorbis_info* vi = lib_->info(&vf_, int(i));
            same = vi && vi->channels == first->channels && vi->rate == first->rate;
        }
        const int64_t total = same ? int64_t(lib_->pcmTotal(&vf_, -1)) : -1;
        if (total < 0 || total / kMaxFramesPerByte > source_.file.Size()) {
            CloseLocked();
            return kReaderFailed;
        }
        // The nominal rate, else the average over the file (a file may leave it unset).
        const long rate = first->bitrate_nominal > 0 ? first->bitrate_nominal : lib_->bitrate(&vf_, -1);
        Describe(first->channels, int32_t(first->rate), rate > 0 ? int32_t(std::min<long>(rate, INT32_MAX)) : 0, total);
        position_ = 0;
        open_ = true;
        return kReaderOk;
    }

    int32_t Close() override {
        std::lock_guard<std::mutex> guard(lock_);
        CloseLocked();
        return kReaderOk;
    }

    int32_t GetInfo(AudioReaderInfo* info, int32_t) override {
        if (!info) return kReaderNoPointer;
        std::lock_guard<std::mutex> guard(lock_);
        if (!described_) return kReaderFailed;
        info->ri_Valid = 0xF3;
        info->ri_FileKind = kRfOgg;
        info->ri_Caps = 0;
        info->ri_Length = length_;
        info->ri_Format = format_;
        info->ri_BitRate = bitRate_ / 1000;
        std::snprintf(info->ri_Description, sizeof info->ri_Description, "%d Hz, %s, %d kBit/s", int32_t(format_.wf_Rate),
                      format_.wf_Channels == 1 ? "Mono" : "Stereo", bitRate_ / 1000);
        info->ri_ExtraKind = kExtraWaveFormat;
        info->ri_ExtraBytes = int32_t(sizeof format_);
        info->ri_Extra = &format_;
        return kReaderOk;
    }

    int32_t Read(int64_t pos, void* buffer, int32_t* bytes, int32_t) override {
        if (!buffer || !bytes || *bytes < 0 || pos < 0) return kReaderFailed;
        std::lock_guard<std::mutex> guard(lock_);
        if (!open_) return kReaderFailed;
        const int32_t align = format_.wf_BlockAlign;
        const int32_t want = *bytes / align * align;
        *bytes = 0;
        if (pos != position_) {
            if (pos > length_ || lib_->pcmSeek(&vf_, pos) != 0) {
                // Where the decoder stands now is not known: the next read seeks again.
                position_ = -1;
                return kReaderOk;
            }
            position_ = pos;
        }
        auto* out = static_cast<char*>(buffer);
        int32_t done = 0, holes = 0;
        while (done < want) {
            int link = 0;
            const long n = lib_->read(&vf_, out + done, want - done, 0, 2, 1, &link);
            if (n == OV_HOLE && ++holes < 64) continue;
            if (n <= 0) break;
            done += int32_t(n);
        }
        *bytes = done;
        position_ += done / align;
        return kReaderOk;
    }

private:
    void Describe(int32_t channels, int32_t rate, int32_t bitRate, int64_t length) {
        format_ = ReaderWaveFormat{1, uint16_t(channels), uint32_t(rate), uint32_t(rate) * uint32_t(channels) * 2,
                                   uint16_t(channels * 2), 16, 0};
        bitRate_ = bitRate;
        length_ = length;
        described_ = true;
    }

    void CloseLocked() {
        if (vfOpen_ && lib_) lib_->clear(&vf_);
        vfOpen_ = false;
        lib_.reset();
        source_.file.Close();
        source_.pos = 0;
        open_ = described_ = false;
        length_ = position_ = 0;
    }

    std::mutex lock_;
    std::shared_ptr<VorbisFile> lib_;
    Source source_;
    OggVorbis_File vf_{};
    bool vfOpen_ = false, open_ = false, described_ = false;
    ReaderWaveFormat format_{};
    int32_t bitRate_ = 0;
    int64_t length_ = 0, position_ = 0;
};

// ---------------------------------------------------------------- the exporter

struct VorbisEncoder {
    RuntimeLibrary ogg{"libogg.so.0"};
    RuntimeLibrary vorbis{"libvorbis.so.0"};
    RuntimeLibrary enc{"libvorbisenc.so.2"};
    decltype(&ogg_stream_flush) streamFlush = nullptr;
    decltype(&ogg_stream_packetin) packetIn = nullptr;
    decltype(&ogg_stream_init) streamInit = nullptr;
    decltype(&ogg_stream_pageout) pageOut = nullptr;
    decltype(&ogg_stream_clear) streamClear = nullptr;
    decltype(&vorbis_analysis_init) analysisInit = nullptr;
    decltype(&vorbis_analysis_headerout) headerOut = nullptr;
    decltype(&vorbis_block_init) blockInit = nullptr;
    decltype(&vorbis_info_init) infoInit = nullptr;
    decltype(&vorbis_info_clear) infoClear = nullptr;
    decltype(&vorbis_comment_init) commentInit = nullptr;
    decltype(&vorbis_comment_clear) commentClear = nullptr;
    decltype(&vorbis_dsp_clear) dspClear = nullptr;
    decltype(&vorbis_block_clear) blockClear = nullptr;
    decltype(&vorbis_analysis_wrote) wrote = nullptr;
    decltype(&vorbis_analysis_buffer) buffer = nullptr;
    decltype(&vorbis_bitrate_flushpacket) flushPacket = nullptr;
    decltype(&vorbis_bitrate_addblock) addBlock = nullptr;
    decltype(&vorbis_analysis) analysis = nullptr;
    decltype(&vorbis_analysis_blockout) blockOut = nullptr;
    decltype(&vorbis_encode_init) encodeInit = nullptr;
    decltype(&vorbis_encode_init_vbr) encodeInitVbr = nullptr;
    bool ok = false;
    VorbisEncoder() {
        ok = ogg.Bind(streamFlush, "ogg_stream_flush") && ogg.Bind(packetIn, "ogg_stream_packetin") &&
             ogg.Bind(streamInit, "ogg_stream_init") && ogg.Bind(pageOut, "ogg_stream_pageout") &&
             ogg.Bind(streamClear, "ogg_stream_clear") && vorbis.Bind(analysisInit, "vorbis_analysis_init") &&
             vorbis.Bind(headerOut, "vorbis_analysis_headerout") && vorbis.Bind(blockInit, "vorbis_block_init") &&
             vorbis.Bind(infoInit, "vorbis_info_init") && vorbis.Bind(infoClear, "vorbis_info_clear") &&
             vorbis.Bind(commentInit, "vorbis_comment_init") && vorbis.Bind(commentClear, "vorbis_comment_clear") &&
             vorbis.Bind(dspClear, "vorbis_dsp_clear") && vorbis.Bind(blockClear, "vorbis_block_clear") &&
             vorbis.Bind(wrote, "vorbis_analysis_wrote") && vorbis.Bind(buffer, "vorbis_analysis_buffer") &&
             vorbis.Bind(flushPacket, "vorbis_bitrate_flushpacket") && vorbis.Bind(addBlock, "vorbis_bitrate_addblock") &&
             vorbis.Bind(analysis, "vorbis_analysis") && vorbis.Bind(blockOut, "vorbis_analysis_blockout") &&
             enc.Bind(encodeInit, "vorbis_encode_init") && enc.Bind(encodeInitVbr, "vorbis_encode_init_vbr");
    }
};

// Stream serial numbers: our own generator, so two files begun in the same second differ.
int32_t NextSerial() {
    static std::atomic<uint64_t> state{[] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return uint64_t(ts.tv_sec) * 1000000007ull ^ uint64_t(ts.tv_nsec) ^ (uint64_t(getpid()) << 32);
    }()};
    uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return int32_t(uint32_t(z ^ (z >> 31)));
}

constexpr int32_t kChunkFrames = 1024;

class OggExporter final : public VideoExport2 {
public:
    explicit OggExporter(std::shared_ptr<VorbisEncoder> lib) : lib_(std::move(lib)) {}
    ~OggExporter() override {
        if (opened_) Close(nullptr);
    }

    // The dialog's Cancel keeps the settings; the result is 0 either way.
    int32_t Configure(const void*, void*, uint32_t flags) override {
        if (flags & kCfNoPcmTargets) return kReaderOk;
        OggExportSettings& s = SharedOggExportSettings();
        int32_t bitRate = s.oes_BitRate, channels = channels_, vbr = s.oes_Vbr;
        if (svc::dialogs::RunOggBitrateDialog(&bitRate, &channels, &vbr)) {
            s.oes_BitRate = std::clamp(bitRate, 46000, 500000);
            s.oes_Vbr = vbr ? 1 : 0;
            channels_ = channels == 1 ? 1 : 2;
            chosen_ = true;
        }
        return kReaderOk;
    }

    int32_t SetStreamInfo(const ReaderWaveFormat* source, int32_t flags) override {
        if (source && (!chosen_ || (flags & 1))) channels_ = source->wf_Channels == 1 ? 1 : 2;
        return kReaderOk;
    }

    int32_t Describe(ExportDescription* d, ReaderWaveFormat*) override {
        if (!d) return kReaderOk;
        const int32_t kbit = SharedOggExportSettings().oes_BitRate / 1000;
        std::snprintf(d->ed_Text, sizeof d->ed_Text, "Ogg %d kBit/s %s", kbit, channels_ >= 2 ? "Stereo" : "Mono");
        DescribeAudioStream(d, kbit);
        d->ed_Frame[2] = 320;
        d->ed_Frame[3] = 240;
        d->ed_FrameRate = 12.0;
        d->ed_Reserved2 = 16;
        return kReaderOk;
    }

    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) override {
        if (!path || !source) return kReaderFailed;
        if (opened_) Close(nullptr);
        const int32_t bits = source->wf_Bits;
        if (source->wf_Channels < 1 || source->wf_Channels > 2 || source->wf_Rate < 1 || source->wf_Rate > uint32_t(kMaxRate) ||
            (bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return kReaderInvalidArg;
        input_ = *source;
        path_ = path;
        failed_ = false;
        file_ = std::fopen(path, "wb");
        if (!file_) return kReaderFailed;
        if (!StartStream()) {
            std::fclose(file_);
            file_ = nullptr;
            return kReaderFailed;
        }
        opened_ = true;
        return kReaderOk;
    }

    int32_t Close(ProjektInfo*) override {
        if (!opened_) return kReaderFailed;
        // End of stream: the last packets and the page that carries the final length.
        lib_->wrote(&vd_, 0);
        bool ok = PumpPages() && Flush();
        EndStream();
        ok = std::fclose(file_) == 0 && ok && !failed_;
        file_ = nullptr;
        opened_ = false;
        return ok ? kReaderOk : kReaderFailed;
    }

    int32_t Write(const ExportBlock& block) override {
        if (block.eb_Kind != kExportAudioFrames || !opened_ || block.eb_Frames < 0 || (!block.eb_Data && block.eb_Frames))
            return kReaderFailed;
        if (failed_) return kReaderFailed;
        const auto* in = static_cast<const uint8_t*>(block.eb_Data);
        const int32_t inChannels = input_.wf_Channels;
        const int32_t inBytes = input_.wf_Bits / 8;
        for (int32_t done = 0; done < block.eb_Frames;) {
            const int32_t n = std::min(kChunkFrames, block.eb_Frames - done);
            float** out = lib_->buffer(&vd_, kChunkFrames);
            const uint8_t* p = in + size_t(done) * size_t(inChannels * inBytes);
            for (int32_t i = 0; i < n; ++i) {
                const float l = Sample(p), r = inChannels == 2 ? Sample(p + inBytes) : l;
                p += inChannels * inBytes;
                if (channels_ == 1) {
                    out[0][i] = inChannels == 2 ? MonoOf(l, r) : l;
                } else {
                    out[0][i] = l;
                    out[1][i] = r;
                }
            }
            if (lib_->wrote(&vd_, n) != 0 || !PumpPages()) {
                failed_ = true;
                return kReaderFailed;
            }
            done += n;
        }
        if (block.eb_Taken) *block.eb_Taken = block.eb_Frames * inChannels * inBytes;
        return kReaderOk;
    }

    int32_t ShowResult() override {
        if (ExportShowFileHook && !path_.empty()) ExportShowFileHook(path_.c_str());
        return kReaderOk;
    }

    int32_t SetOptions(const void* block, int32_t bytes) override {
        if (!block) return kReaderNoPointer;
        FillOptions();
        std::memcpy(options_, block, size_t(std::clamp(bytes, 0, kOggOptionBytes)));
        OggExportSettings& s = SharedOggExportSettings();
        s.oes_Vbr = options_[0] ? 1 : 0;
        chosen_ = options_[1] != 0;
        channels_ = Le32(options_ + 4) == 1 ? 1 : 2;
        s.oes_BitRate = std::clamp(int32_t(Le32(options_ + 8)), 46000, 500000);
        maxRate_ = int32_t(Le32(options_ + 12));
        minRate_ = int32_t(Le32(options_ + 16));
        return kReaderOk;
    }

    int32_t GetOptions(const void** block, int32_t* bytes) override {
        FillOptions();
        if (block) *block = options_;
        if (bytes) *bytes = kOggOptionBytes;
        return kReaderOk;
    }

private:
    // One input sample as a float of full scale 1.0 (16-bit values / 32768).
    float Sample(const uint8_t* p) const {
        switch (input_.wf_Bits) {
        case 8: return float(int32_t(p[0]) - 128) / 128.0f;
        case 16: return float(int16_t(uint16_t(p[0] | (p[1] << 8)))) / 32768.0f;
        case 24: return float(int32_t(uint32_t(p[0] << 8) | uint32_t(p[1] << 16) | uint32_t(p[2]) << 24) / 256) / 8388608.0f;
        default: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        }
    }
    // Two 16-bit channels give (l + r) / 65536, as their sum exactly.
    static float MonoOf(float l, float r) { return float((double(l) + double(r)) * 0.5); }

    void FillOptions() {
        const OggExportSettings& s = SharedOggExportSettings();
        std::memset(options_, 0, sizeof options_);
        options_[0] = uint8_t(s.oes_Vbr ? 1 : 0);
        options_[1] = uint8_t(chosen_ ? 1 : 0);
        OggVorbisPutLe32(options_ + 4, uint32_t(channels_));
        OggVorbisPutLe32(options_ + 8, uint32_t(s.oes_BitRate));
        OggVorbisPutLe32(options_ + 12, uint32_t(maxRate_));
        OggVorbisPutLe32(options_ + 16, uint32_t(minRate_));
    }

    // Encoder set-up, the three header packets and their pages.
    bool StartStream() {
        const OggExportSettings& s = SharedOggExportSettings();
        lib_->infoInit(&vi_);
        const long rate = long(input_.wf_Rate);
        const int rc = s.oes_Vbr ? lib_->encodeInitVbr(&vi_, channels_, rate, float(OggQualityForBitRate(s.oes_BitRate)))
                                 : lib_->encodeInit(&vi_, channels_, rate, maxRate_, s.oes_BitRate, minRate_);
        if (rc != 0) {
            lib_->infoClear(&vi_);
            return false;
        }
        lib_->commentInit(&vc_);
        lib_->analysisInit(&vd_, &vi_);
        lib_->blockInit(&vd_, &vb_);
        lib_->streamInit(&os_, NextSerial());
        ogg_packet id{}, comment{}, code{};
        lib_->headerOut(&vd_, &vc_, &id, &comment, &code);
        lib_->packetIn(&os_, &id);
        lib_->packetIn(&os_, &comment);
        lib_->packetIn(&os_, &code);
        if (Flush()) return true;
        EndStream();
        return false;
    }

    // Every block the analysis yields, its packets into the stream and each finished page out.
    bool PumpPages() {
        while (lib_->blockOut(&vd_, &vb_) == 1) {
            lib_->analysis(&vb_, nullptr);
            lib_->addBlock(&vb_);
            ogg_packet op{};
            while (lib_->flushPacket(&vd_, &op) == 1) {
                lib_->packetIn(&os_, &op);
                ogg_page og{};
                while (lib_->pageOut(&os_, &og) != 0)
                    if (!WritePage(og)) return false;
            }
        }
        return !failed_;
    }

    bool Flush() {
        ogg_page og{};
        while (lib_->streamFlush(&os_, &og) != 0)
            if (!WritePage(og)) return false;
        return !failed_;
    }

    bool WritePage(const ogg_page& og) {
        if (failed_) return false;
        if (std::fwrite(og.header, 1, size_t(og.header_len), file_) != size_t(og.header_len) ||
            std::fwrite(og.body, 1, size_t(og.body_len), file_) != size_t(og.body_len))
            failed_ = true;
        return !failed_;
    }

    void EndStream() {
        lib_->streamClear(&os_);
        lib_->blockClear(&vb_);
        lib_->dspClear(&vd_);
        lib_->commentClear(&vc_);
        lib_->infoClear(&vi_);
    }

    std::shared_ptr<VorbisEncoder> lib_;
    std::string path_;
    FILE* file_ = nullptr;
    bool opened_ = false, failed_ = false, chosen_ = false;
    int32_t channels_ = 2;
    int32_t maxRate_ = -1, minRate_ = -1;
    ReaderWaveFormat input_{1, 2, 44100, 176400, 4, 16, 0};
    uint8_t options_[kOggOptionBytes] = {};
    vorbis_info vi_{};
    vorbis_comment vc_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    ogg_stream_state os_{};
};

}  // namespace

double OggQualityForBitRate(int32_t bitsPerSecond) {
    const double kbit = std::clamp(double(bitsPerSecond) / 1000.0, 46.0, 500.0);
    return std::min(1.0, std::sqrt((kbit - 46.0) * 0.002202643));
}

OggExportSettings& SharedOggExportSettings() {
    static OggExportSettings settings{128000, 1};
    return settings;
}

AudioReader2* CreateOggReader() { return new (std::nothrow) OggReader; }

bool OggLaterLinkLacksHeaders(const char* path) {
    MediaFile f;
    std::vector<PageNote> pages;
    bool unsure = false;
    size_t reached = 0;
    return f.Open(path) && SetupHeadersAllowed(f, &pages, &unsure, &reached) && !unsure &&
           LaterLinkHeadersMissing(pages, reached, f.Size());
}

VideoExport2* CreateOggExporter() {
    std::shared_ptr<VorbisEncoder> lib = SharedLibrary<VorbisEncoder>();
    return lib ? new (std::nothrow) OggExporter(std::move(lib)) : nullptr;
}
