#include "sidebar/CollapsibleSection.h"

#include "platform/DesktopSettings.h"
#include "platform/SettingsStore.h"
#include "support/EnvironmentOverride.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"
#include "support/UserInput.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const QString Key = QStringLiteral("Velmora.AI.Section.Quick Actions.Expanded");

class CollapsibleSectionTest : public ::testing::Test
{
protected:
    // A section with some content in a window of its own, as the sidebar holds it.
    std::unique_ptr<QWidget> makeWindow()
    {
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        section = new CollapsibleSection(QStringLiteral("Quick Actions"), QStringLiteral("bolt"), window.get());
        auto *content = new QVBoxLayout(section->contentView());
        content->addWidget(new QLabel(QStringLiteral("Explain this folder")));
        content->addWidget(new QLabel(QStringLiteral("Git status")));
        layout->addWidget(section);
        layout->addStretch();
        window->resize(260, 300);
        window->show();
        EXPECT_TRUE(UserInput::activate(window.get()));
        return window;
    }

    void expectCollapsed() const
    {
        EXPECT_FALSE(section->isExpanded());
        EXPECT_TRUE(section->contentView()->isHidden());
        EXPECT_EQ(section->contentOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(section->indicatorAngle(), -M_PI / 2);
    }
    void expectExpanded() const
    {
        EXPECT_TRUE(section->isExpanded());
        EXPECT_FALSE(section->contentView()->isHidden());
        EXPECT_EQ(section->contentOpacity(), 1.0);
        EXPECT_DOUBLE_EQ(section->indicatorAngle(), 0.0);
    }

    TempHome home;
    CollapsibleSection *section = nullptr;
};

TEST_F(CollapsibleSectionTest, StartsAsStoredWithoutAnimation)
{
    struct Case {
        const char *name;
        QVariant stored; // null: no key
        bool expanded;
    };
    const Case cases[] = {
        {"no key", QVariant(), true},
        {"false", QVariant(false), false},
        {"true", QVariant(true), true},
        {"not a Boolean", QVariant(QStringLiteral("maybe")), true},
        {"a number", QVariant(0), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isNull())
            SettingsStore::remove(Key);
        else
            SettingsStore::setValue(Key, c.stored);
        auto window = makeWindow();
        EXPECT_FALSE(section->isAnimating());
        if (c.expanded)
            expectExpanded();
        else
            expectCollapsed();
    }
}

TEST_F(CollapsibleSectionTest, AClickFadesTheContentOutAndKeepsTheSectionsHeight)
{
    EnvironmentOverride motion(DesktopSettings::ReducedMotionVariable, QStringLiteral("0"));
    SettingsStore::setValue(Key, QStringLiteral("maybe"));
    auto window = makeWindow();
    const int height = section->height();
    QSignalSpy applied(section, &CollapsibleSection::expansionStateApplied);

    UserInput::click(section->headerView());
    // Stored before the change is shown.
    EXPECT_EQ(SettingsStore::value(Key), QVariant(false));
    EXPECT_FALSE(section->isExpanded());
    EXPECT_TRUE(section->isAnimating());
    EXPECT_FALSE(section->contentView()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return applied.count() == 1; }));
    expectCollapsed();
    spinEventLoop(0);
    EXPECT_EQ(section->height(), height);

    UserInput::click(section->headerView());
    EXPECT_EQ(SettingsStore::value(Key), QVariant(true));
    EXPECT_FALSE(section->contentView()->isHidden());
    EXPECT_LT(section->contentOpacity(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return applied.count() == 2; }));
    expectExpanded();
    // At rest the content is painted as it is, without an opacity effect.
    EXPECT_EQ(section->contentView()->graphicsEffect(), nullptr);
}

TEST_F(CollapsibleSectionTest, WithReducedMotionAClickChangesAtOnce)
{
    EnvironmentOverride motion(DesktopSettings::ReducedMotionVariable, QStringLiteral("1"));
    auto window = makeWindow();
    UserInput::click(section->headerView());
    EXPECT_FALSE(section->isAnimating());
    expectCollapsed();
    UserInput::click(section->headerView());
    EXPECT_FALSE(section->isAnimating());
    expectExpanded();
}

} // namespace
