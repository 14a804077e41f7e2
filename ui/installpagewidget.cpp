/*
 * Drives the install page from the session's signals. setStage starts or stops a half-second
 * sampling timer, setDownloadBytes records the counts, and each sample feeds TransferRate and
 * redraws the status line from an InstallStatus. Progress arrives separately through sigProgress
 * and only moves the bar forward. The clock behind the samples can be replaced through setClock.
 */
#include "installpagewidget.h"
#include "ui_installpagewidget.h"

#include <QFontMetrics>
#include <QStyle>

#include <algorithm>

InstallPageWidget::InstallPageWidget(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::InstallPageWidget)
{
    ui->setupUi(this);
    setWidgetStyleSheet(this, QStringLiteral("/qss/installpage.qss"));
    ui->stepWidget->setStep(2);
    // The percent label follows the bar, so it also shows every value that a reset or onProgress
    // sets.
    connect(ui->progressBar, &QProgressBar::valueChanged, this,
            [this](int value) { ui->lblProgress->setText(QString::number(value) + QStringLiteral("%")); });
    setNextEnabled(false);
    connect(ui->btnNext, &QPushButton::clicked, this, &InstallPageWidget::sigNextClicked);
    connect(ui->btnBack, &QPushButton::clicked, this, &InstallPageWidget::sigBackClicked);
    // Worker threads may emit the signal; because the receiver is this page, Qt queues the call
    // onto the page's thread.
    connect(this, &InstallPageWidget::sigProgress, this, &InstallPageWidget::onProgress);
    ui->btnBack->hide();

    ui->btnBack->setProperty("btnType", QStringLiteral("gray"));
    ui->btnNext->setProperty("btnType", QStringLiteral("blue"));
    style()->polish(ui->btnBack);
    style()->polish(ui->btnNext);

    // Screen readers announce what the bar and the line are, not only a number.
    ui->progressBar->setAccessibleName(QStringLiteral("Installation progress"));
    ui->lblStatus->setAccessibleName(QStringLiteral("Installation status"));
    ui->lblProgress->setAccessibleName(QStringLiteral("Percent complete"));
    m_sinceConstruction.start();
    m_now = [this] { return m_sinceConstruction.elapsed(); };
    // The timer is configured here but only started when a download begins.
    m_refreshTimer.setInterval(kStatusRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &InstallPageWidget::sampleDownload);

    ui->bannerWidget->setImages({
        QStringLiteral(":/images/win_kavro_Carousel_1.jpg"),
        QStringLiteral(":/images/win_kavro_Carousel_2.jpg"),
        QStringLiteral(":/images/win_kavro_Carousel_3.jpg"),
        QStringLiteral(":/images/win_kavro_Carousel_4.jpg"),
        QStringLiteral(":/images/win_kavro_Carousel_5.jpg"),
    });
    ui->bannerWidget->start();
}

InstallPageWidget::~InstallPageWidget()
{
    delete ui;
}

void InstallPageWidget::setNextEnabled(bool enabled)
{
    ui->btnNext->setEnabled(enabled);
}

void InstallPageWidget::showDone()
{
    ui->btnNext->setText(QStringLiteral("Done"));
}

void InstallPageWidget::resetProgress()
{
    // onProgress ignores smaller values, so only this call can take the bar back to 0.
    ui->progressBar->setValue(0);
}

void InstallPageWidget::onProgress(int progress)
{
    // Sums computed on different threads may arrive out of order; never step back.
    if (ui->progressBar->value() <= progress) {
        ui->progressBar->setValue(progress);
        ui->progressBar->update();
    }
}

void InstallPageWidget::setStage(InstallSession::Stage stage, const QString &failureReason)
{
    // This is true only on the step into Downloading; a repeated Downloading stage keeps the
    // counts and the rate history.
    const bool downloadBegins = stage == InstallSession::Stage::Downloading
        && m_current.stage != InstallSession::Stage::Downloading;
    m_current.stage = stage;
    // A reason is kept only with Failed, so a later stage never shows a stale one.
    m_current.failureReason = stage == InstallSession::Stage::Failed ? failureReason : QString();
    if (downloadBegins) {
        m_current.received = 0;
        m_current.total = 0;
        m_current.bytesPerSecond = -1;
        m_rate.reset();
        // Seeds the fresh history with zero bytes at the moment the download begins.
        m_rate.addSample(m_now(), 0);
        m_refreshTimer.start();
    } else if (stage != InstallSession::Stage::Downloading) {
        // Any other stage ends sampling, and sampleDownload ignores a tick that is still pending.
        m_refreshTimer.stop();
    }
    showStatus();
}

void InstallPageWidget::setDownloadBytes(qint64 received, qint64 total)
{
    // True only for the first report that has a known size: total 0 followed by 114,000,000 gives
    // true once, and later reports give false.
    const bool sizeLearnt = total > 0 && m_current.total <= 0;
    // A restarted segment gives back bytes for a moment; the line does not.
    m_current.received = std::max(m_current.received, received);
    m_current.total = total;
    // The size is news worth showing at once; the rest follows the sampling.
    if (sizeLearnt)
        showStatus();
}

void InstallPageWidget::sampleDownload()
{
    if (m_current.stage != InstallSession::Stage::Downloading)
        return;
    m_rate.addSample(m_now(), m_current.received);
    m_current.bytesPerSecond = m_rate.bytesPerSecond();
    showStatus();
}

void InstallPageWidget::setClock(std::function<qint64()> clock)
{
    m_now = std::move(clock);
}

void InstallPageWidget::showStatus()
{
    const QString text = m_current.text();
    ui->lblStatus->ensurePolished(); // the style sheet sets its font
    // The text is measured with the label's font against its current width, so a long line ends in
    // an ellipsis instead of being cut off.
    const QFontMetrics metrics(ui->lblStatus->font());
    ui->lblStatus->setText(metrics.elidedText(text, Qt::ElideRight, ui->lblStatus->width()));
    // The tooltip appears only when eliding shortened the text; screen readers always get the full
    // line.
    ui->lblStatus->setToolTip(text == ui->lblStatus->text() ? QString() : text);
    ui->lblStatus->setAccessibleDescription(text);
}
