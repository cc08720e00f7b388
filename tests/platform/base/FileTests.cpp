/*
 * Runs the platform layer's file calls on real files and checks the outcome with plain stat,
 * streams or diff, so a wrong write cannot be hidden by an equally wrong read. The copy tests
 * build a tree, copy it, then look at bytes, modes, times and links, and at the error code and
 * path reported for a refusal. Paths of a made-up scheme are served by FolderPlace, which maps
 * them onto a local folder and can be told to run out of space or to list a bad name. Line reading
 * is checked on generated text: PieceSource feeds the reader in uneven blocks, and a simple loop
 * over the same text gives the expected lines.
 */
#include "platform/base/File.h"
#include "platform/base/FileCopy.h"
#include "platform/base/LineReader.h"
#include "platform/base/Thread.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <vector>

using namespace plat;

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// call sees the full size. An existing file is cut to the new text; a failed open goes unreported.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets an environment variable for the scope and restores the old state.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope. The old value is copied before the change,
    // since setenv and unsetenv may invalidate the pointer getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // An empty old_ means the variable was not set before, which is not the same as set to an
    // empty string, so it is unset again.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
private:
    // Kept as a pointer, not copied: the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(FileAttributes, KindsHiddenAndReadOnly) {
    TempDir dir;
    std::string file = dir / "a.wav", hidden = dir / ".hidden", sub = dir / "sub";
    WriteText(file, "x");
    WriteText(hidden, "x");
    ASSERT_TRUE(CreateFolders(sub.c_str()));

    uint32_t a = 0;
    ASSERT_TRUE(GetFileAttributes(file.c_str(), &a));
    EXPECT_EQ(a, kAttrArchive);
    ASSERT_TRUE(GetFileAttributes(hidden.c_str(), &a));
    EXPECT_EQ(a, kAttrArchive | kAttrHidden);
    ASSERT_TRUE(GetFileAttributes(sub.c_str(), &a));
    EXPECT_EQ(a, kAttrDirectory);
    EXPECT_FALSE(GetFileAttributes((dir / "missing").c_str(), &a));

    // Sets all three write bits whatever the umask was, so the 0222 check below shows that
    // read-only clears them for group and others too.
    chmod(file.c_str(), 0666);
    ASSERT_TRUE(SetFileAttributes(file.c_str(), kAttrReadOnly));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_TRUE(GetFileAttributes(file.c_str(), &a));
    EXPECT_EQ(a, kAttrArchive | kAttrReadOnly);

    ASSERT_TRUE(SetFileAttributes(file.c_str(), kAttrNormal));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Going back to normal returns write permission to the owner alone: of the bits in 0222, 0666
    // had all, read-only left none, and now just 0200 is set.
    EXPECT_EQ(st.st_mode & 0222, mode_t(S_IWUSR));
    ASSERT_TRUE(GetFileAttributes(file.c_str(), &a));
    EXPECT_EQ(a, kAttrArchive);
    EXPECT_FALSE(SetFileAttributes((dir / "missing").c_str(), kAttrNormal));
}

