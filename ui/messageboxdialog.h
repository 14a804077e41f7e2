#pragma once

#include "cusestylesheetdialogbase.h"

#include <QStringList>

namespace Ui {
class MessageBoxDialog;
}

// The wizard's question box: an icon, one line of text and a blue and a gray
// button. It never closes itself; the caller reacts to the two click signals
// and disposes of the box.
class MessageBoxDialog : public CUseStyleSheetDialogBase {
    Q_OBJECT
public:
    explicit MessageBoxDialog(QWidget *parent = nullptr);
    ~MessageBoxDialog() override;

    void setIcon(const QPixmap &pixmap);
    void setContent(const QString &text);
    void setBlueButtonText(const QString &text);
    void setGrayButtonText(const QString &text);
    void setBlueButtonVisible(bool visible);
    void setGrayButtonVisible(bool visible);
    // Smaller lines under the content, each shown on one line: when too
    // long the first is shortened at its end, the others (paths) in their
    // middle. The whole text is the tool tip.
    void setDetails(const QStringList &lines);
    QStringList details() const { return m_detailLines; }

    // Enter presses the blue button (or the one that has the focus); Esc
    // presses the blue one, or the gray one once this is set. The box never
    // just disappears without an answer.
    void setEscapeOnGrayButton(bool gray) { m_escapeOnGray = gray; }

public slots:
    void reject() override;

signals:
    void sigBlueButtonClicked();
    void sigGrayButtonClicked();

private:
    Ui::MessageBoxDialog *ui;
    QStringList m_detailLines;
    QRect m_contentGeometry;
    bool m_escapeOnGray = false;
};
