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

# The thread sanitizer's build (linux-tsan): only the native tests that run
# threads (the worker hand-off on real threads, the speed test, its pool), with
# only the sources they need, so the build stays small.
option(QZ_THREAD_TESTS_ONLY "Build only the tests that run threads (qz_test_threads)" OFF)
if(QZ_THREAD_TESTS_ONLY)
  set_target_properties(qz_core qz_sim qz_posix PROPERTIES EXCLUDE_FROM_ALL ON)
  add_executable(qz_test_threads
    tests/core/worker_test.cpp tests/catalogue/speed_test_test.cpp
    src/catalogue/speed_test.cpp src/catalogue/line_list.cpp src/catalogue/worker_pool.cpp
    src/core/lang.cpp src/core/forms.cpp src/core/text.cpp
    src/platform/sim/virtual_event_loop.cpp src/platform/sim/sim_icmp.cpp src/platform/sim/sim_ui.cpp
    src/platform/posix/thread_event_loop.cpp)
  target_include_directories(qz_test_threads PRIVATE src tests)
  target_link_libraries(qz_test_threads PRIVATE Threads::Threads GTest::gtest GTest::gtest_main)
  qz_warnings(qz_test_threads)
  gtest_discover_tests(qz_test_threads DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  return()
endif()
# Shared test helpers (fixtures, fakes) used by every test binary.
file(GLOB QZ_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(qz_test_support STATIC ${QZ_TEST_SUPPORT_SOURCES})
set_target_properties(qz_test_support PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(qz_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
qz_warnings(qz_test_support)
target_link_libraries(qz_test_support PUBLIC qz_core qz_sim qz_posix GTest::gtest)
# One test binary per folder under tests/ (the Windows-side folders excepted).
file(GLOB _qz_test_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(_dir ${_qz_test_dirs})
  get_filename_component(_name ${_dir} NAME)
  if(NOT IS_DIRECTORY ${_dir} OR _name STREQUAL "win32" OR _name STREQUAL "e2e" OR _name STREQUAL "support" OR _name STREQUAL "data")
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

# The stand-in service (the scenario tests start it).
if(EXISTS ${CMAKE_SOURCE_DIR}/service/CMakeLists.txt)
  add_subdirectory(service)
endif()

# The script checks run in the plain build; a sanitizer's build leaves them
# out (QZ_SCRIPT_CHECKS=OFF): they compile nothing of ours.
option(QZ_SCRIPT_CHECKS "Register the layer, handle and profile checks as tests" ON)
if(QZ_SCRIPT_CHECKS)
  # The layer check: every include under src/ goes down the documented order.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME LayerCheck.IncludesGoDownTheLayers
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py ${CMAKE_SOURCE_DIR})
  add_test(NAME LayerCheck.ArchitecturePageShowsTheLayers
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py ${CMAKE_SOURCE_DIR} --doc)

  # The handle check: no close, free or destroy call outside the owners of
  # src/platform/win32/handles.hpp; and the check itself on planted calls.
  add_test(NAME HandleCheck.NoRawCloseOutsideTheHandleHeader
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_handles.py ${CMAKE_SOURCE_DIR})
  add_test(NAME HandleCheck.RefusesPlantedRawCloseCalls
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/handle_check/handle_check_test.py ${CMAKE_SOURCE_DIR})

  # The configure-time check of the service profile (cmake/profile_check.cmake).
  add_test(NAME ProfileCheck.ConfigureRefusesMalformedProfiles
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/profile_check/profile_check_test.sh ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/profile-check-test ${CMAKE_COMMAND} ${CMAKE_GENERATOR} ${CMAKE_C_COMPILER}
            ${CMAKE_CXX_COMPILER})
endif()

if(QZ_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
