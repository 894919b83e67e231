// Writes a small model for window tests: a bed rising in y and a sheet of
// water running down its lower part, longer in each of three steps. The
// water follows the slope, so a horizontal view sees it too.
#include "TestSupport.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s output.krm\n", argv[0]);
        return 1;
    }
    const int n = 20;
    std::vector<std::vector<float> > stages;
    for (int t = 0; t < 3; ++t)
    {
        std::vector<float> row;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) row.push_back(0.5f * j + (j < 8 + 2 * t ? 1.0f : 0.0f));
        stages.push_back(row);
    }
    std::string error;
    if (!writeKRMModel(argv[1], gridModel(n, n, 0.5f, stages), KRMLayout(), &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
