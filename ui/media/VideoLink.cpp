#include "ui/media/VideoLink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/GlobalLink.h"
#include "core/Locks.h"
#include "core/services/Service.h"
#include "core/services/SettingsService.h"
#include "controls/services/AppService.h"
#include "core/Paths.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/PaneCoords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MidiService.h"
#include "media/CodecLayer.h"
#include "media/video/JpegVideoStream.h"
#include "media/video/VideoStream.h"
#include "platform/base/File.h"
#include "platform/base/PeriodicTimer.h"
#include "platform/base/Thread.h"
#include "platform/base/ThreadLevel.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Window.h"
#include "midi/MidiFilePlayer.h"
#include "edit/RangeEdit.h"
#include "controls/services/EditUiService.h"
#include "engine/playback/PlayThread.h"
#include "controls/services/VideoUiService.h"
#include "ui/media/LinkSound.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"

KOR_TEST_SEAM(VideoClockSeam, VideoClock)
KOR_TEST_SEAM(VideoTrackDecodeSeam, VideoTrackDecode)

namespace {

constexpr uintptr_t kFrameTimer = 1;

struct LinkStreams {
    std::unique_ptr<VideoStream> track, window;
    int32_t kind = kVideoNone;
    int64_t lengthMs = -1;
    // The track stream's frame size, read by the ui without the video lock; the link's number
    // in the run, so that a request made for an earlier link of the project is not served.
    int32_t frameWidth = 0, frameHeight = 0;
    uint64_t serial = 0;
};
std::map<ProjektInfo*, LinkStreams> g_Links;
uint64_t g_LinkSerial = 0;

double NowMs() {
    if (VideoClock.NowMs) return VideoClock.NowMs();
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double Factor(const ProjektInfo* pi) {
    const double f = pi->pi_VideoValue2;
    return std::isfinite(f) && f >= 0.001 && f <= 1000.0 ? f : 1.0;
}

std::unique_ptr<VideoStream> MakeKind(int32_t kind) {
    switch (kind) {
    case kVideoJpeg: return CreateJpegVideoStream();
    case kVideoAviDv: return CreateAviDVStream();
    case kVideoMpeg: return CreateMPEGStream();
    case kVideoAsf: return CreateASFStream();
    case kVideoQuickTime: return CreateQuickTimeMovie();
    default: return nullptr;
    }
}

bool KindAccepts(int32_t kind, const char* path) {
    switch (kind) {
    case kVideoJpeg: return HasExtension(path, ".vxv");
    case kVideoAviDv: return IsAviDVFile(path) != 0;
    case kVideoMpeg: return IsMPEGVideoFile(path) != 0;
    case kVideoAsf: return IsASFFile(path) != 0;
    case kVideoQuickTime: return IsQuickTimeFile(path) != 0;
    default: return false;
    }
}

// An opened and begun stream of the kind, or null.
std::unique_ptr<VideoStream> OpenBegun(int32_t kind, const char* path, int32_t flags) {
    auto s = MakeKind(kind);
    if (!s || s->Open(path, kMediaSubtypeRgb24, flags) != 0) return nullptr;
    if (s->BeginFrames(2, 0, 0) != 0) {
        s->Close();
        return nullptr;
    }
    return s;
}

// Black around the frame, fitted with its aspect.
void PaintFitted(ui::DC* dc, const RECT c, const std::vector<uint8_t>& frame) {
    ui::FillRect(dc, &c, HBRUSH(ui::GetStockObject(BLACK_BRUSH)));
    if (frame.size() < 40) return;
    BITMAPINFO bi{};
    std::memcpy(&bi.bmiHeader, frame.data(), 40);
    const int fw = bi.bmiHeader.biWidth, fh = bi.bmiHeader.biHeight;
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    if (fw <= 0 || fh <= 0 || cw <= 0 || ch <= 0) return;
    const int W = int(std::trunc(double(ch) / fh * fw));
    int x = c.left, y = c.top, w = cw, h = ch;
    if (W > cw) {
        h = int(std::trunc(double(cw) / fw * fh));
        y = c.top + (ch - h) / 2;
    } else {
        w = W;
        x = c.left + (cw - W) / 2;
    }
    if (w <= 0 || h <= 0) return;
    ui::StretchDIBits(dc, x, y, w, h, 0, 0, fw, fh, frame.data() + 40, &bi, DIB_RGB_COLORS, SRCCOPY);
}

// The stream's frame at ms as a packed bitmap (empty when none covers it).
void CopyFrameAt(VideoStream* s, double ms, std::vector<uint8_t>* out) {
    out->clear();
    const uint8_t* frame = nullptr;
    int64_t t = int64_t(ms);
    if (s && ms >= 0 && s->GetFrame(2, &t, nullptr, &frame, kVsExact) == 0 && frame) {
        uint32_t image = 0;
        std::memcpy(&image, frame + 20, 4);
        out->assign(frame, frame + 40 + image);
    }
}

// VideoFrameLock: the window's clock and its off-screen frame, held by the timer and render
// threads for a whole clock advance. VideoLock (the streams) is always taken before it.
plat::CriticalSection g_FrameLock;
class FrameLockGuard {
public:
    FrameLockGuard() { g_FrameLock.Enter(); }
    ~FrameLockGuard() { g_FrameLock.Leave(); }
    FrameLockGuard(const FrameLockGuard&) = delete;
    FrameLockGuard& operator=(const FrameLockGuard&) = delete;
};

// Tells the window that its off-screen frame changed; only the ui thread draws it.
constexpr UINT kMsgFrameReady = WM_APP + 0x352;

// The video track's thread: one for the program, started at the first request, stopped at
// exit. It decodes the frames of the latest request off-screen; the ui draws them.
// A thumbnail or box of the track: its rectangle in the view, the ms of the video it shows
// (-1: none, dark grey) and its place (0 the strip, 1 box A, 2 box B).
struct TrackCell {
    RECT rect;
    int64_t ms;
    int place;
};
struct TrackRequest {
    ProjektInfo* pi = nullptr;
    uint64_t link = 0;  // LinkStreams::serial
    HWND view = nullptr;
    std::vector<TrackCell> cells;  // each time once, those the ui does not have
};
// A frame on its way to the ui (dib empty: none covers the time).
struct TrackFrame {
    ProjektInfo* pi;
    int place;
    int64_t ms;
    std::vector<uint8_t> dib;
};
struct TrackThread {
    plat::Thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false, pending = false, busy = false, posted = false;
    TrackRequest request;
    std::atomic<int> wantLevel{int(plat::ThreadLevel::BelowNormal)};
    int asked = -1, level = -1;  // the level last asked for and the one it got
    std::vector<TrackFrame> done;
};
TrackThread* g_Track = nullptr;
// Raised by whoever changes the streams or wants a new strip; read between two frames.
std::atomic<bool> g_DrawCancel{false};
// Idle in the high-priority mode; else below normal, raised while prioritised video plays.
plat::ThreadLevel TrackLevel(bool raise) {
    if (IsHighPriorityMode()) return plat::ThreadLevel::Idle;
    return raise ? plat::ThreadLevel::Highest : plat::ThreadLevel::BelowNormal;
}
void SetTrackThreadLevel(bool raise);
void StopTrackThread();
void ForgetTrackFrames(ProjektInfo* pi);

class CVideoWindow;
// The render thread: one for the program, started at the first timer start, stopped at exit.
// It advances the window's clock when the timer signals it (without "prioritize Video Play").
struct RenderThread {
    plat::Thread thread;
    std::mutex m;
    std::condition_variable cv;
    CVideoWindow* target = nullptr;  // the window to advance once; null when nothing waits
    bool busy = false, quit = false;
    // Idle in the high-priority mode, else normal; the level it got (under m).
    plat::ThreadLevel want = plat::ThreadLevel::Normal;
    int level = -1;
};
RenderThread* g_Render = nullptr;
void StartRenderThread();
// Frames the clock advances decoded, for WaitVideoFrames.
std::mutex g_DecodedLock;
std::condition_variable g_DecodedChanged;
int64_t g_Decoded = 0;
void CountDecoded() {
    {
        std::lock_guard<std::mutex> g(g_DecodedLock);
        ++g_Decoded;
    }
    g_DecodedChanged.notify_all();
}
void SignalRender(CVideoWindow* w);

// Where a video window stood last, in main-frame client coordinates (left 0x8000: nowhere
// yet): the next one, of either player, opens there.
RECT g_VideoWindowRect{0x8000, 0, 0, 0};
void RememberVideoWindowRect(HWND hwnd) {
    ui::FrameWindow* frame = ui::GetMainFrame();
    RECT wr{};
    if (!hwnd || !frame || !ui::GetWindowRect(hwnd, &wr)) return;
    POINT tl{wr.left, wr.top}, br{wr.right, wr.bottom};
    ui::ScreenToClient(frame->Handle(), &tl);
    ui::ScreenToClient(frame->Handle(), &br);
    g_VideoWindowRect = RECT{tl.x, tl.y, br.x, br.y};
}
// Keeps a rectangle where a user can reach it: its top on the screen (20 pixels of it at
// least), 20 pixels of it right of the screen's left edge and left of its right edge.
RECT ClampRectToScreen(RECT r) {
    RECT screen{};
    if (!ui::GetVirtualScreenRect(&screen)) return r;
    auto shift = [&](int dx, int dy) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    if (r.top < screen.top) shift(0, screen.top - r.top);
    if (r.top > screen.bottom - 20) shift(0, screen.bottom - 20 - r.top);
    if (r.right < screen.left + 20) shift(screen.left + 20 - r.right, 0);
    if (r.left > screen.right - 20) shift(screen.right - 20 - r.left, 0);
    return r;
}
// The video window's placement kept in its project (saved with it): only an open project's,
// never a closed one's or the record settings' link's.
void StoreVideoPlacement(ProjektInfo* pi, HWND hwnd) {
    ui::WINDOWPLACEMENT wp{};
    if (!pi || !hwnd || !(IsOpenVIP(pi) || IsOpenWaveProjekt(pi)) || !ui::GetWindowPlacement(hwnd, &wp)) return;
    int32_t* w = pi->pi_WindowPlacements[0].wp_Words;
    const int32_t words[11] = {44, 0, wp.showCmd, wp.ptMinPosition.x, wp.ptMinPosition.y, wp.ptMaxPosition.x,
                               wp.ptMaxPosition.y, wp.rcNormalPosition.left, wp.rcNormalPosition.top,
                               wp.rcNormalPosition.right, wp.rcNormalPosition.bottom};
    std::copy(std::begin(words), std::end(words), w);
}
// A stored placement (its normal rectangle's bottom not 0) puts the window back there.
bool ApplyVideoPlacement(ProjektInfo* pi, HWND hwnd) {
    const int32_t* w = pi ? pi->pi_WindowPlacements[0].wp_Words : nullptr;
    if (!w || !hwnd || w[10] == 0) return false;
    ui::WINDOWPLACEMENT wp{};
    wp.showCmd = SW_SHOWNORMAL;
    wp.ptMinPosition = POINT{w[3], w[4]};
    wp.ptMaxPosition = POINT{w[5], w[6]};
    wp.rcNormalPosition = ClampRectToScreen(RECT{w[7], w[8], w[9], w[10]});
    return ui::SetWindowPlacement(hwnd, &wp);
}
// A child of the main frame takes the rectangle as it is; a window of its own in screen
// coordinates, its left and top at least 0.
void PlaceVideoWindow(HWND hwnd, bool child) {
    if (g_VideoWindowRect.left == 0x8000) return;
    RECT at = g_VideoWindowRect;
    ui::FrameWindow* frame = ui::GetMainFrame();
    if (!child && frame) {
        POINT tl{at.left, at.top}, br{at.right, at.bottom};
        ui::ClientToScreen(frame->Handle(), &tl);
        ui::ClientToScreen(frame->Handle(), &br);
        at = RECT{tl.x, tl.y, br.x, br.y};
    }
    ui::SetWindowPos(hwnd, nullptr, std::max(0, int(at.left)), std::max(0, int(at.top)), at.right - at.left,
                     at.bottom - at.top, SWP_NOZORDER);
}

// The space bar in a video window starts or stops playback as in the project's track view.
bool PassSpaceToView(ProjektInfo* pi, UINT message, WPARAM wParam, LPARAM lParam) {
    if (wParam != VK_SPACE || !pi) return false;
    ProjektViewState* vs = ViewStateOf(pi, false);
    const HWND view = vs && vs->vw_View ? vs->vw_View->Handle() : nullptr;
    if (!view) return false;
    const UINT flags = HIWORD(uint32_t(lParam));
    if (message == WM_KEYDOWN) DoKeyDown(pi, VK_SPACE, LOWORD(uint32_t(lParam)), flags, view);
    else DoKeyUp(pi, VK_SPACE, LOWORD(uint32_t(lParam)), flags, view);
    return true;
}

// A right click asks for the window's context menu at its screen point.
LRESULT ContextMenuAt(HWND hwnd, LPARAM clientPoint) {
    POINT p{int16_t(LOWORD(clientPoint)), int16_t(HIWORD(clientPoint))};
    ui::ClientToScreen(hwnd, &p);
    return ui::SendMessage(hwnd, WM_CONTEXTMENU, WPARAM(hwnd), MAKELPARAM(uint16_t(p.x), uint16_t(p.y)));
}

class CVideoWindow final : public ui::Window {
public:
    ~CVideoWindow() override { Destroy(); }

    // Fields below are the clock's: under VideoFrameLock once the timer runs.
    ProjektInfo* project = nullptr;
    double position = -1.0;
    int32_t frameCounter = -1, lastDrawnCounter = -1;
    double fps = 25.0;
    bool running = false;  // ui thread only

    bool Open(ProjektInfo* pi) {
        {
            VideoLockGuard lock(1);
            FrameLockGuard frame;
            SetProject(pi);
        }
        if (Handle()) return true;
        int32_t w = 320, h = 240;
        FrameSize(pi, &w, &h);
        char title[kMaxPath] = "Video Monitor";
        GetNameOfPath(pi->pi_VideoPath, title);
        const RECT r{40, 40, 40 + w, 40 + h};
        if (!Create(title, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, r, nullptr)) return false;
        if (!ApplyVideoPlacement(pi, Handle())) PlaceVideoWindow(Handle(), false);
        return true;
    }
    int32_t StartTimer(ProjektInfo* pi) {
        {
            FrameLockGuard frame;
            SetProject(pi);
            lastTick_ = NowMs();
            lastDrawMs_ = previousDrawMs_ = 0;
        }
        if (!Handle()) return 0;
        if (running) return 1;
        uint32_t period = 0;
        {
            VideoLockGuard lock(1);
            FrameLockGuard frame;
            prioritize_ = uint32_t(int32_t(svc::app::GetProgramSetting("Factors", "Flags4", 0x40000))) &
                          kFlags4PrioritizeVideo;
            fps = TrackFps(pi);
            if (fps < 0.1) fps = 10.0;
            period = std::max<uint32_t>(1, uint32_t(std::trunc(1000.0 / fps)));
            hwnd_ = Handle();
        }
        cancel_.store(false, std::memory_order_release);
        SetTrackThreadLevel(prioritize_ != 0);
        if (!prioritize_) StartRenderThread();
        if (!timer_.Start(period, &CVideoWindow::TimerProc, this, "video timer")) return 1;
        running = true;
        return 0;
    }
    // Not with VideoLock held: the timer thread may wait for it.
    void StopTimer() {
        cancel_.store(true, std::memory_order_release);
        timer_.Stop();
        running = false;
    }
    void SeekTo(double ms) {
        VideoLockGuard lock(1);
        FrameLockGuard frame;
        if (project) SetProject(project);
        if (!running && Handle() && ms != position && project) {
            DecodeFrameAt(PositionAt(ms));
            ShowFrame();
        }
        position = ms;
        frameCounter = lastDrawnCounter = int32_t(std::trunc(ms * fps * 0.001));
    }
    int32_t SyncTo(double audioMs) {
        VideoLockGuard lock(1);
        FrameLockGuard frame;
        const int32_t d = int32_t(std::trunc(position - audioMs));
        if (std::abs(d) > 150) {
            SeekTo(audioMs);
        } else if (d > 80) {
            position -= d > 110 ? 2.0 : 1.0;
        } else if (d < -80) {
            position += d < -110 ? 2.0 : 1.0;
        }
        return d;
    }
    double Position() {
        FrameLockGuard frame;
        return position;
    }
    // ui thread: the off-screen frame drawn at once.
    void ShowFrame() {
        if (!Handle()) return;
        InvalidateRect(nullptr, false);
        UpdateWindow();
    }
    // The project is being closed: nothing of it is advanced or decoded any more.
    void Forget(ProjektInfo* pi) {
        VideoLockGuard lock(1);
        FrameLockGuard frame;
        if (project == pi) project = nullptr;
    }

    // The multimedia timer's callback, on its thread (on the stepping thread under a stepped
    // clock). Prioritised, the clock advances and the frame is decoded here, and a tick is
    // dropped while the last two drawings took longer than the frames since the last one
    // drawn, so slow decoding lowers the rate; else the render thread is woken.
    static void TimerProc(void* user) {
        auto* w = static_cast<CVideoWindow*>(user);
        if (w->cancel_.load(std::memory_order_acquire)) return;
        if (!w->prioritize_) return SignalRender(w);
        VideoLockGuard lock(1);
        FrameLockGuard frame;
        const int32_t average = (w->lastDrawMs_ + w->previousDrawMs_) / 2;
        if (average * w->fps * 0.001 + w->lastDrawnCounter >= w->frameCounter) {
            ++w->frameCounter;
            return;
        }
        const double began = NowMs();
        w->AdvanceFrame();
        w->previousDrawMs_ = w->lastDrawMs_;
        w->lastDrawMs_ = int32_t(NowMs() - began);
    }
    // Under VideoLock and VideoFrameLock.
    void AdvanceFrame() {
        if (!project || cancel_.load(std::memory_order_acquire)) return;
        const double now = NowMs();
        position += now - lastTick_;
        lastTick_ = now;
        double t = position;
        if (prioritize_) {
            // The clock steps by frames, pulled one frame towards real time when two off.
            const int32_t e = int32_t(std::trunc(position * fps * 0.001));
            if (e > frameCounter + 2) ++frameCounter;
            else if (e < frameCounter - 2) --frameCounter;
            t = frameCounter / fps * 1000.0;
        }
        const int32_t p = PositionAt(t);
        if (p != lastDrawnPosition_) {
            if (DecodeFrameAt(p)) {
                ui::PostMessage(hwnd_, kMsgFrameReady, 0, 0);
                CountDecoded();
            }
            lastDrawnCounter = frameCounter;
            ++frameCounter;
        }
        lastDrawnPosition_ = p;
    }
    static void FrameSize(ProjektInfo* pi, int32_t* w, int32_t* h) {
        auto it = g_Links.find(pi);
        if (it == g_Links.end()) return;
        VideoStream* s = it->second.window ? it->second.window.get() : it->second.track.get();
        VideoStreamInfo info{};
        if (s && s->GetInfo(&info) == 0 && info.vsi_Right > info.vsi_Left && info.vsi_Bottom > info.vsi_Top) {
            *w = info.vsi_Right - info.vsi_Left;
            *h = info.vsi_Bottom - info.vsi_Top;
        }
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_PAINT: {
            ui::PAINTSTRUCT ps{};
            if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
                Paint(dc);
                ui::EndPaint(Handle(), &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case kMsgFrameReady:
            ShowFrame();
            return 0;
        case WM_DESTROY:
            StopTimer();
            RememberVideoWindowRect(Handle());
            StoreVideoPlacement(project, Handle());
            break;
        case WM_RBUTTONUP:
            return ContextMenuAt(Handle(), lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (PassSpaceToView(project, message, wParam, lParam)) return 0;
            break;
        case WM_CONTEXTMENU:
            RegisterSizeMenu();
            ui::TrackPopupMenu(kSizeMenu, ui::TPM_RIGHTBUTTON, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), Handle());
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCmdMediaLink) {
                if (ui::FrameWindow* f = ui::GetMainFrame()) f->PostMessage(WM_COMMAND, kCmdMediaLink, 0);
                return 0;
            }
            if (SizeFactor(LOWORD(wParam)) >= 0) {
                SizeVideoWindow(SizeFactor(LOWORD(wParam)), 1);
                return 0;
            }
            break;
        default: break;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }

    // The size menu checks the size the window has.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == ui::kCommandUpdate && extra && SizeFactor(id) >= 0) {
            static_cast<ui::CmdUI*>(extra)->SetCheck(SizeVideoWindow(SizeFactor(id), 0) == 1);
            return true;
        }
        return ui::Window::OnCmdMsg(id, code, extra);
    }

    static constexpr const char* kSizeMenu = "POPUP_VIDEOWINDOW";
    static constexpr UINT kCmdMediaLink = 32972;
    // 33897 original, 33898 half, 33899 quarter, 33900 double: SizeVideoWindow's factor.
    static int32_t SizeFactor(UINT id) { return id >= 33897 && id <= 33900 ? int32_t(id - 33897) : -1; }
    static void RegisterSizeMenu() {
        if (ui::GetMenuItems(ui::LoadMenu(kSizeMenu))) return;
        auto item = [](const char* text, UINT id, uint32_t flags = 0) {
            ui::MenuItem m;
            m.text = text;
            m.id = id;
            m.flags = flags;
            return m;
        };
        ui::RegisterMenu(kSizeMenu, {item("Double Video Size", 33900), item("Original Video Size", 33897),
                                     item("Half Video Size", 33898), item("Quarter Video Size", 33899),
                                     item("", 0, ui::MF_SEPARATOR), item("&Media Link...", kCmdMediaLink)});
    }

private:
    static double TrackFps(ProjektInfo* pi) {
        auto it = g_Links.find(pi);
        VideoStreamInfo info{};
        if (it == g_Links.end() || !it->second.track || it->second.track->GetInfo(&info) != 0) return 0;
        return info.vsi_FramesPerSecond;
    }
    // ui thread, under VideoFrameLock: the project and what maps its video time, kept for the
    // threads, which read no project.
    void SetProject(ProjektInfo* pi) {
        project = pi;
        if (!pi) return;
        rate_ = pi->pi_Rate;
        fileStart_ = pi->pi_VideoValue;
        factor_ = Factor(pi);
    }
    // The project position whose video time is ms, from the kept values.
    int32_t PositionAt(double ms) const {
        if (rate_ <= 0) return 0;
        const double p = (ms * rate_ / 1000.0 - fileStart_) / factor_;
        return int32_t(std::clamp(std::trunc(p), -2e9, 2e9));
    }
    // Under VideoLock and VideoFrameLock: the window stream's frame at the project position into
    // the off-screen frame; false while another decoding runs.
    bool DecodeFrameAt(int32_t p) {
        if (drawing_.exchange(true, std::memory_order_acq_rel)) return false;
        frame_.clear();
        auto it = project ? g_Links.find(project) : g_Links.end();
        VideoStream* s = it == g_Links.end() ? nullptr : it->second.window ? it->second.window.get() : it->second.track.get();
        const double ms = rate_ > 0 ? (factor_ * p + fileStart_) * 1000.0 / rate_ : -1;
        const uint8_t* frame = nullptr;
        int64_t t = int64_t(ms);
        if (s && ms >= 0 && s->GetFrame(2, &t, nullptr, &frame, kVsExact) == 0 && frame) {
            uint32_t image = 0;
            std::memcpy(&image, frame + 20, 4);
            frame_.assign(frame, frame + 40 + image);
        }
        drawing_.store(false, std::memory_order_release);
        return true;
    }
    void Paint(ui::DC* dc) {
        FrameLockGuard frame;
        PaintFitted(dc, GetClientRect(), frame_);
    }
    plat::PeriodicTimer timer_;
    HWND hwnd_ = nullptr;
    double lastTick_ = 0;
    int32_t lastDrawMs_ = 0, previousDrawMs_ = 0;
    bool prioritize_ = false;
    int32_t lastDrawnPosition_ = -1;
    int32_t rate_ = 0, fileStart_ = 0;
    double factor_ = 1.0;
    std::atomic<bool> drawing_{false}, cancel_{true};
    std::vector<uint8_t> frame_;
};

void RenderThreadProc(void*) {
    RenderThread& r = *g_Render;
    const int level = int(plat::SetCurrentThreadLevel(r.want));
    std::unique_lock<std::mutex> g(r.m);
    r.level = level;
    for (;;) {
        r.cv.wait(g, [&r] { return r.quit || r.target; });
        if (r.quit) return;
        CVideoWindow* w = r.target;
        r.target = nullptr;
        r.busy = true;
        g.unlock();
        {
            VideoLockGuard lock(1);
            FrameLockGuard frame;
            w->AdvanceFrame();
        }
        g.lock();
        r.busy = false;
        r.cv.notify_all();
    }
}

void StartRenderThread() {
    if (g_Render) return;
    g_Render = new RenderThread;
    g_Render->want = IsHighPriorityMode() ? plat::ThreadLevel::Idle : plat::ThreadLevel::Normal;
    if (!g_Render->thread.Start(&RenderThreadProc, nullptr, "video render")) {
        delete g_Render;
        g_Render = nullptr;
    }
}

void SignalRender(CVideoWindow* w) {
    if (!g_Render) return;
    {
        std::lock_guard<std::mutex> g(g_Render->m);
        g_Render->target = w;
    }
    g_Render->cv.notify_all();
}

// Exit: the thread ends after the advance it is in.
void StopRenderThread() {
    if (!g_Render) return;
    {
        std::lock_guard<std::mutex> g(g_Render->m);
        g_Render->quit = true;
    }
    g_Render->cv.notify_all();
    g_Render->thread.Join();
    delete g_Render;
    g_Render = nullptr;
}

CVideoWindow* g_Window = nullptr;

CVideoWindow& Window() {
    if (!g_Window) g_Window = new CVideoWindow;
    return *g_Window;
}
bool WindowOpen() { return g_Window && g_Window->Handle(); }

// A wave link's player (one for all projects, as one device plays one file), the position
// each project's sound was last sought to, and the lengths of the wave links.
LinkSoundPlayer* g_Sound = nullptr;
ProjektInfo* g_SoundOwner = nullptr;
std::map<ProjektInfo*, double> g_SoundSeek;
std::map<ProjektInfo*, int64_t> g_SoundLength;
// A link whose device did not open is not retried on every follow, only at the next play.
ProjektInfo* g_SoundFailed = nullptr;

// An AVI the link player plays: its picture in a window of its own on the player's clock, its
// sound (unless muted) on the wave link's player, which then sets the clock.
struct AviLink {
    int64_t lengthMs = 0;
    bool hasSound = false, playing = false;
    double startMs = 0, startNow = 0;  // the clock: startMs at NowMs() startNow
};
std::map<ProjektInfo*, AviLink> g_Avi;

// A MIDI link's player, one per project: it plays through the MIDI engine on the program's
// MIDI output, the way a sequencer device beside the project would.
std::map<ProjektInfo*, std::unique_ptr<midictl::MidiFilePlayer>> g_Midi;
midictl::MidiFilePlayer* MidiOf(ProjektInfo* pi) {
    auto it = g_Midi.find(pi);
    return it == g_Midi.end() ? nullptr : it->second.get();
}

bool IsSoundLink(const ProjektInfo* pi) {
    return pi && (pi->pi_VideoFlags & kLinkActive) && !(pi->pi_VideoFlags & kLinkStreamVideo) &&
           (g_SoundLength.count(const_cast<ProjektInfo*>(pi)) || g_Avi.count(const_cast<ProjektInfo*>(pi)));
}
AviLink* AviOf(ProjektInfo* pi) {
    auto it = g_Avi.find(pi);
    return it == g_Avi.end() ? nullptr : &it->second;
}

// The link player's window: the AVI's frame at the player's clock, drawn on the ui thread.
// With "Video in Koravant window" it is a child of the main frame, else a window of its own;
// its context menu sizes it and opens the Media Link page, as the video window's does.
class CLinkWindow final : public ui::Window {
public:
    ~CLinkWindow() override { Destroy(); }
    ProjektInfo* project = nullptr;
    bool Open(ProjektInfo* pi) {
        project = pi;
        ui::FrameWindow* frame = ui::GetMainFrame();
        const HWND parent = (pi->pi_VideoFlags & kLinkInProgramWindow) && frame ? frame->Handle() : nullptr;
        if (Handle()) {
            if (parent_ == parent) return true;
            Remember();
            Destroy();
        }
        parent_ = parent;
        int32_t w = 320, h = 240;
        CVideoWindow::FrameSize(pi, &w, &h);
        char title[kMaxPath] = "Video";
        GetNameOfPath(pi->pi_VideoPath, title);
        RECT r{60, 60, 60 + w, 60 + h};
        if (parent) r = RECT{10, 10, 10 + w, 10 + h};
        uint32_t style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE;
        if (parent) style |= WS_CHILD | WS_MAXIMIZEBOX;
        if (!Create(title, style, r, parent)) return false;
        if (!ApplyVideoPlacement(pi, Handle())) PlaceVideoWindow(Handle(), parent != nullptr);
        return true;
    }
    void Remember() {
        RememberVideoWindowRect(Handle());
        StoreVideoPlacement(project, Handle());
    }
    void Show(double ms) {
        if (!project || ms == shownMs_) return;
        shownMs_ = ms;
        {
            VideoLockGuard lock(1);
            auto it = g_Links.find(project);
            CopyFrameAt(it == g_Links.end() ? nullptr : it->second.window ? it->second.window.get() : it->second.track.get(),
                        ms, &frame_);
        }
        InvalidateRect(nullptr, false);
        UpdateWindow();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_PAINT: {
            ui::PAINTSTRUCT ps{};
            if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
                PaintFitted(dc, GetClientRect(), frame_);
                ui::EndPaint(Handle(), &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_TIMER:
            if (wParam == kFrameTimer) LinkPlayerTick();
            return 0;
        case WM_RBUTTONUP:
            return ContextMenuAt(Handle(), lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (PassSpaceToView(project, message, wParam, lParam)) return 0;
            break;
        case WM_CONTEXTMENU:
            CVideoWindow::RegisterSizeMenu();
            ui::TrackPopupMenu(CVideoWindow::kSizeMenu, ui::TPM_RIGHTBUTTON, int16_t(LOWORD(lParam)),
                               int16_t(HIWORD(lParam)), Handle());
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == CVideoWindow::kCmdMediaLink) {
                if (ui::FrameWindow* f = ui::GetMainFrame()) f->PostMessage(WM_COMMAND, CVideoWindow::kCmdMediaLink, 0);
                return 0;
            }
            if (CVideoWindow::SizeFactor(LOWORD(wParam)) >= 0) {
                SizeVideoWindow(CVideoWindow::SizeFactor(LOWORD(wParam)), 1);
                return 0;
            }
            break;
        case WM_DESTROY:
            Remember();
            break;
        default: break;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == ui::kCommandUpdate && extra && CVideoWindow::SizeFactor(id) >= 0) {
            static_cast<ui::CmdUI*>(extra)->SetCheck(SizeVideoWindow(CVideoWindow::SizeFactor(id), 0) == 1);
            return true;
        }
        return ui::Window::OnCmdMsg(id, code, extra);
    }

private:
    HWND parent_ = nullptr;
    double shownMs_ = -2;
    std::vector<uint8_t> frame_;
};
CLinkWindow* g_LinkWindow = nullptr;
bool LinkWindowOpen(ProjektInfo* pi) { return g_LinkWindow && g_LinkWindow->Handle() && g_LinkWindow->project == pi; }
void CloseLinkWindow() {
    delete g_LinkWindow;
    g_LinkWindow = nullptr;
}
// One link window at a time, as one such player shows one file; opened again as the link's
// flags now ask (in the main frame or on its own).
void OpenLinkWindow(ProjektInfo* pi) {
    if (g_LinkWindow && g_LinkWindow->project != pi) CloseLinkWindow();
    if (!g_LinkWindow) g_LinkWindow = new CLinkWindow;
    g_LinkWindow->Open(pi);
}

bool SoundPlaying(ProjektInfo* pi) {
    if (midictl::MidiFilePlayer* m = MidiOf(pi)) return m->Playing();
    return g_Sound && g_SoundOwner == pi && g_Sound->Playing();
}
void StopSound(ProjektInfo* pi) {
    if (midictl::MidiFilePlayer* m = MidiOf(pi)) {
        m->Stop();
        // A preview's clock ends with it; playback's ends with playback.
        if (!PlaybackRunning) m->EndOwnClock();
        return;
    }
    if (!g_Sound || g_SoundOwner != pi) return;
    g_Sound->Stop();
    g_SoundOwner = nullptr;
}

// ms of the AVI on the link player's clock; -1 while it does not play (also once at its end).
double AviPositionMs(ProjektInfo* pi) {
    AviLink* a = AviOf(pi);
    if (!a || !a->playing) return -1;
    const double now = NowMs();
    // While its sound plays, the sound device's position is the clock.
    if (SoundPlaying(pi)) {
        const double heard = g_Sound->PositionMs();
        if (heard >= 0) {
            a->startMs = heard;
            a->startNow = now;
        }
    }
    const double ms = a->startMs + (now - a->startNow);
    if (ms < double(a->lengthMs)) return ms;
    a->playing = false;
    g_SoundSeek[pi] = double(a->lengthMs);
    StopSound(pi);
    return -1;
}
// The device's position in ms (-1 when it does not play).
double DevicePositionMs(ProjektInfo* pi) {
    if (AviOf(pi)) return AviPositionMs(pi);
    if (midictl::MidiFilePlayer* m = MidiOf(pi)) return m->PositionMs();
    return SoundPlaying(pi) ? g_Sound->PositionMs() : -1;
}
bool DevicePlaying(ProjektInfo* pi) { return AviOf(pi) ? AviPositionMs(pi) >= 0 : SoundPlaying(pi); }

void StopAvi(ProjektInfo* pi) {
    AviLink* a = AviOf(pi);
    if (!a) return;
    const double ms = AviPositionMs(pi);
    if (ms >= 0) g_SoundSeek[pi] = ms;
    a->playing = false;
    StopSound(pi);
    if (LinkWindowOpen(pi)) ui::KillTimer(g_LinkWindow->Handle(), kFrameTimer);
}

// Plays on from where it was sought or stopped; the picture plays also when the sound does not.
int32_t StartAvi(ProjektInfo* pi, int32_t showError) {
    AviLink* a = AviOf(pi);
    if (!a || a->playing) return 0;
    const double from = g_SoundSeek[pi];
    if (from >= double(a->lengthMs)) return 0;
    OpenLinkWindow(pi);
    a->startMs = from;
    a->startNow = NowMs();
    a->playing = true;
    int32_t result = 0;
    if (a->hasSound && !(pi->pi_VideoFlags & kLinkPlayMuted)) {
        if (g_SoundOwner && g_SoundOwner != pi) StopSound(g_SoundOwner);
        if (!g_Sound) g_Sound = new LinkSoundPlayer;
        if (g_Sound->Play(pi->pi_VideoPath, from, LinkSoundPlayer::PlayDevice())) {
            g_SoundOwner = pi;
        } else {
            result = 1;
            if (showError) {
                const std::string text = "MCI error for command MCI_PLAY:\n" + g_Sound->Error() + "!";
                ShowMessage(text.c_str(), kMbOk);
            }
        }
    }
    if (g_LinkWindow->Handle()) {
        double fps = 0;
        auto it = g_Links.find(pi);
        VideoStreamInfo info{};
        if (it != g_Links.end() && it->second.track && it->second.track->GetInfo(&info) == 0) fps = info.vsi_FramesPerSecond;
        ui::SetTimer(g_LinkWindow->Handle(), kFrameTimer, uint32_t(std::trunc(1000.0 / (fps < 0.1 ? 10.0 : fps))));
        g_LinkWindow->Show(from);
    }
    return result;
}

bool Playing(ProjektInfo* pi) {
    if (IsSoundLink(pi)) return DevicePlaying(pi);
    return WindowOpen() && g_Window->project == pi && g_Window->running;
}

int32_t CreateProjectVideoStreams(ProjektInfo* pi, const char* path) {
    // No insertion outside the lock: the window's threads read the map.
    const auto open = g_Links.find(pi);
    if (open != g_Links.end() && open->second.track) return 1;
    for (int32_t kind = kVideoJpeg; kind <= kVideoQuickTime; ++kind) {
        if (!KindAccepts(kind, path)) continue;
        bool retried = false;
        auto track = OpenBegun(kind, path, kind == kVideoAviDv ? 4 : 0);
        if (!track && kind == kVideoAviDv) {
            track = OpenBegun(kind, path, 4 + 16);
            retried = true;
        }
        if (!track) continue;
        LinkStreams l;
        track->GetDuration(2, 2, &l.lengthMs);
        VideoStreamInfo info{};
        if (track->GetInfo(&info) == 0) {
            l.frameWidth = info.vsi_Right - info.vsi_Left;
            l.frameHeight = info.vsi_Bottom - info.vsi_Top;
        }
        l.serial = ++g_LinkSerial;
        l.kind = kind;
        l.track = std::move(track);
        l.window = OpenBegun(kind, path, kind == kVideoAviDv ? (retried ? 2 + 16 : 2) : 0);
        VideoLockGuard lock(1);
        g_Links[pi] = std::move(l);
        return 1;
    }
    return 0;
}

void ReleaseProjectVideoStreams(ProjektInfo* pi) {
    VideoLockGuard lock(1);
    ForgetTrackFrames(pi);
    auto it = g_Links.find(pi);
    if (it == g_Links.end()) return;
    for (VideoStream* s : {it->second.track.get(), it->second.window.get()})
        if (s) {
            s->EndFrames();
            s->Close();
        }
    g_Links.erase(it);
}

}  // namespace

double VideoTimeMs(const ProjektInfo* pi, double position) {
    if (!pi || pi->pi_Rate <= 0) return -1;
    return (Factor(pi) * position + double(pi->pi_VideoValue)) * 1000.0 / pi->pi_Rate;
}

int32_t ProbeVideoKind(const char* path, int64_t* lengthMs) {
    if (!path || !*path) return kVideoNone;
    for (int32_t kind = kVideoJpeg; kind <= kVideoQuickTime; ++kind) {
        if (!KindAccepts(kind, path)) continue;
        auto s = MakeKind(kind);
        int64_t ms = 0;
        bool ok = s && s->Open(path, kMediaSubtypeRgb24, kind == kVideoAviDv ? 2 : 0) == 0 && s->GetDuration(2, 2, &ms) == 0;
        if (!ok && kind == kVideoAviDv && s)
            ok = s->Open(path, kMediaSubtypeRgb24, 16) == 0 && s->GetDuration(2, 2, &ms) == 0;
        if (s) s->Close();
        if (!ok) continue;
        if (lengthMs) *lengthMs = ms;
        return kind;
    }
    return kVideoNone;
}

int32_t IsAviFileVideo(const char* path, int32_t sizeCheck) {
    if (!path || !HasExtension(path, ".avi") || svc::settings::IniGetInt("Setup", "UseDirectShowForAVI", 0) != 0) return 0;
    const std::unique_ptr<codec::VideoDecoder> v = codec::OpenVideo(path, 1);
    if (!v || v->info.streams > 2) return 0;
    return !sizeCheck || v->info.fileBytes <= 0x7FFFFFF0 ? 1 : 0;
}

int32_t LinkedAudioKind(const char* path) {
    if (!path || !*path || plat::IsDirectory(path)) return kLinkNoAudio;
    FILE* f = std::fopen(path, "rb");
    if (!f) return kLinkNoAudio;
    char h[12] = {};
    const size_t n = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    if (n >= 4 && std::memcmp(h, "MThd", 4) == 0) return kLinkMidi;
    if (n == sizeof h && std::memcmp(h, "RIFF", 4) == 0) {
        if (std::memcmp(h + 8, "RMID", 4) == 0) return kLinkMidi;
        if (std::memcmp(h + 8, "WAVE", 4) == 0) return kLinkWave;
    }
    return kLinkNoAudio;
}

namespace {
// A MIDI or wave link has no streams: it counts as open while the file can be read.
bool OpenSoundLink(ProjektInfo* pi) {
    const int32_t audio = LinkedAudioKind(pi->pi_VideoPath);
    if (!audio) return false;
    // A wave file a reader opens plays with the project; others only preview.
    int64_t ms = audio == kLinkWave ? LinkSoundPlayer::LengthMs(pi->pi_VideoPath) : -1;
    if (audio == kLinkMidi) {
        auto m = std::make_unique<midictl::MidiFilePlayer>();
        if (!m->Open(pi->pi_VideoPath)) return false;
        ms = m->LengthMs();
        g_Midi[pi] = std::move(m);
    }
    if (ms >= 0) g_SoundLength[pi] = ms;
    pi->pi_VideoFlags |= int32_t(kLinkOpen);
    return true;
}
}  // namespace

int32_t OpenProjectVideo(ProjektInfo* pi) {
    if (!pi) return 0;
    if (g_Links.count(pi) && (pi->pi_VideoFlags & kLinkOpen)) return 1;
    // A saved file's flags may say open: only what opens here is.
    pi->pi_VideoFlags &= ~int32_t(kLinkOpen | kLinkStreamVideo | kLinkOwnPlayer | kLinkBit80);
    if (!pi->pi_VideoPath[0] || !plat::FileExists(pi->pi_VideoPath) || plat::IsDirectory(pi->pi_VideoPath)) return 0;
    if (IsAviFileVideo(pi->pi_VideoPath, 1)) {
        // The link player's: the streams serve its window and the video track.
        if (!CreateProjectVideoStreams(pi, pi->pi_VideoPath)) return 0;
        AviLink a;
        a.lengthMs = std::max<int64_t>(0, g_Links[pi].lengthMs);
        a.hasSound = LinkSoundPlayer::LengthMs(pi->pi_VideoPath) >= 0;
        g_Avi[pi] = a;
        g_SoundSeek[pi] = 0;
        // A longer video lengthens the project to its end; ranges and markers follow the end.
        if (pi->pi_Kind == kProjektVip && pi->pi_Rate > 0) {
            const double end = std::trunc(double(a.lengthMs) * pi->pi_Rate / 1000.0);
            if (end > pi->pi_Length && end < 2e9) {
                const int32_t old = pi->pi_Length;
                svc::editui::SetProjectLength(pi, int32_t(end), 1);
                if (pi->pi_Length > old) ShiftRangesAndMarkers(pi, old, old, pi->pi_Length, kShiftInsert, 0, 1, 1);
            }
        }
        OpenLinkWindow(pi);
        g_LinkWindow->Show(0);
        pi->pi_VideoFlags |= int32_t(kLinkOpen);
        return 1;
    }
    if (!ProbeVideoKind(pi->pi_VideoPath, nullptr)) return OpenSoundLink(pi) ? 1 : 0;
    pi->pi_VideoFlags |= int32_t(kLinkStreamVideo | kLinkOwnPlayer);
    if (!CreateProjectVideoStreams(pi, pi->pi_VideoPath)) return 0;
    if ((pi->pi_VideoFlags & kLinkInProgramWindow) && !WindowOpen()) Window().Open(pi);
    pi->pi_VideoFlags |= int32_t(kLinkOpen);
    return 1;
}

void CloseProjectVideo(ProjektInfo* pi) {
    if (!pi) return;
    // A strip being decoded stops at its next frame instead of holding the close up.
    g_DrawCancel.store(true, std::memory_order_release);
    if (pi->pi_VideoFlags & kLinkOwnPlayer) {
        if (WindowOpen() && g_Window->project == pi) g_Window->Destroy();
        pi->pi_VideoFlags &= ~int32_t(kLinkOwnPlayer);
    }
    if (g_Window) g_Window->Forget(pi);
    if (AviOf(pi)) {
        StopAvi(pi);
        if (LinkWindowOpen(pi)) CloseLinkWindow();
        g_Avi.erase(pi);
    }
    ReleaseProjectVideoStreams(pi);
    StopSound(pi);
    g_Midi.erase(pi);
    g_SoundSeek.erase(pi);
    g_SoundLength.erase(pi);
    if (g_SoundFailed == pi) g_SoundFailed = nullptr;
    pi->pi_VideoFlags &= ~int32_t(kLinkOpen | kLinkStreamVideo);
}

int32_t LinkVideoFile(ProjektInfo* pi, const char* path) {
    if (!pi || !path || !*path) return 0;
    CloseProjectVideo(pi);
    std::snprintf(pi->pi_VideoPath, sizeof pi->pi_VideoPath, "%s", path);
    return OpenProjectVideo(pi);
}

int64_t ProjectVideoLengthMs(ProjektInfo* pi) {
    if (AviLink* a = AviOf(pi)) return a->lengthMs;
    if (IsSoundLink(pi)) return g_SoundLength[pi];
    auto it = g_Links.find(pi);
    return it == g_Links.end() ? -1 : it->second.lengthMs;
}

namespace {
int32_t StartSoundLink(ProjektInfo* pi, int32_t showError);
int32_t CursorPosition(const ProjektInfo* pi) {
    const int32_t p = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    return p < pi->pi_Length ? p : 0;
}
}  // namespace

int32_t StartVideoPlayback(ProjektInfo* pi, int32_t showError) {
    if (!pi) return 0;
    if (pi->pi_VideoFlags & kLinkStreamVideo) {
        if (!WindowOpen()) Window().Open(pi);
        pi->pi_VideoFlags |= int32_t(kLinkOwnPlayer);
    } else {
        if (WindowOpen()) g_Window->Destroy();
        pi->pi_VideoFlags &= ~int32_t(kLinkOwnPlayer);
    }
    if (pi->pi_VideoFlags & kLinkOwnPlayer) return Window().StartTimer(pi);
    if (AviOf(pi)) return IsSoundLink(pi) ? StartAvi(pi, showError) : 0;
    return StartSoundLink(pi, showError);
}

namespace {
// A MIDI or wave link's device plays on from where it was sought or stopped.
int32_t StartSoundLink(ProjektInfo* pi, int32_t showError) {
    if (!IsSoundLink(pi) || SoundPlaying(pi) || (g_SoundFailed == pi && !showError)) return 0;
    if (midictl::MidiFilePlayer* m = MidiOf(pi)) {
        if (!m->Play(g_SoundSeek[pi], svc::midi::DefaultMidiOutput())) {
            g_SoundFailed = pi;
            if (showError) {
                const std::string text = "MCI error for command MCI_PLAY:\n" + m->Error() + "!";
                ShowMessage(text.c_str(), kMbOk);
            }
            return 1;
        }
        g_SoundFailed = nullptr;
        return 0;
    }
    // Plays on from where it was sought or stopped, as a media device does.
    if (g_SoundOwner && g_SoundOwner != pi) StopSound(g_SoundOwner);
    if (!g_Sound) g_Sound = new LinkSoundPlayer;
    if (!g_Sound->Play(pi->pi_VideoPath, g_SoundSeek[pi], LinkSoundPlayer::PlayDevice())) {
        g_SoundFailed = pi;
        if (showError) {
            const std::string text = "MCI error for command MCI_PLAY:\n" + g_Sound->Error() + "!";
            ShowMessage(text.c_str(), kMbOk);
        }
        return 1;
    }
    g_SoundOwner = pi;
    g_SoundFailed = nullptr;
    return 0;
}
}  // namespace

void StartVideoForPlay(ProjektInfo* pi) {
    if (!IsSoundLink(pi)) {
        StartVideoPlayback(pi);
        return;
    }
    if (!(pi->pi_VideoFlags & kLinkOpen) || DevicePlaying(pi)) return;
    // A MIDI link is timed ahead on the engine's clock, so it starts with the project also
    // before File Start; a wave link is started by the follow when the play position gets there.
    if (MidiOf(pi)) {
        g_SoundSeek[pi] = VideoTimeMs(pi, CursorPosition(pi));
        StartVideoPlayback(pi, 1);
        return;
    }
    if (VideoTimeMs(pi, CursorPosition(pi)) < 0) return;
    StartVideoPlayback(pi, 1);
}

void StopVideoPlayback(ProjektInfo* pi) {
    if (pi && (pi->pi_VideoFlags & kLinkOwnPlayer) && WindowOpen()) g_Window->StopTimer();
    if (AviOf(pi)) return StopAvi(pi);
    if (pi && SoundPlaying(pi)) g_SoundSeek[pi] = std::max(0.0, DevicePositionMs(pi));
    StopSound(pi);
}

void SeekVideo(ProjektInfo* pi, double ms) {
    if (AviLink* a = AviOf(pi)) {
        // As a media device: a seek stops it; past the end it stands on the last frame.
        StopAvi(pi);
        g_SoundSeek[pi] = std::clamp(ms, 0.0, double(a->lengthMs));
        if (LinkWindowOpen(pi)) g_LinkWindow->Show(std::min(std::max(0.0, ms), double(a->lengthMs) - 1));
        return;
    }
    if (IsSoundLink(pi)) {
        // A seek stops the device at the new place; the next follow starts it again.
        StopSound(pi);
        g_SoundSeek[pi] = std::max(0.0, ms);
        return;
    }
    if (!pi || !(pi->pi_VideoFlags & kLinkOwnPlayer) || !WindowOpen()) return;
    g_Window->project = pi;
    g_Window->SeekTo(std::max(0.0, ms));
}

void SeekVideoToCursor(ProjektInfo* pi) {
    if (!pi || !(pi->pi_VideoFlags & kLinkActive) || !(pi->pi_VideoFlags & kLinkOpen)) return;
    SeekVideo(pi, VideoTimeMs(pi, CursorPosition(pi)));
}

void PrepareVideoForPlay(ProjektInfo* pi) {
    if (!pi || !(pi->pi_VideoFlags & kLinkActive)) return;
    if (g_SoundFailed == pi) g_SoundFailed = nullptr;
    const double ms = std::trunc(VideoTimeMs(pi, CursorPosition(pi)));
    if (!(pi->pi_VideoFlags & kLinkOpen)) OpenProjectVideo(pi);
    SeekVideo(pi, ms);
}

void FollowProjectVideo(ProjektInfo* pi, int32_t position, int32_t jumpedBack, double) {
    // The last buffers after a stop are followed too: they start nothing.
    if (!pi || !PlaybackRunning || (pi->pi_VideoFlags & (kLinkActive | kLinkOpen)) != (kLinkActive | kLinkOpen)) return;
    const double vt = std::trunc(VideoTimeMs(pi, position));
    if (vt < 0) return;
    if (jumpedBack) {
        SeekVideo(pi, vt);
        StartVideoPlayback(pi);
    }
    if (IsSoundLink(pi) && g_SoundOwner == pi) g_Sound->Pump();
    if (vt < double(ProjectVideoLengthMs(pi))) {
        if (!Playing(pi)) StartVideoPlayback(pi);
        else if (IsSoundLink(pi) && (pi->pi_VideoFlags & kLinkSyncToAudio)) {
            // Sought and played on at once: the device is not left silent until the next follow.
            const double heard = DevicePositionMs(pi);
            if (heard >= 0 && std::fabs(heard - vt) > 150) {
                SeekVideo(pi, vt);
                StartVideoPlayback(pi);
            }
        }
        if ((pi->pi_VideoFlags & kLinkStreamVideo) && (pi->pi_VideoFlags & kLinkSyncToAudio) && WindowOpen())
            g_Window->SyncTo(vt);
    }
    // The link player's picture follows its clock at every update too, not only at its timer.
    if (AviOf(pi) && LinkWindowOpen(pi)) {
        const double ms = AviPositionMs(pi);
        if (ms >= 0) g_LinkWindow->Show(ms);
    }
}

namespace {
ProjektInfo* g_GlobalPlayer = nullptr;

// The hidden record takes the record settings' link as it stands now.
ProjektInfo* GlobalPlayerFor(int32_t rate) {
    ProjektInfo* g = GlobalLinkPlayer();
    if (std::strcmp(g->pi_VideoPath, GlobalLink.gl_Path) != 0) {
        CloseProjectVideo(g);
        GlobalLink.gl_Flags &= ~int32_t(kLinkOpen);
    }
    std::snprintf(g->pi_VideoPath, sizeof g->pi_VideoPath, "%s", GlobalLink.gl_Path);
    const int32_t kept = g->pi_VideoFlags & int32_t(kLinkOpen);
    g->pi_VideoFlags = (GlobalLink.gl_Flags & ~int32_t(kLinkOpen | kLinkStreamVideo | kLinkOwnPlayer)) | kept;
    g->pi_VideoValue = GlobalLink.gl_FileStart;
    g->pi_VideoValue2 = GlobalLink.gl_Factor;
    if (rate > 0) g->pi_Rate = rate;
    return g;
}

// As a media device opens it: an AVI the link player plays, a MIDI or a wave file; a
// motion-JPEG container is given to no device (it counts as open and plays nothing).
bool OpenGlobalLink(ProjektInfo* g) {
    const char* path = g->pi_VideoPath;
    if (!path[0]) return false;
    if (HasExtension(path, ".vxv")) {
        g->pi_VideoFlags |= int32_t(kLinkOpen);
        return true;
    }
    const bool exists = plat::FileExists(path) && !plat::IsDirectory(path);
    if (exists && IsAviFileVideo(path, 1)) return OpenProjectVideo(g) == 1;
    if (exists && OpenSoundLink(g)) return true;
    const std::string text = std::string("MCI error for command MCI_OPEN:\n") +
                             (exists ? "The file is not a video, MIDI or wave file the link player plays"
                                     : "The file does not exist") +
                             "!";
    ShowMessage(text.c_str(), kMbOk);
    return false;
}

// The wave device of a sound link is refilled on the ui thread; the global link has no window
// of its own whose timer would do it, so a hidden one pumps while it plays.
class CSoundPump final : public ui::Window {
public:
    ~CSoundPump() override { Destroy(); }
    void Run() {
        if (!Handle() && !Create("", WS_POPUP, RECT{0, 0, 1, 1}, nullptr)) return;
        ui::SetTimer(Handle(), kFrameTimer, 20);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kFrameTimer) {
            LinkPlayerTick();
            return 0;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }
};
CSoundPump* g_SoundPump = nullptr;
}  // namespace

ProjektInfo* GlobalLinkPlayer() {
    if (!g_GlobalPlayer) {
        g_GlobalPlayer = new ProjektInfo{};
        g_GlobalPlayer->pi_VideoValue2 = 1.0;
    }
    return g_GlobalPlayer;
}

void PrepareGlobalVideoForPlay(int32_t rate, int32_t position) {
    if (!(GlobalLink.gl_Flags & kLinkActive) || rate <= 0) return;
    ProjektInfo* g = GlobalPlayerFor(rate);
    const double ms = std::trunc((double(position) * GlobalLink.gl_Factor + double(GlobalLink.gl_FileStart)) * 1000.0 / rate);
    if (!(GlobalLink.gl_Flags & kLinkOpen)) {
        if (!OpenGlobalLink(g)) return;
        GlobalLink.gl_Flags |= int32_t(kLinkOpen);
    }
    SeekVideo(g, std::max(0.0, ms));
}

int32_t StartGlobalVideoPlayback(int32_t showError) {
    // Not through StartVideoPlayback: without a project no other window is touched.
    if (!(GlobalLink.gl_Flags & kLinkOpen) || !g_GlobalPlayer || !IsSoundLink(g_GlobalPlayer)) return 0;
    if (AviOf(g_GlobalPlayer)) return StartAvi(g_GlobalPlayer, showError);
    const int32_t result = StartSoundLink(g_GlobalPlayer, showError);
    if (g_SoundOwner == g_GlobalPlayer) {
        if (!g_SoundPump) g_SoundPump = new CSoundPump;
        g_SoundPump->Run();
    }
    return result;
}

void ReleaseGlobalLink() {
    if (g_GlobalPlayer) {
        StopVideoPlayback(g_GlobalPlayer);
        CloseProjectVideo(g_GlobalPlayer);
    }
    delete g_SoundPump;
    g_SoundPump = nullptr;
    GlobalLink.gl_Flags &= ~int32_t(kLinkOpen);
}

void RememberVideoPlacement(ProjektInfo* pi) {
    if (WindowOpen() && g_Window->project == pi) StoreVideoPlacement(pi, g_Window->Handle());
    else if (LinkWindowOpen(pi)) StoreVideoPlacement(pi, g_LinkWindow->Handle());
}

HWND VideoWindowHandle() { return WindowOpen() ? g_Window->Handle() : nullptr; }
double VideoWindowPosition() { return g_Window ? g_Window->Position() : -1.0; }
HWND LinkVideoWindowHandle() { return g_LinkWindow && g_LinkWindow->Handle() ? g_LinkWindow->Handle() : nullptr; }
double LinkPlayerPosition(ProjektInfo* pi) {
    const double ms = AviPositionMs(pi);
    return ms >= 0 || !AviOf(pi) ? ms : g_SoundSeek[pi];
}
void LinkPlayerTick() {
    if (g_Sound && g_SoundOwner && g_SoundOwner == g_GlobalPlayer && !AviOf(g_SoundOwner)) g_Sound->Pump();
    if (!g_LinkWindow || !g_LinkWindow->Handle()) return;
    ProjektInfo* pi = g_LinkWindow->project;
    if (g_Sound && g_SoundOwner == pi) g_Sound->Pump();
    const double ms = AviPositionMs(pi);
    if (ms >= 0) g_LinkWindow->Show(ms);
}
int64_t VideoFramesDecoded() {
    std::lock_guard<std::mutex> g(g_DecodedLock);
    return g_Decoded;
}

int32_t WaitVideoFrames(int32_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> g(g_DecodedLock);
    const int64_t until = g_Decoded + count;
    return g_DecodedChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [until] { return g_Decoded >= until; })
               ? 1
               : 0;
}

