# The fixture module: a loadable library with its own table of embedded files.
add_library(graphics_fixture_module MODULE ${dir}/module/FixtureModule.cpp)
set_target_properties(graphics_fixture_module PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_igraphics graphics_fixture_module)
find_file(VESKA_ROBOTO_REGULAR Roboto-Regular.ttf
  PATHS /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF /usr/share/fonts/truetype/roboto/unhinted
  NO_DEFAULT_PATH)
target_compile_definitions(test_igraphics PRIVATE
  GRAPHICS_FIXTURE_MODULE="$<TARGET_FILE:graphics_fixture_module>"
  GRAPHICS_FIXTURE_FONT="${VESKA_ROBOTO_REGULAR}")
