// The signature file. Two readers remain: the engine's check, and Formats::VerifyFile of hosts and the maker. Both take
// the one signature of the package, and nothing else. The first byte says what follows: 'b' the block that a signature
// is the encryption of (RFC 8017, 8.2.1), which the key's owner encrypts, anything else the signature itself.
#define OPENSSL_SUPPRESS_DEPRECATED // raw RSA is the plainest with its object calls

#include <array>
#include <cstring>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "formats/device_paths.h"
#include "formats/signature.h"
#include "fuzz/fuzz_target.h"
#include "handles/crypto.h"
#include "handles/sha256.h"
#include "tools/rsa_sign_verify_tool.h"

namespace {
using namespace ORVX;
using Handles::Crypto;

constexpr const char* PACKAGE = "the package";
constexpr size_t BLOCK_SIZE = 64; // of the shortest key that holds a SHA-256 signature: the fuzzer is to be fast

constexpr const char* PRIVATE_KEY = R"(-----BEGIN RSA PRIVATE KEY-----
MIIBOgIBAAJBAJwR+eBQrWMWhsJNmFc45BwpyNpME43nwXqlzPh83GApfjukAOD+
QKOOp1UgYNV+bD/rYdWqiKzG8v9DuREenVsCAwEAAQJAYdBaXR3zLTEHEGv1WGUN
giEmArq/XqareiTDy9DlhVZBePzDlpW2xC8sRfnHu1HXTBnUUOh45XSFzDk7/xlQ
AQIhAMnYNkm5l9fFyvHKLBKzhuhjwZWpdZaRAhjayyr1NbFbAiEAxfG7JXaldpQo
QF/MkVBXKFPfgHD8R5iTQd/Ep4lChAECIFvhoWzUIEvnzOdeGcv1jz7wUioXtuBw
aBz6VCvc7bErAiA8FvkAE3eBetKJUEuypVgAFw4XWLVNKsUxTzPMxD9cAQIhAKFJ
Fah0biY3DTEzBJ5RC0upQnJm1tUbqKzyHjyWRSN2
-----END RSA PRIVATE KEY-----
)";

// Puts package and public key where they are looked for.
Crypto<EVP_PKEY> PrepareKey()
{
    const Crypto<BIO> pem(BIO_new_mem_buf(PRIVATE_KEY, -1));
    Crypto<EVP_PKEY> key(PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr));
    std::filesystem::create_directories("/etc/certificate");
    const Crypto<BIO> out(BIO_new_file(Formats::PUBLIC_KEY_PATH, "w"));
    TavomendTest::Require(PEM_write_bio_PUBKEY(out.get(), key.get()) == 1, "the public key is written");
    TavomendTest::Store("/tmp/package", PACKAGE);
    return key;
}

// The block of the package's own signature: 0 1 FF... 0, the name of SHA-256, the digest.
std::string RightBlock()
{
    constexpr const char* SHA256_NAME = "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20";
    Handles::Sha256Digest digest{};
    TavomendTest::Require(Handles::Sha256::Of(PACKAGE, strlen(PACKAGE), digest), "the package is hashed");
    const std::string end = std::string("\0", 1) + std::string(SHA256_NAME, 19) +
                            std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
    return std::string("\0\1", 2) + std::string(BLOCK_SIZE - 2 - end.size(), '\xff') + end;
}

// The private or the public operation on a block; empty for one that is not below the modulus.
std::string Transformed(EVP_PKEY* key, const std::string& block, bool isPrivate)
{
    std::array<unsigned char, BLOCK_SIZE> result{};
    const auto* from = reinterpret_cast<const unsigned char*>(block.data());
    auto* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(key));
    const int size = isPrivate ? RSA_private_encrypt(BLOCK_SIZE, from, result.data(), rsa, RSA_NO_PADDING)
                               : RSA_public_decrypt(BLOCK_SIZE, from, result.data(), rsa, RSA_NO_PADDING);
    return size == BLOCK_SIZE ? TavomendTest::TextOf(result.data(), BLOCK_SIZE) : "";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ORVX::TavomendTest;
    static const auto key = PrepareKey();
    std::string signature = size == 0 ? "" : TextOf(data + 1, size - 1);
    if (size != 0 && data[0] == 'b') {
        signature.resize(BLOCK_SIZE);
        signature = Transformed(key.get(), signature, true);
    }
    const bool isRight = signature.size() == BLOCK_SIZE && Transformed(key.get(), signature, false) == RightBlock();
    Store("/tmp/signature", signature);
    std::string error;
    const bool isTakenByHosts = Formats::VerifyFile("/tmp/package", "/tmp/signature", Formats::PUBLIC_KEY_PATH, error);
    const bool isTakenByEngine =
        TavomendEngine::RsaSignVerifyTool::VerifyFileIntegrity({"/tmp/package", "/tmp/signature"});
    Require(isTakenByEngine == isRight && isTakenByHosts == isRight, "the package's signature is taken, and no other");
    return 0;
}
