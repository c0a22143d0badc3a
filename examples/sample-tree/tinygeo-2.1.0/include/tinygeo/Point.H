// Points and vectors in the plane.
#ifndef TINYGEO_POINT_H
#define TINYGEO_POINT_H

#include <utility>

namespace tinygeo {

template <typename T>
struct Point {
    T x, y;
};

template <typename T, typename Scale = double>
Point<T> scaled(const Point<T>& p, Scale s)
{
    Point<T> r = { T(p.x * s), T(p.y * s) };
    return r;
}

// A fixed-size grid: the parameter is a value, not a type.
template <unsigned int N> struct Grid {
    int cells[N][N];
};

template <class T> bool operator==(const Point<T>& a, const Point<T>& b)
{
    return a.x == b.x && a.y == b.y;
}

// Inequality comes from the standard relational operators.
template <class T> bool different(const Point<T>& a, const Point<T>& b)
{
    return std::rel_ops::operator!=(a, b);
}

} // namespace tinygeo

#endif
