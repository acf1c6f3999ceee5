#include "gitviews/ConflictResolutionView.h"

#include "gitviews/OperationInProgress.h"

#include "git/GitRepository.h"
#include "git/DescribedError.h"
#include "git/GitConflictOperations.h"
#include "git/GitLogger.h"
#include "git/GitStatusManager.h"
#include "gitviews/ConflictMarkerCheck.h"
#include "gitviews/GitViewWorkQueue.h"
#include "platform/AlertPresenter.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"
#include "platform/ui/ToolWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A version as the window shows it. Text that is not UTF-8 (a Latin-1 file) is shown with each
// byte that is not UTF-8 as the replacement character, as the diff window shows it: the version
// exists, and saying it does not would make taking the other side look harmless. A version
// holding NUL bytes is binary and named so.
QString versionText(const std::optional<QByteArray> &bytes, const QString &missing)
{
    if (!bytes)
        return missing;
    if (bytes->contains('\0'))
        return QStringLiteral("(Binary file, %1 bytes)").arg(bytes->size());
    return QString::fromUtf8(*bytes);
}

const QColor orange(255, 149, 0);
constexpr int RowHeight = 24;

QFont sized(QFont font, int pointSize, QFont::Weight weight)
{
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

// The warning triangle drawn in orange, so it reads as "conflict" whatever the icon theme's colours.
QIcon conflictIcon(const QWidget *widget)
{
    const QIcon base = QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                        widget->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    QPixmap pixmap = base.pixmap(16, 16);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), orange);
    painter.end();
    return QIcon(pixmap);
}

QPlainTextEdit *makeVersionView()
{
    auto *view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    view->setFont(font);
    view->document()->setDocumentMargin(4);
    return view;
}

} // namespace

ConflictResolutionView::ConflictResolutionView(QWidget *parent)
    : QWidget(parent), m_work(std::make_unique<GitViewWorkQueue>(QStringLiteral("com.velmora.git.conflicts")))
{
    resize(900, 600);
    setupUI();
    NotificationHub::shared().observe(GitStatusManager::statusChangedNotification, this,
                                      [this](const NotificationHub::Notification &) { handleStatusChanged(); });
}

// The queue goes first: it waits for a running piece of work, whose answer then finds the
// window gone and is dropped.
ConflictResolutionView::~ConflictResolutionView() = default;

QString ConflictResolutionView::statusWord(ConflictOperationType type)
{
    switch (type) {
    case ConflictOperationType::merge:
        return QStringLiteral("Merge");
    case ConflictOperationType::rebase:
        return QStringLiteral("Rebase");
    case ConflictOperationType::cherryPick:
        return QStringLiteral("Cherry-pick");
    case ConflictOperationType::revert:
        break;
    }
    return QStringLiteral("Revert");
}

QString ConflictResolutionView::alertWord(ConflictOperationType type)
{
    return statusWord(type).toLower();
}

