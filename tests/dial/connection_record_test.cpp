// The record of the connection's life, as the whole client feeds it: for each
// way an attempt ends, the steps it holds and their order, the times on the
// virtual clock, and what the details window copies (never a secret).
#include <algorithm>

#include "core/connection_text.hpp"
#include "dial/dial_fixture.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

using dial_test::DialScenario;
using Kinds = std::vector<StepKind>;

class RecordScenario : public DialScenario {
protected:
    // Returns a reference into the world state rather than a copy, so a caller that keeps it sees
    // every step the client adds later.
    const ConnectionRecord& record() const { return w.state.connection_record; }
    // Uses back(), so it may only be called once at least one attempt has been recorded.
    const Attempt& latest() const { return record().attempts().back(); }
    // Copies the step kinds in the order the attempt holds them; in_order and the failure dumps
    // both rely on that order.
    static Kinds kinds(const Attempt& a) {
        Kinds out;
        for (const RecordStep* s : a.steps()) out.push_back(s->kind);
        return out;
    }
    // The steps of `want` appear in the attempt in this order (others may
    // stand between them).
    static ::testing::AssertionResult in_order(const Attempt& a, const Kinds& want) {
        // Greedy subsequence match. With have = {Line, EntryWritten, DialStarted} and want =
        // {Line, DialStarted}, Line is found at 0 and the search for DialStarted starts at 1 and
        // finds it at 2, so the check passes. With want = {DialStarted, Line}, the search for Line
        // starts after index 2 and fails.
        const Kinds have = kinds(a);
        auto at = have.begin();
        for (StepKind k : want) {
            at = std::find(at, have.end(), k);
            if (at == have.end())
                return ::testing::AssertionFailure()
                       << "step " << static_cast<int>(k) << " missing or out of order in " << dump(a);
            // Stepping past the match means a kind listed twice in want needs two separate steps
            // in the attempt, as the two ReportSent steps in the report test do.
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
    // Returns the first step of that kind, or nullptr if there is none. Tests compare the result
    // with nullptr to prove a step is absent.
    static const RecordStep* find(const Attempt& a, StepKind k) {
        for (const RecordStep* s : a.steps())
            if (s->kind == k) return s;
        return nullptr;
    }
    // Writes each step as kind number, first text field and number. It appears only in failure
    // messages.
    static std::string dump(const Attempt& a) {
        std::string out;
        for (const RecordStep* s : a.steps())
            out += std::to_string(static_cast<int>(s->kind)) + ":" + s->a + "/" + std::to_string(s->number) + " ";
        return out;
    }
    // The copy of the newest attempt (none chosen in the window).
    std::string copy_latest() {
        client->details.open();
        // Set after open(), so whatever selection open() leaves behind is overridden before the
        // copy.
        client->details.form.tv_attempts.selected = -1;
        client->details.btn_copyClick();
        return w.clipboard.text;
    }
    std::string copy_all() {
        client->details.open();
        client->details.btn_copyallClick();
        return w.clipboard.text;
    }
    // The copy holds none of the secrets of the account and no address of
    // the computer's own adapters. (Its public address here is the loopback
    // the stand-in service also listens on: redact() is tested on its own.)
    void expect_no_secret(const std::string& copied) {
        // password is the account secret the fixture signs in with; no part of the copy may
        // contain it.
        EXPECT_EQ(copied.find(password), std::string::npos) << copied;
        const auto addrs = w.iphelper.addr_table();
        // Stops the helper if the simulated adapter table cannot be read, since the loop below
        // would otherwise check nothing.
        ASSERT_TRUE(addrs);
        for (const auto& addr : *addrs) {
            const std::string a = ipv4_text(addr.addr);
            if (a == "0.0.0.0" || a == "127.0.0.1") continue;
            EXPECT_EQ(copied.find(a + " "), std::string::npos) << a << " in\n" << copied;
            EXPECT_EQ(copied.find(a + "\r"), std::string::npos) << a << " in\n" << copied;
        }
    }
};

TEST_F(RecordScenario, ConnectedThenDisconnectedHoldsEveryStepInOrder) {
    start();
    connect("中转加速", "江苏联通01");
    // The default script needs this long to bring the tunnel up before the record holds a
    // Connected step.
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    const Attempt& a = latest();
    EXPECT_EQ(a.outcome, AttemptOutcome::Connected);
    EXPECT_EQ(a.line, "江苏联通01");
    const RecordStep* line = find(a, StepKind::Line);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->a, "中转加速");
    EXPECT_EQ(line->c, "127.0.1.3") << "the server as dialled";
    const RecordStep* up = find(a, StepKind::Connected);
    ASSERT_NE(up, nullptr);
    // number holds how long the dial took. The script makes it land between 1.5 s and 3 s.
    EXPECT_GE(up->number, 1500);
    EXPECT_LE(up->number, 3000);
    EXPECT_GE(up->ms, static_cast<std::uint32_t>(up->number)) << "from the attempt's start, not the dial's";

    // The disconnect turns the outcome from Connected to Closed and adds the Ended and HangUp
    // steps checked below.
    client->dial.btn_disconnClick();
    EXPECT_EQ(latest().outcome, AttemptOutcome::Closed);
    EXPECT_EQ(latest().ending, kEndDisconnect);
    EXPECT_TRUE(in_order(latest(), {StepKind::Line, StepKind::EntryWritten, StepKind::DialStarted,
                                    StepKind::DialEvent, StepKind::Connected, StepKind::Ended, StepKind::HangUp}));
    // The steps' times never go backwards.
    std::uint32_t last = 0;
    for (const RecordStep* s : latest().steps()) {
        EXPECT_GE(s->ms, last);
        last = s->ms;
    }
    expect_no_secret(copy_all());
}

TEST_F(RecordScenario, DialErrorsKeepTheCodeTheSystemTextTheStatusShownAndTheHelp) {
    struct Case {
        std::uint32_t code;
        bool helped;
    } cases[] = {{691, true}, {619, true}, {720, true}, {633, false}, {650, false}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case replaces the script for the same server, so every connect below fails with
        // that case's code.
        ras.script("127.0.1.3", SimRasDialer::Script::failing(c.code));
        connect("中转加速", "江苏联通01");
        w.loop.run_for(3000);
        ASSERT_TRUE(idle());
        const Attempt& a = latest();
        EXPECT_EQ(a.outcome, AttemptOutcome::Failed);
        EXPECT_EQ(a.code, c.code);
        EXPECT_TRUE(in_order(a, {StepKind::Line, StepKind::DialStarted, StepKind::DialEvent, StepKind::Ended,
                                 StepKind::HangUp}));
        const RecordStep* end = find(a, StepKind::Ended);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->a, kEndDialError);
        EXPECT_EQ(end->b, ras.error_text(c.code));
        // Compared with the label as it stands after the failure, which is the text shown when the
        // attempt ended.
        EXPECT_EQ(end->c, w.main.statuslabel.text) << "the status text the user saw, as it was";
        // Beside it, the cause and what to try; the status line keeps its own text.
        const std::string copied = copy_latest();
        EXPECT_NE(copied.find(w.main.statuslabel.text), std::string::npos);
        EXPECT_EQ(copied.find("可能的原因") != std::string::npos, c.helped) << copied;
        // The help appears only in the copy, never in the status label itself.
        EXPECT_EQ(w.main.statuslabel.text.find("可能的原因"), std::string::npos);
    }
}

