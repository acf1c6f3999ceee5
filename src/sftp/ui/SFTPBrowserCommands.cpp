#include "sftp/ui/SFTPBrowserCommands.h"

#include "panes/PaneCommandTable.h"
#include "platform/FileClipboard.h"
#include "sftp/ui/SFTPBrowserViewController.h"

QList<PaneCommand> SFTPBrowserCommands::rows(SFTPBrowserViewController &browser)
{
    SFTPBrowserViewController *b = &browser;
    // What needs the server waits while its connection is lost (the banner offers Reconnect).
    const auto needsServer = [b] { return b->isConnectionLost() ? QStringLiteral("The server is not connected.") : QString(); };
    const auto needsSelection = [b, needsServer] {
        if (const QString reason = needsServer(); !reason.isEmpty())
            return reason;
        return b->selectedItems().isEmpty() ? PaneCommandTable::noSelectionReason : QString();
    };
    const auto needsOneItem = [b, needsServer] {
        if (const QString reason = needsServer(); !reason.isEmpty())
            return reason;
        return b->selectedItems().size() == 1 ? QString() : QStringLiteral("Select one item.");
    };
    const auto needsRows = [b] { return b->items().isEmpty() ? QStringLiteral("The folder is empty.") : QString(); };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    return {
        {"openSelection:", {{Qt::Key_Return}, {Qt::Key_Enter}}, [b] { b->openCurrentRow(); }, {}},
        {"navigateBack:", {{Qt::Key_Left, alt}}, [b] { b->goBack(); },
         [b] { return b->backHistory().isEmpty() ? QStringLiteral("There is no earlier folder.") : QString(); }},
        {"navigateForward:", {{Qt::Key_Right, alt}}, [b] { b->goForward(); },
         [b] { return b->forwardHistory().isEmpty() ? QStringLiteral("There is no later folder.") : QString(); }},
        {"navigateUp:", {{Qt::Key_Up, alt}, {Qt::Key_Backspace}}, [b] { b->goUp(); },
         [b] { return b->currentRemotePath() == QLatin1String("/") ? rootReason : QString(); }},
        {"navigateHome:", {{Qt::Key_Home, alt}}, [b] { b->goHome(); }, {}},
        {"refreshContents:", {{Qt::Key_F5}, {Qt::Key_R, ctrl}}, [b] { b->refresh(); }, {}},
        {"selectFirst:", {{Qt::Key_Home}}, [b] { b->selectEdgeRow(true); }, needsRows},
        {"selectLast:", {{Qt::Key_End}}, [b] { b->selectEdgeRow(false); }, needsRows},
        {"selectAll:", {{Qt::Key_A, ctrl}}, [b] { b->selectAllRows(); }, needsRows},
        {"copy:", {{Qt::Key_C, ctrl}}, [b] { b->copySelectionToClipboard(); }, needsSelection},
        {"paste:", {{Qt::Key_V, ctrl}}, [b] { b->pasteFiles(); },
         [needsServer] {
             if (const QString reason = needsServer(); !reason.isEmpty())
                 return reason;
             return FileClipboard::hasFiles() ? QString() : QStringLiteral("The clipboard holds no files.");
         }},
        {"download:", {}, [b] { b->downloadSelectedItems(); }, needsSelection},
        {"uploadFiles:", {}, [b] { b->showUploadDialog(); }, needsServer},
        {"uploadFolder:", {}, [b] { b->showUploadFolderDialog(); }, needsServer},
        {"renameFile:", {{Qt::Key_F2}}, [b] { b->renameSelectedItem(); }, needsOneItem},
        // A server has no Trash: Delete asks, then deletes for good.
        {"moveToTrash:", {{Qt::Key_Delete}}, [b] { b->deleteSelectedItems(); }, needsSelection},
        {"newFolder:", {{Qt::Key_N, ctrl | Qt::ShiftModifier}}, [b] { b->createNewFolder(); }, needsServer},
        {"cancelOperation:", {{Qt::Key_Escape}}, [b] { b->cancelRunningWork(); },
         [b] { return b->hasRunningWork() ? QString() : QStringLiteral("Nothing is running."); }},
    };
}
