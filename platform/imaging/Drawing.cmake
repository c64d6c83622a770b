# Drawing on pictures: rectangles, pictures and one line of text. Text comes
# from FreeType with the face that fontconfig matches for a font name.
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
target_sources(lumetta_imaging PRIVATE
    TCanvas.cpp TCanvas.h
    FontRenderer.cpp FontRenderer.h)
target_link_libraries(lumetta_imaging PRIVATE Freetype::Freetype Fontconfig::Fontconfig)
