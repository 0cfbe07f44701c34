vantrel_fuzz(fuzz_flash_fs SOURCES fuzz_flash_fs.cpp LIBS vantrel_remotefs)
set_target_properties(fuzz_flash_fs PROPERTIES AUTOMOC OFF)
