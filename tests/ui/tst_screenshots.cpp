// Renders the wizard as a person sees it: each of the four pages in the real
// main window and the two kinds of message box, drawn offscreen and written
// as PNG files into the build tree (screenshots/).
// scripts/update-screenshots.sh copies them to docs/screenshots for the README.
//
// The checks make sure that the pictures really show the styled window (the
// dark panel, the title strip, the banner, the blue forward button) and not
// an unstyled or empty one.

#include "installpagewidget.h"
#include "mainwindow.h"
#include "messageboxdialog.h"
#include "setupsettingpagewidget.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace {

const QString kOutputDir = QStringLiteral(KAVRO_SCREENSHOT_DIR);

QColor colourAt(const QImage &image, const QPoint &at)
{
    return QColor::fromRgba(image.pixel(at));
}

// Average colour of a rectangle: robust against text and anti-aliasing.
QColor averageColour(const QImage &image, const QRect &area)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            r += qRed(px);
            g += qGreen(px);
            b += qBlue(px);
            ++n;
        }
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Position of a child widget inside the grabbed top-level image.
QRect areaOf(const QWidget *child, const QWidget *window)
{
    return QRect(child->mapTo(window, QPoint(0, 0)), child->size());
}

// The window as the screen shows it: children only, so that the translucent
// margin around the panel (and the panel's shadow in it) stays transparent,
// where grab() would fill it with the palette's window colour.
QImage picture(QWidget *widget)
{
    const qreal ratio = widget->devicePixelRatio();
    QImage image((QSizeF(widget->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool save(const QImage &image, const QString &name)
{
    QDir().mkpath(kOutputDir);
    return image.save(kOutputDir + QLatin1Char('/') + name, "PNG");
}

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void messageBoxes_data();
    void messageBoxes();

private:
    QImage grabPage(int index);
    MainWindow *window = nullptr;
};

void TestScreenshots::initTestCase()
{
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A stable folder for the pictures instead of the test's sandbox path.
    auto *settingPage = window->findChild<SetupSettingPageWidget *>(QStringLiteral("settingPage"));
    QVERIFY(settingPage);
    settingPage->setInstallPath(QStringLiteral("/home/anna/Kavro Photo Editor"));
    // The install page as it looks part way through.
    auto *installPage = window->findChild<InstallPageWidget *>(QStringLiteral("installPage"));
    QVERIFY(installPage);
    installPage->onProgress(43);
}

QImage TestScreenshots::grabPage(int index)
{
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    if (!stack)
        return QImage();
    stack->setCurrentIndex(index);
    QCoreApplication::processEvents();
    return picture(window);
}

void TestScreenshots::pages_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pageName");
    QTest::addColumn<bool>("hasBanner");
    QTest::newRow("licence") << 0 << QStringLiteral("1-licence.png") << QStringLiteral("licensePage")
                             << false;
    QTest::newRow("options") << 1 << QStringLiteral("2-options.png") << QStringLiteral("settingPage") << true;
    QTest::newRow("install") << 2 << QStringLiteral("3-install.png") << QStringLiteral("installPage") << true;
    QTest::newRow("finish") << 3 << QStringLiteral("4-finish.png") << QStringLiteral("finishPage") << true;
}

void TestScreenshots::pages()
{
    QFETCH(int, index);
    QFETCH(QString, file);
    QFETCH(QString, pageName);
    QFETCH(bool, hasBanner);

    const QImage image = grabPage(index);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(677, 489) * window->devicePixelRatio());
    QVERIFY(save(image, file));

    const qreal ratio = window->devicePixelRatio();
    auto scaled = [ratio](const QRect &r) {
        return QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
    };

    // The translucent margin stays transparent; the panel is opaque.
    QCOMPARE(colourAt(image, QPoint(0, 0)).alpha(), 0);
    auto *title = window->findChild<QWidget *>(QStringLiteral("titleWidget"));
    QVERIFY(title);
    QCOMPARE(averageColour(image, scaled(areaOf(title, window)).adjusted(8, 4, -80, -4)).name(),
        QStringLiteral("#333438"));

    auto *page = window->findChild<QWidget *>(pageName);
    QVERIFY(page);
    QVERIFY(page->isVisible());
    auto *next = page->findChild<QPushButton *>(QStringLiteral("btnNext"));
    QVERIFY(next);
    const QColor button = colourAt(image, scaled(areaOf(next, window)).topLeft() + QPoint(6, 16) * ratio);
    QCOMPARE(button.name(), QStringLiteral("#2c7dfa"));

    // Pages with a banner show artwork there, not the panel colour or red.
    const QRect banner = scaled(QRect(page->mapTo(window, QPoint(0, 0)), QSize(594, 240)));
    const QColor bannerColour = averageColour(image, banner);
    if (hasBanner) {
        QVERIFY2(bannerColour != QColor(0x1e, 0x1e, 0x1e), qPrintable(bannerColour.name()));
        QVERIFY2(!(bannerColour.red() > 200 && bannerColour.green() < 50), qPrintable(bannerColour.name()));
        QVERIFY(bannerColour.blue() > bannerColour.red() || bannerColour.green() > bannerColour.red()
            || index == 2);
    }
}

void TestScreenshots::messageBoxes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("blue");
    QTest::addColumn<QString>("gray");
    QTest::addColumn<QStringList>("details");
    QTest::newRow("quit question") << QStringLiteral("messagebox-quit.png")
                                   << QStringLiteral(":/images/messagebox-question-icon.png")
                                   << QStringLiteral("Aure your sure want to quit setup?")
                                   << QStringLiteral("Cancel") << QStringLiteral("Yes") << QStringList();
    QTest::newRow("installation failed")
        << QStringLiteral("messagebox-failed.png") << QStringLiteral(":/images/messagebox-warning-icon.png")
        << QStringLiteral("Installation failed") << QStringLiteral("Retry") << QStringLiteral("Quit")
        << QStringList { QStringLiteral("cannot reach the download server: connection refused"),
               QStringLiteral("Log: /home/user/.cache/Kavro Photo Editor/logs/setup-20250301-101500-123-4242.log") };
}

