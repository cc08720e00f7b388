/*
 * Finds a project's master sections. The first is a member of the project record, the others are
 * reached by walking a linked list.
 */
#include "mixer/model/MasterRecords.h"

#include <algorithm>

#include "core/Lists.h"
#include "core/ProjektInfo.h"

MasterSection* GetMasterSection(ProjektInfo* pi, int32_t n) {
    if (!pi) return nullptr;
    // Index 0 is answered here, so the walk below never returns the list's node 0.
    if (n == 0 || n == 65535) return &pi->pi_Master;
    if (n < 0 || n >= pi->pi_MasterCount) return nullptr;
    int32_t i = 0;
    for (ListNode* node = ListFirst(&pi->pi_Masters); node; node = ListNext(node), ++i)
        if (i == n) return FromNode<MasterSection>(node);
    return nullptr;
}

int32_t MasterSectionCount(ProjektInfo* pi) { return pi ? std::max(1, pi->pi_MasterCount) : 0; }

MasterSection* FindMasterSectionByDevice(ProjektInfo* pi, int32_t device) {
    // A negative device would otherwise match sections whose ms_Device is negative.
    if (!pi || device < 0) return nullptr;
    for (ListNode* node = ListFirst(&pi->pi_Masters); node; node = ListNext(node))
        if (FromNode<MasterSection>(node)->ms_Device == device) return FromNode<MasterSection>(node);
    return nullptr;
}
