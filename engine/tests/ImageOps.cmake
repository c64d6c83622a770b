# The picture operations: pixel primitives, tone and colour, noise and
# sharpening, their tables and the colour conversions.
lumetta_add_test(ImageOpsTest
    SOURCES
        uImageProcessingFunctionsTest.cpp
        uHSVTest.cpp
        uFiltersTest.cpp
        ImageOpsExactnessTest.cpp
        ImageOpsTestPictures.h
    LIBRARIES pixelforge_core exact_float)
