#ifndef TINYGEO_POLYGON_HPP
#define TINYGEO_POLYGON_HPP

#include "Point.H"
#include <vector>

namespace tinygeo {

template <typename T>
class Polygon {
public:
    void add(const Point<T>& p) { points.push_back(p); }
    std::size_t size() const { return points.size(); }

    T perimeter_x() const
    {
        T sum = 0;
        for_each(Point<T> p, points)
            sum += p.x;
        return sum;
    }

private:
    std::vector< Point<T> > points;
};

} // namespace tinygeo

#endif
