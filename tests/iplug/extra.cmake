# The allocation hooks of tests/veska: the render road is checked to allocate nothing per block.
target_sources(test_iplug PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/veska/AllocHooks.cpp)
target_include_directories(test_iplug PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/veska)
