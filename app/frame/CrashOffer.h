#pragma once
// The window side of the crash guard: the Crash Guard dialog that offers to save the open
// projects under new names before the program ends.
#include <cstdint>

struct ProjektInfo;

// thread: ui. The dialog template, the crash guard's offer hook and the hidden window whose
// timer takes up an offer left by a faulted worker thread.
void RegisterCrashOffer();
// The crash guard's offer (DialogsService OfferSaveProjects): on the main thread the dialog
// at once; a faulted worker thread leaves it to the main thread and waits.
void OfferCrashSave(const char* failureText, int32_t role);
// thread: ui. Every open project with unsaved changes kept as the offer keeps it, nobody
// asked (the names the projects have are taken): the count kept.
int32_t KeepChangedProjectsQuietly();
// thread: ui. Shows the dialog for a failure text; returns when the user chose to exit.
void RunCrashGuardDialog(const char* failureText);
// thread: ui. Shows the offer a faulted worker thread left (the process then ends);
// nothing when none is pending.
void PollCrashOffer();

constexpr int32_t kCrashGuardDialogId = 433;
constexpr int32_t kCrashProjectListId = 260;
constexpr int32_t kCrashTextId = 288;
constexpr int32_t kCrashSaveAsId = 595;
constexpr int32_t kCrashSaveCompleteId = 114;
