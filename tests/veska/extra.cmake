# The editor with audio under ThreadSanitizer, as a ctest of its own: it builds a second,
# thread-sanitised tree under the build directory, so it is opt-in
# (cmake -DVESKA_EDITOR_TSAN_TEST=ON; ctest -L tsan).
option(VESKA_EDITOR_TSAN_TEST "Add a ctest running the editor and its audio thread under ThreadSanitizer" OFF)
if(VESKA_EDITOR_TSAN_TEST AND NOT VESKA_SANITIZE)
  add_test(NAME editor_threadsanitizer
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tsan_editor.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/tsan)
  set_tests_properties(editor_threadsanitizer PROPERTIES TIMEOUT 1800 LABELS tsan)
endif()
