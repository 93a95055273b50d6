#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/signature.h"
#include "tests/support/device_fixture.h"
#include "tests/support/patch_builder.h"
#include "tests/unit/formats/file_size_limit.h"

namespace ORVX::Formats {
namespace {
using TavomendTest::Exists;
using TavomendTest::FileSizeLimit;
using TavomendTest::ReadFile;
using TavomendTest::WriteFile;

// Keys of these tests alone, made with openssl genpkey; the signature with openssl dgst -sha256 -sign, the hash with
// sha256sum.
constexpr const char* PRIVATE_PEM = R"(-----BEGIN PRIVATE KEY-----
MIICeQIBADANBgkqhkiG9w0BAQEFAASCAmMwggJfAgEAAoGBAM0WKgiOkXiCDZw1
m/K1hCz/3WJrGz7xjjTzXQdunUN1t4cQM76ZHeUc/pO8GAhp6je5IciQJprYyL5B
cUUWQqzFtpvM2urkLRO9oW4wN51zmZ7x/QKIFpsr9cdvA7ifLyJwvw2WXdiQ+5+C
AABHKFbMg/OaalX72nyJE5J9PFXXAgMBAAECgYEAo+LJVisvnmA3JhRE+bAJ3rfc
nrA+ho8bd77eIXlIXMcuENVmtDHBjPwdh8swXVDeJQdhMtfWsbj4ueir7mx6fA1f
RRLgKjbmFslR+CAWzya7NdOCddE3AK5d6Tr7juk+rlm19A3ErfiXIYAOxbXPOsHJ
iPApQrpgOb9BAAeOsSECQQDzsxtQtIWn51kHss8V61Gf1t9xPB9gySla3zuL+K1m
Lox6ZeGkT+QyU1yh2uOZ5iO9BJLwfC3c0LW4SLRZ/RtnAkEA13AhVd1Kvbch3Agu
Ak6bbc0FNIaEBVwXFISWMlXvvf4hBlsPRc9tDGDpoDh67uILtx9SJbaX1ATpif4z
xXfcEQJBAMKX0wjnjQ4ceofeLOPYyo2yeyslEf0rw9zvAdJr2LIOG1glAD8/F/1j
eUU4zqL2FLV68IYc8lYvRduIGpL8u6MCQQCkTsmt0gOR45z4Umi8q7URLh89KyZ/
a/fSVziyFSaukaYgUcy5InT5zuP/pXPkwxPKSyH8z2DGfCSdcPmNLlfxAkEAohOw
fxfpCIQSzBQ14E7lyACsBnaPo53M0PFA8pzNut3Qw4g9jGNjeQlbHU3fpjPiPqad
8J1kEEHGWl/BoTKXPw==
-----END PRIVATE KEY-----
)";
constexpr const char* PUBLIC_PEM = R"(-----BEGIN PUBLIC KEY-----
MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDNFioIjpF4gg2cNZvytYQs/91i
axs+8Y40810Hbp1DdbeHEDO+mR3lHP6TvBgIaeo3uSHIkCaa2Mi+QXFFFkKsxbab
zNrq5C0TvaFuMDedc5me8f0CiBabK/XHbwO4ny8icL8Nll3YkPufggAARyhWzIPz
mmpV+9p8iROSfTxV1wIDAQAB
-----END PUBLIC KEY-----
)";
constexpr const char* EC_PEM = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgZC97mv8362STcIVl
fVmBuVIoEhOa6KliVPloxfjoFfyhRANCAATtcPfirWOYyyZ9j9166l2rSvXYpYMs
GK0pe+sOj6Fyo7zBSDCKUU7eUtgSO4MH5uQ3KeTmO1C5RbmxYnUc3OHD
-----END PRIVATE KEY-----
)";
constexpr const char* ENCRYPTED_PEM = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIIC3TBXBgkqhkiG9w0BBQ0wSjApBgkqhkiG9w0BBQwwHAQIoAK8ZBAS3D4CAggA
MAwGCCqGSIb3DQIJBQAwHQYJYIZIAWUDBAECBBAWuH6aG09OieCO116zQvgMBIIC
gPuArc4CY+8/bt4c1MkXYv6ZRLV6fhdukzO3g3Jk+350RCo3SSrfAkUfIDRgNxm1
d/MeqZog0LoCYwHxlDgiepKtmGrJDOQsoMcDNc5jZwOzng4oTyBWum9IFjvOEaAL
2BdwyijYWCRNGaeDsvl0YBvq7DofGefSGjWVWRBjD+mi2kh+7SX0+D0AHyLyCyT9
ll/bIUGe/0ZCHUYa8WwuWZexh6JpvLiYaAzhEvIJsvrITE+H0L+CFUuOX1PA7nbg
qSGPZkgFRQTNDPNsQmYVofq6LSn/V9PAJD6q2VD0w0Ih9+lGNBD0HNZZF8IEmFLw
P9EGQMV/F0IG5HhaRfEyOpbraQcTJNZEMnT9UpbIig/qyNlXXUdMfziEvCAv1fXR
2zwowcpr4/XQfImpXoy8xiTKY3wS/lxtj9dAzsfQFv1Wfk6/KeSDQdVxsbjH9sIK
3fUm55Xm6/FxECFNzPIqD8eMR327V9I617tloOsqWJdT3/DHG4u3eyT+p0+FXEXE
1t4QzYve7shAyvXexSUGPl4XEr5i0YvtQ1FgVUupj8LwZKraX1E6xiypM5YmSkT9
u4gJgOfrE2TYVDODI1NMojSfiFYRxDtkhujnIBvTyddT4vjHYa7q6Ga7qyuRXCWM
G9cUIC69APAiBlV0CCY2KEgx3ZsP2nhWGmLLdsv5xT4pa70AINVnqTYRBBlmGlwS
kxl3MacF8BDbxdbYcB8I+wy9tLDlpwvDT+BAsxwJBcKOpz/q1JnPi07XgCYs3fOa
0Mnq3Pq4S8BM0n9BjUFDb7AZ1A02UmkFgcbNrZlKNGtngdTxTv5diwwbO2j2ziR2
bZ7MzaJy1Akc9iCHv+zy3nw=
-----END ENCRYPTED PRIVATE KEY-----
)";
constexpr const char* CONTENT = "the signed content\n";
constexpr const char* HASH = "e44937c2463760b04fec22b5c41a598ad3bf23c2acb96e64245fea61dce1edc3";
constexpr const char* SIGNATURE_HEX =
    "1be0dd31dc13eccaa8d2c4201cc8fd0a36394bc1f6a72113e3586c3a7dd4aa501ad4a06ea439410be82a9973b7b92455"
    "001fcf541bbb0001dee68abeec38e7384ac628354de5da3302c00d438010facc221f9ace992c086f034b92ba8304410c"
    "1648a04546789871c7f896f8308aa9ca25921d20874cd3e6df355386fc37d3c0";

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777U;
}

