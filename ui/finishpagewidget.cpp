/*
 * Builds the last page from its form and marks step 3 in the step indicator. Finish is forwarded
 * as sigNextClicked, and the two getters read the boxes' state at the moment they are called.
 */
#include "finishpagewidget.h"
#include "ui_finishpagewidget.h"

#include "copyrightnotice.h"

#include <QStyle>

FinishPageWidget::FinishPageWidget(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::FinishPageWidget)
{
    ui->setupUi(this);
    setWidgetStyleSheet(this, QStringLiteral("/qss/finishpage.qss"));
    ui->stepWidget->setStep(3);
    ui->lblCopyRight->setText(copyrightNotice());
    connect(ui->btnNext, &QPushButton::clicked, this, &FinishPageWidget::sigNextClicked);
    // Re-polishing after the property is set makes the sheet's btnType selector take effect.
    ui->btnNext->setProperty("btnType", QStringLiteral("blue"));
    style()->polish(ui->btnNext);
}

FinishPageWidget::~FinishPageWidget()
{
    delete ui;
}

bool FinishPageWidget::isStartAppChecked() const
{
    return ui->checkStartApp->isChecked();
}

bool FinishPageWidget::isCreateShortcutChecked() const
{
    return ui->checkCreateShortcut->isChecked();
}
