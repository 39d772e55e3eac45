/*
 * Builds node addresses and URL-encoded form posts, sends them through the HttpClient port and
 * turns each reply into UTF-8 through the TextCodec port; also reads discovery replies into nodes
 * and announced values. Network work and state changes are split: post_nodes, backend_post and
 * discover read only copied values, while adopt_answering_node and adopt_discovery alone write
 * ClientState. backendpost and discovernodes chain those steps on one thread. walk_shown is the
 * single scanner behind shown_service_text and shown_as_is, so both judge a text by the same
 * rules.
 */
#include "backend/backend.hpp"

#include "core/app.hpp"
#include "core/client_state.hpp"
#include "core/profile.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "core/text.hpp"
#include "ports/text.hpp"

namespace qz {

bool has_language_variant(std::string_view file) {
    return file == kUsercheckFile || file == kVpnlistFile || file == kFlushVpnlistFile;
}

std::string language_variant(std::string_view file, int lang) {
    std::string out(file);
    if (!has_language_variant(file)) return out;
    // Any LangCode other than 2 or 3 gives an empty suffix and so the bare name. Example:
    // usercheckqz168.php with lang 2 becomes usercheckqz168_en.php, the suffix going in before the
    // last ".php".
    const char* suffix = lang == 2 ? "_en" : lang == 3 ? "_tw" : "";
    if (*suffix == '\0') return out;
    const auto dot = out.rfind(".php");
    // A variant file without ".php" is returned unchanged rather than getting the suffix at its
    // end.
    if (dot == std::string::npos) return out;
    out.insert(dot, suffix);
    return out;
}

// The node is pasted in as it is; discover only takes reply nodes that pass plain_node.
std::string backendurl(std::string_view node, std::string_view file, int lang) {
    std::string url = "http://";
    url += node;
    url += kBackendPath;
    url += language_variant(file, lang);
    return url;
}

std::string form_urlencode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Only this set passes unchanged; anything else, '~' included and each byte of a multibyte
        // character, is escaped. Example: "a b&é" becomes "a+b%26%C3%A9".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '*') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble then low nibble, upper-case: byte 0x2F gives "%2F".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// An empty list gives an empty body.
std::string form_body(const std::vector<std::string>& fields) {
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A separator before every field but the first.
        if (i) body += '&';
        const std::string& f = fields[i];
        // Splitting at the first '=' keeps any later '=' in the value: "pw=a=b" becomes
        // "pw=a%3Db".
        const auto eq = f.find('=');
        if (eq == std::string::npos) {
            body += form_urlencode(f);
            continue;
        }
        body += form_urlencode(std::string_view(f).substr(0, eq));
        body += '=';
        body += form_urlencode(std::string_view(f).substr(eq + 1));
    }
    return body;
}

HttpRequest backend_post_request(std::string url, const std::vector<std::string>& fields, int read_timeout_ms) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.headers = {{"Content-Type", std::string(kFormContentType)}, {"Accept", std::string(kBackendAccept)}};
    r.body = form_body(fields);
    r.user_agent = std::string(kBackendUserAgent);
    r.connect_timeout_ms = kBackendConnectTimeoutMs;
    r.read_timeout_ms = read_timeout_ms;
    // A redirect is no answer of the service (a captive portal, say): it
    // reads as a failure, never as the page it points to.
    r.follow_redirects = false;
    return r;
}

namespace {
// Both a transport-level ok and a 2xx status are needed; a 3xx, never followed, fails here too.
bool succeeded(const HttpResponse& r) { return r.ok && r.status >= 200 && r.status <= 299; }
std::string decode(const TextCodec& codec, const HttpResponse& r) {
    // The charset named in the reply's Content-Type steers the conversion.
    return codec.to_utf8(r.body, content_type_charset(r.content_type));
}
}  // namespace

PostNodes post_nodes(const ClientState& state) {
    PostNodes n;
    n.primary = state.PrimaryNode;
    n.backup = state.BackupNode;
    n.lang = state.LangCode;
    return n;
}

