#pragma once

#include "cusestylesheetwidgetbase.h"

namespace Ui {
class LicensePageWidget;
}

// First page: the licence document, the acceptance box and Next. Next is
// reported only while the box is ticked; otherwise a red hint appears.
class LicensePageWidget : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit LicensePageWidget(QWidget *parent = nullptr);
    ~LicensePageWidget() override;

signals:
    void sigNextClicked();

private:
    Ui::LicensePageWidget *ui;
};
