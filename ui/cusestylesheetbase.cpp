/*
 * Loads QSS text from the Qt resource system and applies it to one widget or to the whole
 * application. Also provides painting helpers for widgets that draw their own background. The set
 * functions return false when the target is null or the loaded text is empty, and in that case
 * they leave the current style sheet untouched.
 */
#include "cusestylesheetbase.h"

#include "uilogging.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

QString CUseStyleSheetBase::loadStyleSheet(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // Paths are resolved as resources, so "qss/main.qss" opens ":qss/main.qss".
    const QString fileName = QStringLiteral(":") + path;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file is logged and yields empty text, which the set functions report as false.
        qCWarning(lcUi).noquote() << QStringLiteral(" Failed to load QSS file! File path: %1").arg(fileName);
        return QString();
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    return text;
}

QString CUseStyleSheetBase::loadStyleSheets(const QStringList &paths)
{
    if (paths.isEmpty())
        return QString();
    QStringList unique = paths;
    // Duplicates are dropped keeping the first occurrence, so each file is appended once in the
    // order first listed. The texts are joined with no separator.
    unique.removeDuplicates();
    QString text;
    for (const QString &path : std::as_const(unique))
        text += loadStyleSheet(path);
    return text;
}

static bool applyToWidget(QWidget *widget, const QString &text)
{
    if (!text.isEmpty())
        widget->setStyleSheet(text);
    return !text.isEmpty();
}

static bool applyToApp(QApplication *app, const QString &text)
{
    if (!text.isEmpty())
        app->setStyleSheet(text);
    return !text.isEmpty();
}

bool CUseStyleSheetBase::setWidgetStyleSheet(QWidget *widget, const QString &path)
{
    if (!widget)
        return false;
    return applyToWidget(widget, loadStyleSheet(path));
}

bool CUseStyleSheetBase::setWidgetStyleSheets(QWidget *widget, const QStringList &paths)
{
    if (!widget)
        return false;
    return applyToWidget(widget, loadStyleSheets(paths));
}

bool CUseStyleSheetBase::setAppStyleSheet(QApplication *app, const QString &path)
{
    if (!app)
        return false;
    return applyToApp(app, loadStyleSheet(path));
}

bool CUseStyleSheetBase::setAppStyleSheets(QApplication *app, const QStringList &paths)
{
    if (!app)
        return false;
    return applyToApp(app, loadStyleSheets(paths));
}

QPainterPath CUseStyleSheetBase::wholeArea(const QWidget *widget)
{
    QPainterPath path;
    // The rect is in the widget's own coordinates, starting at (0,0).
    path.addRect(widget->rect());
    return path;
}

void CUseStyleSheetBase::paintStyledBackground(QWidget *widget, const QPixmap &background)
{
    QPainter painter(widget);
    QStyleOption option(1);
    option.initFrom(widget);
    // Drawing PE_Widget lets a style sheet's background and border show on a plain QWidget
    // subclass that paints itself.
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
    if (!background.isNull())
        painter.drawPixmap(widget->rect(), background);
}
