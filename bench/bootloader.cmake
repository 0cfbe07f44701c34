# Engine overhead of a full erase-program-verify against the in-process bootloader model.
if(TARGET vantrel_bootloader AND TARGET vantrel_bootloader_model)
  vantrel_bench(bench_bootloader
    SOURCES bench_bootloader.cpp
            ${CMAKE_SOURCE_DIR}/tests/bootloader/Stm32PeerDevice.cpp
            ${CMAKE_SOURCE_DIR}/tests/bootloader/Stm32PeerDevice.h
    LIBS vantrel_bootloader vantrel_bootloader_model Qt5::Core)
  target_include_directories(bench_bootloader PRIVATE ${CMAKE_SOURCE_DIR}/tests/bootloader)
endif()
