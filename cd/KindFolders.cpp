#include "cd/KindFolders.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/FileNames.h"
#include "core/OpenProjekts.h"
#include "core/ProjektInfo.h"
#include "core/services/CdService.h"

namespace {

KindFolderPaths Paths;

char* GroupFolder(int32_t kind) {
    if (kind >= 1 && kind <= 11) return Paths.import;
    if (kind == 0 || (kind >= 12 && kind <= 28)) return Paths.hardDisk;
    if (kind == 29) return Paths.bouncing;
    if (kind == 31 || kind == 32) return Paths.ram;
    if (kind >= 33 && kind <= 42) return Paths.vip;
    if (kind == 43) return Paths.record;
    if (kind == 44) return Paths.output;
    return nullptr;  // 30
}

void Copy(char* to, const char* from) {
    if (to != from) std::snprintf(to, kMaxPath, "%s", from);
}

// Case-insensitive, a trailing separator on either side ignored.
bool SameFolder(const char* a, const char* b) {
    size_t na = std::strlen(a), nb = std::strlen(b);
    while (na > 1 && a[na - 1] == '/') --na;
    while (nb > 1 && b[nb - 1] == '/') --nb;
    return na == nb && strncasecmp(a, b, na) == 0;
}

bool IsVip(ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && IsOpenVIP(pi); }

// The VIP whose folder a project's kinds follow: itself, or the open VIP that plays the wave
// project (a VIP that only shows it does not count).
ProjektInfo* Holder(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (IsVip(pi)) return pi;
    if (pi->pi_Kind == kProjektWave && IsOpenWaveProjekt(pi)) return FindVIPUsingProjekt(pi);
    return nullptr;
}

bool VipKindUsesProjectFolder(int32_t kind) {
    return (kind >= 0 && kind <= 2) || (kind >= 12 && kind <= 28) || (kind >= 30 && kind <= 42) || kind == 43;
}

bool WaveKindUsesHolderFolder(int32_t kind) {
    switch (kind) {
    case 0: case 13: case 14: case 20: case 21: case 23: case 24: case 25: case 26: case 27: case 28:
    case 30: case 31: case 32:
        return true;
    default:
        return false;
    }
}

// The project-bound folder of a kind, or null when the kind uses the global folders.
const char* ProjectFolder(int32_t kind, ProjektInfo* pi) {
    ProjektInfo* holder = Holder(pi);
    if (!holder || !holder->pi_Folder[0]) return nullptr;
    if (kind == 44)
        return (holder->pi_Flags & kPfOwnOutputFolder) ? nullptr : holder->pi_Folder;
    const bool bound = holder == pi ? VipKindUsesProjectFolder(kind) : WaveKindUsesHolderFolder(kind);
    return bound ? holder->pi_Folder : nullptr;
}

}  // namespace

void SetKindFolderPaths(const KindFolderPaths& paths) { Paths = paths; }

void GetKindFolder(int32_t kind, ProjektInfo* project, char* folder) {
    if (!folder || kind < 0 || kind > 44) return;
    if (const char* own = ProjectFolder(kind, project)) {
        Copy(folder, own);
    } else {
        // A folder the caller gives stands; else the kind's group folder.
        const char* global = GroupFolder(kind);
        if (!folder[0] && global) Copy(folder, global);
        if (kind >= 33 && kind <= 42) return;
    }
    if (folder[0] && svc::cd::IsPathOnCdRom(folder)) {
        char audio[kMaxPath] = {};
        if (GetDefaultAudioDir(audio)) Copy(folder, audio);
    }
}

void SetKindFolder(int32_t kind, ProjektInfo* project, const char* folder) {
    if (!folder || kind <= 0 || kind > 44 || kind == 30) return;
    ProjektInfo* holder = Holder(project);
    if (holder && ((kind >= 12 && kind <= 28) || kind == 31 || kind == 32)) return;
    if (kind == 43 && IsVip(project)) return;  // the VIP's recordings follow its own folder
    if (kind == 44 && holder) {
        if (SameFolder(folder, holder->pi_Folder)) {
            holder->pi_Flags &= ~kPfOwnOutputFolder;
            return;
        }
        holder->pi_Flags |= kPfOwnOutputFolder;
    }
    if (char* global = GroupFolder(kind)) Copy(global, folder);
}
