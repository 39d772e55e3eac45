/*
 * Models the folder's place as at_place: open reports and records it, move_aside empties and
 * records it, create claims an empty place.
 */
#include "platform/sim/sim_journal_folder.hpp"

namespace qz {

JournalFolder::Found SimJournalFolder::open() {
    opened.push_back(at_place);
    held = at_place == Found::Trusted;
    return at_place;
}

bool SimJournalFolder::move_aside() {
    if (fail_move || at_place == Found::Missing) return false;
    aside.push_back({at_place, folder.files});
    folder.files.clear();
    at_place = Found::Missing;
    held = false;
    return true;
}

bool SimJournalFolder::create() {
    // Each create consumes one planted entry, which decides whether the place is found taken.
    if (!planted_before_create.empty()) {
        at_place = planted_before_create.front();
        planted_before_create.pop_front();
    }
    if (at_place != Found::Missing) return false;
    at_place = Found::Trusted;
    folder.files.clear();
    held = true;
    return true;
}

}  // namespace qz
