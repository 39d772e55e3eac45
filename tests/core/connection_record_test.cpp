// The record of the connection's life on its own: its bounds, how it keeps a
// long attempt, and what the copy leaves out.
#include <gtest/gtest.h>

#include "core/connection_record.hpp"
#include "core/connection_text.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

TEST(ConnectionRecord, BoundsAttemptsStepsAndTexts) {
    ConnectionRecord r;
    // The clock is set by hand through set_clock, so step times are exact: after `now` moves 1234
    // ms past the attempt's start, the line step's ms reads 1234.
    std::chrono::system_clock::time_point now{};
    r.set_clock([&] { return now; });
    // A step noted before any begin is dropped without failing and creates no attempt.
    EXPECT_NO_THROW(r.note(StepKind::HangUp));   // no attempt: nothing
    EXPECT_TRUE(r.attempts().empty());

    r.begin(AttemptOrigin::User);
    now += std::chrono::milliseconds(1234);
    // A text longer than the bound is cut at a character, never inside one.
    std::string long_text = "a";   // then 3 bytes a character: the bound falls inside one
    // The text is one single-byte "a" followed by 100 three-byte characters, 301 bytes in all. A
    // cut on a character boundary therefore leaves size − 1 divisible by 3, and it wastes at most
    // two bytes of the bound. The next checks test exactly these two facts.
    for (int i = 0; i < 100; ++i) long_text += "深";
    r.note(StepKind::Line, true, 1, "area", long_text, "server");
    const RecordStep& line = *r.attempts().back().steps().front();
    EXPECT_EQ(line.ms, 1234u);
    EXPECT_LE(line.b.size(), ConnectionRecord::kMaxTextBytes);
    EXPECT_EQ((line.b.size() - 1) % 3, 0u) << "cut inside a character";
    EXPECT_GE(line.b.size(), ConnectionRecord::kMaxTextBytes - 2);
    // The attempt's own line field holds the same shortened text as the step's second text.
    EXPECT_EQ(r.attempts().back().line, line.b);

    // A long attempt keeps its first steps and its latest ones, and counts
    // the ones between.
    const int total = static_cast<int>(ConnectionRecord::kHeadSteps + ConnectionRecord::kTailSteps) + 50;
    // The line step numbered 1 is already recorded. The loop adds steps numbered 1 through total −
    // 1, so the attempt holds total steps. That leaves exactly 50 between head and tail, and head
    // ends at number kHeadSteps − 1.
    for (int i = 1; i < total; ++i) r.note(StepKind::DialEvent, true, i);
    const Attempt& a = r.attempts().back();
    EXPECT_EQ(a.head.size(), ConnectionRecord::kHeadSteps);
    EXPECT_EQ(a.tail.size(), ConnectionRecord::kTailSteps);
    EXPECT_EQ(a.left_out, 50u);
    EXPECT_EQ(a.tail.back().number, total - 1) << "the latest step is kept";
    EXPECT_EQ(a.head.back().number, static_cast<int>(ConnectionRecord::kHeadSteps) - 1);

    // The oldest attempts go first.
    for (std::size_t i = 0; i < ConnectionRecord::kMaxAttempts + 2; ++i) r.begin(AttemptOrigin::Redial);
    // kMaxAttempts + 2 new attempts on top of the first make kMaxAttempts + 3 in all. The three
    // oldest are discarded, and since attempts count from 1, the front one is number 4.
    EXPECT_EQ(r.attempts().size(), ConnectionRecord::kMaxAttempts);
    EXPECT_EQ(r.attempts().front().number, 4u);
}

TEST(ConnectionRecord, ARunOfRoutesIsKeptAsItsFirstStepsAndACount) {
    ConnectionRecord r;
    r.begin(AttemptOrigin::User);
    // The 5000 equal successful route steps collapse into one run. Only the first kRouteRun are
    // stored, and the last stored step carries the rest of the run in `more`.
    for (int i = 0; i < 5000; ++i) r.note(StepKind::RouteAdded, true, 12, "10.0.0.0/255.0.0.0", "10.8.0.1");
    r.note(StepKind::RouteAdded, false, 12, "1.2.3.4/255.255.255.255", "10.8.0.1");   // a refused one stands apart
    r.note(StepKind::Connected);
    const Attempt& a = r.attempts().back();
    // The stored run, plus the refused route that breaks it, plus the Connected step.
    ASSERT_EQ(a.size(), ConnectionRecord::kRouteRun + 2);
    EXPECT_EQ(a.head[ConnectionRecord::kRouteRun - 1].more, 5000u - ConnectionRecord::kRouteRun);
    EXPECT_FALSE(a.head[ConnectionRecord::kRouteRun].ok);
}

