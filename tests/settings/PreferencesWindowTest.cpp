#include "settings/ExternalToolsManager.h"
#include "settings/ui/ExternalToolsPreferencesView.h"
#include "settings/ui/PreferencesWindowController.h"

#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QString &value) : m_name(name), m_saved(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnvironment()
    {
        if (m_saved.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_saved);
    }

private:
    const char *m_name;
    QByteArray m_saved;
};

QStringList popupItems(const ToolPreferenceRow &row)
{
    QStringList items;
    for (int i = 0; i < row.popupButton()->count(); ++i)
        items.append(row.popupButton()->itemText(i));
    return items;
}

// Choosing an item as the user does.
void choose(ToolPreferenceRow &row, int index)
{
    row.popupButton()->setCurrentIndex(index);
    emit row.popupButton()->activated(index);
}

// Applications come only from a temporary data folder; PATH holds nothing.
class PreferencesWindowTest : public TempHomeTest
{
protected:
    PreferencesWindowTest() : dataDirs("XDG_DATA_DIRS", system.path()), path("PATH", system.path() + "/bin")
    {
        QDir().mkpath(system.path() + "/bin");
    }

    QString install(const QString &id, const QString &name) const
    {
        const QString file = system.path() + "/applications/" + id + ".desktop";
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=prog %F\n").toUtf8());
        return file;
    }

    std::unique_ptr<ExternalToolsPreferencesView> openPane()
    {
        auto pane = std::make_unique<ExternalToolsPreferencesView>(manager.get());
        spinEventLoop(20); // the queued detection
        return pane;
    }

    ToolPreferenceRow &row(ExternalToolsPreferencesView &pane, ExternalTool tool)
    {
        return *pane.toolRows().at(tool);
    }

    // What a fresh manager reads back from the settings.
    std::map<ExternalTool, ExternalApp> stored() const { return ExternalToolsManager().toolPreferences(); }

    QTemporaryDir system;
    ScopedEnvironment dataDirs;
    ScopedEnvironment path;
    std::unique_ptr<ExternalToolsManager> manager = std::make_unique<ExternalToolsManager>();
};

} // namespace

TEST_F(PreferencesWindowTest, FirstOpeningStoresTheFirstInstalledApplicationOfEachKind)
{
    const QString editor = install("org.gnome.TextEditor", "Text Editor");
    const QString terminal = install("org.gnome.Terminal", "Terminal");
    auto pane = openPane();

    ASSERT_EQ(pane->toolRows().size(), 4u);
    EXPECT_EQ(row(*pane, ExternalTool::textEditor).titleLabel()->text(),
              ExternalTools::displayName(ExternalTool::textEditor) + ":");
    EXPECT_EQ(popupItems(row(*pane, ExternalTool::textEditor)), (QStringList{"None", "Text Editor (" + editor + ")"}));
    EXPECT_EQ(row(*pane, ExternalTool::textEditor).popupButton()->currentIndex(), 1);
    EXPECT_EQ(row(*pane, ExternalTool::terminal).popupButton()->currentIndex(), 1);
    EXPECT_EQ(popupItems(row(*pane, ExternalTool::diffTool)), QStringList{"None"});

    const std::map<ExternalTool, ExternalApp> saved = stored();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.at(ExternalTool::textEditor).path, editor);
    EXPECT_EQ(saved.at(ExternalTool::terminal).path, terminal);

    // "None" removes the stored choice; Detect then leaves "None" alone only while a choice exists.
    choose(row(*pane, ExternalTool::textEditor), 0);
    EXPECT_FALSE(row(*pane, ExternalTool::textEditor).selectedApp().has_value());
    EXPECT_EQ(stored().count(ExternalTool::textEditor), 0u);
    row(*pane, ExternalTool::textEditor).detectButton()->click();
    EXPECT_EQ(row(*pane, ExternalTool::textEditor).popupButton()->currentIndex(), 1);
    EXPECT_EQ(stored().at(ExternalTool::textEditor).path, editor);
}

