/*
 * Exports a project to a temporary Windows Media file, fetches the service's configuration,
 * uploads the file by FTP and registers it by HTTP. A modal dialog drives this as numbered steps,
 * each started by a posted message. The export runs on the ui thread and the other three on a
 * worker, which posts the next step when done. The uploader object carries the clip and the
 * configuration from step to step, while status and error texts cross threads under a mutex.
 * Cancelling sets a flag that the steps poll, and errors are shown after the dialog has closed.
 */
#include "ui/media/WebPublish.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/FileNames.h"
#include "core/ProjektInfo.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "media/Exporter.h"
#include "media/ProjectExport.h"
#include "media/WindowsMediaExport.h"
#include "platform/base/File.h"
#include "platform/net/Transfer.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "ui/media/FtpDownloadWindow.h"
#include "platform/base/PercentEncoding.h"

namespace webpub {

namespace net = plat::net;
using ui::ControlKind;

constexpr const char* kSection = "Publish to Web";
// Steps 0 to 3 do the work, 4 ends with success and any other value ends without it.
constexpr UINT kMsgStep = WM_USER + 0x3C1;    // wParam the next step
// Carries no text: the handler reads status_ when it runs, so several queued messages may all show
// the newest text.
constexpr UINT kMsgStatus = WM_USER + 0x3C2;  // the latest status text changed
constexpr int32_t kStatusId = 921;
constexpr int32_t kWmaKind = 3;
// The built-in profile of published clips: 40 kbit/s, 32 kHz stereo.
constexpr int32_t kPublishProfile = 4;
constexpr int32_t kAudioClipKind = 1;
// Indexed by step number, like kPublishStepIds, so both arrays must keep the order used in Step.
const char* const kStepTexts[4] = {"Export the arrangement into Windows Media files",
                                   "Fetch configuration data from the web server", "Upload the files",
                                   "Register the clips with the web publishing area"};

ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return ui::MakeDialogItem(kind, id, text, x, y, cx, cy, style);
}

