#pragma once
// The exception boundary: what escapes `fn` is caught and reported through the
// error-report port (nothing reported when there is none), and the caller goes
// on. Every thread entry, the window procedure and the handler dispatch run
// their code this way, so a fault ends the one step, not the program.
#include <exception>
#include <string_view>
#include <utility>

#include "ports/error_report.hpp"

namespace qz {

// Reports the exception being handled (call it inside a catch block).
inline void report_current_exception(ErrorReport* errors, std::string_view where) noexcept {
    if (!errors) return;
    try {
        throw;
    } catch (const std::exception& e) {
        errors->report(where, e.what());
    } catch (...) {
        errors->report(where, "an exception of an unknown type");
    }
}

// Runs fn; true when it returned, false when it threw (and was reported).
template <class F>
bool bounded(ErrorReport* errors, std::string_view where, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        report_current_exception(errors, where);
        return false;
    }
}

// Runs `on_exit` when the scope ends, however it ends (a return, a throw).
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F on_exit) : on_exit_(std::move(on_exit)) {}
    ~ScopeExit() {
        if (armed_) on_exit_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    void dismiss() { armed_ = false; }

private:
    F on_exit_;
    bool armed_ = true;
};

}  // namespace qz
