#include "filesystem/ui/CompressDialogController.h"

#include "filesystem/ui/SheetWidgets.h"

#include "filesystem/ArchiveRunner.h"
#include "platform/AlertPresenter.h"
#include "platform/MainThread.h"
#include "platform/MimeIcons.h"
#include "platform/NativePath.h"
#include "platform/ui/BusyIndicator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>

#include <sys/stat.h>

using SheetWidgets::makeField;
using SheetWidgets::makeLabel;
using SheetWidgets::systemFont;

namespace {

constexpr int Width = 500;
constexpr int Height = 562;

bool itemExists(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

// The items as the file system's bytes, so that a name that is not UTF-8 is packed itself and
// never the look-alike whose name decodes to the same text.
QList<QByteArray> nativePaths(const QList<QUrl> &urls)
{
    QList<QByteArray> paths;
    for (const QUrl &url : urls)
        paths.append(NativePath::fromUrl(url));
    return paths;
}

} // namespace

CompressDialogController::CompressDialogController(const QList<QUrl> &filesToCompress,
                                                   const QUrl &destinationDirectory, QWidget *parent)
    : QDialog(parent), m_filesToCompress(filesToCompress), m_destinationDirectory(destinationDirectory)
{
    setupUI();
}

CompressDialogController::~CompressDialogController()
{
    m_alive->store(false);
}

void CompressDialogController::setupUI()
{
    setFixedSize(Width, Height);
    const int W = Width;

    makeLabel(this, QStringLiteral("Create Archive"), systemFont(14, QFont::Bold), QRect(20, 20, W - 40, 20));
    makeLabel(this, QStringLiteral("Files to compress:"), systemFont(12), QRect(20, 62, W - 40, 16),
              QPalette::PlaceholderText);

    m_fileListTableView = new QTableWidget(int(m_filesToCompress.size()), 1, this);
    m_fileListTableView->setObjectName(QStringLiteral("file"));
    m_fileListTableView->setGeometry(20, 82, W - 40, 150);
    m_fileListTableView->horizontalHeader()->hide();
    m_fileListTableView->verticalHeader()->hide();
    m_fileListTableView->verticalHeader()->setDefaultSectionSize(24);
    m_fileListTableView->setColumnWidth(0, W - 40 - 20);
    m_fileListTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fileListTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_fileListTableView->setShowGrid(false);
    m_fileListTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileListTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_fileListTableView->setTextElideMode(Qt::ElideMiddle);
    m_fileListTableView->setIconSize(QSize(16, 16));
    m_fileListTableView->setFont(systemFont(12));
    for (qsizetype row = 0; row < m_filesToCompress.size(); ++row) {
        const QString path = m_filesToCompress[row].toLocalFile();
        // Shown from the item's bytes, so that two names that decode alike still look apart.
        const QByteArray native = NativePath::fromUrl(m_filesToCompress[row]);
        struct stat info {};
        const bool folder = ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        auto *item = new QTableWidgetItem(folder ? MimeIcons::folderIcon() : MimeIcons::iconForPath(path),
                                          NativePath::visibleName(NativePath::fileName(native)));
        item->setToolTip(NativePath::visibleName(native));
        m_fileListTableView->setItem(int(row), 0, item);
    }

    m_countLabel = makeLabel(this, QString::number(m_filesToCompress.size()) + QStringLiteral(" item(s) selected"),
                             systemFont(11), QRect(20, 244, W - 40, 14), QPalette::PlaceholderText);

    makeLabel(this, QStringLiteral("Archive name:"), systemFont(13), QRect(20, 276, 100, 26));
    m_archiveNameField = makeField(this, QStringLiteral("Archive"), QRect(125, 276, W - 145, 26), false);
    m_defaultNameBytes = defaultArchiveNameBytes(m_filesToCompress, QDate::currentDate());
    m_defaultName = NativePath::visibleName(m_defaultNameBytes);
    m_archiveNameField->setText(m_defaultName);

    makeLabel(this, QStringLiteral("Format:"), systemFont(13), QRect(20, 314, 100, 26));
    m_formatPopup = new QComboBox(this);
    m_formatPopup->setGeometry(125, 314, 220, 26);
    for (ArchiveFormat format : ArchiveFormat::allCases())
        m_formatPopup->addItem(format.displayName(), int(format.formatCase()));
    m_formatPopup->setCurrentIndex(0);
    connect(m_formatPopup, &QComboBox::currentIndexChanged, this, &CompressDialogController::formatChanged);

    m_passwordCheckbox = new QCheckBox(QStringLiteral("Encrypt with password"), this);
    m_passwordCheckbox->setGeometry(125, 352, 200, 26);
    connect(m_passwordCheckbox, &QCheckBox::toggled, this, &CompressDialogController::passwordCheckboxChanged);

    m_passwordLabel = makeLabel(this, QStringLiteral("Password:"), systemFont(13), QRect(20, 390, 100, 26));
    m_passwordField = makeField(this, QStringLiteral("Enter password"), QRect(125, 390, W - 145, 26), true);
    m_passwordConfirmLabel = makeLabel(this, QStringLiteral("Confirm:"), systemFont(13), QRect(20, 428, 100, 26));
    m_passwordConfirmField = makeField(this, QStringLiteral("Confirm password"), QRect(125, 428, W - 145, 26), true);
    for (QWidget *widget : {static_cast<QWidget *>(m_passwordLabel), static_cast<QWidget *>(m_passwordField),
                            static_cast<QWidget *>(m_passwordConfirmLabel),
                            static_cast<QWidget *>(m_passwordConfirmField)})
        widget->hide();

    const SheetWidgets::Footer footer = SheetWidgets::makeFooter(this, 478, W, QStringLiteral("Compress"));
    m_progressIndicator = footer.progressIndicator;
    m_statusLabel = footer.statusLabel;
    m_cancelButton = footer.cancelButton;
    m_compressButton = footer.confirmButton;
    connect(m_cancelButton, &QPushButton::clicked, this, &CompressDialogController::cancelAction);
    connect(m_compressButton, &QPushButton::clicked, this, &CompressDialogController::compressAction);
}

void CompressDialogController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_archiveNameField->setFocus();
    m_archiveNameField->selectAll();
}