int32_t WaitVideoRender(uint32_t timeoutMs) {
    int32_t done = 1;
    if (g_Render) {
        std::unique_lock<std::mutex> g(g_Render->m);
        done = g_Render->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                     [] { return !g_Render->target && !g_Render->busy; })
                   ? 1
                   : 0;
    }
    // Drawn now, ahead of the message the thread posted.
    if (WindowOpen()) g_Window->ShowFrame();
    return done;
}
int32_t VideoWindowSyncTo(double audioMs) { return WindowOpen() ? g_Window->SyncTo(audioMs) : 0; }

int32_t SizeVideoWindow(int32_t factor, int32_t apply) {
    // The own player's window, else the link player's.
    ui::Window* window = nullptr;
    ProjektInfo* pi = nullptr;
    if (WindowOpen() && g_Window->project) {
        window = g_Window;
        pi = g_Window->project;
    } else if (g_LinkWindow && g_LinkWindow->Handle() && g_LinkWindow->project) {
        window = g_LinkWindow;
        pi = g_LinkWindow->project;
    }
    if (!window) return -1;
    int32_t w = 0, h = 0;
    CVideoWindow::FrameSize(pi, &w, &h);
    if (w <= 0) return 0;
    switch (factor) {
    case 1: w /= 2, h /= 2; break;
    case 2: w /= 4, h /= 4; break;
    case 3: w *= 2, h *= 2; break;
    default: break;
    }
    const RECT c = window->GetClientRect();
    if (apply) {
        RECT wr{};
        ui::GetWindowRect(window->Handle(), &wr);
        const int fx = (wr.right - wr.left) - (c.right - c.left), fy = (wr.bottom - wr.top) - (c.bottom - c.top);
        ui::SetWindowPos(window->Handle(), nullptr, 0, 0, w + fx, h + fy, SWP_NOMOVE | SWP_NOZORDER);
        const RECT now = window->GetClientRect();
        return now.right - now.left == w && now.bottom - now.top == h ? 1 : 0;
    }
    return c.right - c.left == w && c.bottom - c.top == h ? 1 : 0;
}

