/*
 * Parses the service profile compiled into the build once, on first use, and keeps why parsing
 * failed; build_profile returns the parsed profile or throws a runtime error carrying that reason.
 */
#include <stdexcept>

#include "core/profile.hpp"

namespace qz {

const std::optional<Profile>& load_build_profile(std::string* error) {
    static std::string why;
    static const std::optional<Profile> profile = parse_profile(build_profile_text(), &why);
    if (!profile && error) *error = why;
    return profile;
}

const Profile& build_profile() {
    std::string error;
    const auto& profile = load_build_profile(&error);
    if (!profile) throw std::runtime_error("the service profile compiled into this build is malformed: " + error);
    return *profile;
}

}  // namespace qz
