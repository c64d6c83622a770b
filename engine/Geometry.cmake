# Resizing and rotation: the Lanczos3 resampler and the exact turns.
target_sources(pixelforge_core PRIVATE
    resample.cpp resample.h
    bmpRot.cpp bmpRot.h)
# The resampler's loops are written for the vectoriser, but at -O2 GCC's
# cheapest cost model leaves them scalar. No result changes: the float
# operations and their order stay as written (-ffp-contract=off, no fast-math).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(resample.cpp PROPERTIES COMPILE_OPTIONS "-fvect-cost-model=dynamic")
endif()
