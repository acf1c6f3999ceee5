/*
 * Picks a language from a file name and turns source text into coloured, monospaced StyledText.
 * highlight chains two stages: colorize hands a ColoredText to the rule function of the language,
 * and styled converts the resulting colour runs into character formats. The C-like rule functions
 * take their colours from palette and apply their patterns one by one through colorMatches. The
 * caller's stop check travels inside the ColoredText during the first stage and is passed directly
 * to the second.
 */
#include "preview/SyntaxHighlighter.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

namespace SyntaxHighlighter {

namespace {

struct LanguageName {
    Language language;
    const char *name;
};

// rawValue indexes this table with the enum value, so the rows must keep the order of Language: go
// has the value 10 and must stay the eleventh row. A new enumerator needs its row at the same
// position.
constexpr LanguageName languageNames[] = {
    {Language::swift, "swift"},           {Language::objectiveC, "objectiveC"}, {Language::c, "c"},
    {Language::cpp, "cpp"},               {Language::java, "java"},             {Language::kotlin, "kotlin"},
    {Language::javascript, "javascript"}, {Language::typescript, "typescript"}, {Language::python, "python"},
    {Language::ruby, "ruby"},             {Language::go, "go"},                 {Language::rust, "rust"},
    {Language::php, "php"},               {Language::html, "html"},             {Language::css, "css"},
    {Language::json, "json"},             {Language::xml, "xml"},               {Language::yaml, "yaml"},
    {Language::markdown, "markdown"},     {Language::sql, "sql"},               {Language::shell, "shell"},
    {Language::plainText, "plainText"},
};

struct ExtensionEntry {
    Language language;
    std::initializer_list<const char *> extensions;
};

// Keys are lower case and have no dot, because detectLanguage lower-cases the name and cuts after
// the dot before looking them up. Entries such as "makefile" here serve names like
// "rules.makefile"; a bare "Makefile" has no dot and is found through nameRules.
const ExtensionEntry extensionTable[] = {
    {Language::swift, {"swift"}},
    {Language::objectiveC, {"m", "mm"}},
    {Language::c, {"h", "c"}},
    {Language::cpp, {"cpp", "cc", "cxx", "hpp", "hxx"}},
    {Language::java, {"java"}},
    {Language::kotlin, {"kt", "kts", "gradle"}},
    {Language::javascript, {"js", "jsx", "mjs"}},
    {Language::typescript, {"ts", "tsx"}},
    {Language::python, {"py", "pyw"}},
    {Language::ruby, {"rb", "podfile", "gemfile", "rakefile"}},
    {Language::go, {"go"}},
    {Language::rust, {"rs"}},
    {Language::php, {"php"}},
    {Language::html, {"html", "htm"}},
    {Language::css, {"css", "scss", "less"}},
    {Language::json, {"json"}},
    {Language::xml, {"xml", "plist"}},
    {Language::yaml, {"yaml", "yml", "toml"}},
    {Language::markdown, {"md", "markdown"}},
    {Language::sql, {"sql"}},
    {Language::shell, {"sh", "bash", "zsh", "fish", "env", "makefile", "cmake"}},
    {Language::plainText,
     {"txt", "log", "csv", "rst", "gitignore", "dockerignore", "editorconfig", "ini", "conf", "cfg", "properties"}},
};

struct NameRule {
    const char *name;
    Language language;
};

// Whole lower-case names, tried before the extension. That lets "CMakeLists.txt" be shell although
// "txt" means plain text, and finds ".env.local", whose last part "local" is no known extension.
constexpr NameRule nameRules[] = {
    {"makefile", Language::shell},       {"gnumakefile", Language::shell},   {"dockerfile", Language::shell},
    {"cmakelists.txt", Language::shell}, {"podfile", Language::ruby},        {"gemfile", Language::ruby},
    {"rakefile", Language::ruby},        {"fastfile", Language::ruby},       {"appfile", Language::ruby},
    {"matchfile", Language::ruby},       {"package.json", Language::json},   {"tsconfig.json", Language::json},
    {"jsconfig.json", Language::json},   {".gitignore", Language::plainText}, {".dockerignore", Language::plainText},
    {".npmignore", Language::plainText}, {".env", Language::shell},          {".env.local", Language::shell},
    {".env.development", Language::shell}, {".env.production", Language::shell},
};

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

} // namespace

QString rawValue(Language language)
{
    return QString::fromLatin1(languageNames[int(language)].name);
}

std::optional<Language> languageFromRawValue(const QString &raw)
{
    for (const LanguageName &entry : languageNames) {
        if (raw == QLatin1String(entry.name))
            return entry.language;
    }
    return std::nullopt;
}

QList<Language> allLanguages()
{
    QList<Language> result;
    for (const LanguageName &entry : languageNames)
        result.append(entry.language);
    return result;
}

const QHash<QString, Language> &extensionMap()
{
    // Function-local static: initialised once, thread-safely.
    static const QHash<QString, Language> map = [] {
        QHash<QString, Language> built;
        for (const ExtensionEntry &entry : extensionTable) {
            // insert replaces an existing key, so an extension listed under two languages would go
            // to the later row.
            for (const char *extension : entry.extensions)
                built.insert(QString::fromLatin1(extension), entry.language);
        }
        return built;
    }();
    return map;
}

// Both lookups ignore case: "Main.CPP" gives cpp. Only the last extension counts, so
// "data.json.bak" looks up "bak" and gives none, as do a name without a dot that has no rule and a
// name ending in a dot.
std::optional<Language> detectLanguage(const QString &fileName)
{
    const QString name = fileName.toLower();
    for (const NameRule &rule : nameRules) {
        if (name == QLatin1String(rule.name))
            return rule.language;
    }
    // The text after the last dot; a leading dot counts, so ".editorconfig" looks up "editorconfig".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QString extension = name.mid(dot + 1);
    if (extension.isEmpty())
        return std::nullopt;
    const auto &map = extensionMap();
    const auto it = map.constFind(extension);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<Language> detectLanguage(const QUrl &url)
{
    // Trailing slashes go first, or the last component would be empty: "/src/main.go/" yields
    // "main.go". The size test keeps a lone "/", which then gives an empty name and no language.
    // Without a slash lastIndexOf returns -1, and mid(0) takes the whole path.
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return detectLanguage(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

Palette palette(bool dark)
{
    // The values fill Palette by position: keyword, string, comment, number, type, builtin,
    // preprocessor. Reordering the struct's fields would swap colours without a compile error.
    if (dark) {
        return {rgb(0.988, 0.373, 0.639), rgb(0.988, 0.416, 0.365), rgb(0.424, 0.475, 0.529),
                rgb(0.816, 0.749, 0.412), rgb(0.384, 0.816, 0.788), rgb(0.635, 0.557, 0.976),
                rgb(0.992, 0.561, 0.247)};
    }
    return {rgb(0.608, 0.137, 0.576), rgb(0.769, 0.102, 0.086), rgb(0.384, 0.447, 0.494),
            rgb(0.11, 0.008, 0.812),  rgb(0.11, 0.392, 0.537),  rgb(0.259, 0.216, 0.537),
            rgb(0.392, 0.22, 0.125)};
}

bool isDarkAppearance()
{
    // Without a QGuiApplication, for instance under a plain QCoreApplication, there is no
    // application palette to ask, so the appearance counts as light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QFont codeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Size, weight and slant are set here so that they don't vary with the system's fixed font.
    font.setPointSizeF(12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

// Group 0 is the whole match, so groups inside a pattern don't affect what is coloured. The stop
// check is asked before compiling, which lets the remaining rules of a stopped text return at
// once, and again during the search through forEachMatch.
void colorMatches(ColoredText &text, const QString &pattern, const QColor &color, IcuRegex::Options options)
{
    if (text.stopRequested())
        return;
    const QRegularExpression re = IcuRegex::compile(pattern, options);
    IcuRegex::forEachMatch(
        re, text.text(),
        [&](const QRegularExpressionMatch &match) { text.setColor(match.capturedStart(0), match.capturedLength(0), color); },
        text.stopCheck());
}

// The word boundaries keep "in" from matching inside "int", and they make the order of the words
// irrelevant: at "double" the alternative "do" fails the closing boundary and the search goes on
// to the longer word. Words are inserted unescaped, so regex metacharacters in them would act as
// such.
QString keywordPattern(const QStringList &words)
{
    return QStringLiteral("\\b(") + words.join(QLatin1Char('|')) + QStringLiteral(")\\b");
}

ColoredText colorize(const QString &text, Language language, bool dark, const std::function<bool()> &stopRequested)
{
    // The base colour stays wherever no rule matches, which for plainText is the whole text.
    ColoredText colored(text, dark ? QColor(Qt::white) : QColor(Qt::black));
    colored.setStopCheck(stopRequested);
    // Some languages share a rule list: Kotlin uses Swift's, TypeScript uses JavaScript's and XML
    // uses HTML's. There is no default case, so compilers that check enum switches can report an
    // enumerator left out.
    switch (language) {
    case Language::swift:
    case Language::kotlin: highlightSwift(colored, dark); break;
    case Language::objectiveC:
    case Language::c:
    case Language::cpp: highlightCFamily(colored, dark); break;
    case Language::java: highlightJava(colored, dark); break;
    case Language::javascript:
    case Language::typescript: highlightJavaScript(colored, dark); break;
    case Language::python: highlightPython(colored, dark); break;
    case Language::ruby: highlightRuby(colored, dark); break;
    case Language::go: highlightGo(colored, dark); break;
    case Language::rust: highlightRust(colored, dark); break;
    case Language::php: highlightPHP(colored, dark); break;
    case Language::html:
    case Language::xml: highlightMarkup(colored, dark); break;
    case Language::css: highlightCSS(colored, dark); break;
    case Language::json: highlightJSON(colored, dark); break;
    case Language::yaml: highlightYAML(colored, dark); break;
    case Language::markdown: highlightMarkdown(colored, dark); break;
    case Language::sql: highlightSQL(colored, dark); break;
    case Language::shell: highlightShell(colored, dark); break;
    case Language::plainText: break;
    }
    // Dropped before returning, so the result doesn't carry a callback whose captures may be gone
    // by the time it is used.
    colored.setStopCheck({});
    return colored;
}

StyledText styled(const ColoredText &colored, const std::function<bool()> &stopRequested)
{
    QTextCharFormat base;
    // FontPropertiesAll writes every font property into the format, not just those set explicitly
    // on the font. The runs then differ in foreground alone, and append merges neighbours of equal
    // colour.
    base.setFont(codeFont(), QTextCharFormat::FontPropertiesAll);
    StyledText result;
    for (const ColorRun &run : colored.runs()) {
        if (stopRequested && stopRequested())
            break;
        QTextCharFormat format = base;
        format.setForeground(run.color);
        result.append(colored.text().mid(run.start, run.length), format);
    }
    return result;
}

StyledText highlight(const QString &text, Language language, bool dark, const std::function<bool()> &stopRequested)
{
    // If the check keeps saying yes after it has ended colorize, styled stops before its first run
    // and the result is empty.
    return styled(colorize(text, language, dark, stopRequested), stopRequested);
}

StyledText highlight(const QString &text, Language language)
{
    return highlight(text, language, isDarkAppearance());
}

} // namespace SyntaxHighlighter
