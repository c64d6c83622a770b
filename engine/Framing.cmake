# Frame, caption and vignette: the vignette module beside the programs, and
# libjpeg for decoding its mask.
add_subdirectory(vignette)
find_package(JPEG REQUIRED)
target_sources(pixelforge_core PRIVATE uVignette.h)
target_link_libraries(pixelforge_core PRIVATE JPEG::JPEG)