void EndVideoThread() {
    // The threads first: nothing decodes while the streams go.
    if (g_Window) g_Window->StopTimer();
    StopRenderThread();
    StopTrackThread();
    for (auto it = g_Links.begin(); it != g_Links.end();) {
        ProjektInfo* pi = (it++)->first;
        ReleaseProjectVideoStreams(pi);
    }
    delete g_Window;
    g_Window = nullptr;
    CloseLinkWindow();
    delete g_SoundPump;
    g_SoundPump = nullptr;
    g_Avi.clear();
    for (auto& m : g_Midi) {
        m.second->Stop();
        m.second->EndOwnClock();
    }
    g_Midi.clear();
    delete g_Sound;
    g_Sound = nullptr;
    g_SoundOwner = nullptr;
    g_SoundFailed = nullptr;
    g_SoundSeek.clear();
    g_SoundLength.clear();
    if (g_GlobalPlayer) g_GlobalPlayer->pi_VideoFlags &= ~int32_t(kLinkOpen);
    // The next start begins with the record settings' link of a first start.
    GlobalLink = GlobalMediaLink{};
}

int32_t IsVideoDropPoint(ProjektInfo* pi, POINT point) {
    const ProjektViewState* vs = pi ? ViewStateOf(pi, false) : nullptr;
    if (!vs || pi->pi_Kind != kProjektVip) return 0;
    // The ruler and the strip lie above the tracks.
    return point.x >= vs->vw_VideoStrip.left && point.y >= 0 && point.y < vs->vw_VideoStrip.bottom ? 1 : 0;
}

