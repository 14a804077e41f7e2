// The wizard's embedded resources: every ":/" path that the user interface
// code or a style sheet names must exist and load, the artwork must have the
// sizes the layout is drawn for, and the style sheets must give the selectors
// the code relies on (btnType, stepType, object names) their look.

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStyle>
#include <QSvgRenderer>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QXmlStreamReader>

namespace {

// The macro comes from the build and points at the ui/ source tree. The tests read sources, forms
// and the qrc file from disk there, and read compiled resources through ":/".
const QString kUiSourceDir = QStringLiteral(KAVRO_UI_SOURCE_DIR);
const QString kResourceDir = kUiSourceDir + QStringLiteral("/resources");

// The seven style sheets. They seed requiredPaths and are the input to both the URL scan and the
// parse test.
const QStringList kStyleSheets = {
    QStringLiteral(":/qss/mainwindow.qss"),
    QStringLiteral(":/qss/licensepage.qss"),
    QStringLiteral(":/qss/settingpage.qss"),
    QStringLiteral(":/qss/installpage.qss"),
    QStringLiteral(":/qss/finishpage.qss"),
    QStringLiteral(":/qss/stepwidget.qss"),
    QStringLiteral(":/qss/messagebox.qss"),
};

// The paths the wizard is built around, whether or not the code that uses
// them is already there.
QStringList requiredPaths()
{
    // Starts from the style sheets, then adds the licence, the tray icon, the message box icons,
    // the banner and the two step arrows.
    QStringList paths = kStyleSheets;
    paths << QStringLiteral(":/license/license.htm") << QStringLiteral(":/images/install_ico.ico")
          << QString::fromUtf8(":/images/退出.png") << QStringLiteral(":/images/messagebox-question-icon.png")
          << QStringLiteral(":/images/messagebox-warning-icon.png")
          << QStringLiteral(":/images/win_kavro_home.jpg") << QStringLiteral(":/images/arrow-finish.svg")
          << QStringLiteral(":/images/arrow-unfinish.svg");
    // The carousel images are numbered 1 to 5.
    for (int i = 1; i <= 5; ++i)
        paths << QStringLiteral(":/images/win_kavro_Carousel_%1.jpg").arg(i);
    return paths;
}

QString readText(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields an empty string, and callers treat that as blank
    // content. Bytes are decoded as UTF-8.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Every resource path named by a source file of ui/: string literals in C++
// code and forms (the style-sheet helpers take the path without the leading
// colon), and url(...) references in the style sheets.
QMap<QString, QString> pathsNamedBySources()
{
    // The path must sit between a quote or '>' and a quote or '<', may have a leading colon, and
    // must start in one of the four resource folders. For example,
    // `<normaloff>:/images/a.png</normaloff>` in a form and the literal "/qss/b.qss" in C++ both
    // capture the part starting at the slash.
    static const QRegularExpression literal(
        QStringLiteral("[\">]:?(/(?:qss|images|license|translation)/[^\"<]+)[\"<]"));
    // Style sheets are scanned for url(...) with optional quotes and an optional colon;
    // url(:/images/a.svg) captures "/images/a.svg".
    static const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?:?(/[^\"')]+)[\"']?\\s*\\)"));
    // Only the first file that names a path is recorded. QMap keeps its keys sorted, so the data
    // rows built from it come out in path order.
    QMap<QString, QString> found; // resource path -> first file naming it
    QDirIterator it(kUiSourceDir,
        { QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui"), QStringLiteral("*.qss") },
        QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Files under resources/tools are not part of the wizard's sources and are skipped.
        if (file.contains(QLatin1String("/resources/tools/")))
            continue;
        const QString text = readText(file);
        // .qss files are scanned for url() references and every other file for string literals.
        const QRegularExpression &pattern = file.endsWith(QLatin1String(".qss")) ? url : literal;
        auto matches = pattern.globalMatch(text);
        while (matches.hasNext()) {
            // The colon is put back, so a match with or without it in the source becomes the same
            // ":/..." key.
            const QString path = QLatin1Char(':') + matches.next().captured(1).trimmed();
            if (!found.contains(path))
                found.insert(path, QDir(kUiSourceDir).relativeFilePath(file));
        }
    }
    return found;
}

QStringList qrcEntries()
{
    // The qrc file is read from the source tree, not from the compiled resources.
    QFile file(kResourceDir + QStringLiteral("/resources.qrc"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("file"))
            entries << xml.readElementText();
    }
    return entries;
}

// Checks that a resource is there and that its content can be used.
QString loadProblem(const QString &path)
{
    // Returns an empty string when the resource is usable, or otherwise a short reason. The checks
    // run in order: existence, opening, non-empty content, then a check chosen by suffix.
    QFile file(path);
    if (!file.exists())
        return QStringLiteral("missing");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return QStringLiteral("empty");
    const QString suffix = QFileInfo(path).suffix().toLower();
    // SVGs are validated by parsing them with QSvgRenderer.
    if (suffix == QLatin1String("svg")) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid())
            return QStringLiteral("not a valid SVG image");
    } else if (QImageReader::supportedImageFormats().contains(suffix.toLatin1())) {
        QImageReader reader(path);
        if (reader.read().isNull())
            return QStringLiteral("image does not load: ") + reader.errorString();
    } else {
        // Every other suffix, such as .qss, .htm or .ts, must be valid UTF-8. The decoder records
        // any invalid sequence, and hasError reports it after the whole buffer is decoded.
        auto decode = QStringDecoder(QStringDecoder::Utf8);
        const QString text = decode(bytes);
        if (decode.hasError())
            return QStringLiteral("not UTF-8 text");
        // Text made only of whitespace counts as blank, just as an empty file does.
        if (text.trimmed().isEmpty())
            return QStringLiteral("blank");
    }
    return QString();
}

QRgb pixelAt(QWidget *widget, const QPoint &at)
{
    // grab renders the widget with its children into a pixmap; the point is in widget coordinates.
    return widget->grab().toImage().pixel(at);
}

QString colourName(QRgb rgb)
{
    // Produces an upper-case "#RRGGBB" string, so it compares exactly with data colours written
    // like "#2C7DFA".
    return QColor(rgb).name(QColor::HexRgb).toUpper();
}

// Collects the style-sheet parser's complaints while a sheet is applied.
QStringList styleWarnings;
// Keeps only warning-level messages that mention "stylesheet", ignoring case; every other message
// is dropped while this handler is installed.
void collectStyleWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
        styleWarnings << message;
}

} // namespace