PostReply backend_post(HttpClient& http, const TextCodec& codec, const PostNodes& nodes, std::string_view file,
                       const std::vector<std::string>& fields, int read_timeout_ms, bool fallback) {
    PostReply out;
    HttpResponse r =
        http.send(backend_post_request(backendurl(nodes.primary, file, nodes.lang), fields, read_timeout_ms));
    // A primary answer returns at once; by_backup stays false and the backup is never asked.
    if (succeeded(r)) {
        out.body = decode(codec, r);
        out.answered_by = nodes.primary;
        return out;
    }
    // Without fallback a failed primary yields an empty body and an empty answered_by.
    if (!fallback) return out;
    // The same file, fields, language and time-out go to the backup; only the node differs.
    r = http.send(backend_post_request(backendurl(nodes.backup, file, nodes.lang), fields, read_timeout_ms));
    if (!succeeded(r)) return out;
    out.body = decode(codec, r);
    out.answered_by = nodes.backup;
    out.by_backup = true;
    return out;
}

void adopt_answering_node(ClientState& state, const PostReply& reply) {
    // Only a backup answer changes the state, and BackupNode is left as it was, so both fields
    // then name the same node.
    if (reply.by_backup) state.PrimaryNode = reply.answered_by;
}

std::string backendpost(ClientState& state, HttpClient& http, const TextCodec& codec, std::string_view file,
                        const std::vector<std::string>& fields, int read_timeout_ms, bool fallback) {
    PostReply reply = backend_post(http, codec, post_nodes(state), file, fields, read_timeout_ms, fallback);
    adopt_answering_node(state, reply);
    // The reply is local, so its body can be moved out.
    return std::move(reply.body);
}

std::string backendpost(App& app, std::string_view file, const std::vector<std::string>& fields,
                        int read_timeout_ms, bool fallback) {
    return backendpost(app.state, *app.ports.http, *app.ports.codec, file, fields, read_timeout_ms, fallback);
}

DiscoveryReply parse_discovery(std::string_view reply) {
    DiscoveryReply d;
    // Shape as read here: addresses | version fields | node | download part, with "-" splitting
    // the first two; the third version field is not read.
    const auto f = split5(reply, "|");
    const auto addresses = split5(f[0], "-");
    d.PublicIp = addresses[0];
    d.DirectRouteIp = addresses[1];
    const auto version = split5(f[1], "-");
    d.LatestVersion = version[0];
    d.UpdateMode = version[1];
    d.StatusIntervalMs = version[3];
    d.node = f[2];
    d.DownloadUrl = split5(split5(f[3], "(")[0], ")")[0];
    return d;
}

