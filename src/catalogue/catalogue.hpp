#pragma once
// The line list and the speed test put together for the main window: the
// list's connect command goes to the main window's connect operation, its menu
// item "单个测速" to the single-line test, the sort timer `Timer1` to the speed
// test, the echoes to the ICMP port. What the catalogue owner supplies (the
// catalogue lookup, the area rebuild and the filtered refill of a search) and
// showing TForm1 are set on line_list.ops and speed_test.ops by whoever puts
// the client together.
#include "catalogue/line_list.hpp"
#include "catalogue/speed_test.hpp"
#include "core/app.hpp"
#include "core/main_window_ops.hpp"

namespace qz {

class LineCatalogueView {
    // Without an ICMP port every echo fails.
    struct NoIcmp : IcmpEcho {
        IcmpEchoResult echo(const IcmpEchoRequest&) override { return {}; }
    };
    NoIcmp no_icmp_;

public:
    LineCatalogueView(App& app, MainWindowOperations& main_window);
    ~LineCatalogueView();

    SpeedTestForm speed_form;   // TForm1
    LineList line_list;
    SpeedTest speed_test;

private:
    TimerClaim timer1_claim_;
};

}  // namespace qz
