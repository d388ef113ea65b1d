# The embedded table itself, and the generator to check that it draws the same bytes again.
target_link_libraries(test_resources PRIVATE veska_resources)
get_filename_component(roboto_dir ${VESKA_ROBOTO_REGULAR} DIRECTORY)
target_compile_definitions(test_resources PRIVATE
  VESKA_ARTWORK_GENERATOR="$<TARGET_FILE:ArtworkGenerator>" VESKA_ROBOTO_DIR="${roboto_dir}")
add_dependencies(test_resources ArtworkGenerator)
