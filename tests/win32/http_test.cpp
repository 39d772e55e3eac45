#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/win32/http.hpp"

namespace qz::win32 {
namespace {

// A small HTTP/1.1 server on 127.0.0.1 (one connection at a time, each closed
// after its reply), run by the test itself.
//   /hello      200, GBK text, Content-Type "text/html; charset=gbk"
//   /echo       200, the request body back, the raw request kept
//   /redirect   302 to /hello
//   /missing    404 "nope"
//   /slow       waits 4 s before answering
//   /stall      sends the headers and 2 of 10 body bytes, then waits 4 s
//   /hop?n=K&ms=M        waits M ms, then 302 to /hop?n=K-1&ms=M; at n=0 200 "landed"
//   /dribble?ms=M        the reply's status line and headers a byte every M ms
class LoopbackServer {
public:
    LoopbackServer() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        int size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        closesocket(listener_);
        WSACleanup();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::string last_request() {
        std::lock_guard lock(mutex_);
        return last_request_;
    }
    int requests() const { return requests_; }

private:
    void serve() {
        // Bounded: stops when asked, and after 100 connections at most.
        for (int served = 0; !stop_ && served < 100;) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(listener_, &set);
            timeval wait{0, 50000};
            if (select(0, &set, nullptr, nullptr, &wait) != 1) continue;
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            ++served;
            handle(client);
            closesocket(client);
        }
    }

