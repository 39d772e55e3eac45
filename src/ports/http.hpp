#pragma once
// One HTTP exchange. Win32: WinHTTP. Linux: libcurl. A fresh client is used for
// every request; the adapter keeps no connection between calls.
#include <string>
#include <utility>
#include <vector>

namespace qz {

struct HttpRequest {
    std::string method = "GET";        // "GET" or "POST"
    std::string url;                   // "http://host:port/path?query"
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;                  // bytes, sent as is
    std::string user_agent;
    int connect_timeout_ms = 10000;
    int read_timeout_ms = 30000;
    bool follow_redirects = true;
};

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
