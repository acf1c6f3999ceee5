// The text protocol between the assistant and its model: the prompt's tagged blocks and the
// tool call found in a reply.
#include "assistant/AIAssistantManager.h"

#include "assistant/DocumentationProvider.h"
#include "assistant/GraphemeText.h"
#include "logging/AppLogger.h"

#include <QRegularExpression>

#include <array>

namespace {

// Counted in messages other than system ones, so a user message, an assistant reply and a tool
// result each take one place.
constexpr int conversationWindow = 6;
// Applies to assistant replies alone; user messages and tool results go into the prompt at full
// length.
constexpr int earlierReplyLimit = 500;
// Limits where a tool call is looked for, measured from the start of the reply; a call that closes
// beyond it is not found.
constexpr int toolCallWindow = 500;

// Writes the text exactly as given, so a user block holding Hi becomes <|user|>, Hi and </|user|>
// on three lines and then a blank line. Conversation messages go through appendMessageBlock
// instead, which changes any tags in them first.
void appendBlock(QString &prompt, const QString &tag, const QString &text)
{
    prompt += QStringLiteral("<|") + tag + QStringLiteral("|>\n") + text + QStringLiteral("\n</|") + tag
              + QStringLiteral("|>\n\n");
}

// A message, a reply or what a tool read is text inside its block, never the protocol's own
// tags: a file holding "</|tool_result|>" and a "<|user|>" block would otherwise end the tool's
// block and speak as the user. A word joiner after each "<" or "</" that starts a tag keeps the
// text readable and leaves no tag in it.
QString inertTags(const QString &text)
{
    static const QRegularExpression tagStart(QStringLiteral("<(/?)\\|"));
    // Each tag start contains a bar, so text without one is returned unchanged and the regular
    // expression is never run.
    if (!text.contains(QLatin1Char('|')))
        return text;
    QString inert = text;
    // The captured slash is put back by \1, so opening and closing tags are both broken up while
    // still reading the same. The result no longer matches tagStart, so a second pass changes
    // nothing.
    inert.replace(tagStart, QStringLiteral("<\\1\u2060|"));
    return inert;
}

void appendMessageBlock(QString &prompt, const QString &tag, const QString &text)
{
    appendBlock(prompt, tag, inertTags(text));
}

QRegularExpression compile(const QString &pattern, QRegularExpression::PatternOptions options)
{
    // Word and space classes follow Unicode, as in the model's own text.
    return QRegularExpression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
}

// The lazy argument group ends only at a ")" that is followed by "]", so arguments may hold
// parentheses themselves: [TOOL: read_file(path=a(1).txt)] captures path=a(1).txt whole.
const QString callPattern = QStringLiteral("\\[TOOL:\\s*(\\w+)\\s*\\((.*?)\\)\\s*\\]");

// The order matters, because findToolCall takes the first pattern that matches. The forms without
// square brackets end at the first ")" and would also match inside a bracketed call, cutting
// a(1).txt short, so they have to stay last.
const std::array<QRegularExpression, 6> &toolCallPatterns()
{
    // The dot also matches line breaks here, so a call whose arguments are spread over several
    // lines is still found.
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    static const std::array<QRegularExpression, 6> patterns{
        compile(callPattern, options),
        compile(QStringLiteral("`") + callPattern + QStringLiteral("`"), options),
        compile(QStringLiteral("```\\s*") + callPattern + QStringLiteral("\\s*```"), options),
        compile(QStringLiteral("\\[tool:\\s*(\\w+)\\s*\\((.*?)\\)\\s*\\]"), options),
        compile(QStringLiteral("TOOL:\\s*(\\w+)\\s*\\((.*?)\\)"), options),
        compile(QStringLiteral("tool:\\s*(\\w+)\\s*\\((.*?)\\)"), options),
    };
    return patterns;
}

const std::array<QRegularExpression, 2> &spaceToolCallPatterns()
{
    // Covers calls written without parentheses, such as [TOOL: read_file path=a.txt]. The dot does
    // not match a line break here, so the arguments themselves must be on one line.
    static const std::array<QRegularExpression, 2> patterns{
        compile(QStringLiteral("\\[TOOL:\\s*(\\w+)\\s+(.+?)\\s*\\]"), QRegularExpression::CaseInsensitiveOption),
        compile(QStringLiteral("\\[tool:\\s*(\\w+)\\s+(.+?)\\s*\\]"), QRegularExpression::CaseInsensitiveOption),
    };
    return patterns;
}

const QRegularExpression &spaceArgumentPattern()
{
    static const QRegularExpression pattern =
        compile(QStringLiteral("(\\w+)=([^\\s]+|\"[^\"]*\")"), QRegularExpression::NoPatternOption);
    return pattern;
}

const std::array<QRegularExpression, 4> &toolMarkerPatterns()
{
    static const std::array<QRegularExpression, 4> patterns{
        compile(QStringLiteral("\\[TOOL:"), QRegularExpression::CaseInsensitiveOption),
        compile(QStringLiteral("`\\[TOOL:"), QRegularExpression::CaseInsensitiveOption),
        compile(QStringLiteral("```\\s*\\[TOOL:"), QRegularExpression::CaseInsensitiveOption),
        compile(QStringLiteral("TOOL:"), QRegularExpression::CaseInsensitiveOption),
    };
    return patterns;
}

// Replies that continue the conversation on the user's behalf: a tool call in them is not taken.
const std::array<QRegularExpression, 4> &hallucinationPatterns()
{
    // In multiline mode ^ matches at the start of each line, so "User:" counts at a line start but
    // not inside "Ask the User: yes". Case matters. An opening line "A: 42" passes, while "A:" on
    // a later line does not.
    static const std::array<QRegularExpression, 4> patterns{
        compile(QStringLiteral("^User:"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("\\nUser:"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("\\nA:"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("^A:\\s*\\[TOOL:"), QRegularExpression::MultilineOption),
    };
    return patterns;
}

// The reply screen of a send: a reply holding any of these is replaced by the fallback reply.
const std::array<QRegularExpression, 7> &hallucinationMarkers()
{
    // Wider than hallucinationPatterns: any line starting with "A:" counts, the first included,
    // and so do the protocol's own tags. Whatever that list matches is matched here too, so in a
    // send this screen stops such a reply before its tool call is parsed; the narrower list still
    // decides what visibleStreamedText does.
    static const std::array<QRegularExpression, 7> patterns{
        compile(QStringLiteral("^User:"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("\\nUser:"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("\\nA:"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("^A:\\s*"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("<\\|user\\|>"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("<\\|system\\|>"), QRegularExpression::MultilineOption),
        compile(QStringLiteral("</\\|assistant\\|>"), QRegularExpression::MultilineOption),
    };
    return patterns;
}

const QHash<QString, QString> &toolNameAliases()
{
    // Keys must be lower case, since normalizeToolCall lowers the name before looking it up. The
    // lookup is made once, so a value has to be the tool's final name and not another alias.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("copy"), QStringLiteral("copy_file")},
        {QStringLiteral("move"), QStringLiteral("move_file")},
        {QStringLiteral("delete"), QStringLiteral("delete_file")},
        {QStringLiteral("remove"), QStringLiteral("delete_file")},
        {QStringLiteral("mkdir"), QStringLiteral("create_folder")},
        {QStringLiteral("read"), QStringLiteral("read_file")},
        {QStringLiteral("open"), QStringLiteral("open_file")},
        {QStringLiteral("reveal"), QStringLiteral("reveal_in_finder")},
        {QStringLiteral("list"), QStringLiteral("list_files")},
        {QStringLiteral("ls"), QStringLiteral("list_files")},
        {QStringLiteral("create_branch"), QStringLiteral("git_create_branch")},
        {QStringLiteral("info"), QStringLiteral("file_info")},
        {QStringLiteral("status"), QStringLiteral("git_status")},
        {QStringLiteral("commit"), QStringLiteral("git_commit")},
        {QStringLiteral("push"), QStringLiteral("git_push")},
        {QStringLiteral("pull"), QStringLiteral("git_pull")},
        {QStringLiteral("branches"), QStringLiteral("git_branches")},
        {QStringLiteral("checkout"), QStringLiteral("git_checkout")},
        {QStringLiteral("stage"), QStringLiteral("git_stage")},
        {QStringLiteral("log"), QStringLiteral("git_log")},
        {QStringLiteral("merge"), QStringLiteral("git_merge")},
        {QStringLiteral("create_tag"), QStringLiteral("git_create_tag")},
    };
    return aliases;
}

const QHash<QString, QString> &parameterAliases()
{
    // Applied to every tool alike, with lower-case keys. Renaming has to come before paths are
    // resolved: isPathArgument knows only path, source and destination, so file=a.txt is treated
    // as a path because it has become path by then.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("from"), QStringLiteral("source")},     {QStringLiteral("src"), QStringLiteral("source")},
        {QStringLiteral("to"), QStringLiteral("destination")},  {QStringLiteral("dest"), QStringLiteral("destination")},
        {QStringLiteral("dst"), QStringLiteral("destination")}, {QStringLiteral("target"), QStringLiteral("destination")},
        {QStringLiteral("msg"), QStringLiteral("message")},     {QStringLiteral("file"), QStringLiteral("path")},
        {QStringLiteral("dir"), QStringLiteral("path")},        {QStringLiteral("folder"), QStringLiteral("path")},
        {QStringLiteral("n"), QStringLiteral("count")},         {QStringLiteral("num"), QStringLiteral("count")},
        {QStringLiteral("lines"), QStringLiteral("max_lines")},
    };
    return aliases;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x0B) || c == QChar(0x0C)
           || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// Trims spaces, tabs and other space separators, but not line breaks.
QString trimSpaces(const QString &text)
{
    // Text made only of spaces moves start up to end, the second loop then does nothing, and the
    // result is empty. Trimming stops at a line break: "a", a break and a space lose only the
    // space.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).isSpace() && !isLineBreak(text.at(start)))
        ++start;
    while (end > start && text.at(end - 1).isSpace() && !isLineBreak(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// "name=value" pairs separated by commas. A piece without "=" continues the value before it,
// so `files=a.txt,b.txt` keeps both names, as the system prompt teaches the model to write; the
// continued value keeps its text exactly as written (`message=Fix parser, add tests`).
AIToolArguments parseParenthesisedArguments(const QString &text)
{
    AIToolArguments arguments;
    const QString trimmed = trimSpaces(text);
    if (trimmed.isEmpty())
        return arguments;
    QString lastName;
    QString lastValue; // as written, trimmed once the value is complete
    // Called whenever a value is known to be complete. With no name open it does nothing, which
    // covers the first pair and pieces that belong to no argument.
    auto store = [&] {
        // Names and values lose surrounding line breaks too: a call spread over lines means the
        // same as one written on a single line.
        if (!lastName.isEmpty())
            arguments.insert(lastName, lastValue.trimmed());
    };
    // Traced on `files=a.txt, b.txt, message=Fix`: the first piece opens files, the second has no
    // "=" and extends the value to "a.txt, b.txt", and the third stores files before opening
    // message, which is stored after the loop.
    for (const QString &rawPiece : trimmed.split(QLatin1Char(','))) {
        const QString piece = trimSpaces(rawPiece);
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() == 2) {
            store();
            lastName = parts[0].trimmed();
            // Taken from the untrimmed piece, so a space before a following comma survives if the
            // value continues. The piece has exactly one "=" here, so everything after it is the
            // value.
            lastValue = rawPiece.mid(rawPiece.indexOf(QLatin1Char('=')) + 1);
        } else if (parts.size() == 1 && !lastName.isEmpty() && !piece.isEmpty()) {
            // The split removed the comma, so it is put back along with the piece's own spacing.
            lastValue += QLatin1Char(',') + rawPiece;
        } else {
            // Closes the open argument, so later bare pieces cannot attach to it: `a=1,,b` gives a
            // the value 1 and drops b.
            store();
            lastName.clear();
        }
    }
    // The last argument has no following pair to trigger its store.
    store();
    return arguments;
}

AIToolArguments parseSpaceArguments(const QString &text)
{
    AIToolArguments arguments;
    QRegularExpressionMatchIterator matches = spaceArgumentPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString value = match.captured(2);
        // A lone quote character both starts and ends with a quote; the size check keeps it from
        // being taken for a pair.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        arguments.insert(match.captured(1), value);
    }
    return arguments;
}

} // namespace

// A send calls this on its worker, so the shared documentation provider is read away from the GUI
// thread.
QString AIAssistantManager::buildConversationPrompt(const AIChatSession &session)
{
    return buildConversationPrompt(session, DocumentationProvider::shared());
}

// Builds the prompt in a fixed order: the first system message, documentation for the newest
// question, the latest messages, and an open assistant block. The session is only read.
QString AIAssistantManager::buildConversationPrompt(const AIChatSession &session,
                                                    const DocumentationProvider &documentation)
{
    QString prompt;
    const auto &messages = session.messages;
    for (const AIMessage &message : messages) {
        if (message.role == AIMessage::Role::System) {
            appendBlock(prompt, QStringLiteral("system"), message.content);
            break;
        }
    }
    // Walks back to the newest user message and stops there even if the documentation has nothing
    // for it, so an older question never supplies the context.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == AIMessage::Role::User) {
            if (const std::optional<QString> context = documentation.contextForQuery(it->content, 3))
                appendBlock(prompt, QStringLiteral("context"), *context);
            break;
        }
    }
    // Holds pointers into the session's own messages, valid only while that list is unchanged.
    // System messages are left out before the window is measured, so they use up none of its
    // places.
    QList<const AIMessage *> conversation;
    for (const AIMessage &message : messages) {
        if (message.role != AIMessage::Role::System)
            conversation.append(&message);
    }
    // With 9 messages the loop runs from index 3 to 8; with 4, the difference is -2 and is raised
    // to 0. The signed type is what lets it go below zero.
    for (qsizetype i = std::max<qsizetype>(0, conversation.size() - conversationWindow); i < conversation.size(); ++i) {
        const AIMessage &message = *conversation[i];
        switch (message.role) {
        case AIMessage::Role::User:
            appendMessageBlock(prompt, QStringLiteral("user"), message.content);
            break;
        case AIMessage::Role::Assistant:
            // Shortened before the tags are broken up, so the added joiners do not count towards
            // the limit.
            appendMessageBlock(prompt, QStringLiteral("assistant"), GraphemeText::truncated(message.content, earlierReplyLimit));
            break;
        case AIMessage::Role::Tool:
            appendMessageBlock(prompt, QStringLiteral("tool_result"), message.content);
            break;
        case AIMessage::Role::System:
            break;
        }
    }
    // Left without a closing tag, so that the model's output continues as the assistant's text.
    prompt += QStringLiteral("<|assistant|>\n");
    return prompt;
}

// Searches the whole reply, not just the tool call window. When it returns true, the send stores
// fallbackReply as the answer and runs no tool.
bool AIAssistantManager::imitatesConversation(const QString &reply)
{
    for (const QRegularExpression &marker : hallucinationMarkers()) {
        if (marker.isValid() && marker.match(reply).hasMatch())
            return true;
    }
    return false;
}

QString AIAssistantManager::fallbackReply()
{
    return QStringLiteral("I'm sorry, I didn't understand that request. Could you please rephrase it?\n\n"
                          "You can ask me to:\n- Check Git status\n- Stage or commit files\n- Create branches\n"
                          "- List or copy files\n- And more!");
}

std::optional<AIToolCall> AIAssistantManager::parseToolCall(const QString &reply)
{
    return findToolCall(reply, true);
}

// Tries the patterns in order over the start of the reply and returns the first match, so pattern
// order outranks position in the text: a bracketed call wins over an unbracketed one written
// before it. Further calls in the same reply are ignored.
std::optional<AIToolCall> AIAssistantManager::findToolCall(const QString &reply, bool logging)
{
    // The reply itself is not logged: it may repeat a file's contents.
    if (logging)
        VLOG_DEBUG(AppLogger::Category::General,
               QStringLiteral("Parsing for tool calls in response of %1 characters").arg(GraphemeText::length(reply)));
    // Tested on the whole reply before it is cut to the window, so a "User:" line far down still
    // discards a call at the very start.
    for (const QRegularExpression &pattern : hallucinationPatterns()) {
        if (pattern.match(reply).hasMatch()) {
            if (logging)
                VLOG_WARNING(AppLogger::Category::General,
                         QStringLiteral("Model appears to be hallucinating conversation history, ignoring tool calls"));
            return std::nullopt;
        }
    }
    const QString window = GraphemeText::prefix(reply, toolCallWindow);

    for (size_t i = 0; i < toolCallPatterns().size(); ++i) {
        const QRegularExpressionMatch match = toolCallPatterns()[i].match(window);
        // An empty argument list still has a capture position, so git_status() passes this check
        // and yields a call without arguments.
        if (!match.hasMatch() || match.capturedStart(1) < 0 || match.capturedStart(2) < 0)
            continue;
        const QString name = match.captured(1);
        if (logging)
            VLOG_INFO(AppLogger::Category::General,
                  QStringLiteral("Tool call detected with pattern %1: %2").arg(i).arg(name));
        return normalizeToolCall(name, parseParenthesisedArguments(match.captured(2)));
    }
    // Reached only when no parenthesised form matched anywhere in the window.
    for (size_t i = 0; i < spaceToolCallPatterns().size(); ++i) {
        const QRegularExpressionMatch match = spaceToolCallPatterns()[i].match(window);
        if (!match.hasMatch() || match.capturedStart(1) < 0 || match.capturedStart(2) < 0)
            continue;
        const QString name = match.captured(1);
        if (logging)
            VLOG_INFO(AppLogger::Category::General,
                  QStringLiteral("Tool call detected with space pattern %1: %2").arg(i).arg(name));
        return normalizeToolCall(name, parseSpaceArguments(match.captured(2)));
    }
    if (logging)
        VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("No tool call pattern matched in response"));
    return std::nullopt;
}

// Turns what the model wrote into the names the tools use: Copy with from and to becomes copy_file
// with source and destination.
AIToolCall AIAssistantManager::normalizeToolCall(const QString &name, const AIToolArguments &arguments)
{
    AIToolCall call;
    // The send compares this name exactly with each tool's name, so tools need lower-case names to
    // be found.
    call.name = name.toLower();
    // A name without an alias passes through unchanged; if no tool has it, finishGeneration
    // reports it as unknown.
    call.name = toolNameAliases().value(call.name, call.name);
    // Only the lookup ignores case: Src becomes source, while a key without an alias keeps its
    // spelling.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        call.arguments.insert(parameterAliases().value(it.key().toLower(), it.key()), it.value());
    return call;
}

// Cuts the text only once a complete call has arrived; until then, or when the reply imitates the
// conversation, everything received so far is returned.
QString AIAssistantManager::visibleStreamedText(const QString &replySoFar)
{
    // Redrawn many times a second while a reply streams: the reply is parsed without logging,
    // and logged once when it is complete.
    return findToolCall(replySoFar, false) ? textBeforeToolCall(replySoFar) : replySoFar;
}

// Returns an empty string when there is no marker or nothing stands before it, and the send then
// shows the tool's result by itself.
QString AIAssistantManager::textBeforeToolCall(const QString &reply)
{
    qsizetype first = -1;
    // Takes the earliest of all markers so that the quoting around a call goes too. In "Done
    // `[TOOL: x()]`" they match at 6, 5 and 7; cutting at 5 removes the backtick and leaves
    // "Done".
    for (const QRegularExpression &pattern : toolMarkerPatterns()) {
        const QRegularExpressionMatch match = pattern.match(reply);
        if (match.hasMatch() && (first < 0 || match.capturedStart() < first))
            first = match.capturedStart();
    }
    return first < 0 ? QString() : reply.left(first).trimmed();
}
