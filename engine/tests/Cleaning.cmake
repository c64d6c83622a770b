# The cleaning object and its runs, in the program folder's company: the
# language files the runs translate with sit beside the test program.
lumetta_add_test(CleaningTest
    SOURCES CleaningTest.cpp
    LIBRARIES pixelforge_core
    RESOURCE_LOCK CleaningTest.log)
target_compile_definitions(CleaningTest PRIVATE PIXELFORGE_PATH="$<TARGET_FILE:pixelforge>")
add_dependencies(CleaningTest pixelforge vignette_beside_tests)
configure_file(${PROJECT_SOURCE_DIR}/data/Deutsch.lng ${CMAKE_BINARY_DIR}/tests/Deutsch.lng COPYONLY)
configure_file(Zerbrochen.lng ${CMAKE_BINARY_DIR}/tests/Zerbrochen.lng COPYONLY)
