/*
 * Shows the diff of one file, unified or side by side, and stages, unstages or discards its hunks.
 * Loads, new layouts and hunk actions all pass through one queue that runs a single job at a time:
 * the job's work runs on a worker, and its callback shows the result on the GUI thread and then
 * starts the next job. A generation counter, raised by each new load and by clearing, lets a
 * callback recognise that its result is out of date. What a worker needs is copied into the job
 * beforehand, because the view's members may change while it runs.
 */
#include "gitviews/DiffView.h"

#include "git/DescribedError.h"
#include "git/GitCombinedDiff.h"
#include "git/GitDiffManager.h"
#include "git/GitLogger.h"
#include "git/GitStatusManager.h"
#include "platform/AlertPresenter.h"
#include "platform/FreedMemory.h"
#include "platform/HandBack.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Every kind but these two counts as a change, a conflict included. The answer decides whether the
// staged or the working tree diff is shown.
bool isChanged(const GitFileStatus &status)
{
    return status.kind() != GitFileStatus::Kind::Unmodified && status.kind() != GitFileStatus::Kind::Ignored;
}

// A conflict on either side is enough, and it sends `compute` to the combined diff.
bool isConflicted(const GitFileStatusEntry &entry)
{
    return entry.indexStatus.kind() == GitFileStatus::Kind::Conflicted
           || entry.workingStatus.kind() == GitFileStatus::Kind::Conflicted;
}

// In an English locale 999 gives "999 bytes" and 1500 gives "1.5 kB (1,500 bytes)", so the exact
// count stays readable beside the rounded one. A side without a size reads "none".
QString sizeText(std::optional<qint64> bytes)
{
    if (!bytes)
        return QStringLiteral("none");
    const QLocale locale;
    if (*bytes < 1000)
        return locale.toString(*bytes) + QStringLiteral(" bytes");
    return locale.formattedDataSize(*bytes, 1, QLocale::DataSizeSIFormat) + QStringLiteral(" (") + locale.toString(*bytes)
           + QStringLiteral(" bytes)");
}

// The view deletes a document of ours (its child) once it shows another one.
void replaceDocument(QPlainTextEdit *view, QTextDocument *document)
{
    // `adopt` has just taken the document out of its handoff, so it needs an owner here. Setting a
    // parent requires both objects to live in the same thread, which is why the worker's document
    // has to be moved to the GUI thread first.
    document->setParent(view);
    view->setDocument(document);
}

// Without a handoff, or when its document is already gone, the view keeps what it shows.
void adopt(QPlainTextEdit *view, const DiffListing::DocumentPtr &handoff)
{
    if (!handoff)
        return;
    if (QTextDocument *document = handoff->take())
        replaceDocument(view, document);
}

} // namespace

// All that `compute` needs, gathered on the GUI thread, so that the worker touches neither widgets
// nor members of the view.
struct DiffView::LoadRequest {
    GitFileStatusEntry entry;
    GitRepositoryPtr repository;
    DiffSourceType source = DiffSourceType::workingTree;
    DiffDisplayMode mode = DiffDisplayMode::unified;
    bool readStagedCount = false;
    qint64 threshold = defaultLargeFileThreshold;
    bool force = false;
    DiffListing::Styles styles;
};

// What a hunk action's worker brings back: the result of the action and, if it succeeded, the view
// to show next. A null `error` means success, so that is tested before the other fields are used.
struct DiffView::HunkOutcome {
    QString error;                // the action failed: nothing else happened
    bool cleared = false;         // the file has no changes left
    DiffSourceType source = DiffSourceType::workingTree;
    // Set when the action succeeded and the file still has a status; it then becomes the view's
    // current entry.
    std::optional<GitFileStatusEntry> fresh;
    Loaded loaded;
};

