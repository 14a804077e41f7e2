#pragma once

#include "cusestylesheetwidgetbase.h"

#include <QTimer>

namespace Ui {
class SetupSettingPageWidget;
}

// Second page: the installation directory (typed or browsed), the required
// and available space, Back and Next.
class SetupSettingPageWidget : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit SetupSettingPageWidget(QWidget *parent = nullptr);
    ~SetupSettingPageWidget() override;

    void setInstallPath(const QString &dir);
    // The directory text without leading or trailing blanks.
    QString installPath() const;
    // Why the directory cannot be installed into (shown under the field,
    // and Next stays disabled); empty when it can. The check runs once
    // typing has paused for kPathCheckDelayMs (it makes and removes probe
    // folders), at the latest when Next is pressed.
    QString pathProblem() const { return m_problem; }
    bool isPathCheckPending() const { return m_pathCheckTimer.isActive(); }
    // Checks the directory again now, for example after a failed attempt.
    void recheckInstallPath();

    static constexpr int kPathCheckDelayMs = 400;

    // The space tip for a volume with this many free bytes, in human units
    // (1 MB = 1000 x 1000 bytes): "Required space: 200 MB · Available
    // space: 245.6 GB"; the required figure is InstallTarget::requiredMegabytes().
    static QString spaceTip(qint64 bytesFree);
    // Free bytes of the volume holding dir, or of its nearest existing ancestor.
    static qint64 freeBytesFor(const QString &dir);
    // The installation folder for a folder chosen with Browse: the folder
    // itself when it is empty, missing or holds a Kavro installation, else
    // "Kavro Photo Editor" inside it.
    static QString installFolderFor(const QString &chosen);

signals:
    void sigNextClicked();
    void sigBackClicked();

private:
    void onSelectPath();
    void onPathChanged(const QString &path);
    void onNextClicked();

    void showTip(const QString &text);
    void showProblem(const QString &text);

    Ui::SetupSettingPageWidget *ui;
    QString m_problem;
    QTimer m_pathCheckTimer;
};
