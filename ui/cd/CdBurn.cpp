#include "ui/cd/CdBurn.h"

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cd/CdMessages.h"
#include "cd/CdText.h"
#include "cd/CdTextPacks.h"
#include "cd/CdWriter.h"
#include "cd/TocModel.h"
#include "cd/TocWrite.h"
#include "cd/TocArchive.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/playback/PlayThread.h"
#include "core/RenderWords.h"
#include "controls/services/AppService.h"
#include "platform/base/Thread.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/cd/CdResults.h"
#include "ui/cd/CdWriterDialogs.h"
#include "ui/edit/DialogKit.h"

void (*CdBurnBlockHook)(int64_t frames) = nullptr;

namespace {

using editui::Item;
using ui::ControlKind;

constexpr UINT kMsgBurnProgress = WM_USER + 0x2B0, kMsgBurnDone = WM_USER + 0x2B1, kMsgBurnMessage = WM_USER + 0x2B2,
               kMsgBurnRender = WM_USER + 0x2B3;
constexpr uint32_t kMsgDiscRefused = 8712, kMsgAllWritten = 8752, kMsgSomeFailed = 8754, kMsgLoadingDisc = 8952;
constexpr uint32_t kMsgWritingCd = 8748, kMsgWritingCompleted = 8750;
constexpr uint32_t kStrFinished = 579, kStrNextDisc = 624, kStrProjectTooLong = 123, kStrProgramName = 179;
constexpr uint32_t kProjectBonusTracks = 0x4000;

void RegisterBurnDialog() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t = ui::NewDialogTemplate(kCdBurnDialogId, "Writing CD", 220, 60);
    t.items.push_back(Item(ControlKind::kStatic, kCdBurnPercentId, "0 %", 8, 8, 200, 9));
    t.items.push_back(Item(ControlKind::kProgress, kCdBurnProgressId, "", 8, 20, 204, 10));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 85, 38, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// The worker's side: it never touches a window; it posts its progress and its end.
class WorkerContext : public CdWriterContext {
public:
    std::atomic<bool> cancel{false};
    bool PumpCancelled() override { return cancel.load(); }
    bool HasOwner() const override { return false; }
};

// The render of an on-the-fly write, asked for by the worker and made on the ui thread (the
// mixdown's units are the ui's): the worker posts its request and waits, the progress dialog
// renders into the worker's buffer and wakes it.
class UiRenderStream : public CdAudioStream {
public:
    bool Read(uint64_t position, uint8_t* buffer, size_t bytes) override {
        std::unique_lock<std::mutex> lock(lock_);
        if (closed_ || !dialog_) return false;
        position_ = position;
        buffer_ = buffer;
        bytes_ = bytes;
        pending_ = true;
        ui::PostMessage(dialog_, kMsgBurnRender, 0, 0);
        wake_.wait(lock, [this] { return !pending_ || closed_; });
        return !pending_ && ok_;
    }
    // ui thread.
    void Serve() {
        std::lock_guard<std::mutex> lock(lock_);
        if (!pending_) return;
        const int64_t at = OnTheFlyRenderPosition();
        // The spans come in rising order: a gap is rendered and dropped, never gone back over.
        ok_ = int64_t(position_) >= at && (int64_t(position_) == at || RenderOnTheFly(nullptr, int64_t(position_) - at)) &&
              RenderOnTheFly(buffer_, int64_t(bytes_));
        pending_ = false;
        wake_.notify_all();
    }
    void Attach(HWND dialog) {
        std::lock_guard<std::mutex> lock(lock_);
        dialog_ = dialog;
        closed_ = false;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(lock_);
        closed_ = true;
        dialog_ = nullptr;
        wake_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    HWND dialog_ = nullptr;
    uint64_t position_ = 0;
    uint8_t* buffer_ = nullptr;
    size_t bytes_ = 0;
    bool pending_ = false, ok_ = false, closed_ = false;
};

struct BurnJob {
    UiRenderStream* render = nullptr;
    CdDataList* list = nullptr;
    char letter = 0;
    CdWriteRequest request;
    WorkerContext context;
    HWND dialog = nullptr;
    std::atomic<int64_t> frames{0}, total{0};
    CdWriteResult result = kCdWriteFailed;
    std::string error;

