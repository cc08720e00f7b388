/*
 * Compares a count of tracks or buses, as it would stand after a change, with one shared ceiling
 * and answers 1, or shows the matching message and answers 0.
 */
#include "project/TrackLimits.h"

#include <cstdio>

#include "core/FileNames.h"
#include "core/UserServices.h"

namespace {

constexpr int32_t kMaxTracks = 999;

int32_t Refuse(int32_t id, const char* text) {
    char line[256];
    std::snprintf(line, sizeof line, GetResString(id, text), kMaxTracks);
    ShowMessage(line, kMbOk);
    return 0;
}

}  // namespace

int32_t CheckTrackCount(int32_t count) {
    if (count < kMaxTracks + 1) return 1;
    return Refuse(625, "Koravant supports a maximum of %d tracks!");
}

// 999 passes and 1000 is refused; a kind with neither bus bit set passes whatever the count.
int32_t CheckTrackLimit(int32_t count, int32_t kind) {
    if ((kind & 0x4) && count > kMaxTracks)
        return Refuse(907, "This version of Koravant allows only a maximal number of %d AUX Busses.");
    if ((kind & 0x2) && count > kMaxTracks)
        return Refuse(906, "This version of Koravant allows only a maximal number of %d Submix Busses.");
    return 1;
}
