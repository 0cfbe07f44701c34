vantrel_bench(bench_fastlz SOURCES bench_fastlz.cpp LIBS vantrel_core)
