#pragma once
// "Room Simulator" (template 1560, effect 30): the room simulation as an offline effect on
// program-wide values. An open wave project is the impulse response; its graph shows the peaks
// after the hall envelope and the envelope itself; OK and Preview convolve the range with the
// response cut to "Length %", shaped by the hall envelope and the damping, the result at
// "Reverb dB" plus the unprocessed signal at "Original %", the range keeping its length. Presets
// ".rms" (with the response's path) and ".rsp" of the room folder, section "Reverb". The
// values stay for the next opening. Window tier, ui thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ProjektInfo;

constexpr int32_t kRoomGlobalDialogId = 1560;
constexpr int32_t kRgImpulseListId = 319, kRgPlayId = 329, kRgLoadId = 334, kRgGraphId = 114, kRgEarlyEditId = 303,
                  kRgLateFaderId = 837, kRgLateEditId = 251, kRgLengthFaderId = 838, kRgLengthEditId = 304,
                  kRgLowFaderId = 839, kRgLowEditId = 258, kRgHighFaderId = 840, kRgHighEditId = 254,
                  kRgOrigFaderId = 841, kRgOrigEditId = 302, kRgDbFaderId = 842, kRgDbEditId = 248, kRgLinId = 384,
                  kRgLogId = 385, kRgNormalId = 375, kRgHighQualityId = 376, kRgSurroundId = 561, kRgPreviewId = 3,
                  kRgPlayOriginalId = 330, kRgWholeListId = 483, kRgWholeSaveId = 191, kRgWholeLoadId = 190,
                  kRgWholeDeleteId = 194, kRgParamListId = 484, kRgParamSaveId = 193, kRgParamLoadId = 192,
                  kRgParamDeleteId = 195, kRgCreateCopyId = 306, kRgCrossfadeId = 4054;

// The program-wide values (first opening: all 100, "Original %" 50, "Reverb dB" 0, lin, high).
struct RoomSimGlobalState {
    int32_t frefl = 100, diffusdamp = 100, lenght = 100, lowfreqdamp = 100, highfreqdamp = 100, orig = 50, db = 0;
    int32_t dBlinvslog = 1, quality = 2;
    bool surroundRequest = true;
    std::string impulseName;             // of the current impulse project
    std::string lastImpulse = "rev_1.rap";
    int32_t wholeIndex = 0, paramIndex = 0;
    // The last preset of each list chosen outside the room folder (its string-149 entry).
    std::string outsideWhole, outsideParam;
    // The folders of the whole-preset Load and Save, the parameter-preset Load and Save and the
    // response's Load; empty until first used (the room folder).
    std::string folders[5];
};
RoomSimGlobalState& RoomGlobalState();

// The response as the processing uses it: the first track of the project (at most the
// convolution's sample limit) cut to "Length %", shaped by the hall envelope and the damping.
// False when the project has no samples.
bool ShapeGlobalRoomImpulse(ProjektInfo* impulse, const RoomSimGlobalState& s, int32_t rate, std::vector<float>* left,
                            std::vector<float>* right);

// The room simulation rendered onto a VIP's object: the object plays a new result file of its
// source range convolved with the front response (the global values, the response's length of
// tail kept, a "Room Sim." marker at the range's end); with a rear response a copy of the
// object on the next track (made when there is none) plays the rear result. One VIP undo step
// "Room Simulator". With both halves rendered the user is asked whether the two tracks take
// the surround places of a front and a rear signal. 1 when an object was rendered. pass makes
// each half's processor (null: the global values' room).
struct PlayListEntry;
class EffectProcessor;
using RoomPassMaker = std::function<EffectProcessor*(ProjektInfo* impulse, ProjektInfo* source)>;
int32_t ApplyRoomSimToObjects(ProjektInfo* vip, PlayListEntry* object, ProjektInfo* front, ProjektInfo* rear,
                              const RoomPassMaker& pass = nullptr);

// The dispatcher's entry of effect 30.
void InstallRoomGlobalEntry();
