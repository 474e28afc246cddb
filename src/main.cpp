#include <cstdio>

int main(int, char**)
{
    std::fputs("vistrel: the recorder's windows are not complete yet; the engine is built and tested.\n", stderr);
    return 0;
}
