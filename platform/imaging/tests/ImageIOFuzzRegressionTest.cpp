// Inputs the fuzz targets found troublesome, kept so they stay harmless: each
// file in data/fuzz either loads or fails with a reason, and does so at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "FileUtils.h"
#include "ImageIOTestSupport.h"

namespace fs = std::filesystem;

TEST(ImageIOFuzzRegressions, EachFoundInputLoadsOrFailsWithAReason)
{
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(TestDataFile("fuzz"))) {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const std::vector<std::uint8_t> bytes = ReadFileBytes(entry.path());
        for (const char* extension : {".jpg", ".cr2", ""}) {
            TBitmap picture;
            TIOParams params;
            try {
                LoadPictureFromMemory(bytes, extension, picture, params);
                EXPECT_EQ(picture.PixelFormat(), pf24bit);
            } catch (const ELoadAborted& e) {
                EXPECT_STRNE(e.what(), "");
            }
        }
    }
    EXPECT_GT(files, 0);
}
