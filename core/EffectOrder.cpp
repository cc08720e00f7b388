#include "core/EffectOrder.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/File.h"
#include "platform/base/LineReader.h"

const uint8_t kNewTrackOrder[kEffectOrderBytes] = {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73};
const uint8_t kFileTrackOrder[kEffectOrderBytes] = {70, 74, 71, 75, 200, 38, 2, 39, 4, 69, 72, 73};
const uint8_t kNewObjectOrder[kEffectOrderBytes] = {72, 200, 75, 4, 69, 2, 70, 71, 73};
const uint8_t kMasterKeyList[kEffectOrderBytes] = {37, 36, 35, 32, 70, 69, 2, 4, 76, 71, 38};

namespace {

struct CodeInfo {
    uint8_t code;
    const char* name;
    const char* key;
    size_t keyLength = std::char_traits<char>::length(key);
};
constexpr CodeInfo kCodes[] = {
    {2, "Equalizer", "Equalizer"},
    {4, "Dynamics", "Dynamics"},
    {11, "Phase Invert", "PhaseInvert"},
    {32, "???", "FFTFilter"},
    {35, "???", "Dehisser"},
    {36, "???", "Enhancer"},
    {37, "???", "MultiBandDyn"},
    {38, "DirectX / VST Plugin (Post)", "DirectXPost"},
    {39, "Echo/Reverb", "EchoReverb"},
    {69, "Distortion", "Distortion"},
    {70, "DirectX / VST Plugin (Pre)", "DirectXPre"},
    {71, "Volume", "Volume"},
    {72, "Gain", "Gain"},
    {73, "AUX Send (Post)", "AUXSendPost"},
    {74, "AUX Send (Pre)", "AUXSendPre"},
    {75, "Pan", "Pan"},
    {76, "???", "AdvancedDyn"},
    {200, "FX Inserts", "FXInsert"},
};

// Each code's entry in kCodes (-1 none), and the entries by the length of their key word (ended
// by -1): a look-up is then a step or two, where a walk over the table was most of a preset's read.
constexpr size_t kLongestKey = 12;
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];
struct CodeTables {
    int8_t byCode[256];
    int8_t byKeyLength[kLongestKey + 1][kCodeCount + 1];
};
constexpr CodeTables MakeCodeTables() {
    CodeTables t{};
    for (int8_t& i : t.byCode) i = -1;
    for (auto& list : t.byKeyLength)
        for (int8_t& i : list) i = -1;
    for (size_t i = 0; i < kCodeCount; ++i) {
        t.byCode[kCodes[i].code] = int8_t(i);
        int8_t* list = t.byKeyLength[kCodes[i].keyLength];
        while (*list >= 0) ++list;
        *list = int8_t(i);
    }
    return t;
}
constexpr CodeTables kCodeTables = MakeCodeTables();
static_assert([] {
    for (const CodeInfo& c : kCodes)
        if (c.keyLength > kLongestKey) return false;
    return true;
}());

const CodeInfo* Info(int32_t code) {
    if (code < 0 || code > 255) return nullptr;
    const int8_t i = kCodeTables.byCode[code];
    return i < 0 ? nullptr : &kCodes[i];
}

// The code whose key word a preset word is (case aside), 0 none: the keys differ case aside, so
// comparing codes after this gives what comparing the word with each code's key gives.
uint8_t KeyWordCode(const char* word, size_t length) {
    if (length > kLongestKey) return 0;
    for (const int8_t* i = kCodeTables.byKeyLength[length]; *i >= 0; ++i)
        if (strcasecmp(kCodes[*i].key, word) == 0) return kCodes[*i].code;
    return 0;
}

constexpr int32_t kOrderLineChars = 254;

// One preset line of at most 254 characters (a longer one is passed over); false at the end.
bool NextLine(plat::LineReader& lines, char* line) {
    bool tooLong = false;
    while (lines.Next(line, kOrderLineChars, &tooLong))
        if (!tooLong) return true;
    return false;
}

bool WriteText(const char* path, const std::string& text) {
    plat::RawFile f;
    if (!path || !f.Open(path, plat::RawFile::kWrite, true, true)) return false;
    return f.Write(text.data(), int64_t(text.size())) == int64_t(text.size());
}

