#pragma once
// The stand-in service's state in SQLite: accounts, prepaid cards, areas,
// lines and sessions. Every statement is prepared; input only ever travels as
// a bound parameter. One connection, guarded by a mutex: the HTTP workers
// share the store.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo_data.hpp"

struct sqlite3;

namespace qzsvc {

using HashFn = std::function<std::string(std::string_view)>;  // md5hex

struct Account {
    std::string name;
    std::string pass_md5;      // md5hex(password): the plain password is never stored
    std::string view_md5;      // md5hex(name + password), for the line-list digest
    std::string expires;       // "YYYY-MM-DD", last valid day
    std::int64_t quota_minutes = -1;   // -1: no time limit
    std::int64_t used_ms = 0;          // usage before the recorded sessions
    int online_limit = 1;              // computers online at once
    int online_elsewhere = 0;          // sessions the service counts from other nodes
};

struct Area {
    int id = 0;
    std::string name, name_en, name_tw;
};

struct Line {
    int id = 0;
    int area = 0;
    std::string name, name_en, name_tw;
    std::string address;       // plain server address
    std::string rate;          // online-rate display text
    std::string marknum;       // credential scheme
    std::string protocol;      // protocol rule ("1" user's choice, "2" mode one, "3" mode two)
    std::string kind;          // line kind ("2" a group line)
    std::string filter, filter_en, filter_tw;  // member filter of a group line (names per language)
    std::string dial;          // pre-dial reply form: "issued", "own", "issued-user"
    std::string dial_user;     // issued user name ("{user}" stands for the account)
    std::string dial_password; // issued password
};

struct Registration {
    std::string name, password, true_name, mobile, email, qq, address;
    std::string usersid, usermac, pcname, osname;
};

class Store {
public:
    ~Store();
    // Opens (creating when missing) the database file; seeds it from the data
    // when it holds nothing yet.
    static std::unique_ptr<Store> open(const std::string& path, const DemoData& data, HashFn md5hex,
                                       std::string* error);
    // Drops every table and seeds again from the data.
    bool reseed(const DemoData& data, std::string* error);
    // Forgets every reported session.
    void clear_sessions();

    std::optional<Account> account(std::string_view name);
    bool password_matches(const Account& account, std::string_view password) const;

    enum class RegisterResult { Ok, Exists, Failed };
    RegisterResult register_account(const Registration& r, const std::string& expires, std::int64_t quota_minutes,
                                    int online_limit);

    // "1" account or password wrong, "2" card unknown, wrong or used, "3" card
    // expired, "ok" done (the card's days and minutes are added).
    std::string recharge(std::string_view user, std::string_view password, std::string_view card,
                         std::string_view card_password, const std::string& today);
    // "1" account or password wrong, "ok" changed.
    std::string change_password(std::string_view user, std::string_view password, std::string_view new_password);

    std::vector<Area> areas();
    std::vector<Line> lines();   // in catalogue order
    std::optional<Line> line_by_address(std::string_view address);  // first non-group line

    // Session reports: records or refreshes the session; counts.
    void report_session(std::string_view uniqueid, std::string_view user, std::string_view serverip,
                        std::string_view clientip, std::string_view peerip, std::int64_t xmit, std::int64_t recv,
                        std::int64_t online_ms, bool stopped, std::int64_t now_s);
    int active_sessions(std::string_view user, std::int64_t since_s);
    std::int64_t session_ms(std::string_view user);

private:
    Store(sqlite3* db, HashFn md5hex) : db_(db), md5hex_(std::move(md5hex)) {}
    bool create_tables(std::string* error);
    bool seed(const DemoData& data, std::string* error);
    bool exec(const char* sql, std::string* error);

    sqlite3* db_;
    HashFn md5hex_;
    std::mutex mutex_;
};

// Dates as "YYYY-MM-DD".
std::string today_text();
std::string add_days(const std::string& date, int days);

}  // namespace qzsvc
