// Preloaded (LD_PRELOAD) into a real kavro-setup process by the end-to-end
// tests, so that its modal message boxes can be answered like a person would:
// it clicks the button named by the next entry of KAVRO_AUTOANSWER (a comma
// separated list of button texts, one per box, in order) and appends one line
// per box to the file KAVRO_AUTOANSWER_LOG: title, text and the answer, tab
// separated. The program itself is not changed in any way for the tests.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

class AutoAnswer : public QObject {
public:
    AutoAnswer()
    {
        m_answers = QString::fromLocal8Bit(qgetenv("KAVRO_AUTOANSWER")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        m_logPath = QString::fromLocal8Bit(qgetenv("KAVRO_AUTOANSWER_LOG"));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                QPointer<QMessageBox> guard(box);
                // Answered from the box's own event loop, once it runs.
                QTimer::singleShot(100, box, [this, guard] {
                    if (guard)
                        answer(guard);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void answer(QMessageBox *box)
    {
        const QString wanted = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')).compare(wanted, Qt::CaseInsensitive) == 0)
                chosen = button;
        }
        log(box, chosen ? wanted : QStringLiteral("<close>"));
        if (chosen)
            chosen->click();
        else
            box->close(); // nothing scripted for this box: dismiss it like the close button
    }

    void log(QMessageBox *box, const QString &answer)
    {
        QFile file(m_logPath);
        if (m_logPath.isEmpty() || !file.open(QIODevice::Append | QIODevice::Text))
            return;
        file.write((box->windowTitle() + QLatin1Char('\t') + box->text() + QLatin1Char('\t') + answer + QLatin1Char('\n')).toUtf8());
    }

    QStringList m_answers;
    QString m_logPath;
};

void installAutoAnswer()
{
    QCoreApplication::instance()->installEventFilter(new AutoAnswer);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAutoAnswer)