void RegisterPublishDialog() {
    if (ui::FindDialogTemplate(kPublishDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kPublishDialogId, "Web Registration", 240, 110);
    // The four step lines lie 14 units apart, at y 8, 22, 36 and 50, with the status line below
    // them at 66.
    for (int i = 0; i < 4; ++i) t.items.push_back(Item(ControlKind::kStatic, kPublishStepIds[i], kStepTexts[i], 8, 8 + 14 * i, 224, 10));
    t.items.push_back(Item(ControlKind::kStatic, kStatusId, "", 8, 66, 224, 10));
    t.items.push_back(Item(ControlKind::kButton, kPublishCancelId, "Cancel Publishing Process", 70, 88, 100, 14));
    ui::RegisterDialogTemplate(t);
}

std::string Encoded(const std::string& value) { return plat::PercentEncoded(value); }

// Tests for one of the two prefixes at the very start, in lower case. It guards both the service
// address and the registration template, so an ftp address is refused in either place.
bool WebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// A setting that is not an http or https address counts as none. The empty result turns the
// command off and makes RunPublishToWeb return at once. The buffer has one byte more than
// kMaxWebValue for the terminator.
std::string ServiceAddress() {
    char buffer[kMaxWebValue + 1] = "";
    svc::settings::IniGetString(kSection, "ServiceAddress", "", buffer, int32_t(sizeof buffer));
    return WebAddress(buffer) ? std::string(buffer) : std::string();
}

// The progress dialog and its step machine. One worker runs at a time and is joined before the
// next step touches shared members, so uploader_ and local_ need no lock; cancel_ is atomic, and
// lock_ guards the two texts that both threads use.
class CPublishProgress : public ui::Dialog {
public:
    CPublishProgress(ProjektInfo* pi, const std::string& service)
        : ui::Dialog(kPublishDialogId, ui::GetMainFrame() ? ui::GetMainFrame()->Handle() : nullptr),
          pi_(pi),
          service_(service) {}
    ~CPublishProgress() override {
        // The worker uses this object's members, so it must have ended before they are destroyed.
        if (worker_.joinable()) worker_.join();
    }

    bool OnInitDialog() override {
        // These receivers are called on the worker thread, so they go through the locked helpers
        // and never touch a control directly.
        uploader_.status = [this](const std::string& text) { SetStatus(text); };
        uploader_.error = [this](const std::string& text) { AddError(text); };
        uploader_.cancelled = [this] { return cancel_.load() != 0; };
        // Posted rather than called, so the export starts from the message loop and not inside the
        // initialisation.
        PostMessage(kMsgStep, 0, 0);
        return true;
    }
    // Does nothing, so confirming cannot end the dialog while a step runs.
    void OnOK() override {}
    // Only raises the flag. The dialog ends through Step, after the running work has noticed the
    // flag and the worker has been joined.
    void OnCancel() override { cancel_ = 1; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_COMMAND:
                if (LOWORD(wParam) == kPublishCancelId && HIWORD(wParam) == BN_CLICKED) {
                    cancel_ = 1;
                    return 0;
                }
                break;
            case WM_CLOSE: cancel_ = 1; return 0;
            case kMsgStep: Step(int32_t(wParam)); return 0;
            case kMsgStatus: {
                std::lock_guard<std::mutex> hold(lock_);
                SetDlgItemText(kStatusId, status_.c_str());
                return 0;
            }
            default: break;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool Published() const { return published_; }
    std::vector<std::string> Errors() const {
        std::lock_guard<std::mutex> hold(lock_);
        return errors_;
    }

private:
    // Stores the text under the lock and then posts. The lock is released first, since the handler
    // of kMsgStatus takes it too.
    void SetStatus(const std::string& text) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            status_ = text;
        }
        ui::PostMessage(Handle(), kMsgStatus, 0, 0);
    }
    void AddError(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        errors_.push_back(text);
    }
    // Rewrites the four lines for the current step. At step 2 the first two read "done: ", the
    // third starts with "> " and the last is plain.
    void Mark(int32_t step) {
        for (int i = 0; i < 4; ++i) {
            const std::string text = std::string(i < step ? "done: " : i == step ? "> " : "") + kStepTexts[i];
            SetDlgItemText(kPublishStepIds[i], text.c_str());
        }
    }
    // The next step on a worker; it posts the step after it, or the end (4) on failure.
    void OnWorker(int32_t next, std::function<bool()> work) {
        // Assigning to a std::thread that is still joinable terminates the program, so the
        // previous worker is joined first.
        if (worker_.joinable()) worker_.join();
        // The window handle is read here on the ui thread and copied into the worker. Posting the
        // message is the worker's last act, so the join in Step does not wait long.
        const HWND self = Handle();
        worker_ = std::thread([self, next, work = std::move(work)] {
            const bool ok = work();
            // 5 leads to the ending without success, while 4, the `next` of the last step, sets
            // published_ first.
            ui::PostMessage(self, kMsgStep, WPARAM(ok ? next : 5), 0);
        });
    }

    void Step(int32_t step) {
        if (worker_.joinable()) worker_.join();
        // A cancel made between steps is caught here. Step 4 is exempt: by then every clip is
        // registered, so a late cancel no longer changes the result.
        if (cancel_ && step < 4) step = 5;
        Mark(step);
        switch (step) {
            case 0:
                // The export fails on the ui thread itself, so the ending is called directly
                // instead of being posted.
                if (!Export()) return Step(5);
                return PostMessage(kMsgStep, 1, 0), void();
            case 1: return OnWorker(2, [this] { return FetchConfiguration(); });
            case 2: return OnWorker(3, [this] { return Upload(); });
            case 3: return OnWorker(4, [this] { return Register(); });
            case 4: published_ = true; [[fallthrough]];
            default: {
                std::error_code ec;
                // The exported file is temporary and is removed on success, failure and cancel
                // alike. The error code overload keeps a missing file from throwing.
                if (!local_.empty()) std::filesystem::remove(local_, ec);
                EndDialog(published_ ? IDOK : IDCANCEL);
                return;
            }
        }
    }

    // Writes the project to a .wma in the temporary folder and queues it as a clip. False ends the
    // run. Runs before any worker exists, so it may fill uploader_ freely.
    bool Export() {
        if (!pi_) return AddError("There is no project to publish."), false;
        std::unique_ptr<VideoExport2> wma(CreateWindowsMediaExporter());
        if (!wma) return AddError(WindowsMediaMissing()), false;
        const WindowsMediaBuiltIn profile{kPublishProfile};
        if (wma->Configure(&profile, nullptr, 0) < 0) return AddError("The Windows Media export could not be set up."), false;
        std::string name = FtpLocalFileName(std::filesystem::path(pi_->pi_Name).stem().string());
        // A project without a usable name still needs a file name, both locally and on the server.
        if (name.empty()) name = "clip";
        const std::string folder = std::string(GetInstanceTempFilesDir()) + "Publish/";
        if (!plat::CreateFolders(folder.c_str())) return AddError("The export folder could not be made."), false;
        // Set before the export starts, so a partly written file is removed at the end as well.
        local_ = folder + name + ".wma";
        int32_t r;
        // A kProjektVip project goes through its own export call. Other kinds first tell the
        // exporter their feed format and then export the span from 0 to pi_Length.
        if (pi_->pi_Kind == kProjektVip) {
            r = ExportVipProject(pi_, wma.get(), kWmaKind, local_.c_str(), 0);
        } else {
            ReaderWaveFormat feed = ExportFeedFormat(pi_, wma.get(), kWmaKind);
            wma->SetStreamInfo(&feed, 0);
            r = ExportProjectSpan(pi_, wma.get(), kWmaKind, local_.c_str(), 0, pi_->pi_Length);
        }
        if (r != kExportWritten) {
            // Other results than written or failed end the run without a message.
            if (r == kExportFailed) AddError("The project could not be exported.");
            return false;
        }
        std::error_code ec;
        const auto size = std::filesystem::file_size(local_, ec);
        WebClip clip;
        clip.name = name;
        clip.remoteName = name + ".wma";
        clip.localPath = local_;
        clip.kind = kAudioClipKind;
        // The clip's size is 32 bit, so a larger file is capped at INT32_MAX, and a size that
        // cannot be read becomes 0.
        clip.size = ec ? 0 : int32_t(std::min<uintmax_t>(size, INT32_MAX));
        uploader_.clips.push_back(clip);
        return true;
    }

    // Downloads the configuration and parses it into uploader_.config. A cancelled request returns
    // false without an error text; other transfer failures, a code other than 200 and a bad body
    // each add one.
    bool FetchConfiguration() {
        int32_t code = 0;
        std::string body;
        net::NetResult r;
        const auto report = [this](int32_t s) { SetStatus(WebStatusText(s)); };
        // The request asks whether to go on, so this callback returns true to continue, the
        // reverse of uploader_.cancelled.
        if (!net::HttpGet(service_, report, &code, &body, &r, [this] { return !cancel_.load(); })) {
            if (r.error != net::NetError::kCancelled) AddError(r.text);
            return false;
        }
        if (code != 200) return AddError("The publishing service answered " + std::to_string(code) + "."), false;
        std::string why;
        if (!ParseWebConfiguration(body, &uploader_.config, &why)) return AddError(why), false;
        // BuildRegistrationUrl returns an empty address until this is set, so no clip can be
        // registered before the configuration has parsed.
        uploader_.configured = true;
        return !cancel_;
    }

    // Sends each queued clip to the folder named by the upload address. The configured user
    // replaces the address's own only when given, while the password always comes from the
    // configuration. The first failure stops the run.
    bool Upload() {
        net::FtpAccount account;
        std::string folder;
        if (!net::ParseFtpAddress(uploader_.config.uploadAddress, &account, &folder))
            return AddError("The configuration names no FTP address to upload to."), false;
        if (!uploader_.config.uploadUser.empty()) account.user = uploader_.config.uploadUser;
        account.password = uploader_.config.uploadPassword;
        net::FtpSession session(account);
        const net::Progress progress = [this](int64_t done, int64_t total) {
            // Skips the percentage while the total is unknown or zero, which would divide by zero.
            // 512 of 2048 bytes shows 25%.
            if (total > 0) SetStatus("Uploading: " + std::to_string(done * 100 / total) + "%");
            return !cancel_.load();
        };
        for (const WebClip& c : uploader_.clips) {
            net::NetResult r;
            // The root folder is dropped so that the path has a single slash: "/" gives "/a.wma"
            // and "/clips" gives "/clips/a.wma".
            const std::string remote = (folder == "/" ? std::string() : folder) + "/" + c.remoteName;
            if (!session.Upload(c.localPath, remote, progress, &r)) {
                if (r.error != net::NetError::kCancelled) AddError(r.text);
                return false;
            }
        }
        return !cancel_;
    }

    bool Register() {
        // A registered clip is erased from the list, which moves the next one to the same index.
        // So i advances only after a failure.
        for (int32_t i = 0; i < int32_t(uploader_.clips.size()) && !cancel_;)
            if (!uploader_.RegisterClip(i)) ++i;
        // An answer other than 200 is not reported by RegisterClip, so this adds a summary when no
        // other error explains the clips left over. Errors releases the lock before AddError takes
        // it; the mutex is not recursive.
        if (!uploader_.clips.empty() && !cancel_ && Errors().empty())
            AddError(std::to_string(uploader_.clips.size()) + " clip(s) were not registered; they stay for a later attempt.");
        return uploader_.clips.empty();
    }

    ProjektInfo* pi_;
    std::string service_, local_;
    WebUploader uploader_;
    std::thread worker_;
    // Set on the ui thread and read by the worker. It is not reset, so one cancel holds for the
    // rest of the run.
    std::atomic<int32_t> cancel_{0};
    // Guards status_ and errors_. Mutable so that the const Errors can lock it.
    mutable std::mutex lock_;
    std::string status_;
    std::vector<std::string> errors_;
    bool published_ = false;
};

}  // namespace webpub

