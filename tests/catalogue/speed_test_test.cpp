#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "catalogue/speed_test.hpp"
#include "core/fault_ring.hpp"
#include "fakes.hpp"
#include "platform/posix/thread_event_loop.hpp"
#include "platform/sim/sim_icmp.hpp"
#include "platform/sim/sim_ui.hpp"
#include "platform/sim/virtual_event_loop.hpp"

namespace qz {
namespace {

using test::FakeMapper;

ps line(std::string name, std::string ip) {
    ps r;
    r.name = std::move(name);
    r.ip = std::move(ip);
    r.delay = kDelayNotMeasured;
    return r;
}

// The batch test on the virtual clock: the pass steps are one-shot actions of
// the loop, and each echo runs as a worker run of the loop (no pool), at the
// dispatch point after its step; the scripted echoes answer at once. Holding
// the loop's workers keeps echoes "out".
class BatchTest : public ::testing::Test {
protected:
    BatchTest()
        : list(state, form, mapper, nullptr),
          timer1(loop.timer("Timer1", 2000, [this] {
              ++timer1_ticks;
              speed->Timer1Timer();
          })) {
        speed = std::make_unique<SpeedTest>(state, form, speed_form, list, loop, timer1, icmp, mapper, &dialogs, 0, 0);
        form.IPAddrTxt.items = {"a", "b", "c"};
        form.IPAddrTxt.index = 0;
        form.IPAddrTxt.text = "a";
        for (const char* n : {"a", "b", "c"}) list.add_row(line(n, std::string("10.0.0.") + n));
    }
    ~BatchTest() override {
        state.SpeedTestRunning = false;
        speed.reset();
    }

    std::shared_ptr<ps> row(const std::string& name) {
        for (auto& r : form.vt1.rows)
            if (r->name == name) return r;
        return nullptr;
    }
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (auto& r : form.vt1.rows) out.push_back(r->name);
        return out;
    }
    void start() { speed->btn_speedClick(); }
    // Advances the virtual clock.
    void run(int ms) { loop.run_for(ms); }

    ClientState state;
    MainForm form;
    SpeedTestForm speed_form;
    FakeMapper mapper;
    VirtualEventLoop loop;
    SimIcmp icmp;
    SimDialogs dialogs;
    LineList list;
    int timer1_ticks = 0;
    Timer& timer1;
    std::unique_ptr<SpeedTest> speed;
};

TEST_F(BatchTest, StartWithoutAChosenLineOnlyFocusesTheSelector) {
    form.IPAddrTxt.text = "  ";
    speed->btn_speedClick();
    EXPECT_TRUE(form.IPAddrTxt.focused);
    EXPECT_FALSE(state.SpeedTestRunning);
    EXPECT_EQ(form.btn_speed.text, "批量测速");
    EXPECT_FALSE(timer1.enabled());
    EXPECT_FALSE(speed->pass_worker_alive());
}

TEST_F(BatchTest, StartSwitchesTheHeaderToDelayAscending) {
    form.vt1.sort_column = 0;
    form.vt1.sort_ascending = false;
    start();
    EXPECT_EQ(form.vt1.sort_column, 1);
    EXPECT_TRUE(form.vt1.sort_ascending);
    EXPECT_TRUE(state.SpeedTestRunning);
    EXPECT_EQ(form.btn_speed.text, "暂停测速");
    EXPECT_TRUE(timer1.enabled());
    EXPECT_TRUE(speed->pass_worker_alive());
}

TEST_F(BatchTest, CaptionsFollowTheLanguage) {
    const struct {
        int lang;
        const char* start;
        const char* running;
    } cases[] = {{1, "批量测速", "暂停测速"}, {2, "Bat Speed", "Pause Speed"}, {3, "批量測速", "暫停測速"}};
    for (const auto& c : cases) {
        state.LangCode = c.lang;
        form.btn_speed.text = c.start;
        speed->btn_speedClick();
        EXPECT_EQ(form.btn_speed.text, c.running) << c.lang;
        speed->btn_speedClick();
        EXPECT_EQ(form.btn_speed.text, c.start) << c.lang;
        EXPECT_FALSE(state.SpeedTestRunning);
    }
}

TEST_F(BatchTest, OneTaskEvery50MsWithTheBatchSettings) {
    start();
    run(1000);
    // Steps at 50, 100, ..., 1000 ms.
    const auto reqs = icmp.requests();
    ASSERT_EQ(reqs.size(), 20u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.data_size, 56);
        EXPECT_EQ(r.ttl, 64);
        EXPECT_EQ(r.timeout_ms, 4000);
    }
    EXPECT_EQ(icmp.targets()[0], "10.0.0.a");
    run(500);
    EXPECT_EQ(icmp.requests().size(), 30u);
}