void ConflictResolutionView::setupUI()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *topBar = new QWidget;
    topBar->setFixedHeight(44);
    auto *top = new QHBoxLayout(topBar);
    top->setContentsMargins(12, 0, 12, 0);
    top->setSpacing(8);
    m_statusLabel = new QLabel(QStringLiteral("No conflicts"));
    m_statusLabel->setFont(sized(m_statusLabel->font(), 11, QFont::Medium));
    m_abortButton = new QPushButton(QStringLiteral("Abort"));
    m_continueButton = new QPushButton(QStringLiteral("Continue"));
    m_continueButton->setShortcut(QKeySequence(Qt::Key_Return));
    top->addWidget(m_statusLabel, 1);
    top->addWidget(m_abortButton);
    top->addWidget(m_continueButton);
    root->addWidget(topBar);

    m_splitView = new QSplitter(Qt::Horizontal);
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);
    root->addWidget(m_splitView, 1);

    // The file list: a caption over a one-column table.
    auto *filesPane = new QWidget;
    filesPane->setMinimumWidth(150);
    auto *files = new QVBoxLayout(filesPane);
    files->setContentsMargins(0, 8, 0, 0);
    files->setSpacing(8);
    auto *caption = new QLabel(QStringLiteral("Conflicted Files"));
    caption->setFont(sized(caption->font(), 10, QFont::DemiBold));
    caption->setContentsMargins(8, 0, 0, 0);
    m_filesTableView = new QTableWidget(0, 1);
    m_filesTableView->setHorizontalHeaderLabels({QStringLiteral("File")});
    m_filesTableView->horizontalHeader()->hide();
    m_filesTableView->horizontalHeader()->setStretchLastSection(true);
    m_filesTableView->verticalHeader()->hide();
    m_filesTableView->verticalHeader()->setDefaultSectionSize(RowHeight);
    m_filesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_filesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_filesTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_filesTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_filesTableView->setTextElideMode(Qt::ElideMiddle);
    m_filesTableView->setShowGrid(false);
    m_filesTableView->setIconSize(QSize(16, 16));
    files->addWidget(caption);
    files->addWidget(m_filesTableView, 1);
    m_splitView->addWidget(filesPane);

    // The versions: a button bar over three columns.
    auto *versionsPane = new QWidget;
    versionsPane->setMinimumWidth(400);
    auto *versions = new QVBoxLayout(versionsPane);
    versions->setContentsMargins(8, 8, 8, 0);
    versions->setSpacing(8);
    auto *buttonBar = new QHBoxLayout;
    buttonBar->setSpacing(8);
    m_resolveOursButton = new QPushButton(QStringLiteral("Accept Ours"));
    m_resolveTheirsButton = new QPushButton(QStringLiteral("Accept Theirs"));
    m_markResolvedButton = new QPushButton(QStringLiteral("Mark Resolved"));
    for (QPushButton *button : {m_resolveOursButton, m_resolveTheirsButton, m_markResolvedButton, m_abortButton})
        button->setAutoDefault(false);
    buttonBar->addWidget(m_resolveOursButton);
    buttonBar->addWidget(m_resolveTheirsButton);
    buttonBar->addStretch(1);
    buttonBar->addWidget(m_markResolvedButton);
    versions->addLayout(buttonBar);
    m_diffContainer = new QWidget;
    auto *columns = new QHBoxLayout(m_diffContainer);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(4);
    const auto addColumn = [&](const QString &title, QLabel *&label, QPlainTextEdit *&view) {
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        label = new QLabel(title);
        label->setFont(sized(label->font(), 9, QFont::Medium));
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setContentsMargins(4, 0, 0, 0);
        view = makeVersionView();
        column->addWidget(label);
        column->addWidget(view, 1);
        columns->addLayout(column, 1);
    };
    addColumn(QStringLiteral("Base"), m_baseLabel, m_baseTextView);
    addColumn(QStringLiteral("Ours (Current)"), m_oursLabel, m_oursTextView);
    addColumn(QStringLiteral("Theirs (Incoming)"), m_theirsLabel, m_theirsTextView);
    versions->addWidget(m_diffContainer, 1);
    m_splitView->addWidget(versionsPane);

    // The file list takes changes of the window's width first.
    m_splitView->setStretchFactor(0, 1);
    m_splitView->setStretchFactor(1, 0);
    m_splitView->setSizes({220, 680});

    connect(m_filesTableView, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(m_resolveOursButton, &QPushButton::clicked, this, [this] { resolveOursClicked(); });
    connect(m_resolveTheirsButton, &QPushButton::clicked, this, [this] { resolveTheirsClicked(); });
    connect(m_markResolvedButton, &QPushButton::clicked, this, [this] { markResolvedClicked(); });
    connect(m_abortButton, &QPushButton::clicked, this, [this] { abortClicked(); });
    connect(m_continueButton, &QPushButton::clicked, this, [this] { continueClicked(); });
    updateButtonStates();
}

void ConflictResolutionView::refreshConflicts()
{
    const quint64 generation = ++m_refreshGeneration;
    if (!m_repository) {
        showConflicts({}, generation);
        return;
    }
    const GitRepositoryPtr repository = m_repository;
    const GitOperationsManager git = m_operationsManager;
    m_work->run<QList<QByteArray>>(
        this,
        [repository, git] {
            try {
                return git.conflictedNativeFiles(repository);
            } catch (const std::exception &error) {
                GIT_LOG_ERROR(QStringLiteral("Failed to load conflicts: ") + describeError(error));
                return QList<QByteArray>();
            }
        },
        [this, generation](const QList<QByteArray> &files) { showConflicts(files, generation); });
}

QStringList ConflictResolutionView::conflictedFiles() const
{
    QStringList shown;
    for (const QByteArray &path : m_conflictedFiles)
        shown.append(QFile::decodeName(path));
    return shown;
}

