#include "service.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/text.hpp"

#ifndef QZSVC_SOURCE_DIR
// Default base for the demo profile, seed data and pages when the build names no source directory;
// it is taken relative to the working directory.
#define QZSVC_SOURCE_DIR "."
#endif

namespace qzsvc {
namespace fs = std::filesystem;

namespace {

// route matches paths against these by prefix; a path under none of them gets 404.
constexpr const char* kApiPrefix = "/sysadmin/useradmin/";
constexpr const char* kPagePrefix = "/qzclient168/";
constexpr const char* kControlPrefix = "/__control/";

// Status report tokens.
constexpr const char* kTokenOverLimit = "9c41e07a5b3f28d6e1a4c09b7f3e2a17";
constexpr const char* kTokenExpired = "9c41e07a5b3f28d6e1a4c09b7f3e2a15";
constexpr const char* kTokenUsedUp = "9c41e07a5b3f28d6e1a4c09b7f3e2a16";
// Pre-dial check tokens.
constexpr const char* kTokenOwnCredentials = "b7f2o00d0j2tq63a73f9z8e7y0v4u99c";
// These sit between the parts of a pre-dial reply, and which one appears tells the client which
// form follows (issued password or issued user).
constexpr const char* kSeparatorIssued = "5d93c7e0b2a64f18d0e7c3b95a2f6e49";
constexpr const char* kSeparatorIssuedUser = "5d93c7e0b2a64f18d0e7c3b95a2f6e48";

// write_log replaces the values of these form fields by an HMAC unless --log-secrets is given.
const std::set<std::string> kSecretFields = {"Upassword", "Upassword1", "Upassword2", "mycardpass"};

// This order is used for binding, for the startup printout, by roles_of and in ready_json.
const std::vector<std::string> kRoles = {"discovery", "second_node", "account_service", "banner"};

// ok only reports whether the file could be opened; callers drop the text when it is false.
std::string read_file(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Port after the last colon: "host:8080" gives 8080 and "host" with no colon gives 80. "host:" or
// "host:8x" gives -1, because from_chars must consume the whole rest.
int port_part(const std::string& host_port) {
    auto colon = host_port.rfind(':');
    int port = 0;
    if (colon == std::string::npos) return 80;
    auto s = std::string_view(host_port).substr(colon + 1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
    return (ec == std::errc() && p == s.data() + s.size()) ? port : -1;
}

std::string host_part(const std::string& host_port) {
    auto colon = host_port.rfind(':');
    return colon == std::string::npos ? host_port : host_port.substr(0, colon);
}

// Whole-string decimal parse. Empty, partial or out-of-range text becomes 0, so callers cannot
// tell "0" from garbage.
std::int64_t to_int64(const std::string& text) {
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return (ec == std::errc() && p == text.data() + text.size()) ? v : 0;
}

bool is_alnum_name(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Local wall-clock time to the millisecond, used as the time stamp of each request-log line.
std::string now_text() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03d", buf, static_cast<int>(ms));
    return out;
}

// Each thread seeds its own generator once, so concurrent handlers never share generator state.
std::string random_letters(std::size_t n) {
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> d(0, 25);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + d(rng));
    return s;
}

// Endpoint file "usercheckqz168_en.php" -> base "usercheckqz168.php", language "en".
std::pair<std::string, std::string> split_language(const std::string& file) {
    // Only the en and tw variants are known. The suffix must be strictly shorter than the file, so
    // a bare "_en.php" stays as it is, with no language.
    for (const char* lang : {"en", "tw"}) {
        std::string suffix = std::string("_") + lang + ".php";
        if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            return {file.substr(0, file.size() - suffix.size()) + ".php", lang};
    }
    return {file, ""};
}

// The fault key of a path: its file name without a language variant.
std::string fault_key(const std::string& path) {
    // "/sysadmin/useradmin/usercheckqz168_en.php" gives "usercheckqz168.php", so one fault covers
    // every language variant and every folder holding that file name.
    auto slash = path.rfind('/');
    return split_language(slash == std::string::npos ? path : path.substr(slash + 1)).first;
}

// A textual test on the remote address: IPv4 127.x, IPv6 ::1 and IPv4-mapped 127.x.
bool is_loopback(const std::string& addr) {
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

// Directory of the running executable through the /proc link, or "." when the link cannot be read.
std::string exe_dir() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : p.parent_path().string();
}

}  // namespace

// What an endpoint answers; handle turns it into the HTTP response and may reshape it by fault
// mode.
struct Service::Reply {
    int status = 200;
    std::string body;
    std::string content_type;   // empty: text in the configured charset
};

// One HTTP server on one port, serving every role grouped onto that port.
struct Service::Listener {
    int port = 0;                     // actual port once bound
    int requested = 0;                // 0: any free port
    std::vector<std::string> roles;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};

// ---------------------------------------------------------------- options

std::string usage() {
    return "usage: qz-service [--profile FILE] [--data FILE] [--db FILE] [--log FILE] [--pages DIR]\n"
           "                  [--bind ADDRESS] [--port ROLE=PORT]... [--ephemeral] [--ready-file FILE]\n"
           "                  [--log-secrets]\n"
           "ROLE is discovery, second_node, account_service or banner; PORT 0 takes any free port.\n"
           "Without arguments: profile/demo.profile and service/demo-data.ini of the source tree,\n"
           "the database qz-service.db beside the executable and its request log beside the database.\n";
}

// Arguments are read left to right, so a repeated option overwrites the earlier one. An option
// that needs a value fails when it comes last.
std::optional<Options> parse_options(int argc, char** argv, std::string* error) {
    Options o;
    auto fail = [&](const std::string& why) -> std::optional<Options> {
        if (error) *error = why;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a == "--profile") { if (!value(o.profile_path)) return fail("--profile needs a file"); }
        else if (a == "--data") { if (!value(o.data_path)) return fail("--data needs a file"); }
        else if (a == "--db") { if (!value(o.db_path)) return fail("--db needs a file"); }
        else if (a == "--log") { if (!value(o.log_path)) return fail("--log needs a file"); }
        else if (a == "--pages") { if (!value(o.pages_dir)) return fail("--pages needs a folder"); }
        else if (a == "--bind") { if (!value(o.bind)) return fail("--bind needs an address"); }
        else if (a == "--ready-file") { if (!value(o.ready_file)) return fail("--ready-file needs a file"); }
        else if (a == "--ephemeral") { o.ephemeral = true; }
        else if (a == "--log-secrets") { o.log_secrets = true; }
        else if (a == "--port") {
            std::string spec;
            if (!value(spec)) return fail("--port needs ROLE=PORT");
            auto eq = spec.find('=');
            std::string role = spec.substr(0, eq);
            // The colon prefix reuses port_part: "banner=8080" gives 8080, while "banner=" or
            // "banner=x" gives -1. A spec with no '=' is -1 outright.
            int port = eq == std::string::npos ? -1 : port_part(":" + spec.substr(eq + 1));
            if (std::find(kRoles.begin(), kRoles.end(), role) == kRoles.end() || port < 0 || port > 65535)
                return fail("bad --port " + spec);
            o.ports[role] = port;
        } else if (a == "--help" || a == "-h") {
            // An empty error is how main tells a help request from a mistake.
            return fail("");
        } else {
            return fail("unknown argument " + a);
        }
    }
    // Defaults are filled only after all arguments are read, so --db alone also moves the log:
    // --db /tmp/a.db gives /tmp/a-requests.log.
    std::string src = QZSVC_SOURCE_DIR;
    if (o.profile_path.empty()) o.profile_path = src + "/profile/demo.profile";
    if (o.data_path.empty()) o.data_path = src + "/service/demo-data.ini";
    if (o.pages_dir.empty()) o.pages_dir = src + "/service/pages";
    if (o.db_path.empty()) o.db_path = exe_dir() + "/qz-service.db";
    if (o.log_path.empty()) {
        fs::path db(o.db_path);
        o.log_path = (db.parent_path() / (db.stem().string() + "-requests.log")).string();
    }
    return o;
}

// ---------------------------------------------------------------- life cycle

std::unique_ptr<Service> Service::create(const Options& options, std::string* error) {
    // Each failure returns null with error set. The steps run in order (profile, seed data,
    // settings, log key, store, request log), so no step runs after an earlier one failed.
    std::unique_ptr<Service> s(new Service());
    s->options_ = options;
    bool ok = false;
    std::string text = read_file(options.profile_path, &ok);
    if (!ok) { *error = "cannot read profile " + options.profile_path; return nullptr; }
    std::string why;
    auto profile = qz::parse_profile(text, &why);
    if (!profile) { *error = options.profile_path + ": " + why; return nullptr; }
    s->profile_ = *profile;

    text = read_file(options.data_path, &ok);
    if (!ok) { *error = "cannot read data " + options.data_path; return nullptr; }
    auto data = parse_demo_data(text, &why);
    if (!data) { *error = options.data_path + ": " + why; return nullptr; }
    s->data_ = std::move(*data);
    // Settings absent from [service] keep their built-in defaults. node and download_url default
    // to empty, which discovery replaces with addresses built from the profile and the bound
    // ports, and trial_minutes is -1 when its key is absent.
    if (const DataSection* cfg = s->data_.service()) {
        Settings& st = s->settings_;
        st.charset = cfg->get("charset", st.charset);
        st.latest_version = cfg->get("latest_version", st.latest_version);
        st.update_mode = cfg->get("update_mode", st.update_mode);
        st.version_extra = cfg->get("version_extra", st.version_extra);
        st.status_interval_ms = cfg->get("status_interval_ms", st.status_interval_ms);
        st.direct_ip = cfg->get("direct_ip", st.direct_ip);
        st.node = cfg->get("node");
        st.download_url = cfg->get("download_url");
        st.reserved = cfg->get("reserved", st.reserved);
        st.registration_open = cfg->get("registration_open", "yes") == "yes";
        st.trial_days = static_cast<int>(to_int64(cfg->get("trial_days", "1")));
        st.trial_minutes = cfg->has("trial_minutes") ? to_int64(cfg->get("trial_minutes")) : -1;
        st.trial_online_limit = static_cast<int>(to_int64(cfg->get("trial_online_limit", "1")));
        st.session_idle_seconds = static_cast<int>(to_int64(cfg->get("session_idle_seconds", "600")));
        st.demo_user = cfg->get("demo_user");
        st.demo_password = cfg->get("demo_password");
        // A charset is accepted only if from_utf8 turns "A" into "A". This check runs only when a
        // [service] section exists.
        if (from_utf8("A", st.charset) != "A") { *error = "unsupported charset " + st.charset; return nullptr; }
    }

    {
        // The HMAC key for logged secrets is 32 fresh random bytes per run, so digests of the same
        // secret match within one run but not across runs.
        std::random_device rd;
        for (int i = 0; i < 32; ++i) s->log_key_ += static_cast<char>(rd() & 0xff);
    }
    Service* self = s.get();
    // The store's digest callback holds a raw pointer back to this Service. The store is a member
    // of that Service, so the pointer stays valid for the store's whole life.
    s->store_ = Store::open(options.db_path, s->data_, [self](std::string_view t) { return self->md5hex(t); }, error);
    if (!s->store_) return nullptr;

    std::error_code ec;
    fs::path log(options.log_path);
    // A missing log directory is created. An error here is not reported itself; it shows up as the
    // fopen failure below.
    if (log.has_parent_path()) fs::create_directories(log.parent_path(), ec);
    s->log_ = std::fopen(options.log_path.c_str(), "a");
    if (!s->log_) { *error = "cannot open request log " + options.log_path; return nullptr; }
    return s;
}

// stop comes first, so no handler thread can still write to the log when it is closed.
Service::~Service() {
    stop();
    if (log_) std::fclose(log_);
}

// The stand-in answers a request it cannot digest with an error (the HTTP
// server turns the exception into a 500), never with a wrong digest.
std::string Service::md5hex(std::string_view s) const {
    auto hex = qz::md5hex(md5_, s);
    if (!hex) throw std::runtime_error("the MD5 provider failed");
    return *hex;
}

// HMAC-MD5 (RFC 2104) of the text under the run's key.
std::string Service::log_digest(std::string_view s) const {
    // The 32-byte key is XORed into the first 32 bytes of each pad. The remaining bytes stay 0x36
    // and 0x5c, as they would for a zero-padded key.
    std::string ipad(64, '\x36'), opad(64, '\x5c');
    for (std::size_t i = 0; i < log_key_.size() && i < 64; ++i) {
        ipad[i] = static_cast<char>(ipad[i] ^ log_key_[i]);
        opad[i] = static_cast<char>(opad[i] ^ log_key_[i]);
    }
    const auto inner = md5_.digest(ipad + std::string(s));
    if (!inner) throw std::runtime_error("the MD5 provider failed");
    // The outer hash takes the 16 raw inner bytes, not their hex; only the final digest is turned
    // into 32 hex characters.
    const auto outer = md5_.digest(opad + std::string(reinterpret_cast<const char*>(inner->data()), inner->size()));
    if (!outer) throw std::runtime_error("the MD5 provider failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (auto b : *outer) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Works out one listener per distinct key first, then builds and binds each server. Binding here,
// before start, makes every port known and printable before any request is served.
bool Service::bind(std::string* error) {
    const std::map<std::string, std::string> hosts = {
        {"discovery", profile_.discovery_host},
        {"second_node", profile_.second_node_host},
        {"account_service", profile_.account_service_host},
        {"banner", profile_.banner_host},
    };
    // Roles meet on one listener when they end up on the same port.
    std::map<std::string, Listener*> groups;
    for (const auto& role : kRoles) {
        // Every role needs a valid port in the profile, even when --port or --ephemeral replaces
        // it.
        int profile_port = port_part(hosts.at(role));
        if (profile_port <= 0 || profile_port > 65535) {
            *error = "profile: bad port for " + role;
            return false;
        }
        // Keys decide sharing. Roles on the same fixed port share "port:N", and --port ROLE=0
        // gives that role its own "any:ROLE" listener. Under --ephemeral, roles that share a
        // profile port stay together on one free port: discovery and banner both at :80 in the
        // profile give one listener.
        std::string key;
        int requested = profile_port;
        if (auto it = options_.ports.find(role); it != options_.ports.end()) {
            requested = it->second;
            key = requested == 0 ? "any:" + role : "port:" + std::to_string(requested);
        } else if (options_.ephemeral) {
            requested = 0;
            key = "any-profile:" + std::to_string(profile_port);
        } else {
            key = "port:" + std::to_string(profile_port);
        }
        if (!groups.count(key)) {
            auto l = std::make_unique<Listener>();
            l->requested = requested;
            groups[key] = l.get();
            listeners_.push_back(std::move(l));
        }
        groups[key]->roles.push_back(role);
    }
    for (auto& l : listeners_) {
        l->server = std::make_unique<httplib::Server>();
        auto& svr = *l->server;
        svr.set_tcp_nodelay(true);
        // Bodies over 1 MiB (1 << 20 = 1048576 bytes) are refused by the library before handle
        // sees them.
        svr.set_payload_max_length(1 << 20);
        svr.set_keep_alive_timeout(1);
        // The port is this service's alone. The library's default would let a
        // second service (another checkout's tests, on the demo profile's
        // fixed ports) bind it too, and the kernel would then hand each
        // connection to either of them.
        svr.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
        });
        // Sixteen worker threads per listener; a delay or trickle fault holds one worker for its
        // whole duration.
        svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
        Listener* lp = l.get();
        // The lambda reads lp->port when called, not when made. The actual port is set below,
        // after binding and before start.
        auto handler = [this, lp](const httplib::Request& req, httplib::Response& res) { handle(lp->port, req, res); };
        svr.Get(".*", handler);
        svr.Post(".*", handler);
        svr.Put(".*", handler);
        svr.Delete(".*", handler);
        svr.Patch(".*", handler);
        svr.Options(".*", handler);
        // Any exception escaping handle, including an MD5 provider failure, becomes a bare 500.
        svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("error", "text/plain");
        });
        if (l->requested == 0) {
            l->port = svr.bind_to_any_port(options_.bind);
            if (l->port <= 0) { *error = "cannot bind " + options_.bind + " to a free port"; return false; }
        } else {
            if (!svr.bind_to_port(options_.bind, l->requested)) {
                *error = "cannot bind " + options_.bind + ":" + std::to_string(l->requested);
                return false;
            }
            l->port = l->requested;
        }
        // role_ports_ is filled only here, so port_of gives 0 for every role until bind succeeds.
        for (const auto& r : l->roles) role_ports_[r] = l->port;
    }
    return true;
}

