#pragma once

#include <QByteArray>

#include <functional>

namespace platform {

// Test hook of the tree walks: runs on the listing thread when a walk is about to open a folder
// to list it, and again once it has read the folder's names and before it reads any entry's
// status, so that tests can change a tree between those steps as a running program may. Empty
// clears it.
enum class FolderListingStep { Opening, NamesRead };
using FolderListingHook = std::function<void(const QByteArray &folder, FolderListingStep step)>;
void setFolderListingHook(FolderListingHook hook);
// Called by the walks.
void runFolderListingHook(const QByteArray &folder, FolderListingStep step);

} // namespace platform
