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

# The desktop program measured from inside (start-up to the first frame, streaming load).
if(TARGET vantrel_app AND TARGET vantrel-virtual-logger)
  add_executable(vantrel-shell-probe shell_probe.cpp)
  target_compile_options(vantrel-shell-probe PRIVATE ${VANTREL_WARNINGS})
  target_link_libraries(vantrel-shell-probe PRIVATE vantrel_app)
  # The same program with its documents compiled at run time, where the build compiles them.
  if(TARGET vantrel_ui_plain)
    add_executable(vantrel-shell-probe-plain shell_probe.cpp)
    target_compile_options(vantrel-shell-probe-plain PRIVATE ${VANTREL_WARNINGS})
    set_target_properties(vantrel-shell-probe-plain PROPERTIES VANTREL_PLAIN_DOCUMENTS ON)
    target_link_libraries(vantrel-shell-probe-plain PRIVATE vantrel_app)
  endif()
  vantrel_bench(bench_shell SOURCES bench_shell.cpp LIBS Qt5::Core)
  target_compile_definitions(bench_shell PRIVATE
    VANTREL_SHELL_PROBE="$<TARGET_FILE:vantrel-shell-probe>"
    VANTREL_VLOGGER_PATH="$<TARGET_FILE:vantrel-virtual-logger>")
  add_dependencies(bench_shell vantrel-shell-probe vantrel-virtual-logger)
  if(TARGET vantrel-shell-probe-plain)
    target_compile_definitions(bench_shell PRIVATE
      VANTREL_SHELL_PROBE_PLAIN="$<TARGET_FILE:vantrel-shell-probe-plain>")
    add_dependencies(bench_shell vantrel-shell-probe-plain)
  endif()
endif()
