/*
 * Shows one local folder as a sortable report list whose entries can be opened, renamed, deleted,
 * dragged and dropped on. A listing runs ReadFolder, SortRows, Fill, in that order: rows_ holds
 * the entries as read, order_ holds row numbers as shown, and the virtual list control asks for
 * texts by index, which RowAt maps to a row. In a large folder, sizes and dates come later from a
 * worker thread through kMsgStatsReady. Changes on disk arrive as messages and lead to a delayed
 * Refresh. Selection and focus cross a new order by name, since the control knows rows by index.
 */
#include "filemanager/ui/AppListView.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/UserServices.h"
#include "platform/base/File.h"
#include "filemanager/ui/DragRoute.h"
#include "filemanager/ui/ChangePoster.h"
#include "filemanager/ui/FileOperation.h"
#include "filemanager/ui/TreeImages.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Shell.h"
#include "platform/ui/Timer.h"
#include "view/OpenFiles.h"

namespace fm {

namespace {

// Used as a one-shot: the WM_TIMER handler kills it before it refreshes.
constexpr uintptr_t kTimerRefresh = 3;
// The pass behind the listing has stats ready.
constexpr UINT kMsgStatsReady = WM_USER + 0x161;
// How many stats the worker gathers before it takes the lock. With 5000 names that all stat well,
// the ui thread is handed 2048, 2048 and then the last 904.
constexpr size_t kStatBatch = 2048;

// The root needs its own case: "/" and "etc" give "/etc", not "//etc", while "/home" and "a" give
// "/home/a". Paths are compared as plain strings when something is dropped, so a doubled slash
// would make equal folders look different.
std::string ChildPathOf(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}


// An entry's place in kColumns is the column number the control later reports in iSubItem, so the
// entries must stay in the order of the kCol constants and match kColumnCount.
struct ColumnInfo {
    const char* text;
    int width;
    int format;
};
constexpr ColumnInfo kColumns[] = {
    {"Name", 200, ui::LVCFMT_LEFT},
    {"Typ", 90, ui::LVCFMT_LEFT},
    {"Size", 80, ui::LVCFMT_RIGHT},
    {"modified", 120, ui::LVCFMT_LEFT},
};

} // namespace

// The stats of a large folder's entries, taken on a thread of their own in batches that the
// ui thread picks up; stopped (and joined) before the folder is listed again or the view goes.
struct CAppListView::StatPass {
    // The id is the index into rows_ at the time the pass was started, not a place in the shown
    // order, so sorting the list while the pass runs does no harm.
    struct Result {
        uint32_t id;
        uint64_t size;
        int64_t modified;
        bool program;
    };
    // Guards ready and done, which the worker writes and TakeStats reads. The two flags below are
    // atomic and are used without it.
    std::mutex lock;
    std::vector<Result> ready;
    bool done = false;
    // posted is true while a kMsgStatsReady is on its way, so several batches share one message
    // and the queue does not fill up when the ui thread is slow.
    std::atomic<bool> stop{false}, posted{false};
    // Declared last on purpose: members are built in this order, and the thread starts in the
    // constructor's initializer list, so the lock and the flags must already exist when Run
    // begins.
    std::thread worker;

