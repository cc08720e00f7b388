#pragma once
// The synchronisation's received messages as bytes: MMC and MTC full frames from the sync
// inputs, and the partner link's datagrams (app/PartnerLink.h). Parsing only: what they make
// the program do is app/SyncControl's and app/PartnerLink's.
// thread: any.
#include <cstdint>
#include <string>

#include "midi/Smpte.h"

// A system-exclusive message from a sync input, F0 first.
enum : int32_t { kMmcIgnored = 0, kMmcTime = 1, kMmcCommand = 2 };
struct MmcMessage {
    int32_t mm_Kind;
    SmpteTime mm_Time;    // kMmcTime: a full frame's or a locate's time code (rate bits removed)
    uint8_t mm_Command;   // kMmcCommand: the command of a six-byte F0 7F id 06 cc F7
};
// inputId 127 accepts every device number; another takes its own and 127.
MmcMessage ParseMmcMessage(const uint8_t* bytes, uint32_t count, int32_t inputId);

// Partner datagram (little-endian): "KPRT", u16 version 1, u16 message (1 "CmOpenMessage",
// 2 "CmCloseMessage", 3 "CmSyncMessage", 4 the answer to a query code: its code and the answer),
// u32 kind or code, i32 value, u16 path length, then the path (at most 4096 bytes; codes that
// name a file carry it here instead of a global atom).
enum : uint16_t { kPartnerOpen = 1, kPartnerClose = 2, kPartnerSync = 3, kPartnerAnswer = 4 };
constexpr uint32_t kPartnerMaxPath = 4096;
constexpr uint32_t kPartnerHeaderBytes = 18;

// One datagram's bytes, and back (false for anything malformed).
std::string EncodePartnerMessage(uint16_t message, uint32_t kindOrCode, int32_t value, const std::string& path);
bool DecodePartnerMessage(const uint8_t* bytes, uint32_t count, uint16_t* message, uint32_t* kindOrCode,
                          int32_t* value, std::string* path);
