#pragma once
// "Setup for new Virtual Project (VIP)": the choices of a new VIP (name, folder and its
// history, tracks, rate, length, template, options, display unit, devices) and the rules the
// dialog and the creation share. The dialog only collects; app/doc/NewVip.cpp creates. ui thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

constexpr UINT kCmdNewVirtualProject = 32907;
constexpr int32_t kNewVipDialogId = 127;

// Controls of the dialog.
enum : int32_t {
    kNvName = 252, kNvFolder = 613, kNvBrowse = 114, kNvHistory = 4071, kNvSubfolder = 3876,
    kNvTracks1 = 3856, kNvTracks2 = 155, kNvTracks4 = 156, kNvTracks8 = 157, kNvTracksCustom = 166,
    kNvCustomTracks = 102,
    kNvRate0 = 3845, kNvRate1 = 3846, kNvRate2 = 3847, kNvRate3 = 3838, kNvRate4 = 3848, kNvRate5 = 3849,
    kNvLength1 = 173, kNvLength10 = 174, kNvLength60 = 175, kNvLengthCustom = 154, kNvMinutes = 616,
    kNvTemplate = 483,
    kNvGrid = 281, kNvSnap = 283, kNvAutoCrossfade = 330, kNvLockRecorded = 284, kNvAutoSave = 548,
    kNvFixVertical = 282, kNvOutputMono = 280,
    kNvUnit0 = 159,  // the nine unit buttons: kNvUnitIds
    kNvMultiIo = 516, kNvMonoPair = 517, kNvSurround = 518,
    kNvAdvanced = 17671,
};
extern const int32_t kNvTrackIds[5];
extern const int32_t kNvRateIds[6];
extern const int32_t kNvLengthIds[4];
extern const int32_t kNvUnitIds[9];

// NewVipFlags ([Factors]).
enum : uint32_t {
    kNvfSamples = 0x1, kNvfMilliseconds = 0x2, kNvfTimeCode = 0x4, kNvfTimeCodeAlt1 = 0x8, kNvfTimeCodeAlt2 = 0x10,
    kNvfBars = 0x20, kNvfGrid = 0x40, kNvfFixVertical = 0x80, kNvfSnap = 0x100, kNvfOutputMono = 0x200,
    kNvfLockRecorded = 0x400, kNvfCd = 0x800, kNvfMultiIo = 0x1000, kNvfMonoPair = 0x2000, kNvfAutoSave = 0x4000,
    kNvfTimeCodeMs = 0x8000, kNvfAutoCrossfade = 0x10000, kNvfSurround = 0x20000, kNvfFeet16 = 0x40000,
    kNvfFeet35 = 0x80000, kNvfHms = 0x100000, kNvfNoSubfolder = 0x1000000,
};
// The check boxes OK stores beside the unit bit.
constexpr uint32_t kNvfOptionBits = kNvfGrid | kNvfFixVertical | kNvfSnap | kNvfOutputMono | kNvfLockRecorded |
                                    kNvfMultiIo | kNvfMonoPair | kNvfAutoSave | kNvfAutoCrossfade | kNvfSurround |
                                    kNvfNoSubfolder;
constexpr int32_t kNvMaxHistory = 20;
constexpr int32_t kNvMaxCustomTracks = 1024;
constexpr int32_t kNvNameChars = 128;
constexpr int64_t kNvMaxLength = 0x78000000;
// The rates of the rate numbers 0..6 (6 has no button).
extern const int32_t kNvRates[7];

struct NewVipChoices {
    std::string nv_Name = "NEW";
    std::string nv_Folder;                  // the VIP folder, ending in '/'
    std::vector<std::string> nv_History;    // newest first
    std::vector<std::string> nv_Templates;  // names without extension
    std::string nv_Template;                // empty: none
    int32_t nv_TrackButton = 2;             // 0..4, 4 custom
    int32_t nv_CustomTracks = 16;
    int32_t nv_RateButton = 2;              // 0..6
    int32_t nv_LengthButton = 0;            // 0..3, 3 custom minutes
    int32_t nv_Minutes = 74;
    int32_t nv_UnitButton = 2;              // 0..8 in the order of kNvUnitIds
    uint32_t nv_Flags = 0x14084;            // options and devices as stored
};

// The unit button the stored flags show, and the one unit bit a button stores.
int32_t NewVipUnitButton(uint32_t flags);
uint32_t NewVipUnitBit(int32_t button);
// What OK stores: exactly the unit bit and the option bits.
uint32_t NewVipStoredFlags(uint32_t flags, int32_t unitButton);
// Track buttons 0..4 give layouts 4, 5, 6, 7, 9 (stereo tracks).
int32_t NewVipLayout(int32_t trackButton);
// Minutes at least 1, at most what 0x78000000 samples hold at the rate.
int32_t ClampNewVipMinutes(int32_t minutes, int32_t rate);
// Samples of a length button; other buttons keep 441000.
int64_t NewVipLengthSamples(int32_t lengthButton, int32_t rate, int32_t minutes);
// The folder ends in '/' and goes to the top (an equal entry, ignoring case, goes first);
// at most 20 stay.
void AddNewVipHistory(std::vector<std::string>* history, const std::string& folder);
// "NEW", or "NEW%d" with the first number whose "<folder>NEW%d/NEW%d.VIP" does not exist,
// when "<folder>NEW/NEW.VIP" exists.
std::string ProposeNewVipName(const std::string& folder);

// Runs the dialog on the choices; IDOK with the choices taken, IDCANCEL with them unchanged.
int32_t RunNewVipDialog(NewVipChoices* choices);
