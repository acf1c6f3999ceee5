#include "assistant/AIChatSession.h"
#include "assistant/AIQuickAction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

TEST(ChatSessionTest, TitleComesFromTheFirstUserMessageCountedInCharacters)
{
    const QString fifty = QString::fromUtf8("👨‍👩‍👧").repeated(50); // one character each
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
        EXPECT_GE(session.lastUpdatedAt, created);
    }
}

TEST(ChatSessionTest, StoredFormRoundTripsWithUpperCaseIdsAndReferenceDates)
{
    AIChatSession session = AIChatSession::make(QStringLiteral("/repo"));
    session.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), QTimeZone::utc());
    AIMessage reply = AIMessage::make(AIMessage::Role::Assistant, QStringLiteral("hello\n"));
    reply.isCanned = true;
    session.addMessage(AIMessage::make(AIMessage::Role::User, QStringLiteral("hi")));
    session.addMessage(reply);

    const QJsonObject json = session.toJson();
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
    EXPECT_EQ(back->messages[1].timestamp.toMSecsSinceEpoch(), reply.timestamp.toMSecsSinceEpoch());
    EXPECT_EQ(back->createdAt.toMSecsSinceEpoch(), session.createdAt.toMSecsSinceEpoch());

    AIChatSession pathless = AIChatSession::make();
    EXPECT_FALSE(pathless.toJson().contains(QStringLiteral("repositoryPath")));
}

TEST(ChatSessionTest, FilesWithAnythingRequiredWrongDoNotDecode)
{
    AIChatSession session = AIChatSession::make();
    session.addMessage(AIMessage::make(AIMessage::Role::User, QStringLiteral("hi")));
    const QJsonObject good = session.toJson();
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
