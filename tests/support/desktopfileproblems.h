#pragma once

#include <QString>

namespace kavro::test {

// What desktop-file-validate (desktop-file-utils) finds wrong with a
// desktop entry; empty when nothing.
QString desktopFileProblems(const QString &path);

} // namespace kavro::test