// Slots are declared here and defined below, and they run in this order.
class TestResources : public QObject {
    Q_OBJECT

private slots:
    void everyQrcEntryIsCompiledIn();
    void everyResourceFileIsListedInTheQrc();
    void everyPathNamedByTheCodeLoads_data();
    void everyPathNamedByTheCodeLoads();
    void everyStyleSheetUrlLoads_data();
    void everyStyleSheetUrlLoads();
    void styleSheetsParseWithoutWarnings_data();
    void styleSheetsParseWithoutWarnings();
    void rasterSizes_data();
    void rasterSizes();
    void svgSizes_data();
    void svgSizes();
    void trayIconHoldsFourSizes();
    void documentsAreWrittenForTheProduct_data();
    void documentsAreWrittenForTheProduct();
    void translationCatalogueIsComplete();
    void styleRulesGiveTheirLook_data();
    void styleRulesGiveTheirLook();
    void stepLabelsFollowStepType();
    void btnTypeSetAfterShowNeedsPolish();
};

void TestResources::everyQrcEntryIsCompiledIn()
{
    const QStringList entries = qrcEntries();
    // Requires at least 33 entries. A missing or unreadable qrc yields zero entries and fails
    // here, not in the loop.
    QVERIFY2(entries.size() >= 33, qPrintable(QStringLiteral("qrc lists %1 files").arg(entries.size())));
    for (const QString &entry : entries)
        QVERIFY2(QFile::exists(QStringLiteral(":/") + entry), qPrintable(entry));
}

// Checks the opposite direction: every file on disk under the four resource folders must appear in
// the qrc under its exact relative path.
void TestResources::everyResourceFileIsListedInTheQrc()
{
    const QStringList entries = qrcEntries();
    const QSet<QString> listed(entries.cbegin(), entries.cend());
    for (const char *folder : { "qss", "images", "license", "translation" }) {
        QDirIterator it(kResourceDir + QLatin1Char('/') + QLatin1String(folder), QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = QDir(kResourceDir).relativeFilePath(it.next());
            QVERIFY2(
                listed.contains(relative), qPrintable(relative + QStringLiteral(" is not in resources.qrc")));
        }
    }
}

