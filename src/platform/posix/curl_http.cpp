/*
 * Sends one HTTP request through libcurl and turns the outcome into an HttpResponse. send
 * configures a fresh easy handle from the request and points the body, connect and progress
 * callbacks at one Transfer record on its own stack. It then hands the handle to perform, which
 * drives it through a private multi handle. The callbacks write into Transfer (body bytes, whether
 * the connection is up, the time of last activity), and perform reads the same fields on every
 * loop to enforce the read silence limit and the overall deadline. Only a transfer that ends with
 * CURLE_OK yields a status and a body.
 */
#include "platform/posix/curl_http.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global setup runs at most once per process, however many clients are built and from
// however many threads; std::call_once gives that guarantee.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by send, the three callbacks and perform for one request. It lives on send's stack
// and stays valid for the whole transfer, because perform returns before send does.
struct Transfer {
    std::string body;
    // The body cap in bytes; with 0, any reply that carries a body fails, since body.size() plus a
    // non-empty chunk exceeds it.
    std::size_t max_body = 0;
    bool too_large = false;
    int read_timeout_ms = 0;
    // max() stands for no overall deadline; send replaces it only when request_deadline_ms is
    // positive.
    Clock::time_point deadline = Clock::time_point::max();
    bool connected = false;   // until then the connect time-out applies
    // Starts at construction time; on_connected resets it when the read time-out begins to count.
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
};

// Returning less than the full chunk makes libcurl abort with a write error, which perform reports
// as a non-OK code, so send returns status 0. Example: cap 1000, 900 bytes held, a 200-byte chunk
// gives 1100 > 1000, so too_large is set and nothing of that chunk is kept.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->body.size() + size * count > t->max_body) {
        t->too_large = true;
        return 0;   // ends the transfer: a reply over the cap is a failure
    }
    t->body.append(data, size * count);
    t->last_activity = Clock::now();
    return size * count;
}

// Called once the connection is up, before the request goes out: the read
// time-out counts from here, the connect time-out covers what came before.
int on_connected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->last_activity = Clock::now();
    // Any other return value would make libcurl abort the request here.
    return CURL_PREREQFUNC_OK;
}

// Any movement of the transfer counts as activity.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    // Only a change in either byte counter refreshes last_activity; libcurl also calls this while
    // nothing moves, and those calls must not reset the silence clock.
    if (down != t->last_down || up != t->last_up) {
        t->last_down = down;
        t->last_up = up;
        t->last_activity = Clock::now();
    }
    // Returning 0 lets the transfer go on; perform, not this callback, decides time-outs.
    return 0;
}

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Runs the transfer. The read time-out is the longest silence allowed while
// waiting for the reply, and the deadline bounds the whole request; both are
// checked every 20 ms.
CURLcode perform(CURL* h, Transfer& transfer) {
    // A private multi handle per call lets perform poll in 20 ms steps and check its own limits
    // between them; MultiDeleter frees it on every return path.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_FAILED_INIT;
    // Starts as a time-out, so a loop left without a DONE message for this handle reports failure.
    CURLcode result = CURLE_OPERATION_TIMEDOUT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        bool done = false;
        // Drains every queued message; only the DONE message for this easy handle sets the result.
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                result = msg->data.result;
                done = true;
            }
        }
        // running == 0 without a DONE message leaves result at CURLE_OPERATION_TIMEDOUT.
        if (done || running == 0) break;
        if (Clock::now() > transfer.deadline) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // The silence check waits for on_connected, so a slow connect is governed only by
        // CURLOPT_CONNECTTIMEOUT_MS and the deadline. Example: read_timeout_ms 5000 and the last
        // byte at t=10 s; the check at about t=15.02 s fires.
        if (transfer.connected && transfer.read_timeout_ms > 0 &&
            Clock::now() - transfer.last_activity > std::chrono::milliseconds(transfer.read_timeout_ms)) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Waits at most 20 ms for socket activity, which bounds how late either limit is noticed.
        curl_multi_poll(multi.get(), nullptr, 0, 20, nullptr);
    }
    // The easy handle is detached here, before send's EasyDeleter frees it; the multi handle is
    // freed afterwards by its own deleter.
    curl_multi_remove_handle(multi.get(), h);
    return result;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

CurlHttpClient::CurlHttpClient() { init_curl_once(); }

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    HttpResponse response;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    // Without an easy handle the default-constructed response is returned as it is.
    if (!easy) return response;
    CURL* h = easy.get();

    Transfer transfer;
    transfer.read_timeout_ms = request.read_timeout_ms;
    transfer.max_body = request.max_body_bytes;
    if (const int deadline = request_deadline_ms(request); deadline > 0)
        transfer.deadline = Clock::now() + std::chrono::milliseconds(deadline);

    std::unique_ptr<curl_slist, ListDeleter> headers;
    // Appends one header line; when curl_slist_append returns null, the list held so far is kept
    // as it was.
    auto add_header = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next) {
            // Release first: curl_slist_append returns the head of the same list, and reset would
            // otherwise free the list it was just given back.
            headers.release();
            headers.reset(next);
        }
    };
    for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
    // No "Expect: 100-continue" round trip before a form body.
    add_header("Expect:");

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its time-outs, which matters when requests run on more
    // than one thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are accepted, for the first URL and for every redirect target.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Requests go straight to the node: no proxy from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // CURLOPT_POSTFIELDS does not copy the body, so request.body must stay unchanged until perform
    // returns; it does, because request is held const for the whole call.
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    if (request.connect_timeout_ms > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    // A negative or zero redirect limit becomes 0.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects > 0 ? request.max_redirects : 0));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Progress callbacks run only with NOPROGRESS off; without this line, on_progress would never
    // refresh last_activity.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = perform(h, transfer);
    long status = 0;
    // Status and content type are read while the easy handle is still alive; the content-type
    // string belongs to the handle, so it is copied into the response before send returns.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* content_type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);

    if (rc != CURLE_OK) {
        // A reply cut short or never finished counts as no reply.
        response.status = 0;
        return response;
    }
    response.status = static_cast<int>(status);
    response.body = std::move(transfer.body);
    if (content_type) response.content_type = content_type;
    // ok covers only 2xx; a 404 still carries its status and body.
    response.ok = status >= 200 && status <= 299;
    return response;
}

}  // namespace qz
