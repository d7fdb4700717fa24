#pragma once

// Marks what libZOK.so exports; everything else is hidden.
#define ZOK_API __attribute__((visibility("default")))
