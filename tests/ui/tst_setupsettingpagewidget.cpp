/*
 * Exercises the page where the installation folder is chosen, reaching its buttons, labels and
 * line edit by object name and calling its static helpers spaceTip and freeBytesFor directly. Each
 * slot builds its own page, so no widget state carries from one test to the next; only folders
 * made under the home directory do. Typing only schedules the folder check, so tests that type
 * wait with QTRY_VERIFY until isPathCheckPending turns false before reading pathProblem or the
 * buttons. Tests that click Browse first arm answerFileDialog, because the click does not return
 * until the modal dialog has been answered.
 */
#include "setupsettingpagewidget.h"
#include "smallfilesystem.h"
#include "stepwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Answers the next modal file dialog: picks dir, or cancels when dir is empty.
// look (if given) receives the class of the style the dialog is drawn with.
void answerFileDialog(const QString &dir, QString *title, QString *startDir, QString *look = nullptr)
{
    // The timer polls because the Browse click blocks until the dialog closes, so only a timer
    // ticking inside the dialog's own event loop can reach it. It has no parent and deletes itself
    // once it has found a dialog.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, dir, title, startDir, look] {
        // Ticks that fire before the dialog has appeared find no modal widget and simply wait for
        // the next 20 ms tick.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped first, so a later tick cannot answer the same dialog a second time.
        timer->stop();
        timer->deleteLater();
        *title = dialog->windowTitle();
        *startDir = dialog->directory().absolutePath();
        // look is optional; only the native-look test passes a pointer for the style class.
        if (look)
            *look = QString::fromLatin1(dialog->style()->metaObject()->className());
        // An empty dir stands for Cancel. title and startDir are filled before this point, which
        // is how the cancel test proves the dialog really opened.
        if (dir.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed as a person would: the name into the dialog's own file-name field.
        dialog->setDirectory(QFileInfo(dir).absolutePath());
        // The file-name field exists only in the widget-based dialog; when it is missing, accept
        // goes ahead with just the directory set.
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (nameEdit)
            nameEdit->setText(QFileInfo(dir).fileName());
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    timer->start();
}

}

