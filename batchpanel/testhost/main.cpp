// batchery-testhost [SETTINGS.ini] [--language NAME] [--add PATH]... [--enhance] [--quit]
//                   [--answer-boxes] [--probe]
//
// Hosts the batch panel as the main program does: creates it through the
// class registry, sets it borderless and visible, passes the language, loads
// the settings file's multi-image group into it, enables Enhance while
// pictures are selected, and before a run writes one text of the settings
// file's single-image group and the panel's multi-image group back, with the
// rename settings. Every event of the panel is printed on standard output.
//
//   --add PATH      drops PATH (a picture or a folder) on the panel
//   --enhance       presses Enhance once the window is shown
//   --quit          ends after that run
//   --answer-boxes  answers every message box with its default button and
//                   prints its text (for runs without a user)
//   --probe         prints the longest pause of the event loop during runs

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

#include "Batchery_TLB.h"
#include "ComControl.h"
#include "ComServer.h"
#include "LatencyProbe.h"
#include "QtConvert.h"
#include "uLocalization.h"
#include "uParameters.h"

namespace {

class TEventPrinter final : public TComObject<IBatcheryXEvents> {
public:
    HRESULT OnActivate() override { return Print("OnActivate"); }
    HRESULT OnClick() override { return Print("OnClick"); }
    HRESULT OnCreate() override { return Print("OnCreate"); }
    HRESULT OnDblClick() override { return Print("OnDblClick"); }
    HRESULT OnDestroy() override { return Print("OnDestroy"); }
    HRESULT OnDeactivate() override { return Print("OnDeactivate"); }
    HRESULT OnKeyPress(std::int16_t* Key) override
    {
        std::printf("event: OnKeyPress %d\n", Key ? *Key : -1);
        std::fflush(stdout);
        return S_OK;
    }
    HRESULT OnPaint() override { return S_OK; } // too many to print

protected:
    void* FindInterface(const IID& iid) override
    {
        return iid == IID_IUnknown || iid == IID_IBatcheryXEvents ? static_cast<IBatcheryXEvents*>(this) : nullptr;
    }

private:
    static HRESULT Print(const char* name)
    {
        std::printf("event: %s\n", name);
        std::fflush(stdout);
        return S_OK;
    }
};

struct TOptions {
    std::string Settings;
    std::string Language;
    QStringList Add;
    bool Enhance = false;
    bool Quit = false;
    bool AnswerBoxes = false;
    bool Probe = false;
};

bool Check(HRESULT hr, const char* what)
{
    if (Succeeded(hr))
        return true;
    std::fprintf(stderr, "batchery-testhost: %s failed: %s\n", what, ErrorMessage(hr).c_str());
    return false;
}

class THostWindow : public QWidget {
public:
    THostWindow(TComPtr<IBatcheryX> panel, QWidget* panelWidget, const TOptions& options)
        : m_panel(std::move(panel)), m_options(options)
    {
        setWindowTitle("Batchery test host");
        auto* bar = new QHBoxLayout;
        m_language = new QComboBox(this);
        m_language->setObjectName("ddLanguage");
        for (const TLanguage& language : Locale().Languages())
            m_language->addItem(ToQString(language.Name));
        m_enhance = new QPushButton("Enhance", this);
        m_enhance->setObjectName("bEnhance");
        bar->addWidget(new QLabel("Language", this));
        bar->addWidget(m_language);
        bar->addStretch();
        bar->addWidget(m_enhance);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(bar);
        layout->addWidget(panelWidget, 1);

        connect(m_language, &QComboBox::currentTextChanged, this, [this](const QString& name) {
            Check(m_panel->Set_Language(ToWide(name)), "Language");
        });
        connect(m_enhance, &QPushButton::clicked, this, &THostWindow::Enhance);
        // The host updates its commands now and then, as an idle handler would.
        auto* commands = new QTimer(this);
        connect(commands, &QTimer::timeout, this, &THostWindow::UpdateCommands);
        commands->start(200);
        UpdateCommands();
    }

    void SelectLanguage(const QString& name)
    {
        const int index = m_language->findText(name, Qt::MatchFixedString);
        if (index >= 0)
            m_language->setCurrentIndex(index);
        else
            Check(m_panel->Set_Language(ToWide(name)), "Language");
    }

    void UpdateCommands()
    {
        bool selected = false;
        m_enhance->setEnabled(Succeeded(m_panel->Get_FilesSelected(&selected)) && selected);
    }

