/*
 * Brings messages and questions to the one installed UserServices object and answers by itself
 * when there is none. The message boxes end in ShowBox, which offers the box to the main thread
 * first and shows it here only when that is declined. The requesters skip that offer and mark
 * themselves open in ProgramStateFlags while they wait for the answer.
 */
#include "core/UserServices.h"

#include <atomic>

#include "core/FileNames.h"
#include "core/ProgramState.h"

namespace {
std::atomic<UserServices*> g_Services{nullptr};

// A null object counts as quiet, so code past this test can use s without checking it again.
bool Quiet(UserServices* s) { return (ProgramStateFlags & kPsfQuiet) || !s; }

// statusText: what the status bar shows when the box cannot be shown.
int32_t ShowBox(UserServices* s, const char* text, uint32_t type, int32_t helpId, const char* statusText) {
    if (Quiet(s)) return 0;
    // A box handed over returns 1, the value of kIdOk, without the user's answer.
    if (s->DeferMessageBox(text, type)) return 1;
    ProgramStateFlags |= kPsfMessageBoxOpen;
    const int32_t r = s->MessageBox(text, type, helpId);
    ProgramStateFlags &= ~kPsfMessageBoxOpen;
    if (r == 0) s->PostStatusText(statusText);
    return r;
}

constexpr const char kNoMemoryText[] = "Katastrophe: Kein Speicher";
} // namespace

void InstallUserServices(UserServices* services) { g_Services.store(services); }
UserServices* GetUserServices() { return g_Services.load(); }

bool IsQuiet() { return Quiet(g_Services.load()); }

int32_t DeferMessageBox(const char* text, uint32_t type) {
    UserServices* s = g_Services.load();
    return s ? s->DeferMessageBox(text, type) : 0;
}

int32_t ShowMessage(const char* text, uint32_t type) { return ShowBox(g_Services.load(), text, type, 0, text); }

int32_t ShowMessageHelp(const char* text, int32_t helpId) {
    return ShowBox(g_Services.load(), text, kMbOk, helpId, kNoMemoryText);
}

int32_t ShowMessageId(int32_t textId, uint32_t type) {
    UserServices* s = g_Services.load();
    if (Quiet(s)) return 0;
    return ShowBox(s, GetResString(textId, ""), type, textId, kNoMemoryText);
}

void WaitEscapeReleased() {
    if (UserServices* s = g_Services.load())
        while (s->EscapeDown()) s->PumpMessages();
}

int32_t AskTwoChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId, int32_t* dontAskSlot,
                      uint32_t flags) {
    UserServices* s = g_Services.load();
    if (Quiet(s)) return 1;
    // The bit in the argument is ignored; the slot alone decides. A null slot or one holding 0
    // shows no check box, though the question is still asked.
    uint32_t shown = flags & ~kTwoChoicesDontAsk;
    if (dontAskSlot && *dontAskSlot) shown |= kTwoChoicesDontAsk;
    bool ticked = false;
    ProgramStateFlags |= kPsfTwoChoicesOpen;
    const int32_t r = s->TwoChoicesAsk(text, firstCaptionId, secondCaptionId, shown, &ticked);
    ProgramStateFlags &= ~kPsfTwoChoicesOpen;
    // A slot at 0 stays 0, so the check box does not come back; any other value becomes 1, or 0
    // when ticked.
    if (dontAskSlot && *dontAskSlot) *dontAskSlot = ticked ? 0 : 1;
    // The key that closed the requester must not also stop the caller.
    WaitEscapeReleased();
    // Any result but 1 counts as the second answer.
    return r == 1 ? 1 : 0;
}

int32_t AskTwoChoicesId(int32_t textId, int32_t firstCaptionId, int32_t secondCaptionId, int32_t* dontAskSlot,
                        uint32_t flags) {
    return AskTwoChoices(GetResString(textId, ""), firstCaptionId, secondCaptionId, dontAskSlot, flags);
}

int32_t AskThreeChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId, int32_t thirdCaptionId) {
    UserServices* s = g_Services.load();
    if (!s) return 1;
    ProgramStateFlags |= kPsfThreeChoicesOpen;
    const int32_t r = s->ThreeChoices(text, firstCaptionId, secondCaptionId, thirdCaptionId);
    ProgramStateFlags &= ~kPsfThreeChoicesOpen;
    return r;
}

int32_t AskThreeChoicesId(int32_t textId, int32_t firstCaptionId, int32_t secondCaptionId, int32_t thirdCaptionId) {
    return AskThreeChoices(GetResString(textId, ""), firstCaptionId, secondCaptionId, thirdCaptionId);
}
