/*
 * Lists a repository's tags beside a details pane and lets the user create, delete, push and check
 * out tags. The list from git is kept whole in m_tags; the search text narrows it to
 * m_filteredTags, whose indexes are the table's rows and so turn a selection back into a tag. A
 * header action checks that the window is idle, asks the user, then hands over to a perform method
 * that runs git in the background. The result comes back to a handler that ends the busy state,
 * then reports the outcome. Creating and deleting reload the list as well.
 */
#include "gitviews/GitTagWindow.h"

#include "git/GitRefNameText.h"
#include "platform/VisibleName.h"

#include "filesystem/NaturalSortKey.h"
#include "git/GitRepository.h"
#include "git/GitOperationsManager.h"
#include "git/GitTagOperations.h"
#include "gitviews/AccessoryAlert.h"
#include "gitviews/CheckoutRestoreOffer.h"
#include "gitviews/GitRefNameValidator.h"
#include "gitviews/ToolWindowSupport.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace ToolWindowSupport;

namespace {

// Stands in the details pane for a value when no tag is selected.
const QString emDash = QStringLiteral("\u2014");
// The one remote that tags are pushed to and removed from. The push prompt and the success message
// spell "origin" out in their own text, so a change here has to be made there too.
const QString origin = QStringLiteral("origin");

} // namespace

GitTagWindow::GitTagWindow(QWidget *parent) : RepositoryToolWindow(parent) {}

GitTagWindow *GitTagWindow::showWindow(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                       DismissHandler onDismiss)
{
    auto *controller = new GitTagWindow;
    // Must come before the content is set up: setupContent() ends in loadTags(), which returns at
    // once without a repository and would leave the list empty.
    controller->setRepository(repository);
    controller->setParentWindow(parentWindow);
    controller->setOnDismiss(std::move(onDismiss));
    presentToolWindow(controller, parentWindow, QStringLiteral("Tag Manager"));
    return controller;
}

QList<QWidget *> GitTagWindow::makeHeaderControls()
{
    m_createButton = makeHeaderButton(QStringLiteral("list-add"), QStringLiteral("Create"));
    m_pushButton = makeHeaderButton(QStringLiteral("go-up"), QStringLiteral("Push"));
    m_checkoutButton = makeHeaderButton(QStringLiteral("go-jump"), QStringLiteral("Checkout"));
    m_deleteButton = makeHeaderButton(QStringLiteral("edit-delete"), QStringLiteral("Delete"));
    m_refreshButton = makeHeaderButton(QStringLiteral("view-refresh"), QStringLiteral("Refresh"));
    // These three act on a selected tag, and nothing is selected yet. updateButtonStates() enables
    // them later, once a tag is selected and the window is idle.
    m_pushButton->setEnabled(false);
    m_checkoutButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    connect(m_createButton, &QToolButton::clicked, this, &GitTagWindow::createTag);
    connect(m_pushButton, &QToolButton::clicked, this, &GitTagWindow::pushSelectedTag);
    connect(m_checkoutButton, &QToolButton::clicked, this, &GitTagWindow::checkoutSelectedTag);
    connect(m_deleteButton, &QToolButton::clicked, this, &GitTagWindow::deleteSelectedTag);
    connect(m_refreshButton, &QToolButton::clicked, this, &GitTagWindow::refresh);
    return {m_createButton, m_pushButton, m_checkoutButton, m_deleteButton, m_refreshButton};
}

// The order matters. loadTags() returns without loading while the table is missing, and
// applyFilter() checks for the table but not for the search field, so both must exist before the
// load starts.
void GitTagWindow::setupContent()
{
    setupSearchField();
    setupSplitView();
    setupStatusFooter();
    loadTags();
}

