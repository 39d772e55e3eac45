#include "platform/win32/http.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

namespace {

int timeout_of(int ms) { return ms > 0 ? ms : 0; }  // 0: no limit

// The request's deadline: every wait is cut to what is left of it.
class Deadline {
public:
    explicit Deadline(int total_ms) : total_(total_ms), start_(GetTickCount64()) {}
    // ms left (at least 0); INFINITE without a deadline
    DWORD left() const {
        if (total_ <= 0) return INFINITE;
        const ULONGLONG used = GetTickCount64() - start_;
        return used >= static_cast<ULONGLONG>(total_) ? 0 : static_cast<DWORD>(total_ - used);
    }
    // ms, at most what is left (at least 1); ms itself without a deadline
    int cut(int ms) const {
        if (total_ <= 0) return ms;
        const DWORD left_ms = left();
        const int left_now = left_ms == 0 ? 1 : static_cast<int>(left_ms);
        return ms <= 0 || ms > left_now ? left_now : ms;
    }

private:
    int total_;
    ULONGLONG start_;
};

// One request's side of WinHTTP's asynchronous calls. Each call the request
// makes (send, receive the reply's headers, ask how much body is there, read
// it) completes through the status callback, which records the outcome and
// signals `done`; the requesting thread waits for that with what is left of
// the deadline, and at the deadline closes the request handle, which cancels
// whatever is under way (the name lookup, the connect, the sending, a
// redirect hop, the body). The callback may still run after that, so the
// exchange and the buffers WinHTTP writes into belong to both sides: the last
// of the two to let go frees it, WinHTTP with its final notification
// (WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING).
struct Exchange {
    KernelHandle done{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<int> owners{1};
    std::string body;              // the request's body, kept until it is sent
    std::vector<char> chunk;       // where WinHTTP reads the reply's body into
    // The outcome of the last call (written before `done` is signalled).
    DWORD completion = 0;          // a WINHTTP_CALLBACK_STATUS_ value
    DWORD error = 0;               // with WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
    DWORD available = 0;           // with ..._DATA_AVAILABLE
    DWORD read = 0;                // with ..._READ_COMPLETE
    std::atomic<int> redirects{0};

    void hold() { ++owners; }
    void release() {
        if (--owners == 0) delete this;
    }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* x = reinterpret_cast<Exchange*>(context);
    if (!x) return;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        x->completion = status;
        SetEvent(x->done.get());
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        x->available = info && length >= sizeof(DWORD) ? *static_cast<const DWORD*>(info) : 0;
        x->completion = status;
        SetEvent(x->done.get());
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        x->read = length;
        x->completion = status;
        SetEvent(x->done.get());
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        x->error = info ? static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
        x->completion = status;
        SetEvent(x->done.get());
        break;
    case WINHTTP_CALLBACK_STATUS_REDIRECT:
        ++x->redirects;
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        x->release();   // WinHTTP's hold: nothing more comes for this request
        break;
    default:
        break;
    }
}

// The exchange as the requesting thread holds it.
class ExchangeRef {
public:
    ExchangeRef() : x_(new Exchange) {}
    ~ExchangeRef() { x_->release(); }
    ExchangeRef(const ExchangeRef&) = delete;
    ExchangeRef& operator=(const ExchangeRef&) = delete;
    Exchange* operator->() const { return x_; }
    Exchange* get() const { return x_; }

private:
    Exchange* x_;
};

// Waits for the completion of the call just made: true when it came in time
// and is `expected` (not an error); `late` when the deadline came first.
bool completed(Exchange& x, const Deadline& deadline, DWORD expected, bool& late) {
    const DWORD wait = deadline.left();
    if (wait == 0 || WaitForSingleObject(x.done.get(), wait) != WAIT_OBJECT_0) {
        late = true;
        return false;
    }
    return x.completion == expected;
}

// A request cut off at its deadline (or at the body's cap) is closed on a
// thread of its own: closing cancels what is under way, but WinHTTP may take
// its time over that (Wine lets a read in progress finish first), and the
// caller's deadline is kept.
struct LateClose {
    WinHttpHandle request, connection, session;
    Exchange* x;   // the closing thread's hold on the buffers
    LateClose(WinHttpHandle& r, WinHttpHandle& c, WinHttpHandle& s, Exchange* exchange)
        : request(std::move(r)), connection(std::move(c)), session(std::move(s)), x(exchange) {
        x->hold();
    }
    LateClose(const LateClose&) = delete;
    LateClose& operator=(const LateClose&) = delete;
    ~LateClose() {
        // the request first, then what it was made from; the buffers last
        request.reset();
        connection.reset();
        session.reset();
        x->release();
    }
};

class CloseWhenLate {
public:
    CloseWhenLate(WinHttpHandle& session, WinHttpHandle& connection, WinHttpHandle& request, Exchange* x,
                  const bool& late)
        : session_(session), connection_(connection), request_(request), x_(x), late_(late) {}
    CloseWhenLate(const CloseWhenLate&) = delete;
    CloseWhenLate& operator=(const CloseWhenLate&) = delete;
    ~CloseWhenLate() {
        if (!late_) return;
        try {
            auto closing = std::make_unique<LateClose>(request_, connection_, session_, x_);
            std::thread([c = closing.get()] { std::unique_ptr<LateClose> own(c); }).detach();
            closing.release();   // the thread's now
        } catch (...) {
            // No thread: closed here (by `closing`, or by the owners), however long that takes.
        }
    }

private:
    WinHttpHandle& session_;
    WinHttpHandle& connection_;
    WinHttpHandle& request_;
    Exchange* x_;
    const bool& late_;
};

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
    WinHttpHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) return response;
    // Each step's own limit (the name lookup and the connect get the connect
    // time-out, each send and receive the read time-out), cut to the
    // deadline; the deadline itself is held by the waits below.
    const int connect_ms = deadline.cut(timeout_of(request.connect_timeout_ms));
    const int read_ms = deadline.cut(timeout_of(request.read_timeout_ms));
    if (!WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, read_ms, read_ms)) return response;

    WinHttpHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return response;
    const std::wstring method = widen(request.method.empty() ? std::string_view("GET") : request.method);
    ExchangeRef x;
    // Declared after the exchange: the request handle is closed (and what is
    // under way cancelled) before this thread lets go of the exchange.
    WinHttpHandle handle(WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return response;
    bool late = false;
    const CloseWhenLate close_when_late(session, connection, handle, x.get(), late);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(x.get());
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return response;
    // From here WinHTTP holds the exchange too, until the handle is closed.
    x->hold();
    if (WinHttpSetStatusCallback(handle.get(), on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                     WINHTTP_CALLBACK_FLAG_REDIRECT,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        x->release();   // no callback will ever let go of it
        return response;
    }

    // The read time-out also bounds the wait for the reply's headers (90 s by default).
    DWORD response_ms = static_cast<DWORD>(read_ms);
    if (read_ms > 0 &&
        !WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms))
        return response;
    const int max_redirects = request.max_redirects > 0 ? request.max_redirects : 0;
    if (!request.follow_redirects) {
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy))
            return response;
    } else {
        DWORD hops = static_cast<DWORD>(max_redirects);
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &hops, sizeof hops))
            return response;
    }
    for (const auto& [name, value] : request.headers) {
        const std::wstring line = widen(name) + L": " + widen(value);
        if (!WinHttpAddRequestHeaders(handle.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD))
            return response;
    }

    // The name lookup, the connect and the sending.
    x->body = request.body;
    const DWORD body_size = static_cast<DWORD>(x->body.size());
    LPVOID body = body_size ? x->body.data() : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, context))
        return response;
    if (!completed(*x.get(), deadline, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, late)) return response;
    // The reply's headers, every redirect hop included.
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) return response;
    if (!completed(*x.get(), deadline, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, late)) return response;
    // One hop more than allowed is a failure, whatever WinHTTP made of it.
    if (request.follow_redirects && x->redirects.load() > max_redirects) return response;

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return response;
    response.status = static_cast<int>(status);
    response.content_type = narrow(header_text(handle.get(), WINHTTP_QUERY_CONTENT_TYPE));

    // The body, as it comes: each call completes as soon as some of it is
    // there, so a peer that trickles holds no call long. One over the cap is
    // a failure, and no more of it is read.
    constexpr DWORD kChunk = 64 * 1024;
    std::string body_bytes;
    for (;;) {
        if (!WinHttpQueryDataAvailable(handle.get(), nullptr)) return response;
        if (!completed(*x.get(), deadline, WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, late)) return response;
        const DWORD want = std::min(x->available, kChunk);
        if (want == 0) break;
        x->chunk.resize(want);
        if (!WinHttpReadData(handle.get(), x->chunk.data(), want, nullptr)) return response;
        if (!completed(*x.get(), deadline, WINHTTP_CALLBACK_STATUS_READ_COMPLETE, late)) return response;
        const DWORD read = std::min(x->read, want);
        if (read == 0) break;
        if (body_bytes.size() + read > request.max_body_bytes) {
            late = true;   // the rest is not waited for either
            return response;
        }
        body_bytes.append(x->chunk.data(), read);
    }
    response.body = std::move(body_bytes);
    response.ok = status >= 200 && status < 300;
    return response;
}

}  // namespace qz::win32
