#include "humanunits.h"

#include <algorithm>
#include <cmath>

namespace {

struct Unit {
    qint64 bytes;
    const char *name;
};

constexpr Unit kKilo { 1000, "kB" };
constexpr Unit kMega { 1000 * 1000, "MB" };
constexpr Unit kGiga { 1000 * 1000 * 1000, "GB" };
constexpr Unit kTera { qint64(1000) * 1000 * 1000 * 1000, "TB" };

// The unit a figure reads best in: at least 1 of it (bytes count as kB).
Unit unitFor(double bytes)
{
    for (const Unit &unit : { kTera, kGiga, kMega })
        if (bytes >= double(unit.bytes))
            return unit;
    return kKilo;
}

// bytes in unit, one decimal below 100 of it, whole above; cut, not
// rounded (counted in whole numbers, so no binary fraction tips it over).
QString figure(qint64 bytes, const Unit &unit)
{
    if (bytes <= 0)
        return QStringLiteral("0");
    const qint64 tenths = bytes * 10 / unit.bytes;
    if (tenths >= 1000)
        return QString::number(tenths / 10);
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

// The same, rounded: for estimates, which are neither more nor less true cut.
QString estimate(double value)
{
    const double tenths = std::round(value * 10) / 10;
    if (tenths >= 100)
        return QString::number(std::round(value), 'f', 0);
    return QString::number(tenths, 'f', 1);
}

} // namespace

QString HumanUnits::space(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    if (bytes < kGiga.bytes)
        return QString::number(bytes / kMega.bytes) + QStringLiteral(" MB");
    const Unit unit = bytes < kTera.bytes ? kGiga : kTera;
    const qint64 tenths = bytes * 10 / unit.bytes;
    return QStringLiteral("%1.%2 %3").arg(tenths / 10).arg(tenths % 10).arg(QLatin1String(unit.name));
}

QString HumanUnits::partOf(qint64 part, qint64 whole)
{
    whole = std::max<qint64>(whole, 0);
    const Unit unit = unitFor(double(whole));
    return figure(std::clamp<qint64>(part, 0, whole), unit) + QStringLiteral(" of ") + figure(whole, unit)
        + QLatin1Char(' ') + QLatin1String(unit.name);
}

QString HumanUnits::amount(qint64 bytes)
{
    const Unit unit = unitFor(double(bytes));
    return figure(bytes, unit) + QLatin1Char(' ') + QLatin1String(unit.name);
}

QString HumanUnits::rate(double bytesPerSecond)
{
    const double value = std::max(bytesPerSecond, 0.0);
    const Unit unit = unitFor(value);
    return estimate(value / double(unit.bytes)) + QLatin1Char(' ') + QLatin1String(unit.name)
        + QStringLiteral("/s");
}

QString HumanUnits::duration(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}
