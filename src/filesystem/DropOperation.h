#pragma once

#include <Qt>

// What a drop of local files does.
enum class DropOperation { Copy, Move, Alias };

// The drag action a drop target reports for an operation.
inline Qt::DropAction toDropAction(DropOperation operation)
{
    switch (operation) {
    case DropOperation::Copy: return Qt::CopyAction;
    case DropOperation::Move: return Qt::MoveAction;
    case DropOperation::Alias: return Qt::LinkAction;
    }
    return Qt::CopyAction;
}
