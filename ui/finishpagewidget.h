#pragma once

#include "cusestylesheetwidgetbase.h"

namespace Ui {
class FinishPageWidget;
}

// Last page: "Open Kavro" and "Add a shortcut to the Desktop" (both ticked at
// first) and Finish. The main window carries the two options out.
class FinishPageWidget : public CUseStyleSheetWidgetBase {
    Q_OBJECT
public:
    explicit FinishPageWidget(QWidget *parent = nullptr);
    ~FinishPageWidget() override;

    bool isStartAppChecked() const;
    bool isCreateShortcutChecked() const;

signals:
    void sigNextClicked();

private:
    Ui::FinishPageWidget *ui;
};
