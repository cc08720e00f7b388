#include "platform/ui/Shell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <strings.h>
#include <climits>
#include <cstdlib>
#include <string>

#include <cstring>
#include <filesystem>
#include <utility>

namespace ui {
namespace {
std::function<bool(const std::string&)>& Interceptor() {
    static std::function<bool(const std::string&)> fn;
    return fn;
}
}  // namespace

bool IsOpenableUrl(const char* url) {
    if (!url) return false;
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (strncasecmp(url, scheme, std::strlen(scheme)) == 0) return url[std::strlen(scheme)] != '\0';
    return false;
}

bool OpenUrl(const char* url) {
    if (!IsOpenableUrl(url)) return false;
    if (Interceptor()) return Interceptor()(url);
    const QUrl u(QString::fromUtf8(url), QUrl::StrictMode);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return false;
    return QDesktopServices::openUrl(u);
}

bool OpenLocalFile(const char* path, const char* folder) {
    if (!path || !folder || !*folder) return false;
    char file[PATH_MAX], root[PATH_MAX];
    if (!realpath(path, file) || !realpath(folder, root)) return false;
    std::string base = root;
    if (base.back() != '/') base += '/';
    if (std::strncmp(file, base.c_str(), base.size()) != 0) return false;
    const QUrl u = QUrl::fromLocalFile(QString::fromUtf8(file));
    if (Interceptor()) return Interceptor()(u.toString().toStdString());
    return QDesktopServices::openUrl(u);
}

namespace test {
void InterceptOpenUrl(std::function<bool(const std::string& url)> fn) { Interceptor() = std::move(fn); }
}  // namespace test

namespace {
std::function<bool(const std::string&)>& FolderInterceptor() {
    static std::function<bool(const std::string&)> fn;
    return fn;
}
}  // namespace

bool OpenFolder(const char* path) {
    std::error_code ec;
    if (!path || !*path || !std::filesystem::is_directory(path, ec)) return false;
    if (FolderInterceptor()) return FolderInterceptor()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

namespace test {
void InterceptOpenFolder(std::function<bool(const std::string& path)> fn) { FolderInterceptor() = std::move(fn); }
}  // namespace test

}  // namespace ui
