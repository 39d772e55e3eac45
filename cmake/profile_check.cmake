# Checks a service profile when the build is configured, with the client's own
# parser: a small program for the build machine is compiled from
# src/core/profile.cpp and cmake/profile_check.cpp (again only when one of them
# changes) and reads the profile; a malformed one stops the configure with the
# line and the key at fault. One parser, so the configure and the client can
# never disagree about what a good profile is.
#
# Two ways in:
#   include(cmake/profile_check.cmake)
#   qz_check_profile(<profile> <work folder>)            (the configure)
# and, for the tests of the check itself,
#   cmake -DQZ_PROFILE=<profile> -DQZ_PROFILE_CHECK_DIR=<work folder> -P cmake/profile_check.cmake
#
# The build machine's C++ compiler is the configured one for a native build,
# otherwise the first of c++, g++, clang++ on the PATH (QZ_HOST_CXX chooses
# another).

set(_qz_profile_check_root "${CMAKE_CURRENT_LIST_DIR}/..")

function(_qz_profile_checker work_dir out_exe)
  get_filename_component(root "${_qz_profile_check_root}" ABSOLUTE)
  set(sources "${root}/src/core/profile.cpp" "${root}/cmake/profile_check.cpp")
  set(inputs ${sources} "${root}/src/core/profile.hpp")
  if(QZ_HOST_CXX)
    set(cxx "${QZ_HOST_CXX}")
  elseif(CMAKE_CXX_COMPILER AND NOT CMAKE_CROSSCOMPILING)
    set(cxx "${CMAKE_CXX_COMPILER}")
  else()
    find_program(QZ_HOST_CXX NAMES c++ g++ clang++ DOC "C++ compiler of the build machine (the profile check)")
    if(NOT QZ_HOST_CXX)
      message(FATAL_ERROR "The service profile is checked by a small program built for this machine, but no C++ "
                          "compiler for it was found (c++, g++ or clang++; or set QZ_HOST_CXX).")
    endif()
    set(cxx "${QZ_HOST_CXX}")
  endif()
  set(stamp "${cxx}")
  foreach(f ${inputs})
    file(SHA256 "${f}" h)
    string(APPEND stamp ";${h}")
  endforeach()
  if(CMAKE_HOST_WIN32)
    set(exe "${work_dir}/qz_profile_check.exe")
  else()
    set(exe "${work_dir}/qz_profile_check")
  endif()
  set(${out_exe} "${exe}" PARENT_SCOPE)
  if(EXISTS "${exe}" AND EXISTS "${work_dir}/stamp.txt")
    file(READ "${work_dir}/stamp.txt" old)
    if(old STREQUAL stamp)
      return()
    endif()
  endif()
  file(MAKE_DIRECTORY "${work_dir}")
  execute_process(
    COMMAND "${cxx}" -std=c++20 -O1 "-I${root}/src" ${sources} -o "${exe}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Could not build the service profile check with ${cxx}:\n${out}${err}")
  endif()
  file(WRITE "${work_dir}/stamp.txt" "${stamp}")
endfunction()

function(qz_check_profile profile work_dir)
  if(NOT EXISTS "${profile}")
    message(FATAL_ERROR "The service profile ${profile} does not exist (QZ_PROFILE).")
  endif()
  _qz_profile_checker("${work_dir}" exe)
  execute_process(COMMAND "${exe}" "${profile}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(STRIP "${out}${err}" why)
    message(FATAL_ERROR "The service profile is malformed:\n  ${why}\n"
                        "Correct that line, or choose another profile with -DQZ_PROFILE=path.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT QZ_PROFILE OR NOT QZ_PROFILE_CHECK_DIR)
    message(FATAL_ERROR "usage: cmake -DQZ_PROFILE=file -DQZ_PROFILE_CHECK_DIR=folder -P profile_check.cmake")
  endif()
  qz_check_profile("${QZ_PROFILE}" "${QZ_PROFILE_CHECK_DIR}")
  message(STATUS "${QZ_PROFILE}: good")
endif()