namespace {

// One frame stretched into the rectangle; dark grey without one.
void DrawFrameRect(ui::DC* dc, const RECT& r, const uint8_t* frame) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    if (!frame) {
        HGDIOBJ old = ui::SelectObject(dc, ui::GetStockObject(DKGRAY_BRUSH));
        ui::PatBlt(dc, r.left, r.top, w, h, PATCOPY);
        ui::SelectObject(dc, old);
        return;
    }
    BITMAPINFO bi{};
    std::memcpy(&bi.bmiHeader, frame, 40);
    ui::StretchDIBits(dc, r.left, r.top, w, h, 0, 0, bi.bmiHeader.biWidth, bi.bmiHeader.biHeight, frame + 40, &bi,
                      DIB_RGB_COLORS, SRCCOPY);
}

// The cells of one place: thumbnails of the track stream, one per thumbnail at the position
// under its left edge (position -1), else all at the position. The program's own player's
// thumbnails stand one pixel apart; the link player's touch. In single mode a rectangle
// narrower than one thumbnail still shows one, right-aligned.
void PlaceCells(ProjektInfo* pi, const PaneView* display, int32_t position, RECT r, int place, bool single,
                std::vector<TrackCell>* cells) {
    auto it = g_Links.find(pi);
    if (it == g_Links.end() || !it->second.track) return;
    const bool avi = !(pi->pi_VideoFlags & kLinkStreamVideo);
    int32_t W = 0;
    int32_t n = VideoThumbnailLayout(r.right - r.left, r.bottom - r.top, it->second.frameWidth, it->second.frameHeight,
                                     &W, avi ? 1 : 0);
    if (W <= 0) return;
    if (single && n < 1) {
        n = 1;
        r.left = r.right - W;
    }
    const int step = avi ? W : W + 1;
    for (int32_t i = 0; i < n; ++i) {
        const int x = i * step;
        const int32_t p = position == -1 ? (display ? PixelToSamplePos(display, display->pv_Left + x) : 0) : position;
        const double ms = VideoTimeMs(pi, p);
        cells->push_back(TrackCell{RECT{r.left + x, r.top, r.left + x + W, r.bottom}, ms >= 0 ? int64_t(ms) : -1, place});
    }
}

