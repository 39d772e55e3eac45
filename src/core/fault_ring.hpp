#pragma once
// The latest reports of swallowed failures, in memory: a ring of a fixed
// number of entries (the oldest goes first) that any thread may add to. The
// error-report adapters keep one, so a test (or a debugger) reads what was
// caught and where.
#include <cstddef>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ports/error_report.hpp"

namespace qz {

struct Fault {
    std::string where;
    std::string what;
    bool operator==(const Fault&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Fault& f) { return os << f.where << ": " << f.what; }

class FaultRing final : public ErrorReport {
public:
    explicit FaultRing(std::size_t capacity = 64) : capacity_(capacity > 0 ? capacity : 1) {}

    void report(std::string_view where, std::string_view what) noexcept override {
        try {
            std::lock_guard lock(mutex_);
            if (entries_.size() == capacity_) entries_.pop_front();
            entries_.push_back(Fault{std::string(where), std::string(what)});
            ++total_;
        } catch (...) {
            // No memory for the report: it is lost, the caller goes on.
        }
    }
    // The entries kept, oldest first.
    std::vector<Fault> entries() const {
        std::lock_guard lock(mutex_);
        return {entries_.begin(), entries_.end()};
    }
    // Every report since the start (or the last clear), kept or not.
    std::size_t total() const {
        std::lock_guard lock(mutex_);
        return total_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        total_ = 0;
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<Fault> entries_;
    std::size_t total_ = 0;
};

}  // namespace qz
