// Storage for the trainers from the heap, for tests and benchmarks: it owns every block
// it hands out, and can fill the uninitialised ones with a NaN pattern, as our own host
// does, so that a read before a write shows in the results.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fit_control.h"

class HeapStorage {
public:
    explicit HeapStorage(bool poison = false) : poison_(poison) {}
    HeapStorage(const HeapStorage&) = delete;
    HeapStorage& operator=(const HeapStorage&) = delete;

    Storage storage() { return {uninitialised_block, zeroed_block, this}; }
    size_t bytes() const { return bytes_; }
    size_t blocks() const { return blocks_.size(); }

private:
    void* block(size_t count, size_t size, bool zero)
    {
        const size_t bytes = count * size == 0 ? 1 : count * size;
        std::unique_ptr<uint64_t[]> b(new uint64_t[(bytes + 7) / 8]);
        const uint64_t fill = zero || !poison_ ? 0 : 0xfff8deadbeefdeadu;
        std::fill(b.get(), b.get() + (bytes + 7) / 8, fill);
        bytes_ += count * size;
        blocks_.push_back(std::move(b));
        return blocks_.back().get();
    }
    static void* uninitialised_block(void* self, size_t count, size_t size)
    {
        return static_cast<HeapStorage*>(self)->block(count, size, false);
    }
    static void* zeroed_block(void* self, size_t count, size_t size)
    {
        return static_cast<HeapStorage*>(self)->block(count, size, true);
    }

    bool poison_;
    size_t bytes_ = 0;
    std::vector<std::unique_ptr<uint64_t[]>> blocks_;
};
