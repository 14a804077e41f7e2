#include "messageboxdialog.h"
#include "ui_messageboxdialog.h"

#include <QGraphicsDropShadowEffect>
#include <QStyle>

MessageBoxDialog::MessageBoxDialog(QWidget *parent)
    : CUseStyleSheetDialogBase(parent)
    , ui(new Ui::MessageBoxDialog)
{
    ui->setupUi(this);
    setWidgetStyleSheet(this, QStringLiteral("/qss/messagebox.qss"));

    connect(ui->btnBlue, &QPushButton::clicked, this, &MessageBoxDialog::sigBlueButtonClicked);
    connect(ui->btnGray, &QPushButton::clicked, this, &MessageBoxDialog::sigGrayButtonClicked);

    auto *shadow = new QGraphicsDropShadowEffect(ui->centralWidget);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setBlurRadius(20.0);
    ui->centralWidget->setGraphicsEffect(shadow);

    // The style sheet selects the button looks on this property; re-polish so it applies.
    ui->btnBlue->setProperty("btnType", QStringLiteral("blue"));
    ui->btnGray->setProperty("btnType", QStringLiteral("gray"));
    style()->polish(ui->btnBlue);
    style()->polish(ui->btnGray);
}

MessageBoxDialog::~MessageBoxDialog()
{
    delete ui;
}

void MessageBoxDialog::setIcon(const QPixmap &pixmap)
{
    ui->lblIcon->setPixmap(pixmap);
}

void MessageBoxDialog::setContent(const QString &text)
{
    ui->lblContent->setText(text);
}

void MessageBoxDialog::setBlueButtonText(const QString &text)
{
    ui->btnBlue->setText(text);
}

void MessageBoxDialog::setGrayButtonText(const QString &text)
{
    ui->btnGray->setText(text);
}

void MessageBoxDialog::setBlueButtonVisible(bool visible)
{
    ui->btnBlue->setVisible(visible);
}

void MessageBoxDialog::setGrayButtonVisible(bool visible)
{
    ui->btnGray->setVisible(visible);
}
