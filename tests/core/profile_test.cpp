#include <gtest/gtest.h>

#include "core/profile.hpp"

namespace qz {
namespace {

// The profile compiled into this build (-DQZ_PROFILE) must be complete: the
// client cannot start with a broken one.
TEST(BuildProfile, TheCompiledInProfileParses) {
    std::string error;
    auto p = parse_profile(build_profile_text(), &error);
    ASSERT_TRUE(p.has_value()) << error;
    EXPECT_FALSE(p->discovery_host.empty());
    EXPECT_EQ(p->login_user_salt.size(), 4u);
    EXPECT_EQ(p->login_pass_salt.size(), 5u);
    EXPECT_EQ(p->session_salt_a.size(), 7u);
    EXPECT_EQ(p->session_salt_b.size(), 7u);
    EXPECT_EQ(p->checkcode_salt.size(), 3u);
}

}  // namespace
}  // namespace qz