using namespace webpub;

// Fills *out, which must not be null, from key=value lines; error may be null. *out is reset
// first, and on failure it can hold the lines read before the bad one. Unknown keys are ignored, a
// repeated key takes its last value, and each "Parameter" adds an entry in the order that the
// request will use.
bool ParseWebConfiguration(const std::string& text, WebConfiguration* out, std::string* error) {
    *out = WebConfiguration{};
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (text.size() > net::kMaxHttpBody) return fail("The publishing configuration is too large.");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack a newline; `at` then moves past the end and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Accepts lines ending in CR LF as well. Blank lines and lines starting with # are
        // skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Split at the first "=", so a value may contain more of them, as an address with a query
        // does. Neither side is trimmed.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("The publishing configuration has a line without \"=\".");
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.size() > kMaxWebValue) return fail("A value of the publishing configuration is too long.");
        if (key == "Template") {
            out->urlTemplate = value;
        } else if (key == "Parameter") {
            // The last comma separates the type, so a name may contain commas: "a,b,9" is the name
            // "a,b" with type 9. The type needs one to three digits, so it stays below 1000 and
            // cannot overflow; "x,1234" is refused.
            const size_t comma = value.rfind(',');
            if (comma == std::string::npos || comma == 0 || comma + 1 >= value.size() || comma + 4 < value.size())
                return fail("A parameter of the publishing configuration is not \"name,type\".");
            int32_t type = 0;
            for (size_t i = comma + 1; i < value.size(); ++i) {
                if (value[i] < '0' || value[i] > '9') return fail("A parameter of the publishing configuration is not \"name,type\".");
                type = type * 10 + (value[i] - '0');
            }
            if (out->parameters.size() >= kMaxWebParameters) return fail("The publishing configuration has too many parameters.");
            out->parameters.push_back({value.substr(0, comma), type});
        } else if (key == "Upload") {
            out->uploadAddress = value;
        } else if (key == "UploadUser") {
            out->uploadUser = value;
        } else if (key == "UploadPassword") {
            out->uploadPassword = value;
        } else if (key == "Total") {
            // Text that is not a number reads as 0, and a negative total is raised to 0.
            out->total = std::strtoll(value.c_str(), nullptr, 10);
            if (out->total < 0) out->total = 0;
        }
    }
    // The template is the one required key. The upload address is checked later, in Upload, and
    // the parameter types when a request is built.
    if (!WebAddress(out->urlTemplate)) return fail("The publishing configuration names no http or https address to register with.");
    return true;
}

