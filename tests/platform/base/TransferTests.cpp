// The network transfer layer: the listing parser and the address reader on tables, and uploads
// and downloads through a private FTP server on 127.0.0.1 compared byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/net/Transfer.h"
#include "support/FtpServer.h"
#include "support/Shell.h"
#include "support/TempFolders.h"

namespace net = plat::net;
namespace fs = std::filesystem;

namespace {

TEST(FtpListing, KeepsPlainNamesOfMlsdAndUnixLinesAndDropsTheRest) {
    const std::string listing =
        "type=cdir;perm=el; .\r\n"
        "type=pdir;perm=el; ..\r\n"
        "type=dir;modify=20260101120000;perm=el; sub dir\r\n"
        "type=file;size=88244;modify=20260101120000; my take [1].wav\r\n"
        "Type=File;Size=12; ; leading blank\n"
        "type=file;size=5; ../../etc/passwd\r\n"
        "type=file;size=x; ..\r\n"
        "no facts here\r\n"
        "drwxr-xr-x   2 alice    alice        4096 Dec 20 03:30 old folder\r\n"
        "-rw-r--r--   1 alice    alice          17 Dec 20  2025 two  blanks.txt\r\n"
        "lrwxrwxrwx   1 alice    alice           4 Dec 20 03:30 link -> target\r\n"
        "-rw-r--r--   1 alice    alice          17 Dec 20 03:30 a/b\r\n"
        "type=file;size=3; " + std::string(net::kMaxRemoteNameBytes + 1, 'n') + "\r\n";
    std::vector<net::RemoteEntry> e;
    ASSERT_TRUE(net::ParseListing(listing.data(), listing.size(), &e));
    struct Want {
        const char* name;
        bool folder;
        int64_t size;
    };
    const Want want[] = {{"sub dir", true, -1}, {"my take [1].wav", false, 88244}, {"; leading blank", false, 12},
                         {"old folder", true, -1}, {"two  blanks.txt", false, 17}, {"link", false, 4}};
    ASSERT_EQ(e.size(), std::size(want));
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].name, want[i].name) << i;
        EXPECT_EQ(e[i].folder, want[i].folder) << i;
        EXPECT_EQ(e[i].size, want[i].size) << i;
    }
    std::string many;
    for (size_t i = 0; i <= net::kMaxListingEntries; ++i) many += "type=file; f\n";
    EXPECT_FALSE(net::ParseListing(many.data(), many.size(), &e));
    EXPECT_TRUE(e.empty());
}

TEST(FtpListing, AddressesGiveHostPortPathAndUserButNeverThePassword) {
    struct Row {
        const char* address;
        bool ok;
        const char* host;
        int32_t port;
        const char* path;
        const char* user;
    };
    const Row rows[] = {
        {"ftp://example.org/pub/a%20b.wav", true, "example.org", 21, "/pub/a b.wav", ""},
        {"FTP://127.0.0.1:2121/", true, "127.0.0.1", 2121, "/", ""},
        {"example.org", true, "example.org", 21, "/", ""},
        {"  example.org:21/x/  ", true, "example.org", 21, "/x", ""},
        {"ftp://bob:secret@example.org/x", true, "example.org", 21, "/x", "bob"},
        {"http://example.org/", false, "", 0, "", ""},
        {"ftp:///x", false, "", 0, "", ""},
        {"example.org:70000", false, "", 0, "", ""},
        {"ftp://example.org/a%00b", false, "", 0, "", ""},
        {"ftp://exa mple.org/", false, "", 0, "", ""},
    };
    for (const Row& r : rows) {
        net::FtpAccount a;
        std::string path;
        ASSERT_EQ(net::ParseFtpAddress(r.address, &a, &path), r.ok) << r.address;
        if (!r.ok) continue;
        EXPECT_EQ(a.host, r.host) << r.address;
        EXPECT_EQ(a.port, r.port) << r.address;
        EXPECT_EQ(path, r.path) << r.address;
        EXPECT_EQ(a.user, r.user) << r.address;
        EXPECT_TRUE(a.password.empty()) << r.address;
    }
    EXPECT_EQ(net::AddressWithoutCredentials("ftp://bob:secret@example.org/x@y"), "ftp://example.org/x@y");
    EXPECT_EQ(net::AddressWithoutCredentials("bob@example.org"), "example.org");
    EXPECT_EQ(net::AddressWithoutCredentials("example.org/a@b"), "example.org/a@b");
}

class FtpTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kortest::Sh("/usr/bin/python3 -c 'import pyftpdlib'")) GTEST_SKIP() << "python3-pyftpdlib is not installed";
        std::string t = kortest::TempTemplate("kor_ftp_XXXXXX");
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir_ = t;
        root_ = dir_ + "/served";
        fs::create_directories(root_);
        server_ = std::make_unique<kortest::FtpServer>(root_, "alice", "pw");
        ASSERT_GT(server_->Port(), 0);
        account_.host = "127.0.0.1";
        account_.port = server_->Port();
        account_.user = "alice";
        account_.password = "pw";
    }
    void TearDown() override {
        server_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string dir_, root_;
    std::unique_ptr<kortest::FtpServer> server_;
    net::FtpAccount account_;
};

