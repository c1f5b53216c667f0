#include "controls/CReportCtrl.h"
