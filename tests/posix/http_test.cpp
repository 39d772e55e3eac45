// The libcurl adapter and the page fetch against servers on the loopback
// interface started by the tests themselves.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/strings.hpp"
#include "platform/posix/curl_http.hpp"
#include "platform/posix/iconv_codec.hpp"

namespace qz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A cpp-httplib server on 127.0.0.1 with a port of its own, stopped with the test.
class LoopbackServer {
public:
    // Each test registers its routes on server before it calls start.
    httplib::Server server;
    int port = 0;

    void start() {
        // bind_to_any_port binds a free port on loopback and returns it. A value of 0 or less
        // means binding failed.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // listen_after_bind blocks, so it runs on its own thread. start then polls is_running
        // every 5 ms for up to 5 s, so no request is sent before the server listens.
        thread_ = std::thread([this] { server.listen_after_bind(); });
        const auto deadline = Clock::now() + 5s;
        while (!server.is_running() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(server.is_running());
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // stop makes the listening call return, so the thread can be joined.
    ~LoopbackServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// A listening socket that accepts connections and keeps them open, silent; or
// that answers one request with a canned reply after recording it.
class RawServer {
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. With an
    // empty reply, the server records the request and never answers.
    explicit RawServer(std::string reply = {}) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set first. shutdown then wakes a serve blocked in accept, and a serve reading from
    // a client sees stop_ at its next 100 ms receive time-out.
    ~RawServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // Returns a copy taken under the lock, because serve replaces request_ from its own thread.
    std::string request() {
        std::lock_guard lock(mutex_);
        return request_;
    }
    int port = 0;

private:
    void serve() {
        // Only one connection is ever accepted. After it closes, the thread ends.
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        // The 100 ms receive time-out makes recv return regularly, so stop_ and the 10 s deadline
        // are checked even while the client is silent.
        timeval tv{0, 100000};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string got;
        char buf[4096];
        const auto deadline = Clock::now() + 10s;
        while (!stop_ && Clock::now() < deadline) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n > 0) {
                got.append(buf, static_cast<size_t>(n));
                std::lock_guard lock(mutex_);
                // After each chunk, request_ holds every byte received so far, so request sees the
                // latest prefix.
                request_ = got;
            } else if (n == 0) {
                break;
            }
            // Once a whole request has arrived, the canned reply is sent and the loop ends.
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
            if (!reply_.empty() && complete(got)) {
                ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                break;
            }
        }
        ::close(client);
    }
    // A request is complete at the header end, unless a Content-Length header comes before it. For
    // example, with the header end at 100 and Content-Length: 33, complete needs at least 100 + 4
    // + 33 = 137 bytes. stoul stops at the CR.
    static bool complete(const std::string& got) {
        const auto end = got.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const auto cl = got.find("Content-Length: ");
        if (cl == std::string::npos || cl > end) return true;
        return got.size() >= end + 4 + std::stoul(got.substr(cl + 16));
    }

    int fd_ = -1;
    std::string reply_;
    std::thread thread_;
    // Atomic because the destructor writes it while serve reads it on the other thread.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string request_;
};

// The probe binds a port and closes it when destroyed, so the port was free a moment ago and a
// connection to it is expected to be refused.
int free_port() {
    RawServer probe;
    return probe.port;  // closed again when probe goes away
}

// ---------------------------------------------------------------- CurlHttpClient

TEST(CurlHttp, GetCarriesUserAgentAndReturnsTheReply) {
    LoopbackServer s;
    std::string agent;
    s.server.Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
        agent = req.get_header_value("User-Agent");
        res.set_content("hello", "text/html; charset=gbk");
    });
    s.start();
    CurlHttpClient http;
    HttpRequest req;
    req.url = s.url("/page");
    req.user_agent = "iisuser_class";
    // The handler stored the User-Agent it received, so the check covers what arrived on the wire.
    // The reply's status, body and content type come back in the response.
    const HttpResponse r = http.send(req);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.content_type, "text/html; charset=gbk");
    EXPECT_EQ(agent, "iisuser_class");
}

