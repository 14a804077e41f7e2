// Renders the wizard as a person sees it: each of the four pages in the real
// main window (the install page part way through the download, with its
// status line), the window with the failure box over it, and the two kinds
// of message box, drawn offscreen with the application font that the
// program sets, and written as PNG files into the build tree (screenshots/).
// scripts/update-screenshots.sh copies them to docs/screenshots for the README.
//
// The checks make sure that the pictures really show the styled window (the
// dark panel, the title strip, the banner, the blue forward button) and not
// an unstyled or empty one, in the platform's own face, with no text cut off.

#include "installpagewidget.h"
#include "mainwindow.h"
#include "messageboxdialog.h"
#include "runmodes.h"
#include "setupsettingpagewidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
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

// The one-line texts of the visible labels and buttons under root that do
// not fit their widget, as "name: text".
QStringList clippedTexts(const QWidget *root)
{
    QStringList clipped;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()
            || label->textFormat() == Qt::RichText || label->text().contains(QLatin1Char('\n')))
            continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > label->contentsRect().width())
            clipped << label->objectName() + QStringLiteral(": ") + label->text();
    }
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        // Room left by the style sheet's border and padding, or beside a check box's indicator.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QStyle::SubElement element = qobject_cast<const QPushButton *>(button)
            ? QStyle::SE_PushButtonContents
            : QStyle::SE_CheckBoxContents;
        const int room = button->style()->subElementRect(element, &option, button).width();
        if (needed > room)
            clipped << button->objectName() + QStringLiteral(": ") + button->text();
    }
    return clipped;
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

    void failureOverTheWindow();

private:
    QImage grabPage(int index);
    MessageBoxDialog *failureBox();
    MainWindow *m_window = nullptr;
    QString m_platformFace;
    qint64 m_now = 0;
};

namespace {
const QString kFailureReason = QStringLiteral("HTTP 404 from the package server");
const QString kLogLine
    = QStringLiteral("Log: /home/anna/.cache/Kavro Photo Editor/logs/setup-20250301-101500-123-4242.log");
} // namespace

void TestScreenshots::initTestCase()
{
    m_platformFace = QFontInfo(QApplication::font()).family();
    // The font as the program sets it (no ./font.ttf here: the platform's own).
    applyApplicationFont();
    QCOMPARE(QFontInfo(QApplication::font()).family(), m_platformFace);
    qInfo().noquote() << "face:" << m_platformFace;

    m_window = new MainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // A stable folder for the pictures instead of the test's sandbox path.
    auto *settingPage = m_window->findChild<SetupSettingPageWidget *>(QStringLiteral("settingPage"));
    QVERIFY(settingPage);
    settingPage->setInstallPath(QStringLiteral("/home/anna/Kavro Photo Editor"));
    settingPage->recheckInstallPath();
    // The install page part way through the download: 47 of 114 MB at a
    // steady 4 MB/s, on a clock of its own so the picture stays the same.
    auto *installPage = m_window->findChild<InstallPageWidget *>(QStringLiteral("installPage"));
    QVERIFY(installPage);
    installPage->setClock([this] { return m_now; });
    installPage->setStage(InstallSession::Stage::Downloading);
    for (m_now = 0; m_now <= 6000; m_now += 500) {
        installPage->setDownloadBytes(23'000'000 + m_now * 4'000, 114'000'000);
        installPage->sampleDownload();
    }
    installPage->onProgress(43);
    QCOMPARE(installPage->status().text(),
        QStringLiteral("Downloading 47.0 of 114 MB \u00b7 4.0 MB/s \u00b7 about 17 s left"));
}

QImage TestScreenshots::grabPage(int index)
{
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    if (!stack)
        return QImage();
    stack->setCurrentIndex(index);
    QCoreApplication::processEvents();
    return picture(m_window);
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
    QCOMPARE(image.size(), QSize(677, 489) * m_window->devicePixelRatio());
    QVERIFY(save(image, file));

    const QStringList clipped = clippedTexts(m_window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
    for (const QLabel *label : m_window->findChildren<QLabel *>())
        QCOMPARE(QFontInfo(label->font()).family(), m_platformFace);

    const qreal ratio = m_window->devicePixelRatio();
    auto scaled = [ratio](const QRect &r) {
        return QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
    };

    // The translucent margin stays transparent; the panel is opaque.
    QCOMPARE(colourAt(image, QPoint(0, 0)).alpha(), 0);
    auto *title = m_window->findChild<QWidget *>(QStringLiteral("titleWidget"));
    QVERIFY(title);
    QCOMPARE(averageColour(image, scaled(areaOf(title, m_window)).adjusted(8, 4, -80, -4)).name(),
        QStringLiteral("#333438"));

    auto *page = m_window->findChild<QWidget *>(pageName);
    QVERIFY(page);
    QVERIFY(page->isVisible());
    auto *next = page->findChild<QPushButton *>(QStringLiteral("btnNext"));
    QVERIFY(next);
    // The install page's button waits, and looks it.
    const QColor button = colourAt(image, scaled(areaOf(next, m_window)).topLeft() + QPoint(6, 16) * ratio);
    QCOMPARE(button.name(), next->isEnabled() ? QStringLiteral("#2c7dfa") : QStringLiteral("#2b3345"));

    // Pages with a banner show artwork there, not the panel colour or red.
    const QRect banner = scaled(QRect(page->mapTo(m_window, QPoint(0, 0)), QSize(594, 240)));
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
        << QStringList { QStringLiteral("cannot reach the download server: connection refused"), kLogLine };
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
    auto *box = new MessageBoxDialog(m_window);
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
    const QStringList clipped = clippedTexts(box);
    box->hide();
    box->deleteLater();
    QVERIFY(!image.isNull());
    QVERIFY(save(image, file));
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));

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

// The window as it is left by a failed download: the install page says why
// in its status line, and the failure box over it offers Retry and Quit.
void TestScreenshots::failureOverTheWindow()
{
    auto *installPage = m_window->findChild<InstallPageWidget *>(QStringLiteral("installPage"));
    installPage->setStage(InstallSession::Stage::Failed, kFailureReason);
    QImage image = grabPage(2);
    QCOMPARE(installPage->status().text(), QStringLiteral("Installation failed: ") + kFailureReason);

    auto *box = new MessageBoxDialog(m_window);
    box->setIcon(QPixmap(QStringLiteral(":/images/messagebox-warning-icon.png")));
    box->setContent(QStringLiteral("Installation failed"));
    box->setBlueButtonText(QStringLiteral("Retry"));
    box->setGrayButtonText(QStringLiteral("Quit"));
    box->setDetails({ kFailureReason, kLogLine });
    box->setWindowModality(Qt::WindowModal);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // Where the box stands over the window, as the screen would show it.
    box->move(m_window->geometry().center() - box->rect().center());
    QCoreApplication::processEvents();
    {
        QPainter painter(&image);
        painter.drawImage(box->geometry().topLeft() - m_window->geometry().topLeft(), picture(box));
    }
    const QStringList clipped = clippedTexts(box) + clippedTexts(m_window);
    box->hide();
    box->deleteLater();
    QVERIFY(save(image, QStringLiteral("3-install-failed.png")));
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
    // The box's dark panel covers the window's middle.
    QCOMPARE(colourAt(image, QPoint(image.width() / 2, image.height() / 2 + 50)).name(),
        QStringLiteral("#1e1e1e"));
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
