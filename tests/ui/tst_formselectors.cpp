// The names and classes that the style sheets and MainWindow select widgets
// by. A designer change that renames or retypes one of them leaves a widget
// unstyled, or the wizard unable to find a page, a button or a focus target,
// without anything failing to build: this table catches it. Where the
// widgets sit is the designer's business and not checked.
#include "animationbannerwidget.h"
#include "cusestylesheetbase.h"
#include "finishpagewidget.h"
#include "installpagewidget.h"
#include "licensepagewidget.h"
#include "mainwindow.h"
#include "messageboxdialog.h"
#include "setupsettingpagewidget.h"
#include "stepwidget.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// Builds one form from the name in a data row's form column; the spelling must match exactly, and
// an unknown name returns nullptr, which QVERIFY(widget) turns into a failure.
std::unique_ptr<QWidget> makeForm(const QString &form)
{
    if (form == QLatin1String("licence page"))
        return std::make_unique<LicensePageWidget>();
    if (form == QLatin1String("setting page"))
        return std::make_unique<SetupSettingPageWidget>();
    if (form == QLatin1String("install page"))
        return std::make_unique<InstallPageWidget>();
    if (form == QLatin1String("finish page"))
        return std::make_unique<FinishPageWidget>();
    if (form == QLatin1String("message box"))
        return std::make_unique<MessageBoxDialog>();
    if (form == QLatin1String("main window"))
        return std::make_unique<MainWindow>();
    return nullptr;
}

// The widget of that name: the form itself or one of its children.
QWidget *widgetNamed(QWidget *form, const QString &name)
{
    // Rows such as "MainWindow" and "MessageBoxDialog" name the form itself, which findChild
    // cannot return because it searches only descendants; it does search all of them, not just
    // direct children.
    return form->objectName() == name ? form : form->findChild<QWidget *>(name);
}

} // namespace

class TestFormSelectors : public QObject {
    Q_OBJECT

private slots:
    void namedWidgetsHaveTheirClassAndType_data()
    {
        // The property a style sheet selects on ("btnType" or "stepType"),
        // empty where the name alone is selected on.
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");

        // property and value default to empty, and an empty property skips the property check;
        // addRow names each row "form: name", e.g. "licence page: btnNext", which is what a
        // failure report shows.
        const auto row = [](const char *form, const char *name, const char *className, const char *property = "",
                             const char *value = "") {
            QTest::addRow("%s: %s", form, name) << QString::fromLatin1(form) << QString::fromLatin1(name)
                                                 << QString::fromLatin1(className) << QString::fromLatin1(property)
                                                 << QString::fromLatin1(value);
        };
        // MainWindow finds the pages, the title buttons and the focus
        // targets by these names; mainwindow.qss styles them.
        row("main window", "MainWindow", "MainWindow");
        row("main window", "centerWidget", "QWidget");
        row("main window", "titleWidget", "QWidget");
        row("main window", "btnMin", "QPushButton");
        row("main window", "btnClose", "QPushButton");
        row("main window", "stackedWidget", "QStackedWidget");
        row("main window", "licensePage", "LicensePageWidget");
        row("main window", "settingPage", "SetupSettingPageWidget");
        row("main window", "installPage", "InstallPageWidget");
        row("main window", "finishPage", "FinishPageWidget");

        row("licence page", "lblLogo", "QLabel");
        row("licence page", "lblCopyright", "QLabel");
        row("licence page", "lblErrorTips", "QLabel");
        row("licence page", "textBrowser", "QTextBrowser");
        row("licence page", "checkBox", "QCheckBox");
        // btnType is a dynamic property read by name and compared as a string, so a widget lacking
        // it reads as empty and fails against "blue".
        row("licence page", "btnNext", "QPushButton", "btnType", "blue");
        row("licence page", "stepWidget", "StepWidget");
        // The step labels carry stepType; these rows pin the values the sheets select on for each
        // page's steps.
        row("licence page", "lblStep1", "QLabel", "stepType", "finished");
        row("licence page", "lblStep2", "QLabel", "stepType", "normal");

        row("setting page", "lblBanner", "QLabel");
        row("setting page", "lblLogo", "QLabel");
        row("setting page", "lblCopyRight", "QLabel");
        row("setting page", "lblPathTitle", "QLabel");
        row("setting page", "lblTips", "QLabel");
        row("setting page", "lblPathError", "QLabel");
        row("setting page", "lediPath", "QLineEdit");
        row("setting page", "btnSelectPath", "QPushButton", "btnType", "gray");
        row("setting page", "btnBack", "QPushButton", "btnType", "gray");
        row("setting page", "btnNext", "QPushButton", "btnType", "blue");
        row("setting page", "stepWidget", "StepWidget");
        row("setting page", "lblStep2", "QLabel", "stepType", "finished");
        row("setting page", "lblStep3", "QLabel", "stepType", "normal");

        row("install page", "bannerWidget", "AnimationBannerWidget");
        row("install page", "progressBar", "QProgressBar");
        row("install page", "lblProgress", "QLabel");
        row("install page", "lblStatus", "QLabel");
        row("install page", "btnBack", "QPushButton", "btnType", "gray");
        row("install page", "btnNext", "QPushButton", "btnType", "blue");
        row("install page", "stepWidget", "StepWidget");

        row("finish page", "lblBanner", "QLabel");
        row("finish page", "lblLogo", "QLabel");
        row("finish page", "lblCopyRight", "QLabel");
        row("finish page", "checkStartApp", "QCheckBox");
        row("finish page", "checkCreateShortcut", "QCheckBox");
        row("finish page", "btnNext", "QPushButton", "btnType", "blue");
        row("finish page", "stepWidget", "StepWidget");
        row("finish page", "lblStep4", "QLabel", "stepType", "finished");

        row("message box", "MessageBoxDialog", "MessageBoxDialog");
        row("message box", "centralWidget", "QWidget");
        row("message box", "lblIcon", "QLabel");
        row("message box", "lblContent", "QLabel");
        row("message box", "lblDetails", "QLabel");
        row("message box", "btnBlue", "QPushButton", "btnType", "blue");
        row("message box", "btnGray", "QPushButton", "btnType", "gray");
    }

