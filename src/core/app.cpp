#include "core/app.hpp"

namespace qz {

namespace {
Timer& make(EventLoop& loop, std::string_view name, int ms, std::function<void()>& handler) {
    return loop.timer(name, ms, [&handler] {
        if (handler) handler();
    });
}
}  // namespace

MainTimers::MainTimers(EventLoop& loop)
    : mainshow(make(loop, "mainshow", 1000, on_mainshow)),
      Timer1(make(loop, "Timer1", 2000, on_Timer1)),
      Timer2(make(loop, "Timer2", 1000, on_Timer2)),
      rast12(make(loop, "rast12", 4000, on_rast12)),
      dialupcheck(make(loop, "dialupcheck", 14000, on_dialupcheck)),
      dialupstatus(make(loop, "dialupstatus", 1000, on_dialupstatus)),
      autodialstatus(make(loop, "autodialstatus", 20000, on_autodialstatus)),
      statuscheck(make(loop, "statuscheck", 218000, on_statuscheck)),
      statuscheck1(make(loop, "statuscheck1", 4000, on_statuscheck1)),
      statuscheck2(make(loop, "statuscheck2", 16000, on_statuscheck2)),
      vercheck(make(loop, "vercheck", 15000, on_vercheck)),
      autochangeline(make(loop, "autochangeline", 30000, on_autochangeline)),
      onechangetime(make(loop, "onechangetime", 15000, on_onechangetime)) {}

}  // namespace qz
