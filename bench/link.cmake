vantrel_bench(bench_link_assembler SOURCES bench_link_assembler.cpp LIBS vantrel_link)
vantrel_bench(bench_link_engine SOURCES bench_link_engine.cpp LIBS vantrel_link)
# The engine runs against the tests' in-process fake logger.
target_include_directories(bench_link_engine PRIVATE ${CMAKE_SOURCE_DIR}/tests/link)
