#include "setupsettingpagewidget.h"
#include "ui_setupsettingpagewidget.h"

#include "copyrightnotice.h"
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

SetupSettingPageWidget::SetupSettingPageWidget(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::SetupSettingPageWidget)
{
    ui->setupUi(this);
    setWidgetStyleSheet(this, QStringLiteral("/qss/settingpage.qss"));
    ui->stepWidget->setStep(1);
    ui->lblCopyRight->setText(copyrightNotice());
    ui->lblPathError->hide();

    connect(ui->lediPath, &QLineEdit::textChanged, this, &SetupSettingPageWidget::onPathChanged);
    connect(ui->btnNext, &QPushButton::clicked, this, &SetupSettingPageWidget::sigNextClicked);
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
    return QStringLiteral("Required space:%1MB Available space:%2MB")
        .arg(InstallTarget::requiredMegabytes())
        .arg(bytesFree / 1000 / 1000);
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
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Please select the Installation directory"),
                                                          ui->lediPath->text(), QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty())
        ui->lediPath->setText(QDir::toNativeSeparators(installFolderFor(dir)));
}

void SetupSettingPageWidget::onPathChanged(const QString &path)
{
    qCDebug(lcUi) << "current path changed:" << path;
    const qint64 bytesFree = freeBytesFor(path);
    qCDebug(lcUi) << "bytes free:" << bytesFree;
    ui->lblTips->setText(spaceTip(bytesFree));
    recheckInstallPath();
}

void SetupSettingPageWidget::recheckInstallPath()
{
    // Cheap enough for every key stroke: a few file-system calls, and the
    // probe leaves nothing behind.
    showProblem(InstallTarget::problem(installPath()));
}

void SetupSettingPageWidget::showProblem(const QString &text)
{
    problem = text;
    ui->btnNext->setEnabled(text.isEmpty());
    ui->lblTips->setVisible(text.isEmpty());
    ui->lblPathError->setVisible(!text.isEmpty());
    ui->lblPathError->ensurePolished(); // the style sheet sets its font
    ui->lblPathError->setText(
        QFontMetrics(ui->lblPathError->font()).elidedText(text, Qt::ElideMiddle, ui->lblPathError->width()));
    ui->lblPathError->setToolTip(text);
}