void GitTagWindow::setupSearchField()
{
    m_searchField = new QLineEdit(headerView());
    m_searchField->setPlaceholderText(QStringLiteral("Filter tags"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(150);
    // Filters on each change of the text. The clear button empties the field, which arrives here
    // too and brings the whole list back.
    connect(m_searchField, &QLineEdit::textChanged, this, &GitTagWindow::applyFilter);
    // Beside the title, ahead of the spinner and the buttons.
    if (auto *header = qobject_cast<QHBoxLayout *>(headerView()->layout())) {
        // The spacer takes index 1 and pushes what was there to the right, so the field goes in at
        // index 2, directly after the 16 pixel gap.
        header->insertSpacing(1, 16);
        header->insertWidget(2, m_searchField, 0, Qt::AlignVCenter);
    }
}

void GitTagWindow::setupSplitView()
{
    QSplitter *split = makeContentSplitView();

    m_tagTableView = new QTableWidget(0, 1, split);
    m_tagTableView->setObjectName(QStringLiteral("tag"));
    m_tagTableView->setHorizontalHeaderLabels({QStringLiteral("Tags")});
    m_tagTableView->horizontalHeader()->hide();
    // The single column takes the full width of the table, so the cells widen with the pane.
    m_tagTableView->horizontalHeader()->setStretchLastSection(true);
    styleListTable(m_tagTableView, 36);
    connect(m_tagTableView, &QTableWidget::itemSelectionChanged, this, &GitTagWindow::selectionChanged);
    split->addWidget(m_tagTableView);

    m_detailContainer = new QWidget(split);
    setupDetailsPane(m_detailContainer);
    split->addWidget(m_detailContainer);
    setLeadingPaneWidth(split, 350, 0);
}

void GitTagWindow::setupDetailsPane(QWidget *pane)
{
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(12, 8, 8, 8);
    // No automatic spacing: the gaps are added by hand, since they differ from row to row.
    layout->setSpacing(0);
    layout->addWidget(makeLabel(QStringLiteral("Tag Details"), 12, true, QPalette::WindowText, pane));
    layout->addSpacing(12);
    m_tagNameLabel = makeLabel(QStringLiteral("Name: ") + emDash, 13, true, QPalette::WindowText, pane);
    m_commitHashLabel = new QLabel(QStringLiteral("Commit: ") + emDash, pane);
    m_commitHashLabel->setFont(monospacedFont(11));
    m_commitHashLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_typeLabel = makeLabel(QStringLiteral("Type: ") + emDash, 12, false, QPalette::WindowText, pane);
    m_taggerLabel = makeLabel(QString(), 12, false, QPalette::WindowText, pane);
    m_taggerLabel->hide();
    // Each label brings its own 8 pixel gap, and the gap stays when the label is hidden. Without a
    // tagger, the distance from the type to the "Message" heading is therefore 8 + 8 + 8 = 24
    // pixels.
    for (QLabel *label : {m_tagNameLabel, m_commitHashLabel, m_typeLabel, m_taggerLabel}) {
        layout->addWidget(label);
        layout->addSpacing(8);
    }
    layout->addSpacing(8);
    layout->addWidget(makeLabel(QStringLiteral("Message"), 11, true, QPalette::PlaceholderText, pane));
    layout->addSpacing(4);
    m_messageTextView = new QTextEdit(pane);
    m_messageTextView->setReadOnly(true);
    m_messageTextView->setAcceptRichText(false);
    QFont font = m_messageTextView->font();
    font.setPointSize(12);
    m_messageTextView->setFont(font);
    m_messageTextView->document()->setDocumentMargin(8);
    layout->addWidget(m_messageTextView, 1);
}

// Works out each tag's key once, sorts the pairs by key and then writes the tags back, so that no
// key is computed again for each comparison. The sort is stable: tags with equal keys keep the
// order they came in. It uses nothing of the window, which lets loadTags() call it off the
// window's thread.
void GitTagWindow::sortTags(QList<GitTag> &tags)
{
    const NaturalSortKey collation;
    QList<std::pair<std::string, GitTag>> keyed;
    keyed.reserve(tags.size());
    for (const GitTag &tag : std::as_const(tags))
        keyed.append({collation.key(tag.name), tag});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    tags.clear();
    for (const auto &[key, tag] : keyed)
        tags.append(tag);
}

// Reads the tags again and rebuilds the table from them. `then` runs only after a successful load,
// once the table, buttons and status are up to date. It is dropped when the load fails, or when
// there is no repository or table yet.
void GitTagWindow::loadTags(std::function<void()> then)
{
    if (!m_repository || !m_tagTableView)
        return;
    beginWork(QString());
    // The background step captures this copy of the pointer and not the window, so it touches no
    // member while the window goes on working.
    const GitRepositoryPtr repository = m_repository;
    runInBackground<QList<GitTag>>(
        this,
        [repository] {
            QList<GitTag> tags = GitOperationsManager().listTags(repository);
            sortTags(tags);
            return tags;
        },
        [this, then = std::move(then)](QFuture<QList<GitTag>> finished) {
            // Pairs with the beginWork() above on success and failure alike. It comes before
            // updateButtonStates(), which enables nothing while the window is busy.
            endWork();
            QList<GitTag> tags;
            QString error;
            // A failed load returns before m_tags is replaced, so the tags shown so far stay in
            // the table.
            if (!outcome(finished, tags, error)) {
                showErrorAlert(error, QStringLiteral("Load tags"));
                return;
            }
            m_tags = tags;
            applyFilter();
            // Needed here because reloadTable() blocks the table's signals: selectionChanged()
            // does not run for a reload, so the buttons would otherwise keep their earlier state.
            updateButtonStates();
            updateStatusLabel();
            if (then)
                then();
        });
}

// Rebuilds m_filteredTags from m_tags, keeping its sorted order. The match ignores case and may
// lie anywhere in the name: "V1" finds both "v1.0" and "rev1". It compares the name as git gave
// it, not the form shown in the table. Empty text lets each tag through.
void GitTagWindow::applyFilter()
{
    if (!m_tagTableView)
        return;
    const QString text = m_searchField->text().toLower();
    m_filteredTags.clear();
    for (const GitTag &tag : std::as_const(m_tags))
        if (text.isEmpty() || tag.name.toLower().contains(text))
            m_filteredTags.append(tag);
    reloadTable();
    updateStatusLabel();
}

void GitTagWindow::reloadTable()
{
    // The details pane follows the user's selection only; a reload does not announce one.
    const QSignalBlocker quiet(m_tagTableView);
    const int selected = m_tagTableView->currentRow();
    m_tagTableView->clearContents();
    m_tagTableView->setRowCount(int(m_filteredTags.size()));
    const QIcon icon = themeIcon(QStringLiteral("bookmark-new"));
    // Row n must show m_filteredTags[n], because selectedTag() uses the row as an index into that
    // list. Sorting or hiding rows in the table itself would break the pairing.
    for (int row = 0; row < m_filteredTags.size(); ++row) {
        const GitTag &tag = m_filteredTags[row];
        auto *cell = new QWidget;
        auto *line = new QHBoxLayout(cell);
        line->setContentsMargins(8, 0, 8, 0);
        line->setSpacing(8);
        auto *image = new QLabel(cell);
        image->setObjectName(QStringLiteral("tagIcon"));
        image->setAccessibleName(QStringLiteral("Tag"));
        // An annotated tag's symbol is blue, a lightweight one's secondary.
        const QColor tint = tag.isAnnotated ? systemBlue : palette().color(QPalette::PlaceholderText);
        image->setPixmap(tintedPixmap(icon, tint, 16));
        image->setProperty("tint", tint);
        line->addWidget(image, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Only the displayed text goes through visible(). Git is given the unchanged tag.name, so
        // the label's text must not be read back as a name.
        QLabel *name = makeLabel(GitRefNameText::visible(tag.name), 12, false, QPalette::WindowText, cell);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        texts->addWidget(name);
        QLabel *kind = makeLabel(tag.isAnnotated ? QStringLiteral("Annotated") : QStringLiteral("Lightweight"), 10,
                                 false, QPalette::PlaceholderText, cell);
        kind->setObjectName(QStringLiteral("tagKind"));
        texts->addWidget(kind);
        line->addLayout(texts, 1);
        m_tagTableView->setItem(row, 0, new QTableWidgetItem);
        m_tagTableView->setCellWidget(row, 0, cell);
    }
    if (selected >= 0 && selected < m_filteredTags.size())
        m_tagTableView->selectRow(selected);
    else
        m_tagTableView->clearSelection();
}

// Gives the tag at the top row of the first selected range, or nothing without a selection. The
// tag is returned by value, so the caller can hold it while an alert is open even if the list is
// reloaded meanwhile.
std::optional<GitTag> GitTagWindow::selectedTag() const
{
    if (!m_tagTableView)
        return std::nullopt;
    const QList<QTableWidgetSelectionRange> ranges = m_tagTableView->selectedRanges();
    if (ranges.isEmpty())
        return std::nullopt;
    const int row = ranges.first().topRow();
    // Guards the index into m_filteredTags: with 3 tags, rows 0 to 2 are accepted and 3 gives no
    // tag.
    if (row < 0 || row >= m_filteredTags.size())
        return std::nullopt;
    return m_filteredTags[row];
}

// Create and Refresh need an idle window; the other three need a selected tag as well. The check
// on m_deleteButton stands for all five buttons, as makeHeaderControls() creates them together.
void GitTagWindow::updateButtonStates()
{
    if (!m_deleteButton)
        return;
    const bool idle = !isBusy();
    const bool selected = selectedTag().has_value();
    m_createButton->setEnabled(idle);
    m_refreshButton->setEnabled(idle);
    m_deleteButton->setEnabled(idle && selected);
    m_pushButton->setEnabled(idle && selected);
    m_checkoutButton->setEnabled(idle && selected);
}

void GitTagWindow::updateStatusLabel()
{
    const qsizetype shown = m_filteredTags.size(), total = m_tags.size();
    // Compares the counts, not the search text, so a filter that matches each tag still shows the
    // plain total. Examples: "1 tag", "0 tags", and "Showing 3 of 12 tags" when the filter leaves
    // 3 of 12.
    if (shown == total)
        statusLabel()->setText(QString::number(total) + (total == 1 ? QStringLiteral(" tag") : QStringLiteral(" tags")));
    else
        statusLabel()->setText(QStringLiteral("Showing %1 of %2 tags").arg(shown).arg(total));
}

// Runs when the user changes the selection, not on a reload, which blocks the table's signals.
// Code that reloads and wants other details shown has to call showTagDetails() itself.
void GitTagWindow::selectionChanged()
{
    updateButtonStates();
    showTagDetails(selectedTag());
}

// Fills the details pane from `tag`, or resets it when there is none. The labels are reused from
// one tag to the next, so both paths must set each of them, including whether the tagger is
// visible; otherwise the previous tag's tagger would stay on show.
void GitTagWindow::showTagDetails(const std::optional<GitTag> &tag)
{
    if (!tag) {
        m_tagNameLabel->setText(QStringLiteral("Name: ") + emDash);
        m_commitHashLabel->setText(QStringLiteral("Commit: ") + emDash);
        m_typeLabel->setText(QStringLiteral("Type: ") + emDash);
        m_taggerLabel->hide();
        m_messageTextView->clear();
        return;
    }
    m_tagNameLabel->setText(QStringLiteral("Name: ") + GitRefNameText::visible(tag->name));
    m_commitHashLabel->setText(QStringLiteral("Commit: ") + tag->commitHash);
    m_typeLabel->setText(QStringLiteral("Type: ")
                         + (tag->isAnnotated ? QStringLiteral("Annotated") : QStringLiteral("Lightweight")));
    if (tag->tagger) {
        m_taggerLabel->setText(QStringLiteral("Tagger: ") + VisibleName::of(tag->tagger->name) + QStringLiteral(" <")
                               + VisibleName::of(tag->tagger->email) + QLatin1Char('>'));
        m_taggerLabel->show();
    } else {
        m_taggerLabel->hide();
    }
    // Set as plain text, so markup in a message appears as typed. The placeholder replaces only an
    // absent message; one that is present but empty leaves the view blank.
    m_messageTextView->setPlainText(tag->message.value_or(QStringLiteral("(No message)")));
}

// Builds the form and returns to the handler given to present() for the answer. Nothing is created
// until the first button is chosen; the fields are then read and passed to performCreateTag().
void GitTagWindow::createTag()
{
    if (!m_repository || isBusy())
        return;
    auto *form = new AccessoryAlert(QStringLiteral("Create Tag"), QStringLiteral("Enter a name for the new tag:"),
                                    {QStringLiteral("Create"), QStringLiteral("Cancel")}, this);
    form->setObjectName(QStringLiteral("createTagForm"));
    QWidget *body = form->accessoryView();
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Tag Name:"), body), 0, 0);
    auto *name = new QLineEdit(body);
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(QStringLiteral("v1.0.0"));
    name->setMinimumWidth(215);
    grid->addWidget(name, 0, 1);
    QLabel *error = makeLabel(QString(), 10, false, QPalette::WindowText, body);
    error->setObjectName(QStringLiteral("error"));
    setLabelColor(error, systemRed);
    grid->addWidget(error, 1, 1);
    form->accessoryLayout()->addLayout(grid);
    auto *annotated = new QCheckBox(QStringLiteral("Create annotated tag"), body);
    annotated->setObjectName(QStringLiteral("annotated"));
    annotated->setChecked(true);
    form->accessoryLayout()->addWidget(annotated);
    form->accessoryLayout()->addWidget(new QLabel(QStringLiteral("Message:"), body));
    auto *message = new QPlainTextEdit(body);
    message->setObjectName(QStringLiteral("message"));
    message->setPlaceholderText(QStringLiteral("Tag message (for annotated tags)"));
    message->setFixedHeight(52);
    form->accessoryLayout()->addWidget(message);
    // Create starts disabled because the name is still empty. The validator below is handed this
    // button together with the error label and is attached to the name field.
    form->button(0)->setEnabled(false);
    // Parented to the form: it lives exactly as long as the form.
    auto *validator = new GitRefNameValidator(error, form->button(0), QStringLiteral("tag"), form);
    validator->setObjectName(QStringLiteral("validator"));
    validator->attach(name);
    // Delayed until control is back in the event loop, since the form has not been presented at
    // this point. With the field as context, the call is dropped if the field is deleted first.
    QTimer::singleShot(0, name, qOverload<>(&QWidget::setFocus));

    // The form may be answered after the window is gone; the guarded pointer is then null and the
    // answer is ignored. The handler reads the form's fields through plain pointers, so it depends
    // on the form being alive when it runs.
    QPointer<GitTagWindow> self(this);
    form->present([self, name, annotated, message](int button) {
        if (!self || button != 0)
            return;
        const QString tagName = name->text().trimmed();
        // Stays unset for a lightweight tag, whatever was typed in the message field. With the box
        // checked there is always a value: an empty message for "v1.0" becomes "Tag v1.0".
        std::optional<QString> text;
        if (annotated->isChecked()) {
            const QString typed = message->toPlainText();
            text = typed.isEmpty() ? QStringLiteral("Tag ") + tagName : typed;
        }
        self->performCreateTag(tagName, text);
    });
}

void GitTagWindow::performCreateTag(const QString &name, const std::optional<QString> &message)
{
    if (!m_repository)
        return;
    beginWork(QStringLiteral("Creating tag..."));
    const GitRepositoryPtr repository = m_repository;
    runInBackground<GitTag>(
        this, [repository, name, message] { return GitOperationsManager().createTag(name, std::nullopt, message, repository); },
        [this, name](QFuture<GitTag> finished) {
            endWork();
            GitTag tag;
            QString error;
            // No reload follows a failure, so the status text is restored here by hand before the
            // user is offered another try.
            if (!outcome(finished, tag, error)) {
                updateStatusLabel();
                showCreateTagFailedAlert(error);
                return;
            }
            // The success message waits for the reload, so the new tag is already listed when it
            // appears, unless the filter leaves it out. If the reload fails, its error is shown
            // instead of this message, though the tag was created.
            loadTags([this, name] {
                showMessage(QStringLiteral("Tag Created"),
                            QStringLiteral("Successfully created tag '") + name + QLatin1Char('\''));
            });
        });
}

void GitTagWindow::showCreateTagFailedAlert(const QString &description)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Create Tag Failed");
    alert.message = description + QStringLiteral("\n\nWould you like to try again?");
    alert.buttons = {QStringLiteral("Try Again"), QStringLiteral("Cancel")};
    QPointer<GitTagWindow> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        // Try Again opens a new form with empty fields; the name and message entered before are
        // not carried over.
        if (self && response.buttonIndex == 0)
            self->createTag();
    });
}

