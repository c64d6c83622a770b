# Frame, caption and vignette on a 24-megapixel picture.
add_executable(FramingBench FramingBench.cpp)
target_link_libraries(FramingBench PRIVATE pixelforge_core benchmark::benchmark project_warnings)
set_target_properties(FramingBench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The vignette module of the program folder, named directly: benchmarks live
# outside that folder.
target_compile_definitions(FramingBench PRIVATE VIGNETTE_PROGRAM_FOLDER="${LUMETTA_PROGRAM_DIR}")
add_dependencies(FramingBench vignette)
