#include "messageboxdialog.h"
#include "ui_messageboxdialog.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QStyle>

MessageBoxDialog::MessageBoxDialog(QWidget *parent)
    : CUseStyleSheetDialogBase(parent)
    , ui(new Ui::MessageBoxDialog)
{
    ui->setupUi(this);
    setWidgetStyleSheet(this, QStringLiteral("/qss/messagebox.qss"));
    m_contentGeometry = ui->lblContent->geometry();
    ui->lblDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->lblDetails->hide();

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

    ui->btnBlue->setDefault(true);
    for (QPushButton *button : { ui->btnBlue, ui->btnGray })
        button->setFocusPolicy(Qt::TabFocus);
}

void MessageBoxDialog::reject()
{
    // QDialog would hide the box without an answer and leave the wizard
    // waiting for one.
    QPushButton *button = m_escapeOnGray && ui->btnGray->isVisible() ? ui->btnGray : ui->btnBlue;
    if (button->isVisible() && button->isEnabled())
        button->click();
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

void MessageBoxDialog::setDetails(const QStringList &lines)
{
    m_detailLines = lines;
    if (lines.isEmpty()) {
        ui->lblDetails->hide();
        ui->lblContent->setGeometry(m_contentGeometry);
        return;
    }
    // The content keeps one line; the details take the rest above the buttons.
    ui->lblContent->setGeometry(m_contentGeometry.x(), m_contentGeometry.y(), m_contentGeometry.width(),
        ui->lblDetails->y() - m_contentGeometry.y());
    ui->lblDetails->ensurePolished(); // the style sheet sets its font
    const QFontMetrics metrics(ui->lblDetails->font());
    QStringList shown;
    // The first line is read from its start; later ones are paths, whose
    // both ends tell the most.
    for (const QString &line : lines) {
        const Qt::TextElideMode mode = shown.isEmpty() ? Qt::ElideRight : Qt::ElideMiddle;
        shown << metrics.elidedText(line, mode, ui->lblDetails->width());
    }
    ui->lblDetails->setText(shown.join(QLatin1Char('\n')));
    ui->lblDetails->setToolTip(lines.join(QLatin1Char('\n')));
    ui->lblDetails->show();
}

void MessageBoxDialog::setBlueButtonVisible(bool visible)
{
    ui->btnBlue->setVisible(visible);
}

void MessageBoxDialog::setGrayButtonVisible(bool visible)
{
    ui->btnGray->setVisible(visible);
}