void CompressDialogController::present(QWidget *parentWindow)
{
    SheetWidgets::present(this, parentWindow);
}

QByteArray CompressDialogController::defaultArchiveNameBytes(const QList<QUrl> &files, const QDate &today)
{
    if (files.size() == 1) {
        QByteArray name = NativePath::fileName(NativePath::fromUrl(files.first()));
        if (const qsizetype dot = name.lastIndexOf('.'); dot > 0)
            name.truncate(dot);
        return name;
    }
    return QStringLiteral("Archive-").toUtf8() + today.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
}

QString CompressDialogController::defaultArchiveName(const QList<QUrl> &files, const QDate &today)
{
    return NativePath::visibleName(defaultArchiveNameBytes(files, today));
}

QString CompressDialogController::archiveFileName(const QString &trimmedName, ArchiveFormat format)
{
    const QString suffix = QLatin1Char('.') + format.rawValue();
    if (trimmedName.toLower().endsWith(suffix))
        return trimmedName;
    return trimmedName + suffix;
}

std::optional<ArchiveFormat> CompressDialogController::selectedFormat() const
{
    const QVariant data = m_formatPopup->currentData();
    if (!data.isValid())
        return std::nullopt;
    return ArchiveFormat(static_cast<ArchiveFormat::Case>(data.toInt()));
}

void CompressDialogController::formatChanged()
{
    const std::optional<ArchiveFormat> format = selectedFormat();
    const bool zip = format && *format == ArchiveFormat::zip;
    m_passwordCheckbox->setVisible(zip);
    if (!zip) {
        const QSignalBlocker blocker(m_passwordCheckbox);
        m_passwordCheckbox->setChecked(false);
        updatePasswordRows();
    }
}

void CompressDialogController::passwordCheckboxChanged()
{
    updatePasswordRows();
}

void CompressDialogController::updatePasswordRows()
{
    const bool shown = m_passwordCheckbox->isChecked() && !m_passwordCheckbox->isHidden();
    for (QWidget *widget : {static_cast<QWidget *>(m_passwordLabel), static_cast<QWidget *>(m_passwordField),
                            static_cast<QWidget *>(m_passwordConfirmLabel),
                            static_cast<QWidget *>(m_passwordConfirmField)})
        widget->setVisible(shown);
    if (!shown) {
        m_passwordField->clear();
        m_passwordConfirmField->clear();
    }
}

void CompressDialogController::compressAction()
{
    performCompression();
}

void CompressDialogController::cancelAction()
{
    if (m_running) {
        // A large folder can take minutes to pack: Cancel (and Escape) end the archiver, and
        // the sheet closes once it has ended and its leftovers are removed.
        m_alive->store(false);
        m_cancelButton->setEnabled(false);
        return;
    }
    done(QDialog::Rejected);
}

void CompressDialogController::reject()
{
    cancelAction();
}