TEST(FileOps, SizeLengthRenameDelete) {
    TempDir dir;
    std::string a = dir / "a", b = dir / "b";
    // A missing file is -1, so it cannot be taken for an empty one, which is 0.
    EXPECT_EQ(FileSize(a.c_str()), -1);
    EXPECT_FALSE(FileExists(a.c_str()));
    WriteText(a, "hello");
    EXPECT_TRUE(FileExists(a.c_str()));
    EXPECT_FALSE(IsDirectory(a.c_str()));
    EXPECT_TRUE(IsDirectory(dir.Path().c_str()));
    EXPECT_EQ(FileSize(a.c_str()), 5);
    ASSERT_TRUE(SetFileLength(a.c_str(), 3));
    EXPECT_EQ(ReadText(a), "hel");
    ASSERT_TRUE(SetFileLength(a.c_str(), 6000000000LL));  // sparse; past 32 bits
    // A size cut to 32 bits would read 1705032704 here (6000000000 - 4294967296).
    EXPECT_EQ(FileSize(a.c_str()), 6000000000LL);
    ASSERT_TRUE(SetFileLength(a.c_str(), 3));
    ASSERT_TRUE(RenameFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(FileExists(a.c_str()));
    EXPECT_EQ(ReadText(b), "hel");
    // The source is gone after the first rename, so this one must fail, and b must survive it for
    // the delete below.
    EXPECT_FALSE(RenameFile(a.c_str(), b.c_str()));
    ASSERT_TRUE(DeleteFile(b.c_str()));
    EXPECT_FALSE(DeleteFile(b.c_str()));
}

TEST(FileOps, CreateFoldersNestedAndOverAFile) {
    TempDir dir;
    // Three missing levels and a trailing slash in one call; the slash must not count as a
    // further, nameless folder.
    std::string deep = dir / "x/y/z/";
    ASSERT_TRUE(CreateFolders(deep.c_str()));
    EXPECT_TRUE(IsDirectory((dir / "x/y/z").c_str()));
    EXPECT_TRUE(CreateFolders(deep.c_str()));  // already there
    WriteText(dir / "f", "");
    // A regular file stands where a parent folder is needed, so nothing can be created below it.
    EXPECT_FALSE(CreateFolders((dir / "f/g").c_str()));
}

TEST(FileOps, FreeSpaceOnTmpAndOnMissingPathBelowIt) {
    TempDir dir;
    EXPECT_GT(FreeDiskBytes("/tmp"), 0);
    // Neither the file nor its parent folders exist, and asking the system about this path
    // directly would fail, so the answer has to come from something that does exist. The relative
    // name below is harder still: it has no slash, so no parent can be cut out of it.
    EXPECT_GT(FreeDiskBytes((dir / "not/yet/there.wav").c_str()), 0);
    EXPECT_GT(FreeDiskBytes("relative-missing-name"), 0);
}

TEST(FileOps, Folders) {
    EXPECT_EQ(TempFolder().back(), '/');
    std::string prog = ProgramFolder();
    EXPECT_EQ(prog.back(), '/');
    EXPECT_TRUE(IsDirectory(prog.c_str()));
}

TEST(FileOps, ConfigFolderOverrideThenXdgThenHome) {
    TempDir dir;
    {
        // The override is taken as it stands, with no program folder added, and asking for the
        // folder creates it. The block ends the override before the next case.
        ScopedEnv env("KORAVANT_CONFIG_DIR", (dir / "over/ride").c_str());
        EXPECT_EQ(ConfigFolder(), dir / "over/ride/");
        EXPECT_TRUE(IsDirectory((dir / "over/ride").c_str()));
    }
    // Unset for the rest of the test: a value from the environment the tests run in would win over
    // the two cases below. XDG_CONFIG_HOME is cleared before the HOME case for the same reason.
    ScopedEnv noOverride("KORAVANT_CONFIG_DIR", nullptr);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").c_str());
        EXPECT_EQ(ConfigFolder(), dir / "xdg/koravant/");
        EXPECT_TRUE(IsDirectory((dir / "xdg/koravant").c_str()));
    }
    ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", dir.Path().c_str());
    EXPECT_EQ(ConfigFolder(), dir / ".config/koravant/");
    EXPECT_TRUE(IsDirectory((dir / ".config/koravant").c_str()));
}

TEST(FileOps, AppendFromManyThreadsKeepsEveryLineWhole) {
    TempDir dir;
    // Declared outside the block that holds the threads, because each thread works on its entry
    // through a pointer until it ends.
    struct Ctx { std::string path; int index; } ctx[6];
    auto writer = [](void* a) {
        auto* c = static_cast<Ctx*>(a);
        // 99 equal letters and a newline make 100 bytes, with a letter of its own for each thread,
        // so a line mixed from two writers shows.
        std::string line(99, char('a' + c->index));
        line += '\n';
        for (int i = 0; i < 200; ++i) AppendToFile(c->path.c_str(), line.data(), line.size());
    };
    {
        // The block ends the threads' lifetime before the log is read; the counts below rely on
        // the writers being finished by then.
        Thread threads[6];
        for (int i = 0; i < 6; ++i) {
            ctx[i] = {dir / "log.txt", i};
            ASSERT_TRUE(threads[i].Start(writer, &ctx[i]));
        }
    }
    std::string text = ReadText(dir / "log.txt");
    // 120000 bytes. The writers ignore the result of each append, so a lost line shows up here,
    // and the walk in steps of 100 needs the exact size.
    ASSERT_EQ(text.size(), 6u * 200u * 100u);
    int counts[6] = {};
    for (size_t off = 0; off < text.size(); off += 100) {
        std::string line = text.substr(off, 100);
        char c = line[0];
        ASSERT_GE(c, 'a');
        ASSERT_LT(c, 'a' + 6);
        ASSERT_EQ(line, std::string(99, c) + "\n");
        counts[c - 'a']++;
    }
    for (int n : counts) EXPECT_EQ(n, 200);
}

