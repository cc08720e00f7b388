#pragma once
// The reader an import opened into a project's parameters: deleted on every way out unless a
// track of the project that came back took it (an open project of that name shown instead,
// or a project that was not made, leaves it here).
//
// thread: the owner's. Not real-time safe.
#include "core/AudioReader.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"

class ImportReaderSlot {
public:
    explicit ImportReaderSlot(NewProjectParams& np) : np_(np) {}
    ~ImportReaderSlot() {
        delete np_.np_Reader;
        np_.np_Reader = nullptr;
    }
    ImportReaderSlot(const ImportReaderSlot&) = delete;
    ImportReaderSlot& operator=(const ImportReaderSlot&) = delete;
    void HandedTo(ProjektInfo* pi) {
        if (!pi || !np_.np_Reader) return;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
            const SIExtension* e = FromNode<SampleInfo>(t)->si_Extension;
            if (e && e->sie_Reader == np_.np_Reader) {
                np_.np_Reader = nullptr;
                return;
            }
        }
    }

private:
    NewProjectParams& np_;
};