DiffView::DiffView(QWidget *parent) : QWidget(parent)
{
    resize(900, 600);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *header = new QWidget(this);
    header->setFixedHeight(40);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 0, 12, 0);
    m_titleLabel = new QLabel(QStringLiteral("No file selected"), header);
    // A file name may hold characters that look like markup; as plain text, a name such as "<b>x"
    // is shown literally.
    m_titleLabel->setTextFormat(Qt::PlainText);
    headerLayout->addWidget(m_titleLabel, 1);
    m_showAnywayButton = new QPushButton(QStringLiteral("Show anyway"), header);
    m_showAnywayButton->hide();
    connect(m_showAnywayButton, &QPushButton::clicked, this, &DiffView::showAnyway);
    headerLayout->addWidget(m_showAnywayButton);
    m_commitButton = new QPushButton(QStringLiteral("Commit..."), header);
    m_commitButton->setToolTip(QStringLiteral("Open commit dialog"));
    m_commitButton->hide();
    connect(m_commitButton, &QPushButton::clicked, this, &DiffView::requestCommit);
    headerLayout->addWidget(m_commitButton);
    m_hunkActionButton = new QPushButton(QStringLiteral("Stage All"), header);
    m_hunkActionButton->hide();
    connect(m_hunkActionButton, &QPushButton::clicked, this, &DiffView::stageOrUnstageAllHunks);
    headerLayout->addWidget(m_hunkActionButton);
    m_modeSelector = new QTabBar(header);
    m_modeSelector->addTab(QStringLiteral("Unified"));
    m_modeSelector->addTab(QStringLiteral("Side by Side"));
    // Connected after the tabs are added: the first tab becomes current when it is added, and the
    // signal would then reach `setDisplayMode` before the text views it uses exist.
    connect(m_modeSelector, &QTabBar::currentChanged, this, [this](int index) {
        setDisplayMode(index == 0 ? DiffDisplayMode::unified : DiffDisplayMode::sideBySide);
    });
    headerLayout->addWidget(m_modeSelector);
    root->addWidget(header);

    const auto textView = [](QWidget *parent) {
        auto *view = new QPlainTextEdit(parent);
        view->setReadOnly(true);
        // Long lines keep their length; the view scrolls sideways to them.
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->setFrameShape(QFrame::NoFrame);
        // Messages shown in place of a listing use the listing's font.
        view->setFont(DiffListing::Styles::current().listing);
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return view;
    };
    m_diffTextView = textView(this);
    // Mouse events of a scroll area arrive at its viewport, so a filter on the view itself would
    // not see the clicks on hunk headers.
    m_diffTextView->viewport()->installEventFilter(this);
    m_diffTextView->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the signal's position is in viewport coordinates, which suits both
    // `cursorForPosition` and the viewport's `mapToGlobal`.
    connect(m_diffTextView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        contextMenuAt(m_diffTextView->cursorForPosition(pos).position())->popup(m_diffTextView->viewport()->mapToGlobal(pos));
    });
    root->addWidget(m_diffTextView, 1);

    m_sideBySideContainer = new QWidget(this);
    auto *sides = new QHBoxLayout(m_sideBySideContainer);
    sides->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, m_sideBySideContainer);
    split->setChildrenCollapsible(false);
    // The label and view are passed as references to the member pointers, so one lambda builds
    // both columns and fills in the members.
    const auto side = [&](QLabel *&label, QPlainTextEdit *&view, const QString &title) {
        auto *column = new QWidget(split);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(title, column);
        label->setTextFormat(Qt::PlainText);
        label->setFixedHeight(24);
        label->setContentsMargins(12, 0, 0, 0);
        // A long path must not widen its column past half the window.
        label->setMinimumWidth(1);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        layout->addWidget(label);
        view = textView(column);
        layout->addWidget(view, 1);
        split->addWidget(column);
    };
    side(m_leftHeaderLabel, m_leftTextView, QStringLiteral("Old"));
    side(m_rightHeaderLabel, m_rightTextView, QStringLiteral("New"));
    sides->addWidget(split);
    m_sideBySideContainer->hide();
    root->addWidget(m_sideBySideContainer, 1);
    // Each side follows the other's scrolling, down and sideways; the guard stops the echo.
    const auto couple = [this](QScrollBar *from, QScrollBar *to) {
        connect(from, &QScrollBar::valueChanged, this, [this, to](int value) {
            // The two ranges can differ. If the left side reaches 80 and the right only 50, moving
            // the left to 70 puts the right at 50; without the guard, the right side's signal
            // would pull the left back to 50.
            if (m_isSyncingScroll)
                return;
            m_isSyncingScroll = true;
            to->setValue(value);
            m_isSyncingScroll = false;
        });
    };
    couple(m_leftTextView->verticalScrollBar(), m_rightTextView->verticalScrollBar());
    couple(m_rightTextView->verticalScrollBar(), m_leftTextView->verticalScrollBar());
    couple(m_leftTextView->horizontalScrollBar(), m_rightTextView->horizontalScrollBar());
    couple(m_rightTextView->horizontalScrollBar(), m_leftTextView->horizontalScrollBar());
}

DiffView::~DiffView()
{
    FreedMemory::giveBackAfterWindowCloses();
}