void TestScreenshots::messageBoxes()
{
    QFETCH(QString, file);
    QFETCH(QString, icon);
    QFETCH(QString, content);
    QFETCH(QString, blue);
    QFETCH(QString, gray);
    QFETCH(QStringList, details);

    // Built the way the main window builds its boxes, as its child, so that
    // the window's style sheet gives the buttons their look.
    auto *box = new MessageBoxDialog(window);
    box->setIcon(QPixmap(icon));
    box->setContent(content);
    box->setBlueButtonText(blue);
    if (gray.isEmpty())
        box->setGrayButtonVisible(false);
    else
        box->setGrayButtonText(gray);
    box->setDetails(details);
    box->setWindowModality(Qt::WindowModal);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));

    const QImage image = picture(box);
    box->hide();
    box->deleteLater();
    QVERIFY(!image.isNull());
    QVERIFY(save(image, file));

    const qreal ratio = box->devicePixelRatio();
    auto *panel = box->findChild<QWidget *>(QStringLiteral("centralWidget"));
    QVERIFY(panel);
    const QRect area(panel->mapTo(box, QPoint(0, 0)) * ratio, panel->size() * ratio);
    QCOMPARE(colourAt(image, area.center() + QPoint(0, 50) * ratio).name(), QStringLiteral("#1e1e1e"));
    auto *btnBlue = box->findChild<QPushButton *>(QStringLiteral("btnBlue"));
    QVERIFY(btnBlue);
    QCOMPARE(colourAt(image, btnBlue->mapTo(box, QPoint(6, 16)) * ratio).name(), QStringLiteral("#2c7dfa"));
    auto *iconLabel = box->findChild<QLabel *>(QStringLiteral("lblIcon"));
    QVERIFY(iconLabel);
    const QColor iconColour
        = averageColour(image, QRect(iconLabel->mapTo(box, QPoint(16, 12)) * ratio, QSize(24, 24) * ratio));
    QVERIFY2(iconColour != QColor(0x1e, 0x1e, 0x1e), qPrintable(iconColour.name()));
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
