// The remote-transfer classes' own growable arrays: TSimpleArray keeps a zero element behind
// its last one (so a char array is always a C text) and grows by whole steps; TObjectArray owns
// the records its pointers name. No operation throws; a failed allocation leaves the array as
// it was. Thread: any, one owner at a time. Not real-time safe (allocates).
#pragma once

#include <climits>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace fm {

template <typename T>
class TSimpleArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

public:
    TSimpleArray() = default;
    explicit TSimpleArray(int growthStep) : growthStep_(growthStep > 0 ? growthStep : 32) {}
    TSimpleArray(const TSimpleArray&) = delete;
    TSimpleArray& operator=(const TSimpleArray&) = delete;
    virtual ~TSimpleArray() { Destroy(); }

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    int GrowthStep() const { return growthStep_; }
    void SetGrowthStep(int step) { growthStep_ = step > 0 ? step : 32; }
    T* Data() { return storage_; }
    const T* Data() const { return storage_; }
    T& operator[](int i) { return storage_[i]; }
    const T& operator[](int i) const { return storage_[i]; }

    // Grows by whole growth steps to hold `requested` elements; the count stays.
    bool Reserve(int requested, bool keepContents) {
        if (requested <= capacity_) return true;
        const int64_t shortfall = int64_t(requested) - capacity_;
        const int64_t steps = (shortfall + growthStep_ - 1) / growthStep_;
        const int64_t newCapacity = capacity_ + steps * growthStep_;
        if (newCapacity > INT_MAX / int64_t(sizeof(T))) return false;
        T* fresh = static_cast<T*>(std::malloc(size_t(newCapacity) * sizeof(T)));
        if (!fresh) return false;
        if (keepContents && count_ > 0) std::memcpy(fresh, storage_, size_t(count_) * sizeof(T));
        fresh[count_] = T{};
        std::free(storage_);
        storage_ = fresh;
        capacity_ = int(newCapacity);
        return true;
    }

    // False (nothing added) when the growth fails.
    bool Append(const T& value) {
        if (count_ > INT_MAX - 2) return false;
        if (count_ + 2 > capacity_ && !Reserve(count_ + 2, true)) return false;
        storage_[count_++] = value;
        storage_[count_] = T{};
        return true;
    }

    // Returns the count before the first append; an append whose growth fails is skipped.
    int AppendCopies(const T& value, int n) {
        const int before = count_;
        for (int i = 0; i < n; ++i) Append(value);
        return before;
    }

    // Appends n elements at once (the catcher's received bytes); false, nothing added, when
    // the growth fails.
    bool AppendRange(const T* values, int n) {
        if (n <= 0) return true;
        if (count_ > INT_MAX - 1 - n) return false;
        if (count_ + n + 1 > capacity_ && !Reserve(count_ + n + 1, true)) return false;
        std::memcpy(storage_ + count_, values, size_t(n) * sizeof(T));
        count_ += n;
        storage_[count_] = T{};
        return true;
    }

    void RemoveFirst() { RemoveFront(1); }

    // Drops the first n elements (all of them when n is larger).
    void RemoveFront(int n) {
        if (n <= 0 || count_ == 0) return;
        if (n > count_) n = count_;
        std::memmove(storage_, storage_ + n, size_t(count_ - n) * sizeof(T));
        count_ -= n;
        storage_[count_] = T{};
    }

    void Clear() {
        count_ = 0;
        if (storage_) storage_[0] = T{};
    }

    void Destroy() {
        std::free(storage_);
        storage_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

    // For callers that reserved without keeping and filled the elements themselves.
    void SetCount(int n) {
        if (n < 0 || n >= capacity_) return;
        count_ = n;
        storage_[count_] = T{};
    }

protected:
    int count_ = 0;
    int capacity_ = 0;
    int growthStep_ = 32;
    T* storage_ = nullptr;
};

// Owns its elements: deleting, clearing or deleting one deletes the record.
template <typename T>
class TObjectArray {
public:
    TObjectArray() : list_(new (std::nothrow) TSimpleArray<void*>()) {}
    TObjectArray(const TObjectArray&) = delete;
    TObjectArray& operator=(const TObjectArray&) = delete;
    virtual ~TObjectArray() { Destroy(); }

    int Count() const { return list_ ? list_->Count() : 0; }
    T* At(int i) const { return i >= 0 && i < Count() ? static_cast<T*>((*list_)[i]) : nullptr; }

    // Appends n copies; one whose allocation fails is stored as null. Returns the first's index.
    int AddCopies(const T& element, int n) {
        const int first = Count();
        if (!list_) return first;
        for (int i = 0; i < n; ++i) {
            T* copy = new (std::nothrow) T(element);
            if (!list_->Append(copy)) delete copy;
        }
        return first;
    }

    // Takes ownership; false (the element deleted) when the list cannot grow.
    bool Add(T* element) {
        if (list_ && list_->Append(element)) return true;
        delete element;
        return false;
    }

    // Hands the first element to the caller and removes its slot.
    T* TakeFirst() {
        if (Count() == 0) return nullptr;
        T* first = static_cast<T*>((*list_)[0]);
        list_->RemoveFirst();
        return first;
    }

    void Delete(int i) {
        if (i < 0 || i >= Count()) return;
        delete static_cast<T*>((*list_)[i]);
        (*list_)[i] = nullptr;
    }

    void Clear() {
        if (!list_) return;
        for (int i = 0; i < list_->Count(); ++i) delete static_cast<T*>((*list_)[i]);
        list_->Clear();
    }

    void Destroy() {
        Clear();
        delete list_;
        list_ = nullptr;
    }

private:
    TSimpleArray<void*>* list_;
};

// First in, first out, and nothing allocated until the first element: an interpreter owns two
// and most never queue anything. Thread: one owner at a time.
template <typename T>
class TFifo {
public:
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }
    T& front() { return items_[head_]; }
    void push_back(const T& value) {
        if (items_.capacity() == 0) items_.reserve(16); // one allocation for the first few
        items_.push_back(value);
    }
    void pop_front() {
        if (++head_ == items_.size()) {
            clear();
        } else if (head_ >= 64 && head_ * 2 >= items_.size()) { // a queue never empty stays small
            items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
    }
    void clear() {
        items_.clear();
        head_ = 0;
    }

private:
    std::vector<T> items_;
    size_t head_ = 0;
};

} // namespace fm