// ui thread: the cells the track view of pi shows now; false when it shows no video track.
bool TrackCells(ProjektInfo* pi, int32_t drawStrip, int32_t positionA, int32_t positionB, std::vector<TrackCell>* cells) {
    if (!pi || pi->pi_Kind != kProjektVip || !(pi->pi_VideoFlags & (kLinkShowVideoTrack | kLinkShowFrames))) return false;
    if ((!(pi->pi_VideoFlags & kLinkStreamVideo) && !g_Avi.count(pi)) || !(pi->pi_VideoFlags & kLinkOpen)) return false;
    ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs || !vs->vw_View || !vs->vw_View->Handle()) return false;
    const RECT strip = vs->vw_VideoStrip;
    if (strip.bottom <= strip.top) return false;
    SampleInfo* first = FirstTrack(pi);
    const PaneView* display = first ? &first->si_Panes[0] : nullptr;
    if ((pi->pi_VideoFlags & kLinkShowVideoTrack) && drawStrip && strip.right > strip.left)
        PlaceCells(pi, display, -1, strip, 0, false, cells);
    if (pi->pi_VideoFlags & kLinkShowFrames) {
        const RECT a = vs->vw_VideoHeader[0], b = vs->vw_VideoHeader[1];
        if (positionA != -1 && a.right > a.left) PlaceCells(pi, display, positionA, a, 1, false, cells);
        if (positionB != -1 && b.right > b.left && b.right != 0) PlaceCells(pi, display, positionB, b, 2, true, cells);
    }
    return true;
}

