#include "installpagewidget.h"
#include "ui_installpagewidget.h"

#include <QStyle>

InstallPageWidget::InstallPageWidget(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::InstallPageWidget)
{
    ui->setupUi(this);
    setWidgetStyleSheet(this, QStringLiteral("/qss/installpage.qss"));
    ui->stepWidget->setStep(2);
    connect(ui->progressBar, &QProgressBar::valueChanged, this,
            [this](int value) { ui->lblProgress->setText(QString::number(value) + QStringLiteral("%")); });
    setNextEnabled(false);
    connect(ui->btnNext, &QPushButton::clicked, this, &InstallPageWidget::sigNextClicked);
    connect(ui->btnBack, &QPushButton::clicked, this, &InstallPageWidget::sigBackClicked);
    connect(this, &InstallPageWidget::sigProgress, this, &InstallPageWidget::onProgress);
    ui->btnBack->hide();

    ui->btnBack->setProperty("btnType", QStringLiteral("gray"));
    ui->btnNext->setProperty("btnType", QStringLiteral("blue"));
    style()->polish(ui->btnBack);
    style()->polish(ui->btnNext);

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
