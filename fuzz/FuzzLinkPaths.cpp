// Fuzz entry point of the paths a linked peer sends: a receiving session is opened into a
// writable share ("A:\in" below a fresh folder), then the input is read as a run of the
// session's packets (a type byte, a flags byte, a 16-bit length and that much payload: paths,
// counts, file data, time stamps) and handed to the interpreter, followed by a relay start and
// a transfer request naming the input's first text as sources and destination. Whatever the
// peer says, nothing may appear, change or go outside the share's "in" folder: the folder
// beside it is compared before and after, and so is the share above "in".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/LinkTexts.h"
#include "filemanager/xFInterpreter.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
    if (!ok) std::abort();
}

class Sink : public fm::xLinkNotices {
public:
    bool PostNotice(fm::xNotice) override { return true; }
    bool WindowExists(uintptr_t) override { return true; }
};

class Quiet : public fm::xFInterpreter {
public:
    explicit Quiet(Sink* sink) : xFInterpreter(sink, 2, 3000, 200, false) {}
    ~Quiet() override { Stop(); }
};

// The entries of a folder but those whose names begin with skip, with their sizes and kinds.
// The folders compared ("outside" and the share above "in") have no folders of their own, so
// a change anywhere below them shows in this one level.
std::map<std::string, std::string> Level(const fs::path& folder, const char* skip = nullptr) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (skip && name.rfind(skip, 0) == 0) continue;
        const auto st = it->symlink_status(ec);
        std::string what = fs::is_symlink(st) ? "l" : fs::is_directory(st) ? "d" : "f";
        if (what == "f") what += std::to_string(fs::file_size(it->path(), ec));
        out[std::move(name)] = what;
    }
    return out;
}

struct Place {
    Place() {
        // A memory file system where there is one: the interpreter writes through the
        // system's calls, and on a disk each file made and compared cost its metadata.
        std::error_code ec;
        std::string tmpl = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        tmpl += "/fuzzlinkpathsXXXXXX";
        Check(mkdtemp(tmpl.data()) != nullptr);
        base = tmpl;
        fs::create_directories(base / "share" / "in");
        fs::create_directories(base / "outside");
        std::ofstream(base / "outside" / "keep.txt") << "keep";
        std::ofstream(base / "share" / "kept.txt") << "kept";
        fs::create_directory_symlink(base / "outside", base / "share" / "in" / "out");
        outside = Level(base / "outside");
        share = Level(base / "share", "in");
        setenv("XDG_DATA_HOME", (base / "share" / "in" / "trash").c_str(), 1);
    }
    ~Place() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    // What an input made in "in" goes (the link out of the share stays): every input starts
    // from the same share, and the trees compared stay small however long the run.
    void Clear() const {
        std::error_code ec;
        for (auto it = fs::directory_iterator(base / "share" / "in", ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            if (it->path().filename() != "out") fs::remove_all(it->path(), ec);
        const fs::path out = base / "share" / "in" / "out";
        if (!fs::is_symlink(fs::symlink_status(out, ec))) {
            fs::remove_all(out, ec);
            fs::create_directory_symlink(base / "outside", out, ec);
        }
    }
    fs::path base;
    std::map<std::string, std::string> outside, share;
};

std::unique_ptr<fm::xPacket> Step(uint8_t type, uint8_t sequence, uint8_t flags, const uint8_t* data, size_t n) {
    auto p = std::make_unique<fm::xPacket>(false);
    p->SetType(type);
    p->SetSequence(sequence);
    if (n) {
        std::vector<uint8_t> framed(data, data + n);
        framed.resize(n + 2);
        p->SetPayload(framed.data(), uint32_t(framed.size()));
        p->SetTotalLength(uint32_t(framed.size()) + fm::xPacket::kHeaderBytes);
    }
    p->SetFlags(flags, false);
    p->SealHeader();
    p->SealPayload();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    static Sink sink;
    static const uint8_t kTypes[] = {fm::kXferPrepare,    fm::kXferCreateFolders, fm::kXferCreateFile,
                                     fm::kFileData,       fm::kXferTimeStamp,     fm::kXferStatistics,
                                     fm::kXferEnd,        fm::kXferFileDone,      fm::kXferDeleted};
    {
        Quiet link(&sink);
        link.SetShares(std::make_shared<fm::xLinkShares>(
            std::vector<fm::TLinkShare>{{"Share", (place.base / "share").string(), true, true}}));
        auto request = fm::Build(fm::kXferCopyToRequest, true, 0, {"A:\\in", "1", "C:\\proj"});
        const uint8_t session = request->Sequence();
        link.OnPacket(request.get());
        size_t at = 0;
        std::string firstText;
        while (at + 4 <= size) {
            const uint8_t type = kTypes[data[at] % sizeof kTypes];
            const uint8_t flags = data[at + 1];
            const size_t n = std::min<size_t>(size - at - 4, size_t(data[at + 2] | data[at + 3] << 8));
            if (firstText.empty() && n) firstText.assign(reinterpret_cast<const char*>(data + at + 4), strnlen(reinterpret_cast<const char*>(data + at + 4), n));
            auto p = Step(type, session, flags, data + at + 4, n);
            link.OnPacket(p.get());
            at += 4 + n;
        }
        link.EndSession(false);
        // The text as a peer's sources and destination of the other requests.
        for (uint8_t type : {fm::kXferStartMoveTo, fm::kXferMoveFromRequest, fm::kXferCopyToRequest}) {
            auto p = fm::Build(type, true, 0, {firstText, "1", firstText});
            link.OnPacket(p.get());
            link.EndSession(false);
        }
    }
    Check(Level(place.base / "outside") == place.outside);
    // Above "in" the share is as it was (every input starts from the same share).
    Check(Level(place.base / "share", "in") == place.share);
    place.Clear();
    return 0;
}
