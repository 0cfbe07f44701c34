# A session download from the virtual logger at the real line speed (needs the simulator).
if(TARGET vantrel-virtual-logger)
  vantrel_bench(bench_remotefs_download SOURCES bench_remotefs_download.cpp
    LIBS vantrel_remotefs vantrel_vflash vantrel_serial Qt5::Test)
  target_include_directories(bench_remotefs_download PRIVATE ${CMAKE_SOURCE_DIR}/tests/remotefs)
  add_dependencies(bench_remotefs_download vantrel-virtual-logger)
  target_compile_definitions(bench_remotefs_download PRIVATE
    VANTREL_VLOGGER_PATH="$<TARGET_FILE:vantrel-virtual-logger>")
endif()
