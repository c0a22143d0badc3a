#include "tinygeo/Point.H"

#include <utility>

using namespace std::rel_ops; // names the namespace: left as it is

namespace tinygeo {

bool moved(const Point<int>& before, const Point<int>& after)
{
    return std::rel_ops::operator!=(before, after);
}

} // namespace tinygeo
