/*
 * Checks that a plain Windows API call works in this process: the active code page is nonzero.
 */
#include <gtest/gtest.h>
#include <windows.h>

TEST(WineSmoke, RunsAWindowsProgram) { EXPECT_NE(GetACP(), 0u); }
