// kavro-setup with an autopilot: the real program (setupMain) whose message
// boxes are answered, and whose wizard is closed, by a timer instead of a
// user, so that tests can run whole flows in processes of their own.
//
// KAVRO_TEST_ANSWERS lists the buttons to press, one per box, in order
// ("Yes,Ok"); a box beyond the list gets "No". A wizard window is closed
// KAVRO_TEST_WIZARD_MS milliseconds after it appears (default 1500).
#include "setupmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

QStringList g_answers;
qint64 g_wizardSeenAt = -1;

QAbstractButton *buttonNamed(QMessageBox *box, const QString &name)
{
    for (QAbstractButton *button : box->buttons()) {
        const QMessageBox::StandardButton standard = box->standardButton(button);
        const QString text = button->text().remove(QLatin1Char('&'));
        if (text.compare(name, Qt::CaseInsensitive) == 0)
            return button;
        if ((standard == QMessageBox::Yes && name == QLatin1String("Yes"))
            || (standard == QMessageBox::No && name == QLatin1String("No"))
            || (standard == QMessageBox::Ok && name == QLatin1String("Ok")))
            return button;
    }
    return nullptr;
}

void steer()
{
    static QElapsedTimer clock;  // since the first look
    if (!clock.isValid())
        clock.start();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            const QString answer = g_answers.isEmpty() ? QStringLiteral("No") : g_answers.takeFirst();
            if (QAbstractButton *button = buttonNamed(box, answer))
                button->click();
            else
                box->reject();
            return;
        }
        if (widget->inherits("MainWindow")) {
            if (g_wizardSeenAt < 0)
                g_wizardSeenAt = clock.elapsed();
            const int closeAfter = qEnvironmentVariableIsSet("KAVRO_TEST_WIZARD_MS")
                ? qEnvironmentVariableIntValue("KAVRO_TEST_WIZARD_MS")
                : 1500;
            if (clock.elapsed() - g_wizardSeenAt >= closeAfter)
                QCoreApplication::quit();
            return;
        }
    }
}

void startAutopilot()
{
    g_answers = qEnvironmentVariable("KAVRO_TEST_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    auto *timer = new QTimer(qApp);
    // Slow enough that the program's own work (the first uploads) happens
    // while a box waits, as it does for a user.
    timer->setInterval(300);
    QObject::connect(timer, &QTimer::timeout, &steer);
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startAutopilot)

int main(int argc, char *argv[])
{
    return setupMain(argc, argv);
}
