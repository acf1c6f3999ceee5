/*
 * Turns workflow variables, step parameters and conditions into concrete values. resolveVariables
 * builds the map of names and texts; resolveParameter then reads from that map or from the outputs
 * of earlier steps, and evaluateCondition looks at a run's results and resolved variables.
 * parseToolOutput turns a tool's reply into a map of the same type. All functions work on their
 * arguments alone and keep no state between calls.
 */
#include "workflows/ParameterResolution.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace ParameterResolution {

namespace {

// Compiled once and shared. With Unicode properties \w also covers letters such as "ö", so
// {{größe}} is a placeholder, while {{a b}} is not because of the space.
const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\{\\{(\\w+)\\}\\}"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

void putBuiltIns(ValueMap &map, const QDateTime &now)
{
    const QLocale locale;
    map[QStringLiteral("date")] = locale.toString(now, QStringLiteral("yyyy-MM-dd"));
    map[QStringLiteral("time")] = locale.toString(now, QStringLiteral("HH:mm:ss"));
    map[QStringLiteral("timestamp")] = locale.toString(now, QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

// The first result with the id wins. The pointer refers into the caller's list and is valid only
// while that list is unchanged.
const StepResult *resultOf(const QList<StepResult> &results, const QUuid &stepId)
{
    for (const StepResult &result : results) {
        if (result.stepId == stepId)
            return &result;
    }
    return nullptr;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x0B) || c == QChar(0x0C)
           || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// Strips tabs and Unicode space separators, the no-break space included, but not line breaks.
QString trimBlanks(const QString &text)
{
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString numberText(double value)
{
    // Whole numbers below 2^53 in size fit a qint64 exactly and are written without an exponent,
    // so 3.0 becomes "3". Other values get 17 significant digits, enough to read the same double
    // back: 0.1 becomes "0.10000000000000001".
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.007199254740992e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 17);
}

} // namespace

QString substituteVariables(const QString &text, const ValueMap &variables)
{
    QList<QRegularExpressionMatch> matches;
    QRegularExpressionMatchIterator it = placeholderPattern().globalMatch(text);
    while (it.hasNext())
        matches.append(it.next());
    QString result = text;
    // Replaced from the last match to the first, because the offsets refer to the original text.
    // In "{{a}}-{{b}}" the match at 6 goes first, so the one at 0 stays where it was. An unknown
    // name is left as written, and placeholders inside an inserted value are not expanded.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const auto found = variables.find(match->captured(1));
        if (found != variables.end())
            result.replace(match->capturedStart(), match->capturedLength(), found->second);
    }
    return result;
}

// Names come in text order, with repeats, whether or not a variable of that name exists.
QStringList placeholderNames(const QString &text)
{
    QStringList names;
    QRegularExpressionMatchIterator it = placeholderPattern().globalMatch(text);
    while (it.hasNext())
        names.append(it.next().captured(1));
    return names;
}

const QStringList &builtInNames()
{
    static const QStringList names{QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("timestamp")};
    return names;
}

ValueMap resolveVariables(const QList<WorkflowVariable> &variables, const ValueMap &given, const QDateTime &now)
{
    ValueMap map;
    putBuiltIns(map, now);
    // List order matters, since a value can use only names already in the map. With a = "x"
    // followed by b = "{{a}}1", b becomes "x1"; with b first it keeps "{{a}}1".
    for (const WorkflowVariable &variable : variables) {
        // A given value goes before the default. Given names that no variable declares are not
        // taken over.
        std::optional<QString> value;
        if (const auto found = given.find(variable.name); found != given.end())
            value = found->second;
        else if (variable.defaultValue)
            value = variable.defaultValue;
        // Without a value the name stays out of the map, so its placeholder remains visible in
        // later texts.
        if (!value)
            continue;
        map[variable.name] = substituteVariables(*value, map);
    }
    // Set again because a variable named like a built-in may have overwritten it in the loop; the
    // first call is what lets values use {{date}}.
    putBuiltIns(map, now);
    return map;
}

bool evaluateCondition(const StepCondition &condition, const WorkflowExecution &execution)
{
    switch (condition.type) {
    case ConditionType::Always:
        return true;
    case ConditionType::PreviousSucceeded: {
        if (!condition.stepId)
            return true;
        const StepResult *result = resultOf(execution.stepResults, *condition.stepId);
        // A step without a result does not block this condition, whereas PreviousFailed needs a
        // result that did fail.
        return !result || result->state == StepState::Completed;
    }
    case ConditionType::PreviousFailed: {
        if (!condition.stepId)
            return false;
        const StepResult *result = resultOf(execution.stepResults, *condition.stepId);
        return result && result->state == StepState::Failed;
    }
    case ConditionType::VariableEquals: {
        if (!condition.variableName || !condition.expectedValue)
            return false;
        const auto found = execution.resolvedVariables.find(*condition.variableName);
        // Case is ignored, so "Yes" matches "yes"; a variable that was never resolved does not
        // match, even against an empty text.
        return found != execution.resolvedVariables.end()
               && found->second.toLower() == condition.expectedValue->toLower();
    }
    }
    return false;
}

// Only literals have placeholders filled in; a variable's value or a step's output is passed on as
// it is. Anything not found gives an empty string, so the caller cannot tell it from an empty
// value.
QString resolveParameter(const ParameterValue &value, const ValueMap &variables, const QList<StepResult> &results)
{
    switch (value.kind) {
    case ParameterValue::Kind::Literal:
        return substituteVariables(value.text, variables);
    case ParameterValue::Kind::Variable: {
        const auto found = variables.find(value.text);
        return found == variables.end() ? QString() : found->second;
    }
    case ParameterValue::Kind::StepOutput: {
        const StepResult *result = resultOf(results, value.stepId);
        if (!result || !result->outputData)
            return QString();
        const auto found = result->outputData->find(value.outputKey);
        return found == result->outputData->end() ? QString() : found->second;
    }
    }
    return QString();
}

std::optional<ValueMap> parseToolOutput(const QString &reply)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        ValueMap map;
        const QJsonObject object = document.object();
        // Nested objects, arrays and nulls are skipped. An object with nothing else gives no
        // result and is not tried as lines.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString())
                map[it.key()] = it.value().toString();
            else if (it.value().isDouble())
                map[it.key()] = numberText(it.value().toDouble());
            else if (it.value().isBool())
                map[it.key()] = it.value().toBool() ? QStringLiteral("true") : QStringLiteral("false");
        }
        return map.empty() ? std::nullopt : std::optional<ValueMap>(map);
    }

    ValueMap map;
    qsizetype lineStart = 0;
    // Runs one past the end so that a last line without a line break is read too: in "a: 1\nb: 2"
    // the lines close at 4 and at 9, the size.
    for (qsizetype i = 0; i <= reply.size(); ++i) {
        if (i < reply.size() && !isLineBreak(reply.at(i)))
            continue;
        const QString line = reply.mid(lineStart, i - lineStart);
        lineStart = i + 1;
        // Only the first colon divides, so "time: 12:30" gives the key "time" and the value
        // "12:30".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = trimBlanks(line.left(colon));
        const QString value = trimBlanks(line.mid(colon + 1));
        // Lines with an empty key or value are dropped, and a repeated key keeps its last value.
        if (!key.isEmpty() && !value.isEmpty())
            map[key] = value;
    }
    return map.empty() ? std::nullopt : std::optional<ValueMap>(map);
}

} // namespace ParameterResolution
