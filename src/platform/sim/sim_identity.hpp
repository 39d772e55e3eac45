#pragma once
// A simulated computer and user for the identity port: a fixed SID on the
// process token (the thread has none of its own unless a test gives it one),
// a computer name and the bitness. Tests change any of them or make a token
// unreadable.
#include "ports/identity.hpp"

namespace qz {

class SimIdentity : public MachineIdentity {
public:
    SimIdentity();
    TokenUser token_user(TokenSource source) override;
    std::string computer_name() override { return pc_name; }
    bool is_os64() override { return os64; }

    // The process token's user: S-1-5-21-1004336348-1177238915-682003330-1001.
    TokenUser process_user;
    // The thread's own token; by default none (kErrorNoToken).
    TokenUser thread_user;
    std::string pc_name = "DEMO-PC";
    bool os64 = true;
    int token_reads = 0;
};

}  // namespace qz
