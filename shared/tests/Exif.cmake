lumetta_add_test(ExifTest SOURCES uExifTest.cpp uMetaCharactersTest.cpp LIBRARIES lumetta_shared)
# The pictures the tests read, wherever the test binary is run from.
target_compile_definitions(ExifTest PRIVATE EXIF_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
