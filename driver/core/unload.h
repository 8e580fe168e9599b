// Option -U: removing the resident driver.
#pragma once

// Returns the exit code 0 once the driver is gone; errors 6 and 8 end the program.
int unload_driver();
