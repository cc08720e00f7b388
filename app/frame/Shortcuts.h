#pragma once
// The main frame's keyboard shortcuts: one accelerator table, started from the default key
// table, replaced by the user's table from the settings file (section "Accelerators") and by
// every change in the shortcut editor, saved to and loaded from ".ssc" files. Every change is
// applied at once: the frame gets the new table and the items of the frame's and the project
// windows' menus show its key labels after a tab. thread: ui.
#include <cstdint>
#include <string>
#include <vector>

#include "app/frame/ShortcutFiles.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"

// The flags of a stored entry are those of the window layer's entry.
constexpr uint8_t kShortcutVirtKey = 0x01, kShortcutNoInvert = 0x02, kShortcutShift = 0x04, kShortcutCtrl = 0x08,
                  kShortcutAlt = 0x10;

// The name of a key code: digits and letters as themselves, the named keys by name, any other
// code as the character that types it on this keyboard, else "Unknown".
std::string KeyName(UINT key);
// "Ctrl+", "Alt+", "Shft+" as held, then the key name (a character entry: its character).
std::string ShortcutLabel(const ui::Accel& entry);

// The same key with the same modifiers (the highlight flag makes no other combination).
bool SameCombination(const ui::Accel& a, const ui::Accel& b);

// The default table, as the program starts with it.
std::vector<ui::Accel> DefaultShortcutTable();
// The frame's present table (the default before any was applied).
std::vector<ui::Accel> FrameShortcutTable();

// Makes entries the frame's table, a combination's later entries left out, and relabels the
// main menus; false (nothing changes) for an empty table.
bool ApplyShortcutTable(const std::vector<ui::Accel>& entries);
// The labels of the table behind the texts of menu levels two to four of a menu bar (the
// bar's own entries and separators stay as they are).
void RelabelMenu(std::vector<ui::MenuItem>* bar, const std::vector<ui::Accel>& table);
// Relabels the registered menu with the frame's present table.
void RebuildShortcutLabels(const char* menuName);
// The frame's and the project windows' menus relabelled and redrawn.
void RebuildMainMenuLabels();
// The project popups' items name the table's keys, as the menu bar's do.
void RebuildPopupShortcutLabels();
// Appends the labels of every entry of the frame's table for cmd, joined by ", "; their count.
int32_t GetShortcutText(std::string* text, UINT cmd);

// Reads a stored table (file null: the settings file) and makes it the frame's table; a table
// from a file is also stored in the settings file. False when there was no table (count 0,
// no entry parsed): the frame keeps its table.
bool LoadShortcuts(const char* file);
// Writes entries to the file (null: the settings file) by one replace, only when they differ.
bool StoreShortcuts(const std::vector<ui::Accel>& entries, const char* file);
// The default table applied and stored.
void RestoreDefaultShortcuts();

ShortcutEntry ToShortcutEntry(const ui::Accel& a);
ui::Accel FromShortcutEntry(const ShortcutEntry& e);
