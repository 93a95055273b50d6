#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/signature.h"
#include "tests/support/device_fixture.h"
#include "tests/unit/formats/file_size_limit.h"

namespace ORVX::Formats {
namespace {
using TavomendTest::Exists;
using TavomendTest::FileSizeLimit;
using TavomendTest::ReadFile;
using TavomendTest::WriteFile;

// Keys of these tests alone, made with openssl genpkey; the signature with openssl dgst -sha256 -sign.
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
constexpr const char* CONTENT = "the signed content\n";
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

mode_t ModeOf(const std::string& path)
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
    std::string WhyNotSigned(const std::string& path, const std::string& key)
    {
        error_.clear();
        EXPECT_FALSE(SignFile(path, key, "/tmp/made", error_));
        return error_;
    }

    std::string error_;
};

TEST_F(SignatureTest, SignsAsOpensslDoes)
{
    ASSERT_TRUE(SignFile("/tmp/file", "/tmp/private", "/tmp/made", error_)) << error_;
    EXPECT_EQ(ReadFile("/tmp/made"), FromHex(SIGNATURE_HEX));
    EXPECT_EQ(ModeOf("/tmp/made"), 0644U);

    EXPECT_EQ(WhyNotSigned("/tmp", "/tmp/private"), "cannot read /tmp");
    WriteFile("/tmp/key", EC_PEM);
    for (const std::string key : {"/tmp/public", "/tmp/key"}) {
        EXPECT_EQ(WhyNotSigned("/tmp/file", key), key + " holds no RSA private key (PEM, without a pass phrase)");
    }
    const FileSizeLimit limit(100);
    EXPECT_EQ(WhyNotSigned("/tmp/file", "/tmp/private"), "cannot write /tmp/made");
    EXPECT_EQ(ReadFile("/tmp/made"), FromHex(SIGNATURE_HEX)); // the old one
}

TEST_F(SignatureTest, VerifiesWithEitherHalfOfTheKey)
{
    error_ = "an earlier error";
    EXPECT_TRUE(VerifyFile("/tmp/file", "/tmp/sign", "/tmp/public", error_)) << error_;
    EXPECT_TRUE(VerifyFile("/tmp/file", "/tmp/sign", "/tmp/private", error_)) << error_;
    WriteFile("/tmp/key", EC_PEM);
    EXPECT_EQ(WhyNotVerified("/tmp/key"), "/tmp/key holds no RSA public key (PEM \"PUBLIC KEY\")");
    WriteFile("/tmp/sign", "");
    EXPECT_EQ(WhyNotVerified("/tmp/public"), "/tmp/sign is missing or empty");
    WriteFile("/tmp/sign", FromHex(SIGNATURE_HEX));
    WriteFile("/tmp/file", std::string(CONTENT) + "\n");
    EXPECT_EQ(WhyNotVerified("/tmp/public"), "the signature does not verify");
    std::filesystem::remove("/tmp/file");
    EXPECT_EQ(WhyNotVerified("/tmp/public"), "cannot read /tmp/file");
}

TEST_F(SignatureTest, MakesKeyPairsAndHashes)
{
    ASSERT_TRUE(MakeKeyPair(2048, "/tmp/new/private", "/tmp/new/public", error_)) << error_;
    EXPECT_EQ(ModeOf("/tmp/new/private"), 0600U);
    EXPECT_EQ(ModeOf("/tmp/new/public"), 0644U);
    ASSERT_TRUE(SignFile("/tmp/file", "/tmp/new/private", "/tmp/made", error_)) << error_;
    EXPECT_EQ(ReadFile("/tmp/made").size(), 256U); // as many bytes as the key has
    EXPECT_TRUE(VerifyFile("/tmp/file", "/tmp/made", "/tmp/new/public", error_)) << error_;

    EXPECT_FALSE(MakeKeyPair(16, "/tmp/small/private", "/tmp/small/public", error_));
    EXPECT_EQ(error_, "libcrypto cannot make a key of 16 bits");
    EXPECT_FALSE(MakeKeyPair(2048, "/tmp/file/private", "/tmp/small/public", error_));
    EXPECT_EQ(error_, "cannot write /tmp/file/private");
    EXPECT_FALSE(Exists("/tmp/small/public"));

    WriteFile("/tmp/big", std::string(1000000, 'a')); // FIPS 180 has this one as an example
    EXPECT_EQ(Sha256OfFile("/tmp/big", error_), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(Sha256OfFile("/tmp/none", error_), "");
    EXPECT_EQ(error_, "cannot read /tmp/none");
    EXPECT_TRUE(IsSameHash("00aAfF", "00AaFf"));
    EXPECT_FALSE(IsSameHash("00aa", "00ab"));
}
} // namespace
} // namespace ORVX::Formats
