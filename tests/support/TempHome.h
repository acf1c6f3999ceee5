#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object.
class TempHome
{
public:
    TempHome();
    ~TempHome();

    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString home() const { return m_dir.path(); }
    QString dataHome() const;
    QString configHome() const;
    QString cacheHome() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};

// Base fixture: each test runs with its own HOME and XDG folders.
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome tempHome;
};
