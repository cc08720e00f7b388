#include "app/PartnerLink.h"

#include <sys/stat.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

#include "app/Startup.h"
#include "app/SyncControl.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/ProgramSettings.h"
#include "controls/services/AppService.h"
#include "core/ByteOrder.h"
#include "core/ProgramState.h"
#include "core/GlobalInfo.h"
#include "core/FileNames.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/RecordingService.h"
#include "engine/devices/EngineState.h"
#include "project/OldVipFile.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "mixer/console/SurfaceDirect.h"
#include "mixer/console/TransportActions.h"
#include "platform/base/PartnerBus.h"
#include "view/OpenFiles.h"
#include "controls/services/EditUiService.h"
#include "ui/record/RecordDialog.h"
#include "view/HeaderClicks.h"
#include "view/MarkedRange.h"
#include "view/ZoomScroll.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "app/ControlPanelHost.h"
#include "app/doc/NewVip.h"
#include "app/frame/MainFrame.h"
#include "cd/CdMarkers.h"
#include "core/services/MixerService.h"
#include "controls/services/WorkspaceService.h"
#include "edit/Navigation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"

namespace {

constexpr uint32_t kHeaderBytes = kPartnerHeaderBytes;
constexpr int32_t kDatagramsPerTick = 64;

plat::PartnerBus g_Bus;
std::vector<int32_t> g_Partners;  // in the order they announced themselves
bool g_Busy = false;              // a received code is being acted on: nothing is echoed
bool g_StartedByPartner = false;
// Projects the partner opened (codes 300, 301), with their paths: a record made anew at the
// same address is another project.
std::vector<std::pair<ProjektInfo*, std::string>> g_PartnerProjects;

// Codes 106 and 107: a range start waiting for its end.
int32_t g_RangeStart = 0;
bool g_RangePending = false;

// Code 206: the partner's last two positions, in samples at the global rate.
int64_t g_PartnerSamples = 0, g_PreviousPartnerSamples = 0;
// Codes the program posted to itself (109 posts 110), handled on the next tick.
std::vector<std::pair<uint32_t, int32_t>> g_Posted;

// Surface partners (kinds 11 to 15) in the order they announced themselves.
std::vector<int32_t> g_SurfacePartners;
// The partner whose feedback is being acted on: what that makes the program feed back does
// not go back to it, so two programs never post one change back and forth.
int32_t g_FeedbackFrom = 0;

bool Suspended() { return (ActiveSync().flags & kSfPartnerSuspended) != 0; }

double Fx() {
    const double fx = ActiveSync().fx;
    return std::isfinite(fx) && fx > 0 ? fx : 1.0;
}

// Partner milliseconds to samples of the project and back: one factor both ways.
int64_t PartnerMsToSamples(const ProjektInfo* pi, int32_t ms) {
    return int64_t(std::llround(double(ms) * pi->pi_Rate / 1000.0 * Fx()));
}

void SendToPartners(uint32_t code, int32_t value, const std::string& path = std::string()) {
    const std::string d = EncodePartnerMessage(kPartnerSync, code, value, path);
    for (int32_t peer : g_Partners) g_Bus.SendTo(peer, d.data(), uint32_t(d.size()));
}

// The senders that skip while a received code is acted on. The mark stays until the receiver
// is done: one code often reaches several senders (a stop, then the cursor at its position),
// and none of them may echo it.
bool MaySend() { return g_Bus.IsOpen() && !Suspended() && !g_Busy && !g_Partners.empty(); }

bool SurfaceKind(uint32_t kind) { return kind != 0 && (kind & 0xFFFF) >= 11 && (kind & 0xFFFF) <= 15; }

void OnOpen(int32_t peer, uint32_t kind) {
    if (peer <= 0 || peer == g_Bus.Id()) return;
    if (std::find(g_Partners.begin(), g_Partners.end(), peer) != g_Partners.end()) return;
    // An eleventh is refused: the list holds ten.
    if (int32_t(g_Partners.size()) >= kMaxPartners) return;
    g_Partners.push_back(peer);
    const std::string d = EncodePartnerMessage(kPartnerOpen, 1, g_Bus.Id(), std::string());
    g_Bus.SendTo(peer, d.data(), uint32_t(d.size()));
    // A surface partner: its kind word is the surface mode, and it is told so.
    if (SurfaceKind(kind)) {
        g_SurfacePartners.push_back(peer);
        // A new surface: no fader touched, nothing sent to it yet.
        mixer::ResetSurfaceDirect();
        SetSurfaceMode(int32_t(kind));
        SendParameterFeedback(249, 1, 10, 0);
    }
}

void OnClose(int32_t peer, uint32_t kind) {
    const auto listed = std::find(g_Partners.begin(), g_Partners.end(), peer);
    if (listed == g_Partners.end()) return;
    if ((kind & 0xFFFF) == 12 || (kind & 0xFFFF) == 14 || (kind & 0xFFFF) == 15) SetSurfaceMode(11);
    g_Partners.erase(listed);
    g_SurfacePartners.erase(std::remove(g_SurfacePartners.begin(), g_SurfacePartners.end(), peer),
                            g_SurfacePartners.end());
}

bool QueryCode(uint32_t code) { return code == 207 || code == 210; }

// Codes 300 and 301 open only an existing regular file of a kind the program reads, named
// within the loaders' path buffers (a longer name would be cut to another file's).
bool OpenableFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || path.size() >= size_t(kMaxPath)) return false;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    static const char* const kKinds[] = {"vip", "wav", "bwf", "aif", "aiff", "mp3", "mp2", "ogg", "mid",
                                         "hdp", "rap", "edl", "avi", "mpg", "mpeg"};
    const std::string ext = path.substr(dot + 1);
    for (const char* k : kKinds)
        if (!strcasecmp(ext.c_str(), k)) return true;
    return false;
}

