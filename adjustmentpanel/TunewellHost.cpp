// TunewellHost: hosts the adjustment panel at the left of a window, as the main
// program does, and shows what a host sees of it: the parameter text, the
// Modified flag and the events. For trying the panel and for screenshots; it
// knows the panel only through the class registry and Tunewell_TLB.h.
//
//   TunewellHost [--language NAME] [--parameters FILE]

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

#include "ComControl.h"
#include "ComServer.h"
#include "QtConvert.h"
#include "Tunewell_TLB.h"

namespace {

// Writes each event into the host's log; paints are only counted.
class TEventLog final : public TComObject<IAdjustmentPanelEvents> {
public:
    // The callback runs once for each event, on the thread that raises it. Here it appends a line
    // to the read-only log widget.
    explicit TEventLog(std::function<void(const QString&)> log) : m_log(std::move(log)) {}

    HRESULT OnActivate() override { return Log("OnActivate"); }
    HRESULT OnClick() override { return Log("OnClick"); }
    HRESULT OnCreate() override { return Log("OnCreate"); }
    HRESULT OnDblClick() override { return Log("OnDblClick"); }
    HRESULT OnDestroy() override { return Log("OnDestroy"); }
    HRESULT OnDeactivate() override { return Log("OnDeactivate"); }
    HRESULT OnKeyPress(std::int16_t* Key) override
    {
        // The key is read as one UTF-16 unit and written as four hex digits; the character itself
        // is shown only for 32 and up. For example, 0x0142 gives "OnKeyPress U+0142 'ł'" and a tab
        // (9) gives "OnKeyPress U+0009 ''". The key is left unchanged, so the panel carries on
        // with it.
        const auto unit = static_cast<char16_t>(*Key);
        return Log(QStringLiteral("OnKeyPress U+%1 '%2'")
                       .arg(static_cast<unsigned>(unit), 4, 16, QLatin1Char('0'))
                       .arg(unit >= 32 ? QString(QChar(unit)) : QString()));
    }
    HRESULT OnPaint() override
    {
        // Paints are counted rather than logged. On each refresh, showState shows the count beside
        // the Modified flag.
        ++Paints;
        return S_OK;
    }
    HRESULT OnNeedString(const WideString&, WideString*) override { return Log("OnNeedString"); }