void TestResources::everyPathNamedByTheCodeLoads_data()
{
    QTest::addColumn<QString>("path");
    // Paths found in the sources keep the file that named them as their label. Required paths that
    // no source names are added with the label "wizard layout".
    QMap<QString, QString> paths = pathsNamedBySources();
    for (const QString &path : requiredPaths())
        if (!paths.contains(path))
            paths.insert(path, QStringLiteral("wizard layout"));
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        QTest::addRow("%s (%s)", qPrintable(it.key()), qPrintable(it.value())) << it.key();
}

void TestResources::everyPathNamedByTheCodeLoads()
{
    QFETCH(QString, path);
    const QString problem = loadProblem(path);
    QVERIFY2(problem.isEmpty(), qPrintable(path + QStringLiteral(": ") + problem));
}

// Unlike pathsNamedBySources, this reads the compiled sheets through ":/" and keeps the colon in
// the capture. That lets the test below reject a url that is not a resource path.
void TestResources::everyStyleSheetUrlLoads_data()
{
    QTest::addColumn<QString>("path");
    static const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?([^\"')]+)[\"']?\\s*\\)"));
    int rows = 0;
    for (const QString &sheet : kStyleSheets) {
        auto matches = url.globalMatch(readText(sheet));
        while (matches.hasNext()) {
            const QString path = matches.next().captured(1).trimmed();
            QTest::addRow("%s in %s", qPrintable(path), qPrintable(sheet)) << path;
            ++rows;
        }
    }
    // The sheets name the title-bar states, the logos, the banner and the check mark.
    QVERIFY(rows >= 13);
}

void TestResources::everyStyleSheetUrlLoads()
{
    QFETCH(QString, path);
    QVERIFY2(
        path.startsWith(QLatin1String(":/")), qPrintable(path + QStringLiteral(" is not a resource path")));
    const QString problem = loadProblem(path);
    QVERIFY2(problem.isEmpty(), qPrintable(path + QStringLiteral(": ") + problem));
}

void TestResources::styleSheetsParseWithoutWarnings_data()
{
    QTest::addColumn<QString>("sheet");
    for (const QString &sheet : kStyleSheets)
        QTest::newRow(qPrintable(sheet)) << sheet;
}

void TestResources::styleSheetsParseWithoutWarnings()
{
    QFETCH(QString, sheet);
    const QString text = readText(sheet);
    // An empty or unreadable sheet fails here, before the parse check.
    QVERIFY2(!text.trimmed().isEmpty(), qPrintable(sheet));

    styleWarnings.clear();
    // The previous handler is kept so it can be put back afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(collectStyleWarnings);
    {
        // A blue-typed button, a label and a line edit give the sheet's selectors something to
        // match. btnType is set before the first polish so the attribute selectors apply.
        QWidget root;
        root.setStyleSheet(text);
        auto *button = new QPushButton(QStringLiteral("Next"), &root);
        button->setProperty("btnType", QStringLiteral("blue"));
        new QLabel(QStringLiteral("Welcome"), &root);
        new QLineEdit(&root);
        // Polishing and grabbing force the sheet to be parsed and applied, which is when the
        // parser warns. The scope also destroys the widgets before the handler is removed.
        root.ensurePolished();
        root.grab();
    }
    // The handler is restored before the check, because a failing QVERIFY returns at once and
    // would otherwise leave it installed.
    qInstallMessageHandler(previous);
    QVERIFY2(styleWarnings.isEmpty(), qPrintable(styleWarnings.join(QLatin1Char('\n'))));
}

void TestResources::rasterSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (int i = 1; i <= 5; ++i) {
        const QString path = QStringLiteral(":/images/win_kavro_Carousel_%1.jpg").arg(i);
        // All five carousel images and the home banner share one size, 1180x480.
        QTest::newRow(qPrintable(path)) << path << QSize(1180, 480);
    }
    QTest::newRow("home banner") << QStringLiteral(":/images/win_kavro_home.jpg") << QSize(1180, 480);
    QTest::newRow("question icon") << QStringLiteral(":/images/messagebox-question-icon.png")
                                   << QSize(112, 96);
    QTest::newRow("warning icon") << QStringLiteral(":/images/messagebox-warning-icon.png") << QSize(112, 96);
    QTest::newRow("tray menu quit icon") << QString::fromUtf8(":/images/退出.png") << QSize(16, 16);
}

void TestResources::rasterSizes()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    // Icons are drawn on the dark panel: they need real transparency.
    if (path.endsWith(QLatin1String(".png"))) {
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }
}

