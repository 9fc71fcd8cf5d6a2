# The Windows build's tests: the engine's unit tests that need no POSIX
# services, and the tests of the Win32 and WinINet backends (tests/windows),
# each run under wine as one ctest (CMake puts the emulator, scripts/wine-run,
# in front of every test command).
add_subdirectory(googletest)

add_library(testsupport STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/TestFiles.cpp)
target_include_directories(testsupport PUBLIC ${PROJECT_SOURCE_DIR})
# The engine's private headers name each other from patchcore/src ("install/SafePath.h").
target_include_directories(testsupport PUBLIC ${PROJECT_SOURCE_DIR}/patchcore/src)
target_link_libraries(testsupport PUBLIC platform GTest::gtest)
target_compile_definitions(testsupport PUBLIC QUILLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The unit tests of the engine that are written against the platform's
# interfaces only; the others reach into POSIX and have Windows twins below.
set(QUILLET_PORTABLE_UNIT_TESTS
  CharClassTest ChecksumAheadTest ConnectionModeTest Crc32Test
  ListWriterTest MarkupReaderTest PatchConfigTest PatchListTest PercentEncodingTest ProgressListenerTest
  PathRulesTest SafePathTest TextScannerTest Base64Test Ed25519Test Sha256Test UtcTimeTest ListSignatureTest StreamHashTest
  MadeFoldersTest UnsignedNumberTest EngineSettingsTest FallbackTallyTest ReleaseRemovalsTest)

function(quillet_windows_test target source)
  add_executable(${target} ${source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE patchcore testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(DEFINED ${target}_runner)
    add_test(NAME ${target} COMMAND ${${target}_runner} $<TARGET_FILE:${target}>
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  else()
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
  set_tests_properties(${target} PROPERTIES LABELS windows TIMEOUT 60)
endfunction()

# A test whose windows need a display runs on an Xvfb of its own.
set(windows_Win32WindowTest_runner ${PROJECT_SOURCE_DIR}/scripts/wine-run-display)

foreach(name ${QUILLET_PORTABLE_UNIT_TESTS})
  quillet_windows_test(unit_${name} ${CMAKE_CURRENT_SOURCE_DIR}/unit/${name}.cpp)
endforeach()
file(GLOB QUILLET_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
foreach(source ${QUILLET_WINDOWS_TEST_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  quillet_windows_test(windows_${name} ${source})
endforeach()
# The names the ANSI code page cannot carry, once more in code pages that leave
# bytes undefined; wine takes the process's code page from its locale.
foreach(run "1253;el_GR.UTF-8" "932;ja_JP.UTF-8")
  list(GET run 0 codepage)
  list(GET run 1 locale)
  add_test(NAME windows_Win32NameEncodingTest_cp${codepage} COMMAND windows_Win32NameEncodingTest
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(windows_Win32NameEncodingTest_cp${codepage} PROPERTIES LABELS windows TIMEOUT 60
    ENVIRONMENT "LANG=${locale};LC_ALL=${locale};QUILLET_EXPECT_CODE_PAGE=${codepage}")
endforeach()
# The single-instance lock of both programs.
target_link_libraries(windows_Win32InstanceLockTest PRIVATE appcore)
# The programs' window resources, read from the built programs beside the tests'
# folder and compared with the templates the other platforms use.
target_link_libraries(windows_WindowResourcesTest PRIVATE patchapp quilletapp)
add_dependencies(windows_WindowResourcesTest Patch Quillet)
# Patch's window in the test's own process: its resources linked in as in Patch.exe,
# run on an X display of its own (skipped without Xvfb).
target_link_libraries(windows_Win32WindowTest PRIVATE patchapp)
target_sources(windows_Win32WindowTest PRIVATE ${PROJECT_SOURCE_DIR}/appcore/windows/program.rc
  ${PROJECT_SOURCE_DIR}/patch/resources.rc)
set_tests_properties(windows_Win32WindowTest PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

# The internet client driven from outside: the tests in tests/wine (Linux build)
# start the local servers and run this under wine.
add_executable(wininet_fetch ${CMAKE_CURRENT_SOURCE_DIR}/windows/tools/wininet_fetch.cpp)
target_link_libraries(wininet_fetch PRIVATE platform)
set_target_properties(wininet_fetch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# Holds a file open sharing nothing: the running program or scanner of the
# tests of a file in use (tests/windows and tests/wine).
add_executable(hold_file ${CMAKE_CURRENT_SOURCE_DIR}/windows/tools/hold_file.cpp)
set_target_properties(hold_file PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# The client that the end-to-end tests under wine let Patch.exe start.
add_executable(recording_client ${CMAKE_CURRENT_SOURCE_DIR}/windows/tools/recording_client.cpp)
set_target_properties(recording_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# What the window tests under wine read of the programs' windows from inside Windows.
add_executable(window_probe ${CMAKE_CURRENT_SOURCE_DIR}/windows/tools/window_probe.cpp)
target_link_libraries(window_probe PRIVATE comctl32 user32)
set_target_properties(window_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# A console that starts a window program without handing it its handles, as a
# script's console does (the console mode's tests under wine).
add_executable(console_parent ${CMAKE_CURRENT_SOURCE_DIR}/windows/tools/console_parent.cpp)
set_target_properties(console_parent PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