void GitTagWindow::deleteSelectedTag()
{
    // The tag is taken before the alert opens and captured by value, so the answer applies to the
    // tag named in the alert even if the selection changes while it is open.
    const std::optional<GitTag> tag = selectedTag();
    if (!m_repository || !tag || isBusy())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Delete Tag");
    alert.message = QStringLiteral("Are you sure you want to delete tag '") + GitRefNameText::visible(tag->name)
                    + QStringLiteral("'?\n\nThis will only delete the local tag. To also delete from remote, use the "
                                     "'Delete Remote' option.");
    alert.buttons = {QStringLiteral("Delete Local"), QStringLiteral("Delete Local & Remote"), QStringLiteral("Cancel")};
    QPointer<GitTagWindow> self(this);
    AlertPresenter::shared().present(alert, [self, tag](const AlertPresenter::Response &response) {
        // Button 0 deletes the local tag and button 1 the remote one as well, which makes the
        // second argument true. Cancel, or any other index, does nothing.
        if (self && (response.buttonIndex == 0 || response.buttonIndex == 1))
            self->performDeleteTag(*tag, response.buttonIndex == 1);
    });
}

void GitTagWindow::performDeleteTag(const GitTag &tag, bool remote)
{
    if (!m_repository)
        return;
    beginWork(QStringLiteral("Deleting tag..."));
    const GitRepositoryPtr repository = m_repository;
    // Whether the local tag is gone, which the list must show even when the remote step fails.
    auto localDeleted = std::make_shared<std::atomic_bool>(false);
    runInBackground<void>(
        this,
        [repository, name = tag.name, remote, localDeleted] {
            const GitOperationsManager operations;
            // The local tag goes first. If that throws, the flag stays false and the remote is not
            // touched. If the remote step throws, the flag is already true, and the handler can
            // tell the two failures apart.
            operations.deleteTag(name, repository);
            *localDeleted = true;
            if (remote)
                GitTagOperations(operations).removeOnRemote(name, origin, *repository);
        },
        [this, localDeleted](QFuture<void> finished) {
            endWork();
            QString error;
            if (outcome(finished, error)) {
                // The reload does not announce a selection, so the details of the deleted tag are
                // cleared explicitly once the new list is in place.
                loadTags([this] { showTagDetails(std::nullopt); });
                return;
            }
            updateStatusLabel();
            // Half done: the tag is gone here but removing it on the remote failed. The list is
            // reloaded to match, and the error below is reported all the same.
            if (*localDeleted)
                loadTags([this] { showTagDetails(std::nullopt); });
            showErrorAlert(error, QStringLiteral("Delete tag"));
        });
}

