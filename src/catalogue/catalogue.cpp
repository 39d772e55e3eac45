/*
 * Builds the line catalogue view by constructing the line list and the speed test over the app's
 * state, form and ports, then wiring the list's connect and single-test commands, the speed test's
 * address decoding and the Timer1 tick to their targets.
 */
#include "catalogue/catalogue.hpp"

#include "core/text.hpp"

namespace qz {

namespace {

// With no text-mapping port, a function-local static mapper that returns the text unchanged is
// used, so the reference handed out stays valid for the program's lifetime.
const TextMapper& mapper_of(App& app) {
    struct Same : TextMapper {
        std::string to_traditional(std::string_view s) const override { return std::string(s); }
    };
    static const Same same;
    if (app.ports.textmap) return *app.ports.textmap;
    return same;
}

}  // namespace

// no_icmp_ and speed_form are declared before speed_test, so both exist when speed_test takes
// references to them.
LineCatalogueView::LineCatalogueView(App& app, MainWindowOperations& main_window)
    : line_list(app.state, app.main, mapper_of(app), app.ports.clipboard),
      speed_test(app.state, app.main, speed_form, line_list, *app.ports.loop, app.timers.Timer1,
                 app.ports.icmp ? *app.ports.icmp : static_cast<IcmpEcho&>(no_icmp_), mapper_of(app),
                 app.ports.dialogs, kEchoPoolMin, kEchoPoolMax, app.ports.errors) {
    // These lambdas hold main_window, app and this by reference, so all three must outlive the
    // view.
    line_list.ops.connect = [&main_window] {
        if (main_window.connect) main_window.connect();
    };
    line_list.ops.single_test = [this] { speed_test.cesuClick(); };
    speed_test.ops.decode_address = [&app](const std::string& scrambled) {
        return decodeaddress(app.profile, scrambled);
    };
    timer1_claim_ = app.timers.own(app.timers.Timer1, [this] { speed_test.Timer1Timer(); });
}

LineCatalogueView::~LineCatalogueView() {
    // Releasing the claim here stops Timer1 ticks from reaching speed_test once the view is gone.
    timer1_claim_.release();
}

}  // namespace qz
