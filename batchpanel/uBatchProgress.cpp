// The form's own batch runner: the batch processor with its progress in the
// progress window and its messages in boxes over the form.

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <memory>

#include "Application.h"
#include "Dialogs.h"
#include "EngineClient.h"
#include "QtConvert.h"
#include "uProPanel.h"
#include "uStatus.h"

namespace {

class TStatusProgress final : public TBatchProgress {
public:
    explicit TStatusProgress(QWidget* caller) : m_caller(caller), m_window(std::make_unique<TfmStatus>(caller)) {}

    void Show() override
    {
        m_window->show();
        ProcessMessages();
    }
    void Hide() override { m_window->hide(); }
    void SetStatus(const std::string& text) override { m_window->pnStatus->setText(ToQString(text)); }
    void SetBarMax(int maximum) override { m_window->pgStatus->setMaximum(maximum); }
    void SetBar(int position) override { m_window->pgStatus->setValue(position); }
    void ProcessEvents() override { ProcessMessages(); }
    bool Cancelled() override { return m_window->Cancelled; }
    void Message(const std::string& text) override
    {
        MessageBox(m_caller, QGuiApplication::applicationDisplayName(), ToQString(text), QMessageBox::Warning);
    }

private:
    QWidget* m_caller;
    std::unique_ptr<TfmStatus> m_window;
};

} // namespace

bool RunBatchWithProgressWindow(const TBatchRequest& request, TBatchReport& report, QWidget* parent)
{
    TStatusProgress progress(parent);
    TProcessorSharing sharing(request.Jobs);
    TBatchEnvironment environment;
    environment.JobsBusy = sharing.JobsBusy();
    return ProcessPictures(*request.Parameters, request.Files, request.UsePrefix, request.Prefix, request.Suffix,
                           request.Style, request.Sort, request.Jobs, progress, report, environment);
}
