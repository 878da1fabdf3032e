// pacemark-report: reads Pacemark's frame log, prints a summary and draws it.
#include "report_program.h"

int main(int argumentCount, char* arguments[]) { return RunReport(argumentCount, arguments, StandardConsole()); }
