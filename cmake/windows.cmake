# Windows (mingw-w64 cross build): the real adapters, the Win32 user interface,
# the product qzadsl.exe, the demo flavour qzadsl-demo.exe, the Windows-side
# tests (run under Wine through CMAKE_CROSSCOMPILING_EMULATOR) and the
# end-to-end test with its driver.
# The system DLLs the way to the login window does not use are delay-loaded
# (cmake/delay_load.cmake); the window, registry and version DLLs load at start.
include(${CMAKE_SOURCE_DIR}/cmake/delay_load.cmake)
qz_delay_import_libs(QZ_DELAY_LOADED_LIBS
  iphlpapi ws2_32 rasapi32 bcrypt crypt32 winhttp wininet shell32 shlwapi psapi ole32 oleaut32)
set(QZ_WIN32_LIBS ${QZ_DELAY_LOADED_LIBS} comctl32 version uuid advapi32 user32 gdi32 kernel32)

file(GLOB_RECURSE QZ_WIN32_SOURCES CONFIGURE_DEPENDS src/platform/win32/*.cpp)
add_library(qz_win32 STATIC ${QZ_WIN32_SOURCES})
target_link_libraries(qz_win32 PUBLIC qz_core ${QZ_WIN32_LIBS})
target_compile_definitions(qz_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
qz_warnings(qz_win32)

file(GLOB_RECURSE QZ_UI_SOURCES CONFIGURE_DEPENDS src/ui/win32/*.cpp)
if(QZ_UI_SOURCES)
  add_library(qz_ui STATIC ${QZ_UI_SOURCES})
  target_link_libraries(qz_ui PUBLIC qz_core qz_win32)
  qz_warnings(qz_ui)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/src/app/CMakeLists.txt)
  add_subdirectory(src/app)
  # The installers of the product and of the demo.
  add_subdirectory(installer)
  add_test(NAME start_imports COMMAND bash ${CMAKE_SOURCE_DIR}/tests/imports/start_imports_test.sh ${CMAKE_OBJDUMP}
           $<TARGET_FILE:qzadsl> $<TARGET_FILE:qzadsl-demo>)
endif()

# GoogleTest from Debian's sources, built with mingw.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Every Windows-side test runs under Wine (CMAKE_CROSSCOMPILING_EMULATOR) with
# the prefix's wineserver started once before the batch and stopped after it:
# each program then starts in a few hundredths of a second, and no Wine service
# keeps ctest's output pipes open.
set(QZ_WINE_SERVER ${CMAKE_SOURCE_DIR}/scripts/wine-server.sh)
add_test(NAME wine_server_start COMMAND ${QZ_WINE_SERVER} start ${CMAKE_BINARY_DIR})
add_test(NAME wine_server_stop COMMAND ${QZ_WINE_SERVER} stop ${CMAKE_BINARY_DIR})
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# qz_wine_test(<name> <target> [args...]): a Windows program run under Wine by ctest.
function(qz_wine_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "QZ_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 300)
endfunction()

file(GLOB QZ_WIN32_TEST_SOURCES CONFIGURE_DEPENDS tests/win32/*.cpp)
if(QZ_WIN32_TEST_SOURCES)
  add_executable(qz_test_win32 ${QZ_WIN32_TEST_SOURCES})
  target_link_libraries(qz_test_win32 PRIVATE qz_core qz_sim qz_win32 gtest gmock gtest_main)
  if(TARGET qz_ui)
    target_link_libraries(qz_test_win32 PRIVATE qz_ui)
  endif()
  target_compile_definitions(qz_test_win32 PRIVATE QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  qz_warnings(qz_test_win32)
  # The version test reads both programs' resources back.
  if(TARGET qzadsl)
    add_dependencies(qz_test_win32 qzadsl qzadsl-demo)
    # The tray's icons, so the test sees each state's own icon.
    target_sources(qz_test_win32 PRIVATE ${CMAKE_SOURCE_DIR}/src/app/icons/icons.rc)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/icons/icons.rc PROPERTIES OBJECT_DEPENDS
      "${CMAKE_SOURCE_DIR}/src/ui/win32/icon_ids.h;${QZ_ICONS}")
    target_include_directories(qz_test_win32 PRIVATE ${CMAKE_SOURCE_DIR}/src ${QZ_ICON_DIR})
  endif()
  # The tests that measure where a window is and how large run in a process
  # of their own: after the journal folder's tests in the same process Wine
  # makes a new window at 0,0 at its smallest size and moves or sizes it no
  # more (the register window reads as 0,0 to 116,27, the details window as
  # 0,0 to 408,247 before and after SetWindowPos); alone they measure what
  # the program does.
  set(QZ_PLACEMENT_TESTS
      DialogViews.AWindowIsMadeWhereItStaysCentredOnItsMonitor:DetailsViewTest.ControlsStayInsideWhenResizedAndAtAnotherDpi)
  qz_wine_test(win32_adapters qz_test_win32 --gtest_filter=-${QZ_PLACEMENT_TESTS})
  qz_wine_test(win32_dialog_placement qz_test_win32 --gtest_filter=${QZ_PLACEMENT_TESTS})
  # The HTTP adapter against the stand-in service's faults, on a service of its
  # own (free ports): tests/win32/http_service_faults.sh.
  add_test(NAME win32_http_service_faults
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/http_service_faults.sh ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE:qz_test_win32>)
  set_tests_properties(win32_http_service_faults PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endif()

# The start-up benchmark (scripts/bench-startup.sh).
if(QZ_BENCH)
  add_subdirectory(bench/startup)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
  add_subdirectory(tests/e2e)
endif()
