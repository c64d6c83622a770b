# Resize and rotations of a 24-megapixel picture.
add_executable(GeometryBench GeometryBench.cpp)
target_link_libraries(GeometryBench PRIVATE pixelforge_core benchmark::benchmark project_warnings)
# Like the tests, benchmarks stay out of the program folder.
set_target_properties(GeometryBench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
