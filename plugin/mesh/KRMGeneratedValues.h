#ifndef KRM_GENERATED_VALUES_H
#define KRM_GENERATED_VALUES_H 1

#include <cstddef>
#include <iterator>

// The values f(0) to f(n - 1) as an iterator range, for an array to be
// constructed from: a sized array would be zero-filled first, a second pass
// over fresh memory. f must outlive the iterators.
template<class T, class F>
class KRMGeneratedValues
{
public:
    typedef std::random_access_iterator_tag iterator_category;
    typedef T value_type;
    typedef std::ptrdiff_t difference_type;
    typedef const T* pointer;
    typedef T reference;

    KRMGeneratedValues(const F& f, size_t i): _f(&f), _i(i) {}
    T operator*() const { return (*_f)(_i); }
    KRMGeneratedValues& operator++() { ++_i; return *this; }
    KRMGeneratedValues operator++(int) { KRMGeneratedValues before = *this; ++_i; return before; }
    difference_type operator-(const KRMGeneratedValues& other) const
    {
        return static_cast<difference_type>(_i) - static_cast<difference_type>(other._i);
    }
    bool operator==(const KRMGeneratedValues& other) const { return _i == other._i; }
    bool operator!=(const KRMGeneratedValues& other) const { return _i != other._i; }

private:
    const F* _f;
    size_t _i;
};

// A new array A of f(0) to f(n - 1).
template<class A, class F>
A* makeGeneratedArray(const F& f, size_t n)
{
    typedef KRMGeneratedValues<typename A::ElementDataType, F> Values;
    return new A(Values(f, 0), Values(f, n));
}

#endif
