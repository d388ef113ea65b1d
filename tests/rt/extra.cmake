include(${CMAKE_CURRENT_SOURCE_DIR}/support/interpose/rt.cmake)

# A small library that misbehaves on purpose, loaded with dlopen to prove the checker.
add_library(rt_fixture SHARED ${CMAKE_CURRENT_SOURCE_DIR}/rt/fixture/RtFixture.cpp)
target_link_libraries(rt_fixture PRIVATE Threads::Threads)
add_dependencies(test_${area} rt_fixture)
target_compile_definitions(test_${area} PRIVATE RT_FIXTURE_PATH="$<TARGET_FILE:rt_fixture>")