TEST(CurlHttp, PostSendsHeadersInOrderAndTheBodyAsIs) {
    // The raw server keeps the request bytes exactly as they arrived, so header order and the body
    // can be checked on the wire.
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    CurlHttpClient http;
    HttpRequest req;
    req.method = "POST";
    req.url = raw.url("/sysadmin/useradmin/usercheckqz168.php");
    // X-B comes before X-A, so headers reordered by name would fail the order checks below.
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "text/html, */*"}, {"X-B", "2"}, {"X-A", "1"}};
    req.body = "UserID=a%20b&Upassword=%E4%B8%AD";
    req.user_agent = "Mozilla/3.0 (compatible; Indy Library)";
    const HttpResponse r = http.send(req);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "ok");
    const std::string got = raw.request();
    // rfind with position 0 succeeds only if the request starts with this request line.
    EXPECT_EQ(got.rfind("POST /sysadmin/useradmin/usercheckqz168.php HTTP/1.1\r\n", 0), 0u) << got;
    const auto ct = got.find("Content-Type: application/x-www-form-urlencoded\r\n");
    const auto accept = got.find("Accept: text/html, */*\r\n");
    const auto xb = got.find("X-B: 2\r\n");
    const auto xa = got.find("X-A: 1\r\n");
    ASSERT_NE(ct, std::string::npos);
    ASSERT_NE(xa, std::string::npos);
    EXPECT_LT(ct, accept);
    EXPECT_LT(accept, xb);
    EXPECT_LT(xb, xa);
    // No Expect header may appear anywhere in the request.
    EXPECT_EQ(got.find("Expect:"), std::string::npos);
    EXPECT_NE(got.find("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"), std::string::npos);
    // The body must end the request byte for byte, still percent-encoded as given.
    EXPECT_EQ(got.substr(got.size() - req.body.size()), req.body);
}

TEST(CurlHttp, ErrorStatusIsAFailureWithItsStatus) {
    LoopbackServer s;
    s.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    s.start();
    CurlHttpClient http;
    HttpRequest req;
    req.url = s.url("/missing");
    // The 404 status is still reported, but ok is false.
    const HttpResponse r = http.send(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 404);
}

TEST(CurlHttp, RedirectsFollowedOnlyWhenAsked) {
    LoopbackServer s;
    s.server.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    s.server.Get("/new", [](const httplib::Request&, httplib::Response& res) { res.set_content("moved here", "text/plain"); });
    s.start();
    CurlHttpClient http;
    HttpRequest req;
    req.url = s.url("/old");
    // Redirects are followed by default, so the first send ends at /new with its body. With
    // follow_redirects off, the 302 itself comes back as a failure.
    HttpResponse r = http.send(req);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "moved here");
    req.follow_redirects = false;
    r = http.send(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 302);
}

