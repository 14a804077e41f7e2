// Preloaded (LD_PRELOAD) into a real kavro-setup process, so that a test can
// answer its modal message boxes as a person would; the program itself is
// not changed in any way for the tests.
//
// Every box that appears is described as
//   title<TAB>text<TAB>button|button...
// and answered by pressing the button whose text (without the "&" of its
// shortcut) is the answer, letter case aside. An answer that names none of
// the box's buttons, or no answer at all, closes the box as its close button
// would.
//
//   KAVRO_DRIVER_ANSWERS    the answers, one per box, in order, separated by
//                           commas ("Yes,OK"); each is given once the box
//                           has waited a moment, as a person takes one.
//                           "stdin" instead: each box is announced on
//                           standard output as "BOX<TAB>description" and
//                           answered by the next line read from standard
//                           input, so a test can drive the run step by step.
//   KAVRO_DRIVER_LOG        a file that gets one line per box answered:
//                           "description<TAB>answer" ("<close>" for a close).
//   KAVRO_DRIVER_QUIT_WIZARD_MS
//                           when set, the program quits this many
//                           milliseconds after its wizard window appeared.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// How long a scripted answer waits: the program's own work (its first
// uploads, say) goes on while a box waits, as it does for a person.
constexpr int kAnswerDelayMs = 300;

class SetupDriver : public QObject {
public:
    SetupDriver()
    {
        const QString answers = qEnvironmentVariable("KAVRO_DRIVER_ANSWERS");
        m_logPath = qEnvironmentVariable("KAVRO_DRIVER_LOG");
        m_quitWizardMs = qEnvironmentVariableIsSet("KAVRO_DRIVER_QUIT_WIZARD_MS")
            ? qEnvironmentVariableIntValue("KAVRO_DRIVER_QUIT_WIZARD_MS")
            : -1;
        if (answers == QLatin1String("stdin")) {
            m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
            connect(m_input, &QSocketNotifier::activated, this, &SetupDriver::readInput);
        } else {
            m_answers = answers.split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                boxShown(box);
            else if (watched->inherits("MainWindow"))
                wizardShown();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QString plain(QString text) { return text.remove(QLatin1Char('&')); }

    static QString describe(QMessageBox *box)
    {
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << plain(button->text());
        return box->windowTitle() + QLatin1Char('\t') + box->text() + QLatin1Char('\t')
            + buttons.join(QLatin1Char('|'));
    }

    void boxShown(QMessageBox *box)
    {
        m_box = box;
        if (m_input) {
            const QByteArray line = "BOX\t" + describe(box).toUtf8() + '\n';
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            std::fflush(stdout);
            answerFromInput();
            return;
        }
        // Answered from the box's own event loop, once it runs.
        QPointer<QMessageBox> shown(box);
        QTimer::singleShot(kAnswerDelayMs, box, [this, shown] {
            if (shown && shown == m_box && shown->isVisible())
                answer(m_answers.isEmpty() ? QString() : m_answers.takeFirst());
        });
    }

    void wizardShown()
    {
        if (m_quitWizardMs < 0 || m_wizardSeen)
            return;
        m_wizardSeen = true;
        QTimer::singleShot(m_quitWizardMs, qApp, &QCoreApplication::quit);
    }

    void readInput()
    {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_input->setEnabled(false);
            return;
        }
        m_pending.append(buffer, static_cast<int>(n));
        int newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            m_answers << QString::fromUtf8(m_pending.left(newline)).trimmed();
            m_pending.remove(0, newline + 1);
        }
        answerFromInput();
    }

    void answerFromInput()
    {
        if (m_box && m_box->isVisible() && !m_answers.isEmpty())
            answer(m_answers.takeFirst());
    }

    void answer(const QString &wanted)
    {
        QMessageBox *box = m_box;
        m_box = nullptr;
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (!wanted.isEmpty() && plain(button->text()).compare(wanted, Qt::CaseInsensitive) == 0)
                chosen = button;
        }
        log(describe(box) + QLatin1Char('\t') + (chosen ? plain(chosen->text()) : QStringLiteral("<close>")));
        if (chosen)
            chosen->click();
        else
            box->close();
    }

    void log(const QString &line)
    {
        QFile file(m_logPath);
        if (m_logPath.isEmpty() || !file.open(QIODevice::Append | QIODevice::Text))
            return;
        file.write(line.toUtf8() + '\n');
    }

    QStringList m_answers;
    QString m_logPath;
    int m_quitWizardMs = -1;
    bool m_wizardSeen = false;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_pending;
    QPointer<QMessageBox> m_box;
};

void installSetupDriver()
{
    // Only a program with widgets shows boxes; the shell of a removal script
    // inherits the preload too.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QCoreApplication::instance()->installEventFilter(new SetupDriver);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installSetupDriver)
