# Checks the chosen service profile with the client's own parser (a malformed
# one stops the configure, naming the line and the key), then embeds it into
# the client as text; the core parses it at start with the same parser the
# stand-in service uses.
include(${CMAKE_CURRENT_LIST_DIR}/profile_check.cmake)
qz_check_profile("${QZ_PROFILE}" "${CMAKE_BINARY_DIR}/profile-check")
file(READ "${QZ_PROFILE}" _qz_profile_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QZ_PROFILE}"
  "${CMAKE_SOURCE_DIR}/src/core/profile.cpp" "${CMAKE_SOURCE_DIR}/src/core/profile.hpp"
  "${CMAKE_SOURCE_DIR}/cmake/profile_check.cpp")
set(QZ_PROFILE_CPP "${CMAKE_BINARY_DIR}/generated/build_profile.cpp")
file(WRITE "${QZ_PROFILE_CPP}.tmp"
"// Generated from the service profile chosen at configure time.\n#include \"core/profile.hpp\"\nnamespace qz {\nstd::string_view build_profile_text() {\n    return R\"qzprofile(${_qz_profile_text})qzprofile\";\n}\n}\n")
file(COPY_FILE "${QZ_PROFILE_CPP}.tmp" "${QZ_PROFILE_CPP}" ONLY_IF_DIFFERENT)
