#pragma once
// The speed test: the batch test of every line of the list (button
// `btn_speed`) and the single-line test in the window `TForm1` (button `cesu`,
// menu item "单个测速").
//
// Batch test threads: the pass worker `pingthread` paces the test (one task
// every 50 ms); the pool `tp1` sends the echoes. Neither touches the list: the
// pass worker asks the window thread for each step (which row is next, the
// sort at the end of a pass), and each echo task posts its result to the
// window thread, which writes it into the row.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "catalogue/line_list.hpp"
#include "catalogue/worker_pool.hpp"
#include "core/client_state.hpp"
#include "core/event_loop.hpp"
#include "core/forms.hpp"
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
// TForm1's place relative to the main window's top-left corner.
inline constexpr int kSpeedFormOffsetX = 300;
inline constexpr int kSpeedFormOffsetY = 20;

// The shown delay: 90% of the echo time, truncated toward zero.
inline std::uint32_t shown_delay_ms(std::uint32_t echo_ms) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(echo_ms) * 9 / 10);
}

// How the pass worker waits between two steps. The product sleeps; a test
// can hand in a pacer driven by its virtual clock.
class PassPacer {
public:
    virtual ~PassPacer() = default;
    // Waits ms milliseconds; returns early once stop() was called.
    virtual void wait(int ms) = 0;
    virtual void stop() = 0;
};

class SleepPacer : public PassPacer {
public:
    void wait(int ms) override;
    void stop() override;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

// A task `MythreadData`: the row to test, its address as queued and the run
// of the test that queued it (each start begins a new run).
struct MythreadData {
    std::shared_ptr<ps> Pv;
    std::string ip;
    std::uint64_t run = 0;
};

// What an echo task hands to the window thread.
struct EchoOutcome {
    std::shared_ptr<ps> row;
    std::string delay;      // the new delay text
    bool lost = false;      // add one to losttimes
    std::uint64_t run = 0;  // the run of the task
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

    // timer1 is the main window's sort timer `Timer1` (2000 ms); the speed
    // test sets what its tick does.
    SpeedTest(ClientState& state, MainForm& form, SpeedTestForm& speed_form, LineList& list, EventLoop& loop,
              Timer& timer1, IcmpEcho& icmp, const TextMapper& mapper, Dialogs* dialogs,
              std::unique_ptr<PassPacer> pacer = nullptr, int pool_min = 10, int pool_max = 40);
    ~SpeedTest();
    SpeedTest(const SpeedTest&) = delete;
    SpeedTest& operator=(const SpeedTest&) = delete;

    // Batch test.
    void btn_speedClick();
    void Timer1Timer();
    // The connection came online: stop like a pause, without the last sort.
    void stop_on_connection();
    bool running() const { return state_.SpeedTestRunning.load(); }
    std::string start_caption() const;
    std::string running_caption() const;
    bool pass_worker_alive() const;

    // Pass worker body and its step on the window thread.
    void pingthreadExecute();
    void pass_step();
    // One echo task on a pool worker.
    void tp1ProcessRequest(const MythreadData& task);
    // Applies a task's outcome on the window thread.
    void apply(const EchoOutcome& outcome);

    // Single-line test.
    void cesuClick();
    void ICMPReply(const IcmpEchoResult& result);
    void Button1Click();
    bool single_series_running() const { return single_running_; }

    WorkerPool& pool() { return *pool_; }
    PassPacer& pacer() { return *pacer_; }
    // The failure text of the current language.
    std::string failure_text() const;

private:
    std::string text(std::string_view en, std::string_view zh) const;
    void start_pass_worker();
    void end_pass_worker_request();

    ClientState& state_;
    MainForm& form_;
    SpeedTestForm& speed_form_;
    LineList& list_;
    EventLoop& loop_;
    Timer& timer1_;
    IcmpEcho& icmp_;
    const TextMapper& mapper_;
    Dialogs* dialogs_;
    std::unique_ptr<PassPacer> pacer_;
    std::unique_ptr<WorkerPool> pool_;

    // Pass worker: one at a time; the cursor is used on the window thread only.
    mutable std::mutex pass_mutex_;
    bool pass_alive_ = false;
    bool quitting_ = false;
    std::thread pass_thread_;
    std::shared_ptr<ps> cursor_;
    // The current run: raised at each start, so that echoes queued before a
    // pause write nothing after a resume.
    std::atomic<std::uint64_t> run_{0};
    // Set when this object goes away: posted work must not touch it then.
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);

    bool single_running_ = false;
};

// The result line of one single-test echo for a line label.
std::string single_result_line(const std::string& label, std::uint32_t echo_ms);

}  // namespace qz
