#include <gtest/gtest.h>

#include "platform/sim/sim_secret.hpp"
#include "platform/win32/secret.hpp"
#include "win32_support.hpp"

namespace qz {
namespace {

// The contract both stores keep: a round trip, a recognisable prefix, nothing in
// the clear, and a plain value from an earlier version accepted as it is.
template <typename Store>
class SecretStoreTest : public ::testing::Test {
protected:
    Store store_;
};

using Stores = ::testing::Types<win32::DpapiSecretStore, SimSecretStore>;
TYPED_TEST_SUITE(SecretStoreTest, Stores);

TYPED_TEST(SecretStoreTest, RoundTripWithoutTheSecretInTheClear) {
    for (std::string plain : {std::string("pa55word"), std::string("密码 with spaces"), std::string("x"),
                              std::string("a\0b", 3), std::string(300, 'z')}) {
        const std::string stored = this->store_.protect(plain);
        ASSERT_EQ(stored.substr(0, TypeParam::prefix.size()), TypeParam::prefix) << plain;
        if (plain.size() >= 4) {  // a shorter text may turn up in the Base64 by chance
            EXPECT_EQ(stored.find(plain), std::string::npos) << plain;
        }
        for (unsigned char c : stored) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "stored text must be printable ASCII";
        auto back = this->store_.unprotect(stored);
        ASSERT_TRUE(back) << plain;
        EXPECT_EQ(*back, plain);
    }
}

TYPED_TEST(SecretStoreTest, PlainValuesFromEarlierVersionsComeBackUnchanged) {
    for (const char* plain : {"", "oldpassword", "旧密码", "dpapi", "sim", "DPAPI:upper"})
        EXPECT_EQ(this->store_.unprotect(plain), std::optional<std::string>(plain)) << plain;
}

TYPED_TEST(SecretStoreTest, DamagedValuesGiveNothing) {
    std::string stored = this->store_.protect("secret");
    ASSERT_FALSE(stored.empty());
    const std::string prefix(TypeParam::prefix);
    EXPECT_FALSE(this->store_.unprotect(prefix + "!!!"));
    EXPECT_FALSE(this->store_.unprotect(prefix + "abc"));  // odd or partial group
}

TEST(DpapiSecretStore, EachProtectionDiffersAndTamperingIsDetected) {
    win32::DpapiSecretStore store;
    const std::string a = store.protect("same");
    const std::string b = store.protect("same");
    EXPECT_NE(a, b);  // DPAPI salts every blob
    EXPECT_FALSE(store.unprotect(win32::DpapiSecretStore::prefix));  // prefix alone
    // Change the blob's last bytes (its signature).
    std::string tampered = a;
    char& c = tampered[tampered.size() - 6];
    c = c == 'A' ? 'B' : 'A';
    EXPECT_FALSE(store.unprotect(tampered));
    EXPECT_FALSE(store.unprotect(a.substr(0, a.size() - 4)));  // cut short
}

}  // namespace
}  // namespace qz
