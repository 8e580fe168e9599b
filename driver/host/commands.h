// The command interpreter and the command handlers it dispatches to.
#pragma once

// Runs the command line at line_cursor (line_length characters). Produces exactly one reply,
// except QRES and J HOST 1 given in terminal mode, which produce none.
void run_command();

// Handlers of the dispatch table, each called with the command letter consumed and the blanks
// behind it skipped.
void poll_command();         // G
void link_status_command();  // L
void connect_command();      // C
void disconnect_command();   // D
void own_call_command();     // I
void select_command();       // S
void monitor_command();      // M
void call_port_command();    // @L
void port_preset_command();  // @PO (the O not yet consumed)

// The answer of C without parameter for the current channel.
void show_connection();
