vantrel_fuzz(fuzz_assembler SOURCES fuzz_assembler.cpp LIBS vantrel_link)
# No moc needed; without it no autogen folder sits beside the fuzz programs.
set_target_properties(fuzz_assembler PROPERTIES AUTOMOC OFF)
vantrel_fuzz(fuzz_fastlz SOURCES fuzz_fastlz.cpp LIBS vantrel_link)
set_target_properties(fuzz_fastlz PROPERTIES AUTOMOC OFF)
