#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

// An error that can say what went wrong in words the user reads. Every error the Git layer
// throws derives from it, so a caller can show or log any of them the same way.
class DescribedError : public std::exception
{
public:
    virtual QString localizedDescription() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The description of any error: a described one speaks for itself, anything else gives what().
QString describeError(const std::exception &error);

// The description of what `work` threw, or none when it returned.
std::optional<QString> failureOf(const std::function<void()> &work);