    // The folder and the names are moved into the thread's own closure. The worker therefore never
    // reads rows_ or folder_, which belong to the ui thread.
    StatPass(HWND to, std::string folder, std::vector<std::pair<uint32_t, std::string>> names)
        : worker([this, to, folder = std::move(folder), names = std::move(names)] { Run(to, folder, names); }) {}
    // Blocks the ui thread until the worker ends. The worker looks at stop before each name, so
    // the wait is about one stat call plus the closing hand-over.
    ~StatPass() {
        stop = true;
        if (worker.joinable()) worker.join();
    }
    // Runs on the worker thread. On Linux a nice value set for a thread id applies to that thread
    // alone, so the ui thread keeps its own priority.
    void Run(HWND to, const std::string& folder, const std::vector<std::pair<uint32_t, std::string>>& names) {
        // Behind the ui: the names and the window come first.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        // Names are looked up relative to this one descriptor, which saves walking the folder's
        // path for each entry. If it cannot be opened, no stats are taken, but the last hand-over
        // still happens.
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<Result> batch;
        auto hand = [&](bool last) {
            {
                // The results and the done flag go in under one lock, so a reader that sees done
                // also has the final results.
                std::lock_guard<std::mutex> hold(lock);
                ready.insert(ready.end(), batch.begin(), batch.end());
                done = last;
            }
            batch.clear();
            // exchange returns the old value, so a message is posted only when none is pending.
            // This must come after the results are stored, or the ui thread could take an empty
            // batch and never be told of this one.
            if (!posted.exchange(true)) ui::PostMessage(to, kMsgStatsReady, 0, 0);
        };
        for (const auto& [id, name] : names) {
            if (stop) break;
            struct stat st {};
            // With flag 0 a link is followed, so a link shows its target's size and date. An entry
            // that fails, such as a broken link, is left out and its row stays without stats.
            if (fd >= 0 && fstatat(fd, name.c_str(), &st, 0) == 0)
                batch.push_back({id, uint64_t(st.st_size), int64_t(st.st_mtime), S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0});
            if (batch.size() == kStatBatch) hand(false);
        }
        if (fd >= 0) close(fd);
        // Reached also after a stop or a failed open, so that TakeStats sees done and can drop the
        // pass.
        hand(true);
    }
};

CAppListView::CAppListView() : list_(ui::ControlKind::kListView), poster_(std::make_unique<ChangePoster>()) {}

// The watcher was given a bare pointer to poster_, so it has to end before poster_ is destroyed
// with the members. After WM_DESTROY both resets find nothing left to do, which is harmless.
CAppListView::~CAppListView() {
    statPass_.reset();
    watcher_.reset();
    if (images_ != nullptr) ui::ImageList_Destroy(images_);
}

// The view's own window comes first because it is the parent of the list control and the target of
// its notifications. A false return means that one of the two windows could not be made.
bool CAppListView::Create(ui::FrameWindow* frame, int32_t id) {
    if (!CreateView(frame, nullptr, WS_CHILD | WS_VISIBLE, id)) return false;
    const RECT r = GetClientRect();
    // LVS_OWNERDATA makes the list virtual: it stores a row count and selection states but no
    // texts, and asks for what it draws through LVN_GETDISPINFO. That keeps a folder with very
    // many entries quick to show.
    if (!list_.CreateControl("", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS | ui::LVS_EDITLABELS | ui::LVS_OWNERDATA,
                             r, Handle(), kListControlId))
        return false;
    ui::ListView_SetExtendedListViewStyle(List(), ui::LVS_EX_FULLROWSELECT);
    for (int c = 0; c < kColumnCount; ++c)
        ui::ListView_InsertColumn(List(), c, kColumns[c].text, kColumns[c].width, kColumns[c].format);
    // The view keeps ownership of the image list and destroys it in its destructor.
    images_ = CreateTreeImages();
    ui::SendMessage(List(), ui::LVM_SETIMAGELIST, 0, LPARAM(images_));
    ui::DragAcceptFiles(Handle(), true);
    // Must wait until the window exists, since folder changes are posted to this handle.
    poster_->SetWindow(Handle());
    return true;
}

// ---- texts --------------------------------------------------------------------------------

std::string CAppListView::SizeText(const Row& row) {
    // Empty both for folders and for files whose stats have not arrived, so a pending size is not
    // mistaken for 0 KB.
    if (row.folder || !row.statted) return std::string();
    // Rounds up to whole KB: 1 byte gives (1 + 1023) / 1024 = 1, 1024 bytes give 1, 1025 bytes
    // give 2, and an empty file gives 0.
    return std::to_string((row.size + 1023) / 1024) + " KB";
}

// The time is shown in the local time zone. The text stays empty while the stats are pending or
// when the time cannot be converted.
std::string CAppListView::ModifiedText(const Row& row) {
    if (!row.statted) return std::string();
    const time_t t = time_t(row.modified);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return std::string();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Works from the name alone: "notes.txt" gives "TXT File" and "a.tar.gz" gives "GZ File". A name
// without a dot, one whose only dot leads it (".profile") and one that ends in a dot are all plain
// "File".
std::string CAppListView::TypeText(const std::string& name, bool folder) {
    if (folder) return "Folder";
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "File";
    std::string ext = name.substr(dot + 1);
    // The cast matters: toupper is undefined for negative values, which bytes of non-ASCII names
    // would be where char is signed.
    for (char& ch : ext) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return ext + " File";
}

// ---- listing ------------------------------------------------------------------------------

std::string CAppListView::PathOf(const Row& row) const { return ChildPathOf(folder_, row.name); }

// Goes from the control's index through order_ to rows_. The -1 that the control gives for "no
// item" yields nullptr. The pointer dies with the next ReadFolder, so callers copy what they need
// before they refresh.
const CAppListView::Row* CAppListView::RowAt(int index) const {
    return index >= 0 && size_t(index) < order_.size() ? &rows_[order_[size_t(index)]] : nullptr;
}

// One pass over the folder: the names and, from the directory itself, which are folders (a
// link or an entry of unknown type is stat'ed to what it names; a broken one is a file). A
// small folder's sizes and dates are read at once, a large one's by the pass behind.
void CAppListView::ReadFolder() {
    // Must come before rows_ is cleared: results still waiting in the old pass carry indexes into
    // the old rows.
    StopStatPass();
    statWanted_ = false;
    rows_.clear();
    order_.clear();
    folders_ = files_ = 0;
    // With no local folder to show, the list simply stays empty; a folder that cannot be opened
    // ends the same way just below.
    if (folder_.empty()) return;
    DIR* d = opendir(folder_.c_str());
    if (d == nullptr) return;
    // This descriptor belongs to d and goes away with closedir, so it is not closed separately.
    const int fd = dirfd(d);
    // One text per type; a run of names of one extension looks it up once.
    types_.assign(1, TypeText(std::string(), true));
    // Maps an extension, with its dot, to its index in types_ and its image. Names without an
    // extension share the empty key.
    std::map<std::string, std::pair<uint16_t, int>> kinds;
    std::string lastExt;
    uint16_t lastType = 0;
    int lastImage = -1;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
        Row row;
        row.name = e->d_name;
        if (e->d_type == DT_DIR) {
            row.folder = true;
        } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            // The first call follows a link; if its target is missing, the second looks at the
            // link itself, which then counts as a file. When both fail, the entry has vanished
            // since readdir and is skipped.
            if (fstatat(fd, e->d_name, &st, 0) != 0 && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            row.folder = S_ISDIR(st.st_mode);
        }
        // The name patterns apply to files alone, so folders stay visible and can still be
        // entered.
        if (!row.folder && !Shown(row.name)) continue;
        if (row.folder) {
            // Entry 0 of types_ was set to the folder text above.
            row.type = 0;
            row.image = kImageClosedFolder;
        } else {
            // The type and picture by the name's extension, worked out once per extension (the
            // pass of stats tells programs).
            const char* dot = std::strrchr(e->d_name, '.');
            // A leading dot marks a hidden name, not an extension, which agrees with TypeText.
            if (dot == e->d_name) dot = nullptr;
            // True when the extension differs from the previous file's. A negative lastImage means
            // that no file has been looked up yet, which is needed because an empty lastExt is
            // also the key of names without an extension.
            if (dot == nullptr ? !lastExt.empty() || lastImage < 0 : lastExt != dot) {
                lastExt = dot != nullptr ? dot : "";
                auto known = kinds.find(lastExt);
                if (known == kinds.end()) {
                    types_.push_back(TypeText(row.name, false));
                    known = kinds.emplace(lastExt, std::make_pair(uint16_t(types_.size() - 1), KindImageIndex(kRemoteFile, row.name))).first;
                }
                lastType = known->second.first;
                lastImage = known->second.second;
            }
            row.type = lastType;
            row.image = lastImage;
        }
        ++(row.folder ? folders_ : files_);
        rows_.push_back(std::move(row));
    }
    closedir(d);
    // The pass starts once the names show, so it never slows their listing.
    if (rows_.size() > kStatAtOnce) {
        statWanted_ = true;
        return;
    }
    // The first descriptor went with closedir, so the folder is opened again for looking up names
    // relative to it.
    const int again = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (Row& row : rows_) {
        struct stat st {};
        if (again < 0 || fstatat(again, row.name.c_str(), &st, 0) != 0) continue;
        row.statted = true;
        row.size = row.folder ? 0 : uint64_t(st.st_size);
        row.modified = int64_t(st.st_mtime);
        // A regular file with an execute bit for owner, group or others takes image 18 in place of
        // the one found by extension: mode 0755 does, 0644 does not.
        if (S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) row.image = 18;
    }
    if (again >= 0) close(again);
}

// The index of each row goes along as its id, so TakeStats can store a result without searching by
// name.
void CAppListView::StartStatPass() {
    std::vector<std::pair<uint32_t, std::string>> names;
    names.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) names.emplace_back(uint32_t(i), rows_[i].name);
    statPass_ = std::make_unique<StatPass>(Handle(), folder_, std::move(names));
}

