#pragma once
// The partner link: other programs of the same user (a second korstudio among them) that
// announce themselves on the partner bus (platform/base/PartnerBus.h) follow this program's
// transport and position and lead it in turn, through the codes of "CmSyncMessage". Received
// datagrams are handled on the main frame's housekeeping tick; senders run on the ui thread.
//
// Datagrams: midi/SyncMessages.h. The query codes (207, 210) are answered to the asker with
// message 4; other codes are delivered, not answered.
//
// thread: ui.
#include <cstdint>
#include <string>

#include "midi/SyncMessages.h"

struct ProjektInfo;

constexpr int32_t kMaxPartners = 10;

// Program start ("ENABLE_CM" on): the bus opened, "CmOpenMessage" kind 1 to every program there.
void StartPartnerLink();
// Program exit: "CmCloseMessage" kind 1 to every program there; the bus closed.
void ClosePartnerLink();
// The housekeeping tick: every datagram that arrived.
void PollPartnerLink();
// The receiver of a code: its answer (0 while partner traffic is suspended).
int32_t OnCmSyncMessage(uint32_t code, int32_t value, const std::string& path);
// The senders of codes 100 to 103 (nothing while busy or suspended).
void SendPartnerPosition(ProjektInfo* pi, int32_t position);
void SendPartnerPreload(int32_t ms);
void SendPartnerStart();
void SendPartnerStop();
// Project files to the partners: a closed one (302 for a ".HDP" path, else 303), a saved one
// (304, as ".HDP"), a loaded one with a ".csn" session beside it (202).
void AnnouncePartnerClosedFile(const char* path);
void AnnouncePartnerSavedFile(const char* path);
void AnnouncePartnerOpenedFile(const char* path);
// Command "Half Height": the upper half of the screen; the partners take the rest (105).
void ArrangeHalfHeight();
// A project window became the active one: its path (204).
void SendPartnerProjectActivated(ProjektInfo* pi);
// Code 206: the partner's position in samples at the global rate, and the one before.
int64_t PartnerPositionSamples(int64_t* previous);
int32_t PartnerCount();
// The partner opened the project (its channel layout is then not ours to change).
int32_t IsPartnerProject(ProjektInfo* pi);
// Code 102 started the playback (cleared by the user's transport).
bool PartnerStarted();
void ClearPartnerStarted();
// A partner of a surface kind (11 to 15) is listed: the surface mode is in force for it.
bool SurfacePartnerListed();
// Surface feedback posted to every partner (213 a packed parameter, 214 a number pair), but not
// to the partner whose feedback (213, 214) is being acted on. Nothing while suspended.
void PostPartnerFeedback(uint32_t code, int32_t value);
// Code 214: the first number in bits 16-31 plus the second.
void PostPartnerParameter(int32_t first, int32_t second);