// The staged diff is chosen only when the index holds changes and the working tree has none. A
// file changed in both places opens with its working tree diff.
void DiffView::showDiff(const GitFileStatusEntry &entry)
{
    const DiffSourceType source = isChanged(entry.indexStatus) && !isChanged(entry.workingStatus)
                                      ? DiffSourceType::staged
                                      : DiffSourceType::workingTree;
    showDiffFromSource(entry, source);
}

void DiffView::showDiffFromSource(const GitFileStatusEntry &entry, DiffSourceType source)
{
    m_currentFile = entry;
    m_titleLabel->setText(NativePath::visibleName(entry.exactPath()));
    m_diffSourceType = source;
    updateHunkActionButton();
    if (m_repository) {
        // What was shown belongs to another file or source: say what is coming instead.
        m_currentDiff.reset();
        // The ranges are character positions in the old listing and mean nothing in the message
        // that replaces it.
        m_hunkRanges.clear();
        showAllTexts(QStringLiteral("Loading diff..."), QString());
        loadDiff(entry, m_repository, source);
    } else {
        m_diffTextView->setPlainText(QStringLiteral("No repository"));
        m_hunkActionButton->hide();
        // Nothing is loaded without a repository, so the signal that otherwise follows a load is
        // sent at once.
        emit diffShown();
    }
}

// Has to run on the GUI thread, because it reads the application's palette and fonts. It takes the
// mode, threshold and repository as they are at the time of the call.
DiffView::LoadRequest DiffView::request(const GitFileStatusEntry &entry, DiffSourceType source,
                                        bool force) const
{
    return {entry, m_repository, source, m_displayMode, m_showStagingControls, m_largeFileThreshold, force,
            DiffListing::Styles::current()};
}

// Starts a load that replaces all earlier ones. The entry and source go into the request as given,
// and the given repository takes the place of the view's own.
void DiffView::loadDiff(const GitFileStatusEntry &entry, const GitRepositoryPtr &repository,
                        DiffSourceType source)
{
    if (!repository)
        return;
    // Raised when the load is asked for, not when it starts, so a job already running is out of
    // date from this moment.
    const quint64 generation = ++m_generation;
    LoadRequest asked = request(entry, source, false);
    asked.repository = repository;
    m_showAnywayButton->hide();
    enqueue(true, [this, asked, generation] {
        HandBack::run<Loaded>(this, [asked] { return compute(asked); }, [this, generation](QFuture<Loaded> done) {
            // After a second load has been asked for, the first one's number no longer matches and
            // its result is dropped.
            if (generation == m_generation)
                showLoaded(done.result());
            // Called for a dropped result too: without it the queue would stop and the view would
            // stay busy.
            jobFinished();
        });
    });
}

// Loads the current file again with `force` set, which skips the size check in `compute`.
// Otherwise it follows the same path as `loadDiff`, including the new generation.
void DiffView::showAnyway()
{
    if (!m_repository || !m_currentFile)
        return;
    const quint64 generation = ++m_generation;
    const LoadRequest asked = request(*m_currentFile, m_diffSourceType, true);
    m_showAnywayButton->hide();
    showAllTexts(QStringLiteral("Loading diff..."), QString());
    enqueue(true, [this, asked, generation] {
        HandBack::run<Loaded>(this, [asked] { return compute(asked); }, [this, generation](QFuture<Loaded> done) {
            if (generation == m_generation)
                showLoaded(done.result());
            jobFinished();
        });
    });
}

