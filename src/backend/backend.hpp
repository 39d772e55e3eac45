#pragma once
// The HTTP conversation with the service's nodes: endpoint addresses with
// their language variants, form posts with node fallback, node discovery.
// Every call uses a fresh request; a transport failure reads as an empty
// reply and never escapes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/web_address.hpp"
#include "ports/http.hpp"

namespace qz {

struct ClientState;
struct Profile;
struct App;
class TextCodec;

inline constexpr std::string_view kBackendPath = "/sysadmin/useradmin/";

// Endpoint files under kBackendPath.
inline constexpr std::string_view kNetcheckFile = "netcheckqz168.php";
inline constexpr std::string_view kUsercheckFile = "usercheckqz168.php";
inline constexpr std::string_view kVpnlistFile = "vpnlistqz168.php";
inline constexpr std::string_view kFlushVpnlistFile = "flushvpnlistqz168.php";
inline constexpr std::string_view kIpcheckFile = "ipcheckqz168.php";
inline constexpr std::string_view kStatuscheckFile = "statuscheckqz168.php";
inline constexpr std::string_view kStopcheckFile = "stopcheckqz168.php";
inline constexpr std::string_view kRegisterFile = "user_self_new_saveqz168.php";
inline constexpr std::string_view kRechargeFile = "reckon_new_saveqz168.php";
inline constexpr std::string_view kPasswordFile = "mypass_saveqz168.php";

// Read time-outs of the posts.
inline constexpr int kUsercheckTimeoutMs = 2000;
inline constexpr int kIpcheckTimeoutMs = 4000;
inline constexpr int kReportTimeoutMs = 2000;
inline constexpr int kAccountTimeoutMs = 2000;
// A node that does not take the connection within this time counts as down.
inline constexpr int kBackendConnectTimeoutMs = 10000;

// What every post sends, whatever the platform's HTTP stack would say itself.
inline constexpr std::string_view kBackendUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr std::string_view kBackendAccept = "text/html, */*";
inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

// The account check and the two line-list endpoints come in language
// variants: "_en" before ".php" for LangCode 2, "_tw" for 3.
bool has_language_variant(std::string_view file);
std::string language_variant(std::string_view file, int lang);
// "http://" + node + kBackendPath + the file (its variant where it has one).
std::string backendurl(std::string_view node, std::string_view file, int lang);

// One form component: letters, digits and "-._*" as they are, the blank as
// "+", every other byte (UTF-8 of non-ASCII text included) as %XX.
std::string form_urlencode(std::string_view text);
// Field texts "name=value" in list order, each split at its first "=" and
// encoded, joined by "&". A field text without "=" is a name with no value.
std::string form_body(const std::vector<std::string>& fields);
// The request of one post, before the node is chosen.
HttpRequest backend_post_request(std::string url, const std::vector<std::string>& fields, int read_timeout_ms);

// The nodes a post goes to, copied from ClientState on the window thread so
// that the post itself can run on a worker.
struct PostNodes {
    std::string primary, backup;
    int lang = 0;
};
PostNodes post_nodes(const ClientState& state);

// The reply of a post and the node that gave it. answered_by is empty when no
// node answered (the body is then empty too).
struct PostReply {
    std::string body;
    std::string answered_by;
    bool by_backup = false;   // the backup answered after the primary failed
};

// A post to `file` on nodes.primary; with fallback, a failure there (no
// connection, time-out, an error status) is retried once on nodes.backup.
// Touches no ClientState: safe on a worker.
PostReply backend_post(HttpClient& http, const TextCodec& codec, const PostNodes& nodes, std::string_view file,
                       const std::vector<std::string>& fields, int read_timeout_ms, bool fallback);
// Window thread: a backup that answered becomes PrimaryNode for the rest of
// the run.
void adopt_answering_node(ClientState& state, const PostReply& reply);

// A post to `file` on PrimaryNode, on the calling thread. With fallback, a failure there (no
// connection, time-out, an error status) is retried once on BackupNode; when
// that succeeds BackupNode becomes PrimaryNode for the rest of the run. The
// reply body as UTF-8 (the charset the reply names, else the ANSI code page),
// or empty text on failure.
std::string backendpost(ClientState& state, HttpClient& http, const TextCodec& codec, std::string_view file,
                        const std::vector<std::string>& fields, int read_timeout_ms, bool fallback);
std::string backendpost(App& app, std::string_view file, const std::vector<std::string>& fields,
                        int read_timeout_ms, bool fallback);

// The five fields of a discovery reply, as the service sent them (adopt_discovery
// reads the update mode and the interval into their values).
struct DiscoveryReply {
    std::string PublicIp, DirectRouteIp;
    std::string LatestVersion, UpdateMode, StatusIntervalMs;
    std::string node;
    std::string DownloadUrl;
};
// Fields by position after the splitting rule (an empty field shifts the
// later ones left); the shape is not checked.
DiscoveryReply parse_discovery(std::string_view reply);

// A node as discovery may name one: a host (letters, digits, "-", "."; an
// IPv4 address is one) with an optional ":" and port 1..65535; no scheme,
// path, user part, space or anything else. Every later request, the web panes
// and the posted passwords go to "http://" + node + a path.
bool plain_node(std::string_view node);

// The shortest report interval taken from discovery: 30 s. The reports at 4 s
// and 20 s after tunnel-up come anyway; a shorter interval (a forged reply,
// or a slip of the service's) would have every client flood the service. A
// shorter one is no interval: the report timer keeps its own 218 s.
inline constexpr int kMinStatusIntervalMs = 30000;

// A text of the service's shown to the user (the account text, the public
// address): one line of plain text, at most max_chars characters; control
// characters and direction overrides read as a space, a broken UTF-8
// sequence as "?".
std::string shown_service_text(std::string_view text, std::size_t max_chars);
inline constexpr std::size_t kShownServiceTextMax = 200;
// Whether shown_service_text would show the text whole and as it is.
bool shown_as_is(std::string_view text, std::size_t max_chars);

// What discovery found: the nodes and the announced values.
struct Discovery {
    std::string PrimaryNode, BackupNode;
    DiscoveryReply reply;
};
// Asks the first discovery address, then the second. A reply whose node is
// no plain_node counts as an empty one. Nothing when both replies are empty.
// Touches no ClientState: safe on a worker.
std::optional<Discovery> discover(const Profile& profile, HttpClient& http, const TextCodec& codec);
// Window thread: takes over the nodes and the announced values.
void adopt_discovery(ClientState& state, const Discovery& found);

// Asks the first discovery address, then the second; fills PrimaryNode,
// BackupNode and the announced values. False when both replies are empty
// (the state is then left as it was).
bool discovernodes(ClientState& state, const Profile& profile, HttpClient& http, const TextCodec& codec);
bool discovernodes(App& app);


}  // namespace qz