void StartPrepared(ProjektInfo* pi) {
    if (PlaybackRunning) return;
    // A wave project's preload (101) opens its unit without the preparing mark: preloaded
    // again, its start would go back to every partner.
    if (AnyUnitOpen() && (PreparingPlayback || pi->pi_Kind == kProjektWave)) StartPlay(pi, 0);
    else mixer::TransportStartPlay(pi);
}

HWND MainWindow() {
    CMainFrame* f = GetKorMainFrame();
    return f ? f->Handle() : nullptr;
}

// The height of the main window's caption; the desktop draws it, so the usual one (as the
// mixer window counts it) when the window has no caption of its own.
int32_t CaptionHeight(HWND w) {
    RECT c{};
    if (ui::GetCaptionRect(w, &c)) return std::clamp(int32_t(c.bottom - c.top), 0, 64);
    return 25;
}

// Code 105: the partner took the upper half; this program takes the screen below top.
void PlaceBelow(int32_t top) {
    HWND w = MainWindow();
    RECT desk{};
    if (!w || !ui::GetDesktopRect(&desk)) return;
    const int32_t height = int32_t(desk.bottom - desk.top);
    // Outside data: the top stays on the screen.
    top = std::clamp(top, 0, std::max(0, height - 1));
    ui::ShowWindow(w, SW_SHOWNORMAL);
    ui::MoveWindow(w, 0, top, int32_t(desk.right - desk.left), height + CaptionHeight(w) - top);
    ui::SetActiveWindow(w);
}

// Code 306: the file imported behind the last object of the mixer's VIP (or a new one).
void ImportAtEnd(const std::string& path) {
    if (!OpenableFile(path)) return;
    ProjektInfo* vip = svc::mixer::GetMixerProject();
    if (!vip || vip->pi_Kind != kProjektVip) vip = CreateDefaultVip(0);
    if (!vip) return;
    SetCurrentTrack(vip, 0, 0, 0);
    int64_t at = GetLastObjectEnd(vip, 0);
    if (at > 0) at += std::max(0, Settings.CDPauseInSamples);
    const int32_t position = int32_t(std::min<int64_t>(at, INT32_MAX));
    // The gap may lie past the end: the range would be cut back to it.
    if (position > vip->pi_Length) svc::editui::SetProjectLength(vip, position, 1);
    SetMarkedRange(vip, position, position);
    ProjektInfo* opened = OpenFileByPath(path.c_str(), 0, 1, vip, nullptr, 1);
    if (!opened) return;
    g_PartnerProjects.emplace_back(opened, GetProjektFilePath(opened));
    SetCdMarker(vip, kCdTrack, "", position, 1, 0, 1, 1, nullptr);
    svc::workspaces::SelectWorkspace(13);
    if (HWND w = MainWindow()) ui::SetActiveWindow(w);
}

std::string WithExtension(const std::string& path, const char* ext) {
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    return (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot)) + ext;
}

