// Backups of the whole database and their restoring. On SQLite a backup is
// an online copy of the database file (the SQLite backup API, consistent
// while others write); on PostgreSQL it is a pg_dump archive of the
// database (custom format), restored with pg_restore. Errors are thrown as
// BackupError with a message for the administrator.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/db/connection.h"

namespace sb::store {

class BackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a backup of the database to `file`, which must not exist yet (it
// appears only once complete).
void BackupTo(db::Engine engine, const db::ConnectionParameters& params,
              const std::filesystem::path& file);

// A backup into `folder` (created when missing) under a new name of the
// form "stockbook-<engine>-<YYYYmmdd-HHMMSS>[-reason].backup"; returns its
// path. Taken before anything deletes or reshapes data (a schema upgrade,
// 系统初始化). `reason` is a short ASCII word for the name, may be empty.
std::filesystem::path BackupDatabase(db::Engine engine, const db::ConnectionParameters& params,
                                     const std::filesystem::path& folder,
                                     const std::string& reason = "");

// The schema version recorded in a backup file of `engine` (0 when it has
// none); throws BackupError when the file is no backup of that engine.
int BackupSchemaVersion(db::Engine engine, const std::filesystem::path& file);

// Replaces the whole database by the backup `file`. Refuses a file of
// another engine or of a schema version newer than this build knows. The
// caller makes sure no host uses the database.
void RestoreFrom(db::Engine engine, const db::ConnectionParameters& params,
                 const std::filesystem::path& file);

}  // namespace sb::store
