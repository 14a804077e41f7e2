#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "channelfile.h"
#include "messageboxdialog.h"
#include "uilogging.h"

#include "cgastatistics.h"
#include "downloader.h"
#include "installer.h"
#include "telemetrystatistics.h"

#include <QAction>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMenu>
#include <QThread>

#include <atomic>

namespace {

const QString startUpEvent = QStringLiteral("kavro_desktop$start_up$download_installer");
const QString clickEvent = QStringLiteral("kavro_desktop$click$download_installer");
const QString downloadSuccessEvent = QStringLiteral("kavro_desktop$callback$download_success");
const QString installSuccessEvent = QStringLiteral("kavro_desktop$callback$install_success");

enum Page { LicensePage = 0, SettingPage = 1, InstallPage = 2, FinishPage = 3 };
enum ProgressPart { WarmUpPart = 0, DownloadPart = 1, ExtractPart = 2 };

constexpr int warmUpSteps = 10;
// The installer's worker only sends one statistics event after its result;
// this bound is never reached unless something is badly wrong.
constexpr int installWorkerWaitMs = 30000;

std::atomic<int> warmUpStepMs { 500 };
std::atomic<int> trayAvailableOverride { -1 };

QJsonObject clickProperties(const QString &location, const QString &buttonPosition)
{
    return QJsonObject { { QStringLiteral("location"), location }, { QStringLiteral("button_position"), buttonPosition } };
}

}

MainWindow::MainWindow(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    createTrayIcon();
    setWidgetStyleSheet(this, QStringLiteral("/qss/mainwindow.qss"));
    setMoveEnabled(true);
    setAttribute(Qt::WA_TranslucentBackground);
    initConnections();
    TelemetryStatistics::instance()->track(startUpEvent, QJsonObject());
}

MainWindow::~MainWindow()
{
    stopWarmUp();
    delete ui;
}

void MainWindow::setWarmUpStepInterval(int milliseconds)
{
    warmUpStepMs = milliseconds;
}

void MainWindow::setSystemTrayAvailableOverride(int available)
{
    trayAvailableOverride = available;
}

bool MainWindow::systemTrayAvailable()
{
    const int override = trayAvailableOverride;
    return override < 0 ? QSystemTrayIcon::isSystemTrayAvailable() : override != 0;
}

void MainWindow::createTrayIcon()
{
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(QIcon(QStringLiteral(":/images/install_ico.ico")));
    trayIcon->setToolTip(QStringLiteral("kavro installer"));
    auto *menu = new QMenu(this);
    auto *quitAction = new QAction(QIcon(QStringLiteral(":/images/退出.png")), QStringLiteral("退出"), menu);
    connect(quitAction, &QAction::triggered, this, &MainWindow::quitApp);
    menu->addAction(quitAction);
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onsystemTrayActivated);
    trayIcon->show();
}

