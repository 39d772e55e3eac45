#pragma once
// The stand-in of the service's back end: the PHP endpoints under
// /sysadmin/useradmin/, the client's web pages under /qzclient168/, a control
// endpoint for tests, fault injection per endpoint and a request log.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/profile.hpp"
#include "demo_data.hpp"
#include "platform/posix/openssl_md5.hpp"
#include "store.hpp"
#include "wire.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace qzsvc {

struct Options {
    std::string profile_path;
    std::string data_path;
    std::string db_path;
    std::string log_path;
    std::string pages_dir;
    std::string bind = "127.0.0.1";
    std::string ready_file;                // written once every listener is bound
    std::map<std::string, int> ports;      // role -> port (0: any free port)
    bool ephemeral = false;                // every listener on a free port
    bool log_secrets = false;              // log password fields in the clear
};

// The [service] section of the seed data: configuration read at every start.
struct Settings {
    std::string charset = "GBK";
    std::string latest_version = "16.8";
    std::string update_mode = "1";
    std::string version_extra = "0";
    std::string status_interval_ms = "60000";
    std::string direct_ip = "127.0.0.1";
    std::string node;                      // empty: the discovery listener
    std::string download_url;              // empty: download page on the account listener
    std::string reserved = "0";
    bool registration_open = true;
    int trial_days = 1;
    std::int64_t trial_minutes = -1;
    int trial_online_limit = 1;
    int session_idle_seconds = 600;        // a session unreported for longer counts as gone
    std::string demo_user, demo_password;
};

struct Fault {
    std::string mode;       // "delay", "500", "close", "empty", "garbage", "redirect", "trickle", "oversize", "gbk-as-utf8", "body"
    int ms = 0;             // delay; trickle: the pause between two bytes (default 1000)
    std::string to;         // redirect: the Location (default: the same path, a loop)
    std::int64_t bytes = 0; // oversize: the body's size (default 8 MiB)
    std::string text;       // body: the reply's text (UTF-8)
    int port = 0;           // 0: every listener
    int remaining = -1;     // requests left; -1: until cleared
};

// A chosen reply of the status report (control endpoint), for every account
// or one: a token, with `pad` before and after it.
struct StatusOverride {
    std::string reply;
    std::string user;       // empty: every account
};

class Service {
public:
    // Loads profile and data, opens the database; nothing on failure (error set).
    static std::unique_ptr<Service> create(const Options& options, std::string* error);
    ~Service();

    // Binds every listener (roles that share a port share one listener).
    bool bind(std::string* error);
    void start();             // serves on background threads
    void stop();              // stops listening, ends pending delays, joins

    int port_of(const std::string& role) const;   // actual port; 0 when unknown
    std::string ready_json() const;
    const Settings& settings() const { return settings_; }

    // The reply of one request (exposed for the listeners).
    void handle(int port, const httplib::Request& req, httplib::Response& res);

private:
    Service() = default;
    struct Listener;
    struct Reply;

    Reply route(int port, const httplib::Request& req, const Fields& query, const Fields* form);
    Reply control(const std::string& path, const Fields& query);
    Reply discovery(const httplib::Request& req);
    Reply account_check(const Fields& form, const std::string& lang);
    Reply line_list(const Fields& query, const std::string& lang);
    Reply predial(const Fields& form);
    Reply status_report(const Fields& form, bool stop);
    Reply registration(const Fields& form);
    Reply recharge(const Fields& form);
    Reply password_change(const Fields& form);
    Reply page(const std::string& name);

    std::optional<Fault> take_fault(const std::string& key, int port);
    bool wait_ms(int ms);     // false when stopped meanwhile
    void close_connection(const httplib::Request& req);
    void write_log(int port, const httplib::Request& req, const std::string& query, const Fields* form,
                   int status, const std::string& fault);
    std::string text(const std::string& utf8) const { return from_utf8(utf8, settings_.charset); }
    std::string md5hex(std::string_view s) const;
    // A digest of a secret field for the request log, keyed with this run's
    // random key: equal secrets log equal within a run, and no lookup table
    // of plain digests reverses them.
    std::string log_digest(std::string_view s) const;
    std::string roles_of(int port) const;

    Options options_;
    qz::Profile profile_;
    DemoData data_;
    Settings settings_;
    qz::OpenSslMd5 md5_;
    std::unique_ptr<Store> store_;

    std::vector<std::unique_ptr<Listener>> listeners_;
    std::map<std::string, int> role_ports_;

    std::mutex mutex_;                     // faults, overrides, log
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::map<std::string, Fault> faults_;  // endpoint file name (or "*") -> fault
    std::optional<std::string> latest_override_, mode_override_, interval_override_;
    std::optional<bool> registration_override_;
    std::optional<StatusOverride> status_override_;
    std::string log_key_;                  // random, per run
    std::FILE* log_ = nullptr;
};

// Parses the command line; nothing on a bad argument (error names it).
std::optional<Options> parse_options(int argc, char** argv, std::string* error);
std::string usage();

}  // namespace qzsvc