// Runs on the worker. Exceptions derived from `std::exception` become an error result, because a
// callback that met one in `result()` would never reach `jobFinished`.
DiffView::Loaded DiffView::compute(const LoadRequest &asked)
{
    Loaded loaded;
    const GitRepository &repository = *asked.repository;
    // The file's own bytes: a name that is not valid UTF-8 reads as the text of another name.
    const QByteArray path = asked.entry.exactPath();
    // Used in two places: for an entry already known to be in conflict, and for a diff that turns
    // out to be conflicted. Empty output counts as no changes.
    const auto combined = [&] {
        const QByteArray output = GitCombinedDiff().read(path, repository);
        loaded.kind = output.isEmpty() ? Loaded::Kind::noChanges : Loaded::Kind::conflict;
        if (!output.isEmpty())
            loaded.combined = DiffListing::combined(output, asked.styles);
    };
    try {
        // Tested before the sizes are read, so the threshold does not apply to conflicted files.
        if (isConflicted(asked.entry)) {
            combined();
        } else {
            const bool staged = asked.source == DiffSourceType::staged;
            loaded.sizes = staged ? GitDiffSideSizes::staged(path, repository) : GitDiffSideSizes::workingTree(path, repository);
            // The comparison is strict. With a threshold of 1,000,000, a size of 1,000,000 still
            // gets its diff, while 1,000,001 gives `tooLarge` unless the request is forced.
            if (!asked.force && loaded.sizes.larger() > asked.threshold) {
                loaded.kind = Loaded::Kind::tooLarge;
            } else {
                // Only this file's diff is computed.
                const GitDiffManager manager;
                std::optional<GitFileDiff> diff = staged ? manager.stagedFileDiff(path, repository)
                                                         : manager.workingDirectoryFileDiff(path, repository);
                // The entry was read earlier than the diff, so a conflict can show up here that
                // the entry did not have.
                if (diff && diff->status == GitFileDiffStatus::conflicted) {
                    combined();
                } else if (diff) {
                    // `render` returns a new `Loaded` without sizes. The ones measured above are
                    // carried over, since the message for binary files prints them.
                    Loaded rendered = render(*diff, asked.source, asked.mode, asked.styles);
                    rendered.sizes = loaded.sizes;
                    loaded = std::move(rendered);
                    if (diff->isBinary)
                        loaded.kind = Loaded::Kind::binary;
                }
            }
        }
    } catch (const std::exception &error) {
        // Throws away whatever was filled in before the failure, so an error never carries half a
        // result.
        loaded = Loaded();
        loaded.kind = Loaded::Kind::error;
        loaded.error = QStringLiteral("Error loading diff: ") + describeError(error);
    }
    if (asked.readStagedCount && loaded.kind != Loaded::Kind::error) {
        // The count only serves the commit button. If reading it fails, the diff computed above is
        // still returned.
        try {
            // Read afresh: a file staged from a terminal a moment ago counts (this runs on the worker).
            loaded.stagedCount = GitStatusManager::shared().freshStatus(repository).stagedCount;
        } catch (const std::exception &) {
        }
    }
    return loaded;
}

// Lays out a diff that is already computed, without asking git again, so a change of mode can use
// it too. Only the asked mode's documents are filled, and `showListing` tells by them which views
// to fill. A binary diff gets no documents.
DiffView::Loaded DiffView::render(const GitFileDiff &diff, DiffSourceType source,
                                  DiffDisplayMode mode, const DiffListing::Styles &styles)
{
    Loaded loaded;
    loaded.kind = Loaded::Kind::diff;
    loaded.diff = diff;
    if (diff.isBinary)
        return loaded;
    if (mode == DiffDisplayMode::unified)
        loaded.unified = DiffListing::unified(diff, source == DiffSourceType::staged, styles);
    else
        loaded.sideBySide = DiffListing::sideBySide(diff, styles);
    return loaded;
}

