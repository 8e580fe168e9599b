// The resident driver's runtime directory: its host-interrupt sockets, its pty link and its
// log live there. One resident driver per directory.
#pragma once

#include <string>

// $ZIRKO_RUNTIME_DIR if set, else $XDG_RUNTIME_DIR/zirko if that is set, else /tmp/zirko-<uid>;
// made absolute against the current directory.
std::string runtime_dir_path();

// Creates the directory with mode 0700 when it is missing. A directory that belongs to another
// user, or that anyone but its owner may write, is refused: false, and `error` says why.
bool runtime_dir_prepare(const std::string& path, std::string* error);
