/*
 * Reads the demo's product name, version and two channel names from Resources/Config.ini under the
 * application directory and shows them in one window. DemoInfo::read falls back to a fixed product
 * name and the build's version when keys are missing, while absent channels stay empty strings.
 * DemoWindow lays out the name as a large bold title, the three values as mouse-selectable labels
 * with object names, an explanatory note and a Quit button that closes the window.
 */
#include "demowindow.h"

#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

DemoInfo DemoInfo::read(const QString &appDir)
{
    // A missing file or key does not fail; the defaults below apply.
    const QSettings config(QDir(appDir).filePath(QStringLiteral("Resources/Config.ini")),
                           QSettings::IniFormat);
    DemoInfo info;
    info.productName = config.value(QStringLiteral("app/name"), QStringLiteral("Kavro Photo Editor")).toString();
    info.version = config.value(QStringLiteral("app/version"), QStringLiteral(KAVRO_DEMO_VERSION)).toString();
    info.pubChannel = config.value(QStringLiteral("pub_channel/name")).toString();
    info.subChannel = config.value(QStringLiteral("sub_channel/name")).toString();
    return info;
}

QString DemoInfo::summary() const
{
    // Empty channels appear with nothing after "=", unlike the window, which shows "(none)".
    return QStringLiteral("%1 %2 pub_channel=%3 sub_channel=%4")
        .arg(productName, version, pubChannel, subChannel);
}

namespace {
QString orNone(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("(none)") : value;
}
}

DemoWindow::DemoWindow(const DemoInfo &info, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(info.productName);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(info.productName, this);
    // Object names let the labels and the button be found by name from outside the widget.
    title->setObjectName(QStringLiteral("lblProduct"));
    QFont titleFont = title->font();
    // Doubles the default point size for the title.
    titleFont.setPointSize(titleFont.pointSize() * 2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *form = new QFormLayout;
    // Captures form and this by reference; it is only called inside this constructor, while both
    // exist.
    auto addRow = [&](const QString &label, const QString &value, const QString &name) {
        auto *field = new QLabel(value, this);
        field->setObjectName(name);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, field);
    };
    addRow(tr("Version:"), info.version, QStringLiteral("lblVersion"));
    addRow(tr("Publishing channel:"), orNone(info.pubChannel), QStringLiteral("lblPubChannel"));
    addRow(tr("Sub-channel:"), orNone(info.subChannel), QStringLiteral("lblSubChannel"));
    layout->addLayout(form);

    auto *note = new QLabel(tr("This is the demo application of Kavro Setup. While it runs, "
                               "the uninstaller waits for it to be closed."), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto *quit = new QPushButton(tr("Quit"), this);
    quit->setObjectName(QStringLiteral("btnQuit"));
    // Closing the only window ends the event loop, because main sets quitOnLastWindowClosed.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(quit, 0, Qt::AlignRight);
    resize(420, 220);
}