TEST(RawFileTest, ReadWriteSeekLength) {
    TempDir dir;
    std::string path = dir / "raw";
    RawFile f;
    // Opening for reading must fail on a missing file and not create it; the next open is the one
    // that does.
    EXPECT_FALSE(f.Open(path.c_str(), RawFile::kRead));
    ASSERT_TRUE(f.Open(path.c_str(), RawFile::kReadWrite, true, true));
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    EXPECT_EQ(f.Seek(2, 0), 2);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "2345");
    // The second argument is the origin: 0 counts from the start, 2 from the end, so -2 in a file
    // of 10 bytes lands on 8.
    EXPECT_EQ(f.Seek(-2, 2), 8);
    EXPECT_EQ(f.Read(buf, 16), 2);  // short at the end
    EXPECT_EQ(f.Read(buf, 16), 0);
    // A position before the start is refused with -1.
    EXPECT_EQ(f.Seek(-1, 0), -1);
    EXPECT_TRUE(f.SetLength(4));
    EXPECT_EQ(f.Size(), 4);
    EXPECT_TRUE(f.Flush());
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    // A closed file answers -1, while the end of an open one answered 0 above, so callers can tell
    // an error from the end.
    EXPECT_EQ(f.Read(buf, 1), -1);
    EXPECT_EQ(ReadText(path), "0123");
    // The system's open accepts a folder for reading, so the refusal has to come from RawFile
    // itself.
    EXPECT_FALSE(f.Open(dir.Path().c_str(), RawFile::kRead));  // a folder is no file
}

// The copy engine: a tree with a link, an empty file and a big file keeps bytes, modes, times
// and the link as a link; it never writes over what exists; a pipe is refused by its path; a
// cancel stops between blocks with what was written left for the caller to remove.
TEST(FileCopy, TreeLinksModesTimesRefusalsAndCancel) {
    TempDir t;
    namespace fs = std::filesystem;
    const std::string src = t / "src";
    fs::create_directories(src + "/sub");
    { std::ofstream(src + "/sub/empty"); }
    {
        std::ofstream big(src + "/big", std::ios::binary);
        // A running 32-bit counter makes up the 9437184 bytes, so no two blocks are alike and one
        // copied twice or out of place fails the diff.
        for (int i = 0; i < (9 << 20) / 4; ++i) big.write(reinterpret_cast<const char*>(&i), 4);
    }
    fs::create_symlink("sub/empty", src + "/link");
    chmod((src + "/big").c_str(), 0640);
    chmod((src + "/sub").c_str(), 0750);
    // Set after the content, since writing would move the time again. The 5 ns show whether the
    // copy keeps more than whole seconds.
    const struct timespec when[2] = {{1600000000, 5}, {1600000000, 5}};
    utimensat(AT_FDCWD, (src + "/big").c_str(), when, 0);

    uint64_t lastBytes = 0;
    plat::CopyCallbacks c;
    c.context = &lastBytes;
    // Stores the value instead of adding it up: progress is expected to report a running total,
    // which must end at the size of the big file, as the link and the empty file add nothing.
    c.progress = [](void* ctx, uint64_t b) { *static_cast<uint64_t*>(ctx) = b; };
    std::string failed;
    ASSERT_EQ(plat::CopyEntry(src, t / "dst", c, &failed), 0) << failed;
    EXPECT_EQ(lastBytes, uint64_t(9 << 20));
    EXPECT_EQ(plat::EntryBytes(t / "dst"), uint64_t(9 << 20));
    // Without --no-dereference diff would follow the link and accept a copied file in its place.
    EXPECT_EQ(std::system(("diff -r --no-dereference '" + src + "' '" + (t / "dst") + "'").c_str()), 0);
    struct stat a {}, b {};
    ASSERT_EQ(stat((t / "dst/big").c_str(), &b), 0);
    EXPECT_EQ(b.st_mode & 07777, 0640u);
    EXPECT_EQ(b.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(b.st_mtim.tv_nsec, 5);
    ASSERT_EQ(stat((t / "dst/sub").c_str(), &a), 0);
    EXPECT_EQ(a.st_mode & 07777, 0750u);
    EXPECT_EQ(fs::read_symlink(t / "dst/link"), fs::path("sub/empty"));

    // Onto an existing entry: refused, the entry as it was.
    EXPECT_EQ(plat::CopyEntry(src + "/big", t / "dst/sub/empty", c, &failed), EEXIST);
    // For a target that exists the path reported is the target's; for the pipe below it is the
    // source's.
    EXPECT_EQ(failed, t / "dst/sub/empty");
    EXPECT_EQ(fs::file_size(t / "dst/sub/empty"), 0u);
    // A pipe is no file to copy.
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0600), 0);
    // Opening a pipe for reading waits for a writer, so a copy that opened it before looking at
    // its kind would hang here.
    EXPECT_EQ(plat::CopyEntry(t / "pipe", t / "pipe2", c, &failed), EINVAL);
    EXPECT_EQ(failed, t / "pipe");
    EXPECT_FALSE(fs::exists(t / "pipe2"));
    // Cancelled after the first block of the big file.
    struct Stop {
        uint64_t bytes = 0;
    } stop;
    plat::CopyCallbacks halt;
    halt.context = &stop;
    halt.progress = [](void* ctx, uint64_t b) { static_cast<Stop*>(ctx)->bytes = b; };
    // Turns true as soon as progress has reported some bytes, so the copy is cancelled after it
    // has begun and not before.
    halt.cancelled = [](void* ctx) { return static_cast<Stop*>(ctx)->bytes > 0; };
    EXPECT_EQ(plat::CopyEntry(src + "/big", t / "half", halt, &failed), ECANCELED);
    // file_size throws when the file is missing, so this line checks both that the partial copy
    // was left and that it is short.
    EXPECT_LT(fs::file_size(t / "half"), uintmax_t(9 << 20));
    // A link inside the tree to a file outside it: a removal that followed links would reach the
    // source file.
    fs::create_symlink(src + "/big", t / "dst/sub/far");
    EXPECT_EQ(plat::RemoveEntry(t / "dst", &failed), 0);
    EXPECT_FALSE(fs::exists(t / "dst"));
    EXPECT_EQ(fs::file_size(src + "/big"), uintmax_t(9 << 20)) << "a link is removed as a link";
}

