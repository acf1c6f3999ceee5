#pragma once

#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"
#include "platform/NotificationHub.h"

#include "support/GitFixture.h"

#include <QObject>

#include <gtest/gtest.h>

// A repository "work" with one commit, an operations manager, the notifications it posts and the
// logger's counts, for the tests of branch, commit, merge, cherry-pick, revert and reset.
class LocalOperationsFixture : public ::testing::Test
{
protected:
    LocalOperationsFixture()
    {
        root = fixture.makeRepository("work");
        repository = GitRepository::open(root);
        for (const QString &name : {GitOperationsManager::branchCreatedNotification, GitOperationsManager::branchDeletedNotification,
                                    GitOperationsManager::branchRenamedNotification, GitOperationsManager::branchSwitchedNotification,
                                    GitOperationsManager::commitCreatedNotification, GitOperationsManager::commitAmendedNotification,
                                    GitOperationsManager::conflictsResolvedNotification, GitOperationsManager::mergeCompletedNotification,
                                    GitOperationsManager::mergeConflictsNotification, GitOperationsManager::cherryPickCompletedNotification,
                                    GitOperationsManager::revertCompletedNotification, GitOperationsManager::resetCompletedNotification}) {
            NotificationHub::shared().observe(name, &context, [this](const NotificationHub::Notification &note) {
                if (note.sender == &manager)
                    posts.append(note);
            });
        }
    }

    QString git(const QStringList &arguments, bool mayFail = false) const { return fixture.git("work", arguments, mayFail).trimmed(); }
    // "refs/heads/topic origin/topic" lines (the upstream only when there is one), one per ref, as for-each-ref prints them.
    QStringList refs(const QString &pattern = QStringLiteral("refs/heads")) const
    {
        QStringList lines;
        for (const QString &line : git({"for-each-ref", "--format=%(refname) %(upstream:short)", pattern}).split('\n', Qt::SkipEmptyParts))
            lines.append(line.trimmed());
        return lines;
    }
    void commitFile(const QString &file, const QByteArray &content, const QString &message) const
    {
        fixture.write("work/" + file, content);
        fixture.commitAll("work", message);
    }
    qint64 completions(const QString &name) const { return GitLogger::shared().operationStats().value(name).successCount; }
    qint64 failures(const QString &name) const { return GitLogger::shared().operationStats().value(name).failureCount; }
    QStringList postedNames() const
    {
        QStringList names;
        for (const auto &note : posts)
            names.append(note.name);
        return names;
    }

    // Runs `body` and returns the GitError it throws (fails the test when it throws none).
    template<typename Body>
    static GitError errorOf(Body body)
    {
        try {
            body();
        } catch (const GitError &error) {
            return error;
        }
        ADD_FAILURE() << "no GitError thrown";
        return GitError::unknown();
    }

    GitFixture fixture;
    QString root;
    GitRepositoryPtr repository;
    GitOperationsManager manager;
    QObject context;
    QList<NotificationHub::Notification> posts;
};
