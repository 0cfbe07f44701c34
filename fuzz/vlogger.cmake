# The virtual logger's receive framer, its --state file and its --flash-image file.
vantrel_fuzz(fuzz_client_framer SOURCES fuzz_client_framer.cpp LIBS vantrel_vlogger)
vantrel_fuzz(fuzz_vlogger_state SOURCES fuzz_vlogger_state.cpp LIBS vantrel_vlogger)
set_target_properties(fuzz_client_framer fuzz_vlogger_state PROPERTIES AUTOMOC OFF)
if(TARGET vantrel_remotefs)
  vantrel_fuzz(fuzz_flash_image SOURCES fuzz_flash_image.cpp LIBS vantrel_vlogger vantrel_remotefs)
  set_target_properties(fuzz_flash_image PROPERTIES AUTOMOC OFF)
endif()