namespace {

// A scheme's file system for the engine: "test-place://" paths over a local folder, with a
// write that fails once the bytes written pass a bound.
class FolderPlace final : public plat::PlaceFiles {
public:
    explicit FolderPlace(std::string root) : root_(std::move(root)) {}
    // Negative means no bound. The bound holds for the total over all files, not for one file.
    int64_t writeBound = -1;
    std::string hostileName;  // listed beside the real entries
    std::string Local(const std::string& path) const { return root_ + path.substr(std::strlen("test-place://")); }
    int Stat(const std::string& path, plat::PlaceStat* st) override {
        struct stat s {};
        if (stat(Local(path).c_str(), &s) != 0) return errno;
        st->folder = S_ISDIR(s.st_mode);
        st->size = uint64_t(s.st_size);
        st->modified = s.st_mtim.tv_sec;
        return 0;
    }
    // The directory iterator leaves out "." and "..", so ".." can reach the copy engine through
    // hostileName alone.
    int List(const std::string& folder, std::vector<std::string>* names) override {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Local(folder), ec)) names->push_back(e.path().filename());
        if (!hostileName.empty()) names->push_back(hostileName);
        return ec ? ec.value() : 0;
    }
    int MakeFolder(const std::string& path) override { return mkdir(Local(path).c_str(), 0755) == 0 ? 0 : errno; }
    // The handle is the file descriptor widened to intptr_t; errors come back as positive errno
    // values, 0 being success.
    int OpenRead(const std::string& path, intptr_t* file) override {
        *file = open(Local(path).c_str(), O_RDONLY);
        return *file >= 0 ? 0 : errno;
    }
    // O_EXCL makes the check for an existing entry and the creation one step, so an existing file
    // gives EEXIST and keeps its content.
    int CreateNew(const std::string& path, intptr_t* file) override {
        *file = open(Local(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return *file >= 0 ? 0 : errno;
    }
    int64_t Read(intptr_t file, void* buffer, size_t size) override { return read(int(file), buffer, size); }
    int64_t Write(intptr_t file, const void* buffer, size_t size) override {
        // Checked before writing: a block that would cross the bound is refused whole and not
        // counted.
        if (writeBound >= 0 && written_ + int64_t(size) > writeBound) return -ENOSPC;
        written_ += int64_t(size);
        return write(int(file), buffer, size);
    }
    int Close(intptr_t file) override { return close(int(file)) == 0 ? 0 : errno; }
    int SetModified(const std::string& path, int64_t modified) override {
        // Sets access and modification time alike, in whole seconds, which is why the test below
        // uses times without nanoseconds.
        const struct timespec times[2] = {{modified, 0}, {modified, 0}};
        return utimensat(AT_FDCWD, Local(path).c_str(), times, 0) == 0 ? 0 : errno;
    }
    // rmdir takes empty folders only, so a tree has to be removed from its leaves upwards.
    int Remove(const std::string& path, bool folder) override {
        return (folder ? rmdir(Local(path).c_str()) : unlink(Local(path).c_str())) == 0 ? 0 : errno;
    }
    int Rename(const std::string& from, const std::string& to) override {
        return plat::RenameNoReplace(Local(from).c_str(), Local(to).c_str());
    }

private:
    std::string root_;
    // Counts from construction and is not reset when writeBound changes.
    int64_t written_ = 0;
};

} // namespace

