/*
 * Gives the library's public classes and functions default symbol visibility.
 */
#pragma once

#define RALVO_API __attribute__((visibility("default")))
