#include "git/DescribedError.h"

const char *DescribedError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = localizedDescription().toUtf8();
    return m_what.constData();
}

QString describeError(const std::exception &error)
{
    if (const auto *described = dynamic_cast<const DescribedError *>(&error))
        return described->localizedDescription();
    return QString::fromUtf8(error.what());
}

std::optional<QString> failureOf(const std::function<void()> &work)
{
    try {
        work();
        return std::nullopt;
    } catch (const std::exception &error) {
        return describeError(error);
    }
}
