if(TARGET vantrel_decider)
  vantrel_bench(bench_decider SOURCES bench_decider.cpp LIBS vantrel_decider)
  target_include_directories(bench_decider PRIVATE ${CMAKE_SOURCE_DIR}/tests/decider)
endif()