    int Paints = 0;

protected:
    void* FindInterface(const IID& iid) override
    {
        // IUnknown and the events interface are both answered with the same pointer; any other
        // interface gets nullptr.
        return iid == IID_IUnknown || iid == IID_IAdjustmentPanelEvents ? static_cast<IAdjustmentPanelEvents*>(this)
                                                                         : nullptr;
    }

private:
    HRESULT Log(const QString& line)
    {
        m_log(line);
        return S_OK;
    }
    std::function<void(const QString&)> m_log;
};

QString Failure(HRESULT hr)
{
    return ToQString(std::string_view(ErrorMessage(hr)));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TunewellHost"));
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Hosts the adjustment panel and shows what a host sees."));
    options.addHelpOption();
    options.addOption({QStringLiteral("language"), QStringLiteral("The panel's language."), QStringLiteral("NAME")});
    options.addOption(
        {QStringLiteral("parameters"), QStringLiteral("A settings file loaded into the panel."), QStringLiteral("FILE")});
    options.process(application);

    TComPtr<IAdjustmentPanel> panel;
    // Without a registered, loadable class there is nothing to host, so the reason goes to stderr
    // and the program exits with 1.
    const HRESULT created = CoCreateInstance(CLASS_AdjustmentPanel, nullptr, IID_IAdjustmentPanel, panel.Receive());
    if (Failed(created)) {
        std::fprintf(stderr, "TunewellHost: the adjustment panel cannot be created: %s\n",
                     Failure(created).toUtf8().constData());
        return 1;
    }
    TComPtr<IControlWidget> control;
    panel->QueryInterface(IID_IControlWidget, control.Receive());

    QWidget window;
    window.setWindowTitle(QStringLiteral("TunewellHost"));
    auto* log = new QPlainTextEdit(&window);
    log->setReadOnly(true);
    auto* parameters = new QPlainTextEdit(&window);
    parameters->setReadOnly(true);
    parameters->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* modified = new QLabel(&window);

    // sink keeps the event object alive until main returns, which is after the Unadvise below.
    TComPtr<TEventLog> sink;
    *sink.Receive() = new TEventLog([log](const QString& line) { log->appendPlainText(line); });
    TComPtr<IConnectionPoint> point;
    std::uint32_t cookie = 0;
    // A panel without a connection point still runs, with an empty event log. In that case point
    // stays empty and the exit code skips Unadvise.
    if (Succeeded(panel->QueryInterface(IID_IConnectionPoint, point.Receive())))
        point->Advise(static_cast<IAdjustmentPanelEvents*>(sink.Get()), &cookie);

    QWidget* panelWidget = control->Widget();
    // From here on the window owns the panel's widget, which is why the references are released
    // before the window goes.
    panelWidget->setParent(&window);
    panel->Set_AxBorderStyle(afbNone);
    panel->Set_Visible(true);
    if (options.isSet(QStringLiteral("language"))) {
        // Failures of the language and parameter options are only logged, so the window still
        // opens with whatever the panel then holds.
        const HRESULT hr = panel->Set_Language(ToWide(options.value(QStringLiteral("language"))));
        if (Failed(hr))
            log->appendPlainText(QStringLiteral("Language: ") + Failure(hr));
    }
    if (options.isSet(QStringLiteral("parameters"))) {
        const HRESULT hr = panel->LoadFromFile(ToWide(options.value(QStringLiteral("parameters"))));
        if (Failed(hr))
            log->appendPlainText(QStringLiteral("LoadFromFile: ") + Failure(hr));
    }

    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Fixing the width at the size hint keeps the panel from stretching. The side column (stretch
    // 1) takes the extra width, and within it the parameter text gets three parts of the height to
    // the log's two.
    panelWidget->setFixedWidth(panelWidget->sizeHint().width());
    layout->addWidget(panelWidget);
    auto* side = new QVBoxLayout;
    side->setContentsMargins(6, 6, 6, 6);
    side->addWidget(modified);
    side->addWidget(new QLabel(QStringLiteral("Parameters:"), &window));
    side->addWidget(parameters, 3);
    side->addWidget(new QLabel(QStringLiteral("Events:"), &window));
    side->addWidget(log, 2);
    layout->addLayout(side, 1);

    // What the host would read, kept up to date.
    QTimer refresh;
    const auto showState = [&] {
        WideString text;
        bool isModified = false;
        // The text is replaced only when it differs, because setPlainText resets the scroll
        // position and selection; redoing it every 250 ms would keep undoing what a reader
        // scrolled to.
        if (Succeeded(panel->Get_Parameters(&text)) && parameters->toPlainText() != ToQString(std::u16string_view(text)))
            parameters->setPlainText(ToQString(std::u16string_view(text)));
        // The result is not checked; if the call fails, isModified stays false.
        panel->Get_Modified(&isModified);
        modified->setText(QStringLiteral("Modified: %1    paints: %2")
                              .arg(isModified ? QStringLiteral("true") : QStringLiteral("false"))
                              .arg(sink->Paints));
    };
    QObject::connect(&refresh, &QTimer::timeout, showState);
    // None of the events reports a change of parameters or of Modified, so the host polls four
    // times a second.
    refresh.start(250);
    // One call before the first tick fills the labels before the window is shown.
    showState();

    // The side column gets 460 pixels beside the panel. The height is the panel's hint, but at
    // least 560.
    window.resize(panelWidget->width() + 460, std::max(panelWidget->sizeHint().height(), 560));
    window.show();
    const int result = QApplication::exec();
    // The host lets go of the control before its window destroys its children.
    refresh.stop();
    if (point)
        point->Unadvise(cookie);
    // Locals are destroyed in reverse order. Without these resets, window (declared after panel
    // and control) would be destroyed first, deleting the panel's widget while both references
    // still hold the panel.
    point.Reset();
    control.Reset();
    panel.Reset();
    return result;
}
