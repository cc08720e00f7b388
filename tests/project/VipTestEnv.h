/*
 * Builds small projects in memory for tests and tears them down again. A test typically creates a
 * source and a VIP with MakeProjekt, reaches tracks and objects by index, and places objects with
 * AddObject, which links a VIP track to the source's first track. Projects stay on the lists held
 * by Global until DeleteAllProjekts empties them. Settings separately redirects integer settings
 * lookups for as long as an instance lives.
 */
#pragma once
// Support for the VIP tests: RAM wave projects as sources, VIPs made through the project
// lifecycle, objects placed on their tracks, and the settings seam.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ProjectTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/services/SettingsService.h"
#include "project/ObjectValues.h"

namespace viptest {

inline ProjektInfo* MakeProjekt(const std::string& folder, const char* name, int32_t kind, int32_t tracks,
                                int64_t length, int32_t rate = 44100,
                                uint32_t format = uint32_t(kSdkRam) | kSfMono) {
    // Names that don't fit in kMaxPath are cut short but stay terminated.
    char nameBuf[kMaxPath], folderBuf[kMaxPath];
    std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
    NewProjectParams np{};
    np.np_Length = length;
    np.np_Bits = 16;
    np.np_Format = format;
    np.np_Tracks = tracks;
    np.np_Name = nameBuf;
    np.np_Folder = folderBuf;
    np.np_Kind = kind;
    np.np_Rate = rate;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    ProjektInfo* pi = CreateProjekt(&np);
    // The length is set again on the finished project, narrowed to 32 bits, so callers must pass a
    // value that fits.
    if (pi) pi->pi_Length = int32_t(length);
    return pi;
}

// The index is zero-based: n = 2 follows two links from the head. A null project or an index past
// the end gives null, while a negative n gives the first track.
inline SampleInfo* TrackOf(ProjektInfo* pi, int32_t n) {
    ListNode* node = pi ? ListFirst(&pi->pi_Tracks) : nullptr;
    while (node && n-- > 0) node = ListNext(node);
    return node ? FromNode<SampleInfo>(node) : nullptr;
}

inline PlayListEntry* ObjectOf(SampleInfo* si, int32_t n) {
    ListNode* node = si ? ListFirst(&si->si_PlayList) : nullptr;
    while (node && n-- > 0) node = ListNext(node);
    return node ? FromNode<PlayListEntry>(node) : nullptr;
}

// An object [start, end) on the track playing the source from sourceStart (derived values
// kept).
inline PlayListEntry* AddObject(SampleInfo* track, int32_t start, int32_t end, int32_t sourceStart = 0,
                                ProjektInfo* source = nullptr) {
    PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
    if (!ple) return nullptr;
    ple->ple_PI = source;
    ple->ple_SI = source ? TrackOf(source, 0) : nullptr;
    // The object refers to the source's sample, so a lock is taken on it here; without a source
    // there is nothing to lock.
    if (ple->ple_SI) LockSample(ple->ple_SI);
    ple->ple_StartZeit = start;
    ple->ple_EndZeit = end;
    ple->ple_AltEnd = end;
    ple->ple_SourceStart = sourceStart;
    // The source range is as long as the object: start 1000, end 5000 and sourceStart 200 give a
    // source end of 4200.
    ple->ple_SourceEnd = sourceStart + (end - start);
    ObjectChanged(ple, 3, 0x20000);
    ObjectChanged(ple, 0x30, 0x20000);
    InsertObjectSorted(ple, track);
    return ple;
}

// Closes every project left open.
inline void DeleteAllProjekts() {
    // The head is read afresh on each pass because the deleted node can't be followed; the loop
    // relies on DeleteProjekt unlinking the project.
    while (Global && ListFirst(&Global->sb_PLProjektList))
        DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_PLProjektList)));
    while (Global && ListFirst(&Global->sb_ProjektList))
        DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_ProjektList)));
}

// Settings seen by the code under test ("Section/Key" -> value).
struct Settings {
    // Static because GetInt is installed as a plain function and has no instance to read from.
    // Instances therefore share the values, and creating or destroying one clears them for the
    // others.
    static std::vector<std::pair<std::string, int32_t>>& Ints() {
        static std::vector<std::pair<std::string, int32_t>> v;
        return v;
    }
    static int32_t GetInt(const char* section, const char* key, int32_t def) {
        // The first match wins, so setting the same key twice keeps the earlier value.
        for (auto& [k, v] : Ints())
            if (k == std::string(section) + "/" + key) return v;
        return def;
    }
    Settings() {
        Ints().clear();
        svc::settings::Patch().IniGetInt = GetInt;
    }
    ~Settings() {
        Ints().clear();
        svc::settings::Patch().IniGetInt = nullptr;
    }
    void Set(const char* key, int32_t value) { Ints().emplace_back(key, value); }
};

} // namespace viptest
