#include "gitviews/GitRefNameValidator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(GitRefNameValidatorTest, FirstBrokenRuleWins)
{
    const QString invalidCharacters = QStringLiteral("Contains invalid characters (space, ~, ^, :, ?, *, [, \\)");
    const struct {
        const char *name;
        QString message; // empty: valid
    } cases[] = {
        {"feature/login", {}},
        {"v1.0", {}},
        {"", "Branch name is required"},
        {".hidden", "Cannot start with '.' or '-'"},
        {"-x", "Cannot start with '.' or '-'"},
        {".a..b", "Cannot start with '.' or '-'"},
        {"topic.lock", "Cannot end with '.lock'"},
        {"a..b.lock", "Cannot end with '.lock'"},
        {"a..b", "Cannot contain '..'"},
        {"a@{b", "Cannot contain '@{'"},
        {"a@{b c", "Cannot contain '@{'"},
        {"my branch", invalidCharacters},
        {"a~1", invalidCharacters},
        {"a^", invalidCharacters},
        {"a:b", invalidCharacters},
        {"a?", invalidCharacters},
        {"a*", invalidCharacters},
        {"a[b", invalidCharacters},
        {"a\\b", invalidCharacters},
        {"a//b*", invalidCharacters},
        {"a//b", "Cannot contain '//'"},
        {"/a", "Cannot start or end with '/'"},
        {"a/", "Cannot start or end with '/'"},
        {"A@B", {}}, // "@" alone is allowed, and the tests are case-sensitive
    };
    const GitRefNameValidator validator(nullptr, nullptr, QStringLiteral("Branch"));
    for (const auto &c : cases) {
        const auto result = validator.validate(QString::fromUtf8(c.name));
        EXPECT_EQ(result.valid, c.message.isEmpty()) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
    }
}

TEST(GitRefNameValidatorTest, FieldEditsDriveLabelAndButton)
{
    QLabel label;
    QPushButton button;
    button.setEnabled(false);
    QLineEdit field;
    GitRefNameValidator validator(&label, &button, QStringLiteral("Tag"));
    validator.attach(&field);

    field.setText(QStringLiteral("  v2.0\n"));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(label.text().isEmpty());

    field.setText(QStringLiteral("my tag"));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(label.text(), QStringLiteral("Contains invalid characters (space, ~, ^, :, ?, *, [, \\)"));

    field.setText(QStringLiteral("   "));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(label.text(), QStringLiteral("Tag name is required"));
}

} // namespace
