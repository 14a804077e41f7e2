#include "setupsettingpagewidget.h"
#include "ui_setupsettingpagewidget.h"

#include "copyrightnotice.h"
#include "humanunits.h"
#include "uilogging.h"

#include "installer.h"
#include "installerevents.h"
#include "installtarget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStorageInfo>
#include <QStyle>
#include <QWindow>

namespace {

// The folder dialog with the platform's own look: as a child of the wizard
// it would take on the wizard's dark style sheet (a dark scroll bar in a
// light dialog). It stays in front of the wizard as its transient window.
QString chooseDirectory(QWidget *over, const QString &title, const QString &start)
{
    QFileDialog dialog(nullptr, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.winId(); // creates the native window, so it can be tied to the wizard's
    if (QWindow *handle = dialog.windowHandle())
        handle->setTransientParent(over->window()->windowHandle());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

SetupSettingPageWidget::SetupSettingPageWidget(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::SetupSettingPageWidget)
{
    ui->setupUi(this);
    setWidgetStyleSheet(this, QStringLiteral("/qss/settingpage.qss"));
    ui->stepWidget->setStep(1);
    ui->lblCopyRight->setText(copyrightNotice());
    ui->lblPathError->hide();

    m_pathCheckTimer.setSingleShot(true);
    m_pathCheckTimer.setInterval(kPathCheckDelayMs);
    connect(&m_pathCheckTimer, &QTimer::timeout, this, &SetupSettingPageWidget::recheckInstallPath);

    connect(ui->lediPath, &QLineEdit::textChanged, this, &SetupSettingPageWidget::onPathChanged);
    connect(ui->btnNext, &QPushButton::clicked, this, &SetupSettingPageWidget::onNextClicked);
    connect(ui->btnBack, &QPushButton::clicked, this, &SetupSettingPageWidget::sigBackClicked);
    connect(ui->btnSelectPath, &QPushButton::clicked, this, &SetupSettingPageWidget::onSelectPath);

    ui->btnNext->setProperty("btnType", QStringLiteral("blue"));
    ui->btnBack->setProperty("btnType", QStringLiteral("gray"));
    ui->btnSelectPath->setProperty("btnType", QStringLiteral("gray"));
    style()->polish(ui->btnNext);
    style()->polish(ui->btnBack);
    style()->polish(ui->btnSelectPath);
}

SetupSettingPageWidget::~SetupSettingPageWidget()
{
    delete ui;
}

void SetupSettingPageWidget::setInstallPath(const QString &dir)
{
    ui->lediPath->setText(dir);
}

QString SetupSettingPageWidget::installPath() const
{
    return ui->lediPath->text().trimmed();
}

QString SetupSettingPageWidget::spaceTip(qint64 bytesFree)
{
    const qint64 required = qint64(InstallTarget::requiredMegabytes()) * InstallTarget::kBytesPerMegabyte;
    return QStringLiteral("Required space: %1 \u00b7 Available space: %2")
        .arg(HumanUnits::space(required), HumanUnits::space(bytesFree));
}

qint64 SetupSettingPageWidget::freeBytesFor(const QString &dir)
{
    // A directory that does not exist yet will be created on the volume of
    // its nearest existing ancestor, so that volume's space is the useful one.
    QString candidate = QDir::cleanPath(QDir::fromNativeSeparators(dir.trimmed()));
    if (candidate.isEmpty())
        return 0;
    QFileInfo info(candidate);
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return 0;
        info = QFileInfo(parent);
    }
    const QStorageInfo storage(info.absoluteFilePath());
    return storage.isValid() ? storage.bytesFree() : 0;
}

QString SetupSettingPageWidget::installFolderFor(const QString &chosen)
{
    const QDir folder(chosen);
    const bool empty = folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // A folder that already holds other things was picked as the place to
    // put the product in, as installers commonly read it; an installation
    // of ours is picked to be replaced.
    if (!folder.exists() || empty || Installer::instance()->holdsInstallation(chosen))
        return chosen;
    return folder.filePath(QStringLiteral("Kavro Photo Editor"));
}

void SetupSettingPageWidget::onSelectPath()
{
    InstallerEvents::trackClick(InstallerEvents::Page::Settings, InstallerEvents::Button::Browse);
    const QString dir = chooseDirectory(
        this, QStringLiteral("Please select the Installation directory"), ui->lediPath->text());
    if (!dir.isEmpty())
        ui->lediPath->setText(QDir::toNativeSeparators(installFolderFor(dir)));
}

void SetupSettingPageWidget::onPathChanged(const QString &path)
{
    qCDebug(lcUi) << "current path changed:" << path;
    const qint64 bytesFree = freeBytesFor(path);
    qCDebug(lcUi) << "bytes free:" << bytesFree;
    showTip(spaceTip(bytesFree));
    // The check makes and removes folders on its way: not on every key
    // stroke, only once the typing pauses.
    m_pathCheckTimer.start();
}

void SetupSettingPageWidget::recheckInstallPath()
{
    m_pathCheckTimer.stop();
    showProblem(InstallTarget::problem(installPath()));
}

void SetupSettingPageWidget::onNextClicked()
{
    // Pressed before the pause in typing ran out: the folder is checked now.
    if (m_pathCheckTimer.isActive()) {
        recheckInstallPath();
        if (!m_problem.isEmpty())
            return;
    }
    emit sigNextClicked();
}

void SetupSettingPageWidget::showTip(const QString &text)
{
    // The label fits every figure up to 10 TB at the sheet's font; a larger
    // application font shortens it, with the whole line as its tool tip.
    ui->lblTips->ensurePolished();
    const QString shown
        = QFontMetrics(ui->lblTips->font()).elidedText(text, Qt::ElideRight, ui->lblTips->width());
    ui->lblTips->setText(shown);
    ui->lblTips->setToolTip(shown == text ? QString() : text);
}

void SetupSettingPageWidget::showProblem(const QString &text)
{
    m_problem = text;
    ui->btnNext->setEnabled(text.isEmpty());
    ui->lblTips->setVisible(text.isEmpty());
    ui->lblPathError->setVisible(!text.isEmpty());
    ui->lblPathError->ensurePolished(); // the style sheet sets its font
    ui->lblPathError->setText(
        QFontMetrics(ui->lblPathError->font()).elidedText(text, Qt::ElideMiddle, ui->lblPathError->width()));
    ui->lblPathError->setToolTip(text);
}
