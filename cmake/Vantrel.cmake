# Shared helpers for the project's targets.

set(VANTREL_WARNINGS -Wall -Wextra -Wpedantic)
if(VANTREL_WERROR)
  list(APPEND VANTREL_WARNINGS -Werror)
endif()

# The folder with the shared golden vectors, next to the checkout (a work tree elsewhere names it).
get_filename_component(_vantrel_vectors "${CMAKE_SOURCE_DIR}/../shared/vectors" ABSOLUTE)
set(VANTREL_VECTORS_DIR "${_vantrel_vectors}" CACHE PATH "Folder of the shared golden vectors")

# vantrel_library(<area> SOURCES ... LIBS ...): the static library vantrel_<area>.
function(vantrel_library area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(vantrel_${area} STATIC ${ARG_SOURCES})
  target_include_directories(vantrel_${area} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(vantrel_${area} PRIVATE ${VANTREL_WARNINGS})
  target_link_libraries(vantrel_${area} PUBLIC ${ARG_LIBS})
endfunction()

# vantrel_test(<name> SOURCES ... LIBS ... [LABEL unit|e2e|qml] [TIMEOUT s] [ENV ...])
# A QtTest executable registered with CTest. GUI tests run offscreen with the software backend.
function(vantrel_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(VANTREL_TSAN)
    # ThreadSanitizer runs the code many times slower (the flash model's sector work most of all).
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 8")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    VANTREL_VECTORS_DIR="${VANTREL_VECTORS_DIR}"
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;TZ=UTC;LC_ALL=C.UTF-8;${ARG_ENV}")
endfunction()