    void handle(SOCKET client) {
        DWORD timeout = 3000;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        std::string request;
        char buffer[4096];
        std::size_t header_end = std::string::npos;
        std::size_t wanted = 0;
        while (true) {
            if (header_end == std::string::npos) {
                header_end = request.find("\r\n\r\n");
                if (header_end != std::string::npos) {
                    std::string lower = request.substr(0, header_end);
                    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                    const auto at = lower.find("content-length:");
                    const std::size_t length = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
                    wanted = header_end + 4 + length;
                }
            }
            if (header_end != std::string::npos && request.size() >= wanted) break;
            const int n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            last_request_ = request;
        }
        ++requests_;
        const std::string line = request.substr(0, request.find("\r\n"));
        std::string path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        const std::string query = path.find('?') == std::string::npos ? "" : path.substr(path.find('?') + 1);
        path = path.substr(0, path.find('?'));
        auto number = [&](const char* key) {
            const std::string k = std::string(key) + "=";
            const auto at = ("&" + query).find("&" + k);
            return at == std::string::npos ? 0 : std::atoi(query.c_str() + at + k.size());
        };
        auto pause = [&](int ms) {
            for (int waited = 0; waited < ms && !stop_; waited += 10) Sleep(10);
        };
        std::string status = "200 OK", type = "text/plain", extra, body;
        if (path == "/hello") {
            type = "text/html; charset=gbk";
            body = "\xD6\xD0\xCE\xC4|ok";
        } else if (path == "/echo") {
            body = request.substr(header_end + 4);
        } else if (path == "/redirect") {
            status = "302 Found";
            extra = "Location: /hello\r\n";
        } else if (path == "/stall") {  // headers and part of the body, then nothing
            const std::string part = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab";
            send(client, part.data(), static_cast<int>(part.size()), 0);
            for (int i = 0; i < 80 && !stop_; ++i) Sleep(50);
            return;
        } else if (path == "/hop") {   // a redirect held just under the read time-out, K times
            const int n = number("n"), ms = number("ms");
            pause(ms);
            if (n > 0) {
                status = "302 Found";
                extra = "Location: /hop?n=" + std::to_string(n - 1) + "&ms=" + std::to_string(ms) + "\r\n";
            } else {
                body = "landed";
            }
        } else if (path == "/dribble") {   // the headers themselves a byte at a time
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                     "Connection: close\r\n\r\n";
            for (std::size_t i = 0; i < head.size() && !stop_; ++i) {
                if (i > 0) pause(number("ms"));
                if (send(client, head.data() + i, 1, 0) != 1) return;
            }
            send(client, "ok", 2, 0);
            return;
        } else if (path == "/slow") {
            for (int i = 0; i < 80 && !stop_; ++i) Sleep(50);
            body = "late";
        } else {
            status = "404 Not Found";
            body = "nope";
        }
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\n" + extra +
                                  "Content-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        send(client, reply.data(), static_cast<int>(reply.size()), 0);
        shutdown(client, SD_SEND);
    }

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::string last_request_;
};

class WinHttpClientTest : public ::testing::Test {
protected:
    HttpRequest get(std::string_view path) {
        HttpRequest request;
        request.url = server_.url(path);
        request.user_agent = "iisuser_class";
        request.connect_timeout_ms = 2000;
        request.read_timeout_ms = 5000;
        return request;
    }
    LoopbackServer server_;
    WinHttpClient client_;
};

TEST_F(WinHttpClientTest, GetSendsAgentAndHeadersInOrderAndReturnsTheRawBody) {
    HttpRequest request = get("/hello?x=1&y=%E4%B8%AD");
    request.url = server_.url("/hello");
    request.headers = {{"X-Second", "2"}, {"X-First", "1"}, {"Accept-Language", "zh-cn"}};
    const HttpResponse response = client_.send(request);
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "\xD6\xD0\xCE\xC4|ok");  // bytes untouched
    EXPECT_EQ(response.content_type, "text/html; charset=gbk");
    const std::string raw = server_.last_request();
    EXPECT_EQ(raw.rfind("GET /hello HTTP/1.1\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("User-Agent: iisuser_class\r\n"), std::string::npos) << raw;
    const auto second = raw.find("X-Second: 2\r\n"), first = raw.find("X-First: 1\r\n");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(second, first);
}

TEST_F(WinHttpClientTest, QueryStringIsSentAsIs) {
    const HttpResponse response = client_.send(get("/echo?UserID=abc&lang=2"));
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(server_.last_request().rfind("GET /echo?UserID=abc&lang=2 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(WinHttpClientTest, PostSendsTheBodyBytes) {
    HttpRequest request = get("/echo");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "UserID=%D5%C5&Upassword=p%40ss";
    const HttpResponse response = client_.send(request);
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.body, request.body);
    const std::string raw = server_.last_request();
    EXPECT_EQ(raw.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << raw;
}

TEST_F(WinHttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
    HttpResponse followed = client_.send(get("/redirect"));
    EXPECT_TRUE(followed.ok);
    EXPECT_EQ(followed.body, "\xD6\xD0\xCE\xC4|ok");
    HttpRequest request = get("/redirect");
    request.follow_redirects = false;
    HttpResponse kept = client_.send(request);
    EXPECT_FALSE(kept.ok);
    EXPECT_EQ(kept.status, 302);
}

TEST_F(WinHttpClientTest, ErrorStatusIsNotOk) {
    const HttpResponse response = client_.send(get("/missing"));
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 404);
}

TEST_F(WinHttpClientTest, ReadTimeOutEndsTheRequest) {
    for (const char* path : {"/slow", "/stall"}) {
        HttpRequest request = get(path);
        request.read_timeout_ms = 300;
        const auto start = std::chrono::steady_clock::now();
        const HttpResponse response = client_.send(request);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(response.ok) << path;
        EXPECT_TRUE(response.body.empty()) << path;
        EXPECT_LT(elapsed, std::chrono::milliseconds(3000)) << path;  // the server holds on for 4 s
    }
}

// The whole request ends within its total deadline (connect time-out + read
// time-out + 1 s) however the time is spent: redirect hops each held just
// under the read time-out, or headers that come a byte at a time.
TEST_F(WinHttpClientTest, TotalDeadlineHoldsAcrossRedirectHopsAndTrickledHeaders) {
    struct Case {
        const char* path;
        const char* what;
    };
    const Case cases[] = {
        {"/hop?n=3&ms=1300", "3 redirects, each held 1.3 s"},
        {"/dribble?ms=100", "headers a byte every 100 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest request = get(c.path);
        request.connect_timeout_ms = 1000;
        request.read_timeout_ms = 1500;
        const int budget = request_deadline_ms(request);
        const auto start = std::chrono::steady_clock::now();
        const HttpResponse response = client_.send(request);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-32s %6lld ms of a %d ms budget: ok=%d status=%d\n", c.what, ms, budget, response.ok ? 1 : 0,
                    response.status);
        std::fflush(stdout);
        EXPECT_FALSE(response.ok);
        EXPECT_TRUE(response.body.empty());
        EXPECT_LE(ms, budget + 500) << "the deadline was not held";
    }
}

TEST(WinHttpClient, FailuresAreNotOk) {
    // A port with nobody listening: bind one, note it, close it.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);
    closesocket(s);
    WSACleanup();

    WinHttpClient client;
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(port) + "/", std::string("not a url"),
                                  std::string("ftp://127.0.0.1/x"), std::string("")}) {
        HttpRequest request;
        request.url = url;
        request.connect_timeout_ms = 2000;
        request.read_timeout_ms = 2000;
        const HttpResponse response = client.send(request);
        EXPECT_FALSE(response.ok) << url;
        EXPECT_EQ(response.status, 0) << url;
        EXPECT_TRUE(response.body.empty()) << url;
    }
}

// Against the stand-in service's faults: tests/win32/http_service_faults.sh
// starts a service of its own on free loopback ports and gives the discovery
// listener's port in QZ_SERVICE_PORT (without it these are skipped). Each
// case prints how long the request took against its budget, the total
// deadline of connect time-out + read time-out + 1 s.
class WinHttpServiceFaults : public ::testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv("QZ_SERVICE_PORT");
        if (!port || !*port) GTEST_SKIP() << "no stand-in service (run by tests/win32/http_service_faults.sh)";
        base_ = std::string("http://127.0.0.1:") + port;
        ASSERT_TRUE(control("reset"));
    }
    bool control(const std::string& what) {
        HttpRequest request;
        request.url = base_ + "/__control/" + what;
        return client_.send(request).ok;
    }
    // The discovery request as the login sends it, with short time-outs.
    HttpRequest discovery() const {
        HttpRequest request;
        request.url = base_ + "/sysadmin/useradmin/netcheckqz168.php";
        request.user_agent = "iisuser_class";
        request.connect_timeout_ms = 1000;
        request.read_timeout_ms = 1500;
        return request;
    }
    struct Timed {
        HttpResponse response;
        long long ms;
    };
    Timed timed_send(const HttpRequest& request, const char* what) {
        const auto start = std::chrono::steady_clock::now();
        Timed t{client_.send(request), 0};
        t.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-40s %6lld ms of a %d ms budget: ok=%d status=%d body=%zu bytes\n", what, t.ms,
                    request_deadline_ms(request), t.response.ok ? 1 : 0, t.response.status, t.response.body.size());
        std::fflush(stdout);
        return t;
    }
    std::string base_;
    WinHttpClient client_;
};

