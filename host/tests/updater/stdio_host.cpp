// The harness driver of the backups tests, built into this binary too.
#include "backups/stdio_host.cpp"