// Brings the current diff, the hunk ranges, the texts and the buttons into line with one result.
// Callers check the generation first, as this method does not.
void DiffView::showLoaded(const Loaded &loaded)
{
    m_showAnywayButton->hide();
    using Kind = Loaded::Kind;
    switch (loaded.kind) {
    case Kind::error:
        // The diff shown before stays the current one.
        showAllTexts(loaded.error, loaded.error);
        m_hunkActionButton->hide();
        m_commitButton->hide();
        emit diffShown();
        // Leaves before the commit button is updated: after an error no staged count was read, and
        // the button has just been hidden.
        return;
    case Kind::noChanges:
        m_currentDiff.reset();
        m_hunkRanges.clear();
        m_diffTextView->setPlainText(QStringLiteral("No changes found for this file"));
        m_leftTextView->setPlainText(QStringLiteral("No changes"));
        m_rightTextView->setPlainText(QStringLiteral("No changes"));
        m_hunkActionButton->hide();
        break;
    case Kind::tooLarge: {
        // With no current diff, a change of mode has nothing to lay out and the message stays in
        // both views.
        m_currentDiff.reset();
        m_hunkRanges.clear();
        const QString text = QStringLiteral("This file is large (%1): its diff is computed only when asked for.\n"
                                            "Click \"Show anyway\" to compute it.")
                                 .arg(QLocale().formattedDataSize(loaded.sizes.larger(), 1, QLocale::DataSizeSIFormat));
        showAllTexts(text, text);
        m_hunkActionButton->hide();
        m_showAnywayButton->show();
        break;
    }
    case Kind::binary: {
        // The diff is kept, but `render` passes over binary diffs, so the message survives a
        // change of mode.
        m_currentDiff = loaded.diff;
        m_hunkRanges.clear();
        const QString text = QStringLiteral("Binary files differ\nOld: ") + sizeText(loaded.sizes.oldSize)
                             + QStringLiteral("\nNew: ") + sizeText(loaded.sizes.newSize);
        showAllTexts(text, text);
        m_hunkActionButton->hide();
        break;
    }
    case Kind::conflict:
        // Without a current diff and ranges, no hunk of the combined listing can be clicked,
        // staged or discarded.
        m_currentDiff.reset();
        m_hunkRanges.clear();
        adopt(m_diffTextView, loaded.combined);
        m_leftHeaderLabel->setText(QStringLiteral("Old"));
        m_rightHeaderLabel->setText(QStringLiteral("New"));
        m_leftTextView->setPlainText(QStringLiteral("The combined diff of a conflicted file is shown in the Unified view."));
        m_rightTextView->clear();
        m_hunkActionButton->hide();
        break;
    case Kind::diff:
        m_currentDiff = loaded.diff;
        // Comes before `showListing`, which sets the ranges again when the result holds a unified
        // listing.
        m_hunkRanges.clear();
        // A diff can have no hunks, for example when only the file's mode changed; there is then
        // nothing to stage.
        m_hunkActionButton->setVisible(m_showStagingControls && !loaded.diff->hunks.isEmpty());
        showListing(loaded);
        break;
    }
    updateCommitButton(loaded.stagedCount);
    emit diffShown();
}

void DiffView::showListing(const Loaded &loaded)
{
    // The other mode's views are emptied, not left showing an earlier diff: they are filled
    // when that mode is chosen.
    if (loaded.unified.document) {
        adopt(m_diffTextView, loaded.unified.document);
        // The ranges belong to exactly this document, so the two are replaced together.
        m_hunkRanges = loaded.unified.hunkRanges;
        m_leftTextView->clear();
        m_rightTextView->clear();
    }
    if (loaded.sideBySide.left) {
        m_diffTextView->clear();
        m_leftHeaderLabel->setText(loaded.sideBySide.leftTitle);
        m_rightHeaderLabel->setText(loaded.sideBySide.rightTitle);
        adopt(m_leftTextView, loaded.sideBySide.left);
        adopt(m_rightTextView, loaded.sideBySide.right);
    }
}

void DiffView::showAllTexts(const QString &unified, const QString &sides)
{
    m_diffTextView->setPlainText(unified);
    m_leftTextView->setPlainText(sides);
    m_rightTextView->setPlainText(sides);
}

// Lays out the current diff for the mode now chosen. The diff is copied because the view may
// replace its own while the worker still reads it.
void DiffView::render()
{
    if (!m_currentDiff || m_currentDiff->isBinary)
        return;
    // The diff is not computed again, only laid out for the mode now shown.
    const GitFileDiff diff = *m_currentDiff;
    const DiffSourceType source = m_diffSourceType;
    const DiffDisplayMode mode = m_displayMode;
    const DiffListing::Styles styles = DiffListing::Styles::current();
    // Read but not raised: the new layout belongs to the load on screen and goes out of date along
    // with it.
    const quint64 generation = m_generation;
    // Queued without clearing what waits. After two quick changes of mode both layouts are built
    // in order, so the one chosen last is also shown last.
    enqueue(false, [this, diff, source, mode, styles, generation] {
        HandBack::run<Loaded>(this, [diff, source, mode, styles] { return render(diff, source, mode, styles); },
                              [this, generation](QFuture<Loaded> done) {
                                  if (generation == m_generation) {
                                      // Only the listing changes here; the buttons keep the state
                                      // that the load gave them.
                                      showListing(done.result());
                                      emit diffShown();
                                  }
                                  jobFinished();
                              });
    });
}

void DiffView::setDisplayMode(DiffDisplayMode mode)
{
    const bool changed = mode != m_displayMode;
    m_displayMode = mode;
    {
        // Moving the tab from code would emit `currentChanged` and call this method a second time.
        const QSignalBlocker blocker(m_modeSelector);
        m_modeSelector->setCurrentIndex(mode == DiffDisplayMode::unified ? 0 : 1);
    }
    m_diffTextView->setVisible(mode == DiffDisplayMode::unified);
    m_sideBySideContainer->setVisible(mode == DiffDisplayMode::sideBySide);
    // Choosing the same mode again still sets the tab and the visible view, but builds no new
    // listing.
    if (changed)
        render();
}

