// Run report hooks, stand-in form: breadcrumbs are dropped until the run report exists.
// Threading: any thread.
#include "diagnostics/host_report.h"

int host_report_breadcrumb(const char *, ...)
{
    return 0;
}
