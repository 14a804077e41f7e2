#pragma once

#include "cusestylesheetwidgetbase.h"
#include "installsession.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

class MessageBoxDialog;

namespace Ui {
class MainWindow;
}

// The installer's one window: a frameless dark panel with a title strip and
// the four wizard pages. It is the wizard's view of the InstallSession: it
// runs the page flow, hands the chosen directory to the session, shows its
// progress, asks the wizard's questions, presents a failure with its reason
// and a way out (Retry, Quit), keeps a tray icon while a download runs in
// the background, and reports every click to the analytics service.
//
// Closing the window ends the event loop and so the program. During the
// download a close by the window manager asks the quit question first. If
// the installation is still extracting, the window disappears at once but
// the program stays until the installation has finished, so that nothing is
// torn down under it.
class MainWindow : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    InstallSession *session() const { return m_installSession; }
    // True from the start of the installation until its result arrived.
    bool isInstallRunning() const { return m_installSession->isInstalling(); }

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
    // Enter presses the focused button or else the page's forward button;
    // Esc asks whether to quit (on the finish page it finishes, as the
    // close button does).
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createTrayIcon();
    void placeTitleButtons();
    void initConnections();
    void focusPage(int index);
    void onEscapePressed();
    void onCloseClicked();
    void finishSetup();
    void onSessionFinished(InstallSession::Result result, const QString &reason);
    void gotoDownload();
    void closeWindow();
    // A window-modal message box; a gray button shows only when grayText is given.
    MessageBoxDialog *showMessageBox(const QString &icon, const QString &content, const QString &blueText,
        const std::function<void()> &onBlue, const QString &grayText = QString(),
        const std::function<void()> &onGray = {});
    void showQuitDialog();
    void showOverwriteDialog();
    void showInstallFailedDialog(InstallSession::Result result, const QString &reason);
    static bool systemTrayAvailable();

    Ui::MainWindow *ui;
    QSystemTrayIcon *trayIcon = nullptr;
    InstallSession *m_installSession = nullptr;
    QPointer<MessageBoxDialog> m_quitBox;
    // Set when the program itself closes the window; any other close comes
    // from the window manager (Alt+F4, the task bar).
    bool m_closingByProgram = false;
    bool m_quitWhenInstallEnds = false;
};
