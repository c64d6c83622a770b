# The picture file readers and writers. The tests build their own PNG, TIFF,
# JPEG and DNG files, so they use zlib, libtiff, libjpeg and exiv2 directly.
find_package(ZLIB REQUIRED)
lumetta_add_test(ImageIOTest
    SOURCES ImageIOTest.cpp ImageIOTestdataTest.cpp ImageIOTestSupport.cpp ImageIOTestSupport.h
            ImageIOFuzzRegressionTest.cpp
    LIBRARIES lumetta_imaging lumetta_system JPEG::JPEG TIFF::TIFF ZLIB::ZLIB exiv2lib)
target_compile_definitions(ImageIOTest PRIVATE IMAGEIO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