TEST(CurlHttp, RefusedConnectionIsNoReply) {
    CurlHttpClient http;
    HttpRequest req;
    // A refused connection gives status 0 and fails within 5 s instead of waiting for a time-out.
    req.url = "http://127.0.0.1:" + std::to_string(free_port()) + "/";
    const auto start = Clock::now();
    const HttpResponse r = http.send(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(CurlHttp, SilentServerEndsAtTheReadTimeOut) {
    RawServer silent;  // accepts, reads, never answers
    CurlHttpClient http;
    HttpRequest req;
    req.url = silent.url("/");
    req.read_timeout_ms = 600;
    const auto start = Clock::now();
    // With a 600 ms read time-out and no reply, send must end between 550 ms and 1500 ms. The
    // lower bound shows the time-out was waited out, the upper that it was not far overrun.
    const HttpResponse r = http.send(req);
    const auto waited = Clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(waited, 550ms);
    EXPECT_LT(waited, 1500ms);
}

TEST(CurlHttp, ConnectTimeOutAppliesBeforeTheReadTimeOut) {
    // A listener whose accept queue is full drops new connection attempts, so
    // the connection never comes up.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 0 leaves almost no room in the accept queue. Nothing ever accepts, so the four
    // connects below fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so connect returns at once even when the queue is full. The 50 ms sleep
        // lets these handshakes settle.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);

    CurlHttpClient http;
    HttpRequest req;
    req.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    req.connect_timeout_ms = 600;
    req.read_timeout_ms = 200;  // counts only once connected
    const auto start = Clock::now();
    // Waiting at least 550 ms shows the 200 ms read time-out did not end the attempt. Only the 600
    // ms connect time-out applied while no connection existed.
    const HttpResponse r = http.send(req);
    const auto waited = Clock::now() - start;
    for (int fd : fillers) ::close(fd);
    ::close(listener);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(waited, 550ms);
    EXPECT_LT(waited, 3s);
}

TEST(CurlHttp, ReadTimeOutIsSilenceNotTotalTime) {
    LoopbackServer s;
    s.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // The shared counter persists across provider calls. Six calls, 200 ms apart, send one
        // byte each, so the reply takes about 1.2 s but is never silent for much more than 200 ms.
        auto sent = std::make_shared<int>(0);
        res.set_chunked_content_provider("text/plain", [sent](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(200ms);
            sink.write("x", 1);
            if (++*sent == 6) sink.done();
            return true;
        });
    });
    s.start();
    CurlHttpClient http;
    HttpRequest req;
    req.url = s.url("/slow");
    req.read_timeout_ms = 700;  // the whole reply takes about 1.2 s
    const HttpResponse r = http.send(req);
    // Success with all six bytes shows the 700 ms limit applies to gaps between data, not to the
    // whole transfer.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "xxxxxx");
}

// ---------------------------------------------------------------- httpget over curl

class HttpGetOverCurl : public ::testing::Test {
protected:
    void SetUp() override {
        // The routes cover a body with no charset in Content-Type, a named UTF-8, a named big5, a
        // 500 status and an echo of the received User-Agent.
        s.server.Get("/gbk", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xD6\xD0\xCE\xC4|ok", "text/html");  // "中文" in GBK, no charset named
        });
        s.server.Get("/utf8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xE4\xB8\xAD\xE6\x96\x87", "text/html; charset=UTF-8");
        });
        s.server.Get("/big5", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xA4\xA4\xA4\xE5", "text/plain; charset=big5");
        });
        s.server.Get("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("error", "text/plain");
        });
        s.server.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("User-Agent"), "text/plain");
        });
        s.start();
    }
    LoopbackServer s;
    CurlHttpClient http;
    IconvCodec codec;
};

TEST_F(HttpGetOverCurl, DecodesWithTheNamedCharsetOrTheAnsiCodePage) {
    // With no charset in Content-Type, the body is decoded with the default used for an empty
    // name. A named charset is used when present.
    EXPECT_EQ(httpget(http, codec, s.url("/gbk")), "中文|ok");
    EXPECT_EQ(httpget(http, codec, s.url("/utf8")), "中文");
    EXPECT_EQ(httpget(http, codec, s.url("/big5")), "中文");
}

// httpget sets its own User-Agent, and the /agent route sends it back as the body.
TEST_F(HttpGetOverCurl, SendsItsUserAgent) { EXPECT_EQ(httpget(http, codec, s.url("/agent")), "iisuser_class"); }

TEST_F(HttpGetOverCurl, FailuresAreEmpty) {
    EXPECT_EQ(httpget(http, codec, s.url("/error")), "");
    // An error status, an unknown route and a refused port each yield an empty string.
    EXPECT_EQ(httpget(http, codec, s.url("/nowhere")), "");  // 404
    EXPECT_EQ(httpget(http, codec, "http://127.0.0.1:" + std::to_string(free_port()) + "/"), "");
    strings holder("kept");
    // holder starts with the text "kept". After its member httpget fails, gettext is empty, so the
    // failure also replaced the held text.
    EXPECT_EQ(holder.httpget(http, codec, s.url("/error"), true), "");
    EXPECT_EQ(holder.gettext(), "");
}

}  // namespace
}  // namespace qz
