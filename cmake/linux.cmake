# Linux: real adapters where Linux has the facility, native tests, the stand-in
# service, benchmarks and fuzz targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
# rtnetlink: the IP Helper port on the kernel's routing table (tests only).
pkg_check_modules(MNL REQUIRED IMPORTED_TARGET libmnl)
find_package(OpenSSL REQUIRED)
# cpp-httplib: loopback servers inside tests (and the stand-in service).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

file(GLOB_RECURSE QZ_POSIX_SOURCES CONFIGURE_DEPENDS src/platform/posix/*.cpp)
if(NOT QZ_POSIX_SOURCES)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/posix_empty.cpp "")
  set(QZ_POSIX_SOURCES ${CMAKE_BINARY_DIR}/generated/posix_empty.cpp)
endif()
add_library(qz_posix STATIC ${QZ_POSIX_SOURCES})
target_link_libraries(qz_posix PUBLIC qz_core PkgConfig::CURL PkgConfig::OPENCC OpenSSL::Crypto PkgConfig::MNL)
qz_warnings(qz_posix)

if(QZ_FUZZ)
  add_subdirectory(fuzz)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)
# Shared test helpers (fixtures, fakes) used by every test binary.
file(GLOB QZ_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(qz_test_support STATIC ${QZ_TEST_SUPPORT_SOURCES})
set_target_properties(qz_test_support PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(qz_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
qz_warnings(qz_test_support)
target_link_libraries(qz_test_support PUBLIC qz_core qz_sim qz_posix GTest::gtest)
# One test binary per folder under tests/ (the Windows-side folders excepted).
# QZ_TEST_DIRS names the folders to build when not all are wanted (the
# thread-sanitizer build runs only the tests that use threads).
set(QZ_TEST_DIRS "" CACHE STRING "Test folders to build (empty: every native one)")
file(GLOB _qz_test_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(_dir ${_qz_test_dirs})
  get_filename_component(_name ${_dir} NAME)
  if(NOT IS_DIRECTORY ${_dir} OR _name STREQUAL "win32" OR _name STREQUAL "e2e" OR _name STREQUAL "support" OR _name STREQUAL "data")
    continue()
  endif()
  if(QZ_TEST_DIRS AND NOT _name IN_LIST QZ_TEST_DIRS)
    continue()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${_dir}/*.cpp)
  if(NOT _srcs)
    continue()
  endif()
  add_executable(qz_test_${_name} ${_srcs})
  target_link_libraries(qz_test_${_name} PRIVATE qz_core qz_sim qz_posix qz_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_link_libraries(qz_test_${_name} PRIVATE PkgConfig::HTTPLIB)
  target_compile_definitions(qz_test_${_name} PRIVATE QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QZ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  qz_warnings(qz_test_${_name})
  gtest_discover_tests(qz_test_${_name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()

# The stand-in service (the scenario tests start it); a build of test folders
# that do not need it leaves it out (QZ_SERVICE=OFF).
option(QZ_SERVICE "Build the stand-in service" ON)
if(QZ_SERVICE AND EXISTS ${CMAKE_SOURCE_DIR}/service/CMakeLists.txt)
  add_subdirectory(service)
endif()

# The script checks run in the plain build; a sanitizer's build leaves them
# out (QZ_SCRIPT_CHECKS=OFF): they compile nothing of ours.
option(QZ_SCRIPT_CHECKS "Register the layer and profile checks as tests" ON)
if(QZ_SCRIPT_CHECKS)
  # The layer check: every include under src/ goes down the documented order.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME LayerCheck.IncludesGoDownTheLayers
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py ${CMAKE_SOURCE_DIR})

  # The configure-time check of the service profile (cmake/profile_check.cmake).
  add_test(NAME ProfileCheck.ConfigureRefusesMalformedProfiles
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/profile_check/profile_check_test.sh ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/profile-check-test ${CMAKE_COMMAND} ${CMAKE_GENERATOR} ${CMAKE_C_COMPILER}
            ${CMAKE_CXX_COMPILER})
endif()

if(QZ_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
