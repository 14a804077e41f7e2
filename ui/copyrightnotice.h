#pragma once

#include <QString>

// The notice shown in the header of the licence, settings and finish pages.
inline QString copyrightNotice()
{
    return QStringLiteral("Copyright \u00A9 2026 Kavro");
}
