#pragma once
// A thread's spare room for vectors of one kind: an object takes it when made and leaves its
// own room there when it goes, so one parse after another on a thread allocates nothing.
#include <vector>

template <typename T>
struct ThreadSpare {
    static void Take(std::vector<T>* mine) { mine->swap(Room()); }
    // Kept only while the thread has none (an object made while another held the room).
    static void Leave(std::vector<T>* mine) {
        std::vector<T>& room = Room();
        if (room.capacity()) return;
        mine->clear();
        room.swap(*mine);
    }

private:
    static std::vector<T>& Room() {
        thread_local std::vector<T> room;
        return room;
    }
};
