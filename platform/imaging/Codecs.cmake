# The picture file readers and writers: libjpeg-turbo, libpng, libtiff, LibRaw
# (thread-safe build) and exiv2 for the camera data.
#
# The imported targets are made GLOBAL because lumetta_imaging is a static
# library: every program that links it, in whatever folder, links these too.
find_package(JPEG REQUIRED GLOBAL)
find_package(PNG REQUIRED GLOBAL)
find_package(TIFF REQUIRED GLOBAL)
find_package(exiv2 CONFIG REQUIRED GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET GLOBAL libraw_r)

target_sources(lumetta_imaging PRIVATE
    PictureCodecs.h
    JpegCodec.cpp
    PngCodec.cpp
    TiffCodec.cpp
    RawCodec.cpp
    ExifMetadata.cpp)
target_link_libraries(lumetta_imaging PRIVATE JPEG::JPEG PNG::PNG TIFF::TIFF exiv2lib PkgConfig::LIBRAW)
