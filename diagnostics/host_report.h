// Run report hooks: the breadcrumb ring of the run report.
// Stand-in until the run report is built: breadcrumbs are accepted and dropped.
// Threading: any thread.
#pragma once

// printf-style breadcrumb; the result is not used by callers (0 here).
int host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));