std::optional<QString> ConflictResolutionView::selectedFile() const
{
    return m_selectedFile ? std::optional<QString>(QFile::decodeName(*m_selectedFile)) : std::nullopt;
}

void ConflictResolutionView::showConflicts(const QList<QByteArray> &files, quint64 generation)
{
    // A list read before a later one shows an older state.
    if (generation != m_refreshGeneration)
        return;
    m_conflictedFiles = files;
    if (!m_conflictedFiles.isEmpty()) {
        m_endedAs.reset();
        m_paused = false;
    }
    // A file that left the list (settled here or elsewhere) is no longer the one shown.
    if (m_selectedFile && !m_conflictedFiles.contains(*m_selectedFile)) {
        m_selectedFile.reset();
        clearVersions();
    }
    {
        const QSignalBlocker quiet(m_filesTableView);
        m_filesTableView->clearContents();
        m_filesTableView->setRowCount(int(m_conflictedFiles.size()));
        const QIcon icon = conflictIcon(this);
        for (int row = 0; row < m_conflictedFiles.size(); ++row) {
            // A byte that is not UTF-8 shows as "\xFF": two look-alike names never look alike.
            const QByteArray &path = m_conflictedFiles[row];
            auto *item = new QTableWidgetItem(icon, NativePath::visibleName(path.mid(path.lastIndexOf('/') + 1)));
            item->setToolTip(NativePath::visibleName(path));
            item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("Conflict"));
            m_filesTableView->setItem(row, 0, item);
        }
        if (m_selectedFile)
            m_filesTableView->selectRow(int(m_conflictedFiles.indexOf(*m_selectedFile)));
    }
    updateStatusLabel();
    updateButtonStates();
    if (m_conflictedFiles.isEmpty())
        clearVersions();
    if (!m_selectedFile && !m_conflictedFiles.isEmpty()) {
        selectRow(0);
        m_selectedFile = m_conflictedFiles.first();
        loadConflictVersions(*m_selectedFile);
        updateButtonStates();
    }
}

void ConflictResolutionView::selectRow(int row)
{
    const QSignalBlocker quiet(m_filesTableView);
    m_filesTableView->selectRow(row);
    m_filesTableView->setCurrentCell(row, 0);
}

void ConflictResolutionView::loadConflictVersions(const QByteArray &path)
{
    if (!m_repository) {
        clearVersions();
        return;
    }
    struct Versions {
        bool readable = false;
        QString base, ours, theirs; // as shown, made on the worker
    };
    const GitRepositoryPtr repository = m_repository;
    const GitOperationsManager git = m_operationsManager;
    m_work->run<Versions>(
        this,
        [repository, git, path] {
            Versions versions;
            QString workingDirectory;
            try {
                workingDirectory = repository->workingDirectory();
            } catch (const std::exception &error) {
                GIT_LOG_ERROR(QStringLiteral("Failed to load conflict versions: ") + describeError(error));
                return versions;
            }
            versions.readable = true;
            versions.base = versionText(git.conflictVersionBytes(1, workingDirectory, path), QStringLiteral("(No base version)"));
            versions.ours = versionText(git.conflictVersionBytes(2, workingDirectory, path), QStringLiteral("(No ours version)"));
            versions.theirs =
                versionText(git.conflictVersionBytes(3, workingDirectory, path), QStringLiteral("(No theirs version)"));
            return versions;
        },
        [this, path](const Versions &versions) {
            // Only the file still selected is shown.
            if (m_selectedFile != path)
                return;
            if (!versions.readable) {
                clearVersions();
                return;
            }
            m_baseTextView->setPlainText(versions.base);
            m_oursTextView->setPlainText(versions.ours);
            m_theirsTextView->setPlainText(versions.theirs);
        });
}

void ConflictResolutionView::clearVersions()
{
    m_baseTextView->clear();
    m_oursTextView->clear();
    m_theirsTextView->clear();
}

void ConflictResolutionView::updateStatusLabel()
{
    const QString word = statusWord(m_operationType);
    const qsizetype count = m_conflictedFiles.size();
    if (count == 0 && m_endedAs)
        m_statusLabel->setText(word + QLatin1Char(' ') + *m_endedAs);
    else if (count == 0 && m_paused)
        m_statusLabel->setText(word + QStringLiteral(" - paused at an \"edit\" commit: amend it, then Continue"));
    else if (count == 0)
        m_statusLabel->setText(word + QStringLiteral(" - All conflicts resolved"));
    else if (count == 1)
        m_statusLabel->setText(word + QStringLiteral(" - 1 conflicted file"));
    else
        m_statusLabel->setText(word + QStringLiteral(" - ") + QString::number(count) + QStringLiteral(" conflicted files"));
}

