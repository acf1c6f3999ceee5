#pragma once

#include <QDate>
#include <QString>

// Dates written as the user's locale writes them in its medium style ("Jan 2, 2024" in US English,
// "02.01.2024" in German, "2 janv. 2024" in French), from the locale's own patterns (ICU's), not
// a fixed English pattern. The locale is Qt's default one, which follows the environment.
namespace LocaleDates {

QString mediumDate(const QDate &date);

} // namespace LocaleDates
