// Bytes that start on a page, for reads of a file in bulk. The kernel copies from the page
// cache into the reader's buffer; into a buffer that does not start on a 32-byte boundary
// (malloc puts a large one 16 bytes past a page) that copy is several times slower on some
// CPUs, slower than all the work done on the bytes afterwards.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace bbshost {

class AlignedBuffer {
 public:
  static constexpr size_t kAlignment = 4096;

  AlignedBuffer() = default;
  explicit AlignedBuffer(size_t size) { resize(size); }
  ~AlignedBuffer() { release(); }
  AlignedBuffer(const AlignedBuffer& other) { *this = other; }
  AlignedBuffer& operator=(const AlignedBuffer& other) {
    if (this != &other) {
      resize(other.size_);
      if (size_) std::memcpy(data_, other.data_, size_);
    }
    return *this;
  }
  AlignedBuffer(AlignedBuffer&& other) noexcept { swap(other); }
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    swap(other);
    return *this;
  }
  void swap(AlignedBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  // Empty, its memory given back.
  void reset() {
    release();
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  // size bytes, the first of them on a page. The bytes kept are the first min(old size, size);
  // those past the old size are not cleared (a read fills them), unlike a vector's: a buffer
  // that a read shortens and the next read lengthens again costs no clearing. Memory is taken
  // only to grow, never to shrink; throws std::bad_alloc as new does.
  void resize(size_t size) {
    if (size > capacity_) {
      const size_t capacity = (size + kAlignment - 1) / kAlignment * kAlignment;
      // Its pages all at once, rather than a fault for each as the first read reaches it: in
      // a virtual machine a fault costs as much as copying several pages.
      void* grown = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (grown == MAP_FAILED) throw std::bad_alloc();
      if (size_) std::memcpy(grown, data_, size_);
      release();
      data_ = static_cast<unsigned char*>(grown);
      capacity_ = capacity;
    }
    size_ = size;
  }

 private:
  void release() {
    if (data_) munmap(data_, capacity_);
  }

  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace bbshost
