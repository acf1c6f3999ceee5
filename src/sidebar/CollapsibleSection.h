#pragma once

#include <QWidget>

class QLabel;

// A titled block of the AI sidebar: a header row (symbol, title in capitals, chevron) that shows or
// hides the content below it, remembering its state per title under
// "Velmora.AI.Section.<title>.Expanded".
class CollapsibleSection : public QWidget
{
    Q_OBJECT
public:
    CollapsibleSection(const QString &title, const QString &symbolName, QWidget *parent = nullptr);

    // Where the owner puts its content.
    QWidget *contentView() const { return m_contentView; }
    QWidget *headerView() const { return m_headerView; }
    QLabel *disclosureIndicator() const { return m_disclosureIndicator; }
    bool isExpanded() const { return m_isExpanded; }
    QString userDefaultsKey() const { return m_userDefaultsKey; }

    // The header's click: flips, stores and shows the new state.
    void toggleExpansion();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyExpansionState();

    QWidget *m_headerView = nullptr;
    QWidget *m_contentView = nullptr;
    QLabel *m_disclosureIndicator = nullptr;
    bool m_isExpanded = true;
    QString m_userDefaultsKey;
};