void GitTagWindow::pushSelectedTag()
{
    const std::optional<GitTag> tag = selectedTag();
    if (!m_repository || !tag || isBusy())
        return;
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Push Tag");
    alert.message = QStringLiteral("Push tag '") + GitRefNameText::visible(tag->name) + QStringLiteral("' to origin?");
    alert.buttons = {QStringLiteral("Push"), QStringLiteral("Cancel")};
    QPointer<GitTagWindow> self(this);
    AlertPresenter::shared().present(alert, [self, tag](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->performPushTag(*tag);
    });
}

void GitTagWindow::performPushTag(const GitTag &tag)
{
    if (!m_repository)
        return;
    beginWork(QStringLiteral("Pushing tag..."));
    // pushTags() returns a future of its own, so this goes through whenFinished() and not
    // runInBackground() like the other operations. A push leaves the local list as it is, so the
    // handler restores the status text without reloading.
    const QFuture<void> pushing = GitOperationsManager().pushTags(origin, m_repository, false, tag.name);
    // The name is captured by value because `tag` is a reference into the alert's handler, which
    // need not exist any more when the push ends.
    HandBack::whenFinished(this, pushing, [this, name = tag.name](QFuture<void> finished) {
        endWork();
        updateStatusLabel();
        QString error;
        if (!outcome(finished, error)) {
            showErrorAlert(error, QStringLiteral("Push tag"));
            return;
        }
        showMessage(QStringLiteral("Tag Pushed"),
                    QStringLiteral("Successfully pushed tag '") + GitRefNameText::visible(name) + QStringLiteral("' to origin"));
    });
}

