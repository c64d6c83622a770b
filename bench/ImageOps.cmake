# Every picture operation on a 24-megapixel picture, with 1 and 2 threads.
add_executable(ImageOpsBench ImageOpsBench.cpp)
target_link_libraries(ImageOpsBench PRIVATE pixelforge_core benchmark::benchmark project_warnings)
# Like the tests, benchmarks stay out of the program folder.
set_target_properties(ImageOpsBench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
