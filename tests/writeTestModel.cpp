#include "TestSupport.h"
int main() { return 0; }
