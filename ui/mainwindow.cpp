#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messageboxdialog.h"
#include "uilogging.h"

#include "installer.h"
#include "installerevents.h"
#include "runlog.h"

#include <QAction>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMenu>

#include <atomic>

namespace {

using Page = InstallerEvents::Page;
using Button = InstallerEvents::Button;

enum StackPage { LicensePage = 0, SettingPage = 1, InstallPage = 2, FinishPage = 3 };

std::atomic<int> trayAvailableOverride { -1 };

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::MainWindow)
    , installSession(new InstallSession(this))
{
    ui->setupUi(this);
    createTrayIcon();
    setWidgetStyleSheet(this, QStringLiteral("/qss/mainwindow.qss"));
    setMoveEnabled(true);
    setAttribute(Qt::WA_TranslucentBackground);
    initConnections();
    InstallerEvents::trackStartUp();
}

MainWindow::~MainWindow()
{
    delete ui;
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
        InstallerEvents::trackClick(Page::Licence, Button::Next);
        ui->stackedWidget->setCurrentIndex(SettingPage);
    });
    connect(ui->settingPage, &SetupSettingPageWidget::sigBackClicked, this, [this] {
        InstallerEvents::trackClick(Page::Settings, Button::Back);
        ui->stackedWidget->setCurrentIndex(LicensePage);
    });
    connect(ui->settingPage, &SetupSettingPageWidget::sigNextClicked, this, [this] {
        InstallerEvents::trackClick(Page::Settings, Button::Install);
        const QString dir = ui->settingPage->installPath();
        if (Installer::instance()->isAppInstalled(dir))
            showOverwriteDialog();
        else
            gotoDownload();
    });
    connect(ui->installPage, &InstallPageWidget::sigNextClicked, this, [this] {
        InstallerEvents::trackClick(Page::Install, Button::Install);
        ui->stackedWidget->setCurrentIndex(FinishPage);
    });
    connect(ui->installPage, &InstallPageWidget::sigBackClicked, this, [this] {
        InstallerEvents::trackClick(Page::Install, Button::Back);
        ui->stackedWidget->setCurrentIndex(SettingPage);
    });
    connect(ui->finishPage, &FinishPageWidget::sigNextClicked, this, [this] { finishSetup(); });

    connect(this, &MainWindow::sigProgress, ui->installPage, &InstallPageWidget::sigProgress);
    connect(installSession, &InstallSession::progressChanged, this, &MainWindow::sigProgress);
    connect(installSession, &InstallSession::stageChanged, this, [this](InstallSession::Stage stage) {
        // Each attempt, a retry too, starts its bar from the beginning.
        if (stage == InstallSession::Stage::Downloading)
            ui->installPage->resetProgress();
    });
    connect(installSession, &InstallSession::finished, this, &MainWindow::onSessionFinished);

    ui->settingPage->setInstallPath(Installer::instance()->defaultInstallPath());
}

void MainWindow::onsystemTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        showNormal();
}

void MainWindow::quitApp()
{
    InstallerEvents::trackClick(Page::Install, Button::Close);
    showQuitDialog();
}

void MainWindow::onCloseClicked()
{
    const int page = ui->stackedWidget->currentIndex();
    if (page == FinishPage) {
        finishSetup();
        return;
    }
    if (!installSession->isDownloading()) {
        InstallerEvents::trackStartUpClose(page == LicensePage ? Page::Licence
                : page == SettingPage                          ? Page::Settings
                                                               : Page::None);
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
    installSession->finishSetup(
        ui->finishPage->isCreateShortcutChecked(), ui->finishPage->isStartAppChecked());
    closeWindow();
}

void MainWindow::closeWindow()
{
    closingByProgram = true;
    close();
    closingByProgram = false;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!closingByProgram && installSession->isDownloading()) {
        // Alt+F4 or the task bar: ending now would drop the download without
        // a word; ask, as the tray menu's quit does.
        event->ignore();
        showQuitDialog();
        return;
    }
    event->accept();
    if (installSession->isInstalling()) {
        // The worker is unpacking and registering the application; ending
        // the process now would pull the singletons from under it and could
        // leave a half-made installation. Quit once it has reported.
        qCInfo(lcUi) << "window closed during the installation; waiting for it to finish before quitting.";
        quitWhenInstallEnds = true;
        QGuiApplication::setQuitOnLastWindowClosed(false);
        trayIcon->hide();
        return;
    }
    QCoreApplication::quit();
}

void MainWindow::gotoDownload()
{
    ui->stackedWidget->setCurrentIndex(InstallPage);
    InstallerEvents::trackClick(Page::Install, Button::Processing);
    installSession->start(ui->settingPage->installPath());
}

void MainWindow::onSessionFinished(InstallSession::Result result, const QString &reason)
{
    if (quitWhenInstallEnds) {
        const bool ok = result == InstallSession::Result::Succeeded;
        qCInfo(lcUi) << "installation finished after the window was closed:"
                     << (ok ? "succeeded." : "failed.");
        QCoreApplication::quit();
        return;
    }
    switch (result) {
    case InstallSession::Result::Succeeded:
        ui->installPage->setNextEnabled(true);
        ui->installPage->showDone();
        return;
    case InstallSession::Result::Cancelled:
        return; // the user quit; the window is already closing
    case InstallSession::Result::DirectoryUnusable:
    case InstallSession::Result::DownloadFailed:
    case InstallSession::Result::InstallFailed:
        showInstallFailedDialog(result, reason);
        return;
    }
}

MessageBoxDialog *MainWindow::showMessageBox(const QString &icon, const QString &content,
    const QString &blueText, const std::function<void()> &onBlue, const QString &grayText,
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
    return box;
}

void MainWindow::showQuitDialog()
{
    // One question at a time, however often the window manager asks.
    if (quitBox && quitBox->isVisible()) {
        quitBox->raise();
        return;
    }
    quitBox = showMessageBox(QStringLiteral(":/images/messagebox-question-icon.png"),
        QStringLiteral("Aure your sure want to quit setup?"), QStringLiteral("Cancel"), {},
        QStringLiteral("Yes"), [this] {
            closeWindow();
            installSession->cancel();
        });
}

void MainWindow::showOverwriteDialog()
{
    showMessageBox(QStringLiteral(":/images/messagebox-question-icon.png"),
                   QStringLiteral("Kavro.exe already exists in the directory, overwrite?"), QStringLiteral("No"), {},
                   QStringLiteral("Yes"), [this] { gotoDownload(); });
}

void MainWindow::showInstallFailedDialog(InstallSession::Result result, const QString &reason)
{
    // The download may have run with the window in the tray; a failure must
    // be seen.
    if (!isVisible() || isMinimized())
        showNormal();
    QStringList details { reason };
    const QString log = RunLog::filePath();
    if (!log.isEmpty())
        details << QStringLiteral("Log: ") + log;
    MessageBoxDialog *box = showMessageBox(
        QStringLiteral(":/images/messagebox-warning-icon.png"), QStringLiteral("Installation failed"),
        QStringLiteral("Retry"),
        [this, result] {
            // A folder that cannot be used is chosen anew on the options
            // page, which says what is wrong with it; anything else is
            // downloaded again into the same folder.
            if (result == InstallSession::Result::DirectoryUnusable) {
                ui->stackedWidget->setCurrentIndex(SettingPage);
                ui->settingPage->recheckInstallPath();
                return;
            }
            installSession->retry();
        },
        QStringLiteral("Quit"), [this] { closeWindow(); });
    box->setDetails(details);
}