void CAppListView::StopStatPass() { statPass_.reset(); }

// A batch of stats arrived: the rows take them; the last one sorts again when the list is in
// the order of sizes or dates.
void CAppListView::TakeStats() {
    if (statPass_ == nullptr) return;
    // Cleared before the results are taken. If the worker adds a batch right after the swap, it
    // finds the flag down and posts again; the other way round, that batch could wait unseen.
    statPass_->posted = false;
    std::vector<StatPass::Result> got;
    bool done = false;
    {
        std::lock_guard<std::mutex> hold(statPass_->lock);
        // The swap keeps the lock short, so the worker is not held up while the rows are updated.
        got.swap(statPass_->ready);
        done = statPass_->done;
    }
    for (const StatPass::Result& r : got) {
        // The index is still good because ReadFolder stops the pass before it changes rows_. A
        // late message from an earlier pass is harmless too, since the results are read from the
        // current one.
        Row& row = rows_[r.id];
        row.statted = true;
        row.size = row.folder ? 0 : r.size;
        row.modified = r.modified;
        if (r.program && !row.folder) row.image = 18;
    }
    // More batches will follow, so the rows are redrawn where they stand. Sorting at each batch
    // would make them jump about while the user reads.
    if (!done) {
        ui::ListView_RedrawItems(List(), 0, int(order_.size()) - 1);
        return;
    }
    statPass_.reset();
    if (sortColumn_ == kColSize || sortColumn_ == kColModified) {
        std::vector<std::string> selected;
        for (const std::string& path : SelectedPaths()) selected.push_back(path.substr(path.find_last_of('/') + 1));
        std::string focused;
        if (const Row* r = RowAt(ui::ListView_GetNextItem(List(), -1, ui::LVNI_FOCUSED))) focused = r->name;
        SortRows();
        Fill(selected, focused);
        return;
    }
    ui::ListView_RedrawItems(List(), 0, int(order_.size()) - 1);
}

