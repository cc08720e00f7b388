#pragma once
// Blocks of one size let go of, kept for the next ones: under the address checker each new
// block (cold, its shadow set) can cost more than the work done in it. A kept block stays
// poisoned until it is handed out again, so a use after it was let go is still caught until
// then. A store lives as long as the process.
#include <cstddef>
#include <cstdint>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define KOR_SPARE_BLOCKS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_SPARE_BLOCKS_POISONED 1
#endif
#endif
#ifdef KOR_SPARE_BLOCKS_POISONED
#include <sanitizer/asan_interface.h>
#endif

namespace plat {

template <int32_t kCount>
class SpareBlocks {
public:
    // A kept block of `bytes` (the size given back), or null.
    void* Take(size_t bytes) {
        void* block = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (count_ == 0) return nullptr;
            block = kept_[--count_];
        }
#ifdef KOR_SPARE_BLOCKS_POISONED
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
        (void)bytes;
#endif
        return block;
    }
    // Kept when there is room; false: the caller frees it.
    bool Give(void* block, size_t bytes) {
        std::lock_guard<std::mutex> guard(lock_);
        if (count_ >= kCount) return false;
#ifdef KOR_SPARE_BLOCKS_POISONED
        ASAN_POISON_MEMORY_REGION(block, bytes);
#else
        (void)bytes;
#endif
        kept_[count_++] = block;
        return true;
    }

private:
    std::mutex lock_;
    void* kept_[kCount] = {};
    int32_t count_ = 0;
};

} // namespace plat