TEST_F(RecordScenario, TimeOutFailedStartAndPreDialRefusalEachEndTheirOwnWay) {
    start();
    // Never finishes: abandoned at 14 s.
    ras.script("127.0.1.3", SimRasDialer::Script::hanging());
    connect("中转加速", "江苏联通01");
    // Runs just past the 14 s abandonment so that the time-out's Ended and HangUp steps are in the
    // record.
    w.loop.run_for(15000);
    {
        const RecordStep* end = find(latest(), StepKind::Ended);
        ASSERT_NE(end, nullptr) << dump(latest());
        EXPECT_EQ(end->a, kEndTimeOut);
        EXPECT_GE(end->ms, 14000u);
        EXPECT_EQ(end->c, "不能连接，请更换其它线路再试");
        EXPECT_TRUE(in_order(latest(), {StepKind::DialStarted, StepKind::Ended, StepKind::HangUp}));
    }
    // The dial does not start.
    ras.fail_dial = 633;
    connect("中转加速", "江苏联通01");
    {
        EXPECT_TRUE(in_order(latest(), {StepKind::EntryWritten, StepKind::DialStarted, StepKind::Ended}));
        // Dereferenced without a nullptr check, since the in_order check just above has already
        // found this step.
        EXPECT_FALSE(find(latest(), StepKind::DialStarted)->ok);
        EXPECT_EQ(find(latest(), StepKind::DialStarted)->number, 633);
        EXPECT_EQ(find(latest(), StepKind::Ended)->a, kEndStartFailed);
        EXPECT_EQ(latest().code, 633);
    }
    // Cleared so that dials started later in this test can begin.
    ras.fail_dial = 0;
    // The pre-dial check does not answer: refused, with the text shown after.
    ASSERT_TRUE(service_->control("fault?path=ipcheckqz168.php&mode=close"));
    connect("中转加速", "上海电信01");
    w.loop.run_for(1000);
    {
        const Attempt& a = latest();
        EXPECT_TRUE(in_order(a, {StepKind::Line, StepKind::PredialSent, StepKind::PredialAnswer, StepKind::Ended,
                                 StepKind::HangUp}));
        EXPECT_EQ(find(a, StepKind::PredialAnswer)->a, kPredialEmpty);
        EXPECT_EQ(find(a, StepKind::Ended)->a, kEndRefused);
        EXPECT_EQ(find(a, StepKind::Ended)->c, w.main.statuslabel.text);
        EXPECT_EQ(find(a, StepKind::EntryWritten), nullptr) << "nothing dialled";
    }
    expect_no_secret(copy_all());
}

