#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

// The text each value of an enumeration is stored or shown as, written as one table of rows and
// read both ways from it, so that a new value is one row and the two directions cannot drift
// apart. Tables are short: a lookup walks the rows.
template <typename Enum>
struct EnumText {
    Enum value;
    const char *text; // UTF-8
};

// The row's text; empty for a value the table does not hold.
template <typename Enum, size_t N>
QString textOf(const EnumText<Enum> (&table)[N], Enum value)
{
    for (const EnumText<Enum> &row : table)
        if (row.value == value)
            return QString::fromUtf8(row.text);
    return QString();
}

// The value whose text is exactly `text`.
template <typename Enum, size_t N>
std::optional<Enum> valueOfText(const EnumText<Enum> (&table)[N], const QString &text)
{
    for (const EnumText<Enum> &row : table)
        if (text == QString::fromUtf8(row.text))
            return row.value;
    return std::nullopt;
}

// Every value, in the table's order.
template <typename Enum, size_t N>
QList<Enum> valuesOf(const EnumText<Enum> (&table)[N])
{
    QList<Enum> values;
    values.reserve(qsizetype(N));
    for (const EnumText<Enum> &row : table)
        values.append(row.value);
    return values;
}
