#pragma once
// "Publish to Web...": the active project exported as a Windows Media file with a built-in
// profile, the publishing service's configuration fetched from its address ([Publish to Web]
// "ServiceAddress", http or https), the file uploaded to the FTP address the configuration
// names, and the clip registered with one request per clip. Dialog 2128 "Web Registration"
// shows the four steps; "Cancel Publishing Process" stops between and inside them.
// thread: ui (the network steps run on a worker the dialog waits for).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ProjektInfo;

constexpr int32_t kPublishDialogId = 2128;
constexpr int32_t kPublishStepIds[4] = {916, 917, 918, 919};
constexpr int32_t kPublishCancelId = 920;

struct WebClip {
    std::string name;        // the clip's title
    std::string remoteName;  // the uploaded file's name (type code 9)
    std::string localPath;
    int32_t kind = 1;  // below 16: audio
    std::string description;
    int32_t size = 0;
    int32_t extra = 0;
};

struct WebParameter {
    std::string name;
    int32_t type = 0;
};

// What the service's configuration says: key=value lines ("Template", "Parameter" as
// "name,type", "Upload", "UploadUser", "UploadPassword", "Total"), bounded.
struct WebConfiguration {
    std::string urlTemplate;
    std::vector<WebParameter> parameters;
    int64_t total = 0;
    std::string uploadAddress, uploadUser, uploadPassword;
};
constexpr size_t kMaxWebParameters = 64;
constexpr size_t kMaxWebValue = 2048;
bool ParseWebConfiguration(const std::string& text, WebConfiguration* out, std::string* error);

class WebUploader {
public:
    WebConfiguration config;
    bool configured = false;
    std::vector<WebClip> clips;
    std::string account;  // type code 6
    // The status receiver: progress texts and error texts (any thread).
    std::function<void(const std::string&)> status, error;
    // Asked while a request waits (any thread); true ends it, and its failure is not reported.
    std::function<bool()> cancelled;

    // The request address for one clip; empty when a parameter's type is unknown.
    std::string BuildRegistrationUrl(int32_t clipIndex) const;
    // 1 when the service answered 200 (the clip leaves the list), else 0.
    int32_t RegisterClip(int32_t clipIndex);
    bool GetClip(int32_t clipIndex, WebClip* clip) const;
    int64_t GetRegisteredTotal() const { return configured ? config.total : 0; }
};

// The text of a transfer status (39143 ... 39155), the fallback text for others.
std::string WebStatusText(int32_t status);
// The program's edition name (type code 14): [Publish to Web] "Edition".
std::string WebEditionName();

// Command 33744 on the project (may be null); enabled only with a service address.
bool PublishToWebEnabled();
void RunPublishToWeb(ProjektInfo* pi);
