#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class DownLoader;
class PackageVerdict;

// One installation from the user's point of view, the same for the wizard
// and the unattended mode: the target check, the package download, the
// installation, the channel file, and at the end the shortcuts and the start
// of the application. The front ends start it, show what it reports and
// present its result; they never decide the order of the steps.
//
// Where it can, the package is unpacked while it downloads: once the
// download is planned in segments, the install worker reads the package as
// its segments land and unpacks it into a staging folder inside the
// installation directory; its items are moved into place only once the
// download has ended with a proven package (checksum included). A download
// that fails, runs out of time or is stopped therefore leaves the
// installation directory as it was. Where overlap cannot work (a server that
// ignores Range, a package of one segment, one already complete from an
// earlier run) the package is unpacked after the download, as before; the
// log says which way was taken and why. The environment variable
// KAVRO_UNPACK_AFTER_DOWNLOAD=1 always takes the second way (to compare them).
//
// It reports the overall progress in percent (warm-up 0..10, download 0..80,
// extraction 0..10, the last two side by side while they overlap; never
// decreasing within an attempt, and 100 only once the installation has
// succeeded), the stage (Downloading while the package arrives, also when it
// is unpacked meanwhile; Installing from its end), and at the end one result
// with a short English reason. Lives on the GUI thread; every signal is
// emitted there.
class InstallSession : public QObject {
    Q_OBJECT
public:
    enum class Stage { Idle, Downloading, Installing, Done, Failed, Cancelled };
    Q_ENUM(Stage)

    enum class Result {
        Succeeded,
        DirectoryUnusable, // the target check failed; nothing was requested from the server
        DownloadFailed, // the package did not arrive (any failure, the time limit included)
        InstallFailed, // the package arrived but could not be installed
        Cancelled, // the user quit during the download
    };
    Q_ENUM(Result)

    // Where the last step puts a shortcut to the installed application.
    enum ShortcutPlace {
        NoShortcut = 0x0,
        MenuShortcut = 0x1, // the applications menu (the Start menu on Windows)
        DesktopShortcut = 0x2,
    };
    Q_DECLARE_FLAGS(ShortcutPlaces, ShortcutPlace)

    explicit InstallSession(QObject *parent = nullptr);
    ~InstallSession() override;

    // Length of one of the ten warm-up steps (500 ms); tests shorten it.
    static void setWarmUpStepInterval(int milliseconds);

    // A limit for the download in seconds (0, the default: none). When the
    // package has not arrived in time the attempt fails as a download
    // failure and the partial package is removed with its control file.
    void setDownloadTimeLimit(int seconds);

    // Begins an attempt into dir: checks the directory, then downloads and
    // installs. Ignored while an attempt runs.
    void start(const QString &dir);
    // After a failure: a new attempt into the same directory, from 0 %.
    void retry();
    // The user quits: reports the cancel milestone and, while the package is
    // being downloaded, stops the download and the unpacking that follows
    // it, and removes what was unpacked (the installation directory is as
    // before when this returns); the partial package and its control file
    // stay, so that the next run resumes it. An installation whose package
    // has arrived cannot be stopped and goes on.
    void cancel();
    // The last steps after a success, as the user chose them: the
    // shortcuts and the start of the application.
    void finishSetup(ShortcutPlaces shortcuts, bool launchApp);

    Stage stage() const { return m_stage; }
    bool isRunning() const { return m_stage == Stage::Downloading || m_stage == Stage::Installing; }
    bool isDownloading() const { return m_stage == Stage::Downloading; }
    bool isInstalling() const { return m_stage == Stage::Installing; }
    QString installDir() const { return m_installDir; }
    // The installed Kavro.exe; set once the installation succeeded.
    QString appExePath() const { return m_appExePath; }
    int progress() const { return m_reported; }
    // Bytes of the package received so far in this attempt and its size
    // (0 while the size is not known).
    qint64 receivedBytes() const { return m_receivedBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    Result result() const { return m_result; }
    QString failureReason() const { return m_reason; }

    // The text of a stage as the unattended mode prints it.
    static QString stageName(Stage stage);
    // The percentage shown for the three shares (each clamped to its range)
    // of an attempt that has not succeeded yet: at most 99.
    static int overallProgress(int warmUp, int download, int extract);

signals:
    void progressChanged(int percent);
    // The download in bytes, for views that show sizes and speed.
    void downloadBytesChanged(qint64 received, qint64 total);
    void stageChanged(InstallSession::Stage stage);
    // The end of an attempt; reason is empty on success.
    void finished(InstallSession::Result result, const QString &reason);

private:
    enum Part { WarmUpPart, DownloadPart, ExtractPart, PartCount };

    void beginAttempt();
    void beginDownload();
    void onWarmUpTick();
    void onSegmentsPlanned();
    void connectInstaller();
    // Ends the unpacking that overlaps a download that will not complete,
    // and waits until it has removed what it unpacked.
    void stopUnpackingWhileDownloading(const QString &reason);
    void onDownloadDone();
    void onDownloadFailed(const QString &reason);
    void onTimeLimitReached();
    void onInstallProgress(int value);
    void onInstallFinished(bool ok);
    void setPart(Part part, int value);
    void setStage(Stage stage);
    void succeed();
    void fail(Result result, const QString &reason);
    void endAttempt();
    void releaseDownloader();
    void waitForInstallWorker();

    QString m_installDir;
    QString m_appExePath;
    Stage m_stage = Stage::Idle;
    Result m_result = Result::Succeeded;
    QString m_reason;
    int m_parts[PartCount] = { 0, 0, 0 };
    int m_reported = 0;
    qint64 m_receivedBytes = 0;
    qint64 m_totalBytes = 0;
    int m_timeLimitSeconds = 0;
    QTimer m_warmUpTimer;
    QTimer m_timeLimit;
    QPointer<DownLoader> m_downloader;
    // Set while the package of this attempt is unpacked as it arrives.
    std::shared_ptr<PackageVerdict> m_verdict;
    // Parent of this attempt's connections to the installer, so that a
    // later attempt never hears an earlier one.
    QObject *m_attempt = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(InstallSession::ShortcutPlaces)
