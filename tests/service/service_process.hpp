/*
 * Runs the service binary as a child process for tests and talks to it over HTTP on loopback.
 * start spawns the child with its database, request log and ready file in the given folder,
 * appends its output to a file there, and polls until the ready file lists a port per role. port,
 * get, post, api and control then reach those listeners, and log_lines reads the request log back.
 * stop sends SIGTERM and falls back to SIGKILL, and the destructor calls it, so destroying the
 * object ends the child.
 */
#pragma once
// Starts qz-service as a child process on free loopback ports with its own
// database and request log in a temporary folder, and stops it with SIGTERM.
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qzsvc_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A text as one value of a control request's query: every byte but letters
// and digits as %XX.
inline std::string control_value(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // isalnum gets an unsigned char, so bytes above 0x7F are valid arguments; they are
        // escaped. For example, a space becomes %20 and "a-b" becomes a%2Db.
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low nibble, in uppercase hex.
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qz-service-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in tmpl's buffer, so tmpl then names the folder. On failure
        // path_ stays empty and the destructor removes nothing.
        path_ = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Reply {
    int status = 0;          // 0: no reply at all
    std::string body;
    std::string content_type;
};

class ServiceProcess {
public:
    explicit ServiceProcess(fs::path dir, std::vector<std::string> extra = {}) : dir_(std::move(dir)) {
        extra_ = std::move(extra);
    }
    ~ServiceProcess() { stop(); }

    // Starts the service and waits (at most 10 s) until it has bound its ports.
    bool start() {
        // The old ready file is removed first, so it cannot be mistaken for this start's.
        fs::remove(ready_file());
        std::vector<std::string> args = {QZ_SERVICE_EXE, "--db", db().string(), "--log", log().string(),
                                         "--ready-file", ready_file().string(), "--ephemeral"};
        args.insert(args.end(), extra_.begin(), extra_.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string out = (dir_ / "service-output.txt").string();
        // The child's stdout is appended to the output file, and stderr is duplicated onto it.
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        int rc = posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        // Polls 200 times at 50 ms, about 10 s in all. A child that exits early ends the wait with
        // false.
        for (int i = 0; i < 200; ++i) {
            if (fs::exists(ready_file())) {
                std::string json = slurp(ready_file());
                // Every "name":number pair with a lowercase name becomes a role's port. start
                // succeeds only if a discovery port was found.
                std::regex re("\"([a-z_]+)\":(\\d+)");
                for (std::sregex_iterator it(json.begin(), json.end(), re), end; it != end; ++it)
                    ports_[(*it)[1]] = std::stoi((*it)[2]);
                return port("discovery") > 0;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // SIGTERM, then waits at most 10 s; the exit status, or -1.
    int stop() {
        // With no running child, stop returns -1 at once.
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // An exit code is returned only for a normal exit. A death by signal gives -1.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    bool running() const { return pid_ > 0; }
    int port(const std::string& role) const {
        auto it = ports_.find(role);
        // A role missing from the ready file gives port 0.
        return it == ports_.end() ? 0 : it->second;
    }
    fs::path db() const { return dir_ / "service.db"; }
    fs::path log() const { return dir_ / "requests.log"; }
    fs::path ready_file() const { return dir_ / "ready.json"; }
    std::string output() const { return slurp(dir_ / "service-output.txt"); }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(slurp(log()));
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) lines.push_back(l);
        return lines;
    }

    // Each call opens a fresh client on the role's port. No reply at all gives a Reply with status
    // 0 and empty fields.
    Reply get(const std::string& target, const std::string& role = "discovery") const {
        httplib::Client cli("127.0.0.1", port(role));
        cli.set_read_timeout(10, 0);
        cli.set_connection_timeout(5, 0);
        auto res = cli.Get(target.c_str());
        if (!res) return {};
        return {res->status, res->body, res->get_header_value("Content-Type")};
    }
    Reply post(const std::string& target, const std::string& body, const std::string& role = "discovery") const {
        httplib::Client cli("127.0.0.1", port(role));
        cli.set_read_timeout(10, 0);
        cli.set_connection_timeout(5, 0);
        httplib::Headers headers = {{"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
        auto res = cli.Post(target.c_str(), headers, body, "application/x-www-form-urlencoded");
        if (!res) return {};
        return {res->status, res->body, res->get_header_value("Content-Type")};
    }
    Reply api(const std::string& file, const std::string& body, const std::string& role = "discovery") const {
        return post("/sysadmin/useradmin/" + file, body, role);
    }
    // A control command counts as done only when the body is exactly "ok".
    bool control(const std::string& what) const { return get("/__control/" + what).body == "ok"; }

private:
    fs::path dir_;
    std::vector<std::string> extra_;
    pid_t pid_ = -1;
    std::map<std::string, int> ports_;
};

}  // namespace qzsvc_test
