#include "assistant/AIAssistantManager.h"
#include "assistant/AIToolProvider.h"
#include "assistant/MLXModelManager.h"
#include "platform/SettingsStore.h"
#include "sidebar/AISidebarView.h"
#include "workflows/WorkflowStore.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/SharedServices.h"
#include "support/TempHome.h"
#include "support/UserInput.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class RunReleaseQuickActionTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        SharedServices::renewForCurrentHome();
        alerts = &ScriptedAlertPresenter::installNew();
        // As after the user deleted the installed templates: none comes back on its own.
        SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
        assistant = std::make_unique<AIAssistantManager>(tempHome.dataHome() + QStringLiteral("/sessions"),
                                                         std::make_unique<AIToolProvider>());
        store = std::make_unique<WorkflowStore>(tempHome.dataHome() + QStringLiteral("/wf"), tempHome.dataHome() + QStringLiteral("/hist"));
        sidebar = std::make_unique<AISidebarView>(assistant.get(), &MLXModelManager::shared(), store.get());
        sidebar->resize(260, 700);
        sidebar->show();
        QObject::connect(sidebar.get(), &AISidebarView::runWorkflowRequested, [this](const Workflow &w) { runs.append(w); });
    }

    QPushButton *runRelease() const
    {
        for (QPushButton *button : sidebar->quickActionButtons())
            if (button->toolTip() == QLatin1String("Run Release"))
                return button;
        return nullptr;
    }

    ScriptedAlertPresenter *alerts = nullptr;
    std::unique_ptr<AIAssistantManager> assistant;
    std::unique_ptr<WorkflowStore> store;
    std::unique_ptr<AISidebarView> sidebar;
    QList<Workflow> runs;
};

} // namespace

TEST_F(RunReleaseQuickActionTest, ADeletedReleaseWorkflowIsNamedAndCanBeRestored)
{
    QPushButton *button = runRelease();
    ASSERT_TRUE(button);
    ASSERT_TRUE(UserInput::activate(sidebar.get()));

    alerts->answer(1); // Cancel
    UserInput::click(button);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, "Workflow Not Found");
    EXPECT_TRUE(alerts->shown()[0].message.startsWith("The workflow \"Release Automation\" no longer exists."));
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{"Restore and Run", "Cancel"}));
    EXPECT_EQ(alerts->shown()[0].parentWindow, sidebar->window());
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_FALSE(store->findWorkflow(QStringLiteral("Release Automation")));

    alerts->answer(0);
    UserInput::click(button);
    const std::optional<Workflow> restored = store->findWorkflow(QStringLiteral("Release Automation"));
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->isTemplate);
    EXPECT_EQ(restored->steps.size(), 5);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].id, restored->id);

    // From now on the button runs the stored workflow without a question.
    UserInput::click(button);
    EXPECT_EQ(alerts->shown().size(), 2u);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].id, restored->id);
}
