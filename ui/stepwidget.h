#pragma once

#include "cusestylesheetwidgetbase.h"

namespace Ui {
class StepWidget;
}

// The row "Welcome > Options > Install > Finish" at the foot of every page.
// Reached steps carry stepType "finished", the others "normal"; the style
// sheet draws them white or grey.
class StepWidget : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit StepWidget(QWidget *parent = nullptr);
    ~StepWidget() override;

    // 0 licence, 1 settings, 2 install, 3 finish; any other value changes nothing.
    void setStep(int step);

private:
    Ui::StepWidget *ui;
    QPixmap arrowUnfinished;
    QPixmap arrowFinished;
};