void ConflictResolutionView::updateButtonStates()
{
    // While git works for an action nothing else can be started.
    const bool idle = !m_actionRunning;
    const bool selected = m_selectedFile.has_value();
    m_resolveOursButton->setEnabled(idle && selected);
    m_resolveTheirsButton->setEnabled(idle && selected);
    m_markResolvedButton->setEnabled(idle && selected);
    m_continueButton->setEnabled(idle && m_conflictedFiles.isEmpty() && !m_endedAs);
    m_abortButton->setEnabled(idle && !m_endedAs);
    if (m_actionRunning)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

bool ConflictResolutionView::isBusy() const
{
    return m_work->isBusy();
}

void ConflictResolutionView::selectionChanged()
{
    const QModelIndexList rows = m_filesTableView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    if (row >= 0 && row < m_conflictedFiles.size()) {
        m_selectedFile = m_conflictedFiles[row];
        loadConflictVersions(*m_selectedFile);
    } else {
        m_selectedFile.reset();
        clearVersions();
    }
    updateButtonStates();
}

void ConflictResolutionView::runAction(const QString &failureTitle,
                                       std::function<std::optional<QString>(const GitRepositoryPtr &)> work,
                                       std::function<void()> succeeded)
{
    if (!m_repository || m_actionRunning)
        return;
    m_actionRunning = true;
    updateButtonStates();
    const GitRepositoryPtr repository = m_repository;
    m_work->run<std::optional<QString>>(
        this, [repository, work = std::move(work)] { return work(repository); },
        [this, failureTitle, succeeded = std::move(succeeded)](const std::optional<QString> &failure) {
            m_actionRunning = false;
            updateButtonStates();
            if (failure) {
                showFailure(failureTitle, *failure);
                return;
            }
            succeeded();
        });
}

void ConflictResolutionView::resolveOursClicked()
{
    resolve(GitOperationsManager::ConflictResolution::ours);
}

void ConflictResolutionView::resolveTheirsClicked()
{
    resolve(GitOperationsManager::ConflictResolution::theirs);
}

void ConflictResolutionView::resolve(GitOperationsManager::ConflictResolution resolution)
{
    if (!m_selectedFile || !m_repository)
        return;
    const QByteArray path = *m_selectedFile;
    const GitOperationsManager git = m_operationsManager;
    runAction(QStringLiteral("Resolve Conflict"),
              [git, path, resolution](const GitRepositoryPtr &repository) {
                  return failureOf([&] { git.resolveConflict(path, resolution, repository); });
              },
              [this] { refreshConflicts(); });
}

void ConflictResolutionView::markResolvedClicked()
{
    if (!m_selectedFile || !m_repository || m_actionRunning)
        return;
    const QByteArray path = *m_selectedFile;
    const GitRepositoryPtr repository = m_repository;
    m_actionRunning = true;
    updateButtonStates();
    // Marker lines left in the file would be committed as content: the user says so explicitly.
    m_work->run<bool>(
        this,
        [repository, path] {
            try {
                return ConflictMarkerCheck::fileHasMarkers(QFile::encodeName(repository->workingDirectory()) + '/' + path);
            } catch (const std::exception &) {
                // Without a working folder git's own refusal speaks when the file is added.
                return false;
            }
        },
        [this, path](bool markers) {
            m_actionRunning = false;
            updateButtonStates();
            if (!markers) {
                markResolved(path);
                return;
            }
            QPointer<ConflictResolutionView> self(this);
            AlertPresenter::shared().present(
                ConflictMarkerCheck::question({NativePath::visibleName(path)}, QStringLiteral("Mark Resolved"),
                                              QStringLiteral("Marking it resolved keeps them in the file as they are."),
                                              this),
                [self, path](const AlertPresenter::Response &response) {
                    if (self && response.buttonIndex == 1)
                        self->markResolved(path);
                });
        });
}

void ConflictResolutionView::markResolved(const QByteArray &path)
{
    const GitOperationsManager git = m_operationsManager;
    runAction(QStringLiteral("Mark Resolved"),
              [git, path](const GitRepositoryPtr &repository) {
                  return failureOf([&] { git.markResolved(path, repository); });
              },
              [this] { refreshConflicts(); });
}

void ConflictResolutionView::abortClicked()
{
    if (m_actionRunning)
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Abort Operation");
    alert.message = QStringLiteral("Are you sure you want to abort the current ") + alertWord(m_operationType)
        + QStringLiteral("? All conflict resolution progress will be lost.");
    alert.buttons = {QStringLiteral("Abort"), QStringLiteral("Cancel")};
    // Return never confirms a loss.
    alert.defaultButton = 1;
    alert.parentWindow = window();
    QPointer<ConflictResolutionView> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->abortOperation();
    });
}

