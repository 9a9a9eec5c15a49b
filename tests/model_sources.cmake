# The plain models of the filters (every tests/reference/*.cpp) and the test
# support they render with, which the tests and the library fuzzer share:
# mervalo_model_sources.
file(GLOB mervalo_model_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/reference/*.cpp)
list(APPEND mervalo_model_sources
  ${CMAKE_CURRENT_LIST_DIR}/support/guarded.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/conformance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/regions.cpp)
