#include "platform/DesktopEntry.h"

#include <QFile>
#include <QLocale>

namespace {

// The string escapes of desktop-entry values: \s \n \t \r \\ .
QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: // not a string escape: left for the Exec quoting rules
            out += c;
            out += next;
        }
    }
    return out;
}

bool isTrue(const QString &value)
{
    return value.trimmed() == QLatin1String("true");
}

// Name[xx_YY], then Name[xx], then Name.
QStringList localeKeys(const QString &key)
{
    const QString locale = QLocale().name(); // "de_DE", "C"
    QStringList keys;
    if (locale.contains(QLatin1Char('_')))
        keys << key + QLatin1Char('[') + locale + QLatin1Char(']');
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    if (!language.isEmpty() && language != QLatin1String("C"))
        keys << key + QLatin1Char('[') + language + QLatin1Char(']');
    keys << key;
    return keys;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(const QString &text, QString *error)
{
    QHash<QString, QString> values;
    bool inGroup = false;
    bool sawGroup = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        if (!values.contains(key)) // the first of duplicate keys wins
            values.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    if (!sawGroup) {
        setError(error, QStringLiteral("No [Desktop Entry] group"));
        return std::nullopt;
    }
    if (values.value(QStringLiteral("Type")) != QLatin1String("Application")) {
        setError(error, QStringLiteral("Not an application entry"));
        return std::nullopt;
    }

    DesktopEntry entry;
    for (const QString &key : localeKeys(QStringLiteral("Name"))) {
        if (values.contains(key)) {
            entry.name = values.value(key);
            break;
        }
    }
    entry.exec = values.value(QStringLiteral("Exec"));
    entry.icon = values.value(QStringLiteral("Icon"));
    entry.tryExec = values.value(QStringLiteral("TryExec"));
    entry.workingDirectory = values.value(QStringLiteral("Path"));
    entry.noDisplay = isTrue(values.value(QStringLiteral("NoDisplay")));
    entry.hidden = isTrue(values.value(QStringLiteral("Hidden")));
    entry.terminal = isTrue(values.value(QStringLiteral("Terminal")));
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::parseFile(const QString &filePath, QString *error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    auto entry = parse(QString::fromUtf8(file.readAll()), error);
    if (entry)
        entry->filePath = filePath;
    return entry;
}

namespace {

// One stretch of an Exec argument: literal text, or a field code with whether it stood
// inside quotes.
struct ExecPiece {
    QString text;
    QChar code; // null for literal text
    bool quoted = false;
};
using ExecArgument = QList<ExecPiece>;

void appendLiteral(ExecArgument &argument, QChar c)
{
    if (argument.isEmpty() || !argument.last().code.isNull())
        argument.append(ExecPiece{});
    argument.last().text += c;
}

// Splits an Exec value by the desktop-entry quoting rules, keeping field codes apart from the
// text around them; a % that ends the value is kept as text for the caller to refuse.
std::optional<QList<ExecArgument>> tokenize(const QString &exec, QString *error)
{
    QList<ExecArgument> arguments;
    ExecArgument current;
    bool inArgument = false;
    // The character after a % is its code; a quote after it is the quote, and the % a lone one.
    const auto takeCode = [&](qsizetype &i, bool quoted) {
        if (i + 1 < exec.size() && !(quoted && exec.at(i + 1) == QLatin1Char('"'))) {
            current.append(ExecPiece{QString(), exec.at(++i), quoted});
            return true;
        }
        return false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i >= exec.size()) {
                    setError(error, QStringLiteral("Unterminated double quote in \"%1\"").arg(exec));
                    return std::nullopt;
                }
                const QChar q = exec.at(i);
                if (q == QLatin1Char('"'))
                    break;
                if (q == QLatin1Char('\\') && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec.at(i + 1)))
                    appendLiteral(current, exec.at(++i));
                else if (q != QLatin1Char('%') || !takeCode(i, true))
                    appendLiteral(current, q);
            }
        } else if (c == QLatin1Char('\'')) {
            const qsizetype end = exec.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                setError(error, QStringLiteral("Unterminated single quote in \"%1\"").arg(exec));
                return std::nullopt;
            }
            for (++i; i < end; ++i) {
                if (exec.at(i) != QLatin1Char('%') || i + 1 == end || !takeCode(i, true))
                    appendLiteral(current, exec.at(i));
            }
        } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            appendLiteral(current, exec.at(++i));
        } else if (c != QLatin1Char('%') || !takeCode(i, false)) {
            appendLiteral(current, c);
        }
    }
    if (inArgument)
        arguments << current;
    return arguments;
}

// The value in single quotes for a shell: inside them nothing is special but the quote itself.
QString shellQuoted(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The argument with its quoting undone and its field codes as written.
QString argumentText(const ExecArgument &argument)
{
    QString text;
    for (const ExecPiece &piece : argument)
        text += piece.code.isNull() ? piece.text : QLatin1Char('%') + QString(piece.code);
    return text;
}

} // namespace

