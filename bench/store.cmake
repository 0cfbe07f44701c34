if(TARGET vantrel_store)
  vantrel_bench(bench_store SOURCES bench_store.cpp LIBS vantrel_store)
  target_compile_definitions(bench_store PRIVATE
    VANTREL_WITH_SERVER="${CMAKE_SOURCE_DIR}/tests/store/with-server.sh")
endif()
