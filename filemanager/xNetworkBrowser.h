// The Windows network as the folder tree shows it under "Network Neighbourhood": the provider,
// its workgroups (where a browse master answers) and "Configured Servers" (the servers typed as
// \\host[:port], remembered in the profile), a workgroup's servers, a server's disk shares and
// the folders below. Workgroups, servers and shares are read from the network once and served
// from the process's cache after that; folders are read each time they open. Reading happens on
// the network layer's thread; the answer is posted to the tree's window (kMsgNetworkListed with
// the node's item) and taken there.
// thread: ui, except where noted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filemanager/xAppPath.h"
#include "filemanager/xChangeThread.h"

namespace fm {

constexpr uint32_t kMsgNetworkListed = 32883;
constexpr const char* kNetworkProviderName = "Microsoft Windows Network";
constexpr const char* kConfiguredServersName = "Configured Servers";

struct TNetworkItem {
    ItemKind kind = kNoKind;
    std::string remoteName;   // "WORKGROUP", "\\host[:port]", "\\host[:port]\share\folder"
    std::string displayName;  // what the tree shows
    std::string parentName;   // the remote name it was read under
    std::string comment;
};

// The tree's spelling of a network name: one without lower-case letters is lower-cased after
// its first character; then "\\" and a name without upper-case letters gets its third in capitals.
std::string TidyNetworkName(const std::string& name);

class NetworkBrowser {
public:
    static NetworkBrowser& Get();

    // The profile that remembers the configured servers ([Network] "Server1"...); empty: none.
    void SetProfile(const std::string& file);
    std::vector<std::string> ConfiguredServers() const;
    // "\\host[:port]" (a share or folder after it is dropped) joins the configured servers and
    // the profile; its spelling as kept, or empty when the text is no server's.
    std::string AddConfiguredServer(const std::string& text);

    // A level read before: its entries; false when it must be read.
    bool Cached(ItemKind kind, const std::string& remote, std::vector<TNetworkItem>* out) const;
    void Store(ItemKind kind, const std::string& remote, const std::vector<TNetworkItem>& items);
    // The display name of the workgroup a server was read under, or empty.
    std::string DomainOfServer(const std::string& display) const;
    // Everything read is read again.
    void Reset();

private:
    NetworkBrowser();
    mutable std::mutex lock_;
    std::string profile_;
    std::vector<std::string> configured_;
    bool loaded_ = false;
    std::map<std::pair<ItemKind, std::string>, std::vector<TNetworkItem>> cache_;
    void LoadLocked();
};

// One tree's readings in flight: each request is read on the network layer's thread and its
// answer posted to the window; a window gone (this object deleted) takes no more answers.
class xNetworkLister {
public:
    explicit xNetworkLister(xChangeWindow* window);
    ~xNetworkLister();
    xNetworkLister(const xNetworkLister&) = delete;
    xNetworkLister& operator=(const xNetworkLister&) = delete;

    // The children of the entry (a provider's workgroups, a workgroup's servers, a server's
    // shares, a share's or folder's subfolders) are read for the item.
    void Request(uintptr_t item, ItemKind kind, const std::string& remote);
    // The answer posted for the item; false when none waits. `error` 0 or the errno value.
    bool Take(uintptr_t item, std::vector<TNetworkItem>* items, int* error);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace fm
