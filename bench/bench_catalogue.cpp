// The line catalogue: 10,000 lines in 50 areas read into the INI document,
// and the rows of the largest area filled as the main window fills them.
// BM_CatalogueVsConfigparser runs Python's configparser on the same text in
// the same run and reports the speed ratio and the peak extra memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

#include "backend/ini_document.hpp"
#include "backend/line_catalogue.hpp"
#include "core/app.hpp"
#include "core/profile.hpp"
#include "core/text.hpp"
#include "platform/sim/sim_registry.hpp"
#include "platform/sim/sim_ui.hpp"
#include "platform/sim/virtual_event_loop.hpp"

// Allocation accounting for the memory figure: every operator new of the
// process goes through here.
namespace {
std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};
// Room in front of each block for its size, so counted_free can subtract it; 16 bytes keeps the
// pointer handed out at malloc's alignment up to 16.
constexpr std::size_t kHeader = 16;

// Takes n plus the header from malloc, writes n into the header, adds n to the running total and
// returns the address just past the header.
void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n + kHeader);
    // A failed malloc throws, as operator new must, before any counter changes.
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    long long now = g_current.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n);
    long long peak = g_peak.load();
    // Raises the peak only while ours is higher; when the exchange fails, compare_exchange_weak
    // reloads peak, so a larger value stored by another thread ends the loop.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + kHeader;
}
void counted_free(void* p) noexcept {
    if (!p) return;
    // Steps back over the header to find the size written there and the address malloc returned.
    char* base = static_cast<char*>(p) - kHeader;
    g_current.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(base)));
    std::free(base);
}
}  // namespace

