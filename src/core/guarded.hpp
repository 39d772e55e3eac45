#pragma once
// A guarded step: whatever goes wrong inside ends only that step. What it
// swallowed is reported through the error-report port (the adapters keep the
// latest reports in memory, where the tests read them), named by the step.
// The show and exit sequences, the dial watchers and the line change run
// their steps this way.
#include <string_view>
#include <utility>

#include "core/boundary.hpp"

namespace qz {

template <class F>
void guarded(ErrorReport* errors, std::string_view step, F&& fn) noexcept {
    bounded(errors, step, std::forward<F>(fn));
}

}  // namespace qz