    static void Progress(void* user, int64_t frames, int64_t total) {
        auto* job = static_cast<BurnJob*>(user);
        job->total.store(total);
        // A post only when the percent moves keeps the ui's queue short.
        const int64_t before = job->frames.exchange(frames);
        if (total > 0 && before * 100 / total != frames * 100 / total) ui::PostMessage(job->dialog, kMsgBurnProgress, 0, 0);
        if (CdBurnBlockHook) CdBurnBlockHook(frames);
    }
    static void Run(void* arg) {
        auto* job = static_cast<BurnJob*>(arg);
        job->result = WriteTocToRecorder(job->list, &job->context, job->letter, job->request, &job->error);
        ui::PostMessage(job->dialog, kMsgBurnDone, 0, 0);
    }
};

// While the worker writes, the CD layer's messages are queued here instead of reaching windows
// on the worker; the progress dialog hands them on the ui thread to the results window
// (CResult::MsgCBFunc) and the log, and the errors are shown when the write has ended.
std::mutex gWorkerLock;
std::string gWorkerErrors;
std::vector<std::pair<uint32_t, std::string>> gWorkerMessages;  // every message of the write
size_t gWorkerHandedOn = 0;                                      // of those, passed to the ui
HWND gBurnDialog = nullptr;
CdBurnLog* gBurnLog = nullptr;  // the log while it is open

// The registration of a write: on the ui thread straight into the results window, from the
// worker through the queue.
int32_t ForwardCdMessage(const MsgStruct* message) {
    if (!message) return 1;
    if (plat::IsMainThread()) return CResult::MsgCBFunc(message);
    std::lock_guard<std::mutex> lock(gWorkerLock);
    gWorkerMessages.emplace_back(message->type, CResult::JoinMessage(*message));
    if (message->type >= 2) gWorkerErrors += gWorkerMessages.back().second + "\n";
    if (gBurnDialog) ui::PostMessage(gBurnDialog, WM_USER + 0x2B2, 0, 0);
    return 1;
}

// ui thread: the queued messages not yet handed on.
void HandOnWorkerMessages() {
    std::vector<std::pair<uint32_t, std::string>> fresh;
    {
        std::lock_guard<std::mutex> lock(gWorkerLock);
        fresh.assign(gWorkerMessages.begin() + std::ptrdiff_t(gWorkerHandedOn), gWorkerMessages.end());
        gWorkerHandedOn = gWorkerMessages.size();
    }
    for (const auto& [type, text] : fresh) {
        // Joined already (CResult::JoinMessage): the rest of CResult::MsgCBFunc's way.
        ShowCdEngineMessage(type, text.c_str());
        if (gBurnLog) gBurnLog->Report(int32_t(type), text.c_str());
    }
}

// Modal while the worker writes: the worker's posts keep the bar moving and Cancel live.
class CBurnDlg : public ui::Dialog {
public:
    CBurnDlg(BurnJob* job, HWND parent) : ui::Dialog(kCdBurnDialogId, parent), job_(job) {}
    bool OnInitDialog() override {
        job_->dialog = Handle();
        gBurnDialog = Handle();
        if (job_->render) job_->render->Attach(Handle());
        ui::SendDlgItemMessage(Handle(), kCdBurnProgressId, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        if (!thread_.Start(&BurnJob::Run, job_, "cd-write")) ui::PostMessage(Handle(), kMsgBurnDone, 0, 0);
        return true;
    }
    void OnCancel() override {
        // The write stops at the worker's next block; the dialog ends when the worker does.
        job_->context.cancel.store(true);
        ui::EnableWindow(ui::GetDlgItem(Handle(), IDCANCEL), false);
    }
    void OnOK() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgBurnProgress) {
            const int64_t total = job_->total.load();
            const int32_t p = total > 0 ? int32_t(job_->frames.load() * 100 / total) : 0;
            ui::SendDlgItemMessage(Handle(), kCdBurnProgressId, PBM_SETPOS, WPARAM(p), 0);
            SetDlgItemText(kCdBurnPercentId, (std::to_string(p) + " %").c_str());
            return 0;
        }
        if (message == kMsgBurnRender) {
            if (job_->render) job_->render->Serve();
            return 0;
        }
        if (message == kMsgBurnMessage) {
            HandOnWorkerMessages();
            return 0;
        }
        if (message == kMsgBurnDone) {
            if (thread_.Joinable()) thread_.Join();
            if (job_->render) job_->render->Close();
            HandOnWorkerMessages();
            gBurnDialog = nullptr;
            EndDialog(IDOK);
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    BurnJob* job_;
    plat::Thread thread_;
};

// The ui's side of the recorder choice and opening.
class UiContext : public CdWriterContext {
public:
    explicit UiContext(HWND owner) : owner_(owner) {}
    int32_t ChooseRecorder(const std::vector<CdRecorderEntry>& entries) override { return RunSelectRecorder(owner_, entries); }

private:
    HWND owner_;
};

std::string Format(uint32_t id, const char* fallback, int64_t a, int64_t b = 0) {
    char text[512];
    std::snprintf(text, sizeof text, LoadResString(id, fallback), long(a), long(b));
    return text;
}

// A disc that cannot take this write: no writable medium, a closed or protected one, or one
// whose last track lies in another session than the one the recorder would write.
bool DiscRefused(CdWriterDevice* device) {
    const CdWriterConfig* config = device->GetConfig();
    if (!config) return true;
    if (!config->writable || (config->discState & 0x40)) return true;
    if (config->lastTrack == 0) return false;
    const CdTocNode* last = device->GetTocList();
    while (last && last->next) last = last->next;
    return last && last->session != config->lastSession;
}

// The main frame's status line in the CD message language.
void CdStatus(uint32_t id, const CdMsgArg* args, size_t count) {
    svc::app::SetStatusText(0, FormatCdMessageToString(id, 1, args, count).c_str(), 0);
}

CdSessionOptions SessionOptions(ProjektInfo* pi, bool checked, bool onTheFly) {
    CdSessionOptions o;
    o.onTheFly = onTheFly;
    o.allowBonusTrack = pi && (pi->pi_State & kProjectBonusTracks);
    o.checked = checked;
    return o;
}

// 1 every copy written, 0 otherwise (also after Cancel). *failed: the copies tried that failed.
// With a render the audio comes from the project on the fly.
int32_t WriteCd(ProjektInfo* pi, CdDataList* list, CdBurnLog* log, int32_t* failed, UiRenderStream* render) {
    HWND frame = svc::app::MainFrameWindow();
    UiContext context(frame);
    const CdRecorderEntry* entry = ChooseCdWriter(&context, 0);
    if (!entry) return 0;
    const char letter = entry->letter;
    RecordingOptions options;
    {
        CdWriterDevice device(&context, letter);
        const CdWriterConfig* config = device.GetConfig();
        if (!device.IsOpen() || !config) return 0;
        // The capacity the recorder reports is trusted as it stands.
        const int64_t capacity = config->freeFrames;
        const CdData* last = list->Last();
        const int64_t frames = last ? int64_t(last->End() / kCdFrameBytes) : 0;
        if (frames > capacity) {
            const int64_t shorter = std::max<int64_t>(1, (frames - capacity + 2250) / 4500);
            const std::string text = Format(kStrProjectTooLong,
                                            "Your project is too long.\n\nOnly %ld min can burned on this CDR. Your project "
                                            "must be %ld min shorter.",
                                            capacity / 4500, shorter);
            if (ShowMessage(text.c_str(), kMbOkCancel) != IDOK) return 0;
        }
        options.additionalSession = list->lastSessionMode != 0;
        if (RunRecordingOptions(frame, config->supportedSpeeds, &device, pi, &options, render ? 0 : 2,
                                render ? RenderLoad(PlaybackLoad) : -1.0f) != IDOK) return 0;
        // The Red Book's checks and questions here, on the ui thread: the worker writes what
        // was accepted without a window of its own. A moved model (8122) ends the run.
        CdSessionRecord session;
        bool adjusted = false;
        if (!BuildCdSession(list, config->writeCaps, SessionOptions(pi, false, render != nullptr), &session, &adjusted)) return 0;
    }
    list->lastSessionMode = options.additionalSession ? 1 : 0;
    // "Burn with CD Text": the packs are made once, on the ui thread (a too long text asks).
    auto packs = std::make_unique<CdTextPackBuffer>();
    packs->pb_Count = 0;
    if (pi && (pi->pi_Flags & kPfCdText) && !BuildCdTextPacks(pi, packs.get())) return 0;
    RegisterBurnDialog();
    const int32_t copies = std::max(1, options.copies);
    int32_t good = 0, tried = 0;
    bool logOpen = false;
    // The summary of the copies tried when the log was open.
    struct Summary {
        CdBurnLog* log;
        const bool& open;
        const int32_t &tried, &good;
        bool quiet = false;  // the change of discs cancelled: no summary
        ~Summary() {
            if (!open) return;
            log->Close();
            if (quiet) return;
            const std::string path = log->Path();
            const CdMsgArg args[] = {CdMsgArg(tried), CdMsgArg(path)};
            const std::string text = FormatCdMessageToString(tried == good ? kMsgAllWritten : kMsgSomeFailed, 1, args, 2);
            ShowMessage(text.c_str(), kMbOk);
        }
    } summary{log, logOpen, tried, good};
    struct Failures {
        int32_t* out;
        const int32_t &tried, &good;
        ~Failures() { *out = tried - good; }
    } failures{failed, tried, good};
    for (int32_t i = 0; i < copies; ++i) {
        if (i > 0) {
            const std::string text =
                Format(kStrNextDisc, "Recording CDR %ld finished.\nPlease remove the CD and insert the next empty disc!", i);
            // The render stops while the discs are changed and starts again from the start.
            if (render) StopOnTheFlyRender();
            if (ShowMessage(text.c_str(), kMbOkCancel) != IDOK) {
                summary.quiet = true;
                return 0;
            }
            if (render && StartOnTheFlyRender(pi) <= 0) return 0;
        }
        {
            CdWriterDevice device(&context, letter);
            if (!device.IsOpen() || DiscRefused(&device)) {
                if (device.IsOpen()) {
                    const std::string text = FormatCdMessageToString(kMsgDiscRefused, 1, nullptr, 0);
                    DispatchCdMessageText(2, text.c_str());
                    if (logOpen) log->Report(2, text.c_str());
                    ShowMessage(text.c_str(), kMbOk);
                }
                // A refused first disc ends the run; a later one is a failed copy.
                if (i == 0) return 0;
                ++tried;
                continue;
            }
        }
        {
            const CdMsgArg status[] = {CdMsgArg(i + 1), CdMsgArg(copies), CdMsgArg(tried - good)};
            CdStatus(kMsgWritingCd, status, 3);
        }
        if (i == 0 && log) logOpen = log->Open(pi ? pi->pi_Name : "");
        gBurnLog = logOpen ? log : nullptr;
        if (logOpen) {
            const CdMsgArg disc[] = {CdMsgArg(i)};
            log->Report(0, FormatCdMessageToString(kMsgLoadingDisc, 1, disc, 1).c_str());
        }
        ++tried;
        BurnJob job;
        job.list = list;
        job.letter = letter;
        job.request.speed = options.speed;
        job.request.simulate = options.simulate != 0;
        job.request.session = SessionOptions(pi, true, render != nullptr);
        job.request.cdText = CdTextLeadIn{&packs->pb_Packs[0][0], packs->pb_Count};
        job.request.progress = &BurnJob::Progress;
        job.request.stream = render;
        job.render = render;
        job.request.user = &job;
        {
            std::lock_guard<std::mutex> lock(gWorkerLock);
            gWorkerErrors.clear();
            gWorkerMessages.clear();
            gWorkerHandedOn = 0;
        }
        {
            CBurnDlg dlg(&job, frame);
            dlg.DoModal();
        }
        gBurnDialog = nullptr;
        HandOnWorkerMessages();
        if (job.result == kCdWriteOk) ++good;
        if (job.result == kCdWriteCancelled || job.result == kCdWriteAdjusted) break;
        if (job.result == kCdWriteFailed) {
            const std::string text = !gWorkerErrors.empty() ? gWorkerErrors : job.error;
            if (!text.empty()) ShowMessage(text.c_str(), kMbOk);
        }
    }
    return good == copies ? 1 : 0;
}

}  // namespace

KOR_MESSAGE_MAP(CCDaudioDoc, ui::Document, ui::OnCommand<&CCDaudioDoc::OnWriteCd>(CCDaudioDoc::kCmdWriteCd),
                ui::OnCommand<&CCDaudioDoc::ShowDiscInfo>(CCDaudioDoc::kCmdDiscInfo),
                ui::OnCommand<&CCDaudioDoc::RunWriterSelfTest>(CCDaudioDoc::kCmdSelfTest),
                ui::OnCommand<&CCDaudioDoc::OnNothing>(57600), ui::OnCommand<&CCDaudioDoc::OnNothing>(57604),
                ui::OnUpdateCommand<&CCDaudioDoc::OnUpdateHasModel>(CCDaudioDoc::kCmdWriteCd),
                ui::OnUpdateCommand<&CCDaudioDoc::OnUpdateHasModel>(57600),
                ui::OnUpdateCommand<&CCDaudioDoc::OnUpdateHasModel>(57603),
                ui::OnUpdateCommand<&CCDaudioDoc::OnUpdateHasModel>(57604));

CCDaudioDoc::CCDaudioDoc(ProjektInfo* project) : project_(project) { autoDelete = false; }

CCDaudioDoc::~CCDaudioDoc() = default;

bool CCDaudioDoc::OnNewDocument() {
    DeleteContents();
    return ui::Document::OnNewDocument();
}

void CCDaudioDoc::DeleteContents() { model_.reset(); }

bool CCDaudioDoc::SerializeToc(TocArchive& archive, bool storing, bool onTheFly) {
    if (storing) {
        std::string text;
        return !model_ || (WriteToc(*model_, true, &text) && archive.Write(text));
    }
    DeleteContents();
    TocLineList lines;
    lines.ReadAll(archive);
    auto model = std::make_unique<CdDataList>();
    TocReadOptions read;
    read.onTheFly = onTheFly;
    if (!ReadToc(model.get(), &lines, read) || (!onTheFly && model->Count() < 2)) {
        SetModifiedFlag(true);
        return false;
    }
    model_ = std::move(model);
    return true;
}

void CCDaudioDoc::OnUpdateHasModel(ui::CmdUI* cmd) { cmd->Enable(model_ != nullptr); }

void CCDaudioDoc::OnWriteCd() { lastWrite_ = WriteCd(project_, log_, &failed_); }

int32_t CCDaudioDoc::WriteCd(ProjektInfo* project, CdBurnLog* log, int32_t* failed) {
    int32_t scratch = 0;
    if (!failed) failed = &scratch;
    *failed = 0;
    if (!model_) return 0;
    UiRenderStream stream;
    return ::WriteCd(project, model_.get(), log, failed, onTheFly_ ? &stream : nullptr);
}

void CCDaudioDoc::ShowWriterInfo() { ShowCdWriterInfo(); }

void CCDaudioDoc::ShowDiscInfo() {
    const CdData* last = model_ ? model_->Last() : nullptr;
    ShowCdDiscInfo(last ? int32_t(last->End() / kCdFrameBytes) : 0);
}

void CCDaudioDoc::RunWriterSelfTest() { RunCdWriterSelfTest(); }

int32_t BurnCdFromTocFile(ProjektInfo* pi, const char* tocPath, bool* written, CdBurnLog* log, bool onTheFly) {
    if (written) *written = false;
    TocArchive archive;
    if (!tocPath || !archive.LoadFile(tocPath)) return 0;
    CCDaudioDoc doc(pi);
    if (!doc.OnNewDocument() || !doc.SerializeToc(archive, false, onTheFly)) return 0;
    if (onTheFly && (!pi || StartOnTheFlyRender(pi) <= 0)) return 0;
    struct RenderStop {
        bool on;
        ~RenderStop() { if (on) StopOnTheFlyRender(); }
    } renderStop{onTheFly};
    bool ok = false;
    {
        // The results window lives for the write; the CD layer's messages go into it.
        CdResultsWindow results(svc::app::MainFrameWindow());
        const bool registered =
            RegisterCdMessageCallback(ForwardCdMessage, LoadResString(kStrProgramName, "Koravant")) == 1;
        doc.SetWriteContext(log, onTheFly);
        ui::CmdUI update;
        update.id = CCDaudioDoc::kCmdWriteCd;
        if (doc.OnCmdMsg(CCDaudioDoc::kCmdWriteCd, ui::kCommandUpdate, &update) && update.enabled)
            doc.OnCmdMsg(CCDaudioDoc::kCmdWriteCd, 0, nullptr);
        ok = doc.LastWrite() == 1;
        if (registered) RegisterCdMessageCallback(nullptr, nullptr);
        gBurnLog = nullptr;
    }
    const CdMsgArg status[] = {CdMsgArg(doc.Failed())};
    CdStatus(kMsgWritingCompleted, status, 1);
    if (written) *written = ok;
    if (ok) ShowMessage(LoadResString(kStrFinished, "Writing or simulating CDR finished!"), kMbOk);
    return 1;
}