// A reply trickled a byte at a time, each well within the read time-out, is
// cut at the total deadline (headers and body alike).
TEST_F(WinHttpServiceFaults, TrickleIsCutAtTheTotalDeadline) {
    ASSERT_TRUE(control("fault?path=netcheckqz168.php&mode=trickle&ms=200"));
    const HttpRequest request = discovery();
    const long long budget = request_deadline_ms(request);
    const Timed t = timed_send(request, "trickle, a byte every 200 ms");
    EXPECT_FALSE(t.response.ok);
    EXPECT_TRUE(t.response.body.empty());
    EXPECT_LE(t.ms, budget + 500) << "the deadline was not held";
    // Ended by the deadline, not by a read time-out (the bytes keep coming).
    EXPECT_GE(t.ms, budget - 300);
}

// The 4 MiB cap: a body of exactly 4 MiB is taken, one byte more is a
// failure, and a far larger one is not read to its end.
TEST_F(WinHttpServiceFaults, BodyCapOf4MiB) {
    struct Case {
        std::size_t bytes;
        bool ok;
    };
    const Case cases[] = {{kMaxReplyBytes, true}, {kMaxReplyBytes + 1, false}, {std::size_t(64) << 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(control("fault?path=netcheckqz168.php&mode=oversize&bytes=" + std::to_string(c.bytes)));
        HttpRequest request = discovery();
        request.read_timeout_ms = 10000;
        const std::string what = "oversize, " + std::to_string(c.bytes) + " bytes";
        const Timed t = timed_send(request, what.c_str());
        EXPECT_EQ(t.response.ok, c.ok);
        EXPECT_EQ(t.response.body.size(), c.ok ? c.bytes : 0u);
        EXPECT_LE(t.ms, request_deadline_ms(request) + 500);
    }
}

// Three redirect hops are followed, a fourth is a failure (as on Linux), and
// a redirect loop ends at once, well within the deadline.
TEST_F(WinHttpServiceFaults, RedirectHopsAreCounted) {
    struct Case {
        const char* fault;
        bool ok;
    };
    const Case cases[] = {
        {"mode=redirect&to=/sysadmin/useradmin/netcheckqz168.php&count=3", true},
        {"mode=redirect&to=/sysadmin/useradmin/netcheckqz168.php&count=4", false},
        {"mode=redirect", false},   // to itself, for ever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(control("reset"));
        ASSERT_TRUE(control(std::string("fault?path=netcheckqz168.php&") + c.fault));
        const HttpRequest request = discovery();
        const std::string what = std::string("redirect ") + c.fault;
        const Timed t = timed_send(request, what.c_str());
        EXPECT_EQ(t.response.ok, c.ok);
        EXPECT_EQ(t.response.body.empty(), !c.ok);
        EXPECT_LE(t.ms, request_deadline_ms(request) + 500);
    }
}

}  // namespace
}  // namespace qz::win32
