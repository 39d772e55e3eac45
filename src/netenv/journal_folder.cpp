#include "netenv/journal_folder.hpp"

namespace qz {

JournalFolderChoice choose_journal_folder(JournalFolder& folder) {
    JournalFolderChoice choice;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        switch (folder.open()) {
        case JournalFolder::Found::Trusted:
            // Kept open from here on: it cannot be swapped for another.
            choice.trusted = true;
            choice.replay = !choice.moved_aside && round == 0;
            return choice;
        case JournalFolder::Found::Missing:
            break;
        case JournalFolder::Found::Foreign:
        case JournalFolder::Found::Link:
        case JournalFolder::Found::Unreadable:
            // Not ours to trust, and not ours to delete: it goes aside.
            if (!folder.move_aside()) return choice;
            choice.moved_aside = true;
            break;
        }
        if (folder.create()) {
            choice.trusted = true;
            choice.replay = false;   // fresh: nothing in it
            return choice;
        }
        // Something took the place between the look and the making: look again.
    }
    return choice;
}

}  // namespace qz
