#pragma once

#include <QString>

// Files of the player: hard links that keep a loaded recording reachable, and the names of saved and
// converted files.
//
// Links live in a private folder (mode 0700) beside the project bundle, LINK_FOLDER_NAME in the
// bundle's parent folder, so that they are on the recording's file system. Each link is named after the
// process that made it; links of processes that no longer run are removed when the folder is next used.

extern char const* const LINK_FOLDER_NAME;

// The link folder for a file inside a project bundle ("<bundle's folder>/<LINK_FOLDER_NAME>").
QString LinkFolderFor(QString const& path);
// A new hard link to the file; empty for an empty path, or when no link could be made.
QString CreateLinkToFile(QString const& path);
// Removes the link (nothing for an empty path).
void UnlinkFilePath(QString const& path);
// Removes the links of processes that no longer run.
void RemoveStaleLinks(QString const& folder);

// The file named after the bundle beside it: "/x/Name.tvlproj/" with "mp4" gives "/x/Name.mp4".
QString OutputPathBesideBundle(QString const& projectPath, QString const& extension);
// The path itself when nothing exists there, else the first free "<name>_<n>.<ext>" for n = 1, 2, ...
QString FreeOutputPath(QString const& path);

// Copies a file to a new one (never over an existing file), with the source's permissions. Returns 0,
// or the error number of what failed (ENOSPC for a full disk); nothing of a failed copy is left.
int CopyToNewFile(QString const& from, QString const& to);

// Why the recording cannot be played: it is not there, it is empty, or the media library cannot
// read it (a damaged file). Empty when it can be read. An empty path (no recording listed) is one
// that is not there. When lengthMs is given it gets the length the media library reads from the file,
// in ms, or -1 when it reads none.
QString UnplayableReason(QString const& path, qint64* lengthMs = nullptr);
