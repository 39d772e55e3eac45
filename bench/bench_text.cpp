// Speed of the text routines that run per line of the list and per shown text:
// the Traditional mapping (goal: under 10 microseconds for a 30-character
// text) and split5 of a 200-byte line value.
#include <benchmark/benchmark.h>

#include "core/text.hpp"
#include "platform/posix/opencc_text_mapper.hpp"

namespace {

const qz::OpenCcTextMapper& mapper() {
    static const qz::OpenCcTextMapper m;
    return m;
}

// 30 characters of user-interface text.
const std::string kText30 = "服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试。线路断";

void BM_ToTraditional30(benchmark::State& state) {
    if (!mapper().loaded()) {
        state.SkipWithError("STCharacters.ocd2 not found");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(mapper().to_traditional(kText30));
    state.counters["utf16_units"] = static_cast<double>(qz::utf16_length(kText30));
}
BENCHMARK(BM_ToTraditional30);

std::string line_value_200() {
    std::string s = "203.0.113.45|华东电信一区|0|100%|1|2|l2tpkey|ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef|";
    while (s.size() < 200) s += "x";
    s.resize(200);
    return s;
}

void BM_Split5_200Bytes(benchmark::State& state) {
    const std::string text = line_value_200();
    for (auto _ : state) benchmark::DoNotOptimize(qz::split5(text, "|"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Split5_200Bytes);

}  // namespace
