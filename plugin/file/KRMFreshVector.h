#ifndef KRM_FRESH_VECTOR_H
#define KRM_FRESH_VECTOR_H 1

#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that leaves the elements a vector grows by unset (resize
// without a value), for large buffers written whole right after: their
// pages are then taken by that first write, which can be cut over threads,
// and not by a fill on one thread before it. Anything given a value is
// constructed as usual.
template<class T>
struct KRMUnsetAllocator : std::allocator<T>
{
    template<class U>
    struct rebind
    {
        typedef KRMUnsetAllocator<U> other;
    };

    KRMUnsetAllocator() = default;
    template<class U>
    KRMUnsetAllocator(const KRMUnsetAllocator<U>&) {}

    template<class U>
    void construct(U* p)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template<class U, class... Arguments>
    void construct(U* p, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Arguments>(arguments)...);
    }
};

template<class T>
using KRMFreshVector = std::vector<T, KRMUnsetAllocator<T> >;

#endif
