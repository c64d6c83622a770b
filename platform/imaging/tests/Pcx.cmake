lumetta_add_test(PcxTest SOURCES PcxCodecTest.cpp LIBRARIES lumetta_imaging)
# The PCX files the tests read, wherever the test binary is run from.
target_compile_definitions(PcxTest PRIVATE PCX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
