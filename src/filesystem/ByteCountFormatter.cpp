/*
 * Turns a byte count into short display text, dividing by 1000 per unit from KB up to TB;
 * withBytes words counts from zero to 999 itself and hands the rest on.
 */
#include "filesystem/ByteCountFormatter.h"

#include <cmath>

QString ByteCountFormatter::kilobytesAndUp(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    static const int decimals[] = {0, 1, 2, 2};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // The limit is 999.5 so that rounding cannot show "1000 KB": 999,500 bytes becomes 0.9995 and
    // prints as "1 MB".
    while (std::abs(value) >= 999.5 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    // Anything short of a kilobyte still shows as one.
    if (unit == 0 && value > 0 && value < 1)
        value = 1;
    QString number = QString::number(value, 'f', decimals[unit]);
    // Only zeros after a decimal point go: "1.50" becomes "1.5", while "100" stays.
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString ByteCountFormatter::withBytes(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero bytes");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes > 0 && bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    return kilobytesAndUp(bytes);
}