TEST_F(BatchTest, DelaysShowNinetyPercentTruncated) {
    icmp.answer("10.0.0.a", SimIcmp::reply(100));
    icmp.answer("10.0.0.b", SimIcmp::reply(19));
    icmp.answer("10.0.0.c", SimIcmp::reply(1));
    start();
    run(200);
    EXPECT_EQ(row("a")->delay, "90");
    EXPECT_EQ(row("b")->delay, "17");
    EXPECT_EQ(row("c")->delay, "0");
    EXPECT_EQ(row("a")->losttimes, 0);
}

TEST_F(BatchTest, FailureTextByLanguageAndLostTimesPerFailedPass) {
    const struct {
        int lang;
        const char* text;
    } cases[] = {{1, "禁ping"}, {2, "Unknown"}, {3, "禁ping"}};
    icmp.answer("10.0.0.a", SimIcmp::timed_out());
    icmp.answer("10.0.0.b", SimIcmp::unreachable());
    icmp.answer("10.0.0.c", SimIcmp::error());
    for (const auto& c : cases) {
        state.LangCode = c.lang;
        for (auto& r : form.vt1.rows) r->losttimes = 0;
        form.btn_speed.text = speed->start_caption();
        start();
        run(300);   // two passes of three rows
        EXPECT_EQ(row("a")->delay, c.text);
        EXPECT_EQ(row("b")->delay, c.text);
        EXPECT_EQ(row("c")->delay, c.text);
        EXPECT_EQ(row("a")->losttimes, 2) << c.lang;
        EXPECT_EQ(row("c")->losttimes, 2) << c.lang;
        speed->btn_speedClick();
        run(100);
    }
}

TEST_F(BatchTest, ALineThatStopsAnsweringCountsEachFailure) {
    icmp.script("10.0.0.a", {SimIcmp::reply(40), SimIcmp::timed_out()});
    start();
    run(150);
    EXPECT_EQ(row("a")->delay, "36");
    run(450);   // three more passes
    EXPECT_EQ(row("a")->delay, "禁ping");
    EXPECT_EQ(row("a")->losttimes, 3);
}

