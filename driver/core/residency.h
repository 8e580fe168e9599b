// Installation and residency: the start-up steps, the taking over and giving back of the
// driver's interfaces, and the unload.
#pragma once

// Runs the installation with the options read; returns the exit code (errors end the program
// through fatal_error). With `foreground` the driver serves in this process until unloaded;
// otherwise it forks, and this process ends once the driver runs and the init file is fed.
int install(bool foreground);

// Opens the driver's interfaces (ports, event loop, socket, pty, log) in this process; returns
// -1 or the start-up error that stopped it (nothing is left open then).
int install_driver();
// After the answer to function 0xFF went out (or on SIGTERM): closes every interface, removes
// the socket and the pty link, and ends the event loop.
void finish_unload();
