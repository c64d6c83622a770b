/*
 * Gives each main-window test its own folder, named after the process id and the test, holding a
 * registry store file and configuration and state folders that environment variables point to.
 * SetUp registers the three built server libraries in that store and sets English before any
 * window exists. TearDown runs pending deferred deletions, clears the variables and removes the
 * folder. Answering builds a dialog hook that appends each box's text to Boxes and answers with
 * Answer as it stands at that moment, so a test can change Answer between boxes.
 */
#pragma once
// The main window's tests share this start: a temporary registry store that
// names the built servers, private configuration and state folders, English,
// and message boxes recorded and answered.

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Batchery_TLB.h"
#include "ComBase.h"
#include "Dialogs.h"
#include "ImageIO.h"
#include "Pixelforge_TLB.h"
#include "Registry.h"
#include "Tunewell_TLB.h"
#include "uLocalization.h"
#include "uMainWindow.h"
#include "ui_uMainWindow.h"

inline std::filesystem::path TestData()
{
    // Empty when LUMETTA_SOURCE_DIR is unset; the tests check for the empty path and skip.
    const char* source = std::getenv("LUMETTA_SOURCE_DIR");
    return source ? std::filesystem::path(source) / ".." / "shared" / "testdata" : std::filesystem::path();
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path()
                   / ("mainwindowtest-" + std::to_string(::getpid()) + "-"
                      + testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same process id and test name left behind.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "config");
        std::filesystem::create_directories(m_folder / "state");
        ::setenv("LUMETTA_REGISTRY", (m_folder / "registry.reg").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_folder / "state").c_str(), 1);
        // Registered only after LUMETTA_REGISTRY points at this test's file.
        Register(CLASS_AdjustmentPanel, TUNEWELL_PATH);
        Register(CLASS_BatcheryX, BATCHERY_PATH);
        Register(CLASS_ImageCleaner, PIXELFORGE_PATH);
        Locale().SetLanguage("English");
    }

    void TearDown() override
    {
        // Runs the deleteLater deletions still pending from the test before the environment and
        // the folder go away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ::unsetenv("LUMETTA_REGISTRY");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_STATE_HOME");
        std::filesystem::remove_all(m_folder);
    }

    // Writes the library path as the default value of the class's InprocServer32 key; a failing
    // ASSERT here only returns from this helper.
    static void Register(const CLSID& clsid, const char* library)
    {
        TRegistry registry(THive::ClassesRoot);
        ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", true));
        ASSERT_TRUE(registry.WriteString("", library));
    }

    static void Unregister(const CLSID& clsid)
    {
        TRegistry registry(THive::ClassesRoot);
        registry.DeleteKey("CLSID\\" + GuidToString(clsid));
    }

    // Every box is recorded and answered with Answer.
    TDialogHook Answering()
    {
        return [this](const TDialogRequest& request) {
            Boxes.append(request.Text);
            TDialogAnswer answer;
            answer.Button = Answer;
            return answer;
        };
    }

    // A small camera photo with EXIF data.
    std::filesystem::path Photo() const { return TestData() / "exif" / "Canon_40D.jpg"; }

    // A picture big enough that a run lasts a while.
    std::filesystem::path BigPicture()
    {
        const std::filesystem::path file = m_folder / "big.bmp";
        // 3000 by 2000 pixels of three bytes each, filled with (x * 7 + y * 3) & 0xFF, so byte 1
        // of row 2 holds 13.
        TBitmap picture(3000, 2000);
        for (int y = 0; y < picture.Height(); ++y) {
            std::uint8_t* row = picture.ScanLine(y);
            for (int x = 0; x < picture.Width() * 3; ++x)
                row[x] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
        }
        SavePicture(file, picture, TIOParams());
        return file;
    }

    static void UserChoosesPage(TfmMain& window, int index) { window.ui->PageControl->setCurrentIndex(index); }

    // The adjustment panel is narrower than its controls and scrolls sideways.
    static bool LeftPanelIsCut(TfmMain& window)
    {
        QCoreApplication::processEvents();
        const auto* scroll = window.ui->Panel1->findChild<QScrollArea*>();
        EXPECT_NE(scroll, nullptr);
        // A missing scroll area counts as cut, so the caller's check fails along with the EXPECT
        // above; a horizontal maximum above zero means the content is wider than its view.
        return !scroll || scroll->horizontalScrollBar()->maximum() > 0;
    }

    std::filesystem::path m_folder;
    QStringList Boxes;
    QMessageBox::StandardButton Answer = QMessageBox::Ok;
};

