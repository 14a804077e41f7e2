#pragma once

#include "cusestylesheetwidgetbase.h"

namespace Ui {
class InstallPageWidget;
}

// Third page: the product carousel, the overall progress bar and a forward
// button that stays disabled ("installing") until the installation is done.
class InstallPageWidget : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit InstallPageWidget(QWidget *parent = nullptr);
    ~InstallPageWidget() override;

    void setNextEnabled(bool enabled);
    void showDone();
    // Back to 0 % for a new attempt (the bar otherwise only moves forward).
    void resetProgress();

signals:
    void sigNextClicked();
    void sigBackClicked();
    // Input: overall progress in percent, from any thread.
    void sigProgress(int val);

public slots:
    // Moves the bar forward only; a smaller value is ignored.
    void onProgress(int progress);

private:
    Ui::InstallPageWidget *ui;
};