void TestResources::svgSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // Expects two logos at 61x24, two step arrows at 10x10, eight title-bar buttons at 16x16, and
    // the check mark at 16x16.
    for (const char *name : { "logo-white", "logo-black" })
        QTest::newRow(name) << QStringLiteral(":/images/%1.svg").arg(QLatin1String(name)) << QSize(61, 24);
    for (const char *name : { "arrow-finish", "arrow-unfinish" })
        QTest::newRow(name) << QStringLiteral(":/images/%1.svg").arg(QLatin1String(name)) << QSize(10, 10);
    for (const char *button : { "min", "close" })
        for (const char *state : { "normal", "hover", "pressed", "disabled" }) {
            // Two buttons times four states; for example "min" and "hover" give
            // ":/images/min-hover.svg".
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(button), QLatin1String(state));
            QTest::newRow(qPrintable(name)) << QStringLiteral(":/images/%1.svg").arg(name) << QSize(16, 16);
        }
    QTest::newRow("checked") << QStringLiteral(":/images/checked.svg") << QSize(16, 16);
}

void TestResources::svgSizes()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QSvgRenderer renderer(path);
    QVERIFY2(renderer.isValid(), qPrintable(path));
    // defaultSize comes from the SVG's own width, height or viewBox, so this checks the size
    // declared in the file.
    QCOMPARE(renderer.defaultSize(), size);

    // Something visible must be drawn.
    QImage image(size * 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128;
    QVERIFY2(opaque > 8, qPrintable(path));
}

void TestResources::trayIconHoldsFourSizes()
{
    const QString path = QStringLiteral(":/images/install_ico.ico");
    // The "ico" format is given explicitly rather than detected, so the ICO plugin must be
    // available.
    QImageReader reader(path, "ico");
    // The file must hold exactly four images; jumpToImage then reads each one in turn.
    QCOMPARE(reader.imageCount(), 4);
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // Each image must be square, 32 bits deep and carry alpha.
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(image.depth(), 32);
        // Transparent corners, opaque centre: a real 32-bit icon, not a filled square.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2 + 1)), 255);
        sizes << image.width();
    }
    // The sizes are sorted first, so the order of images inside the file does not matter.
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, QList<int>({ 16, 32, 48, 256 }));

    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    // The icon built from the file must also offer the 256x256 image.
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
}

void TestResources::documentsAreWrittenForTheProduct_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("minimumLength");
    QTest::newRow("licence") << QStringLiteral(":/license/license.htm")
                             << QString::fromUtf8("Kavro Photo Editor — End User License Agreement") << 12000;
    QTest::newRow("privacy policy") << QStringLiteral(":/license/privacy.htm")
                                    << QString::fromUtf8("Kavro Photo Editor — Privacy Policy") << 4000;
}

void TestResources::documentsAreWrittenForTheProduct()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(int, minimumLength);
    // loadProblem first confirms that the file exists and is non-blank UTF-8, before the HTML is
    // parsed.
    QVERIFY2(loadProblem(path).isEmpty(), qPrintable(loadProblem(path)));

    QTextDocument document;
    // The HTML is parsed and compared as plain text, so markup counts neither toward the title
    // match nor toward the minimum length.
    document.setHtml(readText(path));
    const QString plain = document.toPlainText();
    // The title must be the very first text of the document.
    QVERIFY(plain.startsWith(title));
    QVERIFY2(plain.size() >= minimumLength, qPrintable(QString::number(plain.size())));
    QVERIFY(plain.contains(QLatin1String("Kavro Software Ltd.")));
    // Any of these words, in any letter case, fails the row.
    for (const char *unfinished : { "lorem", "ipsum", "TODO", "TBD", "placeholder", "XXX", "your company" })
        QVERIFY2(!plain.contains(QLatin1String(unfinished), Qt::CaseInsensitive), unfinished);
}

