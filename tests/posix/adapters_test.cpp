// Linux adapters: Traditional mapping, text decoding, MD5, names and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/text.hpp"
#include "platform/posix/iconv_codec.hpp"
#include "platform/posix/opencc_text_mapper.hpp"
#include "platform/posix/openssl_md5.hpp"
#include "platform/posix/posix_files.hpp"
#include "platform/posix/posix_resolver.hpp"

namespace qz {
namespace {

// ---------------------------------------------------------------- OpenCC

const OpenCcTextMapper& mapper() {
    // A function-local static is built once, on the first call, and all tests in this file share
    // it. C++ makes that first initialization thread-safe, which the many-thread test relies on.
    static const OpenCcTextMapper m;
    return m;
}

TEST(OpenCcMapper, MapsSimplifiedCharacters) {
    // ASSERT ends the test here if the dictionary did not load, because every case below compares
    // against mapped text.
    ASSERT_TRUE(mapper().loaded());
    const std::pair<std::string, std::string> cases[] = {
        {"简体中文", "簡體中文"},
        {"服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试", "服務器繁忙或此時網絡質量差，請重新嘗試連接或稍後再試"},
        {"未连接", "未連接"},
        {"用户名：abc 123", "用戶名：abc 123"},
        {"", ""},
        {"plain ASCII", "plain ASCII"},
    };
    // The empty and ASCII-only rows check that text with nothing to map passes through unchanged.
    // The input is added to a failure's message.
    for (const auto& [in, out] : cases) EXPECT_EQ(mapper().to_traditional(in), out) << in;
}

TEST(OpenCcMapper, KeepsTheUtf16LengthOfEveryCharacter) {
    ASSERT_TRUE(mapper().loaded());
    std::string all;
    // Every code point in U+3000..U+9FFF and U+20000..U+20FFF goes into one string, so whole
    // blocks are mapped at once, on both sides of U+FFFF.
    for (char32_t cp = 0x3000; cp <= 0x9FFF; ++cp) utf8_append(all, cp);
    for (char32_t cp = 0x20000; cp <= 0x20FFF; ++cp) utf8_append(all, cp);
    const std::string mapped = mapper().to_traditional(all);
    // In UTF-16, a code point below 0x10000 counts 1 unit and one above counts 2. Equal totals
    // mean the mapping neither grew nor shrank the text in those units.
    EXPECT_EQ(utf16_length(mapped), utf16_length(all));
    // Character by character, not only in total.
    std::size_t a = 0, b = 0;
    char32_t ca = 0, cb = 0;
    while (a < all.size() && b < mapped.size()) {
        ASSERT_TRUE(utf8_next(all, a, ca));
        ASSERT_TRUE(utf8_next(mapped, b, cb));
        // Each pair must fall on the same side of 0x10000. This catches swaps that cancel out in
        // the totals. On a mismatch the input code point is printed in hex.
        ASSERT_EQ(ca >= 0x10000, cb >= 0x10000) << std::hex << static_cast<unsigned>(ca);
    }
}

TEST(OpenCcMapper, CopiesBrokenBytesAndCharactersOutsideTheBmp) {
    // The input has a lone 0xFF byte, a cut-off two-byte lead, a four-byte sequence and two
    // mappable characters. Only the last character differs in the expected output.
    const std::string text = "\xFF中\xC3 \xF0\x9F\x98\x80国";
    const std::string mapped = mapper().to_traditional(text);
    EXPECT_EQ(mapped, "\xFF中\xC3 \xF0\x9F\x98\x80國");
    EXPECT_EQ(utf16_length(mapped), utf16_length(text));
}

TEST(OpenCcMapper, SafeFromManyThreads) {
    const std::string text = "请稍候，正在向主节点获取连接信息......";
    const std::string expected = mapper().to_traditional(text);
    std::vector<std::thread> threads;
    // Eight threads each map the same text 2000 times through the shared mapper. Any result that
    // differs from the single-thread one bumps an atomic counter, so no lock is needed.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                if (mapper().to_traditional(text) != expected) ++wrong;
        });
    // Joining every thread before the check makes sure all increments are counted.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(OpenCcMapper, MissingDictionaryLeavesTextAsItIs) {
    // A dictionary path that does not exist gives a mapper that reports not loaded and returns its
    // input unchanged instead of failing.
    OpenCcTextMapper none("/nonexistent/STCharacters.ocd2");
    EXPECT_FALSE(none.loaded());
    EXPECT_EQ(none.to_traditional("简体中文"), "简体中文");
}

// ---------------------------------------------------------------- iconv

