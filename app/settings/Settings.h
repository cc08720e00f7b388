#pragma once
// Reading the settings file at start and writing back what changed at exit, the small
// records that display windows keep in it, and the hooks through which the settings reach
// subsystems that are not built yet. Everything here is for the ui thread; no other
// thread touches the settings file while these run.
#include <cstdint>

#include "app/settings/ProgramSettings.h"
#include "platform/ui/Types.h"

class CKor4App;

// Machine facts the defaults are made from.
struct ScreenFacts {
    int32_t width = 1024, height = 768;          // screen
    int32_t fullWidth = 1024, fullHeight = 768;  // full-screen client area
    int32_t desktopRight = 1024;
};

// Values the reader derives for their owners.
struct SettingsState {
    int32_t InputMonitoringWanted;      // Flags3 bit 0x2
    int32_t CurrentDragMouseMode;       // 1 after reading
    int32_t EngineSample16Bit;          // Flags bit 0x40: 16-bit integer, else float
    int32_t BlockLimit;                 // MaxBlockNumber
    int32_t NoWaveFormatQueryFlag;      // 1 when the key is 0
    uint32_t RunTimeFlags;              // 0x80: ENABLE_CM
    char NewWaveProjectName[32];        // "NEW1.HDP"
    char NewVipName[32];                // "NEW.VIP"
    // The synchronisation state: the offset in ms (32-bit: ten hours and more), the rest 16-bit.
    int32_t SyncSMPTEOffset;
    int16_t SyncSMPTEOffsetCorrection, SyncOutBPM, SyncPreRollFrames, SyncBPM, SyncSMPTEType;
    int16_t SyncMidiIn, SyncMidiOut, SyncSMPTEIn, SyncSMPTEOut, SyncMediaIn;
    int32_t SyncStateFlags;             // SyncFlags & 0x5000
};
extern SettingsState SettingsDerived;
constexpr uint32_t kRunTimeEnableCm = 0x80;

// Built-in values of every setting (before the file is read): the start values of a fresh
// installation. The folders are made from the user's data folder.
void InitSettingsDefaults(ProgramSettings* s, const ScreenFacts& screen, int32_t waveOutDevices);

// Fills the font (section fontSection) and every setting; copies the settings area into
// SettingsSnapshot at the end. A missing or damaged file gives the defaults.
void ReadProgramSettings(CKor4App* app, const char* fontSection, LOGFONT* font);
// Writes every changed setting and the always-written ones; copies font over savedFont.
void WriteProgramSettings(CKor4App* app, const char* fontSection, const LOGFONT* font, LOGFONT* savedFont);

// ---- records of their own (file null = the settings file) --------------------------------

// Section "Windows", keys "%sLeftEdge" ... "%sShowCmd".
void SaveWindowPlacement(CKor4App* app, HWND window, const char* name);
// Returns the show command applied; without stored keys the window stays where it is.
int32_t LoadWindowPlacement(CKor4App* app, HWND window, const char* name, bool withSize, bool maximizedByDefault);

// type -1: the record's own slot sections ("%s_P%d" / "%s_R%d"), always true; a type of 0 or
// more: the type's preset sections, true when the type read equals it.
bool ReadAnalyzerSettings(CKor4App* app, VisuSettings* record, const char* file, int32_t type, int32_t flags,
                          const ScreenFacts& screen);
// kind: 'P', 'R' or '?' (the record's own slot); reference null writes every key.
void WriteAnalyzerSettings(CKor4App* app, const VisuSettings* record, const VisuSettings* reference,
                           const char* file, char kind, bool plain);

// The built-in colour table of section "Colors".
ProgramColors DefaultProgramColors();
void ReadProgramColors(CKor4App* app, ProgramSettings* settings, const char* file);
void WriteProgramColors(CKor4App* app, const ProgramSettings* settings, const ProgramSettings* reference,
                        const char* file);
void ReadTimeDisplayRows(CKor4App* app, TimeDisplaySet* rows, const char* file);
void WriteTimeDisplayRows(CKor4App* app, const TimeDisplaySet* rows, const TimeDisplaySet* reference,
                          const char* file);
// number -1: the default record "CrossFade"; else "CrossFade%02d".
void ReadCrossFade(CKor4App* app, CrossFadeRecord* record, const char* file, const ProgramSettings* settings,
                   int32_t number);
void WriteCrossFade(CKor4App* app, const CrossFadeRecord* record, const char* file,
                    const CrossFadeRecord* reference, int32_t number);
void InitCrossFadeRecords(CKor4App* app, ProgramSettings* settings);

// Settings without a dialog, by id 0-14 (id 3 has no row): 0 outside or without a row.
int32_t GetExtraSetting(int32_t id);
// A settings write by section and key reaches the extra table too, so the exit keeps it.
bool KeepExtraSetting(const char* section, const char* key, const char* text);
int32_t SetExtraSetting(int32_t id, int32_t value);
// Back to the start values (start-up, tests).
void ResetExtraSettings();
// A numeric setting of the key table in Settings by section and key (case as in the table);
// defaultValue for a key not there or not numeric. Setting one keeps it for the exit.
double GetProgramSettingValue(const char* section, const char* key, double defaultValue);
void SetProgramSettingValue(const char* section, const char* key, double value);
// An integer key of the table without special reading, once the settings were read: its value
// in Settings (true), else false. KeepLiveSetting stores a written text into the record too,
// so the exit does not write the old value back.
bool LiveSettingInt(const char* section, const char* key, int32_t* value);
bool KeepLiveSetting(const char* section, const char* key, const char* text);
// A text key of the table ("Paths", "Special" "AsioDriverName" ...): the record's value, kept
// for the exit when set.
int32_t GetProgramSettingText(const char* section, const char* key, char* buffer, int32_t size);
void SetProgramSettingText(const char* section, const char* key, const char* text);
