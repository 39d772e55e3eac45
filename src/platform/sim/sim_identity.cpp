/*
 * Builds a fixed process-token SID and marks the thread as having no token; token_user counts
 * every read and returns the chosen source's user.
 */
#include "platform/sim/sim_identity.hpp"

namespace qz {

SimIdentity::SimIdentity() {
    SidParts sid;
    sid.authority = {0, 0, 0, 0, 0, 5};
    sid.sub_authorities = {21, 1004336348, 1177238915, 682003330, 1001};
    process_user.sid = sid;
    thread_user.error = kErrorNoToken;
}

TokenUser SimIdentity::token_user(TokenSource source) {
    ++token_reads;
    return source == TokenSource::Thread ? thread_user : process_user;
}

}  // namespace qz
