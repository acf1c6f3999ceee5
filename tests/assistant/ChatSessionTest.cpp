/*
 * Pins down how a chat gets its title, how it is written to JSON and read back, and which stored
 * texts stand for which enum values. Everything happens in memory: sessions are built with make
 * and addMessage, turned into JSON, sometimes altered there, and decoded again. Decoding reports
 * failure through an empty optional, so the negative checks look for a missing value and not for
 * an exception. Changing an expected text here means that data already stored under the old one no
 * longer reads back.
 */
#include "assistant/AIChatSession.h"
#include "assistant/AIQuickAction.h"
#include "assistant/AITool.h"
#include "assistant/DocumentationEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

TEST(ChatSessionTest, TitleComesFromTheFirstUserMessageCountedInCharacters)
{
    // This family is three emoji held together by two joiners, 8 UTF-16 units in all, so the
    // string has 50 characters but a size() of 400. A limit counted with size() would cut it far
    // too early.
    const QString fifty = QString::fromUtf8("👨‍👩‍👧").repeated(50); // one character each
    // Fifty characters fit whole, and the 51st is replaced by "...". System and assistant messages
    // give no title. A user message that reads "New Chat" leaves the title equal to the default,
    // so the next user message still sets it, with its outer spaces kept. Once another title is
    // set, later messages do not change it.
    const QList<std::tuple<QList<std::pair<AIMessage::Role, QString>>, QString>> cases = {
        {{{AIMessage::Role::User, fifty}}, fifty},
        {{{AIMessage::Role::User, fifty + QStringLiteral("x")}}, fifty + QStringLiteral("...")},
        {{{AIMessage::Role::System, QStringLiteral("s")}, {AIMessage::Role::Assistant, QStringLiteral("a")}},
         QStringLiteral("New Chat")},
        {{{AIMessage::Role::User, QStringLiteral("New Chat")}, {AIMessage::Role::User, QStringLiteral(" second ")}},
         QStringLiteral(" second ")},
        {{{AIMessage::Role::User, QStringLiteral("first")}, {AIMessage::Role::User, QStringLiteral("second")}},
         QStringLiteral("first")},
    };
    for (const auto &[messages, title] : cases) {
        AIChatSession session = AIChatSession::make();
        const QDateTime created = session.createdAt;
        for (const auto &[role, text] : messages)
            session.addMessage(AIMessage::make(role, text));
        EXPECT_EQ(session.title, title);
        EXPECT_EQ(session.createdAt, created);
        // Equality is allowed because the clock may not have moved on between making the session
        // and adding a message.
        EXPECT_GE(session.lastUpdatedAt, created);
    }
}

TEST(ChatSessionTest, StoredFormRoundTripsWithUpperCaseIdsAndReferenceDates)
{
    AIChatSession session = AIChatSession::make(QStringLiteral("/repo"));
    // Dates are stored as seconds since the start of 2001 in UTC, so ten seconds past that
    // midnight must come out as 10.0.
    session.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), QTimeZone::utc());
    AIMessage reply = AIMessage::make(AIMessage::Role::Assistant, QStringLiteral("hello\n"));
    reply.isCanned = true;
    session.addMessage(AIMessage::make(AIMessage::Role::User, QStringLiteral("hi")));
    session.addMessage(reply);

    const QJsonObject json = session.toJson();
    // QUuid writes its hex digits in lower case, so the expected text is raised to upper case
    // here, and again for the file name below.
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), session.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("createdAt")).toDouble(), 10.0);
    EXPECT_EQ(json.value(QStringLiteral("repositoryPath")).toString(), QStringLiteral("/repo"));
    EXPECT_EQ(session.fileName(), session.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json"));

    const std::optional<AIChatSession> back = AIChatSession::fromJsonData(session.toJsonData());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, session.id);
    EXPECT_EQ(back->title, session.title);
    EXPECT_EQ(back->messages.size(), 2);
    EXPECT_EQ(back->messages[1].content, QStringLiteral("hello\n"));
    EXPECT_TRUE(back->messages[1].isCanned);
    // Compared as milliseconds since the epoch, so the time zone in which a date is read back
    // makes no difference.
    EXPECT_EQ(back->messages[1].timestamp.toMSecsSinceEpoch(), reply.timestamp.toMSecsSinceEpoch());
    EXPECT_EQ(back->createdAt.toMSecsSinceEpoch(), session.createdAt.toMSecsSinceEpoch());

    // A session without a path leaves the key out altogether instead of writing null; the next
    // test shows that null is accepted on reading.
    AIChatSession pathless = AIChatSession::make();
    EXPECT_FALSE(pathless.toJson().contains(QStringLiteral("repositoryPath")));
}