// Code 202: the partner's session has a virtual project of the same folder and name beside
// it; the start-up's own loads come first.
constexpr uint32_t kOpenVipAfterMs = 5000;

void OpenPartnerVip(const std::string& path) {
    if (EngineTicks() - ProgramStartTick() <= kOpenVipAfterMs || path.empty()) return;
    // Names are case-sensitive here: the program's own ".VIP" is the same project.
    std::string vip;
    for (const char* ext : {".vip", ".VIP"}) {
        vip = WithExtension(path, ext);
        if (OpenableFile(vip)) break;
        vip.clear();
    }
    if (vip.empty() || FindProject(nullptr, 3, 0, vip.c_str())) return;
    GetDirAndFileOfPath(vip.c_str(), OpenFolders.of_VipFolder, nullptr);
    LoadVirtualProject(vip.c_str(), 0, 1, 1, 0);
}

}  // namespace

void StartPartnerLink() {
    if (!Settings.ENABLE_CM) return;
    if (!(ActiveSync().fx > 0)) ActiveSync().fx = 1.0;
    g_Partners.clear();
    g_SurfacePartners.clear();
    g_Busy = g_StartedByPartner = false;
    if (!g_Bus.Open()) return;
    const std::string d = EncodePartnerMessage(kPartnerOpen, 1, g_Bus.Id(), std::string());
    g_Bus.Broadcast(d.data(), uint32_t(d.size()));
}

void ClosePartnerLink() {
    if (!g_Bus.IsOpen()) return;
    const std::string d = EncodePartnerMessage(kPartnerClose, 1, g_Bus.Id(), std::string());
    g_Bus.Broadcast(d.data(), uint32_t(d.size()));
    g_Bus.Close();
    g_Partners.clear();
    g_SurfacePartners.clear();
}

void PollPartnerLink() {
    if (!g_Bus.IsOpen()) return;
    g_Bus.Flush();
    std::vector<std::pair<uint32_t, int32_t>> posted;
    posted.swap(g_Posted);
    for (const auto& [code, value] : posted) OnCmSyncMessage(code, value, std::string());
    std::vector<uint8_t> bytes;
    plat::PartnerPeer from;
    for (int32_t i = 0; i < kDatagramsPerTick && g_Bus.Receive(&bytes, kHeaderBytes + kPartnerMaxPath + 1, &from); ++i) {
        uint16_t message = 0;
        uint32_t kind = 0;
        int32_t value = 0;
        std::string path;
        if (!DecodePartnerMessage(bytes.data(), uint32_t(bytes.size()), &message, &kind, &value, &path)) continue;
        switch (message) {
        case kPartnerOpen: OnOpen(from.pid, kind); break;
        case kPartnerClose: OnClose(from.pid, kind); break;
        case kPartnerSync: {
            // Only an announced partner leads.
            if (std::find(g_Partners.begin(), g_Partners.end(), from.pid) == g_Partners.end()) break;
            g_FeedbackFrom = kind == 213 || kind == 214 ? from.pid : 0;
            const int32_t answer = OnCmSyncMessage(kind, value, path);
            g_FeedbackFrom = 0;
            // A query is answered to the one who asked (a window message would return it).
            if (QueryCode(kind)) {
                const std::string d = EncodePartnerMessage(kPartnerAnswer, kind, answer, std::string());
                g_Bus.SendTo(from.pid, d.data(), uint32_t(d.size()));
            }
            break;
        }
        default: break;  // answers: the program asks nothing
        }
    }
}

