#include "runmodes.h"

#include "downloader.h"
#include "installer.h"
#include "installerevents.h"
#include "mainwindow.h"
#include "telemetrystatistics.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcApp, "kavro.app")

namespace {
using Flow = InstallerEvents::Flow;
using Milestone = InstallerEvents::Milestone;

// Asks until the application has been closed; false when the user gives up.
bool waitForApplicationExit()
{
    while (Installer::instance()->isAppRunning()) {
        QMessageBox box;
        box.setIcon(QMessageBox::Question);
        box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.setWindowTitle(QStringLiteral("Kavro Photo Editor Uninstall"));
        box.setText(QStringLiteral("Kavro Photo Editor is running, please exit manually to uninstall"));
        QPushButton *retry = box.addButton(QStringLiteral("Retry"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("Quit"), QMessageBox::NoRole);
        box.exec();
        if (box.clickedButton() != retry)
            return false;
    }
    return true;
}
} // namespace

bool applyApplicationFont(const QString &path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    qCDebug(lcApp) << id << families;
    // An empty family list is not "the default": it makes the font database
    // pick any face at all (a maths font here). Without the file the
    // platform's own font stays.
    if (families.isEmpty())
        return false;
    QFont font = QApplication::font();
    font.setFamilies(families);
    QApplication::setFont(font);
    return true;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        qCDebug(lcApp).noquote() << "arg:" << argument;
        if (argument == QLatin1String("--mode=install"))
            result.installMode = true;
        else if (argument == QLatin1String("--env=develop"))
            result.develop = true;
    }
    return result;
}

bool parseArguments(QCoreApplication &app)
{
    Q_UNUSED(app) // the arguments are the application's; it must exist
    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    // commandLine.develop is handed, in this order, to
    // TelemetryStatistics::setDevelop and DownLoader::setDevelopEnvironment.
    // This first DownLoader::instance() also reads the download configuration
    // and starts its restart pass, in both modes.
    TelemetryStatistics::instance()->setDevelop(commandLine.develop);
    DownLoader::instance()->setDevelopEnvironment(commandLine.develop);
    return commandLine.installMode;
}

int runInstallMode(QApplication &app)
{
    if (Installer::instance()->isSetupRunning()) {
        QMessageBox::warning(nullptr, QStringLiteral("Kavro Photo Editor Setup"),
                             QStringLiteral("The setup is running"), QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    }
    InstallerEvents::sendMilestone(Flow::Install, Milestone::StartApp);
    applyApplicationFont();
    // The wizard decides when the program ends: closing it ends the loop.
    MainWindow window;
    window.show();
    return app.exec();
}

int runUninstallMode(QApplication &app)
{
    Q_UNUSED(app)
    if (Installer::instance()->isSetupRunning()) {
        QMessageBox::warning(nullptr, QStringLiteral("Kavro Photo Editor Uninstall"),
                             QStringLiteral("The uninstaller is running"), QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    }
    InstallerEvents::sendMilestone(Flow::Uninstall, Milestone::StartApp);

    const auto answer = QMessageBox::question(nullptr, QStringLiteral("Kavro Photo Editor"),
                                              QStringLiteral("Do you want to uninstall Kavro Photo Editor?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes || !waitForApplicationExit()) {
        InstallerEvents::sendMilestone(Flow::Uninstall, Milestone::CancelUninstall);
        return 0;
    }
    Installer::instance()->uninstall();
    QMessageBox::information(nullptr, QStringLiteral("Kavro Photo Editor Setup"),
                             QStringLiteral("Uninstallation completed. The residual files will be automatically "
                                            "deleted after restarting the computer"),
                             QMessageBox::Ok, QMessageBox::NoButton);
    return 0;
}
