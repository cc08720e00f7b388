#pragma once
// A MIDI project's SysEx blocks: the list MIDI events name by key (status 0xF0, key in the upper
// 24 bits of the message or in data bytes 1..3), in the shape the engine library walks
// (midikern/MidiKern.h: the header is both ends, the last node's next is the header's tail).
// thread: ui (the list of a project that plays is only read). Not real-time safe.
#include <cstdint>

#include "midikern/MidiKern.h"

// sxe_Flags: the node is linked.
constexpr uint32_t kSysXLinked = 1;

void InitProjectSysXList(SysXList* list);
// Frees one entry that is not linked (its data too).
void FreeSysXEntry(SysXEntry* entry);
// Frees every entry; the list is empty afterwards.
void ClearProjectSysXList(SysXList* list);
// The first entry with that key, or null.
SysXEntry* FindSysXEntry(const SysXList* list, uint32_t key);
// A new entry with an uninitialised data block of `size` bytes at the tail; null when memory
// is short (nothing is left allocated).
SysXEntry* NewSysXEntry(SysXList* list, uint32_t size, uint32_t key, uint32_t flags);
