#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QPainterPath;
class QPixmap;
class QWidget;

// Loads Qt style sheets from the embedded resources and applies them.
// A path such as "/qss/mainwindow.qss" names the resource ":/qss/mainwindow.qss".
class CUseStyleSheetBase {
public:
    // The sheet's text, or an empty string (a warning is logged when the file cannot be read).
    static QString loadStyleSheet(const QString &path);
    // The texts of the listed sheets in order, each distinct path read once.
    static QString loadStyleSheets(const QStringList &paths);

    // True when a non-empty sheet was applied.
    static bool setWidgetStyleSheet(QWidget *widget, const QString &path);
    static bool setWidgetStyleSheets(QWidget *widget, const QStringList &paths);
    static bool setAppStyleSheet(QApplication *app, const QString &path);
    static bool setAppStyleSheets(QApplication *app, const QStringList &paths);

protected:
    // What the frameless bases share: the whole widget is the drag area, and
    // the style-sheet background (plus an optional pixmap over it) is painted
    // by hand, because a plain QWidget subclass draws none unless asked to.
    static QPainterPath wholeArea(const QWidget *widget);
    static void paintStyledBackground(QWidget *widget, const QPixmap &background);
};
