#pragma once

#include "git/GitCommit.h"
#include "git/RebaseAction.h"

#include <QString>
#include <QUuid>

#include <optional>

// One line of an interactive rebase plan. `newMessage` is the message a reword entry gets.
struct RebaseCommitEntry
{
    QUuid id = QUuid::createUuid();
    GitCommit commit;
    RebaseAction action = RebaseAction::pick;
    std::optional<QString> newMessage;
};
