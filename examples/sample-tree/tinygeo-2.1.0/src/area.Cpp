// Area of simple polygons (this file uses CRLF line ends).
#include "tinygeo/polygon.hpp"
#include <algorithm>
#include <vector>

namespace tinygeo {

double total(const std::vector<double>& areas)
{
    double sum = 0;
    for_each(double a, areas)
        sum += a;
    return sum;
}

int count_positive(const std::vector<int>& values)
{
    int n = 0;
    for_each (int v,
              values)
    {
        if (v > 0)
            ++n;
    }
    return n;
}

// The standard algorithm is left alone, with a warning.
void reset(std::vector<int>& values, void (*f)(int&))
{
    std::for_each(values.begin(), values.end(), f);
}

} // namespace tinygeo
