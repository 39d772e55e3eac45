// The configure-time check of a service profile: built for the build machine
// from the client's own parser (src/core/profile.cpp) by
// cmake/profile_check.cmake, it reads the profile and names the line and the
// key at fault. Exit code 0 when the profile is good, 1 when it is malformed,
// 2 when it cannot be read.
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/profile.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qz_profile_check PROFILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!qz::parse_profile(text.str(), &error)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    return 0;
}
