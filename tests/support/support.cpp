/*
 * Test support: a table-driven UTF-8 text mapper, a plain MD5 that can be told to fail, and
 * SimWorld, which wires every simulated port into one app. SimWorld's constructor points each port
 * at its own simulated member and routes loop errors into errors. Its destructor turns every
 * recorded error into a test failure, so a test fails if anything was swallowed.
 */
#include "support/support.hpp"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace qz::test {

// Walks the text one UTF-8 character at a time, taking each length from the lead byte, and
// replaces each character found in the table; all others, ASCII included, pass through.
std::string TableMapper::to_traditional(std::string_view utf8) const {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"动", "動"}, {"态", "態"}, {"户", "戶"}, {"端", "端"}, {"连", "連"}, {"接", "接"}, {"线", "線"},
        {"间", "間"}, {"时", "時"}, {"隔", "隔"}, {"为", "為"}, {"简", "簡"}, {"体", "體"}, {"语", "語"},
        {"言", "言"}, {"码", "碼"}, {"记", "記"}, {"帐", "帳"}, {"册", "冊"}, {"值", "值"}, {"关", "關"},
        {"闭", "閉"}, {"录", "錄"}, {"欢", "歡"}, {"迎", "迎"}, {"网", "網"}, {"络", "絡"}, {"启", "啟"},
        {"断", "斷"}, {"开", "開"}, {"区", "區"}, {"设", "設"}, {"置", "置"}, {"节", "節"}, {"点", "點"},
        {"于", "於"}, {"能", "能"}, {"为", "為"}, {"热", "熱"}, {"键", "鍵"}, {"自", "自"}, {"换", "換"},
        {"拨", "撥"}, {"务", "務"}, {"请", "請"}, {"试", "試"}, {"质", "質"}, {"量", "量"}, {"差", "差"},
        {"新", "新"}, {"钟", "鐘"}, {"秒", "秒"}, {"发", "發"}, {"现", "現"}, {"错", "錯"}, {"误", "誤"},
        {"过", "過"}, {"期", "期"}, {"测", "測"}, {"速", "速"}, {"级", "級"}, {"载", "載"}, {"将", "將"},
        {"确", "確"}, {"认", "認"}, {"刷", "刷"}, {"显", "顯"}, {"示", "示"}, {"主", "主"}, {"面", "面"},
        {"退", "退"}, {"出", "出"}, {"复", "複"}, {"制", "製"}, {"称", "稱"}, {"用", "用"}, {"须", "須"},
        {"知", "知"}, {"闻", "聞"}, {"问", "問"}, {"题", "題"}, {"程", "程"}, {"帮", "幫"}, {"助", "助"},
        {"止", "止"}, {"禁", "禁"}, {"状", "狀"}, {"单", "單"}, {"个", "個"}, {"批", "批"}, {"索", "索"},
        {"搜", "搜"}, {"线", "線"}, {"延", "延"}, {"强", "強"}, {"加", "加"}, {"密", "密"}, {"模", "模"},
        {"式", "式"}, {"二", "二"}, {"路", "路"}, {"由", "由"}, {"全", "全"}, {"局", "局"}, {"缓", "緩"},
        {"存", "存"}, {"清", "清"}, {"理", "理"}, {"动", "動"},
    };
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t len = 1;
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // A lead byte of 0xF0 and up starts four bytes, 0xE0 three, 0xC0 two; any lower byte,
        // whether ASCII or a stray continuation byte, counts as one.
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        // substr stops at the end of the text, so a cut-off sequence is copied as it is.
        std::string_view ch = utf8.substr(i, len);
        std::string_view mapped = ch;
        // A linear scan that takes the first match; pairs repeated in the table map the same way,
        // and several pairs map a character to itself.
        for (auto& [s, t] : table)
            if (s == ch) {
                mapped = t;
                break;
            }
        out += mapped;
        i += len;
    }
    return out;
}

namespace {
// Per-step left-rotation counts: four values per round, each set repeated four times across the 64
// steps.
constexpr std::uint32_t kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
// c always comes from kS, 4 to 23, so neither shift reaches 32.
std::uint32_t rotl(std::uint32_t x, std::uint32_t c) { return (x << c) | (x >> (32 - c)); }
}  // namespace

