vantrel_bench(bench_link_assembler SOURCES bench_link_assembler.cpp LIBS vantrel_link)
vantrel_bench(bench_link_engine SOURCES bench_link_engine.cpp LIBS vantrel_link)
# The engine runs against the tests' in-process fake logger.
target_include_directories(bench_link_engine PRIVATE ${CMAKE_SOURCE_DIR}/tests/link)

# Flashing through the paced virtual logger, StmBootLoader against stm32flash (run by
# bench/flash_compare.sh; a plain program, not a Google Benchmark).
if(TARGET vantrel-virtual-logger AND TARGET vantrel_bootloader)
  add_executable(flash_compare flash_compare.cpp)
  target_compile_options(flash_compare PRIVATE ${VANTREL_WARNINGS})
  target_link_libraries(flash_compare PRIVATE vantrel_bootloader vantrel_serial Qt5::Core)
  target_compile_definitions(flash_compare PRIVATE VANTREL_VLOGGER_PATH="$<TARGET_FILE:vantrel-virtual-logger>")
  add_dependencies(flash_compare vantrel-virtual-logger)
endif()
