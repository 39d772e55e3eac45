/*
 * Answers the web engine's questions for the panes with fixed rules: a range table for URL actions
 * that refuses anything unnamed, a zone chosen only by whether the address is a plain web address,
 * and a fixed set of download-control flags. Navigation decisions rest on is_plain_web_address and
 * on origin_of, a hand parser that extracts scheme, lowered host and port so that only same-origin
 * pages load in place.
 */
#include "core/pane_rules.hpp"

#include <array>
#include <cstddef>

namespace qz::pane {

namespace {

// Policy allow with the action allowed.
constexpr UrlActionAnswer kAllow{kPolicyAllow, true};

// Allowed: only what a plain page needs and what turns a protection on. A
// form post and a meta refresh are navigations like any other (the rules
// below decide where they go); first-party cookies are the page's own. Some
// actions are protections whose "allow" means "on": the pop-up blocker, the
// XSS filter, protected mode, ActiveX filtering. Levels: Windows logon
// credentials never go to a page (anonymous only), client authentication is
// mutual only, Java and channel software are prohibited.
constexpr std::array kRules{
    UrlActionRule{action::kScriptXssFilter, action::kScriptXssFilter, kAllow},
    UrlActionRule{action::kSubmitForms, action::kSubmitFormsTo, kAllow},
    UrlActionRule{action::kMetaRefresh, action::kMetaRefresh, kAllow},
    UrlActionRule{action::kPopupManager, action::kPopupManager, kAllow},
    UrlActionRule{action::kCredentialsUse, action::kCredentialsUse, {kCredentialsAnonymousOnly, false}},
    UrlActionRule{action::kAuthenticateClient, action::kAuthenticateClient, {kAuthenticateMutualOnly, false}},
    UrlActionRule{action::kCookies, action::kCookiesSession, kAllow},
    UrlActionRule{action::kCookiesEnabled, action::kCookiesEnabled, kAllow},
    UrlActionRule{action::kJavaPermissions, action::kJavaPermissions, {kJavaProhibit, false}},
    UrlActionRule{action::kSoftDistPermissions, action::kSoftDistPermissions, {kSoftDistProhibit, false}},
    UrlActionRule{action::kLowRights, action::kLowRights, kAllow},
    UrlActionRule{action::kActiveXFiltering, action::kActiveXFiltering, kAllow},
};

// ASCII-only lowering; bytes outside A–Z, including UTF-8 bytes, pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only s is lowered, so the prefix must already be lower case, as every literal passed here is.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != prefix[i]) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Host names are limited to ASCII letters, digits, dots and hyphens.
bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '.' || c == '-';
}
// Hex digits and colons, plus dots for an embedded IPv4 tail.
bool is_v6_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'; }

}  // namespace

std::span<const UrlActionRule> url_action_rules() { return kRules; }

UrlActionAnswer url_action(std::uint32_t action) {
    // The first row whose range holds the action wins; the ranges 0x1601..0x1603 and
    // 0x1A02..0x1A03 each cover several actions. Anything unnamed gets policy disallow and is not
    // allowed.
    for (const UrlActionRule& rule : kRules)
        if (action >= rule.first && action <= rule.last) return rule.answer;
    return UrlActionAnswer{kPolicyDisallow, false};
}

std::uint32_t zone_of(std::string_view url) { return is_plain_web_address(url) ? kZoneInternet : kZoneUntrusted; }

std::uint32_t download_control() {
    // Videos and background sounds are left out, so they do not load.
    return dlctl::kImages | dlctl::kNoScripts | dlctl::kNoJava | dlctl::kNoRunActiveX | dlctl::kNoDownloadActiveX |
           dlctl::kNoBehaviors | dlctl::kSilent;
}

bool is_plain_web_address(std::string_view url) {
    std::string_view rest;
    if (starts_with_nocase(url, "http://")) rest = url.substr(7);
    else if (starts_with_nocase(url, "https://")) rest = url.substr(8);
    else return false;
    if (rest.empty()) return false;
    for (char c : rest) {
        const auto u = static_cast<unsigned char>(c);
        // Blanks, control bytes, DEL, quote, angle brackets and backslash refuse the address;
        // bytes from 0x80 pass.
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    }
    return true;
}

std::optional<Origin> origin_of(std::string_view url) {
    if (!is_plain_web_address(url)) return std::nullopt;
    Origin o;
    const bool secure = starts_with_nocase(url, "https://");
    o.scheme = secure ? "https" : "http";
    std::string_view rest = url.substr(secure ? 8 : 7);
    // The authority runs to the first '/', '?' or '#', or to the end.
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;   // user part: not compared
    std::string_view host = authority;
    std::string_view port;
    // Bracketed host: "[]" is refused, the brackets stay in the host, and only ":port" may follow
    // the closing bracket.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        for (char c : host.substr(1, close - 1))
            if (!is_v6_char(c)) return std::nullopt;
        std::string_view after = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        // The first colon splits host from port, so "a:b:c" gives port "b:c", which the digit
        // check refuses.
        const std::size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
            if (port.empty()) return std::nullopt;
        }
        if (host.empty()) return std::nullopt;
        for (char c : host)
            if (!is_host_char(c)) return std::nullopt;
    }
    for (char c : host) o.host += lower(c);
    if (port.empty()) {
        o.port = secure ? 443 : 80;
    } else {
        // At most five digits keeps n within int before the range check: "8080" gives 8080, while
        // "0" and "65536" are refused.
        if (port.size() > 5) return std::nullopt;
        int n = 0;
        for (char c : port) {
            if (!is_digit(c)) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 65535) return std::nullopt;
        o.port = n;
    }
    return o;
}

Navigation navigation(std::string_view own, std::string_view target) {
    // about:blank in any case, with nothing after it.
    if (target.size() == 11 && starts_with_nocase(target, "about:blank")) return Navigation::InPlace;
    if (!is_plain_web_address(target)) return Navigation::Refused;
    const std::optional<Origin> mine = origin_of(own);
    const std::optional<Origin> theirs = origin_of(target);
    if (mine && theirs && *mine == *theirs) return Navigation::InPlace;
    return Navigation::Outside;
}

Navigation new_window(std::string_view target) {
    // A new window is never opened in this process.
    return is_plain_web_address(target) ? Navigation::Outside : Navigation::Refused;
}

bool cancels_file_download(bool active_document) { return !active_document; }

}  // namespace qz::pane
