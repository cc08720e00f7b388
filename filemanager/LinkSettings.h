// The link settings the passwords and proxy dialogs edit, kept for the run and written back to
// the profile: whether a password is required, the incoming password's verifier (never the
// text; a profile that still holds a text has it replaced by its verifier on loading), the
// outgoing password (memory only), and the proxy. The checks the dialogs make live here too.
// Thread: the ui thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filemanager/LinkAuth.h"
#include "filemanager/LinkShares.h"

namespace fm {

struct TLinkSettings {
    int32_t passwordRequired = -1; // -1 not set, 0 off, 1 on
    TLinkVerifier incoming;
    std::string outgoing;
    // A password made up on this run because none was set: shown to the user for the run.
    std::string madeUpPassword;
    std::string proxyAddress = "127.0.0.1";
    std::string proxyPort = "4696";
    bool proxyEnabled = false;
};

// Reads the password settings; makes one up (and stores its verifier) when the setting says
// "not set" or a required password is missing.
void LoadPasswordSettings(const char* profile, TLinkSettings* s);
void LoadProxySettings(const char* profile, TLinkSettings* s);
// Write the password settings, or both, back; the profile is made readable by its owner only.
bool StorePasswordSettings(const char* profile, const TLinkSettings& s);
bool StoreLinkSettings(const char* profile, const TLinkSettings& s);

// The shared folders (section "Link Shares": "Count", "Share<n>" the folder, "Share<n> Name",
// "Share<n> Writable", "Share<n> Documents"; missing or relative folders left out) and the
// address the server listens on ("Address", 127.0.0.1 unless another is named).
std::vector<TLinkShare> LoadLinkShares(const char* profile);
std::string LoadServerAddress(const char* profile);
bool StoreLinkShares(const char* profile, const std::vector<TLinkShare>& shares, const std::string& address);
// Terminal devices the serial link may use beside /dev/ttyS*, ttyUSB* and ttyACM* (section
// "Serial Link", key "Devices": absolute paths separated by ';'; others left out).
std::vector<std::string> LoadSerialDevicePaths(const char* profile);
// A dotted IPv4 address the server may listen on.
bool ValidServerAddress(const std::string& address);

std::string VerifierText(const TLinkVerifier& v);
bool ParseVerifierText(const std::string& text, TLinkVerifier* v);

// The passwords dialog's check: empty when accepted, else the message to show.
std::string CheckPasswordPairs(const std::string& connecting, const std::string& connectingAgain,
                               const std::string& required, const std::string& requiredAgain, bool requiredOn);

// The proxy address edit: the text shown after a change (the last accepted text when the
// new one breaks a rule, with a dot appended when the text grew to a third digit).
std::string FilterProxyAddress(const std::string& lastAccepted, const std::string& typed);
// The proxy port list: the current port first (when set), then the rest of 4696 to 4700.
std::vector<std::string> ProxyPortChoices(const std::string& current);

} // namespace fm
