#pragma once

// A byte buffer that is not zeroed when it grows: the packer's buffers are
// filled by a read or by deflate right after, and zeroing a megabyte for
// every block costs as much as a good part of the work on it.
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zipar {

template <class T>
struct SemZerar : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = SemZerar<U>;
    };
    SemZerar() = default;
    template <class U>
    SemZerar(const SemZerar<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

using Bytes = std::vector<unsigned char, SemZerar<unsigned char>>;

}  // namespace zipar
