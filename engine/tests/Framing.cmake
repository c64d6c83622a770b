# Frame and caption; the vignette with the real module and with test modules.
lumetta_add_test(FramingTest SOURCES uFramingTest.cpp LIBRARIES pixelforge_core)

# Test modules beside the test programs: flat white and black masks (the
# white one also as first/vignette.dll), a text file as the mask, the mask cut
# off, the mask under id 2 instead of 1, and a text file named like a library.
set(modules ${CMAKE_BINARY_DIR}/tests/vignette-modules)
set(vignette_dir ${CMAKE_BINARY_DIR}/engine/vignette)
foreach(tone IN ITEMS white black)
    if(tone STREQUAL white)
        set(level 255)
    else()
        set(level 0)
    endif()
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${tone}.jpg
        COMMAND make_vignette_mask ${CMAKE_CURRENT_BINARY_DIR}/${tone}.jpg 16 16 ${level}
        DEPENDS make_vignette_mask
        VERBATIM)
    lumetta_add_resource_module(test_mask_${tone} NAME ${tone} DIRECTORY ${modules}
        TYPE 10 ID 1 INPUT ${CMAKE_CURRENT_BINARY_DIR}/${tone}.jpg)
endforeach()
lumetta_add_resource_module(test_mask_first NAME vignette DIRECTORY ${modules}/first
    TYPE 10 ID 1 INPUT ${CMAKE_CURRENT_BINARY_DIR}/white.jpg)
lumetta_add_resource_module(test_mask_text NAME not-a-jpeg DIRECTORY ${modules}
    TYPE 10 ID 1 INPUT ${CMAKE_CURRENT_SOURCE_DIR}/data/NotAJpeg.txt)
lumetta_add_resource_module(test_mask_cut NAME cut-off-mask DIRECTORY ${modules}
    TYPE 10 ID 1 INPUT ${vignette_dir}/VignetteMask.jpg MAX_BYTES 4000)
lumetta_add_resource_module(test_mask_wrong_id NAME no-mask DIRECTORY ${modules}
    TYPE 10 ID 2 INPUT ${vignette_dir}/VignetteMask.jpg)
# The mask file is made in another folder: build it through its module first.
add_dependencies(test_mask_cut vignette)
add_dependencies(test_mask_wrong_id vignette)
configure_file(data/NotAJpeg.txt ${modules}/not-a-library.dll COPYONLY)

lumetta_add_test(VignetteTest SOURCES uVignetteTest.cpp LIBRARIES pixelforge_core)
add_dependencies(VignetteTest vignette test_mask_white test_mask_black test_mask_first test_mask_text test_mask_cut
    test_mask_wrong_id)
target_compile_definitions(VignetteTest PRIVATE
    VIGNETTE_PROGRAM_FOLDER="${LUMETTA_PROGRAM_DIR}"
    VIGNETTE_TEST_MODULES="${modules}")
