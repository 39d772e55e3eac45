# Embeds the chosen service profile into the client as text; the core parses it
# at start with the same parser the stand-in service uses.
if(NOT EXISTS "${QZ_PROFILE}")
  message(FATAL_ERROR "QZ_PROFILE ${QZ_PROFILE} does not exist")
endif()
file(READ "${QZ_PROFILE}" _qz_profile_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QZ_PROFILE}")
set(QZ_PROFILE_CPP "${CMAKE_BINARY_DIR}/generated/build_profile.cpp")
file(WRITE "${QZ_PROFILE_CPP}.tmp"
"// Generated from the service profile chosen at configure time.\n#include \"core/profile.hpp\"\nnamespace qz {\nstd::string_view build_profile_text() {\n    return R\"qzprofile(${_qz_profile_text})qzprofile\";\n}\n}\n")
file(COPY_FILE "${QZ_PROFILE_CPP}.tmp" "${QZ_PROFILE_CPP}" ONLY_IF_DIFFERENT)
