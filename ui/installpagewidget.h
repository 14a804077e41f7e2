#pragma once

#include "cusestylesheetwidgetbase.h"
#include "installsession.h"
#include "installstatus.h"
#include "transferrate.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace Ui {
class InstallPageWidget;
}

// Third page: the product carousel, the overall progress bar, a status line
// that says what is happening (the download with its size, speed and time
// left, the installation, the result) and a forward button that stays
// disabled ("installing") until the installation is done.
class InstallPageWidget : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit InstallPageWidget(QWidget *parent = nullptr);
    ~InstallPageWidget() override;

    void setNextEnabled(bool enabled);
    void showDone();
    // Back to 0 % for a new attempt (the bar otherwise only moves forward).
    void resetProgress();

    // The stage of the installation; failureReason goes with Stage::Failed.
    void setStage(InstallSession::Stage stage, const QString &failureReason = QString());
    // Bytes of the package received so far and its size (0: not known yet).
    void setDownloadBytes(qint64 received, qint64 total);
    // The status line as it stands.
    InstallStatus status() const { return m_current; }
    // Takes a sample of the download for its speed and refreshes the line;
    // runs every kStatusRefreshMs while the package downloads.
    void sampleDownload();
    // The clock (in ms) the speed is measured with; tests and the pictures
    // of the documentation drive their own.
    void setClock(std::function<qint64()> clock);

    // How often the download's speed is sampled and the line refreshed.
    static constexpr int kStatusRefreshMs = 500;

signals:
    void sigNextClicked();
    void sigBackClicked();
    // Input: overall progress in percent, from any thread.
    void sigProgress(int val);

public slots:
    // Moves the bar forward only; a smaller value is ignored.
    void onProgress(int progress);

private:
    void showStatus();

    Ui::InstallPageWidget *ui;
    InstallStatus m_current;
    TransferRate m_rate;
    std::function<qint64()> m_now;
    QElapsedTimer m_sinceConstruction;
    QTimer m_refreshTimer;
};
