#pragma once

#include "cusestylesheetwidgetbase.h"

#include <QMap>
#include <QMutex>
#include <QSystemTrayIcon>

#include <functional>

class QThread;

namespace Ui {
class MainWindow;
}

// The installer's one window: a frameless dark panel with a title strip and
// the four wizard pages. It runs the page flow, starts the download and the
// installation, folds warm-up, download and extraction into one percentage,
// asks the wizard's questions, keeps a tray icon while a download runs in
// the background, and reports every step to the analytics service.
//
// Closing the window ends the event loop and so the program. If the
// installation is still extracting at that moment, the window disappears at
// once but the program stays until the install worker has finished, so that
// nothing is torn down under it.
class MainWindow : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Sets the progress points of one part (0 warm-up, 1 download,
    // 2 extraction) and emits the sum when it changed. Any thread.
    void setProgressPart(int part, int value);

    // True from the start of the installation until its result arrived.
    bool isInstallRunning() const { return installRunning; }

    // Length of one of the ten warm-up steps (500 ms); tests shorten it.
    static void setWarmUpStepInterval(int milliseconds);
    // Whether the close button may hide the window into the tray; -1 asks
    // the system (the default), 0 and 1 decide for tests.
    static void setSystemTrayAvailableOverride(int available);

signals:
    void sigProgress(int val);

public slots:
    void onsystemTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void quitApp();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createTrayIcon();
    void initConnections();
    void onCloseClicked();
    void finishSetup();
    void onDownloadDone();
    void onInstallFinished(bool ok);
    void gotoDownload();
    void startWarmUp();
    // A window-modal message box; a gray button shows only when grayText is given.
    void showMessageBox(const QString &icon, const QString &content, const QString &blueText,
                        const std::function<void()> &onBlue, const QString &grayText = QString(),
                        const std::function<void()> &onGray = {});
    void showQuitDialog();
    void showOverwriteDialog();
    void showInstallFailedDialog();
    void trackClick(const QString &location, const QString &buttonPosition);
    void waitForInstallWorker();
    void stopWarmUp();
    static bool systemTrayAvailable();

    Ui::MainWindow *ui;
    QSystemTrayIcon *trayIcon = nullptr;
    QMutex progressMutex;
    QMap<int, int> progressParts;

    QThread *warmUpThread = nullptr;
    bool installRunning = false;
    bool quitWhenInstallEnds = false;
};