class TestSetupSettingPageWidget : public QObject {
    Q_OBJECT
private slots:
    // The texts shown before any folder is known: the tips label still has empty figures after
    // both colons.
    void saysWhatItAsks()
    {
        SetupSettingPageWidget page;
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("btnNext"))->text(), QStringLiteral("Next"));
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("btnBack"))->text(), QStringLiteral("Back"));
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("btnSelectPath"))->text(), QStringLiteral("Browse"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblPathTitle"))->text(),
            QStringLiteral("Installation directory\uff1a"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblTips"))->text(),
            QStringLiteral("Required space\uff1a  Available space:"));
    }

    // The rows pin decimal units (1 MB = 1,000,000 bytes) and cutting instead of rounding:
    // 5,999,999 bytes give 5 MB, and 245,699,999,999 bytes give 245.6 GB rather than 245.7. Whole
    // megabytes are shown up to 999 MB, tenths of a GB from 1,000,000,000 bytes, and tenths of a
    // TB for the rows above 10^12.
    void spaceTipInHumanUnits_data()
    {
        QTest::addColumn<qint64>("bytesFree");
        QTest::addColumn<QString>("available");
        QTest::newRow("nothing free") << qint64(0) << QStringLiteral("0 MB");
        QTest::newRow("just under one MB") << qint64(999'999) << QStringLiteral("0 MB");
        QTest::newRow("5,999,999 bytes are 5 MB") << qint64(5'999'999) << QStringLiteral("5 MB");
        QTest::newRow("just under one GB") << qint64(999'999'999) << QStringLiteral("999 MB");
        QTest::newRow("one GB") << qint64(1'000'000'000) << QStringLiteral("1.0 GB");
        QTest::newRow("cut, not rounded up") << qint64(245'699'999'999) << QStringLiteral("245.6 GB");
        QTest::newRow("just under one TB") << qint64(999'999'999'999) << QStringLiteral("999.9 GB");
        // The qint64 column carries a byte count far above 2^32, so a row here fails if the figure
        // is narrowed on the way.
        QTest::newRow("beyond 32 bits of megabytes") << qint64(5'000'000'000'000) << QStringLiteral("5.0 TB");
        QTest::newRow("ten TB") << qint64(10'000'000'000'000) << QStringLiteral("10.0 TB");
    }

    // The required part is fixed at 200 MB; only the available figure changes from row to row.
    void spaceTipInHumanUnits()
    {
        QFETCH(qint64, bytesFree);
        QFETCH(QString, available);
        QCOMPARE(SetupSettingPageWidget::spaceTip(bytesFree),
            QStringLiteral("Required space: 200 MB \u00b7 Available space: ") + available);
    }

    // Every figure up to 10 TB fits the label whole, at the font the page
    // really draws it with.
    void spaceTipFitsItsLabel_data()
    {
        QTest::addColumn<qint64>("bytesFree");
        // The figures take in the edges of each unit and the 10 TB top of the range named above,
        // where the tip text is longest.
        for (const qint64 bytes : { qint64(0), qint64(999'999'999), qint64(888'888'888'888),
                 qint64(999'999'999'999), qint64(9'999'999'999'999), qint64(10'000'000'000'000) })
            QTest::addRow("%lld bytes", bytes) << bytes;
    }

    void spaceTipFitsItsLabel()
    {
        QFETCH(qint64, bytesFree);
        SetupSettingPageWidget page;
        // Shown and exposed, so the label has its laid-out contents rect before it is measured.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *tips = page.findChild<QLabel *>(QStringLiteral("lblTips"));
        // Pins the font size the width check is measured at, so a change to the label's size shows
        // up here before the width check.
        QCOMPARE(tips->font().pixelSize(), 12);
        const QString tip = SetupSettingPageWidget::spaceTip(bytesFree);
        // Measures the text the label would get for this figure, not the label's current text, so
        // the free space of the test machine does not matter.
        const int width = QFontMetrics(tips->font()).horizontalAdvance(tip);
        QVERIFY2(width <= tips->contentsRect().width(),
            qPrintable(QStringLiteral("%1 px for \"%2\"").arg(width).arg(tip)));
    }

    void setInstallPathUpdatesTheTipBeforeShowing()
    {
        SetupSettingPageWidget page;
        const QString home = QDir::homePath();
        // The page is never shown, so the tip must be brought up to date by setInstallPath itself,
        // not on show.
        page.setInstallPath(home);
        const qint64 free = QStorageInfo(home).bytesFree();
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblTips"))->text(), SetupSettingPageWidget::spaceTip(free));
    }

    void missingDirectoryShowsItsNearestAncestorsVolume()
    {
        const QString home = QDir::homePath();
        // Free space on a live volume can change by a few bytes between two calls, so both sides
        // are compared in whole megabytes by integer division. A folder that does not exist yet is
        // measured on the volume of its nearest existing ancestor, here the home directory.
        QCOMPARE(SetupSettingPageWidget::freeBytesFor(home + QStringLiteral("/not/yet/there")) / 1000000,
                 QStorageInfo(home).bytesFree() / 1000000);
        // An empty path yields 0 bytes.
        QCOMPARE(SetupSettingPageWidget::freeBytesFor(QString()), qint64(0));
    }

    // The folder is checked as it is typed: a folder that cannot take the
    // installation says why under the field, and Next stays disabled.
    void unusableFolderIsExplainedAndBlocksNext_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // A regular file made by the test itself; the row types a path below it.
        const QString file = QDir::homePath() + QStringLiteral("/settings-page/a-file");
        // This row's parent folder is a tiny file system mounted only for it, hence 0 MB available
        // in the expected message.
        const QString small = QDir::homePath() + QStringLiteral("/settings-page/small/Kavro Photo Editor");
        QTest::newRow("empty") << QString() << QStringLiteral("no installation directory given");
        QTest::newRow("only blanks") << QStringLiteral("   ") << QStringLiteral("no installation directory given");
        // A relative path is reported with the text exactly as typed.
        QTest::newRow("relative") << QStringLiteral("Programs/Kavro") << QStringLiteral("Programs/Kavro is not an absolute path");
        QTest::newRow("under a regular file") << file + QStringLiteral("/Kavro") << file + QStringLiteral(" is a file, not a folder");
        QTest::newRow("a nearly full file system")
            << small << QStringLiteral("not enough free space in %1: 200 MB needed, 0 MB available").arg(small);
        // A folder that does not exist yet is usable; an empty message means Next must end
        // enabled.
        QTest::newRow("usable") << QDir::homePath() + QStringLiteral("/settings-page/new/Kavro Photo Editor") << QString();
    }

    void unusableFolderIsExplainedAndBlocksNext()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        const QString folder = QDir::homePath() + QStringLiteral("/settings-page");
        // The folder and the regular file are made for every row, since rows share them.
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/a-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        kavro::test::SmallFileSystem small;
        // Only the nearly-full row needs the mount; when the machine cannot mount it, that row is
        // skipped with the helper's own reason instead of failing.
        if (typed.contains(QStringLiteral("/small/")) && !small.mount(folder + QStringLiteral("/small"), 256))
            QSKIP(qPrintable(small.error()));

        SetupSettingPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *edit = page.findChild<QLineEdit *>(QStringLiteral("lediPath"));
        auto *next = page.findChild<QPushButton *>(QStringLiteral("btnNext"));
        auto *error = page.findChild<QLabel *>(QStringLiteral("lblPathError"));
        auto *tips = page.findChild<QLabel *>(QStringLiteral("lblTips"));
        QVERIFY(error);
        // The error label's place and size are pinned, so a layout change shows up here.
        QCOMPARE(error->geometry(), QRect(32, 317, 530, 20));
        // Each row starts from a usable folder, so it shows the change away from an enabled Next
        // rather than a state left from before.
        page.setInstallPath(QDir::homePath());
        QTRY_VERIFY(!page.isPathCheckPending());
        QVERIFY(next->isEnabled());
        QVERIFY(!error->isVisible());

        edit->clear();
        QTest::keyClicks(edit, typed);
        // Waits out the pause after typing, because the check only runs once it ends.
        QTRY_VERIFY(!page.isPathCheckPending());
        QCOMPARE(page.pathProblem(), message);
        QCOMPARE(next->isEnabled(), message.isEmpty());
        QCOMPARE(error->isVisible(), !message.isEmpty());
        // The error label takes the place of the space tips: exactly one of the two is visible.
        QCOMPARE(tips->isVisible(), message.isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(error->toolTip(), message);
            // A message too long for the label's width may be cut with an ellipsis (U+2026); the
            // whole text stays in the tooltip checked just above.
            QVERIFY2(error->text() == message || error->text().contains(QChar(0x2026)), qPrintable(error->text()));
            // A click on the disabled button does nothing.
            QSignalSpy clicked(&page, &SetupSettingPageWidget::sigNextClicked);
            QTest::mouseClick(next, Qt::LeftButton);
            QCOMPARE(clicked.size(), 0);
        }
        // Checking left nothing behind.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/new")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a-file/Kavro")));
    }

    // Typing only schedules the check (it makes and removes folders); it
    // runs once after the pause, and Next pressed before that checks at once.
    void folderIsCheckedAfterAPauseInTyping()
    {
        const QString base = QDir::homePath() + QStringLiteral("/typing");
        QVERIFY(QDir().mkpath(base));
        SetupSettingPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *edit = page.findChild<QLineEdit *>(QStringLiteral("lediPath"));
        auto *next = page.findChild<QPushButton *>(QStringLiteral("btnNext"));
        page.setInstallPath(base);
        // recheckInstallPath runs the check at once, so the test starts from a checked, usable
        // verdict without waiting.
        page.recheckInstallPath();
        QVERIFY(page.pathProblem().isEmpty());

        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("relative/path"));
        // Typing has only scheduled the check; pathProblem still holds the previous verdict, which
        // was empty.
        QVERIFY(page.isPathCheckPending());
        QVERIFY(page.pathProblem().isEmpty()); // not yet looked at
        QElapsedTimer sinceTyping;
        sinceTyping.start();
        QTRY_VERIFY(!page.isPathCheckPending());
        // The stopwatch starts after the last keystroke, so the full delay cannot be demanded;
        // half of it still proves the check waited instead of running on the keystroke.
        QVERIFY(sinceTyping.elapsed() >= SetupSettingPageWidget::kPathCheckDelayMs / 2);
        QCOMPARE(page.pathProblem(), QStringLiteral("relative/path is not an absolute path"));
        QVERIFY(!next->isEnabled());

        // A usable folder again, after the pause: Next works.
        QSignalSpy clicked(&page, &SetupSettingPageWidget::sigNextClicked);
        const QString fresh = base + QStringLiteral("/fresh/Kavro Photo Editor");
        edit->clear();
        QTest::keyClicks(edit, fresh);
        // The verdict still belongs to the relative path checked last, so Next stays disabled
        // until the new check runs.
        QVERIFY(!next->isEnabled()); // still the verdict on the text checked last
        QTRY_VERIFY(next->isEnabled());

        // Typed and pressed at once: the check runs on the press, and an
        // unusable folder goes no further.
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("relative again"));
        QVERIFY(page.isPathCheckPending());
        // Next is enabled while the check is pending because the last verdict, on the fresh
        // folder, was usable.
        QVERIFY(next->isEnabled());
        // The press runs the pending check first; it finds a problem, so sigNextClicked is not
        // emitted.
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!page.isPathCheckPending());
        QCOMPARE(page.pathProblem(), QStringLiteral("relative again is not an absolute path"));
        QVERIFY(!next->isEnabled());

        edit->clear();
        QTest::keyClicks(edit, fresh);
        // Waits for the scheduled check to find the fresh folder usable before pressing.
        QTRY_VERIFY(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // Checking made nothing that stays.
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/fresh")));
    }

    void installPathIsTrimmed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        // Leading and trailing blanks are dropped, inner spaces are kept, and a text of blanks
        // alone leaves an empty path.
        QTest::newRow("blanks around") << QStringLiteral("  /opt/Kavro Photo Editor  ") << QStringLiteral("/opt/Kavro Photo Editor");
        QTest::newRow("leading blanks only") << QStringLiteral("   /opt/kavro") << QStringLiteral("/opt/kavro");
        QTest::newRow("inner blanks stay") << QStringLiteral("/opt/a b") << QStringLiteral("/opt/a b");
        QTest::newRow("only blanks") << QStringLiteral("   ") << QString();
    }

    void installPathIsTrimmed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, path);
        SetupSettingPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *edit = page.findChild<QLineEdit *>(QStringLiteral("lediPath"));
        edit->clear();
        QTest::keyClicks(edit, typed);
        // installPath is read at once, with no wait for the scheduled check, so trimming does not
        // depend on it.
        QCOMPARE(page.installPath(), path);
    }

    void buttonsAreReported()
    {
        SetupSettingPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy next(&page, &SetupSettingPageWidget::sigNextClicked);
        QSignalSpy back(&page, &SetupSettingPageWidget::sigBackClicked);
        // Next on a fresh page emits once; Back emits on each click, here twice, and neither
        // signal is merged.
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnNext")), Qt::LeftButton);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnBack")), Qt::LeftButton);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnBack")), Qt::LeftButton);
        QCOMPARE(next.count(), 1);
        QCOMPARE(back.count(), 2);
    }

    void chosenDirectoryIsShownWithNativeSeparators()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString chosen = base.filePath(QStringLiteral("chosen dir"));
        QVERIFY(QDir().mkpath(chosen));
        SetupSettingPageWidget page;
        // The current path is given with native separators; the dialog must still open there,
        // compared as an absolute path.
        page.setInstallPath(QDir::toNativeSeparators(base.path()));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QString title;
        QString startDir;
        QString look;
        // Armed before the click, since the click blocks until the dialog is answered.
        answerFileDialog(chosen, &title, &startDir, &look);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnSelectPath")), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Please select the Installation directory"));
        QCOMPARE(startDir, QDir(base.path()).absolutePath());
        // The chosen folder is empty, so it is taken as it is and shown with native separators.
        QCOMPARE(page.installPath(), QDir::toNativeSeparators(chosen));
        // The platform's own look, not the wizard's dark sheet.
        QCOMPARE(look, QString::fromLatin1(QApplication::style()->metaObject()->className()));
        QVERIFY(look != QLatin1String("QStyleSheetStyle"));
    }

    void browseIntoAFolderThatHoldsOtherThingsAddsTheProductFolder_data()
    {
        QTest::addColumn<QStringList>("content");
        QTest::addColumn<bool>("appended");
        // The product folder is appended when the chosen folder holds anything, even only a hidden
        // file or an empty subfolder; a folder holding the application's executable or
        // install.manifest counts as an installation and is used as it is.
        QTest::newRow("empty folder: used as it is") << QStringList {} << false;
        QTest::newRow("a thesis in it: the product folder inside")
            << QStringList { QStringLiteral("thesis.odt") } << true;
        QTest::newRow("only a hidden file: not empty")
            << QStringList { QStringLiteral(".directory") } << true;
        QTest::newRow("only a subfolder: not empty") << QStringList { QStringLiteral("old/") } << true;
        QTest::newRow("an installation: used as it is, to be replaced")
            << QStringList { QStringLiteral("Kavro.exe"), QStringLiteral("thesis.odt") } << false;
        QTest::newRow("an installation with its record: used as it is")
            << QStringList { QStringLiteral("install.manifest"), QStringLiteral("bin/") } << false;
    }

    void browseIntoAFolderThatHoldsOtherThingsAddsTheProductFolder()
    {
        QFETCH(QStringList, content);
        QFETCH(bool, appended);
        QTemporaryDir base;
        const QString chosen = base.filePath(QStringLiteral("Projects"));
        QVERIFY(QDir().mkpath(chosen));
        // Entries ending in '/' become subfolders; the others become empty files.
        for (const QString &item : content) {
            if (item.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(chosen + QLatin1Char('/') + item));
                continue;
            }
            // Opening for writing creates the empty file; it is closed when it goes out of scope.
            QFile file(chosen + QLatin1Char('/') + item);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        SetupSettingPageWidget page;
        page.setInstallPath(QDir::toNativeSeparators(base.path()));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QString title;
        QString startDir;
        answerFileDialog(chosen, &title, &startDir);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnSelectPath")), Qt::LeftButton);
        // Example: a folder holding thesis.odt gives the chosen path plus the product folder name;
        // an empty one gives the chosen path alone.
        const QString expected = appended ? chosen + QStringLiteral("/Kavro Photo Editor") : chosen;
        QCOMPARE(page.installPath(), QDir::toNativeSeparators(expected));
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("lediPath"))->text(),
            QDir::toNativeSeparators(expected));
        // Nothing is created by choosing.
        QVERIFY(!QFileInfo::exists(chosen + QStringLiteral("/Kavro Photo Editor")));
    }

    void cancelledDialogChangesNothing()
    {
        SetupSettingPageWidget page;
        // The path need not exist; cancelling must leave it exactly as set.
        page.setInstallPath(QStringLiteral("/opt/kavro"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QString title;
        QString startDir;
        // An empty dir makes the helper reject the dialog.
        answerFileDialog(QString(), &title, &startDir);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnSelectPath")), Qt::LeftButton);
        // A non-empty title shows the dialog was really opened before it was cancelled.
        QVERIFY(!title.isEmpty());
        QCOMPARE(page.installPath(), QStringLiteral("/opt/kavro"));
    }
};

// QTEST_MAIN creates the QApplication that the widget tests need.
QTEST_MAIN(TestSetupSettingPageWidget)
#include "tst_setupsettingpagewidget.moc"
