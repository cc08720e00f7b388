#pragma once
// The hardware message queue: surface events from the library's MIDI input on their way to the
// host, first in, first out. It grows in steps of 32 entries up to kHWQueueLimit; an entry
// that finds no room (the limit, or a failed growth) is dropped alone and counted, the queued
// ones stay.
#include <cstdint>

#include "controlpanel/ControlPanel.h"

namespace panel {

constexpr int32_t kHWQueueStep = 32;
constexpr int32_t kHWQueueLimit = 65536;

// thread: any; takes the queue's short lock (no allocation while it is held but the growth).
// false when the entry was dropped.
bool HWQueuePush(const HWMessageEntry& entry);
// thread: any. false when empty.
bool HWQueuePop(HWMessageEntry* entry);
int32_t HWQueueCount();
int32_t HWQueueCapacity();
uint64_t HWQueueDropped();
// Tests only: forget every entry and the storage.
void HWQueueReset();
// Tests only: the next growth fails as an allocation would.
void HWQueueFailNextGrowth();

}  // namespace panel
