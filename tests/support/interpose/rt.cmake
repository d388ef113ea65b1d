# Included from tests/<area>/extra.cmake: links the real-time checker's interposed functions into
# test_${area} and exports them, so that they also win for libraries loaded with dlopen.
target_sources(test_${area} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/interpose/RtInterpose.cpp)
target_link_options(test_${area} PRIVATE -rdynamic)
