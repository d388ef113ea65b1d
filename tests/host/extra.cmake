# Helpers that live with the plug-in's tests in tests/veska: the allocation hooks (HostTest makes
# the library's allocations fail one by one) and the in-process editor fixture (EditorCommandTest).
target_sources(test_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/veska/AllocHooks.cpp)
target_include_directories(test_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/veska)
