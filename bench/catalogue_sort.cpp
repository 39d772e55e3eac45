// Sorting the line list and applying speed-test results on the window thread.
// Goal: under 2 ms per sort of 5,000 rows.
#include <benchmark/benchmark.h>

#include <random>

#include "catalogue/line_list.hpp"
#include "catalogue/speed_test.hpp"
#include "platform/sim/sim_icmp.hpp"
#include "platform/sim/virtual_event_loop.hpp"

namespace qz {
namespace {

class Mapper : public TextMapper {
public:
    std::string to_traditional(std::string_view s) const override { return std::string(s); }
};

// Rows like a large catalogue: Chinese area names with numbers, delays that
// are measured, unmeasured or failed, online rates as percentages.
std::vector<std::shared_ptr<ps>> make_rows(std::size_t n) {
    static const char* areas[] = {"香港", "美国", "日本", "台湾", "新加坡", "韩国", "德国", "广东电信", "浙江联通"};
    std::mt19937 rng(42);
    std::vector<std::shared_ptr<ps>> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = std::make_shared<ps>();
        r->name = std::string(areas[rng() % 9]) + std::to_string(rng() % 1000) + "线";
        const unsigned kind = rng() % 10;
        r->delay = kind == 0 ? "NA" : kind == 1 ? "禁ping" : std::to_string(rng() % 600);
        r->onlinerate = std::to_string(rng() % 101) + "%";
        r->ip = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        rows.push_back(std::move(r));
    }
    return rows;
}

void BM_SortRows(benchmark::State& state) {
    LineListView list;
    const auto original = make_rows(static_cast<std::size_t>(state.range(0)));
    list.sort_column = static_cast<int>(state.range(1));
    list.sort_ascending = true;
    for (auto _ : state) {
        state.PauseTiming();
        list.rows = original;   // a fresh, unsorted order every time
        state.ResumeTiming();
        sort_line_list(list);
        benchmark::DoNotOptimize(list.rows.data());
    }
    state.SetLabel(state.range(1) == 0 ? "name" : state.range(1) == 1 ? "delay" : "online rate");
}
BENCHMARK(BM_SortRows)->Args({5000, 0})->Args({5000, 1})->Args({5000, 2})->Unit(benchmark::kMillisecond);

// The timer's re-sort of a list that is already in order.
void BM_ResortSortedRows(benchmark::State& state) {
    LineListView list;
    list.rows = make_rows(5000);
    list.sort_column = static_cast<int>(state.range(0));
    sort_line_list(list);
    for (auto _ : state) {
        sort_line_list(list);
        benchmark::DoNotOptimize(list.rows.data());
    }
}
BENCHMARK(BM_ResortSortedRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// 1,000 pass steps of the batch test: each queues its echo through the worker
// facility, and the results come back to the window thread and are applied
// there (the echoes answer at once; a pass of 5,000 rows ends with its sort
// every fifth round).
void BM_ApplyPostedResults(benchmark::State& state) {
    ClientState client;
    MainForm form;
    SpeedTestForm speed_form;
    Mapper mapper;
    VirtualEventLoop loop;
    SimIcmp icmp;
    LineList list(client, form, mapper, nullptr);
    form.vt1.rows = make_rows(5000);
    Timer& timer1 = loop.timer("Timer1", 2000, [] {});
    SpeedTest speed(client, form, speed_form, list, loop, timer1, icmp, mapper, nullptr, 0, 0);
    client.SpeedTestRunning = true;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) speed.pass_step();
        loop.run_pending();
    }
    client.SpeedTestRunning = false;
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ApplyPostedResults)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qz
