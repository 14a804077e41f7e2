// The real program (setupMain) with a hand for its message boxes: every
// modal box that appears is announced on standard output as
//   BOX<TAB>title<TAB>text<TAB>button|button...
// and answered by the next command read from standard input: "click <button
// text>" or "close". Tests drive it line by line, as a user would.
#include "setupmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Owns a stdin notifier and a 20 ms poll timer, and both end in onPoll. onPoll announces each
// newly shown box once and hands it the oldest queued command.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QObject *parent)
        : QObject(parent)
        , input(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        // Reading and polling are separate triggers because commands may arrive before their box
        // is shown, and a box may appear while no input is pending.
        connect(&input, &QSocketNotifier::activated, this, &BoxAnswerer::onInput);
        connect(&poll, &QTimer::timeout, this, &BoxAnswerer::onPoll);
        poll.start(20);
    }

private:
    void onInput()
    {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // On end of input or a read error the notifier is switched off, since it would otherwise
        // keep firing on a closed stdin. Commands already queued are still used.
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        int newline;
        // Input may arrive split or batched: "cl" followed by "ose\nYes\n" yields the two commands
        // "close" and "Yes". An unfinished line waits in pending.
        while ((newline = pending.indexOf('\n')) >= 0) {
            commands << QString::fromUtf8(pending.left(newline));
            pending.remove(0, newline + 1);
        }
        onPoll();
    }

    void onPoll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box that is still or again visible after it was answered is announced anew, as when
        // the same dialog reopens after a button.
        if (box && box->isVisible() && (box != current || answered)) {
            current = box;
            answered = false;
            announce(box);
        }
        if (current && !answered && current->isVisible() && !commands.isEmpty())
            answer(commands.takeFirst());
    }

    // Strips mnemonic ampersands, so a button labelled "&Yes" is announced and matched as "Yes".
    static QString plain(QString text) { return text.remove(QLatin1Char('&')); }

    void announce(QMessageBox *box)
    {
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << plain(button->text());
        const QString line = QStringLiteral("BOX\t%1\t%2\t%3\n")
                                 .arg(box->windowTitle(), box->text(), buttons.join(QLatin1Char('|')));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    void answer(const QString &command)
    {
        answered = true;
        QMessageBox *box = current;
        if (command == QLatin1String("close")) {
            box->close();
            return;
        }
        // Everything after the first space is the wanted button text, so "click Not now" matches a
        // button labelled "Not now".
        const QString wanted = command.section(QLatin1Char(' '), 1);
        for (QAbstractButton *button : box->buttons()) {
            if (plain(button->text()) == wanted) {
                button->click();
                return;
            }
        }
        std::fprintf(stderr, "setupdriver: no button %s\n", qPrintable(wanted));
        // An unmatched command is reported and the box stays unanswered, so the next queued
        // command is tried on it.
        answered = false;
    }

    QSocketNotifier input;
    QTimer poll;
    QByteArray pending;
    QStringList commands;
    QPointer<QMessageBox> current;
    bool answered = false;
};

void installBoxAnswerer()
{
    // Only a widget application can show message boxes, so a core-only instance gets no answerer.
    // The answerer is parented to the application object.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        new BoxAnswerer(QCoreApplication::instance());
}

} // namespace

// Registers installBoxAnswerer to run when the application object is constructed inside setupMain,
// so the answerer exists before the first box appears.
Q_COREAPP_STARTUP_FUNCTION(installBoxAnswerer)

int main(int argc, char *argv[])
{
    return setupMain(argc, argv);
}