// Every plain, array and sized form routes to the same pair, so each block is subtracted exactly
// as it was added; the size argument of sized delete is ignored in favour of the header.
void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace qz {
namespace {

constexpr int kAreas = 50;
constexpr int kLines = 10000;
constexpr int kLargest = 445;   // area 7; the other 49 hold 195 each

class PlainMapper : public TextMapper {
public:
    // Returns the text unchanged, so no character mapping costs time in the fill.
    std::string to_traditional(std::string_view s) const override { return std::string(s); }
};

const std::string& catalogue_text() {
    // Built once on first call and shared by every benchmark, so building the text is never timed.
    static const std::string text = [] {
        const Profile& profile = build_profile();
        const char* cities[] = {"上海电信", "江苏联通", "杭州电信", "广州电信", "Tokyo-", "HongKong-"};
        std::string t;
        t.reserve(1 << 20);
        t += "; line list\r\n";
        int n = 0;
        for (int a = 0; a < kAreas; ++a) {
            t += "[地区" + std::to_string(a) + " Area]\r\n";
            // Area 7 gets kLargest lines and each other area (10000 - 445) / 49 = 195, so 49 × 195
            // + 445 = 10000 lines in all.
            const int count = a == 7 ? kLargest : (kLines - kLargest) / (kAreas - 1);
            for (int i = 0; i < count; ++i, ++n) {
                // n counts lines across all areas and gives each its own address: n = 300 gives
                // 10.0.1.44.
                const std::string ip = "10." + std::to_string(n / 65536) + "." + std::to_string((n / 256) % 256) +
                                       "." + std::to_string(n % 256);
                // Every field of the value follows from n: for n = 11 they read the encoded
                // address, then 11%,2,3|2, with an empty tail; only every tenth line has text
                // after the last comma.
                t += cities[n % 6] + std::to_string(n) + " = " + encodeaddress(profile, ip) + "," +
                     std::to_string(n % 100) + "%," + std::to_string(n % 9) + "," + std::to_string(1 + n % 3) +
                     "|" + std::to_string(1 + n % 2) + "," + (n % 10 == 0 ? "电信&联通" : "") + "\r\n";
            }
        }
        return t;
    }();
    return text;
}

// The main window's pieces that filling the rows touches.
struct FillWorld {
    VirtualEventLoop loop;
    SimRegistry registry;
    PlainMapper textmap;
    SimDialogs dialogs;
    ScriptedWindowHost windows;
    Ports ports;
    ClientState state;
    MainForm main;
    MainTimers timers{loop};
    // Members are built in declaration order, so timers and app exist before catalogue; ports is
    // only filled in the constructor body, after app has been built with it.
    App app{state, build_profile(), ports, main, timers};
    LineCatalogueController catalogue{app};
    std::vector<ps> rows;
    FillWorld() {
        ports.loop = &loop;
        ports.registry = &registry;
        ports.textmap = &textmap;
        ports.dialogs = &dialogs;
        ports.windows = &windows;
        // The controller's row hooks write into rows, which is what the benchmarks read back.
        catalogue.ops.clear_rows = [this] { rows.clear(); };
        catalogue.ops.add_row = [this](ps r) { rows.push_back(std::move(r)); };
    }
    // Parse, then fill the rows of the largest area.
    void parse_and_fill(const std::string& text) {
        // A new document replaces the previous one on every call, so repeated calls parse from
        // scratch.
        state.LineCatalogue = std::make_shared<IniDocument>(text);
        main.AreaTxt2.items = state.LineCatalogue->section_names();
        // The eighth section is the one catalogue_text fills with kLargest lines.
        main.AreaTxt2.index = 7;
        main.AreaTxt2.text = main.AreaTxt2.items[7];
        // Fills rows through the hooks set in the constructor.
        catalogue.AreaTxt2Change();
    }
};

void BM_ParseCatalogue(benchmark::State& s) {
    const std::string& text = catalogue_text();
    for (auto _ : s) {
        IniDocument doc(text);
        benchmark::DoNotOptimize(doc.section_count());
    }
    // Reports throughput as the text size times the number of parses.
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseCatalogue)->Unit(benchmark::kMicrosecond);

void BM_FillLargestArea(benchmark::State& s) {
    FillWorld w;
    // Parsed once, outside the loop, so only the fill is timed.
    w.parse_and_fill(catalogue_text());
    for (auto _ : s) {
        w.catalogue.AreaTxt2Change();
        benchmark::DoNotOptimize(w.rows.data());
    }
    // Checks the rows of the last fill: exactly kLargest means each fill cleared the earlier rows
    // first.
    if (w.rows.size() != static_cast<std::size_t>(kLargest)) s.SkipWithError("wrong row count");
}
BENCHMARK(BM_FillLargestArea)->Unit(benchmark::kMicrosecond);

void BM_ParseAndFill(benchmark::State& s) {
    FillWorld w;
    const std::string& text = catalogue_text();
    for (auto _ : s) {
        w.parse_and_fill(text);
        benchmark::DoNotOptimize(w.rows.data());
    }
}
BENCHMARK(BM_ParseAndFill)->Unit(benchmark::kMicrosecond);

// Best of `reps` runs of configparser.read_string on the text, in ms; a
// negative value when python3 is not there.
double configparser_ms(const std::string& text, int reps) {
    // mkstemp replaces the six X's with a unique name and creates the file; the descriptor is
    // closed at once and the text written through ofstream instead.
    char path[] = "/tmp/qz-bench-catalogue-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // interpolation=None leaves % signs literal, strict=False accepts repeated sections and keys,
    // only '=' splits a key from its value, and optionxform=str keeps key case as written.
    const std::string script =
        "import configparser,sys,time\n"
        "t=open(sys.argv[1],encoding='utf-8').read()\n"
        "best=1e9\n"
        "for _ in range(int(sys.argv[2])):\n"
        "  s=time.perf_counter()\n"
        "  c=configparser.ConfigParser(interpolation=None,strict=False,delimiters=('=',))\n"
        "  c.optionxform=str\n"
        "  c.read_string(t)\n"
        "  best=min(best,time.perf_counter()-s)\n"
        "print(best*1000)\n";
    const std::string script_path = std::string(path) + ".py";
    {
        std::ofstream out(script_path);
        out << script;
    }
    // Argument order matches the script: the text file first, then the number of runs.
    const std::string cmd = "python3 " + script_path + " " + path + " " + std::to_string(reps);
    double ms = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        // Only the first number printed is read; no output or a non-number leaves -1.
        if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
        pclose(p);
    }
    // Both files are removed whether or not python3 ran.
    std::remove(path);
    std::remove(script_path.c_str());
    return ms;
}

void BM_CatalogueVsConfigparser(benchmark::State& s) {
    const std::string& text = catalogue_text();
    double ours_ms = 0, theirs_ms = 0;
    long long peak_extra = 0;
    for (auto _ : s) {
        // Memory: the peak above what was allocated before, over one parse
        // and one fill (the text itself excluded: it already exists).
        {
            FillWorld w;
            // The baseline is taken after the world is built, so only the parse and fill count,
            // not its construction.
            const long long base = g_current.load();
            // Setting the peak to the current level discards the peaks reached before this point.
            g_peak.store(base);
            w.parse_and_fill(text);
            // The world is destroyed at the end of this block, before the timed runs.
            peak_extra = g_peak.load() - base;
        }
        FillWorld w;
        double best = 1e9;
        // Best of 50 runs; the first starts from an empty world, and each later one replaces the
        // document of the run before.
        for (int i = 0; i < 50; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            w.parse_and_fill(text);
            const auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        ours_ms = best;
        theirs_ms = configparser_ms(text, 10);
    }
    s.counters["ours_ms"] = ours_ms;
    s.counters["configparser_ms"] = theirs_ms;
    // Above 1 means the document is faster: 120 ms against 4 ms gives 30; 0 when either time is
    // missing.
    s.counters["times_faster"] = theirs_ms > 0 && ours_ms > 0 ? theirs_ms / ours_ms : 0;
    s.counters["peak_extra_MB"] = static_cast<double>(peak_extra) / (1024.0 * 1024.0);
    s.counters["text_KB"] = static_cast<double>(text.size()) / 1024.0;
    // The counters are set first, so the report still carries our own time.
    if (theirs_ms < 0) s.SkipWithError("python3 not found");
}
// One iteration: the body repeats its own runs and launches python3 only once.
BENCHMARK(BM_CatalogueVsConfigparser)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qz
