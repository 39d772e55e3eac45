/*
 * Keeps each attempt's steps bounded as they arrive: push fills the head, then a sliding tail, and
 * folds long runs of route steps into a counter on the last kept one. begin, note, connected and
 * finish write only to the latest attempt, stamp each step with elapsed_ms from the clock given to
 * set_clock, and raise the version that readers poll. cut_utf8 trims every text on the way in.
 */
#include "core/connection_record.hpp"

#include <algorithm>

namespace qz {

std::string cut_utf8(std::string_view text, std::size_t max) {
    if (text.size() <= max) return std::string(text);
    std::size_t end = max;
    // Back to the first byte of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::vector<const RecordStep*> Attempt::steps() const {
    std::vector<const RecordStep*> out;
    out.reserve(size());
    for (const auto& s : head) out.push_back(&s);
    for (const auto& s : tail) out.push_back(&s);
    return out;
}

std::uint32_t ConnectionRecord::elapsed_ms(const Attempt& a) const {
    if (!now_) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - a.started).count();
    // A negative span (the clock went back) reads as 0, and a very long one is capped at the
    // largest 32-bit value rather than wrapping.
    return ms <= 0 ? 0u : static_cast<std::uint32_t>(std::min<long long>(ms, 0xFFFFFFFFLL));
}

void ConnectionRecord::changed() { ++version_; }

void ConnectionRecord::push(Attempt& a, RecordStep step) {
    // A run of route steps of one kind (a route set of thousands) is kept as
    // its first few and a count.
    if (step.kind == StepKind::RouteAdded || step.kind == StepKind::RouteDeleted) {
        // The run is the trailing kept steps with the same kind and the same ok flag; last is the
        // newest of them. Example: four successful RouteAdded steps are kept, the fifth raises the
        // fourth's more to 1, and later ones keep raising it because more is already above 0.
        std::size_t run = 0;
        RecordStep* last = nullptr;
        auto count_run = [&](auto begin, auto end) {
            for (auto it = end; it != begin;) {
                --it;
                if (it->kind != step.kind || it->ok != step.ok) break;
                if (!last) last = &*it;
                ++run;
            }
        };
        // The head is searched only while the tail is empty and nothing has been left out.
        if (!a.tail.empty())
            count_run(a.tail.begin(), a.tail.end());
        else if (a.left_out == 0)
            count_run(a.head.begin(), a.head.end());
        if (last && (run >= kRouteRun || last->more > 0)) {
            ++last->more;
            return;
        }
    }
    // The first 48 steps fill the head and stay there. Later steps go to the tail, and its oldest
    // is dropped and counted once it holds more than 32. Example: the 81st step makes the tail 33
    // long, so its front goes and left_out becomes 1.
    if (a.head.size() < kHeadSteps) {
        a.head.push_back(std::move(step));
        return;
    }
    a.tail.push_back(std::move(step));
    if (a.tail.size() > kTailSteps) {
        a.tail.pop_front();
        ++a.left_out;
    }
}

void ConnectionRecord::begin(AttemptOrigin origin) {
    const std::uint64_t number = next_number_++;
    // A redial notes a Redial step, carrying the new attempt's number, in the attempt before it.
    if (!attempts_.empty() && origin == AttemptOrigin::Redial)
        push(attempts_.back(), RecordStep{elapsed_ms(attempts_.back()), StepKind::Redial, true,
                                          false, static_cast<std::int64_t>(number), 0, {}, {}, {}});
    Attempt a;
    a.number = number;
    // Without a clock the start is the clock's epoch, and elapsed_ms gives 0 throughout.
    a.started = now_ ? now_() : std::chrono::system_clock::time_point{};
    a.origin = origin;
    attempts_.push_back(std::move(a));
    while (attempts_.size() > kMaxAttempts) attempts_.pop_front();
    changed();
}

void ConnectionRecord::note(StepKind kind, bool ok, std::int64_t number, std::string_view a, std::string_view b,
                            std::string_view c, bool journalled) {
    // Steps that arrive before any attempt has begun are dropped.
    if (attempts_.empty()) return;
    Attempt& at = attempts_.back();
    RecordStep step{elapsed_ms(at), kind, ok, journalled, number, 0,
                    cut_utf8(a, kMaxTextBytes), cut_utf8(b, kMaxTextBytes), cut_utf8(c, kMaxTextBytes)};
    // The attempt's line name is the Line step's b after cutting to kMaxTextBytes.
    if (kind == StepKind::Line) at.line = step.b;
    push(at, std::move(step));
    changed();
}

void ConnectionRecord::connected(std::int64_t ms, std::string_view own_address) {
    if (attempts_.empty()) return;
    Attempt& at = attempts_.back();
    at.outcome = AttemptOutcome::Connected;
    // At most four own addresses are kept per attempt, each cut to 64 bytes.
    if (!own_address.empty() && at.own_addresses.size() < 4) at.own_addresses.push_back(cut_utf8(own_address, 64));
    push(at, RecordStep{elapsed_ms(at), StepKind::Connected, true, false, ms, 0, {}, {}, {}});
    changed();
}

void ConnectionRecord::finish(std::string_view how, std::int64_t code, std::string_view system_text,
                              std::string_view status_text) {
    if (attempts_.empty()) return;
    Attempt& at = attempts_.back();
    // The first way out is the one that counts: a disconnect run by a failed
    // step after it was noted adds its steps but not another ending.
    if (at.outcome == AttemptOutcome::Failed || at.outcome == AttemptOutcome::Closed) return;
    // A tunnel that came up ends as Closed; one still Running ends as Failed.
    at.outcome = at.outcome == AttemptOutcome::Connected ? AttemptOutcome::Closed : AttemptOutcome::Failed;
    at.ending = std::string(how);
    at.code = code;
    push(at, RecordStep{elapsed_ms(at), StepKind::Ended, true, false, code, 0, std::string(how),
                        cut_utf8(system_text, kMaxEndTextBytes), cut_utf8(status_text, kMaxEndTextBytes)});
    changed();
}

void ConnectionRecord::drop_if_empty() {
    // Only the latest attempt is dropped, and only while it has no kept steps and is still
    // Running.
    if (attempts_.empty() || attempts_.back().size() != 0 || attempts_.back().outcome != AttemptOutcome::Running)
        return;
    attempts_.pop_back();
    --next_number_;   // its number goes to the next attempt
    changed();
}

std::size_t ConnectionRecord::bytes() const {
    // Strings whose capacity is 15 or less add nothing; larger ones add their capacity plus one
    // byte for the terminator.
    auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    auto step = [&](const RecordStep& s) { return sizeof(RecordStep) + text(s.a) + text(s.b) + text(s.c); };
    std::size_t total = sizeof(*this);
    for (const auto& a : attempts_) {
        total += sizeof(Attempt) + text(a.line) + text(a.ending);
        for (const auto& o : a.own_addresses) total += sizeof(std::string) + text(o);
        // The head vector's spare capacity is counted; the tail deque's spare room is not.
        total += (a.head.capacity() - a.head.size()) * sizeof(RecordStep);
        for (const auto& s : a.head) total += step(s);
        for (const auto& s : a.tail) total += step(s);
    }
    return total;
}

}  // namespace qz
