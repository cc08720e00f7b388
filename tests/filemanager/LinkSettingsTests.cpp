/*
 * Checks how link settings are read from and written to an ini profile, and the rules the settings
 * dialogs apply to typed input. The profile tests write a file in a fresh folder, load it, then
 * look at both the settings object and the text left on disk, since loading may rewrite the file.
 * Passwords are judged through a full proof exchange against the verifier, not by comparing texts.
 * The dialog tests feed tables of input to plain functions and need no profile.
 */
#include "filemanager/LinkSettings.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "support/TempFolders.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether the verifier accepts the password (the peer's check of a proof made with it).
bool Accepts(const fm::TLinkVerifier& v, const std::string& password) {
    // The same "auth" text must go into the proof, its check and the signature, as each is
    // computed over it. The last comparison also covers the other direction: the signature the
    // client expects must equal the one made from the verifier alone.
    fm::Digest proof{}, signature{};
    return fm::LinkClientProof(password, v.salt, v.iterations, "auth", &proof, &signature) &&
           fm::LinkCheckProof(v, "auth", proof) && fm::SameDigest(signature, fm::LinkServerSignature(v, "auth"));
}

struct Profile : ::testing::Test {
    Profile() {
        std::string tmplPath = kortest::TempTemplate("linksettingsXXXXXX");
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        char* tmpl = tmplPath.data();
        dir = mkdtemp(tmpl);
        file = (dir / "Koravant.ini").string();
    }
    ~Profile() override { fs::remove_all(dir); }
    fs::path dir;
    std::string file;
};

TEST_F(Profile, FirstRunMakesUpAPasswordAndKeepsOnlyItsVerifier) {
    fm::TLinkSettings s;
    fm::LoadPasswordSettings(file.c_str(), &s);
    EXPECT_EQ(s.passwordRequired, 1);
    ASSERT_EQ(s.madeUpPassword.size(), 12u);
    EXPECT_TRUE(Accepts(s.incoming, s.madeUpPassword));
    EXPECT_FALSE(Accepts(s.incoming, s.madeUpPassword + "x"));
    const std::string text = Slurp(file);
    EXPECT_EQ(text.find(s.madeUpPassword), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The next run reads the same verifier and makes nothing up.
    fm::TLinkSettings again;
    fm::LoadPasswordSettings(file.c_str(), &again);
    EXPECT_TRUE(again.madeUpPassword.empty());
    EXPECT_EQ(fm::VerifierText(again.incoming), fm::VerifierText(s.incoming));
}

TEST_F(Profile, AnOlderProfilesPasswordTextsAreReplaced) {
    // The unnamed stream closes at the end of this statement, so the whole profile is on disk
    // before it is loaded.
    std::ofstream(file) << "[Tcp/ip Passwords]\nPassword required=1\nIncoming=letmein\nOutgoing=opensesame\n"
                        << "[Proxy Server]\nIP Address=10.0.0.7\nPortnumber=5000\nProxy enabled=1\n";
    fm::TLinkSettings s;
    fm::LoadPasswordSettings(file.c_str(), &s);
    fm::LoadProxySettings(file.c_str(), &s);
    EXPECT_TRUE(Accepts(s.incoming, "letmein"));
    EXPECT_EQ(s.outgoing, "opensesame");
    EXPECT_TRUE(s.madeUpPassword.empty());
    const std::string text = Slurp(file);
    EXPECT_EQ(text.find("letmein"), std::string::npos);
    EXPECT_EQ(text.find("opensesame"), std::string::npos);
    EXPECT_EQ(s.proxyAddress, "10.0.0.7");
    EXPECT_EQ(s.proxyPort, "5000");
    EXPECT_TRUE(s.proxyEnabled);
    // What the dialogs change is written back.
    s.proxyPort = "4699";
    s.proxyEnabled = false;
    ASSERT_TRUE(fm::StoreLinkSettings(file.c_str(), s));
    // A fresh object, so the values checked below can only have come from the file.
    fm::TLinkSettings back;
    fm::LoadProxySettings(file.c_str(), &back);
    EXPECT_EQ(back.proxyPort, "4699");
    EXPECT_FALSE(back.proxyEnabled);
    // A required password switched on with no verifier gets one made up.
    std::ofstream(file) << "[Tcp/ip Passwords]\nPassword required=1\nIncoming=v1:broken\n";
    fm::TLinkSettings t;
    fm::LoadPasswordSettings(file.c_str(), &t);
    EXPECT_TRUE(Accepts(t.incoming, "v1:broken")); // an unreadable verifier is taken as an old text
}

TEST(LinkDialogChecks, PasswordPairs) {
    // a and b are the connecting pair, c and d the required pair. The third and fourth cases
    // differ only in the switch: an empty required password is refused only while it is on.
    const struct {
        const char *a, *b, *c, *d;
        bool on;
        const char* message;
    } cases[] = {
        {"x", "y", "r", "r", true, "Connecting password mismatch."},
        {"x", "x", "r", "s", true, "Required password mismatch."},
        {"x", "x", "", "", true, "Required password may not be empty."},
        {"x", "x", "", "", false, ""},
        {"", "", "r", "r", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fm::CheckPasswordPairs(c.a, c.b, c.c, c.d, c.on), c.message);
}

TEST(LinkDialogChecks, ProxyAddressAsItIsTypedAndThePortList) {
    // Each step: the last accepted text, what the edit holds after a key, what it shows then.
    const struct {
        // A third digit completes a group and adds the dot, so "19" to "192" shows "192.". Going
        // from "192." to "192" stays "192", or the dot could never be erased. A refused text falls
        // back to the last one: "192.256" exceeds 255 and shows "192.25".
        const char *last, *typed, *shown;
    } steps[] = {
        {"", "1", "1"},           {"1", "19", "19"},          {"19", "192", "192."},
        {"192.", "192.2", "192.2"}, {"192.2", "192.25", "192.25"}, {"192.25", "192.256", "192.25"},
        {"192.25", "192.25a", "192.25"}, {"", ".", ""},         {"1.", "1..", "1."},
        {"1.2.3.", "1.2.3.4", "1.2.3.4"}, {"1.2.3.4", "1.2.3.4.", "1.2.3.4"}, {"1.2.3.", "1.2.3.255", "1.2.3.255"},
        {"192.", "192", "192"},   {"1", "1234", "1"},
    };
    for (const auto& s : steps) EXPECT_EQ(fm::FilterProxyAddress(s.last, s.typed), s.shown) << s.last << " -> " << s.typed;
    using V = std::vector<std::string>;
    // The current port leads and is not repeated: "4698" gives five entries, "5000" six, and an
    // empty port adds none.
    EXPECT_EQ(fm::ProxyPortChoices("5000"), (V{"5000", "4696", "4697", "4698", "4699", "4700"}));
    EXPECT_EQ(fm::ProxyPortChoices("4698"), (V{"4698", "4696", "4697", "4699", "4700"}));
    EXPECT_EQ(fm::ProxyPortChoices(""), (V{"4696", "4697", "4698", "4699", "4700"}));
}

} // namespace
