#pragma once
// The VST plug-in cache: every plug-in library the program knows, kept in "VstPlugins.ini" in
// the configuration folder. New libraries under the plug-in folders are probed once, each in a
// child process (the scanner mode of the program, with a time limit), so a library that
// crashes or hangs while probed is marked failed and never loaded by the program.
//
// thread: ui.
#include <cstdint>
#include <string>
#include <vector>

class VSTPlugin;

enum : int32_t {
    kVstEntryInstrument = 0x1,
    kVstEntryHidden = 0x2,
    kVstEntryFailed = 0x4,
    kVstEntryProbing = 0x200,
    kVstEntryUnusable = 0x206,
};

struct VstPluginEntry {
    int32_t flags = 0;
    std::string path;
    std::string name;         // 63 characters
    std::string description;  // filled by a probe since the cache was loaded
    std::string version;
    int32_t strip[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::string group;        // 511 characters
    int32_t genericView = 0;
};

// The cache file's text, and back (strict bounds: lines 1023 characters, fields cut).
std::string WriteVstPluginCacheText(const std::vector<VstPluginEntry>& entries, int32_t depth);
// Entries whose library is gone are dropped when `exists` says so (null: all kept).
void ReadVstPluginCacheText(const std::string& text, std::vector<VstPluginEntry>* entries, int32_t* depth,
                            bool (*exists)(const char* path));

// The cache's entry point: loaded on first use (file read, folders scanned, sorted, written);
// libraryPath: one more library to take in. Returns the number newly probed successfully.
int32_t LoadVstPluginList(const char* libraryPath = nullptr);
void FreeVstPluginCache();
const std::vector<VstPluginEntry>& VstPluginEntries();
int32_t GetVstPluginCount();
int32_t GetVstInstrumentCount(int32_t loadFirst);
int32_t GetVstEffectCount();
// Effect n (none of the flags 0x207): its name into name, its group returned; null past the end.
const char* GetVstEffectInfo(int32_t n, char* name, int32_t length);
const char* GetVstInstrumentInfo(int32_t n, char* name, int32_t length);
int32_t HideVstEffect(int32_t n);
const VstPluginEntry* FindVstPluginEntry(const VSTPlugin* plugin);
// The editor's choices kept in the plug-in's entry and the file: the eight strip parameters
// (null: kept) and whether the generic view was shown at the last close (-1: kept). False
// without an entry.
bool UpdateVstPluginEntry(const VSTPlugin* plugin, const int32_t* strip, int32_t genericView);
// Created and started, or null after the message.
VSTPlugin* CreateVstEffect(int32_t n);
VSTPlugin* CreateVstInstrument(int32_t n);
// A project's plug-in record (header, program, chunk): the plug-in it names, or null after the
// message "Failed to load VST plugin".
VSTPlugin* LoadVstPluginFromRecord(const uint8_t* data, size_t size);

// The folders searched (':'-separated setting, the default when it is empty).
std::vector<std::string> VstPluginFolders();
// The program the probes run as a child ("--vst-probe <library> <result file>"); empty (the
// default): libraries are probed in the running process.
void SetVstScannerProgram(const std::string& program);
// The time a probe may take from the child's arrival at the library (its start-up not counted)
// before the child is killed and the library marked failed (10 s).
void SetVstProbeTimeout(int32_t ms);
// The scanner mode's work: probes the library and writes what it found; its exit code.
int32_t RunVstProbe(const char* library, const char* resultFile);
