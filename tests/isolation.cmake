# Tests that start a program, a session bus, a keyring or an X server are declared with
#
#   norvel_add_isolated_test(<name> [DISPLAY] [BUS] [KEYRING] [LOOPBACK] COMMAND <command> [arguments...])
#
# so that ctest -j may run them side by side: each runs through tests/isolated.sh in a folder of
# its own (HOME, the XDG folders, XDG_RUNTIME_DIR and TMPDIR, removed afterwards), and shares no
# display, bus, socket or file with another test.
#   DISPLAY   an X server of the test's own (Xvfb, 1280 x 800 x 24, display number picked by the
#             server itself) and a private session bus, so that nothing starts one through the
#             display; the test is labelled "gui"
#   BUS       a private session bus (dbus-run-session)
#   KEYRING   on that bus, an unlocked Secret Service keyring (implies BUS)
#   LOOPBACK  a network namespace whose only interface is the loopback (tests/e2e/loopback_only.sh)
# Set ENVIRONMENT and further LABELS with set_tests_properties as for any test and TIMEOUT with
# norvel_test_timeout (below); keep TIMEOUT
# above the test's own waits (tests/support/wait.hpp, tests/e2e/program_lib.sh) so that a test
# that fails says what it waited for before CTest stops it.
function(norvel_add_isolated_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DISPLAY;BUS;KEYRING;LOOPBACK" "" "COMMAND")
  if(NOT arg_COMMAND)
    message(FATAL_ERROR "norvel_add_isolated_test(${name}): COMMAND is missing")
  endif()
  set(options)
  if(arg_DISPLAY)
    list(APPEND options --display)
  endif()
  if(arg_BUS)
    list(APPEND options --bus)
  endif()
  if(arg_KEYRING)
    list(APPEND options --keyring)
  endif()
  set(prefix)
  if(arg_LOOPBACK)
    set(prefix sh "${PROJECT_SOURCE_DIR}/tests/e2e/loopback_only.sh")
  endif()
  add_test(NAME ${name}
    COMMAND ${prefix} bash "${PROJECT_SOURCE_DIR}/tests/isolated.sh" ${options} -- ${arg_COMMAND})
  if(arg_DISPLAY)
    set_property(TEST ${name} APPEND PROPERTY LABELS gui)
  endif()
endfunction()

# How much longer than usual the tests may take on this machine: NORVEL_TEST_TIME_SCALE from the
# environment when the build is configured, a whole number from 1 (test.sh takes it from the
# machine's load). Every test's TIMEOUT is set through norvel_test_timeout, which multiplies it and
# hands the same number to the test, so that its own waits (tests/support/wait.hpp,
# tests/e2e/program_lib.sh, tests/isolated.sh) stretch with it and still end before CTest stops it.
set(NORVEL_TEST_TIME_SCALE 1)
if(DEFINED ENV{NORVEL_TEST_TIME_SCALE})
  if("$ENV{NORVEL_TEST_TIME_SCALE}" MATCHES "^[1-9][0-9]*$")
    set(NORVEL_TEST_TIME_SCALE "$ENV{NORVEL_TEST_TIME_SCALE}")
  else()
    message(FATAL_ERROR "NORVEL_TEST_TIME_SCALE must be a whole number from 1, not '$ENV{NORVEL_TEST_TIME_SCALE}'")
  endif()
endif()

#   norvel_test_timeout(<test>... SECONDS <seconds>)
# sets TIMEOUT to <seconds> times the scale and adds NORVEL_TEST_TIME_SCALE to the tests'
# ENVIRONMENT; call it after any set_tests_properties that sets ENVIRONMENT.
function(norvel_test_timeout)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "SECONDS" "")
  if(NOT arg_SECONDS OR NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "norvel_test_timeout(<test>... SECONDS <seconds>)")
  endif()
  math(EXPR timeout "${arg_SECONDS} * ${NORVEL_TEST_TIME_SCALE}")
  set_tests_properties(${arg_UNPARSED_ARGUMENTS} PROPERTIES TIMEOUT ${timeout})
  set_property(TEST ${arg_UNPARSED_ARGUMENTS} APPEND PROPERTY ENVIRONMENT "NORVEL_TEST_TIME_SCALE=${NORVEL_TEST_TIME_SCALE}")
endfunction()