TEST_F(BatchTest, TheNextPassFollowsTheOrderTheSortLeft) {
    icmp.answer("10.0.0.a", SimIcmp::reply(300));
    icmp.answer("10.0.0.b", SimIcmp::reply(100));
    icmp.answer("10.0.0.c", SimIcmp::reply(200));
    start();
    run(300);
    // The end-of-pass sort comes right after the last task is queued, before
    // c's answer is in: b (90) and a (270) lead, unmeasured c follows.
    EXPECT_EQ(icmp.targets(), (std::vector<std::string>{"10.0.0.a", "10.0.0.b", "10.0.0.c", "10.0.0.b", "10.0.0.a",
                                                         "10.0.0.c"}));
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(BatchTest, AResortDuringAPassChangesWhichRowsComeNext) {
    // First pass: a is tested and b is next; then the list is sorted by name
    // descending (c, b, a): after b comes a again, which ends the pass, and
    // the next pass starts at c.
    start();
    run(50);
    ASSERT_EQ(icmp.targets(), (std::vector<std::string>{"10.0.0.a"}));
    form.vt1.sort_column = 0;
    form.vt1.sort_ascending = false;
    list.sort();
    run(150);
    EXPECT_EQ(icmp.targets(), (std::vector<std::string>{"10.0.0.a", "10.0.0.b", "10.0.0.a", "10.0.0.c"}));
}

TEST_F(BatchTest, SortTimerTicksEveryTwoSecondsWhileRunning) {
    // Long list so that no pass ends within the first two seconds.
    for (int i = 0; i < 60; ++i) list.add_row(line("z" + std::to_string(i), "10.1.0." + std::to_string(i)));
    icmp.answer("10.0.0.c", SimIcmp::reply(10));
    start();
    run(1990);
    EXPECT_EQ(order().front(), "a");   // measured but not sorted yet
    EXPECT_EQ(row("c")->delay, "9");
    run(20);
    EXPECT_EQ(timer1_ticks, 1);
    EXPECT_EQ(order().front(), "c");
    speed->btn_speedClick();
    EXPECT_FALSE(timer1.enabled());
    run(4000);
    EXPECT_EQ(timer1_ticks, 1);
}

TEST_F(BatchTest, PauseSortsOnceAndKeepsTheMeasuredValues) {
    icmp.answer("10.0.0.a", SimIcmp::reply(300));
    icmp.answer("10.0.0.b", SimIcmp::reply(100));
    start();
    run(110);   // a and b measured, no pass ended yet
    ASSERT_EQ(order(), (std::vector<std::string>{"a", "b", "c"}));
    speed->btn_speedClick();
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(form.btn_speed.text, "批量测速");
    run(200);
    EXPECT_FALSE(speed->pass_worker_alive());
    EXPECT_EQ(row("a")->delay, "270");
    EXPECT_EQ(icmp.requests().size(), 2u);
}

TEST_F(BatchTest, EchoesInFlightAtPauseAreDiscarded) {
    icmp.answer("10.0.0.a", SimIcmp::reply(50));
    loop.hold_workers(true);
    start();
    run(51);
    ASSERT_EQ(loop.workers_waiting(), 1u);   // a's echo is out
    speed->btn_speedClick();                 // pause
    loop.hold_workers(false);
    run(10);
    EXPECT_EQ(icmp.requests().size(), 1u);
    EXPECT_EQ(row("a")->delay, "NA");
    EXPECT_EQ(row("a")->losttimes, 0);
}

TEST_F(BatchTest, ResultsPostedBeforeThePauseAreNotAppliedAfterIt) {
    icmp.answer("10.0.0.a", SimIcmp::timed_out());
    loop.hold_workers(true);
    start();
    run(50);   // the step of 50 ms queues a's echo
    ASSERT_EQ(loop.workers_waiting(), 1u);
    // The pause is already waiting for the window thread when the echo ends
    // and posts its result.
    loop.post([this] { speed->btn_speedClick(); });
    loop.hold_workers(false);
    loop.run_pending();
    EXPECT_EQ(icmp.requests().size(), 1u);
    EXPECT_FALSE(state.SpeedTestRunning);
    EXPECT_EQ(row("a")->delay, "NA");
    EXPECT_EQ(row("a")->losttimes, 0);
}

TEST_F(BatchTest, ConnectionOnlineStopsWithoutSorting) {
    icmp.answer("10.0.0.a", SimIcmp::reply(300));
    icmp.answer("10.0.0.b", SimIcmp::reply(100));
    start();
    run(110);
    speed->stop_on_connection();
    EXPECT_FALSE(state.SpeedTestRunning);
    EXPECT_EQ(form.btn_speed.text, "批量测速");
    EXPECT_FALSE(timer1.enabled());
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c"}));
    run(200);
    EXPECT_FALSE(speed->pass_worker_alive());
    EXPECT_EQ(icmp.requests().size(), 2u);
}

TEST_F(BatchTest, QuickRestartKeepsOnePassWorker) {
    start();
    run(60);
    speed->btn_speedClick();   // pause: the worker is waiting for its next step
    speed->btn_speedClick();   // start again before it noticed
    EXPECT_TRUE(speed->pass_worker_alive());
    icmp.clear_requests();
    run(500);
    EXPECT_EQ(icmp.requests().size(), 10u);   // still one task per 50 ms
}

// A pause and a resume within the echo time-out: the echo queued before the
// pause still comes back while the test runs again, but belongs to the old run.
TEST_F(BatchTest, EchoesOfTheRunBeforeAPauseWriteNothingAfterAResume) {
    icmp.answer("10.0.0.a", SimIcmp::timed_out());
    loop.hold_workers(true);
    start();
    run(50);   // a's task is queued and its echo is out
    ASSERT_EQ(loop.workers_waiting(), 1u);
    speed->btn_speedClick();   // pause
    speed->btn_speedClick();   // resume before the echo ends
    ASSERT_TRUE(state.SpeedTestRunning);
    loop.hold_workers(false);
    loop.run_pending();
    EXPECT_EQ(icmp.requests().size(), 1u);
    EXPECT_EQ(row("a")->delay, "NA");
    EXPECT_EQ(row("a")->losttimes, 0);
}

// The test object goes away while an echo is out: its result is dropped.
TEST_F(BatchTest, AnEchoThatReturnsAfterTheTestIsGoneWritesNothing) {
    icmp.answer("10.0.0.a", SimIcmp::reply(10));
    loop.hold_workers(true);
    start();
    run(50);
    ASSERT_EQ(loop.workers_waiting(), 1u);
    speed.reset();
    loop.hold_workers(false);
    loop.run_pending();
    run(200);   // the pass went with it
    EXPECT_EQ(icmp.requests().size(), 1u);
    EXPECT_EQ(row("a")->delay, "NA");
}

// The list is refilled while paused (another area, a search) and the test is
// resumed before the pass worker noticed the pause: the pass starts over at
// the new first row.
TEST_F(BatchTest, AResumeAfterTheListWasRefilledStartsAtItsFirstRow) {
    start();
    run(60);   // a tested; b would be next
    speed->btn_speedClick();
    list.clear();
    for (const char* n : {"x", "y", "z"}) list.add_row(line(n, std::string("10.0.0.") + n));
    speed->btn_speedClick();
    ASSERT_TRUE(speed->pass_worker_alive());
    icmp.clear_requests();
    run(140);   // steps at 100, 150 and 200 ms
    EXPECT_EQ(icmp.targets(), (std::vector<std::string>{"10.0.0.x", "10.0.0.y", "10.0.0.z"}));
}

TEST_F(BatchTest, AnEmptyListQueuesNothing) {
    list.clear();
    start();
    run(300);
    EXPECT_TRUE(icmp.requests().empty());
    EXPECT_TRUE(state.SpeedTestRunning);
}

TEST(WorkerPool, GrowsToTheMaximumAndShrinksToTheMinimum) {
    WorkerPool pool(3, 6, 50);
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
        pool.queue([&] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return open; });
            ++done;
        });
    EXPECT_EQ(pool.thread_count(), 6);
    {
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(pool.wait_idle(std::chrono::seconds(5)));
    EXPECT_EQ(done.load(), 20);
    for (int i = 0; i < 100 && pool.thread_count() > 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pool.thread_count(), 3);
}