void Service::start() {
    for (auto& l : listeners_) {
        httplib::Server* svr = l->server.get();
        // The Listener keeps owning the server. stop clears listeners_ only after joining these
        // threads, so the pointer outlives its thread.
        l->thread = std::thread([svr] { svr->listen_after_bind(); });
    }
}

void Service::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second call after a full stop returns at once. stopping_ is set under the lock before
        // the notify, so a waiter in wait_ms cannot miss it.
        if (stopping_ && listeners_.empty()) return;
        stopping_ = true;
    }
    // Waking wait_ms first ends delay and trickle pauses early, so stopping the servers and
    // joining their threads does not wait out a long fault.
    stop_cv_.notify_all();
    for (auto& l : listeners_)
        if (l->server) l->server->stop();
    for (auto& l : listeners_)
        if (l->thread.joinable()) l->thread.join();
    listeners_.clear();
}

int Service::port_of(const std::string& role) const {
    auto it = role_ports_.find(role);
    return it == role_ports_.end() ? 0 : it->second;
}

// Joins every role on the port with '+', for example "discovery+banner" when both share it; an
// unknown port gives empty text.
std::string Service::roles_of(int port) const {
    std::string out;
    for (const auto& role : kRoles)
        if (port_of(role) == port) out += (out.empty() ? "" : "+") + role;
    return out;
}

