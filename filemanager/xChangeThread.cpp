#include "filemanager/xChangeThread.h"

#include <cstdio>

#include "core/UserServices.h"

namespace fm {

xChangeThreadBase::xChangeThreadBase(const char* path, xChangeWindow* window, uintptr_t item, uint32_t message,
                                     plat::FolderWatch::Scope scope, plat::FolderWatch::Filter filter)
    : window_(window), item_(item), message_(message), path_(path ? path : "") {
    if (!watch_.Open(path_.c_str(), scope, filter)) openError_ = watch_.Error();
}

xChangeThreadBase::~xChangeThreadBase() {
    Stop();
    watch_.Close();
}

void xChangeThreadBase::OnStarted() {
    const size_t below = watch_.WatchSubtree(
        [](void* self) { return static_cast<xChangeThreadBase*>(self)->StopRequested(); }, this);
    if (watch_.OutOfWatches()) outOfWatches_ = true;
    // A folder changed before its watch was added went unseen: the view looks again.
    if (below > 0 && window_ && !StopRequested()) window_->Post(message_, item_, 0);
}

bool xChangeThreadBase::OnEvent() {
    const plat::FolderWatch::Changes changes = watch_.TakeChanges();
    if (watch_.OutOfWatches()) outOfWatches_ = true;
    if (changes.count > 0 && window_) window_->Post(message_, item_, 0);
    return changes.armed;
}

void xChangeThreadBase::OnWaitFailed(int code) {
    if (openError_ == 0) {
        xEventThread::OnWaitFailed(code);
        return;
    }
    char reason[200];
    char text[4400];
    plat::SystemErrorText(openError_, reason, sizeof reason);
    std::snprintf(text, sizeof text, "%s\n%s", path_.c_str(), reason);
    DeferMessageBox(text, kMbOk | kMbIconStop);
}

} // namespace fm
