#include "platform/base/MemoryFiles.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/base/File.h"

namespace plat {
namespace memfs {

std::atomic<bool> g_enabled{false};

struct Node {
    std::mutex mutex;
    std::vector<uint8_t> data;
    std::atomic<int> refs{1};  // the name space's own reference while the name points at it
    uint64_t id = 0;
    uint64_t version = 0;
};

namespace {

using FileMap = std::map<std::string, Node*, std::less<>>;

// Never destroyed: handles and calls at exit still find it, and leak checks see its files.
struct Names {
    std::mutex mutex;
    FileMap files;
    // Entries of removed names, kept for the next new ones (a test or fuzz input that clears
    // its files and puts them again allocates nothing for them).
    std::vector<FileMap::node_type> spareEntries;
    std::set<std::string, std::less<>> folders;  // made by MakeFolder; parents of files count without it
    // Entries of cleared folders, kept as spareEntries are: a folder made again after a clear
    // (the shadow and settings folders, once per fuzz input) allocates nothing.
    std::vector<std::set<std::string, std::less<>>::node_type> spareFolders;
    std::string prefix;  // under the mutex: the key and a slash, searched by IsFolderKey
    // The entry last found: a load asks after the same file many times in a row. Any entry
    // leaving the map forgets it (FindName, ForgetFound).
    FileMap::iterator found;
    bool hasFound = false;
};
Names& TheNames() {
    static Names* names = new Names;
    return *names;
}
std::atomic<uint64_t> g_counter{0};

uint64_t Next() { return g_counter.fetch_add(1, std::memory_order_relaxed) + 1; }

// "mem:" and "mem:/" name the root; repeated slashes are one, a trailing slash is dropped.
std::string Key(const char* path) {
    std::string k = "mem:/";
    k.reserve(std::strlen(path) + 1);
    for (const char* p = path + 4; *p; ++p)
        if (*p != '/' || k.back() != '/') k += *p;
    if (k.size() > 5 && k.back() == '/') k.pop_back();
    return k;
}

// The path itself when it is in key form already (the usual case: a look-up then builds no
// string), else its key built into `built`.
std::string_view KeyOf(const char* path, std::string* built) {
    const size_t n = std::strlen(path);
    const std::string_view p(path, n);
    // From slash to slash: a look-up of a short path costs a few steps, not a compare a byte.
    bool key = p.starts_with("mem:/") && (n == 5 || p[n - 1] != '/');
    for (const char* s = path + 4; key;) {
        s = static_cast<const char*>(std::memchr(s, '/', size_t(path + n - s)));
        if (!s) break;
        key = *++s != '/';
    }
    if (key) return p;
    *built = Key(path);
    return *built;
}

// Under the names' lock.
bool IsFolderKey(std::string_view k) {
    Names& names = TheNames();
    if (k == "mem:/" || names.folders.find(k) != names.folders.end()) return true;
    std::string& inner = names.prefix;
    inner.assign(k);
    inner += '/';
    auto it = names.files.lower_bound(inner);
    return it != names.files.end() && it->first.compare(0, inner.size(), inner) == 0;
}

constexpr size_t kSpares = 16;
// A released file keeps its buffer for the next new one up to this size.
constexpr size_t kSpareBytes = size_t(1) << 20;

// Released nodes, emptied, for the next new files. Never destroyed, as the names.
struct Spares {
    std::mutex mutex;
    std::vector<Node*> nodes;
};
Spares& TheSpares() {
    static Spares* spares = new Spares;
    return *spares;
}

Node* MakeNode() {
    Node* n = nullptr;
    {
        Spares& spares = TheSpares();
        std::lock_guard<std::mutex> lock(spares.mutex);
        if (!spares.nodes.empty()) {
            n = spares.nodes.back();
            spares.nodes.pop_back();
        }
    }
    if (n) n->refs.store(1, std::memory_order_relaxed);
    else n = new Node;
    n->id = Next();
    n->version = Next();
    return n;
}

// Under the names' lock: the entry of a key, or the end.
FileMap::iterator FindName(std::string_view key) {
    Names& names = TheNames();
    if (names.hasFound && names.found->first == key) return names.found;
    auto it = names.files.find(key);
    if (it != names.files.end()) {
        names.found = it;
        names.hasFound = true;
    }
    return it;
}

// Under the names' lock, before an entry leaves the map.
void ForgetFound() { TheNames().hasFound = false; }

// Under the names' lock: the name no longer points at the node.
void Unlink(FileMap::iterator it) {
    Names& names = TheNames();
    ForgetFound();
    FileMap::node_type entry = names.files.extract(it);
    Node* n = entry.mapped();
    if (names.spareEntries.size() < kSpares) names.spareEntries.push_back(std::move(entry));
    Release(n);
}

// Under the names' lock: a new name, in a kept entry when there is one.
void AddName(std::string_view key, Node* n) {
    Names& names = TheNames();
    if (names.spareEntries.empty()) {
        names.files.emplace(std::string(key), n);
        return;
    }
    FileMap::node_type entry = std::move(names.spareEntries.back());
    names.spareEntries.pop_back();
    entry.key().assign(key);
    entry.mapped() = n;
    names.files.insert(std::move(entry));
}

} // namespace

bool Stat(const char* path, Info* info) {
    std::string built;
    const std::string_view key = KeyOf(path, &built);
    std::lock_guard<std::mutex> lock(TheNames().mutex);
    auto it = FindName(key);
    if (it != TheNames().files.end()) {
        Node* n = it->second;
        std::lock_guard<std::mutex> own(n->mutex);
        *info = Info{false, int64_t(n->data.size()), n->id, n->version};
        return true;
    }
    if (!IsFolderKey(key)) return false;
    *info = Info{true, 0, 0, 0};
    return true;
}

Node* Open(const char* path, bool create, bool truncate) {
    std::string built;
    const std::string_view key = KeyOf(path, &built);
    std::lock_guard<std::mutex> lock(TheNames().mutex);
    auto it = FindName(key);
    Node* n = nullptr;
    if (it != TheNames().files.end()) {
        n = it->second;
        if (truncate) {
            std::lock_guard<std::mutex> own(n->mutex);
            n->data.clear();
            n->version = Next();
        }
    } else {
        if (!create || IsFolderKey(key)) return nullptr;
        n = MakeNode();
        AddName(key, n);
    }
    n->refs.fetch_add(1, std::memory_order_relaxed);
    return n;
}

void Release(Node* node) {
    if (!node || node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The last reference: nobody else can reach the node now.
    if (node->data.capacity() <= kSpareBytes) {
        node->data.clear();
        Spares& spares = TheSpares();
        std::lock_guard<std::mutex> lock(spares.mutex);
        if (spares.nodes.size() < kSpares) {
            spares.nodes.push_back(node);
            return;
        }
    }
    delete node;
}

int64_t Read(Node* node, void* data, int64_t length, int64_t offset) {
    if (!node || length < 0 || offset < 0) return -1;
    std::lock_guard<std::mutex> own(node->mutex);
    const int64_t size = int64_t(node->data.size());
    if (offset >= size) return 0;
    const int64_t n = std::min(length, size - offset);
    std::memcpy(data, node->data.data() + offset, size_t(n));
    return n;
}

int64_t Write(Node* node, const void* data, int64_t length, int64_t offset) {
    if (!node || length < 0 || offset < 0) return -1;
    if (length == 0) return 0;
    std::lock_guard<std::mutex> own(node->mutex);
    // A file held in memory has the limits of one allocation; past them it is a full disk.
    const int64_t end = offset + length;
    if (end > (int64_t(1) << 34)) return -1;
    const auto* in = static_cast<const uint8_t*>(data);
    std::vector<uint8_t>& d = node->data;
    try {
        if (size_t(offset) > d.size()) d.resize(size_t(offset));
        // Appended bytes are copied once, not zeroed first.
        const size_t over = std::min(d.size() - size_t(offset), size_t(length));
        if (over) std::memcpy(d.data() + offset, in, over);  // an empty file has no data pointer
        d.insert(d.end(), in + over, in + length);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    node->version = Next();
    return length;
}

int64_t Size(Node* node) {
    if (!node) return -1;
    std::lock_guard<std::mutex> own(node->mutex);
    return int64_t(node->data.size());
}

bool SetLength(Node* node, int64_t length) {
    if (!node || length < 0 || length > (int64_t(1) << 34)) return false;
    std::lock_guard<std::mutex> own(node->mutex);
    try {
        node->data.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    node->version = Next();
    return true;
}

bool Remove(const char* path) {
    std::string built;
    const std::string_view k = KeyOf(path, &built);
    std::lock_guard<std::mutex> lock(TheNames().mutex);
    auto it = TheNames().files.find(k);
    if (it == TheNames().files.end()) return false;
    Unlink(it);
    return true;
}

bool Rename(const char* from, const char* to) {
    const std::string a = Key(from), b = Key(to);
    std::lock_guard<std::mutex> lock(TheNames().mutex);
    auto it = TheNames().files.find(a);
    if (it == TheNames().files.end() || IsFolderKey(b)) return false;
    if (a == b) return true;
    Node* n = it->second;
    ForgetFound();
    TheNames().files.erase(it);
    auto old = TheNames().files.find(b);
    if (old != TheNames().files.end()) Unlink(old);
    TheNames().files.emplace(b, n);
    return true;
}

bool MakeFolder(const char* path) {
    // Folders are usually named with their trailing slash, which the key drops.
    char trimmed[512];
    const size_t n = std::strlen(path);
    if (n > 5 && n < sizeof trimmed && path[n - 1] == '/' && path[n - 2] != '/') {
        std::memcpy(trimmed, path, n - 1);
        trimmed[n - 1] = '\0';
        path = trimmed;
    }
    std::string built;
    const std::string_view k = KeyOf(path, &built);
    std::lock_guard<std::mutex> lock(TheNames().mutex);
    Names& names = TheNames();
    if (names.files.find(k) != names.files.end()) return false;
    if (names.folders.find(k) != names.folders.end()) return true;
    if (names.spareFolders.empty()) {
        names.folders.emplace(k);
        return true;
    }
    auto entry = std::move(names.spareFolders.back());
    names.spareFolders.pop_back();
    entry.value().assign(k);
    names.folders.insert(std::move(entry));
    return true;
}

bool Append(const char* path, const void* data, size_t length) {
    Node* n = Open(path, true, false);
    if (!n) return false;
    const bool ok = Write(n, data, int64_t(length), Size(n)) == int64_t(length);
    Release(n);
    return ok;
}

} // namespace memfs

void EnableMemoryFiles() { memfs::g_enabled.store(true, std::memory_order_relaxed); }

bool PutMemoryFile(const char* path, const void* data, size_t length) {
    EnableMemoryFiles();
    if (!memfs::IsMemoryPath(path) || (length && !data)) return false;
    memfs::Node* n = memfs::Open(path, true, false);
    if (!n) return false;
    bool ok = true;
    {
        std::lock_guard<std::mutex> own(n->mutex);
        try {
            n->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        n->version = memfs::Next();
    }
    memfs::Release(n);
    return ok;
}

bool GetMemoryFile(const char* path, std::string* data) {
    if (!memfs::IsMemoryPath(path) || !data) return false;
    memfs::Node* n = memfs::Open(path, false, false);
    if (!n) return false;
    {
        std::lock_guard<std::mutex> own(n->mutex);
        data->assign(n->data.begin(), n->data.end());
    }
    memfs::Release(n);
    return true;
}

void ClearMemoryFiles() {
    std::lock_guard<std::mutex> lock(memfs::TheNames().mutex);
    while (!memfs::TheNames().files.empty()) memfs::Unlink(memfs::TheNames().files.begin());
    memfs::Names& names = memfs::TheNames();
    while (!names.folders.empty() && names.spareFolders.size() < memfs::kSpares)
        names.spareFolders.push_back(names.folders.extract(names.folders.begin()));
    names.folders.clear();
}

} // namespace plat
