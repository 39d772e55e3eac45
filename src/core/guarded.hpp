#pragma once
// A guarded step: whatever goes wrong inside ends only that step, silently.
// The show and exit sequences, the dial watchers and the line change run their
// steps this way.
namespace qz {

template <class F>
void guarded(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace qz
