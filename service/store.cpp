/*
 * Keeps the service's accounts, recharge cards, areas, lines and reported sessions in an SQLite
 * database that is seeded from the demo data the first time it is opened. Store::open opens or
 * creates the file, creates any missing tables, and seeds only when the meta table has no 'seeded'
 * row, so a restart keeps earlier registrations, recharges and sessions. The query methods take
 * mutex_ and run through Stmt, which binds values as parameters; seed runs in one transaction and
 * leaves locking to its caller. Passwords and card passwords are stored only as MD5 hex digests
 * from the supplied hash function, and checks compare digests.
 */
#include "store.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qzsvc {
namespace {

// One prepared statement; parameters are bound, never spliced into the text.
class Stmt {
public:
    // When preparing fails, ok_ stays false, so every bind does nothing and row and run return
    // false; a bad SQL text shows up as "no row" or a failed run. Finalizing a null statement is
    // harmless.
    Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which lets callers bind temporaries such
        // as md5hex_(password) that die before the statement is stepped.
        if (ok_) sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(int i, std::int64_t v) {
        if (ok_) sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& bind_null(int i) {
        if (ok_) sqlite3_bind_null(s_, i);
        return *this;
    }
    // Returns true once per result row, which is what the while (s.row()) loops rely on; row and
    // run each step the statement once.
    bool row() { return ok_ && sqlite3_step(s_) == SQLITE_ROW; }
    // Expects a statement that yields no rows; one that returns a row counts as a failure here.
    bool run() { return ok_ && sqlite3_step(s_) == SQLITE_DONE; }
    std::string text(int col) const {
        auto p = sqlite3_column_text(s_, col);
        // A NULL column reads as an empty string; the length comes from the column's byte count,
        // so embedded NUL bytes are kept.
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s_, col)) : std::string();
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
    bool ok() const { return ok_; }

private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

// Accepts only text that stoll consumes entirely: "12" gives 12, while "12x" gives the fallback.
// Empty or out-of-range text makes stoll throw, which also gives the fallback.
long long to_number(const std::string& text, long long fallback) {
    try {
        std::size_t used = 0;
        long long v = std::stoll(text, &used);
        return used == text.size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

// Reads columns by position, so it must stay in step with the column order of kAccountColumns.
Account read_account(Stmt& s) {
    Account a;
    a.name = s.text(0);
    a.pass_md5 = s.text(1);
    a.view_md5 = s.text(2);
    a.expires = s.text(3);
    a.quota_minutes = s.integer(4);
    a.used_ms = s.integer(5);
    a.online_limit = static_cast<int>(s.integer(6));
    a.online_elsewhere = static_cast<int>(s.integer(7));
    return a;
}

// Ends with a space so that a WHERE clause can be appended directly.
constexpr const char* kAccountColumns =
    "SELECT name, pass_md5, view_md5, expires, quota_minutes, used_ms, online_limit, online_elsewhere FROM accounts ";

}  // namespace

// The local date as zero-padded YYYY-MM-DD. For four-digit years, comparing these strings orders
// them by date, which recharge relies on.
std::string today_text() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// Walks through chrono calendar days, so month and year ends roll over: "2099-12-31" plus 1 gives
// "2100-01-01". Text that doesn't parse as three numbers, or that isn't a real date, is returned
// unchanged. Negative days step backwards.
std::string add_days(const std::string& date, int days) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return date;
    using namespace std::chrono;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return date;
    year_month_day r{sys_days{ymd} + std::chrono::days{days}};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(r.year()), static_cast<unsigned>(r.month()),
                  static_cast<unsigned>(r.day()));
    return buf;
}

Store::~Store() { sqlite3_close(db_); }

// Runs one or more statements separated by semicolons; SQLite's message is copied into error
// before it is freed.
bool Store::exec(const char* sql, std::string* error) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error) *error = msg ? msg : "sqlite error";
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// The connection is opened in serialized mode, so it can be used from several threads; mutex_
// additionally keeps each method's statements together.
std::unique_ptr<Store> Store::open(const std::string& path, const DemoData& data, HashFn md5hex, std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can still return a handle that carries the message, so it is read and then
        // closed.
        if (error) *error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5000 ms for another connection's lock instead of failing at once with a busy
    // error.
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<Store> store(new Store(db, std::move(md5hex)));
    // On failure the unique_ptr destroys the Store, which closes the database.
    if (!store->create_tables(error)) return nullptr;
    bool seeded = false;
    {
        Stmt s(db, "SELECT value FROM meta WHERE key = 'seeded'");
        seeded = s.row();
    }
    // Seeding only when the 'seeded' row is missing means reopening an existing file never
    // duplicates or overwrites the seed rows.
    if (!seeded && !store->seed(data, error)) return nullptr;
    return store;
}

