#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "uStatus.h"

namespace fs = std::filesystem;

namespace {

// The caller's side: its own locale (French) and string storage.
class StatusWindow : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("statustest-" + std::to_string(::getpid()) + "-"
                                                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "French.lng", std::ios::binary)
            << LanguageSignature << "\r\n1\r\nFrancais\r\n0\r\n1\r\n"
            << "Initializing$Initialisation\r\nProcessing$Traitement\r\nCancel$Annuler\r\nStatus$Etat\r\n";
        m_locale = std::make_unique<TLocale>(m_folder);
        m_locale->SetLanguage("Francais");
        m_storage = std::make_unique<TStringStorage>(*m_locale);
        m_caller.setGeometry(100, 100, 800, 600);
        m_caller.show();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
    std::unique_ptr<TLocale> m_locale;
    std::unique_ptr<TStringStorage> m_storage;
    QWidget m_caller;
};

} // namespace

TEST_F(StatusWindow, ARunFollowsTheCallersProtocol)
{
    auto status = std::make_unique<TfmStatus>(&m_caller, *m_storage);
    EXPECT_EQ(m_storage->Forms().size(), 1u);
    EXPECT_EQ(status->parentWidget(), nullptr); // not disabled with its caller
    ASSERT_NE(status->windowHandle(), nullptr);
    EXPECT_EQ(status->windowHandle()->transientParent(), m_caller.windowHandle());
    EXPECT_TRUE(status->windowFlags() & Qt::Dialog);
    EXPECT_FALSE(status->windowFlags() & Qt::WindowCloseButtonHint);

    status->show();
    // Centred on the caller, to the pixel or two that halving odd sizes costs.
    EXPECT_LE((status->frameGeometry().center() - m_caller.frameGeometry().center()).manhattanLength(), 3);
    // Translated on show: caption, labels, button and the designed status line.
    EXPECT_EQ(status->windowTitle(), "Traitement...");
    EXPECT_EQ(status->pnStatus->text(), "Initialisation");
    EXPECT_EQ(status->Label1->text(), "Etat");
    EXPECT_EQ(status->Button1->text(), "Annuler");
    EXPECT_EQ(status->Label2->text(), "Progress");
    EXPECT_FALSE(status->Cancelled);
    EXPECT_EQ(status->pgStatus->value(), 0);
    EXPECT_EQ(status->pgStatus->maximum(), 100);

    status->pnStatus->setText("Step 1");
    status->pgStatus->setValue(40);
    // Activated again (the user clicks it): the status line reads the
    // translated design text until the caller's next update.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(status.get(), &activate);
    QApplication::setActiveWindow(status.get());
    EXPECT_EQ(status->pnStatus->text(), "Initialisation");
    EXPECT_EQ(status->pgStatus->value(), 40);

    // Esc presses Cancel; the window stays for the caller to take down.
    QTest::keyClick(status->Button1, Qt::Key_Escape);
    EXPECT_TRUE(status->Cancelled);
    EXPECT_TRUE(status->isVisible());

    status.reset();
    EXPECT_TRUE(m_storage->Records().empty());
    EXPECT_TRUE(m_storage->Forms().empty());
}

TEST_F(StatusWindow, ClosingCancelsAndHidesAndANewWindowStartsClear)
{
    auto status = std::make_unique<TfmStatus>(&m_caller, *m_storage);
    status->show();
    status->pgStatus->setValue(70);
    EXPECT_TRUE(status->close());
    EXPECT_TRUE(status->Cancelled);
    EXPECT_FALSE(status->isVisible());
    status.reset();

    auto next = std::make_unique<TfmStatus>(nullptr, *m_storage);
    next->show();
    EXPECT_FALSE(next->Cancelled);
    EXPECT_EQ(next->pgStatus->value(), 0);
    next->Button1->click();
    EXPECT_TRUE(next->Cancelled);
    // Shown again, it starts clear once more.
    next->hide();
    next->show();
    EXPECT_FALSE(next->Cancelled);
}
