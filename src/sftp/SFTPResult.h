#pragma once

#include "platform/PlatformError.h"
#include "sftp/SFTPError.h"

#include <optional>
#include <utility>
#include <variant>

// What an SFTP call completes with: its value, or its failure. Failures are SFTPError values,
// except the local folder steps of the folder transfers, which fail with the platform's file
// error.
template<typename T = std::monostate>
class SFTPResult
{
public:
    SFTPResult() requires std::is_same_v<T, std::monostate> : m_outcome(std::monostate{}) {}
    SFTPResult(T value) : m_outcome(std::move(value)) {}
    SFTPResult(SFTPError error) : m_outcome(std::move(error)) {}
    SFTPResult(PlatformError error) : m_outcome(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_outcome); }
    explicit operator bool() const { return ok(); }

    const T &value() const { return std::get<T>(m_outcome); }
    std::optional<SFTPError> error() const
    {
        if (const auto *error = std::get_if<SFTPError>(&m_outcome))
            return *error;
        return std::nullopt;
    }
    std::optional<PlatformError> fileError() const
    {
        if (const auto *error = std::get_if<PlatformError>(&m_outcome))
            return *error;
        return std::nullopt;
    }
    // The failure's text as callers show it; empty on success.
    QString errorDescription() const
    {
        if (const auto *error = std::get_if<SFTPError>(&m_outcome))
            return error->errorDescription();
        if (const auto *error = std::get_if<PlatformError>(&m_outcome))
            return error->localizedDescription;
        return {};
    }

    // The same failure for a result of another type.
    template<typename U>
    SFTPResult<U> failure() const
    {
        if (const auto *error = std::get_if<SFTPError>(&m_outcome))
            return SFTPResult<U>(*error);
        return SFTPResult<U>(std::get<PlatformError>(m_outcome));
    }

private:
    std::variant<T, SFTPError, PlatformError> m_outcome;
};