HWND TrackViewHandle(ProjektInfo* pi) {
    ProjektViewState* vs = ViewStateOf(pi, false);
    return vs && vs->vw_View ? vs->vw_View->Handle() : nullptr;
}

// ui thread: the frames each place of a project shows now, by their time, and the cells its
// track shows (the thread's frames are drawn only where they are still wanted).
std::map<std::pair<ProjektInfo*, int>, std::map<int64_t, std::vector<uint8_t>>> g_Shown;
std::map<ProjektInfo*, std::vector<TrackCell>> g_Cells;

// On the track thread: each cell's frame decoded off-screen and handed to the ui, which draws
// it at the message posted to the view. An outdated request stops between two frames.
void DecodeTrackCells(const TrackRequest& r) {
    for (const TrackCell& c : r.cells) {
        if (g_DrawCancel.load(std::memory_order_acquire)) return;
        if (VideoTrackDecode.BeforeDecode) VideoTrackDecode.BeforeDecode();
        if (g_DrawCancel.load(std::memory_order_acquire)) return;
        bool post = false;
        {
            // Per frame, so that the ui's seeks and a close wait for one frame at most.
            VideoLockGuard lock(1);
            auto it = g_Links.find(r.pi);
            if (it == g_Links.end() || it->second.serial != r.link || !it->second.track) return;
            TrackFrame f{r.pi, c.place, c.ms, {}};
            CopyFrameAt(it->second.track.get(), double(c.ms), &f.dib);
            // Handed over under the video lock: a closing link takes its frames back under it.
            std::lock_guard<std::mutex> g(g_Track->m);
            g_Track->done.push_back(std::move(f));
            post = !g_Track->posted;
            g_Track->posted = true;
        }
        if (post && !ui::PostMessage(r.view, kMsgVideoTrackFrames, 0, 0)) {
            std::lock_guard<std::mutex> g(g_Track->m);
            g_Track->posted = false;
        }
    }
}

