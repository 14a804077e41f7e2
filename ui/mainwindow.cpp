#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messageboxdialog.h"
#include "uilogging.h"

#include "installer.h"
#include "installerevents.h"
#include "runlog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <atomic>

namespace {

using Page = InstallerEvents::Page;
using Button = InstallerEvents::Button;

enum StackPage { LicensePage = 0, SettingPage = 1, InstallPage = 2, FinishPage = 3 };

std::atomic<int> trayAvailableOverride { -1 };

// The title buttons' targets: a comfortable size for a pointer, larger than
// the 24 px strip they sit over (the sheet paints only the strip's part).
constexpr int kTitleButtonSize = 32;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::MainWindow)
    , m_installSession(new InstallSession(this))
{
    ui->setupUi(this);
    placeTitleButtons();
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

void MainWindow::placeTitleButtons()
{
    // Over the strip's right end, as children of the panel: inside the
    // 24 px strip a 32 px target would be cut off.
    int right = ui->centerWidget->maximumWidth();
    for (QPushButton *button : { ui->btnClose, ui->btnMin }) {
        ui->horizontalLayout->removeWidget(button);
        button->setParent(ui->centerWidget);
        button->setFixedSize(kTitleButtonSize, kTitleButtonSize);
        right -= kTitleButtonSize;
        button->move(right, 0);
        button->raise();
        button->show();
    }
    ui->btnMin->setAccessibleName(QStringLiteral("Minimise"));
    ui->btnMin->setToolTip(QStringLiteral("Minimise"));
    ui->btnClose->setAccessibleName(QStringLiteral("Close"));
    ui->btnClose->setToolTip(QStringLiteral("Close"));
    // Buttons and boxes take the focus from the keyboard only, so the focus
    // ring shows where Tab went, not where the mouse last clicked.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        button->setFocusPolicy(Qt::TabFocus);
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

    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, &MainWindow::focusPage);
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
    connect(m_installSession, &InstallSession::progressChanged, this, &MainWindow::sigProgress);
    connect(m_installSession, &InstallSession::stageChanged, this, [this](InstallSession::Stage stage) {
        // Each attempt, a retry too, starts its bar from the beginning.
        if (stage == InstallSession::Stage::Downloading)
            ui->installPage->resetProgress();
        ui->installPage->setStage(stage, m_installSession->failureReason());
    });
    connect(m_installSession, &InstallSession::downloadBytesChanged, ui->installPage,
        &InstallPageWidget::setDownloadBytes);
    connect(m_installSession, &InstallSession::finished, this, &MainWindow::onSessionFinished);

    // Proposed, not made: the folder appears when the installation starts,
    // and not at all when the user quits or installs elsewhere.
    ui->settingPage->setInstallPath(Installer::instance()->proposedInstallPath());
    focusPage(ui->stackedWidget->currentIndex());
}

void MainWindow::focusPage(int index)
{
    // Where the keyboard is most likely wanted on each page.
    QWidget *page = ui->stackedWidget->widget(index);
    QWidget *target = nullptr;
    switch (index) {
    case LicensePage:
        target = page->findChild<QCheckBox *>(QStringLiteral("checkBox"));
        break;
    case SettingPage:
        target = page->findChild<QLineEdit *>(QStringLiteral("lediPath"));
        break;
    case FinishPage:
        target = page->findChild<QPushButton *>(QStringLiteral("btnNext"));
        break;
    default:
        break;
    }
    (target ? target : page)->setFocus(Qt::OtherFocusReason);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & ~Qt::KeypadModifier) {
        CUseStyleSheetWidgetBase::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        QWidget *page = ui->stackedWidget->currentWidget();
        QPushButton *target = focused && focused->isVisible() && focused->isEnabled()
            ? focused
            : page->findChild<QPushButton *>(QStringLiteral("btnNext"));
        if (target && target->isVisible() && target->isEnabled())
            target->click();
        return;
    }
    case Qt::Key_Escape:
        onEscapePressed();
        return;
    default:
        CUseStyleSheetWidgetBase::keyPressEvent(event);
    }
}

void MainWindow::onEscapePressed()
{
    if (ui->stackedWidget->currentIndex() == FinishPage || !m_installSession->isDownloading()) {
        onCloseClicked();
        return;
    }
    // During the download the close button hides the window; Esc asks, as
    // the tray menu's quit does.
    quitApp();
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
    if (!m_installSession->isDownloading()) {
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
    // The menu entry comes with every installation; the box is about the
    // desktop alone, so unticking it never leaves the user without a launcher.
    InstallSession::ShortcutPlaces shortcuts = InstallSession::MenuShortcut;
    if (ui->finishPage->isCreateShortcutChecked())
        shortcuts |= InstallSession::DesktopShortcut;
    m_installSession->finishSetup(shortcuts, ui->finishPage->isStartAppChecked());
    closeWindow();
}

void MainWindow::closeWindow()
{
    m_closingByProgram = true;
    close();
    m_closingByProgram = false;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closingByProgram && m_installSession->isDownloading()) {
        // Alt+F4 or the task bar: ending now would drop the download without
        // a word; ask, as the tray menu's quit does.
        event->ignore();
        showQuitDialog();
        return;
    }
    event->accept();
    if (m_installSession->isInstalling()) {
        // The worker is unpacking and registering the application; ending
        // the process now would pull the singletons from under it and could
        // leave a half-made installation. Quit once it has reported.
        qCInfo(lcUi) << "window closed during the installation; waiting for it to finish before quitting.";
        m_quitWhenInstallEnds = true;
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
    m_installSession->start(ui->settingPage->installPath());
}

void MainWindow::onSessionFinished(InstallSession::Result result, const QString &reason)
{
    if (m_quitWhenInstallEnds) {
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
    if (m_quitBox && m_quitBox->isVisible()) {
        m_quitBox->raise();
        return;
    }
    m_quitBox = showMessageBox(QStringLiteral(":/images/messagebox-question-icon.png"),
        QStringLiteral("Aure your sure want to quit setup?"), QStringLiteral("Cancel"), {},
        QStringLiteral("Yes"), [this] {
            closeWindow();
            m_installSession->cancel();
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
            m_installSession->retry();
        },
        QStringLiteral("Quit"), [this] { closeWindow(); });
    box->setDetails(details);
    box->setEscapeOnGrayButton(true); // Esc on a failure means leaving
}
