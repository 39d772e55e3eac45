#pragma once
// An HTTP client that records every request and answers from a handler, for
// tests that look at requests byte by byte without a server.
#include <functional>
#include <vector>

#include "ports/http.hpp"

namespace qz::test {

class RecordingHttp : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request) override {
        requests.push_back(request);
        if (handler) return handler(request);
        return {};
    }
    static HttpResponse reply(std::string body, std::string content_type = "text/html") {
        HttpResponse r;
        r.ok = true;
        r.status = 200;
        r.body = std::move(body);
        r.content_type = std::move(content_type);
        return r;
    }
    static HttpResponse status(int code) {
        HttpResponse r;
        r.status = code;
        return r;
    }
    std::function<HttpResponse(const HttpRequest&)> handler;
    std::vector<HttpRequest> requests;
};

}  // namespace qz::test
