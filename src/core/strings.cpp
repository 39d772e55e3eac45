/*
 * Fetches pages by GET and resolves host names for the rest of the client, and builds the text
 * holder strings and its registry reader-writer strings4 on the free text functions and the
 * registry port. The strings methods forward to the free functions and, when store is set, keep
 * the result as the held text. strings4 joins f_prekey with a path into one open key, and each
 * later read or write goes to that key and the value chosen with selectvalue.
 */
#include "core/strings.hpp"

#include "core/text.hpp"
#include "ports/http.hpp"
#include "ports/system.hpp"
#include "ports/text.hpp"

namespace qz {

std::string httpget(HttpClient& http, const TextCodec& codec, std::string_view url) {
    // Each call builds a fresh request, so nothing carries over between fetches.
    HttpRequest request;
    request.method = "GET";
    request.url = std::string(url);
    request.user_agent = std::string(kHttpGetUserAgent);
    request.connect_timeout_ms = kHttpGetConnectTimeoutMs;
    request.read_timeout_ms = kHttpGetReadTimeoutMs;
    request.follow_redirects = true;
    request.max_redirects = kHttpGetMaxRedirects;
    const HttpResponse response = http.send(request);
    // A transport failure and a non-2xx status both give empty text, so callers cannot tell them
    // apart from an empty page.
    if (!response.ok || response.status < 200 || response.status > 299) return {};
    // The charset the reply names when the body is valid in it; otherwise
    // the system's ANSI code page, as the service's pages are.
    return codec.to_utf8(response.body, content_type_charset(response.content_type));
}

bool resolvehostip(Resolver& resolver, std::string_view host, std::string& out) {
    auto address = resolver.resolve_ipv4(host);
    if (!address) return false;
    // out is assigned only on success and keeps its old contents otherwise.
    out = std::move(*address);
    return true;
}

// ---------------------------------------------------------------- strings

std::array<std::string, 5> strings::split5(std::string_view delimiter) const {
    return qz::split5(f_string, delimiter);
}

std::array<std::string, 10> strings::split10(std::string_view delimiter) const {
    return qz::split10(f_string, delimiter);
}

std::string strings::replaceall(std::string_view pattern, std::string_view replacement, bool store) {
    std::string result = qz::replaceall(f_string, pattern, replacement);
    if (store) f_string = result;
    return result;
}

std::string strings::httpget(HttpClient& http, const TextCodec& codec, std::string_view url, bool store) {
    std::string result = qz::httpget(http, codec, url);
    if (store) f_string = result;
    return result;
}

// ---------------------------------------------------------------- strings4

void strings4::setroot(Hive root) {
    closekey();
    f_root = root;
}

void strings4::closekey() {
    f_open = false;
    f_key.clear();
}

bool strings4::openkey(std::string_view path, bool create) {
    closekey();
    // Only one leading backslash is dropped: "\\Software\\x" becomes "Software\\x" and is then
    // joined to f_prekey with a backslash when f_prekey is not empty.
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    std::string full = f_prekey;
    if (!path.empty()) {
        if (!full.empty()) full += '\\';
        full += path;
    }
    // An empty full path opens the hive root itself, with f_key left empty.
    if (full.empty()) {
        // The root of the hive itself.
        f_open = true;
        return true;
    }
    // Without create, the key is only checked for existence; nothing is made.
    const bool ok = create ? f_reg->create_key(f_root, full) : f_reg->key_exists(f_root, full);
    if (!ok) return false;
    f_key = std::move(full);
    f_open = true;
    return true;
}

// failed separates "no key open" (a failure) from "value absent" (a nullopt read that callers
// treat as a default).
std::optional<RegValue> strings4::read_selected(bool& failed) {
    failed = !f_open;
    if (failed) return std::nullopt;
    return f_reg->read(f_root, f_key, f_name);
}

std::optional<std::string> strings4::readstring(bool store) {
    bool failed = false;
    auto value = read_selected(failed);
    if (failed) return std::nullopt;
    std::string result;
    if (value) {
        // An absent value gives empty text as a success. A value of another type gives nullopt and
        // leaves the held text unchanged even when store is set.
        if (value->type != RegType::String) return std::nullopt;
        result = value->text;
    }
    if (store) f_string = result;
    return result;
}

std::optional<std::int32_t> strings4::readinteger() {
    bool failed = false;
    auto value = read_selected(failed);
    if (failed) return std::nullopt;
    if (!value) return 0;
    if (value->type != RegType::Dword) return std::nullopt;
    // The DWORD is reinterpreted as signed: 0xFFFFFFFF reads back as -1.
    return static_cast<std::int32_t>(value->dword);
}

std::optional<bool> strings4::readbool() {
    auto number = readinteger();
    if (!number) return std::nullopt;
    return *number != 0;
}

bool strings4::writestring(std::string_view text) {
    return f_open && f_reg->write_string(f_root, f_key, f_name, text);
}

bool strings4::writebool(bool value) {
    return f_open && f_reg->write_dword(f_root, f_key, f_name, value ? 1u : 0u);
}

bool strings4::writeinteger(std::int32_t value) {
    // The reverse of readinteger: -1 is stored as 0xFFFFFFFF.
    return f_open && f_reg->write_dword(f_root, f_key, f_name, static_cast<std::uint32_t>(value));
}

// The name checked here does not change the value selected with selectvalue.
bool strings4::valueexists(std::string_view name) {
    return f_open && f_reg->read(f_root, f_key, name).has_value();
}

}  // namespace qz
