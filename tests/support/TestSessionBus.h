#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private D-Bus session bus for the life of the object, optionally with a real Secret
// Service on it (gnome-keyring, its login keyring created and unlocked in the test's HOME).
// DBUS_SESSION_BUS_ADDRESS points at the bus meanwhile. The bus knows no service files, so
// nothing starts on it by itself: without the keyring, no secret service answers.
//
// The bus daemon itself is one per test process, started by the first object and ended with the
// process: GIO keeps its session connection for the whole process, so a bus that went away
// between two tests would leave the next one talking into a closed connection. Each object
// starts (and ends) its own keyring, so no secret outlives its test.
class TestSessionBus
{
public:
    explicit TestSessionBus(bool withSecretService);
    ~TestSessionBus();

    TestSessionBus(const TestSessionBus &) = delete;
    TestSessionBus &operator=(const TestSessionBus &) = delete;

    bool isReady() const { return m_failure.isEmpty(); }
    // Why the bus or the keyring could not be started (for the skip message).
    QString failure() const { return m_failure; }
    QString address() const { return m_address; }

private:
    bool startSecretService();

    QProcess m_keyring;
    QString m_address;
    QString m_failure;
    QByteArray m_savedAddress;
    bool m_hadAddress = false;
};
