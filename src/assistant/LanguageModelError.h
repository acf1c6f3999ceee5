#pragma once

#include "git/DescribedError.h"

#include <QString>

// A failure reported by the language-model runtime (preparing the input or generating), as the
// runtime words it.
class LanguageModelError : public DescribedError
{
public:
    explicit LanguageModelError(QString message) : m_message(std::move(message)) {}
    QString localizedDescription() const override { return m_message; }

private:
    QString m_message;
};