void MainWindow::initConnections()
{
    ui->stackedWidget->setCurrentIndex(LicensePage);

    auto *shadow = new QGraphicsDropShadowEffect(ui->centerWidget);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setBlurRadius(20.0);
    ui->centerWidget->setGraphicsEffect(shadow);

    connect(ui->btnMin, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(ui->btnClose, &QPushButton::clicked, this, &MainWindow::onCloseClicked);

    connect(ui->licensePage, &LicensePageWidget::sigNextClicked, this, [this] {
        trackClick(QStringLiteral("start_page"), QStringLiteral("next"));
        ui->stackedWidget->setCurrentIndex(SettingPage);
    });
    connect(ui->settingPage, &SetupSettingPageWidget::sigBackClicked, this, [this] {
        trackClick(QStringLiteral("install_page"), QStringLiteral("back"));
        ui->stackedWidget->setCurrentIndex(LicensePage);
    });
    connect(ui->settingPage, &SetupSettingPageWidget::sigNextClicked, this, [this] {
        trackClick(QStringLiteral("install_page"), QStringLiteral("install"));
        const QString dir = ui->settingPage->installPath();
        if (Installer::instance()->isAppInstalled(dir))
            showOverwriteDialog();
        else
            gotoDownload();
    });
    connect(ui->installPage, &InstallPageWidget::sigNextClicked, this, [this] {
        trackClick(QStringLiteral("processing_page"), QStringLiteral("install"));
        ui->stackedWidget->setCurrentIndex(FinishPage);
    });
    connect(ui->installPage, &InstallPageWidget::sigBackClicked, this, [this] {
        trackClick(QStringLiteral("processing_page"), QStringLiteral("back"));
        ui->stackedWidget->setCurrentIndex(SettingPage);
    });
    connect(ui->finishPage, &FinishPageWidget::sigNextClicked, this, [this] { finishSetup(); });

    connect(this, &MainWindow::sigProgress, ui->installPage, &InstallPageWidget::sigProgress);

    // These handlers run on the emitting thread. The window is the context
    // only so that the connections end with it.
    DownLoader *downloader = DownLoader::instance();
    connect(downloader, &DownLoader::downloadProgress, this,
            [this](double process) { setProgressPart(DownloadPart, int(process)); }, Qt::DirectConnection);
    connect(downloader, &DownLoader::downloadDone, this, [this] { onDownloadDone(); }, Qt::DirectConnection);
    Installer *installer = Installer::instance();
    connect(installer, &Installer::installProgress, this, [this](int value) { setProgressPart(ExtractPart, value); },
            Qt::DirectConnection);
    connect(installer, &Installer::installFinished, this, [this](bool ok) { onInstallFinished(ok); });

    ui->settingPage->setInstallPath(installer->defaultInstallPath());
}

void MainWindow::trackClick(const QString &location, const QString &buttonPosition)
{
    TelemetryStatistics::instance()->track(clickEvent, clickProperties(location, buttonPosition));
}

void MainWindow::onsystemTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        showNormal();
}

void MainWindow::quitApp()
{
    trackClick(QStringLiteral("processing_page"), QStringLiteral("close"));
    showQuitDialog();
}