// Splits the text at semicolons, commas and spaces, then lists the folder again: "*.txt;*.md"
// gives two patterns. A "*" or "*.*" anywhere drops them all, since it already lets every file
// through.
void CAppListView::SetPatterns(const std::string& patterns) {
    patterns_ = patterns;
    patternList_.clear();
    std::string one;
    for (size_t i = 0; i <= patterns.size(); ++i) {
        // One step past the end acts as a separator, so the last pattern is stored without extra
        // code after the loop.
        const char c = i < patterns.size() ? patterns[i] : ';';
        if (c == ';' || c == ',' || c == ' ') {
            if (!one.empty() && one != "*.*" && one != "*") patternList_.push_back(one);
            if (one == "*.*" || one == "*") {
                patternList_.clear();
                patterns_.clear();
                break;
            }
            one.clear();
        } else {
            one += c;
        }
    }
    Refresh();
}

// A file needs to match just one pattern, without regard to case. FNM_PERIOD makes a leading dot
// count: "*.txt" does not show ".a.txt", though with no patterns set that file is listed.
bool CAppListView::Shown(const std::string& fileName) const {
    if (patternList_.empty()) return true;
    for (const std::string& p : patternList_)
        if (fnmatch(p.c_str(), fileName.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
    return false;
}

namespace {

// Names as the user reads them: without regard to case, then by their bytes.
int CompareNames(const std::string& a, const std::string& b) {
    // The byte order decides between names like "Readme" and "README", so two different names
    // never compare as equal and their order does not vary.
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c : a.compare(b);
}

// Eight bytes of a name from `from` in lower case, as one number that orders as they do.
uint64_t NamePrefix(const std::string& name, size_t from) {
    // The first byte ends up highest, so comparing numbers compares names from the left. "Ab"
    // becomes 0x6162 followed by six zero bytes, and the zero padding puts it before "Abc".
    uint64_t key = 0;
    for (size_t i = from; i < from + 8; ++i) {
        unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        key = (key << 8) | c;
    }
    return key;
}

} // namespace

// Fills order_ with indexes into rows_ and leaves rows_ itself alone, so the ids of a running stat
// pass stay true. Folders come first in both directions; down reverses the order within each
// group.
void CAppListView::SortRows() {
    const int column = sortColumn_;
    const bool down = descending_;
    const std::vector<Row>& rows = rows_;
    order_.resize(rows_.size());
    if (column == kColName) {
        // A large folder sorts keys that sit side by side; only equal prefixes look further.
        struct Key {
            uint64_t first, second;  // the name's first sixteen bytes
            uint32_t id;
            bool folder;
        };
        std::vector<Key> keys(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            keys[i] = Key{NamePrefix(rows_[i].name, 0), NamePrefix(rows_[i].name, 8), uint32_t(i), rows_[i].folder};
        std::sort(keys.begin(), keys.end(), [&rows, down](const Key& a, const Key& b) {
            if (a.folder != b.folder) return a.folder;
            int c = a.first < b.first ? -1 : a.first > b.first ? 1 : a.second < b.second ? -1 : a.second > b.second ? 1 : 0;
            // Reached when the first sixteen bytes agree apart from ASCII case, so long names with
            // a common start are still told apart.
            if (c == 0) c = CompareNames(rows[a.id].name, rows[b.id].name);
            return down ? c > 0 : c < 0;
        });
        for (size_t i = 0; i < keys.size(); ++i) order_[i] = keys[i].id;
        return;
    }
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = uint32_t(i);
    const std::vector<std::string>& types = types_;
    // Folders have size 0, so in the size column they fall through to the comparison by name. Rows
    // without stats yet also hold no real values here, which is why TakeStats sorts again at the
    // end.
    std::stable_sort(order_.begin(), order_.end(), [&rows, &types, column, down](uint32_t ia, uint32_t ib) {
        const Row& a = rows[ia];
        const Row& b = rows[ib];
        if (a.folder != b.folder) return a.folder;
        int c = 0;
        switch (column) {
        case kColType: c = strcasecmp(types[a.type].c_str(), types[b.type].c_str()); break;
        case kColSize: c = a.size < b.size ? -1 : a.size > b.size ? 1 : 0; break;
        case kColModified: c = a.modified < b.modified ? -1 : a.modified > b.modified ? 1 : 0; break;
        default: break;
        }
        if (c == 0) c = CompareNames(a.name, b.name);
        return down ? c > 0 : c < 0;
    });
}

// The control learns the row count; it asks for the texts as it draws them.
void CAppListView::Fill(const std::vector<std::string>& selected, const std::string& focused) {
    HWND lv = List();
    // Index -1 means all items. The control keeps these states by index, so without clearing them
    // they would stick to whichever entries now stand at the old places.
    ui::ListView_SetItemState(lv, -1, 0, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
    ui::ListView_SetItemCount(lv, int(order_.size()));
    ui::ListView_RedrawItems(lv, 0, int(order_.size()) - 1);
    if (!selected.empty() || !focused.empty()) {
        // A set keeps the search quick when many entries are selected in a large folder. Names
        // that are gone simply match nothing.
        const std::set<std::string> wanted(selected.begin(), selected.end());
        for (size_t i = 0; i < order_.size(); ++i) {
            const Row& r = rows_[order_[i]];
            if (wanted.count(r.name)) ui::ListView_SetItemState(lv, int(i), ui::LVIS_SELECTED, ui::LVIS_SELECTED);
            if (r.name == focused) {
                ui::ListView_SetItemState(lv, int(i), ui::LVIS_FOCUSED, ui::LVIS_FOCUSED);
                ui::SendMessage(lv, ui::LVM_ENSUREVISIBLE, WPARAM(i), 0);
            }
        }
    }
    // Set by ReadFolder for a large folder and cleared here at once, so a later Fill after a mere
    // sort does not start the pass again.
    if (statWanted_) {
        statWanted_ = false;
        StartStatPass();
    }
    if (onListed) onListed();
}

// The mask tells what the control wants this time, so image and text are answered separately. An
// index with no row behind it leaves the request untouched.
void CAppListView::AnswerDisplayInfo(ui::NMLVDISPINFO* info) const {
    const Row* r = RowAt(info->item.iItem);
    if (r == nullptr) return;
    if (info->item.mask & ui::LVIF_IMAGE) info->item.iImage = r->image;
    if (!(info->item.mask & ui::LVIF_TEXT) || info->item.pszText == nullptr || info->item.cchTextMax <= 0) return;
    std::string text;
    switch (info->item.iSubItem) {
    case kColName: text = r->name; break;
    case kColType: text = TypeOf(*r); break;
    case kColSize: text = SizeText(*r); break;
    case kColModified: text = ModifiedText(*r); break;
    default: break;
    }
    // snprintf cuts a long text to the control's buffer and still ends it with a zero byte. The
    // "%s" keeps a percent sign in a file name from being read as a format.
    std::snprintf(info->item.pszText, size_t(info->item.cchTextMax), "%s", text.c_str());
}

void CAppListView::Watch() {
    watcher_.reset();
    // The new number goes into the new watcher's messages, so changes still queued from the
    // previous folder no longer match in WindowProc and are not acted on.
    ++watchId_;
    if (folder_.empty()) return;
    watcher_ = std::make_unique<xFolderChangeThread>(folder_.c_str(), poster_.get(), watchId_,
                                                     plat::FolderWatch::Filter::AllNames);
}

void CAppListView::ShowPlace(const xAppPath& place) {
    // A remote or virtual place has no folder on this machine and becomes the empty string, which
    // shows an empty list without a watcher.
    const std::string folder = place.IsLocal() && !place.IsVirtual() ? place.Path() : std::string();
    if (folder == folder_ && !folder.empty()) return;
    folder_ = folder;
    // Watching starts before reading. The other way round, a file made between the two steps would
    // be missed; now it costs one extra refresh at worst.
    Watch();
    ReadFolder();
    SortRows();
    Fill({}, std::string());
}

void CAppListView::Refresh() {
    // The names are collected before ReadFolder, because the control's indexes mean nothing once
    // rows_ and order_ are rebuilt.
    std::vector<std::string> selected;
    for (const std::string& path : SelectedPaths()) selected.push_back(path.substr(path.find_last_of('/') + 1));
    std::string focused;
    if (const Row* r = RowAt(ui::ListView_GetNextItem(List(), -1, ui::LVNI_FOCUSED))) focused = r->name;
    ReadFolder();
    SortRows();
    Fill(selected, focused);
}

void CAppListView::SortBy(int column) {
    if (column < 0 || column >= kColumnCount) return;
    // A second click on the same column turns the order round; another column starts ascending.
    descending_ = column == sortColumn_ ? !descending_ : false;
    sortColumn_ = column;
    std::vector<std::string> selected;
    for (const std::string& path : SelectedPaths()) selected.push_back(path.substr(path.find_last_of('/') + 1));
    std::string focused;
    if (const Row* r = RowAt(ui::ListView_GetNextItem(List(), -1, ui::LVNI_FOCUSED))) focused = r->name;
    SortRows();
    Fill(selected, focused);
}

// An empty result stands for "not a folder" as well as "no such row", which lets DropFiles fall
// back to the listed folder in both cases.
std::string CAppListView::FolderPathOfRow(int index) const {
    const Row* r = RowAt(index);
    return r != nullptr && r->folder ? PathOf(*r) : std::string();
}

std::vector<std::string> CAppListView::SelectedPaths() const {
    std::vector<std::string> out;
    for (int i = ui::ListView_GetNextItem(List(), -1, ui::LVNI_SELECTED); i >= 0;
         i = ui::ListView_GetNextItem(List(), i, ui::LVNI_SELECTED))
        if (const Row* r = RowAt(i)) out.push_back(PathOf(*r));
    return out;
}

// ---- opening and deleting -----------------------------------------------------------------

void CAppListView::OpenRow(int index) {
    const Row* r = RowAt(index);
    if (r == nullptr) return;
    // A copy, because navigating may list another folder and so discard the row that r points to.
    const std::string path = PathOf(*r);
    if (r->folder) {
        if (onNavigate) onNavigate(xAppPath(path, kThisComputer));
        return;
    }
    if (IsProgramFile(path.c_str())) {
        OpenFileByPath(path.c_str(), 1, 0, nullptr, nullptr, 1);
        return;
    }
    // Programs are never started from here; other files go to the desktop's program for them.
    if (r->image != 18 && ui::OpenLocalFile(path.c_str(), folder_.c_str())) return;
    ShowMessage(("The file cannot be opened here:\n'" + path + "'").c_str(), kMbOk);
}

void CAppListView::DeleteSelected() {
    // Taken before the question is asked, so what gets deleted is what was selected then, even if
    // the list changes while the box is open.
    const std::vector<std::string> paths = SelectedPaths();
    if (paths.empty()) return;
    if (ShowMessage("Are you sure you want to delete the selected item(s)?", kMbYesNo) != kIdYes) return;
    RunDelete(Handle(), paths);
    Refresh();
}

// ---- dragging ----------------------------------------------------------------------------------

// The selected entries go with the mouse: the left button moves them where it is released, the
// right one copies them; Escape or a release over no folder drops nothing.
void CAppListView::BeginDrag(bool right) {
    dragPaths_ = SelectedPaths();
    // Without dropFolderAt no drag begins, and the later drag steps rely on this when they call it
    // unchecked. The paths are fixed at the start, so a refresh during the drag does not change
    // them.
    if (dragPaths_.empty() || !dropFolderAt) return;
    dragging_ = true;
    dragRight_ = right;
    // Escape reaches the list while the mouse is taken.
    ui::SetFocus(List());
    ui::SetCapture(Handle());
}

void CAppListView::EndDrag(bool drop, POINT client) {
    if (!dragging_) return;
    // Cleared before the capture is released, so messages caused by the release no longer take the
    // drag route in WindowProc.
    dragging_ = false;
    std::string folder;
    POINT screen = client;
    ui::ClientToScreen(Handle(), &screen);
    if (drop) folder = dropFolderAt(screen, false);
    const bool ask = !drop || !dropAsks || dropAsks(screen);
    // A point far off the screen, called for its effect alone: the folder was settled above and
    // this result is dropped.
    dropFolderAt(POINT{-100000, -100000}, false);
    if (ui::GetCapture() == Handle()) ui::ReleaseCapture();
    const std::vector<std::string> paths = std::move(dragPaths_);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    dragPaths_.clear();
    if (folder.empty()) return;
    for (const std::string& p : paths)
        if (p == folder) return;  // onto itself
    // The fourth argument is true for a move: the left button moves, the right one copies.
    // DropFiles passes false there and so copies.
    RunCopy(Handle(), paths, folder, !dragRight_, ask);
    if (onWritten) onWritten(folder);
    Refresh();
}

// Files another program dropped: copied onto the folder row under the point, else into the
// list's folder; a drop of the folder itself, or while no local folder shows, does nothing.
void CAppListView::DropFiles(ui::HDROP drop) {
    const std::vector<std::string> paths = DroppedPaths(drop);
    POINT p{};
    ui::DragQueryPoint(drop, &p);
    // The paths and the point are read first, because the drop handle must not be used after
    // DragFinish.
    ui::DragFinish(drop);
    if (folder_.empty() || paths.empty()) return;
    // The point is relative to the view but the hit test wants it relative to the list, so it goes
    // through screen coordinates.
    ui::ClientToScreen(Handle(), &p);
    ui::ScreenToClient(List(), &p);
    ui::LVHITTESTINFO hit{p, 0, -1};
    const int row = ui::ListView_HitTest(List(), &hit);
    std::string folder = row >= 0 ? FolderPathOfRow(row) : std::string();
    if (folder.empty()) folder = folder_;
    if (paths.front() == folder) return;
    RunCopy(Handle(), paths, folder, false);
    if (onWritten) onWritten(folder);
    Refresh();
    GetUserServices()->PostStatusText("Ready");
}

// ---- renaming ------------------------------------------------------------------------------

void CAppListView::StartRename() {
    const int row = ui::ListView_GetNextItem(List(), -1, ui::LVNI_FOCUSED);
    if (row < 0 || RowAt(row) == nullptr) return;
    ui::ListView_EditLabel(List(), row);
}

// The same rules as the tree's renames; the entry is never put over another one.
void CAppListView::FinishRename(int index, const char* label) {
    const Row* r = RowAt(index);
    // A null label means that the edit was cancelled.
    if (label == nullptr || r == nullptr) return;
    const std::string name = label;
    if (name.empty() || name == r->name) return;
    // A slash would turn the new name into a path to some other folder; the further characters are
    // refused along with it.
    if (name.find_first_of("/\\:=?<>|") != std::string::npos) {
        ShowMessage("Illegal character(s) used.\n(Characters /\\:=?<>| are not allowed)", kMbOk);
        return;
    }
    if (name == "." || name == "..") {
        ShowMessage("The names \".\" and \"..\" cannot be given to a file or folder.", kMbOk);
        return;
    }
    // Both paths are built while r is still valid; the Refresh below replaces the rows.
    const std::string from = PathOf(*r), to = ChildPathOf(folder_, name);
    if (const int error = plat::RenameNoReplace(from.c_str(), to.c_str()); error != 0) {
        ShowMessage(("The item could not be renamed:\n'" + from + "'\nto '" + name + "': " + std::strerror(error)).c_str(),
                    kMbOk);
        return;
    }
    if (onWritten) onWritten(folder_);
    Refresh();
    // The new name may sort to another place, so the entry is searched for by name. If the
    // patterns now hide it, nothing is found and the selection stays as Refresh left it.
    for (int i = 0; i < ui::ListView_GetItemCount(List()); ++i)
        if (const Row* n = RowAt(i); n != nullptr && n->name == name) {
            ui::ListView_SetItemState(List(), -1, 0, ui::LVIS_SELECTED);
            ui::ListView_SetItemState(List(), i, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
            break;
        }
}

// ---- the context menu ------------------------------------------------------------------------

// The right button released over the list: the commands that apply to the selection and the
// folder, taking the frame's route (the list has the focus, so they act on it).
void CAppListView::ShowContextMenu(POINT client) {
    if (folder_.empty()) return;
    static constexpr const char* kMenu = "~file-manager-list";
    // Static, so the menu is registered once for all views of this class, under one shared name.
    static bool registered = false;
    if (!registered) {
        registered = true;
        auto item = [](const char* text, UINT id) { return ui::MenuItem{text, id, 0, {}}; };
        const ui::MenuItem separator{"", 0, ui::MF_SEPARATOR, {}};
        ui::RegisterMenu(kMenu, {ui::MenuItem{kMenu, 0, 0,
                                              {item("Cu&t", kCmdCut), item("&Copy", kCmdCopy), item("&Paste", kCmdPaste),
                                               separator, item("&Delete", 115), separator,
                                               item("Re&fresh", kCmdRefreshList)}}});
    }
    ui::SetFocus(List());
    POINT screen = client;
    // The point comes from the list's own notification, so it is converted from the list's
    // coordinates and not the view's.
    ui::ClientToScreen(List(), &screen);
    HWND frame = GetParentFrame() != nullptr ? GetParentFrame()->Handle() : Handle();
    ui::TrackPopupMenu(kMenu, ui::TPM_RIGHTBUTTON, screen.x, screen.y, frame);
}

// ---- commands and messages ----------------------------------------------------------------

bool CAppListView::OnCmdMsg(UINT id, int code, void* extra) {
    // Command 115 deletes the selection and 191 starts a rename; other ids go to the base class.
    const bool mine = id == kCmdRefreshList || id == 115 || id == 191;
    if (!mine) return ui::View::OnCmdMsg(id, code, extra);
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        if (cmd == nullptr) return false;
        // Refresh needs a folder, renaming a focused row and deleting at least one selected row.
        cmd->Enable(id == kCmdRefreshList ? !folder_.empty()
                    : id == 191       ? ui::ListView_GetNextItem(List(), -1, ui::LVNI_FOCUSED) >= 0
                                      : ui::ListView_GetNextItem(List(), -1, ui::LVNI_SELECTED) >= 0);
        return true;
    }
    if (code != 0 && code != 1) return false;
    if (id == kCmdRefreshList) Refresh();
    else if (id == 191) StartRename();
    else DeleteSelected();
    return true;
}

LRESULT CAppListView::OnListNotify(const NMHDR* hdr) {
    switch (hdr->code) {
    case ui::LVN_GETDISPINFO:
        AnswerDisplayInfo(reinterpret_cast<ui::NMLVDISPINFO*>(const_cast<NMHDR*>(hdr)));
        return 0;
    case ui::LVN_COLUMNCLICK:
        SortBy(reinterpret_cast<const ui::NMLISTVIEW*>(hdr)->iSubItem);
        return 0;
    case ui::NM_DBLCLK: {
        const int row = reinterpret_cast<const ui::NMLISTVIEW*>(hdr)->iItem;
        if (row >= 0) OpenRow(row);
        return 0;
    }
    case ui::LVN_ENDLABELEDIT: {
        const auto* nm = reinterpret_cast<const ui::NMLVDISPINFO*>(hdr);
        // The list is listed again after a rename: the old row keeps its text.
        const std::string text = nm->item.pszText != nullptr ? nm->item.pszText : "";
        const bool cancelled = nm->item.pszText == nullptr;
        const int row = nm->item.iItem;
        FinishRename(row, cancelled ? nullptr : text.c_str());
        return 0;
    }
    case ui::NM_RCLICK:
        ShowContextMenu(reinterpret_cast<const ui::NMLISTVIEW*>(hdr)->ptAction);
        return 1;
    case ui::LVN_BEGINDRAG:
    case ui::LVN_BEGINRDRAG:
        BeginDrag(hdr->code == ui::LVN_BEGINRDRAG);
        return 0;
    case ui::LVN_KEYDOWN: {
        const auto* nm = reinterpret_cast<const ui::NMLVKEYDOWN*>(hdr);
        // During a drag the list swallows all keys and acts on Escape alone, so Delete or F2
        // cannot change the entries being carried.
        if (dragging_) {
            if (nm->wVKey == VK_ESCAPE) EndDrag(false, POINT{0, 0});
            return 1;
        }
        if (nm->wVKey == VK_RETURN) {
            const int row = ui::ListView_GetNextItem(List(), -1, ui::LVNI_FOCUSED);
            if (row >= 0) OpenRow(row);
            return 1;
        }
        if (nm->wVKey == VK_F2) {
            StartRename();
            return 1;
        }
        if (nm->wVKey == VK_DELETE) {
            DeleteSelected();
            return 1;
        }
        if (nm->wVKey == VK_BACK) {
            const xAppPath here(folder_, kThisComputer);
            // Goes up one folder: from "/home/a" to "/home". At the root the key is still consumed
            // but leads nowhere.
            if (!folder_.empty() && folder_ != "/" && onNavigate) onNavigate(here.Parent());
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CAppListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The drag gets the first look at each message. What the route does not consume goes on to the
    // normal handling below.
    if (dragging_ && fmui::RouteDragMessage(Handle(), dragRight_, message, wParam, lParam,
                                            {[this](POINT screen) { dropFolderAt(screen, true); },
                                             [this](bool drop, POINT client) { EndDrag(drop, client); },
                                             [this] {
                                                 dragging_ = false;
                                                 dragPaths_.clear();
                                                 dropFolderAt(POINT{-100000, -100000}, false);
                                             }}))
        return 0;
    switch (message) {
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr != nullptr && hdr->idFrom == uintptr_t(kListControlId)) return OnListNotify(hdr);
        break;
    }
    case WM_SIZE:
        if (list_.Handle() != nullptr) ui::MoveWindow(List(), 0, 0, LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_TIMER:
        if (wParam == kTimerRefresh) {
            ui::KillTimer(Handle(), kTimerRefresh);
            // Lowered before Refresh, so a change that arrives during or after the listing sets a
            // new timer.
            refreshWaiting_ = false;
            Refresh();
            return 0;
        }
        break;
    case WM_DROPFILES:
        DropFiles(reinterpret_cast<ui::HDROP>(wParam));
        return 0;
    case kMsgStatsReady:
        TakeStats();
        return 0;
    case WM_DESTROY:
        // The worker and the watcher end while the window handle still exists, and poster_ forgets
        // the handle only after its watcher has stopped.
        statPass_.reset();
        watcher_.reset();
        poster_->SetWindow(nullptr);
        break;
    default:
        if (message == kMsgFolderChanged) {
            // Reported for outdated watch numbers too, before the number is checked, so that
            // poster_ learns of each message taken.
            poster_->Taken(message, uintptr_t(wParam));
            // A folder that changes all the time (a shared /tmp with thousands of entries) is
            // listed again at most every 300 ms, so the window keeps answering.
            if (uintptr_t(wParam) == watchId_ && !refreshWaiting_) {
                refreshWaiting_ = true;
                // A running timer is not started again, so steady changes cannot keep pushing the
                // refresh back: many changes within 300 ms become one listing.
                ui::SetTimer(Handle(), kTimerRefresh, 300);
            }
            return 0;
        }
        break;
    }
    return ui::View::WindowProc(message, wParam, lParam);
}

} // namespace fm