std::optional<QStringList> DesktopEntry::splitCommandLine(const QString &exec, QString *error)
{
    const auto arguments = tokenize(exec, error);
    if (!arguments)
        return std::nullopt;
    QStringList split;
    for (const ExecArgument &argument : *arguments)
        split << argumentText(argument);
    return split;
}

std::optional<QList<QStringList>> DesktopEntry::commandLines(const QList<QUrl> &urls, QString *error) const
{
    const auto arguments = tokenize(exec, error);
    if (!arguments)
        return std::nullopt;
    if (arguments->isEmpty()) {
        setError(error, QStringLiteral("The entry has no command"));
        return std::nullopt;
    }

    QStringList paths;
    QList<QUrl> localUrls;
    QStringList urlTexts;
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
            localUrls << url;
        }
        urlTexts << url.toString(QUrl::FullyEncoded);
    }

    // Which file codes the command holds decides how many commands there are.
    bool listCode = false;
    bool singlePathCode = false;
    bool singleUrlCode = false;
    for (const ExecArgument &argument : *arguments) {
        for (const ExecPiece &piece : argument) {
            listCode = listCode || piece.code == QLatin1Char('F') || piece.code == QLatin1Char('U');
            singlePathCode = singlePathCode || piece.code == QLatin1Char('f');
            singleUrlCode = singleUrlCode || piece.code == QLatin1Char('u');
        }
    }
    const bool perFile = !listCode && (singlePathCode || singleUrlCode);
    const bool appendFiles = !listCode && !perFile;
    // One command per file for %f (local files) or %u (any URL); at least one command.
    QList<QUrl> perFileUrls = perFile ? (singleUrlCode ? urls : localUrls) : QList<QUrl>{};
    if (perFileUrls.isEmpty())
        perFileUrls << QUrl();

    const auto wholeCode = [](const ExecArgument &argument, char code) {
        return argument.size() == 1 && argument.first().code == QLatin1Char(code) && !argument.first().quoted;
    };
    const auto quotedList = [](const QStringList &values) {
        QStringList quoted;
        for (const QString &value : values)
            quoted << shellQuoted(value);
        return quoted.join(QLatin1Char(' '));
    };

    QList<QStringList> commands;
    for (const QUrl &file : perFileUrls) {
        const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
        const QString urlText = file.isEmpty() ? QString() : file.toString(QUrl::FullyEncoded);
        QStringList command;
        for (const ExecArgument &argument : *arguments) {
            // Codes that stand for a list of arguments only ever stand alone.
            if (wholeCode(argument, 'F')) {
                command << paths;
                continue;
            }
            if (wholeCode(argument, 'U')) {
                command << urlTexts;
                continue;
            }
            if (wholeCode(argument, 'i')) {
                if (!icon.isEmpty())
                    command << QStringLiteral("--icon") << icon;
                continue;
            }
            QString expanded;
            bool hadCode = false;
            for (const ExecPiece &piece : argument) {
                if (piece.code.isNull()) {
                    if (piece.text.endsWith(QLatin1Char('%'))) {
                        setError(error, QStringLiteral("A lone % ends the argument \"%1\"").arg(piece.text));
                        return std::nullopt;
                    }
                    expanded += piece.text;
                    continue;
                }
                hadCode = true;
                QString value;
                switch (piece.code.unicode()) {
                case '%': expanded += QLatin1Char('%'); continue;
                case 'f': value = path; break;
                case 'u': value = urlText; break;
                case 'c': value = name; break;
                case 'k': value = filePath; break;
                case 'F':
                case 'U':
                    // Inside quotes a list is one text for whatever reads it, each item quoted.
                    if (piece.quoted) {
                        expanded += quotedList(piece.code == QLatin1Char('F') ? paths : urlTexts);
                        continue;
                    }
                    [[fallthrough]];
                case 'i':
                    setError(error, QStringLiteral("The field code %%1 cannot be used in \"%2\"")
                                        .arg(piece.code, argumentText(argument)));
                    return std::nullopt;
                case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': continue; // deprecated
                default:
                    setError(error, QStringLiteral("The field code %%1 cannot be used in \"%2\"")
                                        .arg(piece.code, argumentText(argument)));
                    return std::nullopt;
                }
                // A quoted argument is text for some other reader, mostly a shell (sh -c "... %f"):
                // the value goes in shell-quoted, so a name such as "$(rm -rf ~).jpg" stays a name.
                // Unquoted, the value is the argument's text as it is: no shell ever sees it.
                if (!value.isEmpty())
                    expanded += piece.quoted ? shellQuoted(value) : value;
            }
            // An argument made only of codes that expanded to nothing is left out.
            if (hadCode && expanded.isEmpty())
                continue;
            command << expanded;
        }
        if (appendFiles)
            command << paths;
        if (command.isEmpty()) {
            setError(error, QStringLiteral("The entry has no command"));
            return std::nullopt;
        }
        commands << command;
    }
    return commands;
}