TEST(ConnectionRecord, TheFirstEndingCountsAndAnEmptyAttemptLeavesNoTrace) {
    ConnectionRecord r;
    r.begin(AttemptOrigin::User);
    // An attempt that never got a step is removed entirely.
    r.drop_if_empty();
    EXPECT_TRUE(r.attempts().empty());
    r.begin(AttemptOrigin::User);
    // The dropped attempt gave up its number, so numbering starts at 1 again.
    EXPECT_EQ(r.attempts().back().number, 1u);
    // Only the first finish sets the outcome, the ending and its step text. The later disconnect
    // leaves them untouched and adds no step.
    r.finish(kEndRefused, 0, {}, "refused text");
    r.finish(kEndDisconnect, 0, {}, "later text");
    const Attempt& a = r.attempts().back();
    EXPECT_EQ(a.outcome, AttemptOutcome::Failed);
    EXPECT_EQ(a.ending, kEndRefused);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a.head[0].c, "refused text");
    r.drop_if_empty();
    EXPECT_EQ(r.attempts().size(), 1u) << "an attempt with steps stays";
}

TEST(ConnectionText, RedactionTakesWholeAddressesAndSecrets) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"route via 10.0.0.5, interface 3", "route via <own address>, interface 3"},
        {"route via 10.0.0.50", "route via 10.0.0.50"},          // another address
        {"route via 110.0.0.5", "route via 110.0.0.5"},
        {"server 203.0.113.7 and 203.0.113.7", "server <own address> and <own address>"},
        {"pw s3cretpw here", "pw *** here"},
        {"node 127.0.1.3", "node 127.0.1.3"},                   // the service's line address stays
    };
    const Redactions r{{"s3cretpw"}, {"10.0.0.5", "203.0.113.7", ""}};
    for (const auto& c : cases) EXPECT_EQ(redact(c.text, r), c.want) << c.text;
}

TEST(ConnectionText, HelpForTheCodesUsersMeetMostInEachLanguage) {
    test::TableMapper map;
    ClientState state;
    const Texts t(state, map);
    // Each listed RAS code needs a non-empty cause and remedy text in both Chinese and English.
    // Code 650 has no help entry.
    for (std::uint32_t code : {619u, 628u, 629u, 691u, 718u, 720u, 734u, 741u, 789u, 800u, 809u, 812u, 868u, 930u}) {
        const auto help = ras_help(code);
        ASSERT_TRUE(help) << code;
        EXPECT_FALSE(help->cause_zh.empty() || help->try_zh.empty() || help->cause_en.empty() || help->try_en.empty())
            << code;
    }
    EXPECT_FALSE(ras_help(650));

    // Beside the status text of the ending, in the current language.
    Attempt a;
    a.head.push_back(RecordStep{2000, StepKind::Ended, true, false, 691, 0, std::string(kEndDialError),
                                "system text", "错误：691 用户名和密码无法验证"});
    // For each LangCode, the first line shows the status text unchanged. The second shows the
    // cause in English for 2, in the mapper's traditional form for 3, and in simplified Chinese
    // otherwise.
    for (int lang : {1, 2, 3}) {
        state.LangCode = lang;
        const auto lines = attempt_lines(a, t);
        ASSERT_EQ(lines.size(), 3u) << lang;
        EXPECT_NE(lines[0].find("错误：691 用户名和密码无法验证"), std::string::npos) << "the status text as shown";
        const auto help = *ras_help(691);
        const std::string cause = lang == 2 ? std::string(help.cause_en)
                                  : lang == 3 ? map.to_traditional(help.cause_zh)
                                              : std::string(help.cause_zh);
        EXPECT_NE(lines[1].find(cause), std::string::npos) << lang << ": " << lines[1];
    }
}

}  // namespace
}  // namespace qz
