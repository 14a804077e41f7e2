/*
 * Shows how far the wizard has got: setStep picks the row of stepLooks for the step, gives each of
 * the three arrow labels the finished or unfinished pixmap loaded in the constructor, and sets
 * each step label's stepType property, which the style sheet reads.
 */
#include "stepwidget.h"
#include "ui_stepwidget.h"

#include <QStyle>

#include <array>

namespace {

// Three flags for the arrows between the four step labels, and one flag per label.
struct StepLook {
    std::array<bool, 3> arrowFinished;
    std::array<bool, 4> stepFinished;
};

// The arrow after "Install" turns only on the last step, while "Install"
// itself is already drawn as reached on step 2.
constexpr std::array<StepLook, 4> stepLooks { {
    { { true, false, false }, { true, false, false, false } },
    { { true, true, false }, { true, true, false, false } },
    { { true, true, false }, { true, true, true, false } },
    { { true, true, true }, { true, true, true, true } },
} };

}

StepWidget::StepWidget(QWidget *parent)
    : CUseStyleSheetWidgetBase(parent)
    , ui(new Ui::StepWidget)
{
    ui->setupUi(this);
    arrowUnfinished.load(QStringLiteral(":/images/arrow-unfinish.svg"));
    arrowFinished.load(QStringLiteral(":/images/arrow-finish.svg"));
    setWidgetStyleSheet(this, QStringLiteral("/qss/stepwidget.qss"));
}

StepWidget::~StepWidget()
{
    delete ui;
}

void StepWidget::setStep(int step)
{
    if (step >= 0 && step < int(stepLooks.size())) {
        const StepLook &look = stepLooks[size_t(step)];
        const std::array<QLabel *, 3> arrows { ui->lblArrow1, ui->lblArrow2, ui->lblArrow3 };
        const std::array<QLabel *, 4> steps { ui->lblStep1, ui->lblStep2, ui->lblStep3, ui->lblStep4 };
        for (size_t i = 0; i < arrows.size(); ++i)
            arrows[i]->setPixmap(look.arrowFinished[i] ? arrowFinished : arrowUnfinished);
        for (size_t i = 0; i < steps.size(); ++i)
            steps[i]->setProperty("stepType", look.stepFinished[i] ? QStringLiteral("finished") : QStringLiteral("normal"));
    }
    // Runs for out-of-range steps too, and reapplies the style so a changed stepType takes effect.
    style()->polish(this);
}
