#pragma once

#include "settings/Favorite.h"
#include "sidebar/FileTag.h"
#include "sidebar/MountedVolume.h"
#include "sidebar/RecentLocation.h"
#include "sidebar/SectionType.h"

#include <QUrl>

#include <optional>
#include <variant>

// One row of the Files sidebar.
struct SidebarItem {
    enum class Kind { sectionHeader, device, recentFolder, tag, favorite };
    std::variant<SectionType, MountedVolume, RecentLocation, FileTag, Favorite> payload;

    Kind kind() const { return Kind(payload.index()); }
    const SectionType *section() const { return std::get_if<SectionType>(&payload); }
    const MountedVolume *device() const { return std::get_if<MountedVolume>(&payload); }
    const RecentLocation *recentFolder() const { return std::get_if<RecentLocation>(&payload); }
    const FileTag *tag() const { return std::get_if<FileTag>(&payload); }
    const Favorite *favorite() const { return std::get_if<Favorite>(&payload); }

    // The folder the row opens: a device's mount point, a recent folder, a favourite. None for
    // headers and tags.
    std::optional<QUrl> folderUrl() const
    {
        if (const auto *volume = device())
            return volume->url;
        if (const auto *recent = recentFolder())
            return recent->url;
        if (const auto *fav = favorite())
            return fav->url;
        return std::nullopt;
    }
};
