# The editor tests drive the host's pieces in-process; until the host library exists the events
# reader is compiled in directly.
if(NOT TARGET veska_host)
  target_sources(test_editor PRIVATE ${CMAKE_SOURCE_DIR}/host/EditorEvents.cpp)
  target_include_directories(test_editor PRIVATE ${CMAKE_SOURCE_DIR}/host)
  target_link_libraries(test_editor PRIVATE aax_interface)
endif()
