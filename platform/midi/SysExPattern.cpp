/*
 * Compares a received message with a pattern of the same length and returns the value found where
 * they differ. The first difference fixes the offset in the caller's pattern; later messages must
 * differ there or nowhere.
 */
#include "platform/midi/SysExPattern.h"

namespace midictl {

int32_t MatchSysExPattern(const uint8_t* received, int32_t length, SysExPattern* p) {
    if (!received || !p || length <= 0 || length != p->sp_Length || length > kSysExPatternBytes) return -1;
    const bool split = p->sp_Flags & kPatternSplit;
    int32_t at = -1;
    for (int32_t i = 0; i < length; ++i) {
        if (received[i] == p->sp_Bytes[i]) continue;
        if (at < 0) at = i;
        else if (split && i == at + 1) at = i;
        else return -1;
    }
    if (split && at >= 0) --at;
    if (at >= 0 && at < 1) return -1;
    if (p->sp_ValueOffset < 0) {
        if (at < 0) return -1;
        p->sp_ValueOffset = at;
    } else if (at >= 0 && at != p->sp_ValueOffset) {
        return -1;
    }
    const int32_t o = p->sp_ValueOffset;
    // Split bytes 05 0A hex give 5 << 4 | 10 = 90.
    if (split && o + 1 < length) return ((received[o] & 7) << 4) | (received[o + 1] & 0x0F);
    return received[o];
}

}  // namespace midictl