int32_t OnCmSyncMessage(uint32_t code, int32_t value, const std::string& path) {
    if (Suspended()) return 0;
    g_Busy = true;
    int32_t answer = 1;
    ProjektInfo* pi = GetActiveProject();
    switch (code) {
    case 100:
        if (pi && pi->pi_Rate > 0) {
            const int64_t at = PartnerMsToSamples(pi, value);
            if (at >= 0 && (pi->pi_Kind == kProjektVip || at < pi->pi_Length))
                SetPlayCursor(pi, int32_t(std::min<int64_t>(at, pi->pi_Length)), 2);
        }
        break;
    case 101:
        if (svc::recordwindows::IsRecordDialogOpen() || !pi || pi->pi_Rate <= 0) break;
        ActiveSync().songPositionMs = value;
        {
            const int64_t at = PartnerMsToSamples(pi, value);
            answer = at >= 0 && at <= pi->pi_Length ? PreparePartnerStart(int32_t(at)) : 0;
        }
        break;
    case 102:
        if (!pi || svc::recordwindows::IsRecordDialogOpen()) {
            svc::app::SetStatusText(0, "CM_START but not PPI", 0);
        } else if (pi->pi_Length > 0) {
            g_StartedByPartner = true;
            StartPrepared(pi);
        }
        break;
    case 103:
        if (PlaybackRunning || PreparingPlayback) StopPlay(2);
        // A preload (101) that was never started gives its units up too.
        if (!PlaybackRunning && (PreparingPlayback || AnyUnitOpen())) CancelPreparedPlay(pi);
        // The master stopped: the record dialog's take (waiting or running) ends too.
        if (svc::recordwindows::IsRecordDialogOpen()) StopSyncedRecording();
        else if (RecordingRunning && pi) svc::recording::StopRecord(pi);
        StopPartnerChase();
        break;
    case 106:
        if (pi && FindProjectDocument(pi)) {
            g_RangeStart = value;
            g_RangePending = true;
        }
        break;
    case 107:
        if (g_RangePending && pi && FindProjectDocument(pi)) {
            const int32_t start = std::max(0, std::min(g_RangeStart, value)), end = std::max(g_RangeStart, value);
            if (pi->pi_Kind == kProjektVip && end > pi->pi_Length) svc::editui::SetProjectLength(pi, end, 1);
            SetMarkedRange(pi, start, end);
            if (start != end) {
                ZoomToRange(pi, 1);
            } else if (SampleInfo* first = FirstTrack(pi)) {
                CenterPaneOnPosition(pi, &first->si_Panes[std::clamp(pi->pi_ActiveDisplay, 0, PaneCount(pi) - 1)], start, 1, 0);
            }
        }
        g_RangePending = false;
        break;
    case 105: PlaceBelow(value); break;
    case 109:
        // Posted to ourselves: it runs as the partner's 110 on the next tick.
        if (g_Posted.size() < size_t(kDatagramsPerTick)) g_Posted.emplace_back(110, value);
        break;
    case 110:
        if (pi && pi->pi_Kind == kProjektVip && pi->pi_Rate > 0 && !RecordingRunning && value >= 0) {
            const int64_t at = int64_t(value) * pi->pi_Rate / 1000;
            SetPlayCursor(pi, int32_t(std::min<int64_t>(at, INT32_MAX)), 2);
            const int32_t asked = (pi->pi_Flags & 0x40000) ? svc::recording::GetRecordingRate() : 0;
            svc::recording::StartRecord(pi, asked > 0 ? asked : pi->pi_Rate, 0);
        }
        break;
    case 206: {
        const int32_t rate = svc::recording::GetRecordingRate();
        g_PreviousPartnerSamples = g_PartnerSamples;
        g_PartnerSamples = int64_t(value) * (rate > 0 ? rate : 44100) / 1000;
        break;
    }
    // The global record's status word (0 from the start; nothing sets it yet).
    case 210: answer = Global ? Global->sb_Word0 : 0; break;
    case 213: OnSurfaceParameterMessage(uint32_t(value)); break;
    case 215: OnSurfaceControlMessage(uint32_t(value)); break;
    case 200:
        // Track in the low half, the arm state in the high half.
        if (pi) SetTrackRecordArm(pi, value & 0xFFFF, (uint32_t(value) >> 16) ? 1 : 0);
        break;
    case 201:
        // Mixer control 302 of the track: its solo button (the strip's element 302).
        if (pi) SetTrackSoloRemote(pi, value & 0xFFFF, (uint32_t(value) >> 16) ? 1 : 0);
        break;
    case 211:
    case 212: {
        const int32_t bit = code == 211 ? 0x1 : 0x2;
        Settings.VisualizerFlags = value ? Settings.VisualizerFlags | bit : Settings.VisualizerFlags & ~bit;
        break;
    }
    case 120: mixer::RemoteTransportDown(mixer::kRemoteForwardDown); break;
    case 121: mixer::RemoteTransportUp(mixer::kRemoteForwardUp); break;
    case 122: mixer::RemoteTransportDown(mixer::kRemoteRewindDown); break;
    case 123: mixer::RemoteTransportUp(mixer::kRemoteRewindUp); break;
    case 207: answer = (PreparingPlayback ? 1 : 0) + (RecordingRunning ? 2 : 0); break;
    case 202: OpenPartnerVip(path); break;
    case 306: ImportAtEnd(path); break;
    case 300:
    case 301:
        if (OpenableFile(path))
            if (ProjektInfo* opened = OpenFileByPath(path.c_str(), 1, 1, nullptr, nullptr, 1))
                g_PartnerProjects.emplace_back(opened, GetProjektFilePath(opened));
        break;
    default: break;
    }
    g_Busy = false;
    return answer;
}

