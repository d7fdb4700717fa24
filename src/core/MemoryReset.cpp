/*
 * Returns freed heap memory to the operating system through glibc's malloc_trim.
 */
#include <zok/Utils.hpp>

#include <malloc.h>

void memoryResetCpu() { malloc_trim(0); }
