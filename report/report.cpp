// report.cpp: the system information report. (Not yet written.)
#include "report/report.h"

void reportSystem() {}
