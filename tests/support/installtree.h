#pragma once

#include <QString>
#include <QStringList>

namespace kavro::test {

// A fake installation of the application for uninstall tests, built on disk:
// Kavro.exe, plain files, nested folders, a hidden file, names with blanks,
// quotes, "$", "`", "&" and "%", and links (to a folder and to a file) that
// point outside the installation. Next to it lie an "outside" folder the
// links point at and a sibling folder whose name starts like the
// installation's; neither may ever be touched.
struct InstallTree {
    QString root; // the installation directory
    QString outside; // target of the links; must survive
    QString sibling; // "<root> keep"; must survive

    // Builds the tree under base (which must exist); false on any failure.
    bool create(const QString &base, const QString &installName = QStringLiteral("Kavro Photo Editor"));
};

// Every entry below dir, relative, sorted; folders end in "/", links are
// listed but not followed.
QStringList listTree(const QString &dir);

} // namespace kavro::test