void TrackThreadProc(void*) {
    TrackThread& t = *g_Track;
    std::unique_lock<std::mutex> g(t.m);
    for (;;) {
        const int want = t.wantLevel.load(std::memory_order_acquire);
        if (want != t.asked) {
            g.unlock();
            const int now = int(plat::SetCurrentThreadLevel(plat::ThreadLevel(want)));
            g.lock();
            t.asked = want;
            t.level = now;
            t.cv.notify_all();
            continue;
        }
        t.cv.wait(g, [&t] { return t.stop || t.pending || t.wantLevel.load(std::memory_order_acquire) != t.asked; });
        if (t.stop) return;
        if (!t.pending) continue;
        TrackRequest r = std::move(t.request);
        t.pending = false;
        t.busy = true;
        g_DrawCancel.store(false, std::memory_order_release);
        g.unlock();
        DecodeTrackCells(r);
        g.lock();
        t.busy = false;
        t.cv.notify_all();
    }
}

void StartTrackThread() {
    if (g_Track) return;
    g_Track = new TrackThread;
    g_Track->wantLevel.store(int(TrackLevel(false)), std::memory_order_release);
    if (!g_Track->thread.Start(&TrackThreadProc, nullptr, "video track")) {
        delete g_Track;
        g_Track = nullptr;
    }
}

