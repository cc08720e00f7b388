#include "midi/MidiTakes.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace midictl {

namespace {

template <typename F>
void ForPortEntries(const MidiRecordList* list, uint32_t port, F f) {
    for (const MidiRecordBlock* b = list ? list->rl_Blocks : nullptr; b; b = b->rb_Next)
        for (int32_t i = 0; i < b->rb_Count && i < kRecordBlockEvents; ++i)
            if (b->rb_Events[i].re_Port == port) f(b->rb_Events[i]);
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

int32_t CountInputEvents(const MidiRecordList* list, uint32_t port) {
    int32_t n = 0;
    ForPortEntries(list, port, [&](const MidiRecordEvent&) { ++n; });
    return n;
}

std::vector<MidiRecordEvent> InputEvents(const MidiRecordList* list, uint32_t port) {
    std::vector<MidiRecordEvent> out;
    ForPortEntries(list, port, [&](const MidiRecordEvent& e) { out.push_back(e); });
    return out;
}

void CloseHangingRecordedNotes(std::vector<MidiRecordEvent>& events, uint32_t port, uint32_t time) {
    // Open note-ons per channel and note.
    uint16_t open[16][128] = {};
    size_t kept = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const MidiRecordEvent e = events[i];
        const uint32_t status = e.re_Message & 0xF0, channel = e.re_Message & 0x0F;
        const uint32_t note = (e.re_Message >> 8) & 0x7F, velocity = (e.re_Message >> 16) & 0x7F;
        if (e.re_Port == port && status == 0x90 && velocity > 0) {
            if (open[channel][note] < UINT16_MAX) ++open[channel][note];
        } else if (e.re_Port == port && (status == 0x80 || status == 0x90)) {
            if (!open[channel][note]) continue;  // an off whose on came before the recording
            --open[channel][note];
        }
        events[kept++] = e;
    }
    events.resize(kept);
    for (uint32_t c = 0; c < 16; ++c)
        for (uint32_t n = 0; n < 128; ++n)
            for (uint16_t k = 0; k < open[c][n]; ++k)
                events.push_back({port, (0x80u | c) | n << 8 | 64u << 16, time});
}

int32_t MakeUniqueTakeName(const char* folder, char* name, size_t size) {
    if (!folder || !name || !size) return 0;
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string given = name;
    if (!Exists(dir + given)) return 1;
    const size_t dot = given.rfind('.');
    const std::string base = dot == std::string::npos ? given : given.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : given.substr(dot);
    for (int32_t i = 1; i <= 998; ++i) {
        const std::string candidate = base + std::to_string(i) + ext;
        if (candidate.size() >= size) return 0;
        if (!Exists(dir + candidate)) {
            std::memcpy(name, candidate.c_str(), candidate.size() + 1);
            return 1;
        }
    }
    return 0;
}

}  // namespace midictl
