// A connection that stays up, on the virtual clock: the CPU the client's core
// spends per hour connected (the traffic display every 4 s, the drop watcher
// every 20 s, the record of the connection's life), with the connection
// details window closed and with it open (the window asks the record for news
// after every handler, here once a second). Reported as a share of one core;
// the goal is under 1 %. And the record of the connection's life at its
// limit: its size in memory.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "backend/ini_document.hpp"
#include "client/client.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void connected_hour(benchmark::State& state, bool window_open) {
    constexpr int kHourMs = 3600 * 1000;
    double cpu = 0, hours = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<test::SimWorld>();
        w->iphelper.home_network();
        w->services.typical_computer();
        auto client = std::make_unique<Client>(w->app);
        client->net.routes.routetypeChange();
        w->main.acltime.text = "60";
        w->main.redialtime.text = "15";
        w->main.shortcutname.text = "F9";
        w->main.rb_pptp.checked = true;
        // marknum 1: the account's own password, no reports.
        w->state.LineCatalogue = std::make_shared<IniDocument>(
            "[Area]\nLine1=" + encodeaddress(w->app.profile, "127.0.1.3") + ",0,1,2|1,\n");
        w->main.AreaTxt2.text = "Area";
        w->main.IPAddrTxt.text = "Line1";
        client->dial.btn_connClick();
        w->loop.run_for(5000);
        if (!w->state.VpnConnected) {
            state.SkipWithError("not connected");
            break;
        }
        if (window_open) client->details.open();
        state.ResumeTiming();
        const double before = cpu_seconds();
        for (int t = 0; t < kHourMs; t += 1000) {
            w->loop.run_for(1000);
            if (window_open) client->details.update();
        }
        cpu += cpu_seconds() - before;
        state.counters["still_connected"] = w->state.VpnConnected ? 1 : 0;
        state.counters["datalabel_len"] = static_cast<double>(w->main.datalabel.text.size());
        hours += 1;
        state.PauseTiming();
        client->dial.btn_disconnClick();
        client.reset();
        w.reset();
        state.ResumeTiming();
    }
    if (hours > 0) state.counters["core_percent_connected"] = cpu / (hours * 3600.0) * 100.0;
}

void BM_ConnectedHour(benchmark::State& state) { connected_hour(state, false); }
void BM_ConnectedHourDetailsOpen(benchmark::State& state) { connected_hour(state, true); }
BENCHMARK(BM_ConnectedHour)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectedHourDetailsOpen)->Iterations(2)->Unit(benchmark::kMillisecond);

// The record at its limit: every attempt full, head and tail, every text at
// its longest.
void BM_RecordAtItsLimit(benchmark::State& state) {
    std::size_t bytes = 0;
    const std::string longest(ConnectionRecord::kMaxTextBytes + 40, 'x');
    for (auto _ : state) {
        ConnectionRecord record;
        for (std::size_t a = 0; a < ConnectionRecord::kMaxAttempts + 3; ++a) {
            record.begin(AttemptOrigin::User);
            for (int s = 0; s < 400; ++s)
                record.note(StepKind::DialEvent, true, s, longest, longest, longest);
        }
        bytes = record.bytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["record_bytes_at_limit"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RecordAtItsLimit)->Iterations(3);

}  // namespace
}  // namespace qz