TEST_F(PreferencesWindowTest, StoredChoiceShowsAtOnceAndDetectNeverReplacesIt)
{
    install("org.gnome.Meld", "Meld");
    const ExternalApp custom{"My Diff", system.path() + "/bin/mydiff", std::nullopt};
    manager->toolPreferences()[ExternalTool::diffTool] = custom;
    manager->savePreferences();

    auto pane = std::make_unique<ExternalToolsPreferencesView>(manager.get());
    ToolPreferenceRow &diff = row(*pane, ExternalTool::diffTool);
    EXPECT_EQ(popupItems(diff), (QStringList{"None", "My Diff (" + custom.path + ")"}));
    EXPECT_EQ(diff.popupButton()->currentIndex(), 1);

    spinEventLoop(20);
    ASSERT_EQ(diff.detectedTools.size(), 2);
    EXPECT_EQ(diff.detectedTools[0].name, "Meld");
    EXPECT_EQ(diff.popupButton()->currentIndex(), 2);
    diff.detectButton()->click();
    EXPECT_EQ(diff.popupButton()->currentIndex(), 2);
    EXPECT_EQ(diff.selectedApp(), custom);
    EXPECT_EQ(stored().at(ExternalTool::diffTool), custom);
}

TEST_F(PreferencesWindowTest, BrowsedApplicationsAreMatchedByPath)
{
    const QString editor = install("org.gnome.TextEditor", "Text Editor");
    auto pane = openPane();
    ToolPreferenceRow &editors = row(*pane, ExternalTool::textEditor);

    // The same path as a listed entry selects that entry.
    choose(editors, 0);
    editors.handleChosenApplication(editor);
    EXPECT_EQ(editors.popupButton()->count(), 2);
    EXPECT_EQ(editors.popupButton()->currentIndex(), 1);

    // A new path is appended, selected and stored, and stays listed after detection.
    const QString program = system.path() + "/bin/myeditor";
    editors.handleChosenApplication(program);
    EXPECT_EQ(editors.popupButton()->count(), 3);
    EXPECT_EQ(editors.popupButton()->currentIndex(), 2);
    EXPECT_EQ(editors.popupButton()->currentText(), "myeditor (" + program + ")");
    EXPECT_EQ(stored().at(ExternalTool::textEditor), (ExternalApp{"myeditor", program, std::nullopt}));
    pane->detectAllTools();
    editors.detectButton()->click();
    EXPECT_EQ(editors.popupButton()->currentIndex(), 2);
}

TEST_F(PreferencesWindowTest, RowWithoutItsPaneWritesNothing)
{
    ToolPreferenceRow orphan(ExternalTool::terminal);
    orphan.handleChosenApplication(system.path() + "/bin/term");
    EXPECT_EQ(orphan.popupButton()->currentIndex(), 1);
    EXPECT_TRUE(stored().empty());
}

TEST_F(PreferencesWindowTest, OneWindowCentredOverTheActiveWindow)
{
    QWidget other;
    other.setGeometry(100, 100, 900, 700);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &other; }));

    EXPECT_EQ(PreferencesWindowController::shared(), nullptr);
    PreferencesWindowController::showPreferences();
    PreferencesWindowController *window = PreferencesWindowController::shared();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Preferences");
    EXPECT_EQ(window->minimumWidth(), 600);
    ASSERT_EQ(window->tabViewController()->count(), 2);
    EXPECT_EQ(window->tabViewController()->tabText(0), "External Tools");
    EXPECT_EQ(window->tabViewController()->tabText(1), "Git");
    const QRect anchor = other.frameGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_NEAR(frame.center().x(), anchor.center().x(), 2);
    EXPECT_NEAR(frame.center().y(), anchor.center().y(), 2);

    window->close();
    PreferencesWindowController::showPreferences();
    EXPECT_EQ(PreferencesWindowController::shared(), window);
    EXPECT_TRUE(window->isVisible());
    delete window;
}
