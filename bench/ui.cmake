# The log screens' work on a large log: opening, regrouping, downloading into an open viewer.
if(TARGET vantrel_pulselog AND TARGET vantrel_graphics)
  vantrel_bench(bench_logviewer SOURCES bench_logviewer.cpp LIBS vantrel_pulselog vantrel_graphics Qt5::Gui)
endif()