// Appends the parameters to the template in configured order, with values percent-encoded and
// names as they stand. "k,4" and "s,12" for a clip of kind 1 and size 500 append "?k=1&s=500".
// Without parameters or for a bad index the bare template comes back.
std::string WebUploader::BuildRegistrationUrl(int32_t clipIndex) const {
    if (!configured) return {};
    std::string url = config.urlTemplate;
    WebClip clip;
    if (url.empty() || config.parameters.empty() || !GetClip(clipIndex, &clip)) return url;
    for (size_t i = 0; i < config.parameters.size(); ++i) {
        const WebParameter& p = config.parameters[i];
        std::string value;
        switch (p.type) {
            case 4: value = std::to_string(clip.kind); break;
            case 6: value = account; break;
            case 9: value = clip.remoteName; break;
            case 12: value = std::to_string(clip.size); break;
            case 13: value = "US"; break;
            case 14: value = WebEditionName(); break;
            // An unknown type gives an empty address, so RegisterClip sends nothing rather than an
            // incomplete request.
            default: return {};
        }
        url += i == 0 ? "?" : "&";
        url += p.name + "=" + Encoded(value);
    }
    return url;
}

// Sends one request and removes the clip if the answer is 200. The index must lie within clips, as
// it is used directly after the request, and a success shifts the later clips down by one.
int32_t WebUploader::RegisterClip(int32_t clipIndex) {
    const std::string url = BuildRegistrationUrl(clipIndex);
    if (url.empty()) return 0;
    int32_t code = 0;
    net::NetResult r;
    const auto report = [this](int32_t s) {
        if (status) status(WebStatusText(s));
    };
    // Turns "cancelled" into "keep going"; without a receiver the request is not interrupted.
    const auto keepGoing = [this] { return !cancelled || !cancelled(); };
    if (!net::HttpGet(url, report, &code, nullptr, &r, keepGoing)) {
        if (r.error == net::NetError::kCancelled) return 0;
        // Without an error receiver the text goes to a message box.
        if (error) error(r.text);
        else ShowMessage(r.text.c_str(), kMbOk);
        return 0;
    }
    if (code != 200) return 0;
    // A total of 0 stays 0; otherwise the clip's size is added, so 1000 and a clip of 500 give
    // 1500. This must come before the erase, which invalidates the index.
    if (config.total != 0) config.total += clips[size_t(clipIndex)].size;
    clips.erase(clips.begin() + clipIndex);
    return 1;
}

