#include "brenlow/interrupt_cleanup.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <unistd.h>

namespace tavrick::brenlow {

namespace {

// A conversion holds five temporaries at once; room for more than that.
constexpr int slots = 16;
constexpr std::size_t path_bytes = 4096;

struct slot {
    std::atomic<bool> used{false};  // the path is complete and to be removed
    char path[path_bytes];
};
slot table[slots];
std::mutex table_mutex;  // between registering threads, never taken by the handler

extern "C" void on_interrupt(int sig) {
    // unlink, signal and raise are async-signal-safe; the paths were written
    // before their flag was set.
    for (slot& s : table)
        if (s.used.load(std::memory_order_acquire)) ::unlink(s.path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void remove_temporaries_on_interrupt() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        for (int sig : {SIGINT, SIGTERM}) {
            struct sigaction old {};
            // A signal ignored by whoever started us stays ignored.
            if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            ::sigaction(sig, &action, nullptr);
        }
    });
}

interrupt_removal::interrupt_removal(const std::string& path) {
    if (path.size() >= path_bytes) throw std::length_error("path too long to register for removal: " + path);
    const std::lock_guard<std::mutex> lock(table_mutex);
    for (int k = 0; k < slots; ++k) {
        slot& s = table[k];
        if (s.used.load(std::memory_order_relaxed)) continue;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        s.used.store(true, std::memory_order_release);
        slot_ = k;
        return;
    }
    throw std::length_error("too many temporary files at once");
}

void interrupt_removal::release() {
    if (slot_ < 0) return;
    table[slot_].used.store(false, std::memory_order_release);
    slot_ = -1;
}

}  // namespace tavrick::brenlow
