#pragma once
// New virtual projects: the "New Virtual Project" command with its setup dialog, the default
// VIP of start-up and of the cooperating application, and the steps that make a fresh VIP
// ready (options, display unit, devices, window, arming). thread: ui. Not real-time safe.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

struct ProjektInfo;

// pi_Flags bits the new-VIP options set (recording locks its objects on kPfLockRecorded).
constexpr uint32_t kPfLockRecorded = 0x80, kPfMonoOutput = 0x800, kPfAutoSave = 0x1000;

// The dialog, then the VIP; null on Cancel or any refusal. rate > 0 preselects its button.
ProjektInfo* NewVirtualProject(int32_t rate);
// Without asking: "NEW.VIP" in "Audio/NEW/" of the user's data folder, the layout's tracks.
ProjektInfo* CreateDefaultVip(int32_t layout);
// The new project that start-up and the start dialog make while the setting asks for one: the
// default VIP of the layout with the record dialog open on it. Null when none was made.
ProjektInfo* CreateDefaultVipForRecording(int32_t layout);

void ApplyNewVipOptions(ProjektInfo* pi);
void AssignNewVipDevices(ProjektInfo* pi);
void PlaceNewVipWindow(ProjektInfo* pi);
void ArmFirstTracks(ProjektInfo* pi);
// The display unit of the flags; smpteType the program's time-code setting.
int32_t NewVipTimeUnit(uint32_t flags, int32_t smpteType);

// The multi-channel run in a device list by the lengths of the names: the base device (-1
// none) and the number of matches after it (the run has count + 1 devices).
struct DeviceRun {
    int32_t dr_Base = -1;
    int32_t dr_Count = 0;
};
DeviceRun FindDeviceRun(const std::vector<int32_t>& nameLengths);

// The template names of "Templates/" in the user's data folder and beside the program,
// sorted, without extension; the user's first where both hold one name.
std::vector<std::string> ListNewVipTemplates();
// The template's file, "" when there is none of that name.
std::string FindNewVipTemplate(const std::string& name);

// The command for the frame's routing; true when id is it.
bool NewVipCommand(UINT id, int code, void* extra);
