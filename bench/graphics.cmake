vantrel_bench(bench_graphics SOURCES bench_graphics.cpp LIBS vantrel_graphics Qt5::Gui)
# The simulated meter signal of the decider's tests feeds the 3D view.
target_include_directories(bench_graphics PRIVATE ${CMAKE_SOURCE_DIR}/tests/decider)
