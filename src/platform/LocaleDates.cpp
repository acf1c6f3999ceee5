#include "platform/LocaleDates.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <array>

QString LocaleDates::mediumDate(const QDate &date)
{
    if (!date.isValid())
        return QString();
    const QByteArray locale = QLocale().name().toUtf8();
    // The date at noon UTC, formatted in UTC: the calendar day stays the one given.
    static const std::array<UChar, 4> utc{u'U', u'T', u'C', 0};
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat *format = udat_open(UDAT_NONE, UDAT_MEDIUM, locale.constData(), utc.data(), -1, nullptr, 0, &status);
    if (U_FAILURE(status) || !format)
        return QLocale().toString(date, QLocale::ShortFormat);
    const UDate when = UDate(QDateTime(date, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    std::array<UChar, 128> buffer{};
    const int32_t length = udat_format(format, when, buffer.data(), int32_t(buffer.size()), nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status) || length <= 0)
        return QLocale().toString(date, QLocale::ShortFormat);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), length);
}
