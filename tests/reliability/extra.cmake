include(${CMAKE_CURRENT_SOURCE_DIR}/support/interpose/rt.cmake)
