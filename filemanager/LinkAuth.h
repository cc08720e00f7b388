// Proving a link password without sending it: a salted challenge and response over
// HMAC-SHA-256 with a PBKDF2 key. The side that requires the password keeps only a verifier
// (salt, count, stored and server keys), never the text; each side proves it knows the
// password to the other. Nonces and made-up passwords come from the system's random source.
// Thread: any. Failures return false or an empty value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fm {

using Digest = std::array<uint8_t, 32>;

struct TLinkVerifier {
    std::string salt; // base64
    uint32_t iterations = 0;
    Digest storedKey{};
    Digest serverKey{};
    bool Valid() const { return iterations != 0 && !salt.empty(); }
};

constexpr uint32_t kLinkIterations = 4096;
// Counts outside this are refused from a peer, so a hostile one cannot stall us.
constexpr uint32_t kMinLinkIterations = 1000, kMaxLinkIterations = 100000;

std::string Base64(const uint8_t* bytes, size_t n);
bool FromBase64(const std::string& text, std::vector<uint8_t>* bytes);
// Base64 of 18 random bytes; empty when the random source fails.
std::string LinkNonce();
// Letters and digits, from the random source; empty when it fails.
std::string MakeUpLinkPassword(size_t length = 12);

// A new salt; an invalid verifier when the random source fails.
TLinkVerifier MakeLinkVerifier(const std::string& password, uint32_t iterations = kLinkIterations);
TLinkVerifier MakeLinkVerifier(const std::string& password, const std::string& salt, uint32_t iterations);

// The requester's proof and the signature it expects back.
bool LinkClientProof(const std::string& password, const std::string& salt, uint32_t iterations,
                     const std::string& authMessage, Digest* proof, Digest* serverSignature);
// The peer's check of a proof, in constant time.
bool LinkCheckProof(const TLinkVerifier& verifier, const std::string& authMessage, const Digest& proof);
Digest LinkServerSignature(const TLinkVerifier& verifier, const std::string& authMessage);
bool SameDigest(const Digest& a, const Digest& b);

} // namespace fm
