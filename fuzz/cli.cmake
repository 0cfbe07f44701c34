# Response readers and the command line's packet description; the download ledger.
vantrel_fuzz(fuzz_responses SOURCES fuzz_responses.cpp LIBS vantrel_cli)
vantrel_fuzz(fuzz_download_ledger SOURCES fuzz_download_ledger.cpp LIBS vantrel_cli)
set_target_properties(fuzz_responses fuzz_download_ledger PROPERTIES AUTOMOC OFF)
