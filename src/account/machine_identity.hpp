#pragma once
// The four values the registration sends to identify the computer and the
// Windows user: the user's SID as text, the MAC address of the adapter that
// carries the first route, the computer name, and the Windows product name
// with its bitness.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ports/identity.hpp"

namespace qz {

class IpHelper;
class Registry;

// A SID the system would accept: revision 1 and at most 15 sub-authorities.
bool sid_valid(const SidParts& sid);

// The bytes a SID text needs in a buffer of UTF-16 characters:
// 56 + 24 per sub-authority.
std::size_t sid_text_bytes(const SidParts& sid);

struct SidText {
    bool ok = false;
    std::string text;             // "S-1-5-21-...", when ok
    std::uint32_t error = 0;      // kErrorInvalidSid or kErrorInsufficientBuffer
    std::size_t needed_bytes = 0; // with kErrorInsufficientBuffer
};
// sidtotext: "S-1-", the identifier authority (decimal from its low four
// bytes when the top two are zero, else "0x" and twelve upper-case hex
// digits), then "-" and each sub-authority in decimal. Fails on an invalid
// SID, and with kErrorInsufficientBuffer (reporting the size needed) when the
// buffer of buffer_bytes is too small.
SidText sidtotext(const SidParts& sid, std::size_t buffer_bytes);

// The buffer getusersid offers: 261 UTF-16 characters.
inline constexpr std::size_t kUserSidBufferBytes = 522;

// getusersid: the SID text of the current thread's token user, or of the
// process token's when the thread has no token of its own; empty on any other
// failure.
std::string getusersid(MachineIdentity& identity);

// Six (or however many the adapter has) two-digit upper-case hexadecimal
// bytes joined by "-"; "00-00-00-00-00-00" for an adapter without one.
std::string mac_text(const std::vector<std::uint8_t>& hardware);

// getmacaddress: the hardware address of the first adapter whose first
// gateway is the next hop of the first row of the routing table (sorted by
// destination; normally the default route). Empty when no adapter matches,
// when the routing table is empty or cannot be read, and when the adapter
// list cannot be read.
std::string getmacaddress(IpHelper& iphelper);

// getpcname: the NetBIOS computer name.
std::string getpcname(MachineIdentity& identity);

// getosname: "ProductName" under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion
// (empty when it cannot be read), a blank, then "(64)" or "(32)".
std::string getosname(Registry& registry, MachineIdentity& identity);

}  // namespace qz
