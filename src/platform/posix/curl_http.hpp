#pragma once
// HTTP over libcurl: one easy handle per request, nothing kept between calls.
#include "ports/http.hpp"

namespace qz {

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    // Every failure (name, connection, time-out, a status other than 2xx)
    // gives ok = false; status is 0 when no reply arrived.
    HttpResponse send(const HttpRequest& request) override;
};

}  // namespace qz
