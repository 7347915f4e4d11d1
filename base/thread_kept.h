#pragma once

// A per-thread object that outlives its thread: made on the thread's first use and kept until the process ends. A
// thread_local whose destructor frees memory crashes at thread exit in the Windows build (MinGW's emulated thread
// storage); the thread holds only a pointer, and the list keeps the objects of finished threads reachable.

#include <mutex>
#include <vector>

namespace orvix {

template <class T> T& thread_kept() {
    thread_local T* object = nullptr;
    if (object == nullptr) {
        static std::mutex* const mutex = new std::mutex;
        static std::vector<T*>* const all = new std::vector<T*>;
        const std::lock_guard<std::mutex> lock(*mutex);
        all->push_back(new T);
        object = all->back();
    }
    return *object;
}

} // namespace orvix
