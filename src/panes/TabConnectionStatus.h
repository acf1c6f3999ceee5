#pragma once

#include <QString>

// The connection state a tab shows for a remote folder.
class TabConnectionStatus
{
public:
    enum class Case { error, connected, connecting, disconnected };

    static TabConnectionStatus error(const QString &text) { return TabConnectionStatus(Case::error, text); }
    static TabConnectionStatus connected() { return TabConnectionStatus(Case::connected); }
    static TabConnectionStatus connecting() { return TabConnectionStatus(Case::connecting); }
    static TabConnectionStatus disconnected() { return TabConnectionStatus(Case::disconnected); }

    Case statusCase() const { return m_case; }
    // The failure text of an `error`; empty otherwise.
    QString errorText() const { return m_text; }

    friend bool operator==(const TabConnectionStatus &a, const TabConnectionStatus &b)
    {
        return a.m_case == b.m_case && a.m_text == b.m_text;
    }

private:
    explicit TabConnectionStatus(Case c, const QString &text = {}) : m_case(c), m_text(text) {}

    Case m_case;
    QString m_text;
};
