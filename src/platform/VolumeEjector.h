#pragma once

#include "platform/MountTable.h"
#include "platform/PlatformError.h"

#include <QObject>

#include <functional>
#include <optional>

// Unmounts a volume and, for a removable disk, powers it off, without blocking the caller:
// udisksctl (as a desktop user may) for block devices, else umount. Programs run with
// argument lists. The completion runs on the caller's thread with the error, or none.
namespace VolumeEjector {

using Completion = std::function<void(const std::optional<PlatformError> &)>;

// The program runs, one after another, to eject `volume`; empty when no tool is installed.
QList<QStringList> commandsFor(const MountTable::Volume &volume);

// `context` ends the work (no completion) when it is destroyed first.
void eject(const MountTable::Volume &volume, QObject *context, Completion completion);

} // namespace VolumeEjector
