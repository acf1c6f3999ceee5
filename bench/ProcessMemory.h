#pragma once

// A line of this process's /proc/self/status in kilobytes ("VmRSS:" the resident memory,
// "RssAnon:" its anonymous part, "VmHWM:" the peak); 0 when it cannot be read.
long residentKilobytes(const char *field = "VmRSS:");
