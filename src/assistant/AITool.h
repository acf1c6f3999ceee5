#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Arguments of a tool call: name to text value. Numbers, flags and lists arrive as texts and
// each handler converts what it reads.
using AIToolArguments = QMap<QString, QString>;

// What a tool answers: always a text for the user, and whether the tool did what was asked.
struct AIToolResult {
    bool succeeded = true;
    QString text;

    static AIToolResult success(const QString &text) { return {true, text}; }
    static AIToolResult failure(const QString &text) { return {false, text}; }
};

// One tool of the assistant: the chat calls it by `name`, a workflow step by `id`.
struct AITool {
    struct AIToolParameter {
        enum class ParameterType { String, Integer, Boolean, Array };

        QString name;
        ParameterType type = ParameterType::String;
        QString description;
        bool required = false;
        std::optional<QStringList> enumValues;

        // "string", "integer", "boolean" or "array".
        static QString rawValue(ParameterType type);
        static std::optional<ParameterType> typeFromRaw(const QString &raw);
    };

    QString id;
    QString name; // equal to the id
    QString description;
    QList<AIToolParameter> parameters;
    // Runs on a worker thread and blocks until the tool is done. Answers every outcome, failures
    // included, with its text; it may still throw, and the caller reports that as a failure.
    std::function<AIToolResult(const AIToolArguments &)> handler;
    // The tool changes files, the repository or what is open on the desktop: a call found in a
    // model's reply runs only after the user confirms it. Read-only tools run at once.
    bool changesState = false;
};
