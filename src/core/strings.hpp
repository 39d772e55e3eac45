#pragma once
// The text holder `strings` (split, replace, fetch a page) and its registry
// variant `strings4`, through which the settings are read and written. A holder
// is owned by its caller and used by one thread at a time.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ports/registry.hpp"

namespace qz {

class HttpClient;
class TextCodec;
class Resolver;

// The user agent and read time-out of every page fetch.
inline constexpr std::string_view kHttpGetUserAgent = "iisuser_class";
inline constexpr int kHttpGetReadTimeoutMs = 30000;
// A node that does not accept the connection within 10 s is given up: long
// enough for a slow line to get through a lost SYN or two, short enough that
// discovery moves on to the second node well before the 30 s read time-out
// would (Windows' own connect gives up only after about 21 s).
inline constexpr int kHttpGetConnectTimeoutMs = 10000;
// Redirects httpget follows at most; one more is a failure.
inline constexpr int kHttpGetMaxRedirects = 3;

// Fetches a page by GET with a fresh request and returns its body as UTF-8:
// decoded with the charset named by the reply's Content-Type, else with the
// system ANSI code page. Any failure (no reply, a status other than 2xx) gives
// empty text.
std::string httpget(HttpClient& http, const TextCodec& codec, std::string_view url);

// Resolves a host name to its first IPv4 address ("a.b.c.d"). On failure it
// returns false and leaves out unchanged.
bool resolvehostip(Resolver& resolver, std::string_view host, std::string& out);

class strings {
public:
    strings() = default;
    explicit strings(std::string_view text) : f_string(text) {}
    explicit strings(int number) : f_string(std::to_string(number)) {}
    virtual ~strings() = default;

    void settext(std::string_view text) { f_string = std::string(text); }
    const std::string& gettext() const { return f_string; }

    std::array<std::string, 5> split5(std::string_view delimiter) const;
    std::array<std::string, 10> split10(std::string_view delimiter) const;
    // Every occurrence of pattern replaced; kept as the held text when store is set.
    std::string replaceall(std::string_view pattern, std::string_view replacement, bool store);
    // The page at url (empty on any failure); kept as the held text when store is set.
    std::string httpget(HttpClient& http, const TextCodec& codec, std::string_view url, bool store);

protected:
    std::string f_string;
    std::string f_backup;
};

// Reads and writes one key of the registry. Until openkey succeeds every read
// and write fails. A read fails (std::nullopt) when no key is open or the value
// has another registry type; callers treat the failure as an absent setting.
class strings4 : public strings {
public:
    explicit strings4(Registry& registry) : f_reg(&registry) {}

    void setroot(Hive root);
    // Closes any open key and opens path (one leading "\" dropped) from the
    // root, creating it when create is set. False when it cannot be opened.
    bool openkey(std::string_view path, bool create);
    void closekey();
    bool keyopen() const { return f_open; }
    void selectvalue(std::string_view name) { f_name = std::string(name); }

    // The string value selected, empty when absent; kept as the held text when
    // store is set.
    std::optional<std::string> readstring(bool store);
    // The 32-bit integer value selected as a boolean (non-zero is true), false when absent.
    std::optional<bool> readbool();
    // The 32-bit integer value selected, 0 when absent.
    std::optional<std::int32_t> readinteger();
    bool writestring(std::string_view text);
    bool writebool(bool value);   // REG_DWORD 1 or 0
    bool writeinteger(std::int32_t value);
    bool valueexists(std::string_view name);

private:
    std::optional<RegValue> read_selected(bool& failed);

    Registry* f_reg;
    Hive f_root = Hive::CurrentUser;
    std::string f_prekey;
    std::string f_key;
    std::string f_name;
    bool f_open = false;
};

}  // namespace qz
