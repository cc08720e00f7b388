#include "core/UserServices.h"

#include <atomic>

#include "core/ProgramState.h"

namespace {
std::atomic<UserServices*> g_Services{nullptr};
}

void InstallUserServices(UserServices* services) { g_Services.store(services); }
UserServices* GetUserServices() { return g_Services.load(); }

bool IsQuiet() { return (ProgramStateFlags & kPsfQuiet) || !g_Services.load(); }

int32_t ShowMessage(const char* text, uint32_t type) {
    UserServices* s = g_Services.load();
    if ((ProgramStateFlags & kPsfQuiet) || !s) return 0;
    return s->MessageBox(text, type, 0);
}

int32_t ShowMessageHelp(const char* text, int32_t helpId) {
    UserServices* s = g_Services.load();
    if ((ProgramStateFlags & kPsfQuiet) || !s) return 0;
    return s->MessageBox(text, kMbOk, helpId);
}

int32_t AskTwoChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId, int32_t* /*dontAskSlot*/,
                      uint32_t /*flags*/) {
    UserServices* s = g_Services.load();
    if ((ProgramStateFlags & kPsfQuiet) || !s) return 1;
    return s->TwoChoices(text, firstCaptionId, secondCaptionId) == 1 ? 1 : 0;
}
