#include "setupsettingpagewidget.h"
#include "smallfilesystem.h"
#include "stepwidget.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Answers the next modal file dialog: picks dir, or cancels when dir is empty.
void answerFileDialog(const QString &dir, QString *title, QString *startDir)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, dir, title, startDir] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        *title = dialog->windowTitle();
        *startDir = dialog->directory().absolutePath();
        if (dir.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed as a person would: the name into the dialog's own file-name field.
        dialog->setDirectory(QFileInfo(dir).absolutePath());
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
    void formHasTheFixedLayout()
    {
        SetupSettingPageWidget page;
        QCOMPARE(page.size(), QSize(594, 397));
        QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(page.findChild<StepWidget *>(QStringLiteral("stepWidget"))->geometry(), QRect(32, 341, 301, 32));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblBanner"))->geometry(), QRect(0, 0, 594, 240));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblLogo"))->geometry(), QRect(32, 17, 61, 24));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblCopyRight"))->geometry(), QRect(362, 17, 200, 22));
        auto *next = page.findChild<QPushButton *>(QStringLiteral("btnNext"));
        auto *back = page.findChild<QPushButton *>(QStringLiteral("btnBack"));
        auto *browse = page.findChild<QPushButton *>(QStringLiteral("btnSelectPath"));
        QCOMPARE(next->geometry(), QRect(462, 341, 100, 32));
        QCOMPARE(back->geometry(), QRect(354, 341, 100, 32));
        QCOMPARE(browse->geometry(), QRect(462, 277, 100, 32));
        QCOMPARE(next->text(), QStringLiteral("Next"));
        QCOMPARE(back->text(), QStringLiteral("Back"));
        QCOMPARE(browse->text(), QStringLiteral("Browse"));
        QCOMPARE(next->property("btnType").toString(), QStringLiteral("blue"));
        QCOMPARE(back->property("btnType").toString(), QStringLiteral("gray"));
        QCOMPARE(browse->property("btnType").toString(), QStringLiteral("gray"));
        auto *title = page.findChild<QLabel *>(QStringLiteral("lblPathTitle"));
        QCOMPARE(title->geometry(), QRect(32, 255, 884, 17));
        QCOMPARE(title->text(), QStringLiteral("Installation directory\uff1a"));
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("lediPath"))->geometry(), QRect(32, 277, 422, 32));
        auto *tips = page.findChild<QLabel *>(QStringLiteral("lblTips"));
        QCOMPARE(tips->geometry(), QRect(32, 317, 301, 20));
        QCOMPARE(tips->text(), QStringLiteral("Required space\uff1a  Available space:"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblStep2"))->property("stepType").toString(), QStringLiteral("finished"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblStep3"))->property("stepType").toString(), QStringLiteral("normal"));
    }

    void spaceTipCountsWholeMillions_data()
    {
        QTest::addColumn<qint64>("bytesFree");
        QTest::addColumn<QString>("tip");
        QTest::newRow("5,999,999 bytes are 5 MB") << qint64(5999999) << QStringLiteral("Required space:200MB Available space:5MB");
        QTest::newRow("nothing free") << qint64(0) << QStringLiteral("Required space:200MB Available space:0MB");
        QTest::newRow("just under one MB") << qint64(999999) << QStringLiteral("Required space:200MB Available space:0MB");
        QTest::newRow("one MB exactly") << qint64(1000000) << QStringLiteral("Required space:200MB Available space:1MB");
        QTest::newRow("beyond 32 bits") << qint64(5'000'000'000'000) << QStringLiteral("Required space:200MB Available space:5000000MB");
    }

    void spaceTipCountsWholeMillions()
    {
        QFETCH(qint64, bytesFree);
        QFETCH(QString, tip);
        QCOMPARE(SetupSettingPageWidget::spaceTip(bytesFree), tip);
    }

    void setInstallPathUpdatesTheTipBeforeShowing()
    {
        SetupSettingPageWidget page;
        const QString home = QDir::homePath();
        page.setInstallPath(home);
        const qint64 free = QStorageInfo(home).bytesFree();
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblTips"))->text(), SetupSettingPageWidget::spaceTip(free));
    }

    void missingDirectoryShowsItsNearestAncestorsVolume()
    {
        const QString home = QDir::homePath();
        QCOMPARE(SetupSettingPageWidget::freeBytesFor(home + QStringLiteral("/not/yet/there")) / 1000000,
                 QStorageInfo(home).bytesFree() / 1000000);
        QCOMPARE(SetupSettingPageWidget::freeBytesFor(QString()), qint64(0));
    }

    // The folder is checked as it is typed: a folder that cannot take the
    // installation says why under the field, and Next stays disabled.
    void unusableFolderIsExplainedAndBlocksNext_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString file = QDir::homePath() + QStringLiteral("/settings-page/a-file");
        const QString small = QDir::homePath() + QStringLiteral("/settings-page/small/Kavro Photo Editor");
        QTest::newRow("empty") << QString() << QStringLiteral("no installation directory given");
        QTest::newRow("only blanks") << QStringLiteral("   ") << QStringLiteral("no installation directory given");
        QTest::newRow("relative") << QStringLiteral("Programs/Kavro") << QStringLiteral("Programs/Kavro is not an absolute path");
        QTest::newRow("under a regular file") << file + QStringLiteral("/Kavro") << file + QStringLiteral(" is a file, not a folder");
        QTest::newRow("a nearly full file system")
            << small << QStringLiteral("not enough free space in %1: 200 MB needed, 0 MB available").arg(small);
        QTest::newRow("usable") << QDir::homePath() + QStringLiteral("/settings-page/new/Kavro Photo Editor") << QString();
    }

    void unusableFolderIsExplainedAndBlocksNext()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        const QString folder = QDir::homePath() + QStringLiteral("/settings-page");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/a-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        kavro::test::SmallFileSystem small;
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
        QCOMPARE(error->geometry(), QRect(32, 317, 530, 20));
        page.setInstallPath(QDir::homePath());
        QVERIFY(next->isEnabled());
        QVERIFY(!error->isVisible());

        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(page.pathProblem(), message);
        QCOMPARE(next->isEnabled(), message.isEmpty());
        QCOMPARE(error->isVisible(), !message.isEmpty());
        QCOMPARE(tips->isVisible(), message.isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(error->toolTip(), message);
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

    void installPathIsTrimmed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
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
        QCOMPARE(page.installPath(), path);
    }

    void buttonsAreReported()
    {
        SetupSettingPageWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy next(&page, &SetupSettingPageWidget::sigNextClicked);
        QSignalSpy back(&page, &SetupSettingPageWidget::sigBackClicked);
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
        page.setInstallPath(QDir::toNativeSeparators(base.path()));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QString title;
        QString startDir;
        answerFileDialog(chosen, &title, &startDir);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnSelectPath")), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Please select the Installation directory"));
        QCOMPARE(startDir, QDir(base.path()).absolutePath());
        QCOMPARE(page.installPath(), QDir::toNativeSeparators(chosen));
    }

    void browseIntoAFolderThatHoldsOtherThingsAddsTheProductFolder_data()
    {
        QTest::addColumn<QStringList>("content");
        QTest::addColumn<bool>("appended");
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
        for (const QString &item : content) {
            if (item.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(chosen + QLatin1Char('/') + item));
                continue;
            }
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
        page.setInstallPath(QStringLiteral("/opt/kavro"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QString title;
        QString startDir;
        answerFileDialog(QString(), &title, &startDir);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnSelectPath")), Qt::LeftButton);
        QVERIFY(!title.isEmpty());
        QCOMPARE(page.installPath(), QStringLiteral("/opt/kavro"));
    }
};

QTEST_MAIN(TestSetupSettingPageWidget)
#include "tst_setupsettingpagewidget.moc"
