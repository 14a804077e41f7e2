#pragma once

#include <QString>
#include <QWidget>

// What the demo application shows about itself, read from the
// "/Resources/Config.ini" beside its executable: the installer writes the two
// distribution channels there, the package brings the version.
struct DemoInfo {
    QString productName;
    QString version;
    QString pubChannel;
    QString subChannel;

    static DemoInfo read(const QString &appDir);
    // One line for logs and for scripts that wait for the application.
    QString summary() const;
};

// The demo application's only window.
class DemoWindow : public QWidget {
    Q_OBJECT
public:
    explicit DemoWindow(const DemoInfo &info, QWidget *parent = nullptr);
};
