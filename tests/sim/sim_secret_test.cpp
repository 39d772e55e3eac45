#include <gtest/gtest.h>

#include "platform/sim/sim_secret.hpp"

namespace qz {
namespace {

TEST(SimSecretStore, RoundTripPlainValuesAndDamage) {
    SimSecretStore store;
    for (std::string plain : {std::string("pa55word"), std::string("密码"), std::string("a\0b", 3)}) {
        const std::string stored = store.protect(plain);
        EXPECT_EQ(stored.rfind("sim:", 0), 0u);
        EXPECT_EQ(stored.find(plain), std::string::npos);
        EXPECT_EQ(store.unprotect(stored), std::optional<std::string>(plain));
    }
    EXPECT_EQ(store.protect_calls, 3);
    // A value stored in plain text by an earlier version comes back as it is.
    EXPECT_EQ(store.unprotect("oldpass"), std::optional<std::string>("oldpass"));
    EXPECT_EQ(store.unprotect(""), std::optional<std::string>(""));
    EXPECT_FALSE(store.unprotect("sim:abc"));
    EXPECT_FALSE(store.unprotect("sim:zz"));
}

}  // namespace
}  // namespace qz