void MainWindow::onCloseClicked()
{
    const int page = ui->stackedWidget->currentIndex();
    if (page == FinishPage) {
        finishSetup();
        return;
    }
    if (!DownLoader::instance()->isDownloading()) {
        QJsonObject properties;
        if (page == LicensePage)
            properties.insert(QStringLiteral("location"), QStringLiteral("start_page"));
        else if (page == SettingPage)
            properties.insert(QStringLiteral("location"), QStringLiteral("install_page"));
        properties.insert(QStringLiteral("button_position"), QStringLiteral("close"));
        TelemetryStatistics::instance()->track(startUpEvent, properties);
        showQuitDialog();
        return;
    }
    // The download goes on in the background; the tray icon brings the
    // window back. Without a tray a hidden window could never return.
    if (systemTrayAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::finishSetup()
{
    if (ui->finishPage->isCreateShortcutChecked())
        Installer::instance()->createShortcut();
    if (ui->finishPage->isStartAppChecked())
        Installer::instance()->launchApp();
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (installRunning) {
        // The worker is unpacking and registering the application; ending
        // the process now would pull the singletons from under it and could
        // leave a half-made installation. Quit once it has reported.
        qCInfo(lcUi) << "window closed during the installation; waiting for it to finish before quitting.";
        quitWhenInstallEnds = true;
        QGuiApplication::setQuitOnLastWindowClosed(false);
        trayIcon->hide();
        return;
    }
    waitForInstallWorker();
    QCoreApplication::quit();
}

void MainWindow::onDownloadDone()
{
    TelemetryStatistics::instance()->track(downloadSuccessEvent, QJsonObject());
    installRunning = true;
    Installer::instance()->startInstall(ui->settingPage->installPath());
}

void MainWindow::onInstallFinished(bool ok)
{
    installRunning = false;
    TelemetryStatistics::instance()->track(installSuccessEvent, QJsonObject());
    if (quitWhenInstallEnds) {
        qCInfo(lcUi) << "installation finished after the window was closed:" << (ok ? "succeeded." : "failed.");
        if (ok)
            writeChannelFile(Installer::instance()->appExePath());
        waitForInstallWorker();
        QCoreApplication::quit();
        return;
    }
    if (!ok) {
        showInstallFailedDialog();
        return;
    }
    writeChannelFile(Installer::instance()->appExePath());
    ui->installPage->setNextEnabled(true);
    ui->installPage->showDone();
}

void MainWindow::waitForInstallWorker()
{
    QThread *worker = Installer::instance()->installWorker();
    if (!worker || worker == QThread::currentThread())
        return;
    if (!worker->wait(QDeadlineTimer(installWorkerWaitMs)))
        qCWarning(lcUi) << "the install worker did not end in time.";
}

void MainWindow::gotoDownload()
{
    ui->stackedWidget->setCurrentIndex(InstallPage);
    trackClick(QStringLiteral("processing_page"), QStringLiteral("processing"));
    startWarmUp();
    DownLoader::instance()->start();
}

void MainWindow::startWarmUp()
{
    if (warmUpThread)
        return;
    // Ten points in ten steps, whatever the download does, so the bar moves
    // from the first moment. Interruptible, so the window can go at any time.
    warmUpThread = QThread::create([this] {
        const int stepMs = warmUpStepMs;
        for (int i = 1; i <= warmUpSteps; ++i) {
            QDeadlineTimer step(stepMs);
            while (!step.hasExpired()) {
                if (QThread::currentThread()->isInterruptionRequested())
                    return;
                QThread::msleep(quint64(qMin<qint64>(20, qMax<qint64>(1, step.remainingTime()))));
            }
            setProgressPart(WarmUpPart, i);
        }
    });
    warmUpThread->start(QThread::InheritPriority);
}

void MainWindow::stopWarmUp()
{
    if (!warmUpThread)
        return;
    warmUpThread->requestInterruption();
    warmUpThread->wait();
    delete warmUpThread;
    warmUpThread = nullptr;
}

void MainWindow::setProgressPart(int part, int value)
{
    QMutexLocker lock(&progressMutex);
    int &stored = progressParts[part];
    if (stored == value)
        return;
    auto sum = [this] {
        int total = 0;
        for (int points : std::as_const(progressParts))
            total += points;
        return total;
    };
    const int before = sum();
    stored = value;
    const int after = sum();
    if (before != after)
        emit sigProgress(after);
}

void MainWindow::showMessageBox(const QString &icon, const QString &content, const QString &blueText,
                                const std::function<void()> &onBlue, const QString &grayText,
                                const std::function<void()> &onGray)
{
    auto *box = new MessageBoxDialog(this);
    box->setIcon(QPixmap(icon));
    box->setContent(content);
    box->setBlueButtonText(blueText);
    if (grayText.isEmpty())
        box->setGrayButtonVisible(false);
    else
        box->setGrayButtonText(grayText);
    // Either button closes the box first; its action may close the window too.
    const auto closeThen = [box](const std::function<void()> &action) {
        return [box, action] {
            box->hide();
            box->deleteLater();
            if (action)
                action();
        };
    };
    connect(box, &MessageBoxDialog::sigBlueButtonClicked, this, closeThen(onBlue));
    connect(box, &MessageBoxDialog::sigGrayButtonClicked, this, closeThen(onGray));
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

void MainWindow::showQuitDialog()
{
    showMessageBox(QStringLiteral(":/images/messagebox-question-icon.png"),
                   QStringLiteral("Aure your sure want to quit setup?"), QStringLiteral("Cancel"), {},
                   QStringLiteral("Yes"), [this] {
                       CGAStatistics::instance()->sendEvent(QStringLiteral("installerEvent"),
                                                            QStringLiteral("install"),
                                                            QStringLiteral("cancel_install_qelmarin"), 1);
                       close();
                       DownLoader::instance()->stop();
                   });
}

void MainWindow::showOverwriteDialog()
{
    showMessageBox(QStringLiteral(":/images/messagebox-question-icon.png"),
                   QStringLiteral("Kavro.exe already exists in the directory, overwrite?"), QStringLiteral("No"), {},
                   QStringLiteral("Yes"), [this] { gotoDownload(); });
}

void MainWindow::showInstallFailedDialog()
{
    showMessageBox(QStringLiteral(":/images/messagebox-warning-icon.png"), QStringLiteral("Installation failed"),
                   QStringLiteral("Ok"), [this] { close(); });
}