TEST_F(RecordScenario, IssuedCredentialsAreNeverRecordedNorCopied) {
    start();
    connect("中转加速", "上海电信01");
    // Polls in 100 ms slices for at most 5 s, leaving room for the pre-dial exchange before the
    // dial.
    for (int i = 0; i < 50 && !w.state.VpnConnected; ++i) w.loop.run_for(100);
    ASSERT_TRUE(w.state.VpnConnected);
    EXPECT_EQ(find(latest(), StepKind::PredialAnswer)->a, kPredialIssued);
    // These are the credentials the pre-dial answer issued and the dial used. Both the user name
    // and the password must appear in no step field and nowhere in the copy.
    const RasCredentials issued = last_dial().credentials;
    ASSERT_FALSE(issued.user.empty());
    ASSERT_FALSE(issued.password.empty());
    const std::string copied = copy_all();
    for (const std::string& secret : {issued.user, issued.password}) {
        EXPECT_EQ(copied.find(secret), std::string::npos) << copied;
        for (const RecordStep* s : latest().steps()) {
            EXPECT_EQ(s->a.find(secret), std::string::npos);
            EXPECT_EQ(s->b.find(secret), std::string::npos);
            EXPECT_EQ(s->c.find(secret), std::string::npos);
        }
    }
    // The tunnel's own address is left out of the copy, while up and after.
    const auto tunnel = ras.client_address(client->dial.connection().VpnConnHandle);
    ASSERT_TRUE(tunnel && !tunnel->empty());
    client->dial.btn_disconnClick();
    Redactions r = client->details.redactions();
    // After the disconnect the tunnel's address must still be among the addresses the window
    // redacts.
    EXPECT_NE(std::find(r.own_addresses.begin(), r.own_addresses.end(), *tunnel), r.own_addresses.end());
    expect_no_secret(copy_all());
}