void DiffView::clearDiff()
{
    // A running job is not stopped. Its callback finds another generation, shows nothing and lets
    // the queue go on.
    ++m_generation; // nothing loading any more belongs on screen
    m_currentFile.reset();
    m_currentDiff.reset();
    m_hunkRanges.clear();
    m_titleLabel->setText(QStringLiteral("No file selected"));
    m_hunkActionButton->hide();
    m_showAnywayButton->hide();
    showAllTexts(QString(), QString());
}

// Starts the job at once if none is running, otherwise leaves it waiting. Say one load runs and a
// layout waits: a new load removes the layout and waits alone, and it starts when the first load's
// callback ends.
void DiffView::enqueue(bool isLoad, std::function<void()> start)
{
    // A load makes every load still waiting pointless, and the renderings of what they replace.
    if (isLoad)
        m_jobs.clear();
    m_jobs.push_back({isLoad, std::move(start)});
    if (!m_running) {
        m_running = true;
        setBusy(true);
        // Taken out of the queue before it starts, so `m_jobs` holds only jobs that have not begun
        // and clearing it cannot touch the running one.
        Job next = std::move(m_jobs.front());
        m_jobs.pop_front();
        next.start();
    }
}

// Each job's callback has to call this once, as its last step. The view stays busy between two
// jobs, so the buttons and cursor do not flicker while work is waiting.
void DiffView::jobFinished()
{
    if (m_jobs.empty()) {
        m_running = false;
        setBusy(false);
        return;
    }
    Job next = std::move(m_jobs.front());
    m_jobs.pop_front();
    next.start();
}

void DiffView::setBusy(bool busy)
{
    // `busyChanged` is sent only when the state really changes, not for each job.
    if (busy == m_wasBusy)
        return;
    m_wasBusy = busy;
    m_hunkActionButton->setEnabled(!busy);
    m_showAnywayButton->setEnabled(!busy);
    for (QPlainTextEdit *view : {m_diffTextView, m_leftTextView, m_rightTextView}) {
        if (busy)
            view->viewport()->setCursor(Qt::BusyCursor);
        else
            view->viewport()->unsetCursor();
    }
    emit busyChanged(busy);
}

// Reads `m_diffSourceType`, so it has to be called after each change of the source.
void DiffView::updateHunkActionButton()
{
    const bool staged = m_diffSourceType == DiffSourceType::staged;
    m_hunkActionButton->setText(staged ? QStringLiteral("Unstage All") : QStringLiteral("Stage All"));
    m_hunkActionButton->setToolTip(staged ? QStringLiteral("Unstage all hunks in this file")
                                          : QStringLiteral("Stage all hunks in this file"));
}

// A missing count is treated as 0 and hides the button, as does a view without staging controls or
// a repository.
void DiffView::updateCommitButton(std::optional<int> stagedCount)
{
    m_commitButton->setVisible(m_showStagingControls && m_repository && stagedCount.value_or(0) >= 1);
}

void DiffView::requestCommit()
{
    emit commitRequested();
}

// Each range includes its start but not its end: a header at 120 with length 30 answers to
// positions 120 to 149. Clicks are ignored while a job runs, since the listing may be about to
// change.
void DiffView::clickAt(int position)
{
    if (isBusy())
        return;
    for (const HunkRange &range : std::as_const(m_hunkRanges)) {
        if (position >= range.start && position < range.start + range.length) {
            if (m_diffSourceType == DiffSourceType::staged)
                unstageHunk(range.hunkIndex);
            else
                stageHunk(range.hunkIndex);
            return;
        }
    }
}

// Acts on the release of the button, when it is known whether the mouse selected text. A drag that
// ends on a header therefore stages nothing. The event is passed on, so the view's own handling
// still takes place.
bool DiffView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_diffTextView->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !m_diffTextView->textCursor().hasSelection())
            clickAt(m_diffTextView->cursorForPosition(mouse->position().toPoint()).position());
    }
    return QWidget::eventFilter(watched, event);
}

// The checks shared by the actions on a single hunk. For a diff of three hunks the valid indexes
// are 0 to 2. Refusing while busy also keeps a second click from starting the same action again.
bool DiffView::canActOnHunk(int index) const
{
    return !isBusy() && m_repository && m_currentFile && m_currentDiff && index >= 0 && index < m_currentDiff->hunks.size();
}

