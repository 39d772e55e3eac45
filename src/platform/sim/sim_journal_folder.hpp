#pragma once
// The journal folder on the simulated computer: what stands at the folder's
// place (nothing, the client's own folder, a folder someone else made, a
// link), its files, and every folder moved aside with what it held.
#include <deque>
#include <string>
#include <vector>

#include "platform/sim/sim_ui.hpp"
#include "ports/system.hpp"

namespace qz {

class SimJournalFolder : public JournalFolder {
public:
    struct Aside {
        Found was;
        std::map<std::string, std::string> files;
    };

    Found open() override;
    bool move_aside() override;
    bool create() override;
    Files& files() override { return folder; }

    // What stands at the folder's place now, and its files.
    Found at_place = Found::Missing;
    SimFiles folder;
    // What open() found, in order, and the folders moved aside.
    std::vector<Found> opened;
    std::vector<Aside> aside;
    bool fail_move = false;      // the rename is refused
    // Something is put in the folder's place just before each create (a race
    // with another account); each entry is used once.
    std::deque<Found> planted_before_create;
    bool held = false;           // the folder is open (trusted or made)
};

}  // namespace qz