// Paths of a scheme go to its file system: a folder copied there and back keeps its bytes and
// times, sizes, existence, renames and removal go through it, a rename between it and the local
// file system is EXDEV, an entry there is never written over, a failed write names its path,
// and a name of it that would lead out of the folder copied into is refused.
TEST(FileCopy, PlacesOfASchemeCopyBothWaysAndNameTheirFailures) {
    TempDir t;
    namespace fs = std::filesystem;
    const std::string src = t / "src";
    fs::create_directories(src + "/sub");
    fs::create_directories(t / "place");
    std::string bytes(3 << 20, '\0');
    // i * 7 repeats every 256 bytes, which would make all 4096-byte pages equal; i / 4096 shifts
    // each page by one, so byte 0 is 0 and byte 4096 is 1, and swapped neighbouring pages are
    // noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
    { std::ofstream(src + "/sub/big", std::ios::binary) << bytes; }
    { std::ofstream(src + "/small") << "small"; }
    const struct timespec when[2] = {{1600000000, 0}, {1600000000, 0}};
    utimensat(AT_FDCWD, (src + "/sub/big").c_str(), when, 0);
    FolderPlace place(t / "place");
    plat::SetPlaceFiles("test-place://", &place);
    plat::CopyCallbacks c;
    std::string failed;

    ASSERT_EQ(plat::CopyEntry(src, "test-place:///up", c, &failed), 0) << failed;
    // 3145728 bytes of big and the 5 of small.
    EXPECT_EQ(plat::EntryBytes("test-place:///up"), bytes.size() + 5);
    EXPECT_TRUE(plat::EntryExists("test-place:///up/sub/big"));
    EXPECT_FALSE(plat::EntryExists("test-place:///up/none"));
    EXPECT_EQ(plat::CopyEntry(src + "/small", "test-place:///up/small", c, &failed), EEXIST);
    EXPECT_EQ(failed, "test-place:///up/small");
    EXPECT_EQ(plat::RenameEntry("test-place:///up", t / "moved"), EXDEV);
    // The target is an existing folder, where a plain rename would give EISDIR; EEXIST shows the
    // call that does not replace. The source stays, as the next rename needs it.
    EXPECT_EQ(plat::RenameEntry("test-place:///up/small", "test-place:///up/sub"), EEXIST);
    EXPECT_EQ(plat::RenameEntry("test-place:///up/small", "test-place:///up/renamed"), 0);
    ASSERT_EQ(plat::CopyEntry("test-place:///up", t / "back", c, &failed), 0) << failed;
    std::ifstream in(t / "back/sub/big", std::ios::binary);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 3 MiB twice.
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == bytes);
    struct stat st {};
    ASSERT_EQ(stat((t / "back/sub/big").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_TRUE(fs::exists(t / "back/renamed"));

    place.hostileName = "..";
    EXPECT_EQ(plat::CopyEntry("test-place:///up/sub", t / "hostile", c, &failed), EINVAL);
    EXPECT_EQ(failed, "test-place:///up/sub/..");
    place.hostileName.clear();

    // The upload above already counted 3145733 bytes, more than the 1048576 allowed here, so the
    // first block of this copy is refused.
    place.writeBound = 1 << 20;
    EXPECT_EQ(plat::CopyEntry(src + "/sub/big", "test-place:///full", c, &failed), ENOSPC);
    EXPECT_EQ(failed, "test-place:///full");
    EXPECT_EQ(plat::RemoveEntry("test-place:///up", &failed), 0);
    EXPECT_FALSE(fs::exists(t / "place/up"));
    // Taken out while place still exists, since the registration was given the address of a local
    // object.
    plat::SetPlaceFiles("test-place://", nullptr);
    EXPECT_FALSE(plat::IsPlacePath("test-place:///full"));
}

namespace {

// A source handing out its text in pieces of random size (block edges anywhere in a line).
struct PieceSource {
    std::string text;
    size_t at = 0;
    uint32_t seed = 1;
    // Returns 0 only at the end of the text or for a zero length; a short piece does not mean the
    // end, and the reader must ask again.
    static int64_t Read(void* self, void* buffer, int64_t length) {
        auto& s = *static_cast<PieceSource*>(self);
        s.seed = s.seed * 1664525u + 1013904223u;
        // The smallest of the room, the rest of the text and a random 1 to 5000. The low 8 bits of
        // the seed are shifted out because they repeat quickly in this kind of generator.
        const size_t n = std::min<size_t>({size_t(length), s.text.size() - s.at, 1 + (s.seed >> 8) % 5000});
        std::memcpy(buffer, s.text.data() + s.at, n);
        s.at += n;
        return int64_t(n);
    }
};

}  // namespace

// Lines as the reader that took a byte at a time gave them: cut to the room, "\r" dropped
// only when it is the last kept character, the end of the text found once.
TEST(LineReaderTest, GivesTheLinesAByteAtATimeReaderGave) {
    // A fixed seed, so every run builds the same 200 texts and the file number in a failure
    // message is enough to find the case again.
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const std::string longPiece(300, 'x');
    // The count must match next(7) below. Lone "\r" and "\n" pieces meet in all orders, and the
    // 300-character piece overruns most rooms, which are 1 to 300.
    const char* pieces[] = {"\n", "\r\n", "\r", "a", "key=value", longPiece.c_str(), ""};
    for (int file = 0; file < 200; ++file) {
        PieceSource src;
        src.seed = uint32_t(file) + 1;
        for (uint32_t i = 0, n = next(400); i < n; ++i) {
            const uint32_t k = next(7);
            src.text += pieces[k];
        }
        const int32_t max = int32_t(1 + next(300));
        // The byte-at-a-time reading of the same text.
        std::vector<std::pair<std::string, bool>> want;
        // Ends with the text, so "a" and "a\n" both give one line and a final newline does not
        // open an empty one.
        for (size_t at = 0; at < src.text.size();) {
            std::string line;
            bool cut = false;
            for (; at < src.text.size(); ++at) {
                const char c = src.text[at];
                if (c == '\n') {
                    ++at;
                    break;
                }
                // What does not fit is read and dropped up to the newline, so the next line starts
                // in the right place.
                if (int32_t(line.size()) < max) line += c;
                else cut = true;
            }
            // Done after the cut: with room for 3, "ab\rd" keeps "ab\r" and becomes "ab", marked
            // as cut. One "\r" goes at most, so "a\r\r" keeps its first.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            want.emplace_back(line, cut);
        }
        LineReader reader(&PieceSource::Read, &src);
        // One more than max for the terminating zero, as max counts characters only.
        std::vector<char> line(size_t(max) + 1);
        size_t i = 0;
        for (bool cut = false; reader.Next(line.data(), max, &cut); ++i) {
            // Stops a reader that gives too many lines before want is read past its end; the check
            // after the loop catches too few.
            ASSERT_LT(i, want.size()) << "file " << file;
            EXPECT_EQ(std::string(line.data()), want[i].first) << "file " << file << " line " << i;
            EXPECT_EQ(cut, want[i].second) << "file " << file << " line " << i;
        }
        EXPECT_EQ(i, want.size()) << "file " << file;
        // Asking again after the end must still give false.
        EXPECT_FALSE(reader.Next(line.data(), max));
    }
}