// A null clip turns the call into a plain test of the index.
bool WebUploader::GetClip(int32_t clipIndex, WebClip* clip) const {
    if (clipIndex < 0 || size_t(clipIndex) >= clips.size()) return false;
    if (clip) *clip = clips[size_t(clipIndex)];
    return true;
}

std::string WebStatusText(int32_t status) {
    // A lookup table, since the ids do not follow the status values in order: 51 maps to 39155,
    // after 100 with 39154. A status that is not listed keeps id 0, and a null text becomes an
    // empty string.
    const std::pair<int32_t, UINT> map[] = {{10, 39143}, {11, 39144}, {20, 39145}, {21, 39146}, {30, 39147},
                                            {31, 39148}, {40, 39149}, {41, 39150}, {50, 39151}, {51, 39155},
                                            {60, 39152}, {70, 39153}, {100, 39154}};
    UINT id = 0;
    for (const auto& [s, string] : map)
        if (s == status) id = string;
    const char* text = ui::LoadString(id);
    return text ? text : "";
}

std::string WebEditionName() {
    char buffer[256] = "";
    svc::settings::IniGetString(kSection, "Edition", "Koravant", buffer, int32_t(sizeof buffer));
    return buffer;
}

bool PublishToWebEnabled() { return !ServiceAddress().empty(); }

// Runs the whole dialog and then shows the collected errors in one message, one per line. The
// dialog's result is not needed: without errors nothing is shown. A missing service address
// returns silently, a missing project with a message.
void RunPublishToWeb(ProjektInfo* pi) {
    const std::string service = ServiceAddress();
    if (service.empty()) return;
    if (!pi) {
        ShowMessage("There is no project to publish.", kMbOk);
        return;
    }
    RegisterPublishDialog();
    CPublishProgress dlg(pi, service);
    dlg.DoModal();
    std::string text;
    for (const std::string& e : dlg.Errors()) text += (text.empty() ? "" : "\n") + e;
    if (!text.empty()) ShowMessage(text.c_str(), kMbOk);
}
