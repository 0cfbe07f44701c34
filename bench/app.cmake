# The Visualization screen's frame rate, longest stall and CPU, run under a display against the
# simulator (not a Google Benchmark program: make bench does not run it).
if(TARGET vantrel-virtual-logger)
  add_executable(visualization_fps visualization_fps.cpp)
  target_compile_options(visualization_fps PRIVATE ${VANTREL_WARNINGS})
  target_link_libraries(visualization_fps PRIVATE vantrel_app)
  add_dependencies(visualization_fps vantrel-virtual-logger)
  target_compile_definitions(visualization_fps PRIVATE
    VANTREL_VLOGGER_PATH="$<TARGET_FILE:vantrel-virtual-logger>")
endif()
