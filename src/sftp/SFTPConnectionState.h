#pragma once

#include <QMetaType>
#include <QString>

// The state of one saved server's session, as the session manager last set it.
class SFTPConnectionState
{
public:
    enum class Case { disconnected, connecting, connected, error };

    SFTPConnectionState() = default;
    static SFTPConnectionState disconnected() { return SFTPConnectionState(Case::disconnected); }
    static SFTPConnectionState connecting() { return SFTPConnectionState(Case::connecting); }
    static SFTPConnectionState connected() { return SFTPConnectionState(Case::connected); }
    static SFTPConnectionState error(const QString &message) { return SFTPConnectionState(Case::error, message); }

    Case kind() const { return m_case; }
    // The error's message; empty for the other cases.
    const QString &message() const { return m_message; }

    bool operator==(const SFTPConnectionState &other) const = default;

private:
    explicit SFTPConnectionState(Case c, QString message = {}) : m_case(c), m_message(std::move(message)) {}

    Case m_case = Case::disconnected;
    QString m_message;
};

Q_DECLARE_METATYPE(SFTPConnectionState)