std::optional<Md5Digest> PlainMd5::digest(std::string_view bytes) const {
    // A failing instance answers nothing before doing any work, for tests of the failure path.
    if (failing) return std::nullopt;
    std::uint32_t K[64];
    for (int i = 0; i < 64; ++i) {
        // Step constants are floor(|sin(i + 1)| × 2^32); the product stays below 2^32, so the cast
        // keeps just the whole part.
        double v = std::abs(std::sin(static_cast<double>(i + 1))) * 4294967296.0;
        K[i] = static_cast<std::uint32_t>(v);
    }
    std::string msg(bytes);
    std::uint64_t bit_len = static_cast<std::uint64_t>(bytes.size()) * 8;
    // Padding adds one 0x80 byte, then zeros up to 56 mod 64, then the bit length in 8
    // little-endian bytes. An empty or 55-byte input becomes one 64-byte block; 56 bytes become
    // two (57 padded to 120, plus 8).
    msg += static_cast<char>(0x80);
    while (msg.size() % 64 != 56) msg += '\0';
    for (int i = 0; i < 8; ++i) msg += static_cast<char>((bit_len >> (8 * i)) & 0xFF);
    std::uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
    for (std::size_t off = 0; off < msg.size(); off += 64) {
        std::uint32_t M[16];
        for (int i = 0; i < 16; ++i) {
            M[i] = 0;
            // Each block is read as sixteen little-endian 32-bit words.
            for (int b = 0; b < 4; ++b) M[i] |= static_cast<std::uint32_t>(static_cast<unsigned char>(msg[off + i * 4 + b])) << (8 * b);
        }
        std::uint32_t A = a0, B = b0, C = c0, D = d0;
        for (std::uint32_t i = 0; i < 64; ++i) {
            std::uint32_t F, g;
            // The four rounds differ in their mixing function and in which word g each step takes.
            if (i < 16) { F = (B & C) | (~B & D); g = i; }
            else if (i < 32) { F = (D & B) | (~D & C); g = (5 * i + 1) % 16; }
            else if (i < 48) { F = B ^ C ^ D; g = (3 * i + 5) % 16; }
            else { F = C ^ (B | ~D); g = (7 * i) % 16; }
            F = F + A + K[i] + M[g];
            // The registers rotate, and only B takes the new value.
            A = D; D = C; C = B;
            B = B + rotl(F, kS[i]);
        }
        // The block's result is added to the running state, so the blocks chain in order.
        a0 += A; b0 += B; c0 += C; d0 += D;
    }
    std::array<std::uint8_t, 16> out{};
    std::uint32_t words[4] = {a0, b0, c0, d0};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) out[w * 4 + b] = static_cast<std::uint8_t>((words[w] >> (8 * b)) & 0xFF);
    return out;
}

// timers is built on loop, and app on state, the profile, ports, main and timers, so those members
// need to be declared before timers and app; ports is only filled in the body.
SimWorld::SimWorld() : timers(loop), app{state, build_profile(), ports, main, timers} {
    ports.loop = &loop;
    ports.registry = &registry;
    ports.http = &http;
    ports.textmap = &textmap;
    ports.md5 = &md5;
    ports.codec = &codec;
    ports.files = &files;
    ports.shell = &shell;
    ports.process = &process;
    ports.dialogs = &dialogs;
    ports.tray = &tray;
    ports.hotkeys = &hotkeys;
    ports.clipboard = &clipboard;
    ports.windows = &windows;
    ports.iphelper = &iphelper;
    ports.services = &services;
    // The single services simulation also answers as the process list.
    ports.processes = &services;
    ports.browser_cache = &browser_cache;
    ports.ras = &ras;
    ports.identity = &identity;
    ports.errors = &errors;
    // Errors the loop catches are recorded in errors, which the destructor checks.
    loop.set_error_report(&errors);
    state.ProgramDir = "C:\\Program Files\\qzadsl\\";
}

SimWorld::~SimWorld() {
    // Any error left in errors at teardown fails the test that caused it, naming where it was
    // caught.
    for (const Fault& f : errors.entries()) ADD_FAILURE() << "swallowed in " << f.where << ": " << f.what;
}

}  // namespace qz::test