TEST_F(FtpTransfer, AnUploadAndItsDownloadAreByteEqualAndStopEndsATransfer) {
    const std::string local = dir_ + "/up.bin", back = dir_ + "/back.bin";
    {
        std::mt19937 gen(7);
        std::string bytes(1 << 20, '\0');
        for (char& c : bytes) c = char(gen());
        std::ofstream(local, std::ios::binary) << bytes;
    }
    net::FtpSession s(account_);
    net::NetResult r;
    int64_t last = 0;
    ASSERT_TRUE(s.Upload(local, "/new folder/up [1].bin", [&](int64_t done, int64_t) { return last = done, true; }, &r))
        << r.text;
    EXPECT_EQ(last, 1 << 20);
    EXPECT_TRUE(kortest::Sh("cmp '" + local + "' '" + root_ + "/new folder/up [1].bin'"));
    std::vector<net::RemoteEntry> entries;
    ASSERT_TRUE(s.List("/new folder", &entries, &r)) << r.text;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "up [1].bin");
    EXPECT_EQ(entries[0].size, 1 << 20);
    int64_t bytes = 0;
    ASSERT_TRUE(s.Download("/new folder/up [1].bin", back, nullptr, &bytes, &r)) << r.text;
    EXPECT_EQ(bytes, 1 << 20);
    EXPECT_TRUE(kortest::Sh("cmp '" + local + "' '" + back + "'"));

    EXPECT_FALSE(s.Download("/new folder/up [1].bin", back, [](int64_t done, int64_t) { return done == 0; }, &bytes, &r));
    EXPECT_EQ(r.error, net::NetError::kCancelled);
    EXPECT_FALSE(s.Download("/missing.bin", back, nullptr, &bytes, &r));
    EXPECT_EQ(r.error, net::NetError::kNotFound);
    EXPECT_FALSE(s.Upload(dir_ + "/none", "/x.bin", nullptr, &r));
    EXPECT_EQ(r.error, net::NetError::kLocalFile);

    net::FtpAccount wrong = account_;
    wrong.password = "nope";
    net::FtpSession refused(wrong);
    EXPECT_FALSE(refused.Connect(&r));
    EXPECT_EQ(r.error, net::NetError::kLogin);
    EXPECT_EQ(r.text.find("nope"), std::string::npos);
}

// The variable set for one case and put back afterwards.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) had_ = true, old_ = v;
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }
    void Set(const std::string& v) { setenv(name_, v.c_str(), 1); }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// A server that takes nothing but explicit TLS: with its authority trusted through SSL_CERT_FILE
// the session goes over TLS (an unprotected login is refused there) and carries the file byte for
// byte; a certificate nobody vouches for ends the session instead of falling back to plain text.
// HTTPS GET the same way.
TEST_F(FtpTransfer, ATrustedTlsServerCarriesTheFilesAndAnUnknownCertificateIsRefused) {
    if (!kortest::Sh("/usr/bin/python3 -c 'import OpenSSL'")) GTEST_SKIP() << "python3-openssl is not installed";
    std::string cert, key, other, otherKey;
    ASSERT_TRUE(kortest::MakeLocalCertificate(dir_, "server", &cert, &key));
    ASSERT_TRUE(kortest::MakeLocalCertificate(dir_, "other", &other, &otherKey));
    kortest::FtpServer tls(root_, "alice", "pw", cert, key);
    ASSERT_GT(tls.Port(), 0);
    const std::string port = std::to_string(tls.Port());
    EXPECT_FALSE(kortest::Sh("curl -s --user alice:pw ftp://127.0.0.1:" + port + "/")) << "plain text is refused";
    ScopedEnv trust("SSL_CERT_FILE");
    trust.Set(cert);

    const std::string local = dir_ + "/up.bin", back = dir_ + "/back.bin";
    {
        std::mt19937 gen(11);
        std::string bytes(300000, '\0');
        for (char& c : bytes) c = char(gen());
        std::ofstream(local, std::ios::binary) << bytes;
    }
    net::FtpAccount a = account_;
    a.port = tls.Port();
    net::NetResult r;
    {
        net::FtpSession s(a);
        ASSERT_TRUE(s.Connect(&r)) << r.text;
        ASSERT_TRUE(s.Upload(local, "/secure/up.bin", nullptr, &r)) << r.text;
        EXPECT_TRUE(kortest::Sh("cmp '" + local + "' '" + root_ + "/secure/up.bin'"));
        int64_t bytes = 0;
        ASSERT_TRUE(s.Download("/secure/up.bin", back, nullptr, &bytes, &r)) << r.text;
        EXPECT_EQ(bytes, 300000);
        EXPECT_TRUE(kortest::Sh("cmp '" + local + "' '" + back + "'"));
    }

    std::ofstream(root_ + "/page.txt") << "over https";
    const std::string log = dir_ + "/requests.log";
    kortest::HttpServer https(root_, log, cert, key);
    ASSERT_GT(https.Port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(https.Port()) + "/page.txt";
    int32_t status = 0;
    std::string body;
    ASSERT_TRUE(net::HttpGet(url, nullptr, &status, &body, &r)) << r.text;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "over https");

    trust.Set(other);
    net::FtpSession refused(a);
    EXPECT_FALSE(refused.Connect(&r));
    EXPECT_EQ(r.error, net::NetError::kConnect);
    EXPECT_EQ(r.text, "The certificate of the server 127.0.0.1 could not be verified.");
    EXPECT_FALSE(net::HttpGet(url, nullptr, &status, &body, &r));
    EXPECT_EQ(r.text, "The certificate of the server 127.0.0.1 could not be verified.");
    EXPECT_EQ(status, 0);
}

}  // namespace
