#include "settings/ui/GitPreferencesView.h"

#include "git/GitIconOverlayManager.h"
#include "git/GitStatusManager.h"
#include "platform/AlertPresenter.h"
#include "platform/SettingsStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

GitPreferencesView::CredentialManagerOpener &credentialManagerOpener()
{
    static GitPreferencesView::CredentialManagerOpener opener;
    return opener;
}

QVBoxLayout *makeSection(QVBoxLayout *stack, const QString &title)
{
    auto *section = new QVBoxLayout;
    section->setSpacing(8);
    auto *label = new QLabel(title);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(13);
    label->setFont(font);
    section->addWidget(label);
    stack->addLayout(section);
    return section;
}

QLabel *makeNote(const QString &text)
{
    auto *note = new QLabel(text);
    note->setWordWrap(true);
    note->setMaximumWidth(550);
    note->setForegroundRole(QPalette::PlaceholderText);
    QFont font = note->font();
    font.setPointSize(11);
    note->setFont(font);
    return note;
}

QLineEdit *makeFieldRow(QVBoxLayout *section, const QString &labelText, const QString &placeholder)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *label = new QLabel(labelText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(60);
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(300);
    row->addWidget(label);
    row->addWidget(field);
    row->addStretch(1);
    section->addLayout(row);
    return field;
}

} // namespace

GitPreferencesView::GitPreferencesView(QWidget *parent) : QWidget(parent)
{
    setupUI();
    loadSettings();
}

void GitPreferencesView::setupUI()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);

    QVBoxLayout *overlays = makeSection(stack, QStringLiteral("File Status Overlays"));
    m_enableOverlaysCheckbox = new QCheckBox(QStringLiteral("Show Git status icons on files"));
    overlays->addWidget(m_enableOverlaysCheckbox);
    overlays->addWidget(makeNote(QStringLiteral(
        "When enabled, files in Git repositories will display status icons indicating their state (modified, staged, untracked, etc.)")));
    connect(m_enableOverlaysCheckbox, &QCheckBox::clicked, this, [this] { overlaysCheckboxChanged(); });

    QVBoxLayout *author = makeSection(stack, QStringLiteral("Default Author"));
    author->addWidget(makeNote(QStringLiteral("These values will be used for commits if not configured in the repository.")));
    m_authorNameField = makeFieldRow(author, QStringLiteral("Name:"), QStringLiteral("Your Name"));
    m_authorEmailField = makeFieldRow(author, QStringLiteral("Email:"), QStringLiteral("you@example.com"));
    connect(m_authorNameField, &QLineEdit::editingFinished, this, [this] { authorNameChanged(); });
    connect(m_authorEmailField, &QLineEdit::editingFinished, this, [this] { authorEmailChanged(); });

    QVBoxLayout *advanced = makeSection(stack, QStringLiteral("Advanced"));
    m_clearCacheButton = new QPushButton(QStringLiteral("Clear Git Cache"));
    advanced->addWidget(m_clearCacheButton, 0, Qt::AlignLeft);
    advanced->addWidget(makeNote(QStringLiteral("Clears cached Git status information. Use this if file statuses appear incorrect.")));
    connect(m_clearCacheButton, &QPushButton::clicked, this, [this] { clearCacheClicked(); });

    QVBoxLayout *credentials = makeSection(stack, QStringLiteral("Credentials"));
    m_manageCredentialsButton = new QPushButton(QStringLiteral("Manage Credentials..."));
    m_manageCredentialsButton->setEnabled(bool(credentialManagerOpener()));
    connect(m_manageCredentialsButton, &QPushButton::clicked, this, [this] { manageCredentialsClicked(); });
    credentials->addWidget(m_manageCredentialsButton, 0, Qt::AlignLeft);
    credentials->addWidget(makeNote(QStringLiteral(
        "Manage stored Git credentials, SSH keys, and personal access tokens for remote authentication.")));
    stack->addStretch(1);
}

void GitPreferencesView::loadSettings()
{
    m_enableOverlaysCheckbox->setChecked(GitIconOverlayManager::shared().overlaysEnabled());
    m_authorNameField->setText(SettingsStore::value(authorNameKey).toString());
    m_authorEmailField->setText(SettingsStore::value(authorEmailKey).toString());
}

void GitPreferencesView::overlaysCheckboxChanged()
{
    GitIconOverlayManager::shared().setOverlaysEnabled(m_enableOverlaysCheckbox->isChecked());
}

void GitPreferencesView::storeTrimmed(const QString &key, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        SettingsStore::remove(key);
    else
        SettingsStore::setValue(key, trimmed);
}

void GitPreferencesView::authorNameChanged()
{
    storeTrimmed(authorNameKey, m_authorNameField->text());
}

void GitPreferencesView::authorEmailChanged()
{
    storeTrimmed(authorEmailKey, m_authorEmailField->text());
}

void GitPreferencesView::clearCacheClicked()
{
    GitIconOverlayManager::shared().clearCache();
    GitStatusManager::shared().invalidateAllCaches();
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Cache Cleared");
    alert.message = QStringLiteral("Git status cache has been cleared. File statuses will be refreshed.");
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = window();
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void GitPreferencesView::setCredentialManagerOpener(CredentialManagerOpener opener)
{
    credentialManagerOpener() = std::move(opener);
}

void GitPreferencesView::manageCredentialsClicked()
{
    if (const CredentialManagerOpener &opener = credentialManagerOpener())
        opener(window());
}
