# kalmorix_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>])
# Builds a Qt Test executable and registers it with CTest. Every test runs with
# the xcb platform (GL needs a real X server; offscreen cannot host a
# QOpenGLWidget) and SDL's dummy audio driver unless ENV says otherwise.
function(kalmorix_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "QT_QPA_PLATFORM=xcb" "SDL_AUDIODRIVER=dummy" "KALMORIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "KALMORIX_BINARY_DIR=${PROJECT_BINARY_DIR}" ${T_ENV})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
