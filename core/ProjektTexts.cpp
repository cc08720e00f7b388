/*
 * Keeps a project's texts, sampler block and tempo in memory. Each info text is a heap block of
 * its own, owned by its slot in pi_InfoTexts; one function makes such blocks and one deletes them,
 * so size and memory type agree. The sampler block is owned likewise, with its size kept beside
 * it. The tempo is held as two integers inside a raw byte block.
 */
#include "core/ProjektTexts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"

namespace {
constexpr MemType kTextType = 1;
constexpr MemType kSamplerType = 7;
}  // namespace

const char* const kInfoTextIds[kInfoTextCount] = {"INAM", "ICMT", "ISBJ", "IKEY", "ISFT",
                                                  "IENG", "ITCH", "ICOP", "IART"};

int32_t InfoTextIndex(uint32_t fourcc) {
    for (int32_t i = 0; i < kInfoTextCount; ++i) {
        const char* s = kInfoTextIds[i];
        // The first character is the lowest byte, so "INAM" compares as 0x4D414E49.
        const uint32_t id = uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
                            uint32_t(uint8_t(s[3])) << 24;
        if (id == fourcc) return i;
    }
    return -1;
}

char* NewInfoText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    if (n >= 0x7FFFFFFF) return nullptr;
    auto* copy = static_cast<char*>(MyGlobalAlloc(int32_t(n + 1), kTextType));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

void DeleteInfoText(char* text) {
    // The size is measured from the text itself, so a text must keep its length once NewInfoText
    // has made it.
    if (text) MyGlobalFree(text, int32_t(std::strlen(text) + 1), kTextType);
}

void SetInfoText(ProjektInfo* pi, int32_t index, const char* text) {
    if (!pi || index < 0 || index >= kInfoTextCount) return;
    // The copy is made before the old text goes, so `text` may point into the slot being replaced.
    // If memory runs out, the slot ends up empty.
    char* made = text && *text ? NewInfoText(text) : nullptr;
    DeleteInfoText(pi->pi_InfoTexts[index]);
    pi->pi_InfoTexts[index] = made;
}

void CopyProjectInfoTexts(ProjektInfo* source, ProjektInfo* target) {
    if (!source || !target || source == target) return;
    for (int32_t i = 0; i < kInfoTextCount; ++i)
        if (source->pi_InfoTexts[i]) SetInfoText(target, i, source->pi_InfoTexts[i]);
}

void CopyWaveFileTexts(ProjektInfo* source, ProjektInfo* target) {
    if (!source || !target || source == target) return;
    CopyProjectInfoTexts(source, target);
    std::memcpy(target->pi_ZelbBlock, source->pi_ZelbBlock, sizeof target->pi_ZelbBlock);
    std::memcpy(target->pi_ChrpValues, source->pi_ChrpValues, sizeof target->pi_ChrpValues);
    // The old block goes first: when the source has none or the allocation fails, the target is
    // left with null and size 0.
    FreeSamplerBlock(target);
    if (!source->pi_SamplerBlock || source->pi_SamplerBytes <= 0) return;
    if (auto* block = static_cast<uint8_t*>(MyGlobalAlloc(source->pi_SamplerBytes, kSamplerType))) {
        std::memcpy(block, source->pi_SamplerBlock, size_t(source->pi_SamplerBytes));
        target->pi_SamplerBlock = block;
        target->pi_SamplerBytes = source->pi_SamplerBytes;
    }
}

void FreeSamplerBlock(ProjektInfo* pi) {
    if (!pi) return;
    if (pi->pi_SamplerBlock) MyGlobalFree(pi->pi_SamplerBlock, pi->pi_SamplerBytes, kSamplerType);
    pi->pi_SamplerBlock = nullptr;
    pi->pi_SamplerBytes = 0;
}

void FreeProjectInfoTexts(ProjektInfo* pi) {
    if (!pi) return;
    for (char*& t : pi->pi_InfoTexts) {
        DeleteInfoText(t);
        t = nullptr;
    }
    FreeSamplerBlock(pi);
}

double GetZelbTempo(const uint8_t* block) {
    if (!block) return 0.0;
    const int32_t whole = GetI32(block, 16);
    const int32_t f = GetI32(block, 20);
    if (f <= 0) return whole;
    // The divisor becomes the first power of ten above f: 25 gives 25 / 100, so 120 and 25 read as
    // 120.25.
    double p = 10.0;
    while (p <= f) p *= 10.0;
    return whole + f / p;
}

bool SetZelbTempo(uint8_t* block, double tempo) {
    if (!block) return false;
    const double t = std::isfinite(tempo) ? std::trunc(tempo) : 0.0;
    // Clamped before the cast, because converting an out-of-range double to int32_t is undefined.
    PutI32(block, 16, t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int32_t(t));
    char text[64];
    // "%g" keeps six significant digits: 123.4567 becomes "123.457" and is stored as 123 and 457.
    std::snprintf(text, sizeof text, "%g", tempo);
    const char* dot = std::strchr(text, '.');
    if (!dot) dot = std::strchr(text, ',');
    int32_t digits = 0;
    if (dot) {
        for (const char* p = dot + 1; *p >= '0' && *p <= '9'; ++p) {
            if (digits > 214748363) break;
            digits = digits * 10 + (*p - '0');
        }
    }
    PutI32(block, 20, digits);
    return true;
}