TEST(WorkerPool, ServesTasksInQueueOrderAndSurvivesAThrowingTask) {
    WorkerPool pool(1, 1, 2000);
    std::vector<int> seen;
    pool.queue([] { throw 1; });
    for (int i = 0; i < 5; ++i) pool.queue([&seen, i] { seen.push_back(i); });
    ASSERT_TRUE(pool.wait_idle(std::chrono::seconds(5)));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

// A task that throws on a pool thread is reported, and the Worker whose run it
// was counts it as ended: an exclusive one takes the next start.
TEST(WorkerPool, AThrowingTaskIsReportedAndItsWorkerRunEnds) {
    ThreadEventLoop loop;
    FaultRing errors;
    WorkerPool pool(1, 2, 2000, &errors);
    Worker w(loop, Worker::Mode::Exclusive, [&pool](std::function<void()> job) { pool.queue(std::move(job)); });
    ASSERT_TRUE(w.start([]() -> int { throw std::runtime_error("echo failed"); }, [](int) {}));
    EXPECT_TRUE(loop.wait_until([&] { return !w.busy() && errors.total() == 1; }, 5000));
    const auto seen = errors.entries();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].where, "speed-test pool thread");
    EXPECT_EQ(seen[0].what, "echo failed");
    int got = 0;
    ASSERT_TRUE(w.start([] { return 4; }, [&](int v) { got = v; }));
    EXPECT_TRUE(loop.wait_until([&] { return got == 4; }, 5000));
}

// The speed test as the product runs it: the pass steps and the results on
// the window thread of a real-thread loop, the echoes on the pool's threads.
class ThreadedSpeedTest : public ::testing::Test {
protected:
    // An echo adapter that fails outright for one address.
    struct ThrowingIcmp : IcmpEcho {
        explicit ThrowingIcmp(SimIcmp& inner) : inner_(inner) {}
        IcmpEchoResult echo(const IcmpEchoRequest& request) override {
            if (request.target == "10.0.0.x") throw std::runtime_error("no echo for x");
            return inner_.echo(request);
        }
        SimIcmp& inner_;
    };
    ThreadedSpeedTest()
        : list(state, form, mapper, nullptr),
          timer1(loop.timer("Timer1", 2000, [this] { speed->Timer1Timer(); })) {
        loop.set_error_report(&errors);
        speed = std::make_unique<SpeedTest>(state, form, speed_form, list, loop, timer1, throwing, mapper, &dialogs, 2,
                                            4, &errors);
        form.IPAddrTxt.items = {"a"};
        form.IPAddrTxt.index = 0;
        form.IPAddrTxt.text = "a";
    }
    ~ThreadedSpeedTest() override {
        state.SpeedTestRunning = false;
        speed.reset();   // waits for the echoes in flight
    }
    std::shared_ptr<ps> row(const std::string& name) {
        for (auto& r : form.vt1.rows)
            if (r->name == name) return r;
        return nullptr;
    }

