#pragma once
// "Broadcast Wave Manager": the Broadcast Wave texts of every open wave project whose file is
// a WAVE file, and the defaults new wave projects get; its options switch the writing and
// reading of peak envelopes. Dates and times are typed ("yyyy-mm-dd", "hh:mm:ss") and
// refused when they do not fit those forms. Window tier, ui thread.
#include <cstdint>

struct ProjektInfo;

constexpr int32_t kBroadcastTemplate = 2121, kBroadcastOptionsTemplate = 716;
enum : int32_t {
    kBwList = 260, kBwDescription = 101, kBwOriginator = 594, kBwReference = 105, kBwHistory = 102,
    kBwUsid1 = 4057, kBwUsid2 = 4058, kBwUsid3 = 4059, kBwUsid4 = 4060, kBwUsidFormat = 4061, kBwUsidCaption = 4062,
    kBwUmid1 = 4063, kBwUmid2 = 4064, kBwUmid3 = 110, kBwUmid4 = 111, kBwDate = 4065, kBwTime = 4066,
    kBwOptions = 4052, kBwGetGlobal = 4053, kBwSetGlobal = 4054,
    kBwWritePeaks = 4198, kBwReadPeaks = 4199,
};

// Command 33600 for the current project (may be null) and track.
void ShowBroadcastManager(ProjektInfo* pi, int32_t track);
// The projects the list offers after its defaults row.
bool IsBroadcastListed(ProjektInfo* pi);
// "yyyy-mm-dd" / "hh:mm:ss" (any of "-_:. /" between the numbers); empty passes.
bool IsBroadcastDate(const char* text);
bool IsBroadcastTime(const char* text);
