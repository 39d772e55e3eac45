#pragma once
// The Windows Remote Access Service as the dialling subsystem uses it: one
// phonebook entry per dial in the all-users phonebook, its credentials, the
// asynchronous dial with its notifier, status, hang-up, the active
// connections, the client address of the tunnel and its traffic counters.
//
// Win32: rasapi32 (platform/win32/win32_ras). Simulated: a dialer on the
// event loop's clock, scriptable per server address (platform/sim/sim_ras).
// Every call answers 0 or a RAS error code; none throws.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// RASCONNSTATE values the client looks at, and the status query's "no usable
// connection" (no handle, or a handle that is no longer valid).
inline constexpr std::uint32_t kRasConnected = 0x2000;      // RASCS_Connected, 8192
inline constexpr std::uint32_t kRasDisconnected = 0x2001;   // RASCS_Disconnected, 8193
inline constexpr std::uint32_t kRasNoConnection = 601;      // ERROR_INVALID_PORT_HANDLE

// RASEO_ option bits of an entry that the client sets.
inline constexpr std::uint32_t kRaseoIpHeaderCompression = 0x00000008;
inline constexpr std::uint32_t kRaseoRemoteDefaultGateway = 0x00000010;
inline constexpr std::uint32_t kRaseoSwCompression = 0x00000200;
inline constexpr std::uint32_t kRaseoRequireEncryptedPw = 0x00000400;
inline constexpr std::uint32_t kRaseoRequireDataEncryption = 0x00001000;
inline constexpr std::uint32_t kRaseoRequirePAP = 0x00040000;
inline constexpr std::uint32_t kRaseoCustom = 0x00100000;
inline constexpr std::uint32_t kRaseoPreviewPhoneNumber = 0x00200000;
inline constexpr std::uint32_t kRaseoPreviewUserPw = 0x01000000;
inline constexpr std::uint32_t kRaseoRequireCHAP = 0x08000000;
inline constexpr std::uint32_t kRaseoRequireMsCHAP = 0x10000000;
inline constexpr std::uint32_t kRaseoRequireMsCHAP2 = 0x20000000;
// The two option words the client writes: mode one with enhanced encryption
// (MS-CHAP v2 only), and every other dial (PAP, CHAP, MS-CHAP and v2).
inline constexpr std::uint32_t kRasOptionsEnhanced =
    kRaseoIpHeaderCompression | kRaseoRemoteDefaultGateway | kRaseoSwCompression | kRaseoRequireEncryptedPw |
    kRaseoRequireDataEncryption | kRaseoCustom | kRaseoPreviewPhoneNumber | kRaseoPreviewUserPw |
    kRaseoRequireMsCHAP2;
inline constexpr std::uint32_t kRasOptionsStandard =
    kRasOptionsEnhanced | kRaseoRequirePAP | kRaseoRequireCHAP | kRaseoRequireMsCHAP;
static_assert(kRasOptionsEnhanced == 0x21301618);
static_assert(kRasOptionsStandard == 0x39341618);

// RASET_Vpn, VS_PptpFirst, VS_L2tpOnly, ET_RequireMax, ET_Optional.
inline constexpr std::uint32_t kRasEntryTypeVpn = 2;
inline constexpr std::uint32_t kVpnStrategyPptpFirst = 2;
inline constexpr std::uint32_t kVpnStrategyL2tpOnly = 3;
inline constexpr std::uint32_t kEncryptionRequireMax = 2;
inline constexpr std::uint32_t kEncryptionOptional = 3;

// What the client writes into an entry. The rest of RASENTRY comes from the
// PPP defaults: IP as the only network protocol, PPP framing, dial-all, idle
// disconnect off, entry type VPN.
struct RasEntry {
    std::string device_type = "vpn";
    std::string device_name;            // "WAN Miniport (PPTP)", "WAN 微型端口 (L2TP)", ...
    std::uint32_t vpn_strategy = kVpnStrategyPptpFirst;
    std::string phone_number;           // the plain server address
    std::uint32_t options = kRasOptionsStandard;
    std::uint32_t encryption_type = kEncryptionOptional;
    bool operator==(const RasEntry&) const = default;
};

struct RasCredentials {
    std::string user;
    std::string password;
    bool operator==(const RasCredentials&) const = default;
};

// One active connection (RasEnumConnections).
struct RasActiveConnection {
    std::uint64_t handle = 0;
    std::string entry_name;
    bool operator==(const RasActiveConnection&) const = default;
};

// Traffic counters of a connection: 32-bit, they wrap as the RAS ones do.
struct RasStatistics {
    std::uint32_t bytes_sent = 0;
    std::uint32_t bytes_received = 0;
    bool operator==(const RasStatistics&) const = default;
};

class RasDialer {
public:
    virtual ~RasDialer() = default;

    // What the dial notifier reports, delivered on the window thread: a new
    // RASCONNSTATE, or a dial error code (above 600). The dialling subsystem
    // sets it once.
    using Notifier = std::function<void(std::uint64_t handle, std::uint32_t state_or_error)>;
    virtual void set_notifier(Notifier notifier) = 0;

    // Phonebook of all users.
    virtual std::uint32_t set_entry(std::string_view name, const RasEntry& entry) = 0;
    virtual std::uint32_t set_credentials(std::string_view name, const RasCredentials& credentials) = 0;
    virtual std::uint32_t get_credentials(std::string_view name, RasCredentials& out) = 0;
    // 0: a valid name no entry uses; 183 (already exists) when an entry has
    // it; 123 when it is not a valid entry name (the empty name included).
    virtual std::uint32_t validate_entry_name(std::string_view name) = 0;
    virtual std::uint32_t delete_entry(std::string_view name) = 0;

    // Starts the dial of an entry; the handle is set at once when it starts.
    // Its progress arrives through the notifier.
    virtual std::uint32_t dial(std::string_view name, const RasCredentials& credentials, std::uint64_t& handle) = 0;
    // The connection's state (RASCONNSTATE), its dial error code when the
    // dial failed, or kRasNoConnection when the handle is not usable.
    virtual std::uint32_t status(std::uint64_t handle) = 0;
    virtual std::uint32_t hang_up(std::uint64_t handle) = 0;
    virtual std::vector<RasActiveConnection> active_connections() = 0;

    // The client's address on the tunnel (IP projection), or nothing.
    virtual std::optional<std::string> client_address(std::uint64_t handle) = 0;
    virtual std::optional<RasStatistics> statistics(std::uint64_t handle) = 0;
    // The system's text of a RAS error code (RasGetErrorString), UTF-8.
    virtual std::string error_text(std::uint32_t code) = 0;
};

}  // namespace qz