    FaultRing errors;
    ThreadEventLoop loop;
    ClientState state;
    MainForm form;
    SpeedTestForm speed_form;
    FakeMapper mapper;
    SimIcmp icmp;
    ThrowingIcmp throwing{icmp};
    SimDialogs dialogs;
    LineList list;
    Timer& timer1;
    std::unique_ptr<SpeedTest> speed;
};

TEST_F(ThreadedSpeedTest, BatchResultsReachTheirRowsAndAThrowingEchoIsReported) {
    for (const char* n : {"a", "b", "x", "c"}) list.add_row(line(n, std::string("10.0.0.") + n));
    icmp.answer("10.0.0.a", SimIcmp::reply(100));
    icmp.answer("10.0.0.b", SimIcmp::reply(20));
    icmp.answer("10.0.0.c", SimIcmp::timed_out());
    speed->btn_speedClick();
    const bool measured = loop.wait_until(
        [&] { return row("a")->delay != "NA" && row("b")->delay != "NA" && row("c")->delay != "NA"; }, 5000);
    speed->btn_speedClick();   // pause
    ASSERT_TRUE(measured);
    EXPECT_EQ(row("a")->delay, "90");
    EXPECT_EQ(row("b")->delay, "18");
    EXPECT_EQ(row("c")->delay, speed->failure_text());
    EXPECT_EQ(row("x")->delay, "NA");
    ASSERT_TRUE(loop.wait_until([&] { return errors.total() > 0; }, 5000));
    EXPECT_EQ(errors.entries()[0].where, "speed-test pool thread");
    EXPECT_EQ(errors.entries()[0].what, "no echo for x");
}

TEST_F(ThreadedSpeedTest, SingleSeriesWaitsForEachEchoOffTheWindowThread) {
    speed->ops.catalogue_value = [](const std::string&, const std::string&) -> std::optional<std::string> {
        return std::string(",10.0.0.s,99%,1,a|b,");
    };
    icmp.answer("10.0.0.s", SimIcmp::reply(7));
    speed->cesuClick();
    EXPECT_EQ(speed_form.ListBox1.items, std::vector<std::string>(kSingleEchoCount, "a:  time=7 ms"));
    EXPECT_TRUE(form.cesu.enabled);
    EXPECT_FALSE(speed->single_series_running());
    EXPECT_EQ(errors.total(), 0u);
}

// The single-line test.
class SingleTest : public BatchTest {
protected:
    SingleTest() {
        form.AreaTxt2.text = "香港";
        form.IPAddrTxt.text = "香港1,备用";
        form.left = 100;
        form.top = 50;
        speed->ops.catalogue_value = [this](const std::string& area, const std::string& name)
            -> std::optional<std::string> {
            lookups.push_back(area + "/" + name);
            if (!has_value) return std::nullopt;
            return std::string(",SCRAMBLED,99%,1,a|b,");
        };
        speed->ops.decode_address = [](const std::string& s) { return s == "SCRAMBLED" ? "127.0.0.9" : s; };
        speed->ops.show_speed_form = [this] {
            ++shows;
            loop.post([this] { cesu_enabled_while_shown = form.cesu.enabled; });
        };
    }
    bool has_value = true;
    int shows = 0;
    bool cesu_enabled_while_shown = true;
    std::vector<std::string> lookups;
};

