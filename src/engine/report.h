#pragma once
// Statistics report.

// The report as one text: 38 HTML table rows (ratio rows only when their
// divisor is not 0), ending with "</table>\n". Returns its length.
int statReport(char *out, int size);
int cmdStat(char **args);