class SignatureTest : public TavomendTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        WriteFile("/tmp/private", PRIVATE_PEM);
        WriteFile("/tmp/public", PUBLIC_PEM);
        WriteFile("/tmp/file", CONTENT);
        WriteFile("/tmp/sign", FromHex(SIGNATURE_HEX));
    }
    std::string WhyNotVerified(const std::string& key)
    {
        error_ = "an earlier error";
        EXPECT_FALSE(VerifyFile("/tmp/file", "/tmp/sign", key, error_));
        return error_;
    }
    std::string WhyNotSigned(const std::string& path, const std::string& key, const std::string& signature)
    {
        error_.clear();
        EXPECT_FALSE(SignFile(path, key, signature, error_));
        return error_;
    }

    std::string error_;
};

TEST_F(SignatureTest, SignsAsOpensslDoes)
{
    ASSERT_TRUE(SignFile("/tmp/file", "/tmp/private", "/tmp/made", error_)) << error_;
    EXPECT_EQ(ReadFile("/tmp/made"), FromHex(SIGNATURE_HEX));
    EXPECT_EQ(ModeOf("/tmp/made"), 0644U);

    EXPECT_EQ(WhyNotSigned("/tmp/none", "/tmp/private", "/tmp/x"), "cannot read /tmp/none");
    EXPECT_EQ(WhyNotSigned("/tmp", "/tmp/private", "/tmp/x"), "cannot read /tmp");
    for (const char* pem : {PUBLIC_PEM, EC_PEM, ENCRYPTED_PEM, ""}) {
        WriteFile("/tmp/key", pem);
        EXPECT_EQ(WhyNotSigned("/tmp/file", "/tmp/key", "/tmp/x"),
                  "/tmp/key holds no RSA private key (PEM, without a pass phrase)");
    }
    EXPECT_FALSE(Exists("/tmp/x"));
    const FileSizeLimit limit(100);
    EXPECT_EQ(WhyNotSigned("/tmp/file", "/tmp/private", "/tmp/made"), "cannot write /tmp/made");
    EXPECT_EQ(ReadFile("/tmp/made"), FromHex(SIGNATURE_HEX)); // the old one
}

