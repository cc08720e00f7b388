/*
 * Hands web addresses, files and folders to the desktop, asks the file manager over D-Bus to show
 * item properties, and passes file lists through the clipboard. Each open call tests its argument
 * first and then goes to the desktop, or to an interceptor if one is set in its place.
 * ShellNamespace must be opened before ShowItemProperties works, and the items it sends on are the
 * file URIs that ParsePath makes.
 */
#include "platform/ui/Shell.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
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
// A static inside the function exists from its first use, whatever the order in which globals are
// set up. OpenUrl and OpenLocalFile share this one; OpenFolder has its own.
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
    // The scheme is tested again on the parsed address, since that is what gets opened, not the
    // text.
    const QString scheme = u.scheme().toLower();
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return false;
    return QDesktopServices::openUrl(u);
}

// Opens a file only if it lies below folder. Both paths go through realpath first, so links and
// ".." are resolved before the comparison, and a path that does not exist is refused.
bool OpenLocalFile(const char* path, const char* folder) {
    if (!path || !folder || !*folder) return false;
    char file[PATH_MAX], root[PATH_MAX];
    if (!realpath(path, file) || !realpath(folder, root)) return false;
    std::string base = root;
    // The closing slash makes the prefix end at a directory: folder /a/doc must not admit
    // /a/document/x. The root "/" already ends in one.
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
    // The error_code form makes a missing or unreadable path answer false instead of throwing.
    if (!path || !*path || !std::filesystem::is_directory(path, ec)) return false;
    if (FolderInterceptor()) return FolderInterceptor()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

namespace test {
void InterceptOpenFolder(std::function<bool(const std::string& path)> fn) { FolderInterceptor() = std::move(fn); }
}  // namespace test

namespace {
constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr size_t kMostPathBytes = 259;
}  // namespace

// Drops the earlier state first, so a failed second Open leaves the object closed.
bool ShellNamespace::Open() {
    Close();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString name = QString::fromLatin1(kFileManagerService);
    // Running, or started by the bus on the first call.
    open_ = bus.interface()->isServiceRegistered(name).value() ||
            bus.interface()->activatableServiceNames().value().contains(name);
    return open_;
}

void ShellNamespace::Close() { open_ = false; }

std::string ShellNamespace::ParsePath(const char* path) {
    if (!path || !*path || std::strlen(path) > kMostPathBytes) return {};
    char real[PATH_MAX];
    if (!realpath(path, real)) return {};
    return QUrl::fromLocalFile(QString::fromUtf8(real)).toString(QUrl::FullyEncoded).toStdString();
}

bool ShellNamespace::ShowItemProperties(const std::vector<std::string>& items) const {
    if (!open_ || items.empty()) return false;
    QStringList uris;
    for (const std::string& item : items) uris << QString::fromStdString(item);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kFileManagerService),
                                                       QString::fromLatin1(kFileManagerPath),
                                                       QString::fromLatin1(kFileManagerService),
                                                       QStringLiteral("ShowItemProperties"));
    call << uris << QString();
    // Blocks the caller for up to five seconds; a timeout arrives as an error message and so gives
    // false.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SetClipboardFiles(const std::vector<std::string>& paths) {
    QClipboard* clip = QGuiApplication::clipboard();
    if (clip == nullptr) return false;
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    mime->setUrls(urls);
    // The clipboard takes ownership of the data object, so it is not deleted here.
    clip->setMimeData(mime);
    return true;
}

// Takes local files only. With nothing but web addresses on the clipboard the list is empty, while
// ClipboardHasFiles, which asks for URLs of any kind, says true.
std::vector<std::string> ClipboardFiles() {
    std::vector<std::string> out;
    QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* mime = clip != nullptr ? clip->mimeData() : nullptr;
    if (mime == nullptr || !mime->hasUrls()) return out;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile()) out.push_back(u.toLocalFile().toStdString());
    return out;
}

bool ClipboardHasFiles() {
    QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* mime = clip != nullptr ? clip->mimeData() : nullptr;
    return mime != nullptr && mime->hasUrls();
}

// An empty result stands for a missing type as well as for empty data.
std::string ClipboardData(const char* mimeType) {
    QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* mime = clip != nullptr ? clip->mimeData() : nullptr;
    if (mime == nullptr || mimeType == nullptr) return {};
    return mime->data(QString::fromLatin1(mimeType)).toStdString();
}

}  // namespace ui