void TestResources::translationCatalogueIsComplete()
{
    // The catalogue is read from the compiled resources, so it must be listed in the qrc as well.
    QFile file(QStringLiteral(":/translation/kavro_zh_CN.ts"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int messages = 0;
    QString language;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The language is taken from the root TS element's attribute.
        if (xml.name() == QLatin1String("TS"))
            language = xml.attributes().value(QLatin1String("language")).toString();
        if (xml.name() == QLatin1String("translation")) {
            // readElementText consumes the element, and each translation must hold non-whitespace
            // text.
            QVERIFY(!xml.readElementText().trimmed().isEmpty());
            ++messages;
        }
    }
    // The loop also stops at a parse error, so the error state is checked after it.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(language, QStringLiteral("zh_CN"));
    QVERIFY(messages >= 20);
}

// One widget styled by one sheet in one state, and the colour a pixel of it
// must have.
void TestResources::styleRulesGiveTheirLook_data()
{
    // Columns: the sheet to apply; the kind of widget; its object name; an optional btnType; the
    // state (empty, "disabled", "hovered" or "focused"); the widget size; a widget-local pixel;
    // and the expected colour.
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("btnType");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("colour");

    // The helper converts the C strings into one data row, which keeps each case on one call.
    auto look = [](const char *row, const char *sheet, const char *kind, const char *objectName,
                    const char *btnType, const char *state, QSize size, QPoint at, const char *colour) {
        QTest::newRow(row) << QString::fromLatin1(sheet) << QString::fromLatin1(kind)
                           << QString::fromLatin1(objectName) << QString::fromLatin1(btnType)
                           << QString::fromLatin1(state) << size << at << QString::fromLatin1(colour);
    };
    const char *main = ":/qss/mainwindow.qss";
    const char *settings = ":/qss/settingpage.qss";
    look("blue button", main, "button", "btnNext", "blue", "", { 100, 32 }, { 8, 16 }, "#2C7DFA");
    // Edge rows sample near x = 0 or 1; the same point is expected to change colour in the
    // matching "focus ring" or "focus" row.
    look("blue button edge", main, "button", "btnNext", "blue", "", { 100, 32 }, { 1, 16 }, "#2C7DFA");
    look("blue button disabled", main, "button", "btnNext", "blue", "disabled", { 100, 32 }, { 8, 16 },
        "#2B3345");
    look("blue button focus ring", main, "button", "btnNext", "blue", "focused", { 100, 32 }, { 1, 16 },
        "#E6F0FF");
    look("gray button", main, "button", "btnBack", "gray", "", { 100, 32 }, { 8, 16 }, "#262626");
    look("gray button border", main, "button", "btnBack", "gray", "", { 100, 32 }, { 0, 16 }, "#333438");
    look("gray button disabled", main, "button", "btnBack", "gray", "disabled", { 100, 32 }, { 8, 16 },
        "#2F2F2F");
    look("gray button focus ring", main, "button", "btnBack", "gray", "focused", { 100, 32 }, { 1, 16 },
        "#2C7DFA");
    look("minimise hover", main, "button", "btnMin", "", "hovered", { 32, 32 }, { 3, 12 }, "#45474D");
    look("close hover is red", main, "button", "btnClose", "", "hovered", { 32, 32 }, { 3, 12 }, "#E5484D");
    look("title button focus", main, "button", "btnClose", "", "focused", { 32, 32 }, { 3, 12 }, "#2D4F86");
    look("window panel", main, "widget", "centerWidget", "", "", { 594, 421 }, { 297, 200 }, "#1E1E1E");
    look("title strip", main, "widget", "titleWidget", "", "", { 594, 24 }, { 297, 12 }, "#333438");
    look("message box panel", ":/qss/messagebox.qss", "widget", "centralWidget", "", "", { 460, 160 },
        { 230, 80 }, "#1E1E1E");
    look("directory field", settings, "lineedit", "lediPath", "", "", { 422, 32 }, { 4, 16 }, "#181818");
    look("check box ticked", main, "checkbox-checked", "checkStartApp", "", "", { 131, 18 }, { 2, 9 },
        "#2C7DFA");
    look("check box unticked", main, "checkbox", "checkStartApp", "", "", { 131, 18 }, { 0, 9 }, "#DADBDC");
    look("check box focus ring", main, "checkbox", "checkStartApp", "", "focused", { 131, 18 }, { 18, 9 },
        "#8AB8FF");
    look("directory field border", settings, "lineedit", "lediPath", "", "", { 422, 32 }, { 0, 16 },
        "#333438");
    look("directory field focus", settings, "lineedit", "lediPath", "", "focused", { 422, 32 }, { 0, 16 },
        "#2C7DFA");
    look("licence text focus", ":/qss/licensepage.qss", "browser", "textBrowser", "", "focused", { 200, 100 },
        { 0, 50 }, "#2C7DFA");
}

void TestResources::styleRulesGiveTheirLook()
{
    QFETCH(QString, sheet);
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(QString, btnType);
    QFETCH(QString, state);
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QFETCH(QString, colour);

    QWidget root;
    // The sheet is set on the parent and cascades to the child, where the selectors match by
    // object name and btnType.
    root.setStyleSheet(readText(sheet));
    QWidget *widget = nullptr;
    // "checkbox" and "checkbox-checked" both create a check box, ticked only for the second. Any
    // unknown kind, such as "widget", creates a plain QWidget.
    if (kind == QLatin1String("button"))
        widget = new QPushButton(&root);
    else if (kind == QLatin1String("lineedit"))
        widget = new QLineEdit(&root);
    else if (kind == QLatin1String("browser"))
        widget = new QTextBrowser(&root);
    else if (kind.startsWith(QLatin1String("checkbox"))) {
        auto *box = new QCheckBox(QStringLiteral("Open Kavro"), &root);
        box->setChecked(kind.endsWith(QLatin1String("-checked")));
        widget = box;
    } else
        widget = new QWidget(&root);
    // The name and property are set before anything shows or grabs the widget, so its first polish
    // already matches them.
    widget->setObjectName(objectName);
    if (!btnType.isEmpty())
        widget->setProperty("btnType", btnType);
    widget->setEnabled(state != QLatin1String("disabled"));
    // Fixing both sizes to the same value lets the widget fill its parent.
    widget->setFixedSize(size);
    root.resize(size);
    if (state == QLatin1String("hovered")) {
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Two moves: a pointer already at the first point moves nowhere.
        QTest::mouseMove(widget, QPoint(size.width() / 2, 2));
        QTest::mouseMove(widget, QPoint(size.width() / 2 + 1, 3));
        // Hover is confirmed by polling underMouse until it is true or the QTRY timeout runs out.
        QTRY_VERIFY(widget->underMouse());
    }
    if (state == QLatin1String("focused")) {
        root.show();
        root.activateWindow();
        // Focus can only be given inside the active window, so the test waits for activation
        // first.
        QVERIFY(QTest::qWaitForWindowActive(&root));
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
    }

    // The comparison is retried because a state change may repaint later; each attempt grabs the
    // widget again.
    QTRY_COMPARE(colourName(pixelAt(widget, at)), colour);
}

void TestResources::stepLabelsFollowStepType()
{
    QWidget root;
    // Only stepwidget.qss applies. One label is marked "finished", one "normal", and the third has
    // no stepType.
    root.setStyleSheet(readText(QStringLiteral(":/qss/stepwidget.qss")));
    auto *reached = new QLabel(QStringLiteral("Welcome"), &root);
    reached->setProperty("stepType", QStringLiteral("finished"));
    auto *ahead = new QLabel(QStringLiteral("Options"), &root);
    ahead->setProperty("stepType", QStringLiteral("normal"));
    auto *unset = new QLabel(QStringLiteral("Install"), &root);
    // Polishing the parent and then each label applies the sheet to their palettes and fonts
    // without showing anything.
    root.ensurePolished();
    for (QLabel *label : { reached, ahead, unset })
        label->ensurePolished();

    QCOMPARE(reached->palette().color(QPalette::WindowText).name().toUpper(), QStringLiteral("#FFFFFF"));
    QCOMPARE(ahead->palette().color(QPalette::WindowText).name().toUpper(), QStringLiteral("#7E838E"));
    // A label without stepType gets the same colour as one marked "normal".
    QCOMPARE(unset->palette().color(QPalette::WindowText).name().toUpper(), QStringLiteral("#7E838E"));
    QCOMPARE(reached->font().pixelSize(), 12);
}

// The code sets btnType before the first show and polishes explicitly: a
// property set later changes nothing until the button is polished again.
void TestResources::btnTypeSetAfterShowNeedsPolish()
{
    QWidget root;
    root.setStyleSheet(readText(QStringLiteral(":/qss/mainwindow.qss")));
    auto *button = new QPushButton(&root);
    button->setFixedSize(100, 32);
    root.resize(100, 32);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // The colour of the button before btnType is set; it must not already be the blue colour.
    const QString unstyled = colourName(pixelAt(button, QPoint(8, 16)));
    QVERIFY(unstyled != QLatin1String("#2C7DFA"));

    button->setProperty("btnType", QStringLiteral("blue"));
    // The property alone leaves the rendering unchanged.
    QCOMPARE(colourName(pixelAt(button, QPoint(8, 16))), unstyled);

    // Re-polishing makes the style evaluate the selectors again, and the btnType="blue" rule then
    // applies.
    button->style()->polish(button);
    QCOMPARE(colourName(pixelAt(button, QPoint(8, 16))), QStringLiteral("#2C7DFA"));
}

// The moc include is needed because TestResources is declared in this .cpp file.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
