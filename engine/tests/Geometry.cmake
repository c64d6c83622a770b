# Resize, resampling and rotations.
lumetta_add_test(GeometryTest
    SOURCES resampleTest.cpp bmpRotTest.cpp uResizeRotateTest.cpp GeometryTestPictures.h
    LIBRARIES pixelforge_core)