// IF NOT EXISTS lets the same script run at every start; WAL journaling lets readers proceed while
// a write is in progress.
bool Store::create_tables(std::string* error) {
    return exec("PRAGMA journal_mode=WAL;"
                "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);"
                "CREATE TABLE IF NOT EXISTS accounts (name TEXT PRIMARY KEY, pass_md5 TEXT NOT NULL,"
                " view_md5 TEXT NOT NULL, expires TEXT NOT NULL, quota_minutes INTEGER NOT NULL,"
                " used_ms INTEGER NOT NULL, online_limit INTEGER NOT NULL, online_elsewhere INTEGER NOT NULL,"
                " true_name TEXT, mobile TEXT, email TEXT, qq TEXT, address TEXT,"
                " usersid TEXT, usermac TEXT, pcname TEXT, osname TEXT, created TEXT);"
                "CREATE TABLE IF NOT EXISTS cards (number TEXT PRIMARY KEY, pass_md5 TEXT NOT NULL,"
                " days INTEGER NOT NULL, minutes INTEGER NOT NULL, expires TEXT NOT NULL, used_by TEXT, used_at TEXT);"
                "CREATE TABLE IF NOT EXISTS areas (id INTEGER PRIMARY KEY, name TEXT NOT NULL, name_en TEXT,"
                " name_tw TEXT);"
                "CREATE TABLE IF NOT EXISTS lines (id INTEGER PRIMARY KEY, area INTEGER NOT NULL, name TEXT NOT NULL,"
                " name_en TEXT, name_tw TEXT, address TEXT, rate TEXT, marknum TEXT, protocol TEXT, kind TEXT,"
                " filter TEXT, filter_en TEXT, filter_tw TEXT, dial TEXT, dial_user TEXT, dial_password TEXT);"
                "CREATE TABLE IF NOT EXISTS sessions (uniqueid TEXT PRIMARY KEY, username TEXT NOT NULL,"
                " serverip TEXT, clientip TEXT, peerip TEXT, xmit INTEGER, recv INTEGER, online_ms INTEGER,"
                " last_seen INTEGER, stopped INTEGER NOT NULL DEFAULT 0);",
                error);
}

// Emptying meta removes the 'seeded' row, without which the seed's own INSERT into meta would hit
// the primary key. The whole delete and reseed runs under the lock.
bool Store::reseed(const DemoData& data, std::string* error) {
    std::lock_guard lock(mutex_);
    if (!exec("DELETE FROM meta; DELETE FROM accounts; DELETE FROM cards; DELETE FROM areas; DELETE FROM lines;"
              " DELETE FROM sessions;",
              error))
        return false;
    // seed() takes no lock of its own.
    return seed(data, error);
}

// Failures are ignored; error is discarded.
void Store::clear_sessions() {
    std::lock_guard lock(mutex_);
    std::string error;
    exec("DELETE FROM sessions;", &error);
}

