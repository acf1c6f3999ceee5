#pragma once

#include "git/DescribedError.h"

#include <QString>

// A failure reported by libgit2, passed on unchanged by the repository object: the library's
// error code, its error class and its message.
class LibGit2Error : public DescribedError
{
public:
    LibGit2Error(int code, int errorClass, const QString &message)
        : m_code(code), m_class(errorClass), m_message(message)
    {
    }

    // The library's last error on this thread for a call that answered `code`.
    static LibGit2Error last(int code);
    // Throws last(code) when `code` is negative.
    static void check(int code);

    int code() const { return m_code; }
    int errorClass() const { return m_class; }
    QString message() const { return m_message; }
    QString localizedDescription() const override { return m_message; }

private:
    int m_code;
    int m_class;
    QString m_message;
};
