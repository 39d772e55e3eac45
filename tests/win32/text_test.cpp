/*
 * Tests three Windows text helpers against known outputs: an MD5 digest made through a named
 * provider algorithm, a Simplified-to-Traditional Chinese mapper, and a codec that decodes bytes
 * in a named charset to UTF-8 through a Windows code page. Each test builds its helper, runs a
 * table of cases and compares each result with the expected one. Some checks depend on the host.
 * Under Wine the Chinese mapping leaves the text unchanged, and ANSI code page 936 decides whether
 * mislabelled GBK reads as Chinese.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/text.hpp"
#include "win32_support.hpp"

namespace qz::win32 {
namespace {

// Each case pairs input bytes with the expected lowercase hex digest. The embedded NUL checks that
// the string's length, not a terminator, bounds the input, and the million-byte case checks that
// long input is hashed whole.
TEST(BcryptMd5, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"中文", "a7bac2239fcdcb3a067903d8077c4a07"},  // UTF-8 bytes
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    // One object hashes every case, so digest must carry nothing from one input over to the next.
    BcryptMd5 md5;
    for (const auto& c : cases)
        EXPECT_EQ(test::hex(md5.digest(c.input).value_or(Md5Digest{})), c.digest) << c.input.substr(0, 20);
}

// A provider that cannot open the algorithm, or opens one that is no hash, is
// a failure the caller sees: never a digest of zeros.
TEST(BcryptMd5, ProviderFailureGivesNoDigest) {
    // One name no provider knows and one that names a cipher rather than a hash. Both must give
    // nullopt, from digest and from md5hex alike.
    for (const wchar_t* algorithm : {L"NO-SUCH-HASH", L"AES"}) {
        BcryptMd5 md5(algorithm);
        EXPECT_EQ(md5.digest("abc"), std::nullopt);
        EXPECT_EQ(md5hex(md5, "abc"), std::nullopt);
    }
}

TEST(LcMapTextMapper, KeepsTheLengthAndMapsOutsideWine) {
    LcMapTextMapper mapper;
    struct Case {
        const char* simplified;
        const char* traditional;
    };
    const Case cases[] = {
        {"", ""},
        {"abc 123", "abc 123"},
        {"简体中文", "簡體中文"},
        {"连接成功", "連接成功"},
        {"𠀀自动", "𠀀自動"},  // a character outside the BMP counts two units
    };
    const bool wine = test::running_under_wine();
    for (const auto& c : cases) {
        const std::string out = mapper.to_traditional(c.simplified);
        // Lengths are compared in UTF-16 units. For example, "𠀀自动" is four units (a surrogate pair
        // plus two) going in and coming out.
        EXPECT_EQ(widen(out).size(), widen(c.simplified).size()) << c.simplified;
        // Wine's LCMapStringW returns the text unchanged for this mapping.
        if (!wine) {
            EXPECT_EQ(out, c.traditional) << c.simplified;
        }
    }
    // The skip comes after the loop, so the length checks still run under Wine.
    if (wine) GTEST_SKIP() << "under Wine the Traditional mapping is not implemented; only the length is checked";
}

TEST(Win32Codec, CharsetNamesMapToCodePages) {
    struct Case {
        const char* charset;
        unsigned code_page;
    };
    // Names are matched without case and with spaces and quotes trimmed, and a full Content-Type
    // value is read by its charset parameter. Empty or unknown names give CP_ACP.
    const Case cases[] = {
        {"", CP_ACP},          {"gbk", 936},        {"GB2312", 936},
        {" gb2312 ", 936},     {"\"GBK\"", 936},    {"big5", 950},
        {"Big5", 950},         {"utf-8", 65001},    {"UTF8", 65001},
        {"gb18030", 54936},    {"iso-8859-1", 28591}, {"x-unknown", CP_ACP},
        {"text/html; charset=gb2312", 936},         {"text/html;charset=\"utf-8\"", 65001},
        {"text/plain; charset=big5; format=flowed", 950},
    };
    for (const auto& c : cases) EXPECT_EQ(Win32Codec::code_page_of(c.charset), c.code_page) << c.charset;
}

TEST(Win32Codec, DecodesCodePagesToUtf8) {
    struct Case {
        std::string bytes;
        const char* charset;
        const char* utf8;
    };
    const Case cases[] = {
        {"\xD6\xD0\xCE\xC4", "gbk", "中文"},
        {"\xD6\xD0\xCE\xC4", "gb2312", "中文"},
        {"\xA4\xA4\xA4\xE5", "big5", "中文"},
        {"\xC2\xB2\xC5\xE9", "big5", "簡體"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "utf-8", "中文"},
        {"ok|1|2", "gbk", "ok|1|2"},
        {"ok", "", "ok"},
        {"", "gbk", ""},
        {"caf\xE9", "iso-8859-1", "café"},
    };
    Win32Codec codec;
    // The cases include ASCII passing through gbk, empty input, and the Latin-1 byte E9 decoding
    // to é.
    for (const auto& c : cases) EXPECT_EQ(codec.to_utf8(c.bytes, c.charset), c.utf8) << c.charset << " " << c.utf8;
}

// Bytes that are not valid in the charset the reply names are read in the
// ANSI code page: GBK labelled UTF-8 still reads as Chinese on a Chinese
// system.
TEST(Win32Codec, BytesInvalidInTheNamedCharsetAreReadInTheAnsiCodePage) {
    Win32Codec codec;
    for (const char* bytes : {"\xD6\xD0\xCE\xC4", "bad \xFF end"}) {
        // These bytes are not valid UTF-8, so the result must equal the ANSI decoding and contain
        // no replacement character (EF BF BD).
        const std::string got = codec.to_utf8(bytes, "utf-8");
        EXPECT_EQ(got, codec.to_utf8(bytes, "")) << bytes;
        EXPECT_EQ(got.find("\xEF\xBF\xBD"), std::string::npos) << bytes;
    }
    // Only where the ANSI page is 936 does that fallback yield the Chinese text.
    if (GetACP() == 936) {
        EXPECT_EQ(codec.to_utf8("\xD6\xD0\xCE\xC4", "utf-8"), "中文");
    }
}

TEST(Win32Codec, EmptyOrUnknownCharsetUsesTheAnsiCodePage) {
    Win32Codec codec;
    // On other hosts the test is skipped rather than failed.
    if (GetACP() != 936) GTEST_SKIP() << "the ANSI code page here is " << GetACP() << ", not 936";
    EXPECT_EQ(codec.to_utf8("\xD6\xD0\xCE\xC4", ""), "中文");
    EXPECT_EQ(codec.to_utf8("\xD6\xD0\xCE\xC4", "x-unknown"), "中文");
}

}  // namespace
}  // namespace qz::win32
