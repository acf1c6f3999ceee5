/*
 * Turns the highlighter's output into a short list of text pieces with named roles, so that tests
 * can write the expected colouring as data. highlightSegments colours a text and passes it to
 * segmentsOf, which maps each run's colour back to a role with roleOf and joins neighbours. The
 * same `dark` value has to reach both steps, since colours are looked up in that palette alone.
 */
#pragma once

#include "preview/SyntaxHighlighter.h"

#include <QString>

#include <ostream>
#include <utility>
#include <vector>

// Roles of the highlighting palette, plus the base colour.
enum class Role { Base, Keyword, String, Comment, Number, Type, Builtin, Preprocessor, Unknown };

inline const char *roleName(Role role)
{
    // Indexed by the enum's value, so the order must stay that of Role.
    static const char *names[] = {"Base", "Keyword", "String", "Comment", "Number", "Type", "Builtin", "Preprocessor", "Unknown"};
    return names[int(role)];
}

inline Role roleOf(const QColor &color, bool dark)
{
    const SyntaxHighlighter::Palette p = SyntaxHighlighter::palette(dark);
    const std::pair<QColor, Role> table[] = {
        {dark ? QColor(Qt::white) : QColor(Qt::black), Role::Base},
        {p.keywordColor, Role::Keyword}, {p.stringColor, Role::String},   {p.commentColor, Role::Comment},
        {p.numberColor, Role::Number},   {p.typeColor, Role::Type},       {p.builtinColor, Role::Builtin},
        {p.preprocessorColor, Role::Preprocessor},
    };
    // The first entry with the colour wins; two roles sharing a colour would both come back as the
    // earlier one.
    for (const auto &[c, role] : table) {
        if (c == color)
            return role;
    }
    return Role::Unknown;
}

struct Segment {
    QString text;
    Role role;
    friend bool operator==(const Segment &a, const Segment &b) { return a.text == b.text && a.role == b.role; }
};

inline std::ostream &operator<<(std::ostream &os, const Segment &s)
{
    return os << '{' << '"' << s.text.toStdString() << "\", " << roleName(s.role) << '}';
}

// The text as runs of equal role.
inline std::vector<Segment> segmentsOf(const ColoredText &colored, bool dark)
{
    std::vector<Segment> out;
    for (const ColorRun &run : colored.runs()) {
        const Role role = roleOf(run.color, dark);
        const QString piece = colored.text().mid(run.start, run.length);
        // Joining makes the result independent of how the highlighter splits its runs, so two
        // adjacent matches of one role read as one piece.
        if (!out.empty() && out.back().role == role)
            out.back().text += piece;
        else
            out.push_back({piece, role});
    }
    return out;
}

inline std::vector<Segment> highlightSegments(SyntaxHighlighter::Language language, const QString &text, bool dark = false)
{
    return segmentsOf(SyntaxHighlighter::colorize(text, language, dark), dark);
}