void CompressDialogController::performCompression()
{
    if (m_running)
        return;
    const std::optional<ArchiveFormat> format = selectedFormat();
    if (!format)
        return;
    const QString name = m_archiveNameField->text().trimmed();
    if (name.isEmpty()) {
        showError(QStringLiteral("Please enter an archive name."));
        return;
    }
    std::optional<QString> password;
    if (m_passwordCheckbox->isChecked() && !m_passwordCheckbox->isHidden()) {
        if (m_passwordField->text().isEmpty()) {
            showError(QStringLiteral("Please enter a password."));
            return;
        }
        if (m_passwordConfirmField->text() != m_passwordField->text()) {
            showError(QStringLiteral("Passwords do not match."));
            return;
        }
        if (m_passwordField->text().toUtf8().size() > ArchiveRunner::MaxPasswordBytes) {
            showError(QStringLiteral("The password can be at most %1 bytes long.").arg(ArchiveRunner::MaxPasswordBytes));
            return;
        }
        password = m_passwordField->text();
    }

    const QString fileName = archiveFileName(name, *format);
    // The name as offered names the archive by the item's own bytes: a name that is not UTF-8
    // has no text that gives them back, and its look-alike may be in the folder.
    const QByteArray fileNameBytes = name == m_defaultName
        ? m_defaultNameBytes + fileName.mid(name.size()).toUtf8()
        : fileName.toUtf8();
    const QByteArray archivePath = NativePath::child(NativePath::fromUrl(m_destinationDirectory), fileNameBytes);
    const QUrl archiveURL = NativePath::toUrl(archivePath);
    // The archive is written over its path at the end: it must not be, or be inside, an item.
    if (ArchiveRunner::archiveOverlapsSources(archivePath, nativePaths(m_filesToCompress))) {
        showError(QStringLiteral("The archive \"%1\" would replace or lie inside one of the items being compressed. "
                                 "Please choose another name.")
                      .arg(fileName));
        return;
    }

    if (!itemExists(archivePath)) {
        startCompression(*format, archiveURL, password);
        return;
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("File Already Exists");
    alert.message = QStringLiteral("An archive named \"") + fileName
        + QStringLiteral("\" already exists. Do you want to replace it?");
    alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
    alert.parentWindow = this;
    const QPointer<CompressDialogController> self(this);
    const ArchiveFormat chosen = *format;
    AlertPresenter::shared().present(alert, [self, chosen, archiveURL, password](const AlertPresenter::Response &response) {
        // The old archive stays in place until the new one is complete.
        if (self && response.buttonIndex == 0)
            self->startCompression(chosen, archiveURL, password);
    });
}

void CompressDialogController::startCompression(ArchiveFormat format, const QUrl &archiveURL,
                                                const std::optional<QString> &password)
{
    if (m_running)
        return;
    m_running = true;
    setControlsEnabled(false);
    m_cancelButton->setEnabled(true);
    m_progressIndicator->show();
    m_statusLabel->setText(QStringLiteral("Creating archive..."));

    const QList<QByteArray> sources = nativePaths(m_filesToCompress);
    QThreadPool::globalInstance()->start([alive = m_alive, self = QPointer<CompressDialogController>(this), format,
                                          sources, archiveURL, password] {
        // A sheet gone before the job starts is told nothing; one cancelled meanwhile closes.
        const bool ok = alive->load()
            && ArchiveRunner::createArchive(format, sources, NativePath::fromUrl(archiveURL), password,
                                            [alive] { return !alive->load(); });
        MainThread::post([self, ok, archiveURL] {
            if (self)
                self->compressionFinished(ok, archiveURL);
        });
    });
}

void CompressDialogController::compressionFinished(bool success, const QUrl &archiveURL)
{
    m_running = false;
    m_progressIndicator->hide();
    if (!m_alive->load()) {
        done(QDialog::Rejected);
        return;
    }
    if (success) {
        const QPointer<CompressDialogController> self(this);
        emit compressionCompleted(true, archiveURL);
        if (self)
            done(QDialog::Accepted);
        return;
    }
    setControlsEnabled(true);
    m_statusLabel->setText(QStringLiteral("Compression failed"));
    showError(QStringLiteral("Failed to create archive. Please try again."));
}

void CompressDialogController::setControlsEnabled(bool enabled)
{
    for (QWidget *widget :
         {static_cast<QWidget *>(m_archiveNameField), static_cast<QWidget *>(m_formatPopup),
          static_cast<QWidget *>(m_passwordCheckbox), static_cast<QWidget *>(m_passwordField),
          static_cast<QWidget *>(m_passwordConfirmField), static_cast<QWidget *>(m_cancelButton),
          static_cast<QWidget *>(m_compressButton)})
        widget->setEnabled(enabled);
}

void CompressDialogController::showError(const QString &message)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Error");
    alert.message = message;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = this;
    AlertPresenter::shared().present(alert, {});
}