// One JSON line for the ready file: the pid, bind address, paths and each role's port in kRoles
// order.
std::string Service::ready_json() const {
    std::string out = "{\"pid\":" + std::to_string(::getpid()) + ",\"bind\":" + json_string(options_.bind) +
                      ",\"db\":" + json_string(options_.db_path) + ",\"log\":" + json_string(options_.log_path) +
                      ",\"ports\":{";
    bool first = true;
    for (const auto& role : kRoles) {
        out += (first ? "" : ",") + json_string(role) + ":" + std::to_string(port_of(role));
        first = false;
    }
    return out + "}}";
}

bool Service::wait_ms(int ms) {
    std::unique_lock lock(mutex_);
    // True when the full time passed, false as soon as stop is requested. The predicate also
    // guards against spurious wake-ups.
    return !stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

// Ends the request's connection without a reply: the socket of this request
// is found by its two ends and shut down, so the client reads nothing at all.
void Service::close_connection(const httplib::Request& req) {
    rlimit rl{};
    // Scans descriptors above stdio, up to the soft open-file limit capped at 65536.
    int max_fd = (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 65536) ? static_cast<int>(rl.rlim_cur) : 65536;
    for (int fd = 3; fd < max_fd; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        auto port_of_addr = [](const sockaddr_storage& a) -> int {
            if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
            if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
            return -1;
        };
        // Only ports are compared: the listener's local port and the client's remote port pick out
        // this request's socket.
        if (port_of_addr(local) == req.local_port && port_of_addr(peer) == req.remote_port) {
            // A zero linger time makes the later close of this socket abortive, so unsent data is
            // dropped and the peer sees a reset.
            linger lg{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// The path's own fault is tried first and the wildcard "*" second; a fault bound to another port
// is skipped for the next key. A positive count drops by one per request and removes the entry at
// zero (count 2: two faulted requests, then normal), while -1 never runs out. A copy is returned
// because the entry may be erased.
std::optional<Fault> Service::take_fault(const std::string& key, int port) {
    std::lock_guard lock(mutex_);
    for (const std::string& k : {key, std::string("*")}) {
        auto it = faults_.find(k);
        if (it == faults_.end()) continue;
        Fault& f = it->second;
        if (f.port != 0 && f.port != port) continue;
        Fault copy = f;
        if (f.remaining > 0 && --f.remaining == 0) faults_.erase(it);
        return copy;
    }
    return std::nullopt;
}

// The whole line is built before the lock is taken, so only the write and flush are serialised.
// Flushing makes each request visible to a log reader at once.
void Service::write_log(int port, const httplib::Request& req, const std::string& query, const Fields* form,
                        int status, const std::string& fault) {
    std::string line = "{\"time\":" + json_string(now_text()) + ",\"port\":" + std::to_string(port) +
                       ",\"node\":" + json_string(roles_of(port)) + ",\"remote\":" + json_string(req.remote_addr) +
                       ",\"method\":" + json_string(req.method) + ",\"path\":" + json_string(req.path) +
                       ",\"query\":" + json_string(query) + ",\"form\":";
    if (form) {
        line += "[";
        for (std::size_t i = 0; i < form->size(); ++i) {
            const auto& [name, value] = (*form)[i];
            std::string shown = value;
            // With secrets hidden, the same password logs as the same "hmac:" value within one
            // run.
            if (!options_.log_secrets && kSecretFields.count(name)) shown = "hmac:" + log_digest(value);
            line += (i ? "," : "") + std::string("[") + json_string(name) + "," + json_string(shown) + "]";
        }
        line += "]";
    } else {
        line += "null";
    }
    line += ",\"user_agent\":" + json_string(req.get_header_value("User-Agent")) +
            ",\"status\":" + std::to_string(status) + ",\"fault\":" + json_string(fault) + "}\n";
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), log_);
    std::fflush(log_);
}

// ---------------------------------------------------------------- dispatch

void Service::handle(int port, const httplib::Request& req, httplib::Response& res) {
    // Control requests skip both faults and logging, so tests can arm and clear faults without
    // tripping them.
    const bool is_control = req.path.rfind(kControlPrefix, 0) == 0;
    std::string raw_query;
    // The query is cut from the raw target rather than taken from the library's parsed parameters,
    // so parse_fields sees it exactly as sent.
    if (auto q = req.target.find('?'); q != std::string::npos) raw_query = req.target.substr(q + 1);
    auto query = parse_fields(raw_query);
    std::optional<Fields> form;
    bool form_ok = true;
    // A body is parsed as fields whenever one is present, and a POST's always is, even when empty.
    // A failed parse of either becomes a 400, but only if the request gets routed.
    if (!req.body.empty() || req.method == "POST") {
        form = parse_fields(req.body);
        form_ok = form.has_value();
    }

    std::string fault_mode = "none";
    std::string fault_to;
    int fault_ms = 0;
    std::int64_t fault_bytes = 0;
    Reply reply;
    bool closed = false;
    if (!is_control) {
        // delay only waits and then routes. 500, empty, body, garbage and redirect replace the
        // reply without routing, and close ends the connection. trickle, oversize and gbk-as-utf8
        // route normally and reshape the reply afterwards.
        if (auto fault = take_fault(fault_key(req.path), port)) {
            fault_mode = fault->mode;
            if (fault->mode == "delay") {
                // When stop cuts the wait short, the log records delay-interrupted, and the
                // request is still routed and answered.
                if (!wait_ms(fault->ms)) fault_mode = "delay-interrupted";
            } else if (fault->mode == "500") {
                reply = {500, "Internal Server Error", "text/plain"};
            } else if (fault->mode == "close") {
                close_connection(req);
                closed = true;
            } else if (fault->mode == "empty") {
                reply = {200, "", ""};
            } else if (fault->mode == "body") {
                reply = {200, text(fault->text), ""};
            } else if (fault->mode == "garbage") {
                std::string garbage = "\x89\xfe";
                garbage += '\0';
                garbage += "<?php \xff\xd7 qz|--|(|)\r\n%%";
                reply = {200, garbage, "text/html"};
            } else if (fault->mode == "redirect") {
                reply = {302, "", "text/html"};
                // Without a "to" target, the redirect points back at the request's own target.
                fault_to = fault->to.empty() ? req.target : fault->to;
            }
            fault_ms = fault->ms;
            fault_bytes = fault->bytes;
        }
    }
    const bool shaped = fault_mode == "trickle" || fault_mode == "oversize" || fault_mode == "gbk-as-utf8";
    // The "delay" prefix also admits "delay-interrupted".
    if (!closed && (fault_mode == "none" || fault_mode.rfind("delay", 0) == 0 || shaped)) {
        if (!query || !form_ok)
            reply = {400, "error", "text/plain"};
        else
            reply = route(port, req, *query, form ? &*form : nullptr);
    }
    // A closed connection is logged with status 0, since no reply was sent.
    if (!is_control) write_log(port, req, raw_query, form ? &*form : nullptr, closed ? 0 : reply.status, fault_mode);
    if (closed) {
        res.status = 500;   // nothing reaches the client: the socket is already shut
        return;
    }
    res.status = reply.status;
    // Endpoint text without an explicit type is labelled with the configured charset.
    std::string type = reply.content_type.empty() ? "text/html; charset=" + settings_.charset : reply.content_type;
    if (fault_mode == "redirect") {
        res.set_redirect(fault_to, 302);
        return;
    }
    // The body bytes stay in the configured charset but are labelled utf-8. Only replies that
    // would carry the configured charset are relabelled.
    if (fault_mode == "gbk-as-utf8" && reply.content_type.empty()) type = "text/html; charset=utf-8";
    if (fault_mode == "oversize") {
        // Pads with spaces up to the requested size, or 8 MiB (8 << 20 = 8388608 bytes) when bytes
        // is 0; a longer body is left as it is.
        const auto size = static_cast<std::size_t>(fault_bytes > 0 ? fault_bytes : 8 << 20);
        if (reply.body.size() < size) reply.body.append(size - reply.body.size(), ' ');
    }
    if (fault_mode == "trickle") {
        // one byte at a time, a pause before each but the first
        const int pause = fault_ms > 0 ? fault_ms : 1000;
        // The body is shared into the provider because the provider runs after handle has
        // returned.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        res.set_content_provider(body->size(), type, [this, body, pause](size_t offset, size_t, httplib::DataSink& sink) {
            // Each call writes the single byte at offset and the library calls again for the next
            // one, so a 5-byte body with pause 1000 takes about four seconds. Returning false on
            // stop aborts the transfer.
            if (offset > 0 && !wait_ms(pause)) return false;
            return sink.write(body->data() + offset, 1);
        });
        return;
    }
    res.set_content(reply.body, type.c_str());
}

// Control paths answer only loopback clients. Among API files, only the account check and the two
// line-list names accept an _en or _tw variant. Any other base with a language suffix is 404, as
// are unknown names.
Service::Reply Service::route(int port, const httplib::Request& req, const Fields& query, const Fields* form) {
    const std::string& path = req.path;
    if (path.rfind(kControlPrefix, 0) == 0) {
        if (!is_loopback(req.remote_addr)) return {403, "forbidden", "text/plain"};
        return control(path.substr(std::string(kControlPrefix).size()), query);
    }
    if (path.rfind(kPagePrefix, 0) == 0) return page(path.substr(std::string(kPagePrefix).size()));
    if (path.rfind(kApiPrefix, 0) != 0) return {404, "error", "text/plain"};
    std::string file = path.substr(std::string(kApiPrefix).size());
    auto [base, lang] = split_language(file);
    static const Fields kNoFields;
    const Fields& f = form ? *form : query;   // a GET carries its fields in the query
    (void)kNoFields;
    if (base == "usercheckqz168.php") return account_check(f, lang);
    // The line list reads only the query, even on a POST with a form.
    if (base == "vpnlistqz168.php" || base == "flushvpnlistqz168.php") return line_list(query, lang);
    if (!lang.empty()) return {404, "error", "text/plain"};
    if (base == "netcheckqz168.php") return discovery(req);
    if (base == "ipcheckqz168.php") return predial(f);
    if (base == "statuscheckqz168.php") return status_report(f, false);
    if (base == "stopcheckqz168.php") return status_report(f, true);
    if (base == "user_self_new_saveqz168.php") return registration(f);
    if (base == "reckon_new_saveqz168.php") return recharge(f);
    if (base == "mypass_saveqz168.php") return password_change(f);
    return {404, "error", "text/plain"};
}

// ---------------------------------------------------------------- control

Service::Reply Service::control(const std::string& what, const Fields& q) {
    // The whole control call holds mutex_, so arming, clearing and resetting never interleave with
    // take_fault or with the override reads of discovery, status_report and registration.
    std::lock_guard lock(mutex_);
    if (what == "fault") {
        std::string path = field(q, "path");
        std::string mode = field(q, "mode");
        if (path.empty()) return {400, "error: path missing", "text/plain"};
        // A path fault is stored under its file name, so /a/x_en.php and /b/x.php arm the same
        // entry. "*" catches every non-control path that has no fault of its own.
        std::string key = path == "*" ? "*" : fault_key(path);
        if (mode == "none" || mode == "off" || mode.empty()) {
            faults_.erase(key);
            return {200, "ok", "text/plain"};
        }
        static const std::set<std::string> modes = {"delay",    "500",     "close",    "empty",      "garbage",
                                                    "redirect", "trickle", "oversize", "gbk-as-utf8", "body"};
        if (!modes.count(mode))
            return {400,
                    "error: mode is delay, 500, close, empty, garbage, redirect, trickle, oversize, gbk-as-utf8, body or none",
                    "text/plain"};
        if (mode == "body" && !has_field(q, "text")) return {400, "error: text missing", "text/plain"};
        Fault f;
        f.mode = mode;
        f.text = field(q, "text");
        // ms is clamped to 0..120000 and bytes to 0..64 MiB; a non-number gives 0.
        f.ms = static_cast<int>(std::clamp<std::int64_t>(to_int64(field(q, "ms")), 0, 120000));
        f.to = field(q, "to");
        if (f.to.find_first_of("\r\n") != std::string::npos) return {400, "error: bad to", "text/plain"};
        f.bytes = std::clamp<std::int64_t>(to_int64(field(q, "bytes")), 0, std::int64_t(64) << 20);
        // Port 0, or a missing or unparsable port, matches every listener.
        f.port = static_cast<int>(to_int64(field(q, "port")));
        // A missing, zero or negative count keeps the fault until it is cleared; count=3 faults
        // the next three matching requests.
        f.remaining = has_field(q, "count") ? static_cast<int>(to_int64(field(q, "count"))) : -1;
        if (f.remaining == 0) f.remaining = -1;
        faults_[key] = f;
        return {200, "ok", "text/plain"};
    }
    if (what == "version") {
        // Each override is set only when its field is present, and it lasts until reset.
        if (has_field(q, "latest")) latest_override_ = field(q, "latest");
        if (has_field(q, "mode")) mode_override_ = field(q, "mode");
        if (has_field(q, "interval")) interval_override_ = field(q, "interval");
        return {200, "ok", "text/plain"};
    }
    if (what == "registration") {
        // Any value but "0", including a missing field, opens registration.
        registration_override_ = field(q, "open") != "0";
        return {200, "ok", "text/plain"};
    }
    if (what == "status") {
        // reply: overlimit, expired, usedup (a token), or none to clear;
        // pad: characters put before and after the token; user: one account.
        static const std::map<std::string, std::string> tokens = {
            {"overlimit", kTokenOverLimit}, {"expired", kTokenExpired}, {"usedup", kTokenUsedUp}};
        const std::string reply = field(q, "reply");
        if (reply == "none" || reply.empty()) {
            status_override_.reset();
            return {200, "ok", "text/plain"};
        }
        const auto it = tokens.find(reply);
        if (it == tokens.end()) return {400, "error: reply is overlimit, expired, usedup or none", "text/plain"};
        const std::string pad = field(q, "pad");
        // reply=expired&pad=xy stores "xy", then the token, then "xy". An empty user applies the
        // override to every account.
        status_override_ = StatusOverride{pad + it->second + pad, field(q, "user")};
        return {200, "ok", "text/plain"};
    }
    // Clears everything control can set, plus the store's sessions; data=1 also reseeds the store
    // from the seed data.
    if (what == "reset") {
        faults_.clear();
        status_override_.reset();
        store_->clear_sessions();
        latest_override_.reset();
        mode_override_.reset();
        interval_override_.reset();
        registration_override_.reset();
        if (field(q, "data") == "1") {
            std::string why;
            if (!store_->reseed(data_, &why)) return {500, "error: " + why, "text/plain"};
        }
        return {200, "ok", "text/plain"};
    }
    return {404, "error", "text/plain"};
}

// ---------------------------------------------------------------- endpoints

Service::Reply Service::discovery(const httplib::Request& req) {
    std::string ip = req.remote_addr;
    // Strips the IPv4-mapped prefix, so an IPv4 client sees its dotted address.
    if (ip.rfind("::ffff:", 0) == 0) ip = ip.substr(7);
    std::string latest, mode, interval;
    {
        std::lock_guard lock(mutex_);
        latest = latest_override_.value_or(settings_.latest_version);
        mode = mode_override_.value_or(settings_.update_mode);
        interval = interval_override_.value_or(settings_.status_interval_ms);
    }
    // Without a configured node, the profile's discovery host is used with the bound discovery
    // port, which differs from the profile under --ephemeral or --port.
    std::string node = settings_.node.empty()
                           ? host_part(profile_.discovery_host) + ":" + std::to_string(port_of("discovery"))
                           : settings_.node;
    std::string download = settings_.download_url.empty()
                               ? "http://" + host_part(profile_.account_service_host) + ":" +
                                     std::to_string(port_of("account_service")) + "/qzclient168/download.htm"
                               : settings_.download_url;
    // Layout: ip-direct|latest-mode-extra-interval|node|(download)|reserved.
    return {200, ip + "-" + settings_.direct_ip + "|" + latest + "-" + mode + "-" + settings_.version_extra + "-" +
                     interval + "|" + node + "|(" + download + ")|" + settings_.reserved,
            ""};
}

namespace {
enum class AccountState { Ok, Expired, UsedUp };
}

// Checks run in order: credentials, expiry (expires compared to today_text as strings), then
// quota. used is the stored time plus store_->session_ms. With quota 90 and used 1830000 ms, left
// is (5400000 - 1830000) / 60000 = 59 minutes, rounded down.
Service::Reply Service::account_check(const Fields& form, const std::string& lang) {
    std::string user = trimmed(field(form, "UserID"));
    std::string password = trimmed(field(form, "Upassword"));
    auto a = store_->account(user);
    if (!a || !store_->password_matches(*a, password)) return {200, "error", ""};
    std::string today = today_text();
    if (a->expires < today) return {200, "expire", ""};
    std::int64_t used = a->used_ms + store_->session_ms(a->name);
    if (a->quota_minutes >= 0 && used >= a->quota_minutes * 60000) return {200, "useup", ""};
    // A negative quota means no limit, and the reply then names no minutes left.
    std::string left = a->quota_minutes >= 0 ? std::to_string((a->quota_minutes * 60000 - used) / 60000) : "";
    std::string info;
    if (lang == "en")
        info = "Valid until " + a->expires + (left.empty() ? "" : ", " + left + " min left");
    else if (lang == "tw")
        info = "有效期至" + a->expires + (left.empty() ? "" : " 剩餘" + left + "分鐘");
    else
        info = "有效期至" + a->expires + (left.empty() ? "" : " 剩余" + left + "分钟");
    return {200, text(info), ""};
}

Service::Reply Service::line_list(const Fields& query, const std::string& lang) {
    std::string user = field(query, "viewuser");
    std::string viewstr = field(query, "viewstr");
    auto a = store_->account(user);
    if (!a) return {403, "error", "text/plain"};
    std::string inner = md5hex(a->view_md5);
    // The expected viewstr is the first 8 hex characters of md5hex over md5hex(view_md5) with its
    // first viewstr_drop characters removed; the drop is capped at the hex length.
    std::size_t drop = std::min<std::size_t>(static_cast<std::size_t>(profile_.viewstr_drop), inner.size());
    std::string expected = md5hex(inner.substr(drop)).substr(0, 8);
    if (viewstr != expected) return {403, "error", "text/plain"};

    // A language variant is used only when it is set; otherwise the default name is used.
    auto pick = [&](const std::string& zh, const std::string& en, const std::string& tw) {
        if (lang == "en" && !en.empty()) return en;
        if (lang == "tw" && !tw.empty()) return tw;
        return zh;
    };
    // Each area becomes an INI section, and each of its lines becomes a CRLF-ended entry:
    // name=encoded address, rate, marknum, protocol|kind, filter. An area without lines gives an
    // empty section.
    std::string doc;
    auto lines = store_->lines();
    for (const auto& area : store_->areas()) {
        doc += "[" + pick(area.name, area.name_en, area.name_tw) + "]\r\n";
        for (const auto& l : lines) {
            if (l.area != area.id) continue;
            doc += pick(l.name, l.name_en, l.name_tw) + "=" + qz::encodeaddress(profile_, l.address) + "," + l.rate +
                   "," + l.marknum + "," + l.protocol + "|" + l.kind + "," + pick(l.filter, l.filter_en, l.filter_tw) + "\r\n";
        }
    }
    return {200, text(doc), ""};
}

Service::Reply Service::predial(const Fields& form) {
    std::string server = field(form, "serverip");
    std::string user = field(form, "username");
    std::string password = field(form, "Upassword");
    std::string checkcode = field(form, "checkcode");
    auto a = store_->account(user);
    if (!a || !store_->password_matches(*a, password)) return {200, "error", ""};
    // The client's checkcode must equal md5hex(digest_a + checkcode_salt + digest_b). digest_a
    // mixes the hashed user name and the stored password hash with the profile's salts, and
    // digest_b is digest_a hashed again with salt b.
    std::string digest_a = md5hex(md5hex(md5hex(user) + profile_.login_user_salt) +
                                  md5hex(a->pass_md5 + profile_.login_pass_salt) + profile_.session_salt_a);
    std::string digest_b = md5hex(digest_a + profile_.session_salt_b);
    if (checkcode != md5hex(digest_a + profile_.checkcode_salt + digest_b)) return {200, "error", ""};
    if (a->expires < today_text()) return {200, "expire", ""};
    if (a->quota_minutes >= 0 && a->used_ms + store_->session_ms(a->name) >= a->quota_minutes * 60000)
        return {200, "useup", ""};
    // The server address must be a known line, and that line's dial setting picks the reply form.
    auto line = store_->line_by_address(server);
    if (!line) return {200, "error", ""};
    auto twice = [](const std::string& s) { return qz::base64encode(qz::base64encode(s)); };
    // "{user}" in the line's dial user or password becomes the account name: "vpn-{user}" for
    // alice gives "vpn-alice".
    std::string issued_user = qz::replaceall(line->dial_user, "{user}", user);
    if (line->dial == "own") return {200, kTokenOwnCredentials, ""};
    if (line->dial == "issued-user") return {200, twice(user) + kSeparatorIssuedUser + twice(issued_user), ""};
    std::string issued_password = qz::replaceall(line->dial_password, "{user}", user);
    // Any dial value other than own and issued-user ends here: the twice-encoded issued user, the
    // separator, then the issued password encoded by the profile behind random lowercase letters
    // of the profile's prefix length.
    return {200,
            twice(issued_user) + kSeparatorIssued +
                qz::encodepassword(profile_, issued_password, random_letters(profile_.password_prefix_length)),
            ""};
}

Service::Reply Service::status_report(const Fields& form, bool stop) {
    std::string user = field(form, "username");
    std::string uniqueid = field(form, "uniqueid");
    auto a = store_->account(user);
    if (!a || uniqueid.empty()) return {200, "error", ""};
    // Seconds since the epoch, used both as the report's time and as the base of the idle cutoff
    // below.
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // The stop report names the public address "clientip"; the status report
    // sends it as "userpeerip" and the tunnel address as "clientip".
    std::string peer = stop ? field(form, "clientip") : field(form, "userpeerip");
    std::string client = stop ? std::string() : field(form, "clientip");
    // The session is recorded before any verdict, so a report that is then refused still updates
    // the store.
    store_->report_session(uniqueid, a->name, field(form, "serverip"), client, peer,
                           to_int64(field(form, "xmitdata")), to_int64(field(form, "recvdata")),
                           to_int64(field(form, "onlinetime")), stop, now);
    if (stop) return {200, "ok", ""};
    {
        std::lock_guard lock(mutex_);
        // An armed override wins over the real checks, either for every account or only for the
        // named one.
        if (status_override_ && (status_override_->user.empty() || status_override_->user == a->name))
            return {200, status_override_->reply, ""};
    }
    if (a->expires < today_text()) return {200, kTokenExpired, ""};
    if (a->quota_minutes >= 0 && a->used_ms + store_->session_ms(a->name) >= a->quota_minutes * 60000)
        return {200, kTokenUsedUp, ""};
    // Sessions active since now minus session_idle_seconds, plus online_elsewhere: with limit 1,
    // one active session and online_elsewhere 1, the count is 2 > 1 and the reply is over limit.
    int online = store_->active_sessions(a->name, now - settings_.session_idle_seconds) + a->online_elsewhere;
    if (online > a->online_limit) return {200, kTokenOverLimit, ""};
    return {200, "ok", ""};
}

Service::Reply Service::registration(const Fields& form) {
    bool open;
    {
        std::lock_guard lock(mutex_);
        open = registration_override_.value_or(settings_.registration_open);
    }
    // "1" answers closed registration, and "2" below an existing name.
    if (!open) return {200, "1", ""};
    Registration r;
    r.name = trimmed(field(form, "UserID"));
    r.password = trimmed(field(form, "Upassword"));
    std::string confirm = trimmed(field(form, "Upassword2"));
    r.true_name = trimmed(field(form, "User_True"));
    r.mobile = trimmed(field(form, "User_Mobile"));
    r.email = trimmed(field(form, "Email_Address"));
    r.qq = trimmed(field(form, "User_QQ"));
    r.address = trimmed(field(form, "User_Address"));
    r.usersid = field(form, "usersid");
    r.usermac = field(form, "usermac");
    r.pcname = field(form, "userpcname");
    r.osname = field(form, "userosname");
    // Name of 1 to 32 ASCII letters or digits; password of at least 6 UTF-16 units and equal to
    // its confirmation; at least one contact field below.
    if (!is_alnum_name(r.name) || r.name.size() > 32 || qz::utf16_length(r.password) < 6 || r.password != confirm)
        return {200, "error", ""};
    if (r.true_name.empty() && r.mobile.empty() && r.email.empty() && r.qq.empty() && r.address.empty())
        return {200, "error", ""};
    // The day count is raised to at least 1 and lowered by one: trial_days 3 passes 2, and
    // trial_days 0 or 1 passes 0.
    std::string expires = add_days(today_text(), std::max(settings_.trial_days, 1) - 1);
    switch (store_->register_account(r, expires, settings_.trial_minutes, settings_.trial_online_limit)) {
        case Store::RegisterResult::Ok: return {200, "ok", ""};
        case Store::RegisterResult::Exists: return {200, "2", ""};
        default: return {200, "error", ""};
    }
}

Service::Reply Service::recharge(const Fields& form) {
    std::string user = trimmed(field(form, "UserID"));
    std::string password = trimmed(field(form, "Upassword"));
    std::string card = trimmed(field(form, "mycardid"));
    std::string card_password = trimmed(field(form, "mycardpass"));
    // A missing user or password answers "1" without touching the store; every other outcome is
    // the store's reply text.
    if (user.empty() || password.empty()) return {200, "1", ""};
    return {200, store_->recharge(user, password, card, card_password, today_text()), ""};
}

Service::Reply Service::password_change(const Fields& form) {
    std::string user = trimmed(field(form, "UserID"));
    std::string password = trimmed(field(form, "Upassword"));
    std::string fresh = trimmed(field(form, "Upassword1"));
    std::string confirm = trimmed(field(form, "Upassword2"));
    auto a = store_->account(user);
    // Wrong current credentials answer "1" and a short or mismatched new password "error"; the
    // rest comes from the store.
    if (!a || !store_->password_matches(*a, password)) return {200, "1", ""};
    if (qz::utf16_length(fresh) < 6 || fresh != confirm) return {200, "error", ""};
    return {200, store_->change_password(user, password, fresh), ""};
}

Service::Reply Service::page(const std::string& name) {
    // Only plain page names of the pages folder; nothing outside it.
    bool plain = !name.empty() && name.size() < 64;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            plain = false;
    // Names must be under 64 characters of letters, digits, '_', '-' and '.', must not start with
    // a dot or contain "..", and must end in .htm or .html. No slash passes, so only files
    // directly in pages_dir are read.
    if (!plain || name[0] == '.' || name.find("..") != std::string::npos ||
        !(name.ends_with(".htm") || name.ends_with(".html")))
        return {404, "error", "text/plain"};
    bool ok = false;
    std::string body = read_file(options_.pages_dir + "/" + name, &ok);
    if (!ok) return {404, "error", "text/plain"};
    // Pages are always labelled UTF-8, whatever the configured charset.
    return {200, body, "text/html; charset=utf-8"};
}

}  // namespace qzsvc
