#pragma once
// Who and what the client runs on: the Windows user's security identifier
// from an access token, the computer's NetBIOS name, and whether Windows is
// 64-bit. Win32: the token, computer-name and system-information functions.
// Simulated: fixed values a test sets. (The adapters' hardware addresses come
// through the IpHelper port; the product name is a registry value.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qz {

// A security identifier in parts, as the token holds it.
struct SidParts {
    std::uint8_t revision = 1;
    std::array<std::uint8_t, 6> authority{};   // identifier authority, most significant byte first
    std::vector<std::uint32_t> sub_authorities;
};

// Windows error codes the identity functions report.
inline constexpr std::uint32_t kErrorNoToken = 1008;            // ERROR_NO_TOKEN
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
inline constexpr std::uint32_t kErrorInvalidSid = 1337;         // ERROR_INVALID_SID

enum class TokenSource { Thread, Process };

// The user of one token: the SID, or the error that stopped the reading.
struct TokenUser {
    std::optional<SidParts> sid;
    std::uint32_t error = 0;
};

class MachineIdentity {
public:
    virtual ~MachineIdentity() = default;
    // The user of the current thread's own token (error kErrorNoToken when the
    // thread has none) or of the process token; the token is opened for query
    // only and closed again.
    virtual TokenUser token_user(TokenSource source) = 0;
    // The NetBIOS computer name (at most 15 characters); empty when unknown.
    virtual std::string computer_name() = 0;
    // Windows is 64-bit.
    virtual bool is_os64() = 0;
};

}  // namespace qz