TEST_F(SingleTest, SevenEchoesWithTheirResultLines) {
    icmp.script("127.0.0.9", {SimIcmp::reply(0), SimIcmp::reply(23), SimIcmp::reply(999), SimIcmp::reply(1000),
                              SimIcmp::timed_out(1000), SimIcmp::unreachable(), SimIcmp::reply(5)});
    speed->cesuClick();
    EXPECT_EQ(lookups, (std::vector<std::string>{"香港/香港1,备用"}));
    EXPECT_EQ(speed_form.ListBox1.items,
              (std::vector<std::string>{"香港1:  time<10 ms", "香港1:  time=23 ms", "香港1:  time=999 ms",
                                        "Request timed out.", "Request timed out.", "Request timed out.",
                                        "香港1:  time=5 ms"}));
    const auto reqs = icmp.requests();
    ASSERT_EQ(reqs.size(), 7u);
    EXPECT_EQ(reqs[0].target, "127.0.0.9");
    EXPECT_EQ(reqs[0].data_size, 32);
    EXPECT_EQ(reqs[0].timeout_ms, 1000);
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(cesu_enabled_while_shown);
    EXPECT_TRUE(form.cesu.enabled);
    EXPECT_TRUE(speed_form.visible);
    EXPECT_EQ(speed_form.left, 400);
    EXPECT_EQ(speed_form.top, 70);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SingleTest, NoChosenLineOnlyFocusesTheSelector) {
    for (const char* text : {"", "  ", "请选择服务器", "--选择服务器--"}) {
        form.IPAddrTxt.focused = false;
        form.IPAddrTxt.text = text;
        speed->cesuClick();
        EXPECT_TRUE(form.IPAddrTxt.focused) << text;
    }
    EXPECT_TRUE(icmp.requests().empty());
    EXPECT_EQ(shows, 0);
}

TEST_F(SingleTest, MissingCatalogueValueWarnsAndTheSeriesEndsAtOnce) {
    has_value = false;
    state.LangCode = 2;
    speed->cesuClick();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Error occurred, please close the program to run");
    EXPECT_EQ(dialogs.boxes[0].caption, "QZ ADSL Network Client v16.8");
    // An empty address cannot be sent to: the first request ends the series.
    EXPECT_EQ(icmp.requests().size(), 1u);
    EXPECT_TRUE(speed_form.ListBox1.items.empty());
    EXPECT_TRUE(form.cesu.enabled);
}

TEST_F(SingleTest, RetryClearsTheListAndRunsAgain) {
    icmp.answer("127.0.0.9", SimIcmp::reply(3));
    speed->cesuClick();
    ASSERT_EQ(speed_form.ListBox1.items.size(), 7u);
    speed->Button1Click();
    EXPECT_EQ(speed_form.ListBox1.items.size(), 7u);
    EXPECT_EQ(icmp.requests().size(), 14u);
}

TEST_F(SingleTest, ARequestDuringASeriesIsIgnored) {
    icmp.answer("127.0.0.9", SimIcmp::reply(3));
    int nested = 0;
    speed->ops.show_speed_form = [&] {
        // The retry button pressed while the window is shown again.
        if (nested++ == 0) loop.post([&] { speed->Button1Click(); });
    };
    speed->cesuClick();
    EXPECT_EQ(icmp.requests().size(), 7u);
    EXPECT_EQ(speed_form.ListBox1.items.size(), 7u);
}

// The window's caption and retry button are set for the language before the
// window is shown, at every showing.
TEST_F(SingleTest, ShowTimeTextsFollowTheLanguage) {
    icmp.answer("127.0.0.9", SimIcmp::reply(3));
    struct Case {
        int lang;
        const char* caption;
        const char* button;
    };
    const Case cases[] = {{2, "Test Speed", "Retry Test"}, {3, "速度測試", "重新測試"}, {1, "速度测试", "重新测试"}};
    for (const Case& c : cases) {
        state.LangCode = c.lang;
        std::string caption_at_show, button_at_show;
        speed->ops.show_speed_form = [&] {
            caption_at_show = speed_form.caption;
            button_at_show = speed_form.Button1.text;
        };
        speed->cesuClick();
        EXPECT_EQ(caption_at_show, c.caption) << c.lang;
        EXPECT_EQ(button_at_show, c.button) << c.lang;
    }
}

TEST(SingleResultLine, Formats) {
    EXPECT_EQ(single_result_line("A", 0), "A:  time<10 ms");
    EXPECT_EQ(single_result_line("A", 23), "A:  time=23 ms");
    EXPECT_EQ(single_result_line("A", 1000), "Request timed out.");
    EXPECT_EQ(single_result_line("A", 4000), "Request timed out.");
}

TEST(ShownDelay, NinetyPercentTruncatedTowardZero) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{100, 90}, {35, 31}, {1, 0}, {19, 17}, {0, 0},
                                                             {10, 9}, {30, 27}, {4000, 3600}};
    for (auto [in, out] : cases) EXPECT_EQ(shown_delay_ms(in), out) << in;
}

}  // namespace
}  // namespace qz