void DiffView::stageHunk(int index)
{
    if (!canActOnHunk(index))
        return;
    // The patch is written from the hunk's own bytes by the status manager.
    const GitDiffHunk hunk = m_currentDiff->hunks.at(index);
    // Copied for the worker, which may still be using the diff when the view already shows another
    // one.
    const GitFileDiff diff = *m_currentDiff;
    const GitRepositoryPtr repository = m_repository;
    // Indexes start at 0 but messages count from 1: index 0 is reported as "Staged hunk 1".
    runHunkAction([hunk, diff, repository] { GitStatusManager::shared().stageHunk(hunk, diff, repository); },
                  QStringLiteral("Staged hunk %1").arg(index + 1));
}

void DiffView::unstageHunk(int index)
{
    if (!canActOnHunk(index))
        return;
    const GitDiffHunk hunk = m_currentDiff->hunks.at(index);
    const GitFileDiff diff = *m_currentDiff;
    const GitRepositoryPtr repository = m_repository;
    runHunkAction([hunk, diff, repository] { GitStatusManager::shared().unstageHunk(hunk, diff, repository); },
                  QStringLiteral("Unstaged hunk %1").arg(index + 1));
}

void DiffView::stageOrUnstageAllHunks()
{
    if (isBusy() || !m_repository || !m_currentFile || !m_currentDiff || m_currentDiff->hunks.isEmpty())
        return;
    const GitFileDiff diff = *m_currentDiff;
    const GitRepositoryPtr repository = m_repository;
    // Fixed now, so a later change of source cannot turn a staging into an unstaging.
    const bool staged = m_diffSourceType == DiffSourceType::staged;
    runHunkAction(
        [diff, repository, staged] {
            if (staged)
                GitStatusManager::shared().unstageHunks(diff.hunks, diff, repository);
            else
                GitStatusManager::shared().stageHunks(diff.hunks, diff, repository);
        },
        (staged ? QStringLiteral("Unstaged %1 hunk(s)") : QStringLiteral("Staged %1 hunk(s)")).arg(diff.hunks.size()));
}

// Runs the action on the worker, then reads the file's new state and computes its next diff within
// the same job, so no other job of this view comes between the change and the reading.
void DiffView::runHunkAction(std::function<void()> action, const QString &feedback)
{
    if (!m_repository || !m_currentFile)
        return;
    const GitRepositoryPtr repository = m_repository;
    const GitFileStatusEntry file = *m_currentFile;
    const DiffSourceType current = m_diffSourceType;
    // Built here and not on the worker, because the styles must be read on the GUI thread.
    const LoadRequest asked = request(file, current, false);
    const quint64 generation = m_generation;
    enqueue(false, [this, action, feedback, repository, file, current, asked, generation] {
        const auto work = [action, repository, file, current, asked]() {
            HunkOutcome outcome;
            try {
                action();
            } catch (const std::exception &error) {
                outcome.error = describeError(error);
                // The view's diff and source stay as they were; the callback only reports the
                // error.
                return outcome;
            }
            // The file as it is now decides what the viewer shows next.
            try {
                outcome.fresh = GitStatusManager::shared().fileStatus(
                    GitStatusManager::nativeFilePath(*repository, file), *repository);
            } catch (const std::exception &) {
            }
            if (!outcome.fresh) {
                outcome.cleared = true;
                return outcome;
            }
            // Follows the changes. Once the last unstaged hunk is staged, the working tree has no
            // changes and the view turns to the staged diff; unstaging a hunk gives the working
            // tree a change, so the view turns back to that.
            outcome.source = isChanged(outcome.fresh->workingStatus) ? DiffSourceType::workingTree
                             : isChanged(outcome.fresh->indexStatus) ? DiffSourceType::staged
                                                                     : current;
            LoadRequest next = asked;
            next.entry = *outcome.fresh;
            next.source = outcome.source;
            // `compute` puts its own failures into `loaded`, so an action that succeeded is not
            // reported as failed when only the reading afterwards went wrong.
            outcome.loaded = compute(next);
            return outcome;
        };
        HandBack::run<HunkOutcome>(this, work, [this, feedback, repository, generation](QFuture<HunkOutcome> done) {
            const HunkOutcome outcome = done.result();
            if (!outcome.error.isNull()) {
                showHunkActionError(outcome.error);
            } else {
                showHunkActionFeedback(feedback);
                // If another file was chosen meanwhile, the view is left alone. The log entry and
                // the notification do not depend on this, because the repository has changed
                // either way.
                if (generation == m_generation)
                    finishHunkAction(outcome);
                NotificationHub::shared().post(GitStatusManager::statusChangedNotification, this,
                                               {{QStringLiteral("repository"), QVariant::fromValue(repository)},
                                                {QStringLiteral("repositoryPath"), repository->gitDirectory()},
                                                {QStringLiteral("action"), QStringLiteral("hunkOperation")}});
            }
            // Comes after the notification: a load that a receiver asks for meanwhile joins the
            // queue and can be started from here.
            jobFinished();
        });
    });
}

