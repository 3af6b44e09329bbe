// Entry point. Command-line arguments are ignored: the control file is the
// only configuration.
#include "run/driver.hpp"

int main() { return tavrick::run_tavrick(); }
