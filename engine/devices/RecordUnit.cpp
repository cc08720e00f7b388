// The record unit table.
#include "engine/devices/RecordUnit.h"


RecordUnit RecordUnits[kRecordUnits];
uint32_t RecordStateFlags = 0;

// Unit i serves record device i.
RecordUnit* GetRecordUnitForDevice(int32_t device) {
    if (device < 0 || device >= kRecordUnits) return nullptr;
    return &RecordUnits[device];
}

bool IsRecordUnit(const void* p) {
    auto* u = static_cast<const RecordUnit*>(p);
    return u >= RecordUnits && u < RecordUnits + kRecordUnits &&
           (reinterpret_cast<const char*>(u) - reinterpret_cast<const char*>(RecordUnits)) % sizeof(RecordUnit) == 0;
}