    void namedWidgetsHaveTheirClassAndType()
    {
        QFETCH(QString, form);
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, property);
        QFETCH(QString, value);
        // Each row builds a fresh form, so no widget state carries over between rows.
        const std::unique_ptr<QWidget> widget = makeForm(form);
        QVERIFY(widget);
        QWidget *named = widgetNamed(widget.get(), name);
        QVERIFY2(named, qPrintable(name + QStringLiteral(" is missing")));
        // inherits walks the meta-object chain, so a subclass of className also passes; when it
        // fails, the message names the widget's actual class.
        QVERIFY2(named->inherits(className.toLatin1().constData()),
            qPrintable(name + QStringLiteral(" is a ") + QLatin1String(named->metaObject()->className())));
        // Only rows that name a property check it.
        if (!property.isEmpty())
            QCOMPARE(named->property(property.toLatin1().constData()).toString(), value);
    }

    // Every "Class#name" rule of a form's own style sheet styles a widget of
    // that form: a rule whose widget was renamed applies to nothing.
    void styleSheetRulesNameWidgetsOfTheForm_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("sheet");
        // Sheet paths are written without ':', like every other loadStyleSheet call.
        QTest::newRow("main window") << QStringLiteral("main window") << QStringLiteral("/qss/mainwindow.qss");
        QTest::newRow("licence page") << QStringLiteral("licence page") << QStringLiteral("/qss/licensepage.qss");
        QTest::newRow("setting page") << QStringLiteral("setting page") << QStringLiteral("/qss/settingpage.qss");
        QTest::newRow("install page") << QStringLiteral("install page") << QStringLiteral("/qss/installpage.qss");
        QTest::newRow("finish page") << QStringLiteral("finish page") << QStringLiteral("/qss/finishpage.qss");
        QTest::newRow("message box") << QStringLiteral("message box") << QStringLiteral("/qss/messagebox.qss");
    }

    void styleSheetRulesNameWidgetsOfTheForm()
    {
        QFETCH(QString, form);
        QFETCH(QString, sheet);
        const QString text = CUseStyleSheetBase::loadStyleSheet(sheet);
        // Empty text means the sheet could not be loaded; the message names which one.
        QVERIFY2(!text.isEmpty(), qPrintable(sheet));
        const std::unique_ptr<QWidget> widget = makeForm(form);
        QVERIFY(widget);
        // Matches selectors such as "QPushButton#btnNext": a word starting with a capital, then
        // '#', then a name, with captures 1 and 2 holding the class and the object name. The \b
        // stops a capital inside a longer word from starting a match. The expression is static, so
        // it is compiled once for all rows.
        static const QRegularExpression selector(QStringLiteral("\\b([A-Z]\\w*)#(\\w+)"));
        int rules = 0;
        // rules counts matches in the loop's increment; a failing QVERIFY2 ends the test at the
        // first rule that styles nothing.
        for (auto match = selector.globalMatch(text); match.hasNext(); ++rules) {
            const QRegularExpressionMatch rule = match.next();
            QWidget *named = widgetNamed(widget.get(), rule.captured(2));
            QVERIFY2(named && named->inherits(rule.captured(1).toLatin1().constData()),
                qPrintable(rule.captured(0) + QStringLiteral(" styles nothing")));
        }
        // Keeps a sheet with no Class#name rules at all from passing without anything being
        // checked.
        QVERIFY(rules > 0);
    }
};

QTEST_MAIN(TestFormSelectors)
#include "tst_formselectors.moc"