TEST(ChatSessionTest, FilesWithAnythingRequiredWrongDoNotDecode)
{
    AIChatSession session = AIChatSession::make();
    session.addMessage(AIMessage::make(AIMessage::Role::User, QStringLiteral("hi")));
    // Every broken object below is this one with a single change, so a rejection can only come
    // from that change.
    const QJsonObject good = session.toJson();
    // Qt's JSON types are values, and toArray and toObject return copies. The changed message must
    // be put back into the array, and the array into the object, or the result would equal good
    // and the check would prove nothing.
    auto withMessage = [&](const std::function<void(QJsonObject &)> &change) {
        QJsonObject object = good;
        QJsonArray messages = object.value(QStringLiteral("messages")).toArray();
        QJsonObject first = messages[0].toObject();
        change(first);
        messages[0] = first;
        object.insert(QStringLiteral("messages"), messages);
        return object;
    };
    QJsonObject nullPath = good;
    nullPath.insert(QStringLiteral("repositoryPath"), QJsonValue::Null);
    EXPECT_TRUE(AIChatSession::fromJson(nullPath).has_value());
    EXPECT_FALSE(AIChatSession::fromJson(nullPath)->repositoryPath.has_value());

    QJsonObject textDate = good;
    // A well-formed date, but as text; createdAt has to be a number.
    textDate.insert(QStringLiteral("createdAt"), QStringLiteral("2024-01-01T00:00:00Z"));
    QJsonObject badId = good;
    badId.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
    const QList<QJsonObject> broken = {
        textDate,
        badId,
        withMessage([](QJsonObject &m) { m.remove(QStringLiteral("isStreaming")); }),
        withMessage([](QJsonObject &m) { m.insert(QStringLiteral("role"), QStringLiteral("robot")); }),
        withMessage([](QJsonObject &m) { m.insert(QStringLiteral("timestamp"), QStringLiteral("yesterday")); }),
    };
    for (const QJsonObject &object : broken)
        EXPECT_FALSE(AIChatSession::fromJson(object).has_value()) << QJsonDocument(object).toJson().constData();
}

TEST(ChatSessionTest, QuickActionCategoriesAreTheirExactTexts)
{
    EXPECT_EQ(AIQuickAction::categoryFromRaw(QStringLiteral("Git")), AIQuickAction::Category::Git);
    EXPECT_EQ(AIQuickAction::categoryFromRaw(QStringLiteral("Help")), AIQuickAction::Category::Help);
    EXPECT_FALSE(AIQuickAction::categoryFromRaw(QStringLiteral("git")).has_value());
}

// Session files, tool schemas and the documentation store these texts; each must read back as
// its value, and a text in another case is no value at all.
TEST(ChatSessionTest, StoredTextsOfRolesParameterTypesAndCategoriesReadBothWays)
{
    using Role = AIMessage::Role;
    // Each pair is checked in both directions, so a value that is written one way and read another
    // shows up.
    const std::pair<Role, const char *> roles[] = {
        {Role::User, "user"}, {Role::Assistant, "assistant"}, {Role::System, "system"}, {Role::Tool, "tool"}};
    for (const auto &[role, text] : roles) {
        EXPECT_EQ(AIMessage::rawValue(role), QLatin1String(text));
        EXPECT_EQ(AIMessage::roleFromRaw(QLatin1String(text)), role) << text;
    }
    EXPECT_FALSE(AIMessage::roleFromRaw(QStringLiteral("User")).has_value());

    using Type = AITool::AIToolParameter::ParameterType;
    const std::pair<Type, const char *> types[] = {
        {Type::String, "string"}, {Type::Integer, "integer"}, {Type::Boolean, "boolean"}, {Type::Array, "array"}};
    for (const auto &[type, text] : types) {
        EXPECT_EQ(AITool::AIToolParameter::rawValue(type), QLatin1String(text));
        EXPECT_EQ(AITool::AIToolParameter::typeFromRaw(QLatin1String(text)), type) << text;
    }
    // "number" is a type in JSON Schema, but it is not one of the four parameter types here, so it
    // must not pass as an integer.
    EXPECT_FALSE(AITool::AIToolParameter::typeFromRaw(QStringLiteral("number")).has_value());

    const char *categories[] = {"fileManagement", "gitOperations", "locations", "keyboard", "workflows", "preferences"};
    // Asserted before the loop because the index runs over allCategories: one category more than
    // the array holds would read past its end. The loop also fixes the order of the categories,
    // not just their texts.
    ASSERT_EQ(DocumentationEntry::allCategories().size(), qsizetype(std::size(categories)));
    for (qsizetype i = 0; i < DocumentationEntry::allCategories().size(); ++i) {
        const DocumentationCategory category = DocumentationEntry::allCategories()[i];
        EXPECT_EQ(DocumentationEntry::rawValue(category), QLatin1String(categories[i]));
        EXPECT_EQ(DocumentationEntry::categoryFromRaw(QLatin1String(categories[i])), category);
    }
    EXPECT_FALSE(DocumentationEntry::categoryFromRaw(QStringLiteral("FileManagement")).has_value());
}
