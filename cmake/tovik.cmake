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

# tovik_add_gtest(name SOURCES ... LIBS ...): one GoogleTest program, registered with CTest.
# Natively each test case becomes its own CTest test; under Wine the whole program runs
# as one test, since every extra start costs a Wine process.
function(tovik_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main tovik_warnings)
  target_compile_definitions(${name} PRIVATE TOVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    if(T_ENV)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
    endif()
  else()
    include(GoogleTest)
    # A case is named by its table's name generator, or by its place in the table; never by
    # its printed value, which can hold raw bytes or, for a struct, memory that differs
    # from build to build (and CMake 3.25 glues the printed value onto generated names).
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()
