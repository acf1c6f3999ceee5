#pragma once

#include "filesystem/ArchiveFormat.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class BusyIndicator;
class QPushButton;
class QTableWidget;

// The compress sheet: packs items into a new ZIP archive (optionally with a password) or a
// plain, gzip- or bzip2-compressed tar archive in a destination folder. The archiver runs on
// the thread pool; the sheet reports success through `compressionCompleted` and closes.
class CompressDialogController : public QDialog
{
    Q_OBJECT
public:
    CompressDialogController(const QList<QUrl> &filesToCompress, const QUrl &destinationDirectory,
                             QWidget *parent = nullptr);
    ~CompressDialogController() override;

    const QList<QUrl> &filesToCompress() const { return m_filesToCompress; }
    const QUrl &destinationDirectory() const { return m_destinationDirectory; }

    // Shows the sheet window-modal on `parentWindow`'s window (a window of its own without one).
    // The sheet deletes itself once closed.
    void present(QWidget *parentWindow);

    // One file: its name without the last extension; otherwise "Archive-" and the date. As shown
    // in the name field: the text the file list shows for the name.
    static QString defaultArchiveName(const QList<QUrl> &files, const QDate &today);
    // The same as the file system's bytes, which a name that is not UTF-8 keeps.
    static QByteArray defaultArchiveNameBytes(const QList<QUrl> &files, const QDate &today);
    // The name as typed when it already ends in the format's extension (any case), else with it added.
    static QString archiveFileName(const QString &trimmedName, ArchiveFormat format);

    void formatChanged();
    void passwordCheckboxChanged();
    void compressAction();
    void cancelAction();
    bool isRunning() const { return m_running; }

    QTableWidget *fileListTableView() const { return m_fileListTableView; }
    QLabel *countLabel() const { return m_countLabel; }
    QLineEdit *archiveNameField() const { return m_archiveNameField; }
    QComboBox *formatPopup() const { return m_formatPopup; }
    QCheckBox *passwordCheckbox() const { return m_passwordCheckbox; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLineEdit *passwordConfirmField() const { return m_passwordConfirmField; }
    QLabel *passwordLabel() const { return m_passwordLabel; }
    QLabel *passwordConfirmLabel() const { return m_passwordConfirmLabel; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *compressButton() const { return m_compressButton; }
    BusyIndicator *progressIndicator() const { return m_progressIndicator; }
    QLabel *statusLabel() const { return m_statusLabel; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

signals:
    // Once on success, with the new archive, just before the sheet closes.
    void compressionCompleted(bool success, const std::optional<QUrl> &archive);

private:
    void setupUI();
    void updatePasswordRows();
    void performCompression();
    void startCompression(ArchiveFormat format, const QUrl &archiveURL, const std::optional<QString> &password);
    void compressionFinished(bool success, const QUrl &archiveURL);
    void setControlsEnabled(bool enabled);
    void showError(const QString &message);
    std::optional<ArchiveFormat> selectedFormat() const;

    QList<QUrl> m_filesToCompress;
    QUrl m_destinationDirectory;
    // The default name as shown and as bytes: left as shown, the archive is named by the bytes.
    QString m_defaultName;
    QByteArray m_defaultNameBytes;
    bool m_running = false;
    // Cleared when the sheet goes or its run is cancelled: a job that has not started yet makes
    // nothing, and a running archiver is ended.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    QTableWidget *m_fileListTableView = nullptr;
    QLabel *m_countLabel = nullptr;
    QLineEdit *m_archiveNameField = nullptr;
    QComboBox *m_formatPopup = nullptr;
    QCheckBox *m_passwordCheckbox = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QLineEdit *m_passwordConfirmField = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLabel *m_passwordConfirmLabel = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_compressButton = nullptr;
    BusyIndicator *m_progressIndicator = nullptr;
    QLabel *m_statusLabel = nullptr;
};
