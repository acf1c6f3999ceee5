#pragma once

#include "filesystem/FileInfoDetails.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The information window ("Get Info") of one file or folder: header, General section with
// the hidden switch, and Permissions section with the nine permission bits, the symbolic and
// octal forms and the owner and group. The window is its own top-level widget; any number
// may be open, also several for the same item.
class FileInfoView : public QWidget
{
    Q_OBJECT
public:
    // Builds the window for `fileURL` and reads the item once (`loadFileInfo`).
    explicit FileInfoView(const QUrl &fileURL, QWidget *parent = nullptr);
    ~FileInfoView() override;

    // Opens a new information window for `url`, centred on `centerOn` when given, else on the screen.
    static void showInfoWindow(const QUrl &url, QWidget *centerOn = nullptr);
    // The open information windows, oldest first.
    static QList<FileInfoView *> openInfoWindows();

    QUrl fileURL() const { return m_fileURL; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *contentStackView() const { return m_contentStackView; }
    const std::optional<FileInfoDetails> &details() const { return m_details; }

    // The nine permission boxes: owner read, write, execute, then group, then others.
    const std::array<QCheckBox *, 9> &permissionCheckboxes() const { return m_permissionCheckboxes; }
    QCheckBox *ownerReadCheckbox() const { return m_permissionCheckboxes[0]; }
    QCheckBox *ownerWriteCheckbox() const { return m_permissionCheckboxes[1]; }
    QCheckBox *ownerExecuteCheckbox() const { return m_permissionCheckboxes[2]; }
    QCheckBox *groupReadCheckbox() const { return m_permissionCheckboxes[3]; }
    QCheckBox *groupWriteCheckbox() const { return m_permissionCheckboxes[4]; }
    QCheckBox *groupExecuteCheckbox() const { return m_permissionCheckboxes[5]; }
    QCheckBox *othersReadCheckbox() const { return m_permissionCheckboxes[6]; }
    QCheckBox *othersWriteCheckbox() const { return m_permissionCheckboxes[7]; }
    QCheckBox *othersExecuteCheckbox() const { return m_permissionCheckboxes[8]; }
    // The symbolic string ("rw-r--r--") and the octal digits ("644").
    QLabel *octalLabel() const { return m_octalLabel; }
    QLabel *octalField() const { return m_octalField; }

    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QCheckBox *hideExtensionSwitch() const { return m_hideExtensionSwitch; }
    QCheckBox *hiddenSwitch() const { return m_hiddenSwitch; }
    QComboBox *ownerPopup() const { return m_ownerPopup; }
    QComboBox *groupPopup() const { return m_groupPopup; }
    // The value of a General row ("Path", "Size", "Modified", ...); none when the row is absent.
    std::optional<QString> infoRowValue(const QString &title) const;

    // Writers behind the switches and the permission boxes.
    void setHideExtension(bool hide);
    void setHidden(bool hidden);
    void applyPermissions();

    static QString permissionString(unsigned mode) { return FileInfoDetails::permissionString(mode); }

    void toggleSection(QToolButton *disclosure);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void loadFileInfo();
    void addHeader();
    void addSeparator();
    void addCollapsibleSection(const QString &title, bool expanded, const std::function<void(QVBoxLayout *)> &build);
    void buildGeneralSection(QVBoxLayout *content);
    void buildPermissionsSection(QVBoxLayout *content);
    void addInfoRow(QVBoxLayout *content, const QString &title, const QString &value);
    QCheckBox *addSwitchRow(QVBoxLayout *content, const QString &title, bool on, std::function<void(bool)> action);
    void showMode(unsigned mode);

    QUrl m_fileURL;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_contentStackView = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    std::optional<FileInfoDetails> m_details;
    unsigned m_mode = 0644;

    std::array<QCheckBox *, 9> m_permissionCheckboxes{};
    QLabel *m_octalLabel = nullptr;
    QLabel *m_octalField = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
    QCheckBox *m_hideExtensionSwitch = nullptr;
    QCheckBox *m_hiddenSwitch = nullptr;
    QComboBox *m_ownerPopup = nullptr;
    QComboBox *m_groupPopup = nullptr;
    QMap<QString, QLabel *> m_infoRows;
};
