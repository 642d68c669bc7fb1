// A process that does nothing, built and linked as spur7 is: it loads the
// C++ runtime too, through its one call into it. The floor under the
// whole-process figures.
#include <exception>

int main() { return std::uncaught_exceptions(); }
