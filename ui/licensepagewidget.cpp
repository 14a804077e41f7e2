/*
 * Builds the first page and loads the licence HTML from the resources into the browser. Next is
 * forwarded only while the acceptance box is ticked; otherwise the hint is shown.
 */
#include "licensepagewidget.h"
#include "ui_licensepagewidget.h"

#include "copyrightnotice.h"

#include <QFile>
#include <QStyle>

LicensePageWidget::LicensePageWidget(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::LicensePageWidget)
{
    ui->setupUi(this);
    setWidgetStyleSheet(this, QStringLiteral("/qss/licensepage.qss"));
    // The hint stays hidden until the box is unticked or Next is pressed without it.
    ui->lblErrorTips->hide();
    ui->stepWidget->setStep(0);
    ui->lblCopyright->setText(copyrightNotice());

    connect(ui->checkBox, &QCheckBox::stateChanged, this, [this](int state) {
        // Unticking shows the hint at once and ticking hides it, even before Next is pressed.
        ui->lblErrorTips->setVisible(state != Qt::Checked);
    });

    QFile license(QStringLiteral(":/license/license.htm"));
    license.open(QIODevice::ReadOnly);
    ui->textBrowser->setHtml(QString::fromUtf8(license.readAll()));

    connect(ui->btnNext, &QPushButton::clicked, this, [this] {
        if (!ui->checkBox->isChecked()) {
            ui->lblErrorTips->show();
            return;
        }
        emit sigNextClicked();
    });

    ui->btnNext->setProperty("btnType", QStringLiteral("blue"));
    style()->polish(ui->btnNext);
}

LicensePageWidget::~LicensePageWidget()
{
    delete ui;
}