void SendPartnerPosition(ProjektInfo* pi, int32_t position) {
    if (!pi || pi->pi_Rate <= 0 || !MaySend()) return;
    SendToPartners(100, int32_t(std::llround(double(position) * 1000.0 / pi->pi_Rate / Fx())));
}

void SendPartnerPreload(int32_t ms) {
    if (MaySend()) SendToPartners(101, int32_t(std::llround(ms / Fx())));
}

void SendPartnerStart() {
    if (MaySend()) SendToPartners(102, 0);
}

void SendPartnerStop() {
    if (MaySend()) SendToPartners(103, 0);
}

int32_t IsPartnerProject(ProjektInfo* pi) {
    if (!pi || (!IsOpenWaveProjekt(pi) && !IsOpenVIP(pi))) return 0;
    for (const auto& [project, path] : g_PartnerProjects)
        if (project == pi && path == GetProjektFilePath(pi)) return 1;
    return 0;
}

namespace {
bool EndsWithNoCase(const std::string& s, const char* end) {
    const size_t n = std::strlen(end);
    return s.size() >= n && !strcasecmp(s.c_str() + s.size() - n, end);
}
// Announcements the partner may act on; they are sent even while a received code is acted on.
bool MayAnnounce() { return g_Bus.IsOpen() && !Suspended() && !g_Partners.empty(); }
}  // namespace

void AnnouncePartnerClosedFile(const char* path) {
    if (!path || !MayAnnounce()) return;
    const std::string p = path;
    SendToPartners(EndsWithNoCase(p, ".HDP") ? 302 : 303, 0, p);
}

void AnnouncePartnerSavedFile(const char* path) {
    if (path && MayAnnounce()) SendToPartners(304, 0, WithExtension(path, ".HDP"));
}

void AnnouncePartnerOpenedFile(const char* path) {
    if (!path || !MaySend()) return;
    // Only a project with a session beside it is of interest to the partner.
    struct stat st {};
    if (stat(WithExtension(path, ".csn").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    SendToPartners(202, 0, path);
}

int32_t PartnerCount() { return int32_t(g_Partners.size()); }
bool PartnerStarted() { return g_StartedByPartner; }
void ClearPartnerStarted() { g_StartedByPartner = false; }

void ArrangeHalfHeight() {
    HWND w = MainWindow();
    RECT desk{};
    if (!w || !ui::GetDesktopRect(&desk)) return;
    const int32_t bottom = (int32_t(desk.bottom - desk.top) + CaptionHeight(w)) / 2;
    ui::ShowWindow(w, SW_SHOWNORMAL);
    ui::MoveWindow(w, 0, 0, int32_t(desk.right - desk.left), bottom);
    // Sent even while a received code is acted on.
    if (g_Bus.IsOpen() && !Suspended()) SendToPartners(105, bottom);
}

int64_t PartnerPositionSamples(int64_t* previous) {
    if (previous) *previous = g_PreviousPartnerSamples;
    return g_PartnerSamples;
}

void SendPartnerProjectActivated(ProjektInfo* pi) {
    if (!pi || !MaySend()) return;
    const char* path = GetProjektFilePath(pi);
    if (path && *path && std::strlen(path) <= kPartnerMaxPath) SendToPartners(204, 0, path);
}

bool SurfacePartnerListed() { return g_Bus.IsOpen() && !g_SurfacePartners.empty(); }

void PostPartnerFeedback(uint32_t code, int32_t value) {
    if (!g_Bus.IsOpen() || Suspended()) return;
    const std::string d = EncodePartnerMessage(kPartnerSync, code, value, std::string());
    for (int32_t peer : g_Partners)
        if (peer != g_FeedbackFrom) g_Bus.SendTo(peer, d.data(), uint32_t(d.size()));
}

void PostPartnerParameter(int32_t first, int32_t second) {
    PostPartnerFeedback(214, int32_t((uint32_t(first) << 16) + uint32_t(second)));
}
