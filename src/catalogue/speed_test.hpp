#pragma once
// The speed test: the batch test of every line of the list (button
// `btn_speed`) and the single-line test in the window `TForm1` (button `cesu`,
// menu item "单个测速").
//
// The batch test: a pass step every 50 ms on the window thread chooses the
// next row and hands its echo to the pool `tp1` (10 to 40 threads) through
// the worker facility; each result comes back to the window thread, which
// writes it into the row unless the test was paused or started again since.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/line_list.hpp"
#include "catalogue/worker_pool.hpp"
#include "core/client_state.hpp"
#include "core/event_loop.hpp"
#include "core/reentry.hpp"
#include "core/worker.hpp"
#include "core/forms.hpp"
#include "ports/error_report.hpp"
#include "ports/icmp.hpp"
#include "ports/text.hpp"
#include "ports/ui.hpp"

namespace qz {

// Echo settings of the two tests.
inline constexpr int kBatchEchoDataBytes = 56;
inline constexpr int kBatchEchoTtl = 64;
inline constexpr int kBatchEchoTimeoutMs = 4000;
inline constexpr int kSingleEchoDataBytes = 32;
inline constexpr int kSingleEchoTtl = 128;
inline constexpr int kSingleEchoTimeoutMs = 1000;
inline constexpr int kSingleEchoCount = 7;
inline constexpr int kPassStepMs = 50;
// The echo pool `tp1`: 10 to 40 threads.
inline constexpr int kEchoPoolMin = 10;
inline constexpr int kEchoPoolMax = 40;
// TForm1's place relative to the main window's top-left corner.
inline constexpr int kSpeedFormOffsetX = 300;
inline constexpr int kSpeedFormOffsetY = 20;

// The shown delay: 90% of the echo time, truncated toward zero.
inline std::uint32_t shown_delay_ms(std::uint32_t echo_ms) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(echo_ms) * 9 / 10);
}

// A task `MythreadData`: the row to test and its address as queued.
struct MythreadData {
    std::shared_ptr<ps> Pv;
    std::string ip;
};

class SpeedTest {
public:
    struct Operations {
        // The catalogue's value of a line in an area (section = the area
        // selector's text, key = the line name); nothing when there is none.
        std::function<std::optional<std::string>(const std::string& area, const std::string& line)> catalogue_value;
        // The line-address decoder for the value's first field.
        std::function<std::string(const std::string& scrambled)> decode_address;
        // Shows TForm1 (not modal) at its form position.
        std::function<void()> show_speed_form;
    } ops;

    // timer1 is the main window's sort timer `Timer1` (2000 ms); its owner
    // runs Timer1Timer at each tick. The echoes of the batch test run on a
    // pool of pool_min to pool_max threads; with pool_max 0 they run as the
    // loop's worker runs (on the virtual clock: deterministically). What an
    // echo task throws is reported to `errors`.
    SpeedTest(ClientState& state, MainForm& form, SpeedTestForm& speed_form, LineList& list, EventLoop& loop,
              Timer& timer1, IcmpEcho& icmp, const TextMapper& mapper, Dialogs* dialogs,
              int pool_min = kEchoPoolMin, int pool_max = kEchoPoolMax, ErrorReport* errors = nullptr);
    ~SpeedTest();
    SpeedTest(const SpeedTest&) = delete;
    SpeedTest& operator=(const SpeedTest&) = delete;

    // Batch test.
    void btn_speedClick();
    void Timer1Timer();
    // The connection came online: stop like a pause, without the last sort.
    void stop_on_connection();
    // The exit sequence: the pass issues no more echoes and the results on
    // their way write nothing; the button and the timer are left as they are.
    void halt();
    bool running() const { return state_.SpeedTestRunning; }
    std::string start_caption() const;
    std::string running_caption() const;
    // The pass (`pingthread`) goes on: its next step is scheduled.
    bool pass_worker_alive() const { return pass_alive_; }

    // One step of the pass: the next row's echo is queued.
    void pass_step();

    // Single-line test.
    void cesuClick();
    void ICMPReply(const IcmpEchoResult& result);
    void Button1Click();
    bool single_series_running() const { return single_running_.held(); }

    // The echo pool; nothing when the echoes run as the loop's worker runs.
    WorkerPool* pool() { return pool_.get(); }
    // The failure text of the current language.
    std::string failure_text() const;

private:
    std::string text(std::string_view en, std::string_view zh) const;
    void start_pass_worker();
    void pass_tick();
    // Window thread: a task's echo result written into its row.
    void apply(const MythreadData& task, const IcmpEchoResult& result);

    ClientState& state_;
    MainForm& form_;
    SpeedTestForm& speed_form_;
    LineList& list_;
    EventLoop& loop_;
    Timer& timer1_;
    IcmpEcho& icmp_;
    const TextMapper& mapper_;
    Dialogs* dialogs_;
    std::unique_ptr<WorkerPool> pool_;
    // The echoes of the batch test: each start or stop begins a new run, so
    // that echoes queued before a pause write nothing after a resume.
    Worker echoes_;

    // The pass: one at a time; the cursor is the next row to test.
    bool pass_alive_ = false;
    OneShot pass_next_;
    std::shared_ptr<ps> cursor_;

    // A single-line series is under way (its echoes wait responsively).
    ReentryGuard single_running_;
};

// The result line of one single-test echo for a line label.
std::string single_result_line(const std::string& label, std::uint32_t echo_ms);

}  // namespace qz