TEST(IconvCodec, DecodesCharsets) {
    IconvCodec codec;
    struct Case {
        std::string bytes, charset, utf8;
    };
    // Each row holds the input bytes, the charset name passed in and the expected UTF-8. The rows
    // cover an empty name, names in lower case, an unknown name, bad bytes and empty input.
    const Case cases[] = {
        {"\xD6\xD0\xCE\xC4", "", "中文"},                  // system ANSI code page: GBK
        {"\xD6\xD0\xCE\xC4", "GBK", "中文"},
        {"\x81\x40", "gb2312", "丂"},                      // read as GBK, as Windows does
        {"\xA4\xA4\xA4\xE5", "big5", "中文"},
        {"\xE4\xB8\xAD", "utf-8", "中"},
        {"caf\xE9", "iso-8859-1", "café"},
        {"\xD6\xD0", "no-such-charset", "中"},            // unknown name: GBK
        {"ok\xFF" "a", "", "ok\xEF\xBF\xBD" "a"},           // undecodable byte: U+FFFD
        {"ab\xD6", "", "ab\xEF\xBF\xBD"},                  // cut-off sequence at the end
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(codec.to_utf8(c.bytes, c.charset), c.utf8) << c.charset;
}

TEST(IconvCodec, LongTextCrossesTheBuffer) {
    IconvCodec codec;
    std::string gbk, utf8;
    // 5000 repeats give 15000 input bytes and expect 20000 output bytes. This checks that long
    // input decodes whole and in order.
    for (int i = 0; i < 5000; ++i) {
        gbk += "\xD6\xD0" "a";
        utf8 += "中a";
    }
    EXPECT_EQ(codec.to_utf8(gbk, ""), utf8);
}

// ---------------------------------------------------------------- MD5

TEST(OpenSslMd5, KnownVectors) {
    OpenSslMd5 md5;
    // md5hex gives the digest as lowercase hex. The 1000-byte input spans several 64-byte MD5
    // blocks, and the multibyte row hashes the UTF-8 bytes.
    EXPECT_EQ(md5hex(md5, ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5hex(md5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5hex(md5, "中文"), "a7bac2239fcdcb3a067903d8077c4a07");
    EXPECT_EQ(md5hex(md5, std::string(1000, 'a')), "cabe45dcc9ae5b66ba86600cca6b8ba8");
    // A provider without the algorithm is a failure the caller sees.
    OpenSslMd5 missing("NO-SUCH-DIGEST");
    EXPECT_EQ(missing.digest("abc"), std::nullopt);
    EXPECT_EQ(md5hex(missing, "abc"), std::nullopt);
}

// ---------------------------------------------------------------- resolver

TEST(PosixResolver, ResolvesLocalNamesOnly) {
    PosixResolver resolver;
    EXPECT_EQ(resolver.resolve_ipv4("127.0.0.9"), std::optional<std::string>("127.0.0.9"));
    EXPECT_EQ(resolver.resolve_ipv4("localhost"), std::optional<std::string>("127.0.0.1"));
    EXPECT_FALSE(resolver.resolve_ipv4("").has_value());
}

// ---------------------------------------------------------------- files

class PosixFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so templ holds the created folder's path
        // once the call returns non-null.
        char templ[] = "/tmp/qz-files-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::size_t entries() const {
        // Counts entries directly inside the folder. A default-constructed directory_iterator is
        // the end.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }
    std::string dir;
    PosixFiles files;
};

TEST_F(PosixFilesTest, WriteReadReplaceDelete) {
    const std::string path = dir + "/registry.txt";
    EXPECT_FALSE(files.exists(path));
    EXPECT_FALSE(files.read(path).has_value());
    // The content has an embedded NUL and is given with an explicit length of 11, so a write or
    // read that stopped at the NUL fails the next check.
    ASSERT_TRUE(files.write_atomic(path, std::string("first\0bytes", 11)));
    EXPECT_EQ(files.read(path), std::optional<std::string>(std::string("first\0bytes", 11)));
    ASSERT_TRUE(files.write_atomic(path, "second"));
    EXPECT_EQ(files.read(path), std::optional<std::string>("second"));
    EXPECT_EQ(entries(), 1u);  // no temporary file left beside it
    EXPECT_TRUE(files.delete_file(path));
    EXPECT_FALSE(files.exists(path));
    // Deleting a file that no longer exists returns false.
    EXPECT_FALSE(files.delete_file(path));
}

TEST_F(PosixFilesTest, ReplacedFileKeepsItsPermissions) {
    const std::string path = dir + "/route.bat";
    ASSERT_TRUE(files.write_atomic(path, "a"));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(files.write_atomic(path, "b"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking st_mode with 0777 keeps only the permission bits. The 0640 set between the two
    // writes must survive the replacement.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(PosixFilesTest, MissingFolderFailsWithoutLeftovers) {
    // A path inside a missing folder and an empty path both return false. The entry count of 0
    // then shows no temporary file was left behind.
    EXPECT_FALSE(files.write_atomic(dir + "/no/such/folder/file", "x"));
    EXPECT_FALSE(files.write_atomic("", "x"));
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace qz
