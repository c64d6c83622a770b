# Every operation and a whole run on real photos: the same bytes with any
# number of threads and with or without the wide vector forms.
lumetta_add_test(DeterminismTest
    SOURCES DeterminismTest.cpp
    LIBRARIES pixelforge_core)
target_compile_definitions(DeterminismTest PRIVATE PROGRAM_FOLDER="${LUMETTA_PROGRAM_DIR}")
add_dependencies(DeterminismTest vignette_beside_tests)
