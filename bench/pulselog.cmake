if(TARGET vantrel_pulselog)
  vantrel_bench(bench_pulselog SOURCES bench_pulselog.cpp LIBS vantrel_pulselog)
endif()
