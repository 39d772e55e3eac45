#pragma once
// HTTP through WinHTTP: a session per request, no proxy, time-outs and
// redirects as the request asks. Every failure is a reply with ok = false.
#include "ports/http.hpp"

namespace qz::win32 {

class WinHttpClient : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request) override;
};

}  // namespace qz::win32
