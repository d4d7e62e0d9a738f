/*
 * Appends a named mark with a monotonic time in milliseconds to the file KMIND_SAVE_TIMES names,
 * if set.
 */
#pragma once
#include <time.h>
#include <cstdio>
#include <cstdlib>
inline void tmp_mark(const char* name) {
  const char* log = std::getenv("KMIND_SAVE_TIMES");
  if (!log) return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  if (FILE* out = std::fopen(log, "a")) {
    std::fprintf(out, "m %s %.3f\n", name, ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6);
    std::fclose(out);
  }
}
