#pragma once
// Controller setups on disk: ".cps" setup files in the ini form, in either of their two
// layouts (the 32 fixed controls by number, or every control by its key name), and the
// sections of the library's profile that hold the setup in force and the slots A to D.
// Setup files are outside input: a file that cannot be read, or is larger than any setup file,
// is refused and leaves the setups as they were.
// thread: ui; not real-time safe (file I/O).
#include <cstdint>
#include <functional>
#include <string>

#include "controlpanel/Setup.h"

namespace panel {

constexpr int64_t kMaxSetupFileBytes = 1 << 20;

// Controlpanels/ of the user's data folder, with a trailing '/'.
std::string SetupFolder();
// The library's profile, "KorControlpanel.ini" in the user's configuration folder.
std::string ProfilePath();
// The path with the extension when it has none (an extension it has stays).
std::string SetFileExtension(const std::string& path, const char* extension);
// The title a chosen file name gives: cut at the first ".cps", else at the first ".CPS", and
// to the title buffer's 259 characters.
std::string SetupTitleFromName(const std::string& name);

// The file format of the fixed controls: decimal status and data byte of each, the slot
// number and the name.
bool WriteLearnedSetupKeys(const ControllerSetup& setup, const char* path);
// The fixed controls of a file over a copy of base: a pair is taken when its status is 1 or
// more and its data byte 0 or more. nothingLearned: no pair was taken.
ControllerSetup ReadLearnedSetupKeys(const char* path, const ControllerSetup& base, bool* nothingLearned);
// Every control WorkingSetup resolves, by key name ("%02x%02x%02x" of data2, data1, status, or
// the SysEx pattern as "F0 43 xx F7 "), then "Motorfader".
bool WriteNamedSetupKeys(const ControllerSetup& setup, const char* path, bool motorFaders);
// The value text of one control in the named layout; the reverse of the writer: a pattern
// text gives a pattern, anything else the hexadecimal number at its start (0 without one).
std::string ControlValueText(const ControlEntry& c);
void ReadControlValueText(const char* text, ControlEntry* c);

// Whether path is a setup file that can be read; why not, for the user, when it is not.
bool SetupFileReadable(const char* path, std::string* why);

struct SetupLoad {
    bool loaded = false;
    std::string message;  // why the file was refused, for the user
};
// Makes a setup file's setup current: the vocabulary and cleared values in WorkingSetup, then
// the file's learned pairs, or, when it has none, its named keys from section and the
// motor-fader flag; WorkingSetup is then copied into the setup in force.
SetupLoad LoadSetupFile(const char* section, const char* path);
// 1 when the last loaded file had the fixed-control layout (and at load), 0 after a named one.
int32_t SetupLayoutFlag();
bool MotorFaderFlag();
void SetMotorFaderFlag(bool on);

// A profile section ("MidiConfig", "SetupA" ... "SetupD") as a new setup without vocabulary;
// the switch messages always come from "MidiConfig". Keys that are missing read as the
// default setup's.
ControllerSetup ReadSetupProfile(const char* profile, const char* section);
bool WriteSetupProfile(const char* profile, const char* section, const ControllerSetup& setup);

// The title of the setup file in force: in the host's setup-name buffer (259 characters) when
// the host gave one, else in the library's own (99 characters). thread: ui.
std::string SetupTitle();
void SetSetupTitle(const std::string& title);
// The file of the setup title, from the setup folder, made current; nothing for an empty title.
SetupLoad LoadCurrentSetupFile();

// What a name chosen in the save dialog does to the protected template setup.
enum class TemplateChoice { Proceed, SaveAsNewSetup, AskAgain };
TemplateChoice CheckTemplateName(const std::string& chosenName);

// The file part of saving WorkingSetup under a chosen name N in folder F: the new title is N
// cut at ".cps"; asNew writes F + title + ".cps", else F + N. An existing file is written only
// when overwrite() says yes, and is deleted first after a fixed-control file was loaded (its
// pairs would win over the named keys on the next load).
enum class SaveResult { Written, Declined, Failed };
SaveResult SaveSetupNamedFile(const std::string& folder, const std::string& name, bool asNew,
                              const std::function<bool()>& overwrite, std::string* title);

}  // namespace panel