// 0 for a skipped line (the version taken from a "<header>=" line); 1 for a word (in word, its
// code in *code).
int32_t ParseLine(const char* line, const char* header, int32_t* version, char* word, uint8_t* code) {
    if (!line[0] || line[0] == '\n' || line[0] == '\r' || line[0] == '#' || line[0] == ';') return 0;
    // The header ends in '=', so a line without one is a word.
    if (std::strchr(line, '=')) {
        if (const char* h = std::strstr(line, header)) *version = std::atoi(h + std::strlen(header));
        return 0;
    }
    size_t n = std::strcspn(line, " \r\n");
    std::memcpy(word, line, n);
    word[n] = 0;
    *code = KeyWordCode(word, n);
    return n ? 1 : 0;
}

}  // namespace

const char* EffectOrderName(int32_t code) {
    const CodeInfo* c = Info(code);
    return c ? c->name : "???";
}

const char* EffectOrderKey(int32_t code) {
    const CodeInfo* c = Info(code);
    return c ? c->key : "";
}

bool IsMixerStageCode(int32_t code) { return (code >= 71 && code <= 75) || code == 200; }

int32_t OrderLength(const uint8_t* order) {
    int32_t n = 0;
    while (order && n < kMaxOrderCodes && order[n]) ++n;
    return n;
}

int32_t FindOrderCode(const uint8_t* order, int32_t code) {
    for (int32_t i = 0; i < OrderLength(order); ++i)
        if (order[i] == code) return i;
    return -1;
}

void EnsureFxInsertsEntry(uint8_t* order) {
    const int32_t n = OrderLength(order);
    if (!order || n >= kMaxOrderCodes || FindOrderCode(order, kOrderInserts) >= 0) return;
    int32_t at = n;
    for (int32_t i = n - 1; i >= 0; --i)
        if (order[i] == kOrderPan) {
            at = i + 1;
            break;
        }
    std::memmove(order + at + 1, order + at, size_t(n - at));
    order[at] = kOrderInserts;
    order[n + 1] = 0;
    order[kEffectOrderBytes - 1] = 0;
}

int32_t WriteTrackOrderFile(const uint8_t* order, const char* path) {
    std::string text = "TrackEffectOrder=1\n";
    for (int32_t i = 0; order && i < OrderLength(order); ++i) text.append(EffectOrderKey(order[i])).push_back('\n');
    return WriteText(path, text) ? 1 : 0;
}

int32_t ReadTrackOrderFile(uint8_t* order, const char* path) {
    plat::RawFile f;
    if (!path || !order || !f.Open(path, plat::RawFile::kRead)) return 0;
    plat::LineReader lines(f);
    int32_t version = 0, placed = -1;
    const int32_t n = OrderLength(order);
    char line[256], word[256];
    uint8_t code = 0;
    while (NextLine(lines, line)) {
        if (ParseLine(line, "TrackEffectOrder=", &version, word, &code) != 1 || version != 1 || !code) continue;
        for (int32_t i = 0; i < n; ++i) {
            if (order[i] != code) continue;
            placed = placed < 0 ? 0 : placed + 1;
            if (placed >= n) break;
            // Only codes behind the placed ones move: a key word named twice keeps its first place.
            if (i >= placed) {
                const uint8_t c = order[placed];
                order[placed] = order[i];
                order[i] = c;
            } else {
                --placed;
            }
            break;
        }
    }
    return 1;
}

int32_t WriteMasterOrderFile(const uint8_t* codes, int32_t count, const char* path) {
    std::string text = "MasterEffectOrder=2\n";
    for (int32_t i = 0; codes && i < count; ++i) text.append(EffectOrderKey(codes[i])).push_back('\n');
    return WriteText(path, text) ? 1 : 0;
}

int32_t ReadMasterOrderFile(uint8_t* codes, const char* path) {
    plat::RawFile f;
    if (!path || !codes || !f.Open(path, plat::RawFile::kRead)) return 0;
    plat::LineReader lines(f);
    std::memset(codes, 0, kEffectOrderBytes);
    int32_t version = 0, count = 0;
    char line[256], word[256];
    uint8_t code = 0;
    while (count < kMaxOrderCodes && NextLine(lines, line)) {
        if (ParseLine(line, "MasterEffectOrder=", &version, word, &code) != 1 || version != 2 || !code) continue;
        for (int32_t k = 0; kMasterKeyList[k]; ++k)
            if (kMasterKeyList[k] == code) {
                codes[count++] = kMasterKeyList[k];
                break;
            }
    }
    return 1;
}
