/*
 * Maps a failure's category to the wording and severity of its alert through two inline functions
 * that share no state, so a new enumerator needs a decision in both switches.
 */
#pragma once

#include "platform/AlertPresenter.h"

#include <QString>

// How the generic error alert classifies a failure: it picks the alert's title and style.
enum class ErrorCategory { FileOperation, Permission, Network, Generic };

inline QString errorCategoryTitle(ErrorCategory category)
{
    switch (category) {
    case ErrorCategory::FileOperation: return QStringLiteral("File Operation Failed");
    case ErrorCategory::Permission: return QStringLiteral("Permission Denied");
    case ErrorCategory::Network: return QStringLiteral("Network Error");
    case ErrorCategory::Generic: break;
    }
    return QStringLiteral("Error");
}

// Only Permission is Critical and only FileOperation is Warning; Network shares the Informational
// fallback with Generic.
inline AlertPresenter::Style errorCategoryStyle(ErrorCategory category)
{
    switch (category) {
    case ErrorCategory::FileOperation: return AlertPresenter::Style::Warning;
    case ErrorCategory::Permission: return AlertPresenter::Style::Critical;
    case ErrorCategory::Network:
    case ErrorCategory::Generic: break;
    }
    return AlertPresenter::Style::Informational;
}