TEST_F(RecordScenario, L2tpPreparationStepsAndItsFailure) {
    start();
    // First use of mode two: the switch, the service restart, its result.
    w.registry.delete_value(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec");
    connect("华东地区", "杭州电信01");
    EXPECT_TRUE(in_order(latest(), {StepKind::Line, StepKind::L2tpSwitch, StepKind::ServiceAction,
                                    StepKind::L2tpPrepared, StepKind::DialStarted}));
    EXPECT_TRUE(find(latest(), StepKind::L2tpPrepared)->ok);
    // The Line step's number carries the line's mode; this line uses mode two.
    EXPECT_EQ(find(latest(), StepKind::Line)->number, 2) << "mode two";
    client->dial.btn_disconnClick();
}

TEST_F(RecordScenario, L2tpWithoutTheRasManParametersEndsTheAttemptThere) {
    // Set before start() so the client never finds the parameters key, and writing the switch
    // fails at once.
    rasman_key = false;
    start();
    connect("华东地区", "杭州电信01");
    EXPECT_TRUE(idle());
    EXPECT_TRUE(in_order(latest(), {StepKind::Line, StepKind::L2tpSwitch, StepKind::Ended, StepKind::HangUp}));
    EXPECT_FALSE(find(latest(), StepKind::L2tpSwitch)->ok);
    EXPECT_EQ(find(latest(), StepKind::Ended)->a, kEndL2tp);
    EXPECT_EQ(find(latest(), StepKind::DialStarted), nullptr);
}

TEST_F(RecordScenario, DropAndRedialAreTwoAttemptsLinkedByTheRedial) {
    // The tunnel drops 30 s after it comes up. The 40 s run below covers the drop, the watcher
    // noticing it and the redial.
    ras.script("127.0.1.3", SimRasDialer::Script::dropping(30000));
    start();
    w.main.redialcheck.checked = true;
    w.main.redialtime.text = "15";
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    const std::uint64_t first = latest().number;
    w.loop.run_for(40000);
    ASSERT_EQ(client->dial.RedialCount, 1);
    const auto& attempts = record().attempts();
    ASSERT_GE(attempts.size(), 2u);
    const Attempt& dropped = attempts[attempts.size() - 2];
    EXPECT_EQ(dropped.number, first);
    EXPECT_EQ(dropped.outcome, AttemptOutcome::Closed);
    EXPECT_EQ(dropped.ending, kEndDrop);
    EXPECT_TRUE(in_order(dropped, {StepKind::Connected, StepKind::Ended, StepKind::HangUp, StepKind::Redial}));
    // The link between the two attempts: the dropped attempt's Redial step holds the number of the
    // attempt the redial opened.
    EXPECT_EQ(static_cast<std::uint64_t>(find(dropped, StepKind::Redial)->number), latest().number);
    EXPECT_EQ(latest().origin, AttemptOrigin::Redial);
}

TEST_F(RecordScenario, LineChangeSaysWhyAndTheNextAttemptIsTheChange) {
    start();
    w.main.aclcheck.checked = true;
    // With an interval of 30 the change timer runs at 40 s, the same reading the phase tests
    // check.
    w.main.acltime.text = "30";
    connect("中转加速", "上海电信01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    const std::uint64_t first = latest().number;
    w.loop.run_for(40000);   // the change at 40 s, then 2 s and a new dial
    const auto& attempts = record().attempts();
    // Found by its number rather than by its position in the list, then the attempt that follows
    // it must be the change's.
    auto it = std::find_if(attempts.begin(), attempts.end(), [&](const Attempt& a) { return a.number == first; });
    ASSERT_NE(it, attempts.end());
    EXPECT_TRUE(in_order(*it, {StepKind::Connected, StepKind::LineChange, StepKind::Ended}));
    EXPECT_EQ(find(*it, StepKind::LineChange)->a, kChangeAutomatic);
    EXPECT_EQ(it->ending, kEndChange);
    ASSERT_NE(std::next(it), attempts.end());
    EXPECT_EQ(std::next(it)->origin, AttemptOrigin::Change);
}

TEST_F(RecordScenario, ASessionEndedByAReportShowsTheReportAndItsAnswer) {
    start();
    // Every status reply the service sends from here on is the over-limit answer, which ends the
    // session.
    ASSERT_TRUE(service_->control("status?reply=overlimit"));
    connect("中转加速", "上海电信01");
    for (int i = 0; i < 50 && !w.state.VpnConnected; ++i) w.loop.run_for(100);
    ASSERT_TRUE(w.state.VpnConnected);
    // Long enough for the first report, its answer and the resulting disconnect.
    w.loop.run_for(6000);
    ASSERT_FALSE(w.state.VpnConnected);
    EXPECT_TRUE(in_order(latest(), {StepKind::Connected, StepKind::ReportSent, StepKind::ReportAnswer,
                                    StepKind::ReportSent, StepKind::Ended, StepKind::HangUp}));
    EXPECT_EQ(find(latest(), StepKind::ReportAnswer)->a, kReportOverLimit);
    EXPECT_EQ(latest().ending, kEndDisconnect);
    expect_no_secret(copy_all());
}

TEST_F(RecordScenario, RoutesAndDnsOfTheTunnelAndWhatWasPutBack) {
    start();
    w.main.stoplocalcheck.checked = true;   // the block: host routes, default route deleted
    connect("中转加速", "江苏联通01");
    w.loop.run_for(3000);
    ASSERT_TRUE(w.state.VpnConnected);
    // The block deletes the default route (a server on loopback needs no
    // host route of its own), journalled first.
    const RecordStep* deleted = find(latest(), StepKind::RouteDeleted);
    ASSERT_NE(deleted, nullptr) << dump(latest());
    EXPECT_EQ(deleted->a, "0.0.0.0/0.0.0.0");
    EXPECT_TRUE(deleted->journalled);
    EXPECT_FALSE(deleted->b.empty()) << "the gateway";
    EXPECT_TRUE(in_order(latest(), {StepKind::Line, StepKind::RouteDeleted, StepKind::DialStarted,
                                    StepKind::Connected}));
    // Closing the form takes the exit path, so the attempt ends with kEndExit after the default
    // route has been put back.
    client->main_window.FormClose();
    // The exit puts the default route back first, then hangs up.
    EXPECT_TRUE(in_order(latest(), {StepKind::Connected, StepKind::RouteAdded, StepKind::Ended, StepKind::HangUp}))
        << dump(latest());
    EXPECT_EQ(find(latest(), StepKind::RouteAdded)->a, "0.0.0.0/0.0.0.0");
    EXPECT_EQ(latest().ending, kEndExit);
}

TEST_F(RecordScenario, UnresolvableServerWithTheBlockOn) {
    struct NoNames : Resolver {
        // Resolves no name at all, so a server given as a host name can never get an address.
        std::optional<std::string> resolve_ipv4(std::string_view) override { return std::nullopt; }
    } resolver;
    start();
    w.ports.resolver = &resolver;
    w.main.stoplocalcheck.checked = true;
    // Replaces the catalogue with a single line whose server is a host name, encoded the same way
    // the client's catalogue stores addresses.
    w.state.LineCatalogue = std::make_shared<IniDocument>("[中转加速]\n无名线路=" +
                                                          encodeaddress(w.app.profile, "nowhere.example") + ",0,1,2|1,\n");
    w.main.AreaTxt2.text = "中转加速";
    w.main.IPAddrTxt.text = "无名线路";
    // Pressed directly, since the fields above already choose the area and the line.
    client->dial.btn_connClick();
    EXPECT_TRUE(idle());
    EXPECT_TRUE(in_order(latest(), {StepKind::Line, StepKind::ServerUnresolved, StepKind::Ended}));
    EXPECT_EQ(find(latest(), StepKind::ServerUnresolved)->a, "nowhere.example");
    EXPECT_EQ(latest().ending, kEndUnresolved);
    EXPECT_EQ(find(latest(), StepKind::DialStarted), nullptr);
}

TEST_F(RecordScenario, AnAttemptThatEndsBeforeAnythingLeavesNoTraceAndTheOldestGoFirst) {
    start();
    w.main.IPAddrTxt.text.clear();
    client->dial.btn_connClick();   // no line chosen
    // Nothing to connect to, so no attempt is opened and no attempt number is used up.
    EXPECT_TRUE(record().attempts().empty());
    ras.script("127.0.1.3", SimRasDialer::Script::failing(691));
    for (int i = 0; i < 23; ++i) {
        connect("中转加速", "江苏联通01");
        w.loop.run_for(3000);
    }
    // Attempts 1 to 23 were made. Keeping numbers 4 through 23 means the cap holds 20, provided
    // the numbers run consecutively.
    ASSERT_EQ(record().attempts().size(), ConnectionRecord::kMaxAttempts);
    EXPECT_EQ(record().attempts().front().number, 4u) << "the three oldest went";
    EXPECT_EQ(record().attempts().back().number, 23u) << "the empty attempt left no number behind";
}

// ------------------------------------------------------------------ the window

TEST_F(RecordScenario, DetailsWindowListsNewestFirstFollowsALiveDialAndCopiesTheChosenAttempt) {
    start();
    ras.script("127.0.1.8", SimRasDialer::Script::failing(691));
    connect("华南地区", "深圳联通01");
    w.loop.run_for(3000);
    client->details.open();
    // A reference to the tree, so the checks below see each rebuild made by update() and open().
    const TreeList& tree = client->details.form.tv_attempts;
    EXPECT_EQ(client->details.form.caption, "连接详情");
    ASSERT_EQ(tree.nodes.size(), 1u);

    // A dial under way: the window follows it without being opened again.
    connect("中转加速", "江苏联通01");
    client->details.update();
    ASSERT_EQ(tree.nodes.size(), 2u);
    // Index 0 is the newest attempt, and the one in progress is shown expanded.
    EXPECT_NE(tree.nodes[0].text.find("进行中"), std::string::npos) << tree.nodes[0].text;
    EXPECT_TRUE(tree.nodes[0].expanded);
    w.loop.run_for(3000);
    client->details.update();
    EXPECT_NE(tree.nodes[0].text.find("已连接"), std::string::npos) << tree.nodes[0].text;
    EXPECT_NE(tree.nodes[1].text.find("深圳联通01"), std::string::npos);

    // The chosen (older) attempt is the one copied.
    client->details.form.tv_attempts.selected = 1;
    client->details.btn_copyClick();
    EXPECT_NE(w.clipboard.text.find("深圳联通01"), std::string::npos) << w.clipboard.text;
    EXPECT_EQ(w.clipboard.text.find("江苏联通01"), std::string::npos) << w.clipboard.text;
    EXPECT_NE(w.clipboard.text.find("127.0.1.8"), std::string::npos) << "the service's line address stays";

    // Closed, it is not rebuilt; English when opened again in English.
    client->details.btn_closeClick();
    // The revision is taken after closing the window. An unchanged revision after the disconnect
    // shows that a closed window is not rebuilt.
    const auto revision = tree.revision;
    client->dial.btn_disconnClick();
    client->details.update();
    EXPECT_EQ(tree.revision, revision);
    // Language code 2 is used for English here, and the window is rebuilt in that language when it
    // is opened again.
    w.state.LangCode = 2;
    client->details.open();
    EXPECT_EQ(client->details.form.caption, "Connection details");
    EXPECT_NE(tree.nodes[0].text.find("disconnected"), std::string::npos) << tree.nodes[0].text;
}

}  // namespace
}  // namespace qz
