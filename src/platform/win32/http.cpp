#include "platform/win32/http.hpp"

#include <windows.h>
#include <winhttp.h>

#include <climits>

#include "platform/win32/wide.hpp"

namespace qz::win32 {

namespace {

class Handle {
public:
    explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

int timeout_of(int ms) { return ms > 0 ? ms : 0; }  // 0: no limit

// The request's deadline: every wait is cut to what is left of it.
class Deadline {
public:
    explicit Deadline(int total_ms) : total_(total_ms), start_(GetTickCount64()) {}
    bool passed() const { return total_ > 0 && GetTickCount64() - start_ >= static_cast<ULONGLONG>(total_); }
    // ms, at most what is left (at least 1); ms itself without a deadline
    int cut(int ms) const {
        if (total_ <= 0) return ms;
        const ULONGLONG used = GetTickCount64() - start_;
        const int left = used >= static_cast<ULONGLONG>(total_) ? 1 : static_cast<int>(total_ - used);
        return ms <= 0 || ms > left ? left : ms;
    }

private:
    int total_;
    ULONGLONG start_;
};

bool set_wait(HINTERNET h, DWORD option, int ms) {
    DWORD value = static_cast<DWORD>(ms);
    return WinHttpSetOption(h, option, &value, sizeof value) != FALSE;
}

std::wstring header_text(HINTERNET request, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    text.resize(size / sizeof(wchar_t));
    return text;
}

}  // namespace

HttpResponse WinHttpClient::send(const HttpRequest& request) {
    HttpResponse response;
    const Deadline deadline(request_deadline_ms(request));
    const std::wstring url = widen(request.url);
    if (url.empty() || request.body.size() > static_cast<std::size_t>(ULONG_MAX / 2)) return response;

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return response;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return response;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    const std::wstring agent = widen(request.user_agent);
    Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return response;
    const int connect_ms = timeout_of(request.connect_timeout_ms);
    const int read_ms = timeout_of(request.read_timeout_ms);
    if (!WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, read_ms, read_ms)) return response;

    Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return response;
    const std::wstring method = widen(request.method.empty() ? std::string_view("GET") : request.method);
    Handle handle(WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return response;

    // The read time-out also bounds the wait for the reply's headers (90 s by default).
    DWORD response_ms = static_cast<DWORD>(read_ms);
    if (read_ms > 0 &&
        !WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms))
        return response;
    if (!request.follow_redirects) {
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy))
            return response;
    } else {
        DWORD hops = static_cast<DWORD>(request.max_redirects > 0 ? request.max_redirects : 0);
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &hops, sizeof hops))
            return response;
    }
    for (const auto& [name, value] : request.headers) {
        const std::wstring line = widen(name) + L": " + widen(value);
        if (!WinHttpAddRequestHeaders(handle.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD))
            return response;
    }

    const DWORD body_size = static_cast<DWORD>(request.body.size());
    LPVOID body = body_size ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0))
        return response;
    // The headers must come within what is left of the deadline.
    if (deadline.passed()) return response;
    if (const int wait = deadline.cut(static_cast<int>(response_ms));
        wait > 0 && !set_wait(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, wait))
        return response;
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) return response;

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return response;
    response.status = static_cast<int>(status);
    response.content_type = narrow(header_text(handle.get(), WINHTTP_QUERY_CONTENT_TYPE));

    std::string body_bytes;
    for (;;) {
        // Each wait for more of the body is cut to what is left of the
        // deadline; a body over the cap is a failure.
        if (deadline.passed()) return response;
        if (const int wait = deadline.cut(read_ms); wait > 0 && !set_wait(handle.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, wait))
            return response;
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(handle.get(), &available)) return response;
        if (available == 0) break;
        if (available > request.max_body_bytes || body_bytes.size() > request.max_body_bytes - available)
            return response;
        const std::size_t at = body_bytes.size();
        body_bytes.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(handle.get(), body_bytes.data() + at, available, &read)) return response;
        body_bytes.resize(at + read);
        if (read == 0) break;
    }
    response.body = std::move(body_bytes);
    response.ok = status >= 200 && status < 300;
    return response;
}

}  // namespace qz::win32