void GitTagWindow::checkoutSelectedTag()
{
    const std::optional<GitTag> tag = selectedTag();
    if (!m_repository || !tag || isBusy())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Checkout Tag");
    alert.message = QStringLiteral("Checkout tag '") + GitRefNameText::visible(tag->name)
                    + QStringLiteral("'?\n\nThis will put you in 'detached HEAD' state. Any commits you make will "
                                     "not be associated with a branch.");
    alert.buttons = {QStringLiteral("Checkout"), QStringLiteral("Cancel")};
    QPointer<GitTagWindow> self(this);
    AlertPresenter::shared().present(alert, [self, tag](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->performCheckoutTag(*tag);
    });
}

void GitTagWindow::performCheckoutTag(const GitTag &tag)
{
    if (!m_repository)
        return;
    beginWork(QStringLiteral("Checking out tag..."));
    const GitRepositoryPtr repository = m_repository;
    // The files a checkout that stopped half way had written, to offer putting them back.
    auto written = std::make_shared<QList<QByteArray>>();
    // Checks out the tag's commit hash and not its name, which gives the detached HEAD the prompt
    // announces and cannot be confused with a branch of the same name.
    runInBackground<void>(
        this,
        [repository, written, hash = tag.commitHash] {
            try {
                GitOperationsManager().checkoutCommit(hash, repository);
            } catch (const std::exception &error) {
                *written = CheckoutRestoreOffer::writtenPaths(error);
                // Rethrown unchanged so that the future still ends in failure and outcome() can
                // report it; without this a failed checkout would look like a success. The paths
                // are stored before that, so the handler finds them filled in.
                throw;
            }
        },
        [this, repository, written, name = tag.name](QFuture<void> finished) {
            endWork();
            updateStatusLabel();
            QString error;
            if (!outcome(finished, error)) {
                // With files already written by the failed checkout, the user gets the offer to
                // restore them, with the error in it. Otherwise there is nothing to put back and
                // the plain alert is enough.
                if (!written->isEmpty())
                    CheckoutRestoreOffer::present(this, QStringLiteral("Checkout tag Failed"), error, *written, repository, {});
                else
                    showErrorAlert(error, QStringLiteral("Checkout tag"));
                return;
            }
            // Runs after a successful checkout only, with this window still open and before the
            // message appears. The handler is optional.
            if (m_onDismiss)
                m_onDismiss();
            showMessage(QStringLiteral("Tag Checked Out"),
                        QStringLiteral("Now at tag '") + GitRefNameText::visible(name) + QStringLiteral("' (detached HEAD)"));
        });
}

// Puts the operation in front of the error, as in "Push tag: " followed by the description, before
// explainedFailure() turns it into the alert's text. The alert is given this window only while it
// is visible, since work can finish after it was hidden.
void GitTagWindow::showErrorAlert(const QString &description, const QString &operation)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Error"),
                                            GitRepository::explainedFailure(operation + QStringLiteral(": ") + description),
                                            isVisible() ? window() : nullptr);
}

void GitTagWindow::showMessage(const QString &title, const QString &text)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational, title, text,
                                            isVisible() ? window() : nullptr);
}