    // One text of the settings' single-image group and the panel's
    // multi-image group, the rename settings, then the run with this window
    // disabled.
    void Enhance()
    {
        WideString text;
        if (!Check(m_panel->Get_Params(&text), "Params"))
            return;
        TParameters combined;
        combined.FromText(text, psMultiImage);
        if (!m_options.Settings.empty())
            combined.LoadFromFile(m_options.Settings, psSingleImage);
        if (!Check(m_panel->Set_Params(combined.ToText(psBoth)), "Params")
            || !Check(m_panel->Set_UsePrefix(true), "UsePrefix") || !Check(m_panel->Set_Prefix(u"LM-"), "Prefix")
            || !Check(m_panel->Set_Suffix(u"-LM"), "Suffix"))
            return;
        setEnabled(false);
        if (m_options.Probe)
            m_probe.Start();
        const HRESULT hr = m_panel->EnhancePictures();
        if (m_options.Probe)
        {
            m_probe.Stop();
            std::printf("longest event loop pause: %.1f ms\n", m_probe.LongestGapMs());
        }
        setEnabled(true);
        Check(hr, "EnhancePictures");
        std::printf("run: %s\n", Succeeded(hr) ? "done" : "failed");
        std::fflush(stdout);
    }

private:
    TComPtr<IBatcheryX> m_panel;
    const TOptions& m_options;
    QComboBox* m_language = nullptr;
    QPushButton* m_enhance = nullptr;
    TLatencyProbe m_probe;
};

// Answers the message box in front with its default button and prints it.
void AnswerBoxes()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return;
    std::printf("box: %s\n", ToUtf8(box->text()).c_str());
    std::fflush(stdout);
    box->done(box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::Ok);
}

void Drop(QWidget* target, const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    data->setUrls(urls);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    delete data;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName("Batchery test host");
    TOptions options;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == "--language" && i + 1 < arguments.size())
            options.Language = ToUtf8(arguments[++i]);
        else if (argument == "--add" && i + 1 < arguments.size())
            options.Add.append(arguments[++i]);
        else if (argument == "--enhance")
            options.Enhance = true;
        else if (argument == "--quit")
            options.Quit = true;
        else if (argument == "--answer-boxes")
            options.AnswerBoxes = true;
        else if (argument == "--probe")
            options.Probe = true;
        else if (!argument.startsWith("--") && options.Settings.empty())
            options.Settings = ToUtf8(argument);
        else {
            std::fprintf(stderr, "batchery-testhost: unknown argument %s\n", ToUtf8(argument).c_str());
            return 2;
        }
    }

    QTimer boxes;
    if (options.AnswerBoxes) {
        QObject::connect(&boxes, &QTimer::timeout, &AnswerBoxes);
        boxes.start(100);
    }

    TComPtr<IBatcheryX> panel;
    if (!Check(CoCreateInstance(CLASS_BatcheryX, nullptr, IID_IBatcheryX, panel.Receive()), "Creating the panel"))
        return 1;
    TComPtr<IControlWidget> control;
    TComPtr<IConnectionPoint> events;
    if (!Check(panel->QueryInterface(IID_IControlWidget, control.Receive()), "IControlWidget")
        || !Check(panel->QueryInterface(IID_IConnectionPoint, events.Receive()), "IConnectionPoint"))
        return 1;
    TComPtr<TEventPrinter> printer;
    *printer.Receive() = new TEventPrinter();
    std::uint32_t cookie = 0;
    Check(events->Advise(printer.Get(), &cookie), "Advise");

    int result = 0;
    {
        THostWindow window(panel, control->Widget(), options);
        Check(panel->Set_AxBorderStyle(afbNone), "AxBorderStyle");
        Check(panel->Set_Visible(true), "Visible");
        window.SelectLanguage(ToQString(options.Language.empty() ? Locale().LanguageName() : options.Language));
        if (!options.Settings.empty()) {
            TParameters settings;
            try {
                settings.LoadFromFile(options.Settings, psMultiImage);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "batchery-testhost: %s\n", e.what());
                return 2;
            }
            Check(panel->Set_Params(settings.ToText(psMultiImage)), "Params");
        }
        window.resize(820, 600);
        window.show();
        if (!options.Add.isEmpty()) {
            Check(panel->Set_DropTarget(true), "DropTarget");
            Drop(control->Widget(), options.Add);
        }
        if (options.Enhance)
            QTimer::singleShot(300, &window, [&] {
                window.UpdateCommands();
                window.Enhance();
                if (options.Quit)
                    QApplication::quit();
            });
        result = application.exec();
        events->Unadvise(cookie);
        // The panel goes before the window that holds it.
        control.Reset();
        events.Reset();
        panel.Reset();
    }
    return result;
}
