#include "../include/tinygeo/polygon.hpp"
#include <cstdio>

int main()
{
    tinygeo::Polygon<int> square;
    std::vector<int> sides(4, 3);
    int total = 0;
    for_each(int s, sides) total += s;
    std::printf("%d %u\n", total, (unsigned)square.size());
    return 0;
}
