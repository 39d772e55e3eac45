#pragma once
// One HTTP exchange. Win32: WinHTTP. Linux: libcurl. A fresh client is used for
// every request; the adapter keeps no connection between calls.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qz {

// A reply body larger than this reads as a failure.
inline constexpr std::size_t kMaxReplyBytes = std::size_t(4) << 20;
// The whole request (connection, sending, every redirect hop, the reply) ends
// within its connect time-out plus its read time-out plus this margin: a peer
// that trickles a byte now and then cannot hold it longer.
inline constexpr int kRequestDeadlineMarginMs = 1000;

struct HttpRequest {
    std::string method = "GET";        // "GET" or "POST"
    std::string url;                   // "http://host:port/path?query"
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;                  // bytes, sent as is
    std::string user_agent;
    int connect_timeout_ms = 10000;
    int read_timeout_ms = 30000;       // the longest silence while the reply comes
    bool follow_redirects = true;      // a redirect not followed reads as a failure (its 3xx status)
    int max_redirects = 3;             // hops followed at most; one more is a failure
    std::size_t max_body_bytes = kMaxReplyBytes;
};

// The total deadline of a request in milliseconds; 0 when either time-out is
// unlimited.
inline int request_deadline_ms(const HttpRequest& r) {
    if (r.connect_timeout_ms <= 0 || r.read_timeout_ms <= 0) return 0;
    return r.connect_timeout_ms + r.read_timeout_ms + kRequestDeadlineMarginMs;
}

struct HttpResponse {
    bool ok = false;                   // a reply with a 2xx status arrived
    int status = 0;                    // 0 when no reply arrived
    std::string body;                  // raw bytes
    std::string content_type;          // the reply's Content-Type header, as sent
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

}  // namespace qz