// Moves the view to the state after a successful action. The source is set first, because the
// button's text is taken from it.
void DiffView::finishHunkAction(const HunkOutcome &outcome)
{
    if (outcome.cleared) {
        clearDiff(); // no changes left in this file
        emit diffShown();
        return;
    }
    m_diffSourceType = outcome.source;
    updateHunkActionButton();
    showLoaded(outcome.loaded);
    m_currentFile = outcome.fresh;
}

void DiffView::showHunkActionError(const QString &description)
{
    GitLogger::shared().error(QStringLiteral("Hunk operation failed: ") + description, __FILE__, __func__, __LINE__);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Hunk Operation Failed");
    alert.message = description;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = window();
    // The alert has a single button, so there is no answer to handle.
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void DiffView::showHunkActionFeedback(const QString &message)
{
    GitLogger::shared().info(message, __FILE__, __func__, __LINE__);
}

void DiffView::discardHunk(int index)
{
    // Discarding changes the working directory, so a staged diff is refused.
    if (m_diffSourceType == DiffSourceType::staged || !canActOnHunk(index))
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Discard Hunk?");
    alert.message = QStringLiteral("This will permanently discard this hunk from your working directory. This cannot be undone.");
    alert.buttons = {QStringLiteral("Discard"), QStringLiteral("Cancel")};
    alert.defaultButton = 1; // Return never discards
    alert.parentWindow = window();
    // What was shown when the question was asked is what gets discarded, whatever the viewer shows by then.
    const GitFileDiff diff = *m_currentDiff;
    const GitRepositoryPtr repository = m_repository;
    QPointer<DiffView> self(this);
    // The index was checked against this same diff, so it stays valid however late the answer
    // comes. The view may be gone by then, which the guarded pointer detects. `runHunkAction`
    // still takes the file and source to show next from the view as it is at the time of the
    // answer.
    AlertPresenter::shared().present(alert, [self, diff, repository, index](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0)
            return;
        const GitDiffHunk hunk = diff.hunks.at(index);
        self->runHunkAction([hunk, diff, repository] { GitStatusManager::shared().discardHunk(hunk, diff, repository); },
                            QStringLiteral("Discarded hunk %1").arg(index + 1));
    });
}

// The menu deletes itself when it closes, and the caller pops it up. A position outside every hunk
// header gets no entries for a single hunk.
QMenu *DiffView::contextMenuAt(int position)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool staged = m_diffSourceType == DiffSourceType::staged;
    // Entries are greyed out while a job runs. A job can also start while the menu is open, so the
    // hunk methods check again for themselves.
    const bool idle = !isBusy();
    for (const HunkRange &range : std::as_const(m_hunkRanges)) {
        if (position < range.start || position >= range.start + range.length)
            continue;
        const int index = range.hunkIndex;
        if (staged) {
            menu->addAction(QStringLiteral("Unstage This Hunk"), QKeySequence(QStringLiteral("U")), this,
                            [this, index] { unstageHunk(index); })->setEnabled(idle);
        } else {
            menu->addAction(QStringLiteral("Stage This Hunk"), QKeySequence(QStringLiteral("S")), this,
                            [this, index] { stageHunk(index); })->setEnabled(idle);
            menu->addSeparator();
            menu->addAction(QStringLiteral("Discard This Hunk"), this, [this, index] { discardHunk(index); })->setEnabled(idle);
        }
        menu->addSeparator();
        break;
    }
    if (m_currentDiff && !m_currentDiff->hunks.isEmpty())
        menu->addAction(staged ? QStringLiteral("Unstage All Hunks") : QStringLiteral("Stage All Hunks"), this,
                        &DiffView::stageOrUnstageAllHunks)->setEnabled(idle);
    if (m_diffTextView->textCursor().hasSelection()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Copy"), QKeySequence::Copy, m_diffTextView, &QPlainTextEdit::copy);
    }
    return menu;
}