namespace {
// Walks a service text as it is shown, one character at a time: emit gets
// what is shown for it and whether that is the character itself.
template <class Emit>
void walk_shown(std::string_view text, std::size_t max_chars, Emit emit) {
    std::size_t chars = 0;
    // max_chars counts shown characters, not bytes, so the cut never splits a UTF-8 sequence.
    for (std::size_t i = 0; i < text.size() && chars < max_chars;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // one UTF-8 sequence; a broken one is a single byte shown as "?"
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool whole = len != 0 && i + len <= text.size();
        // Every following byte must be 10xxxxxx; a sequence cut off by the end of the text already
        // failed the bound check above.
        for (std::size_t k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
        if (!whole) {
            emit(std::string_view("?"), false);
            // Only one byte is consumed, so the walk resyncs at the next one: "\xC3" followed by
            // "A" shows as "?A".
            ++i;
        } else if (len == 1) {
            // line breaks, tabs and other control characters read as one space
            const bool control = c < 0x20 || c == 0x7f;
            emit(control ? std::string_view(" ") : text.substr(i, 1), !control);
            i += 1;
        } else {
            const std::string_view seq = text.substr(i, len);
            // C1 controls (U+0080..U+009F) and the bidirectional overrides
            // (U+202A..U+202E, U+2066..U+2069) would change what is shown
            const bool c1 = len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            const bool bidi = seq == "\xE2\x80\xAA" || seq == "\xE2\x80\xAB" || seq == "\xE2\x80\xAC" ||
                              seq == "\xE2\x80\xAD" || seq == "\xE2\x80\xAE" || seq == "\xE2\x81\xA6" ||
                              seq == "\xE2\x81\xA7" || seq == "\xE2\x81\xA8" || seq == "\xE2\x81\xA9";
            emit((c1 || bidi) ? std::string_view(" ") : seq, !(c1 || bidi));
            i += len;
        }
        // Every emit, replaced or not, counts as one shown character.
        ++chars;
    }
}
}  // namespace

std::string shown_service_text(std::string_view text, std::size_t max_chars) {
    std::string out;
    // The as-is flag is ignored; only the shown pieces are joined.
    walk_shown(text, max_chars, [&](std::string_view piece, bool) { out += piece; });
    return out;
}

bool shown_as_is(std::string_view text, std::size_t max_chars) {
    bool same = true;
    std::size_t used = 0;
    walk_shown(text, max_chars, [&](std::string_view piece, bool itself) {
        same = same && itself;
        used += piece.size();
    });
    // used reaches text.size() only when the walk got to the end, so a text longer than max_chars
    // is not as-is even if every character was itself. An empty text is as-is.
    return same && used == text.size();
}

bool plain_node(std::string_view node) {
    // host, or host ":" port: every later address is "http://" + node + a
    // path, so a scheme, a path, a user part or a space would send the
    // requests (and the posted passwords) somewhere else than a node.
    if (node.empty() || node.size() > 255) return false;
    // Only the first colon splits; a second one lands in the port and fails the digit check, so
    // IPv6 literals are refused.
    const auto colon = node.find(':');
    const std::string_view host = node.substr(0, colon);
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = node.substr(colon + 1);
    // At most five digits keeps the value below 100000, so the sum cannot overflow; "0" and
    // "65536" are refused, "080" is taken as 80.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value >= 1 && value <= 65535;
}

std::optional<Discovery> discover(const Profile& profile, HttpClient& http, const TextCodec& codec) {
    // A reply whose node is no plain host[:port] counts as no reply: the
    // built-in nodes stay, and nothing of that reply is taken.
    Discovery found;
    // An empty reply, including a transport failure, moves on to the second address.
    std::string reply = httpget(http, codec, profile.first_discovery_url());
    if (!reply.empty()) {
        found.reply = parse_discovery(reply);
        if (plain_node(found.reply.node)) {
            // From the first address the reply's node leads and the profile's second host backs
            // it; from the second address the roles swap.
            found.PrimaryNode = found.reply.node;
            found.BackupNode = profile.second_node_host;
            return found;
        }
    }
    // Also reached when the first reply's node fails plain_node; found.reply is then overwritten.
    reply = httpget(http, codec, profile.second_discovery_url());
    if (reply.empty()) return std::nullopt;
    found.reply = parse_discovery(reply);
    if (!plain_node(found.reply.node)) return std::nullopt;
    found.PrimaryNode = profile.second_node_host;
    found.BackupNode = found.reply.node;
    return found;
}

void adopt_discovery(ClientState& state, const Discovery& found) {
    const DiscoveryReply& d = found.reply;
    state.PrimaryNode = found.PrimaryNode;
    state.BackupNode = found.BackupNode;
    state.PublicIp = d.PublicIp;
    state.DirectRouteIp = d.DirectRouteIp;
    state.LatestVersion = d.LatestVersion;
    // Only "3" forces the download; every other mode offers it.
    state.UpdateMode = d.UpdateMode == "3" ? UpdateKind::Forced : UpdateKind::Offered;
    // An interval the report timer cannot take, or one shorter than
    // kMinStatusIntervalMs, is no interval: the timer keeps its own.
    const auto ms = setting_number(d.StatusIntervalMs);
    // Example: "60000" is kept; "20000" is below kMinStatusIntervalMs and becomes nullopt, as does
    // any text setting_number does not accept.
    state.StatusIntervalMs = ms && *ms >= kMinStatusIntervalMs ? ms : std::nullopt;
    state.DownloadUrl = d.DownloadUrl;
}

bool discovernodes(ClientState& state, const Profile& profile, HttpClient& http, const TextCodec& codec) {
    auto found = discover(profile, http, codec);
    // When both addresses fail, nothing in the state is touched.
    if (!found) return false;
    adopt_discovery(state, *found);
    return true;
}

bool discovernodes(App& app) {
    return discovernodes(app.state, app.profile, *app.ports.http, *app.ports.codec);
}

}  // namespace qz
