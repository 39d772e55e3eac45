/*
 * Checks the Win32 registry adapter against the real registry, once for each of the two hives.
 * Each test gets a fresh, uniquely named key under Software that none of its calls has created
 * yet, and TearDown removes that key with everything beneath it. raw_set writes straight through
 * the Win32 API. That lets a test plant value types and layouts the adapter cannot write itself,
 * and then see how read reports them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win32/registry.hpp"
#include "platform/win32/wide.hpp"
#include "win32_support.hpp"

namespace qz::win32 {
namespace {

class Win32RegistryTest : public ::testing::TestWithParam<Hive> {
protected:
    // The unique name keeps runs and parallel processes from sharing a key, so each test starts
    // with the key absent.
    void SetUp() override { key_ = "Software\\" + test::unique_name("qzadsl-test"); }
    // delete_tree takes the nested keys made by the subkey test along with the test key, and it
    // runs even after an assertion has failed.
    void TearDown() override { registry_.delete_tree(GetParam(), key_); }

    // Writes a value of any type directly, bypassing the adapter.
    void raw_set(std::string_view name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        // Only the two instantiated hives reach here; any value other than LocalMachine maps to
        // the current user's root.
        HKEY root = GetParam() == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        // RegCreateKeyExW creates the key if it is missing, so raw_set works before the adapter
        // has touched it. An ASSERT here leaves only raw_set, not the calling test.
        ASSERT_EQ(RegCreateKeyExW(root, widen(key_).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    Win32Registry registry_;
    std::string key_;
};

TEST_P(Win32RegistryTest, WritingCreatesTheKeyAndStringsComeBackIntact) {
    const Hive hive = GetParam();
    ASSERT_FALSE(registry_.key_exists(hive, key_));
    // Covers an empty string, Chinese text, a supplementary-plane character (a surrogate pair once
    // widened) and quote and backslash characters, so the UTF-8 to UTF-16 round trip is tested
    // both ways.
    const std::string texts[] = {"F6", "澄川动态IP客户端 v16.8", "", "𠀀 outside the BMP", "with \"quotes\" and \\"};
    int n = 0;
    for (const auto& text : texts) {
        // Each text goes under its own name, value0 to value4, so a later write cannot hide an
        // earlier failure.
        const std::string name = "value" + std::to_string(n++);
        ASSERT_TRUE(registry_.write_string(hive, key_, name, text)) << text;
        auto value = registry_.read(hive, key_, name);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(value->type, RegType::String);
        EXPECT_EQ(value->text, text);
    }
    EXPECT_TRUE(registry_.key_exists(hive, key_));
    // A Chinese value name too.
    ASSERT_TRUE(registry_.write_string(hive, key_, "用户名", "张三"));
    EXPECT_EQ(registry_.read(hive, key_, "用户名")->text, "张三");
}

TEST_P(Win32RegistryTest, DwordsAndOverwrites) {
    const Hive hive = GetParam();
    // The same name is overwritten each time, from 0 up to the largest 32-bit value.
    for (std::uint32_t v : {0u, 1u, 180u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(registry_.write_dword(hive, key_, "aclcheck", v));
        auto value = registry_.read(hive, key_, "aclcheck");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, RegType::Dword);
        EXPECT_EQ(value->dword, v);
    }
    // A value written as a string first and as a number later takes the new type.
    ASSERT_TRUE(registry_.write_string(hive, key_, "mixed", "1"));
    // Writing the number replaces the value's registry type as well as its data.
    ASSERT_TRUE(registry_.write_dword(hive, key_, "mixed", 1));
    EXPECT_EQ(registry_.read(hive, key_, "mixed")->type, RegType::Dword);
}

TEST_P(Win32RegistryTest, OtherTypesAreReportedAsOther) {
    const Hive hive = GetParam();
    const unsigned char binary[] = {1, 2, 3};
    // The three values are 3 bytes of binary, an 8-byte qword and a multi-string. read maps all of
    // them to RegType::Other.
    raw_set("binary", REG_BINARY, binary, sizeof binary);
    const std::uint64_t qword = 7;
    raw_set("qword", REG_QWORD, &qword, sizeof qword);
    // The literal holds a, NUL, b, NUL plus the implicit terminator: 5 wide characters, so sizeof
    // gives 10 bytes.
    const wchar_t multi[] = L"a\0b\0";
    raw_set("multi", REG_MULTI_SZ, multi, sizeof multi);
    for (const char* name : {"binary", "qword", "multi"}) {
        auto value = registry_.read(hive, key_, name);
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(value->type, RegType::Other) << name;
    }
}

TEST_P(Win32RegistryTest, StringsWithoutTerminatorAndExpandStrings) {
    const wchar_t bare[] = {L'a', L'b', L'c'};  // stored without its terminating zero
    // 3 wide characters give 6 bytes, so read must stop at the stored size instead of looking for
    // a NUL.
    raw_set("bare", REG_SZ, bare, sizeof bare);
    EXPECT_EQ(registry_.read(GetParam(), key_, "bare")->text, "abc");
    const wchar_t expand[] = L"%SystemRoot%\\x";
    // sizeof includes the terminating NUL here, unlike the bare case.
    raw_set("expand", REG_EXPAND_SZ, expand, sizeof expand);
    auto value = registry_.read(GetParam(), key_, "expand");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, RegType::String);
    EXPECT_EQ(value->text, "%SystemRoot%\\x");  // not expanded
}

TEST_P(Win32RegistryTest, MissingValuesAndKeys) {
    const Hive hive = GetParam();
    // SetUp only chose the name, so at this point the key itself does not exist yet.
    EXPECT_FALSE(registry_.read(hive, key_, "acltime"));  // key missing
    EXPECT_FALSE(registry_.delete_value(hive, key_, "acltime"));
    // Listing a missing key yields an empty list, not a failure.
    EXPECT_TRUE(registry_.subkeys(hive, key_).empty());
    ASSERT_TRUE(registry_.create_key(hive, key_));
    // create_key reports success when the key is already there.
    EXPECT_TRUE(registry_.create_key(hive, key_));  // again: already there
    EXPECT_FALSE(registry_.read(hive, key_, "acltime"));  // value missing
    ASSERT_TRUE(registry_.write_string(hive, key_, "acltime", "180"));
    EXPECT_TRUE(registry_.delete_value(hive, key_, "acltime"));
    EXPECT_FALSE(registry_.read(hive, key_, "acltime"));
}

TEST_P(Win32RegistryTest, NestedKeysLeadingBackslashAndSubkeys) {
    const Hive hive = GetParam();
    ASSERT_TRUE(registry_.create_key(hive, key_ + "\\一\\deeper"));
    // The expected names show that one leading backslash is stripped, so both spellings address
    // the same key.
    ASSERT_TRUE(registry_.create_key(hive, "\\" + key_ + "\\two"));  // one leading "\" is dropped
    EXPECT_TRUE(registry_.key_exists(hive, "\\" + key_ + "\\一"));
    // Only direct children are listed; "deeper" sits under 一 and is absent.
    auto names = registry_.subkeys(hive, key_);
    std::sort(names.begin(), names.end());
    // std::string compares bytes as unsigned, so the UTF-8 bytes of 一 sort after "two".
    EXPECT_EQ(names, (std::vector<std::string>{"two", "一"}));
}

// The name generator gives the two instances the readable suffixes HKCU and HKLM.
INSTANTIATE_TEST_SUITE_P(Hives, Win32RegistryTest, ::testing::Values(Hive::CurrentUser, Hive::LocalMachine),
                         [](const auto& param_info) { return param_info.param == Hive::CurrentUser ? "HKCU" : "HKLM"; });

}  // namespace
}  // namespace qz::win32
