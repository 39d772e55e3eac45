#pragma once
// Where an exception that nobody else caught is told. Every thread entry of
// the client, the window procedure, the handler dispatch and each guarded step
// catch what escapes them and report it here instead of ending the program:
// `where` names the boundary or the step ("worker thread", "WM_TIMER",
// "mainshow: area bar"), `what` the exception's text. The simulated adapter
// records the reports for the tests; the Win32 one logs them (the debugger's
// output) and keeps the latest in memory.
#include <string_view>

namespace qz {

class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    // From any thread. Never throws: a report that cannot be kept is lost.
    virtual void report(std::string_view where, std::string_view what) noexcept = 0;
};

}  // namespace qz
