# The raw block decoder and encoder are compiled into the target itself so that they are instrumented.
if(TARGET vantrel_core)
  vantrel_fuzz(fuzz_rlog_block
    SOURCES fuzz_rlog_block.cpp
      ${CMAKE_SOURCE_DIR}/src/pulselog/RlogFormat.cpp
      ${CMAKE_SOURCE_DIR}/src/pulselog/RlogBlockReader.cpp
      ${CMAKE_SOURCE_DIR}/src/pulselog/RlogBlockWriter.cpp
    LIBS vantrel_core)
  target_include_directories(fuzz_rlog_block PRIVATE ${CMAKE_SOURCE_DIR}/src/pulselog)
endif()
if(TARGET vantrel_pulselog)
  vantrel_fuzz(fuzz_pulselog SOURCES fuzz_pulselog.cpp LIBS vantrel_pulselog)
  set_target_properties(fuzz_pulselog PROPERTIES AUTOMOC OFF)
endif()
