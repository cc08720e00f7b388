/*
 * Derives a PBKDF2 key from a password and its salt, and from that key the two keys the ends of a
 * link compare. MakeLinkVerifier keeps derived keys only, so LinkCheckProof can test what
 * LinkClientProof made without having the password. Both ends must use the same salt, iteration
 * count and authMessage bytes, or the digests differ. The functions share no state and hand
 * results back by value or through the out pointers.
 */
#include "filemanager/LinkAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

namespace fm {
namespace {

bool Random(uint8_t* bytes, size_t n) {
    size_t got = 0;
    while (got < n) {
        // getrandom may deliver fewer bytes than asked for, so the loop continues after what it
        // has. A failed call gives up the whole request, and the partly filled buffer must not be
        // used.
        const ssize_t r = getrandom(bytes + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

Digest Hmac(const Digest& key, const std::string& text) {
    Digest out{};
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
         out.data(), &n);
    return out;
}

Digest Sha(const Digest& bytes) {
    Digest out{};
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, EVP_sha256(), nullptr);
    return out;
}

bool SaltedPassword(const std::string& password, const std::string& salt, uint32_t iterations, Digest* out) {
    std::vector<uint8_t> raw;
    // The key is derived from the decoded salt bytes, not from the base64 text. Undecodable or
    // empty salts and a zero count are refused.
    if (!FromBase64(salt, &raw) || raw.empty() || iterations == 0) return false;
    return PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), raw.data(), int(raw.size()), int(iterations),
                             EVP_sha256(), int(out->size()), out->data()) == 1;
}

} // namespace

std::string Base64(const uint8_t* bytes, size_t n) {
    // EVP_EncodeBlock also writes a closing zero byte: 18 bytes need 4 * 6 + 1 = 25 here, and the
    // resize cuts the text to 24.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, int(n));
    out.resize(len > 0 ? size_t(len) : 0);
    return out;
}

bool FromBase64(const std::string& text, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (text.size() % 4 != 0 || text.size() > 4096) return false;
    if (text.empty()) return true;
    bytes->resize(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(bytes->data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return false;
    size_t pad = 0;
    if (text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    // EVP_DecodeBlock counts padding as data: the 44 characters of a 32-byte digest decode to 33
    // bytes, and the single '=' takes one off.
    bytes->resize(size_t(n) - pad);
    return true;
}

std::string LinkNonce() {
    uint8_t raw[18];
    return Random(raw, sizeof raw) ? Base64(raw, sizeof raw) : std::string();
}

std::string MakeUpLinkPassword(size_t length) {
    static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const size_t size = sizeof kAlphabet - 1;
    std::string out;
    while (out.size() < length) {
        uint8_t b;
        if (!Random(&b, 1)) return std::string();
        // With 56 characters the limit is 4 * 56 = 224. Bytes 224 to 255 are drawn again, as their
        // remainders would favour the first 32 characters.
        if (b < 256 / size * size) out.push_back(kAlphabet[b % size]); // no bias
    }
    return out;
}

TLinkVerifier MakeLinkVerifier(const std::string& password, uint32_t iterations) {
    uint8_t raw[16];
    if (!Random(raw, sizeof raw)) return TLinkVerifier{};
    return MakeLinkVerifier(password, Base64(raw, sizeof raw), iterations);
}

TLinkVerifier MakeLinkVerifier(const std::string& password, const std::string& salt, uint32_t iterations) {
    TLinkVerifier v;
    Digest salted{};
    if (!SaltedPassword(password, salt, iterations, &salted)) return v;
    v.salt = salt;
    v.iterations = iterations;
    v.storedKey = Sha(Hmac(salted, "Client Key"));
    v.serverKey = Hmac(salted, "Server Key");
    OPENSSL_cleanse(salted.data(), salted.size());
    return v;
}

bool LinkClientProof(const std::string& password, const std::string& salt, uint32_t iterations,
                     const std::string& authMessage, Digest* proof, Digest* serverSignature) {
    Digest salted{};
    if (!SaltedPassword(password, salt, iterations, &salted)) return false;
    const Digest clientKey = Hmac(salted, "Client Key");
    const Digest signature = Hmac(Sha(clientKey), authMessage);
    // The XOR covers the client key with a signature that depends on authMessage; LinkCheckProof
    // computes the same signature from its stored key and undoes it.
    for (size_t i = 0; i < proof->size(); ++i) (*proof)[i] = uint8_t(clientKey[i] ^ signature[i]);
    *serverSignature = Hmac(Hmac(salted, "Server Key"), authMessage);
    OPENSSL_cleanse(salted.data(), salted.size());
    return true;
}

bool LinkCheckProof(const TLinkVerifier& verifier, const std::string& authMessage, const Digest& proof) {
    if (!verifier.Valid()) return false;
    const Digest signature = Hmac(verifier.storedKey, authMessage);
    Digest clientKey{};
    for (size_t i = 0; i < clientKey.size(); ++i) clientKey[i] = uint8_t(proof[i] ^ signature[i]);
    // The recovered client key is hashed because the verifier holds only its hash.
    return SameDigest(Sha(clientKey), verifier.storedKey);
}

Digest LinkServerSignature(const TLinkVerifier& verifier, const std::string& authMessage) {
    return Hmac(verifier.serverKey, authMessage);
}

bool SameDigest(const Digest& a, const Digest& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

} // namespace fm