void ConflictResolutionView::abortOperation()
{
    const ConflictOperationType type = m_operationType;
    const GitOperationsManager git = m_operationsManager;
    runAction(QStringLiteral("Abort ") + alertWord(type),
              [git, type](const GitRepositoryPtr &repository) {
                  return failureOf([&] { OperationInProgress::abort(git, type, repository); });
              },
              [this] {
                  m_endedAs = QStringLiteral("aborted");
                  m_paused = false;
                  refreshConflicts();
                  if (m_onOperationAborted)
                      m_onOperationAborted();
              });
}

void ConflictResolutionView::continueClicked()
{
    if (!m_repository || m_actionRunning)
        return;
    if (!m_conflictedFiles.isEmpty()) {
        AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Conflicts Remaining"),
                                                QStringLiteral("Please resolve all conflicts before continuing."),
                                                window());
        return;
    }
    struct Continued {
        std::optional<QString> failure;
        RebaseResult::Kind kind = RebaseResult::Kind::success;
    };
    const ConflictOperationType type = m_operationType;
    const GitOperationsManager git = m_operationsManager;
    m_actionRunning = true;
    updateButtonStates();
    const GitRepositoryPtr repository = m_repository;
    m_work->run<Continued>(
        this,
        [git, type, repository] {
            Continued outcome;
            outcome.failure = failureOf([&] {
                if (type == ConflictOperationType::rebase)
                    outcome.kind = git.continueRebase(repository).kind;
                else
                    git.continueMerge(repository);
            });
            return outcome;
        },
        [this, type](const Continued &outcome) {
            m_actionRunning = false;
            updateButtonStates();
            if (outcome.failure) {
                showFailure(QStringLiteral("Continue ") + alertWord(type), *outcome.failure);
                return;
            }
            switch (outcome.kind) {
            case RebaseResult::Kind::conflicts:
                // The next commit stopped on conflicts of its own: they are what is left to settle.
                m_selectedFile.reset();
                clearVersions();
                refreshConflicts();
                return;
            case RebaseResult::Kind::paused:
                // Stopped at a later "edit" entry: not finished, so not reported as resolved.
                m_paused = true;
                refreshConflicts();
                return;
            case RebaseResult::Kind::success:
            case RebaseResult::Kind::alreadyUpToDate:
                break;
            }
            m_endedAs = QStringLiteral("completed");
            m_paused = false;
            refreshConflicts();
            if (m_onConflictsResolved)
                m_onConflictsResolved();
        });
}

void ConflictResolutionView::keyPressEvent(QKeyEvent *event)
{
    // As every window but the main one: Escape and Ctrl+W close it.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConflictResolutionView::handleStatusChanged()
{
    refreshConflicts();
}

void ConflictResolutionView::showFailure(const QString &title, const QString &description)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, title + QStringLiteral(" Failed"),
                                            GitRepository::explainedFailure(description), window());
}

ConflictResolutionView *ConflictResolutionView::open(const GitRepositoryPtr &repository,
                                                     ConflictOperationType type, QWidget *opener,
                                                     Callback onConflictsResolved,
                                                     Callback onOperationAborted)
{
    auto *controller = new ConflictResolutionView;
    controller->setRepository(repository);
    controller->setOperationType(type);
    controller->setOnConflictsResolved(std::move(onConflictsResolved));
    controller->setOnOperationAborted(std::move(onOperationAborted));
    controller->refreshConflicts();
    ToolWindowFrame frame;
    frame.title = QStringLiteral("Resolve ") + statusWord(type) + QStringLiteral(" Conflicts");
    frame.size = QSize(900, 600);
    presentToolWindow(controller, opener, frame);
    return controller;
}
