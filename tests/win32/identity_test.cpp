// The identity adapter on Wine: the process token's user as a SID text, no
// thread token of its own, the computer name, the bitness of this 64-bit
// program; the adapter list's hardware addresses in the MAC form.
#include <gtest/gtest.h>
#include <windows.h>

#include "account/machine_identity.hpp"
#include "platform/win32/registry.hpp"
#include "platform/win32/win32_identity.hpp"
#include "platform/win32/win32_iphelper.hpp"

namespace qz {
namespace {

TEST(Win32Identity, TokenUserComputerNameAndBitness) {
    win32::Win32Identity id;
    TokenUser thread = id.token_user(TokenSource::Thread);
    EXPECT_FALSE(thread.sid);
    EXPECT_EQ(thread.error, kErrorNoToken);
    TokenUser process = id.token_user(TokenSource::Process);
    ASSERT_TRUE(process.sid);
    EXPECT_TRUE(sid_valid(*process.sid));
    const std::string text = getusersid(id);
    EXPECT_EQ(text.rfind("S-1-5-", 0), 0u) << text;
    EXPECT_EQ(text, sidtotext(*process.sid, kUserSidBufferBytes).text);

    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_FALSE(id.computer_name().empty());
    EXPECT_LE(id.computer_name().size(), 15u);
    EXPECT_TRUE(id.is_os64());

    win32::Win32Registry reg;
    const std::string os = getosname(reg, id);
    EXPECT_GT(os.size(), 5u) << os;   // the product name Wine reports, then " (64)"
    EXPECT_EQ(os.substr(os.size() - 5), " (64)");
}

TEST(Win32Identity, AdapterHardwareAddressesAreReadAndMacLookupIsWellFormed) {
    win32::Win32IpHelper ip;
    auto adapters = ip.adapters();
    ASSERT_TRUE(adapters);
    for (const AdapterRow& a : *adapters) EXPECT_LE(a.hardware.size(), 8u) << a.name;
    const std::string mac = getmacaddress(ip);
    // Empty where the host's first route matches no adapter, else "XX-XX-...".
    if (!mac.empty()) {
        EXPECT_EQ(mac.size() % 3, 2u) << mac;
        for (std::size_t i = 2; i < mac.size(); i += 3) EXPECT_EQ(mac[i], '-') << mac;
    }
}

}  // namespace
}  // namespace qz
