#include "splitter/cli/backup.h"

#include "platform/vex_console.h"
#include "platform/vex_files.h"
#include "platform/vex_reader.h"
#include "splitter/recog/run_settings.h"

namespace vex {

std::string backup_name_for(const std::string& input_name) {
  // The whole name: long names that share their first eight characters keep backups of their
  // own.
  std::size_t slash = input_name.rfind('/');
  std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = input_name.rfind('.');
  std::size_t end = dot == std::string::npos || dot < name_start ? input_name.size() : dot;
  return input_name.substr(0, end) + ".bak";
}

int make_backup_copy(const std::string& input_name, const std::string& backup_name) {
  if (backup_name == input_name || platform::same_file(backup_name, input_name)) {
    platform::console_write("\aVEX: Can't make backupfile '" + backup_name +
                            "', because its name is\n     identical with input file.\n");
    return 0;
  }
  const std::string failed = "\a\nFatal error. Can't write '" + backup_name + "'! Break.\n";
  VexReader in = vex_reader_closed();
  if (!vex_reader_open(in, input_name.c_str(), kFileBufferSize)) {
    platform::console_write("\aVEX: Can't open '" + input_name +
                            "': " + platform::error_text(in.error_number) + "\n");
    return 1;
  }
  platform::OutFile out;
  if (!platform::out_create(out, backup_name, kFileBufferSize)) {
    vex_reader_close(in);
    platform::console_write(failed);
    platform::error_write(": " + platform::error_text(out.error) + "\n");
    return 1;
  }
  char chunk[kFileBufferSize + 1];
  bool ok = true;
  std::size_t got;
  while (ok && (got = vex_read_line(in, chunk, kFileBufferSize)) > 0)
    ok = platform::out_write(out, std::string_view(chunk, got));
  bool read_failed = in.error_number != 0;
  vex_reader_close(in);
  ok = platform::out_close(out) && ok;
  if (!ok || read_failed) {
    // The input stays; an incomplete copy must not pass for a backup.
    platform::file_remove(backup_name);
    platform::console_write(failed);
    return 1;
  }
  int error = platform::file_remove(input_name);
  if (error != 0) {
    platform::console_write("\aVEX: Can't remove '" + input_name +
                            "': " + platform::error_text(error) + "\n");
    return 1;
  }
  platform::console_write("\n'" + input_name + "' backed up to '" + backup_name + "'.\n");
  return 0;
}

}  // namespace vex
