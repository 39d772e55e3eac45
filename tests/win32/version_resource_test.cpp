// The version block of both programs as Windows reads it back: version
// 16.8.0.0, product name, description and company; and the icons drawn at
// build time are in the program at every size.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/win32/icon_ids.h"
#include "ui/win32/wide.hpp"

namespace qz {
namespace {

// Reads one string from the version block under the fixed translation key in the path; a missing
// translation or name gives an empty string, so the checks below fail with a plain mismatch and do
// not crash.
std::wstring query(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value) return {};
    // The pointer points into block, so the string is copied here before block goes away; the
    // returned length is not used and the value's terminator ends the copy.
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(VersionResource, BothProgramsCarryVersionProductAndIcons) {
    // The executables are found under this folder, so the test cannot run without it.
    const char* build = std::getenv("QZ_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "run by ctest, which names the build folder";
    struct Case {
        const char* exe;
        const wchar_t* original_name;
    } cases[] = {{"qzadsl.exe", L"qzadsl.exe"}, {"qzadsl-demo.exe", L"qzadsl-demo.exe"}};
    for (const auto& c : cases) {
        const std::wstring path = ui::widen(std::string(build) + "/src/app/" + c.exe);
        DWORD ignored = 0;
        // Zero means the file is missing or has no version resource.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << c.exe << " has no version block (built?)";
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data())) << c.exe;

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root path "\\" returns the fixed-size VS_FIXEDFILEINFO, not a string.
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) << c.exe;
        // MAKELONG puts 16 in the high word and 8 in the low word, giving 0x00100008, which is
        // 16.8.
        EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(8, 16)) << c.exe;
        // The low dword holds the last two parts, so 0 here means .0.0.
        EXPECT_EQ(fixed->dwFileVersionLS, 0u) << c.exe;
        EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(8, 16)) << c.exe;
        EXPECT_EQ(query(block, L"FileVersion"), L"16.8.0.0") << c.exe;
        EXPECT_EQ(query(block, L"ProductVersion"), L"16.8.0.0") << c.exe;
        EXPECT_EQ(query(block, L"ProductName"), L"QZ ADSL Network Client") << c.exe;
        EXPECT_FALSE(query(block, L"FileDescription").empty()) << c.exe;
        EXPECT_FALSE(query(block, L"CompanyName").empty()) << c.exe;
        EXPECT_EQ(query(block, L"OriginalFilename"), c.original_name) << c.exe;

        // The icons, each size as drawn (not scaled from another size).
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << c.exe;
        // Each size is looked up separately, so a missing size is named in the failure message.
        for (int px : {16, 20, 24, 32, 40, 48, 64, 256}) {
            HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(QZ_ICON_APP), MAKEINTRESOURCEW(14));   // RT_GROUP_ICON
            ASSERT_NE(group, nullptr) << c.exe;
            auto* dir = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
            // This picks the directory entry closest to px. If a size was never drawn, a
            // neighbouring entry comes back and the width check below fails.
            const int id = LookupIconIdFromDirectoryEx(dir, TRUE, px, px, LR_DEFAULTCOLOR);
            HRSRC entry = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));   // RT_ICON
            ASSERT_NE(entry, nullptr) << c.exe << " " << px;
            auto* bits = static_cast<BYTE*>(LockResource(LoadResource(module, entry)));
            int width = 0;
            // The PNG width is big-endian at byte 16, after the 8-byte signature and the IHDR
            // length and type fields.
            if (bits[0] == 0x89 && bits[1] == 'P') {   // a PNG entry: width in its header
                width = (bits[16] << 24) | (bits[17] << 16) | (bits[18] << 8) | bits[19];
            } else {
                // For a bitmap entry, biWidth is the icon's width. Its height also counts the
                // mask, so height is not used.
                width = reinterpret_cast<const BITMAPINFOHEADER*>(bits)->biWidth;
            }
            EXPECT_EQ(width, px) << c.exe << ": the icon at " << px << " px";
        }
        // The tray icons are only checked to exist as icon groups; their sizes are not checked.
        for (int id : {QZ_ICON_TRAY_IDLE, QZ_ICON_TRAY_DIALLING_1, QZ_ICON_TRAY_DIALLING_2, QZ_ICON_TRAY_DIALLING_3,
                       QZ_ICON_TRAY_CONNECTED})
            EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14)), nullptr) << c.exe << " " << id;
        FreeLibrary(module);
    }
}

}  // namespace
}  // namespace qz
