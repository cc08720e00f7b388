// Fuzz entry point of the synchronisation's received messages. Byte 0 chooses what the rest is:
// 0 a system-exclusive message from a sync input (MMC commands, full frames, locates; byte 1
// the input ID), 1 a partner datagram, 2 a byte stream into the sync engine's input while it
// follows time code (byte 1 the offset in hours, bit 7 clock instead), whose time-code reports
// are checked. Every time found must lie in range and convert to finite milliseconds; a
// decoded datagram must encode to the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "midi/Smpte.h"
#include "midi/SyncMessages.h"
#include "midikern/MidiKern.h"
#include "midikern/MidiSync.h"
#include "platform/midi/MidiPorts.h"

namespace {

void CheckTime(const SmpteTime& t, int32_t type) {
    const double ms = SmpteToMs(t, type);
    if (!std::isfinite(ms) || ms < 0) std::abort();
    SmpteTime back{};
    MsToSmpte(&back, ms, type, 1);
    const int32_t fps = type == kSmpteType25 ? 25 : type == kSmpteType24 ? 24 : 30;
    if (back.st_Frames >= fps || back.st_Seconds >= 60 || back.st_Minutes >= 60) std::abort();
}

void OnReport(const SyncReport* r) {
    if (!r) std::abort();
    if (r->sr_Message != kSyncReportTimeCode) {
        if (r->sr_Message == kSyncReportStatus && !std::isfinite(r->sr_Value)) std::abort();
        return;
    }
    if (r->sr_Code < 2 || r->sr_Code > 6 || !std::isfinite(r->sr_Value)) std::abort();
    SmpteTime t{};
    t.st_Frames = uint16_t(r->sr_Packed & 0xFF);
    t.st_Seconds = uint8_t(r->sr_Packed >> 8);
    t.st_Minutes = uint8_t(r->sr_Packed >> 16);
    t.st_Hours = uint8_t(r->sr_Packed >> 24);
    if (t.st_Hours >= 24 || t.st_Minutes >= 64 || t.st_Seconds >= 64 || t.st_Frames >= 32) std::abort();
    CheckTime(t, r->sr_Code);
}

bool Setup() {
    plat::midi::SetSteppedClock(true);
    IO_SetSyncReport(OnReport);
    return true;
}

void Mmc(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const int32_t id = data[0] & 0x7F;
    const MmcMessage m = ParseMmcMessage(data + 1, uint32_t(size - 1), id);
    if (m.mm_Kind == kMmcTime) {
        if (m.mm_Time.st_Hours > 31 || m.mm_Time.st_Minutes > 127 || m.mm_Time.st_Frames > 127) std::abort();
        for (int32_t type = 2; type <= 6; ++type) CheckTime(m.mm_Time, type);
    } else if (m.mm_Kind == kMmcCommand && size - 1 != 6) {
        std::abort();
    }
}

void Partner(const uint8_t* data, size_t size) {
    uint16_t message = 0;
    uint32_t code = 0;
    int32_t value = 0;
    std::string path;
    if (!DecodePartnerMessage(data, uint32_t(size), &message, &code, &value, &path)) return;
    if (path.size() > kPartnerMaxPath || path.find('\0') != std::string::npos) std::abort();
    const std::string again = EncodePartnerMessage(message, code, value, path);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
}

void Engine(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const bool clock = data[0] & 0x80;
    const double offsetMs = double(data[0] % 24) * 3600000.0;
    IO_SetSyncMode(clock ? kSyncFollowClock : kSyncFollowMtc, 44100, clock ? 120.0 : offsetMs, 2 + data[0] % 5, 0, 0);
    static const uint8_t kStatus[8] = {0xF1, 0xF1, 0xF1, 0xF1, 0xF2, 0xF8, 0xFA, 0xFC};
    for (size_t at = 1; at + 1 < size; at += 2) {
        // Time moves by the low bits of the status byte: zero to 70 ms between messages.
        plat::midi::StepClock(uint64_t(data[at] >> 3) * 2250);
        const uint32_t message = kStatus[data[at] & 7] | uint32_t(data[at + 1] & 0x7F) << 8 |
                                 uint32_t(data[at + 1] & 0x7F) << 16;
        IO_SyncInput(message, plat::midi::NowNs());
    }
    IO_CheckTimeCodeTimeout();
    IO_CheckClockTimeout();
    IO_ResetSyncInput();
    IO_SetSyncMode(0, 44100, 120.0, 4, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0: Mmc(data + 1, size - 1); break;
        case 1: Partner(data + 1, size - 1); break;
        default: Engine(data + 1, size - 1); break;
    }
    return 0;
}
