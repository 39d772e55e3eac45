#pragma once
// The error-report port on Windows: each report goes to the debugger's output
// (OutputDebugString: "qzadsl: <where>: <what>", seen with a debugger or a
// tool such as DebugView) and the latest are kept in memory, where the
// Windows-side tests read them.
#include <string_view>

#include "core/fault_ring.hpp"
#include "ports/error_report.hpp"

namespace qz::win32 {

class Win32ErrorLog final : public ErrorReport {
public:
    void report(std::string_view where, std::string_view what) noexcept override;
    const FaultRing& recent() const { return recent_; }
    FaultRing& recent() { return recent_; }

private:
    FaultRing recent_;
};

}  // namespace qz::win32
