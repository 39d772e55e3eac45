#pragma once
// The identity port on Windows: the token user through OpenThreadToken /
// OpenProcessToken and GetTokenInformation(TokenUser), the NetBIOS name
// through GetComputerNameW, the bitness through IsWow64Process and
// GetNativeSystemInfo (looked up at run time).
#include "ports/identity.hpp"

namespace qz::win32 {

class Win32Identity : public MachineIdentity {
public:
    TokenUser token_user(TokenSource source) override;
    std::string computer_name() override;
    // True for this 64-bit program, or for a 32-bit one running under WOW64
    // on an x64 or Itanium processor.
    bool is_os64() override;
};

}  // namespace qz::win32
