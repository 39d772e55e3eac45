#include "catalogue/speed_test.hpp"

#include <algorithm>

#include "core/boundary.hpp"
#include "core/lang.hpp"

namespace qz {

namespace {

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return std::string(s.substr(b, e - b));
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The first field of a catalogue value split at ",": the first piece that is
// not empty before a ",", otherwise the remainder after the last ",".
std::string first_field(std::string_view value) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) return std::string(value.substr(start));
        if (comma > start) return std::string(value.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

SpeedTest::SpeedTest(ClientState& state, MainForm& form, SpeedTestForm& speed_form, LineList& list, EventLoop& loop,
                     Timer& timer1, IcmpEcho& icmp, const TextMapper& mapper, Dialogs* dialogs, int pool_min,
                     int pool_max, ErrorReport* errors)
    : state_(state),
      form_(form),
      speed_form_(speed_form),
      list_(list),
      loop_(loop),
      timer1_(timer1),
      icmp_(icmp),
      mapper_(mapper),
      dialogs_(dialogs),
      pool_(pool_max > 0 ? std::make_unique<WorkerPool>(pool_min, pool_max, 2000, errors) : nullptr),
      echoes_(loop, Worker::Mode::Replace,
              pool_ ? Worker::Executor([pool = pool_.get()](std::function<void()> job) { pool->queue(std::move(job)); })
                    : Worker::Executor()) {}

SpeedTest::~SpeedTest() {
    state_.SpeedTestRunning = false;   // the state outlives the test
    pass_next_.cancel();
    echoes_.cancel();
    pool_.reset();   // drops queued tasks, waits for the echoes in flight
}

std::string SpeedTest::text(std::string_view en, std::string_view zh) const {
    return catalogue_text(state_.LangCode, mapper_, en, zh);
}

std::string SpeedTest::start_caption() const { return text("Bat Speed", "批量测速"); }
std::string SpeedTest::running_caption() const { return text("Pause Speed", "暂停测速"); }
std::string SpeedTest::failure_text() const { return text("Unknown", "禁ping"); }

void SpeedTest::btn_speedClick() {
    if (trimmed(form_.IPAddrTxt.text).empty()) {
        form_.IPAddrTxt.focused = true;
        return;
    }
    if (form_.btn_speed.text != running_caption()) {
        auto& vt1 = form_.vt1;
        vt1.sort_column = 1;
        vt1.sort_ascending = true;
        ++vt1.revision;
        echoes_.cancel();   // a new run: echoes of an earlier one write nothing
        state_.SpeedTestRunning = true;
        start_pass_worker();
        form_.btn_speed.text = running_caption();
        timer1_.enable();
    } else {
        state_.SpeedTestRunning = false;
        echoes_.cancel();
        form_.btn_speed.text = start_caption();
        list_.sort();
        timer1_.disable();
    }
}

void SpeedTest::Timer1Timer() { list_.sort(); }

void SpeedTest::stop_on_connection() {
    state_.SpeedTestRunning = false;
    echoes_.cancel();
    form_.btn_speed.text = start_caption();
    timer1_.disable();
}

void SpeedTest::halt() { state_.SpeedTestRunning = false; }

void SpeedTest::start_pass_worker() {
    // Every start begins a pass at the first row, also when the pass of the
    // last run carries on: the list may have been refilled during the pause.
    cursor_.reset();
    if (pass_alive_) return;   // the running pass carries on
    pass_alive_ = true;
    pass_next_ = loop_.after(kPassStepMs, [this] { pass_tick(); });
}

// The pass ends at the first step that finds the test stopped.
void SpeedTest::pass_tick() {
    if (!state_.SpeedTestRunning) {
        pass_alive_ = false;
        return;
    }
    pass_step();
    pass_next_ = loop_.after(kPassStepMs, [this] { pass_tick(); });
}

void SpeedTest::pass_step() {
    if (!state_.SpeedTestRunning) return;
    if (!cursor_) cursor_ = list_.first_row();
    if (!cursor_) return;   // nothing to test
    MythreadData task{cursor_, cursor_->ip};
    IcmpEchoRequest request;
    request.target = task.ip;
    request.data_size = kBatchEchoDataBytes;
    request.ttl = kBatchEchoTtl;
    request.timeout_ms = kBatchEchoTimeoutMs;
    IcmpEcho* icmp = &icmp_;
    // tp1ProcessRequest: the echo on a pool thread; its result back here.
    echoes_.join([icmp, request] { return icmp->echo(request); },
                 [this, task](IcmpEchoResult result) { apply(task, result); });
    cursor_ = list_.next_row(cursor_);
    if (!cursor_) list_.sort();   // end of a pass: the next one starts at the new first row
}

void SpeedTest::apply(const MythreadData& task, const IcmpEchoResult& result) {
    // Only results of the run in force arrive here (a pause or a new start
    // drops the older ones); the flag is checked once more all the same.
    if (!state_.SpeedTestRunning || !task.Pv) return;
    if (result.replies == 1) {
        task.Pv->delay = std::to_string(shown_delay_ms(result.rtt_ms));
    } else {
        task.Pv->delay = failure_text();
        ++task.Pv->losttimes;
    }
    ++form_.vt1.revision;
}

std::string single_result_line(const std::string& label, std::uint32_t echo_ms) {
    if (echo_ms >= 1000) return "Request timed out.";
    const char* sep = echo_ms == 0 ? "<1" : "=";
    return label + ":  time" + sep + std::to_string(echo_ms) + " ms";
}

void SpeedTest::cesuClick() {
    if (single_running_.held()) return;   // a series is under way: the request is ignored
    const std::string line = form_.IPAddrTxt.text;
    if (ascii_lower(line).find("选择服务器") != std::string::npos || trimmed(line).empty()) {
        form_.IPAddrTxt.focused = true;
        return;
    }
    std::optional<std::string> value;
    if (ops.catalogue_value) value = ops.catalogue_value(form_.AreaTxt2.text, line);
    if (!value) {
        if (dialogs_)
            dialogs_->message_box(text("Error occurred, please close the program to run", "发生错误，请关闭程序再重新运行"),
                                  text(kAppTitleEn, kAppTitleZh), BoxKind::Plain);
        value = std::string();
    }
    const std::string field = first_field(*value);
    const std::string address = ops.decode_address ? ops.decode_address(field) : field;

    speed_form_.ListBox1.items.clear();
    speed_form_.top = form_.top + kSpeedFormOffsetY;
    speed_form_.left = form_.left + kSpeedFormOffsetX;
    // The window's texts follow the language at every showing.
    apply_captions(speed_form_, speedtest_captions(), state_.LangCode, mapper_);
    speed_form_.visible = true;
    speed_form_.closed = false;
    if (ops.show_speed_form) ops.show_speed_form();

    IcmpEchoRequest request;
    request.target = address;
    request.data_size = kSingleEchoDataBytes;
    request.ttl = kSingleEchoTtl;
    request.timeout_ms = kSingleEchoTimeoutMs;
    const auto series = single_running_.enter();
    if (!series) return;
    form_.cesu.enabled = false;
    ScopeExit enable_button([this] { form_.cesu.enabled = true; });
    IcmpEcho* icmp = &icmp_;
    for (int i = 0; i < kSingleEchoCount; ++i) {
        // The echo waits off the window thread while the window keeps working.
        auto result = await_responsive(loop_, [icmp, request] { return icmp->echo(request); });
        if (!result) break;                                  // the application is closing
        if (result->status == IcmpStatus::Error) break;      // nothing could be sent: the series ends
        ICMPReply(*result);
        loop_.wait_responsive(0);
        if (loop_.closing()) break;
    }
}

void SpeedTest::ICMPReply(const IcmpEchoResult& result) {
    const std::string line = form_.IPAddrTxt.text;
    if (line.empty() && dialogs_)
        dialogs_->message_box(text("The error occurred, please retry", "发生错误，请关闭程序再重新运行"),
                              text(kAppTitleEn, kAppTitleZh), BoxKind::Plain);
    const std::string label = line.substr(0, line.find(','));
    // Without a reply the echo time is the time waited, at least the time-out.
    const std::uint32_t ms = result.status == IcmpStatus::Reply
                                 ? result.rtt_ms
                                 : std::max<std::uint32_t>(result.rtt_ms, kSingleEchoTimeoutMs);
    speed_form_.ListBox1.items.push_back(single_result_line(label, ms));
}

void SpeedTest::Button1Click() {
    if (single_running_.held()) return;
    speed_form_.ListBox1.items.clear();
    cesuClick();
}

}  // namespace qz
