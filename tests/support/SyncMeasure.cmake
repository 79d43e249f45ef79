# sync_measure: copies of the show heard together, measured
# (support/SyncMeasure.h). SyncProgramTest and bench_sync link it; whichever
# of tests/ and bench/ is configured first makes it.
if(NOT TARGET sync_measure)
  pkg_check_modules(SYNC_PULSE_SIMPLE REQUIRED IMPORTED_TARGET GLOBAL libpulse-simple)
  add_library(sync_measure STATIC ${PROJECT_SOURCE_DIR}/tests/support/SyncMeasure.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/support/SyncMeasure.h)
  target_include_directories(sync_measure PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  target_link_libraries(sync_measure PUBLIC sound PkgConfig::SYNC_PULSE_SIMPLE PkgConfig::KISSFFT)
  find_package(Threads REQUIRED)
  target_link_libraries(sync_measure PUBLIC Threads::Threads)
endif()