TEST_F(SignatureTest, VerifiesWithEitherHalfOfTheKey)
{
    error_ = "an earlier error";
    EXPECT_TRUE(VerifyFile("/tmp/file", "/tmp/sign", "/tmp/public", error_)) << error_;
    EXPECT_TRUE(VerifyFile("/tmp/file", "/tmp/sign", "/tmp/private", error_)) << error_;
    WriteFile("/tmp/key", EC_PEM);
    EXPECT_EQ(WhyNotVerified("/tmp/key"), "/tmp/key holds no RSA public key (PEM \"PUBLIC KEY\")");
    EXPECT_EQ(WhyNotVerified("/tmp/none"), "/tmp/none holds no RSA public key (PEM \"PUBLIC KEY\")");
    WriteFile("/tmp/key", TavomendTest::SigningKey().PublicPem());
    EXPECT_EQ(WhyNotVerified("/tmp/key"), "the signature does not verify");
    for (size_t at : {size_t{0}, size_t{127}}) {
        std::string changed = FromHex(SIGNATURE_HEX);
        changed[at] = static_cast<char>(changed[at] ^ 1);
        WriteFile("/tmp/sign", changed);
        EXPECT_EQ(WhyNotVerified("/tmp/public"), "the signature does not verify");
    }
    WriteFile("/tmp/sign", FromHex(SIGNATURE_HEX).substr(0, 127));
    EXPECT_EQ(WhyNotVerified("/tmp/public"), "the signature does not verify");
    WriteFile("/tmp/sign", "");
    EXPECT_EQ(WhyNotVerified("/tmp/public"), "/tmp/sign is missing or empty");
    WriteFile("/tmp/sign", FromHex(SIGNATURE_HEX));
    WriteFile("/tmp/file", std::string(CONTENT) + "\n");
    EXPECT_EQ(WhyNotVerified("/tmp/public"), "the signature does not verify");
    std::filesystem::remove("/tmp/file");
    EXPECT_EQ(WhyNotVerified("/tmp/public"), "cannot read /tmp/file");
}

TEST_F(SignatureTest, MakesAKeyPair)
{
    WriteFile("/tmp/new/private", "an older key");
    std::filesystem::permissions("/tmp/new/private", std::filesystem::perms::all);
    ASSERT_TRUE(MakeKeyPair(2048, "/tmp/new/private", "/tmp/new/public", error_)) << error_;
    EXPECT_EQ(ReadFile("/tmp/new/private").rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0U);
    EXPECT_EQ(ReadFile("/tmp/new/public").rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0U);
    EXPECT_EQ(ModeOf("/tmp/new/private"), 0600U);
    EXPECT_EQ(ModeOf("/tmp/new/public"), 0644U);
    ASSERT_TRUE(SignFile("/tmp/file", "/tmp/new/private", "/tmp/made", error_)) << error_;
    EXPECT_EQ(ReadFile("/tmp/made").size(), 256U); // as many bytes as the key has
    EXPECT_TRUE(VerifyFile("/tmp/file", "/tmp/made", "/tmp/new/public", error_)) << error_;

    EXPECT_FALSE(MakeKeyPair(16, "/tmp/small/private", "/tmp/small/public", error_));
    EXPECT_EQ(error_, "libcrypto cannot make a key of 16 bits");
    EXPECT_FALSE(MakeKeyPair(2048, "/tmp/file/private", "/tmp/small/public", error_));
    EXPECT_EQ(error_, "cannot write /tmp/file/private");
    EXPECT_FALSE(MakeKeyPair(2048, "/tmp/small/private", "/tmp/file/public", error_));
    EXPECT_EQ(error_, "cannot write /tmp/file/public");
    EXPECT_FALSE(Exists("/tmp/small/public"));
}

TEST_F(SignatureTest, HashesFiles)
{
    EXPECT_EQ(Sha256OfFile("/tmp/file", error_), HASH);
    WriteFile("/tmp/big", std::string(1000000, 'a')); // FIPS 180 has this one as an example
    EXPECT_EQ(Sha256OfFile("/tmp/big", error_), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    const std::string odd(65537, 'o'); // one byte more than a piece
    WriteFile("/tmp/big", odd);
    EXPECT_EQ(Sha256OfFile("/tmp/big", error_), TavomendTest::Sha256Hex(odd));
    EXPECT_EQ(Sha256OfFile("/tmp/none", error_), "");
    EXPECT_EQ(error_, "cannot read /tmp/none");
    EXPECT_TRUE(IsSameHash("00aAfF", "00AaFf"));
    EXPECT_FALSE(IsSameHash("00aa", "00ab"));
    EXPECT_FALSE(IsSameHash("00aa", "00aaff"));
    EXPECT_FALSE(IsSameHash("00aa", ""));
}
} // namespace
} // namespace ORVX::Formats
