// Effect number 37: the older multiband dynamics over a range, its dialog first.
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/MultibandEntry.h"

#include "edit/MultibandProcess.h"
#include "ui/edit/MultibandDialog.h"

namespace {

constexpr int32_t kEffectMultibandDynamics = 37;

int32_t MultibandDialogRunner(EffectCall& call) { return RunMultibandDynamicsDialog(call.project); }
EffectProcessor* MultibandProcessorMaker(EffectCall&) { return NewMultibandProcessor(CommittedMultibandWorking()); }

}  // namespace

void InstallMultibandEffectEntry() {
    SetEffectEntry(kEffectMultibandDynamics, {MultibandDialogRunner, MultibandProcessorMaker, 0});
}