void StopTrackThread() {
    if (!g_Track) return;
    {
        std::lock_guard<std::mutex> g(g_Track->m);
        g_Track->stop = true;
    }
    g_DrawCancel.store(true, std::memory_order_release);
    g_Track->cv.notify_all();
    g_Track->thread.Join();
    delete g_Track;
    g_Track = nullptr;
}

void SetTrackThreadLevel(bool raise) {
    if (!g_Track) return;
    g_Track->wantLevel.store(int(TrackLevel(raise)), std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(g_Track->m);
    }
    g_Track->cv.notify_all();
}

// Under VideoLock, ui thread: what the thread handed over for pi and what the ui keeps of it.
void ForgetTrackFrames(ProjektInfo* pi) {
    for (auto it = g_Shown.begin(); it != g_Shown.end();) it = it->first.first == pi ? g_Shown.erase(it) : std::next(it);
    g_Cells.erase(pi);
    if (!g_Track) return;
    std::lock_guard<std::mutex> g(g_Track->m);
    auto& d = g_Track->done;
    d.erase(std::remove_if(d.begin(), d.end(), [pi](const TrackFrame& f) { return f.pi == pi; }), d.end());
}

}  // namespace

int32_t VideoThumbnailLayout(int32_t width, int32_t height, int32_t frameWidth, int32_t frameHeight, int32_t* thumbWidth,
                             int32_t touching) {
    if (thumbWidth) *thumbWidth = 0;
    if (frameWidth <= 0 || frameHeight <= 0 || height <= 0) return 0;
    const double scaled = double(height) / frameHeight * frameWidth;
    const int32_t W = int32_t(std::trunc(touching ? scaled + 1.0 : scaled));
    if (thumbWidth) *thumbWidth = W;
    if (W <= 0) return 0;
    return std::max(0, (width + 2) / (touching ? W : W + 1));
}

void DrawVideoTrack(ProjektInfo* pi, int32_t drawStrip, int32_t positionA, int32_t positionB, ui::DC* dc) {
    std::vector<TrackCell> cells;
    if (!TrackCells(pi, drawStrip, positionA, positionB, &cells)) return;
    const HWND hwnd = TrackViewHandle(pi);
    ui::DC* own = dc ? nullptr : ui::GetDC(hwnd);
    if (!dc) dc = own;
    if (!dc) return;
    {
        VideoLockGuard lock(1);
        auto it = g_Links.find(pi);
        std::vector<uint8_t> frame;
        for (const TrackCell& c : cells) {
            if (g_DrawCancel.load(std::memory_order_acquire) && c.place == 0) break;
            frame.clear();
            if (c.ms >= 0 && it != g_Links.end()) CopyFrameAt(it->second.track.get(), double(c.ms), &frame);
            DrawFrameRect(dc, c.rect, frame.empty() ? nullptr : frame.data());
        }
    }
    if (own) ui::ReleaseDC(hwnd, own);
}

void RequestVideoTrackDraw(ProjektInfo* pi, int32_t drawStrip, int32_t positionA, int32_t positionB, ui::DC* dc,
                           int32_t synchronous) {
    if (synchronous) {
        // The newest drawing: a flag left from an earlier one does not stop it.
        g_DrawCancel.store(false, std::memory_order_release);
        return DrawVideoTrack(pi, drawStrip, positionA, positionB, dc);
    }
    std::vector<TrackCell> cells;
    if (!TrackCells(pi, drawStrip, positionA, positionB, &cells)) return;
    const HWND hwnd = TrackViewHandle(pi);
    ui::DC* own = dc ? nullptr : ui::GetDC(hwnd);
    if (!dc) dc = own;
    // What the ui has already is drawn at once; only the other times go to the thread, each once.
    std::map<std::pair<ProjektInfo*, int>, std::map<int64_t, std::vector<uint8_t>>> keep;
    TrackRequest r;
    std::set<std::pair<int, int64_t>> asked;
    for (const TrackCell& c : cells) {
        auto& shown = g_Shown[{pi, c.place}];
        auto hit = shown.find(c.ms);
        auto& kept = keep[{pi, c.place}];
        if (c.ms < 0) {
            if (dc) DrawFrameRect(dc, c.rect, nullptr);
        } else if (hit != shown.end()) {
            if (dc) DrawFrameRect(dc, c.rect, hit->second.empty() ? nullptr : hit->second.data());
            kept[c.ms] = std::move(hit->second);
            shown.erase(hit);
        } else if (kept.count(c.ms)) {
            const std::vector<uint8_t>& f = kept[c.ms];
            if (dc) DrawFrameRect(dc, c.rect, f.empty() ? nullptr : f.data());
        } else if (asked.insert({c.place, c.ms}).second) {
            r.cells.push_back(c);
        }
    }
    if (own) ui::ReleaseDC(hwnd, own);
    // The places drawn now keep only their frames; a place not drawn keeps what it had.
    for (auto& k : keep) g_Shown[k.first] = std::move(k.second);
    g_Cells[pi] = std::move(cells);
    const auto link = g_Links.find(pi);
    if (r.cells.empty() || link == g_Links.end()) return;
    StartTrackThread();
    if (!g_Track) return;
    r.pi = pi;
    r.link = link->second.serial;
    r.view = hwnd;
    {
        std::lock_guard<std::mutex> g(g_Track->m);
        g_Track->request = std::move(r);
        g_Track->pending = true;
        // A strip being drawn stops at its next frame.
        if (drawStrip) g_DrawCancel.store(true, std::memory_order_release);
    }
    g_Track->cv.notify_all();
}

void DrawVideoTrackFrames() {
    std::vector<TrackFrame> frames;
    if (!g_Track) return;
    {
        std::lock_guard<std::mutex> g(g_Track->m);
        frames.swap(g_Track->done);
        g_Track->posted = false;
    }
    for (TrackFrame& f : frames) {
        auto cells = g_Cells.find(f.pi);
        if (cells == g_Cells.end()) continue;
        const HWND hwnd = TrackViewHandle(f.pi);
        ui::DC* dc = hwnd ? ui::GetDC(hwnd) : nullptr;
        bool wanted = false;
        for (const TrackCell& c : cells->second) {
            if (c.place != f.place || c.ms != f.ms) continue;
            wanted = true;
            if (dc) DrawFrameRect(dc, c.rect, f.dib.empty() ? nullptr : f.dib.data());
        }
        if (dc) ui::ReleaseDC(hwnd, dc);
        if (wanted) g_Shown[{f.pi, f.place}][f.ms] = std::move(f.dib);
    }
}

int32_t WaitVideoTrack(uint32_t timeoutMs) {
    if (!g_Track) return 1;
    std::unique_lock<std::mutex> g(g_Track->m);
    TrackThread& t = *g_Track;
    return t.cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                         [&t] {
                             return !t.pending && !t.busy && t.asked == t.wantLevel.load(std::memory_order_acquire);
                         })
               ? 1
               : 0;
}

int32_t VideoThreadLevels(int32_t* render) {
    if (render) {
        *render = -1;
        if (g_Render) {
            std::lock_guard<std::mutex> g(g_Render->m);
            *render = g_Render->level;
        }
    }
    if (!g_Track) return -1;
    std::lock_guard<std::mutex> g(g_Track->m);
    return g_Track->level;
}

void ShowRangeInVideo(ProjektInfo* pi, int32_t start, int32_t end, int32_t dragging) {
    RequestVideoTrackDraw(pi, dragging ? 0 : 1, start, end, nullptr, 0);
}
