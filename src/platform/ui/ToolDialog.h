#pragma once

#include <QDialog>
#include <QList>
#include <QSize>

#include <memory>

class QLabel;
class QPushButton;

// The common frame of the program's dialogs and tool windows: a header bar with the title, an
// optional spinner and optional controls at its right, a content area for the subclass, and an
// optional footer bar. Escape cancels the dialog.
//
// The frame is built once, the first time the dialog is shown (or by loadViewIfNeeded()): first
// the frame, then setupContent(). Subclasses override the read-only hooks to shape the frame and
// setupContent() to fill contentContainer(), footerView() and the header.
//
// presentAsSheet() and showAsWindow() make the dialog delete itself once it is dismissed or its
// window is closed; hold it through a QPointer.
class ToolDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ToolDialog(QWidget *parent = nullptr);
    ~ToolDialog() override;

    // The frame's parts; null until the frame is built. footerView() stays null without a footer.
    QWidget *headerView() const { return m_headerView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QPushButton *closeButton() const { return m_closeButton; }
    // The header spinner; hidden until a subclass shows it. When showsLoadingIndicator() is false
    // it exists but belongs to no view and cannot be shown.
    QWidget *loadingIndicator() const { return m_loadingIndicator; }
    QWidget *contentContainer() const { return m_contentContainer; }
    QWidget *footerView() const { return m_footerView; }
    // The extra header controls, made by makeHeaderControls() on first use and kept from then on.
    const QList<QWidget *> &additionalHeaderControls();

    bool isViewLoaded() const { return m_headerView != nullptr; }
    // Builds the frame and the content when that has not happened yet.
    void loadViewIfNeeded();

    // Shows the dialog window-modal on the window of `parentWindow`.
    void presentAsSheet(QWidget *parentWindow);
    // Shows the dialog in a window of its own.
    void showAsWindow();
    bool isSheet() const;

    // Shows or hides the header spinner.
    void setLoading(bool loading);
    // A spinner like the header's, for a dialog's own footer; it turns while it is visible.
    static QWidget *makeSpinner(QWidget *parent);

    virtual QString dialogTitle() const;
    virtual int headerHeight() const;
    virtual QSize preferredSize() const;
    virtual bool showsLoadingIndicator() const;
    // Called once; the dialog takes ownership of the controls.
    virtual QList<QWidget *> makeHeaderControls();
    // 0: no footer.
    virtual int footerHeight() const;

    // Escape lands here; by default it dismisses the dialog.
    virtual void cancelDialog(QObject *sender = nullptr);
    // Ends the sheet, or closes the dialog's own window; nothing when the dialog is not shown.
    virtual void dismissDialog();

    void closeButtonClicked();

    void setVisible(bool visible) override;

protected:
    // Fills the content area; runs once, right after the frame is built.
    virtual void setupContent();

    void keyPressEvent(QKeyEvent *event) override;

private:
    void setupLayout();

    QWidget *m_headerView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_closeButton = nullptr;
    QWidget *m_loadingIndicator = nullptr;
    QWidget *m_contentContainer = nullptr;
    QWidget *m_footerView = nullptr;
    QList<QWidget *> m_additionalHeaderControls;
    bool m_headerControlsMade = false;
    // Owns the spinner while it is in no view.
    std::unique_ptr<QWidget> m_detachedLoadingIndicator;
    bool m_loading = false;
};
