#pragma once

#include <QMetaType>
#include <QString>

// What the assistant is doing: idle (nothing loaded yet), loading (with no model answering
// meanwhile; a load beside a model in use leaves ready or processing), ready, processing, or
// error with the failure's description.
struct AIAssistantState {
    enum class Kind { Idle, Loading, Ready, Processing, Error };

    Kind kind = Kind::Idle;
    QString errorMessage; // only for Error

    static AIAssistantState idle() { return {Kind::Idle, {}}; }
    static AIAssistantState loading() { return {Kind::Loading, {}}; }
    static AIAssistantState ready() { return {Kind::Ready, {}}; }
    static AIAssistantState processing() { return {Kind::Processing, {}}; }
    static AIAssistantState error(const QString &message) { return {Kind::Error, message}; }

    bool operator==(const AIAssistantState &other) const = default;
};

Q_DECLARE_METATYPE(AIAssistantState)