// All inserts share one transaction, and the first failure rolls everything back. Areas get ids 1,
// 2, 3 in order of appearance, and a line resolves its area by name among the areas already
// inserted, so a line listed before its area fails the seed. Sections of other kinds are skipped.
bool Store::seed(const DemoData& data, std::string* error) {
    if (!exec("BEGIN", error)) return false;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        exec("ROLLBACK", nullptr);
        return false;
    };
    int area_id = 0;
    std::vector<std::pair<std::string, int>> area_ids;
    for (const auto& s : data.sections) {
        if (s.kind == "account") {
            std::string password = s.get("password");
            Stmt st(db_, "INSERT INTO accounts (name, pass_md5, view_md5, expires, quota_minutes, used_ms,"
                         " online_limit, online_elsewhere, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
            // view_md5 is the digest of the name followed by the password. Seeded used_minutes are
            // stored in milliseconds, so 5 becomes 300000.
            st.bind(1, s.name).bind(2, md5hex_(password)).bind(3, md5hex_(s.name + password));
            st.bind(4, s.get("expires", "2099-12-31"));
            st.bind(5, static_cast<std::int64_t>(to_number(s.get("quota_minutes", "-1"), -1)));
            st.bind(6, static_cast<std::int64_t>(to_number(s.get("used_minutes", "0"), 0) * 60000));
            st.bind(7, static_cast<std::int64_t>(to_number(s.get("online_limit", "1"), 1)));
            st.bind(8, static_cast<std::int64_t>(to_number(s.get("online_elsewhere", "0"), 0)));
            st.bind(9, std::string("seed"));
            if (!st.run()) return fail("account " + s.name + ": " + sqlite3_errmsg(db_));
        } else if (s.kind == "card") {
            Stmt st(db_, "INSERT INTO cards (number, pass_md5, days, minutes, expires, used_by)"
                         " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            st.bind(1, s.name).bind(2, md5hex_(s.get("password")));
            st.bind(3, static_cast<std::int64_t>(to_number(s.get("days", "0"), 0)));
            st.bind(4, static_cast<std::int64_t>(to_number(s.get("minutes", "0"), 0)));
            st.bind(5, s.get("expires", "2099-12-31"));
            // A card marked used gets used_by "(seed)", so recharge, which only selects cards
            // whose used_by is NULL, never accepts it.
            if (s.get("used") == "yes")
                st.bind(6, std::string("(seed)"));
            else
                st.bind_null(6);
            if (!st.run()) return fail("card " + s.name + ": " + sqlite3_errmsg(db_));
        } else if (s.kind == "area") {
            ++area_id;
            Stmt st(db_, "INSERT INTO areas (id, name, name_en, name_tw) VALUES (?1, ?2, ?3, ?4)");
            st.bind(1, static_cast<std::int64_t>(area_id)).bind(2, s.name).bind(3, s.get("name_en", s.name));
            st.bind(4, s.get("name_tw", s.name));
            if (!st.run()) return fail("area " + s.name + ": " + sqlite3_errmsg(db_));
            area_ids.emplace_back(s.name, area_id);
        } else if (s.kind == "line") {
            int area = 0;
            // No break, so with duplicate area names the later one's id wins.
            for (const auto& [n, id] : area_ids)
                if (n == s.get("area")) area = id;
            if (area == 0) return fail("line " + s.name + ": area '" + s.get("area") + "' is not defined above it");
            Stmt st(db_, "INSERT INTO lines (area, name, name_en, name_tw, address, rate, marknum, protocol, kind,"
                         " filter, filter_en, filter_tw, dial, dial_user, dial_password) VALUES (?1, ?2, ?3, ?4, ?5,"
                         " ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
            st.bind(1, static_cast<std::int64_t>(area)).bind(2, s.name).bind(3, s.get("name_en", s.name));
            st.bind(4, s.get("name_tw", s.name)).bind(5, s.get("address")).bind(6, s.get("rate"));
            st.bind(7, s.get("marknum")).bind(8, s.get("protocol")).bind(9, s.get("kind"));
            st.bind(10, s.get("filter")).bind(11, s.get("filter_en", s.get("filter")));
            // Defaults for missing keys: dial "issued", dial_user "{user}", and localized names
            // and filters fall back to the plain value.
            st.bind(12, s.get("filter_tw", s.get("filter"))).bind(13, s.get("dial", "issued"));
            st.bind(14, s.get("dial_user", "{user}")).bind(15, s.get("dial_password"));
            if (!st.run()) return fail("line " + s.name + ": " + sqlite3_errmsg(db_));
        }
    }
    // This row, holding today's date, is what open checks to decide whether to seed.
    Stmt st(db_, "INSERT INTO meta (key, value) VALUES ('seeded', ?1)");
    st.bind(1, today_text());
    if (!st.run()) return fail(sqlite3_errmsg(db_));
    return exec("COMMIT", error);
}

std::optional<Account> Store::account(std::string_view name) {
    std::lock_guard lock(mutex_);
    Stmt s(db_, (std::string(kAccountColumns) + "WHERE name = ?1").c_str());
    s.bind(1, name);
    if (!s.row()) return std::nullopt;
    return read_account(s);
}

bool Store::password_matches(const Account& account, std::string_view password) const {
    return md5hex_(password) == account.pass_md5;
}

// The existence check and the insert both run under mutex_. A new account starts with used_ms 0
// and online_elsewhere 0. A name that still collides is rejected by the primary key and reported
// as Failed.
Store::RegisterResult Store::register_account(const Registration& r, const std::string& expires,
                                              std::int64_t quota_minutes, int online_limit) {
    std::lock_guard lock(mutex_);
    {
        Stmt s(db_, "SELECT 1 FROM accounts WHERE name = ?1");
        s.bind(1, r.name);
        if (s.row()) return RegisterResult::Exists;
    }
    Stmt s(db_, "INSERT INTO accounts (name, pass_md5, view_md5, expires, quota_minutes, used_ms, online_limit,"
                " online_elsewhere, true_name, mobile, email, qq, address, usersid, usermac, pcname, osname, created)"
                " VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, 0, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    s.bind(1, r.name).bind(2, md5hex_(r.password)).bind(3, md5hex_(r.name + r.password)).bind(4, expires);
    s.bind(5, quota_minutes).bind(6, static_cast<std::int64_t>(online_limit));
    s.bind(7, r.true_name).bind(8, r.mobile).bind(9, r.email).bind(10, r.qq).bind(11, r.address);
    s.bind(12, r.usersid).bind(13, r.usermac).bind(14, r.pcname).bind(15, r.osname).bind(16, today_text());
    return s.run() ? RegisterResult::Ok : RegisterResult::Failed;
}

// Reply codes: "1" for an unknown user or a wrong password, "2" for a card that is unknown,
// already used or has the wrong password, "3" for a card whose expiry is before today, "error"
// when the update fails, and "ok".
std::string Store::recharge(std::string_view user, std::string_view password, std::string_view card,
                            std::string_view card_password, const std::string& today) {
    std::lock_guard lock(mutex_);
    Account a;
    {
        Stmt s(db_, (std::string(kAccountColumns) + "WHERE name = ?1").c_str());
        s.bind(1, user);
        if (!s.row()) return "1";
        a = read_account(s);
    }
    if (md5hex_(password) != a.pass_md5) return "1";
    std::int64_t days = 0, minutes = 0;
    std::string card_expires;
    {
        Stmt s(db_, "SELECT pass_md5, days, minutes, expires FROM cards WHERE number = ?1 AND used_by IS NULL");
        s.bind(1, card);
        if (!s.row() || s.text(0) != md5hex_(card_password)) return "2";
        days = s.integer(1);
        minutes = s.integer(2);
        card_expires = s.text(3);
    }
    if (card_expires < today) return "3";
    std::string expires = a.expires;
    // An account still valid today adds the card's days to its own expiry. An expired one counts
    // from yesterday, so a 1-day card makes it expire today. A card with no days leaves the expiry
    // as it is.
    if (days > 0) expires = add_days(expires >= today ? expires : add_days(today, -1), static_cast<int>(days));
    // A negative quota, such as the seed default of -1, stays unchanged; otherwise the card's
    // minutes are added, so 100 plus 60 gives 160.
    std::int64_t quota = a.quota_minutes >= 0 ? a.quota_minutes + minutes : a.quota_minutes;
    if (!exec("BEGIN", nullptr)) return "error";
    Stmt u(db_, "UPDATE accounts SET expires = ?1, quota_minutes = ?2 WHERE name = ?3");
    u.bind(1, expires).bind(2, quota).bind(3, user);
    Stmt c(db_, "UPDATE cards SET used_by = ?1, used_at = ?2 WHERE number = ?3 AND used_by IS NULL");
    c.bind(1, user).bind(2, today).bind(3, card);
    // sqlite3_changes reports the card update, which touches exactly one row only while the card
    // is still unused; any other count rolls back the expiry and quota change too.
    if (!u.run() || !c.run() || sqlite3_changes(db_) != 1) {
        exec("ROLLBACK", nullptr);
        return "error";
    }
    return exec("COMMIT", nullptr) ? "ok" : "error";
}

// Returns "1" for an unknown user or a wrong current password. Both digests are rewritten, with
// the view digest taken over the name followed by the new password.
std::string Store::change_password(std::string_view user, std::string_view password, std::string_view new_password) {
    std::lock_guard lock(mutex_);
    {
        Stmt s(db_, "SELECT pass_md5 FROM accounts WHERE name = ?1");
        s.bind(1, user);
        if (!s.row() || s.text(0) != md5hex_(password)) return "1";
    }
    std::string name(user);
    Stmt u(db_, "UPDATE accounts SET pass_md5 = ?1, view_md5 = ?2 WHERE name = ?3");
    u.bind(1, md5hex_(new_password)).bind(2, md5hex_(name + std::string(new_password))).bind(3, user);
    return u.run() ? "ok" : "error";
}

// Ordered by id, which is the order in which the seed defined the areas.
std::vector<Area> Store::areas() {
    std::lock_guard lock(mutex_);
    std::vector<Area> out;
    Stmt s(db_, "SELECT id, name, name_en, name_tw FROM areas ORDER BY id");
    while (s.row()) out.push_back({static_cast<int>(s.integer(0)), s.text(1), s.text(2), s.text(3)});
    return out;
}

namespace {
constexpr const char* kLineColumns =
    "SELECT id, area, name, name_en, name_tw, address, rate, marknum, protocol, kind, filter, filter_en, filter_tw,"
    " dial, dial_user, dial_password FROM lines ";
// Positional, like read_account; kLineColumns must keep this order.
Line read_line(Stmt& s) {
    Line l;
    l.id = static_cast<int>(s.integer(0));
    l.area = static_cast<int>(s.integer(1));
    l.name = s.text(2);
    l.name_en = s.text(3);
    l.name_tw = s.text(4);
    l.address = s.text(5);
    l.rate = s.text(6);
    l.marknum = s.text(7);
    l.protocol = s.text(8);
    l.kind = s.text(9);
    l.filter = s.text(10);
    l.filter_en = s.text(11);
    l.filter_tw = s.text(12);
    l.dial = s.text(13);
    l.dial_user = s.text(14);
    l.dial_password = s.text(15);
    return l;
}
}  // namespace

std::vector<Line> Store::lines() {
    std::lock_guard lock(mutex_);
    std::vector<Line> out;
    Stmt s(db_, (std::string(kLineColumns) + "ORDER BY id").c_str());
    while (s.row()) out.push_back(read_line(s));
    return out;
}

// Returns the lowest-id line at this address whose kind is not '2'; a line with a NULL kind never
// matches either, because the comparison yields NULL.
std::optional<Line> Store::line_by_address(std::string_view address) {
    std::lock_guard lock(mutex_);
    Stmt s(db_, (std::string(kLineColumns) + "WHERE address = ?1 AND kind <> '2' ORDER BY id LIMIT 1").c_str());
    s.bind(1, address);
    if (!s.row()) return std::nullopt;
    return read_line(s);
}

// The upsert's WHERE makes a report for an existing uniqueid under a different username change
// nothing. An empty clientip keeps the stored one. online_ms and stopped only ever grow, so a
// stopped session never becomes active again. The result of run is ignored.
void Store::report_session(std::string_view uniqueid, std::string_view user, std::string_view serverip,
                           std::string_view clientip, std::string_view peerip, std::int64_t xmit, std::int64_t recv,
                           std::int64_t online_ms, bool stopped, std::int64_t now_s) {
    std::lock_guard lock(mutex_);
    // A session belongs to the account that first reported it.
    Stmt s(db_, "INSERT INTO sessions (uniqueid, username, serverip, clientip, peerip, xmit, recv, online_ms, last_seen,"
                " stopped) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
                " ON CONFLICT(uniqueid) DO UPDATE SET serverip = excluded.serverip,"
                " clientip = CASE WHEN excluded.clientip = '' THEN clientip ELSE excluded.clientip END,"
                " xmit = excluded.xmit, recv = excluded.recv,"
                " online_ms = max(online_ms, excluded.online_ms), last_seen = excluded.last_seen,"
                " stopped = max(stopped, excluded.stopped) WHERE username = excluded.username");
    s.bind(1, uniqueid).bind(2, user).bind(3, serverip).bind(4, clientip).bind(5, peerip).bind(6, xmit);
    s.bind(7, recv).bind(8, online_ms).bind(9, now_s).bind(10, static_cast<std::int64_t>(stopped ? 1 : 0));
    s.run();
}

// Counts this user's sessions that are not stopped and were last reported at or after since_s;
// with since_s 400, a session last seen at 399 no longer counts.
int Store::active_sessions(std::string_view user, std::int64_t since_s) {
    std::lock_guard lock(mutex_);
    Stmt s(db_, "SELECT count(*) FROM sessions WHERE username = ?1 AND stopped = 0 AND last_seen >= ?2");
    s.bind(1, user).bind(2, since_s);
    return s.row() ? static_cast<int>(s.integer(0)) : 0;
}

// Sums online_ms over every session of the user, stopped ones included; coalesce turns "no
// sessions" into 0.
std::int64_t Store::session_ms(std::string_view user) {
    std::lock_guard lock(mutex_);
    Stmt s(db_, "SELECT coalesce(sum(online_ms), 0) FROM sessions WHERE username = ?1");
    s.bind(1, user);
    return s.row() ? s.integer(0) : 0;
}

}  // namespace qzsvc
