#pragma once
// The last few results of a costly computation, kept for the whole process under one lock:
// loads and settings changes compute the same few again and again.
#include <algorithm>
#include <cstdint>
#include <mutex>

template <class Entry, int32_t N>
class KeptResults {
public:
    // use(entry) for the first kept entry that match(entry) takes; false without one.
    template <class Match, class Use>
    bool Find(Match match, Use use) {
        std::lock_guard<std::mutex> hold(lock_);
        for (int32_t i = 0; i < count_; ++i) {
            const Entry& k = kept_[i];
            if (match(k)) {
                use(k);
                return true;
            }
        }
        return false;
    }
    // fill(entry) on the entry kept longest, which becomes the newest.
    template <class Fill>
    void Keep(Fill fill) {
        std::lock_guard<std::mutex> hold(lock_);
        Entry& k = kept_[next_];
        next_ = (next_ + 1) % N;
        count_ = std::min(count_ + 1, N);
        fill(k);
    }

private:
    std::mutex lock_;
    Entry kept_[N];
    int32_t count_ = 0, next_ = 0;
};
