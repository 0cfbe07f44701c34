vantrel_fuzz(fuzz_recording SOURCES fuzz_recording.cpp LIBS vantrel_decider)
set_target_properties(fuzz_recording PROPERTIES AUTOMOC OFF)
