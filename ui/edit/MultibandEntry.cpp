// Effect number 37: the older multiband dynamics over a range. Its dialog is not built yet,
// so the entry runs the processing step at once with the working settings.
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/MultibandEntry.h"

#include "edit/MultibandProcess.h"

namespace {

constexpr int32_t kEffectMultibandDynamics = 37;

EffectProcessor* MultibandProcessorMaker(EffectCall&) { return NewMultibandProcessor(OfflineMultibandWorking()); }

}  // namespace

void InstallMultibandEffectEntry() { SetEffectEntry(kEffectMultibandDynamics, {nullptr, MultibandProcessorMaker, 0}); }
