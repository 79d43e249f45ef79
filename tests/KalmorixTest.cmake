# kalmorix_add_test(<name> TIER <tier> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>]
#                   [TIMING])
# Builds a Qt Test executable and registers it with CTest under the same name,
# labelled with its tier:
#   nogl     needs no display, no OpenGL and no sound server: runs on Qt's
#            offscreen platform with DISPLAY and WAYLAND_DISPLAY removed, so
#            `ctest -L nogl` runs anywhere
#   gl       a real OpenGL context on the X server (Mesa's llvmpipe under Xvfb)
#   program  runs the built, installed or packaged program as a process
#   wm       needs a window manager or compositor, which the test starts
#   sound    the sound layer on a real output (SDL's dummy driver, PulseAudio)
# Every nogl test is also a dependency of the target kalmorix-nogl-tests, which
# builds just those (the Debian package's build runs them: debian/rules).
# TIMING: the test still measures time against the wall clock (lower bounds,
# generous ceilings, two runs compared): it gets the extra label "timing" and
# runs on its own (RUN_SERIAL), so the rest of the suite does not load it.
# Other tiers get the xcb platform and SDL's dummy audio driver unless ENV says
# otherwise. A gl test on xcb also gets the label "x11" (it needs an X server);
# program and wm tests that need one add it themselves, as tests add "sound",
# "pulse" and "egl" for what else they need.
if(NOT TARGET kalmorix-nogl-tests)
  add_custom_target(kalmorix-nogl-tests)
endif()
function(kalmorix_add_test name)
  cmake_parse_arguments(T "TIMING" "TIMEOUT;TIER" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIER MATCHES "^(nogl|gl|program|wm|sound)$")
    message(FATAL_ERROR "kalmorix_add_test(${name}): TIER must be nogl, gl, program, wm or sound")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # An emulated machine (scripts/package --arch) does the same work many times
  # slower: its build scales every limit by KALMORIX_TEST_TIMEOUT_SCALE.
  if(DEFINED ENV{KALMORIX_TEST_TIMEOUT_SCALE})
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * $ENV{KALMORIX_TEST_TIMEOUT_SCALE}")
  endif()
  if(T_TIER STREQUAL "nogl")
    set(platform "QT_QPA_PLATFORM=offscreen")
  else()
    set(platform "QT_QPA_PLATFORM=xcb")
  endif()
  # The C locale: the texts the tests compare (strerror's among them) are its.
  # An empty LANGUAGE, which glibc's messages would follow even then.
  set(env ${platform} "LC_ALL=C.UTF-8" "LANGUAGE=" "SDL_AUDIODRIVER=dummy" "KALMORIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "KALMORIX_BINARY_DIR=${PROJECT_BINARY_DIR}" ${T_ENV})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}" LABELS ${T_TIER})
  if(T_TIMING)
    set_property(TEST ${name} APPEND PROPERTY LABELS timing)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(T_TIER STREQUAL "nogl")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
    add_dependencies(kalmorix-nogl-tests ${name})
  endif()
  if(T_TIER STREQUAL "gl" AND NOT "QT_QPA_PLATFORM=offscreen" IN_LIST T_ENV)
    set_property(TEST ${name} APPEND PROPERTY LABELS x11)
  endif()
endfunction()
