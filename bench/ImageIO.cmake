# Loading and saving a 24-megapixel JPEG against libjpeg-turbo's own TurboJPEG
# decode and encode of the same data.
find_package(libjpeg-turbo CONFIG REQUIRED)
add_executable(ImageIOBench ImageIOBench.cpp)
target_link_libraries(ImageIOBench PRIVATE lumetta_imaging libjpeg-turbo::turbojpeg benchmark::benchmark
                      project_warnings)
# Like the tests, benchmarks stay out of the program folder.
set_target_properties(ImageIOBench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
