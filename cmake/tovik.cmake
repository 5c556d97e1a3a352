# Shared build settings for every target of ours.
include_guard(GLOBAL)

add_library(tovik_warnings INTERFACE)
target_compile_options(tovik_warnings INTERFACE -Wall -Wextra)

if(TOVIK_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TOVIK_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TOVIK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TOVIK_SANITIZE must be empty, asan or tsan")
endif()

if(WIN32)
  # Static runtime: the programs run on a bare Windows (and Wine) with no mingw DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

# The fixtures that tests of several folders share live in tests/support (those of the
# Windows tests in tests/windows/support). A test program that uses them links this and
# includes them by their path under tests/, as "support/fake_core.hpp".
add_library(tovik_test_support INTERFACE)
target_include_directories(tovik_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests)

# Every CTest test has a time limit of its own, fitted to it, so that a test that hangs fails
# within minutes under its own name instead of holding the run up to CTest's default limit.

# tovik_add_gtest(name SOURCES ... LIBS ... [ENV ...] [TIMEOUT seconds]): one GoogleTest
# program, registered with CTest. Natively each test case becomes its own CTest test, and
# TIMEOUT (default 60) bounds each case; under Wine the whole program runs as one test, since
# every extra start costs a Wine process, and TIMEOUT (default 60) bounds the program. Every
# test under Wine requires the fixture wine_prefix of tests/windows, which brings the prefix up
# before them and checks it after them.
function(tovik_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main tovik_warnings)
  target_compile_definitions(${name} PRIVATE TOVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED wine_prefix)
    if(T_ENV)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
    endif()
  else()
    include(GoogleTest)
    # A case is named by its table's name generator, or by its place in the table; never by
    # its printed value, which can hold raw bytes or, for a struct, memory that differs
    # from build to build (and CMake 3.25 glues the printed value onto generated names).
    set(properties TIMEOUT ${T_TIMEOUT})
    if(T_ENV)
      list(APPEND properties ENVIRONMENT "${T_ENV}")
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ${properties})
  endif()
endfunction()

# tovik_add_bounded_test(name LIMIT seconds COMMAND command [arguments...] [ENV ...]
#                        [WORKING_DIRECTORY folder]): a test that starts programs of its
# own. It runs under tests/support/bounded.py, which ends it at LIMIT and then ends whatever
# it left running; CTest's own limit, a little later, only backs that up. Under Wine it
# requires the fixture wine_prefix, as tovik_add_gtest's tests do.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(tovik_add_bounded_test name)
  cmake_parse_arguments(T "" "LIMIT;WORKING_DIRECTORY" "COMMAND;ENV" ${ARGN})
  if(NOT T_LIMIT OR NOT T_COMMAND)
    message(FATAL_ERROR "tovik_add_bounded_test(${name}): LIMIT and COMMAND are required")
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name}
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/bounded.py
                   ${T_LIMIT} ${T_COMMAND}
           WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  math(EXPR ctest_limit "${T_LIMIT} + 30")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_limit})
  if(WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endif()
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()
