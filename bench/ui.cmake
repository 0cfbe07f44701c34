# The log screens' work on a large log: opening, regrouping, downloading into an open viewer.
if(TARGET vantrel_pulselog AND TARGET vantrel_graphics)
  vantrel_bench(bench_logviewer SOURCES bench_logviewer.cpp LIBS vantrel_pulselog vantrel_graphics Qt5::Gui)
endif()
# The real viewer document on the UI thread while a download fills its log.
if(TARGET vantrel_app)
  vantrel_bench(bench_logviewer_ui SOURCES bench_logviewer_ui.cpp LIBS vantrel_app Qt5::Quick Qt5::QuickControls2)
endif()
