#pragma once
// The impulse loader of the convolution effects: the second sample a room simulation names,
// found among the open projects or opened (stored path, then the same name in the room's
// default folder "fx-preset/RoomSim/" of the data folder, then its standard response), brought
// to the effect's rate by a copy made once beside the source ("name#48kHz.ext", found again by
// later loads), and read as two float channels on the +-1 scale.
//
// thread: ui for anything that opens a file or makes a copy; from another thread only
// projects already open are read (the rest gives 0). Not real-time safe.
#include <cstdint>
#include <string>

struct ProjektInfo;

// The default folder of the room simulation's samples, with a trailing '/'.
std::string RoomSampleFolder();
// "<folder><stem>#%02dkHz<ext>" of a sample's path at a rate (rate / 1000).
std::string ResampledImpulsePath(const char* path, int32_t rate);

// The open wave project of the room's sample at the rate: opened or made as needed. opened
// (may be null) is set when the loader opened the project itself (hidden), which its caller
// closes again.
ProjektInfo* LoadRoomImpulse(const char* storedPath, int32_t rate, bool* opened);

// svc::dsphost::ReadImpulseFile: with both buffers up to maxFrames frames of each channel
// (a mono sample into both), else only the length. The frames per channel; 0 without a sample.
int32_t ReadRoomImpulseFile(const char* path, int32_t rate, float* left, float* right, int32_t maxFrames);

// A surround impulse set is two files of one folder and extension whose names end with
// "FRONTSURROUND" and "REARSURROUND" after one stem (of at least one character). The half
// (0 front, 1 rear) of pi's set: pi itself when it is that half, else the partner, found open
// or opened (opened is then set). Null, with a message naming the missing half, when pi is no
// half of a set or the partner cannot be had.
ProjektInfo* FindSurroundPartner(ProjektInfo* pi, int32_t half, bool* opened);

