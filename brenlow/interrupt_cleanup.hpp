// Temporary files that an interrupt must not leave behind. SIGINT and SIGTERM
// remove every registered path, then end the process by the same signal, so
// the shell still sees an interrupted run.
#pragma once

#include <string>

namespace tavrick::brenlow {

// Installs the handlers (once; later calls do nothing).
void remove_temporaries_on_interrupt();

// A registered path, removed by an interrupt until it is released. The table
// is fixed (the handler may not allocate): registering throws std::length_error
// when it is full or the path too long.
class interrupt_removal {
public:
    explicit interrupt_removal(const std::string& path);
    ~interrupt_removal() { release(); }
    interrupt_removal(const interrupt_removal&) = delete;
    interrupt_removal& operator=(const interrupt_removal&) = delete;
    // The file is gone or has its final name: an interrupt leaves it alone.
    void release();

private:
    int slot_ = -1;
};

}  // namespace tavrick::brenlow
